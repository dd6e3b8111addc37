// Start-up of the server link: command line, device ID texts, hold time, the
// password line, the ini file, the hand-over data and the peer check.
#include "serverlink/deviceid.h"
#include "serverlink/handover.h"
#include "serverlink/linkmodel.h"
#include "platform/machinevalues.h"
#include "serverlink/linksettings.h"
#include "serverlink/peeruid.h"
#include "serverlink/stdinpassword.h"
#include "tests/common/testutil.h"
#include "tests/serverlink/printers.h"

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace cv::slink;

namespace {
ParamList P(std::initializer_list<const char *> a)
{
    // The program path takes index 0, so the arguments a test lists count from 1, as on a real
    // command line.
    QStringList l{QStringLiteral("/opt/cv/CVServerLink")};
    for (const char *s : a)
        l << QString::fromUtf8(s);
    return ParamList(l);
}
} // namespace

TEST(LinkStart, Switches)
{
    const ParamList p = P({"-c", "u:Anna Maria", "ID:00a1b2c3d4e5", "-Cx"});
    // "-c" at index 1 and "-Cx" at index 4 both begin with "-C" when case is ignored. The earlier
    // one is found, and ParamIsExact judges that one.
    EXPECT_EQ(p.FindParam(u"-C"), 1);
    EXPECT_TRUE(p.ParamIsExact(u"-C")) << "\"-c\" counts as \"-C\"";
    EXPECT_EQ(p.ParamValue(u"U:"), QStringLiteral("Anna Maria"));
    EXPECT_FALSE(p.ParamPresent(u"P:"));
    EXPECT_EQ(p.ParamValue(u"P:"), QString());
    EXPECT_FALSE(P({"-Cx", "-C"}).ParamIsExact(u"-C")) << "the first argument beginning with -C decides";
    EXPECT_FALSE(ParamList(QStringList{QStringLiteral("-C")}).ParamPresent(u"-C")) << "argument 0 is the program";
}

TEST(LinkStart, DeviceIdTexts)
{
    // Twelve bare hex digits or six separated groups make an ID, and a group may be a single
    // digit. Three groups or eighteen digits are refused and must give all zeros, not the bytes
    // read so far.
    struct Case {
        const char *text;
        bool ok;
        const char *shown;
    } cases[] = {
        {"00a1b2c3d4e5", true, "00.A1.B2.C3.D4.E5"},
        {"0.A1.B2.C3.D4.E5", true, "00.A1.B2.C3.D4.E5"},
        {"1.2.3", false, "00.00.00.00.00.00"},
        {"01-02-03-0a-0b-0c", true, "01.02.03.0A.0B.0C"},
        {"010203040506070809", false, "00.00.00.00.00.00"},
        {"1.2.3.4.5.6", true, "01.02.03.04.05.06"},
        {"", false, "00.00.00.00.00.00"},
    };
    for (const auto &c : cases) {
        DeviceId id{};
        EXPECT_EQ(ParseDeviceIdText(QString::fromLatin1(c.text), id), c.ok) << c.text;
        EXPECT_EQ(DeviceIdText(DeviceIdEditTexts(id)), QString::fromLatin1(c.shown)) << c.text;
    }
    EXPECT_EQ(HexByteOf(QStringLiteral("a")), 10);
    // An empty edit counts as 0, while a non-hex character or a third digit gives -1, a value no
    // byte can have.
    EXPECT_EQ(HexByteOf(QString()), 0);
    EXPECT_EQ(HexByteOf(QStringLiteral("1g")), -1);
    EXPECT_EQ(HexByteOf(QStringLiteral("123")), -1);
    EXPECT_EQ(PadIdEdit(QString()), QStringLiteral("00"));
    EXPECT_EQ(PadIdEdit(QStringLiteral("A")), QStringLiteral("0A"));
    EXPECT_FALSE(IdEditKeyAllowed(QLatin1Char('g')));
    EXPECT_TRUE(IdEditKeyAllowed(QLatin1Char('F')));
    // Character 8 is Backspace; refusing it would keep the user from deleting a digit.
    EXPECT_TRUE(IdEditKeyAllowed(QChar(8)));
    DeviceId id{};
    // Unlike the parser of a whole ID text, this one keeps the good bytes on failure: "zz" becomes
    // 0 in second place and the other five stay.
    EXPECT_FALSE(ReadDeviceId({QStringLiteral("01"), QStringLiteral("zz"), QStringLiteral("03"), QStringLiteral("04"),
                               QStringLiteral("05"), QStringLiteral("6")},
                              id));
    EXPECT_EQ(id, (DeviceId{1, 0, 3, 4, 5, 6}));
}

TEST(LinkStart, HoldTime)
{
    // The argument is in seconds, the result in milliseconds in 32 bits. 4294968 s would be
    // 4294968000 ms, above the largest value 4294967295, so it falls back to 5000 as unreadable
    // text does; 0 is valid and kept. A null arg means no T: at all.
    struct Case {
        const char *arg;
        uint32_t ms;
        bool valid;
    } cases[] = {
        {nullptr, 5000, true}, {"T:10", 10000, true}, {"T:x", 5000, false},   {"T:0", 0, true},
        {"T:-5", 5000, false}, {"T:", 5000, false},   {"T:4294968", 5000, false}, {"t:7", 7000, true},
    };
    for (const auto &c : cases) {
        const HoldTime h = ParseHoldTime(c.arg ? P({c.arg}) : P({}));
        EXPECT_EQ(h.ms, c.ms) << (c.arg ? c.arg : "none");
        EXPECT_EQ(h.valid, c.valid) << (c.arg ? c.arg : "none");
    }
}

TEST(LinkStart, ModelFromTheCommandLine)
{
    LinkModel m;
    // Values given at the start lock their edits, and a password from standard input counts as
    // given.
    m.init(P({"-C", "U:anna", "ID:0a.0b.0c.0d.0e.0f", "T:6"}), QStringLiteral("from stdin"), false);
    EXPECT_EQ(m.deviceIdText(), QStringLiteral("0A.0B.0C.0D.0E.0F"));
    EXPECT_FALSE(m.idEnabled);
    EXPECT_EQ(m.user, QStringLiteral("anna"));
    EXPECT_FALSE(m.userEnabled);
    EXPECT_EQ(m.password, QStringLiteral("from stdin"));
    EXPECT_FALSE(m.passwordEnabled);
    EXPECT_TRUE(m.closeAfterBye);
    EXPECT_EQ(m.holdTimeMs, 6000u);
    EXPECT_TRUE(m.startMessages.isEmpty());
    const LoginData d = m.loginData();
    EXPECT_EQ(d.id, (DeviceId{10, 11, 12, 13, 14, 15}));

    // "P:" wins over the line; debug mode keeps everything editable.
    m.init(P({"P:typed", "U:anna"}), QStringLiteral("line"), true);
    EXPECT_EQ(m.password, QStringLiteral("typed"));
    EXPECT_TRUE(m.passwordEnabled && m.userEnabled && m.idEnabled);
    // The same model is initialised again without "-C", so init() has to clear the flag that the
    // first call set.
    EXPECT_FALSE(m.closeAfterBye);

    // Nothing given: empty and editable, no messages.
    m.init(P({}), QString(), false);
    EXPECT_EQ(m.deviceIdText(), NoDeviceText());
    EXPECT_TRUE(m.idEnabled && m.userEnabled && m.passwordEnabled);
    EXPECT_TRUE(m.startMessages.isEmpty());

    // A bad ID and a negative hold time: clear messages and sane values.
    m.init(P({"ID:1.2.3", "T:-5"}), QString(), false);
    EXPECT_EQ(m.deviceIdText(), NoDeviceText());
    EXPECT_TRUE(m.idEnabled) << "the message asks for the ID in the edits";
    EXPECT_EQ(m.holdTimeMs, 5000u);
    ASSERT_EQ(m.startMessages.size(), 2);
    EXPECT_TRUE(m.startMessages[0].contains(QStringLiteral("\"1.2.3\" is not valid")));
    EXPECT_TRUE(m.startMessages[1].contains(QStringLiteral("\"-5\"")));
}

TEST(LinkStart, HandOverData)
{
    const QStringList own{QStringLiteral("/opt/cv/CVServerLink"), QStringLiteral("-C"), QStringLiteral("U:Anna Maria"),
                          QStringLiteral("ID:01.02.03.04.05.06")};
    // The password read from standard input is not among the program's own arguments, so it is
    // appended as a fifth one, which the receiver reads like a typed "P:" switch.
    const QStringList args = HandOverArgs(own, QStringLiteral("pa ss\"wo\u20ACrd"));
    ASSERT_EQ(args.size(), 5);
    EXPECT_EQ(args.last(), QStringLiteral("P:pa ss\"wo\u20ACrd"));
    EXPECT_EQ(HandOverArgs(own, QString()), own);
    const auto back = DecodeHandOver(EncodeHandOver(args));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, args) << "blanks and quotes arrive as given";
    EXPECT_FALSE(DecodeHandOver(QByteArray()).has_value());
    // The length is passed because the data holds a NUL, where a plain C string would end. FF and
    // FE never occur in UTF-8, and one bad piece refuses the whole data.
    EXPECT_FALSE(DecodeHandOver(QByteArray("a\0\xFF\xFE", 4)).has_value());
    EXPECT_FALSE(DecodeHandOver(QByteArray(70000, 'a')).has_value());
    EXPECT_EQ(SelfTokenMessage(), SelfTokenMessage());

    // The running instance takes ID, user, password and -C, never T:.
    LinkModel m;
    m.init(P({"U:anna", "ID:01.02.03.04.05.06", "T:9"}), QStringLiteral("pw"), false);
    // The password equals the one init() took from standard input, so nothing differs; leaving out
    // T: does not count as a change.
    EXPECT_FALSE(m.applyHandOver(P({"U:anna", "ID:01.02.03.04.05.06", "P:pw"}))) << "same values: edits untouched";
    // The decoded list still begins with the program path, which ParamList takes as argument 0.
    // The ID is the one already set, but user and password differ, so this is a change.
    EXPECT_TRUE(m.applyHandOver(ParamList(*back)));
    EXPECT_EQ(m.deviceIdText(), QStringLiteral("01.02.03.04.05.06"));
    EXPECT_EQ(m.user, QStringLiteral("Anna Maria"));
    EXPECT_EQ(m.password, QStringLiteral("pa ss\"wo\u20ACrd"));
    EXPECT_TRUE(m.closeAfterBye);
    EXPECT_EQ(m.holdTimeMs, 9000u);
    EXPECT_TRUE(m.applyHandOver(P({"ID:0A0B0C0D0E0F"})));
    EXPECT_EQ(m.deviceIdText(), QStringLiteral("0A.0B.0C.0D.0E.0F"));
    // A hand-over decides the locks afresh: user and password, not named this time, open up, while
    // the named ID stays locked.
    EXPECT_TRUE(m.userEnabled && m.passwordEnabled);
    EXPECT_FALSE(m.idEnabled);
    // Three bytes are no ID. The previous ID is not kept: the text falls back to the one for no
    // device, and the edits open for typing.
    EXPECT_TRUE(m.applyHandOver(P({"ID:0A0B0C"})));
    EXPECT_EQ(m.deviceIdText(), NoDeviceText());
    EXPECT_TRUE(m.idEnabled);
}

TEST(LinkStart, PasswordLine)
{
    // closeAfter says whether the writing end is closed before the read. If it is, the reader
    // meets end of file; if not, it has to stop at the line break or the time-out. One input keeps
    // "e" in a literal of its own because a hex escape takes in the hex digits that follow it, and
    // e is one.
    struct Case {
        QByteArray input;
        bool closeAfter;
        QString want;
    } cases[] = {
        {QByteArray("secret\r\nrest"), false, QStringLiteral("secret")},
        {QByteArray("no newline"), true, QStringLiteral("no newline")},
        {QByteArray("\n"), false, QString()},
        {QByteArray("gr\xC3\xBC\xC3\x9F" "e\n"), false, QStringLiteral("gr\u00FC\u00DFe")},
        {QByteArray(), true, QString()},
        {QByteArray(), false, QString()},   // a pipe that stays silent: the time-out
    };
    for (const auto &c : cases) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        ASSERT_EQ(write(fds[1], c.input.constData(), static_cast<size_t>(c.input.size())), c.input.size());
        if (c.closeAfter)
            close(fds[1]);
        EXPECT_EQ(ReadPasswordLine(fds[0], 100), c.want) << c.input.constData();
        close(fds[0]);
        // Closed after the read: if done earlier, end of file would end the silent case at once
        // and the 100 ms time-out would go untested.
        if (!c.closeAfter)
            close(fds[1]);
    }
}

TEST(LinkStart, IniFile)
{
    QTemporaryDir dir;
    const QString prog = dir.path() + QStringLiteral("/CVServerLink");
    // The variable overrides the file beside the program, so one inherited from the environment
    // would upset the checks below.
    qunsetenv("CVSERVERLINK_INI");
    EXPECT_EQ(IniFileName(prog), dir.path() + QStringLiteral("/CVServerLink.Ini"));
    EXPECT_EQ(IniFileName(dir.path() + QStringLiteral("/CVServerLinkA.exe")), dir.path() + QStringLiteral("/CVServerLinkA.Ini"));

    // Missing file: every default, the placeholder host and the standard ports.
    LinkSettings s = ReadLinkSettings(dir.path() + QStringLiteral("/CVServerLink.Ini"));
    EXPECT_EQ(s.servName, QStringLiteral("relayserver.invalid"));
    EXPECT_TRUE(s.helloNew);
    EXPECT_FALSE(s.debug);
    EXPECT_EQ(s.relayPort, 8100);
    EXPECT_EQ(s.localPort, 54917);
    EXPECT_EQ(s.corvDebug, QStringLiteral("50001"));

    // An existing file of other case is found; debug ports count only in debug mode.
    QFile f(dir.path() + QStringLiteral("/cvserverlink.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[settings]\r\nServName=relay.local\r\nHelloNew=0\r\nCorvPort=abc\r\n[Debug]\r\nCorvDebug=6001\r\n");
    f.close();
    const QString found = IniFileName(prog);
    EXPECT_TRUE(found.endsWith(QStringLiteral("/cvserverlink.ini"))) << found.toStdString();
    s = ReadLinkSettings(found);
    EXPECT_EQ(s.servName, QStringLiteral("relay.local"));
    EXPECT_FALSE(s.helloNew);
    EXPECT_EQ(s.localPort, 54917) << "a port that is not a port is ignored";
    EXPECT_EQ(s.corvDebug, QStringLiteral("50001")) << "read only in debug mode";
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("[Debug]\nEnableDebug=1\nCorvDebug=6001\n[Settings]\nServPort=9100\nCorvPort=9101\n");
    f.close();
    s = ReadLinkSettings(found);
    EXPECT_TRUE(s.debug);
    EXPECT_EQ(s.corvDebug, QStringLiteral("6001"));
    // The file names no ServDebug, so that port keeps its default although debug mode is on. These
    // lines end in LF alone, the earlier ones in CR LF; both are read.
    EXPECT_EQ(s.servDebug, QStringLiteral("50002"));
    EXPECT_EQ(s.relayPort, 9100);
    EXPECT_EQ(s.localPort, 9101);

    qputenv("CVSERVERLINK_INI", "/somewhere/else.ini");
    EXPECT_EQ(IniFileName(prog), QStringLiteral("/somewhere/else.ini"));
    qunsetenv("CVSERVERLINK_INI");

    // An administrator names the relay server and its port in the machine
    // values; the program's own ini, when it names one, wins.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Left empty so that it names neither server nor port; a value in it would hide the machine
    // values.
    f.close();
    QFile machine(dir.path() + QStringLiteral("/Machine.ini"));
    ASSERT_TRUE(machine.open(QIODevice::WriteOnly));
    machine.write("[Software\\Verant Electronics\\Corvalin\\Servers]\r\nRelayServer=relay.example.net\r\n"
                  "RelayServerPort=9200\r\n");
    machine.close();
    // ReadLinkSettings picks this file up without being passed it, so the setting outlasts the
    // call and is cleared at the end of the test; otherwise later reads would still see these
    // values.
    cv::SetMachineValuesFile(machine.fileName());
    s = ReadLinkSettings(found);
    EXPECT_EQ(s.servName, QStringLiteral("relay.example.net"));
    EXPECT_EQ(s.relayPort, 9200) << "the port beside the name";
    EXPECT_FALSE(cv::IsPlaceholderHost(s.servName));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("[Settings]\r\nServName=relay.local\r\n");
    f.close();
    s = ReadLinkSettings(found);
    EXPECT_EQ(s.servName, QStringLiteral("relay.local"));
    EXPECT_EQ(s.relayPort, 9200) << "each key counts on its own";
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("[Settings]\r\nServPort=9300\r\n");
    f.close();
    EXPECT_EQ(ReadLinkSettings(found).relayPort, 9300) << "the program's own ini wins";
    ASSERT_TRUE(machine.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // 70000 is above 65535, the largest port, and none.ini was never written, so the default 8100
    // is what remains.
    machine.write("[Software\\Verant Electronics\\Corvalin\\Servers]\r\nRelayServerPort=70000\r\n");
    machine.close();
    EXPECT_EQ(ReadLinkSettings(dir.path() + QStringLiteral("/none.ini")).relayPort, 8100)
        << "a machine value that is not a port is not used";
    cv::SetMachineValuesFile({});
    EXPECT_TRUE(cv::IsPlaceholderHost(ReadLinkSettings(dir.path() + QStringLiteral("/none.ini")).servName));
}

// The line that tells the program that started CVServerLink why the relay
// server refused it; nothing else on its standard output reads as one.
TEST(LinkStart, RefusalLine)
{
    EXPECT_EQ(cv::RelayRefusalLine(226), QByteArray("refused 226\n"));
    // The parser takes a line without its newline, hence chopped(1). The codes include both ends
    // of the range, 0 and 255.
    for (int code : {0, 99, 226, 255})
        EXPECT_EQ(cv::ParseRelayRefusalLine(cv::RelayRefusalLine(code).chopped(1)), std::optional<int>(code));
    EXPECT_EQ(cv::ParseRelayRefusalLine("refused 226\r"), std::optional<int>(226));
    // The line has to match from its first character: the lower-case word, a blank and a decimal
    // number up to 255. A message that merely contains "refused 226" is not taken for a refusal.
    for (const char *other : {"", "refused", "refused ", "refused 2x6", "refused 256", "refused 1234", "Refused 226",
                              " refused 226", "refused -1", "CVServerLink: refused 226"})
        EXPECT_EQ(cv::ParseRelayRefusalLine(other), std::nullopt) << other;
}

TEST(LinkStart, LoopbackPeerOwner)
{
    // A table as the kernel writes it: 127.0.0.1:40000 -> 127.0.0.1:54917 owned by 1234.
    const QByteArray table =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0100007F:D685 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 1 1\n"
        "   1: 0100007F:9C40 0100007F:D685 01 00000000:00000000 00:00000000 00000000  1234        0 2 1\n"
        "   2: 0100007F:D685 0100007F:9C40 01 00000000:00000000 00:00000000 00000000  1000        0 3 1\n";
    const QHostAddress lo(QStringLiteral("127.0.0.1"));
    if (QSysInfo::ByteOrder == QSysInfo::LittleEndian) {
        // Ports stand in hex: 9C40 is 40000 and D685 is 54917. The wanted row has port 40000 on
        // its local side. Row 2 is the same connection seen from the other end, with owner 1000,
        // so mixing up the ends would name the wrong user.
        EXPECT_EQ(FindTcpOwner(table, lo, 40000, lo, 54917), std::optional<quint32>(1234));
        EXPECT_EQ(FindTcpOwner(table, lo, 40001, lo, 54917), std::nullopt);
        const QByteArray v6 =
            "  sl  local_address                         remote_address                        st ...\n"
            "   0: 0000000000000000FFFF00000100007F:9C40 0000000000000000FFFF00000100007F:D685 01 "
            "00000000:00000000 00:00000000 00000000  4321        0 2 1\n";
        EXPECT_EQ(FindTcpOwner(v6, lo, 40000, lo, 54917), std::optional<quint32>(4321));
    }

    // A real loopback connection of this process is ours.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    ASSERT_TRUE(cvtest::waitFor([&] { return server.hasPendingConnections(); }, 5000));
    QTcpSocket *peer = server.nextPendingConnection();
    // Both ends belong to this process, so the owner found for the client's end must be the user
    // running the test.
    EXPECT_EQ(TcpPeerUid(*peer), std::optional<quint32>(static_cast<quint32>(getuid())));
    EXPECT_TRUE(TcpPeerIsSameUser(*peer));
}

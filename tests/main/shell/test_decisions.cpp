// Start-up and command decisions that need no window.
#include "fakes.h"

#include "main/graphs/regstore.h"
#include "main/session/passwordcheck.h"
#include "main/shell/cmdline.h"
#include "main/shell/commands.h"
#include "main/shell/connmode.h"
#include "main/shell/diagnostics.h"
#include "main/shell/lifecycle.h"
#include "main/shell/profile.h"
#include "main/shell/startup.h"
#include "platform/localefmt.h"
#include "platform/msgservice.h"
#include "platform/singleinstance.h"
#include "tests/common/testutil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <limits>

namespace {
// The list holds the switches alone, with no program name in front, which is the form the
// functions under test get here.
QStringList args(std::initializer_list<const char *> list)
{
    QStringList out;
    for (const char *a : list)
        out << QString::fromUtf8(a);
    return out;
}
} // namespace

TEST(CommandLine, EarlierSwitchWinsAndLettersIgnoreCase)
{
    // After -c a later -s has no effect, while -s in front of -C leaves both AutoMode and
    // ShutdownWindows set.
    const TSwitches cs = ParseCommandLine(args({"-c", "-s"}));
    EXPECT_TRUE(cs.AutoMode);
    EXPECT_FALSE(cs.ShutdownWindows);
    const TSwitches sc = ParseCommandLine(args({"-s", "-C"}));
    EXPECT_TRUE(sc.AutoMode);
    EXPECT_TRUE(sc.ShutdownWindows);

    // A word without a dash, an unknown letter and a lone dash raise no error and change none of
    // the switches checked here.
    const TSwitches all = ParseCommandLine(args({"-a", "-e", "-o", "-p", "-x", "plain", "-z", "-"}));
    EXPECT_TRUE(all.Acceptance && all.SwitchE && all.SwitchO && all.SwitchP && all.SwitchX);
    EXPECT_FALSE(all.AutoMode || all.NoBufferWait);
    EXPECT_FALSE(AllowsSecondInstance(args({"-x"})));
    EXPECT_TRUE(AllowsSecondInstance(args({"-x", "-%"})));
}

TEST(CommandLine, FolderAndProfileKeepTheirCase)
{
    // The text behind -# is cut at its last slash: the part up to and including the slash is the
    // users folder, the rest is the profile.
    struct Case {
        const char *arg;
        const char *users;
        const char *profile;
    } cases[] = {
        {"-#John", "", "John"},                      // no folder part: the default users folder
        {"-#/data/Users/john", "/data/Users/", "john"}, // case kept: Linux paths are case-sensitive
        {"-#/data/Users/", "/data/Users/", ""},      // no profile: "Default" later
    };
    for (const Case &c : cases) {
        const TSwitches s = ParseCommandLine(args({c.arg}));
        EXPECT_EQ(s.UsersFolder, QString::fromUtf8(c.users)) << c.arg;
        EXPECT_EQ(s.UserProfile, QString::fromUtf8(c.profile)) << c.arg;
    }
    // The text behind -$ is cut at its last slash too, but the rest is dropped, so a folder is
    // taken whole only when it ends in a slash.
    EXPECT_EQ(ParseCommandLine(args({"-$/etc/Corvalin/Settings"})).SettingsFolder, QStringLiteral("/etc/Corvalin/"));
    EXPECT_EQ(ParseCommandLine(args({"-$/etc/Corvalin/Settings/"})).SettingsFolder,
              QStringLiteral("/etc/Corvalin/Settings/"));
}

TEST(CommandLine, BufferSwitchAloneOrWithADate)
{
    EXPECT_TRUE(ParseCommandLine(args({"-B"})).NoBufferWait);
    const TSwitches dated = ParseCommandLine({QStringLiteral("-b") + QStringLiteral("3/15/2024")});
    EXPECT_FALSE(dated.NoBufferWait);
    // The expected date comes from the short-date parser. The assert below stops the test if that
    // fails, since comparing 0 with 0 would prove nothing.
    TDateTime expected = 0;
    ASSERT_TRUE(cv::TryParseShortDate(QStringLiteral("3/15/2024"), expected));
    EXPECT_EQ(dated.DataFromDate, expected);
    // Text behind -B that is no date is ignored: it neither counts as the bare switch nor sets a
    // date.
    const TSwitches junk = ParseCommandLine(args({"-Bnodate"}));
    EXPECT_FALSE(junk.NoBufferWait);
    EXPECT_EQ(junk.DataFromDate, 0);
}

TEST(Folders, DefaultsAndSwitches)
{
    const TMainFolders d = MakeMainFolders(QStringLiteral("/root/"), {});
    EXPECT_EQ(d.SystemFolder, QStringLiteral("/root/System/"));
    EXPECT_EQ(d.SettingsFolder, QStringLiteral("/root/System/"));
    EXPECT_EQ(d.UsersFolder, QStringLiteral("/root/Users/"));
    EXPECT_EQ(d.UserProfile, QStringLiteral("Default"));
    EXPECT_EQ(d.UserFolder, QStringLiteral("/root/Users/Default/"));
    EXPECT_EQ(d.DatabaseFolder, QStringLiteral("/root/Users/Default/Database/"));

    // Folders named by switches replace the defaults outright, also outside the root. The x of
    // -$/s/x is dropped as the part after the last slash.
    const TMainFolders s = MakeMainFolders(QStringLiteral("/root"), ParseCommandLine(args({"-#/p/Us/Mary", "-$/s/x"})));
    EXPECT_EQ(s.UsersFolder, QStringLiteral("/p/Us/"));
    EXPECT_EQ(s.UserFolder, QStringLiteral("/p/Us/Mary/"));
    EXPECT_EQ(s.SettingsFolder, QStringLiteral("/s/"));
    // A profile name never leaves the users folder.
    EXPECT_EQ(MakeMainFolders(QStringLiteral("/r/"), ParseCommandLine(args({"-#/u/.."}))).UserFolder.count(
                  QStringLiteral("..")),
              0);
}

TEST(Folders, ProfileFoldersAreMadeOneLevelEach)
{
    QTemporaryDir tmp;
    const QString root = tmp.path() + QLatin1Char('/');
    // The default users folder belongs to the data root and is made.
    const TMainFolders d = MakeMainFolders(root, {});
    QString failed;
    // With true the users folder itself may be made, so Users, Default and the subfolders all
    // appear below an empty root.
    ASSERT_TRUE(EnsureProfileFolders(d, true, &failed)) << failed.toStdString();
    for (const char *sub : {"Adf", "Database", "GraphIni", "Memo", "Save", "UserPage"})
        EXPECT_TRUE(QDir(d.UserFolder + QString::fromUtf8(sub)).exists()) << sub;

    // A users folder named on the command line is never created.
    const TMainFolders named = MakeMainFolders(root, ParseCommandLine({QStringLiteral("-#") + root + QStringLiteral("Missing/Jo")}));
    EXPECT_FALSE(EnsureProfileFolders(named, false, &failed));
    // The failure is reported by the bare name of the folder that could not be made, here the
    // profile's, as its parent is not there.
    EXPECT_EQ(failed, QStringLiteral("Jo"));
    EXPECT_FALSE(QDir(root + QStringLiteral("Missing")).exists());
}

TEST(Folders, HelpFileFallsBackToEnglish)
{
    QTemporaryDir tmp;
    const QString root = tmp.path() + QLatin1Char('/');
    QDir().mkpath(root + QStringLiteral("Help"));
    // The Dutch file is the only one on disk. The English path is returned below although no such
    // file exists, so a caller cannot take the result as proof of one.
    QFile nld(root + QStringLiteral("Help/Corvalin_nld.chm"));
    ASSERT_TRUE(nld.open(QIODevice::WriteOnly));
    nld.close();
    EXPECT_EQ(SelectHelpFile(root, 19), root + QStringLiteral("Help/Corvalin_nld.chm"));
    EXPECT_EQ(SelectHelpFile(root, 7), root + QStringLiteral("Help/Corvalin_eng.chm")); // no German file
    EXPECT_EQ(SelectHelpFile(root, 9), root + QStringLiteral("Help/Corvalin_eng.chm"));
}

TEST(ConnectionKind, SettledOnceByTheRules)
{
    // A port of 0 means no serial port. A kind whose means are there is kept, except that -E turns
    // the server link into direct TCP; otherwise another kind takes its place. For example,
    // ComSerial with port 0 becomes ComModem when tel is set, and ComNetwork when only net is.
    struct Case {
        uint8_t mode;
        uint16_t port;
        bool tel, net, e;
        uint8_t expected;
    } cases[] = {
        {ComModem, 0, false, false, false, ComNetwork}, // no modem and no port: TCP even without a network
        {ComModem, 3, false, true, false, ComSerial},
        {ComModem, 0, true, false, false, ComModem},
        {ComNetwork, 0, false, false, false, ComModem},
        {ComNetwork, 2, true, false, false, ComSerial},
        {ComNetwork, 0, false, true, true, ComNetwork},
        {ComServerLink, 0, true, false, false, ComModem},
        {ComServerLink, 1, true, true, true, ComNetwork}, // "-E": direct TCP
        {ComServerLink, 1, true, true, false, ComServerLink},
        {ComSerial, 0, true, true, false, ComModem},
        {ComSerial, 0, false, true, false, ComNetwork},
        {ComSerial, 5, false, false, false, ComSerial},
        {9, 0, false, false, false, ComNetwork},
        {9, 1, false, false, false, 9},
    };
    // The result must not be settled a second time: with no port, modem or network, ComModem gives
    // ComNetwork, and ComNetwork put in again would give ComModem.
    for (const Case &c : cases)
        EXPECT_EQ(SettleComMode(c.mode, c.port, c.tel, c.net, c.e), c.expected)
            << int(c.mode) << " port " << c.port << " tel " << c.tel << " net " << c.net << " E " << c.e;
    // SettleComMode names a kind even when there is nothing to connect with, so whether any
    // connection exists has to be asked separately.
    EXPECT_FALSE(AnyConnectionAvailable(0, false, false));
    EXPECT_TRUE(AnyConnectionAvailable(0, true, false));
}

TEST(Diagnostics, CountersByStatusAndWrap)
{
    using C = TDiagnosticsCounters;
    C c;
    // For csRxError the data value picks the counter: 2 overrun, 3 parity, 4 framing, while 7
    // counts nowhere. Idle, waiting and receiving states count nothing.
    const struct {
        cv::TStatus status;
        int data;
        int counter; // -1: none
    } cases[] = {
        {cv::csInit, 0, C::Inits},           {cv::csTimeout, 0, C::Timeouts},     {cv::csNakTimeout, 0, C::NakTimeouts},
        {cv::csRxError, 2, C::OverrunErrors}, {cv::csRxError, 3, C::ParityErrors}, {cv::csRxError, 4, C::FramingErrors},
        {cv::csRxError, 7, -1},              {cv::csCrcError, 0, C::CrcErrors},   {cv::csRxOverflow, 0, C::RxOverflows},
        {cv::csAbortRequest, 0, C::Aborts},  {cv::csSending, 0, C::Transmits},    {cv::csIdle, 0, -1},
        {cv::csWaitReceive, 0, -1},          {cv::csWaitInit, 0, -1},             {cv::csReceiving, 0, -1},
    };
    for (const auto &k : cases) {
        // The counters run on from row to row, so each row is compared with a copy taken just
        // before its call; that also shows a counter that moved when it should not.
        C before = c;
        c.count(k.status, k.data);
        for (int i = 0; i < C::Count; ++i)
            EXPECT_EQ(c.value(C::Counter(i)), before.value(C::Counter(i)) + (i == k.counter ? 1 : 0))
                << int(k.status) << "/" << k.data << " counter " << i;
    }
    // A full counter starts again at 0 on the next count. A plain signed addition would overflow
    // here, which C++ leaves undefined.
    c.set(C::Transmits, std::numeric_limits<int32_t>::max());
    c.count(cv::csSending, 0);
    EXPECT_EQ(c.value(C::Transmits), 0);

    EXPECT_EQ(LinkStatusText(4), QStringLiteral("Receiver Error"));
    EXPECT_EQ(LinkStatusText(10), QStringLiteral("Waiting for Controller initialisation"));
    // A number without a text gives a null string, which isNull tells apart from a text that is
    // merely empty.
    EXPECT_TRUE(LinkStatusText(12).isNull());
    EXPECT_EQ(TryCountText(0), QString());
    EXPECT_EQ(TryCountText(3), QStringLiteral("3"));
}

TEST(MainWindowTexts, CaptionUpdateCheckAndViewerArguments)
{
    EXPECT_EQ(ComposeCaption(QStringLiteral("Corvalin 7.1.7"), QString()), QStringLiteral("Corvalin 7.1.7"));
    EXPECT_EQ(ComposeCaption(QStringLiteral("Corvalin 7.1.7"), QStringLiteral("Ann")),
              QStringLiteral("Corvalin 7.1.7  -  Ann"));
    // The old name is cut off at the separator before the new one is joined on, so the window's
    // present caption can be passed in again and again without names piling up.
    EXPECT_EQ(ComposeCaption(QStringLiteral("Corvalin 7.1.7  -  Ann"), QStringLiteral("Bob")),
              QStringLiteral("Corvalin 7.1.7  -  Bob"));
    EXPECT_EQ(ComposeCaption(QStringLiteral("Corvalin 7.1.7  -  Ann"), QString()), QStringLiteral("Corvalin 7.1.7"));

    // The second number must lie more than 7 beyond the first: 45007 is 7 further and not due,
    // 45008 is 8 further and due. A first number of 0 is long past that.
    EXPECT_FALSE(IsAutoUpdateCheckDue(45000, 45007));
    EXPECT_TRUE(IsAutoUpdateCheckDue(45000, 45008));
    EXPECT_TRUE(IsAutoUpdateCheckDue(0, 45008));

    // The switch -% lets the viewer start beside a running Corvalin. The profile's path is one
    // list element, so the space in its name needs no quotes.
    EXPECT_EQ(GraphViewerArguments(QStringLiteral("/d/Users/"), QStringLiteral("My Profile")),
              QStringList({QStringLiteral("-%"), QStringLiteral("-#/d/Users/My Profile")}));
}

TEST(BufferStates, SessionStartAndFetchCommand)
{
    CallLog log;
    FakeGraphs g(log);
    // The last three fields are DataBuffering and LocalBuffering after the session start, then
    // DataBuffering after the fetch command. In the first row an active node with Registration
    // goes from 0 to 2 and keeps LocalBuffering. Without Registration a 1 stays 1, a 3 is left
    // alone, and an inactive node drops to 0 in both.
    struct Case {
        uint8_t active, buffering, registration, local;
        uint8_t afterStart, localAfter, afterFetch;
    } cases[] = {
        {1, 0, 1, 1, 2, 1, 2}, {1, 1, 1, 0, 2, 0, 2}, {1, 1, 0, 0, 1, 0, 1},
        {1, 3, 1, 0, 3, 0, 3}, {0, 2, 1, 1, 0, 0, 0}, {0, 1, 1, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        TGraphNode &n = g.add(1000000 + int(g.nodes.size()));
        n.Active = c.active;
        n.Data->DataBuffering = c.buffering;
        n.Data->Registration = c.registration;
        n.Data->LocalBuffering = c.local;
    }
    SetSessionBufferStates(g.First());
    // Node i was filled from row i, so the same index serves both lists.
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(g.nodes[i]->Data->DataBuffering, cases[i].afterStart) << i;
        EXPECT_EQ(g.nodes[i]->Data->LocalBuffering, cases[i].localAfter) << i;
    }
    // After a read-out the listed nodes are back at 1; the command asks again.
    for (auto &n : g.nodes)
        if (n->Data->DataBuffering == 2)
            n->Data->DataBuffering = 1;
    // The first two nodes go from 1 to 2 again. The third has no Registration and stays at 1, and
    // the nodes at 3 and 0 are not touched.
    RequestBufferFetch(g.First());
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(g.nodes[i]->Data->DataBuffering, cases[i].afterFetch) << i;
}

TEST(PasswordChange, CurrentThenNewTwice)
{
    CallLog log;
    // An answer of this single control character means that the prompt was cancelled.
    const QString cancel = QStringLiteral("\x18");
    {
        FakeSession s(log);
        s.devicePassword = QStringLiteral("1234");
        s.altPassword = QStringLiteral("master");
        // Traced through: x is wrong, master passes as the second password, ab and ac differ, so
        // the new password is asked for again, and then new is given twice. That makes six
        // prompts; a mismatch does not bring back the question for the current password.
        s.passwordAnswers = {QStringLiteral("x"), QStringLiteral("master"), QStringLiteral("ab"), QStringLiteral("ac"),
                             QStringLiteral("new"), QStringLiteral("new")};
        EXPECT_EQ(AskNewDevicePassword(s), QStringLiteral("new"));
        EXPECT_EQ(s.prompts.size(), 6);
        EXPECT_EQ(s.prompts.at(0), QStringLiteral("Current Password?"));
        EXPECT_EQ(s.prompts.at(2), QStringLiteral("New Password?"));
        EXPECT_EQ(s.prompts.at(3), QStringLiteral("Confirm New Password"));
    }
    {
        // The second password as the settings file keeps it: hashed.
        FakeSession s(log);
        s.devicePassword = QStringLiteral("1234");
        s.altPassword = cv::HashAltPassword(QStringLiteral("master"));
        // The stored hash typed in as it stands is refused, so reading the settings file does not
        // give the password; master then passes, which makes four prompts.
        s.passwordAnswers = {s.altPassword, QStringLiteral("master"), QStringLiteral("new"), QStringLiteral("new")};
        EXPECT_EQ(AskNewDevicePassword(s), QStringLiteral("new"));
        EXPECT_EQ(s.prompts.size(), 4);
    }
    {
        FakeSession s(log); // three wrong entries end it silently
        s.devicePassword = QStringLiteral("1234");
        // The fourth answer has to stay unused: the count of three prompts below shows that no new
        // password was asked for.
        s.passwordAnswers = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("n")};
        EXPECT_TRUE(AskNewDevicePassword(s).isNull());
        EXPECT_EQ(s.prompts.size(), 3);
    }
    {
        FakeSession s(log); // no stored password: not asked; a cancel at the confirmation ends it
        s.passwordAnswers = {QStringLiteral("n"), cancel};
        EXPECT_TRUE(AskNewDevicePassword(s).isNull());
        EXPECT_EQ(s.prompts.first(), QStringLiteral("New Password?"));
    }
    cv::CVTxString req;
    // The request is PW and the password in Latin-1, one byte a character: 2 + 2 = 4 bytes. In
    // UTF-8 the accented letter would take two and make it 5.
    ASSERT_TRUE(BuildPasswordRequest(QStringLiteral("p\u00e9"), req));
    EXPECT_EQ(req.Length, 4);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(req.Data), req.Length), QByteArray("PWp\xe9"));
    // With PW in front this would be 49 bytes; the request is refused, not cut short.
    EXPECT_FALSE(BuildPasswordRequest(QString(47, QLatin1Char('x')), req));
}

TEST(Backup, CopiesTablesAndDefinitionsAskingBeforeReplacing)
{
    QTemporaryDir src, dst;
    const QString db = src.path() + QLatin1Char('/');
    ASSERT_TRUE(cv::RegTable::create(db + cv::RegTable::fileName(1020304)));
    {
        // The block ends the table object's life before the backup copies its file.
        cv::RegTable t;
        ASSERT_TRUE(t.open(db + cv::RegTable::fileName(1020304), cv::RegTable::Mode::ReadWrite));
        ASSERT_EQ(t.append(cv::RegInstant{45000, 0}, 1.5, {}).outcome, cv::AppendOutcome::Stored);
    }
    // Two of these belong in a backup and notes.txt does not; the ending in capitals must be
    // recognised as well.
    for (const char *name : {"Graphics.def", "notes.txt", "OLD.PX"}) {
        QFile f(db + QString::fromUtf8(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    QFile old(dst.path() + QStringLiteral("/Graphics.def"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("keep");
    // Closing writes the buffered text out; without it the backup could meet an empty file and the
    // check for keep would fail.
    old.close();

    QStringList asked;
    // The question comes only for a file already in the destination. A no keeps that file and
    // lists it as skipped, and the remaining files are still copied.
    TBackupResult r = BackupDatabaseFolder(db, dst.path(), [&](const QString &n) {
        asked << n;
        return false;
    });
    EXPECT_EQ(asked, QStringList{QStringLiteral("Graphics.def")});
    EXPECT_EQ(r.skipped, QStringList{QStringLiteral("Graphics.def")});
    EXPECT_TRUE(r.copied.contains(QStringLiteral("01020304.db")));
    EXPECT_TRUE(r.copied.contains(QStringLiteral("OLD.PX")));
    EXPECT_FALSE(r.copied.contains(QStringLiteral("notes.txt")));
    EXPECT_EQ(cvtest::readAll(dst.path() + QStringLiteral("/Graphics.def")), QByteArray("keep"));
    cv::RegTable copy;
    ASSERT_TRUE(copy.open(dst.path() + QStringLiteral("/01020304.db"), cv::RegTable::Mode::ReadOnly));
    EXPECT_EQ(copy.rowCount(), 1);
    // The second backup replaces this very table, so it is closed first.
    copy.close();

    // By now the earlier copies stand in the destination too, so this run replaces the table as
    // well as Graphics.def.
    r = BackupDatabaseFolder(db, dst.path(), [](const QString &) { return true; });
    EXPECT_TRUE(r.failed.isEmpty());
    EXPECT_EQ(cvtest::readAll(dst.path() + QStringLiteral("/Graphics.def")), QByteArray("x"));
}

TEST(SingleInstance, SecondCorvalinIsRefusedUnlessAllowed)
{
    QTemporaryDir tmp(QStringLiteral("/tmp/cvsh-XXXXXX"));
    cv::SetRuntimeFolder(tmp.path());
    cv::ScriptedMessageService msgs;
    cv::ScopedMessageService scope(&msgs);
    // This object has to live through the whole test, as the other two are tried while it holds
    // the instance.
    cv::SingleInstance first(ProgramInstanceName());
    ASSERT_TRUE(AcquireProgramInstance(first, {}));
    EXPECT_TRUE(msgs.shown().isEmpty());

    cv::SingleInstance second(ProgramInstanceName());
    // The refusal shows its own message, so a caller only has to act on the false.
    EXPECT_FALSE(AcquireProgramInstance(second, args({"-x"})));
    ASSERT_EQ(msgs.shown().size(), 1);
    EXPECT_EQ(msgs.shown().at(0).text, QStringLiteral("Corvalin is Active"));
    EXPECT_EQ(msgs.shown().at(0).caption, QStringLiteral("Corvalin"));
    EXPECT_EQ(msgs.shown().at(0).kind, cv::MsgKind::Information);

    cv::SingleInstance third(ProgramInstanceName());
    // With -% the answer is true while first still holds the instance, and no further message
    // appears: the count stays at 1.
    EXPECT_TRUE(AcquireProgramInstance(third, args({"-%"})));
    EXPECT_EQ(msgs.shown().size(), 1);
    cv::SetRuntimeFolder({});
}

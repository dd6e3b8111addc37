// The LAN search against simulated network modules. Every module listens
// on an address of its own in 127.0.0.0/8; nothing leaves this machine.
// Tests that need no socket give the search devices that never connect.
#include "main/session/lansearch.h"
#include "main/session/ui/searchip.h"

#include "tests/common/testutil.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QHostAddress>
#include <QPointer>
#include <QRandomGenerator>
#include <QPushButton>
#include <QTableWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <map>
#include <set>

using namespace cv;

namespace {

// The test's own /24 networks inside 127.0.0.0/8, chosen at random per run
// so that test programs running side by side never probe each other.
QString Net(int host, int net = 0)
{
    static const int a = int(QRandomGenerator::global()->bounded(100, 250));
    static const int b = int(QRandomGenerator::global()->bounded(0, 128)) * 2;
    return QStringLiteral("127.%1.%2.%3").arg(a).arg(b + net).arg(host);
}

// A network module: the identity port answers F6 with an F7 block and F4
// with an F5 block; the text port answers "0" with its text.
class FakeModule : public QObject {
public:
    QString address;
    QByteArray type = "H2";
    QByteArray id = QByteArray::fromHex("0A1B2C3D4E5F");
    QByteArray mac = QByteArray::fromHex("001122AABBCC");
    QByteArray version = "V2.10";
    bool textPort = true;
    QList<QByteArray> textAnswers{"ID:00.11.22.AA.BB.CC\r\n"}; // one per "0"; the last repeats
    bool split = false; // replies in two pieces

    int identityConnections = 0, textConnections = 0, zeros = 0, versionReplies = 0;
    QTcpServer identityServer, textServer;

    explicit FakeModule(const QString &a) : address(a)
    {
        connect(&identityServer, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = identityServer.nextPendingConnection()) {
                ++identityConnections;
                connect(s, &QTcpSocket::readyRead, this, [this, s] { identityRequest(s); });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
        connect(&textServer, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = textServer.nextPendingConnection()) {
                ++textConnections;
                connect(s, &QTcpSocket::readyRead, this, [this, s] { textRequest(s); });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }

    static QByteArray identityBlock(const QByteArray &type, const QByteArray &id, const QByteArray &mac)
    {
        QByteArray b(30, '\0');
        b[1] = 0x01;
        b[3] = char(0xF7);
        b.replace(8, 2, type.left(2));
        b.replace(14, 6, id);
        b.replace(24, 6, mac);
        return b;
    }
    static QByteArray versionBlock(const QByteArray &version)
    {
        QByteArray b(16, '\0');
        b[1] = 0x01;
        b[3] = char(0xF5);
        return b + version + '\0' + "junk";
    }

private:
    void send(QTcpSocket *s, const QByteArray &reply)
    {
        if (!split) {
            s->write(reply);
            return;
        }
        const qsizetype half = qMin<qsizetype>(10, reply.size() / 2);
        s->write(reply.left(half));
        s->flush();
        QPointer<QTcpSocket> p(s);
        QTimer::singleShot(30, this, [p, rest = reply.mid(half)] {
            if (p)
                p->write(rest);
        });
    }
    void identityRequest(QTcpSocket *s)
    {
        const QByteArray q = s->readAll();
        if (q == QByteArray::fromHex("000100F6"))
            send(s, identityBlock(type, id, mac));
        else if (q == QByteArray::fromHex("000100F4")) {
            ++versionReplies;
            send(s, versionBlock(version));
        }
    }
    void textRequest(QTcpSocket *s)
    {
        for (char c : s->readAll()) {
            if (c != '0')
                continue;
            const QByteArray answer = textAnswers.value(zeros, textAnswers.isEmpty() ? QByteArray() : textAnswers.last());
            ++zeros;
            if (!answer.isEmpty())
                send(s, answer);
        }
    }
};

// Where the search looks: the test network with the modules' two ports.
class LoopbackEnv : public TLanSearchEnvironment {
public:
    QStringList locals{Net(1)};
    quint16 identity = 0, text = 0;
    int first = 1, last = 254;
    QStringList LocalAddresses() const override { return locals; }
    quint16 IdentityPort() const override { return identity; }
    quint16 TextPort() const override { return text; }
    int FirstHost() const override { return first; }
    int LastHost() const override { return last; }
};

// Binds every module on the same two ports (each on its own address).
bool ListenAll(const std::vector<FakeModule *> &modules, LoopbackEnv &env)
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        bool ok = true;
        quint16 id = 0, text = 0;
        for (FakeModule *m : modules) {
            m->identityServer.close();
            m->textServer.close();
        }
        for (FakeModule *m : modules) {
            ok = m->identityServer.listen(QHostAddress(m->address), id);
            if (!ok)
                break;
            id = m->identityServer.serverPort();
        }
        // The text port is found the same way; modules without one close it.
        for (FakeModule *m : modules) {
            if (!ok)
                break;
            ok = m->textServer.listen(QHostAddress(m->address), text) && m->textServer.serverPort() != id;
            if (!ok)
                break;
            text = m->textServer.serverPort();
        }
        if (ok) {
            for (FakeModule *m : modules)
                if (!m->textPort)
                    m->textServer.close();
            env.identity = id;
            env.text = text;
            return true;
        }
    }
    return false;
}

// Lets the sockets work, then moves the search's timers in 250 ms steps,
// until done() or the step limit.
template <typename Done> bool Drive(ManualTimerFactory &time, Done done, int steps = 40)
{
    for (int i = 0; i < steps; ++i) {
        if (cvtest::waitFor(done, 10))
            return true;
        time.advance(TLanSearch::kComOpenInterval);
    }
    return done();
}

bool WaitScanEnd(ManualTimerFactory &time, TLanSearch &s) { return Drive(time, [&] { return !s.Scanning(); }); }

// Lets `rows` modules answer their identity probes without moving the
// search's time, then lets the finished probes close (one tick) and waits
// for every ID, so that a slow machine never closes a probe early.
bool Settle(ManualTimerFactory &time, TLanSearch &s, int rows)
{
    auto all = [&](int column) {
        const TLanDeviceTable &t = s.Devices();
        if (rows == 0)
            return true;
        if (t.RowCount() != rows)
            return false;
        for (int r = 0; r < rows; ++r)
            if (t.Row(r)[size_t(column)].isEmpty())
                return false;
        return true;
    };
    if (!cvtest::waitFor([&] { return all(lcVersion); }, 10000))
        return false;
    time.advance(TLanSearch::kComOpenInterval);
    return cvtest::waitFor([&] { return all(lcId); }, 10000);
}

// Devices that never connect; records where each probe went.
class SilentDevice : public CommDevice {
public:
    explicit SilentDevice(std::vector<QString> &log) : log_(log) {}
    bool open(const CommSettings &s, QString *) override
    {
        log_.push_back(s.wsAddress + u':' + s.wsPort);
        open_ = true;
        return true;
    }
    void close() override { open_ = false; }
    bool isOpen() const override { return open_; }
    qint64 write(QByteArrayView b) override { return b.size(); }
    QByteArray readAll() override { return {}; }
    qint64 bytesToWrite() const override { return 0; }
    void flushInput() override {}
    void flushOutput() override {}

private:
    std::vector<QString> &log_;
    bool open_ = false;
};

class SilentEnv : public LoopbackEnv {
public:
    std::vector<QString> probes;
    std::unique_ptr<CommDevice> MakeProbeDevice(const QString &) override
    {
        return std::make_unique<SilentDevice>(probes);
    }
};

QStringList Column(const TLanDeviceTable &t, int column)
{
    QStringList out;
    for (int r = 0; r < t.RowCount(); ++r)
        out << t.Row(r)[size_t(column)];
    return out;
}

} // namespace

TEST(LanSearch, TableKeepsRowsInAddressOrder)
{
    TLanDeviceTable t;
    EXPECT_TRUE(t.Empty());
    // The blank row of a cleared table is taken, later rows are added.
    EXPECT_FALSE(t.SetResultCell(QStringLiteral("192.168.1.20"), QStringLiteral("A"), lcMac));
    EXPECT_TRUE(t.SetResultCell(QStringLiteral("192.168.1.3"), QStringLiteral("B"), lcMac));
    EXPECT_TRUE(t.SetResultCell(QStringLiteral("192.168.1.100"), QStringLiteral("C"), lcMac));
    // A known address gets the text in its own row.
    EXPECT_FALSE(t.SetResultCell(QStringLiteral("192.168.1.20"), QStringLiteral("V1"), lcVersion));
    EXPECT_EQ(Column(t, lcNr), (QStringList{u"1"_qs, u"2"_qs, u"3"_qs}));
    EXPECT_EQ(Column(t, lcAddress), (QStringList{u"192.168.1.3"_qs, u"192.168.1.20"_qs, u"192.168.1.100"_qs}));
    EXPECT_EQ(Column(t, lcMac), (QStringList{u"B"_qs, u"A"_qs, u"C"_qs}));
    EXPECT_EQ(Column(t, lcVersion), (QStringList{{}, u"V1"_qs, {}}));
    t.Clear();
    EXPECT_TRUE(t.Empty());
    EXPECT_EQ(t.RowCount(), 1);
}

TEST(LanSearch, RepliesAreParsedByType)
{
    const QByteArray id = QByteArray::fromHex("0A1B2C3D4E5F"), mac = QByteArray::fromHex("001122AABBCC");
    struct Case {
        QByteArray type;
        QString device;
        bool idInReply;
    } cases[] = {
        {"H2", u"Wxn-65"_qs, true}, {"H0", u"Dvx-85"_qs, true}, {"H7", QString(), true},
        {"X5", u"Kwj-90"_qs, false}, {"W8", u"Kwj-91"_qs, false}, {"Q7", u"Q7"_qs, false},
        {QByteArray("\x01Z", 2), u" Z"_qs, false},
    };
    for (const Case &c : cases) {
        const TLanIdentity r = ParseIdentityReply(FakeModule::identityBlock(c.type, id, mac));
        EXPECT_EQ(r.deviceText, c.device) << c.type.toHex().constData();
        EXPECT_EQ(r.mac, u"00-11-22-AA-BB-CC"_qs);
        EXPECT_EQ(r.idFromModule, c.idInReply);
        EXPECT_EQ(r.id, c.idInReply ? u"0A.1B.2C.3D.4E.5F"_qs : QString());
    }
    // Blocks too short for their fields give nothing.
    EXPECT_TRUE(ParseIdentityReply(FakeModule::identityBlock("H2", id, mac).left(19)).mac.isEmpty());
    EXPECT_EQ(ParseVersionReply(FakeModule::versionBlock("V2.10")), u"V2.10"_qs);
    EXPECT_EQ(ParseVersionReply(FakeModule::versionBlock("V").left(17)), u"V"_qs);
    EXPECT_TRUE(ParseVersionReply(FakeModule::versionBlock("V").left(16)).isEmpty());
}

TEST(LanSearch, OnlyPrivateNetworksAndThisMachineAreProbed)
{
    for (const char *a : {"127.0.0.1", "127.1.2.3", "10.0.0.5", "172.16.4.4", "172.31.0.1", "192.168.1.20"})
        EXPECT_TRUE(IsSearchableNetwork(QString::fromLatin1(a))) << a;
    for (const char *a : {"8.8.8.8", "172.32.0.1", "11.0.0.1", "192.169.0.1", "169.254.1.1", "abc", "1.2.3", ""})
        EXPECT_FALSE(IsSearchableNetwork(QString::fromLatin1(a))) << a;
    // The machine's own list holds only interfaces on private networks.
    for (const QString &a : TSystemLanEnvironment().LocalAddresses()) {
        EXPECT_TRUE(IsSearchableNetwork(a)) << qPrintable(a);
        EXPECT_FALSE(a.startsWith(u"127."_qs)) << qPrintable(a);
    }

    // A public address never starts a scan, nor a search by ID.
    ManualTimerFactory time;
    ScopedTime scoped(&time);
    SilentEnv env;
    env.locals = {u"8.8.8.20"_qs, u"127.0.0.7"_qs, u"127-0-0-7"_qs};
    TLanSearch search(env);
    search.FindDeviceById(u"00.11.22.33.44.55"_qs, 0);
    EXPECT_EQ(search.SearchState, TLanSearch::ssNone);
    EXPECT_FALSE(search.Scanning());
    EXPECT_TRUE(env.probes.empty());
    // An address without a dot: nothing either.
    search.LocalIndex = 2;
    search.StartScan();
    EXPECT_TRUE(env.probes.empty());
}

TEST(LanSearch, SilentHostsAreProbedAndClosedOnTime)
{
    ManualTimerFactory time;
    ScopedTime scoped(&time);
    SilentEnv env;
    env.locals = {u"127.0.0.20"_qs};
    env.identity = 30718;
    TLanSearch search(env);
    int controlChanges = 0;
    search.OnControlsEnabled = [&] { ++controlChanges; };
    search.FindDeviceById(u"00.11.22.33.44.55"_qs, 0);
    ASSERT_EQ(env.probes.size(), 253u);
    std::set<QString> probed(env.probes.begin(), env.probes.end());
    EXPECT_EQ(probed.count(u"127.0.0.20:30718"_qs), 0u); // not this machine's own address
    EXPECT_EQ(probed.count(u"127.0.0.19:30718"_qs), 1u);
    EXPECT_EQ(probed.count(u"127.0.0.21:30718"_qs), 1u);
    EXPECT_EQ(probed.count(u"127.0.0.254:30718"_qs), 1u);
    EXPECT_TRUE(search.Scanning());
    EXPECT_EQ(controlChanges, 1);

    // 2 s without data: the search by ID ends as not found.
    time.advance(1750);
    EXPECT_EQ(search.SearchState, TLanSearch::ssSearching);
    time.advance(250);
    EXPECT_EQ(search.SearchState, TLanSearch::ssNotFound);
    // The probes close at 2 s and are freed 1 s later (no disconnect comes).
    EXPECT_EQ(search.ActiveProbes(), 253);
    time.advance(1000);
    EXPECT_EQ(search.ActiveProbes(), 0);
    EXPECT_FALSE(search.Scanning());
    EXPECT_EQ(controlChanges, 2);
    EXPECT_TRUE(search.Devices().Empty());

    // A new scan clears the outcome of the last search.
    search.StartScan();
    EXPECT_EQ(search.SearchState, TLanSearch::ssNone);
    EXPECT_EQ(env.probes.size(), 506u);
}

TEST(LanSearch, FindsModulesOnTheLoopbackNetwork)
{
    ManualTimerFactory time;
    ScopedTime scoped(&time);
    FakeModule h2(Net(3)), x5(Net(20)), unknown(Net(100)), asks(Net(50));
    x5.type = "X5";
    x5.version = "X5-1.0";
    x5.mac = QByteArray::fromHex("0000000000A5");
    unknown.type = "Q7";
    unknown.textPort = false; // its text port refuses
    asks.type = "X9";
    asks.textAnswers = {"?\r\n"};
    LoopbackEnv env;
    ASSERT_TRUE(ListenAll({&h2, &x5, &unknown, &asks}, env));
    TLanSearch search(env);
    search.StartScan();
    EXPECT_TRUE(search.Scanning());
    ASSERT_TRUE(Settle(time, search, 4));
    ASSERT_TRUE(WaitScanEnd(time, search));

    const TLanDeviceTable &t = search.Devices();
    EXPECT_EQ(Column(t, lcNr), (QStringList{u"1"_qs, u"2"_qs, u"3"_qs, u"4"_qs}));
    EXPECT_EQ(Column(t, lcAddress),
              (QStringList{Net(3), Net(20), Net(50), Net(100)}));
    EXPECT_EQ(Column(t, lcDevice), (QStringList{u"Wxn-65"_qs, u"Kwj-90"_qs, u"Kwj-90_05"_qs, u"Q7"_qs}));
    EXPECT_EQ(Column(t, lcVersion), (QStringList{u"V2.10"_qs, u"X5-1.0"_qs, u"V2.10"_qs, u"V2.10"_qs}));
    EXPECT_EQ(t.Row(0)[lcMac], u"00-11-22-AA-BB-CC"_qs);
    EXPECT_EQ(t.Row(1)[lcMac], u"00-00-00-00-00-A5"_qs);
    EXPECT_EQ(Column(t, lcId), (QStringList{u"0A.1B.2C.3D.4E.5F"_qs, u"00.11.22.AA.BB.CC"_qs, u"?"_qs, u"?"_qs}));
    // The module that told its ID is not asked on the text port.
    EXPECT_EQ(h2.textConnections, 0);
    EXPECT_EQ(x5.textConnections, 1);
    EXPECT_EQ(x5.zeros, 1);
    EXPECT_EQ(search.SearchState, TLanSearch::ssNone);
}

TEST(LanSearch, SearchByIdFindsTheControllerEitherWay)
{
    ManualTimerFactory time;
    ScopedTime scoped(&time);
    FakeModule h2(Net(3)), x5(Net(20));
    x5.type = "X5";
    x5.split = true; // replies in pieces
    x5.textAnswers = {"ID:00.11.22.AA.BB.CC"};
    h2.split = true;
    LoopbackEnv env;
    env.last = 40;
    ASSERT_TRUE(ListenAll({&h2, &x5}, env));
    TLanSearch search(env);

    struct Case {
        QString id;
        uint8_t state;
        QString found;
    } cases[] = {
        {u"0A.1B.2C.3D.4E.5F"_qs, TLanSearch::ssFound, Net(3)},   // in the identity reply
        {u"00.11.22.aa.bb.cc"_qs, TLanSearch::ssFound, Net(20)},  // from the text port, typed in lower case
        {u"00.00.00.00.00.01"_qs, TLanSearch::ssNotFound, QString()},
    };
    for (const Case &c : cases) {
        search.FoundAddress.clear();
        search.FindDeviceById(c.id, 0);
        ASSERT_TRUE(Settle(time, search, 2));
        EXPECT_TRUE(Drive(time, [&] { return search.SearchState != TLanSearch::ssSearching; }));
        EXPECT_EQ(search.SearchState, c.state) << qPrintable(c.id);
        EXPECT_EQ(search.FoundAddress, c.found);
        ASSERT_TRUE(WaitScanEnd(time, search));
    }
    // Split replies still fill every field.
    EXPECT_EQ(Column(search.Devices(), lcId), (QStringList{u"0A.1B.2C.3D.4E.5F"_qs, u"00.11.22.AA.BB.CC"_qs}));
    EXPECT_EQ(Column(search.Devices(), lcVersion), (QStringList{u"V2.10"_qs, u"V2.10"_qs}));
}

TEST(LanSearch, TextProbeAsksThreeTimesAtMost)
{
    ManualTimerFactory time;
    ScopedTime scoped(&time);
    FakeModule chatty(Net(9)), late(Net(10));
    chatty.type = "W8";
    chatty.textAnswers = {"hello", "hello", "busy \r\n"};
    late.type = "W8";
    late.textAnswers = {"wait", "ID:01.02.03.04.05.06"};
    LoopbackEnv env;
    env.first = 5;
    env.last = 12;
    ASSERT_TRUE(ListenAll({&chatty, &late}, env));
    TLanSearch search(env);
    search.StartScan();
    ASSERT_TRUE(Settle(time, search, 2));
    ASSERT_TRUE(WaitScanEnd(time, search));
    EXPECT_EQ(chatty.zeros, 3);
    EXPECT_EQ(late.zeros, 2);
    EXPECT_EQ(Column(search.Devices(), lcId), (QStringList{u"busy"_qs, u"01.02.03.04.05.06"_qs}));
}

TEST(LanSearch, DialogListsModulesAndHandsBackTheChoice)
{
    ManualTimerFactory time;
    ScopedTime scoped(&time);
    FakeModule a(Net(30)), b(Net(4));
    LoopbackEnv env;
    env.locals = {Net(1), Net(1, 1)};
    env.last = 40;
    ASSERT_TRUE(ListenAll({&a, &b}, env));
    TfSearchIp form(&env);
    EXPECT_EQ(form.windowTitle(), u"Search IP-Address"_qs);
    EXPECT_TRUE(form.cbxIpAddr->isVisibleTo(&form));
    EXPECT_EQ(form.sgDevices->horizontalHeaderItem(5)->text(), u"ID-number"_qs);
    EXPECT_EQ(form.sgDevices->columnWidth(1), 100);

    // The caller's local address is preselected; the scan runs at show.
    form.LocalAddress = Net(1);
    form.show();
    EXPECT_FALSE(form.btnOK->isEnabled());
    EXPECT_FALSE(form.cbxIpAddr->isEnabled());
    // A click on the address list while probes run starts nothing.
    form.cbxIpAddrClick(1);
    EXPECT_EQ(form.Search().LocalAddressAt(form.LocalIndex), Net(1));
    ASSERT_TRUE(Settle(time, form.Search(), 2));
    ASSERT_TRUE(WaitScanEnd(time, form.Search()));
    EXPECT_TRUE(form.btnOK->isEnabled());
    ASSERT_EQ(form.sgDevices->rowCount(), 2);
    EXPECT_EQ(form.sgDevices->item(0, 1)->text(), Net(4));
    EXPECT_EQ(form.sgDevices->item(1, 1)->text(), Net(30));
    EXPECT_EQ(form.sgDevices->item(1, 2)->text(), u"Wxn-65"_qs);

    form.sgDevices->setCurrentCell(1, 0);
    form.sgDevicesDblClick();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(form.FoundAddress, Net(30));
    EXPECT_EQ(form.LocalAddress, Net(1));

    // The other network holds nothing: OK gives an empty address.
    form.show();
    ASSERT_TRUE(Settle(time, form.Search(), 2));
    ASSERT_TRUE(WaitScanEnd(time, form.Search()));
    form.cbxIpAddrClick(1);
    EXPECT_FALSE(form.btnOK->isEnabled());
    ASSERT_TRUE(WaitScanEnd(time, form.Search()));
    EXPECT_EQ(form.sgDevices->rowCount(), 1);
    form.btnOKClick();
    EXPECT_EQ(form.LocalAddress, Net(1, 1));
    EXPECT_TRUE(form.FoundAddress.isEmpty());
}

TEST(LanSearch, RunFindDeviceByIdWaitsForTheOutcome)
{
    ManualTimerFactory time;
    ScopedTime scoped(&time);
    FakeModule m(Net(77));
    LoopbackEnv env;
    env.first = 70;
    env.last = 80;
    ASSERT_TRUE(ListenAll({&m}, env));
    TfSearchIp form(&env);
    // The search's time moves while the loop runs, once the module has
    // answered the scan's identity probe.
    int scans = 1;
    QTimer clock;
    QObject::connect(&clock, &QTimer::timeout, &form, [&] {
        if (m.versionReplies >= scans)
            time.advance(50);
    });
    clock.start(2);
    EXPECT_EQ(form.RunFindDeviceById(u"0A.1B.2C.3D.4E.5F"_qs, 0), std::optional<QString>(Net(77)));
    EXPECT_EQ(form.SearchState, TLanSearch::ssFound);
    EXPECT_TRUE(WaitScanEnd(time, form.Search()));
    // Not found: the call returns once every probe has closed.
    scans = 2;
    EXPECT_EQ(form.RunFindDeviceById(u"0A.1B.2C.3D.4E.00"_qs, 0), std::nullopt);
    EXPECT_EQ(form.SearchState, TLanSearch::ssNotFound);
    EXPECT_FALSE(form.Search().Scanning());
    EXPECT_FALSE(form.isVisible());
}

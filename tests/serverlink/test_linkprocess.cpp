// CVServerLink as a program on loopback: a fake link client sends cv71 frames
// through it and the relay simulator to a controller and gets the answers;
// keep-alives during a slow answer; a dropped relay connection; the
// hand-over of a second start; the debug mirrors; a bad device ID.
#include "main/link/protocol.h"
#include "serverlink/qtrelayports.h"
#include "tests/common/testutil.h"
#include "tests/serverlink/printers.h"
#include "tools/ctrlsim/ctrlsim.h"
#include "tools/ctrlsim/simtransport.h"
#include "tools/relaysim/relaysim.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <vector>

using cvtools::RelaySim;

namespace {

uint16_t freePort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// The payload of the first good reply frame in a cv71 stream (keep-alives
// before it are skipped); empty when there is none.
QByteArray replyPayload(const QByteArray &stream)
{
    cv::LinkFrameScanner scan(cv::LinkFrameScanner::Side::Replies, cv::cv71);
    for (char c : stream) {
        cv::LinkFrameScanner::Item item;
        if (scan.feed(static_cast<uint8_t>(c), item) && item.kind == cv::LinkFrameScanner::Item::Frame)
            return scan.payload();
    }
    return {};
}

// The main program's link, as far as the relay sees it.
struct LinkClient {
    QTcpSocket s;
    QByteArray got;
    bool closed = false;
    bool wasConnected = false;
    bool connect(uint16_t port, int ms = 5000)
    {
        QObject::connect(&s, &QTcpSocket::readyRead, &s, [this] { got += s.readAll(); });
        QObject::connect(&s, &QTcpSocket::disconnected, &s, [this] { closed = true; });
        QObject::connect(&s, &QTcpSocket::connected, &s, [this] { wasConnected = true; });
        s.connectToHost(QHostAddress::LocalHost, port);
        return cvtest::waitFor([&] { return wasConnected; }, ms);
    }
    void send(const QByteArray &b) { s.write(b); }
    // Waits for a complete cv71 reply frame at the end of what came.
    bool waitReply(int ms) { return cvtest::waitFor([&] { return got.endsWith("\x1B\x04"); }, ms); }
};

class LinkProgram {
public:
    ~LinkProgram()
    {
        for (const auto &p : started_) {
            if (p->state() == QProcess::NotRunning)
                continue;
            p->terminate();
            if (!p->waitForFinished(5000))
                p->kill();
            p->waitForFinished(2000);
        }
    }
    explicit LinkProgram(QTemporaryDir &dir, const QString &name = QStringLiteral("a")) : dir_(dir), name_(name)
    {
        runtime_ = dir.path() + QStringLiteral("/rt");
        QDir().mkpath(runtime_);
        QFile::setPermissions(runtime_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        ini_ = dir.path() + QStringLiteral("/CVServerLink.Ini");
    }
    void writeIni(const QByteArray &text)
    {
        QFile f(ini_);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    // The data root the program reads its machine values from (empty: the test's).
    QString dataRoot;
    // Starts the program; the password line goes to its standard input.
    QProcess *start(const QStringList &args, const QByteArray &stdinLine = {})
    {
        started_.push_back(std::make_unique<QProcess>());
        QProcess *p = started_.back().get();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_);
        env.insert(QStringLiteral("CVSERVERLINK_INI"), ini_);
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        if (!dataRoot.isEmpty())
            env.insert(QStringLiteral("CORVALIN_ROOT"), dataRoot);
        p->setProcessEnvironment(env);
        p->start(cvtest::binaryDir() + QStringLiteral("/bin/CVServerLink"), args);
        if (!p->waitForStarted(10000))
            return p;
        if (!stdinLine.isNull())
            p->write(stdinLine + "\n");
        p->closeWriteChannel();
        return p;
    }

private:
    QTemporaryDir &dir_;
    QString name_, runtime_, ini_;
    std::vector<std::unique_ptr<QProcess>> started_;
};

// Whether 127.0.0.1:port is listening, from the kernel's table, so that
// waiting for the program's listener never looks like a client to it.
bool isListening(uint16_t port)
{
    QFile f(QStringLiteral("/proc/net/tcp"));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray want = "0100007F:" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QList<QByteArray> fld = line.simplified().split(' ');
        if (fld.size() > 3 && fld[1] == want && fld[3] == "0A")
            return true;
    }
    return false;
}

// Connects once the listener is there (it opens at start and 1 s after a reset).
bool connectWhenListening(LinkClient &c, uint16_t port, int ms)
{
    return cvtest::waitFor([&] { return isListening(port); }, ms) && c.connect(port);
}

QByteArray iniFor(const RelaySim &sim, uint16_t local, const QByteArray &more = {})
{
    return QByteArray("[Settings]\r\nServName=127.0.0.1\r\nServPort=") + QByteArray::number(sim.port()) +
           "\r\nCorvPort=" + QByteArray::number(local) + "\r\n" + more;
}

const cv::slink::DeviceId kId{1, 2, 3, 4, 5, 6};

// The relay server in front of the controller line, both listening, expecting
// device kId's login as "user" with "s3cret".
void relayToController(RelaySim &sim, cv::sim::TcpServer &ctrlLine)
{
    ASSERT_TRUE(ctrlLine.listen(0));
    ASSERT_TRUE(sim.start());
    sim.setController(ctrlLine.port());
    sim.setExpectedLogin(kId, QStringLiteral("user"), QStringLiteral("s3cret"));
}

} // namespace

TEST(LinkProcess, RelaysFramesKeepsAliveAndRecoversFromADrop)
{
    QTemporaryDir dir;
    cv::sim::Controller ctrl(cv::cv71);
    cv::sim::TcpServer ctrlLine(&ctrl);
    RelaySim sim;
    ASSERT_NO_FATAL_FAILURE(relayToController(sim, ctrlLine));
    const uint16_t local = freePort();
    LinkProgram prog(dir);
    prog.writeIni(iniFor(sim, local));
    auto p = prog.start({QStringLiteral("-C"), QStringLiteral("U:user"), QStringLiteral("ID:01.02.03.04.05.06")}, "s3cret");

    // A cv71 request reaches the controller and its reply comes back unchanged.
    LinkClient link;
    ASSERT_TRUE(connectWhenListening(link, local, 10000));
    const QByteArray ir = cv::BuildRequestFrame(cv::cv71, QByteArray("IR"));
    link.send(ir);
    ASSERT_TRUE(link.waitReply(10000)) << link.got.toHex().constData();
    EXPECT_EQ(link.got, cv::BuildReplyFrame(cv::cv71, ctrl.answer(QByteArray("IR")))) << "the controller's reply, unchanged";
    EXPECT_EQ(sim.count(QStringLiteral("login 01.02.03.04.05.06 user accepted")), 1);
    EXPECT_EQ(ctrl.requests, 1);

    // A slow answer: the link gets ESC NUL every 750 ms meanwhile.
    link.got.clear();
    sim.queueReaction({RelaySim::Kind::Answer, 0, 1700, 0});
    link.send(cv::BuildRequestFrame(cv::cv71, QByteArray("TR")));
    ASSERT_TRUE(link.waitReply(10000));
    const QByteArray tr = replyPayload(link.got);
    ASSERT_TRUE(tr.startsWith("tr")) << link.got.toHex().constData();
    const QByteArray reply = cv::BuildReplyFrame(cv::cv71, tr);
    ASSERT_TRUE(link.got.endsWith(reply));
    const QByteArray keepAlives = link.got.left(link.got.size() - reply.size());
    EXPECT_GE(keepAlives.count(QByteArray("\x1B\x00", 2)), 2) << keepAlives.toHex().constData();
    EXPECT_EQ(keepAlives.size(), keepAlives.count(QByteArray("\x1B\x00", 2)) * 2);

    // The relay server drops the connection: the local side is closed, and
    // the listener is back after 1 s.
    sim.dropNow();
    ASSERT_TRUE(cvtest::waitFor([&] { return link.closed; }, 5000));
    QElapsedTimer since;
    since.start();
    QTcpSocket early;
    early.connectToHost(QHostAddress::LocalHost, local);
    const bool earlyConnected = early.waitForConnected(300);
    if (since.elapsed() < 700) {
        EXPECT_FALSE(earlyConnected) << "the listener stays closed for a second";
    }
    early.abort();
    LinkClient again;
    ASSERT_TRUE(connectWhenListening(again, local, 5000));
    EXPECT_GE(since.elapsed(), 900);
    again.send(ir);
    ASSERT_TRUE(again.waitReply(10000));
    EXPECT_EQ(sim.count(QStringLiteral("login")), 2);

    // "-C": the main program leaves, the server says goodbye, the program ends.
    again.s.disconnectFromHost();
    ASSERT_TRUE(cvtest::waitFor([&] { return p->state() == QProcess::NotRunning; }, 10000));
    EXPECT_EQ(sim.count(QStringLiteral("disconnect")), 1);
}

// Corvalin ends the link with SIGTERM (and a log-out or a closed terminal
// sends SIGTERM, SIGHUP or SIGINT): the program closes as its Close item
// does, so the relay server gets its goodbye, and ends on its own.
// An administrator names the relay server and its port in the machine
// values of the data root; the program's own ini names neither.
TEST(LinkProcess, RelayServerAndPortFromTheMachineValues)
{
    QTemporaryDir dir;
    cv::sim::Controller ctrl(cv::cv71);
    cv::sim::TcpServer ctrlLine(&ctrl);
    RelaySim sim;
    ASSERT_NO_FATAL_FAILURE(relayToController(sim, ctrlLine));
    const QString root = dir.path() + QStringLiteral("/root");
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/System")));
    QFile machine(root + QStringLiteral("/System/Machine.ini"));
    ASSERT_TRUE(machine.open(QIODevice::WriteOnly));
    machine.write("[Software\\Verant Electronics\\Corvalin\\Servers]\r\nRelayServer=127.0.0.1\r\nRelayServerPort=" +
                  QByteArray::number(sim.port()) + "\r\n");
    machine.close();
    const uint16_t local = freePort();
    LinkProgram prog(dir);
    prog.writeIni("[Settings]\r\nCorvPort=" + QByteArray::number(local) + "\r\n");
    prog.dataRoot = root;
    auto p = prog.start({QStringLiteral("-C"), QStringLiteral("U:user"), QStringLiteral("ID:01.02.03.04.05.06")}, "s3cret");

    LinkClient link;
    ASSERT_TRUE(connectWhenListening(link, local, 10000));
    link.send(cv::BuildRequestFrame(cv::cv71, QByteArray("IR")));
    ASSERT_TRUE(link.waitReply(10000)) << link.got.toHex().constData() << p->readAllStandardError().constData();
    EXPECT_EQ(link.got, cv::BuildReplyFrame(cv::cv71, ctrl.answer(QByteArray("IR"))));
    EXPECT_EQ(sim.count(QStringLiteral("login 01.02.03.04.05.06 user accepted")), 1);
}

TEST(LinkProcess, StopSignalsCloseAsTheCloseItemDoes)
{
    for (const int sig : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(sig);
        QTemporaryDir dir;
        cv::sim::Controller ctrl(cv::cv71);
        cv::sim::TcpServer ctrlLine(&ctrl);
        RelaySim sim;
        ASSERT_NO_FATAL_FAILURE(relayToController(sim, ctrlLine));
        const uint16_t local = freePort();
        LinkProgram prog(dir);
        prog.writeIni(iniFor(sim, local));
        auto p = prog.start({QStringLiteral("U:user"), QStringLiteral("ID:01.02.03.04.05.06")}, "s3cret");
        LinkClient link;
        ASSERT_TRUE(connectWhenListening(link, local, 10000));
        link.send(cv::BuildRequestFrame(cv::cv71, QByteArray("IR")));
        ASSERT_TRUE(link.waitReply(10000));
        ::kill(static_cast<pid_t>(p->processId()), sig);
        ASSERT_TRUE(cvtest::waitFor([&] { return p->state() == QProcess::NotRunning; }, 10000));
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit) << "ended by the signal itself";
        EXPECT_EQ(p->exitCode(), 0);
        EXPECT_TRUE(cvtest::waitFor([&] { return sim.count(QStringLiteral("disconnect")) == 1; }, 5000))
            << sim.events().join(QLatin1Char('|')).toStdString();
    }
}

TEST(LinkProcess, SecondStartHandsOverItsValues)
{
    QTemporaryDir dir;
    RelaySim sim;
    ASSERT_TRUE(sim.start());
    sim.setExpectedLogin({0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F}, QStringLiteral("other"), QStringLiteral("new pass"));
    const uint16_t local = freePort();
    LinkProgram prog(dir);
    prog.writeIni(iniFor(sim, local));
    auto first = prog.start({QStringLiteral("U:user"), QStringLiteral("ID:01.02.03.04.05.06")}, "old");
    ASSERT_TRUE(cvtest::waitFor([&] { return isListening(local); }, 10000));
    // The second start gets its password on standard input, like the first.
    auto second = prog.start({QStringLiteral("U:other"), QStringLiteral("ID:0A0B0C0D0E0F")}, "new pass");
    ASSERT_TRUE(second->waitForFinished(10000));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(first->state(), QProcess::Running);

    // The running instance logs in with the handed-over ID, user and password.
    // (The listener reopens 1 s after the hand-over.)
    LinkClient link;
    cvtest::processEventsFor(200);
    ASSERT_TRUE(connectWhenListening(link, local, 10000));
    link.send(cv::BuildRequestFrame(cv::cv71, QByteArray("IR")));
    ASSERT_TRUE(link.waitReply(10000)) << sim.events().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(sim.events().first(), QStringLiteral("hello 0A.0B.0C.0D.0E.0F"));
    EXPECT_EQ(sim.count(QStringLiteral("login 0A.0B.0C.0D.0E.0F other accepted")), 1);
    EXPECT_EQ(link.got, cv::BuildReplyFrame(cv::cv71, QByteArray("ir")));
}

TEST(LinkProcess, DebugMirrorsShowTrafficButNoPassword)
{
    QTemporaryDir dir;
    RelaySim sim;
    ASSERT_TRUE(sim.start());
    const uint16_t local = freePort(), corvDebug = freePort(), servDebug = freePort();
    LinkProgram prog(dir);
    prog.writeIni(iniFor(sim, local,
                         "[Debug]\r\nEnableDebug=1\r\nCorvDebug=" + QByteArray::number(corvDebug) +
                             "\r\nServDebug=" + QByteArray::number(servDebug) + "\r\n"));
    // A start by hand with the password on the command line.
    auto p = prog.start({QStringLiteral("U:user"), QStringLiteral("ID:01.02.03.04.05.06"), QStringLiteral("P:Zx9pw")});
    LinkClient corvMirror, servMirror;
    ASSERT_TRUE(connectWhenListening(corvMirror, corvDebug, 10000));
    ASSERT_TRUE(connectWhenListening(servMirror, servDebug, 10000));
    // A mirror takes one watcher and turns away the next, in the order they
    // came: once a second one is turned away, the first is taken and sees
    // everything from the link's accept on.
    for (uint16_t port : {corvDebug, servDebug}) {
        LinkClient second;
        ASSERT_TRUE(second.connect(port));
        ASSERT_TRUE(cvtest::waitFor([&] { return second.closed; }, 10000));
    }

    LinkClient link;
    ASSERT_TRUE(connectWhenListening(link, local, 10000));
    const QByteArray tr = cv::BuildRequestFrame(cv::cv71, QByteArray("TR"));
    link.send(tr);
    ASSERT_TRUE(link.waitReply(10000));
    ASSERT_TRUE(cvtest::waitFor([&] { return corvMirror.got.contains("< \x1B\x01"); }, 5000)) << corvMirror.got.constData();
    ASSERT_TRUE(cvtest::waitFor([&] { return servMirror.got.contains("<09:CV_ANSWER "); }, 5000)) << servMirror.got.constData();

    EXPECT_TRUE(corvMirror.got.contains("Accept: 127.0.0.1")) << corvMirror.got.constData();
    EXPECT_TRUE(corvMirror.got.contains(QByteArray("> ") + tr));
    EXPECT_TRUE(servMirror.got.contains(">90:CV_HELLO_NEW,00,08,01,02,03,04,05,06,00,01")) << servMirror.got.constData();
    EXPECT_TRUE(servMirror.got.contains(">11:CV_CONNECTDataAvail: 1<C6:CV_CONNECTED ")) << servMirror.got.constData();
    for (const QByteArray &m : {corvMirror.got, servMirror.got}) {
        EXPECT_FALSE(m.contains("Zx9pw"));
        EXPECT_FALSE(m.contains("5A,78,39,70,77"));
    }
    // Not in the process listing either.
    QFile cmd(QStringLiteral("/proc/%1/cmdline").arg(p->processId()));
    ASSERT_TRUE(cmd.open(QIODevice::ReadOnly));
    const QByteArray cmdline = cmd.readAll();
    EXPECT_TRUE(cmdline.contains("U:user"));
    EXPECT_FALSE(cmdline.contains("Zx9pw"));
}

TEST(LinkProcess, BadDeviceIdIsReportedAndClientsWait)
{
    QTemporaryDir dir;
    RelaySim sim;
    ASSERT_TRUE(sim.start());
    const uint16_t local = freePort();
    LinkProgram prog(dir);
    prog.writeIni(iniFor(sim, local));
    auto p = prog.start({QStringLiteral("U:user"), QStringLiteral("ID:1.2.3"), QStringLiteral("T:-4")}, "pw");
    LinkClient link;
    ASSERT_TRUE(connectWhenListening(link, local, 10000));
    // Refused: no device, so the connection is closed and no login is tried.
    EXPECT_TRUE(cvtest::waitFor([&] { return link.closed; }, 5000));
    EXPECT_EQ(sim.count(QStringLiteral("hello")), 0);
    EXPECT_EQ(p->state(), QProcess::Running);
    const QByteArray err = p->readAllStandardError();
    EXPECT_TRUE(err.contains("The device ID \"1.2.3\" is not valid.")) << err.constData();
    EXPECT_TRUE(err.contains("The hold time \"-4\"")) << err.constData();
}

TEST(LinkProcess, TakenLocalPortIsReported)
{
    QTemporaryDir dir;
    RelaySim sim;
    ASSERT_TRUE(sim.start());
    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, 0));
    LinkProgram prog(dir);
    prog.writeIni(iniFor(sim, squatter.serverPort()));
    QProcess *p = prog.start({QStringLiteral("U:user"), QStringLiteral("ID:01.02.03.04.05.06")}, "pw");
    QByteArray err;
    ASSERT_TRUE(cvtest::waitFor([&] {
        err += p->readAllStandardError();
        return err.contains("Unable to open the local port");
    }, 10000)) << err.constData();
    EXPECT_EQ(p->state(), QProcess::Running) << "the program goes on (its icon can close it)";
}

TEST(LinkProcess, RelayThatRefusesDropsTheLocalClient)
{
    // The machine on real sockets and timers: a relay port where nobody
    // listens ends the login and the main program's connection at once.
    const uint16_t deadPort = freePort(), local = freePort();
    struct Host : cv::slink::IRelayHost {
        cv::slink::LoginData loginData() const override
        {
            return {kId, QStringLiteral("01.02.03.04.05.06"), QStringLiteral("u"), QStringLiteral("p")};
        }
        void showErrorBox(int) override {}
        void closeProgram() override {}
    } host;
    cv::slink::RelayConfig cfg;
    cfg.firstHost = QStringLiteral("127.0.0.1");
    cfg.relayPort = deadPort;
    cfg.localPort = local;
    cv::slink::QtRelayPorts ports(local);
    cv::QtTimerFactory timers;
    cv::slink::RelayMachine m(cfg, ports, host, timers);
    ports.setMachine(&m);
    ASSERT_TRUE(m.start());
    LinkClient link;
    ASSERT_TRUE(link.connect(local));
    ASSERT_TRUE(cvtest::waitFor([&] { return link.closed; }, 5000));
    EXPECT_EQ(m.serverState(), cv::slink::ServerState::None);
    EXPECT_FALSE(m.listening());
    ASSERT_TRUE(cvtest::waitFor([&] { return m.listening(); }, 3000)) << "back after 1 s";
}

// The relay machine against recorded sockets and a manual clock: login over
// two connections, relaying with keep-alives, every error code, the end of a
// session, closing after the goodbye, refused clients and the hand-over.
#include "serverlink/relaymachine.h"

#include "tests/serverlink/printers.h"

#include <gtest/gtest.h>

#include <vector>

using namespace cv::slink;
using Log = std::vector<QString>;

namespace {

// Builds server bytes in their wire form by adding 0x80 to each value modulo 256, so 0x23 becomes
// 0xA3 and 0 becomes 0x80. Tests can then list plain codes, lengths and body bytes.
QByteArray coded(std::initializer_list<int> decoded)
{
    QByteArray b;
    for (int v : decoded)
        b.append(static_cast<char>((v + 0x80) & 0xFF));
    return b;
}

// The explicit lengths must match the literals: ESC, 02, two letters, two data bytes, ESC, 03 make
// 8. A wrong count would cut the closing bytes or read past the literal.
const QByteArray kReqA("\x1B\x02GR\x01\x02\x1B\x03", 8);   // cv71 request
const QByteArray kReqB("\x1B\x02RS\x01\x02\x1B\x03", 8);
const QByteArray kPlain("\x02TR=6:<\x03", 8);            // cv70 request
const QByteArray kAnswer("\x1B\x01gr\x05\x1B\x04", 7);

QString hex(QByteArrayView b) { return HexBytesText(b); }

RelayConfig defaultConfig()
{
    RelayConfig c;
    c.firstHost = QStringLiteral("relay.test");
    c.relayPort = 8100;
    c.localPort = 54917;
    return c;
}

// Plays all three roles the machine talks to and writes the port and host calls into one log, so a
// test can check the order of calls across both sockets, the dialogs and the program end. Mirror
// output is collected separately and does not disturb the log.
struct Rig : IRelayPorts, IRelayHost, IRelayMirror {
    cv::ManualTimerFactory clock;
    Log log;
    LoginData login{{1, 2, 3, 4, 5, 6}, QStringLiteral("01.02.03.04.05.06"), QStringLiteral("user"), QStringLiteral("pw")};
    bool listenOk = true;
    bool mirrorOn = true;
    QByteArray localMirror;
    QString serverMirror;
    // Declared last so that it is destroyed first, while the clock, the log and the login data the
    // machine may reach through its references still exist.
    std::unique_ptr<RelayMachine> m;

    explicit Rig(RelayConfig cfg = defaultConfig())
    {
        m = std::make_unique<RelayMachine>(cfg, *this, *this, clock, this);
        EXPECT_TRUE(m->start());
        // Empties the log after the start, so the first listen does not show up in the
        // expectations of the tests.
        take();
    }

    // IRelayPorts
    void serverOpen(const QString &h, uint16_t p) override { log.push_back(QStringLiteral("open %1:%2").arg(h).arg(p)); }
    void serverClose() override { log.push_back(QStringLiteral("close")); }
    void serverWrite(QByteArrayView d) override
    {
        // A fresh parser for each write turns the bytes back into a code and body, which keeps the
        // expectations readable. A frame spread over two writes would not be put together here.
        SrvFrameParser p;
        p.parse(d, [&](uint8_t code, QByteArrayView body) {
            QString s = QStringLiteral("send ") + SrvCommandText(code);
            if (!body.isEmpty())
                s += QStringLiteral(" ") + hex(body);
            log.push_back(s);
        });
    }
    bool localListen() override
    {
        log.push_back(QStringLiteral("listen"));
        return listenOk;
    }
    void localClose() override { log.push_back(QStringLiteral("lclose")); }
    void localWrite(QByteArrayView d) override { log.push_back(QStringLiteral("lwrite ") + hex(d)); }
    // IRelayHost
    LoginData loginData() const override { return login; }
    void showErrorBox(int code) override { log.push_back(QStringLiteral("box %1").arg(code)); }
    void refused(int code) override { log.push_back(QStringLiteral("refused %1").arg(code)); }
    void closeProgram() override { log.push_back(QStringLiteral("quit")); }
    void listenFailed() override { log.push_back(QStringLiteral("listenfail")); }
    // IRelayMirror
    bool localWanted() const override { return mirrorOn; }
    bool serverWanted() const override { return mirrorOn; }
    void localText(const QString &t) override { localMirror += t.toLatin1(); }
    void localBytes(QByteArrayView b) override { localMirror += b.toByteArray(); }
    void serverText(const QString &t) override { serverMirror += t; }

    // Hands out the log and leaves it empty, so each expectation covers just the calls since the
    // previous take(). A forgotten take() makes older entries appear in the next comparison.
    Log take() { return std::exchange(log, {}); }
    bool accept(bool sameUser = true) { return m->onLocalAccept(QStringLiteral("127.0.0.1"), sameUser); }
    void srv(std::initializer_list<int> frame) { m->onServerData(coded(frame)); }
    void local(const QByteArray &b) { m->onLocalData(b); }
    void states(ServerState s, LocalState l, const char *where)
    {
        // Compares the state texts rather than the enum values, so a failure prints the names of
        // both states.
        EXPECT_EQ(ServerStateText(int(m->serverState())), ServerStateText(int(s))) << where;
        EXPECT_EQ(LocalStateText(int(m->localState())), LocalStateText(int(l))) << where;
    }
    // Accepted client through both connections up to DataWait.
    void loginToData()
    {
        // ASSERT macros return from this helper alone; the calling test runs on after a failure
        // here, and its later expectations may then fail as well.
        ASSERT_TRUE(accept());
        m->onServerConnected();
        // After the code come a two-byte length, 8, and the body: 0x23, 0x28 is the port, 0x23 *
        // 256 + 0x28 = 9000, and the last four bytes are the address 127.0.0.1.
        srv({CV_PORT_X, 0, 8, 0x23, 0x28, 0, 1, 127, 0, 0, 1});
        // The second connection is opened 100 ms after the first one is closed, so the clock has
        // to move before the next connect can be reported.
        clock.advance(100);
        m->onServerConnected();
        srv({CV_CONNECTED});
        ASSERT_EQ(m->serverState(), ServerState::DataWait);
        take();
    }
};

} // namespace

TEST(RelayMachine, LoginOverTwoConnections)
{
    Rig r;
    // The steps share one machine and depend on the ones before them. Each runs its action, then
    // the calls it caused and both states are compared, so the table reads as the timeline of a
    // login.
    struct Step {
        const char *what;
        std::function<void()> act;
        Log expect;
        ServerState s;
        LocalState l;
    } steps[] = {
        {"client accepted", [&] { EXPECT_TRUE(r.accept()); }, {QStringLiteral("open relay.test:8100")}, ServerState::ConnCVS,
         LocalState::Init},
        {"first connection up: greeting with the ID", [&] { r.m->onServerConnected(); },
         {QStringLiteral("send 90:CV_HELLO_NEW 01,02,03,04,05,06,00,01")}, ServerState::GetPortX, LocalState::Init},
        {"CV_PORT_X: first connection closed", [&] { r.srv({CV_PORT_X, 0, 8, 0x23, 0x28, 0, 1, 127, 0, 0, 1}); },
         {QStringLiteral("close")}, ServerState::ConnDVX, LocalState::Init},
        {"99 ms: nothing yet", [&] { r.clock.advance(99); }, {}, ServerState::ConnDVX, LocalState::Init},
        {"100 ms: second connection", [&] { r.clock.advance(1); }, {QStringLiteral("open 127.0.0.1:9000")},
         ServerState::ConnDVX, LocalState::Init},
        {"second connection up: login", [&] { r.m->onServerConnected(); },
         {QStringLiteral("send 11:CV_CONNECT 01,02,03,04,05,06,75,73,65,72,00,70,77")}, ServerState::LoginDVX,
         LocalState::Init},
        {"CV_CONNECTED", [&] { r.srv({CV_CONNECTED}); }, {}, ServerState::DataWait, LocalState::Data},
    };
    for (auto &st : steps) {
        st.act();
        EXPECT_EQ(r.take(), st.expect) << st.what;
        r.states(st.s, st.l, st.what);
    }
    EXPECT_EQ(r.m->portX(), 9000);
    EXPECT_EQ(r.m->secondHost(), QStringLiteral("127.0.0.1"));
}

TEST(RelayMachine, PlainGreetingWhenHelloNewIsOff)
{
    RelayConfig cfg = defaultConfig();
    cfg.helloNew = false;
    Rig r(cfg);
    r.accept();
    r.m->onServerConnected();
    // The older greeting has no body, so the ID is not sent until the login on the second
    // connection. The open is in the list too, as nothing took the log after the accept.
    EXPECT_EQ(r.take(), (Log{QStringLiteral("open relay.test:8100"), QStringLiteral("send 50:CV_HELLO")}));
}

TEST(RelayMachine, RequestsAnswersAndKeepAlives)
{
    Rig r;
    r.loginToData();
    // A frame goes out at once and the hold starts.
    r.local(kReqA);
    EXPECT_EQ(r.take(), (Log{QStringLiteral("send 12:CV_REQUEST ") + hex(kReqA)}));
    r.states(ServerState::DataRequest, LocalState::Data, "request");
    // Default hold: six keep-alives (ESC NUL for an escaped frame), then the
    // request is given up at 5.25 s.
    r.clock.advance(5249);
    EXPECT_EQ(r.take(), Log(6, QStringLiteral("lwrite 1B,00")));
    EXPECT_EQ(r.m->serverState(), ServerState::DataRequest);
    r.clock.advance(1);
    EXPECT_TRUE(r.take().empty());
    r.states(ServerState::DataWait, LocalState::Data, "hold over");
    EXPECT_FALSE(r.m->holdActive());

    // The answer goes back unchanged and stops the hold.
    r.local(kPlain);
    r.take();
    r.clock.advance(750);
    // The form of the keep-alive follows the frame being held: this request begins with 02 instead
    // of ESC, so the NUL goes out without an ESC before it.
    EXPECT_EQ(r.take(), (Log{QStringLiteral("lwrite 00")})) << "plain framing: a single NUL";
    // The header carries code and length, 7 here, and the loop appends the body with the same 0x80
    // shift. The expected write is kAnswer itself, which shows that the machine removes the shift
    // before passing it on.
    QByteArray ans = coded({CV_ANSWER, 0, static_cast<int>(kAnswer.size())});
    for (char c : kAnswer)
        ans.append(static_cast<char>(static_cast<uint8_t>(c) + 0x80));
    r.m->onServerData(ans);
    EXPECT_EQ(r.take(), (Log{QStringLiteral("lwrite ") + hex(kAnswer)}));
    r.states(ServerState::DataWait, LocalState::Data, "answered");
    EXPECT_FALSE(r.m->holdActive());
}

TEST(RelayMachine, HoldTimeFromTheCommandLine)
{
    RelayConfig cfg = defaultConfig();
    cfg.holdTimeMs = 10000;   // T:10
    Rig r(cfg);
    r.loginToData();
    r.local(kReqA);
    r.take();
    r.clock.advance(20000);
    // With 10000 ms the ticks at 750 to 9750 ms give 13 keep-alives and the one at 10500 ms ends
    // the hold. The 20 s also pass the 15 s connect limit; a limit still running after the login
    // would add its closes to this count.
    EXPECT_EQ(r.take().size(), 13u);
    cfg.holdTimeMs = 0;   // T:0: the first tick ends the hold
    Rig z(cfg);
    z.loginToData();
    z.local(kReqA);
    z.take();
    z.clock.advance(750);
    EXPECT_TRUE(z.take().empty());
    EXPECT_EQ(z.m->serverState(), ServerState::DataWait);
}

TEST(RelayMachine, HoldSignalOfTheServer)
{
    Rig r;
    r.loginToData();
    r.local(kReqA);
    r.clock.advance(3000);   // four keep-alives
    r.take();
    // A one-byte answer of 0 during a hold restarts the count instead of reaching the client. The
    // hold that would have ended at 5250 ms now lasts for another 5250 ms from here.
    r.srv({CV_ANSWER, 0, 1, 0});   // hold signal: count back to 0, nothing passed on
    EXPECT_TRUE(r.take().empty());
    EXPECT_EQ(r.m->holdCount(), 0);
    r.clock.advance(4500);
    // Six ticks fit into 4500 ms again. Without the restart, the hold would have ended on the
    // third of them.
    EXPECT_EQ(r.take().size(), 6u);
    r.clock.advance(750);   // hold over
    EXPECT_FALSE(r.m->holdActive());
    r.srv({CV_ANSWER, 0, 1, 0});   // the same answer now is passed on
    // With no hold running, the zero byte counts as ordinary data, so the meaning of this frame
    // depends on the hold and not on its content alone.
    EXPECT_EQ(r.take(), (Log{QStringLiteral("lwrite 00")}));
}

TEST(RelayMachine, WaitingFrameAndKeepAlivesAfterAnAnswer)
{
    Rig r;
    r.loginToData();
    r.local(kReqA);
    r.local(kReqB);   // replaces nothing yet: waits
    // There is one waiting place, not a queue: however many frames arrive during a request, a
    // single one is sent after the answer, as the log below shows.
    r.local(kReqB);
    EXPECT_EQ(r.take(), (Log{QStringLiteral("send 12:CV_REQUEST ") + hex(kReqA)}));
    EXPECT_EQ(r.m->pendingFrame(), kReqB);
    // 700 ms stays just short of the first tick at 750 ms, so no keep-alive mixes with the answer
    // in the expected log.
    r.clock.advance(700);
    r.srv({CV_ANSWER, 0, 1, 0x55});
    // The order matters: the client gets the answer to its first request before the waiting frame
    // goes to the relay.
    EXPECT_EQ(r.take(), (Log{QStringLiteral("lwrite 55"), QStringLiteral("send 12:CV_REQUEST ") + hex(kReqB)}));
    r.states(ServerState::DataRequest, LocalState::Data, "waiting frame sent");
    // The link waits for this answer too: keep-alives go on for it.
    r.clock.advance(750);
    EXPECT_EQ(r.take(), (Log{QStringLiteral("lwrite 1B,00")}));
}

TEST(RelayMachine, FrameDuringLoginWaitsForTheLogin)
{
    Rig r;
    r.accept();
    r.m->onServerConnected();
    // The frame arrives while the machine still waits for the port. It is kept, and its hold
    // starts at once so that the client gets keep-alives although no request has been sent.
    r.local(kReqA);
    r.take();
    r.clock.advance(750);
    EXPECT_EQ(r.take(), (Log{QStringLiteral("lwrite 1B,00")})) << "keep-alives during the login";
    r.srv({CV_PORT_X, 0, 8, 0x23, 0x28, 0, 1, 127, 0, 0, 1});
    r.clock.advance(100);
    r.m->onServerConnected();
    r.take();
    // The hold ends before the login is done: nothing goes to the relay.
    r.clock.advance(6000);
    // Keep-alives up to the end of the hold are allowed here, so the loop rules out just the sends
    // instead of comparing the whole log.
    for (const QString &l : r.take())
        EXPECT_FALSE(l.startsWith(QStringLiteral("send"))) << l.toStdString();
    r.srv({CV_REQ_TIMEOUT});   // not logged in: no request goes out either
    EXPECT_TRUE(r.take().empty());
    r.states(ServerState::LoginDVX, LocalState::Init, "still logging in");
    r.srv({CV_CONNECTED});
    // The end of the hold did not discard the frame: it goes out with CV_CONNECTED, and the next
    // check shows that a new hold has begun for it.
    EXPECT_EQ(r.take(), (Log{QStringLiteral("send 12:CV_REQUEST ") + hex(kReqA)}));
    r.states(ServerState::DataRequest, LocalState::Data, "sent after the login");
    r.clock.advance(750);
    EXPECT_EQ(r.take(), (Log{QStringLiteral("lwrite 1B,00")}));
}

TEST(RelayMachine, RequestTimeoutAndOfflineDevice)
{
    Rig r;
    r.loginToData();
    r.local(kReqA);
    r.local(kReqB);
    r.take();
    // A time-out of the server passes nothing to the client; it just frees the link for the next
    // frame, like an answer would.
    r.srv({CV_REQ_TIMEOUT});   // the waiting frame goes at once
    EXPECT_EQ(r.take(), (Log{QStringLiteral("send 12:CV_REQUEST ") + hex(kReqB)}));
    r.srv({CV_REQ_TIMEOUT});   // none waits: keep-alives stop
    EXPECT_TRUE(r.take().empty());
    r.states(ServerState::DataWait, LocalState::Data, "timeout");
    EXPECT_FALSE(r.m->holdActive());
    r.local(kReqA);
    r.take();
    r.srv({CV_DVX_OFFLINE});   // during a request: given up silently
    // An error box would appear after 100 ms, so 200 ms is enough to show that none follows. The
    // same code without a request open leads to a refusal, a goodbye and a box.
    r.clock.advance(200);
    for (const QString &l : r.take())
        EXPECT_TRUE(l.startsWith(QStringLiteral("lwrite"))) << l.toStdString();
    r.states(ServerState::DataWait, LocalState::Data, "offline during a request");
}

TEST(RelayMachine, ErrorCodesAnsweringTheGreeting)
{
    // Every code but a good CV_PORT_X ends the first connection, drops the
    // main program's connection and shows the box of that code; the
    // refusal is told before anything closes.
    for (int code : std::initializer_list<int>{CV_NO_DVX_RIGHTS, CV_QUEUE_FULL, CV_NO_PORT_AV, CV_WRONG_CRED, CV_DVX_OFFLINE, CV_REQ_TIMEOUT,
                     CV_BYE, CV_CONNECTED, CV_UNKN_CMD, -1}) {
        // A new rig for each code keeps the states, timers and the open box of one code out of the
        // next.
        Rig r;
        r.accept();
        r.m->onServerConnected();
        r.take();
        if (code < 0)
            r.srv({CV_PORT_X, 0, 1, 0x23});   // too short: unknown command
        else
            r.srv({code});
        // Unlike an error after the greeting, no CV_DISCONNECT is sent here: the first connection
        // is closed right away. The malformed port frame is reported as code 0.
        EXPECT_EQ(r.take(), (Log{QStringLiteral("refused %1").arg(code < 0 ? 0 : code), QStringLiteral("close"),
                                 QStringLiteral("lclose")}))
            << code;
        r.states(ServerState::None, LocalState::None, "error on greeting");
        r.clock.advance(100);
        EXPECT_EQ(r.take(), (Log{QStringLiteral("box %1").arg(code < 0 ? 0 : code)})) << code;
        // 900 ms after the box makes 1000 ms since the close, when the listener returns. The box
        // has not been reported closed, yet the next client is accepted.
        r.clock.advance(900);
        EXPECT_EQ(r.take(), (Log{QStringLiteral("listen")})) << code;
        EXPECT_TRUE(r.accept()) << code;
    }
    EXPECT_EQ(ErrorBoxText(CV_NO_PORT_AV), QStringLiteral("There are no available port free on the Server!\r, Try again at a later time."));
    // Code 0 and a code such as 31 share the text for unknown commands, so a lookup with an
    // unlisted value still gives a message.
    EXPECT_EQ(ErrorBoxText(0), QStringLiteral("An unknown command received!"));
    EXPECT_EQ(ErrorBoxText(31), QStringLiteral("An unknown command received!"));
}

TEST(RelayMachine, ErrorCodesAfterTheGreeting)
{
    // inLogin chooses whether the code arrives before or after CV_CONNECTED, and box whether the
    // user is told. CV_NO_PORT_AV has a box as an answer to the greeting but not here.
    struct Case {
        int code;
        bool inLogin;
        bool box;
    } cases[] = {
        {CV_NO_DVX_RIGHTS, true, true}, {CV_QUEUE_FULL, true, true}, {CV_WRONG_CRED, true, true},
        {CV_DVX_OFFLINE, true, true},   {CV_NO_PORT_AV, true, false}, {CV_INVALID_REQ, true, false},
        {CV_UNKN_CMD, true, false},     {CV_HELLO, true, false},      {CV_NO_DVX_RIGHTS, false, true},
        {CV_QUEUE_FULL, false, true},   {CV_WRONG_CRED, false, true}, {CV_DVX_OFFLINE, false, true},
        {CV_NO_PORT_AV, false, false},  {CV_INVALID_REQ, false, false}, {5, false, false},
    };
    for (const auto &c : cases) {
        Rig r;
        if (c.inLogin) {
            r.accept();
            r.m->onServerConnected();
            // A port frame with a two-byte body, without an address, is accepted as well; the
            // login then goes on over the second connection as usual.
            r.srv({CV_PORT_X, 0, 2, 0x23, 0x28});
            r.clock.advance(100);
            r.m->onServerConnected();
        } else {
            r.loginToData();
        }
        r.take();
        if (c.code == 5)
            r.srv({5, 0, 0});   // unknown length frame
        else
            r.srv({c.code});
        // A refusal with a box is told at once, before the goodbye.
        const Log said = c.box ? Log{QStringLiteral("refused %1").arg(c.code), QStringLiteral("send 53:CV_DISCONNECT")}
                               : Log{QStringLiteral("send 53:CV_DISCONNECT")};
        EXPECT_EQ(r.take(), said) << c.code;
        // Every code in the table leads to the goodbye, with or without a box; the machine then
        // stays in Disconnect until CV_BYE or the time limit.
        EXPECT_EQ(r.m->serverState(), ServerState::Disconnect) << c.code;
        r.clock.advance(100);
        EXPECT_EQ(r.take(), c.box ? Log{QStringLiteral("box %1").arg(c.code)} : Log{}) << c.code;
        // The goodbye ends the relay connection and the main program's.
        r.m->errorBoxClosed();
        r.srv({CV_BYE});
        EXPECT_EQ(r.take(), (Log{QStringLiteral("close"), QStringLiteral("lclose")})) << c.code;
        r.states(ServerState::None, LocalState::None, "after bye");
    }
}

TEST(RelayMachine, ErrorWithoutGoodbyeIsGivenUpAfterFiveSeconds)
{
    Rig r;
    r.loginToData();
    r.srv({CV_WRONG_CRED});
    r.take();
    r.clock.advance(4999);
    // Drops the box entry that came at 100 ms, so the next comparison holds just the two closes.
    // The 5 s count from the goodbye, and the open box does not stop them.
    r.take();
    EXPECT_EQ(r.m->serverState(), ServerState::Disconnect);
    r.clock.advance(1);
    EXPECT_EQ(r.take(), (Log{QStringLiteral("close"), QStringLiteral("lclose")}));
    r.clock.advance(1000);
    EXPECT_EQ(r.take(), (Log{QStringLiteral("listen")}));
}

TEST(RelayMachine, EndOfSession)
{
    {
        SCOPED_TRACE("goodbye");
        Rig r;
        r.loginToData();
        r.m->onLocalDisconnected();
        // The relay connection stays open after the client has gone, because the server still has
        // to answer the goodbye. The local side is already at None.
        EXPECT_EQ(r.take(), (Log{QStringLiteral("send 53:CV_DISCONNECT")}));
        r.states(ServerState::Disconnect, LocalState::None, "client gone");
        // Late frames while saying goodbye change nothing.
        r.srv({CV_ANSWER, 0, 1, 7});
        r.srv({CV_CONNECTED});
        r.srv({CV_REQ_TIMEOUT});
        EXPECT_TRUE(r.take().empty());
        r.states(ServerState::Disconnect, LocalState::None, "late frames");
        r.srv({CV_BYE});
        // The local close is called even though the client left by itself, so both ways of ending
        // a session run the same pair of closes.
        EXPECT_EQ(r.take(), (Log{QStringLiteral("close"), QStringLiteral("lclose")}));
        r.clock.advance(999);
        EXPECT_TRUE(r.take().empty());
        r.clock.advance(1);
        EXPECT_EQ(r.take(), (Log{QStringLiteral("listen")}));
        r.clock.advance(10000);
        EXPECT_TRUE(r.take().empty()) << "no program close without -C";
    }
    {
        SCOPED_TRACE("no goodbye");
        Rig r;
        r.loginToData();
        r.m->onLocalDisconnected();
        // An answer does not count as the goodbye: the wait goes on, and at 5 s the machine closes
        // both sides itself.
        r.srv({CV_ANSWER, 0, 1, 7});
        r.take();
        r.clock.advance(5000);
        EXPECT_EQ(r.take(), (Log{QStringLiteral("close"), QStringLiteral("lclose")}));
        r.states(ServerState::None, LocalState::None, "given up");
    }
    {
        SCOPED_TRACE("server drops the connection");
        Rig r;
        r.loginToData();
        r.local(kReqA);
        r.take();
        r.m->onServerDisconnected();
        // The server socket is already gone, so there is no close for it and no goodbye, just the
        // end of the client's connection.
        EXPECT_EQ(r.take(), (Log{QStringLiteral("lclose")}));
        r.states(ServerState::None, LocalState::None, "dropped");
        EXPECT_FALSE(r.m->holdActive());
        r.clock.advance(1000);
        EXPECT_EQ(r.take(), (Log{QStringLiteral("listen")}));
        EXPECT_EQ(r.m->currentHost(), QStringLiteral("relay.test"));
        EXPECT_EQ(r.m->currentPort(), 8100);
    }
    {
        SCOPED_TRACE("client leaves before the relay is up");
        Rig r;
        r.accept();
        r.take();
        r.m->onLocalDisconnected();
        // The goodbye is written even though the relay has not reported a connection yet. As no
        // CV_BYE can be expected, the 5 s limit ends the session.
        EXPECT_EQ(r.take(), (Log{QStringLiteral("send 53:CV_DISCONNECT")}));
        r.clock.advance(5000);
        EXPECT_EQ(r.take(), (Log{QStringLiteral("close"), QStringLiteral("lclose")}));
    }
}

TEST(RelayMachine, CloseAfterGoodbye)
{
    RelayConfig cfg = defaultConfig();
    cfg.closeAfterBye = true;
    {
        SCOPED_TRACE("goodbye");
        Rig r(cfg);
        r.loginToData();
        r.m->onLocalDisconnected();
        r.srv({CV_BYE});
        r.take();
        // The program closes 150 ms after the session ends, well before the listener would return
        // at 1000 ms, so no listen appears in the log.
        r.clock.advance(150);
        EXPECT_EQ(r.take(), (Log{QStringLiteral("quit")}));
    }
    {
        SCOPED_TRACE("no goodbye within 5 s");
        Rig r(cfg);
        r.loginToData();
        r.m->onLocalDisconnected();
        r.take();
        // 5000 ms for the missing goodbye and the 150 ms closing delay after it, 5150 in total.
        r.clock.advance(5150);
        EXPECT_EQ(r.take(), (Log{QStringLiteral("close"), QStringLiteral("lclose"), QStringLiteral("quit")}));
    }
    {
        SCOPED_TRACE("error box open: close waits for it");
        Rig r(cfg);
        r.loginToData();
        r.srv({CV_QUEUE_FULL});
        r.srv({CV_BYE});
        r.take();
        r.clock.advance(100);
        EXPECT_EQ(r.take(), (Log{QStringLiteral("box 101")}));
        r.clock.advance(3000);
        EXPECT_EQ(r.take(), (Log{QStringLiteral("listen")})) << "no quit while the box is open";
        // The close was held back, not dropped: reporting the box as closed starts the 150 ms
        // delay, even though the listener is already open again.
        r.m->errorBoxClosed();
        r.clock.advance(150);
        EXPECT_EQ(r.take(), (Log{QStringLiteral("quit")}));
    }
}

TEST(RelayMachine, RefusedClients)
{
    struct Case {
        const char *what;
        std::function<void(Rig &)> spoil;
    } cases[] = {
        {"empty user name", [](Rig &r) { r.login.user.clear(); }},
        {"empty password", [](Rig &r) { r.login.password.clear(); }},
        {"no device", [](Rig &r) { r.login.idText = QStringLiteral("00.00.00.00.00.00"); }},
        {"login too long for the send buffer", [](Rig &r) { r.login.password = QString(4095, QLatin1Char('p')); }},
    };
    for (const auto &c : cases) {
        Rig r;
        const LoginData good = r.login;
        c.spoil(r);
        EXPECT_FALSE(r.accept()) << c.what;
        // A refusal here is told by the return value alone: no port is touched and no box or
        // refused() call is made.
        EXPECT_TRUE(r.take().empty()) << c.what;
        r.login = good;   // filled in: the next client is served
        EXPECT_TRUE(r.accept()) << c.what;
    }
    Rig r;
    EXPECT_FALSE(r.accept(false)) << "another user's client";
    EXPECT_TRUE(r.accept());
    EXPECT_FALSE(r.accept()) << "a second client while one is served";
    // Entries in the mirror follow each other without a separator. Two accept lines back to back
    // show that refused attempts are noted as well, since just one of the three calls succeeded.
    EXPECT_TRUE(QString::fromLatin1(r.localMirror).contains(QStringLiteral("Accept: 127.0.0.1Accept: 127.0.0.1")));
}

TEST(RelayMachine, ConnectThatNeverCompletes)
{
    Rig r;
    r.accept();
    r.take();
    r.clock.advance(14999);
    EXPECT_TRUE(r.take().empty());
    r.clock.advance(1);
    // A connect that times out ends quietly after 15 s: no goodbye, since no connection was made,
    // and no box or refusal.
    EXPECT_EQ(r.take(), (Log{QStringLiteral("close"), QStringLiteral("lclose")}));
    r.states(ServerState::None, LocalState::None, "connect time-out");
    // The second connection is guarded the same way.
    r.clock.advance(1000);
    r.accept();
    r.m->onServerConnected();
    r.srv({CV_PORT_X, 0, 2, 0x23, 0x28});
    r.clock.advance(100);
    r.take();
    r.clock.advance(15000);
    EXPECT_EQ(r.take(), (Log{QStringLiteral("close"), QStringLiteral("lclose")}));
}

TEST(RelayMachine, HandOverResetsBothSides)
{
    RelayConfig cfg = defaultConfig();
    cfg.closeAfterBye = true;
    Rig r(cfg);
    r.loginToData();
    r.local(kReqA);
    r.take();
    r.m->handOver();
    // No goodbye: both connections simply end; the listener is back after 1 s.
    EXPECT_EQ(r.take(), (Log{QStringLiteral("close"), QStringLiteral("lclose")}));
    r.states(ServerState::None, LocalState::None, "handed over");
    EXPECT_TRUE(r.m->handOverPending());
    EXPECT_FALSE(r.m->holdActive());
    r.clock.advance(999);
    EXPECT_FALSE(r.m->listening());
    r.clock.advance(1);
    // closeAfterBye is set, yet no quit came 150 ms after the closes: while the hand-over is
    // pending, the end of the session must not close the program.
    EXPECT_EQ(r.take(), (Log{QStringLiteral("listen")}));
    // The flag is cleared by the next client, so that session's goodbye
    // closes the program as "-C" asks.
    r.login.idText = QStringLiteral("0A.0B.0C.0D.0E.0F");
    r.loginToData();
    EXPECT_FALSE(r.m->handOverPending());
    // Here the server says goodbye first. The machine closes both sides straight from DataWait,
    // without sending a CV_DISCONNECT of its own.
    r.srv({CV_BYE});
    r.clock.advance(150);
    EXPECT_EQ(r.take(), (Log{QStringLiteral("close"), QStringLiteral("lclose"), QStringLiteral("quit")}));
}

TEST(RelayMachine, ShutdownSaysGoodbye)
{
    Rig r;
    r.loginToData();
    r.m->shutdown();
    // Shutdown does not wait for an answer: the client goes first, then the goodbye is written and
    // the relay connection closed in the same call. The 10 s after it show that no timer brings
    // the listener back.
    EXPECT_EQ(r.take(), (Log{QStringLiteral("lclose"), QStringLiteral("send 53:CV_DISCONNECT"), QStringLiteral("close")}));
    r.clock.advance(10000);
    EXPECT_TRUE(r.take().empty());
}

TEST(RelayMachine, MirrorTextsNeverCarryTheLogin)
{
    Rig r;
    r.login.password = QStringLiteral("S3cr3t");
    r.loginToData();
    r.local(kReqA);
    r.srv({CV_ANSWER, 0, 0});
    const QString s = r.serverMirror;
    // 00,08 is the body length, six ID bytes and two more. The mirror shows this greeting in full,
    // in contrast to the login frame below.
    EXPECT_TRUE(s.startsWith(QStringLiteral("Connect:8100>90:CV_HELLO_NEW,00,08,01,02,03,04,05,06,00,01"))) << s.toStdString();
    // DataAvail gives the bytes received: one for the code, two for the length and eight for the
    // body make 11.
    EXPECT_TRUE(s.contains(QStringLiteral("DataAvail: 11<00:CV_PORT_X 23,28,00,01,7F,00,00,01PortX=9000Disconnect:8100")))
        << s.toStdString();
    // The name CV_CONNECT is followed directly by the next entry, so the login frame is shown
    // without any body. This is what keeps user name and password out of the mirror.
    EXPECT_TRUE(s.contains(QStringLiteral("Connect:9000>11:CV_CONNECTDataAvail: 1<C6:CV_CONNECTED >12:CV_REQUEST")))
        << s.toStdString();
    EXPECT_TRUE(s.endsWith(QStringLiteral("DataAvail: 3<09:CV_ANSWER "))) << s.toStdString();
    // The server mirror writes bodies as hex, so a search for the plain password alone would miss
    // a leak; both forms are checked.
    const QString hexPw = HexBytesText(QByteArrayView("S3cr3t"));
    EXPECT_FALSE(s.contains(hexPw));
    EXPECT_FALSE(s.contains(QStringLiteral("S3cr3t")));
    EXPECT_FALSE(r.localMirror.contains("S3cr3t"));
    EXPECT_TRUE(r.localMirror.contains(QByteArray("> ") + kReqA));

    // A password request of the link is masked on both mirrors.
    Rig p;
    p.loginToData();
    // Both the request with PW and its answer with pw repeat the password, so each direction needs
    // masking. The local mirror holds raw bytes and is searched for the text, the server mirror
    // for its hex form.
    p.local(QByteArray("\x1B\x02PWnewpass\x11\x22\x1B\x03", 15));
    QByteArray ans = coded({CV_ANSWER, 0, 13});
    for (char c : QByteArray("\x1B\x01pwnewpass\x1B\x04", 13))
        ans.append(static_cast<char>(static_cast<uint8_t>(c) + 0x80));
    p.m->onServerData(ans);
    EXPECT_FALSE(p.localMirror.contains("newpass"));
    EXPECT_FALSE(p.serverMirror.contains(HexBytesText(QByteArrayView("newpass"))));
    // Two entries are expected, the request to the relay and the answer to the client: masking
    // changes the mirror texts and must not hold back the frames.
    EXPECT_TRUE(p.take().size() == 2u) << "the real frames still pass unchanged";
}

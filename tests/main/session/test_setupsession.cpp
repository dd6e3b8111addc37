// A whole session set-up against the controller simulator: over loopback TCP
// in cv71 and over a pseudo-terminal in cv70.
#include "main/session/setupsession.h"

#include "main/devicedesc/afd.h"
#include "main/devicedesc/loader.h"
#include "main/devicedesc/lookups.h"
#include "main/graphs/graphlist.h"
#include "platform/msgservice.h"
#include "platform/serversettings.h"
#include "tests/common/testutil.h"
#include "tests/main/session/linkstandin.h"
#include "tools/ctrlsim/ctrlsim.h"
#include "tools/ctrlsim/simbuffers.h"
#include "tools/ctrlsim/simtransport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTcpServer>
#include <QTemporaryDir>

#include <csignal>

using namespace cv;

namespace {

// Answers the session without showing anything. ShowCommunicationSettings always declines, so a
// test that reaches it sees the counter rise and no second attempt with changed settings.
struct TestUi : SetupSessionUi {
    int finished = -1;
    int settingsOffered = 0;
    QStringList passwords; // answers of the password dialog, in order
    int passwordDialogs = 0;
    QStringList captions;
    void SetCaption(const QString &t) override { captions << t; }
    void SetupFinished(bool ok) override { finished = ok ? 1 : 0; }
    bool ShowCommunicationSettings(bool) override
    {
        ++settingsOffered;
        return false;
    }
    bool ShowPasswordDialog(const QString &, QString &text) override
    {
        // When the prepared answers run out, the dialog counts as cancelled. passwordDialogs is
        // also the index of the next answer, so a cancelled dialog does not raise it.
        if (passwordDialogs >= passwords.size())
            return false;
        text = passwords[passwordDialogs++];
        return true;
    }
};

// Picks what the simulator does wrong in a case. The test looks at it three times: to prepare the
// controller, to decide how to wait for the end, and to choose the final checks.
enum class Kind { Normal, WrongThenRight, InvalidClocks, Silent, SynPause, UnsafeName, CutDepartments };

struct Case {
    const char *name;
    Kind kind;
    QList<QByteArray> requests; // command letters the controller saw, in order
    int finished;               // 1 OK, 0 cancelled, -1 still running
};

class SetupOverSimulator : public ::testing::TestWithParam<TProtocol> {
protected:
    // The temporary folder serves as the user folder, so the Adf folder in it must exist before a
    // session uses it. The graph definition file is pointed there as well, away from a real one.
    void SetUp() override
    {
        ASSERT_TRUE(tmp_.isValid());
        QDir(tmp_.path()).mkpath(QStringLiteral("Adf"));
        SetGraphDefFile(tmp_.path() + QStringLiteral("/Graphics.def"));
    }
    // The device descriptions are held outside the session object, so they would stay behind for
    // the next test if they were not freed here.
    void TearDown() override { FreeAfdList(); }

    QTemporaryDir tmp_;
};

} // namespace

// Runs each case with a simulator and a session of its own, once per framing. The order within a
// case matters: injected time first, then controller and session, the listening port next, and
// FormShow last, because it starts the set-up.
TEST_P(SetupOverSimulator, FullSetUp)
{
    const TProtocol proto = GetParam();
    const QList<QByteArray> normal{"TR", "IR", "VR", "PR", "CE", "XB"};
    const Case cases[] = {
        {"normal", Kind::Normal, normal, 1},
        {"wrong then right password", Kind::WrongThenRight, normal, 1},
        {"invalid clocks until cancel", Kind::InvalidClocks, {"TR", "TR", "TR", "TR", "TR", "TR"}, 0},
        {"silent controller", Kind::Silent, {}, -1},
        {"SYN pauses the time-out", Kind::SynPause, normal, 1},
        {"unsafe department name", Kind::UnsafeName, {"TR", "IR", "VR", "PR", "CE"}, 0},
        // A department list always cut inside a record is asked for a few
        // times; then the set-up time-out ends the attempt.
        {"department list always cut short", Kind::CutDepartments, {"TR", "IR", "VR", "PR", "CE", "CE", "CE", "CE", "CE"}, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Time stands still until advance is called, so a six-second time-out is tested at once
        // and to the millisecond. It is installed before the session so that the session's timers
        // run on it.
        ManualTimerFactory time;
        ScopedTime scoped(&time);
        ScriptedMessageService msgs;
        ScopedMessageService msgGuard(&msgs);
        // One test function runs all the cases, so the descriptions of the case before have to go,
        // or the counts of AfdCount below would add up.
        FreeAfdList();

        sim::Controller ctl(proto);
        ctl.departments = {{1, 0, "BOILER"}, {2, 0, "PUMP.A"}, {3, 1, "MIXER"}};
        ctl.setHandler("XB", cv::sim::NoBuffersReply);
        QList<QByteArray> seen;
        // Keeps the first two letters of a request, so the XBH request shows up as "XB" in the
        // expected lists.
        QObject::connect(&ctl, &sim::Controller::requestSeen, &ctl,
                         [&](const QByteArray &r) { seen << r.left(2); });
        if (c.kind == Kind::WrongThenRight)
            ctl.password = "4711";
        if (c.kind == Kind::InvalidClocks)
            ctl.invalidClock = true;
        if (c.kind == Kind::Silent)
            ctl.beSilent(0);
        if (c.kind == Kind::UnsafeName)
            ctl.departments[1].name = "../../x";
        // This list never ends on a record border, so it is refused each time and CE is asked
        // again. The case expects five CE requests in all and no department loaded.
        if (c.kind == Kind::CutDepartments)
            ctl.setHandler("CE", [](const QByteArray &) { return QByteArray("ce\1\0BOILER        \2\0PU"); });

        TMainWindowState main;
        main.UserFolder = tmp_.path() + QLatin1Char('/');
        SetupSession s(main);
        s.Settings().Main.SkipStartDelay = true;
        // Mode 2 is the TCP connection and mode 0 the serial one, which the pseudo-terminal plays.
        s.Settings().Main.ComMode = proto == cv71 ? 2 : 0;
        TestUi ui;
        // The first answer is wrong and the second right, so the password case needs two dialogs.
        // The other cases have no password set and leave both answers unused.
        ui.passwords = {QStringLiteral("4710"), QStringLiteral("4711")};
        s.SetUi(&ui);
        TDescriptionLoader loader(
            DescriptionFolders{main.UserFolder + QStringLiteral("Adf/"), cvtest::dataPath(QStringLiteral("adf/"))},
            TLanguageCodes{QStringLiteral("GB"), QString(), QString()}, s.Messages());
        s.SetDescriptionLoader(&loader);

        // Both transports are created, but only the one that fits the framing is opened. The TCP
        // port is known after listen, so the link gets its address from the running server.
        sim::TcpServer tcp(&ctl);
        sim::PtyPort pty(&ctl);
        if (proto == cv71) {
            ASSERT_TRUE(tcp.listen());
            s.Link().setWsAddress(QStringLiteral("127.0.0.1"));
            s.Link().setWsPort(QString::number(tcp.port()));
        } else {
            QString err;
            ASSERT_TRUE(pty.open(&err)) << err.toStdString();
            s.Link().setDevicePath(pty.devicePath());
        }
        // The link has a time-out of its own. At 30 s it cannot fire during the 10 s advance
        // below, so a time-out seen there could only come from the set-up.
        if (c.kind == Kind::SynPause) {
            // Only the set-up's own time-out is under test here.
            s.Link().setTimeOutTime(30000);
            sim::Fault f;
            f.kind = sim::Fault::Delay;
            f.ms = 200;
            f.syn = 1;
            ctl.pushFault(f);
        }

        s.FormShow();
        if (c.kind == Kind::SynPause) {
            // The clock may not move before the dialogue knows that the controller is
            // initialising. Advanced earlier, the 10 s would run out the 6 s time-out and end the
            // attempt.
            ASSERT_TRUE(cvtest::waitFor([&] { return s.Dialogue().WaitingForInit(); }, 5000));
            // The controller is initialising: the 6 s time-out waits for it.
            time.advance(10000);
            EXPECT_EQ(ui.settingsOffered, 0);
            EXPECT_TRUE(ui.captions.contains(QStringLiteral("Waiting for Initialisation .....")));
        }
        if (c.kind == Kind::Silent) {
            // A pseudo-terminal has no connection to wait for, so only the TCP run waits for one.
            ASSERT_TRUE(cvtest::waitFor([&] { return proto == cv70 || s.Link().isConnected(); }, 5000));
            cvtest::processEventsFor(50);
            // 5900 ms stays just under the 6 s limit and nothing may happen; 200 ms more makes
            // 6100 and the settings are offered once.
            time.advance(5900);
            EXPECT_EQ(ui.settingsOffered, 0);
            time.advance(200);
            EXPECT_EQ(ui.settingsOffered, 1);
            EXPECT_EQ(s.Timer1Role(), SetupSession::TimerRole::Countdown);
            EXPECT_FALSE(s.Link().IsActive());
        } else if (c.kind == Kind::CutDepartments) {
            // Seeing the last CE is not enough: its reply may still be under way. Waiting until
            // the link is idle too makes sure the time-out, not an open exchange, is what ends the
            // attempt.
            ASSERT_TRUE(cvtest::waitFor([&] { return seen.size() >= c.requests.size() && !s.Link().Busy(); }, 10000));
            cvtest::processEventsFor(50);
            EXPECT_EQ(ui.settingsOffered, 0);
            time.advance(6100);
            EXPECT_EQ(ui.settingsOffered, 1);
            EXPECT_FALSE(s.Link().IsActive());
            EXPECT_EQ(AfdCount(), 0);
        } else {
            ASSERT_TRUE(cvtest::waitFor([&] { return ui.finished != -1; }, 10000)) << ui.captions.join(u'|').toStdString();
        }
        // Nothing more is asked once the set-up has ended.
        cvtest::processEventsFor(50);
        // An exact comparison after 50 ms of event handling: a request sent after the end would be
        // in the list and fail here, as would a missing or repeated one.
        EXPECT_EQ(seen, c.requests);
        EXPECT_EQ(ui.finished, c.finished);
        switch (c.kind) {
        case Kind::Normal:
        case Kind::SynPause:
        case Kind::WrongThenRight:
            EXPECT_TRUE(s.State.SessionActive);
            EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(s.State.ControllerId), 6), ctl.id);
            EXPECT_EQ(s.State.ControllerModel, 4);
            EXPECT_EQ(s.State.ImplementationNumber, 2);
            EXPECT_EQ(AfdCount(), 3);
            EXPECT_EQ(s.Timer1Role(), SetupSession::TimerRole::Poll);
            // A wrong password asks again and does not cancel, so both prepared answers are used.
            // No dialog may appear in the cases without a password.
            EXPECT_EQ(ui.passwordDialogs, c.kind == Kind::WrongThenRight ? 2 : 0);
            EXPECT_FALSE(s.KeepAliveActive());
            EXPECT_TRUE(msgs.shown().isEmpty()) << (msgs.shown().isEmpty() ? std::string() : msgs.shown()[0].text.toStdString());
            break;
        case Kind::InvalidClocks:
            ASSERT_EQ(msgs.shown().size(), 1);
            EXPECT_EQ(msgs.shown()[0].text, QStringLiteral("Invalid time/date recieved."));
            break;
        case Kind::UnsafeName:
            // BOILER stands before the refused name and has been loaded by then; MIXER behind it
            // is never reached.
            EXPECT_EQ(AfdCount(), 1);
            ASSERT_EQ(msgs.shown().size(), 1);
            EXPECT_EQ(msgs.shown()[0].caption, QStringLiteral("Error"));
            EXPECT_FALSE(QFile::exists(tmp_.path() + QStringLiteral("/x.adf8")));
            break;
        case Kind::Silent:
        case Kind::CutDepartments:
            break;
        }
        // The ui, the loader and the transports are declared after the session and are destroyed
        // before it. Disconnecting here ends the session's work while they still exist.
        s.Disconnect();
    }
}

INSTANTIATE_TEST_SUITE_P(Framings, SetupOverSimulator, ::testing::Values(cv71, cv70),
                         [](const testing::TestParamInfo<TProtocol> &i) {
                             return i.param == cv71 ? std::string("TcpCv71") : std::string("PtyCv70");
                         });

namespace {

// A window that records the messages it gets.
struct FakeWindow : MessageTarget {
    QList<QPair<UINT, uint16_t>> got;
    QByteArray lastReply;
    WindowHandle h{this};
    LRESULT WndProc(UINT msg, WPARAM w, LPARAM l) override
    {
        // Only the low 16 bits of w are kept, which is where the tests expect the run id of the
        // request.
        got << qMakePair(msg, uint16_t(w));
        // Not all messages carry a reply. One without leaves lastReply as it was, so a test should
        // look at got first.
        if (const CVRxString *r = ReplyOf(l))
            lastReply = QByteArray(reinterpret_cast<const char *>(r->Data), r->Length);
        return 1;
    }
};

// Two separate windows let a test tell who was told what: the poll test expects different counts
// for them. The alarm panels hold just the latest state.
struct WindowsUi : TestUi {
    FakeWindow mainWnd, printSet;
    TAlarmPanel alarm, timeout;
    void ShowAlarms(const TAlarmPanel &a, const TAlarmPanel &t) override
    {
        alarm = a;
        timeout = t;
    }
    HWND MainWindowHandle() const override { return mainWnd.h; }
    HWND PrintSetHandle() const override { return printSet.h; }
};

// A session over loopback TCP, set up and polling.
struct RunningSession {
    // The members are built from the top, so the injected time and the message service are in
    // place before the controller and the session are created.
    ManualTimerFactory time;
    ScopedTime scoped{&time};
    ScriptedMessageService msgs;
    ScopedMessageService msgGuard{&msgs};
    sim::Controller ctl{cv71};
    // Held by pointer so that a test can drop the server in mid-session and set up a new one. The
    // port is remembered apart from it, since the link goes on trying the same one.
    std::unique_ptr<sim::TcpServer> tcp;
    quint16 port = 0;
    TMainWindowState main;
    std::unique_ptr<SetupSession> s;
    WindowsUi ui;
    QList<QByteArray> seen;

    // storedPassword: the server password as a stored form this user's key
    // cannot open (none in memory); the dialog is answered with typedPassword.
    explicit RunningSession(uint8_t comMode = 2, const QString &serverLinkFolder = {},
                            const QString &storedPassword = {}, const QString &typedPassword = {})
    {
        ctl.setHandler("XB", cv::sim::NoBuffersReply);
        QObject::connect(&ctl, &sim::Controller::requestSeen, &ctl,
                         [this](const QByteArray &r) { seen << r.left(2); });
        tcp = std::make_unique<sim::TcpServer>(&ctl);
        tcp->listen();
        port = tcp->port();
        s = std::make_unique<SetupSession>(main);
        s->Settings().Main.SkipStartDelay = true;
        s->Settings().Main.ComMode = comMode;
        s->SetUi(&ui);
        s->SetServerLinkFolder(serverLinkFolder);
        s->Settings().Setup.ServerDeviceID = QStringLiteral("00.A0.B1.C2.D3.E4");
        s->Settings().Setup.ServerUserName = QStringLiteral("Customer-001");
        s->Settings().Setup.ServerPassword = QStringLiteral("s3cret");
        // With a stored form given, the plain password is cleared, so the session has nothing it
        // can use and must ask. The answer is queued here, before FormShow could need it.
        if (!storedPassword.isEmpty()) {
            s->Settings().Setup.ServerPassword.clear();
            s->Settings().Setup.ServerPasswordStored = storedPassword;
            ui.passwords << typedPassword;
        }
        // Where the main window points the link (the server link's listener
        // is played by the simulator here).
        s->Link().setWsAddress(QStringLiteral("127.0.0.1"));
        s->Link().setWsPort(QString::number(port));
        // Only starts the set-up. The constructor returns before it is done, so a test calls up()
        // before it uses the session.
        s->FormShow();
    }
    bool up() { return cvtest::waitFor([&] { return ui.finished == 1; }, 10000); }
    // One poll tick and its exchanges.
    void tick()
    {
        // The count is taken before time moves, so a reply to this tick cannot be missed. Waiting
        // for an idle link as well keeps the next tick from meeting an open exchange. The wait
        // gives up after 2 s without failing the test.
        const int before = ctl.replies;
        time.advance(500);
        cvtest::waitFor([&] { return ctl.replies > before && !s->Link().Busy(); }, 2000);
    }
};

// The counterpart for requests: the bytes and their count go into a send record, and the caller
// keeps them within the size of Data.
CVTxString Request(const QByteArray &b)
{
    CVTxString r;
    r.Length = int32_t(b.size());
    memcpy(r.Data, b.constData(), size_t(b.size()));
    return r;
}

} // namespace

TEST(SetupSession, RepliesAreRoutedToTheWindowThatAsked)
{
    RunningSession rs;
    ASSERT_TRUE(rs.up());
    FakeWindow w;
    struct Route {
        std::function<void(CVTxString &, uint16_t)> send;
        UINT message;
    };
    TCorvComm &l = rs.s->Link();
    const HWND h = w.h;
    // One row for each way to send a request, with the message its reply must arrive as. Five go
    // directly through the link and three through the stacks of the session.
    const Route routes[] = {
        {[&](CVTxString &r, uint16_t id) { l.SetInit(r, {}, h, id); }, UM_INCREMENTREPLY},
        {[&](CVTxString &r, uint16_t id) { l.SetPage(r, {}, h, id); }, UM_PAGEREPLY},
        {[&](CVTxString &r, uint16_t id) { l.SetNaam(r, {}, h, id); }, UM_NAMEREPLY},
        {[&](CVTxString &r, uint16_t id) { l.SetGraphData(r, {}, h, id); }, UM_GRAPHDATAREPLY},
        {[&](CVTxString &r, uint16_t id) { l.SetOpslCtrl(r, {}, h, id); }, UM_OPSLCTRLREPLY},
        {[&](CVTxString &r, uint16_t id) { rs.s->DataReadStack().Submit(r, {}, id, h); }, UM_DATAREADREPLY},
        {[&](CVTxString &r, uint16_t id) { rs.s->DataWriteStack().Submit(r, {}, id, h); }, UM_DATAWRITEREPLY},
        {[&](CVTxString &r, uint16_t id) { rs.s->TextPrintStack().Submit(r, {}, id, h); }, UM_TEXTPRINTREPLY},
    };
    uint16_t runId = 100;
    for (const Route &route : routes) {
        // A fresh request and a new run id for each row, starting at 101. A reply that arrived
        // late from the row before would carry the wrong id and be noticed.
        CVTxString req = Request("QQ\x01\x00\x02");
        route.send(req, ++runId);
        ASSERT_TRUE(cvtest::waitFor([&] { return !w.got.isEmpty(); }, 3000)) << route.message;
        // Taking the entry out leaves the list empty, which the wait of the next row depends on.
        EXPECT_EQ(w.got.takeFirst(), qMakePair(route.message, runId));
        // The simulator refuses what it does not know: the window gets the
        // error reply like any reply.
        EXPECT_EQ(w.lastReply, QByteArray("\x18QQ\x01", 4));
    }
    // The answer to the main window's password change replaces the device password.
    rs.ctl.setHandler("PW", [](const QByteArray &) { return QByteArray("pw\0\0\0\0new", 9); });
    CVTxString pw = Request("PWnew");
    l.SetPasword(pw, {}, h, 1);
    ASSERT_TRUE(cvtest::waitFor([&] { return rs.s->State.DevicePassword == QStringLiteral("new"); }, 3000));
    // The window handle was passed along with the request, yet the session keeps this reply to
    // itself and the window gets no message.
    EXPECT_TRUE(w.got.isEmpty());
    // The department names file of this controller.
    EXPECT_EQ(rs.s->DeviceIniName(), QStringLiteral("00.A0.B1.C2.D3.E4.ini"));
}

// A request whose conversion for the framing cannot be made (too long for
// the record once written as characters) never goes out unconverted: its
// window gets the error reply as for any refused request.
TEST(SetupSession, RequestThatCannotBeConvertedIsAnsweredWithTheErrorReply)
{
    RunningSession rs;
    ASSERT_TRUE(rs.up());
    FakeWindow w;
    // The session was set up with the other framing; the switch affects the request below, whose
    // 28 bytes become 56 characters plus the two letters.
    rs.s->Link().setProtocol(cv70); // characters: every byte behind "WE" doubles
    QByteArray big("WE");
    big += QByteArray(28, '\x01');
    CVTxString req = Request(big);
    // Together with the list of seen requests this count proves that nothing went out: the error
    // reply the window gets was made on this side of the link.
    const int before = rs.ctl.replies;
    rs.s->DataWriteStack().Submit(req, {}, 77, w.h);
    ASSERT_TRUE(cvtest::waitFor([&] { return !w.got.isEmpty(); }, 3000));
    EXPECT_EQ(w.got.takeFirst(), qMakePair(UINT(UM_DATAWRITEREPLY), uint16_t(77)));
    EXPECT_EQ(w.lastReply.left(3), QByteArray("\x18WE", 3));
    cvtest::processEventsFor(50);
    EXPECT_EQ(rs.ctl.replies, before);
    EXPECT_FALSE(rs.seen.contains("WE"));
    // The refused request must also free the link, or the requests after it would wait for a reply
    // that never comes.
    EXPECT_FALSE(rs.s->Link().Busy());
}

TEST(SetupSession, PollAnnouncesEachControllerMinuteOnce)
{
    RunningSession rs;
    // The controller's clock runs with the injected time, starting 10 s
    // before a full minute.
    const QDateTime start(QDate(2024, 6, 3), QTime(10, 59, 50));
    // The controller's time is worked out from the injected clock, so both move together: after 20
    // ticks of 500 ms it has gone from 10:59:50 to 11:00:00.
    rs.ctl.setHandler("TR", [&](const QByteArray &) {
        const QDateTime t = start.addMSecs(rs.time.msecsSinceStart());
        QByteArray r("tr");
        r.append(char(t.time().hour())).append(char(t.time().minute())).append(char(t.time().second()));
        r.append(char(t.date().day())).append(char(t.date().month()));
        r.append(char(t.date().year() >> 8)).append(char(t.date().year() & 0xFF));
        return r;
    });
    ASSERT_TRUE(rs.up());
    rs.main.SessionStarted = true;
    // Drops the requests of the set-up, so the counts below belong to the polling alone.
    rs.seen.clear();
    // 2 minutes 20 s of polling: 10:59:50 .. 11:02:10.
    for (int i = 0; i < 280; ++i)
        rs.tick();
    cvtest::processEventsFor(20);
    const auto count = [](const FakeWindow &w) { return int(w.got.count(qMakePair(UM_MINUTETICK, uint16_t(0)))); };
    // 10:59 (first: the print settings only), 11:00, 11:01, 11:02.
    EXPECT_EQ(count(rs.ui.printSet), 4);
    EXPECT_EQ(count(rs.ui.mainWnd), 3);
    // Each tick asks for the clock once. The alarm state is asked for less often: 280 ticks hold
    // 93 full groups of three, and the lower bound sits one below that.
    EXPECT_EQ(rs.seen.count("TR"), 280);
    EXPECT_GE(rs.seen.count("AR"), 92);
    // The alarm state reaches the status bar panels.
    rs.ctl.alarm = {true, 4, 1, '3', '0', 0};
    for (int i = 0; i < 3; ++i)
        rs.tick();
    EXPECT_EQ(rs.ui.alarm.Text, QStringLiteral("04.01 - ALARM-ON"));
    EXPECT_TRUE(rs.ui.timeout.Cleared);
}

// Each failed attempt doubles the wait: 1 s, 2 s, then 4 s. NextReconnectDelay gives the wait
// after the one now running, so it reads 2000 while the first second is still passing.
TEST(SetupSession, DroppedConnectionIsReopenedWithBackoff)
{
    RunningSession rs;
    ASSERT_TRUE(rs.up());
    const int accepted = rs.tcp->accepted();
    // The peer goes away and stays away for two attempts.
    rs.tcp.reset();
    ASSERT_TRUE(cvtest::waitFor([&] { return rs.s->Reconnecting(); }, 3000));
    EXPECT_EQ(rs.s->NextReconnectDelay(), 2000); // this attempt waits 1 s
    // One millisecond short of the delay, the session must still be waiting; the next one starts
    // the attempt.
    rs.time.advance(999);
    EXPECT_TRUE(rs.s->Reconnecting());
    rs.time.advance(1);
    ASSERT_TRUE(cvtest::waitFor([&] { return rs.s->Reconnecting(); }, 3000));
    EXPECT_EQ(rs.s->NextReconnectDelay(), 4000); // refused: the next waits 2 s
    rs.time.advance(2000);
    ASSERT_TRUE(cvtest::waitFor([&] { return rs.s->Reconnecting(); }, 3000));
    EXPECT_EQ(rs.s->NextReconnectDelay(), 8000);
    // The controller is back: the next attempt connects and the poll goes on.
    rs.tcp = std::make_unique<sim::TcpServer>(&rs.ctl);
    // The new server has to take the old port, because the link's address is not changed during
    // the reconnect.
    ASSERT_TRUE(rs.tcp->listen(rs.port));
    rs.time.advance(4000);
    ASSERT_TRUE(cvtest::waitFor([&] { return rs.s->Link().isConnected() && rs.s->Link().IsActive(); }, 3000));
    // A successful connection puts the delay back to 1 s, so a later drop starts with a short wait
    // again.
    EXPECT_EQ(rs.s->NextReconnectDelay(), 1000);
    rs.seen.clear();
    rs.tick();
    // value(0) gives an empty array when nothing was seen, so a poll that did not go on fails the
    // comparison and does not read past the list.
    EXPECT_EQ(rs.seen.value(0), "TR");
    EXPECT_GE(rs.tcp->accepted(), 1);
    (void)accepted;
}

// The stored server password could not be opened with this user's key: the
// user is asked for it before CVServerLink starts, and what they type goes
// to CVServerLink and into the settings.
TEST(SetupSession, ServerPasswordThatCannotBeOpenedIsAskedForAtTheStart)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    // A fatal assertion inside a helper leaves only the helper. The wrapper ends the test as well,
    // so it does not go on without the script.
    ASSERT_NO_FATAL_FAILURE(InstallPasswordRecorder(folder));

    // Mode 3 is the one that starts CVServerLink. The stored text stands for a password that
    // cannot be opened here, and the last argument is what the user types.
    RunningSession rs(3, folder, QStringLiteral("enc1:c2VhbGVkIGVsc2V3aGVyZQ=="), QStringLiteral("typed pass"));
    ASSERT_TRUE(rs.up());
    EXPECT_EQ(rs.ui.passwordDialogs, 1);
    // The file is written by another process, so the test has to wait for it even though the
    // set-up is already done.
    ASSERT_TRUE(cvtest::waitFor([&] { return QFile::exists(folder + QStringLiteral("starts.txt")); }, 3000));
    EXPECT_EQ(cvtest::readAll(folder + QStringLiteral("starts.txt")), QByteArray("typed pass\n"));
    EXPECT_EQ(rs.s->Settings().Setup.ServerPassword, QStringLiteral("typed pass"));
    // The stored form that could not be opened is dropped once a typed password replaces it.
    EXPECT_TRUE(rs.s->Settings().Setup.ServerPasswordStored.isEmpty());
    rs.s->Disconnect();
}

TEST(SetupSession, DeadServerLinkIsRestartedWithTheNextAttempt)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    // The script notes its arguments and the first line of its input, which shows that the
    // password comes in through standard input and not on the command line. exec puts sleep in
    // place of the shell under the same process id, so the kill below hits the running program
    // itself.
    ASSERT_TRUE(cvtest::WriteScript(folder + QStringLiteral("CVServerLink"),
                                    "d=$(dirname \"$0\")\n"
                                    "IFS= read -r line\n"
                                    "printf '%s|%s\\n' \"$*\" \"$line\" >> \"$d/starts.txt\"\n"
                                    "exec sleep 30\n"));
    NameRelayServer(folder);

    RunningSession rs(3, folder);
    ASSERT_TRUE(rs.up());
    ASSERT_TRUE(rs.s->ServerLink().Running());
    ASSERT_TRUE(cvtest::waitFor([&] { return QFile::exists(folder + QStringLiteral("starts.txt")); }, 3000));
    // The server link dies and its connection drops.
    ::kill(pid_t(rs.s->ServerLink().ProcessId()), SIGKILL);
    // The session must have noticed the end of the process before the connection drops, so that
    // the next attempt finds a dead server link and starts a new one.
    ASSERT_TRUE(cvtest::waitFor([&] { return !rs.s->ServerLink().Running(); }, 3000));
    // The link talks to the simulator directly, so killing the script does not break the
    // connection; it is closed by hand.
    rs.tcp->closeAll();
    ASSERT_TRUE(cvtest::waitFor([&] { return rs.s->Reconnecting(); }, 3000));
    rs.time.advance(1000);
    ASSERT_TRUE(cvtest::waitFor([&] { return rs.s->Link().isConnected() && rs.s->Link().IsActive(); }, 3000));
    EXPECT_TRUE(rs.s->ServerLink().Running());
    ASSERT_TRUE(cvtest::waitFor(
        [&] { return cvtest::readAll(folder + QStringLiteral("starts.txt")).count('\n') == 2; }, 3000));
    // Two equal lines: the restart uses the same account, device and password as the first start,
    // and does not ask the user again.
    EXPECT_EQ(cvtest::readAll(folder + QStringLiteral("starts.txt")),
              QByteArray("-C U:Customer-001 ID:00.A0.B1.C2.D3.E4|s3cret\n"
                         "-C U:Customer-001 ID:00.A0.B1.C2.D3.E4|s3cret\n"));
    rs.s->Disconnect();
    EXPECT_FALSE(rs.s->ServerLink().Started());
}

// CVServerLink opens its port a while after it starts; a server link that
// never takes the connection is explained in the communication settings
// that come back: no relay server or no full account (nothing is
// started), a program that ends at once, one that never listens.
TEST(SetupSession, ServerLinkThatTakesNoConnectionIsExplained)
{
    // A null message means that the text for a missing relay server is expected. starts is the
    // number of times the program may have run: 0 where the settings are incomplete, 1 where it
    // runs but takes no connection.
    struct Row {
        const char *name;
        bool relayNamed;
        const char *then; // what the program does after it started
        const char *message;
        int starts;
        const char *password = "s3cret";
    };
    const Row rows[] = {
        {"no relay server", false, "exec sleep 30\n", nullptr, 0},
        {"no password", true, "exec sleep 30\n",
         "No user name or password is set for the server account; enter them under \"Server access\".", 0, ""},
        {"ends at once", true, "exit 0\n", "CVServerLink ended before it accepted the connection.", 1},
        {"never listens", true, "exec sleep 30\n",
         "CVServerLink did not accept the connection on 127.0.0.1 port %1 within 15 s.", 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ManualTimerFactory time;
        ScopedTime scoped{&time};
        ScriptedMessageService msgs;
        ScopedMessageService msgGuard{&msgs};
        QTemporaryDir dir;
        const QString folder = dir.path() + QLatin1Char('/');
        ASSERT_TRUE(cvtest::WriteScript(folder + QStringLiteral("CVServerLink"),
                                        QByteArray("echo started >> \"$(dirname \"$0\")/starts.txt\"\n") + row.then));
        if (row.relayNamed)
            NameRelayServer(folder);
        // A port nobody listens on.
        quint16 port = 0;
        {
            // Port 0 lets the system pick a free port. The probe closes at the end of the block,
            // so connections to that port are refused from then on.
            QTcpServer probe;
            ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
            port = probe.serverPort();
        }

        TMainWindowState main;
        TestUi ui;
        SetupSession s(main);
        s.Settings().Main.SkipStartDelay = true;
        s.Settings().Main.ComMode = 3;
        s.SetUi(&ui);
        s.SetServerLinkFolder(folder);
        s.Settings().Setup.ServerDeviceID = QStringLiteral("00.A0.B1.C2.D3.E4");
        s.Settings().Setup.ServerUserName = QStringLiteral("Customer-001");
        s.Settings().Setup.ServerPassword = QString::fromLatin1(row.password);
        s.Link().setWsAddress(QStringLiteral("127.0.0.1"));
        s.Link().setWsPort(QString::number(port));
        s.FormShow();
        // Waits until the program has ended, so the session meets the refused connection with the
        // process already gone and reports that, not the 15 s limit.
        if (row.relayNamed && QByteArray(row.then).startsWith("exit")) {
            ASSERT_TRUE(cvtest::waitFor([&] { return !s.ServerLink().Running(); }, 5000));
        }
        // Every refusal is tried again 200 ms later, up to 15 s.
        for (int waited = 0; ui.settingsOffered == 0 && waited <= 15000; waited += 200) {
            // Real waiting and injected time alternate: first the attempt must fail and close the
            // link, then 200 ms are added to start the next one. Advancing earlier would use up
            // time while an attempt is still open.
            ASSERT_TRUE(cvtest::waitFor([&] { return ui.settingsOffered > 0 || !s.Link().isOpen(); }, 5000));
            if (ui.settingsOffered == 0)
                time.advance(200);
        }
        EXPECT_EQ(ui.settingsOffered, 1);
        QString expected = UnsetServerText(ServerKind::Relay, folder + QStringLiteral("CVServerLink.Ini"));
        // The message that names a port gets the probed one in place of %1; the other texts
        // contain no %1 and stay as they are.
        if (row.message)
            expected = QString::fromLatin1(row.message).replace(QStringLiteral("%1"), QString::number(port));
        // The communication settings show why.
        EXPECT_EQ(s.FailureReason(), expected);
        // The reason belongs in the communication settings alone, so no message box may appear
        // beside them. The session must also have stopped waiting for the server link.
        EXPECT_TRUE(msgs.shown().isEmpty());
        EXPECT_FALSE(s.ServerLinkStarted());
        EXPECT_FALSE(s.WaitingForServerLink());
        // The script adds a line per start, so this also shows that the many connection attempts
        // did not start the program again.
        EXPECT_EQ(cvtest::readAll(folder + QStringLiteral("starts.txt")).count('\n'), row.starts);
    }
}

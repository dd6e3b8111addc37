// A whole session set-up against the controller simulator: over loopback TCP
// in cv71 and over a pseudo-terminal in cv70.
#include "main/session/setupsession.h"

#include "main/devicedesc/afd.h"
#include "main/devicedesc/loader.h"
#include "main/devicedesc/lookups.h"
#include "main/graphs/graphlist.h"
#include "platform/msgservice.h"
#include "tests/common/testutil.h"
#include "tools/ctrlsim/ctrlsim.h"
#include "tools/ctrlsim/simtransport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

using namespace cv;

namespace {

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
        if (passwordDialogs >= passwords.size())
            return false;
        text = passwords[passwordDialogs++];
        return true;
    }
};

enum class Kind { Normal, WrongThenRight, InvalidClocks, Silent, SynPause, UnsafeName };

struct Case {
    const char *name;
    Kind kind;
    QList<QByteArray> requests; // command letters the controller saw, in order
    int finished;               // 1 OK, 0 cancelled, -1 still running
};

QByteArray NoBuffers(const QByteArray &req)
{
    // "xbh": the controller keeps no buffers for this PC.
    QByteArray r("xbh");
    r += req.mid(3, 6);
    r += req.size() > 11 ? req[11] : '\1';
    r += char(0);
    r += QByteArray(4, '\0');
    return r;
}

class SetupOverSimulator : public ::testing::TestWithParam<TProtocol> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp_.isValid());
        QDir(tmp_.path()).mkpath(QStringLiteral("Adf"));
        SetGraphDefFile(tmp_.path() + QStringLiteral("/Graphics.def"));
    }
    void TearDown() override { FreeAfdList(); }

    QTemporaryDir tmp_;
};

} // namespace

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
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ManualTimerFactory time;
        ScopedTime scoped(&time);
        ScriptedMessageService msgs;
        ScopedMessageService msgGuard(&msgs);
        FreeAfdList();

        sim::Controller ctl(proto);
        ctl.departments = {{1, 0, "BOILER"}, {2, 0, "PUMP.A"}, {3, 1, "MIXER"}};
        ctl.setHandler("XB", NoBuffers);
        QList<QByteArray> seen;
        QObject::connect(&ctl, &sim::Controller::requestSeen, &ctl,
                         [&](const QByteArray &r) { seen << r.left(2); });
        if (c.kind == Kind::WrongThenRight)
            ctl.password = "4711";
        if (c.kind == Kind::InvalidClocks)
            ctl.setHandler("TR", [](const QByteArray &) { return QByteArray("tr\x19\x00\x00\x01\x01\x07\xE8", 9); });
        if (c.kind == Kind::Silent)
            ctl.beSilent(0);
        if (c.kind == Kind::UnsafeName)
            ctl.departments[1].name = "../../x";

        TMainWindowState main;
        main.UserFolder = tmp_.path() + QLatin1Char('/');
        main.ComMode = proto == cv71 ? 2 : 0;
        main.SkipStartDelay = true;
        SetupSession s(main);
        TestUi ui;
        ui.passwords = {QStringLiteral("4710"), QStringLiteral("4711")};
        s.SetUi(&ui);
        TDescriptionLoader loader(
            DescriptionFolders{main.UserFolder + QStringLiteral("Adf/"), cvtest::dataPath(QStringLiteral("adf/"))},
            TLanguageCodes{QStringLiteral("GB"), QString(), QString()}, s.Messages());
        s.SetDescriptionLoader(&loader);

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
            ASSERT_TRUE(cvtest::waitFor([&] { return s.Dialogue().WaitingForInit(); }, 5000));
            // The controller is initialising: the 6 s time-out waits for it.
            time.advance(10000);
            EXPECT_EQ(ui.settingsOffered, 0);
            EXPECT_TRUE(ui.captions.contains(QStringLiteral("Waiting for Initialisation .....")));
        }
        if (c.kind == Kind::Silent) {
            ASSERT_TRUE(cvtest::waitFor([&] { return proto == cv70 || s.Link().isConnected(); }, 5000));
            cvtest::processEventsFor(50);
            time.advance(5900);
            EXPECT_EQ(ui.settingsOffered, 0);
            time.advance(200);
            EXPECT_EQ(ui.settingsOffered, 1);
            EXPECT_EQ(s.Timer1Role(), SetupSession::TimerRole::Countdown);
            EXPECT_FALSE(s.Link().IsActive());
        } else {
            ASSERT_TRUE(cvtest::waitFor([&] { return ui.finished != -1; }, 10000)) << ui.captions.join(u'|').toStdString();
        }
        // Nothing more is asked once the set-up has ended.
        cvtest::processEventsFor(50);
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
            EXPECT_EQ(ui.passwordDialogs, c.kind == Kind::WrongThenRight ? 2 : 0);
            EXPECT_FALSE(s.KeepAliveActive());
            EXPECT_TRUE(msgs.shown().isEmpty()) << (msgs.shown().isEmpty() ? std::string() : msgs.shown()[0].text.toStdString());
            break;
        case Kind::InvalidClocks:
            ASSERT_EQ(msgs.shown().size(), 1);
            EXPECT_EQ(msgs.shown()[0].text, QStringLiteral("Invalid time/date recieved."));
            break;
        case Kind::UnsafeName:
            EXPECT_EQ(AfdCount(), 1);
            ASSERT_EQ(msgs.shown().size(), 1);
            EXPECT_EQ(msgs.shown()[0].caption, QStringLiteral("Error"));
            EXPECT_FALSE(QFile::exists(tmp_.path() + QStringLiteral("/x.adf8")));
            break;
        case Kind::Silent:
            break;
        }
        s.Disconnect();
    }
}

INSTANTIATE_TEST_SUITE_P(Framings, SetupOverSimulator, ::testing::Values(cv71, cv70),
                         [](const testing::TestParamInfo<TProtocol> &i) {
                             return i.param == cv71 ? std::string("TcpCv71") : std::string("PtyCv70");
                         });

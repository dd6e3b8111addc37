// The main window with the real set-up session against the controller
// simulator on 127.0.0.1: the status bar after set-up, and sampling on the
// controller minute.
#include "fakes.h"

#include "main/devicedesc/afd.h"
#include "main/devicedesc/lookups.h"
#include "main/graphs/graphlist.h"
#include "main/graphs/regstore.h"
#include "main/link/replychecks.h"
#include "main/shell/mainwindow.h"
#include "main/session/passwordcheck.h"
#include "main/session/ui/passworddlg.h"
#include "main/session/ui/setupform.h"
#include "main/shell/sessionbridge.h"
#include "platform/msgservice.h"
#include "tests/common/testutil.h"
#include "tools/ctrlsim/ctrlsim.h"
#include "tools/ctrlsim/simtransport.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTimer>
#include <QApplication>
#include <gtest/gtest.h>

namespace {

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

struct Simulated : ::testing::Test {
    std::function<void(TMainShared &)> moreSettings;
    QTemporaryDir root;
    cv::ScriptedMessageService msgs;
    cv::ScopedMessageService scope{&msgs};
    cv::sim::Controller ctl{cv::cv71};
    cv::sim::TcpServer tcp{&ctl};
    CallLog log;
    FakeEnv env;
    FakeSettings settings{log};
    std::unique_ptr<TCorvalinSession> session;
    std::unique_ptr<TfMain> w;

    void SetUp() override
    {
        FreeAfdList();
        ctl.setHandler("XB", NoBuffers);
        ctl.setClock(QDateTime(QDate(2024, 3, 15), QTime(10, 42, 0)));
        ASSERT_TRUE(tcp.listen());
        settings.onLoad = [this](TMainShared &s) {
            s.Settings.Main.ComMode = 2;
            s.Settings.Main.SkipStartDelay = true;
            s.Settings.Main.LanguageCode[0] = QStringLiteral("GB");
            s.Settings.Setup.IPAddress = QStringLiteral("127.0.0.1");
            s.Settings.Setup.IPPort = QString::number(tcp.port());
            if (moreSettings)
                moreSettings(s);
        };
        ASSERT_TRUE(QDir().mkpath(root.path() + QStringLiteral("/Users")));
        session = std::make_unique<TCorvalinSession>();
        session->Host().SetProgramAdfFolder(cvtest::dataPath(QStringLiteral("adf/")));
        TMainServices services;
        services.Session = &session->Host();
        services.Env = &env;
        services.Settings = &settings;
        w = std::make_unique<TfMain>(QStringList{QStringLiteral("-#") + root.path() + QStringLiteral("/Users/Sim")},
                                     services);
        w->show();
        ASSERT_TRUE(cvtest::waitFor([&] { return w->State.SessionStarted || !w->isVisible(); }, 15000));
        ASSERT_TRUE(w->State.SessionStarted)
            << (msgs.shown().isEmpty() ? std::string("no message") : msgs.shown()[0].text.toStdString());
    }
    void TearDown() override
    {
        if (w) {
            w->State.NoDesktopSave = true;
            w->close();
        }
        w.reset();
        session.reset();
        GraphList().Free();
        FreeAfdList();
    }
};

} // namespace

TEST_F(Simulated, MainWindowAfterSetUpShowsTheControllerState)
{
    ASSERT_TRUE(cvtest::waitFor([&] { return !w->TijdBox->text().isEmpty(); }, 5000));
    TDateTime t = 0;
    ASSERT_TRUE(cv::tryEncodeDate(2024, 3, 15, t));
    TDateTime tm = 0;
    ASSERT_TRUE(cv::tryEncodeTime(10, 42, 0, 0, tm));
    EXPECT_EQ(w->TijdBox->text(), cv::DateTimeText(t + tm));
    EXPECT_TRUE(w->AlarmBox->text().isEmpty()); // no alarm
    EXPECT_TRUE(w->TimeoutBox->text().isEmpty());
    EXPECT_EQ(AfdCount(), 4);
    EXPECT_NE(w->State.About.Versie, QStringLiteral("-"));
    EXPECT_TRUE(w->action(QStringLiteral("Ophalenbuffers1"))->isEnabled());
    EXPECT_TRUE(msgs.shown().isEmpty());

    const QPixmap shot = w->grab();
    ASSERT_FALSE(shot.isNull());
    const QString file = root.path() + QStringLiteral("/main.png");
    EXPECT_TRUE(shot.save(file));
    EXPECT_GT(QFileInfo(file).size(), 0);
}

TEST_F(Simulated, OneRowPerControllerMinute)
{
    cv::sim::Controller::Line flow;
    flow.value = 215;
    flow.decimals = 1;
    ctl.setLine(1, 0, 0, 2, flow);
    TGraphNode *node = AddGraphDefinition(1000002);
    ASSERT_NE(node, nullptr);
    node->Data->SamplesPerDay = 1440;
    cv::RegTable table;
    const QString path = w->Sampler().TablePath(1000002);
    ASSERT_TRUE(cv::RegTable::exists(path));
    auto rowCount = [&] {
        cv::RegTable t;
        return t.open(path, cv::RegTable::Mode::ReadOnly) ? t.rowCount() : -1;
    };
    // The first clock of the session wakes only the print schedule.
    ASSERT_TRUE(cvtest::waitFor([&] { return session->Setup().Session().State.LastClock.Minute == 42; }, 5000));
    // Each later controller minute takes one sample.
    for (int i = 1; i <= 3; ++i) {
        flow.value = 215 + i;
        ctl.setLine(1, 0, 0, 2, flow);
        ctl.setClock(QDateTime(QDate(2024, 3, 15), QTime(10, 42 + i, 0)));
        ASSERT_TRUE(cvtest::waitFor([&] { return rowCount() == i; }, 5000)) << "minute " << i << " rows " << rowCount();
    }
    cvtest::processEventsFor(700); // a poll more within the same minute adds nothing
    EXPECT_EQ(rowCount(), 3);
    ASSERT_TRUE(table.open(path, cv::RegTable::Mode::ReadOnly));
    const auto last = table.lastRow();
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->value, double(21.8f));
    EXPECT_EQ(last->at.timeMs, (10 * 60 + 45) * 60000);
}

namespace {
// A controller with a device password; the user types the second password
// that the system settings file keeps (hashed) into the password dialog.
struct SimulatedWithPassword : Simulated {
    QStringList prompts;
    QTimer answer;
    void SetUp() override
    {
        ctl.password = "4711";
        moreSettings = [](TMainShared &s) { s.Settings.Setup.AltPassword = cv::HashAltPassword(QStringLiteral("s3rvice")); };
        QObject::connect(&answer, &QTimer::timeout, &answer, [this] {
            auto *dlg = qobject_cast<TPasswordDlg *>(QApplication::activeModalWidget());
            if (!dlg || !dlg->isVisible())
                return;
            prompts << dlg->Label1->text();
            dlg->Password->setText(QStringLiteral("s3rvice"));
            dlg->TntBitBtn1->click();
        });
        answer.start(20);
        Simulated::SetUp();
    }
};
} // namespace

TEST_F(SimulatedWithPassword, SecondPasswordOfTheSettingsOpensTheSession)
{
    EXPECT_EQ(prompts.size(), 1);
    EXPECT_TRUE(w->State.SessionStarted);
    EXPECT_EQ(session->Setup().Session().State.AltPassword.left(7), QStringLiteral("sha256:"));
}

// The communication settings as a user meets them in the running program:
// the first connection is refused, the settings come back saying why, the
// user chooses another connection there, Corvalin connects with it and keeps
// it in the profile's settings file at Exit. The machine's addresses come in
// the order Linux gives them (loopback first).
#include "fakes.h"

#include "main/devicedesc/afd.h"
#include "main/graphs/graphlist.h"
#include "main/session/ui/portset.h"
#include "main/session/ui/setupform.h"
#include "main/shell/mainwindow.h"
#include "main/shell/sessionbridge.h"
#include "platform/inifile.h"
#include "platform/msgservice.h"
#include "tests/common/testutil.h"
#include "tools/ctrlsim/ctrlsim.h"
#include "tools/ctrlsim/simbuffers.h"
#include "tools/ctrlsim/simtransport.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace {

enum class Choice { Lan, Serial };

struct CommSettingsCase {
    const char *name;
    Choice choice;
    bool switchP = false;       // "-P": the port list opens no device to test it
    bool missingDevice = false; // the first attempt is a serial device that is not there
};

class ChosenInTheDialog : public ::testing::TestWithParam<CommSettingsCase> {};

// A port on 127.0.0.1 where nothing listens.
quint16 ClosedPort()
{
    QTcpServer s;
    if (!s.listen(QHostAddress::LocalHost))
        return 0;
    const quint16 p = s.serverPort();
    s.close();
    return p;
}

} // namespace

TEST_P(ChosenInTheDialog, IsUsedAndKept)
{
    const Choice choice = GetParam().choice;
    FreeAfdList();
    QTemporaryDir root;
    cv::ScriptedMessageService msgs;
    cv::ScopedMessageService scope{&msgs};
    msgs.setDefaultAnswer(cv::Btn::Yes); // "Exit Corvalin?"

    // The controller: on 127.0.0.1 for the network, on a pseudo-terminal
    // for the serial line.
    cv::sim::Controller ctl{choice == Choice::Lan ? cv::cv71 : cv::cv70};
    ctl.setHandler("XB", cv::sim::NoBuffersReply);
    cv::sim::TcpServer tcp{&ctl};
    cv::sim::PtyPort pty{&ctl};
    // Nothing listens at first: the connection is refused. The network
    // controller starts listening there while the settings are shown.
    const quint16 port = ClosedPort();
    ASSERT_NE(port, 0);
    if (choice == Choice::Serial) {
        QString err;
        ASSERT_TRUE(pty.open(&err)) << err.toStdString();
    }

    // The profile: a network controller that refuses; the serial device
    // written in as the README says, at another speed. Or a serial device
    // that is not there.
    const bool missing = GetParam().missingDevice;
    const QString missingPath = root.path() + QStringLiteral("/ttyMissing0");
    const QString profile = root.path() + QStringLiteral("/Users/Comm/");
    ASSERT_TRUE(QDir().mkpath(profile));
    {
        QFile ini(profile + QStringLiteral("Corvalin.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        QString text = QStringLiteral("[SYSTEM]\r\nComMode=%1\r\nBaudRate=115200\r\n").arg(missing ? 0 : 2);
        if (missing)
            text += QStringLiteral("PortDevice=%1\r\n").arg(missingPath);
        else if (choice == Choice::Serial)
            text += QStringLiteral("PortDevice=%1\r\n").arg(pty.devicePath());
        text += QStringLiteral("[TCP/IP]\r\nIP-Address=127.0.0.1\r\nIP-Port=%1\r\n"
                               "[APPLICATION]\r\nSkipStartDelay=1\r\n")
                    .arg(port);
        ini.write(text.toLatin1());
    }

    CallLog log;
    FakeEnv env;
    env.serial.clear(); // no serial device of the machine's own
    TCorvalinSession session;
    session.Host().SetProgramAdfFolder(cvtest::dataPath(QStringLiteral("adf/")));
    // Linux lists loopback first, then the network card.
    session.Setup().Session().Link().setLocalAddressLister(
        [] { return QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("192.0.2.7")}; });
    QList<bool> inUseTests;
    session.PortSet().ListPorts = [&inUseTests](bool testInUse) {
        inUseTests << testInUse;
        return QList<cv::SerialPortEntry>{};
    };
    TMainServices services;
    services.Session = &session.Host();
    services.Env = &env;
    QStringList args{QStringLiteral("-#") + root.path() + QStringLiteral("/Users/Comm")};
    if (GetParam().switchP)
        args << QStringLiteral("-P");
    auto w = std::make_unique<TfMain>(args, services);

    // What the user does, step by step, as the windows come.
    TfSetup &splash = session.Setup();
    bool escapePressed = false, chosen = false;
    QString reason, lanTab, serialPortRow;
    QStringList visiblePages;
    bool pagesAgree = true;
    QTimer user;
    bool settingsAsked = false;
    QStringList captions;
    QObject::connect(&user, &QTimer::timeout, &user, [&] {
        if (captions.isEmpty() || captions.last() != splash.Voortgang->text())
            captions << splash.Voortgang->text();
        const QString failure = missing ? missingPath : QStringLiteral("refused");
        if (!escapePressed && splash.isVisible() && splash.Voortgang->text().contains(failure)) {
            // Esc on the splash does nothing.
            escapePressed = true;
            QTest::keyClick(&splash, Qt::Key_Escape);
            return;
        }
        if (missing && escapePressed && !settingsAsked && QApplication::activeModalWidget() == &splash) {
            // A device that cannot be opened is asked for again and again; the
            // user opens the settings.
            settingsAsked = true;
            QTimer::singleShot(0, &splash, [&splash] { splash.SbInstelling->click(); });
            return;
        }
        auto *dlg = qobject_cast<TfPortSet *>(QApplication::activeModalWidget());
        if (!dlg || !dlg->isVisible() || chosen)
            return;
        chosen = true;
        reason = dlg->lbReason->isVisible() ? dlg->lbReason->text() : QString();
        for (QTabWidget *tabs : {dlg->TntPageControl0, dlg->TntPageControl1})
            for (int i = 0; i < tabs->count(); ++i)
                if (tabs->isTabVisible(i))
                    visiblePages << tabs->widget(i)->objectName();
        lanTab = dlg->TntPageControl1->currentWidget()->objectName();
        if (missing)
            dlg->TntPageControl1->setCurrentWidget(dlg->Lan);
        // The user looks at every page: LAN to Serial and back; the tab
        // shown and the page shown are always the same.
        for (QWidget *page : {dlg->Lan, dlg->Serial, dlg->Lan}) {
            if (!dlg->TntPageControl1->isTabVisible(dlg->TntPageControl1->indexOf(page)))
                continue;
            dlg->TntPageControl1->setCurrentWidget(page);
            pagesAgree = pagesAgree && dlg->TntPageControl1->currentWidget() == page && page->isVisible();
        }
        if (choice == Choice::Lan) {
            tcp.listen(port);
            dlg->edIpAddress->clear();
            QTest::keyClicks(dlg->edIpAddress, QStringLiteral("127.0.0.1"));
        } else {
            dlg->TntPageControl1->setCurrentWidget(dlg->Serial);
            const int row = dlg->cbCom->findText(pty.devicePath(), Qt::MatchContains);
            if (row >= 0) {
                serialPortRow = dlg->cbCom->itemText(row);
                dlg->cbCom->setCurrentIndex(row);
                Q_EMIT dlg->cbCom->activated(row);
            }
            dlg->RB9600->click();
        }
        dlg->OkBtn->click();
    });
    user.start(20);

    // A session that never starts leaves the program's modal windows open:
    // the watchdog leaves them, as the user would, so the test ends.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, &watchdog, [&] {
        user.stop();
        if (auto *dlg = qobject_cast<TfPortSet *>(QApplication::activeModalWidget()))
            dlg->reject();
        QTimer::singleShot(0, &splash, [&splash] { splash.SbExit->click(); });
    });
    watchdog.start(20000 * cvtest::waitScale());

    w->show();
    ASSERT_TRUE(cvtest::waitFor([&] { return w->State.SessionStarted || !w->isVisible(); }, 30000))
        << splash.Voortgang->text().toStdString();
    user.stop();
    watchdog.stop();
    ASSERT_TRUE(w->State.SessionStarted)
        << splash.Voortgang->text().toStdString() << " | "
        << (msgs.shown().isEmpty() ? std::string("no message") : msgs.shown()[0].text.toStdString());
    EXPECT_TRUE(escapePressed) << captions.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(chosen);
    if (missing) {
        EXPECT_TRUE(reason.contains(missingPath)) << reason.toStdString();
        EXPECT_EQ(lanTab, QStringLiteral("Serial"));
    } else {
        EXPECT_TRUE(reason.contains(QStringLiteral("Connection refused"))) << reason.toStdString();
        EXPECT_EQ(lanTab, QStringLiteral("Lan"));
    }
    EXPECT_TRUE(visiblePages.contains(QStringLiteral("Lan")));
    EXPECT_TRUE(visiblePages.contains(QStringLiteral("Server")));
    EXPECT_EQ(visiblePages.contains(QStringLiteral("Serial")), choice == Choice::Serial || missing);
    EXPECT_TRUE(pagesAgree);
    ASSERT_FALSE(inUseTests.isEmpty());
    EXPECT_EQ(inUseTests.count(true), GetParam().switchP ? 0 : inUseTests.size());

    // The link opened what was chosen.
    cv::TCorvComm &link = session.Setup().Session().Link();
    if (choice == Choice::Lan) {
        EXPECT_EQ(link.wsAddress(), QStringLiteral("127.0.0.1"));
        EXPECT_TRUE(link.isConnected());
    } else {
        EXPECT_FALSE(serialPortRow.isEmpty());
        EXPECT_EQ(link.effectiveDevicePath(), pty.devicePath());
        EXPECT_EQ(pty.lineSpeed(), 9600);
    }

    // Corvalin > Exit, Yes: the profile's settings file keeps the choice.
    w->action(QStringLiteral("Afsluiten1"))->trigger();
    ASSERT_TRUE(cvtest::waitFor([&] { return !w->isVisible(); }, 10000));
    w.reset();
    cv::IniFile ini(profile + QStringLiteral("Corvalin.ini"));
    ASSERT_TRUE(ini.ok());
    if (choice == Choice::Lan) {
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("SYSTEM"), QStringLiteral("ComMode"), -1), 2);
        EXPECT_EQ(ini.ReadString(QStringLiteral("TCP/IP"), QStringLiteral("IP-Address"), {}),
                  QStringLiteral("127.0.0.1"));
    } else {
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("SYSTEM"), QStringLiteral("ComMode"), -1), 0);
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("SYSTEM"), QStringLiteral("BaudRate"), -1), 9600);
        EXPECT_EQ(ini.ReadString(QStringLiteral("SYSTEM"), QStringLiteral("PortDevice"), {}), pty.devicePath());
    }
    GraphList().Free();
    FreeAfdList();
}

INSTANTIATE_TEST_SUITE_P(CommunicationSettings, ChosenInTheDialog,
                         ::testing::Values(CommSettingsCase{"Lan", Choice::Lan},
                                           CommSettingsCase{"Serial", Choice::Serial},
                                           CommSettingsCase{"SerialWithP", Choice::Serial, true},
                                           CommSettingsCase{"LanAfterAMissingDevice", Choice::Lan, false, true}),
                         [](const ::testing::TestParamInfo<CommSettingsCase> &i) { return std::string(i.param.name); });

// The serial device written into the profile's settings file as the README
// says is the one opened, at the speed written there, with no question asked;
// the machine's own serial devices (here one more) do not take its place.
TEST(CommunicationSettings, TheSerialDeviceOfTheSettingsFileIsOpened)
{
    FreeAfdList();
    QTemporaryDir root;
    cv::ScriptedMessageService msgs;
    cv::ScopedMessageService scope{&msgs};
    msgs.setDefaultAnswer(cv::Btn::Yes);
    cv::sim::Controller ctl{cv::cv70};
    ctl.setHandler("XB", cv::sim::NoBuffersReply);
    cv::sim::PtyPort pty{&ctl};
    QString err;
    ASSERT_TRUE(pty.open(&err)) << err.toStdString();
    const QString profile = root.path() + QStringLiteral("/Users/Readme/");
    ASSERT_TRUE(QDir().mkpath(profile));
    {
        QFile ini(profile + QStringLiteral("Corvalin.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[SYSTEM]\r\nComMode=0\r\nPortDevice=%1\r\nBaudRate=57600\r\n"
                                 "[APPLICATION]\r\nSkipStartDelay=1\r\n")
                      .arg(pty.devicePath())
                      .toLatin1());
    }
    CallLog log;
    FakeEnv env;
    env.serial = {QStringLiteral("/dev/ttyS0")};
    env.network = false;
    TCorvalinSession session;
    session.Host().SetProgramAdfFolder(cvtest::dataPath(QStringLiteral("adf/")));
    session.Setup().Session().Link().setLocalAddressLister([] { return QStringList{QStringLiteral("127.0.0.1")}; });
    // Port 1 is the machine's first serial device; the settings name another.
    session.PortSet().ListPorts = [](bool) {
        return QList<cv::SerialPortEntry>{{1, QStringLiteral("/dev/ttyS0"), false}};
    };
    TMainServices services;
    services.Session = &session.Host();
    services.Env = &env;
    auto w = std::make_unique<TfMain>(
        QStringList{QStringLiteral("-#") + root.path() + QStringLiteral("/Users/Readme"), QStringLiteral("-X")}, services);
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, &watchdog, [&session] {
        if (auto *dlg = qobject_cast<TfPortSet *>(QApplication::activeModalWidget()))
            dlg->reject();
        QTimer::singleShot(0, &session.Setup(), [&session] { session.Setup().SbExit->click(); });
    });
    watchdog.start(20000 * cvtest::waitScale());
    w->show();
    ASSERT_TRUE(cvtest::waitFor([&] { return w->State.SessionStarted || !w->isVisible(); }, 30000));
    watchdog.stop();
    ASSERT_TRUE(w->State.SessionStarted) << session.Setup().Voortgang->text().toStdString();
    EXPECT_EQ(session.Setup().Session().Link().effectiveDevicePath(), pty.devicePath());
    EXPECT_EQ(pty.lineSpeed(), 57600);
    w->action(QStringLiteral("Afsluiten1"))->trigger();
    ASSERT_TRUE(cvtest::waitFor([&] { return !w->isVisible(); }, 10000));
    w.reset();
    cv::IniFile ini(profile + QStringLiteral("Corvalin.ini"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("SYSTEM"), QStringLiteral("PortDevice"), {}), pty.devicePath());
    GraphList().Free();
    FreeAfdList();
}

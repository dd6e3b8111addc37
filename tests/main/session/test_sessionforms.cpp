// The session's forms on the offscreen platform.
#include "main/session/sessionstrings.h"
#include "main/session/ui/passworddlg.h"
#include "main/session/ui/portset.h"
#include "main/session/ui/setupform.h"

#include "platform/localizer.h"
#include "platform/msgservice.h"
#include "platform/ui/qtmessageservice.h"
#include "tests/common/cuttexts.h"
#include "tests/common/testutil.h"
#include "tests/main/session/linkstandin.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QWindow>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

using namespace cv;

// The splash is checked twice: with a logo and the maker's info, where texts, size and a pixel of
// the picture are compared, and then from a plain window state that has neither.
TEST(SessionForms, SplashLooksAsDesignedAndCountsDown)
{
    QTemporaryDir dir;
    const QString system = dir.path() + QStringLiteral("/System/");
    QDir().mkpath(system);
    // A single flat colour makes the pixel compared further down independent of scaling and of the
    // exact position. The file has to exist before the form is built from the folder.
    QImage logo(180, 180, QImage::Format_RGB32);
    logo.fill(QColor(0, 90, 160));
    ASSERT_TRUE(logo.save(system + QStringLiteral("setup180.BMP"), "BMP"));

    // With manual timers the countdown moves when the test says so: one advance of 1000 ms takes
    // the text from 5 to 4 seconds, however long the drawing takes.
    ManualTimerFactory time;
    ScopedTime scoped(&time);
    TMainWindowState main;
    main.SystemFolder = system;
    main.ShowInfo = true;
    TfSetup form(main);
    form.SetVersionTexts(QStringLiteral("7.1.7"), QStringLiteral("1998-2018"));
    form.show();
    EXPECT_EQ(form.size(), QSize(412, 342));
    EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(form.Label8->text(), QStringLiteral("Version: 7.1.7"));
    EXPECT_EQ(form.TntLabel1->font().pixelSize(), 24);
    EXPECT_TRUE(form.TntLabel1->font().bold());
    EXPECT_EQ(form.TntLabel2->text(), QStringLiteral("for Linux"));
    EXPECT_EQ(form.SbInstelling->toolTip(), QStringLiteral("Communication Settings"));
    EXPECT_EQ(form.SbExit->toolTip(), QStringLiteral("Exit Corvalin"));
    ASSERT_FALSE(form.SetupLogo->pixmap().isNull());
    EXPECT_EQ(form.Voortgang->text(), QStringLiteral("Starting CORVALIN in 5 seconds from now"));
    time.advance(1000);
    EXPECT_EQ(form.Voortgang->text(), QStringLiteral("Starting CORVALIN in 4 seconds from now"));

    // The picture is taken from the widget itself, so the size check also shows that no scaling of
    // the screen has crept in. The saved copy is for looking at; no check reads it.
    const QImage shot = form.grab().toImage();
    ASSERT_EQ(shot.size(), QSize(412, 342));
    shot.save(cvtest::binaryDir() + QStringLiteral("/session_splash.png"));
    EXPECT_EQ(cvtest::TextsCutOff(&form), QStringList());
    // The logo's colour in the middle of its place.
    const QRect logoRect = form.SetupLogo->geometry();
    EXPECT_EQ(shot.pixelColor(logoRect.center()), QColor(0, 90, 160));

    // Without the maker's info the distributor line stands in its place.
    TMainWindowState plain;
    // This state names no system folder and leaves ShowInfo at its default, so there is no picture
    // to load and the year line is hidden.
    TfSetup other(plain);
    other.show();
    EXPECT_TRUE(other.Label2->isHidden());
    EXPECT_EQ(other.TntLabel3->text(), QStringLiteral("For info: Contact your local distributor"));
    EXPECT_TRUE(other.SetupLogo->pixmap().isNull());
    // Leaving by the exit button has to stop the start countdown too. A timer still running would
    // begin the set-up on a splash that was already closed.
    other.SbExitClick();
    EXPECT_EQ(other.result(), QDialog::Rejected);
    EXPECT_FALSE(other.Session().Timer1Active());
}

// A switch of the interface language translates the splash and keeps what
// the program added to its labels: the version and the year line.
TEST(SessionForms, LanguageSwitchKeepsTheSplashVersionTexts)
{
    QTemporaryDir tmp;
    QFile f(tmp.filePath(QStringLiteral("nl.lng")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The Dutch caption of Label8 ends in a blank, because the version is put directly behind it:
    // "Versie: " and "7.1.7" give "Versie: 7.1.7".
    f.write("[Language]\r\nLangID=19\r\nName=Nederlands\r\n"
            "[fSetup]\r\nLabel8.Caption=Versie: \r\nTntLabel2.Caption=voor Linux\r\n");
    f.close();
    // The localizer is shared by the whole process. The steps end in English and the folder is
    // reset at the end, so later tests do not inherit Dutch or a folder that has been deleted.
    cv::Localizer &loc = cv::Localizer::instance();
    loc.setFolder(tmp.path());
    TMainWindowState main;
    main.ShowInfo = true;
    TfSetup form(main);
    form.SetVersionTexts(QStringLiteral("7.1.7"), QStringLiteral("1998-2018"));
    struct Step {
        int language;
        QString version, sub;
    };
    // Dutch comes first and English second, so the way back is tested as well: the version has to
    // be added to a fresh caption, not to the one already extended. The folder holds no English
    // file, so those texts come from the program.
    const Step steps[] = {
        {cv::LangDutch, QStringLiteral("Versie: 7.1.7"), QStringLiteral("voor Linux")},
        {cv::LangEnglish, QStringLiteral("Version: 7.1.7"), QStringLiteral("for Linux")},
    };
    for (const Step &st : steps) {
        ASSERT_TRUE(loc.setLanguage(st.language));
        EXPECT_EQ(form.Label8->text(), st.version);
        EXPECT_EQ(form.TntLabel2->text(), st.sub);
        // The year line has no entry in the language file and must come through both switches
        // unchanged.
        EXPECT_EQ(form.Label2->text(), QStringLiteral("1998-2018"));
        EXPECT_EQ(form.SbExit->toolTip(), QStringLiteral("Exit Corvalin"));
    }
    loc.setFolder({});
}

// The settings button of the splash (and every time-out) opens the
// communication settings above the splash, and a box it shows above itself.
TEST(SessionForms, CommunicationSettingsOpenAboveTheSplash)
{
    ScriptedMessageService msgs;
    ScopedMessageService guard(&msgs);
    ManualTimerFactory time;
    ScopedTime scoped(&time);
    TMainWindowState main;
    TfSetup form(main);
    TfPortSet dlg(form.Session());
    form.SetPortSettingsDialog(&dlg);
    form.show();
    // The second round shows that the dialog can be opened again after a reject and is placed
    // above the splash anew.
    for (int round = 0; round < 2; ++round) {
        QWidget *modal = nullptr, *boxOwner = nullptr;
        bool above = false;
        // click() does not return until the dialog closes, so the checks are queued beforehand and
        // run inside its modal loop. They note what they see and then reject the dialog, which
        // lets the click return.
        QTimer::singleShot(0, &form, [&] {
            modal = QApplication::activeModalWidget();
            boxOwner = cv::MessageBoxOwner();
            // A native window exists once the dialog has been shown, so the handle is tested
            // before its transient parent is read.
            above = dlg.windowHandle() && dlg.windowHandle()->transientParent() == form.windowHandle();
            dlg.reject();
        });
        form.SbInstelling->click();
        EXPECT_EQ(modal, &dlg) << round;
        EXPECT_EQ(boxOwner, &dlg) << round;
        EXPECT_TRUE(above) << round;
        // The order of the windows comes from the transient parent alone. With a widget parent,
        // the splash would delete the dialog along with itself, although the dialog belongs to
        // someone else; in this test it lives on the stack.
        EXPECT_EQ(dlg.parentWidget(), nullptr) << "the dialog outlives the splash";
    }
}

// Each page of the communication settings, as the user opens it, shows its
// texts whole (tab captions included).
TEST(SessionForms, CommunicationSettingsShowTheirTextsWhole)
{
    ScriptedMessageService msgs;
    ScopedMessageService guard(&msgs);
    TMainWindowState main;
    SetupSession session(main);
    // The stored port matches the one entry that ListPorts returns below, so the serial page has a
    // choice to show whatever ports the machine really has.
    session.Settings().Main.ComPort = 1;
    // A network: the LAN and server pages are shown too.
    session.Link().setLocalAddressLister([] { return QStringList{QStringLiteral("192.168.1.20")}; });
    TfPortSet dlg(session);
    dlg.ListPorts = [](bool) { return QList<SerialPortEntry>{{1, QStringLiteral("/dev/ttyS0"), false}}; };
    dlg.show();
    cvtest::processEventsFor(20);
    // Hidden tabs are skipped, since a user cannot open them. The inner pages are gone through for
    // every visible outer page, and the two indexes in the message and the picture's name tell
    // which pair failed.
    for (int outer = 0; outer < dlg.TntPageControl0->count(); ++outer) {
        if (!dlg.TntPageControl0->isTabVisible(outer))
            continue;
        dlg.TntPageControl0->setCurrentIndex(outer);
        for (int inner = 0; inner < dlg.TntPageControl1->count(); ++inner) {
            if (!dlg.TntPageControl1->isTabVisible(inner))
                continue;
            dlg.TntPageControl1->setCurrentIndex(inner);
            // A page gets its final layout when events are handled, so measuring the texts
            // straight after the switch could use old sizes.
            cvtest::processEventsFor(10);
            EXPECT_EQ(cvtest::TextsCutOff(&dlg), QStringList()) << outer << " " << inner;
            dlg.grab().save(cvtest::binaryDir() + QStringLiteral("/portset_%1_%2.png").arg(outer).arg(inner));
        }
    }
}

// Ask is run twice, once accepted and once cancelled, to show when the caller's text changes and
// that no password stays behind in the entry field.
TEST(SessionForms, PasswordDialogStartsEmptyAndHidesTheEntry)
{
    TPasswordDlg dlg;
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Password"));
    EXPECT_EQ(dlg.Password->echoMode(), QLineEdit::Password);
    // The old value checks two things: it must not appear in the field when the dialog opens, and
    // it must be replaced when OK is pressed.
    QString text = QStringLiteral("kept");
    // Ask blocks until a button is pressed, so the user's part is queued first and runs once the
    // dialog's own event loop is turning.
    QTimer::singleShot(0, &dlg, [&] {
        EXPECT_TRUE(dlg.Password->text().isEmpty());
        EXPECT_EQ(dlg.Label1->text(), QStringLiteral("Enter Password?"));
        dlg.Password->setText(QStringLiteral("1234"));
        dlg.TntBitBtn1->click();
    });
    ASSERT_TRUE(dlg.Ask(QStringLiteral("Enter Password?"), text));
    EXPECT_EQ(text, QStringLiteral("1234"));
    // The field is emptied on the way out, so the password does not stay in a dialog object that
    // lives on.
    EXPECT_TRUE(dlg.Password->text().isEmpty());
    QTimer::singleShot(0, &dlg, [&] {
        dlg.Password->setText(QStringLiteral("x"));
        dlg.TntBitBtn2->click();
    });
    // After Cancel the typed "x" is dropped and the caller still has "1234" from the first round.
    EXPECT_FALSE(dlg.Ask(QStringLiteral("Enter Password?"), text));
    EXPECT_EQ(text, QStringLiteral("1234"));
}

TEST(SessionForms, CommunicationSettingsShowAndApply)
{
    ScriptedMessageService msgs;
    ScopedMessageService guard(&msgs);
    TMainWindowState main;
    SetupSession session(main);
    TSettings &settings = session.Settings();
    settings.Main.ComMode = 3;
    settings.Main.BaudRate = 57600;
    settings.Main.ComPort = 2;
    // A reference into the session's settings, not a copy: what ApplySettings writes can be read
    // through conn at the end.
    TSetupSettings &conn = settings.Setup;
    conn.ServerDeviceID = QStringLiteral("00.00.12.F0.D2.A5");
    conn.ServerUserName = QStringLiteral("Customer-001");
    conn.ServerPassword = QStringLiteral("pw");
    conn.IPAddress = QStringLiteral("192.168.1.9");
    // The machine's own network does not decide what is checked: the
    // dialog sees a private LAN address here, and none in the second case.
    {
        // A second session with copied settings, so the case without a network leaves the main one
        // alone. It has a loopback address and nothing else, which does not count as a LAN.
        SetupSession noLan(main);
        noLan.Settings() = settings;
        noLan.Link().setLocalAddressLister([] { return QStringList{QStringLiteral("127.0.0.1")}; });
        TfPortSet lonely(noLan);
        lonely.show();
        cvtest::processEventsFor(20);
        EXPECT_FALSE(lonely.TntPageControl0->isTabVisible(1)); // no server page without a LAN
        // No box may have come up so far, because the same message service is used below, where
        // exactly one box is expected.
        EXPECT_TRUE(msgs.shown().isEmpty());
    }
    session.Link().setLocalAddressLister(
        [] { return QStringList{QStringLiteral("192.168.1.20"), QStringLiteral("127.0.0.1")}; });
    TfPortSet dlg(session);
    dlg.ListPorts = [](bool) {
        return QList<SerialPortEntry>{{1, QStringLiteral("/dev/ttyS0"), false},
                                      {2, QStringLiteral("/dev/ttyUSB0"), false}};
    };
    // Set before show(), since the dialog looks at it when it becomes active. The message about
    // the ID-number then comes up together with the page it belongs to.
    dlg.ShowErrorOnActivate = 1;
    dlg.show();
    cvtest::processEventsFor(20);
    EXPECT_TRUE(dlg.RB57600->isChecked());
    EXPECT_EQ(dlg.ComPortNumber, 2);
    EXPECT_EQ(dlg.cbCom->count(), 2);
    EXPECT_EQ(dlg.edDeviceID->text(), conn.ServerDeviceID);
    EXPECT_TRUE(dlg.TntPageControl0->isTabVisible(1));
    // Communication mode 3 opens the server page, which is possible here because the address list
    // has a private LAN address.
    EXPECT_EQ(dlg.ActivePage(), PortPage::Server);
    EXPECT_TRUE(dlg.cbSynchronConfig->isVisible());
    ASSERT_EQ(msgs.shown().size(), 1);
    EXPECT_EQ(msgs.shown()[0].text, QStringLiteral("Invalid ID-number"));
    EXPECT_FALSE(dlg.cbLoadSavedData->isEnabled()); // only with -O

    // The user picks serial at 19200 on the first port.
    dlg.TntPageControl0->setCurrentWidget(dlg.Direct);
    dlg.TntPageControl1->setCurrentWidget(dlg.Serial);
    dlg.RB19200->setChecked(true);
    // The argument is a row of the list, not a port number: row 0 is port 1 with /dev/ttyS0, and
    // both end up in the settings.
    dlg.cbComSelect(0);
    dlg.edUsername->setText(QStringLiteral("Other"));
    dlg.ApplySettings();
    // Serial is stored as mode 0. The user name from the server page is stored as well, although
    // another page is in front, and the password nobody touched stays as it was.
    EXPECT_EQ(settings.Main.ComMode, 0);
    EXPECT_EQ(settings.Main.BaudRate, 19200);
    EXPECT_EQ(settings.Main.ComPort, 1);
    EXPECT_EQ(settings.Main.ComPortDevice, QStringLiteral("/dev/ttyS0"));
    EXPECT_EQ(conn.ServerUserName, QStringLiteral("Other"));
    EXPECT_EQ(conn.ServerPassword, QStringLiteral("pw"));
}

// The stored server password cannot be opened with this user's key: the
// prompt waits for the user as long as they take. The set-up time-out does
// not run behind it, so no communication settings come up over it, and what
// was typed reaches CVServerLink's standard input.
TEST(SessionForms, ServerPasswordPromptWaitsBeyondTheSetupTimeout)
{
    // Declared first and so removed last, after the form and its session, whose server program is
    // started from this folder.
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    // A failed ASSERT inside the helper leaves just the helper. The wrapper ends this test too,
    // instead of letting it wait for a program that was not installed.
    ASSERT_NO_FATAL_FAILURE(InstallPasswordRecorder(folder));
    ScriptedMessageService msgs;
    ScopedMessageService guard(&msgs);
    ManualTimerFactory time;
    ScopedTime scoped(&time);
    TMainWindowState main;
    TfSetup form(main);
    TfPortSet settingsDlg(form.Session());
    form.SetPortSettingsDialog(&settingsDlg);
    TPasswordDlg prompt;
    form.SetPasswordDialog(&prompt);
    SetupSession &s = form.Session();
    s.SetServerLinkFolder(folder);
    // Without the start delay, show() leads straight to the set-up and the password question.
    s.Settings().Main.SkipStartDelay = true;
    s.Settings().Main.ComMode = 3;
    TSetupSettings &conn = s.Settings().Setup;
    conn.ServerDeviceID = QStringLiteral("00.A0.B1.C2.D3.E4");
    conn.ServerUserName = QStringLiteral("Customer-001");
    // Just the stored form is filled in and ServerPassword is left alone. As the stored form
    // cannot be opened, the session has to ask, and the answer is found in ServerPassword at the
    // end.
    conn.ServerPasswordStored = QStringLiteral("enc1:c2VhbGVkIGVsc2V3aGVyZQ==");
    s.Link().setWsAddress(QStringLiteral("127.0.0.1"));
    s.Link().setWsPort(QStringLiteral("9")); // nobody listens: the link keeps trying

    int prompts = 0, settingsShown = 0;
    QStringList promptTexts;
    // The communication settings, should they come, are left at once.
    cvtest::When(
        &form, [&] { return QApplication::activeModalWidget() == &settingsDlg; },
        [&] {
            ++settingsShown;
            settingsDlg.reject();
        });
    // Being the active modal widget is not enough: the prompt must also be visible, so that the
    // typing happens in a dialog that is on the screen.
    cvtest::When(
        &form, [&] { return QApplication::activeModalWidget() == &prompt && prompt.isVisible(); },
        [&] {
            ++prompts;
            promptTexts << prompt.Label1->text();
            // The user takes longer than the set-up time-out to type.
            time.advance(6500);
            // Real event handling after the jump in time gives a time-out that did fire the chance
            // to open the settings over the prompt, where the counter would catch it.
            cvtest::processEventsFor(100);
            prompt.Password->setText(QStringLiteral("typed pass"));
            time.advance(1000);
            cvtest::processEventsFor(50);
            prompt.TntBitBtn1->click();
        });
    form.show(); // the set-up starts at once and asks
    // The stand-in creates the file before it writes the line into it.
    ASSERT_TRUE(cvtest::waitFor([&] { return cvtest::readAll(folder + QStringLiteral("starts.txt")).endsWith('\n'); },
                                5000));
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(promptTexts, QStringList{QStringLiteral("Password of the server account:")});
    EXPECT_EQ(settingsShown, 0) << "the communication settings came up over the prompt";
    EXPECT_EQ(cvtest::readAll(folder + QStringLiteral("starts.txt")), QByteArray("typed pass\n"));
    EXPECT_EQ(conn.ServerPassword, QStringLiteral("typed pass"));
    EXPECT_TRUE(s.ServerLink().Running());
    // The server program is still running at this point, so the link is closed before the folder
    // goes away.
    s.Disconnect();
}

// The main window offscreen: start-up to the running session, the commands
// and the status bar and diagnostics panel.
#include "fakes.h"

#include "main/graphs/regstore.h"
#include "main/shell/commands.h"
#include "main/shell/mainwindow.h"
#include "platform/bytes.h"
#include "platform/folders.h"
#include "platform/inifile.h"
#include "platform/msgservice.h"
#include "platform/process.h"
#include "platform/usermessages.h"
#include "tests/common/testutil.h"

#include "main/shell/autoclose.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QUrl>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Takes the place of the windows that the shell opens. A test names the commands that have a
// window in `provided` and finds in `runs` what the shell asked for, repeats included, so that
// double opens can be counted.
class FakeWindows : public TShellWindows {
public:
    QSet<TShellCommand> provided;
    QList<TShellCommand> runs;
    QString newName;
    bool Provides(TShellCommand c) const override { return provided.contains(c); }
    void Run(TShellCommand c, QWidget *) override { runs << c; }
    // Plays a user who types newName and confirms; there is no way to cancel here.
    bool RunUserNameDialog(QWidget *, QString &name) override
    {
        name = newName;
        return true;
    }
};

// The window is not built in SetUp, so a test can first prepare the fakes that the constructor and
// the start read. It is the last member and TearDown drops it explicitly, in both cases before the
// services it works with.
struct MainWindow : ::testing::Test {
    CallLog log;
    FakeEnv env;
    FakeSession session{log};
    FakeGraphs graphs{log};
    FakeSettings settings{log};
    FakeHooks hooks{log};
    FakeWindows windows;
    cv::ScriptedMessageService msgs;
    cv::ScopedMessageService scope{&msgs};
    std::unique_ptr<TfMain> w;

    void make(const QStringList &args = {})
    {
        // The services are passed as plain pointers to members of the fixture, which therefore
        // have to outlive the window.
        TMainServices s;
        s.Session = &session;
        s.Env = &env;
        s.Graphs = &graphs;
        s.Settings = &settings;
        s.Hooks = &hooks;
        s.Windows = &windows;
        w = std::make_unique<TfMain>(args, s);
    }
    bool startAndWait()
    {
        w->show();
        // Showing the window sets the start going through the event loop. "Not starting" is also
        // true before it has begun, so the wait asks for the "RunSetup" entry as well. Five
        // seconds without both count as a failure.
        return cvtest::waitFor([&] { return !w->Lifecycle().Starting() && log.has(QStringLiteral("RunSetup")); }, 5000);
    }
    void TearDown() override
    {
        // The starter is set for the whole process, and the one a test installs refers to that
        // test's local variables, so it has to be gone before the next test.
        SetProgramStarter(nullptr);
        // Leave without the exit question.
        if (w)
            w->State.NoDesktopSave = true;
        w.reset();
    }
};

} // namespace

TEST_F(MainWindow, NormalStartReachesTheRunningSession)
{
    make();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Corvalin 7.1.7"));
    // Other code reaches the window through these two globals, so both have to point to the window
    // just built.
    EXPECT_EQ(fMain, w.get());
    EXPECT_EQ(MainHostInstance(), static_cast<TMainHost *>(w.get()));
    bool enabledDuringSetup = true;
    session.duringSetup = [&] {
        // The three are joined by "or", so a single menu, action or button left enabled during the
        // set-up is enough to fail the check.
        enabledDuringSetup = w->action(QStringLiteral("Ophalenbuffers1"))->isEnabled() || w->menuBar()->isEnabled() ||
                             w->SbExit->isEnabled();
    };
    ASSERT_TRUE(startAndWait());
    EXPECT_FALSE(enabledDuringSetup);
    EXPECT_TRUE(w->State.SessionStarted);
    EXPECT_TRUE(w->action(QStringLiteral("Ophalenbuffers1"))->isEnabled());
    EXPECT_TRUE(w->SbExit->isEnabled());
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(QDir(w->State.Folders.DatabaseFolder).exists());
    EXPECT_TRUE(QDir(w->State.Folders.SystemFolder).exists());

    // What the session's poll writes into the status bar.
    w->SetClockText(QStringLiteral("3/15/2024 10:42:00 AM"));
    // Red comes with yellow text, black is the other half of the blink. The text stays the same
    // between the two calls, so only the style sheet tells them apart.
    w->SetAlarmBox(QStringLiteral("01.02 - ALARM-ON"), TPanelColour::Red);
    w->SetTimeoutBox(QString(), TPanelColour::ButtonFace);
    EXPECT_EQ(w->TijdBox->text(), QStringLiteral("3/15/2024 10:42:00 AM"));
    EXPECT_EQ(w->AlarmBox->text(), QStringLiteral("01.02 - ALARM-ON"));
    EXPECT_TRUE(w->AlarmBox->styleSheet().contains(QStringLiteral("background-color: red")));
    EXPECT_TRUE(w->AlarmBox->styleSheet().contains(QStringLiteral("color: yellow")));
    w->SetAlarmBox(QStringLiteral("01.02 - ALARM-ON"), TPanelColour::Black); // blinking
    EXPECT_TRUE(w->AlarmBox->styleSheet().contains(QStringLiteral("background-color: black")));
    // BufferInfoTxt on: the text panel, not the light.
    EXPECT_FALSE(w->BufferPanel->isHidden());
    EXPECT_TRUE(w->LEDbuffer->isHidden());
    // Swaps the two displays of the buffer state: of the text panel and the light one is hidden at
    // any time here.
    w->BufferInfo1Click();
    EXPECT_TRUE(w->BufferPanel->isHidden());
    EXPECT_FALSE(w->LEDbuffer->isHidden());
}

TEST_F(MainWindow, CancelledSetUpClosesTheWindow)
{
    session.setupResult = false;
    make();
    ASSERT_TRUE(startAndWait());
    // startAndWait is satisfied once the set-up has been called, while the close may still be on
    // its way through the event loop, so the window is given time to disappear.
    EXPECT_TRUE(cvtest::waitFor([&] { return !w->isVisible(); }, 2000));
    EXPECT_TRUE(log.has(QStringLiteral("Settings.Save")));
    EXPECT_TRUE(msgs.shown().isEmpty());
}

namespace {
// Message boxes that stay up a while, as a user reads them: the event loop
// runs meanwhile.
class SlowMessages : public cv::MessageService {
public:
    explicit SlowMessages(CallLog &log) : log_(log) {}
    // Logs one entry before and one after its own event loop. Anything the program does while the
    // box is open lands between the two, which is how the test below finds work that did not wait
    // for the user.
    int show(const cv::MessageRequest &r) override
    {
        shown << r.text;
        // Only the first line of the text goes into the log, so a box with several lines can still
        // be looked up by its opening words.
        log_.add(QStringLiteral("Message ") + r.text.section(u'\n', 0, 0));
        QEventLoop modal; // as a dialog's own loop
        QTimer::singleShot(100, &modal, &QEventLoop::quit);
        modal.exec();
        log_.add(QStringLiteral("Message closed"));
        // Confirmations are refused and everything else acknowledged, so "Exit Corvalin?" keeps
        // the program running.
        return r.kind == cv::MsgKind::Confirmation ? cv::Btn::No : cv::Btn::Ok;
    }
    QStringList shown;

private:
    CallLog &log_;
};
} // namespace

// A profile folder that cannot be made (a "-#" path that does not exist):
// the settings were never read, so they are not written over the files of
// the settings folder at the end; without switches "Exit Corvalin?" comes
// first and the set-up only after the user said No.
TEST_F(MainWindow, ProfileFolderThatCannotBeMadeWritesNoSettings)
{
    struct Case {
        const char *name;
        QStringList switches;
        bool closes;
    };
    // The automatic switches end the run by themselves. Without a switch the question is answered
    // with No, so the window has to stay and the set-up still has to come.
    const Case cases[] = {
        {"-X", {QStringLiteral("-X")}, true},
        {"-C", {QStringLiteral("-C")}, true},
        {"-S", {QStringLiteral("-S")}, true},
        {"no switch, No to the question", {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        log.calls.clear();
        SlowMessages slow(log);
        // Hides the scripted service of the fixture for this case. The window is dropped at the
        // end of the loop body, before this guard is, so it has this service for its whole life.
        cv::ScopedMessageService guard(&slow);
        // No folder can be made under /proc, not even by root, so the failure does not depend on
        // who runs the test.
        make(c.switches + QStringList{QStringLiteral("-#/proc/no-such-folder/Users/Jo")});
        w->show();
        {
            QEventLoop run; // as the program's own loop
            // Leaves room for the error box and the question, 100 ms each, and for the set-up that
            // follows them.
            QTimer::singleShot(400, &run, &QEventLoop::quit);
            run.exec();
        }
        // An automatic run answers its message boxes itself.
        if (!w->State.Switches.AutoMode) {
            ASSERT_FALSE(slow.shown.isEmpty());
            EXPECT_TRUE(slow.shown[0].contains(QStringLiteral("Could not be created.")));
        }
        if (c.closes) {
            EXPECT_FALSE(w->isVisible());
            // The settings in memory are only defaults here, since the profile was never read;
            // writing them would wipe out what the files hold.
            EXPECT_FALSE(log.has(QStringLiteral("Settings.Save")));
            EXPECT_FALSE(log.has(QStringLiteral("RunSetup")));
        } else {
            const qsizetype asked = log.calls.indexOf(QStringLiteral("Message Exit Corvalin?"));
            ASSERT_GE(asked, 0) << log.calls.join(u'|').toStdString();
            const qsizetype setup = log.calls.indexOf(QStringLiteral("RunSetup"));
            ASSERT_GE(setup, 0) << log.calls.join(u'|').toStdString();
            // The entry right after the question must be its closing, which proves that nothing
            // was started behind the open box. The set-up then has to come later still.
            EXPECT_EQ(log.calls.at(asked + 1), QStringLiteral("Message closed"));
            EXPECT_GT(setup, asked + 1);
            EXPECT_TRUE(w->isVisible());
        }
        // Automatic runs can leave this flag of the process set, and the next case has to see its
        // boxes again.
        cv::SetUnattended(false);
        w->State.NoDesktopSave = true;
        w.reset();
    }
}

// A command is enabled when the TShellWindows object provides a window for it, and the button
// follows its menu action. Commands that need no such window, such as exit, backup or help, stay
// enabled with an empty set.
TEST_F(MainWindow, LaterWindowsCommandsFollowTheirProviders)
{
    make();
    for (const char *name : {"Open1", "Openen1", "Open2", "Instellingen2", "Printerinstellingen1", "PrintManager1",
                             "EditGraphs1", "IdStrings", "PreLangDepFiles", "UpdateAfdfiles1", "Gebruikersnaam1",
                             "Databuffering1", "CheckforUpdatesNow", "About1"})
        EXPECT_FALSE(w->action(QString::fromUtf8(name))->isEnabled()) << name;
    EXPECT_FALSE(w->SbOpen->isEnabled());
    for (const char *name : {"ShowGraphs1", "BackupDirectory1", "Wachtwoord1", "Afsluiten1", "Trapsgewijs1", "HelpMenu"})
        EXPECT_TRUE(w->action(QString::fromUtf8(name))->isEnabled()) << name;

    // The set is filled before the new window is built, which takes the enabled state from it.
    windows.provided = {TShellCommand::UserName, TShellCommand::OpenTerminal};
    // Dropped first, because make builds the new window before the pointer lets go of the old one.
    // Two main windows would then overlap, and the old one's end could disturb the global fMain.
    w.reset();
    make();
    EXPECT_TRUE(w->action(QStringLiteral("Gebruikersnaam1"))->isEnabled());
    windows.newName = QStringLiteral("Ann");
    w->action(QStringLiteral("Gebruikersnaam1"))->trigger();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Corvalin 7.1.7  -  Ann"));

    // Two opens within 100 ms open one window.
    ASSERT_TRUE(cvtest::waitFor([&] { return w->State.OpenEnabled; }, 2000));
    w->Open1Click();
    w->Open1Click();
    EXPECT_EQ(windows.runs.count(TShellCommand::OpenTerminal), 1);
    ASSERT_TRUE(cvtest::waitFor([&] { return w->State.OpenEnabled; }, 2000));
    w->Open1Click();
    EXPECT_EQ(windows.runs.count(TShellCommand::OpenTerminal), 2);
}

// The counters run even while the panel is hidden, so a user who opens it late still sees what
// happened before. Only the labels wait for the panel.
TEST_F(MainWindow, LinkStatusCountsAlwaysAndShowsWhileDiagnosing)
{
    make();
    w->ShowLinkStatus(cv::csSending, 0, 0);
    EXPECT_EQ(w->Counters().value(TDiagnosticsCounters::Transmits), 1);
    EXPECT_EQ(w->LbTransmit->text(), QStringLiteral("0")); // panel hidden: labels untouched
    EXPECT_TRUE(w->DiagBox->isHidden());

    w->action(QStringLiteral("Diag"))->setVisible(true);
    // Opening the panel fills the labels from the counters at once: the transmit counted while it
    // was hidden shows as "1" without a new event.
    w->action(QStringLiteral("Diag"))->trigger();
    EXPECT_FALSE(w->DiagBox->isHidden());
    EXPECT_EQ(w->LbTransmit->text(), QStringLiteral("1"));
    // Two different numbers: "1" is how many timeouts were counted here, "2" is the count handed
    // in with the status.
    w->ShowLinkStatus(cv::csTimeout, 2, 0);
    EXPECT_EQ(w->LbTimeout->text(), QStringLiteral("1"));
    EXPECT_EQ(w->LbTOCount->text(), QStringLiteral("2"));
    EXPECT_EQ(w->PnStat->text(), QStringLiteral("Timeout"));
    // A status with a timeout count of 0 empties that label and does not show "0". The value 7
    // changes the status text, but the overrun, parity and framing labels stay at 0.
    w->ShowLinkStatus(cv::csRxError, 0, 7);
    EXPECT_EQ(w->LbTOCount->text(), QString());
    EXPECT_EQ(w->PnStat->text(), QStringLiteral("Receiver Error"));
    EXPECT_EQ(w->LbOverrun->text(), QStringLiteral("0"));
    EXPECT_EQ(w->LbParity->text(), QStringLiteral("0"));
    EXPECT_EQ(w->LbFraming->text(), QStringLiteral("0"));
    w->action(QStringLiteral("Diag"))->trigger();
    EXPECT_TRUE(w->DiagBox->isHidden());
}

TEST_F(MainWindow, GraphUtilityStartsAfterDefinitionsAndLanguageAreWritten)
{
    make({QStringLiteral("-#") + cv::ProgramFolder() + QStringLiteral("Users/Site A")});
    QString program;
    QStringList args;
    // Records the call and starts nothing; returning true reports a successful start, so no error
    // path is taken.
    SetProgramStarter([&](const QString &p, const QStringList &a) {
        program = p;
        args = a;
        log.add(QStringLiteral("start viewer"));
        return true;
    });
    w->action(QStringLiteral("ShowGraphs1"))->trigger();
    EXPECT_TRUE(program.endsWith(QStringLiteral("CV_Graph")));
    // The profile switch is passed on as it was given, so the viewer works on the same user folder
    // as this window.
    EXPECT_EQ(args, QStringList({QStringLiteral("-%"), QStringLiteral("-#") + cv::ProgramFolder() + QStringLiteral("Users/Site A")}));
    // The viewer is a separate program and sees only what is on disk, so the definitions have to
    // be written before it starts.
    EXPECT_LT(log.indexOf(QStringLiteral("Graphs.Save")), log.indexOf(QStringLiteral("start viewer")));
    const cv::IniFile ini(w->State.Folders.UserFolder + QStringLiteral("Corvalin.ini"));
    EXPECT_TRUE(ini.ValueExists(QStringLiteral("LANG"), QStringLiteral("LangID")));
}

TEST_F(MainWindow, SampleRepliesArriveAsWindowMessages)
{
    make();
    graphs.add(1000101, 1440);
    session.describedDepartments.insert(100);
    // The table is made beforehand, so the row found at the end can only come from the reply.
    ASSERT_TRUE(cv::RegTable::create(w->Sampler().TablePath(1000101)));
    session.controllerTime = 45000.5;
    // SendMessage returns after the window has handled the tick, so the request can be checked on
    // the next line without waiting.
    cv::SendMessage(w->Handle(), UM_MINUTETICK, 0, 0);
    ASSERT_EQ(session.graphRequests.size(), 1u);
    cv::CVRxString reply;
    const uint8_t bytes[] = {'r', 'e', 1, 0, 1, 1, 0, 0, 0, 42, 0, 0, 0, 0, 0, 0};
    std::copy(std::begin(bytes), std::end(bytes), reply.Data);
    reply.Length = 16;
    // The reply travels as an address in the last parameter. It lies on the stack of this test,
    // which is fine only because the send is synchronous; a posted message could arrive after it
    // is gone.
    cv::SendMessage(w->Handle(), UM_GRAPHDATAREPLY, 0, reinterpret_cast<LPARAM>(&reply));
    cv::RegTable t;
    ASSERT_TRUE(t.open(w->Sampler().TablePath(1000101), cv::RegTable::Mode::ReadOnly));
    EXPECT_EQ(t.rowCount(), 1);
    EXPECT_EQ(t.lastRow()->value, 42.0);
}

TEST_F(MainWindow, ReadOutThatEndedBeforeTheClosingDialogIsNotWaitedFor)
{
    // The read-out was running when it started, and ended while the
    // automatic output started, before the dialog could hear of it.
    session.buffersReady = false;
    make({QStringLiteral("-C")});
    bool dataDone = false, sawDialog = false;
    // The closing dialog runs its own loop inside startAndWait, so the test cannot go on until the
    // dialog ends. This timer keeps firing in that loop and does the looking and clicking from
    // there.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        // Gives null while there is no modal window or it is of another kind, so early and late
        // ticks do nothing.
        if (auto *dlg = qobject_cast<TfAutoClose *>(QApplication::activeModalWidget())) {
            sawDialog = true;
            // Read before the click, since the dialog is gone afterwards. If the end of the
            // read-out had been missed, this would stay false and a real run would wait for ever.
            dataDone = dlg->Logic().DataDone();
            EXPECT_EQ(w->State.AutoCloseDialog, dlg->Handle());
            dlg->BbExit->click();
        }
    });
    poll.start(10);
    ASSERT_TRUE(startAndWait());
    // The checks inside the timer run only when the dialog appears, so its appearance has to be
    // asserted separately.
    EXPECT_TRUE(sawDialog);
    EXPECT_TRUE(dataDone);
    // The handle is valid only while the dialog is open. Reset to zero, it keeps later notices
    // from being sent to a window that no longer exists.
    EXPECT_EQ(w->State.AutoCloseDialog, 0u);
    EXPECT_TRUE(cvtest::waitFor([&] { return !w->isVisible(); }, 2000)); // Abort closes
    EXPECT_FALSE(log.has(QStringLiteral("LogOff")));
    // The "-C" run can leave the process unattended, and the TearDown of this fixture does not
    // reset that.
    cv::SetUnattended(false);
}

TEST_F(MainWindow, ActiveChildMenusStandInForTheMainMenus)
{
    make();
    w->show();
    // Lists each visible menu with the name of its parent, because a child's menu may carry the
    // same object name as one of the main window and the name alone would not show the exchange.
    auto visibleMenus = [&] {
        QStringList names;
        for (QAction *a : w->menuBar()->actions())
            if (a->isVisible() && a->menu())
                names << a->menu()->objectName() + QLatin1Char(':') + a->menu()->parentWidget()->objectName();
        return names;
    };
    const QStringList before = visibleMenus();
    auto *child = new QWidget;
    auto *bar = new QMenuBar(child);
    bar->setObjectName(QStringLiteral("TntMainMenu1"));
    // The child's own bar stays hidden; its menus are meant to appear in the bar of the main
    // window.
    bar->hide();
    bar->addMenu(QStringLiteral("&Department"))->setObjectName(QStringLiteral("Bestand1"));
    bar->addMenu(QStringLiteral("&Extra"))->setObjectName(QStringLiteral("Extra1"));
    QMdiSubWindow *sub = w->MdiArea->addSubWindow(child);
    sub->show();
    w->MdiArea->setActiveSubWindow(sub);
    QStringList names;
    for (QAction *a : w->menuBar()->actions())
        if (a->isVisible() && a->menu())
            names << a->menu()->objectName();
    // Bestand1 takes the place behind the Corvalin menu, and Extra1 is slotted in between Graphs1
    // and Windows1. The other menus keep their order.
    EXPECT_EQ(names, QStringList({QStringLiteral("Corvalin"), QStringLiteral("Bestand1"), QStringLiteral("PrintPagina1"),
                                  QStringLiteral("Instellingen1"), QStringLiteral("Printen1"), QStringLiteral("Graphs1"),
                                  QStringLiteral("Extra1"), QStringLiteral("Windows1"), QStringLiteral("Help1")}));
    // The Department menu shown is the child's.
    for (QAction *a : w->menuBar()->actions()) {
        if (a->isVisible() && a->menu() && a->menu()->objectName() == QStringLiteral("Bestand1")) {
            EXPECT_EQ(a->menu()->parentWidget(), bar);
        }
    }
    sub->close();
    delete sub;
    // Closing and deleting the child leaves events behind. The wait covers the list of subwindows
    // and the short run after it lets the menu bar react.
    ASSERT_TRUE(cvtest::waitFor([&] { return w->MdiArea->subWindowList().isEmpty(); }, 1000));
    cvtest::processEventsFor(20);
    // The parents are part of the names, so this also proves that the main window's own menus are
    // back and no entry of the deleted child is left.
    EXPECT_EQ(visibleMenus(), before);
}

// Help buttons open the HTML help beside the help file's name in the
// browser; without one the user is told once that no help is installed.
TEST_F(MainWindow, HelpOpensTheInstalledHtmlOrSaysOnceThatThereIsNone)
{
    QList<QUrl> opened;
    // Catches the addresses in place of a browser. The opener is global and refers to the local
    // list, so it is taken away again before the test ends.
    cv::SetDocumentOpener([&](const QUrl &u) {
        opened << u;
        return true;
    });
    make();
    ASSERT_TRUE(startAndWait());
    const QString html = w->State.Folders.ExeFolder + QStringLiteral("Help/Corvalin_eng.html");
    // The help folder lies beside the program and not in a temporary place, so a file left by an
    // earlier run has to go first.
    QFile::remove(html);
    msgs.clear();
    w->SbHelp->click();
    w->SbHelpContents->click();
    w->action(QStringLiteral("HelpMenu"))->trigger();
    int told = 0;
    for (const auto &s : msgs.shown())
        told += s.text.startsWith(QStringLiteral("No help file is installed"));
    // Three different ways to ask for help give one message together: the window remembers that it
    // has told the user.
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(opened.isEmpty());

    ASSERT_TRUE(QDir().mkpath(w->State.Folders.ExeFolder + QStringLiteral("Help")));
    QFile f(html);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<html><body>Help</body></html>");
    f.close();
    // Having said that there is no help does not settle the matter: the file is looked for again
    // on each request, so help installed meanwhile opens without a restart.
    w->SbHelp->click();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].toLocalFile(), html);
    cv::SetDocumentOpener(nullptr);
    QFile::remove(html);
}

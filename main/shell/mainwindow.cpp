/*
 * Builds the main window with its menus, tool bar, status bar and diagnostics box, and turns
 * clicks, window messages and calls from other subsystems into calls on the lifecycle, session,
 * graph and window services. The constructor fills in missing services, makes the lifecycle and
 * sampler objects and then runs TntFormCreate, which builds the widgets before it applies options
 * to them. The first show posts UM_STARTLINK, and WndProc starts the session from it. Settings sit
 * in State, and ApplyOptions carries them to the menu checks, the services and the status bar. The
 * flags closed_ and stopping_ settle whether closeEvent or FinishStop saves the run.
 */
#include "main/shell/mainwindow.h"

#include "main/shell/autoclose.h"
#include "main/shell/commands.h"
#include "main/shell/graphaccess.h"
#include "main/shell/help.h"
#include "main/shell/sessionhost.h"
#include "main/shell/shellstrings.h"
#include "main/shell/startupenv.h"
#include "platform/folders.h"
#include "platform/localizer.h"
#include "platform/msgservice.h"
#include "platform/resstrings.h"
#include "platform/stopsignals.h"
#include "platform/usermessages.h"
#include "platform/ui/localizerui.h"
#include "platform/ui/stopunwind.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QSessionManager>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace {

constexpr int kFormHelpContext = 200;
// Serves twice: as the wait after creation before a department may be opened, and as the pause
// after each open, during which Open1Click ignores a further request.
constexpr int kOpenBlockMs = 100;
constexpr int kLineStatePollMs = 100;
// A stop that came while a close was saving: how often it looks whether that
// close is over.
constexpr int kStopRetryMs = 100;

// ButtonFace adds no background part, so the label keeps the colour of its palette. Red with
// "yellow" gives "color: yellow; background-color: red;", ButtonFace with "yellow" gives just
// "color: yellow;".
QString panelStyle(TPanelColour colour, const char *textColour)
{
    QString bg;
    switch (colour) {
    case TPanelColour::Red:
        bg = QStringLiteral("red");
        break;
    case TPanelColour::Black:
        bg = QStringLiteral("black");
        break;
    case TPanelColour::Green:
        bg = QStringLiteral("green");
        break;
    case TPanelColour::ButtonFace:
        break;
    }
    QString s = QStringLiteral("color: %1;").arg(QLatin1StringView(textColour));
    if (!bg.isEmpty())
        s += QStringLiteral(" background-color: %1;").arg(bg);
    return s;
}

// The parent owns the label and deletes it; the caller keeps a plain pointer. The minimum width
// keeps a panel from collapsing while its text is empty.
QLabel *makePanel(QWidget *parent, const char *name, int minWidth)
{
    auto *l = new QLabel(parent);
    l->setObjectName(QLatin1StringView(name));
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    l->setMinimumWidth(minWidth);
    l->setAutoFillBackground(true);
    return l;
}

// The border is part of both styles, because a style sheet replaces the one before it as a whole;
// without it in the unlit style the lamp would lose its outline when it goes out.
void setLight(QLabel *light, bool lit, const char *litColour)
{
    light->setStyleSheet(lit ? QStringLiteral("background-color: %1; border: 1px solid gray;").arg(QLatin1StringView(litColour))
                             : QStringLiteral("background-color: palette(button); border: 1px solid gray;"));
}

// Menu items whose window belongs to a later subsystem.
struct ProvidedItem {
    // Object name of the action, compared exactly in refreshCommandStates. It must equal the name
    // given in buildMenus, or the row has no effect.
    const char *name;
    TShellCommand command;
};
// An action listed here is enabled only while the window services provide its command; one that is
// not listed does not depend on them. "Open1" and "acOpen" share a command, so the menu item and
// the tool bar action go grey together.
constexpr ProvidedItem kProvided[] = {
    {"Open1", TShellCommand::OpenTerminal},
    {"acOpen", TShellCommand::OpenTerminal},
    {"Openen1", TShellCommand::NewUserPage},
    {"Open2", TShellCommand::OpenUserPage},
    {"Instellingen2", TShellCommand::PrintSettings},
    {"Printerinstellingen1", TShellCommand::PrinterSetup},
    {"PrintManager1", TShellCommand::PrintManager},
    {"EditGraphs1", TShellCommand::EditGraphs},
    {"IdStrings", TShellCommand::IdStrings},
    {"PreLangDepFiles", TShellCommand::AppLanguages},
    {"UpdateAfdfiles1", TShellCommand::UpdateAppFiles},
    {"Gebruikersnaam1", TShellCommand::UserName},
    {"Databuffering1", TShellCommand::DataBufferSettings},
    {"CheckforUpdatesNow", TShellCommand::CheckForUpdates},
    {"About1", TShellCommand::About},
};

} // namespace

void TMdiClient::paintEvent(QPaintEvent *event)
{
    QMdiArea::paintEvent(event);
    if (WallPaper.isNull())
        return;
    // The area is a scroll area, so its paint event concerns the viewport and the painter must be
    // opened on that, not on the widget itself.
    QPainter p(viewport());
    const QRect r = viewport()->rect();
    // Centres the picture, also when it is larger than the area: 800 pixels of viewport and a
    // picture of 1000 give x = -100, so both sides lose the same amount.
    p.drawPixmap((r.width() - WallPaper.width()) / 2, (r.height() - WallPaper.height()) / 2, WallPaper);
}

namespace {
QKeySequence NextWindowKey()
{
    return QKeySequence(Qt::CTRL | Qt::Key_W);
}
} // namespace

// Waits for ChildPolished, since at ChildAdded the sub-window is still under construction and the
// cast to QMdiSubWindow would give null. The event is looked at and not consumed: the base class
// gets it in any case.
bool TMdiClient::viewportEvent(QEvent *event)
{
    // A sub-window's frame menu closes it on the platform's close keys, one
    // of which is Ctrl+W, the key of "Next Window": two shortcuts on one key
    // and neither runs. The frame menu's "Close" keeps its other keys.
    if (event->type() == QEvent::ChildPolished)
        if (auto *sub = qobject_cast<QMdiSubWindow *>(static_cast<QChildEvent *>(event)->child()))
            for (QAction *a : sub->actions()) {
                QList<QKeySequence> keys = a->shortcuts();
                // The list is written back only when the key was really in it, so the other
                // actions of the frame menu are left untouched.
                if (keys.removeAll(NextWindowKey()) > 0)
                    a->setShortcuts(keys);
            }
    return QMdiArea::viewportEvent(event);
}

// A service left null by the caller is replaced by a default one that the window owns through its
// own... pointer; one that was passed in stays the caller's and must live as long as the window
// uses it. All the services have to be filled in before the lifecycle and sampler objects are
// made, because these take them by dereferencing the pointers.
TfMain::TfMain(const QStringList &args, const TMainServices &services, QWidget *parent)
    : QMainWindow(parent), services_(services), handle_(this)
{
    cvshell::RegisterShellStrings();
    if (!services_.Session)
        services_.Session = (ownSession_ = std::make_unique<TSessionHost>()).get();
    if (!services_.Env)
        services_.Env = (ownEnv_ = std::make_unique<TStartupEnvironment>()).get();
    if (!services_.Graphs)
        services_.Graphs = (ownGraphs_ = std::make_unique<TProgramGraphList>()).get();
    if (!services_.Settings)
        services_.Settings = (ownSettings_ = std::make_unique<TFileSettingsStore>()).get();
    if (!services_.Hooks)
        services_.Hooks = (ownHooks_ = std::make_unique<TShellHooks>()).get();
    if (!services_.Windows)
        services_.Windows = (ownWindows_ = std::make_unique<TShellWindows>()).get();

    // Lifecycle and sampler must exist before TntFormCreate runs: it hands the sampler its
    // database folder and connects the session manager's request to the lifecycle.
    lifecycle_ = std::make_unique<TMainLifecycle>(State, *this, *services_.Session, *services_.Env,
                                                  *services_.Graphs, *services_.Settings, *services_.Hooks);
    lifecycle_->SetWindowHandle(handle_);
    sampler_ = std::make_unique<TGraphSampler>(*services_.Session, *services_.Graphs);
    sampler_->SetReplyWindow(handle_);

    // Both global pointers are set before TntFormCreate, so that code called from there, such as
    // the services that ApplyOptions uses, can already reach the window.
    fMain = this;
    MainHostInstance() = this;
    TntFormCreate(args);
}

TfMain::~TfMain()
{
    // The MDI area outlives this destructor's body and tells of every page it
    // drops while it is taken down; by then this is no TfMain any more.
    if (MdiArea)
        QObject::disconnect(MdiArea, nullptr, this, nullptr);
    // The notifier is program-wide and outlives the window. The base class would cut the
    // connection too, but only after State and the services are gone, and AfterLanguageSwitch uses
    // both.
    if (languageListener_)
        QObject::disconnect(&cv::LocalizerNotifier::instance(), nullptr, this, nullptr);
    // Each global is cleared only if it still points to this window; a window made later that has
    // set them to itself keeps them.
    if (MainHostInstance() == this)
        MainHostInstance() = nullptr;
    if (fMain == this)
        fMain = nullptr;
}

// The order of the steps counts. The widgets come first, because the language and option steps
// work on them; the switches come before the folders that are made from them; the folders come
// before the language setting, the wallpaper and the graph definitions, which are looked for
// there.
void TfMain::TntFormCreate(const QStringList &args)
{
    setObjectName(QStringLiteral("fMain"));
    // The trailing blank separates the name from the version that is appended below: "Corvalin "
    // and "7.1.7" become "Corvalin 7.1.7".
    setWindowTitle(QStringLiteral("Corvalin "));
    State.UntitledCount = 0;

    MdiArea = new TMdiClient(this);
    MdiArea->setObjectName(QStringLiteral("MdiArea"));
    setCentralWidget(MdiArea);
    connect(MdiArea, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow *sub) { MergeChildMenus(sub); });
    buildMenus();
    buildToolbar();
    buildStatusBar();
    buildDiagBox();

    // Switches, then the folders.
    State.Switches = ParseCommandLine(args);
    // True when the command line names no users folder; EnsureProfileFolders is told which of the
    // two cases it has.
    const bool defaultUsers = State.Switches.UsersFolder.isEmpty();
    // An automatic run never waits on a message box.
    if (State.Switches.AutoMode)
        cv::SetUnattended(true);
    State.Folders = MakeMainFolders(cv::ProgramFolder(), State.Switches);

    // Interface language of the profile.
    ReadLanguageSetting(State.Folders.UserFolder + QStringLiteral("Corvalin.ini"));
    cv::FillLanguageMenu(mmiLanguage);
    cv::LocalizeForm(this);
    // The signal's number is not used: AfterLanguageSwitch asks the localizer for the current
    // language itself.
    connect(&cv::LocalizerNotifier::instance(), &cv::LocalizerNotifier::languageChanged, this,
            [this](int) { AfterLanguageSwitch(); });
    languageListener_ = 1;

    // Appended after LocalizeForm, so that the translation meets the plain design caption and not
    // one with a version number in it.
    setWindowTitle(windowTitle() + QString::fromUtf16(ProgramVersion));

    const QString wallpaper = cv::FindFileNoCase(State.Folders.ExeFolder, QStringLiteral("System/WPaper.bmp"));
    MdiArea->WallPaper = QPixmap(wallpaper); // a missing or broken picture leaves the area empty

    // The two failures are treated differently: without the system folder the start goes on with a
    // warning in the log, while a missing profile folder is shown to the user and ends the program
    // through ShowFolderError.
    QString failed;
    if (!EnsureSystemFolder(State.Folders))
        qWarning("cannot make the folder %s", qUtf8Printable(State.Folders.SystemFolder));
    if (!EnsureProfileFolders(State.Folders, defaultUsers, &failed))
        ShowFolderError(failed);

    services_.Graphs->SetDefinitionsFile(State.Folders.DatabaseFolder + QStringLiteral("Graphics.def"));
    sampler_->SetDatabaseFolder(State.Folders.DatabaseFolder);
    cvshell::SetHelpFile(SelectHelpFile(State.Folders.ExeFolder, cv::Localizer::instance().currentLanguage()));

    // OpenEnabled follows 100 ms after creation.
    Timer1 = cv::MakeTimer(
        [this] {
            // The handler stops its own timer, so each start gives one shot. Open1Click starts it
            // again after every open, and this same handler then lifts the block.
            State.OpenEnabled = true;
            Timer1->stop();
        },
        true);
    Timer1->start(kOpenBlockMs);
    // Only made here; SetLineMonitoring starts and stops it together with the diagnostics box.
    lineTimer_ = cv::MakeTimer([this] { pollLineStates(); });

    // The session manager asks for the data at a checkpoint as well as at
    // the log-out, and says nothing of which it is: the data is written and
    // the program runs on. The end of the session comes as a stop signal.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &) {
        // Once a stop has begun, FinishStop does the saving, and after the close there is nothing
        // left to write, so a checkpoint is skipped in both cases.
        if (!closed_ && !stopping_)
            lifecycle_->Checkpoint();
    });

    // Brings menu checks and panels in line with the default settings. ApplyLoadedSettings calls
    // ApplyOptions again for the values that State holds by then.
    ApplyOptions();
    refreshCommandStates();
    resize(900, 640);
}

// The first stop counts and later ones return at once. The saving is not done here but in
// FinishStop, which is handed on as the last callback; the callback before it reports whether a
// close query is still running.
void TfMain::StopFromOutside(int signalNumber)
{
    if (closed_ || stopping_)
        return;
    // Set before the unwinding starts: from here on closeEvent refuses to close, so a dialog or
    // click that asks for it meanwhile cannot start a second save.
    stopping_ = true;
    // A close that is saving runs to its end first.
    new cv::StopUnwind(this, signalNumber, [this] { return State.InCloseQuery; }, [this] { FinishStop(); });
}

void TfMain::FinishStop()
{
    if (closed_)
        return;
    if (State.InCloseQuery) {
        // Still saving after the unwinding's last moment (or asking, should
        // that close be refused): the stop saves once that close is over,
        // unless it ended the program.
        QTimer::singleShot(kStopRetryMs, this, [this] { FinishStop(); });
        // stopping_ stays set during the wait, so closeEvent keeps refusing new closes. The timer
        // has the window as its context and is dropped if the window is destroyed first. If the
        // running close goes through, closed_ is set and the next look ends at the first test.
        return;
    }
    // A close asked for from here on finds the window closed: the run is
    // saved once, here.
    lifecycle_->StopFromOutside();
    lifecycle_->Close();
    // Must be set before close(). closeEvent then accepts at once without asking or saving; with
    // closed_ still false it would see stopping_ and ignore the event, and the window would stay.
    // That early branch does not emit Closed(), so it is emitted here.
    closed_ = true;
    close();
    Q_EMIT Closed();
}

// Runs while the window is still being constructed. The close is queued after the message and not
// before it, because a message box can run an event loop of its own, which would deliver the close
// in the middle of construction.
void TfMain::ShowFolderError(const QString &name)
{
    cv::ShowMessage(cv::MsgKind::Error,
                    cv::LoadStr(shellstr::FolderPrefix) + name + cv::LoadStr(shellstr::FolderNotCreated), cv::Btn::Ok,
                    0, cv::LoadStr(shellstr::ErrorCaption));
    // As the Exit command, once the window runs.
    QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
}

// Looks through actions_ for the exact object name, and gives null when there is none. Callers in
// this class use the result without a test, so a name they ask for must be one that buildMenus
// puts in the list. The Language menu and the separators are not in it.
QAction *TfMain::action(const QString &name) const
{
    for (QAction *a : actions_)
        if (a->objectName() == name)
            return a;
    return nullptr;
}

// The object names given here are keys, not decoration: action(), kProvided and MergeChildMenus
// find menus and items by them. Renaming one means changing it in all those places.
void TfMain::buildMenus()
{
    QMenuBar *bar = menuBar();
    bar->setObjectName(QStringLiteral("TntMainMenu1"));
    // The name goes on the menu as well as on its action. MergeChildMenus compares the names of
    // the menus to find the main menu that a child's menu replaces.
    auto menu = [&](const char *name, const char *caption, int help) {
        QMenu *m = bar->addMenu(QString::fromUtf8(caption));
        m->setObjectName(QLatin1StringView(name));
        m->menuAction()->setObjectName(QLatin1StringView(name));
        m->setProperty("helpContext", help);
        return m;
    };
    // With a null fn the action is left unconnected, so that the caller can connect it in its own
    // way, as is done for "Diag" and "AutoCheckforUpdates". Each item enters actions_, through
    // which refreshCommandStates enables and disables it.
    auto item = [&](QMenu *m, const char *name, const char *caption, int help, const QKeySequence &key,
                    std::function<void()> fn) {
        QAction *a = m->addAction(QString::fromUtf8(caption));
        a->setObjectName(QLatin1StringView(name));
        a->setProperty("helpContext", help);
        if (!key.isEmpty())
            a->setShortcut(key);
        if (fn)
            connect(a, &QAction::triggered, this, [fn] { fn(); });
        actions_ << a;
        return a;
    };
    auto sep = [&](QMenu *m, const char *name) { m->addSeparator()->setObjectName(QLatin1StringView(name)); };
    // Makes a click handler for a command. The command is captured by value, since the handler
    // lives on after buildMenus has returned, and the window service is looked up at the click.
    auto run = [this](TShellCommand c) { return [this, c] { services_.Windows->Run(c, this); }; };

    QMenu *corvalin = menu("Corvalin", "&Corvalin", 1);
    QAction *diag = item(corvalin, "Diag", "Diagnose", 0, {}, nullptr);
    diag->setCheckable(true);
    // Qt changes the check mark before it emits triggered, so DiagClick can read the new state
    // from the action.
    connect(diag, &QAction::triggered, this, [this] { DiagClick(); });
    // Hidden until ApplyLoadedSettings finds the diagnose setting on.
    diag->setVisible(false);
    item(corvalin, "IdStrings", "ID-Strings", 0, {}, run(TShellCommand::IdStrings));
    sep(corvalin, "N1");
    mmiLanguage = corvalin->addMenu(QStringLiteral("Language"));
    mmiLanguage->setObjectName(QStringLiteral("mmiLanguage"));
    mmiLanguage->menuAction()->setObjectName(QStringLiteral("mmiLanguage"));
    mmiLanguage->setProperty("helpContext", 2);
    item(corvalin, "PreLangDepFiles", "Application Languages...", 6, {}, run(TShellCommand::AppLanguages));
    item(corvalin, "UpdateAfdfiles1", "Update Application Files...", 3, {}, run(TShellCommand::UpdateAppFiles));
    sep(corvalin, "N2");
    item(corvalin, "Ophalenbuffers1", "Get Data-Buffers", 4, QKeySequence(QStringLiteral("Ctrl+D")),
         [this] { Ophalenbuffers1Click(); });
    item(corvalin, "Afsluiten1", "Exit", 5, QKeySequence(QStringLiteral("Ctrl+X")), [this] { Afsluiten1Click(); });

    QMenu *dept = menu("Bestand1", "&Department", 20);
    item(dept, "Open1", "Open...", 21, QKeySequence(QStringLiteral("Ctrl+O")), [this] { Open1Click(); });
    auto *f2 = new QShortcut(QKeySequence(Qt::Key_F2), this);
    // The shortcut belongs to the window and not to a menu item, so refreshCommandStates does not
    // switch it off; it has to look at commandsEnabled_ itself.
    connect(f2, &QShortcut::activated, this, [this, dept] {
        if (commandsEnabled_)
            menuBar()->setActiveAction(dept->menuAction());
    });

    QMenu *page = menu("PrintPagina1", "&UserPage", 40);
    item(page, "Openen1", "&New", 41, {}, run(TShellCommand::NewUserPage));
    item(page, "Open2", "&Open", 42, QKeySequence(QStringLiteral("Ctrl+P")), run(TShellCommand::OpenUserPage));
    sep(page, "N3");
    item(page, "Instellingen2", "Settings...", 43, {}, run(TShellCommand::PrintSettings));

    QMenu *settings = menu("Instellingen1", "&Settings", 60);
    item(settings, "Wachtwoord1", "Password...", 61, {}, [this] { Wachtwoord1Click(); });
    item(settings, "Gebruikersnaam1", "User &Name...", 63, {}, [this] { Gebruikersnaam1Click(); });
    item(settings, "Databuffering1", "Data-Buffering...", 64, {}, [this] { Databuffering1Click(); });
    sep(settings, "N4");
    // Qt flips the check mark on a click by itself. The handler flips the setting, and
    // ApplyOptions then sets the mark from the setting, so the setting decides what is shown.
    // "Stilalarm1" and "BufferInfo1" work the same way.
    item(settings, "GeenOpstartPause1", "Skip Start Delay", 67, {}, [this] { GeenOpstartPause1Click(); })
        ->setCheckable(true);
    item(settings, "Stilalarm1", "Silent Alarm", 68, {}, [this] { Stilalarm1Click(); })->setCheckable(true);
    item(settings, "BufferInfo1", "Data-Buffers Loading Progress", 69, {}, [this] { BufferInfo1Click(); })
        ->setCheckable(true);

    QMenu *print = menu("Printen1", "&Print", 80);
    item(print, "Printerinstellingen1", "Settings...", 81, {}, run(TShellCommand::PrinterSetup));
    item(print, "PrintManager1", "Tasks...", 82, {}, run(TShellCommand::PrintManager));

    QMenu *graphs = menu("Graphs1", "&Graphs", 90);
    item(graphs, "ShowGraphs1", "Start Graph Utility...", 91, {}, [this] { ShowGraphs1Click(); });
    item(graphs, "BackupDirectory1", "Backup Database Directory...", 92, {}, [this] { BackupDirectory1Click(); });
    item(graphs, "EditGraphs1", "Remove Registrations...", 93, {}, run(TShellCommand::EditGraphs));

    QMenu *windows = menu("Windows1", "&Window", 100);
    item(windows, "Trapsgewijs1", "&Cascade", 101, {}, [this] { MdiArea->cascadeSubWindows(); });
    item(windows, "Naastelkaar1", "Tile &Vertical", 102, {}, [this] {
        const auto list = MdiArea->subWindowList();
        const QRect r = MdiArea->viewport()->rect();
        const int n = int(list.size());
        // Left edges are computed from the full width, so rounding does not add up: 1000 pixels
        // and three windows give 0, 333 and 666, each 333 wide. Without windows the loop does not
        // run, and nothing is divided by zero.
        for (int i = 0; i < n; ++i) {
            // A maximized or minimized window must go back to normal first, or the new rectangle
            // would not be what it shows.
            list[i]->showNormal();
            list[i]->setGeometry(r.width() * i / n, 0, r.width() / n, r.height());
        }
    });
    item(windows, "Onderelkaar1", "Tile &Horizontal", 103, {}, [this] {
        const auto list = MdiArea->subWindowList();
        const QRect r = MdiArea->viewport()->rect();
        const int n = int(list.size());
        // The same division over the height: 700 pixels and three windows give tops at 0, 233 and
        // 466, each 233 high.
        for (int i = 0; i < n; ++i) {
            list[i]->showNormal();
            list[i]->setGeometry(0, r.height() * i / n, r.width(), r.height() / n);
        }
    });
    sep(windows, "N5");
    item(windows, "VolgendeVenster1", "&Next Window", 104, NextWindowKey(),
         [this] { MdiArea->activateNextSubWindow(); });
    item(windows, "VorigeVenster1", "&Previous Window", 105, QKeySequence(QStringLiteral("Ctrl+U")),
         [this] { MdiArea->activatePreviousSubWindow(); });
    sep(windows, "N6");
    item(windows, "Allemaalsluiten1", "Close &All", 106, {}, [this] {
        // Works on a copy of the list, because closing a window can take it out of the area's own
        // list. A window that refuses to close stays, and the others are still asked.
        const auto list = MdiArea->subWindowList();
        for (auto it = list.crbegin(); it != list.crend(); ++it)
            (*it)->close();
    });
    sep(windows, "N7");
    item(windows, "Pictogrammenschikken1", "Arange &Icons", 107, {}, [this] {
        // Sets the minimized windows side by side along the bottom edge. x advances by the width
        // of each one: three of 160 pixels land at 0, 160 and 320. Windows that are not minimized
        // are not moved and take no place in the row.
        int x = 0;
        const int bottom = MdiArea->viewport()->height();
        for (QMdiSubWindow *w : MdiArea->subWindowList()) {
            if (!w->isMinimized())
                continue;
            w->move(x, bottom - w->height());
            x += w->width();
        }
    });

    QMenu *help = menu("Help1", "&Help", 120);
    item(help, "HelpMenu", "Contents...", 121, {}, [this] { HelpMenuClick(); });
    sep(help, "N8");
    QAction *autoCheck = item(help, "AutoCheckforUpdates", "Automatically Check for Updates", 0, {}, nullptr);
    autoCheck->setCheckable(true);
    // Uses toggled and not triggered, so the setting follows the check mark however it changes.
    // When ApplyLoadedSettings sets the mark from the setting, this writes the same value back.
    connect(autoCheck, &QAction::toggled, this,
            [this](bool on) { State.Settings.Main.AutoCheckEnabled = on; });
    // The check mark on this item stands for a check in progress, not for an option:
    // CheckforUpdatesNowClick sets it, EndUpdateCheck clears it, and refreshCommandStates keeps
    // the item disabled while it is set.
    item(help, "CheckforUpdatesNow", "Check for Updates Now... ", 0, {}, [this] { CheckforUpdatesNowClick(); })
        ->setCheckable(true);
    sep(help, "N9");
    item(help, "About1", "About...", 122, {}, run(TShellCommand::About));

    // Actions that are not menu items.
    QAction *acOpen = new QAction(QStringLiteral("Open Department"), this);
    acOpen->setObjectName(QStringLiteral("acOpen"));
    acOpen->setToolTip(QStringLiteral("Open Department"));
    connect(acOpen, &QAction::triggered, this, [this] { Open1Click(); });
    // Though in no menu, these actions join the list so that action() finds them and
    // refreshCommandStates sets their state.
    actions_ << acOpen;
    QAction *acBackup = new QAction(QStringLiteral("Make Backup Database Directory"), this);
    acBackup->setObjectName(QStringLiteral("acBackup"));
    acBackup->setToolTip(QStringLiteral("Make Backup Database Directory"));
    connect(acBackup, &QAction::triggered, this, [this] { BackupDirectory1Click(); });
    actions_ << acBackup;
}

void TfMain::buildToolbar()
{
    auto *bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("Panel1"));
    bar->setMovable(false);
    bar->setFloatable(false);
    addToolBar(Qt::TopToolBarArea, bar);
    Panel1 = bar;
    auto button = [&](const char *name, const char *hint, QStyle::StandardPixmap icon, std::function<void()> fn) {
        auto *b = new QToolButton(bar);
        b->setObjectName(QLatin1StringView(name));
        b->setToolTip(QString::fromUtf8(hint));
        b->setAutoRaise(true);
        b->setIcon(style()->standardIcon(icon));
        connect(b, &QToolButton::clicked, this, [fn] { fn(); });
        bar->addWidget(b);
        return b;
    };
    // This button and the next one run through their action, which has a row in kProvided;
    // refreshCommandStates copies the action's enabled state to the button. The other buttons call
    // their handler directly and are disabled only together with the whole bar.
    SbOpen = button("SbOpen", "Open Department", QStyle::SP_DirOpenIcon, [this] { action(QStringLiteral("acOpen"))->trigger(); });
    SbPrintPagina = button("SbPrintPagina", "Open New User Page", QStyle::SP_FileIcon,
                           [this] { action(QStringLiteral("Openen1"))->trigger(); });
    SbOphalen = button("SbOphalen", "Get Data-Buffers", QStyle::SP_BrowserReload, [this] { Ophalenbuffers1Click(); });
    SbGraph = button("SbGraph", "Start Graph Utility", QStyle::SP_FileDialogContentsView, [this] { ShowGraphs1Click(); });
    bar->addSeparator();
    SbHelp = button("SbHelp", "Help", QStyle::SP_DialogHelpButton, [this] { SbHelpClick(); });
    SbHelpContents = button("SbHelpContents", "Help Contents", QStyle::SP_FileDialogInfoView, [this] { HelpMenuClick(); });
    bar->addSeparator();
    SbExit = button("SbExit", "Exit Corvalin", QStyle::SP_DialogCloseButton, [this] { Afsluiten1Click(); });
}

void TfMain::buildStatusBar()
{
    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("Panel2"));
    Panel2 = panel;
    auto *row = new QHBoxLayout(panel);
    row->setContentsMargins(2, 2, 2, 2);
    AlarmBox = makePanel(panel, "AlarmBox", 170);
    TimeoutBox = makePanel(panel, "TimeoutBox", 170);
    TijdBox = makePanel(panel, "TijdBox", 150);
    BufferPanel = makePanel(panel, "BufferPanel", 60);
    LEDbuffer = new QLabel(panel);
    LEDbuffer->setObjectName(QStringLiteral("LEDbuffer"));
    LEDbuffer->setFixedSize(14, 14);
    setLight(LEDbuffer, false, "lime");
    // The clock panel is left out and keeps the default text colour; no style is set for it later
    // either, since SetClockText changes only its text.
    for (QLabel *l : {AlarmBox, TimeoutBox, BufferPanel})
        l->setStyleSheet(panelStyle(TPanelColour::ButtonFace, "yellow"));
    row->addWidget(AlarmBox);
    row->addWidget(TimeoutBox);
    row->addWidget(TijdBox);
    row->addWidget(BufferPanel, 1);
    row->addWidget(LEDbuffer);
    row->addStretch(0);
    // Both start hidden. ApplyOptions then shows one of the two, the text or the light, according
    // to the setting.
    BufferPanel->hide();
    LEDbuffer->hide();
    // The status bar holds the panel alone, across the whole width.
    statusBar()->setSizeGripEnabled(false);
    statusBar()->addWidget(panel, 1);
}

void TfMain::buildDiagBox()
{
    // The viewport is the parent, so the box floats over the department windows' area, and its
    // position is counted from that area's top left corner.
    DiagBox = new QFrame(MdiArea->viewport());
    DiagBox->setObjectName(QStringLiteral("DiagBox"));
    DiagBox->setFrameStyle(QFrame::Panel | QFrame::Raised);
    DiagBox->setLineWidth(2);
    DiagBox->setAutoFillBackground(true);
    auto *grid = new QGridLayout(DiagBox);
    auto lights = new QHBoxLayout;
    auto light = [&](const char *name, const char *caption) {
        auto *box = new QVBoxLayout;
        auto *l = new QLabel(DiagBox);
        l->setObjectName(QLatin1StringView(name));
        l->setFixedSize(12, 12);
        setLight(l, false, "lime");
        auto *c = new QLabel(QString::fromUtf8(caption), DiagBox);
        QFont f = c->font();
        f.setBold(true);
        c->setFont(f);
        box->addWidget(l, 0, Qt::AlignHCenter);
        box->addWidget(c, 0, Qt::AlignHCenter);
        lights->addLayout(box);
        return l;
    };
    SL_CTS = light("SL_CTS", "CTS");
    SL_DSR = light("SL_DSR", "DSR");
    SL_Tx = light("SL_Tx", "TxD");
    SL_Rx = light("SL_Rx", "RxD");
    SL_DCD = light("SL_DCD", "DCD");
    SL_Error = light("SL_Error", "ERR");
    grid->addLayout(lights, 0, 0, 1, 2);
    int row = 1;
    auto counter = [&](const char *name, const char *caption) {
        grid->addWidget(new QLabel(QString::fromUtf8(caption), DiagBox), row, 0);
        auto *v = new QLabel(QStringLiteral("0"), DiagBox);
        v->setObjectName(QLatin1StringView(name));
        v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(v, row, 1);
        ++row;
        return v;
    };
    LbTransmit = counter("LbTransmit", "Transmits:");
    LbTimeout = counter("LbTimeout", "Timeouts:");
    LbInit = counter("LbInit", "Inits:");
    LbAbort = counter("LbAbort", "Aborts:");
    LbNak = counter("LbNak", "NAK Timeouts:");
    LbRxOverflow = counter("LbRxOverflow", "Reciever Overflows:");
    LbCRC = counter("LbCRC", "CRC Errors:");
    LbParity = counter("LbParity", "Parity Errors:");
    LbOverrun = counter("LbOverrun", "Overrun Errors:");
    LbFraming = counter("LbFraming", "Framing Errors:");
    auto *line = new QFrame(DiagBox);
    line->setFrameShape(QFrame::HLine);
    grid->addWidget(line, row++, 0, 1, 2);
    LbTOCount = counter("LbTOCount", "Try Counts:");
    PnStat = new QLabel(DiagBox);
    PnStat->setObjectName(QStringLiteral("PnStat"));
    PnStat->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    grid->addWidget(PnStat, row, 0, 1, 2);
    // No outer layout sizes the box, so it must be fitted to its contents here, after the last
    // widget has been added.
    DiagBox->adjustSize();
    DiagBox->move(8, 8);
    DiagBox->hide();
    // A mouse press on a label reaches that label first, so the filter goes on the children as
    // well and the box can be dragged by any spot. This has to come last, since findChildren finds
    // only widgets that exist already.
    DiagBox->installEventFilter(this);
    for (QWidget *w : DiagBox->findChildren<QWidget *>())
        w->installEventFilter(this);
}

// Drags the diagnostics box with the left button. The press stores the point within the pressed
// widget, and Qt sends the following moves to that same widget until the release. Events used for
// the drag are consumed; other buttons and moves without a drag go on to the base class.
bool TfMain::eventFilter(QObject *watched, QEvent *event)
{
    auto *w = qobject_cast<QWidget *>(watched);
    if (w && (w == DiagBox || DiagBox->isAncestorOf(w))) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto *me = static_cast<QMouseEvent *>(event);
            if (me->button() == Qt::LeftButton) {
                DiagDragging = true;
                DiagDragX = me->position().toPoint().x();
                DiagDragY = me->position().toPoint().y();
                w->setCursor(Qt::SizeAllCursor);
                return true;
            }
            break;
        }
        case QEvent::MouseMove:
            if (DiagDragging) {
                auto *me = static_cast<QMouseEvent *>(event);
                const QPoint p = me->position().toPoint();
                // The widget moves along with the box, so after each step the pointer is back over
                // the stored point, and that point need not be updated. With a press at x = 5, the
                // box at 8 and a move to 25, the box goes to 8 + 25 - 5 = 28. The lower limit of 0
                // keeps its corner from leaving the area at the left or top.
                DiagBox->move(qMax(0, DiagBox->x() + p.x() - DiagDragX), qMax(0, DiagBox->y() + p.y() - DiagDragY));
                return true;
            }
            break;
        case QEvent::MouseButtonRelease:
            if (DiagDragging) {
                DiagDragging = false;
                w->unsetCursor();
                return true;
            }
            break;
        default:
            break;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// Runs on each change of the active sub-window. It first undoes the previous merge from merged_
// and then merges the menus of the new child, so two merges never lie on top of each other. With
// no active window, or a child without such a menu bar, only the undoing happens.
void TfMain::MergeChildMenus(QMdiSubWindow *sub)
{
    // Qt merges no menus: the active child's top menus (in its hidden menu
    // bar "TntMainMenu1") stand in for the main menus of the same name.
    for (const auto &[mainMenu, childMenu] : merged_) {
        // The pointers in merged_ become null when their action is deleted, as happens when a
        // child window has gone together with its menus. The main menu must be shown again even
        // then, so the two are tested separately.
        if (childMenu)
            menuBar()->removeAction(childMenu);
        if (mainMenu)
            mainMenu->setVisible(true);
    }
    merged_.clear();
    QWidget *child = sub ? sub->widget() : nullptr;
    QMenuBar *childBar = child ? child->findChild<QMenuBar *>(QStringLiteral("TntMainMenu1")) : nullptr;
    if (!childBar)
        return;
    for (QAction *childMenu : childBar->actions()) {
        if (!childMenu->menu())
            continue;
        QAction *mainMenu = nullptr;
        for (QAction *a : menuBar()->actions())
            if (a->menu() && a->menu()->objectName() == childMenu->menu()->objectName())
                mainMenu = a;
        // actions() gives a copy of the list, so inserting into the bar inside the loop does not
        // disturb the iteration.
        if (!mainMenu) {
            // A menu of its own goes before "Window".
            for (QAction *a : menuBar()->actions())
                if (a->menu() && a->menu()->objectName() == QStringLiteral("Windows1"))
                    menuBar()->insertAction(a, childMenu);
            // The empty first pointer records that no main menu was hidden for this one, so the
            // undoing only removes it.
            merged_.append(qMakePair(QPointer<QAction>(), QPointer<QAction>(childMenu)));
            continue;
        }
        // The child's menu goes in front of the main menu, which is then hidden, so it appears in
        // the same place on the bar.
        menuBar()->insertAction(mainMenu, childMenu);
        mainMenu->setVisible(false);
        merged_.append(qMakePair(QPointer<QAction>(mainMenu), QPointer<QAction>(childMenu)));
    }
}

// An action is enabled when commands are on as a whole, its command is provided if it has a row in
// kProvided, and it is not the update check while one runs. With commands on and no window for
// IdStrings, "IdStrings" goes grey while "Afsluiten1" stays usable. Call it again after a change
// to any of these inputs.
void TfMain::refreshCommandStates()
{
    for (QAction *a : actions_) {
        bool enabled = commandsEnabled_;
        const QByteArray name = a->objectName().toLatin1();
        for (const ProvidedItem &p : kProvided)
            if (name == p.name)
                enabled = enabled && services_.Windows->Provides(p.command);
        if (name == "CheckforUpdatesNow" && a->isChecked())
            enabled = false; // a check is running
        a->setEnabled(enabled);
    }
    // Disabling the bar as a whole also covers what is not in actions_, such as the Language menu
    // and the menus merged in from a child window.
    menuBar()->setEnabled(commandsEnabled_);
    Panel1->setEnabled(commandsEnabled_);
    SbOpen->setEnabled(action(QStringLiteral("acOpen"))->isEnabled());
    SbPrintPagina->setEnabled(action(QStringLiteral("Openen1"))->isEnabled());
}

void TfMain::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (shown_)
        return;
    // The window can be shown more than once, but the session start is asked for at the first show
    // only.
    shown_ = true;
    // Posted and not called, so that showing the window finishes before StartSession runs, which
    // may open a set-up dialog.
    cv::PostMessage(handle_, UM_STARTLINK, 0, 0);
    LayoutStatusBar();
}

void TfMain::closeEvent(QCloseEvent *event)
{
    // The run has already ended through CloseQuery, FinishStop or Terminate. The close is just let
    // through, with no question, no save and no second Closed().
    if (closed_) {
        event->accept();
        return;
    }
    if (stopping_) {
        // The stop saves and closes the window itself, once; a close asked
        // for meanwhile (the session's end, a cancelled set-up, a click on
        // the title bar during the save) would save a second time.
        event->ignore();
        return;
    }
    // CloseQuery decides whether the window may go, and Close does the ending only after a yes.
    // closed_ is set before Closed() is emitted, so a listener that calls close() again lands in
    // the first branch.
    if (lifecycle_->CloseQuery()) {
        lifecycle_->Close();
        closed_ = true;
        event->accept();
        Q_EMIT Closed();
    } else {
        event->ignore();
        // The session start that came while the question was up.
        if (std::exchange(startAfterQuestion_, false))
            cv::PostMessage(handle_, UM_STARTLINK, 0, 0);
    }
}

void TfMain::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    LayoutStatusBar();
}

// Returns 1 for the messages it knows, even when the window's state makes it do nothing with them,
// and 0 for others.
LRESULT TfMain::WndProc(UINT msg, WPARAM, LPARAM lParam)
{
    switch (msg) {
    case UM_STARTLINK:
        // Not while "Exit Corvalin?" is up (a close asked for before the
        // window was shown): the set-up would open on top of the question.
        if (State.InCloseQuery)
            startAfterQuestion_ = true;
        else if (!closed_ && !stopping_)
            lifecycle_->StartSession();
        return 1;
    case UM_MINUTETICK:
        if (!closed_) {
            // The schedule is handed over before every tick, so a change made in
            // Databuffering1Click counts from the next minute without a call of its own.
            sampler_->SetFetchSchedule(State.Settings.Main.DataBufferTimeIndex, State.Settings.Main.DataBufferStartTime);
            sampler_->MinuteTick();
        }
        return 1;
    case UM_GRAPHDATAREPLY:
        // lParam carries the address of the reply, so the sender must keep it alive until this
        // call returns; it is not deleted here. A null address stores nothing.
        if (lParam)
            sampler_->StoreReply(*reinterpret_cast<const cv::CVRxString *>(lParam));
        return 1;
    default:
        return 0;
    }
}

// --- TMainHost -------------------------------------------------------

void TfMain::SetClockText(const QString &text)
{
    TijdBox->setText(text);
}

void TfMain::SetAlarmBox(const QString &text, TPanelColour colour)
{
    AlarmBox->setText(text);
    AlarmBox->setStyleSheet(panelStyle(colour, "yellow"));
}

void TfMain::SetTimeoutBox(const QString &text, TPanelColour colour)
{
    TimeoutBox->setText(text);
    TimeoutBox->setStyleSheet(panelStyle(colour, "yellow"));
}

void TfMain::SetBufferPanel(const QString &text, TPanelColour colour)
{
    BufferPanel->setText(text);
    BufferPanel->setStyleSheet(panelStyle(colour, "yellow"));
}

void TfMain::SetBufferLed(bool lit)
{
    setLight(LEDbuffer, lit, "lime");
}

// Counting comes before the test on the diagnostics item, so the totals go on while the box is
// hidden and are complete when DiagClick shows it.
void TfMain::ShowLinkStatus(cv::TStatus status, int tryCount, int data)
{
    counters_.count(status, data);
    if (!action(QStringLiteral("Diag"))->isChecked())
        return;
    showCounters();
    LbTOCount->setText(TryCountText(tryCount));
    const QString text = LinkStatusText(status);
    // A null text means that the status has none of its own; the panel then keeps the last one.
    if (!text.isNull())
        PnStat->setText(text);
    // Draws at once instead of waiting for the event loop, so the box also follows while the
    // caller keeps the thread busy.
    DiagBox->repaint();
}

// Pairs each label with its counter. A new counter needs a row here and a label in buildDiagBox.
void TfMain::showCounters()
{
    using C = TDiagnosticsCounters;
    const std::pair<QLabel *, C::Counter> rows[] = {
        {LbTransmit, C::Transmits},   {LbTimeout, C::Timeouts},       {LbInit, C::Inits},
        {LbAbort, C::Aborts},         {LbNak, C::NakTimeouts},        {LbRxOverflow, C::RxOverflows},
        {LbCRC, C::CrcErrors},        {LbParity, C::ParityErrors},    {LbOverrun, C::OverrunErrors},
        {LbFraming, C::FramingErrors},
    };
    for (const auto &[label, c] : rows)
        label->setText(QString::number(counters_.value(c)));
}

void TfMain::SampleRequestLost()
{
    sampler_->LinkLost();
}

void TfMain::ApplyConnectionSettings(bool applyModemDevice)
{
    lifecycle_->ApplyConnectionSettings(applyModemDevice);
}

void TfMain::FatalMemoryError()
{
    lifecycle_->FatalMemoryError();
}

void TfMain::UpdateCaption()
{
    // The present title is the input, not the design text, so ComposeCaption gets its own earlier
    // result on the next call. Setting the title only on a difference avoids needless change
    // events.
    const QString c = ComposeCaption(windowTitle(), State.Settings.Main.UserName);
    if (c != windowTitle())
        setWindowTitle(c);
}

void TfMain::EndUpdateCheck()
{
    QAction *a = action(QStringLiteral("CheckforUpdatesNow"));
    // The mark must be cleared before the refresh, which keeps the item disabled as long as it is
    // checked.
    a->setChecked(false);
    refreshCommandStates();
}

// --- TMainUi ---------------------------------------------------------

void TfMain::CloseMainWindow()
{
    close();
}

void TfMain::SetCommandsEnabled(bool on)
{
    commandsEnabled_ = on;
    refreshCommandStates();
}

void TfMain::LayoutStatusBar()
{
    // The panel row lays itself out: the buffer text takes the width that
    // is left, the light sits at the right end and never over the clock.
    if (Panel2)
        Panel2->updateGeometry();
}

void TfMain::ApplyLoadedSettings()
{
    const TShellSettings &s = State.Settings;
    action(QStringLiteral("Diag"))->setVisible(s.Diag.Diagnose);
    action(QStringLiteral("IdStrings"))->setVisible(s.Diag.IdStrings);
    // The separator is not in actions_ and has to be looked up by name among the menu bar's
    // children. It is shown only if at least one of the two items above it is, so the menu does
    // not begin with a bare line.
    for (QAction *a : menuBar()->findChildren<QAction *>(QStringLiteral("N1")))
        a->setVisible(s.Diag.Diagnose || s.Diag.IdStrings);
    action(QStringLiteral("AutoCheckforUpdates"))->setChecked(s.Main.AutoCheckEnabled);
    ApplyOptions();
    UpdateCaption();
    // State first, then the bounds one after the other.
    const TWindowBounds &b = s.Main.Window;
    // A width or height of zero or less counts as no stored bounds, and the window keeps the size
    // it was created with.
    if (b.Width > 0 && b.Height > 0)
        setGeometry(b.Left, b.Top, b.Width, b.Height);
    // Uses the codes that CaptureWindowBounds writes: 2 for maximized, 1 for minimized; another
    // value leaves the window normal. The rectangle is set before, so that it is the one to return
    // to from the maximized state.
    if (b.State == 2)
        setWindowState(Qt::WindowMaximized);
    else if (b.State == 1)
        setWindowState(Qt::WindowMinimized);
}

void TfMain::CaptureWindowBounds(TWindowBounds &b)
{
    b.State = isMaximized() ? 2 : isMinimized() ? 1 : 0;
    // Stores the rectangle the window has when it is neither maximized nor minimized, with the
    // state kept apart. A window maximized from 900 by 640 is thus stored as 900 by 640 with state
    // 2, and un-maximizing it in the next run gives that size back.
    const QRect r = normalGeometry().isValid() ? normalGeometry() : geometry();
    b.Top = r.top();
    b.Left = r.left();
    b.Width = r.width();
    b.Height = r.height();
}

// shutdown goes in as the tick the dialog starts with and comes back as the user left it,
// whichever way the dialog ended. The call returns only when the dialog has closed.
TAutoCloseResult TfMain::RunAutoClose(bool &shutdown, bool buffersReady)
{
    auto *dlg = new TfAutoClose(this);
    autoClose_ = dlg;
    dlg->CbShutDown->setChecked(shutdown);
    dlg->AutoOutputDone = [this] { return services_.Hooks->AutoOutputDone(); };
    dlg->AutoOutputFailures = [this] { return services_.Hooks->AutoOutputFailures(); };
    // The session learns the dialog's handle before exec() and is told of its end before the
    // dialog is deleted, so the shared state holds no handle of a dialog that is gone.
    State.AutoCloseDialog = dlg->Handle();
    services_.Session->SyncMainState(State);
    // The read-out may have ended while the automatic output started, before
    // the dialog existed to hear of it: then it is not waited for.
    dlg->BuffersReady = buffersReady || !services_.Session->BufferReadPending();
    int r = dlg->exec();
    // A stop from outside ends the automatic run as Abort does.
    if (stopping_)
        r = TfAutoClose::ResultAbort;
    shutdown = dlg->CbShutDown->isChecked();
    State.AutoCloseDialog = 0;
    services_.Session->SyncMainState(State);
    delete dlg;
    switch (r) {
    case TfAutoClose::ResultOk:
        return TAutoCloseResult::Ok;
    case TfAutoClose::ResultAbort:
        return TAutoCloseResult::Abort;
    // Closing the dialog in any way other than with its Ok or Abort result counts as a cancel.
    default:
        return TAutoCloseResult::Cancel;
    }
}

void TfMain::SetLineMonitoring(bool on)
{
    lineMonitoring_ = on;
    if (on) {
        // Reads the lines once straight away; otherwise the lights would show their old state
        // until the first tick, 100 ms later.
        pollLineStates();
        lineTimer_->start(kLineStatePollMs);
    } else {
        lineTimer_->stop();
    }
}

void TfMain::pollLineStates()
{
    const TLineStates s = services_.Session->LineStates();
    setLight(SL_CTS, s.CTS, "lime");
    setLight(SL_DSR, s.DSR, "lime");
    setLight(SL_Tx, s.Tx, "lime");
    setLight(SL_Rx, s.Rx, "lime");
    setLight(SL_DCD, s.DCD, "lime");
    setLight(SL_Error, s.Error, "red");
}

void TfMain::Terminate()
{
    // With closed_ set, close() passes closeEvent without CloseQuery and without the lifecycle's
    // Close, and Closed() is not emitted. exit(0) then ends the event loop.
    closed_ = true;
    close();
    QCoreApplication::exit(0);
}

void TfMain::Beep()
{
    QApplication::beep();
}

// --- commands --------------------------------------------------------

void TfMain::Open1Click()
{
    if (!State.OpenEnabled || !services_.Windows->Provides(TShellCommand::OpenTerminal))
        return;
    services_.Windows->Run(TShellCommand::OpenTerminal, this);
    // The block begins when Run has returned, however long the opening took. A second click that
    // waited in the queue meanwhile then finds OpenEnabled false and is dropped.
    State.OpenEnabled = false;
    Timer1->start(kOpenBlockMs);
}

void TfMain::Ophalenbuffers1Click()
{
    RequestBufferFetch(services_.Graphs->First());
    services_.Session->StartBufferRead();
}

void TfMain::Afsluiten1Click()
{
    close();
}

void TfMain::DiagClick()
{
    const bool on = action(QStringLiteral("Diag"))->isChecked();
    DiagBox->setVisible(on);
    if (on) {
        // The department windows lie in the same viewport and could cover the box. The labels were
        // not updated while it was hidden, so the counts are filled in now.
        DiagBox->raise();
        showCounters();
    }
    SetLineMonitoring(on);
}

void TfMain::Wachtwoord1Click()
{
    // A null string ends the command, while an empty one is not the same and goes on to
    // BuildPasswordRequest, which may refuse it; nothing is sent then.
    const QString password = AskNewDevicePassword(*services_.Session);
    if (password.isNull())
        return;
    cv::CVTxString request;
    if (BuildPasswordRequest(password, request))
        services_.Session->SetPassword(request, {}, handle_, 0);
}

void TfMain::Gebruikersnaam1Click()
{
    // The dialog works on a copy, so the setting and the caption change only when it reports
    // success.
    QString name = State.Settings.Main.UserName;
    if (services_.Windows->RunUserNameDialog(this, name)) {
        State.Settings.Main.UserName = name;
        UpdateCaption();
    }
}

void TfMain::Databuffering1Click()
{
    // Copies again, so a cancelled dialog leaves both values as they were. The sampler gets new
    // ones at the next UM_MINUTETICK.
    int index = State.Settings.Main.DataBufferTimeIndex;
    int start = State.Settings.Main.DataBufferStartTime;
    if (services_.Windows->RunDataBufferDialog(this, index, start)) {
        State.Settings.Main.DataBufferTimeIndex = index;
        State.Settings.Main.DataBufferStartTime = start;
    }
}

void TfMain::GeenOpstartPause1Click()
{
    State.Settings.Main.SkipStartDelay = !State.Settings.Main.SkipStartDelay;
    ApplyOptions();
}

void TfMain::Stilalarm1Click()
{
    State.Settings.Main.SilentAlarm = !State.Settings.Main.SilentAlarm;
    ApplyOptions();
}

void TfMain::BufferInfo1Click()
{
    State.Settings.Main.BufferInfoTxt = !State.Settings.Main.BufferInfoTxt;
    ApplyOptions();
}

void TfMain::NoDispDec1Click()
{
    State.Settings.Main.NoDispDec = !State.Settings.Main.NoDispDec;
    ApplyOptions();
}

// The one place that spreads the options, so a handler changes its setting and then calls this.
// setChecked does not emit triggered, and therefore the click handlers do not run again and flip
// the setting back. The menus and status bar must have been built before.
void TfMain::ApplyOptions()
{
    const TShellMainSettings &m = State.Settings.Main;
    action(QStringLiteral("BufferInfo1"))->setChecked(m.BufferInfoTxt);
    action(QStringLiteral("GeenOpstartPause1"))->setChecked(m.SkipStartDelay);
    action(QStringLiteral("Stilalarm1"))->setChecked(m.SilentAlarm);
    services_.Windows->ApplyOptions(m);
    services_.Session->SyncMainState(State);
    // One of the two is visible at a time: the progress text with BufferInfoTxt on, the light with
    // it off.
    BufferPanel->setVisible(m.BufferInfoTxt);
    LEDbuffer->setVisible(!m.BufferInfoTxt);
}

void TfMain::ShowGraphs1Click()
{
    // The graph list and the language are put on disk before the other program starts, as its
    // arguments carry only the folders and the profile. If the language cannot be written, the
    // user is told and the program starts all the same.
    services_.Graphs->Save();
    QString error;
    if (!WriteLanguageSetting(State.Folders.UserFolder + QStringLiteral("Corvalin.ini"), &error))
        TellFileNotWritten(error);
    StartProgram(GraphViewerProgram(), GraphViewerArguments(State.Folders.UsersFolder, State.Folders.UserProfile));
}

void TfMain::BackupDirectory1Click()
{
    const QString folder = QFileDialog::getExistingDirectory(this, cv::LoadStr(shellstr::SelectBackupFolder),
                                                             State.Settings.Main.BackupPath);
    // An empty name means that the dialog was cancelled; the remembered path then stays as it was.
    if (folder.isEmpty())
        return;
    const TBackupResult r = BackupDatabaseFolder(State.Folders.DatabaseFolder, folder, [](const QString &name) {
        // Asked for a file that exists already. Any answer but Yes keeps the existing file, and No
        // is the preset button.
        return cv::ShowMessage(cv::MsgKind::Confirmation,
                               QStringLiteral("The file \"%1\" already exists. Replace it?").arg(name),
                               cv::Btn::Yes | cv::Btn::No, cv::Btn::No) == cv::Btn::Yes;
    });
    // Files that failed are gathered into one warning, a line for each. The chosen folder is
    // remembered even so and is where the dialog starts next time.
    if (!r.failed.isEmpty())
        cv::ShowMessage(cv::MsgKind::Warning, r.failed.join(QLatin1Char('\n')));
    State.Settings.Main.BackupPath = cv::WithSlash(folder);
}

void TfMain::CheckforUpdatesNowClick()
{
    QAction *a = action(QStringLiteral("CheckforUpdatesNow"));
    // Marked as running before the check starts: should it end within the call, EndUpdateCheck
    // clears the mark, while a mark set afterwards would remain and keep the item disabled.
    a->setChecked(true);
    a->setEnabled(false);
    services_.Hooks->CheckForUpdates(true);
}

void TfMain::SbHelpClick()
{
    cvshell::ShowHelpContext(kFormHelpContext);
}

void TfMain::HelpMenuClick()
{
    cvshell::ShowHelpKeyword(QStringLiteral("Contents"));
}

// The version is added only if the title does not end with it: "Corvalin " becomes "Corvalin
// 7.1.7", and a title that already has it is not given a second one. UpdateCaption comes after
// this, since it builds on the title as it stands.
void TfMain::AfterLanguageSwitch()
{
    // The form's caption was put back to its (translated) design text.
    if (!windowTitle().endsWith(QString::fromUtf16(ProgramVersion)))
        setWindowTitle(windowTitle() + QString::fromUtf16(ProgramVersion));
    UpdateCaption();
    services_.Windows->AfterLanguageSwitch();
    // The help file depends on the language, so it is chosen again after each switch, as at
    // start-up.
    cvshell::SetHelpFile(SelectHelpFile(State.Folders.ExeFolder, cv::Localizer::instance().currentLanguage()));
}

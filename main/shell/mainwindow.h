#pragma once
// TfMain: Corvalin's main window, the multiple-document frame with the
// menus, tool buttons, status bar and diagnostics panel. Its decisions live
// beside it: start and stop in TMainLifecycle, sampling in TGraphSampler,
// the counters in TDiagnosticsCounters.

#include "main/shell/diagnostics.h"
#include "main/shell/lifecycle.h"
#include "main/shell/mainhost.h"
#include "main/shell/sampling.h"

#include <QMainWindow>
#include <QMdiArea>
#include <QPixmap>
#include <QPointer>
#include <QStringList>

#include <memory>

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QMdiSubWindow;
class QToolButton;
class TfAutoClose;
class TGraphListAccess;
class TSessionHost;
class TStartupEnvironment;

// Later subsystems' windows and dialogs that the main window's commands open.
enum class TShellCommand {
    OpenTerminal,       // "Open..." (Department)
    NewUserPage,        // "&New" (UserPage)
    OpenUserPage,       // "&Open" (UserPage)
    PrintSettings,      // "Settings..." (UserPage)
    PrinterSetup,       // "Settings..." (Print)
    PrintManager,       // "Tasks..."
    EditGraphs,         // "Remove Registrations..."
    IdStrings,          // "ID-Strings"
    AppLanguages,       // "Application Languages..."
    UpdateAppFiles,     // "Update Application Files..."
    UserName,           // "User &Name..."
    DataBufferSettings, // "Data-Buffering..."
    CheckForUpdates,    // "Check for Updates Now... "
    About,              // "About..."
};

// Providers of those windows; a command whose provider is missing stays
// disabled.
class TShellWindows {
public:
    virtual ~TShellWindows() = default;
    virtual bool Provides(TShellCommand command) const { (void)command; return false; }
    // Shows the window of a command modally (or brings it up).
    virtual void Run(TShellCommand command, QWidget *owner) { (void)command, (void)owner; }
    // The user name dialog; true with the new name on OK.
    virtual bool RunUserNameDialog(QWidget *owner, QString &userName) { (void)owner, (void)userName; return false; }
    // The data-buffer settings dialog (interval index 0..7, start minute).
    virtual bool RunDataBufferDialog(QWidget *owner, int &timeIndex, int &startTime)
    {
        (void)owner, (void)timeIndex, (void)startTime;
        return false;
    }
    // The option check marks of every open terminal window follow the settings.
    virtual void ApplyOptions(const TShellMainSettings &settings) { (void)settings; }
    // After a language switch: the set-up form's, the about box's and the
    // user pages' own texts.
    virtual void AfterLanguageSwitch() {}
};

struct TMainServices {
    TSessionHost *Session = nullptr;
    TStartupEnvironment *Env = nullptr;
    TGraphListAccess *Graphs = nullptr;
    TSettingsStore *Settings = nullptr;
    TShellHooks *Hooks = nullptr;
    TShellWindows *Windows = nullptr;
};

// The client area: the children and the centred wallpaper.
class TMdiClient : public QMdiArea {
public:
    using QMdiArea::QMdiArea;
    QPixmap WallPaper;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool viewportEvent(QEvent *event) override;
};

class TfMain : public QMainWindow, public TMainHost, public TMainUi, public cv::MessageTarget {
    Q_OBJECT
public:
    // args: the program's arguments without the program name. Services left
    // null get defaults that stand for "not available".
    TfMain(const QStringList &args, const TMainServices &services, QWidget *parent = nullptr);
    ~TfMain() override;

    TMainShared State;
    TMainLifecycle &Lifecycle() { return *lifecycle_; }
    TGraphSampler &Sampler() { return *sampler_; }
    const TDiagnosticsCounters &Counters() const { return counters_; }

    // TMainHost
    TMainShared &Shared() override { return State; }
    HWND Handle() const override { return handle_; }
    void SetClockText(const QString &text) override;
    void SetAlarmBox(const QString &text, TPanelColour colour) override;
    void SetTimeoutBox(const QString &text, TPanelColour colour) override;
    void SetBufferPanel(const QString &text, TPanelColour colour) override;
    void SetBufferLed(bool lit) override;
    void ShowLinkStatus(cv::TStatus status, int tryCount, int data) override;
    void SampleRequestLost() override;
    void ApplyConnectionSettings(bool applyModemDevice) override;
    void FatalMemoryError() override;
    void UpdateCaption() override;
    void EndUpdateCheck() override;

    // TMainUi
    void CloseMainWindow() override;
    void SetCommandsEnabled(bool on) override;
    void LayoutStatusBar() override;
    void ApplyLoadedSettings() override;
    void CaptureWindowBounds(TWindowBounds &bounds) override;
    TAutoCloseResult RunAutoClose(bool &shutdown, bool buffersReady) override;
    void SetLineMonitoring(bool on) override;
    void Terminate() override;
    void Beep() override;

    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

    // Commands (the sender is not used).
    void Open1Click();
    void Ophalenbuffers1Click();
    void Afsluiten1Click();
    void DiagClick();
    void Wachtwoord1Click();
    void Gebruikersnaam1Click();
    void Databuffering1Click();
    void GeenOpstartPause1Click();
    void Stilalarm1Click();
    void BufferInfo1Click();
    void NoDispDec1Click();
    void ShowGraphs1Click();
    void BackupDirectory1Click();
    void CheckforUpdatesNowClick();
    void SbHelpClick();
    void HelpMenuClick();
    void AfterLanguageSwitch();
    void ApplyOptions();
    // A stop from outside (SIGTERM, SIGHUP, SIGINT): the program's own waits
    // end and report a failure, the open modal dialogs and boxes are closed
    // unanswered, then, back in the main loop (or after a few seconds
    // wherever the program waits), everything is saved once as Exit saves
    // it, without the question, and the program ends. A close asked for
    // meanwhile saves nothing; a close that was saving when the stop came
    // runs to its end first.
    void StopFromOutside(int signalNumber);
    bool Stopping() const { return stopping_; }

    // Controls, by their designed names.
    TMdiClient *MdiArea = nullptr;
    QWidget *Panel1 = nullptr;
    QWidget *Panel2 = nullptr;
    QLabel *AlarmBox = nullptr;
    QLabel *TimeoutBox = nullptr;
    QLabel *TijdBox = nullptr;
    QLabel *BufferPanel = nullptr;
    QLabel *LEDbuffer = nullptr;
    QFrame *DiagBox = nullptr;
    QLabel *SL_CTS = nullptr, *SL_DSR = nullptr, *SL_Tx = nullptr, *SL_Rx = nullptr, *SL_DCD = nullptr,
           *SL_Error = nullptr;
    QLabel *LbTransmit = nullptr, *LbTimeout = nullptr, *LbInit = nullptr, *LbAbort = nullptr, *LbNak = nullptr,
           *LbRxOverflow = nullptr, *LbCRC = nullptr, *LbParity = nullptr, *LbOverrun = nullptr,
           *LbFraming = nullptr, *LbTOCount = nullptr;
    QLabel *PnStat = nullptr;
    QMenu *mmiLanguage = nullptr;
    QAction *action(const QString &name) const;
    QToolButton *SbOpen = nullptr, *SbPrintPagina = nullptr, *SbOphalen = nullptr, *SbGraph = nullptr,
                *SbHelp = nullptr, *SbHelpContents = nullptr, *SbExit = nullptr;

Q_SIGNALS:
    // The close went through (saved and disconnected): the program ends.
    void Closed();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void TntFormCreate(const QStringList &args);
    void buildMenus();
    void buildToolbar();
    void buildStatusBar();
    void buildDiagBox();
    void refreshCommandStates();
    void showCounters();
    void pollLineStates();
    void ShowFolderError(const QString &name);
    void FinishStop();
    void MergeChildMenus(QMdiSubWindow *sub);

    // Defaults for services that were not given.
    std::unique_ptr<TSessionHost> ownSession_;
    std::unique_ptr<TStartupEnvironment> ownEnv_;
    std::unique_ptr<TGraphListAccess> ownGraphs_;
    std::unique_ptr<TSettingsStore> ownSettings_;
    std::unique_ptr<TShellHooks> ownHooks_;
    std::unique_ptr<TShellWindows> ownWindows_;
    TMainServices services_;

    cv::WindowHandle handle_;
    std::unique_ptr<TMainLifecycle> lifecycle_;
    std::unique_ptr<TGraphSampler> sampler_;
    TDiagnosticsCounters counters_;
    std::unique_ptr<cv::ITimer> Timer1;
    std::unique_ptr<cv::ITimer> lineTimer_;
    QPointer<TfAutoClose> autoClose_;
    QList<QAction *> actions_;
    // Main menus hidden while the active child's menu of the same name is shown.
    QList<QPair<QPointer<QAction>, QPointer<QAction>>> merged_;
    bool shown_ = false;
    bool closed_ = false;
    bool stopping_ = false;
    bool startAfterQuestion_ = false;
    bool commandsEnabled_ = true;
    bool lineMonitoring_ = false;
    int languageListener_ = 0;

    // Diagnostics panel drag.
    bool DiagDragging = false;
    int DiagDragX = 0;
    int DiagDragY = 0;
};

// The one main window while it exists.
inline TfMain *fMain = nullptr;

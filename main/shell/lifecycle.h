#pragma once
// Start and stop of Corvalin without widgets: the session start after the
// main window is shown, the connection kind, the automatic run, the close
// query and the fixed order of saving and disconnecting. The main window
// (TfMain) owns one and supplies its widget side through TMainUi; the other
// subsystems come in through small interfaces with harmless defaults.

#include "main/link/records.h"
#include "main/shell/mainstate.h"
#include "platform/clock.h"

#include <QString>
#include <QStringList>
#include <memory>

struct TGraphNode;
class TGraphListAccess;
class TSessionHost;
class TStartupEnvironment;

enum class TAutoCloseResult { Ok, Cancel, Abort };

// The main window's widget side, as start and stop use it.
class TMainUi {
public:
    virtual ~TMainUi() = default;
    // Asks the window to close; the close query (TMainLifecycle::CloseQuery) follows.
    virtual void CloseMainWindow() = 0;
    // Menus and tool buttons on or off (off while start-up waits in a nested loop).
    virtual void SetCommandsEnabled(bool on) = 0;
    virtual void LayoutStatusBar() = 0;
    // Menu items and window bounds that follow the loaded settings.
    virtual void ApplyLoadedSettings() = 0;
    // The window's state and bounds as they are now (defaults of the load,
    // values of the save).
    virtual void CaptureWindowBounds(TWindowBounds &bounds) { (void)bounds; }
    // Shows the automatic closing dialog modally; shutdown holds the box's
    // state before and after.
    virtual TAutoCloseResult RunAutoClose(bool &shutdown, bool buffersReady) = 0;
    // The diagnostics panel's line-state monitoring.
    virtual void SetLineMonitoring(bool on) = 0;
    // Ends the application at once (after a fatal error).
    virtual void Terminate() = 0;
    virtual void Beep() {}
};

// Windows and services of later subsystems. Each default does nothing.
class TShellHooks {
public:
    virtual ~TShellHooks() = default;
    // Reopens the windows recorded at the last exit.
    virtual void RestoreDesktop() {}
    // Closes every child window, recording them in "Desktop.set" unless noRecord.
    virtual void SaveDesktopWindows(bool noRecord) { (void)noRecord; }
    // Starts the automatic print, e-mail and export of the "AutoPrint" pages.
    virtual void StartAutoOutput() {}
    // No user page and no user page print job is open any more.
    virtual bool AutoOutputDone() { return true; }
    // What the automatic output could not do (one line each).
    virtual QStringList AutoOutputFailures() { return {}; }
    // The settings were loaded: the printing side takes its values (printer
    // choice, print queue window).
    virtual void SettingsLoaded(TMainShared &shared) { (void)shared; }
    // The printing side's current values into the settings (before the
    // load as its defaults, and before the save).
    virtual void CaptureSettings(TMainShared &shared) { (void)shared; }
    // Print jobs still queued at the close: asks (when ask) whether to abort
    // them; false keeps the program running. Then aborts them.
    virtual bool StopPrintJobs(bool ask) { (void)ask; return true; }
    // UM_CHECKUPDATE to the update form: posted (automatic) or sent (user).
    virtual void CheckForUpdates(bool userAsked) { (void)userAsked; }
    // Logs the user off after an automatic run with "-S".
    virtual void LogOff() {}
};

// The two settings files and "Modem.set".
class TSettingsStore {
public:
    virtual ~TSettingsStore() = default;
    virtual void Load(TMainShared &shared) { (void)shared; }
    virtual bool Save(const TMainShared &shared) { (void)shared; return true; }
};

// The real files: the profile's and the settings folder's "Corvalin.ini"
// and "Modem.set".
class TFileSettingsStore : public TSettingsStore {
public:
    void Load(TMainShared &shared) override;
    bool Save(const TMainShared &shared) override;
};

// [LANG] LangID of a profile ini file: read switches the localizer (the
// system's language when the file has none, English when no language file
// has it); write stores the localizer's current language.
void ReadLanguageSetting(const QString &iniPath);
bool WriteLanguageSetting(const QString &iniPath, QString *error = nullptr);
// Tells the user of a file that could not be written (the text names it).
void TellFileNotWritten(const QString &text);

// Caption: cut before the first "-" with the two characters in front of it,
// then "  -  " and the user name when one is set.
QString ComposeCaption(const QString &caption, const QString &userName);

// More than seven days since the last automatic check.
inline bool IsAutoUpdateCheckDue(int32_t lastAutoCheckDate, int32_t today)
{
    return static_cast<int64_t>(lastAutoCheckDate) + 7 < today;
}

// Data-buffer states at session start: a listed node that is off or on asks
// for a fetch when it registers (else on); a node not listed is off.
void SetSessionBufferStates(TGraphNode *first);
// "Get Data-Buffers": every registering node with buffering on asks for a fetch.
void RequestBufferFetch(TGraphNode *first);

// The device password change dialogue: the current password (when the
// controller has one, up to three tries), then the new one twice until both
// agree. The new password, or a null string when cancelled.
QString AskNewDevicePassword(TSessionHost &session);
// "PW" followed by the password as ANSI characters (at most 46).
bool BuildPasswordRequest(const QString &password, cv::CVTxString &request);

class TMainLifecycle {
public:
    TMainLifecycle(TMainShared &shared, TMainUi &ui, TSessionHost &session, TStartupEnvironment &env,
                   TGraphListAccess &graphs, TSettingsStore &settings, TShellHooks &hooks);
    ~TMainLifecycle();

    // Window handle that replies are routed to (the main window's).
    void SetWindowHandle(HWND wnd) { wnd_ = wnd; }

    // UM_STARTLINK: the session start. Runs once; commands are disabled
    // while it waits in the set-up form and the automatic closing dialog.
    void StartSession();
    bool Starting() const { return starting_; }

    // Steps of the start, public for the set-up form and tests.
    bool InitSession();
    void ApplyConnectionSettings(bool applyModemDevice);

    // OnCloseQuery: true when the window may close.
    bool CloseQuery();
    // The end of the Windows session: no question, nothing recorded.
    bool QueryEndSession();
    // A stop from outside (SIGTERM, SIGHUP, SIGINT): saved and disconnected
    // as Exit does, without its question and without any box waiting for an
    // answer; a close query asked for meanwhile is refused, and nothing is
    // saved while one runs (it saves). A stop that came before the windows
    // of the last run were all restored records none and keeps
    // "Desktop.set" and the saved page data as they are. Afterwards a close
    // only disconnects.
    void StopFromOutside();
    // The session manager's checkpoint: the graph definitions and the
    // settings are written; the program runs on.
    void Checkpoint();
    void SaveAndDisconnect();
    // OnClose: after the window has agreed to close.
    void Close();
    void FatalMemoryError();
    // The life cycle that a failed allocation of a request queue stops.
    static TMainLifecycle *&FatalStopTarget();

    // Hourly update check step (also once at session start).
    void UpdateCheckStep();
    bool UpdateTimerActive() const;

private:
    void CreateTrees();
    void RestoreDesktop();
    void SaveDesktop(bool noRecord);

    TMainShared &s_;
    TMainUi &ui_;
    TSessionHost &session_;
    TStartupEnvironment &env_;
    TGraphListAccess &graphs_;
    TSettingsStore &settings_;
    bool settingsTold_ = false; // the exit's settings save failed and said so
    TShellHooks &hooks_;
    HWND wnd_ = 0;
    bool started_ = false;
    bool starting_ = false;
    // A stop came before the windows of the last run were all back.
    bool restoreCut_ = false;
    std::unique_ptr<cv::ITimer> tmCheckUpd_;
};

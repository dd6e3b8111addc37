#pragma once
// The set-up form's work without its widgets: it owns the link and the three
// request queues, opens and closes the connection, runs the set-up dialogue
// with its countdown and time-out, asks for the device password, polls the
// running session and routes every reply of the link to the window or
// queue that asked for it. The form (ui/setupform.h) shows what it says;
// tests drive it directly.

#include "main/devicedesc/descmessages.h"
#include "main/link/corvcomm.h"
#include "main/link/rwstack.h"
#include "main/session/serverlink.h"
#include "main/session/sessionpoll.h"
#include "main/session/setupdialogue.h"
#include "main/session/setupstate.h"
#include "main/settings/settings.h"
#include "platform/clock.h"
#include "platform/winmsg.h"

#include <QObject>
#include <functional>
#include <memory>

class TDescriptionLoader;

namespace cv {

// What the session needs of the set-up form, the main window and the other
// forms. Every function has a harmless default, so tests implement only
// what they look at.
class SetupSessionUi {
public:
    virtual ~SetupSessionUi() = default;
    virtual void SetCaption(const QString &) {}   // progress caption (Voortgang)
    virtual void Repaint() {}
    virtual void SetSkipVisible(bool) {}           // SbSkip
    virtual void HideSettingsButton() {}           // SbInstelling (not shown again)
    // The set-up ended: the form's modal result (OK or Cancel).
    virtual void SetupFinished(bool /*ok*/) {}
    // The communication settings dialog, modal; showError: the stored
    // address or ID was refused. True for OK (the dialog has applied its
    // values).
    virtual bool ShowCommunicationSettings(bool /*showError*/) { return false; }
    // The main window applies the connection settings to the link.
    virtual void ApplyConnectionSettings(bool /*applyModem*/) {}
    // One showing of the password dialog; true for OK with the typed text.
    virtual bool ShowPasswordDialog(const QString & /*prompt*/, QString & /*text*/) { return false; }
    virtual void ShowControllerTime(TDateTime) {}  // TijdBox
    virtual void ShowAlarms(const TAlarmPanel &, const TAlarmPanel &) {}
    virtual void ShowLinkStatus(TStatus, uint8_t /*tryCount*/, uint16_t /*data*/) {}
    virtual void SetVersionText(const QString &) {} // about box
    virtual void Beep() {}
    virtual HWND MainWindowHandle() const { return 0; }
    virtual HWND PrintSetHandle() const { return 0; }
};

// The modem connection (dialling, hold countdown) plugs in here.
class ModemConnector {
public:
    virtual ~ModemConnector() = default;
    // Starts dialling; the connector calls SetupSession::ModemConnected or
    // ModemFailed later.
    virtual void Dial(TCorvComm &link, const TSetupSettings &settings) = 0;
    virtual void HangUp() = 0;
};

class SetupSession : public QObject, public SetupDialogueHost, public SessionPollHost, public MessageTarget {
    Q_OBJECT
public:
    enum class TimerRole { None, Countdown, SetupTimeout, Poll };

    // main: the main window's state, read through the run.
    explicit SetupSession(TMainWindowState &main, QObject *parent = nullptr);
    ~SetupSession() override;

    void SetUi(SetupSessionUi *ui) { ui_ = ui ? ui : &noUi_; }
    void SetDescriptionLoader(TDescriptionLoader *loader) { loader_ = loader; }
    void SetModemConnector(ModemConnector *modem) { modem_ = modem; }
    void SetBufferSettingsStep(BufferSettingsStep *step) { dialogue_.SetBufferStep(step); }
    // The data-buffer read-out's reply handler (storage-data slot).
    std::function<void(const CVRxString &, HWND, uint16_t)> OnOpslData;
    // Folder of the server link program (default: this program's folder).
    void SetServerLinkFolder(const QString &folder) { serverLinkFolder_ = folder; }

    // The connection settings (kind, serial device and speed, address,
    // account, modem, start options) have one owner: the settings object
    // that the settings files are read into and written from. The session,
    // the communication settings dialog and the link's set-up all work on
    // it; UseSettings points them at the program's object. Without one (a
    // session on its own, tests; null) the session has a default object of
    // its own.
    void UseSettings(TSettings *settings) { settings_ = settings ? settings : &ownSettings_; }
    TSettings &Settings() { return *settings_; }
    const TSettings &Settings() const { return *settings_; }

    // Shared state of the set-up form.
    TSetupState State;
    TModemRun ModemRun;
    TCorvComm &Link() { return *link_; }
    TRWStack &DataReadStack() { return *dataRead_; }
    TRWStack &DataWriteStack() { return *dataWrite_; }
    TRWStack &TextPrintStack() { return *textPrint_; }
    // Description problems end the set-up through this.
    DescriptionMessages &Messages() { return *messages_; }
    HWND Handle() const { return handle_; }
    const SetupDialogue &Dialogue() const { return dialogue_; }
    TMainWindowState &Main() { return main_; }

    // Form events.
    void FormShow();
    void SbInstellingClick(bool byUser);
    void SbSkipClick();
    void SbExitClick();
    void Timer2Timer();

    // Connection (opening by the kind the main window chose, closing).
    void Connect();
    void Disconnect();
    // Password prompt with the keep-alive running (also for the main
    // window's password change).
    bool AskPassword(const QString &prompt, QString &text);
    // Department names file of the connected controller.
    QString DeviceIniName() const;
    // The modem connector's outcome.
    void ModemConnected();
    void ModemFailed();

    // Why the last connection attempt failed, as the link reported it
    // (refused, no route, time-out, device busy, ...); empty while an attempt
    // runs or when none failed.
    const QString &FailureReason() const { return failure_; }

    int Countdown() const { return countdown_; }
    bool ConnectRefused() const { return connectRefused_; }
    TimerRole Timer1Role() const { return role_; }
    bool Timer1Active() const { return timer1_->isActive(); }
    bool KeepAliveActive() const { return timer2_->isActive(); }
    bool ServerLinkStarted() const { return serverLink_.Started(); }
    const ServerLinkProcess &ServerLink() const { return serverLink_; }
    bool Reconnecting() const { return reconnect_->isActive(); }
    // The link waits for CVServerLink to listen on its local port.
    bool WaitingForServerLink() const { return waitingForListener_; }
    int NextReconnectDelay() const { return backoff_.Peek(); }

    // MessageTarget: the set-up form's window takes no messages itself.
    LRESULT WndProc(UINT, WPARAM, LPARAM) override { return 0; }

private:
    // SetupDialogueHost
    void SendInit(const CVTxString &request) override;
    void ArmTimeout() override;
    void StopTimeout() override;
    // The set-up's progress; while the line is down the caption keeps saying why.
    void SetCaption(const QString &text) override
    {
        if (failure_.isEmpty())
            ui_->SetCaption(text);
    }
    void Finished(bool ok) override;
    void RequestPassword() override;
    void HideSetupButtons() override;
    void ShowControllerTime(TDateTime t) override { ui_->ShowControllerTime(t); }
    void SetVersionText(const QString &t) override { ui_->SetVersionText(t); }
    void LoadDescription(const QByteArray &shortName, const QByteArray &fullName, uint8_t deptNr,
                         uint8_t subDeptNr) override;
    void RefuseDepartmentName(const QByteArray &fullName) override;
    bool FirstDescriptionIsDvx85() override;
    bool GraphDefinitionsEmpty() override;
    void LoadGraphDefinitions() override;
    void WarnNoBufferSettings() override;
    void ShowInvalidClock() override;
    void Repaint() override { ui_->Repaint(); }
    // SessionPollHost
    void SendClockRequest(CVTxString &request) override;
    void SendAlarmRequest(CVTxString &request) override;
    void ShowAlarms(const TAlarmPanel &alarm, const TAlarmPanel &timeout) override
    {
        ui_->ShowAlarms(alarm, timeout);
    }
    void AnnounceMinute(bool toMainWindow) override;
    bool SessionStarted() const override { return main_.SessionStarted; }
    bool SilentAlarm() const override { return settings_->Main.SilentAlarm; }
    void Beep() override { ui_->Beep(); }

    void BindLink();
    void Timer1Timer();
    void StartTimer1(TimerRole role, int ms);
    void StartCountdown();
    void TimeoutPath();
    void StartSetupDialogue();
    bool StartServerLink();
    void StopServerLink();
    void ScheduleReconnect();
    void Reconnect();
    void RetryServerLinkConnect();
    void ServerLinkFailed(const QString &why);
    void ServerLinkRefused(int code);
    void RunPasswordCheck();

    void LinkStatus(TStatus status, uint8_t tryCount, uint16_t data);
    void LinkInitReady(const CVRxString &reply, HWND window, uint16_t runId);
    void LinkPaswordReady(const CVRxString &reply);
    void LinkWsConnect();
    void LinkWsDisconnect();
    void LinkWsError(int code);
    void LinkPortError(const QString &why);
    void Failed(const QString &why);

    TMainWindowState &main_;
    TSettings ownSettings_;
    TSettings *settings_ = &ownSettings_;
    SetupSessionUi noUi_;
    SetupSessionUi *ui_ = &noUi_;
    TDescriptionLoader *loader_ = nullptr;
    ModemConnector *modem_ = nullptr;
    std::unique_ptr<DescriptionMessages> messages_;
    HWND handle_ = 0;
    std::unique_ptr<TCorvComm> link_;
    std::unique_ptr<TRWStack> dataRead_, dataWrite_, textPrint_;
    SetupDialogue dialogue_;
    SessionPoll poll_;
    ServerLinkProcess serverLink_;
    QString serverLinkFolder_;
    std::unique_ptr<ITimer> timer1_, timer2_, reconnect_, listenRetry_;
    bool waitingForListener_ = false;
    int listenWaitedMs_ = 0;
    TimerRole role_ = TimerRole::None;
    ReconnectBackoff backoff_;
    QString failure_;
    int countdown_ = 5;
    bool connectRefused_ = false;
    bool setupRunning_ = false; // the set-up's status step is hooked (StatusHook)
    bool passwordPending_ = false;
    uint8_t connectedMode_ = 0;
};

} // namespace cv

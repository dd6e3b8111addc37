#include "main/session/setupsession.h"

#include "main/devicedesc/afd.h"
#include "main/devicedesc/loader.h"
#include "main/graphs/graphlist.h"
#include "main/link/convert.h"
#include "main/link/replychecks.h"
#include "main/session/passwordcheck.h"
#include "main/session/sessionstrings.h"
#include "main/settings/deptnames.h"
#include "platform/folders.h"
#include "platform/ansi.h"
#include "platform/msgservice.h"
#include "platform/resstrings.h"
#include "platform/serversettings.h"
#include "platform/usermessages.h"
#include "utils/shortstring.h"

#include <QMetaObject>

namespace cv {

namespace {

constexpr int kCountdownMs = 1000;
constexpr int kSetupTimeoutMs = 6000;
constexpr int kPollMs = 500;
constexpr int kKeepAliveMs = 15000;
// CVServerLink opens its local port only once it has started up (most of a
// second on a desktop, longer on a loaded one); until then the port refuses
// and the link tries again, for as long as the program runs, up to a bound.
constexpr int kListenRetryMs = 200;
constexpr int kListenWaitMs = 15000;
constexpr uint8_t kModeModem = 1, kModeNetwork = 2, kModeServer = 3;

QString WithNumber(QString text, int n) { return text.replace(QStringLiteral("%d"), QString::number(n)); }

} // namespace

SetupSession::SetupSession(TMainWindowState &main, QObject *parent)
    : QObject(parent), main_(main), dialogue_(State, *this), poll_(State, *this), serverLink_(this)
{
    RegisterSessionStrings();
    handle_ = AllocateHWnd(this);
    messages_ = std::make_unique<TranslateErrorBoxes>([this] { dialogue_.Cancel(); });
    link_ = std::make_unique<TCorvComm>(this);
    link_->setBaud(38400);
    link_->setComNumber(1);
    link_->setWsPort(QStringLiteral("51122"));
    dataRead_ = MakeDataReadStack(*link_);
    dataWrite_ = MakeDataWriteStack(*link_);
    textPrint_ = MakeTextPrintStack(*link_);
    timer1_ = MakeTimer([this] { Timer1Timer(); });
    timer2_ = MakeTimer([this] { Timer2Timer(); });
    reconnect_ = MakeTimer([this] { Reconnect(); }, true);
    listenRetry_ = MakeTimer([this] { RetryServerLinkConnect(); }, true);
    connect(&serverLink_, &ServerLinkProcess::relayRefused, this, [this](int code) { ServerLinkRefused(code); });
    BindLink();
}

SetupSession::~SetupSession()
{
    timer1_->stop();
    timer2_->stop();
    reconnect_->stop();
    listenRetry_->stop();
    link_->UnAktive();
    link_->setOpen(false);
    DeallocateHWnd(handle_);
}

// --- link events ---------------------------------------------------------------

void SetupSession::BindLink()
{
    TCorvComm &l = *link_;
    l.OnStatus = [this](TCorvComm *, TStatus s, uint8_t tries, uint16_t data) { LinkStatus(s, tries, data); };
    l.OnStringRecieved = [this](TCorvComm *, CVRxString &r, TProtocol p, TTranslateOptions o) {
        ConvertReply(r, p, o, ConvertContext{State.ControllerModel, main_.FactoryMode});
    };
    l.OnStringTransmit = [this](TCorvComm *link, CVTxString &r, TProtocol p, TTranslateOptions) {
        if (!ConvertRequest(r, p, ConvertContext{State.ControllerModel, main_.FactoryMode}))
            link->RefuseTransmit();
    };
    l.OnInitReady = [this](TCorvComm *, const CVRxString &r, HWND h, uint16_t id) { LinkInitReady(r, h, id); };
    l.OnAlarmReady = [this](TCorvComm *, const CVRxString &r, HWND, uint16_t) { poll_.AlarmReply(r); };
    l.OnRTClockReady = [this](TCorvComm *, const CVRxString &r, HWND, uint16_t) { poll_.ClockReply(r); };
    l.OnPaswordReady = [this](TCorvComm *, const CVRxString &r, HWND, uint16_t) { LinkPaswordReady(r); };
    l.OnDataReadReady = [this](TCorvComm *, const CVRxString &r, HWND h, uint16_t id) { dataRead_->Reply(r, h, id); };
    l.OnDataWriteReady = [this](TCorvComm *, const CVRxString &r, HWND h, uint16_t id) {
        dataWrite_->Reply(r, h, id);
    };
    l.OnTextPrintReady = [this](TCorvComm *, const CVRxString &r, HWND h, uint16_t id) {
        textPrint_->Reply(r, h, id);
    };
    auto route = [](UINT msg) {
        return [msg](TCorvComm *, const CVRxString &r, HWND h, uint16_t id) { SendReplyMessage(h, msg, id, r); };
    };
    l.OnPageReady = route(UM_PAGEREPLY);
    l.OnNameReady = route(UM_NAMEREPLY);
    l.OnGraphDataReady = route(UM_GRAPHDATAREPLY);
    l.OnOpslCtrlReady = route(UM_OPSLCTRLREPLY);
    l.OnOpslDataReady = [this](TCorvComm *, const CVRxString &r, HWND h, uint16_t id) {
        if (OnOpslData)
            OnOpslData(r, h, id);
    };
    l.OnWsConnect = [this](TCorvComm *) { LinkWsConnect(); };
    l.OnWsDisconnect = [this](TCorvComm *) { LinkWsDisconnect(); };
    l.OnWsError = [this](TCorvComm *, int code) { LinkWsError(code); };
    connect(&l, &CommPort::portError, this, [this](const QString &why) { LinkPortError(why); });
    // A device that opens again (freed by the program that held it) ends the failure.
    connect(&l, &CommPort::portOpen, this, [this] {
        if (!State.SessionActive)
            failure_.clear();
    });
}

void SetupSession::LinkStatus(TStatus status, uint8_t tryCount, uint16_t data)
{
    if (setupRunning_)
        dialogue_.LinkStatus(status);
    ui_->ShowLinkStatus(status, tryCount, data);
}

void SetupSession::LinkInitReady(const CVRxString &reply, HWND window, uint16_t runId)
{
    if (State.SessionActive) {
        // After set-up the slot serves the get-data dialog.
        SendReplyMessage(window, UM_INCREMENTREPLY, runId, reply);
        return;
    }
    dialogue_.InitReady(reply);
}

void SetupSession::LinkPaswordReady(const CVRxString &r)
{
    // The answer to the main window's password change ("PW") replaces the
    // stored device password; the second password is a setting. Any other
    // answer (the controller's error reply, or the link's when it got none)
    // leaves the old password valid.
    const bool taken = r.Length >= 6 && r.Data[0] == 'p' && r.Data[1] == 'w';
    if (taken)
        State.DevicePassword = fromAnsi(QByteArrayView(r.Data + 6, r.Length - 6));
    // Told once the link's event is over: the box waits for the user.
    QMetaObject::invokeMethod(
        this,
        [taken] {
            if (taken)
                ShowMessage(MsgKind::Information, LoadStr(50387), Btn::Ok, 0, LoadStr(49913));
            else
                ShowMessage(MsgKind::Error, LoadStr(50388), Btn::Ok, 0, LoadStr(49991));
        },
        Qt::QueuedConnection);
}

// --- form events and timers ----------------------------------------------------

void SetupSession::FormShow()
{
    setupRunning_ = true;
    if (Settings().Main.SkipStartDelay)
        SbInstellingClick(false);
    else
        StartCountdown();
}

void SetupSession::StartCountdown()
{
    countdown_ = 5;
    ui_->SetCaption(WithNumber(LoadStr(49931), countdown_));
    StartTimer1(TimerRole::Countdown, kCountdownMs);
}

void SetupSession::StartTimer1(TimerRole role, int ms)
{
    timer1_->stop();
    role_ = role;
    timer1_->start(ms);
}

void SetupSession::Timer1Timer()
{
    switch (role_) {
    case TimerRole::Countdown:
        if (--countdown_ > 0) {
            ui_->SetCaption(WithNumber(LoadStr(49931), countdown_));
        } else {
            timer1_->stop();
            SbInstellingClick(false);
        }
        break;
    case TimerRole::SetupTimeout:
        timer1_->stop();
        if (!State.SessionActive) {
            // What the link reported comes first; else the controller was silent.
            if (failure_.isEmpty())
                failure_ = LoadStr(50101);
            TimeoutPath();
        }
        break;
    case TimerRole::Poll:
        if (State.SessionActive)
            poll_.Tick();
        break;
    case TimerRole::None:
        timer1_->stop();
        break;
    }
}

void SetupSession::Timer2Timer() { link_->KeepAlive(); }

void SetupSession::SbInstellingClick(bool byUser)
{
    if (State.SessionActive)
        return;
    ArmTimeout();
    if (byUser)
        TimeoutPath();
    else
        Connect();
}

void SetupSession::SbSkipClick()
{
    timer1_->stop();
    countdown_ = 0;
    SbInstellingClick(false);
}

void SetupSession::SbExitClick() { dialogue_.Cancel(); }

void SetupSession::ArmTimeout()
{
    if (dialogue_.ended())
        return;
    StartTimer1(TimerRole::SetupTimeout, kSetupTimeoutMs);
}

void SetupSession::StopTimeout()
{
    if (role_ == TimerRole::SetupTimeout)
        timer1_->stop();
}

void SetupSession::TimeoutPath()
{
    timer1_->stop();
    dialogue_.Abort();
    Disconnect();
    const bool ok = ui_->ShowCommunicationSettings(connectRefused_);
    connectRefused_ = false;
    if (dialogue_.ended())
        return; // the user left the set-up meanwhile
    if (ok) {
        ui_->ApplyConnectionSettings(false);
        SbInstellingClick(false);
    } else {
        StartCountdown();
    }
}

// --- connection ------------------------------------------------------------------

void SetupSession::Connect()
{
    failure_.clear();
    ui_->SetSkipVisible(false);
    reconnect_->stop();
    connectedMode_ = Settings().Main.ComMode;
    TCorvComm &l = *link_;
    switch (connectedMode_) {
    case kModeModem:
        if (!modem_) {
            TimeoutPath();
            return;
        }
        l.setProtocol(cv70);
        l.setDeviceLayer(dlWin32);
        l.setAutoOpen(false);
        ui_->SetCaption(LoadStr(49798));
        // Dialling takes longer than the set-up time-out and the modem times
        // it itself; the time-out is armed again once the carrier is held.
        timer1_->stop();
        role_ = TimerRole::None;
        modem_->Dial(l, Settings().Setup);
        return;
    case kModeNetwork:
        if (!IsPrivateAddress(l.wsAddress())) {
            connectRefused_ = true;
            TimeoutPath();
            return;
        }
        l.setProtocol(cv71);
        l.setDeviceLayer(dlWinsock);
        l.setAutoOpen(false);
        ui_->SetCaption(LoadStr(49787));
        l.setOpen(true);
        return;
    case kModeServer:
        if (!IsDeviceIdText(Settings().Setup.ServerDeviceID)) {
            connectRefused_ = true;
            TimeoutPath();
            return;
        }
        if (IsPlaceholderHost(ServerLinkSettingsFor(main_.Acceptance, serverLinkFolder_).servName)) {
            // Nothing to connect to: the settings say which setting names the relay server.
            failure_ = UnsetServerText(ServerKind::Relay, ServerLinkIniFor(main_.Acceptance, serverLinkFolder_));
            TimeoutPath();
            return;
        }
        if (Settings().Setup.ServerUserName.isEmpty() ||
            (Settings().Setup.ServerPassword.isEmpty() && Settings().Setup.ServerPasswordStored.isEmpty())) {
            // CVServerLink refuses every connection without a full account.
            failure_ = QStringLiteral("No user name or password is set for the server account; enter them under "
                                      "\"Server access\".");
            TimeoutPath();
            return;
        }
        // The set-up time-out starts once CVServerLink has taken the
        // connection; until then the wait for its port has a bound of its
        // own, and a user typing the server password is not hurried.
        timer1_->stop();
        role_ = TimerRole::None;
        if (!StartServerLink()) {
            TimeoutPath();
            return;
        }
        l.setProtocol(cv71);
        l.setDeviceLayer(dlWinsock);
        l.setAutoOpen(false);
        ui_->SetCaption(LoadStr(49787));
        waitingForListener_ = true;
        listenWaitedMs_ = 0;
        l.setOpen(true);
        return;
    default:
        l.setProtocol(cv70);
        l.setDeviceLayer(dlWin32);
        l.setAutoOpen(true);
        l.Aktive();
        StartSetupDialogue();
        return;
    }
}

void SetupSession::StartSetupDialogue()
{
    dialogue_.SetPCNumber(Settings().Main.PCNumber);
    dialogue_.Start();
}

void SetupSession::ModemConnected()
{
    ArmTimeout();
    link_->Aktive();
    StartSetupDialogue();
}

void SetupSession::ModemFailed()
{
    ui_->SetCaption(LoadStr(49797));
    ui_->SetSkipVisible(true);
}

void SetupSession::Disconnect()
{
    timer1_->stop();
    role_ = TimerRole::None;
    timer2_->stop();
    reconnect_->stop();
    listenRetry_->stop();
    waitingForListener_ = false;
    State.SessionActive = false;
    link_->UnAktive();
    link_->setOpen(false);
    if (modem_)
        modem_->HangUp();
    StopServerLink();
    ui_->SetSkipVisible(true);
}

void SetupSession::LinkWsConnect()
{
    backoff_.Reset();
    reconnect_->stop();
    listenRetry_->stop();
    waitingForListener_ = false;
    if (State.SessionActive) {
        link_->Aktive();
        StartTimer1(TimerRole::Poll, kPollMs);
        return;
    }
    if (dialogue_.ended())
        return;
    ArmTimeout();
    link_->Aktive();
    StartSetupDialogue();
}

void SetupSession::LinkWsDisconnect()
{
    if (!State.SessionActive) {
        // The set-up time-out takes over; the settings then say why (the
        // server link, for one, closes when the relay refuses its login).
        if (failure_.isEmpty() && !dialogue_.ended())
            failure_ = LoadStr(50102);
        return;
    }
    timer1_->stop();
    link_->UnAktive();
    ScheduleReconnect();
}

void SetupSession::LinkWsError(int code)
{
    if (State.SessionActive) {
        // A reconnection that failed: try again later.
        if (!link_->isConnected()) {
            link_->UnAktive();
            link_->setOpen(false);
            ScheduleReconnect();
        }
        return;
    }
    if (waitingForListener_) {
        // CVServerLink has not opened its port yet: try again shortly.
        link_->setOpen(false);
        listenRetry_->start(kListenRetryMs);
        return;
    }
    QString text = WithNumber(LoadStr(49786), code);
    text.replace(QStringLiteral("%s"), CommPort::socketErrorText(code));
    Failed(text);
}

void SetupSession::LinkPortError(const QString &why)
{
    // A serial device that cannot be opened (missing, busy, no right to it)
    // or was lost; during the session the link's requests fail on their own.
    if (!State.SessionActive && !dialogue_.ended())
        Failed(why);
}

void SetupSession::Failed(const QString &why)
{
    failure_ = why;
    ui_->SetCaption(why);
    ui_->SetSkipVisible(true);
}

void SetupSession::ScheduleReconnect()
{
    if (reconnect_->isActive())
        return;
    reconnect_->start(backoff_.Next());
}

void SetupSession::Reconnect()
{
    if (!State.SessionActive)
        return;
    if (connectedMode_ == kModeServer && !serverLink_.Running()) {
        // The server link died: start it again for this attempt.
        if (!StartServerLink()) {
            ScheduleReconnect();
            return;
        }
    }
    link_->setOpen(true);
}

void SetupSession::RetryServerLinkConnect()
{
    if (!waitingForListener_ || State.SessionActive || dialogue_.ended())
        return;
    listenWaitedMs_ += kListenRetryMs;
    if (!serverLink_.Running()) {
        ServerLinkFailed(QStringLiteral("CVServerLink ended before it accepted the connection."));
        return;
    }
    if (listenWaitedMs_ >= kListenWaitMs) {
        ServerLinkFailed(QStringLiteral("CVServerLink did not accept the connection on %1 port %2 within %3 s.")
                             .arg(link_->wsAddress(), link_->wsPort())
                             .arg(kListenWaitMs / 1000));
        return;
    }
    link_->setOpen(true);
}

void SetupSession::ServerLinkFailed(const QString &why)
{
    waitingForListener_ = false;
    failure_ = why;
    ui_->SetCaption(why);
    TimeoutPath();
}

void SetupSession::ServerLinkRefused(int code)
{
    // CVServerLink closes the link's connection after the refusal (the
    // close may come first); the splash says why now, the communication
    // settings at the time-out.
    if (State.SessionActive || dialogue_.ended())
        return;
    Failed(RelayRefusalText(code));
}

bool SetupSession::StartServerLink()
{
    TSetupSettings &conn = Settings().Setup;
    // The stored password could not be opened with this user's key (it is
    // kept in the file as it is): the user gives it now, and it is stored
    // anew at the end of the run.
    if (conn.ServerPassword.isEmpty() && !conn.ServerPasswordStored.isEmpty()) {
        QString entered;
        if (ui_->ShowPasswordDialog(QStringLiteral("Password of the server account:"), entered) &&
            !entered.isEmpty()) {
            conn.ServerPassword = entered;
            conn.ServerPasswordStored.clear();
        }
    }
    ServerLinkCommand cmd;
    bool ok = BuildServerLinkCommand(conn.ServerUserName, conn.ServerDeviceID, conn.HoldTime, main_.Acceptance, cmd,
                                     serverLinkFolder_);
    if (ok)
        ok = serverLink_.Start(cmd, conn.ServerPassword);
    if (!ok)
        ShowMessage(MsgKind::Error, QStringLiteral("Unable to start CVServerLink"), Btn::Ok, 0, LoadStr(49991));
    return ok;
}

void SetupSession::StopServerLink() { serverLink_.Stop(); }

QString SetupSession::DeviceIniName() const
{
    return DeptNamesFile(main_.UserFolder,
                         QString::asprintf("%.2X.%.2X.%.2X.%.2X.%.2X.%.2X", State.ControllerId[0],
                                           State.ControllerId[1], State.ControllerId[2], State.ControllerId[3],
                                           State.ControllerId[4], State.ControllerId[5]));
}

// --- set-up dialogue host ------------------------------------------------------------

void SetupSession::SendInit(const CVTxString &request)
{
    CVTxString copy = request;
    link_->SetInit(copy, TTranslateOptions(), handle_, 0);
}

void SetupSession::Finished(bool ok)
{
    setupRunning_ = false;
    if (ok) {
        State.SessionActive = true;
        StartTimer1(TimerRole::Poll, kPollMs);
    } else {
        timer1_->stop();
        role_ = TimerRole::None;
    }
    ui_->SetupFinished(ok);
}

void SetupSession::RequestPassword()
{
    if (passwordPending_)
        return;
    passwordPending_ = true;
    // Not from inside the link's event: the prompt runs once the event is over.
    QMetaObject::invokeMethod(this, [this] { RunPasswordCheck(); }, Qt::QueuedConnection);
}

void SetupSession::RunPasswordCheck()
{
    passwordPending_ = false;
    if (dialogue_.phase() != SetupDialogue::Phase::AwaitingPassword)
        return;
    const bool passed = CheckDevicePassword(
        [this](const QString &prompt, QString &text) { return AskPassword(prompt, text); }, State.DevicePassword,
        Settings().Setup.AltPassword);
    dialogue_.PasswordChecked(passed);
}

bool SetupSession::AskPassword(const QString &prompt, QString &text)
{
    return AskPasswordLoop(
        [this](const QString &p, QString &t) {
            timer2_->start(kKeepAliveMs);
            const bool ok = ui_->ShowPasswordDialog(p, t);
            timer2_->stop();
            return ok;
        },
        prompt, text);
}

void SetupSession::HideSetupButtons()
{
    ui_->HideSettingsButton();
    ui_->SetSkipVisible(false);
}

void SetupSession::LoadDescription(const QByteArray &shortName, const QByteArray &fullName, uint8_t deptNr,
                                   uint8_t subDeptNr)
{
    if (loader_)
        loader_->LoadDescription(AnsiToSmall(shortName), AnsiToSmall(fullName), deptNr, subDeptNr);
}

void SetupSession::RefuseDepartmentName(const QByteArray &fullName)
{
    // Shown like a description that cannot be found; the name never
    // reaches a path.
    const WSmallString shown = WideToWSmall(SanitizeName(fromAnsi(fullName)));
    messages_->ShowTranslateError(adf::FileAccessError, shown, shown, 0, 0);
}

bool SetupSession::FirstDescriptionIsDvx85()
{
    const TAfd *first = GetAfdList();
    return first && first->DeptNr == 0 && first->SubDeptNr == 0
           && WSmallToWide(first->ShortName).startsWith(QStringLiteral("DVX85"));
}

bool SetupSession::GraphDefinitionsEmpty() { return GetGraphList() == nullptr; }

void SetupSession::LoadGraphDefinitions() { ::LoadGraphDefinitions(); }

void SetupSession::WarnNoBufferSettings()
{
    ui_->Beep();
    ShowMessage(MsgKind::Warning, LoadStr(49762), Btn::Ok, 0, LoadStr(49940));
}

void SetupSession::ShowInvalidClock()
{
    ShowMessage(MsgKind::Error, LoadStr(49912), Btn::Ok, 0, LoadStr(49991));
}

// --- poll host ------------------------------------------------------------------------

void SetupSession::SendClockRequest(CVTxString &request) { link_->SetRTClock(request, {}, handle_, 0); }

void SetupSession::SendAlarmRequest(CVTxString &request) { link_->SetAlarm(request, {}, handle_, 0); }

void SetupSession::AnnounceMinute(bool toMainWindow)
{
    PostMessage(ui_->PrintSetHandle(), UM_MINUTETICK, 0, 0);
    if (toMainWindow)
        PostMessage(ui_->MainWindowHandle(), UM_MINUTETICK, 0, 0);
}

} // namespace cv

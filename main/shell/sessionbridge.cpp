#include "main/shell/sessionbridge.h"

#include "main/devicedesc/afd.h"
#include "main/devicedesc/loader.h"
#include "main/devicedesc/lookups.h"
#include "main/graphs/graphlist.h"
#include "main/link/replychecks.h"
#include "main/shell/mainhost.h"
#include "platform/folders.h"

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// The stand-in for the set-up form: the progress caption and the buttons
// to skip the start delay and to leave.
class TShellSetupWindow : public QDialog {
public:
    TShellSetupWindow(cv::SetupSession &session, QWidget *owner) : QDialog(owner), session_(session)
    {
        setObjectName(QStringLiteral("fSetup"));
        setWindowTitle(QStringLiteral("Corvalin"));
        Voortgang = new QLabel(this);
        Voortgang->setObjectName(QStringLiteral("Voortgang"));
        Voortgang->setMinimumWidth(320);
        Voortgang->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        SbSkip = new QPushButton(QStringLiteral("Skip Setup-delay"), this);
        SbSkip->setObjectName(QStringLiteral("SbSkip"));
        SbExit = new QPushButton(QStringLiteral("Exit Corvalin"), this);
        SbExit->setObjectName(QStringLiteral("SbExit"));
        for (QPushButton *b : {SbSkip, SbExit})
            b->setAutoDefault(false);
        auto *buttons = new QHBoxLayout;
        buttons->addWidget(SbSkip);
        buttons->addStretch(1);
        buttons->addWidget(SbExit);
        auto *top = new QVBoxLayout(this);
        top->addWidget(Voortgang);
        top->addLayout(buttons);
        connect(SbSkip, &QPushButton::clicked, this, [this] { session_.SbSkipClick(); });
        connect(SbExit, &QPushButton::clicked, this, [this] { session_.SbExitClick(); });
    }
    void reject() override { session_.SbExitClick(); }

    QLabel *Voortgang = nullptr;
    QPushButton *SbSkip = nullptr;
    QPushButton *SbExit = nullptr;

private:
    cv::SetupSession &session_;
};

namespace {
TMainHost *mainHost()
{
    return MainHostInstance();
}

TPanelColour panelColour(const cv::TAlarmPanel &p)
{
    if (p.Cleared)
        return TPanelColour::ButtonFace;
    return p.Colour == QColor(Qt::black) ? TPanelColour::Black : TPanelColour::Red;
}
} // namespace

TSetupSessionHost::TSetupSessionHost()
{
    session_ = std::make_unique<cv::SetupSession>(main_);
    session_->SetUi(this);
    SetGraphHost(this);
    // A lost connection drops the link's requests: an outstanding graph
    // sample will not be answered.
    cv::TCorvComm &link = session_->Link();
    auto onDisconnect = link.OnWsDisconnect;
    link.OnWsDisconnect = [onDisconnect](cv::TCorvComm *sender) {
        if (TMainHost *h = mainHost())
            h->SampleRequestLost();
        if (onDisconnect)
            onDisconnect(sender);
    };
}

TSetupSessionHost::~TSetupSessionHost()
{
    SetGraphHost(nullptr);
    session_->SetUi(nullptr);
}

void TSetupSessionHost::SyncMainState(const TMainShared &s)
{
    main_.ExeFolder = s.Folders.ExeFolder;
    main_.SystemFolder = s.Folders.SystemFolder;
    main_.UserFolder = s.Folders.UserFolder;
    const TMainSettings &m = s.Settings.Main;
    main_.ComMode = m.ComMode;
    main_.ComPort = m.ComPort;
    main_.ComPortDevice = m.ComPortDevice;
    main_.BaudRate = m.BaudRate;
    main_.TerminalWindow = m.TerminalWindow;
    main_.ResponseSecs = m.ResponseSecs;
    main_.Acceptance = s.Switches.Acceptance;
    main_.SwitchE = s.Switches.SwitchE;
    main_.SwitchO = s.Switches.SwitchO;
    main_.SwitchP = s.Switches.SwitchP;
    main_.SkipStartDelay = m.SkipStartDelay;
    main_.ShowInfo = s.ShowInfo;
    main_.SilentAlarm = m.SilentAlarm;
    main_.SessionStarted = s.SessionStarted;
    main_.LoadSavedData = m.LoadSavedData;
    main_.SynchronConfig = m.SynchronConfig;
    main_.PCNumber = m.PCNumber;
    main_.FactoryMode = FactoryMode;
    languages_ = {m.LanguageCode[0], m.LanguageCode[1], m.LanguageCode[2]};
}

void TSetupSessionHost::LoadConnectionSettings(const TSettings &settings)
{
    const TSetupSettings &in = settings.Setup;
    cv::TConnectionSettings &c = session_->Conn;
    c.PhoneNumber = in.PhoneNumber;
    c.LocalIP = in.LocalIP;
    c.IPAddress = in.IPAddress;
    c.IPPort = in.IPPort;
    c.UseKey = in.UseKey;
    c.IDKey = in.IDKey;
    c.ServerDeviceID = in.ServerDeviceID;
    c.ServerUserName = in.ServerUserName;
    c.ServerPassword = in.ServerPassword;
    c.HoldTime = in.HoldTime;
    c.ModemDevice = in.ModemDevice;
    c.HasModemConfig = in.HasModemConfig;
    cv::TCorvComm &link = session_->Link();
    const QString exe = cv::ProgramFolder();
    link.setTraceName(exe + QStringLiteral("APRO.TRC"));
    link.setTracing(settings.Diag.Tracing ? cv::tlOn : cv::tlOff);
    link.setLogName(exe + QStringLiteral("APRO.LOG"));
    link.setLogging(settings.Diag.Logging ? cv::tlOn : cv::tlOff);
}

void TSetupSessionHost::StoreConnectionSettings(TSettings &settings)
{
    TSetupSettings &out = settings.Setup;
    const cv::TConnectionSettings &c = session_->Conn;
    out.PhoneNumber = c.PhoneNumber;
    out.LocalIP = c.LocalIP;
    out.IPAddress = c.IPAddress;
    out.IPPort = c.IPPort;
    out.UseKey = c.UseKey;
    out.IDKey = c.IDKey;
    out.ServerDeviceID = c.ServerDeviceID;
    out.ServerUserName = c.ServerUserName;
    out.ServerPassword = c.ServerPassword;
    out.HoldTime = c.HoldTime;
    out.ModemDevice = c.ModemDevice;
    out.HasModemConfig = c.HasModemConfig;
}

uint16_t TSetupSessionHost::FillComPorts(uint16_t comPort, bool noInUseTest)
{
    (void)noInUseTest;
    return comPort;
}

void TSetupSessionHost::LinkUnAktive()
{
    session_->Link().UnAktive();
}

void TSetupSessionHost::UseSerialPort(uint16_t comPort, int32_t baudRate)
{
    cv::TCorvComm &link = session_->Link();
    link.setComNumber(comPort);
    link.setBaud(baudRate);
    if (!main_.ComPortDevice.isEmpty())
        link.setDevicePath(main_.ComPortDevice);
}

bool TSetupSessionHost::IsDeviceIdText(const QString &text)
{
    return cv::IsDeviceIdText(text);
}

void TSetupSessionHost::SetNetworkTarget(const QString &address, const QString &port)
{
    session_->Link().setWsAddress(address);
    session_->Link().setWsPort(port);
}

bool TSetupSessionHost::RunSetup()
{
    setupResult_ = -1;
    // The descriptions are read in the languages of the loaded settings.
    DescriptionFolders folders = DescriptionFolders::Standard(main_.UserFolder);
    if (!programAdf_.isEmpty())
        folders.program = cv::WithSlash(programAdf_);
    loader_ = std::make_unique<TDescriptionLoader>(folders, languages_, session_->Messages());
    session_->SetDescriptionLoader(loader_.get());
    if (runner_)
        return runner_(*session_);
    TMainHost *host = mainHost();
    auto *window = new TShellSetupWindow(*session_, host ? dynamic_cast<QWidget *>(host) : nullptr);
    window_ = window;
    window->setModal(true);
    window->show();
    session_->FormShow();
    if (setupResult_ < 0) {
        QEventLoop loop;
        QObject::connect(window, &QDialog::finished, &loop, [&loop] { loop.quit(); });
        loop.exec();
    }
    delete window;
    return setupResult_ == 1;
}

void TSetupSessionHost::Disconnect()
{
    session_->Disconnect();
    if (TMainHost *h = mainHost())
        h->SampleRequestLost();
}

void TSetupSessionHost::FreeDescriptions()
{
    FreeAfdList();
}

bool TSetupSessionHost::AfdExists(uint8_t dev0, uint8_t dev1)
{
    return ::AfdExists(dev0, dev1);
}

bool TSetupSessionHost::AfdExists(uint8_t department, uint8_t subDepartment) const
{
    return ::AfdExists(department, subDepartment);
}

cv::TTranslateOptions TSetupSessionHost::GetDataOptions(uint8_t dev0, uint8_t dev1, uint8_t page, uint8_t line)
{
    return ::GetDataOptions(FindAfd(dev0, dev1), page, line);
}

void TSetupSessionHost::SetGraphData(const cv::CVTxString &request, cv::TTranslateOptions options, HWND wnd,
                                     uint16_t runId)
{
    cv::CVTxString copy = request;
    session_->Link().SetGraphData(copy, options, wnd, runId);
}

void TSetupSessionHost::SetPassword(const cv::CVTxString &request, cv::TTranslateOptions options, HWND wnd,
                                    uint16_t runId)
{
    cv::CVTxString copy = request;
    session_->Link().SetPasword(copy, options, wnd, runId);
}

void TSetupSessionHost::SetCaption(const QString &text)
{
    if (window_)
        window_->Voortgang->setText(text);
}

void TSetupSessionHost::Repaint()
{
    if (window_)
        window_->repaint();
}

void TSetupSessionHost::SetSkipVisible(bool visible)
{
    if (window_)
        window_->SbSkip->setVisible(visible);
}

void TSetupSessionHost::SetupFinished(bool ok)
{
    setupResult_ = ok ? 1 : 0;
    if (window_)
        window_->done(ok ? QDialog::Accepted : QDialog::Rejected);
}

bool TSetupSessionHost::ShowCommunicationSettings(bool showError)
{
    return settingsDialog_ ? settingsDialog_(showError) : false;
}

void TSetupSessionHost::ApplyConnectionSettings(bool applyModem)
{
    if (TMainHost *h = mainHost())
        h->ApplyConnectionSettings(applyModem);
}

bool TSetupSessionHost::ShowPasswordDialog(const QString &prompt, QString &text)
{
    if (passwordDialog_)
        return passwordDialog_(prompt, text);
    bool ok = false;
    const QString entry = QInputDialog::getText(window_, QStringLiteral("Password"), prompt, QLineEdit::Password,
                                                QString(), &ok);
    if (ok)
        text = entry;
    return ok;
}

void TSetupSessionHost::ShowControllerTime(TDateTime t)
{
    if (TMainHost *h = mainHost())
        h->SetClockText(cv::DateTimeText(t));
}

void TSetupSessionHost::ShowAlarms(const cv::TAlarmPanel &alarm, const cv::TAlarmPanel &timeout)
{
    if (TMainHost *h = mainHost()) {
        h->SetAlarmBox(alarm.Text, panelColour(alarm));
        h->SetTimeoutBox(timeout.Text, panelColour(timeout));
    }
}

void TSetupSessionHost::ShowLinkStatus(cv::TStatus status, uint8_t tryCount, uint16_t data)
{
    lines_.Tx = status == cv::csSending || status == cv::csWaitReceive;
    lines_.Rx = status == cv::csReceiving;
    lines_.Error = status == cv::csRxError || status == cv::csCrcError || status == cv::csRxOverflow;
    if (TMainHost *h = mainHost())
        h->ShowLinkStatus(status, tryCount, data);
}

void TSetupSessionHost::SetVersionText(const QString &text)
{
    if (TMainHost *h = mainHost())
        h->Shared().About.Versie = text;
}

void TSetupSessionHost::Beep()
{
    QApplication::beep();
}

HWND TSetupSessionHost::MainWindowHandle() const
{
    TMainHost *h = MainHostInstance();
    return h ? h->Handle() : 0;
}

void TSetupSessionHost::CloseWithoutSave()
{
    TMainHost *h = mainHost();
    if (!h)
        return;
    h->Shared().CloseWithoutSave = true;
    if (setupResult_ < 0 && (window_ || runner_)) {
        // During set-up: the set-up ends with Cancel and the main window closes.
        session_->SbExitClick();
    } else if (auto *w = dynamic_cast<QWidget *>(h)) {
        QMetaObject::invokeMethod(w, [w] { w->close(); }, Qt::QueuedConnection);
    }
}

/*
 * Ties the session's forms to the main window in both directions. Calls towards the window look up
 * MainHostInstance() each time and do nothing, or return 0, while there is no window. Calls from
 * the window reach TShellSessionHost, which adds the shell's own steps to those of
 * TSetupSessionHost. TCorvalinSession builds and owns the forms, buffers and hosts, connects their
 * callbacks, and registers the graph host and help handler for the whole program until it is
 * destroyed. The set-up form and the host share one TMainWindowState, which SyncMainState() fills.
 */
#include "main/shell/sessionbridge.h"

#include "main/printing/printset.h"

#include "main/devicedesc/loader.h"
#include "main/graphs/graphlist.h"
#include "main/link/replychecks.h"
#include "main/session/ui/modemui.h"
#include "main/session/ui/passworddlg.h"
#include "main/session/ui/portset.h"
#include "main/session/ui/searchip.h"
#include "main/session/ui/sessionhelp.h"
#include "main/session/ui/setupform.h"
#include "main/shell/help.h"
#include "main/shell/mainhost.h"
#include "platform/folders.h"

#include <QMetaObject>
#include <QWidget>

namespace {

// Cleared takes precedence over the colour, and every colour other than black is shown as red.
TPanelColour panelColour(const cv::TAlarmPanel &p)
{
    if (p.Cleared)
        return TPanelColour::ButtonFace;
    return p.Colour == QColor(Qt::black) ? TPanelColour::Black : TPanelColour::Red;
}

} // namespace

// --- the main window's part of the set-up form's view -----------------------

void TMainWindowSessionUi::ApplyConnectionSettings(bool applyModem)
{
    if (TMainHost *h = MainHostInstance())
        h->ApplyConnectionSettings(applyModem);
}

void TMainWindowSessionUi::ShowControllerTime(TDateTime t)
{
    if (TMainHost *h = MainHostInstance())
        h->SetClockText(cv::DateTimeText(t));
}

void TMainWindowSessionUi::ShowAlarms(const cv::TAlarmPanel &alarm, const cv::TAlarmPanel &timeout)
{
    if (TMainHost *h = MainHostInstance()) {
        h->SetAlarmBox(alarm.Text, panelColour(alarm));
        h->SetTimeoutBox(timeout.Text, panelColour(timeout));
    }
}

void TMainWindowSessionUi::ShowLinkStatus(cv::TStatus status, uint8_t tryCount, uint16_t data)
{
    if (TMainHost *h = MainHostInstance())
        h->ShowLinkStatus(status, tryCount, data);
}

void TMainWindowSessionUi::SetVersionText(const QString &text)
{
    if (TMainHost *h = MainHostInstance())
        h->Shared().About.Versie = text;
}

HWND TMainWindowSessionUi::MainWindowHandle() const
{
    TMainHost *h = MainHostInstance();
    return h ? h->Handle() : 0;
}

HWND TMainWindowSessionUi::PrintSetHandle() const
{
    return fPrintSet ? fPrintSet->Handle() : 0;
}

// --- the main window's session host ----------------------------------------

TShellSessionHost::TShellSessionHost(TfSetup &setup, TfPortSet &portSet, cv::TMainWindowState &main,
                                     cv::SessionDataBuffers &buffers, TModemSession *modem)
    : TSetupSessionHost(setup, portSet), setup_(setup), main_(main), buffers_(buffers), modem_(modem)
{
    // Busy is asked after the start, so true means that no read-out is left running; after false,
    // BufferReadPending() tells when it has ended.
    BufferRead = [this] {
        buffers_.Buffers().StartBufferRead();
        return !buffers_.Buffers().BufferReadBusy();
    };
    // A lost connection drops the link's requests: an outstanding graph
    // sample will never be answered.
    cv::TCorvComm &link = setup_.Session().Link();
    // The handler already installed is kept and called after the sampler has been told. The new
    // one captures nothing of this host, so it stays valid if the link outlives the host.
    auto onDisconnect = link.OnWsDisconnect;
    link.OnWsDisconnect = [onDisconnect](cv::TCorvComm *sender) {
        if (TMainHost *h = MainHostInstance())
            h->SampleRequestLost();
        if (onDisconnect)
            onDisconnect(sender);
    };
}

TShellSessionHost::~TShellSessionHost() = default;

// The session works on these copies, so a change in TMainShared reaches it only with the next
// call. AutoCloseDialog goes to the data buffers, not to main_.
void TShellSessionHost::SyncMainState(const TMainShared &s)
{
    main_.ExeFolder = s.Folders.ExeFolder;
    main_.SystemFolder = s.Folders.SystemFolder;
    main_.UserFolder = s.Folders.UserFolder;
    main_.Acceptance = s.Switches.Acceptance;
    main_.SwitchE = s.Switches.SwitchE;
    main_.SwitchO = s.Switches.SwitchO;
    main_.SwitchP = s.Switches.SwitchP;
    main_.ShowInfo = s.ShowInfo;
    main_.SessionStarted = s.SessionStarted;
    main_.FactoryMode = FactoryMode;
    main_.DataFromDate = s.Switches.DataFromDate;
    buffers_.AutoCloseDialog = s.AutoCloseDialog;
}

void TShellSessionHost::UseSettings(TSettings *settings) { setup_.Session().UseSettings(settings); }

void TShellSessionHost::LoadConnectionSettings(const TSettings &settings)
{
    // modem_ may be null, as the constructor's default allows; the link's trace and log settings
    // are applied either way.
    if (modem_)
        modem_->LoadSettings(settings.Setup);
    cv::TCorvComm &link = setup_.Session().Link();
    const QString folder = cv::ProgramFolder();
    // Each file name is set before its switch, so switching on finds the new name in place.
    link.setTraceName(folder + QStringLiteral("APRO.TRC"));
    link.setTracing(settings.Diag.Tracing ? cv::tlOn : cv::tlOff);
    link.setLogName(folder + QStringLiteral("APRO.LOG"));
    link.setLogging(settings.Diag.Logging ? cv::tlOn : cv::tlOff);
}

void TShellSessionHost::StoreConnectionSettings(TSettings &settings)
{
    // The modem keeps its redial values and configuration itself.
    if (modem_)
        modem_->StoreSettings(settings.Setup);
}

bool TShellSessionHost::RunSetup()
{
    // The descriptions are read in the languages the settings name now; a
    // later change takes effect at the next start.
    const QString(&codes)[3] = setup_.Session().Settings().Main.LanguageCode;
    // main_.UserFolder must be filled by then, so SyncMainState() has to come before RunSetup().
    // The program folder and the downloader are read here as well; setting them later affects only
    // the next run.
    DescriptionFolders folders = DescriptionFolders::Standard(main_.UserFolder);
    if (!programAdf_.isEmpty())
        folders.program = cv::WithSlash(programAdf_);
    // The assignment frees the loader of an earlier run, to which the session may still point, so
    // the new pointer must be handed over before set-up starts.
    loader_ = std::make_unique<TDescriptionLoader>(folders, TLanguageCodes{codes[0], codes[1], codes[2]},
                                                   setup_.Session().Messages(), downloader_);
    setup_.Session().SetDescriptionLoader(loader_.get());
    return TSetupSessionHost::RunSetup();
}

void TShellSessionHost::Disconnect()
{
    // The link is closed first, then the sample chain is ended directly, without depending on the
    // link to raise OnWsDisconnect.
    TSetupSessionHost::Disconnect();
    if (TMainHost *h = MainHostInstance())
        h->SampleRequestLost();
}

bool TShellSessionHost::BufferReadPending()
{
    return buffers_.Buffers().BufferReadBusy();
}

void TShellSessionHost::NoteLinkStatus(cv::TStatus status)
{
    // Each status sets all three lights anew, so an error shows only until the next status:
    // csCrcError lights Error alone, and a following csSending puts it out and lights Tx. Waiting
    // for a reply still counts as sending. CTS, DSR and DCD are left alone.
    lines_.Tx = status == cv::csSending || status == cv::csWaitReceive;
    lines_.Rx = status == cv::csReceiving;
    lines_.Error = status == cv::csRxError || status == cv::csCrcError || status == cv::csRxOverflow;
}

// --- the whole ----------------------------------------------------------------

TCorvalinSession::TCorvalinSession(cv::TLanSearchEnvironment *lanEnv)
{
    // The forms that live for the whole run, in their order.
    setup_ = std::make_unique<TfSetup>(main_);
    setup_->SetVersionTexts(QString::fromUtf16(ProgramVersion), QString::fromUtf16(YearRangeText));
    // The later objects are built on the set-up form and its session, so setup_ has to exist
    // first. Members are destroyed in reverse order of declaration, which keeps setup_ alive until
    // the host, buffers and modem are gone.
    cv::SetupSession &session = setup_->Session();
    portSet_ = std::make_unique<TfPortSet>(session);
    password_ = std::make_unique<TPasswordDlg>();
    // The modem of the modem page and of modem connections.
    modem_ = std::make_unique<TModemSession>(*setup_, *portSet_);
    // The form receives plain pointers; ownership stays with this object.
    setup_->SetMainWindowUi(&mainUi_);
    setup_->SetPortSettingsDialog(portSet_.get());
    setup_->SetPasswordDialog(password_.get());
    cv::SetHelpTopicHandler([](int context) { cvshell::ShowHelpContext(context); });

    buffers_ = std::make_unique<cv::SessionDataBuffers>(session, setup_.get());
    buffers_->OnBufferPanel = [](const QString &text) {
        // An empty text is also the signal to return the panel to its neutral colour.
        if (TMainHost *h = MainHostInstance())
            h->SetBufferPanel(text, text.isEmpty() ? TPanelColour::ButtonFace : TPanelColour::Green);
    };
    buffers_->OnBufferLight = [](bool on) {
        if (TMainHost *h = MainHostInstance())
            h->SetBufferLed(on);
    };
    graphHost_ = std::make_unique<cv::SessionGraphHost>(session, buffers_.get());
    host_ = std::make_unique<TShellSessionHost>(*setup_, *portSet_, main_, *buffers_, modem_.get());
    // The LAN search: the communication settings' search button and the
    // search by hardware ID before a network connection.
    searchIp_ = std::make_unique<TfSearchIp>(lanEnv);
    fSearchIp = searchIp_.get();
    // This callback and some below capture this, so the object must keep its address; the deleted
    // copy operations see to that.
    portSet_->SearchLan = [this](QString &localAddress, QString &controllerAddress) {
        return searchIp_->Choose(localAddress, controllerAddress);
    };
    host_->SetLanSearch(searchIp_.get());
    graphHost_->OnCloseWithoutSave = [this] {
        // The user refused to convert an old "Graphics.def": the program
        // ends without writing anything.
        TMainHost *h = MainHostInstance();
        if (!h)
            return;
        // The flag is set before anything closes, so the closing code already finds it.
        h->Shared().CloseWithoutSave = true;
        if (setup_->isVisible()) {
            setup_->SbExitClick();
        } else if (auto *w = dynamic_cast<QWidget *>(h)) {
            // Queued, so the window closes from the event loop and not inside the graph code that
            // made this call. With w as context the call is dropped if the window is destroyed
            // first. A host that is no QWidget gets only the flag.
            QMetaObject::invokeMethod(w, [w] { w->close(); }, Qt::QueuedConnection);
        }
    };
    SetGraphHost(graphHost_.get());

    // The lights follow the link's status.
    cv::TCorvComm &link = session.Link();
    auto onStatus = link.OnStatus;
    link.OnStatus = [this, onStatus](cv::TCorvComm *sender, cv::TStatus s, uint8_t tries, uint16_t data) {
        // The lights are updated before the earlier handler runs, so whatever it triggers reads
        // the new state from LineStates().
        host_->NoteLinkStatus(s);
        if (onStatus)
            onStatus(sender, s, tries, data);
    };
}

TCorvalinSession::~TCorvalinSession()
{
    // Both registrations are withdrawn while graphHost_ still exists, because the members are
    // destroyed only after this body.
    SetGraphHost(nullptr);
    cv::SetHelpTopicHandler(nullptr);
}

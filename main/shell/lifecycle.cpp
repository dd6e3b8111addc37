/*
 * Drives the program from session start to exit, keeping its progress in flags of the shared state
 * that the later steps read. The start loads the settings, settles the connection, runs the set-up
 * form, builds the data trees and then either restores the desktop or runs the automatic close.
 * SettingsLoaded and SessionStarted decide what an exit may write; CloseWithoutSave and
 * NoDesktopSave decide whether it asks and what it records. The ways out that save share
 * SaveAndDisconnect, which writes first and drops the link last. Free functions beside the class
 * handle the language setting, the caption, buffer states and the device password.
 */
#include "main/shell/lifecycle.h"

#include "main/link/rwstack.h"
#include "main/session/passwordcheck.h"
#include "main/session/serverlink.h"
#include "main/shell/connmode.h"
#include "main/shell/graphaccess.h"
#include "main/shell/sessionhost.h"
#include "main/shell/shellstrings.h"
#include "main/shell/startupenv.h"
#include "platform/ansi.h"
#include "platform/inifile.h"
#include "platform/innerloop.h"
#include "platform/localizer.h"
#include "main/settings/sidefiles.h"
#include "platform/msgservice.h"
#include "platform/resstrings.h"
#include "utils/cv_utils.h"

#include <QFile>
#include <QFont>

namespace {
constexpr int kUpdateCheckIntervalMs = 3600000;
constexpr int kMaxPasswordTries = 3;
} // namespace

void ReadLanguageSetting(const QString &iniPath)
{
    cv::Localizer &loc = cv::Localizer::instance();
    const cv::IniFile ini(iniPath);
    const int wanted = ini.ReadInteger(QStringLiteral("LANG"), QStringLiteral("LangID"), cv::SystemLanguageId());
    // The native language is the fallback: the wanted number replaces it only if it appears in the
    // localizer's list, so a number from the file without a matching language is not passed on.
    int id = loc.nativeLanguage();
    for (const auto &lang : loc.languages())
        if (lang.id == wanted)
            id = wanted;
    // A language file that cannot be loaded leaves the current language.
    loc.setLanguage(id);
}

bool WriteLanguageSetting(const QString &iniPath, QString *error)
{
    cv::IniFile ini(iniPath);
    // The file is updated only after the value was accepted; a failure of either step ends below
    // with the ini object's error text.
    if (ini.WriteInteger(QStringLiteral("LANG"), QStringLiteral("LangID"), cv::Localizer::instance().currentLanguage()) &&
        ini.UpdateFile())
        return true;
    if (error)
        *error = ini.errorString();
    return false;
}

void TellFileNotWritten(const QString &text)
{
    cv::ShowMessage(cv::MsgKind::Error, text, cv::Btn::Ok, 0, cv::LoadStr(shellstr::ErrorCaption));
}

QString ComposeCaption(const QString &caption, const QString &userName)
{
    QString c = caption.left(255);
    // With "Corvalin  -  Ann" the dash is at 10, so 8 characters stay and "Corvalin" is left. The
    // suffix added below has the same two blanks before its dash, so composing an already composed
    // caption replaces the user name instead of adding a second one. A dash at position 0 or 1
    // leaves an empty caption.
    const qsizetype dash = c.indexOf(QLatin1Char('-'));
    if (dash >= 0)
        c.truncate(qMax<qsizetype>(0, dash - 2));
    if (!userName.isEmpty())
        c += QStringLiteral("  -  ") + userName;
    return c;
}

void SetSessionBufferStates(TGraphNode *first)
{
    for (TGraphNode *n = first; n; n = n->Next) {
        if (!n->Data)
            continue;
        TGraphData &d = *n->Data;
        if (n->Active) {
            // Values other than 0 and 1 are kept. A listed node at 0 with Registration 1 goes to
            // 2; with another Registration it goes to 1.
            if (d.DataBuffering == 0 || d.DataBuffering == 1)
                d.DataBuffering = d.Registration == 1 ? 2 : 1;
        } else {
            d.DataBuffering = 0;
            d.LocalBuffering = 0;
        }
    }
}

// Raises 1 to 2 and touches nothing else: a node at 0 stays off, and a second call changes
// nothing.
void RequestBufferFetch(TGraphNode *first)
{
    for (TGraphNode *n = first; n; n = n->Next)
        if (n->Data && n->Data->DataBuffering == 1 && n->Data->Registration == 1)
            n->Data->DataBuffering = 2;
}

QString AskNewDevicePassword(TSessionHost &session)
{
    const QString device = session.DevicePassword();
    // Without a device password there is nothing to prove, and the dialogue goes straight to the
    // new one.
    if (!device.isEmpty()) {
        const QString alt = session.AltPassword();
        bool accepted = false;
        for (int i = 0; i < kMaxPasswordTries && !accepted; ++i) {
            QString entry;
            if (!session.AskPassword(cv::LoadStr(shellstr::CurrentPassword), entry))
                return {};
            // The second password is a setting, stored in clear or hashed.
            accepted = entry == device || cv::AltPasswordMatches(alt, entry);
        }
        // Three wrong entries end like a cancel, with a null string.
        if (!accepted)
            return {};
    }
    // Two entries that differ start the pair again from the first; there is no limit on tries, and
    // cancelling either box leaves the loop.
    for (;;) {
        QString first, second;
        if (!session.AskPassword(cv::LoadStr(shellstr::NewPassword), first))
            return {};
        if (!session.AskPassword(cv::LoadStr(shellstr::ConfirmPassword), second))
            return {};
        if (first == second)
            return first.isNull() ? QStringLiteral("") : first;
    }
}

bool BuildPasswordRequest(const QString &password, cv::CVTxString &request)
{
    const QByteArray ansi = cv::toAnsi(password);
    // The limit applies to the converted bytes, not the characters of the string, with two bytes
    // kept for the prefix. The test comes before the request is cleared, so a refused password
    // leaves the caller's request as it was.
    if (ansi.size() > cv::CVTxString::Capacity - 2)
        return false;
    request = {};
    request.Data[0] = 'P';
    request.Data[1] = 'W';
    for (qsizetype i = 0; i < ansi.size(); ++i)
        request.Data[2 + i] = static_cast<uint8_t>(ansi.at(i));
    // The prefix counts: "AB12" gives "PWAB12" and length 6, an empty password just "PW" and
    // length 2.
    request.Length = static_cast<int32_t>(2 + ansi.size());
    return true;
}

namespace {
TSettingsContext settingsContext(const TMainShared &s)
{
    TSettingsContext ctx;
    ctx.UserFolder = s.Folders.UserFolder;
    ctx.SettingsFolder = s.Folders.SettingsFolder;
    ctx.SwitchO = s.Switches.SwitchO;
    const QFont font; // what a new font holds
    ctx.NewFont.Name = font.family();
    // Qt reports -1 as the point size of a font set in pixels; 8 is used then.
    ctx.NewFont.Size = font.pointSize() > 0 ? font.pointSize() : 8;
    return ctx;
}
} // namespace

void TFileSettingsStore::Load(TMainShared &shared)
{
    LoadSettings(settingsContext(shared), shared.Settings);
}

bool TFileSettingsStore::Save(const TMainShared &shared)
{
    return SaveSettings(settingsContext(shared), shared.Settings);
}

TMainLifecycle::TMainLifecycle(TMainShared &shared, TMainUi &ui, TSessionHost &session, TStartupEnvironment &env,
                               TGraphListAccess &graphs, TSettingsStore &settings, TShellHooks &hooks)
    : s_(shared), ui_(ui), session_(session), env_(env), graphs_(graphs), settings_(settings), hooks_(hooks)
{
    cvshell::RegisterShellStrings();
    session_.UseSettings(&s_.Settings);
    tmCheckUpd_ = cv::MakeTimer([this] { UpdateCheckStep(); });
    // A request queue that cannot grow stops the program the one way: the
    // message first, then what is open is saved.
    FatalStopTarget() = this;
    // The handler captures nothing and so reaches the object through the static target. A life
    // cycle created later takes over that target.
    cv::SetMemoryErrorHandler([] {
        if (TMainLifecycle *life = FatalStopTarget())
            life->FatalMemoryError();
    });
}

TMainLifecycle::~TMainLifecycle()
{
    session_.UseSettings(nullptr);
    // Cleared only while this object is still the target, so destroying an older life cycle does
    // not disarm a newer one.
    if (FatalStopTarget() == this) {
        FatalStopTarget() = nullptr;
        cv::SetMemoryErrorHandler(nullptr);
    }
}

TMainLifecycle *&TMainLifecycle::FatalStopTarget()
{
    static TMainLifecycle *target = nullptr;
    return target;
}

bool TMainLifecycle::UpdateTimerActive() const
{
    return tmCheckUpd_ && tmCheckUpd_->isActive();
}

void TMainLifecycle::StartSession()
{
    if (started_)
        return;
    started_ = true;
    starting_ = true;
    ui_.SetCommandsEnabled(false);
    // The guard's destructor runs on each return below, so commands come back on even when the
    // start is broken off.
    struct Reenable {
        TMainLifecycle *self;
        ~Reenable()
        {
            self->starting_ = false;
            self->ui_.SetCommandsEnabled(true);
        }
    } reenable{this};

    if (!InitSession())
        return;
    session_.SyncMainState(s_);
    if (!session_.RunSetup()) {
        // Set before the close is requested: the close query then asks nothing. As SessionStarted
        // is still false, the save also leaves the recorded desktop alone.
        s_.NoDesktopSave = true;
        ui_.CloseMainWindow();
        return;
    }
    CreateTrees();

    uint8_t major = 0, minor = 0;
    CV_Util_Versie(&major, &minor);
    // Both numbers are printed as two hexadecimal digits: major 1 and minor 16 give "01.10".
    s_.About.DLLversie = QString::asprintf("%.2X.%.2X", major, minor);
    s_.About.Gebruiker = s_.Folders.UserProfile;

    SetSessionBufferStates(graphs_.First());
    ui_.LayoutStatusBar();
    // With NoBufferWait the read is not even started, and the buffers count as ready.
    const bool buffersReady = s_.Switches.NoBufferWait || session_.StartBufferRead();

    if (s_.Switches.AutoMode) {
        hooks_.StartAutoOutput();
        bool shutdown = s_.Switches.ShutdownWindows;
        const TAutoCloseResult result = ui_.RunAutoClose(shutdown, buffersReady);
        // Written back before any close is requested, because CloseQuery reads this flag to decide
        // on logging off.
        s_.Switches.ShutdownWindows = shutdown;
        switch (result) {
        case TAutoCloseResult::Cancel:
            // The user keeps the program: from here on it is a normal session.
            cv::SetUnattended(false);
            RestoreDesktop();
            s_.SessionStarted = true;
            break;
        // Abort and Ok both close without a question and leave SessionStarted false, so the save
        // takes its AutoMode branch for the graphs and skips the desktop. They differ in
        // AutoCloseDone, which Ok alone sets and without which no log-off happens.
        case TAutoCloseResult::Abort:
            s_.NoDesktopSave = true;
            ui_.CloseMainWindow();
            break;
        case TAutoCloseResult::Ok:
            s_.NoDesktopSave = true;
            s_.AutoCloseDone = true;
            ui_.CloseMainWindow();
            break;
        }
    } else {
        RestoreDesktop();
        s_.SessionStarted = true;
    }
    // Passed on a second time because the flags have changed since the call before the set-up
    // form.
    session_.SyncMainState(s_);
    if (s_.SessionStarted && s_.Settings.Main.AutoCheckEnabled)
        UpdateCheckStep();
}

bool TMainLifecycle::InitSession()
{
    s_.ShowInfo = ReadShowInfo();
    FactoryMode = ReadFactoryMode();
    // The window bounds and the printing side's values are captured before the load so that they
    // can serve as its defaults; the load must not move ahead of them.
    ui_.CaptureWindowBounds(s_.Settings.Main.Window);
    hooks_.CaptureSettings(s_);
    settings_.Load(s_);
    // From here on an exit or a checkpoint may write the settings. Before it, they would overwrite
    // the files with values that were never read.
    s_.SettingsLoaded = true;
    session_.LoadConnectionSettings(s_.Settings);
    ui_.ApplyLoadedSettings();
    hooks_.SettingsLoaded(s_);
    s_.About.BufferID = QString::number(s_.Settings.Main.PCNumber);

    TShellMainSettings &m = s_.Settings.Main;
    // The device the settings name counts as a port even when the system
    // does not list it as serial (one written into the file by hand).
    const bool anyPort = !env_.SerialDevices().isEmpty() || !m.ComPortDevice.isEmpty();
    m.ComPort = anyPort ? session_.FillComPorts(m.ComPort, s_.Switches.SwitchP) : 0;
    if (!AnyConnectionAvailable(m.ComPort, session_.TelephonyDevicePresent(), env_.NetworkPresent())) {
        cv::ShowMessage(cv::MsgKind::Error, cv::LoadStr(shellstr::NoPortOrDevice), cv::Btn::Ok, 0,
                        cv::LoadStr(shellstr::ErrorCaption));
        // Has to be set before the close is requested: CloseQuery then just disconnects, with no
        // question and no save.
        s_.CloseWithoutSave = true;
        ui_.CloseMainWindow();
        s_.OpenEnabled = true;
        return false;
    }
    ApplyConnectionSettings(true);
    s_.OpenEnabled = true;
    return true;
}

void TMainLifecycle::ApplyConnectionSettings(bool applyModemDevice)
{
    TShellMainSettings &m = s_.Settings.Main;
    // The link is taken down before the mode is settled and a new target set. The settled mode is
    // stored back into the settings, so a later save writes the kind really in use.
    session_.LinkUnAktive();
    m.ComMode = SettleComMode(m.ComMode, m.ComPort, session_.TelephonyDevicePresent(), env_.NetworkPresent(),
                              s_.Switches.SwitchE);
    switch (m.ComMode) {
    case ComModem:
        if (applyModemDevice)
            session_.ApplyModemDevice();
        break;
    case ComNetwork: {
        QString address;
        if (session_.UseKey()) {
            const QString key = session_.IDKey();
            if (!session_.IsDeviceIdText(key)) {
                address = QStringLiteral("0"); // the communication settings report a bad ID
            } else {
                address = QStringLiteral("1"); // not found on any local network
                // Addresses are tried in order and the first hit ends the search; with no local
                // address the "1" stays.
                for (int i = 0, n = session_.LocalAddressCount(); i < n; ++i) {
                    if (const auto found = session_.FindDeviceById(key, i)) {
                        address = *found;
                        break;
                    }
                }
            }
        } else {
            address = session_.IPAddress();
        }
        session_.SetNetworkTarget(address, session_.IPPort());
        break;
    }
    case ComServerLink:
        // The local port CVServerLink listens on (54917 unless its settings move it).
        session_.SetNetworkTarget(QStringLiteral("127.0.0.1"),
                                  QString::number(cv::ServerLinkSettingsFor(s_.Switches.Acceptance).localPort));
        break;
    // Any mode not named above is treated as a serial connection.
    default:
        session_.UseSerialPort(m.ComPort, m.BaudRate);
        break;
    }
}

void TMainLifecycle::CreateTrees()
{
    const QString file = s_.Folders.UserFolder + QStringLiteral("Save/corvalin.dat");
    // Three separate trees are filled from the same file, so changing one does not alter the
    // others. They exist even when loading is switched off. A failed load is logged if it gives a
    // text, and the start goes on.
    for (std::unique_ptr<CTree> *tree : {&s_.DeptTree, &s_.RestoreTree, &s_.PageDataTree}) {
        *tree = std::make_unique<CTree>();
        (*tree)->SetLevel(-1);
        if (s_.Settings.Main.LoadSavedData) {
            QString error;
            if (!CTree::LoadFromFile(tree->get(), file, &error) && !error.isEmpty())
                qWarning("%s", qUtf8Printable(error));
        }
    }
}

bool TMainLifecycle::CloseQuery()
{
    // The question and the closing windows can run events that ask for another close; that inner
    // request is refused while this one is being decided.
    if (s_.InCloseQuery)
        return false;
    s_.InCloseQuery = true;
    bool allowed = false;
    if (s_.CloseWithoutSave) {
        session_.Disconnect();
        allowed = true;
    } else if (s_.NoDesktopSave || s_.Switches.SwitchX) {
        hooks_.StopPrintJobs(false);
        SaveAndDisconnect();
        // Print jobs are stopped without asking here. In the next branch they are asked about only
        // after a Yes, and a refusal there keeps the program open with nothing saved.
        allowed = true;
    } else if (cv::ShowMessage(cv::MsgKind::Confirmation, cv::LoadStr(shellstr::ExitCorvalin),
                               cv::Btn::Yes | cv::Btn::No, cv::Btn::Yes,
                               cv::LoadStr(shellstr::ConfirmationCaption)) == cv::Btn::Yes &&
               hooks_.StopPrintJobs(true)) {
        SaveAndDisconnect();
        allowed = true;
    }
    // Both flags are needed: the automatic close ended with Ok and its shutdown box was ticked.
    // The log-off comes after the save and the disconnect.
    const bool logOff = s_.AutoCloseDone && s_.Switches.ShutdownWindows;
    if (allowed || logOff)
        ui_.SetLineMonitoring(false);
    if (logOff)
        hooks_.LogOff();
    s_.InCloseQuery = false;
    return allowed;
}

bool TMainLifecycle::QueryEndSession()
{
    // Makes CloseQuery skip its question and the desktop record; graphs and settings are still
    // saved unless CloseWithoutSave is set. While another close query runs, the answer is false.
    s_.NoDesktopSave = true;
    return CloseQuery();
}

void TMainLifecycle::RestoreDesktop()
{
    // A stop before the restore has brought back every window of the last
    // run would record only those open now: "Desktop.set" and the saved page
    // data then stay as that run left them.
    if (!cv::StopBegun())
        hooks_.RestoreDesktop();
    // Asked again because a stop can arrive while the windows are being restored. SaveDesktop
    // reads the result and then keeps the last run's record.
    restoreCut_ = cv::StopBegun();
}

void TMainLifecycle::StopFromOutside()
{
    // A close that is saving now saves the run; it is never saved twice.
    if (s_.InCloseQuery)
        return;
    // Nobody is there to answer: every box takes its default at once.
    cv::SetUnattended(true);
    // A close asked for while the windows close (their events run) is
    // refused: the save runs once.
    s_.InCloseQuery = true;
    if (s_.CloseWithoutSave) {
        session_.Disconnect();
    } else {
        hooks_.StopPrintJobs(false);
        SaveAndDisconnect();
    }
    ui_.SetLineMonitoring(false);
    // Whatever was waiting when the stop came (the session start, a close
    // query) finds nothing more to save when it goes on.
    s_.CloseWithoutSave = true;
    s_.InCloseQuery = false;
}

void TMainLifecycle::Checkpoint()
{
    if (s_.CloseWithoutSave)
        return;
    // An automatic run has graphs to save although SessionStarted may be false. Save is used
    // rather than SaveAndFree because the program still needs the list.
    if (s_.SessionStarted || s_.Switches.AutoMode)
        graphs_.Save();
    if (s_.SettingsLoaded) {
        // The save hands the default layouts back; the run keeps them.
        const TDtDefault *term = GetTermDefault();
        const TGrDefault *graph = GetGraphDefault();
        // Copied by value before the save, as the pointers cannot be relied on after it. Fresh
        // copies are installed afterwards, or null where there was no default.
        const std::optional<TDtDefault> keepTerm = term ? std::optional<TDtDefault>(*term) : std::nullopt;
        const std::optional<TGrDefault> keepGraph = graph ? std::optional<TGrDefault>(*graph) : std::nullopt;
        ui_.CaptureWindowBounds(s_.Settings.Main.Window);
        hooks_.CaptureSettings(s_);
        session_.StoreConnectionSettings(s_.Settings);
        settings_.Save(s_);
        SetTermDefault(keepTerm ? new TDtDefault(*keepTerm) : nullptr);
        SetGraphDefault(keepGraph ? new TGrDefault(*keepGraph) : nullptr);
    }
}

void TMainLifecycle::SaveAndDisconnect()
{
    // A session that fully started saves its graphs and its desktop. An automatic run that did not
    // become a normal session saves just its graphs, and only if it has some.
    if (s_.SessionStarted) {
        graphs_.SaveAndFree();
        SaveDesktop(s_.NoDesktopSave);
    } else if (s_.Switches.AutoMode && !graphs_.Empty()) {
        graphs_.SaveAndFree();
    }
    if (s_.SettingsLoaded) {
        // The current window, printing and connection values have to be in the shared settings
        // before Save writes them.
        ui_.CaptureWindowBounds(s_.Settings.Main.Window);
        hooks_.CaptureSettings(s_);
        session_.StoreConnectionSettings(s_.Settings);
        // A failed save has named its files already.
        settingsTold_ = !settings_.Save(s_);
    }
    session_.Disconnect();
}

void TMainLifecycle::SaveDesktop(bool noRecord)
{
    // The windows are closed before the trees are freed at the end. An interrupted restore forces
    // noRecord, whatever the caller passed.
    hooks_.SaveDesktopWindows(noRecord || restoreCut_);
    const QString file = s_.Folders.UserFolder + QStringLiteral("Save/corvalin.dat");
    // The new file replaces the old one whole; an empty tree leaves none.
    if (restoreCut_) {
        // The restore did not finish: the last run's page data stay.
    } else if (s_.PageDataTree && s_.PageDataTree->FirstChild()) {
        QString error;
        if (!CTree::SaveToFile(s_.PageDataTree.get(), file, &error)) {
            qWarning("%s", qUtf8Printable(error));
            TellFileNotWritten(error);
        }
    } else if (QFile::exists(file)) {
        QFile::remove(file);
    }
    s_.PageDataTree.reset();
    s_.DeptTree.reset();
    s_.RestoreTree.reset();
}

void TMainLifecycle::Close()
{
    QString error;
    // The write is attempted in any case; an earlier settings failure only silences the message.
    if (!WriteLanguageSetting(s_.Folders.UserFolder + QStringLiteral("Corvalin.ini"), &error) && !settingsTold_)
        TellFileNotWritten(error);
    session_.FreeDescriptions();
}

void TMainLifecycle::FatalMemoryError()
{
    ui_.Beep();
    cv::ShowMessage(cv::MsgKind::Error, cv::LoadStr(shellstr::MemoryError), cv::Btn::Ok, 0,
                    cv::LoadStr(shellstr::ErrorCaption));
    // Called directly, not through CloseQuery, so no question can hold up the save; the
    // application is ended only after it returns.
    SaveAndDisconnect();
    ui_.Terminate();
}

void TMainLifecycle::UpdateCheckStep()
{
    // The timer is stopped for the length of the step and started again at its end, so the next
    // hour (3600000 ms) counts from there.
    tmCheckUpd_->stop();
    const int32_t today = cv::datePart(cv::CurrentClock().now());
    // The comparison is strict: with a last check on day 100, day 107 is not yet due and day 108
    // is.
    if (IsAutoUpdateCheckDue(s_.Settings.Main.LastAutoCheckDate, today))
        hooks_.CheckForUpdates(false);
    tmCheckUpd_->start(kUpdateCheckIntervalMs);
}

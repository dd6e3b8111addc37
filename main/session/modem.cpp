/*
 * Turns modem settings into a stored byte block and back, drives an AT modem over the link's port,
 * and holds a new connection for a while before the set-up starts. TModem::Dial opens the port and
 * hooks its incoming bytes; OnData cuts them into lines and OnLine moves state_ on, from
 * Initialising through Dialling to Connected, with Waiting before a redial. One timer serves these
 * waits, and state_ tells its callback which one ran out. ModemConnection takes the modem's
 * callbacks, counts the hold down and then reports to the session.
 */
#include "main/session/modem.h"

#include "main/session/sessionstrings.h"
#include "platform/bytes.h"
#include "platform/resstrings.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QSerialPortInfo>

Q_LOGGING_CATEGORY(lcModem, "cv.modem", QtInfoMsg)

namespace cv {

namespace {

constexpr char kMagic[4] = {'C', 'V', 'A', 'T'};
constexpr uint8_t kVersion = 1;
constexpr int kMaxInit = 120;
constexpr uint8_t kFlagTone = 1, kFlagHardwareFlow = 2;

// QString::arg() knows only markers such as %1, so the "%d" in the loaded text is replaced by
// hand.
QString WithNumber(QString text, int n) { return text.replace(QStringLiteral("%d"), QString::number(n)); }

// Final result codes of a dial, in verbose form.
bool IsDialFailure(const QByteArray &line)
{
    // Matched as prefixes of a line that OnLine has put in upper case. A line such as RINGING
    // matches nothing and leaves the dial running.
    static const char *const codes[] = {"BUSY", "NO CARRIER", "NO ANSWER", "NO DIALTONE", "NO DIAL TONE", "ERROR",
                                        "DELAYED", "BLACKLISTED"};
    for (const char *c : codes)
        if (line.startsWith(c))
            return true;
    return false;
}

} // namespace

// --- configuration block -------------------------------------------------------------

TModemConfig EncodeModemSettings(const TModemSettings &s)
{
    LeWriter w;
    for (char c : kMagic)
        w.u8(uint8_t(c));
    w.u8(kVersion);
    w.u32(uint32_t(s.Baud));
    w.u8(uint8_t((s.ToneDial ? kFlagTone : 0) | (s.HardwareFlow ? kFlagHardwareFlow : 0)));
    // Time-outs are clamped to the limits DecodeModemSettings checks: 0 is stored as 1, and 900
    // dial seconds as 600.
    w.u16(uint16_t(qBound(1, s.DialTimeoutSecs, 600)));
    w.u16(uint16_t(qBound(1, s.CommandTimeoutSecs, 60)));
    // An invalid init command is stored with length 0, which reads back as no command. A valid one
    // has at most 120 characters, so its length fits one byte and the block never exceeds 135
    // bytes.
    const QByteArray init = IsValidInitCommand(s.InitCommand) ? s.InitCommand.toLatin1() : QByteArray();
    w.u8(uint8_t(init.size()));
    for (char c : init)
        w.u8(uint8_t(c));
    TModemConfig out;
    const QByteArray &d = w.data();
    out.DataSize = uint32_t(d.size());
    std::copy(d.begin(), d.end(), out.Data.begin());
    return out;
}

bool DecodeModemSettings(const TModemConfig &config, TModemSettings &out, QString *why)
{
    auto fail = [&](const QString &text) {
        if (why)
            *why = text;
        return false;
    };
    // 15 bytes is a block with an empty init command: 4 magic, 1 version, 4 baud, 1 flags, 2 + 2
    // time-outs, 1 length.
    if (config.DataSize < 15 || config.DataSize > config.Data.size())
        return fail(QStringLiteral("the modem configuration is not in this program's form"));
    LeReader r(QByteArray(reinterpret_cast<const char *>(config.Data.data()), qsizetype(config.DataSize)));
    for (char c : kMagic)
        if (r.u8() != uint8_t(c))
            return fail(QStringLiteral("the modem configuration is not in this program's form"));
    if (r.u8() != kVersion)
        return fail(QStringLiteral("the modem configuration has an unknown version"));
    TModemSettings s;
    s.Baud = int32_t(r.u32());
    const uint8_t flags = r.u8();
    s.ToneDial = flags & kFlagTone;
    s.HardwareFlow = flags & kFlagHardwareFlow;
    s.DialTimeoutSecs = r.u16();
    s.CommandTimeoutSecs = r.u16();
    const int n = r.u8();
    const QByteArray init = r.bytes(n);
    if (!r.ok() || n > kMaxInit)
        return fail(QStringLiteral("the modem configuration is cut short"));
    s.InitCommand = QString::fromLatin1(init);
    // Empty is let through separately, since IsValidInitCommand refuses it although it means that
    // no command is sent.
    if ((!s.InitCommand.isEmpty() && !IsValidInitCommand(s.InitCommand)) || s.Baud < 300 || s.Baud > 4000000 ||
        s.DialTimeoutSecs < 1 || s.DialTimeoutSecs > 600 || s.CommandTimeoutSecs < 1 || s.CommandTimeoutSecs > 60)
        return fail(QStringLiteral("the modem configuration holds values out of range"));
    // Written only after every check, so a refused block leaves the caller's settings as they
    // were.
    out = s;
    return true;
}

bool IsValidInitCommand(const QString &command)
{
    if (command.size() < 2 || command.size() > kMaxInit || !command.startsWith(QStringLiteral("AT"), Qt::CaseInsensitive))
        return false;
    // Send ends a command with a carriage return, so one inside the text would split it in two.
    for (QChar c : command)
        if (c.unicode() < 0x20 || c.unicode() > 0x7E)
            return false;
    return true;
}

bool IsValidDialString(const QString &number)
{
    if (number.trimmed().isEmpty() || number.size() > 60)
        return false;
    static const QString allowed = QStringLiteral("0123456789*#+,WwPpTt!@ -()");
    for (QChar c : number)
        if (!allowed.contains(c))
            return false;
    return true;
}

// --- the modem ----------------------------------------------------------------------------

TModem::TModem(QObject *parent) : QObject(parent)
{
    RegisterSessionStrings();
    timer_ = MakeTimer(nullptr, true);
}

TModem::~TModem() { Detach(); }

QStringList TModem::Devices() const
{
    if (lister_)
        return lister_();
    QStringList out;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        out << info.systemLocation();
    return out;
}

bool TModem::SelectDevice(const QString &path)
{
    // A path missing from the list is still taken when it exists, for instance a symbolic link to
    // a device. A refusal keeps the device chosen before.
    if (path.isEmpty() || (!Devices().contains(path) && !QFileInfo::exists(path)))
        return false;
    device_ = path;
    return true;
}

void TModem::Progress(const QString &text)
{
    qCDebug(lcModem).noquote() << text;
    if (OnProgress)
        OnProgress(text);
}

void TModem::Fail(const QString &why)
{
    Progress(why);
    // Hanging up comes first, so OnFail finds the port closed and the state Idle.
    HangUp();
    if (OnFail)
        OnFail(why);
}

void TModem::Detach()
{
    timer_->stop();
    if (hook_)
        QObject::disconnect(hook_);
    hook_ = {};
    line_.clear();
}

void TModem::Dial(CommPort &port, const QString &number)
{
    Detach();
    number_ = number;
    // Stays 0 until StartDial, which lets DialFailed tell a failed initialisation from a failed
    // dial.
    attempt_ = 0;
    if (!IsValidDialString(number)) {
        Fail(QStringLiteral("The number to dial holds characters a modem does not dial"));
        return;
    }
    if (device_.isEmpty()) {
        Fail(QStringLiteral("No modem is chosen"));
        return;
    }
    port_ = &port;
    port.setOpen(false);
    port.setDeviceLayer(dlWin32);
    port.setDevicePath(device_);
    port.setBaud(Settings.Baud);
    port.setParity(pNone);
    port.setDataBits(8);
    port.setStopBits(1);
    port.setDTR(true);
    port.setRTS(true);
    port.setHWFlowOptions(Settings.HardwareFlow ? (hwfUseRTS | hwfRequireCTS) : 0);
    state_ = State::Opening;
    Progress(QStringLiteral("Opening %1").arg(device_));
    port.setOpen(true);
    if (!port.isOpen()) {
        Fail(QStringLiteral("%1 cannot be opened: %2").arg(device_, port.lastError()));
        return;
    }
    hook_ = connect(&port, &CommPort::triggerAvail, this, &TModem::OnData);
    // The state tells which wait ran out. After a redial wait the number is dialled directly,
    // without sending the init command again.
    timer_->setCallback([this] {
        if (state_ == State::Waiting)
            StartDial();
        else if (state_ == State::Initialising || state_ == State::Dialling)
            DialFailed(QStringLiteral("no answer from the modem"));
    });
    if (Settings.InitCommand.isEmpty() || !IsValidInitCommand(Settings.InitCommand)) {
        StartDial();
        return;
    }
    state_ = State::Initialising;
    Progress(QStringLiteral("Initialising the modem"));
    Send(Settings.InitCommand.toLatin1());
    timer_->start(Settings.CommandTimeoutSecs * 1000);
}

void TModem::Send(const QByteArray &command)
{
    if (port_)
        port_->putBlock(command + '\r');
}

void TModem::StartDial()
{
    ++attempt_;
    state_ = State::Dialling;
    QString digits = number_;
    // Blanks are dropped only from what is sent; the progress line shows the number as given. With
    // tone dialling "0 123-45" goes out as "ATDT0123-45".
    digits.remove(u' ');
    Progress(attempt_ > 1 ? QStringLiteral("Dialling %1 (attempt %2)").arg(number_).arg(attempt_)
                          : QStringLiteral("Dialling %1").arg(number_));
    Send((Settings.ToneDial ? QByteArray("ATDT") : QByteArray("ATDP")) + digits.toLatin1());
    timer_->start(Settings.DialTimeoutSecs * 1000);
}

void TModem::OnData(const QByteArray &batch)
{
    for (char c : batch) {
        // Tested for each byte because OnLine can end the parsing in mid-batch: after CONNECT, the
        // line feed that follows is no longer parsed.
        if (state_ == State::Connected || state_ == State::Idle)
            return;
        // A batch may end in mid-line, so line_ carries the start over to the next one. CR LF ends
        // one line only, as the second character finds line_ empty.
        if (c == '\r' || c == '\n') {
            if (!line_.isEmpty())
                OnLine(line_.trimmed());
            line_.clear();
        } else if (line_.size() < 256) {
            line_.append(c);
        }
    }
}

void TModem::OnLine(const QByteArray &line)
{
    const QByteArray upper = line.toUpper();
    if (upper.isEmpty() || upper.startsWith("AT"))
        return; // our own command echoed
    switch (state_) {
    case State::Initialising:
        if (upper == "OK") {
            timer_->stop();
            StartDial();
        } else if (upper.startsWith("ERROR")) {
            timer_->stop();
            Fail(QStringLiteral("The modem refused the init command %1").arg(Settings.InitCommand));
        }
        break;
    case State::Dialling:
        Progress(QString::fromLatin1(line));
        if (upper.startsWith("CONNECT")) {
            // Detaching before the callback leaves the bytes from now on to the link. port_ stays
            // set, which lets HangUp end the call later.
            Detach();
            state_ = State::Connected;
            // Skips the 7 letters of the code: "CONNECT 57600" hands over "57600", a bare CONNECT
            // an empty text.
            if (OnConnect)
                OnConnect(QString::fromLatin1(line.mid(7).trimmed()));
        } else if (IsDialFailure(upper)) {
            timer_->stop();
            DialFailed(QString::fromLatin1(line));
        }
        break;
    default:
        break;
    }
}

void TModem::DialFailed(const QString &result)
{
    // MaxAttempts counts redials, not dials: with 2, the failures of dials 1 and 2 bring a wait
    // and that of dial 3 is final. attempt_ is still 0 when the init command got no answer, and
    // that fails at once.
    if (attempt_ <= MaxAttempts && attempt_ > 0) {
        state_ = State::Waiting;
        Progress(QStringLiteral("%1; dialling again in %2 s").arg(result).arg(RetryWait));
        timer_->start(qMax(0, RetryWait) * 1000);
        return;
    }
    Fail(result);
}

void TModem::HangUp()
{
    // Read before the state is reset; when already Idle, the port is left as it is.
    const bool active = state_ != State::Idle;
    Detach();
    state_ = State::Idle;
    // Closing the port drops DTR, and with it the call.
    if (active && port_ && port_->isOpen())
        port_->setOpen(false);
    port_ = nullptr;
}

// --- the set-up's modem connector -----------------------------------------------------

ModemConnection::ModemConnection(SetupSession &session, TModem &modem, SetupSessionUi *ui)
    : s_(session), modem_(modem), ui_(ui)
{
    RegisterSessionStrings();
    hold_ = MakeTimer([this] { HoldTimeTick(); });
    modem_.OnConnect = [this](const QString &) { TapiTapiConnect(true); };
    modem_.OnFail = [this](const QString &) { TapiTapiFail(); };
    modem_.OnProgress = [this](const QString &text) {
        if (OnCallProgress && s_.Settings().Main.TerminalWindow)
            OnCallProgress(text);
    };
}

ModemConnection::~ModemConnection()
{
    // The lambdas capture this object, so they must not stay in the modem after it is gone.
    modem_.OnConnect = nullptr;
    modem_.OnFail = nullptr;
    modem_.OnProgress = nullptr;
}

void ModemConnection::Caption(const QString &text)
{
    if (ui_)
        ui_->SetCaption(text);
}

void ModemConnection::Dial(TCorvComm &link, const TSetupSettings &settings)
{
    hold_->stop();
    holding_ = false;
    countdown_ = 0;
    if (OnShowCallProgress)
        OnShowCallProgress(s_.Settings().Main.TerminalWindow);
    // A device already chosen on the modem wins over the stored one. If neither can be used,
    // modem_.Dial reports the failure through OnFail before it returns.
    if (modem_.SelectedDevice().isEmpty())
        modem_.SelectDevice(settings.ModemDevice);
    modem_.Dial(link, settings.PhoneNumber);
}

void ModemConnection::HangUp()
{
    // The hold stops first, so no later tick can start the set-up on a closed port.
    hold_->stop();
    holding_ = false;
    countdown_ = 0;
    modem_.HangUp();
    if (OnShowCallProgress)
        OnShowCallProgress(false);
}

void ModemConnection::TapiTapiConnect(bool withSender)
{
    if (withSender) {
        // The call is connected: hold the carrier for the configured time.
        countdown_ = int(s_.Settings().Main.ResponseSecs) + 1;
        holding_ = true;
        hold_->start(1000);
        // The first tick runs at once and takes off the extra second: with ResponseSecs 3 the
        // caption shows 3, 2, 1 and the set-up goes on after 3 s; with 0 it goes on immediately.
        HoldTimeTick();
        return;
    }
    holding_ = false;
    if (OnShowCallProgress)
        OnShowCallProgress(false);
    s_.ModemConnected();
}

void ModemConnection::HoldTimeTick()
{
    if (!holding_)
        return;
    --countdown_;
    if (countdown_ >= 1) {
        Caption(WithNumber(LoadStr(49895), countdown_));
        return;
    }
    hold_->stop();
    countdown_ = 0;
    TapiTapiConnect(false);
}

void ModemConnection::TapiTapiFail()
{
    hold_->stop();
    holding_ = false;
    s_.ModemFailed();
}

} // namespace cv

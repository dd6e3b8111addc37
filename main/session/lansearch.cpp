/*
 * Probes the hosts of one /24 network over TCP, one slot per host number, and gathers the answers
 * in a table sorted by address. StartScan opens the probes on the identity port; incoming bytes go
 * through ProbeDataAvail to IdentityData or TextData, which fill cells and may end a search by ID.
 * Closing is mostly left to flags in the slot, which timComOpenTimer acts on at its ticks until no
 * slot is active and the scan ends. A second timer turns a search that gets no fresh data into
 * "not found". A slot's generation number tells a late queued call from one for the current
 * connection.
 */
#include "main/session/lansearch.h"

#include "main/link/replychecks.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <QTcpSocket>

namespace cv {

namespace {

// Byte 3 selects the kind in both directions, and a reply's value is one above its query's: F6 is
// answered by F7, F4 by F5.
constexpr uint8_t kIdentityQuery[] = {0x00, 0x01, 0x00, 0xF6};
constexpr uint8_t kVersionQuery[] = {0x00, 0x01, 0x00, 0xF4};
constexpr uint8_t kIdentityReply = 0xF7;
constexpr uint8_t kVersionReply = 0xF5;
// The fields of the replies lie within these sizes.
constexpr int kIdentityMinSize = 20;
// The version text starts at byte 16, so 17 bytes hold at least its first character.
constexpr int kVersionMinSize = 17;
// Six two-digit groups with five separators: 6 * 2 + 5 = 17.
constexpr int kIdTextLength = 17;

const TLanDeviceType kDeviceTypes[] = {
    {"X2", u"Kwj-90_01", false}, {"X5", u"Kwj-90", false}, {"X9", u"Kwj-90_05", false},
    {"W8", u"Kwj-91", false},    {"H0", u"Dvx-85", true},  {"H1", u"Yhf-6X", true},
    {"H2", u"Wxn-65", true},     {"H3", u"Jry-65", true},  {"H4", u"GKR-65", true},
    {"H5", u"", true},           {"H6", u"", true},        {"H7", u"", true},
    {"H8", u"", true},           {"H9", u"", true},
};

// Text a module sent, for the table: up to its first zero byte, control
// characters shown as blanks.
QString ModuleText(QByteArrayView bytes)
{
    const qsizetype zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes = bytes.first(zero);
    // Latin-1 gives one character per byte, so positions in the text match positions in the bytes
    // and no input can fail to convert.
    QString out = QString::fromLatin1(bytes);
    for (QChar &c : out)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = u' ';
    return out;
}

std::array<int, 4> AddressParts(const QString &address)
{
    std::array<int, 4> p{-1, -1, -1, -1};
    const QStringList parts = address.split(u'.');
    if (parts.size() != 4)
        return p;
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const int v = parts[i].toInt(&ok);
        p[size_t(i)] = ok && v >= 0 && v <= 255 && !parts[i].startsWith(u'+') ? v : -1;
    }
    return p;
}

bool IsPrivateRange(const std::array<int, 4> &p)
{
    // A bad part rules the address out first; otherwise "10.x.0.1" would pass on its leading 10
    // alone.
    for (int v : p)
        if (v < 0)
            return false;
    return p[0] == 10 || (p[0] == 172 && p[1] >= 16 && p[1] <= 31) || (p[0] == 192 && p[1] == 168);
}

// A probe's TCP connection from the chosen local address.
class ProbeSocketDevice final : public CommDevice {
public:
    explicit ProbeSocketDevice(const QString &localAddress) : local_(localAddress)
    {
        connect(&sock_, &QTcpSocket::connected, this, [this] {
            sock_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
            Q_EMIT connected();
        });
        // A close by the peer is reported here, which is why the error handler below leaves
        // RemoteHostClosedError out: one close should not arrive as both an error and a
        // disconnect.
        connect(&sock_, &QTcpSocket::disconnected, this, [this] { Q_EMIT disconnected(); });
        connect(&sock_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
            // A refused connection is reported under its Winsock number, 10061; other errors are
            // the Qt enum value added to 10000.
            if (e != QAbstractSocket::RemoteHostClosedError)
                Q_EMIT socketError(e == QAbstractSocket::ConnectionRefusedError ? 10061 : 10000 + int(e));
        });
        connect(&sock_, &QTcpSocket::readyRead, this, [this] { Q_EMIT readyRead(); });
    }
    // The socket is a member and is destroyed after this body. Cutting its signals first keeps a
    // late disconnect from calling into a half-destroyed device.
    ~ProbeSocketDevice() override { sock_.disconnect(this); }

    // True means that the attempt has started, not that the peer answered; the outcome comes later
    // as connected or socketError. The address must be a literal IPv4 one, so no name lookup takes
    // place.
    bool open(const CommSettings &s, QString *error) override
    {
        bool ok = false;
        const uint port = s.wsPort.toUInt(&ok);
        const QHostAddress peer(s.wsAddress);
        if (!ok || port == 0 || port > 65535 || peer.protocol() != QAbstractSocket::IPv4Protocol) {
            *error = QStringLiteral("invalid probe address %1:%2").arg(s.wsAddress, s.wsPort);
            return false;
        }
        // From the chosen adapter; when its address cannot be bound (it went
        // away) the system picks the route.
        const QHostAddress local(local_);
        if (local.protocol() == QAbstractSocket::IPv4Protocol)
            sock_.bind(local, 0);
        sock_.connectToHost(peer, quint16(port));
        return true;
    }
    void close() override
    {
        // Signals are cut before the abort, so our own close is silent. They are connected in the
        // constructor alone, so this device reports nothing after a close and another connection
        // needs a new device. timComOpenTimer makes up for the missing disconnect event.
        sock_.disconnect(this);
        sock_.abort();
    }
    // Also true while the connection is still being made.
    bool isOpen() const override { return sock_.state() != QAbstractSocket::UnconnectedState; }
    qint64 write(QByteArrayView b) override { return sock_.write(b.data(), b.size()); }
    QByteArray readAll() override { return sock_.readAll(); }
    qint64 bytesToWrite() const override { return sock_.bytesToWrite(); }
    void flushInput() override { sock_.readAll(); }
    void flushOutput() override {}

private:
    QString local_;
    QTcpSocket sock_;
};

} // namespace

// --- environment --------------------------------------------------------------

std::unique_ptr<CommDevice> TLanSearchEnvironment::MakeProbeDevice(const QString &localAddress)
{
    return std::make_unique<ProbeSocketDevice>(localAddress);
}

QStringList TSystemLanEnvironment::LocalAddresses() const
{
    QStringList out;
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        const auto flags = iface.flags();
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning)
            || (flags & QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry &e : iface.addressEntries()) {
            const QHostAddress a = e.ip();
            if (a.protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            const QString text = a.toString();
            // An address found on two interfaces is listed once, as callers pick an address by its
            // index in this list.
            if (IsPrivateRange(AddressParts(text)) && !out.contains(text))
                out << text;
        }
    }
    return out;
}

bool IsSearchableNetwork(const QString &localAddress)
{
    const std::array<int, 4> p = AddressParts(localAddress);
    // Loopback counts only with four valid parts; p[0] needs no check of its own, as it already
    // equals 127.
    if (p[0] == 127 && p[1] >= 0 && p[2] >= 0 && p[3] >= 0)
        return true;
    return IsPrivateRange(p);
}

// --- device table --------------------------------------------------------------

void TLanDeviceTable::Clear()
{
    // The table keeps at least one row, so rows_.back() in SetResultCell is valid. An empty number
    // cell marks that row as free.
    rows_.assign(1, TLanRow{});
}

// An address that already has a row gets its cell overwritten. Otherwise a row is inserted by
// shifting larger addresses down: with .5 and .9 in rows 1 and 2, adding .7 appends a third row,
// moves .9 there as number 3, stops at .5 and puts .7 in row 2. The blank row of a cleared table
// is used up before the table grows.
bool TLanDeviceTable::SetResultCell(const QString &address, const QString &text, int column)
{
    if (column < 0 || column >= kLanColumns)
        return false;
    for (TLanRow &row : rows_) {
        if (!row[lcNr].isEmpty() && row[lcAddress] == address) {
            row[column] = text;
            return false;
        }
    }
    bool added = false;
    if (!rows_.back()[lcNr].isEmpty()) {
        rows_.emplace_back();
        added = true;
    }
    // An address without a numeric value counts as 0 and so sorts to the front.
    const uint32_t value = AddressValue(address).value_or(0);
    size_t r = rows_.size() - 1;
    while (r > 0 && AddressValue(rows_[r - 1][lcAddress]).value_or(0) > value) {
        rows_[r] = rows_[r - 1];
        rows_[r][lcNr] = QString::number(r + 1);
        --r;
    }
    // After a shift this row still holds a copy of the one moved down, so it is blanked before the
    // new cells go in.
    rows_[r] = TLanRow{};
    rows_[r][lcNr] = QString::number(r + 1);
    rows_[r][lcAddress] = address;
    rows_[r][column] = text;
    return added;
}

// --- replies --------------------------------------------------------------------

const TLanDeviceType *FindLanDeviceType(const QByteArray &code)
{
    // Returns a pointer into the static table, so callers need not free it. The match is
    // case-sensitive.
    for (const TLanDeviceType &t : kDeviceTypes)
        if (code == t.code)
            return &t;
    return nullptr;
}

TLanIdentity ParseIdentityReply(const QByteArray &block)
{
    TLanIdentity out;
    if (block.size() < kIdentityMinSize)
        return out;
    // The MAC is taken from the end of the block, while the code and the ID sit at fixed offsets
    // from its start. In a block of exactly 20 bytes these are bytes 14 to 19, the same ones the
    // ID is read from.
    out.mac = BytesToHex(QByteArrayView(block).last(6), u'-');
    const QByteArray code = block.mid(8, 2);
    if (const TLanDeviceType *type = FindLanDeviceType(code)) {
        out.deviceText = QString::fromUtf16(type->name);
        if (type->idInReply) {
            out.id = BytesToHex(QByteArrayView(block).sliced(14, 6), u'.');
            out.idFromModule = true;
        }
    } else {
        out.deviceText = ModuleText(code);
    }
    return out;
}

QString ParseVersionReply(const QByteArray &block)
{
    if (block.size() < kVersionMinSize)
        return {};
    return ModuleText(QByteArrayView(block).sliced(16));
}

// --- the search ----------------------------------------------------------------------

TLanSearch::TLanSearch(TLanSearchEnvironment &env, QObject *parent) : QObject(parent), env_(env)
{
    // Read once, so that a local index keeps its meaning for the life of the search even when
    // adapters come and go.
    locals_ = env_.LocalAddresses();
    timComOpen_ = MakeTimer([this] { timComOpenTimer(); });
    timBusy_ = MakeTimer([this] { timBusyTimer(); }, true);
}

TLanSearch::~TLanSearch()
{
    // The ports are children of the search, but QObject would delete them only after slots_ and
    // the other members are gone. Deleting them here, with their signals cut, keeps their handlers
    // from reaching destroyed members.
    for (ProbeSlot &s : slots_) {
        if (s.port) {
            s.port->disconnect(this);
            delete s.port;
            s.port = nullptr;
        }
    }
}

bool TLanSearch::Scanning() const { return scanning_; }

int TLanSearch::ActiveProbes() const
{
    int n = 0;
    for (const ProbeSlot &s : slots_)
        n += s.Active ? 1 : 0;
    return n;
}

void TLanSearch::SetState(uint8_t state)
{
    // Setting the same state again does not notify, so a new search started while one is running
    // gives no state change.
    if (SearchState == state)
        return;
    SearchState = state;
    if (OnStateChanged)
        OnStateChanged();
}

void TLanSearch::FindDeviceById(const QString &id, int localIndex)
{
    SoughtId = id;
    LocalIndex = localIndex;
    // The state must be set before StartScan, which resets any other state to ssNone. If the
    // chosen address cannot be searched, StartScan ends the search with ssNone, not ssNotFound.
    SetState(ssSearching);
    StartScan();
}

void TLanSearch::Cancel()
{
    // Ends just the search by ID; open probes run on and Scanning() stays true until they are
    // closed.
    timBusy_->stop();
    if (SearchState == ssSearching)
        SetState(ssNotFound);
}

// Detaches the port from its slot before closing it, so that handlers find no port and queued
// calls find a newer generation. The object goes through deleteLater because a notification raised
// inside one of its own signals may lead here.
void TLanSearch::ReleasePort(ProbeSlot &s)
{
    if (!s.port)
        return;
    CommPort *p = s.port;
    s.port = nullptr;
    ++s.generation;
    p->disconnect(this);
    p->blockSignals(true);
    p->setOpen(false);
    p->deleteLater();
}

void TLanSearch::StartScan()
{
    if (SearchState != ssSearching)
        SetState(ssNone);
    table_.Clear();
    if (OnTableCleared)
        OnTableCleared();

    const QString local = LocalAddressAt(LocalIndex);
    const qsizetype dot = local.lastIndexOf(u'.');
    QString prefix;
    if (dot > 0 && local.size() - 1 - dot <= 3)
        prefix = local.left(dot + 1);
    // Only a private network or this machine is ever probed.
    if (!prefix.isEmpty() && !IsSearchableNetwork(local)) {
        qWarning("LAN search: %s is not on a private network; nothing is probed", qUtf8Printable(local));
        prefix.clear();
    }
    if (prefix.isEmpty()) {
        SetState(ssNone);
        return;
    }
    localOfScan_ = local;
    const bool wasScanning = scanning_;
    scanning_ = true;
    if (!wasScanning && OnControlsEnabled)
        OnControlsEnabled();

    // The clamp keeps host numbers within the slots used; slot 0 stays unused.
    const int first = std::max(1, env_.FirstHost());
    const int last = std::min(254, env_.LastHost());
    for (int n = 1; n <= 254; ++n) {
        ProbeSlot &s = slots_[size_t(n)];
        ReleasePort(s);
        // The generation outlives the reset. If it began again at 0, a call queued by the previous
        // scan could match the new probe.
        const quint64 generation = s.generation;
        s = ProbeSlot{};
        s.generation = generation;
        s.address = prefix + QString::number(n);
        // This machine and hosts outside the range keep an address but stay inactive, so the timer
        // passes them by.
        if (s.address == local || n < first || n > last)
            continue;
        s.Active = true;
        s.portNumber = env_.IdentityPort();
        OpenProbe(n);
    }
    timComOpen_->start(kComOpenInterval);
    timBusy_->start(kBusyInterval);
}

// Serves both connections of a probe: the port object is made on the first call and reused when
// ProbeDisconnected moves on to the text port. The handlers capture the host number and look the
// slot up afresh.
void TLanSearch::OpenProbe(int n)
{
    ProbeSlot &s = slots_[size_t(n)];
    if (!s.port) {
        auto *p = new CommPort(this);
        p->setDeviceLayer(dlWinsock);
        p->setWsAddress(s.address);
        const QString local = localOfScan_;
        p->setDeviceMaker([this, local] { return env_.MakeProbeDevice(local); });
        connect(p, &CommPort::wsConnect, this, [this, n] { ProbeConnected(n); });
        connect(p, &CommPort::triggerAvail, this, [this, n](const QByteArray &b) { ProbeDataAvail(n, b); });
        connect(p, &CommPort::wsError, this, [this, n](int code) { ProbeError(n, code); });
        connect(p, &CommPort::portError, this, [this, n](const QString &) { ProbeError(n, 0); });
        connect(p, &CommPort::wsDisconnect, this, [this, n] { ProbeDisconnected(n); });
        s.port = p;
    }
    // A new connection outdates a disconnect still queued for the one before it.
    ++s.generation;
    s.port->setWsPort(QString::number(s.portNumber));
    s.pending.clear();
    s.TextProbes = 0;
    s.Elapsed = 0;
    // Stays set after the connection is made, until the probe closes. Elapsed therefore limits the
    // silence during the connect and while waiting for replies alike.
    s.Connecting = true;
    s.port->setOpen(true);
}

bool TLanSearch::SameSlot(int n, quint64 generation) const
{
    return n >= 1 && n <= 254 && slots_[size_t(n)].generation == generation && slots_[size_t(n)].port;
}

void TLanSearch::ProbeConnected(int n)
{
    ProbeSlot &s = slots_[size_t(n)];
    if (!s.port)
        return;
    if (s.portNumber == env_.IdentityPort()) {
        s.port->putBlock(QByteArrayView(kIdentityQuery, sizeof kIdentityQuery));
    } else {
        s.port->putChar('0');
        // The first request counts as one; TextData counts on from here.
        s.TextProbes = 1;
    }
}

void TLanSearch::ProbeDataAvail(int n, const QByteArray &batch)
{
    ProbeSlot &s = slots_[size_t(n)];
    if (!s.port)
        return;
    // Data from any host extends the search by ID by another full interval.
    timBusy_->start(kBusyInterval);
    s.Elapsed = 0;
    // A reply may come in pieces; its fields are looked at once they are
    // all there. More than one block's worth is never kept.
    s.pending += batch;
    if (s.pending.size() > kMaxBlock)
        s.pending.truncate(kMaxBlock);
    if (s.portNumber == env_.IdentityPort())
        IdentityData(n);
    else
        TextData(n);
}

void TLanSearch::IdentityData(int n)
{
    ProbeSlot &s = slots_[size_t(n)];
    if (s.pending.size() < 4)
        return;
    // Byte 3 tells the kind, so at least four bytes are needed. A short block stays in pending
    // until more arrives; one of an unknown kind is dropped, and the probe then waits for the next
    // or runs out of time.
    const auto kind = uint8_t(s.pending[3]);
    if (kind == kVersionReply) {
        if (s.pending.size() < kVersionMinSize)
            return;
        const QString version = ParseVersionReply(s.pending);
        s.pending.clear();
        SetResultCell(s.address, version, lcVersion);
        FinishProbe(n);
    } else if (kind == kIdentityReply) {
        if (s.pending.size() < kIdentityMinSize)
            return;
        const TLanIdentity id = ParseIdentityReply(s.pending);
        s.pending.clear();
        s.ModuleReplied = true;
        SetResultCell(s.address, id.mac, lcMac);
        // Without an ID in this reply the flag stays false, which makes ProbeDisconnected turn to
        // the text port.
        s.IdFromModule = false;
        if (id.idFromModule) {
            SetResultCell(s.address, id.id, lcId);
            if (SearchState == ssSearching && id.id.compare(SoughtId, Qt::CaseInsensitive) == 0)
                Found(n);
            s.IdFromModule = true;
        }
        SetResultCell(s.address, id.deviceText, lcDevice);
        // The notifications above may have released the port. The version reply to this query is
        // what finishes the probe; if none comes, the silence window closes it.
        if (s.port)
            s.port->putBlock(QByteArrayView(kVersionQuery, sizeof kVersionQuery));
    } else {
        s.pending.clear();
    }
}

void TLanSearch::TextData(int n)
{
    ProbeSlot &s = slots_[size_t(n)];
    const QString text = ModuleText(s.pending);
    QString result;
    const qsizetype at = text.indexOf(QStringLiteral("ID:"));
    if (at >= 0) {
        // Waits while fewer than 17 characters follow "ID:", unless nothing more can be added: the
        // buffer is full or a zero byte has ended the text. The zero is looked for in pending
        // because ModuleText has already cut it off.
        if (text.size() - (at + 3) < kIdTextLength && s.pending.size() < kMaxBlock && !s.pending.contains('\0'))
            return; // the rest of the ID is still on its way
        result = text.mid(at + 3, kIdTextLength);
    } else if (text.contains(u'?')) {
        result = QStringLiteral("?");
    } else {
        ++s.TextProbes;
        // The count goes from 1 to 2 and 3, asking again both times; at 4 the last answer itself
        // goes into the ID column. The module is thus asked three times at most.
        if (s.TextProbes <= kMaxTextProbes) {
            // Each answer stands on its own; the module is asked again.
            s.pending.clear();
            s.port->putChar('0');
            return;
        }
        result = text.trimmed();
    }
    s.pending.clear();
    SetResultCell(s.address, result, lcId);
    if (SearchState == ssSearching && result.compare(SoughtId, Qt::CaseInsensitive) == 0)
        Found(n);
    FinishProbe(n);
}

void TLanSearch::Found(int n)
{
    // Set before the state, whose notification may read it. Leaving ssSearching also keeps a later
    // match from replacing it, while the other probes go on filling the table.
    FoundAddress = slots_[size_t(n)].address;
    SetState(ssFound);
}

void TLanSearch::ProbeError(int n, int code)
{
    (void)code;
    ProbeSlot &s = slots_[size_t(n)];
    if (!s.Active)
        return;
    // A host that fails on the text port has already identified itself and gets "?" as its ID. A
    // failure on the identity port writes nothing, so hosts that are not there add no row.
    if (s.portNumber == env_.TextPort() && s.portNumber != env_.IdentityPort())
        SetResultCell(s.address, QStringLiteral("?"), lcId);
    FinishProbe(n);
}

void TLanSearch::FinishProbe(int n)
{
    ProbeSlot &s = slots_[size_t(n)];
    // Closes nothing yet: CloseElapsed 0 asks the next timer tick to do so, which keeps the port
    // from being closed inside its own signal.
    s.Closing = true;
    s.CloseElapsed = 0;
}

void TLanSearch::ProbeDisconnected(int n)
{
    ProbeSlot &s = slots_[size_t(n)];
    if (!s.Active)
        return;
    s.Closing = false;
    s.CloseElapsed = 0;
    if (s.ModuleReplied && !s.IdFromModule && s.portNumber == env_.IdentityPort() && s.port) {
        // The module told no ID: the text port asks for it.
        s.portNumber = env_.TextPort();
        s.Elapsed = 0;
        s.Connecting = true;
        if (s.port->isOpen())
            s.port->setOpen(false);
        OpenProbe(n);
    } else {
        s.Dispose = true;
    }
}

// Moves the active slots through their stages. Silence adds up to kProbeWindow in 2000 / 250 = 8
// ticks and starts the close. The closing tick sets CloseElapsed to 1, so the next ones make it
// 251, 501, 751 and 1001, and the last passes kCloseWait and disposes of the probe. A disconnect
// seen earlier ends the wait or starts the text port.
void TLanSearch::timComOpenTimer()
{
    bool anyActive = false;
    for (int n = 1; n <= 254; ++n) {
        ProbeSlot &s = slots_[size_t(n)];
        if (!s.Active)
            continue;
        if (s.Connecting) {
            s.Elapsed += kComOpenInterval;
            if (s.Elapsed >= kProbeWindow) {
                s.Closing = true;
                s.CloseElapsed = 0;
            }
        }
        if (s.Closing) {
            if (s.CloseElapsed == 0) {
                // Must be read before the port is closed, as the answer decides whether a
                // disconnect is to be delivered.
                const bool wasConnected = s.port && s.port->isConnected();
                if (s.port)
                    s.port->setOpen(false);
                s.CloseElapsed = 1;
                s.Connecting = false;
                s.Elapsed = 0;
                // Our own close of a connection raises no event on the port;
                // the probe hears of it as of any other disconnect.
                if (wasConnected) {
                    const quint64 gen = s.generation;
                    QMetaObject::invokeMethod(
                        this,
                        [this, n, gen] {
                            // By the time this runs a new scan or connection may own the slot; the
                            // generation and the closed port show that it is still the same one.
                            if (SameSlot(n, gen) && !slots_[size_t(n)].port->isOpen())
                                ProbeDisconnected(n);
                        },
                        Qt::QueuedConnection);
                }
            } else {
                s.CloseElapsed += kComOpenInterval;
                if (s.CloseElapsed >= kCloseWait) {
                    s.Closing = false;
                    s.CloseElapsed = 0;
                    s.Connecting = false;
                    s.Elapsed = 0;
                    s.Dispose = true;
                }
            }
        }
        if (s.Dispose) {
            s.Dispose = false;
            ReleasePort(s);
            s.Connecting = false;
            s.Elapsed = 0;
            s.Active = false;
        }
        anyActive = anyActive || s.Active;
    }
    if (!anyActive) {
        timComOpen_->stop();
        if (scanning_) {
            // Cleared before the notification, so that a handler asking Scanning() gets the new
            // answer.
            scanning_ = false;
            if (OnControlsEnabled)
                OnControlsEnabled();
        }
    }
}

void TLanSearch::timBusyTimer()
{
    // Reached when no probe has delivered data for kBusyInterval. A scan that is not a search by
    // ID is unaffected.
    timBusy_->stop();
    if (SearchState == ssSearching)
        SetState(ssNotFound);
}

void TLanSearch::SetResultCell(const QString &address, const QString &text, int column)
{
    const bool added = table_.SetResultCell(address, text, column);
    // The notification runs in the middle of a probe handler, so callers must expect the slot's
    // port to be gone afterwards.
    if (OnTableChanged)
        OnTableChanged(added);
}

} // namespace cv

#pragma once
// The search for controllers with a network module on the local network.
// Every host of the chosen local address's /24 network is probed over TCP:
// the identity port answers binary queries (device type, MAC address,
// version and, for some types, the controller ID); the text port answers
// "0" with "ID:" and the controller ID. What the modules report fills a
// device table sorted by address. The search either feeds the LAN search
// dialog (ui/searchip.h) or, unseen, looks for the controller with a given
// hardware ID.
//
// Where the search looks is injectable (TLanSearchEnvironment): the local
// addresses, the two ports, the hosts of the network and the transport of
// each probe. The machine's own environment lists only interfaces on
// private networks, and the search never probes a network that is neither
// private nor on this machine (127.0.0.0/8), whatever the environment says.
// Its two timers come from platform/clock.h, so tests run them by hand.

#include "platform/clock.h"
#include "platform/commport.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace cv {

inline constexpr quint16 kLanIdentityPort = 30718;
inline constexpr quint16 kLanTextPort = 51120;

// What the search may probe and how.
class TLanSearchEnvironment {
public:
    virtual ~TLanSearchEnvironment() = default;
    // The machine's local IPv4 addresses (dotted text), in a fixed order;
    // indexes into this list are the search's local address indexes.
    virtual QStringList LocalAddresses() const = 0;
    virtual quint16 IdentityPort() const { return kLanIdentityPort; }
    virtual quint16 TextPort() const { return kLanTextPort; }
    // The hosts of the /24 network that are probed (1..254 on a real network).
    virtual int FirstHost() const { return 1; }
    virtual int LastHost() const { return 254; }
    // The transport of one probe, bound to the local address. The default
    // is a TCP socket; tests may hand in their own device.
    virtual std::unique_ptr<CommDevice> MakeProbeDevice(const QString &localAddress);
};

// The machine's interfaces that are up, not loopback, with an address on a
// private network (10/8, 172.16/12, 192.168/16).
class TSystemLanEnvironment : public TLanSearchEnvironment {
public:
    QStringList LocalAddresses() const override;
};

// A /24 network the search may probe: private ranges and 127.0.0.0/8.
bool IsSearchableNetwork(const QString &localAddress);

// One row of the device table (columns "Nr", "IP-address", "Device",
// "Version", "MAC-address", "ID-number").
enum TLanColumn { lcNr = 0, lcAddress = 1, lcDevice = 2, lcVersion = 3, lcMac = 4, lcId = 5 };
inline constexpr int kLanColumns = 6;
using TLanRow = std::array<QString, kLanColumns>;

// The device table without its heading row. A cleared table holds one blank
// row; rows are numbered from 1 and kept in ascending address order.
class TLanDeviceTable {
public:
    TLanDeviceTable() { Clear(); }
    void Clear();
    // Writes text into the column of the row of the address, adding the row
    // in its place when the address has none. Returns true when a row was
    // added (not when the blank row of a cleared table was taken).
    bool SetResultCell(const QString &address, const QString &text, int column);
    int RowCount() const { return int(rows_.size()); }
    const TLanRow &Row(int i) const { return rows_.at(size_t(i)); }
    // No device yet: the one blank row.
    bool Empty() const { return rows_.size() == 1 && rows_[0][lcNr].isEmpty(); }

private:
    std::vector<TLanRow> rows_;
};

// Device types of the identity reply: code, name, reply carries the ID.
struct TLanDeviceType {
    const char *code;
    const char16_t *name;
    bool idInReply;
};
// The type of a two-character code; null when the code is unknown.
const TLanDeviceType *FindLanDeviceType(const QByteArray &code);

// Parsed identity replies.
struct TLanIdentity {
    QString deviceText; // the type's name, or the code itself when unknown
    QString mac;        // "XX-XX-XX-XX-XX-XX"
    QString id;         // "XX.XX.XX.XX.XX.XX" when the type carries it, else empty
    bool idFromModule = false;
};
// F7 block (at least 20 bytes, byte 3 = 0xF7).
TLanIdentity ParseIdentityReply(const QByteArray &block);
// F5 block: the zero-terminated text from byte 16.
QString ParseVersionReply(const QByteArray &block);

class TLanSearch : public QObject {
    Q_OBJECT
public:
    enum : uint8_t { ssNone = 0, ssSearching = 1, ssFound = 2, ssNotFound = 3 };
    static constexpr int kComOpenInterval = 250;
    static constexpr int kBusyInterval = 2000;
    static constexpr int kProbeWindow = 2000;
    static constexpr int kCloseWait = 1000;
    static constexpr int kMaxTextProbes = 3;
    static constexpr int kMaxBlock = 255;

    // env stays owned by the caller and must outlive the search.
    explicit TLanSearch(TLanSearchEnvironment &env, QObject *parent = nullptr);
    ~TLanSearch() override;

    // Fields.
    int LocalIndex = 0;
    QString SoughtId;
    QString LocalAddress;
    QString FoundAddress;
    uint8_t SearchState = ssNone;

    // The local addresses, as the environment listed them at creation.
    const QStringList &LocalAddresses() const { return locals_; }
    QString LocalAddressAt(int index) const { return locals_.value(index); }
    const TLanDeviceTable &Devices() const { return table_; }

    void StartScan();
    // Starts a search by hardware ID on the network of one local address;
    // SearchState tells the outcome (2 found: FoundAddress; 3 not found).
    void FindDeviceById(const QString &id, int localIndex);
    // The user gave up: a search by ID ends as not found.
    void Cancel();
    // Probes are still open (the 250 ms timer runs); OK and the address
    // list stay disabled meanwhile.
    bool Scanning() const;
    int ActiveProbes() const;

    // Notifications for the dialog and for callers that wait.
    std::function<void()> OnControlsEnabled;   // Scanning() changed
    std::function<void(bool rowAdded)> OnTableChanged; // a cell changed, or a row was added
    std::function<void()> OnTableCleared;
    std::function<void()> OnStateChanged;      // SearchState changed

    // Timer handlers (public so that tests can name them).
    void timComOpenTimer();
    void timBusyTimer();

private:
    struct ProbeSlot {
        CommPort *port = nullptr; // child of the search
        quint16 portNumber = 0;
        QString address;
        bool Active = false;
        bool Connecting = false;
        uint32_t Elapsed = 0;
        bool ModuleReplied = false;
        bool IdFromModule = false;
        bool Closing = false;
        uint32_t CloseElapsed = 0;
        bool Dispose = false;
        uint8_t TextProbes = 0;
        QByteArray pending; // bytes of a reply not yet complete
        quint64 generation = 0;
    };

    void ProbeConnected(int n);
    void ProbeDataAvail(int n, const QByteArray &batch);
    void ProbeError(int n, int code);
    void ProbeDisconnected(int n);
    void IdentityData(int n);
    void TextData(int n);
    void FinishProbe(int n);
    void OpenProbe(int n);
    void ReleasePort(ProbeSlot &s);
    void SetResultCell(const QString &address, const QString &text, int column);
    void SetState(uint8_t state);
    void Found(int n);
    bool SameSlot(int n, quint64 generation) const;

    TLanSearchEnvironment &env_;
    QStringList locals_;
    QString localOfScan_;
    std::array<ProbeSlot, 255> slots_; // index = host number 1..254
    std::unique_ptr<ITimer> timComOpen_;
    std::unique_ptr<ITimer> timBusy_;
    TLanDeviceTable table_;
    quint64 nextGeneration_ = 1;
    bool scanning_ = false;
};

} // namespace cv

#pragma once
// Communication port: one object that talks over a serial line or a TCP
// socket with the trigger semantics the link and the network searchers are
// written against:
//  - data available: one batch per readyRead, everything readAll() returned;
//  - output drained: a status trigger armed before a write fires once when
//    nothing is left to write;
//  - line error: a status trigger armed with a mask fires once for a line
//    error the kernel reports (serial only);
//  - timer triggers in milliseconds, one-shot, from the injectable timer
//    factory of platform/clock.h;
//  - socket events: connect, disconnect, error.
// Every block handed to putBlock() goes to the device in one write call.
// Trace and log copies of the traffic are kept in memory while switched on
// and written to their files when dumped or when the port closes; a filter
// installed by the owner can hide secrets before anything is recorded.

#include "platform/clock.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <map>
#include <memory>

namespace cv {

enum TDeviceLayer { dlWin32, dlWinsock };
enum TParity { pNone, pOdd, pEven, pMark, pSpace };
enum TTraceLogState { tlOff, tlOn, tlDump, tlAppend, tlClear, tlPause };
enum THWFlowOption : unsigned { hwfUseDTR = 1, hwfUseRTS = 2, hwfRequireDSR = 4, hwfRequireCTS = 8 };
enum TSWFlowOption { swfNone, swfReceive, swfTransmit, swfBoth };

// Line-error bits reported with triggerLineError and matched against the
// mask of a line status trigger.
constexpr quint16 lsOverrun = 0x01;
constexpr quint16 lsParity = 0x02;
constexpr quint16 lsFraming = 0x04;
constexpr quint16 lsBreak = 0x08;

enum class StatusTrigger { OutputDrained, LineStatus };

// Settings a device is opened with.
struct CommSettings {
    TDeviceLayer layer = dlWin32;
    QString devicePath; // serial device, e.g. /dev/ttyS0 or a pseudo-terminal
    qint32 baud = 19200;
    TParity parity = pNone;
    int dataBits = 8;
    int stopBits = 1;
    bool dtr = true;
    bool rts = true;
    unsigned hwFlow = 0;
    TSWFlowOption swFlow = swfNone;
    QString wsAddress;
    QString wsPort;
};

// Transport under a port. The port builds a serial or socket device when it
// opens; tests hand it their own.
class CommDevice : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Opens with the given settings. A setting the device refuses is told
    // through settingRefused(); fatal ones make open() fail with *error set.
    virtual bool open(const CommSettings &s, QString *error) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // One call, all bytes (or -1).
    virtual qint64 write(QByteArrayView bytes) = 0;
    virtual QByteArray readAll() = 0;
    virtual qint64 bytesToWrite() const = 0;
    virtual void flushInput() = 0;
    virtual void flushOutput() = 0;

Q_SIGNALS:
    void readyRead();
    void drained();
    void lineError(quint16 bits, bool lineBreak);
    void connected();
    void disconnected();
    void socketError(int code);
    void settingRefused(const QString &what);
    void deviceLost(const QString &why);
};

class CommPort : public QObject {
    Q_OBJECT
public:
    // timers: nullptr takes the current factory (CurrentTimerFactory()).
    explicit CommPort(QObject *parent = nullptr, TimerFactory *timers = nullptr);
    ~CommPort() override;

    // Settings; they take effect at the next open.
    bool autoOpen() const { return autoOpen_; }
    void setAutoOpen(bool v) { autoOpen_ = v; }
    qint32 baud() const { return s_.baud; }
    void setBaud(qint32 v) { s_.baud = v; }
    quint16 comNumber() const { return comNumber_; }
    void setComNumber(quint16 v) { comNumber_ = v; }
    // Device path of the serial port; empty means "/dev/ttyS<ComNumber - 1>".
    QString devicePath() const { return s_.devicePath; }
    void setDevicePath(const QString &p) { s_.devicePath = p; }
    QString effectiveDevicePath() const;
    TParity parity() const { return s_.parity; }
    void setParity(TParity v) { s_.parity = v; }
    int dataBits() const { return s_.dataBits; }
    void setDataBits(int v) { s_.dataBits = v; }
    int stopBits() const { return s_.stopBits; }
    void setStopBits(int v) { s_.stopBits = v; }
    bool dtr() const { return s_.dtr; }
    void setDTR(bool v) { s_.dtr = v; }
    bool rts() const { return s_.rts; }
    void setRTS(bool v) { s_.rts = v; }
    unsigned hwFlowOptions() const { return s_.hwFlow; }
    void setHWFlowOptions(unsigned v) { s_.hwFlow = v; }
    TSWFlowOption swFlowOptions() const { return s_.swFlow; }
    void setSWFlowOptions(TSWFlowOption v) { s_.swFlow = v; }
    int inSize() const { return inSize_; }
    void setInSize(int v) { inSize_ = v; }
    int outSize() const { return outSize_; }
    void setOutSize(int v) { outSize_ = v; }
    TDeviceLayer deviceLayer() const { return s_.layer; }
    void setDeviceLayer(TDeviceLayer v) { s_.layer = v; }
    QString wsAddress() const { return s_.wsAddress; }
    void setWsAddress(const QString &v) { s_.wsAddress = v; }
    QString wsPort() const { return s_.wsPort; }
    void setWsPort(const QString &v) { s_.wsPort = v; }
    // The machine's IPv4 addresses, for display.
    QStringList wsLocalAddresses() const;
    // Where those addresses come from (null: the machine's interfaces), so
    // a test sets the network it needs.
    void setLocalAddressLister(std::function<QStringList()> lister) { localLister_ = std::move(lister); }
    int wsLocalAddressIndex() const { return wsLocalIndex_; }
    void setWsLocalAddressIndex(int v) { wsLocalIndex_ = v; }

    // Trace: every byte in and out. Log: the port's events with their data.
    TTraceLogState tracing() const { return tracing_; }
    void setTracing(TTraceLogState v);
    QString traceName() const { return traceName_; }
    void setTraceName(const QString &v) { traceName_ = v; }
    int traceSize() const { return traceSize_; }
    void setTraceSize(int v) { traceSize_ = v > 0 ? v : 1; }
    bool traceHex() const { return traceHex_; }
    void setTraceHex(bool v) { traceHex_ = v; }
    TTraceLogState logging() const { return logging_; }
    void setLogging(TTraceLogState v);
    QString logName() const { return logName_; }
    void setLogName(const QString &v) { logName_ = v; }
    int logSize() const { return logSize_; }
    void setLogSize(int v) { logSize_ = v > 0 ? v : 1; }
    bool logHex() const { return logHex_; }
    void setLogHex(bool v) { logHex_ = v; }
    // Called with each block before it is traced or logged (transmit true
    // for outgoing bytes); it may overwrite bytes, never change the size.
    // While neither trace nor log is on, blocks are not copied and the
    // filter sees none of them; restart is called before the first block
    // it sees after such a gap, which may have begun in the middle of a
    // frame.
    using TraceFilter = std::function<void(bool transmit, QByteArray &bytes)>;
    void setTraceFilter(TraceFilter f, std::function<void()> restart = {})
    {
        traceFilter_ = std::move(f);
        traceRestart_ = std::move(restart);
    }

    // Open: a serial port opens at once; a socket starts connecting and is
    // open until it disconnects or is closed.
    bool isOpen() const;
    void setOpen(bool open);
    // Sockets: connected to the peer.
    bool isConnected() const { return connected_; }
    QString lastError() const { return lastError_; }

    // Output. A block goes to the device in one write. False when closed.
    bool putBlock(QByteArrayView bytes);
    bool putChar(uint8_t c) { return putBlock(QByteArrayView(reinterpret_cast<const char *>(&c), 1)); }
    void flushInBuffer();
    void flushOutBuffer();

    // Triggers. Handles are small positive numbers; 0 means none.
    int addTimerTrigger();
    void setTimerTrigger(int handle, int ms, bool activate);
    int addStatusTrigger(StatusTrigger kind);
    // OutputDrained: value is ignored (fires when nothing is left to write).
    // LineStatus: value is the mask of line-error bits that fire it.
    void setStatusTrigger(int handle, quint16 value, bool activate);
    void removeTrigger(int handle);

    // Hands the port a device maker used instead of the built-in serial and
    // socket devices (tests, simulators).
    using DeviceMaker = std::function<std::unique_ptr<CommDevice>()>;
    void setDeviceMaker(DeviceMaker m) { deviceMaker_ = std::move(m); }
    CommDevice *device() const { return dev_; }

    // Text of a socket error code as reported by wsError.
    static QString socketErrorText(int code);

Q_SIGNALS:
    void triggerAvail(const QByteArray &batch);
    void triggerTimer(int handle);
    void triggerOutputDrained(int handle);
    void triggerLineError(quint16 error, bool lineBreak);
    void portOpen();
    void portClose();
    void wsConnect();
    void wsDisconnect();
    void wsError(int code);
    // A setting the device refused; on a pseudo-terminal the port carries on.
    void settingRefused(const QString &what);
    // The device could not be opened or was lost.
    void portError(const QString &text);

private:
    void onReadyRead();
    void onDrained();
    void onLineError(quint16 bits, bool lineBreak);
    void onDisconnected();
    void record(bool transmit, QByteArrayView bytes);
    void logLine(const QString &text);
    void dumpTrace(bool append);
    void dumpLog(bool append);
    void ensureOpen();

    struct Trigger {
        StatusTrigger kind;
        bool timer = false;
        bool armed = false;
        quint16 value = 0;
        std::unique_ptr<ITimer> t;
    };

    CommSettings s_;
    bool autoOpen_ = false;
    quint16 comNumber_ = 1;
    int inSize_ = 4096;
    int outSize_ = 4096;
    int wsLocalIndex_ = 0;
    std::function<QStringList()> localLister_;
    TimerFactory *timers_;
    DeviceMaker deviceMaker_;
    CommDevice *dev_ = nullptr; // child of the port
    bool connected_ = false;
    QString lastError_;
    std::map<int, Trigger> triggers_;
    int nextHandle_ = 1;

    TTraceLogState tracing_ = tlOff;
    TTraceLogState logging_ = tlOff;
    QString traceName_ = QStringLiteral("APRO.TRC");
    QString logName_ = QStringLiteral("APRO.LOG");
    int traceSize_ = 10000;
    int logSize_ = 10000;
    bool traceHex_ = false;
    bool logHex_ = false;
    TraceFilter traceFilter_;
    std::function<void()> traceRestart_;
    bool recordGap_ = false; // blocks went by unseen by the filter
    std::deque<std::pair<bool, uint8_t>> trace_;
    std::deque<QString> log_;
};

} // namespace cv

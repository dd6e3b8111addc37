/*
 * Carries bytes between an owner and a serial line or TCP socket, and turns the device's signals
 * into the port's own. Opening picks a device, connects its signals and then opens it; closing
 * detaches the device first and then writes out trace and log. Incoming data passes from
 * onReadyRead() through record() to triggerAvail, outgoing data from putBlock() through record()
 * to the device. Timer and status triggers share one map keyed by handle, and a status trigger
 * disarms as it fires. Trace and log are bounded queues that drop their oldest entries.
 */
#include "platform/commport.h"

#include <QFile>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QSerialPort>
#include <QTcpSocket>
#include <QTime>

#include <cerrno>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <utility>

namespace cv {

namespace {

// Unix98 pseudo-terminal slaves have majors 136-143.
bool isPseudoTerminal(int fd, const QString &path)
{
    // The path settles the plain case. A link with another name is recognised by the device number
    // of the open descriptor instead.
    if (path.startsWith(QStringLiteral("/dev/pts/")))
        return true;
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode)) {
        const unsigned m = major(st.st_rdev);
        return m >= 136 && m <= 143;
    }
    return false;
}

class SerialDevice final : public CommDevice {
public:
    SerialDevice()
    {
        connect(&port_, &QSerialPort::readyRead, this, [this] {
            // Line errors are polled only when data arrives, and before it is announced, so
            // lineError() reaches the port ahead of the batch read along with it.
            pollLineErrors();
            Q_EMIT readyRead();
        });
        connect(&port_, &QSerialPort::bytesWritten, this, [this](qint64) {
            // A block may leave in several parts, each with its own bytesWritten; only the one
            // that empties the buffer counts as drained.
            if (port_.bytesToWrite() == 0)
                Q_EMIT drained();
        });
        connect(&port_, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError e) {
            // A resource error on an open port means the device went away, for example an
            // unplugged adapter. Failures while opening are returned by open() instead.
            if (e == QSerialPort::ResourceError && port_.isOpen())
                Q_EMIT deviceLost(port_.errorString());
        });
    }

    bool open(const CommSettings &s, QString *error) override
    {
        port_.setPortName(s.devicePath);
        if (!port_.open(QIODevice::ReadWrite)) {
            *error = QStringLiteral("%1: %2").arg(s.devicePath, port_.errorString());
            return false;
        }
        // A pseudo-terminal has no line settings of its own; what it refuses
        // is reported and the port carries on. A real device must take them.
        const bool pty = isPseudoTerminal(int(port_.handle()), s.devicePath);
        bool ok = true;
        // On a real device the first refusal sets ok to false and its text is kept, as later
        // refusals return early. The remaining setters are still called, because each argument is
        // evaluated before the lambda runs. On a pseudo-terminal each refusal is signalled and ok
        // stays true.
        auto apply = [&](bool accepted, const QString &what) {
            if (accepted || !ok)
                return;
            port_.clearError();
            if (pty) {
                Q_EMIT settingRefused(what);
            } else {
                ok = false;
                *error = QStringLiteral("%1: %2 refused").arg(s.devicePath, what);
            }
        };
        apply(port_.setBaudRate(s.baud), QStringLiteral("baud rate %1").arg(s.baud));
        QSerialPort::Parity par = QSerialPort::NoParity;
        switch (s.parity) {
        case pNone: par = QSerialPort::NoParity; break;
        case pOdd: par = QSerialPort::OddParity; break;
        case pEven: par = QSerialPort::EvenParity; break;
        case pMark: par = QSerialPort::MarkParity; break;
        case pSpace: par = QSerialPort::SpaceParity; break;
        }
        apply(port_.setParity(par), QStringLiteral("parity"));
        // Clamped to the range 5 to 8, so 4 becomes 5 and 9 becomes 8.
        const int db = s.dataBits < 5 ? 5 : (s.dataBits > 8 ? 8 : s.dataBits);
        apply(port_.setDataBits(QSerialPort::DataBits(db)), QStringLiteral("%1 data bits").arg(db));
        apply(port_.setStopBits(s.stopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop),
              QStringLiteral("%1 stop bits").arg(s.stopBits == 2 ? 2 : 1));
        // Either the RTS or the CTS bit selects hardware control; the DTR and DSR bits alone do
        // not. Hardware control wins over software control, and any software option other than
        // swfNone selects the same mode.
        const bool hw = s.hwFlow & (hwfUseRTS | hwfRequireCTS);
        const auto flow = hw ? QSerialPort::HardwareControl
                             : (s.swFlow != swfNone ? QSerialPort::SoftwareControl : QSerialPort::NoFlowControl);
        apply(port_.setFlowControl(flow), QStringLiteral("flow control"));
        apply(port_.setDataTerminalReady(s.dtr), QStringLiteral("DTR"));
        // With hardware flow the driver drives RTS itself.
        if (!hw)
            apply(port_.setRequestToSend(s.rts), QStringLiteral("RTS"));
        if (!ok) {
            port_.close();
            return false;
        }
        // The kernel's counters run on across opens, so the values at this point are the baseline
        // and earlier errors are not reported. Where the driver refuses the call, the port reports
        // no line errors.
        haveCounters_ = ::ioctl(int(port_.handle()), TIOCGICOUNT, &counters_) == 0;
        return true;
    }
    void close() override { port_.close(); }
    bool isOpen() const override { return port_.isOpen(); }
    qint64 write(QByteArrayView b) override { return port_.write(b.data(), b.size()); }
    QByteArray readAll() override { return port_.readAll(); }
    qint64 bytesToWrite() const override { return port_.bytesToWrite(); }
    void flushInput() override
    {
        port_.clear(QSerialPort::Input);
        port_.readAll();
    }
    void flushOutput() override { port_.clear(QSerialPort::Output); }

private:
    // The kernel counts line errors per port where the driver keeps them.
    void pollLineErrors()
    {
        if (!haveCounters_)
            return;
        serial_icounter_struct now {};
        if (::ioctl(int(port_.handle()), TIOCGICOUNT, &now) != 0)
            return;
        quint16 bits = 0;
        // Overruns in the hardware and in the kernel's buffer are reported as the same bit.
        if (now.overrun != counters_.overrun || now.buf_overrun != counters_.buf_overrun)
            bits |= lsOverrun;
        if (now.parity != counters_.parity)
            bits |= lsParity;
        if (now.frame != counters_.frame)
            bits |= lsFraming;
        const bool brk = now.brk != counters_.brk;
        if (brk)
            bits |= lsBreak;
        // The new counts become the baseline, so each error is reported once, however many of a
        // kind came between two polls.
        counters_ = now;
        if (bits)
            Q_EMIT lineError(bits, brk);
    }

    QSerialPort port_;
    serial_icounter_struct counters_ {};
    bool haveCounters_ = false;
};

// Translates Qt's errors to Winsock numbers, the codes that wsError carries and socketErrorText()
// reads back. A refused connection becomes 10061 and then "Connection refused"; an error with no
// case here becomes 10000.
int wsaCode(QAbstractSocket::SocketError e)
{
    switch (e) {
    case QAbstractSocket::ConnectionRefusedError: return 10061;
    case QAbstractSocket::RemoteHostClosedError: return 10054;
    case QAbstractSocket::HostNotFoundError: return 11001;
    case QAbstractSocket::SocketAccessError: return 10013;
    case QAbstractSocket::SocketResourceError: return 10055;
    case QAbstractSocket::SocketTimeoutError: return 10060;
    case QAbstractSocket::NetworkError: return 10050;
    case QAbstractSocket::AddressInUseError: return 10048;
    case QAbstractSocket::SocketAddressNotAvailableError: return 10049;
    case QAbstractSocket::UnsupportedSocketOperationError: return 10045;
    default: return 10000;
    }
}

class SocketDevice final : public CommDevice {
public:
    SocketDevice()
    {
        connect(&sock_, &QTcpSocket::connected, this, [this] {
            // Turns off Nagle's algorithm, so a short block does not wait for earlier data to be
            // acknowledged.
            sock_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
            Q_EMIT connected();
        });
        connect(&sock_, &QTcpSocket::disconnected, this, [this] { Q_EMIT disconnected(); });
        connect(&sock_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
            // A peer that closes also makes the socket emit disconnected, which the port handles
            // as a normal close, so it is not reported as an error too.
            if (e != QAbstractSocket::RemoteHostClosedError)
                Q_EMIT socketError(wsaCode(e));
        });
        connect(&sock_, &QTcpSocket::readyRead, this, [this] { Q_EMIT readyRead(); });
        connect(&sock_, &QTcpSocket::bytesWritten, this, [this](qint64) {
            if (sock_.bytesToWrite() == 0)
                Q_EMIT drained();
        });
    }
    // The socket is destroyed after this body and may still emit while closing; without the
    // disconnect the lambdas would run on a half-destroyed device.
    ~SocketDevice() override { sock_.disconnect(this); }

    bool open(const CommSettings &s, QString *error) override
    {
        bool ok = false;
        const uint port = s.wsPort.trimmed().toUInt(&ok);
        // The range is checked before the cast to quint16, which would otherwise turn 70000 into
        // 4464.
        if (!ok || port == 0 || port > 65535) {
            *error = QStringLiteral("invalid port \"%1\"").arg(s.wsPort);
            return false;
        }
        if (s.wsAddress.trimmed().isEmpty()) {
            *error = QStringLiteral("no network address");
            return false;
        }
        // This only starts the connection. True means the attempt is under way; the outcome
        // arrives later as connected() or socketError(), and isOpen() already holds in the
        // meantime.
        sock_.connectToHost(s.wsAddress.trimmed(), quint16(port));
        return true;
    }
    void close() override
    {
        // Disconnecting first keeps abort() from reporting a disconnect for a close the port asked
        // for. The socket's signals stay cut off afterwards, so a device serves one open and the
        // port builds a new one each time.
        sock_.disconnect(this);
        sock_.abort();
    }
    bool isOpen() const override { return sock_.state() != QAbstractSocket::UnconnectedState; }
    qint64 write(QByteArrayView b) override { return sock_.write(b.data(), b.size()); }
    QByteArray readAll() override { return sock_.readAll(); }
    qint64 bytesToWrite() const override { return sock_.bytesToWrite(); }
    void flushInput() override { sock_.readAll(); }
    // What the socket has taken cannot be called back.
    void flushOutput() override {}

private:
    QTcpSocket sock_;
};

// The bytes 0x41 0x0D give "41 0d" in hex and "A[0d]" as text. Trimming removes the separator
// after the last hex pair.
QString printable(QByteArrayView b, bool hex)
{
    QString s;
    for (char ch : b) {
        const auto c = uint8_t(ch);
        if (hex)
            s += QStringLiteral("%1 ").arg(c, 2, 16, QLatin1Char('0'));
        else if (c >= 0x20 && c < 0x7F)
            s += QLatin1Char(char(c));
        else
            s += QStringLiteral("[%1]").arg(c, 2, 16, QLatin1Char('0'));
    }
    return s.trimmed();
}

} // namespace

// The factory is picked once, here. A later SetTimerFactory() does not change it for this port,
// and the factory must live as long as the port adds triggers.
CommPort::CommPort(QObject *parent, TimerFactory *timers)
    : QObject(parent), timers_(timers ? timers : &CurrentTimerFactory())
{
}

CommPort::~CommPort()
{
    // Owners derived from the port are gone by now: nobody may be called.
    blockSignals(true);
    // Trace and log are still written to their files here if they are on. The device is a child of
    // the port, so it is deleted with it even if the event loop never gets to deleteLater().
    setOpen(false);
    triggers_.clear();
}

QString CommPort::effectiveDevicePath() const
{
    if (!s_.devicePath.isEmpty())
        return s_.devicePath;
    // COM 1 is /dev/ttyS0; number 0 gives the same path.
    return QStringLiteral("/dev/ttyS%1").arg(comNumber_ > 0 ? comNumber_ - 1 : 0);
}

QStringList CommPort::wsLocalAddresses() const
{
    if (localLister_)
        return localLister_();
    QStringList out;
    for (const QHostAddress &a : QNetworkInterface::allAddresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol)
            out << a.toString();
    return out;
}

bool CommPort::isOpen() const { return dev_ && dev_->isOpen(); }

void CommPort::setOpen(bool open)
{
    if (!open) {
        if (!dev_)
            return;
        CommDevice *d = dev_;
        // Cleared first, so anything that calls back into the port during the close finds it
        // closed, and a second setOpen(false) returns at once.
        dev_ = nullptr;
        d->disconnect(this);
        d->close();
        // The device may be the sender of the signal we are running in.
        d->deleteLater();
        connected_ = false;
        logLine(QStringLiteral("Close"));
        // The "Close" line is logged before the dump, so it reaches the file. The dump empties the
        // buffers but leaves both states on, so recording goes on at the next open. A paused trace
        // is not written here.
        if (tracing_ == tlOn)
            dumpTrace(true);
        if (logging_ == tlOn)
            dumpLog(true);
        Q_EMIT portClose();
        return;
    }
    if (dev_)
        return;
    std::unique_ptr<CommDevice> d;
    // A device maker takes precedence over the configured layer.
    if (deviceMaker_)
        d = deviceMaker_();
    else if (s_.layer == dlWinsock)
        d = std::make_unique<SocketDevice>();
    else
        d = std::make_unique<SerialDevice>();
    if (!d)
        return;
    // The signals are connected before open(), because the serial device emits settingRefused()
    // while it is opening.
    connect(d.get(), &CommDevice::readyRead, this, &CommPort::onReadyRead);
    connect(d.get(), &CommDevice::drained, this, &CommPort::onDrained);
    connect(d.get(), &CommDevice::lineError, this, &CommPort::onLineError);
    connect(d.get(), &CommDevice::connected, this, [this] {
        connected_ = true;
        logLine(QStringLiteral("Connected"));
        Q_EMIT wsConnect();
    });
    connect(d.get(), &CommDevice::disconnected, this, &CommPort::onDisconnected);
    connect(d.get(), &CommDevice::socketError, this, [this](int code) {
        lastError_ = socketErrorText(code);
        logLine(QStringLiteral("Socket error %1 %2").arg(code).arg(lastError_));
        Q_EMIT wsError(code);
    });
    connect(d.get(), &CommDevice::settingRefused, this, [this](const QString &what) {
        logLine(QStringLiteral("Setting refused: %1").arg(what));
        Q_EMIT settingRefused(what);
    });
    connect(d.get(), &CommDevice::deviceLost, this, [this](const QString &why) {
        lastError_ = why;
        logLine(QStringLiteral("Device lost: %1").arg(why));
        // The port is closed before portError() goes out, so the owner sees portClose() first and
        // may reopen from its portError() slot.
        setOpen(false);
        Q_EMIT portError(why);
    });
    // The resolved path goes into a copy only. The stored path stays empty, so a later
    // setComNumber() still takes effect.
    CommSettings s = s_;
    s.devicePath = effectiveDevicePath();
    QString err;
    dev_ = d.release();
    // Ownership passes from the unique_ptr to the port as QObject parent; from here the device is
    // released with deleteLater().
    dev_->setParent(this);
    if (!dev_->open(s, &err)) {
        // The failed device is dropped before portError() is emitted, so a slot finds the port
        // closed and may try again.
        dev_->disconnect(this);
        dev_->deleteLater();
        dev_ = nullptr;
        lastError_ = err;
        logLine(QStringLiteral("Open failed: %1").arg(err));
        Q_EMIT portError(err);
        return;
    }
    lastError_.clear();
    logLine(s_.layer == dlWinsock && !deviceMaker_
                ? QStringLiteral("Open %1:%2").arg(s.wsAddress, s.wsPort)
                : QStringLiteral("Open %1 %2").arg(s.devicePath).arg(s.baud));
    Q_EMIT portOpen();
}

// Owners get portClose() first and wsDisconnect() after it, when isOpen() and isConnected() are
// already false.
void CommPort::onDisconnected()
{
    logLine(QStringLiteral("Disconnected"));
    connected_ = false;
    // The peer went away: the port is closed, as if the owner closed it.
    setOpen(false);
    Q_EMIT wsDisconnect();
}

void CommPort::ensureOpen()
{
    if (!dev_ && autoOpen_)
        setOpen(true);
}

bool CommPort::putBlock(QByteArrayView bytes)
{
    ensureOpen();
    if (!dev_ || bytes.isEmpty())
        return false;
    // Recorded before the write, so a block the device refuses still shows in trace and log. The
    // filter works on record()'s own copy; the device gets the original bytes.
    record(true, bytes);
    return dev_->write(bytes) == bytes.size();
}

void CommPort::flushInBuffer()
{
    if (dev_)
        dev_->flushInput();
}

void CommPort::flushOutBuffer()
{
    if (dev_)
        dev_->flushOutput();
}

void CommPort::onReadyRead()
{
    if (!dev_)
        return;
    const QByteArray batch = dev_->readAll();
    // The data may be gone already, for example after flushInBuffer(); owners never get an empty
    // batch.
    if (batch.isEmpty())
        return;
    record(false, batch);
    Q_EMIT triggerAvail(batch);
}

void CommPort::onDrained()
{
    // Handles are collected first and signalled after the loop, because a slot may add or remove
    // triggers and so change the map. Disarming before the signal lets a slot arm the same trigger
    // again for its next write.
    std::vector<int> fire;
    for (auto &[h, t] : triggers_) {
        if (!t.timer && t.kind == StatusTrigger::OutputDrained && t.armed) {
            t.armed = false;
            fire.push_back(h);
        }
    }
    for (int h : fire)
        Q_EMIT triggerOutputDrained(h);
}

void CommPort::onLineError(quint16 bits, bool lineBreak)
{
    logLine(QStringLiteral("Line error %1%2").arg(bits, 2, 16, QLatin1Char('0')).arg(lineBreak ? QStringLiteral(" break") : QString()));
    bool fire = false;
    for (auto &[h, t] : triggers_) {
        // The mask 0x02 matches the bits 0x06 but not 0x04. A break fires an armed trigger
        // whatever its mask. However many triggers match, one signal goes out, without a handle.
        if (!t.timer && t.kind == StatusTrigger::LineStatus && t.armed && ((bits & t.value) || lineBreak)) {
            t.armed = false;
            fire = true;
        }
    }
    if (fire)
        Q_EMIT triggerLineError(bits, lineBreak);
}

int CommPort::addTimerTrigger()
{
    ensureOpen();
    // Handles only count up and are not reused, so a stale one cannot reach a newer trigger.
    const int h = nextHandle_++;
    Trigger t;
    t.timer = true;
    t.t = timers_->create();
    t.t->setSingleShot(true);
    // The callback holds the handle, not a reference into the map. Both timer kinds in clock.cpp
    // copy their callback before calling it, so a slot may remove the trigger that is firing.
    t.t->setCallback([this, h] { Q_EMIT triggerTimer(h); });
    triggers_.emplace(h, std::move(t));
    return h;
}

void CommPort::setTimerTrigger(int handle, int ms, bool activate)
{
    auto it = triggers_.find(handle);
    if (it == triggers_.end() || !it->second.timer)
        return;
    // Activating a running timer starts its interval afresh. Stopping keeps the trigger and its
    // handle for later use.
    if (activate)
        it->second.t->start(ms);
    else
        it->second.t->stop();
}

int CommPort::addStatusTrigger(StatusTrigger kind)
{
    ensureOpen();
    const int h = nextHandle_++;
    Trigger t;
    t.kind = kind;
    triggers_.emplace(h, std::move(t));
    return h;
}

void CommPort::setStatusTrigger(int handle, quint16 value, bool activate)
{
    auto it = triggers_.find(handle);
    // An unknown handle or one of a timer trigger is ignored, as setTimerTrigger() ignores those
    // of status triggers.
    if (it == triggers_.end() || it->second.timer)
        return;
    it->second.value = value;
    it->second.armed = activate;
}

void CommPort::removeTrigger(int handle) { triggers_.erase(handle); }

void CommPort::record(bool transmit, QByteArrayView bytes)
{
    // A paused state counts as not recording too. The block is only remembered as a gap, which
    // saves the copy and tells the filter later that it missed data.
    if (tracing_ != tlOn && logging_ != tlOn) {
        recordGap_ = true;
        return;
    }
    QByteArray copy = bytes.toByteArray();
    // The flag is cleared even when no restart function is set. Restart has to run before the
    // filter sees this block, so that the filter drops what it remembers from before the gap.
    if (std::exchange(recordGap_, false) && traceRestart_)
        traceRestart_();
    if (traceFilter_)
        traceFilter_(transmit, copy);
    if (tracing_ == tlOn) {
        for (char c : copy) {
            trace_.emplace_back(transmit, uint8_t(c));
            // Once the limit is reached, each new byte pushes out the oldest, so the trace holds
            // the latest traffic.
            if (int(trace_.size()) > traceSize_)
                trace_.pop_front();
        }
    }
    if (logging_ == tlOn)
        logLine(QStringLiteral("%1 %2: %3")
                    .arg(transmit ? QStringLiteral("Write") : QStringLiteral("Read"))
                    .arg(copy.size())
                    .arg(printable(copy, logHex_)));
}

void CommPort::logLine(const QString &text)
{
    if (logging_ != tlOn)
        return;
    log_.push_back(QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")) + QStringLiteral("  ") + text);
    if (int(log_.size()) > logSize_)
        log_.pop_front();
}

// Dump, append and clear are commands and are never stored as the state. The first two write the
// trace and switch tracing off; clear empties it and leaves the state as it was. On, off and pause
// are stored and keep what has been recorded.
void CommPort::setTracing(TTraceLogState v)
{
    switch (v) {
    case tlDump:
    case tlAppend:
        dumpTrace(v == tlAppend);
        tracing_ = tlOff;
        break;
    case tlClear:
        trace_.clear();
        break;
    default:
        tracing_ = v;
    }
}

void CommPort::setLogging(TTraceLogState v)
{
    switch (v) {
    case tlDump:
    case tlAppend:
        dumpLog(v == tlAppend);
        logging_ = tlOff;
        break;
    case tlClear:
        log_.clear();
        break;
    default:
        logging_ = v;
    }
}

void CommPort::dumpTrace(bool append)
{
    // With nothing recorded the file is left untouched, even by a dump that would truncate it.
    if (trace_.empty())
        return;
    QFile f(traceName_);
    // If the file cannot be opened the trace stays in memory, so a later dump can still write it.
    if (!f.open(append ? (QIODevice::Append | QIODevice::Text) : (QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)))
        return;
    QString out;
    size_t i = 0;
    while (i < trace_.size()) {
        const bool tx = trace_[i].first;
        QByteArray run;
        // A line ends when the direction changes or after 64 bytes: 100 bytes received and then 3
        // sent give lines of 64, 36 and 3 bytes.
        while (i < trace_.size() && trace_[i].first == tx && run.size() < 64)
            run.append(char(trace_[i++].second));
        out += (tx ? QStringLiteral("Transmit: ") : QStringLiteral("Receive: ")) + printable(run, traceHex_) +
               QLatin1Char('\n');
    }
    f.write(out.toUtf8());
    trace_.clear();
}

void CommPort::dumpLog(bool append)
{
    // The same rules as for the trace: an empty log does not touch the file, and a failed open
    // keeps the lines.
    if (log_.empty())
        return;
    QFile f(logName_);
    if (!f.open(append ? (QIODevice::Append | QIODevice::Text) : (QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)))
        return;
    QString out;
    for (const QString &l : log_)
        out += l + QLatin1Char('\n');
    f.write(out.toUtf8());
    log_.clear();
}

// The counterpart of wsaCode(); a code added there needs its text here, or it reads as the general
// "Socket error".
QString CommPort::socketErrorText(int code)
{
    switch (code) {
    case 10061: return QStringLiteral("Connection refused");
    case 10054: return QStringLiteral("Connection reset by peer");
    case 11001: return QStringLiteral("Host not found");
    case 10013: return QStringLiteral("Permission denied");
    case 10055: return QStringLiteral("No buffer space available");
    case 10060: return QStringLiteral("Connection timed out");
    case 10050: return QStringLiteral("Network is down");
    case 10048: return QStringLiteral("Address already in use");
    case 10049: return QStringLiteral("Cannot assign requested address");
    case 10045: return QStringLiteral("Operation not supported");
    default: return QStringLiteral("Socket error");
    }
}

} // namespace cv

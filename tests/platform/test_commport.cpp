// The communication port over a real TCP connection on 127.0.0.1 and over a
// pseudo-terminal, and its triggers and trace through a scripted device.
#include "platform/clock.h"
#include "platform/commport.h"
#include "tests/common/testutil.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

using namespace cv;

namespace {

// Records every emission of a signal with its arguments.
template <typename... Args> struct Spy {
    // The connection holds this object's address, so a copy or a moved spy would not receive the
    // calls.
    template <typename Sig> Spy(CommPort *p, Sig sig)
    {
        QObject::connect(p, sig, p, [this](Args... a) { calls.append(std::tuple<Args...>(a...)); });
    }
    qsizetype size() const { return calls.size(); }
    QList<std::tuple<Args...>> calls;
};

// A device the test drives (emits the base class's signals).
class ScriptDevice : public CommDevice {
public:
    // The assignment is also the result, so opening always succeeds and leaves the error text
    // alone.
    bool open(const CommSettings &, QString *) override { return open_ = true; }
    void close() override { open_ = false; }
    bool isOpen() const override { return open_; }
    qint64 write(QByteArrayView b) override
    {
        writes.append(b.toByteArray());
        return b.size();
    }
    // Hands over the waiting bytes and leaves the buffer empty, so the same data is not delivered
    // twice.
    QByteArray readAll() override { return std::exchange(pending, QByteArray()); }
    qint64 bytesToWrite() const override { return 0; }
    void flushInput() override { pending.clear(); }
    void flushOutput() override {}

    // The bytes are stored before the signal goes out, since a handler may call readAll at once.
    void receive(const QByteArray &b)
    {
        pending += b;
        Q_EMIT readyRead();
    }
    void drain() { Q_EMIT drained(); }
    void lineErr(quint16 bits, bool brk = false) { Q_EMIT lineError(bits, brk); }

    QList<QByteArray> writes;
    QByteArray pending;
    bool open_ = false;
};

// A pseudo-terminal pair: the port under test opens the slave by its path, and the test plays the
// far end on the master. The slave descriptor is kept open here too, because on Linux reading a
// master whose slave is closed everywhere fails.
struct Pty {
    Pty()
    {
        char name[256] = {};
        ok = ::openpty(&master, &slave, name, nullptr, nullptr) == 0;
        if (ok) {
            // Raw mode stops the terminal layer from echoing, translating line ends or acting on
            // control bytes, which would spoil a comparison of all 256 values. The master is made
            // non-blocking so that read() can be polled.
            termios t {};
            ::tcgetattr(slave, &t);
            ::cfmakeraw(&t);
            ::tcsetattr(slave, TCSANOW, &t);
            ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
            path = QString::fromLocal8Bit(name);
        }
    }
    ~Pty()
    {
        if (ok) {
            ::close(master);
            ::close(slave);
        }
    }
    QByteArray read()
    {
        QByteArray out;
        char buf[512];
        ssize_t n;
        // Ends when nothing is waiting: the non-blocking read then returns -1. An empty result
        // therefore means "not yet", and callers collect until they have enough.
        while ((n = ::read(master, buf, sizeof buf)) > 0)
            out.append(buf, n);
        return out;
    }
    bool ok = false;
    int master = -1, slave = -1;
    QString path;
};

} // namespace

TEST(CommPort, SocketEventsBatchesAndOneWritePerBlock)
{
    QTcpServer server;
    // Port 0 lets the system choose a free port, which the client then asks for below.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    CommPort port;
    port.setDeviceLayer(dlWinsock);
    port.setWsAddress(QStringLiteral("127.0.0.1"));
    port.setWsPort(QString::number(server.serverPort()));
    Spy<> connects(&port, &CommPort::wsConnect);
    Spy<> disconnects(&port, &CommPort::wsDisconnect);
    QList<QByteArray> batches;
    QObject::connect(&port, &CommPort::triggerAvail, &port, [&](const QByteArray &b) { batches << b; });
    const int drainedTrigger = port.addStatusTrigger(StatusTrigger::OutputDrained);
    Spy<int> drained(&port, &CommPort::triggerOutputDrained);

    port.setOpen(true);
    EXPECT_TRUE(port.isOpen()); // connecting counts as open
    // Both ends have to be ready: the client's event does not yet mean the server has the
    // connection to hand out.
    ASSERT_TRUE(cvtest::waitFor([&] { return connects.size() == 1 && server.hasPendingConnections(); }, 5000));
    EXPECT_TRUE(port.isConnected());
    QTcpSocket *peer = server.nextPendingConnection();

    peer->write("abc");
    ASSERT_TRUE(cvtest::waitFor([&] { return !batches.isEmpty(); }, 5000));
    // Joined, because TCP may deliver the three bytes in more than one batch.
    EXPECT_EQ(batches.join(), QByteArray("abc"));

    // Armed before the write: fires once when the output has drained.
    port.setStatusTrigger(drainedTrigger, 1, true);
    // The length is given since the block holds control and high bytes; it must arrive unchanged.
    const QByteArray block("\x1b\x02TR\xd6\xac\x1b\x03", 8);
    ASSERT_TRUE(port.putBlock(block));
    QByteArray got;
    ASSERT_TRUE(cvtest::waitFor([&] { got += peer->readAll(); return got.size() >= 8; }, 5000));
    EXPECT_EQ(got, block);
    ASSERT_TRUE(cvtest::waitFor([&] { return drained.size() == 1; }, 5000));
    EXPECT_EQ(std::get<0>(drained.calls[0]), drainedTrigger);
    port.putChar(0x15); // not armed again: no second event
    ASSERT_TRUE(cvtest::waitFor([&] { return peer->bytesAvailable() > 0 || peer->waitForReadyRead(10); }, 5000));
    // Leaves time for a wrong second event to appear before the count is checked.
    cvtest::processEventsFor(20);
    EXPECT_EQ(drained.size(), 1);

    // The peer goes away: disconnect event, the port is closed.
    peer->abort();
    ASSERT_TRUE(cvtest::waitFor([&] { return disconnects.size() == 1; }, 5000));
    EXPECT_FALSE(port.isOpen());
    EXPECT_FALSE(port.putBlock("x"));
    delete peer;

    // Closing it ourselves raises no disconnect.
    port.setOpen(true);
    // The spy has been counting since the first connection, so the second makes it 2.
    ASSERT_TRUE(cvtest::waitFor([&] { return connects.size() == 2; }, 5000));
    port.setOpen(false);
    cvtest::processEventsFor(20);
    EXPECT_EQ(disconnects.size(), 1);
}

TEST(CommPort, SocketErrors)
{
    // Listening and closing again yields a port number on which nobody answers, so the connection
    // is refused.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 freePort = probe.serverPort();
    probe.close();
    CommPort port;
    port.setDeviceLayer(dlWinsock);
    port.setWsAddress(QStringLiteral("127.0.0.1"));
    port.setWsPort(QString::number(freePort));
    Spy<int> errors(&port, &CommPort::wsError);
    port.setOpen(true);
    ASSERT_TRUE(cvtest::waitFor([&] { return errors.size() == 1; }, 5000));
    // The error carries the Winsock number for a refused connection, not the errno value of the
    // platform.
    EXPECT_EQ(std::get<0>(errors.calls[0]), 10061);
    EXPECT_EQ(CommPort::socketErrorText(10061), QStringLiteral("Connection refused"));

    // A port that is no number fails the open with a message.
    CommPort bad;
    bad.setDeviceLayer(dlWinsock);
    bad.setWsAddress(QStringLiteral("127.0.0.1"));
    bad.setWsPort(QStringLiteral("51x22"));
    Spy<QString> portErrors(&bad, &CommPort::portError);
    bad.setOpen(true);
    // Checked without running the event loop: the bad number is rejected inside setOpen.
    EXPECT_FALSE(bad.isOpen());
    EXPECT_EQ(portErrors.size(), 1);
}

TEST(CommPort, SerialOnPseudoTerminalCarriesOnAfterRefusals)
{
    Pty pty;
    ASSERT_TRUE(pty.ok);
    CommPort port;
    port.setDevicePath(pty.path);
    port.setBaud(38400);
    port.setParity(pEven);
    port.setDataBits(7);
    // A pseudo-terminal has no modem lines, so these options must not keep the port from sending.
    port.setHWFlowOptions(hwfUseDTR | hwfUseRTS | hwfRequireCTS);
    port.setAutoOpen(true);
    QStringList refused;
    QObject::connect(&port, &CommPort::settingRefused, &port, [&](const QString &w) { refused << w; });
    QByteArray received;
    QObject::connect(&port, &CommPort::triggerAvail, &port, [&](const QByteArray &b) { received += b; });

    // AutoOpen: the first write opens the port.
    QByteArray all;
    // All byte values, so a lost eighth bit, a translated line end or a swallowed flow control
    // byte would show.
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    ASSERT_TRUE(port.putBlock(all));
    EXPECT_TRUE(port.isOpen());
    EXPECT_FALSE(refused.isEmpty()); // even parity and 7 data bits are not for a pseudo-terminal
    QByteArray atMaster;
    ASSERT_TRUE(cvtest::waitFor([&] { atMaster += pty.read(); return atMaster.size() >= 256; }, 5000));
    EXPECT_EQ(atMaster, all); // eight bits through

    // The same bytes in the other direction, written past the port straight into the master.
    ASSERT_EQ(::write(pty.master, all.constData(), size_t(all.size())), 256);
    ASSERT_TRUE(cvtest::waitFor([&] { return received.size() >= 256; }, 5000));
    EXPECT_EQ(received, all);
    port.setOpen(false);
    EXPECT_FALSE(port.isOpen());
}

TEST(CommPort, MissingSerialDeviceIsAnError)
{
    CommPort port;
    port.setDevicePath(QStringLiteral("/dev/corvalin-no-such-port"));
    Spy<QString> errors(&port, &CommPort::portError);
    port.setOpen(true);
    EXPECT_FALSE(port.isOpen());
    ASSERT_EQ(errors.size(), 1);
    // The message names the device that could not be opened.
    EXPECT_TRUE(std::get<0>(errors.calls[0]).contains(QStringLiteral("corvalin-no-such-port")));
    EXPECT_EQ(port.effectiveDevicePath(), QStringLiteral("/dev/corvalin-no-such-port"));
    CommPort byNumber;
    // With no device path set, the path comes from the number: ports count from 1 and ttyS devices
    // from 0, so 3 becomes ttyS2.
    byNumber.setComNumber(3);
    EXPECT_EQ(byNumber.effectiveDevicePath(), QStringLiteral("/dev/ttyS2"));
}

TEST(CommPort, TriggersThroughAScriptedDevice)
{
    ManualTimerFactory timers;
    // The timer factory is passed in directly, so the triggers follow timers.advance() and not
    // real time.
    CommPort port(nullptr, &timers);
    ScriptDevice *dev = nullptr;
    // The port asks for its device when it opens and takes ownership. The test keeps only a plain
    // pointer, which is why dev is set after setOpen.
    port.setDeviceMaker([&] {
        auto d = std::make_unique<ScriptDevice>();
        dev = d.get();
        return d;
    });
    port.setOpen(true);
    ASSERT_TRUE(dev);

    // Timer triggers: one-shot, in milliseconds, restartable, stoppable.
    QList<int> timerFires;
    QObject::connect(&port, &CommPort::triggerTimer, &port, [&](int h) { timerFires << h; });
    const int t1 = port.addTimerTrigger();
    const int t2 = port.addTimerTrigger();
    port.setTimerTrigger(t1, 100, true);
    port.setTimerTrigger(t2, 50, true);
    timers.advance(60);
    EXPECT_EQ(timerFires, QList<int>{t2});
    // Now due at 60 + 100 = 160. The next step reaches 150, past the old due time of 100, and must
    // fire nothing; the one after reaches 170.
    port.setTimerTrigger(t1, 100, true); // restarted at 60
    timers.advance(90);
    EXPECT_EQ(timerFires, QList<int>{t2});
    timers.advance(20);
    EXPECT_EQ(timerFires, (QList<int>{t2, t1}));
    port.setTimerTrigger(t2, 10, true);
    // Disarms the trigger before its 10 ms are up, so the long advance adds no call.
    port.setTimerTrigger(t2, 0, false);
    timers.advance(1000);
    EXPECT_EQ(timerFires.size(), 2);

    // Line status: fires once for a matching error, then must be re-armed.
    QList<quint16> lineErrors;
    QObject::connect(&port, &CommPort::triggerLineError, &port, [&](quint16 e, bool) { lineErrors << e; });
    const int ls = port.addStatusTrigger(StatusTrigger::LineStatus);
    dev->lineErr(lsParity);
    EXPECT_TRUE(lineErrors.isEmpty()); // not armed
    port.setStatusTrigger(ls, lsOverrun | lsParity, true);
    dev->lineErr(lsFraming);
    EXPECT_TRUE(lineErrors.isEmpty()); // not in the mask
    // One matching bit is enough, and the handler gets all the bits, including framing, which is
    // not in the mask. The parity error that follows finds the trigger spent.
    dev->lineErr(lsParity | lsFraming);
    dev->lineErr(lsParity);
    EXPECT_EQ(lineErrors, QList<quint16>{quint16(lsParity | lsFraming)});
    port.setStatusTrigger(ls, 7, true);
    dev->lineErr(0, true); // a break always counts
    EXPECT_EQ(lineErrors.size(), 2);

    // Output drained: only when armed; removed triggers never fire.
    Spy<int> drained(&port, &CommPort::triggerOutputDrained);
    const int od = port.addStatusTrigger(StatusTrigger::OutputDrained);
    dev->drain();
    EXPECT_EQ(drained.size(), 0);
    // Armed first, so that the silence after removal is due to the removal and not to a trigger
    // that was never set.
    port.setStatusTrigger(od, 1, true);
    port.removeTrigger(od);
    dev->drain();
    EXPECT_EQ(drained.size(), 0);
}

TEST(CommPort, TraceAndLogFilesWithFilter)
{
    QTemporaryDir dir;
    CommPort port;
    ScriptDevice *dev = nullptr;
    // Called again on the second open below, so dev then points to a new device.
    port.setDeviceMaker([&] {
        auto d = std::make_unique<ScriptDevice>();
        dev = d.get();
        return d;
    });
    port.setTraceName(dir.filePath(QStringLiteral("t.trc")));
    port.setLogName(dir.filePath(QStringLiteral("t.log")));
    // The filter changes the bytes in place before they are recorded. The replacement has the same
    // length as the word, so the log still says Read 9.
    port.setTraceFilter([](bool transmit, QByteArray &b) {
        if (!transmit)
            b.replace("secret", "******");
    });
    port.setTracing(tlOn);
    port.setLogging(tlOn);
    port.setOpen(true);
    port.putBlock(QByteArray("\x02TR=6:<\x03", 8));
    dev->receive("my secret");
    // Closing writes the files, so they are read only after this.
    port.setOpen(false); // dumps both
    const QByteArray trc = cvtest::readAll(dir.filePath(QStringLiteral("t.trc")));
    // Control bytes appear as two hex digits in brackets, printable ones as they are.
    EXPECT_EQ(trc, QByteArray("Transmit: [02]TR=6:<[03]\nReceive: my ******\n"));
    const QByteArray log = cvtest::readAll(dir.filePath(QStringLiteral("t.log")));
    EXPECT_TRUE(log.contains("Write 8: [02]TR=6:<[03]"));
    EXPECT_TRUE(log.contains("Read 9: my ******"));
    EXPECT_FALSE(log.contains("secret"));
    EXPECT_TRUE(log.contains("Close"));

    // Hex form; the trace keeps only the last TraceSize bytes; tlDump rewrites.
    port.setTraceHex(true);
    port.setTraceSize(4);
    port.setTracing(tlOn);
    port.setOpen(true);
    port.putBlock("abcdef");
    // Dumping also ends tracing. Of the six bytes only "cdef" fits in a size of 4, which is 63 64
    // 65 66 in hex, and the earlier trace is gone from the file.
    port.setTracing(tlDump);
    EXPECT_EQ(port.tracing(), tlOff);
    EXPECT_EQ(cvtest::readAll(dir.filePath(QStringLiteral("t.trc"))), QByteArray("Transmit: 63 64 65 66\n"));
}

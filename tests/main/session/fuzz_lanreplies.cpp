// Feeds arbitrary module traffic to the LAN search: the probe of one host
// gets a stream of steps, each an operation byte and, for data, a length
// byte and that many bytes. The operations deliver data, connect, let the
// peer close or fail the socket, and move the search's time. Nothing goes
// to a network: the probe's device is a fake. No input may crash the search,
// and every scan ends with all probes freed.
#include "main/session/lansearch.h"

#include <QCoreApplication>
#include <QPointer>

#include <cstdlib>

namespace {

class FuzzDevice : public cv::CommDevice {
public:
    QByteArray pending;
    bool open_ = false;
    bool open(const cv::CommSettings &, QString *) override { return open_ = true; }
    void close() override { open_ = false; }
    bool isOpen() const override { return open_; }
    qint64 write(QByteArrayView b) override { return b.size(); }
    QByteArray readAll() override { return std::exchange(pending, {}); }
    qint64 bytesToWrite() const override { return 0; }
    void flushInput() override { pending.clear(); }
    void flushOutput() override {}
    void connectNow() { Q_EMIT connected(); }
    void data(const QByteArray &b)
    {
        pending = b;
        Q_EMIT readyRead();
    }
    void peerClosed() { Q_EMIT disconnected(); }
    void fail() { Q_EMIT socketError(10061); }
};

class Env : public cv::TLanSearchEnvironment {
public:
    QPointer<FuzzDevice> current;
    QStringList LocalAddresses() const override { return {QStringLiteral("127.0.0.1")}; }
    int FirstHost() const override { return 5; }
    int LastHost() const override { return 5; }
    std::unique_ptr<cv::CommDevice> MakeProbeDevice(const QString &) override
    {
        auto d = std::make_unique<FuzzDevice>();
        current = d.get();
        return d;
    }
};

void pump()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_lanreplies";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;

    cv::ManualTimerFactory time;
    cv::ScopedTime scoped(&time);
    Env env;
    {
        cv::TLanSearch search(env);
        if (size > 0 && (data[0] & 1))
            search.FindDeviceById(QStringLiteral("0A.1B.2C.3D.4E.5F"), 0);
        else
            search.StartScan();
        size_t i = size > 0 ? 1 : 0;
        while (i < size) {
            const uint8_t op = data[i++];
            FuzzDevice *d = env.current;
            switch (op % 5) {
            case 0: {
                const size_t n = i < size ? std::min<size_t>(data[i], size - i - 1) : 0;
                const QByteArray bytes(reinterpret_cast<const char *>(data + i + 1), qsizetype(n));
                i += n + 1;
                if (d && d->open_)
                    d->data(bytes);
                break;
            }
            case 1:
                if (d && d->open_)
                    d->connectNow();
                break;
            case 2:
                time.advance(cv::TLanSearch::kComOpenInterval);
                break;
            case 3:
                if (d && d->open_)
                    d->peerClosed();
                break;
            case 4:
                if (d && d->open_)
                    d->fail();
                break;
            }
            pump();
        }
        for (int guard = 0; guard < 100 && search.Scanning(); ++guard) {
            time.advance(cv::TLanSearch::kComOpenInterval);
            pump();
        }
        if (search.Scanning() || search.ActiveProbes() != 0)
            std::abort();
    }
    pump();
    return 0;
}

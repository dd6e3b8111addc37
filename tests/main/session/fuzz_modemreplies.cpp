// Feeds arbitrary modem answers to a dialling modem through a fake serial
// device: each step is a selector byte, a length byte and that many bytes the
// modem "sends". The selector also moves the time on (answer time-outs, the
// wait before a redial) and hangs up. No answer may crash the modem; a call
// ends at most once, and the state stays one the modem knows.
#include "main/session/modem.h"
#include "platform/clock.h"
#include "platform/commport.h"

#include <cstdlib>

namespace {

class FakeModemDevice : public cv::CommDevice {
public:
    bool open(const cv::CommSettings &, QString *) override { return open_ = true; }
    void close() override { open_ = false; }
    bool isOpen() const override { return open_; }
    qint64 write(QByteArrayView bytes) override { return bytes.size(); }
    QByteArray readAll() override { return std::exchange(pending, {}); }
    qint64 bytesToWrite() const override { return 0; }
    void flushInput() override { pending.clear(); }
    void flushOutput() override {}
    void answer(const QByteArray &bytes)
    {
        pending += bytes;
        Q_EMIT readyRead();
    }
    QByteArray pending;

private:
    bool open_ = false;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static cv::ManualTimerFactory time;
    cv::ScopedTime scoped(&time);
    cv::CommPort port;
    FakeModemDevice *device = nullptr;
    port.setDeviceMaker([&device] {
        auto d = std::make_unique<FakeModemDevice>();
        device = d.get();
        return d;
    });
    cv::TModem modem;
    modem.SetDeviceLister([] { return QStringList{QStringLiteral("/dev/fuzzmodem")}; });
    modem.SelectDevice(QStringLiteral("/dev/fuzzmodem"));
    modem.MaxAttempts = size > 0 ? data[0] % 4 : 0;
    modem.RetryWait = 1;
    int ends = 0;
    modem.OnConnect = [&](const QString &) { ++ends; };
    modem.OnFail = [&](const QString &) { ++ends; };
    modem.Dial(port, QStringLiteral("0123456"));

    size_t i = 1;
    while (i + 2 <= size) {
        const uint8_t sel = data[i], len = data[i + 1];
        i += 2;
        const size_t n = std::min<size_t>(len, size - i);
        if (device && device->isOpen())
            device->answer(QByteArray(reinterpret_cast<const char *>(data + i), qsizetype(n)));
        i += n;
        if (sel & 0x01)
            time.advance(qint64(sel >> 1) * 1000);
        if (sel == 0xFF)
            modem.HangUp();
        if (ends > 1)
            std::abort();
        if (modem.CurrentState() > cv::TModem::State::Connected)
            std::abort();
    }
    modem.HangUp();
    return 0;
}

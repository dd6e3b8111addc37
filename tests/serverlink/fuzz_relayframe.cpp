// Arbitrary bytes as the relay server's stream and as the link's stream, cut
// into blocks at the places the first byte chooses.
#include "platform/clock.h"
#include "serverlink/localframe.h"
#include "serverlink/relaymachine.h"
#include "serverlink/relayprotocol.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace cv::slink;

namespace {
// Sockets and window that only check what the machine sends stays in bounds.
struct Sink : IRelayPorts, IRelayHost {
    void serverOpen(const QString &, uint16_t) override {}
    void serverClose() override {}
    void serverWrite(QByteArrayView d) override
    {
        if (static_cast<size_t>(d.size()) > kSendBufferSize)
            std::abort();
    }
    bool localListen() override { return true; }
    void localClose() override {}
    void localWrite(QByteArrayView) override {}
    LoginData loginData() const override { return {{1, 2, 3, 4, 5, 6}, QStringLiteral("01.02.03.04.05.06"), QStringLiteral("u"), QStringLiteral("p")}; }
    void showErrorBox(int) override {}
    void closeProgram() override {}
};

// The same bytes as the relay's side of a logged-in session, with time
// passing between blocks and local frames now and then.
void runMachine(const uint8_t *data, size_t size, size_t step)
{
    Sink sink;
    cv::ManualTimerFactory clock;
    RelayConfig cfg;
    cfg.firstHost = QStringLiteral("relay.invalid");
    RelayMachine m(cfg, sink, sink, clock);
    m.start();
    m.onLocalAccept(QStringLiteral("127.0.0.1"), true);
    m.onServerConnected();
    m.onServerData(QByteArray("\x80\x80\x82\xA3\xA8", 5));   // CV_PORT_X, port 9000
    clock.advance(100);
    m.onServerConnected();
    m.onServerData(QByteArray("\x46", 1));                       // CV_CONNECTED
    for (size_t pos = 1; pos < size; pos += step) {
        const size_t n = pos + step <= size ? step : size - pos;
        m.onServerData(QByteArrayView(reinterpret_cast<const char *>(data + pos), static_cast<qsizetype>(n)));
        if (data[pos] & 1)
            m.onLocalData(QByteArray("\x1B\x02TR\x1B\x03", 6));
        clock.advance(data[pos] * 40);
        if (m.serverState() == ServerState::ConnDVX || m.serverState() == ServerState::ConnCVS)
            m.onServerConnected();
    }
    m.shutdown();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t step = 1 + data[0] % 64;
    SrvFrameParser srv;
    LocalFrameParser local;
    for (size_t pos = 1; pos < size; pos += step) {
        const size_t n = pos + step <= size ? step : size - pos;
        const QByteArrayView block(reinterpret_cast<const char *>(data + pos), static_cast<qsizetype>(n));
        srv.parse(block, [](uint8_t code, QByteArrayView body) {
            if (static_cast<size_t>(body.size()) > kMaxBody)
                std::abort();
            if (code == CV_PORT_X && body.size() >= 2)
                (void)DecodePortX(body, QStringLiteral("relay.invalid"));
            (void)HexBytesText(body);
            (void)SrvCommandText(code);
        });
        local.parse(block, [](QByteArrayView frame) {
            if (frame.isEmpty() || static_cast<size_t>(frame.size()) > kMaxLocalFrame)
                std::abort();
            (void)MaskedLinkFrame(frame);
        });
    }
    runMachine(data, size, step);
    return 0;
}

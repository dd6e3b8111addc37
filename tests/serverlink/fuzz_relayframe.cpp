// Arbitrary bytes as the relay server's stream and as the link's stream, cut
// into blocks at the places the first byte chooses.
#include "serverlink/localframe.h"
#include "serverlink/relayprotocol.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace cv::slink;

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
    return 0;
}

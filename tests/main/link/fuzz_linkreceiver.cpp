// Arbitrary bytes, cut into arbitrary batches, through the receivers of the
// link in both variants. The first byte chooses the batch sizes.
#include "main/link/protocol.h"

#include <cstddef>
#include <cstdint>

using namespace cv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t seed = data[0];
    ++data;
    --size;
    for (TProtocol p : {cv70, cv71}) {
        for (auto side : {LinkFrameScanner::Side::Requests, LinkFrameScanner::Side::Replies}) {
            LinkFrameScanner s(side, p, 64);
            LinkTraceMasker m;
            size_t pos = 0;
            int k = 0;
            while (pos < size) {
                const size_t n = std::min<size_t>(size - pos, size_t(1 + ((seed >> (k++ % 8)) & 7)));
                QByteArray batch(reinterpret_cast<const char *>(data + pos), qsizetype(n));
                m.mask(batch, p);
                if (batch.size() != qsizetype(n))
                    __builtin_trap();
                for (size_t i = 0; i < n; ++i) {
                    LinkFrameScanner::Item it;
                    if (s.feed(data[pos + i], it) && it.kind == LinkFrameScanner::Item::Frame &&
                        (s.payloadLength() < 0 || s.payloadLength() > 64))
                        __builtin_trap();
                }
                pos += n;
            }
        }
    }
    return 0;
}

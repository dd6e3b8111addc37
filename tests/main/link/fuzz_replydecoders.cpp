// Arbitrary replies through the reply conversion of every framing, model and
// option set, then through every reply check and decoder. The first byte
// chooses framing (bit 0), model (bit 1), factory mode (bit 2) and the
// option set (bits 3-7 with the byte's complement). Under AddressSanitizer
// the bytes of the record beyond what a step may touch are poisoned, so a
// read past the reply is reported even though it stays inside the record.
#include "main/link/codecs.h"
#include "main/link/convert.h"
#include "main/link/replychecks.h"

#include <cstddef>
#include <cstdint>
#include <memory>

#if defined(__SANITIZE_ADDRESS__)
#define CV_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CV_ASAN 1
#endif
#endif
#ifdef CV_ASAN
#include <sanitizer/asan_interface.h>
#define POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define POISON(p, n) ((void)(p), (void)(n))
#define UNPOISON(p, n) ((void)(p), (void)(n))
#endif

using namespace cv;

namespace {

void poisonFrom(CVRxString &r, int from)
{
    if (from < CVRxString::Capacity)
        POISON(r.Data + from, size_t(CVRxString::Capacity - from));
}
void unpoison(CVRxString &r) { UNPOISON(r.Data, size_t(CVRxString::Capacity)); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t sel = data[0];
    ++data;
    --size;
    const TProtocol proto = (sel & 1) ? cv71 : cv70;
    const ConvertContext ctx{uint8_t((sel & 2) ? 0 : 9), (sel & 4) != 0};
    const TTranslateOptions opts = TTranslateOptions::fromByte(uint8_t((sel >> 3) | ~sel << 5));

    auto rx = std::make_unique<CVRxString>();
    SetRx(*rx, QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    const int inLen = rx->Length;

    // The conversion may grow a short line reply to 16 bytes, nothing else.
    poisonFrom(*rx, inLen > 16 ? inLen : 16);
    ConvertReply(*rx, proto, opts, ctx);
    unpoison(*rx);
    if (rx->Length < 0 || rx->Length > (inLen > 16 ? inLen : 16))
        __builtin_trap();

    poisonFrom(*rx, rx->Length);
    uint8_t code = 0;
    IsErrorReply(*rx, QStringLiteral("GR"), code);
    ReplyMatchesLine(*rx, QStringLiteral("re"), 1, 2, 3, 4);
    LineReply line;
    DecodeLineReply(*rx, line);
    ReplyReader r(*rx);
    for (int o = -2; o < r.length() + 6; ++o) {
        r.byte(o);
        r.word(o);
        r.u32(o);
        r.single(o);
    }
    (void)r.rest(3);
    unpoison(*rx);

    // The same bytes as a request: it converts or stays as it was.
    CVTxString tx;
    SetTx(tx, QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    const CVTxString before = tx;
    if (!ConvertRequest(tx, proto, ctx)) {
        if (tx.Length != before.Length)
            __builtin_trap();
    } else if (tx.Length < 0 || tx.Length > CVTxString::Capacity) {
        __builtin_trap();
    }
    return 0;
}

// Decodes arbitrary bytes as "Desktop.set" and "Modem.set" and re-encodes
// what was read.
#include "main/settings/sidefiles.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    QList<TDesktopRecord> recs;
    if (DecodeDesktopFile(bytes, recs)) {
        const QByteArray again = EncodeDesktopFile(recs);
        // Records are stored at a fixed size with nothing around them, so the length follows from
        // the count alone.
        if (again.size() != recs.size() * TDesktopRecord::StoredSize)
            std::abort();
        QList<TDesktopRecord> back;
        // The encoder's own output must be accepted again and give as many records.
        if (!DecodeDesktopFile(again, back) || back.size() != recs.size())
            std::abort();
    }
    bool has = false;
    TModemConfig cfg;
    // Encoding runs only after a successful decode, and its length must be the same whatever has
    // says.
    if (DecodeModemFile(bytes, has, cfg) && EncodeModemFile(has, cfg).size() != 1029)
        std::abort();
    return 0;
}

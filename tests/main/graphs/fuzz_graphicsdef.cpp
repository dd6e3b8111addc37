// Decodes arbitrary bytes as "Graphics.def". Whatever the input, decoding
// must not crash, every record it gives must be in range, and writing the
// records as version 4 and decoding that again must give the same records.
#include "main/graphs/graphdeffile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const GraphDefDecode d = DecodeGraphDefFile(bytes, 45000.5);
    if (!d.ok)
        return 0;
    std::vector<const TGraphData *> records;
    for (const TGraphData &r : d.records) {
        if (!IsValidGraphId(r.Id) || r.SamplesPerDay < 1 || r.SamplesPerDay > 1440 || r.CalcFrom < 0 ||
            r.CalcFrom > 1439 || r.DefaultView < 0 || r.DefaultView > 2 || r.DataBuffering > 3 || r.RegistrationDays < 0 ||
            r.Name.Length() > 63)
            std::abort();
        records.push_back(&r);
    }
    const GraphDefDecode again = DecodeGraphDefFile(EncodeGraphDefFile(records), 0);
    if (!again.ok || again.layout != GraphDefLayout::Version4 || again.records.size() != d.records.size())
        std::abort();
    for (size_t i = 0; i < d.records.size(); ++i)
        if (!(again.records[i] == d.records[i]))
            std::abort();
    return 0;
}

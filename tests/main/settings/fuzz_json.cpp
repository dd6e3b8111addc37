// Tokenizes arbitrary bytes, growing the token array from one token on, and
// checks that every finished token lies inside the text.
#include "main/settings/jsontok.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *text = reinterpret_cast<const char *>(data);
    std::vector<JsonToken> toks(1);
    JsonParser p;
    JsonStart(p);
    int r;
    while ((r = JsonParse(p, text, size, toks.data(), static_cast<uint32_t>(toks.size()))) == JsonNoMemory)
        toks.resize(toks.size() * 2);
    if (r < 0)
        return 0;
    std::vector<JsonToken> once(static_cast<size_t>(r) + 1);
    JsonParser q;
    JsonStart(q);
    if (JsonParse(q, text, size, once.data(), static_cast<uint32_t>(once.size())) != r)
        std::abort();
    for (int i = 0; i < r; ++i) {
        const JsonToken &t = toks[i];
        if (t.start < 0 || t.end < t.start || static_cast<size_t>(t.end) > size || t.size < 0)
            std::abort();
        if (t.start != once[i].start || t.end != once[i].end || t.size != once[i].size)
            std::abort();
    }
    return 0;
}

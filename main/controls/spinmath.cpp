#include "main/controls/spinmath.h"

#include <limits>

namespace cv::controls {

namespace {
constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
// Any magnitude above this is already beyond both bounds; stop growing there.
constexpr int64_t kCap = kMax + 2;
} // namespace

bool parseIntSaturated(QStringView text, int32_t &out)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == text.size())
        return false;
    int64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return false;
        if (magnitude < kCap)
            magnitude = magnitude * 10 + (c - u'0');
    }
    const int64_t v = negative ? -magnitude : magnitude;
    out = static_cast<int32_t>(v < kMin ? kMin : (v > kMax ? kMax : v));
    return true;
}

int32_t addSaturated(int32_t a, int64_t b)
{
    // b is a step (a 32-bit value or its negation), so the sum fits 64 bits.
    const int64_t v = static_cast<int64_t>(a) + b;
    return static_cast<int32_t>(v < kMin ? kMin : (v > kMax ? kMax : v));
}

} // namespace cv::controls

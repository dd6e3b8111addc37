// Decodes arbitrary bytes as stored short strings and runs the checks on them.
#include "platform/bytes.h"
#include "utils/cv_utils.h"

#include <cstddef>
#include <cstdint>

// Called by libFuzzer for each input. The results are thrown away because only a crash or a
// sanitizer report counts, not what the helpers return.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    cv::LeReader r(bytes);
    const WSmallString w = WSmallString::readFrom(r);
    (void)TstFileName(w);
    (void)StripBackSlash(AddBackSlash(w));
    int32_t v = 0;
    (void)TstInt(-100, 100, w, &v, nullptr, nullptr);
    const QString wide = WSmallToWide(w);
    (void)WideToWSmall(wide);
    (void)WSmallToSmall(w);
    // A new reader starts at the first byte again; the other one has moved on.
    cv::LeReader r2(bytes);
    const SmallString s = SmallString::readFrom(r2);
    (void)SmallToWSmall(s);
    QString out;
    (void)UnscrambleText(wide, out);
    // Shorter inputs are left out here because getBe32 takes four bytes.
    if (size >= 4) {
        TTijdRec rec{};
        ToTimeRecord(static_cast<int32_t>(cv::getBe32(data)), &rec);
        TDateTime dt = 0;
        (void)Get_DateTime(static_cast<int32_t>(cv::getBe32(data)), &dt);
    }
    return 0;
}

// Rich-text notes come from files: the reader must take any bytes.
#include "main/printing/rtf.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    (void)cv::RtfToPlainLines(bytes);
    return 0;
}

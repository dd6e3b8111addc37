#pragma once
// Integer arithmetic of the spin edits that never overflows: texts and steps
// beyond the 32-bit range end at its bounds instead of wrapping.

#include <QStringView>
#include <cstdint>

namespace cv::controls {

// Reads an optional "+" or "-" followed by at least one digit "0"-"9" and
// nothing else. A number beyond the 32-bit range reads as the nearest bound.
// False for anything else (out untouched).
bool parseIntSaturated(QStringView text, int32_t &out);

// a + b limited to the 32-bit range.
int32_t addSaturated(int32_t a, int64_t b);

} // namespace cv::controls

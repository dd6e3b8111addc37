#pragma once
// Numbered texts of the session set-up, the password dialog, the poll and the
// communication settings (English table; the localizer translates them).

#include <QString>

namespace cv {

// Registers the table once; every class of the session calls it before it
// loads a text, so a program that links only part of the library still has
// its texts.
void RegisterSessionStrings();

// Name of a controller model code ("UNKNOWN" for a code without a name).
QString ModelName(uint8_t model);

} // namespace cv

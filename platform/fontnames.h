#pragma once
// Forms and stored settings written on Windows name Windows fonts
// ("Microsoft Sans Serif", "Courier New", ...). Those families are not
// installed on a Linux desktop; each is mapped to an installed family of the
// same kind, so text keeps its look and a font check does not call them
// missing.

#include <QString>

namespace cv {

// Registers the substitutes for the platform font names; call once after the
// application object exists (the GUI programs and the test main do).
void InstallFontSubstitutes();

// True when the family, or a registered substitute of it, is installed.
bool FontFamilyInstalled(const QString &family);

} // namespace cv

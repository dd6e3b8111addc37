#pragma once
// Read-only machine values in place of the registry: an ini file in the
// system folder with one section per key path, e.g.
//   [Software\Verant Electronics\Corvalin]
//   ShowInfo=1
//   ShowFactory=0x5E0B93C6

#include <QString>

namespace cv {

// Default: the file "System/Machine.ini" of DataRoot() (names found without
// regard to case). An empty path restores the default.
void SetMachineValuesFile(const QString &path);
QString MachineValuesFile();

// The 32-bit value (decimal, or hexadecimal after "0x"); 0 when the file,
// section or value is missing or the value is no 32-bit number.
quint32 ReadMachineDword(const QString &keyPath, const QString &name);

} // namespace cv

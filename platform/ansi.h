#pragma once
// "ANSI" text is Windows-1252, converted through our own table so the result
// does not depend on the machine's locale or the ICU data installed.

#include <QByteArray>
#include <QString>

namespace cv {

QChar ansiToUnicode(unsigned char c);
// '?' for characters that have no Windows-1252 byte.
unsigned char unicodeToAnsi(QChar c);
QString fromAnsi(QByteArrayView bytes);
QByteArray toAnsi(QStringView text);
// Every character has a Windows-1252 byte (toAnsi loses nothing).
bool fitsAnsi(QStringView text);

} // namespace cv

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

// A plain text file's bytes as the programs read notes: a byte-order mark
// (UTF-8, UTF-16, UTF-32) names the encoding and is dropped; without one the
// bytes are UTF-8 when they are valid UTF-8, else ANSI. ok (when given) is
// false for a marked text that does not decode; the result is then empty.
QString DecodePlainText(QByteArrayView bytes, bool *ok = nullptr);

} // namespace cv

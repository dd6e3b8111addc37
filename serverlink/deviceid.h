#pragma once
// The device ID: six bytes, shown as six edits of two upper-case hexadecimal
// digits and written as one text "00.0A.1B.2C.3D.4E".

#include "serverlink/relayprotocol.h"

#include <QString>
#include <QStringList>

namespace cv::slink {

// 0-15 for a hexadecimal digit, 255 for anything else.
uint8_t HexDigitValue(QChar c);
// The edit text left-padded with "0" to two characters as a byte; -1 for a
// longer text or a non-hexadecimal character.
int HexByteOf(const QString &text);
// Hexadecimal digits are taken in pairs; any other character ends a byte
// after a single digit and is skipped. True when exactly six bytes were
// formed; on failure id is all zero.
bool ParseDeviceIdText(const QString &text, DeviceId &id);
// Bytes of the six edit texts; an edit that is not valid gives 0. True when all are valid.
bool ReadDeviceId(const QStringList &edits, DeviceId &id);
// The six edit texts for the bytes.
QStringList DeviceIdEditTexts(const DeviceId &id);
// The edit texts joined by "."; "00.00.00.00.00.00" when there are not six.
QString DeviceIdText(const QStringList &edits);
// An edit left by the user: padded with "0" to two characters.
QString PadIdEdit(const QString &text);
// Keys the ID edits let through (digits, hexadecimal letters, backspace, escape).
bool IdEditKeyAllowed(QChar c);

inline const QString &NoDeviceText()
{
    static const QString t = QStringLiteral("00.00.00.00.00.00");
    return t;
}

} // namespace cv::slink

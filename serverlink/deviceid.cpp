/*
 * Converts device IDs between free text, six edit texts and six bytes. HexDigitValue() is the base
 * of the parsing: 255 marks a character that is no digit, so callers test against 15.
 * ParseDeviceIdText() takes an ID all or nothing, while ReadDeviceId() keeps the edits that are
 * valid.
 */
#include "serverlink/deviceid.h"

namespace cv::slink {

uint8_t HexDigitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return static_cast<uint8_t>(u - u'0');
    if (u >= u'a' && u <= u'f')
        return static_cast<uint8_t>(u - u'a' + 10);
    if (u >= u'A' && u <= u'F')
        return static_cast<uint8_t>(u - u'A' + 10);
    return 255;
}

int HexByteOf(const QString &text)
{
    if (text.size() > 2)
        return -1;
    // "A" becomes "0A" and gives 10; an empty text becomes "00" and gives 0, so an empty edit
    // counts as valid.
    const QString t = text.rightJustified(2, QLatin1Char('0'));
    const uint8_t hi = HexDigitValue(t[0]), lo = HexDigitValue(t[1]);
    if (hi > 15 || lo > 15)
        return -1;
    return hi * 16 + lo;
}

bool ParseDeviceIdText(const QString &text, DeviceId &id)
{
    DeviceId out{};
    int count = 0;
    // The first digit of an unfinished pair, or -1. In "0.A1B" the dot closes 0 as a byte, "A1"
    // gives 161, and the "B" left at the end gives 11.
    int half = -1;
    const auto put = [&](int b) {
        if (count < 6)
            out[static_cast<size_t>(count)] = static_cast<uint8_t>(b);
        // Counts past six without storing, so that a text with too many bytes is noticed at the
        // end and refused.
        ++count;
    };
    for (QChar c : text) {
        const uint8_t v = HexDigitValue(c);
        if (v <= 15) {
            if (half < 0) {
                half = v;
            } else {
                put(half * 16 + v);
                half = -1;
            }
        } else if (half >= 0) {
            put(half);
            half = -1;
        }
    }
    if (half >= 0)
        put(half);
    if (count != 6) {
        id = DeviceId{};
        return false;
    }
    id = out;
    return true;
}

bool ReadDeviceId(const QStringList &edits, DeviceId &id)
{
    // A wrong number of edits makes the result false, yet those among the first six are still
    // read.
    bool all = edits.size() == 6;
    id = DeviceId{};
    for (int i = 0; i < 6 && i < edits.size(); ++i) {
        const int b = HexByteOf(edits[i]);
        if (b < 0)
            all = false;
        else
            id[static_cast<size_t>(i)] = static_cast<uint8_t>(b);
    }
    return all;
}

QStringList DeviceIdEditTexts(const DeviceId &id)
{
    QStringList out;
    for (uint8_t b : id)
        out << QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
    return out;
}

QString DeviceIdText(const QStringList &edits)
{
    if (edits.size() != 6)
        return NoDeviceText();
    return edits.join(QLatin1Char('.'));
}

QString PadIdEdit(const QString &text) { return text.rightJustified(2, QLatin1Char('0')); }

bool IdEditKeyAllowed(QChar c)
{
    return HexDigitValue(c) <= 15 || c.unicode() == 8 || c.unicode() == 27;
}

} // namespace cv::slink

/*
 * Maps text between single Windows-1252 bytes and UTF-16 units, one for one, and decodes whole
 * text files. Both directions share one table for 0x80 to 0x9F; elsewhere byte and code unit have
 * the same value. DecodePlainText falls back to this mapping when unmarked bytes are not valid
 * UTF-8.
 */
#include "platform/ansi.h"

#include <QStringDecoder>

namespace cv {

namespace {
// 0x80..0x9F; the five unassigned bytes map to the C1 control of the same value.
const char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
} // namespace

QChar ansiToUnicode(unsigned char c)
{
    if (c >= 0x80 && c <= 0x9F)
        return QChar(kHigh[c - 0x80]);
    return QChar(static_cast<char16_t>(c));
}

unsigned char unicodeToAnsi(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF))
        return static_cast<unsigned char>(u);
    // Searches the table backwards: 0x20AC is at index 0 and gives byte 0x80. A unit found
    // nowhere, such as 0x0080, ends as '?'.
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == u)
            return static_cast<unsigned char>(0x80 + i);
    return '?';
}

QString fromAnsi(QByteArrayView bytes)
{
    QString s;
    s.reserve(bytes.size());
    for (char b : bytes)
        s.append(ansiToUnicode(static_cast<unsigned char>(b)));
    return s;
}

QByteArray toAnsi(QStringView text)
{
    QByteArray b;
    b.reserve(text.size());
    for (QChar c : text)
        b.append(static_cast<char>(unicodeToAnsi(c)));
    return b;
}

bool fitsAnsi(QStringView text)
{
    // A '?' result means loss only if the character was not itself a question mark.
    for (QChar c : text)
        if (unicodeToAnsi(c) == '?' && c != QLatin1Char('?'))
            return false;
    return true;
}

QString DecodePlainText(QByteArrayView bytes, bool *ok)
{
    if (ok)
        *ok = true;
    const auto marked = QStringConverter::encodingForData(bytes);
    // Stateless makes a sequence cut off at the end an error instead of holding it for a further
    // call.
    QStringDecoder dec(marked.value_or(QStringConverter::Utf8), QStringDecoder::Flag::Stateless);
    // Assigning to a QString runs the decoding, so hasError() is meaningful only after this line.
    QString text = dec.decode(bytes);
    if (dec.hasError()) {
        if (marked) {
            if (ok)
                *ok = false;
            return {};
        }
        // No mark and no UTF-8: the settings files' ANSI.
        return fromAnsi(bytes);
    }
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

} // namespace cv

/*
 * Decides whether a converted reply answers a given request, and reads or builds small texts such
 * as hexadecimal bytes, controller IDs and dotted addresses. The three Matches functions nest: the
 * line check runs the page check, which runs the department check, and each step adds a minimum
 * length and one more byte. Nothing is kept between calls. A mismatch or malformed text comes back
 * as false, -1 or no value, and output parameters are then left unwritten.
 */
#include "main/link/replychecks.h"

#include "main/link/codecs.h"
#include "main/link/protocol.h"
#include "platform/localefmt.h"

#include <QStringList>
#include <array>

namespace cv {

namespace {

// Both letters of a two-character text, or false.
bool twoLetters(const QString &letters, uint8_t &l0, uint8_t &l1)
{
    if (letters.size() != 2 || letters[0].unicode() > 0xFF || letters[1].unicode() > 0xFF)
        return false;
    l0 = uint8_t(letters[0].unicode());
    l1 = uint8_t(letters[1].unicode());
    return true;
}

// A dotted part: decimal digits only (no sign, no blank), else -1.
int partValue(const QString &part)
{
    // At most five digits keeps the value at 99999 or below, so the sum cannot overflow an int.
    // Leading zeros pass: "007" gives 7.
    if (part.isEmpty() || part.size() > 5)
        return -1;
    int v = 0;
    for (QChar c : part) {
        if (c < u'0' || c > u'9')
            return -1;
        v = v * 10 + (c.unicode() - u'0');
    }
    return v;
}

} // namespace

bool IsErrorReply(const CVRxString &reply, const QString &requestLetters, uint8_t &errorCode)
{
    uint8_t l0, l1;
    if (!twoLetters(requestLetters, l0, l1))
        return false;
    ReplyReader r(reply);
    // The length is tested first, so bytes 1 to 3 are read only when they exist. The letters are
    // compared exactly, case included.
    if (r.length() != 4 || r.byte(0) != ctl::CAN || r.byte(1) != l0 || r.byte(2) != l1)
        return false;
    errorCode = r.byte(3);
    return true;
}

bool ReplyMatchesDepartment(const CVRxString &reply, const QString &replyLetters, uint8_t deptNr,
                            uint8_t subDeptNr)
{
    uint8_t l0, l1;
    if (!twoLetters(replyLetters, l0, l1))
        return false;
    ReplyReader r(reply);
    return r.length() >= 4 && r.byte(0) == l0 && r.byte(1) == l1 && r.byte(2) == deptNr && r.byte(3) == subDeptNr;
}

bool ReplyMatchesPage(const CVRxString &reply, const QString &replyLetters, uint8_t deptNr, uint8_t subDeptNr,
                      uint8_t page)
{
    ReplyReader r(reply);
    return ReplyMatchesDepartment(reply, replyLetters, deptNr, subDeptNr) && r.length() >= 6 && r.byte(4) == page;
}

bool ReplyMatchesLine(const CVRxString &reply, const QString &replyLetters, uint8_t deptNr, uint8_t subDeptNr,
                      uint8_t page, uint8_t line)
{
    ReplyReader r(reply);
    return ReplyMatchesPage(reply, replyLetters, deptNr, subDeptNr, page) && r.length() >= 7 && r.byte(5) == line;
}

bool DecodeLineReply(const CVRxString &reply, LineReply &out)
{
    ReplyReader r(reply);
    if (r.length() != 16)
        return false;
    // The fields are gathered in a local record so that out changes only after all reads have
    // succeeded.
    LineReply v;
    v.Value = r.u32(6);
    v.B10 = r.byte(10);
    v.B11 = r.byte(11);
    v.B12 = r.byte(12);
    v.B13 = r.byte(13);
    v.Flags = r.word(14);
    if (!r.ok())
        return false;
    out = v;
    return true;
}

QString DateTimeText(TDateTime dt)
{
    return FormatShortDate(dt) + u' ' + FormatLongTime(dt);
}

void SetTxText(CVTxString &request, const QString &text)
{
    // One byte is held back for the closing zero: with 48 bytes, at most 47 characters go to
    // indexes 0 to 46 and the zero to index 47 at the latest.
    constexpr int kMaxChars = CVTxString::Capacity - 1;
    int n = 0;
    for (QChar c : text) {
        if (n >= kMaxChars || c.unicode() == 0)
            break;
        // A character outside the 16-bit range is two QChars in the text and so becomes two
        // question marks.
        request.Data[n++] = c.unicode() <= 0xFF ? uint8_t(c.unicode()) : uint8_t('?');
    }
    // Only this one byte is cleared; bytes further on keep what the record held before, so Length
    // decides what belongs to the request.
    request.Data[n] = 0;
    request.Length = n;
}

QString BytesToHex(QByteArrayView bytes, QChar separator)
{
    static const char16_t kDigits[] = u"0123456789ABCDEF";
    QString out;
    out.reserve(bytes.size() * 3);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (i > 0)
            out += separator;
        // The view yields plain char, which may be signed; without the cast 0xA5 could become a
        // negative index. With it, the high half gives "A" and the low half "5".
        const uint8_t b = uint8_t(bytes[i]);
        out += QChar(kDigits[b >> 4]);
        out += QChar(kDigits[b & 0x0F]);
    }
    return out;
}

int HexDigitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    return -1;
}

bool IsDeviceIdText(const QString &text)
{
    // Six digit pairs and five dots make 17 characters; the fixed size also keeps every index in
    // the loop valid.
    if (text.size() != 17)
        return false;
    for (int i = 0; i < 17; ++i) {
        // 1-based positions 3, 6, 9, 12, 15 hold the dots.
        if (i % 3 == 2) {
            if (text[i] != u'.')
                return false;
        } else if (HexDigitValue(text[i]) < 0) {
            return false;
        }
    }
    return true;
}

std::optional<uint32_t> AddressValue(const QString &dotted)
{
    // Empty parts are kept by the split, so "10..0.1" has four parts and is refused at the empty
    // one.
    const QStringList parts = dotted.split(u'.');
    if (parts.size() != 4)
        return std::nullopt;
    uint32_t v = 0;
    for (const QString &p : parts) {
        const int n = partValue(p);
        if (n < 0 || n > 255)
            return std::nullopt;
        v = (v << 8) | uint32_t(n);
    }
    return v;
}

bool IsPrivateAddress(const QString &address)
{
    QString text = address.toLower();
    if (text == u"localhost")
        text = QStringLiteral("127.0.0.1");

    const QStringList parts = text.split(u'.');
    // More than four parts must be refused here, before the loop below would write past the array.
    // With fewer, the missing parts stay -1 and fail the range check.
    if (parts.size() > 4)
        return false;
    std::array<int, 4> p{-1, -1, -1, -1};
    for (int i = 0; i < parts.size(); ++i)
        p[size_t(i)] = partValue(parts[i]);
    for (int v : p)
        if (v < 0 || v > 255)
            return false;
    const int a = p[0], b = p[1], c = p[2], d = p[3];

    if (a == 10) {
        if (b == 0 && c == 0 && d == 0)
            return false;
        if (b != 255)
            return true;
        return !(c == 255 && d == 255);
    }
    if ((a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168))
        return !((c == 0 && d == 0) || (c == 255 && d == 255));
    if (a == 127)
        return b == 0 && c == 0 && d == 1;
    return false;
}

} // namespace cv

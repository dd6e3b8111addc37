/*
 * Implements the two short string types, their conversions to and from QString and ANSI bytes, and
 * a reversible scramble of text. Characters start at element 1 in both types, and whatever lies
 * beyond the length is ignored by searches, comparisons and conversions, but is part of the stored
 * form. Conversions between the two types run through QString and ANSI bytes. The scramble splits
 * each UTF-16 unit into two bytes and moves them into fixed character ranges, which the reverse
 * path checks.
 */
#include "utils/shortstring.h"

#include "platform/ansi.h"
#include "platform/bytes.h"

#include <algorithm>
#include <cstring>

// Clears the elements behind the text too, which the constructor and SetLength leave alone;
// writeTo stores them all.
void WSmallString::ZeroFill() { std::fill(std::begin(el), std::end(el), u'\0'); }

int WSmallString::Pos(char16_t c) const
{
    for (int i = 1; i <= Length(); ++i)
        if (el[i] == c)
            return i;
    return 0;
}

namespace {
// Substring of a short string of either kind: from the 1-based index, at most
// count elements, fewer when the string ends first.
template <typename S> S copyOf(const S &s, int index, int count)
{
    S r;
    const int len = s.Length();
    if (index < 1)
        index = 1;
    if (index > len || count <= 0)
        return r;
    // Cuts the count at the string's end: from index 5 of a 7-character text, a count of 10 copies
    // min(10, 3) = 3.
    const int n = std::min(count, len - index + 1);
    for (int i = 0; i < n; ++i)
        r.el[1 + i] = s.el[index + i];
    r.SetLength(n);
    return r;
}
} // namespace

WSmallString WSmallString::Copy(int index, int count) const { return copyOf(*this, index, count); }

bool WSmallString::operator==(const WSmallString &o) const
{
    const int len = Length();
    if (len != o.Length())
        return false;
    for (int i = 1; i <= len; ++i)
        if (el[i] != o.el[i])
            return false;
    return true;
}

bool WSmallString::Equals(QStringView wide) const
{
    if (wide.size() != Length())
        return false;
    for (int i = 0; i < Length(); ++i)
        if (el[i + 1] != wide[i].unicode())
            return false;
    return true;
}

void WSmallString::writeTo(cv::LeWriter &w) const
{
    for (char16_t c : el)
        w.u16(c);
}

// Takes the stored length element as it is; Length() masks it to 0..255, so it cannot point past
// the array.
WSmallString WSmallString::readFrom(cv::LeReader &r)
{
    WSmallString s;
    for (auto &c : s.el)
        c = r.u16();
    return s;
}

void SmallString::ZeroFill() { std::memset(el, 0, sizeof el); }

int SmallString::Pos(unsigned char c) const
{
    for (int i = 1; i <= Length(); ++i)
        if (el[i] == c)
            return i;
    return 0;
}

SmallString SmallString::Copy(int index, int count) const { return copyOf(*this, index, count); }

bool SmallString::operator==(const SmallString &o) const
{
    return Length() == o.Length() && std::memcmp(&el[1], &o.el[1], static_cast<size_t>(Length())) == 0;
}

void SmallString::writeTo(cv::LeWriter &w) const { w.write(el, sizeof el); }

SmallString SmallString::readFrom(cv::LeReader &r)
{
    SmallString s;
    r.read(s.el, sizeof s.el);
    return s;
}

// Goes by the stored length, so a zero character inside the text does not end it.
QString WSmallToWide(const WSmallString &s)
{
    return QString(reinterpret_cast<const QChar *>(&s.el[1]), s.Length());
}

WSmallString WideToWSmall(QStringView s)
{
    WSmallString r;
    const int n = static_cast<int>(std::min<qsizetype>(s.size(), WSmallString::Capacity));
    for (int i = 0; i < n; ++i)
        r.el[1 + i] = s[i].unicode();
    r.SetLength(n);
    return r;
}

SmallString WSmallToSmall(const WSmallString &s) { return AnsiToSmall(cv::toAnsi(WSmallToWide(s))); }

WSmallString SmallToWSmall(const SmallString &s) { return WideToWSmall(cv::fromAnsi(SmallToAnsi(s))); }

QByteArray SmallToAnsi(const SmallString &s)
{
    return QByteArray(reinterpret_cast<const char *>(&s.el[1]), s.Length());
}

SmallString AnsiToSmall(QByteArrayView s)
{
    SmallString r;
    const int n = static_cast<int>(std::min<qsizetype>(s.size(), SmallString::Capacity));
    // An empty view may carry a null pointer, which memcpy must not be given even for zero bytes.
    if (n > 0)
        std::memcpy(&r.el[1], s.data(), static_cast<size_t>(n));
    r.SetLength(n);
    return r;
}

bool InCharRange(char c, unsigned char low, unsigned char high)
{
    // The cast gives the same result on platforms where plain char is unsigned: 0xE9 becomes -23,
    // below every possible low.
    const int v = static_cast<signed char>(c);
    return v >= low && v <= high;
}

namespace {
// The first character carries the odd bits (15, 13, .. 1), the second the
// even bits (14, 12, .. 0), most significant first.
char16_t placeInRange(unsigned v)
{
    // The three cases map a byte onto ranges that do not overlap, which makes the step reversible:
    // 0..47 go to 256..303, 176..255 to 304..383, and the rest stay.
    if (v < 48)
        return static_cast<char16_t>(v + 256);
    if (v >= 176)
        return static_cast<char16_t>(v + 128);
    return static_cast<char16_t>(v);
}

int takeFromRange(char16_t c)
{
    if (c >= 304 && c <= 383)
        return c - 128;
    if (c >= 256 && c < 304)
        return c - 256;
    if (c >= 48 && c < 176)
        return c;
    return -1;
}
} // namespace

QString ScrambleChar(char16_t c)
{
    // For 0x41 the set bits 6 and 0 are both even, so a = 0 and b = 9, giving characters 256 and
    // 265.
    unsigned a = 0, b = 0;
    for (int i = 7; i >= 0; --i) {
        a = (a << 1) | ((c >> (2 * i + 1)) & 1u);
        b = (b << 1) | ((c >> (2 * i)) & 1u);
    }
    QString r;
    r.append(QChar(placeInRange(a)));
    r.append(QChar(placeInRange(b)));
    return r;
}

char16_t UnscrambleChar(QStringView two)
{
    if (two.size() < 2)
        return 0;
    const int a = takeFromRange(two[0].unicode());
    const int b = takeFromRange(two[1].unicode());
    // Zero is also the correct result for the pair 256, 256, so it does not prove an error;
    // UnscrambleText therefore tests the ranges itself.
    if (a < 0 || b < 0)
        return 0;
    unsigned c = 0;
    for (int i = 7; i >= 0; --i) {
        c |= ((unsigned(a) >> i) & 1u) << (2 * i + 1);
        c |= ((unsigned(b) >> i) & 1u) << (2 * i);
    }
    return static_cast<char16_t>(c);
}

QString ScrambleText(QStringView text)
{
    QString r;
    r.reserve(text.size() * 2);
    for (QChar c : text)
        r += ScrambleChar(c.unicode());
    return r;
}

bool UnscrambleText(QStringView scrambled, QString &out)
{
    if (scrambled.size() % 2 != 0)
        return false;
    QString r;
    for (qsizetype i = 0; i < scrambled.size(); i += 2) {
        if (takeFromRange(scrambled[i].unicode()) < 0 || takeFromRange(scrambled[i + 1].unicode()) < 0)
            return false;
        r.append(QChar(UnscrambleChar(scrambled.mid(i, 2))));
    }
    // Assigned only once every pair has passed, so a refused text leaves out untouched. An empty
    // text is valid and gives an empty result.
    out = r;
    return true;
}

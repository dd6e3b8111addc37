#pragma once
// Fixed-size short strings used in records, in binary files and across the
// CV_Utils boundary. Both are plain values of 512 and 256 bytes; anything
// longer than 255 characters is cut to its first 255.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <type_traits>

namespace cv {
class LeReader;
class LeWriter;
} // namespace cv

// Wide short string: element 0 the length (only its low byte counts when
// read), elements 1..255 UTF-16 code units.
struct WSmallString {
    static constexpr int Capacity = 255;
    char16_t el[256];

    WSmallString() { el[0] = 0; }
    WSmallString(const WSmallString &) = default;
    WSmallString &operator=(const WSmallString &) = default;

    void ZeroFill();
    char16_t *At(int i) { return &el[i]; }
    const char16_t *At(int i) const { return &el[i]; }
    int Length() const { return el[0] & 0xFF; }
    void SetLength(int n) { el[0] = static_cast<char16_t>(n < 0 ? 0 : (n > Capacity ? Capacity : n)); }
    // 1-based position of the first element equal to c; 0 when absent.
    int Pos(char16_t c) const;
    // Substring from the 1-based index, at most count characters.
    WSmallString Copy(int index, int count) const;
    bool operator==(const WSmallString &o) const;
    bool operator!=(const WSmallString &o) const { return !(*this == o); }
    bool Equals(QStringView wide) const;

    // Stored form: 256 little-endian 16-bit elements.
    void writeTo(cv::LeWriter &w) const;
    static WSmallString readFrom(cv::LeReader &r);
};
using WShortString = WSmallString;
static_assert(sizeof(WSmallString) == 512);
static_assert(std::is_trivially_copyable_v<WSmallString>);
static_assert(std::is_standard_layout_v<WSmallString>);

// Byte short string: byte 0 the length, bytes 1..255 ANSI (Windows-1252).
struct SmallString {
    static constexpr int Capacity = 255;
    unsigned char el[256];

    SmallString() { el[0] = 0; }
    SmallString(const SmallString &) = default;
    SmallString &operator=(const SmallString &) = default;

    void ZeroFill();
    unsigned char *At(int i) { return &el[i]; }
    const unsigned char *At(int i) const { return &el[i]; }
    int Length() const { return el[0]; }
    void SetLength(int n) { el[0] = static_cast<unsigned char>(n < 0 ? 0 : (n > Capacity ? Capacity : n)); }
    int Pos(unsigned char c) const;
    SmallString Copy(int index, int count) const;
    bool operator==(const SmallString &o) const;
    bool operator!=(const SmallString &o) const { return !(*this == o); }

    void writeTo(cv::LeWriter &w) const;
    static SmallString readFrom(cv::LeReader &r);
};
static_assert(sizeof(SmallString) == 256);
static_assert(std::is_trivially_copyable_v<SmallString>);

// Conversions; every one keeps at most 255 characters.
QString WSmallToWide(const WSmallString &s);
WSmallString WideToWSmall(QStringView s);
SmallString WSmallToSmall(const WSmallString &s);
WSmallString SmallToWSmall(const SmallString &s);
QByteArray SmallToAnsi(const SmallString &s);
SmallString AnsiToSmall(QByteArrayView s);

// True when low <= c <= high with c taken as a signed byte, so no character
// from 0x80 up is ever in a range.
bool InCharRange(char c, unsigned char low, unsigned char high);

// Hides one character in two printable ones (48..175 or 256..383); no key,
// it only keeps a password from the eye.
QString ScrambleChar(char16_t c);
// Inverse of ScrambleChar; the text must hold two characters.
char16_t UnscrambleChar(QStringView two);
QString ScrambleText(QStringView text);
// False when the text is not a valid scramble (odd length or a character
// outside the scramble's ranges).
bool UnscrambleText(QStringView scrambled, QString &out);

/*
 * Reads and writes little-endian values over a byte array. Reads go through take(), which checks
 * the length before the position moves; once it fails, later reads yield zero or empty results and
 * the position sits at the end, so loops on atEnd() stop. The writer only appends.
 */
#include "platform/bytes.h"

namespace cv {

void LeReader::seek(qsizetype pos)
{
    if (pos < 0 || pos > d_.size()) {
        ok_ = false;
        pos_ = d_.size();
        return;
    }
    // Does not clear an earlier error, so reads after it still fail.
    pos_ = pos;
}

void LeReader::skip(qsizetype n)
{
    if (!take(n))
        return;
    pos_ += n;
}

// Only checks; the caller advances the position itself after a true result.
bool LeReader::take(qsizetype n)
{
    if (!ok_ || n < 0 || n > remaining()) {
        ok_ = false;
        pos_ = d_.size();
        return false;
    }
    return true;
}

uint8_t LeReader::u8()
{
    if (!take(1))
        return 0;
    return static_cast<uint8_t>(d_[pos_++]);
}

uint16_t LeReader::u16()
{
    if (!take(2))
        return 0;
    const auto *p = reinterpret_cast<const uint8_t *>(d_.data()) + pos_;
    pos_ += 2;
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t LeReader::u32()
{
    if (!take(4))
        return 0;
    const auto *p = reinterpret_cast<const uint8_t *>(d_.data()) + pos_;
    pos_ += 4;
    // Widening each byte first keeps the shift by 24 out of a signed int's sign bit.
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

uint64_t LeReader::u64()
{
    uint64_t lo = u32();
    uint64_t hi = u32();
    // If only the low half could be read, the result is 0, not half a value.
    return ok_ ? (lo | (hi << 32)) : 0;
}

float LeReader::f32()
{
    uint32_t u = u32();
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

double LeReader::f64()
{
    uint64_t u = u64();
    double d;
    std::memcpy(&d, &u, 8);
    return d;
}

QByteArray LeReader::bytes(qsizetype n)
{
    if (!take(n))
        return {};
    QByteArray b(d_.data() + pos_, n);
    pos_ += n;
    return b;
}

bool LeReader::read(void *dst, qsizetype n)
{
    if (n < 0 || !take(n)) {
        // The destination is zeroed on failure, so the caller never sees leftovers.
        if (n > 0)
            std::memset(dst, 0, static_cast<size_t>(n));
        return false;
    }
    std::memcpy(dst, d_.data() + pos_, static_cast<size_t>(n));
    pos_ += n;
    return true;
}

void LeWriter::u16(uint16_t v)
{
    u8(uint8_t(v));
    u8(uint8_t(v >> 8));
}

void LeWriter::u32(uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        u8(uint8_t(v >> (8 * i)));
}

void LeWriter::u64(uint64_t v)
{
    u32(uint32_t(v));
    u32(uint32_t(v >> 32));
}

void LeWriter::f32(float v)
{
    uint32_t u;
    std::memcpy(&u, &v, 4);
    u32(u);
}

void LeWriter::f64(double v)
{
    uint64_t u;
    std::memcpy(&u, &v, 8);
    u64(u);
}

// Never shortens: at size 5, padTo(8) adds three zeros and padTo(4) does nothing.
void LeWriter::padTo(qsizetype offset)
{
    if (offset > d_.size())
        zeros(offset - d_.size());
}

} // namespace cv

#pragma once
// Byte codecs for stored records (32-bit little-endian layouts, read and
// written field by field) and for wire payloads (big-endian fields).
// The reader never reads past its data: a short read sets a sticky error and
// yields zero, so a decoder checks ok() once at the end.

#include <QByteArray>
#include <QByteArrayView>
#include <cstdint>
#include <cstring>

namespace cv {

class LeReader {
public:
    // Shares the array (no copy), so the reader stays valid whatever the caller does.
    explicit LeReader(const QByteArray &data, qsizetype pos = 0) : d_(data), pos_(pos) {}
    explicit LeReader(QByteArrayView data, qsizetype pos = 0) : d_(data.toByteArray()), pos_(pos) {}

    bool ok() const { return ok_; }
    qsizetype pos() const { return pos_; }
    qsizetype size() const { return d_.size(); }
    qsizetype remaining() const { return pos_ <= d_.size() ? d_.size() - pos_ : 0; }
    bool atEnd() const { return remaining() == 0; }
    void seek(qsizetype pos);
    void skip(qsizetype n);

    uint8_t u8();
    int8_t i8() { return static_cast<int8_t>(u8()); }
    uint16_t u16();
    int16_t i16() { return static_cast<int16_t>(u16()); }
    uint32_t u32();
    int32_t i32() { return static_cast<int32_t>(u32()); }
    uint64_t u64();
    int64_t i64() { return static_cast<int64_t>(u64()); }
    float f32();
    double f64();
    bool boolean() { return u8() != 0; }
    // n raw bytes; empty (and error) when fewer remain.
    QByteArray bytes(qsizetype n);
    // Copies n bytes into dst; zero-fills dst and sets the error when fewer remain.
    bool read(void *dst, qsizetype n);

private:
    bool take(qsizetype n);
    QByteArray d_;
    qsizetype pos_ = 0;
    bool ok_ = true;
};

class LeWriter {
public:
    LeWriter() = default;
    const QByteArray &data() const { return d_; }
    QByteArray take() { return std::move(d_); }
    qsizetype size() const { return d_.size(); }

    void u8(uint8_t v) { d_.append(static_cast<char>(v)); }
    void i8(int8_t v) { u8(static_cast<uint8_t>(v)); }
    void u16(uint16_t v);
    void i16(int16_t v) { u16(static_cast<uint16_t>(v)); }
    void u32(uint32_t v);
    void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
    void u64(uint64_t v);
    void i64(int64_t v) { u64(static_cast<uint64_t>(v)); }
    void f32(float v);
    void f64(double v);
    void boolean(bool v) { u8(v ? 1 : 0); }
    void bytes(QByteArrayView b) { d_.append(b.data(), b.size()); }
    void write(const void *src, qsizetype n) { d_.append(static_cast<const char *>(src), n); }
    void zeros(qsizetype n) { d_.append(n, '\0'); }
    // Pads with zeros up to an absolute offset (record alignment gaps).
    void padTo(qsizetype offset);

private:
    QByteArray d_;
};

// Big-endian helpers on raw buffers for wire payloads; callers check bounds.
inline uint16_t getBe16(const uint8_t *p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t getBe32(const uint8_t *p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline void putBe16(uint8_t *p, uint16_t v)
{
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
inline void putBe32(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
inline float getBeF32(const uint8_t *p)
{
    uint32_t u = getBe32(p);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}
inline void putBeF32(uint8_t *p, float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    putBe32(p, u);
}

} // namespace cv

#include "main/link/codecs.h"

#include "platform/bytes.h"

#include <algorithm>
#include <cstring>

namespace cv {

uint8_t *PackNibbles(uint8_t value, uint8_t *pos)
{
    pos[0] = uint8_t(0x30 | (value >> 4));
    pos[1] = uint8_t(0x30 | (value & 0x0F));
    return pos + 2;
}

uint8_t UnpackNibbles(const uint8_t *&cursor)
{
    const uint8_t v = uint8_t(((cursor[0] & 0x0F) << 4) | (cursor[1] & 0x0F));
    cursor += 2;
    return v;
}

uint8_t *PackByte(uint8_t value, uint8_t *pos)
{
    *pos = value;
    return pos + 1;
}

uint8_t *PackWord(uint16_t value, uint8_t *pos)
{
    putBe16(pos, value);
    return pos + 2;
}

uint8_t *PackLong(uint32_t value, uint8_t *pos)
{
    putBe32(pos, value);
    return pos + 4;
}

uint8_t *PackSingle(float value, uint8_t *pos)
{
    putBeF32(pos, value);
    return pos + 4;
}

uint8_t UnpackByte(const uint8_t *pos) { return *pos; }
uint16_t UnpackWord(const uint8_t *pos) { return getBe16(pos); }
uint32_t UnpackLong(const uint8_t *pos) { return getBe32(pos); }
float UnpackSingle(const uint8_t *pos) { return getBeF32(pos); }

// --- ReplyReader ---

ReplyReader::ReplyReader(const CVRxString &reply)
    : ReplyReader(reply.Data, reply.Length > CVRxString::Capacity ? -1 : reply.Length)
{
}

ReplyReader::ReplyReader(const uint8_t *data, int length) : d_(data), len_(length < 0 || !data ? 0 : length)
{
}

bool ReplyReader::take(int offset, int n)
{
    if (has(offset, n))
        return true;
    ok_ = false;
    return false;
}

uint8_t ReplyReader::byte(int offset) { return take(offset, 1) ? d_[offset] : 0; }
uint16_t ReplyReader::word(int offset) { return take(offset, 2) ? getBe16(d_ + offset) : 0; }
uint32_t ReplyReader::u32(int offset) { return take(offset, 4) ? getBe32(d_ + offset) : 0; }
float ReplyReader::single(int offset) { return take(offset, 4) ? getBeF32(d_ + offset) : 0.0f; }

QByteArray ReplyReader::rest(int offset) const
{
    if (offset < 0 || offset >= len_)
        return {};
    return QByteArray(reinterpret_cast<const char *>(d_ + offset), len_ - offset);
}

bool ReplyReader::startsWith(const char *letters) const
{
    return len_ >= 2 && letters && letters[0] && d_[0] == uint8_t(letters[0]) && d_[1] == uint8_t(letters[1]);
}

// --- RequestWriter ---

RequestWriter::RequestWriter(CVTxString &target) : t_(target) { t_.Length = 0; }

bool RequestWriter::room(int n)
{
    if (ok_ && t_.Length >= 0 && t_.Length <= CVTxString::Capacity - n)
        return true;
    ok_ = false;
    return false;
}

RequestWriter &RequestWriter::letters(const char *text)
{
    return bytes(QByteArrayView(text, qsizetype(std::strlen(text))));
}

RequestWriter &RequestWriter::byte(uint8_t v)
{
    if (room(1))
        t_.Length = int32_t(PackByte(v, t_.Data + t_.Length) - t_.Data);
    return *this;
}

RequestWriter &RequestWriter::word(uint16_t v)
{
    if (room(2))
        t_.Length = int32_t(PackWord(v, t_.Data + t_.Length) - t_.Data);
    return *this;
}

RequestWriter &RequestWriter::u32(uint32_t v)
{
    if (room(4))
        t_.Length = int32_t(PackLong(v, t_.Data + t_.Length) - t_.Data);
    return *this;
}

RequestWriter &RequestWriter::single(float v)
{
    if (room(4))
        t_.Length = int32_t(PackSingle(v, t_.Data + t_.Length) - t_.Data);
    return *this;
}

RequestWriter &RequestWriter::bytes(QByteArrayView b)
{
    if (room(int(b.size()))) {
        std::memcpy(t_.Data + t_.Length, b.data(), size_t(b.size()));
        t_.Length += int32_t(b.size());
    }
    return *this;
}

// --- record helpers ---

bool SetTx(CVTxString &tx, QByteArrayView bytes)
{
    const int n = int(std::min<qsizetype>(bytes.size(), CVTxString::Capacity));
    if (n > 0)
        std::memcpy(tx.Data, bytes.data(), size_t(n));
    tx.Length = n;
    return n == bytes.size();
}

bool SetRx(CVRxString &rx, QByteArrayView bytes)
{
    const int n = int(std::min<qsizetype>(bytes.size(), CVRxString::Capacity));
    if (n > 0)
        std::memcpy(rx.Data, bytes.data(), size_t(n));
    rx.Length = n;
    return n == bytes.size();
}

QByteArray TxBytes(const CVTxString &tx)
{
    const int n = std::clamp<int>(tx.Length, 0, CVTxString::Capacity);
    return QByteArray(reinterpret_cast<const char *>(tx.Data), n);
}

QByteArray RxBytes(const CVRxString &rx)
{
    const int n = std::clamp<int>(rx.Length, 0, CVRxString::Capacity);
    return QByteArray(reinterpret_cast<const char *>(rx.Data), n);
}

} // namespace cv

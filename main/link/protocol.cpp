/*
 * Builds and takes apart the frames of both variants around one CRC register. Outgoing payloads go
 * through BuildFrame, which runs the CRC over the plain bytes while it doubles ESC. Incoming bytes
 * pass one at a time through LinkClasser, which resolves ESC and tells controls from data, and
 * then into FrameAssembler, which holds back the trailing CRC; LinkFrameScanner joins the two into
 * a stream parser. LinkTraceMasker runs a classer of its own over copies of the bytes. These
 * classes keep state between calls, so a frame or an ESC pair may be split across reads.
 */
#include "main/link/protocol.h"

#include <array>

namespace cv {

namespace {

constexpr std::array<uint16_t, 256> makeCrcTable()
{
    std::array<uint16_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
        uint16_t r = uint16_t(i << 8);
        for (int b = 0; b < 8; ++b)
            r = (r & 0x8000) ? uint16_t((r << 1) ^ 0x1021) : uint16_t(r << 1);
        t[size_t(i)] = r;
    }
    return t;
}

constexpr std::array<uint16_t, 256> kCrcTable = makeCrcTable();
// Entry 1 starts as 0x0100, reaches 0x8000 after seven shifts, and the eighth shifts that bit out
// and leaves the polynomial.
static_assert(kCrcTable[1] == 0x1021);

// CAN is not listed because it opens an error reply and so must count as payload; ESC is resolved
// by the classer.
bool isControlValue(uint8_t c)
{
    switch (c) {
    case ctl::NUL:
    case ctl::SOH:
    case ctl::STX:
    case ctl::ETX:
    case ctl::EOT:
    case ctl::ACK:
    case ctl::NAK:
    case ctl::SYN:
        return true;
    default:
        return false;
    }
}

} // namespace

const uint16_t *Crc16Table() { return kCrcTable.data(); }

uint16_t Crc16(const uint8_t *data, size_t n, uint16_t crc)
{
    for (size_t i = 0; i < n; ++i)
        crc = Crc16Update(crc, data[i]);
    return crc;
}

// The characters lie in 0x30 to 0x3F, so none can be taken for a control or ESC. 0x1A2B is written
// as "1:2;".
void CrcToText(uint16_t crc, uint8_t out[4])
{
    out[0] = uint8_t(0x30 | ((crc >> 12) & 0x0F));
    out[1] = uint8_t(0x30 | ((crc >> 8) & 0x0F));
    out[2] = uint8_t(0x30 | ((crc >> 4) & 0x0F));
    out[3] = uint8_t(0x30 | (crc & 0x0F));
}

uint16_t CrcFromText(const uint8_t in[4])
{
    const uint8_t hi = uint8_t(((in[0] & 0x0F) << 4) | (in[1] & 0x0F));
    const uint8_t lo = uint8_t(((in[2] & 0x0F) << 4) | (in[3] & 0x0F));
    return uint16_t((hi << 8) | lo);
}

int EscapeInto(const uint8_t *src, int n, uint8_t *dst, int cap)
{
    int k = 0;
    for (int i = 0; i < n; ++i) {
        const int need = src[i] == ctl::ESC ? 2 : 1;
        // Room for both bytes of a doubled ESC is checked first, so a pair is never half written.
        if (k + need > cap)
            return -1;
        dst[k++] = src[i];
        if (need == 2)
            dst[k++] = ctl::ESC;
    }
    return k;
}

QByteArray ControlBytes(TProtocol p, uint8_t control)
{
    QByteArray b;
    if (p == cv71)
        b.append(char(ctl::ESC));
    b.append(char(control));
    return b;
}

QByteArray BuildFrame(TProtocol p, uint8_t startControl, uint8_t endControl, const uint8_t *payload, int n)
{
    QByteArray f;
    // The worst case is cv71 with every byte doubled: 2 + 2n + 4 + 2.
    f.reserve(2 * n + 10);
    if (p == cv71)
        f.append(char(ctl::ESC));
    f.append(char(startControl));
    uint16_t crc = Crc16Update(0, startControl);
    for (int i = 0; i < n; ++i) {
        // The CRC takes each byte once, before doubling, because the receiver checks it after ESC
        // is resolved.
        crc = Crc16Update(crc, payload[i]);
        f.append(char(payload[i]));
        if (payload[i] == ctl::ESC)
            f.append(char(ctl::ESC));
    }
    if (p == cv70) {
        uint8_t t[4];
        CrcToText(crc, t);
        f.append(reinterpret_cast<const char *>(t), 4);
    } else {
        for (uint8_t b : {uint8_t(crc >> 8), uint8_t(crc)}) {
            // A CRC of 0x1B40 goes out as 1B 1B 40; a bare 1B would make the next byte look like a
            // control.
            if (b == ctl::ESC)
                f.append(char(ctl::ESC));
            f.append(char(b));
        }
        f.append(char(ctl::ESC));
    }
    f.append(char(endControl));
    return f;
}

void MakeLocalErrorReply(TProtocol p, uint8_t letter0, uint8_t letter1, CVRxString &out)
{
    out.Data[0] = ctl::CAN;
    out.Data[1] = letter0;
    out.Data[2] = letter1;
    if (p == cv70) {
        // '?' is 0x3F, so the low nibbles of the two characters join to the same 0xFF that cv71
        // carries directly.
        out.Data[3] = '?';
        out.Data[4] = '?';
        out.Length = 5;
    } else {
        out.Data[3] = 0xFF;
        out.Length = 4;
    }
}

bool LinkClasser::classify(uint8_t c, TProtocol p, LinkClass &out)
{
    if (c == ctl::ESC && !esc_) {
        esc_ = true;
        return false;
    }
    // In cv70 a preceding ESC does not change the class: ESC ETX is still the control ETX.
    if (p == cv70) {
        out.value = c;
        out.control = isControlValue(c);
    } else {
        out.value = c;
        out.control = esc_ && c != ctl::ESC;
    }
    esc_ = false;
    return true;
}

void FrameAssembler::restart()
{
    count_ = 0;
    len_ = 0;
    // Bytes still held from an earlier frame cannot leak into the payload, because push() releases
    // nothing until count_ exceeds the depth.
    crc_ = Crc16Update(0, start_);
}

bool FrameAssembler::push(uint8_t value, TProtocol p)
{
    const int depth = p == cv70 ? 4 : 2;
    const uint16_t next = uint16_t(count_ + 1);
    if (next > depth) {
        if (len_ >= cap_)
            return false;
        // The oldest held byte sits at index 0 for depth 4 and at index 2 for depth 2. In cv70 the
        // fifth byte of a frame therefore releases the first, and a buffer of 10 accepts 14 frame
        // bytes before the next one overflows.
        const uint8_t out = held_[4 - depth];
        buf_[len_++] = out;
        crc_ = Crc16Update(crc_, out);
    }
    count_ = next;
    held_[0] = held_[1];
    held_[1] = held_[2];
    held_[2] = held_[3];
    held_[3] = value;
    return true;
}

uint16_t FrameAssembler::receivedCrc(TProtocol p) const
{
    if (p == cv70)
        return CrcFromText(held_);
    return uint16_t((held_[2] << 8) | held_[3]);
}

bool FrameAssembler::crcGood(TProtocol p) const
{
    const uint16_t rx = receivedCrc(p);
    // When the received CRC equals the register, each step looks up table entry 0 and shifts one
    // byte out, ending at 0.
    uint16_t r = Crc16Update(crc_, uint8_t(rx >> 8));
    r = Crc16Update(r, uint8_t(rx));
    return r == 0;
}

LinkFrameScanner::LinkFrameScanner(Side side, TProtocol p, int capacity)
    : startCtl_(side == Side::Requests ? ctl::STX : ctl::SOH),
      endCtl_(side == Side::Requests ? ctl::ETX : ctl::EOT),
      proto_(p),
      buf_(size_t(capacity > 0 ? capacity : 1)),
      asm_(startCtl_, buf_.data(), capacity > 0 ? capacity : 1)
{
}

void LinkFrameScanner::reset()
{
    classer_.clear();
    inFrame_ = false;
}

bool LinkFrameScanner::feed(uint8_t c, Item &item)
{
    LinkClass cls;
    if (!classer_.classify(c, proto_, cls))
        return false;
    // Tested before inFrame_, so a new start control also discards a frame whose end was lost.
    if (cls.is(startCtl_)) {
        inFrame_ = true;
        asm_.restart();
        return false;
    }
    if (!inFrame_) {
        if (!cls.control)
            return false;
        item.kind = Item::Control;
        item.control = cls.value;
        return true;
    }
    if (cls.is(endCtl_)) {
        inFrame_ = false;
        item.kind = asm_.crcGood(proto_) ? Item::Frame : Item::CrcError;
        return true;
    }
    if (cls.is(ctl::NAK)) {
        inFrame_ = false;
        item.kind = Item::Control;
        item.control = ctl::NAK;
        return true;
    }
    if (!asm_.push(cls.value, proto_)) {
        // The rest of the frame is now skipped as data outside a frame, and its end control will
        // come out as a Control item.
        inFrame_ = false;
        item.kind = Item::Overflow;
        return true;
    }
    return false;
}

void LinkTraceMasker::restartMasked()
{
    classer_.clear();
    inFrame_ = true;
    masking_ = true;
    // Pretends the two letters were already read; otherwise the next two bytes would pass as
    // letters and stay visible.
    count_ = 2;
}

void LinkTraceMasker::mask(QByteArray &bytes, TProtocol p)
{
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        LinkClass cls;
        if (!classer_.classify(uint8_t(bytes[i]), p, cls))
            continue; // a pending ESC stays visible
        if (cls.is(ctl::SOH) || cls.is(ctl::STX)) {
            inFrame_ = true;
            masking_ = false;
            count_ = 0;
            continue;
        }
        if (cls.is(ctl::ETX) || cls.is(ctl::EOT) || cls.is(ctl::NAK)) {
            inFrame_ = false;
            masking_ = false;
            continue;
        }
        if (!inFrame_)
            continue;
        // The letters may arrive in separate calls, so they are collected in members before
        // masking is decided.
        if (count_ < 2) {
            letters_[count_++] = cls.value;
            if (count_ == 2) {
                const char a = char(letters_[0]), b = char(letters_[1]);
                masking_ = (a == 'P' && (b == 'R' || b == 'W')) || (a == 'p' && (b == 'r' || b == 'w'));
            }
            continue;
        }
        // The CRC is masked along with the payload, since only the end control shows where it
        // began. Of a doubled ESC the first byte stays and the second becomes '*'.
        if (masking_)
            bytes[i] = '*';
    }
}

} // namespace cv

#pragma once
// Wire layer of the controller link: control bytes, CRC-16, the two framing
// variants, the byte classer with its pending escape and the frame assembler
// with its delay line. Nothing here needs the link component, so the server
// link and the controller simulator frame and take apart the same bytes.

#include "main/link/records.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace cv {

namespace ctl {
constexpr uint8_t NUL = 0x00;
constexpr uint8_t SOH = 0x01;
constexpr uint8_t STX = 0x02;
constexpr uint8_t ETX = 0x03;
constexpr uint8_t EOT = 0x04;
constexpr uint8_t ACK = 0x06;
constexpr uint8_t NAK = 0x15;
constexpr uint8_t SYN = 0x16;
constexpr uint8_t CAN = 0x18;
constexpr uint8_t ESC = 0x1B;
} // namespace ctl

// CRC-16, polynomial 0x1021, initial 0, MSB first, no reflection, no final XOR.
const uint16_t *Crc16Table();
inline uint16_t Crc16Update(uint16_t crc, uint8_t b)
{
    return uint16_t(Crc16Table()[uint8_t((crc >> 8) ^ b)] ^ uint16_t(crc << 8));
}
uint16_t Crc16(const uint8_t *data, size_t n, uint16_t crc = 0);

// cv70 written form: one character 0x30|nibble per nibble, high nibble first.
void CrcToText(uint16_t crc, uint8_t out[4]);
// Reads the four characters back; only the low nibble of each counts.
uint16_t CrcFromText(const uint8_t in[4]);

// Copies src with every ESC doubled. Returns the escaped length, or -1 when
// it would not fit cap bytes (nothing beyond cap is written).
int EscapeInto(const uint8_t *src, int n, uint8_t *dst, int cap);

// A single control as it goes on the wire: the byte alone in cv70, ESC first in cv71.
QByteArray ControlBytes(TProtocol p, uint8_t control);

// A whole frame: start control, payload with ESC doubled, CRC in the written
// form of the variant (cv71: a CRC byte equal to ESC doubled), end control.
// The CRC covers the start control and the unescaped payload.
QByteArray BuildFrame(TProtocol p, uint8_t startControl, uint8_t endControl, const uint8_t *payload, int n);
inline QByteArray BuildRequestFrame(TProtocol p, const QByteArray &payload)
{
    return BuildFrame(p, ctl::STX, ctl::ETX, reinterpret_cast<const uint8_t *>(payload.constData()),
                      int(payload.size()));
}
inline QByteArray BuildReplyFrame(TProtocol p, const QByteArray &payload)
{
    return BuildFrame(p, ctl::SOH, ctl::EOT, reinterpret_cast<const uint8_t *>(payload.constData()),
                      int(payload.size()));
}

// The reply the PC makes itself for a request that failed: CAN, the two
// command letters, then "??" (cv70) or 0xFF (cv71).
void MakeLocalErrorReply(TProtocol p, uint8_t letter0, uint8_t letter1, CVRxString &out);
// A converted reply (ConvertReply) that the link made itself because the
// controller was not reached: CAN, the two letters, 0xFF. An error of the
// controller's own carries its code instead.
inline bool IsLocalErrorReply(const uint8_t *data, int length)
{
    return length == 4 && data[0] == ctl::CAN && data[3] == 0xFF;
}

// Class of a received byte. In cv70 a byte is classed by its value (ESC ESC
// gives a data ESC, ESC x gives x); in cv71 a control is ESC plus the byte
// and every bare byte is data.
struct LinkClass {
    bool control = false;
    uint8_t value = 0;
    bool is(uint8_t c) const { return control && value == c; }
};

class LinkClasser {
public:
    // False when the byte was an ESC that is now pending (consumed).
    bool classify(uint8_t c, TProtocol p, LinkClass &out);
    bool escapePending() const { return esc_; }
    void clear() { esc_ = false; }

private:
    bool esc_ = false;
};

// Collects the bytes of one frame. The CRC is not known to be the CRC until
// the end control arrives, so the last 4 (cv70) or 2 (cv71) bytes are held
// back in a delay line and only older bytes become payload. Writes into a
// buffer the owner provides, so the receiver never allocates.
class FrameAssembler {
public:
    FrameAssembler(uint8_t startControl, uint8_t *buffer, int capacity)
        : start_(startControl), buf_(buffer), cap_(capacity) {}

    // Start control seen: count 0, length 0, CRC register over the start
    // control. The held bytes are kept, as the delay line always was.
    void restart();
    // One frame byte (its value). False on overflow: the payload is full and
    // this byte would push one more into it; nothing is appended then.
    bool push(uint8_t value, TProtocol p);
    // End control seen: the held bytes as the received CRC.
    uint16_t receivedCrc(TProtocol p) const;
    // Feeding the received CRC into the register leaves 0.
    bool crcGood(TProtocol p) const;
    int32_t length() const { return len_; }
    const uint8_t *data() const { return buf_; }
    int capacity() const { return cap_; }

private:
    uint8_t start_;
    uint8_t *buf_;
    int cap_;
    int32_t len_ = 0;
    uint16_t crc_ = 0;
    uint16_t count_ = 0;
    uint8_t held_[4] = {};
};

// Splits a byte stream of one direction into frames and single controls,
// for the peers of the link (the simulator, the server link): request
// frames STX..ETX or reply frames SOH..EOT.
class LinkFrameScanner {
public:
    enum class Side { Requests, Replies };
    struct Item {
        enum Kind { Control, Frame, CrcError, Overflow } kind = Control;
        uint8_t control = 0; // for Control
    };

    explicit LinkFrameScanner(Side side, TProtocol p = cv70, int capacity = CVRxString::Capacity);

    void setProtocol(TProtocol p) { proto_ = p; }
    TProtocol protocol() const { return proto_; }
    // Feeds one byte; true when it completed an item. Outside a frame, data
    // bytes are ignored and controls are items; inside, the start control
    // restarts the frame, NAK abandons it (a Control item), the end control
    // completes it, and everything else is a frame byte.
    bool feed(uint8_t c, Item &item);
    bool inFrame() const { return inFrame_; }
    void reset();
    // Payload of the last Frame item (ESC removed, CRC stripped).
    QByteArray payload() const { return QByteArray(reinterpret_cast<const char *>(buf_.data()), asm_.length()); }
    int payloadLength() const { return asm_.length(); }
    const uint8_t *payloadData() const { return buf_.data(); }

private:
    uint8_t startCtl_, endCtl_;
    TProtocol proto_;
    std::vector<uint8_t> buf_;
    LinkClasser classer_;
    FrameAssembler asm_;
    bool inFrame_ = false;
};

// Hides the payload of password frames ("PR", "PW" and their replies) in
// trace and log copies of the wire bytes, in either direction. Bytes after
// the command letters up to the end control become '*'; controls and ESC
// stay, so the trace still shows the framing.
class LinkTraceMasker {
public:
    void mask(QByteArray &bytes, TProtocol p);
    // The bytes before the next ones were not seen: they may be the middle
    // of a password frame, so everything up to the next frame start or end
    // is masked.
    void restartMasked();

private:
    LinkClasser classer_;
    bool inFrame_ = false;
    bool masking_ = false;
    int count_ = 0;
    uint8_t letters_[2] = {};
};

} // namespace cv

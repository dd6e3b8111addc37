#pragma once
// Wire format of the relay server: every byte travels as value + 0x80, a frame
// starts with a command byte of even parity; bit 0x40 set means the command
// byte is the whole frame, otherwise a 16-bit big-endian length and that many
// body bytes follow.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>

namespace cv::slink {

// Command codes (decoded values).
enum SrvCode : uint8_t {
    CV_PORT_X = 0,
    CV_ANSWER = 9,
    CV_CONNECT = 17,
    CV_REQUEST = 18,
    CV_HELLO = 80,
    CV_DISCONNECT = 83,
    CV_NO_DVX_RIGHTS = 99,
    CV_QUEUE_FULL = 101,
    CV_HELLO_NEW = 144,
    CV_CONNECTED = 198,
    CV_BYE = 202,
    CV_NO_PORT_AV = 225,
    CV_WRONG_CRED = 226,
    CV_DVX_OFFLINE = 228,
    CV_REQ_TIMEOUT = 231,
    CV_INVALID_REQ = 232,
    CV_UNKN_CMD = 235,
};

constexpr size_t kMaxBody = 4100;            // longest body either way
constexpr size_t kSendBufferSize = 3 + kMaxBody;
using DeviceId = std::array<uint8_t, 6>;
using SendBuffer = std::array<uint8_t, kSendBufferSize>;

// Writers: each writes at pos and returns the position behind what it wrote.
// Callers size the buffer; the builders below check that everything fits.
inline size_t PutSrvByte(uint8_t *out, size_t pos, uint8_t value)
{
    out[pos] = static_cast<uint8_t>(value + 0x80);
    return pos + 1;
}
inline size_t PutSrvByte(uint8_t *out, size_t pos, int value) { return PutSrvByte(out, pos, static_cast<uint8_t>(value & 0xFF)); }
size_t PutSrvWord(uint8_t *out, size_t pos, unsigned value);
size_t PutSrvBytes(uint8_t *out, size_t pos, const uint8_t *data, size_t count);
// The text's characters as Windows-1252 bytes; no length, no terminator.
size_t PutSrvString(uint8_t *out, size_t pos, const QString &text);

// Builders write a whole coded frame at the start of the buffer and return its
// length; 0 means the frame does not fit (nothing usable was written).
size_t BuildHello(SendBuffer &buf);
size_t BuildHelloNew(SendBuffer &buf, const DeviceId &id);
size_t BuildConnect(SendBuffer &buf, const DeviceId &id, const QString &user, const QString &password);
size_t BuildRequest(SendBuffer &buf, const uint8_t *frame, size_t n);
size_t BuildDisconnect(SendBuffer &buf);
// Whether a login with these texts fits the send buffer.
bool ConnectFits(const QString &user, const QString &password);

// "C6:CV_CONNECTED"; unknown codes give e.g. "1F:??".
QString SrvCommandText(uint8_t code);
bool IsCommandByte(uint8_t value);
inline uint16_t GetSrvWord(const uint8_t *bytes) { return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]); }

// Streaming parser of the relay byte stream. Bytes are fed one at a time; a
// frame is reported the moment its last byte arrives, so several frames in
// one block and frames split across blocks are all delivered.
class SrvFrameParser {
public:
    // Takes one coded byte; true when it completed a frame (see code()/body()).
    bool feed(uint8_t coded);
    // Feeds a block and calls onFrame(code, body) for every frame completed in it.
    template <typename F> void parse(QByteArrayView block, F &&onFrame)
    {
        for (char c : block)
            if (feed(static_cast<uint8_t>(c)))
                onFrame(code_, body());
    }
    void reset() { pos_ = 0; }
    uint8_t code() const { return code_; }
    QByteArrayView body() const { return {reinterpret_cast<const char *>(payload_.data()), static_cast<qsizetype>(length_)}; }
    bool inFrame() const { return pos_ != 0; }

private:
    uint8_t code_ = 0;
    uint32_t length_ = 0;
    uint32_t pos_ = 0;   // frame bytes taken so far, 0 = awaiting a command byte
    std::array<uint8_t, kMaxBody> payload_{};
};

// What a CV_PORT_X body says about the second connection.
struct PortXInfo {
    uint16_t port = 0;
    bool hostSet = false;   // false: the second host stays as it was
    QString host;           // dotted IPv4 text or host name
};
// Decodes a body of at least 2 bytes; firstHost is used when the body names
// an empty host.
PortXInfo DecodePortX(QByteArrayView body, const QString &firstHost);

// "0A,FF,00"; empty for no bytes.
QString HexBytesText(const uint8_t *data, size_t count);
inline QString HexBytesText(QByteArrayView b) { return HexBytesText(reinterpret_cast<const uint8_t *>(b.data()), static_cast<size_t>(b.size())); }
// "192.168.0.1" from four bytes in the order given.
QString DottedIPv4Text(const uint8_t *bytes);

} // namespace cv::slink

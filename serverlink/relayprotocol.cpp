/*
 * Builds the frames sent to the relay and takes apart the ones it sends back. Builders write a
 * command byte and, where there is a body, a 16-bit length and the body into the caller's buffer;
 * they return the bytes used, or 0 when the body is too long. Incoming bytes go singly through
 * SrvFrameParser::feed(), and DecodePortX() reads the greeting reply. The rest turns codes and
 * bytes into text.
 */
#include "serverlink/relayprotocol.h"

#include "platform/ansi.h"

namespace cv::slink {

// High byte first, with bits above 16 dropped: 258 becomes 01 02 before coding.
size_t PutSrvWord(uint8_t *out, size_t pos, unsigned value)
{
    pos = PutSrvByte(out, pos, static_cast<uint8_t>((value >> 8) & 0xFF));
    return PutSrvByte(out, pos, static_cast<uint8_t>(value & 0xFF));
}

size_t PutSrvBytes(uint8_t *out, size_t pos, const uint8_t *data, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        pos = PutSrvByte(out, pos, data[i]);
    return pos;
}

size_t PutSrvString(uint8_t *out, size_t pos, const QString &text)
{
    const QByteArray ansi = cv::toAnsi(text);
    return PutSrvBytes(out, pos, reinterpret_cast<const uint8_t *>(ansi.constData()), static_cast<size_t>(ansi.size()));
}

size_t BuildHello(SendBuffer &buf) { return PutSrvByte(buf.data(), 0, CV_HELLO); }

size_t BuildHelloNew(SendBuffer &buf, const DeviceId &id)
{
    size_t p = PutSrvByte(buf.data(), 0, CV_HELLO_NEW);
    // The body is the ID and one word, so the fixed 8 holds only for an ID of six bytes.
    p = PutSrvWord(buf.data(), p, 8);
    p = PutSrvBytes(buf.data(), p, id.data(), id.size());
    return PutSrvWord(buf.data(), p, 1);
}

static size_t connectBodyLength(qsizetype userLen, qsizetype passLen)
{
    // Seven is the six ID bytes plus the zero after the user name; a 4-byte user and a 6-byte
    // password give 17.
    return 7 + static_cast<size_t>(userLen) + static_cast<size_t>(passLen);
}

bool ConnectFits(const QString &user, const QString &password)
{
    // One ANSI byte per UTF-16 unit at most, so the lengths in units bound the bytes.
    return connectBodyLength(user.size(), password.size()) <= kMaxBody;
}

size_t BuildConnect(SendBuffer &buf, const DeviceId &id, const QString &user, const QString &password)
{
    const QByteArray u = cv::toAnsi(user);
    const QByteArray pw = cv::toAnsi(password);
    const size_t n = connectBodyLength(u.size(), pw.size());
    // A long user name plus password must never run past the fixed buffer.
    if (n > kMaxBody)
        return 0;
    size_t p = PutSrvByte(buf.data(), 0, CV_CONNECT);
    p = PutSrvWord(buf.data(), p, static_cast<unsigned>(n));
    p = PutSrvBytes(buf.data(), p, id.data(), id.size());
    p = PutSrvBytes(buf.data(), p, reinterpret_cast<const uint8_t *>(u.constData()), static_cast<size_t>(u.size()));
    p = PutSrvByte(buf.data(), p, uint8_t{0});
    return PutSrvBytes(buf.data(), p, reinterpret_cast<const uint8_t *>(pw.constData()), static_cast<size_t>(pw.size()));
}

size_t BuildRequest(SendBuffer &buf, const uint8_t *frame, size_t n)
{
    if (n > kMaxBody)
        return 0;
    size_t p = PutSrvByte(buf.data(), 0, CV_REQUEST);
    p = PutSrvWord(buf.data(), p, static_cast<unsigned>(n));
    return PutSrvBytes(buf.data(), p, frame, n);
}

size_t BuildDisconnect(SendBuffer &buf) { return PutSrvByte(buf.data(), 0, CV_DISCONNECT); }

static const char *codeName(uint8_t code)
{
    switch (code) {
    case CV_PORT_X: return "CV_PORT_X";
    case CV_ANSWER: return "CV_ANSWER";
    case CV_CONNECT: return "CV_CONNECT";
    case CV_REQUEST: return "CV_REQUEST";
    case CV_HELLO: return "CV_HELLO";
    case CV_DISCONNECT: return "CV_DISCONNECT";
    case CV_NO_DVX_RIGHTS: return "CV_NO_DVX_RIGHTS";
    case CV_QUEUE_FULL: return "CV_QUEUE_FULL";
    case CV_HELLO_NEW: return "CV_HELLO_NEW";
    case CV_CONNECTED: return "CV_CONNECTED";
    case CV_BYE: return "CV_BYE";
    case CV_NO_PORT_AV: return "CV_NO_PORT_AV";
    case CV_WRONG_CRED: return "CV_WRONG_CRED";
    case CV_DVX_OFFLINE: return "CV_DVX_OFFLINE";
    case CV_REQ_TIMEOUT: return "CV_REQ_TIMEOUT";
    case CV_INVALID_REQ: return "CV_INVALID_REQ";
    case CV_UNKN_CMD: return "CV_UNKN_CMD";
    default: return "??";
    }
}

QString SrvCommandText(uint8_t code)
{
    return QStringLiteral("%1:").arg(code, 2, 16, QLatin1Char('0')).toUpper() + QLatin1String(codeName(code));
}

bool IsCommandByte(uint8_t value)
{
    // Parity check: each set bit flips the flag, so 0x41 with two bits passes and 0x07 with three
    // does not.
    bool even = true;
    for (int bit = 7; bit >= 0; --bit)
        if (value & (1u << bit))
            even = !even;
    return even;
}

bool SrvFrameParser::feed(uint8_t coded)
{
    const uint8_t v = static_cast<uint8_t>(coded ^ 0x80);
    if (pos_ == 0) {
        if (!IsCommandByte(v))
            return false;
        code_ = v;
        length_ = 0;
        if (v & 0x40)
            return true;   // single-byte frame; pos_ stays 0
        pos_ = 1;
        return false;
    }
    if (pos_ <= 2) {
        // pos_ 1 and 2 take the length, high byte first, so 01 then 02 gives 258. A zero length
        // completes the frame without a body.
        length_ = length_ * 256 + v;
        if (pos_ == 2 && length_ == 0) {
            pos_ = 0;
            return true;
        }
        ++pos_;
        return false;
    }
    payload_[pos_ - 3] = v;
    // The body starts at pos_ 3, so pos_ - 2 counts the bytes stored: a length of 2 completes at
    // pos_ 4.
    if (pos_ - 2 == length_) {
        pos_ = 0;
        return true;
    }
    ++pos_;
    // A body of exactly kMaxBody bytes has already returned above; a longer one is stopped here
    // before index kMaxBody is written.
    if (pos_ - 3 >= kMaxBody)
        pos_ = 0;   // an over-long body is dropped; hunt for the next command byte
    return false;
}

PortXInfo DecodePortX(QByteArrayView body, const QString &firstHost)
{
    PortXInfo r;
    const auto *b = reinterpret_cast<const uint8_t *>(body.data());
    const size_t n = static_cast<size_t>(body.size());
    if (n < 2)
        return r;
    r.port = GetSrvWord(b);
    // A body this short gives just the port; the host fields keep their defaults and the caller
    // its second host.
    if (n < 4)
        return r;
    const uint16_t flags = GetSrvWord(b + 2);
    if (flags >= 8)
        return r;
    const size_t ipOffset = 4;
    // Flag 1 announces 4 address bytes, flag 2 a 16-byte field, flag 4 a name, in that order. With
    // flags 6 the name starts at 4 + 16 = 20 and the body needs at least 27 bytes. An address wins
    // over a name.
    const size_t nameOffset = 4 + ((flags & 1) ? 4 : 0) + ((flags & 2) ? 16 : 0);
    if ((flags & 1) && n >= ipOffset + 4) {
        r.hostSet = true;
        r.host = DottedIPv4Text(b + ipOffset);
    } else if ((flags & 4) && n >= nameOffset + 7) {
        size_t len = 0;
        // The name ends at a zero, at the body's end or after 49 bytes; an empty one stands for
        // the first host.
        while (len < 49 && nameOffset + len < n && b[nameOffset + len] != 0)
            ++len;
        r.hostSet = true;
        r.host = len > 0 ? cv::fromAnsi(QByteArrayView(body.data() + nameOffset, static_cast<qsizetype>(len))) : firstHost;
    }
    return r;
}

QString HexBytesText(const uint8_t *data, size_t count)
{
    QString s;
    s.reserve(static_cast<qsizetype>(count * 3));
    for (size_t i = 0; i < count; ++i) {
        if (i)
            s += QLatin1Char(',');
        s += QStringLiteral("%1").arg(data[i], 2, 16, QLatin1Char('0')).toUpper();
    }
    return s;
}

// Reads four bytes unchecked, so the caller must check the length first, as DecodePortX() does.
QString DottedIPv4Text(const uint8_t *bytes)
{
    return QStringLiteral("%1.%2.%3.%4").arg(bytes[0]).arg(bytes[1]).arg(bytes[2]).arg(bytes[3]);
}

} // namespace cv::slink

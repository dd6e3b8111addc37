/*
 * Translates payloads between their fields and the character pairs that carry them in cv70, one
 * byte to two characters. Each entry point picks from the command letters how long the untouched
 * prefix is and which bytes behind it are paired or raw, then hands the walk to a Decoder for
 * requests or an Encoder for replies. Both walkers keep one read position and an output that
 * starts as the prefix, and they stop quietly when the input is short. Nothing is kept between
 * calls.
 */
#include "main/link/peerconvert.h"

#include "main/link/codecs.h"
#include "main/link/protocol.h"

namespace cv {

namespace {

// Writes bytes of a payload to the character form, field by field.
class Encoder {
public:
    // Keeps a reference to the input, which must outlive the encoder.
    explicit Encoder(const QByteArray &in, int start) : in_(in), pos_(start) { out_ = in.left(start); }
    bool more() const { return pos_ < in_.size(); }
    void pair()
    {
        if (!more())
            return;
        uint8_t two[2];
        PackNibbles(uint8_t(in_[pos_++]), two);
        out_.append(reinterpret_cast<const char *>(two), 2);
    }
    void copy()
    {
        if (more())
            out_.append(in_[pos_++]);
    }
    // The limit is an index into the input, not a number of bytes.
    void pairsUpTo(int limit)
    {
        while (pos_ < limit && more())
            pair();
    }
    QByteArray finish()
    {
        out_ += in_.mid(pos_);
        return out_;
    }
    // Unlike finish(), leaves out the input that was not read.
    QByteArray written() const { return out_; }

private:
    const QByteArray &in_;
    int pos_;
    QByteArray out_;
};

// Reads character pairs back from a wire form.
class Decoder {
public:
    explicit Decoder(const QByteArray &in, int start) : in_(in), pos_(start) { out_ = in.left(start); }
    void pairsUpTo(int limit)
    {
        while (pos_ < limit && pos_ < in_.size()) {
            // A pair must lie wholly before the limit, and a single character left there is copied
            // raw. With prefix 2 and limit 5, characters 2 and 3 become one byte and character 4
            // stays.
            if (pos_ + 1 < limit && pos_ + 1 < in_.size()) {
                const uint8_t *c = reinterpret_cast<const uint8_t *>(in_.constData()) + pos_;
                out_.append(char(UnpackNibbles(c)));
                pos_ += 2;
            } else {
                out_.append(in_[pos_++]);
            }
        }
    }
    QByteArray finish() { return out_ + in_.mid(pos_); }

private:
    const QByteArray &in_;
    int pos_;
    QByteArray out_;
};

} // namespace

QByteArray RequestFromWireForm(const QByteArray &wire, TProtocol protocol)
{
    if (protocol == cv71 || wire.size() < 2)
        return wire;
    const char c0 = wire[0], c1 = wire[1];
    const int n = int(wire.size());
    int prefix = 0;
    bool lastRaw = false;
    if (c0 == 'G' || c0 == 'R' || c0 == 'S' || c0 == 'W') {
        prefix = 2;
    } else if (c0 == 'B' && n > 2) {
        prefix = 2;
        // Two letters, nine pairs and one raw byte: 21 characters decode to 12 bytes.
        lastRaw = c1 == 'W' && n == 2 + 2 * 9 + 1;
    } else if (c0 == 'C' && c1 == 'R') {
        prefix = 2;
        lastRaw = true;
    } else if (c0 == 'X') {
        prefix = 3;
    } else {
        return wire;
    }
    Decoder d(wire, prefix);
    d.pairsUpTo(lastRaw ? n - 1 : n);
    return d.finish();
}

QByteArray ReplyToWireForm(const QByteArray &reply, TProtocol protocol)
{
    if (protocol == cv71 || reply.isEmpty())
        return reply;
    const uint8_t c0 = uint8_t(reply[0]);
    const uint8_t c1 = reply.size() >= 2 ? uint8_t(reply[1]) : 0;
    const int len = int(reply.size());

    if (c0 == ctl::CAN) {
        if (len < 4)
            return reply;
        Encoder e(reply, 3);
        e.pair();
        return e.finish();
    }
    if (c0 == 'a') {
        if (c1 == 'r' && len > 2) {
            // The third and fourth fields stay raw, so 7 bytes become 10 characters; anything
            // behind them is dropped.
            Encoder e(reply, 2);
            e.pair();
            e.pair();
            e.copy();
            e.copy();
            e.pair();
            return e.written();
        }
        if (c1 == 'e' && len > 2) {
            Encoder e(reply, 2);
            e.pair();
            // Each record of four bytes, two paired and two raw, becomes six characters.
            while (e.more()) {
                e.pair();
                e.pair();
                e.copy();
                e.copy();
            }
            return e.finish();
        }
        return reply;
    }
    if (c0 == 'c') {
        if (c1 == 'r' && len > 2) {
            Encoder e(reply, 2);
            e.pair();
            e.pair();
            return e.finish();
        }
        if (c1 == 'e' && len > 2) {
            Encoder e(reply, 2);
            // Each 16-byte record becomes 18 characters; one cut short ends early, without
            // padding.
            while (e.more()) {
                e.pair();
                e.pair();
                for (int i = 0; i < 14; ++i)
                    e.copy();
            }
            return e.finish();
        }
        return reply;
    }
    if (c0 == 'b') {
        if (c1 == 'i') {
            Encoder e(reply, 2);
            e.pairsUpTo(len);
            return e.finish();
        }
        if (len <= 3)
            return reply;
        const uint8_t kind = uint8_t(reply[2]);
        // At exactly these lengths the final byte stays raw: kind '2' with 16 bytes gives 3 + 24 +
        // 1 = 28 characters.
        const bool lastRaw = (kind == '2' && len == 16) || (kind == '3' && len == 12);
        Encoder e(reply, 3);
        e.pairsUpTo(lastRaw ? len - 1 : len);
        return e.finish();
    }
    if (c0 == 'p') {
        Encoder e(reply, 2);
        e.pairsUpTo(len > 6 ? 6 : len);
        return e.finish();
    }
    if (c0 == 's') {
        Encoder e(reply, 2);
        // Stopping one short leaves the last byte for finish() to append raw.
        e.pairsUpTo(len - 1);
        return e.finish();
    }
    Encoder e(reply, c0 == 'x' ? 3 : 2);
    e.pairsUpTo(len);
    return e.finish();
}

} // namespace cv

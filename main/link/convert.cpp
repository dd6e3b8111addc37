/*
 * Rewrites request and reply records between the layouts the program works with and those on the
 * wire. A request takes the model-0 field changes first and then, under cv70, the expansion into
 * character pairs; a reply takes the two steps in the opposite order, so the layout rules find
 * binary fields at fixed offsets both ways. Command letters, record length and options select the
 * rule. ConvertRequest works on a copy and may refuse, while ConvertReply changes the caller's
 * record directly. The date, divisor and five-digit helpers hold the arithmetic behind the layout
 * rules.
 */
#include "main/link/convert.h"

#include "main/link/codecs.h"
#include "main/link/protocol.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace cv {

namespace {

constexpr int32_t kFiveDigitMax = 99999;

// --- helpers on the old layouts -------------------------------------------

void oldRequestFields(CVTxString &r)
{
    // ConvertRequest returns early for lengths below 2, so both letters are present here.
    const uint8_t c0 = r.Data[0], c1 = r.Data[1];

    if (c0 == 'B' && c1 == 'D' && r.Length == 11) {
        // Read-out from a minute stamp: the oldest controllers take a packed date-time.
        const uint32_t stamp = UnpackLong(r.Data + 7);
        // A stamp of all one bits goes out unchanged. Any other is replaced within the same four
        // bytes, so the length stays 11.
        if (stamp != 0xFFFFFFFFu) {
            TTijdRec rec{};
            ToTimeRecord(int32_t(stamp), &rec);
            EncodeOldDateTime(rec, 31, r.Data + 7);
        }
        return;
    }

    if (c0 != 'W')
        return;

    if (c1 == 'S') {
        // The single takes bytes 6 to 9, so a shorter request has nothing to scale.
        if (r.Length < 10)
            return;
        int32_t integer = 0;
        uint8_t decimals = 0;
        ScaleToFiveDigits(UnpackSingle(r.Data + 6), integer, decimals);
        PackLong(uint32_t(integer), r.Data + 6);
        // The decimal count goes right behind the four integer bytes, which fixes the length at
        // 11.
        r.Data[10] = decimals;
        r.Length = 11;
        return;
    }

    if (r.Length < 11)
        return;
    // Widened to 64 bits so that the magnitude of the most negative 32-bit value can be taken
    // without overflow.
    int64_t v = int32_t(UnpackLong(r.Data + 6));
    int dec = r.Data[10];
    if (std::llabs(v) <= kFiveDigitMax)
        return;
    // Each pass gives up one decimal to lose one digit, cutting toward zero: 1234567 with 3
    // decimals becomes 123456 with 2, then 12345 with 1. With no decimals left the value is held
    // at plus or minus 99999.
    while (std::llabs(v) > kFiveDigitMax) {
        if (dec == 0) {
            v = v < 0 ? -kFiveDigitMax : kFiveDigitMax;
            break;
        }
        v /= 10;
        --dec;
    }
    PackLong(uint32_t(int32_t(v)), r.Data + 6);
    r.Data[10] = uint8_t(dec);
}

// Writes the bytes behind a raw prefix as character pairs, the last byte
// optionally raw. False when the result would not fit.
bool toCharacterForm(CVTxString &r, int prefix, bool lastRaw)
{
    const int n = r.Length;
    if (n <= prefix)
        return true;
    const int tail = lastRaw ? 1 : 0;
    const int packed = n - prefix - tail;
    // Each packed byte takes two places: 11 bytes with a prefix of 2 and no raw tail become 2 + 2
    // * 9 = 20.
    const int newLen = prefix + 2 * packed + tail;
    if (newLen > CVTxString::Capacity)
        return false;
    // The pairs are written ahead of the bytes still to be read, so the source has to be a copy.
    uint8_t src[CVTxString::Capacity];
    std::memcpy(src, r.Data, size_t(n));
    uint8_t *w = r.Data + prefix;
    for (int i = prefix; i < prefix + packed; ++i)
        w = PackNibbles(src[i], w);
    if (lastRaw)
        *w++ = src[n - 1];
    r.Length = int32_t(w - r.Data);
    return true;
}

// In-place decoder of the cv70 character form. The write position never
// passes the read position, and a pair is only taken when both characters
// lie inside the reply; a lone character is copied as it is.
class CharDecoder {
public:
    CharDecoder(CVRxString &r, int start) : d_(r.Data), len_(r.Length), r_(start), w_(start) {}
    bool more() const { return r_ < len_; }
    int pos() const { return r_; }
    void pair(int limit)
    {
        // Both the limit and the reply's end bound a pair, so a raw byte kept behind the limit is
        // never drawn into one.
        if (r_ + 1 < std::min(limit, len_)) {
            // UnpackNibbles moves only this local cursor; the read position is advanced
            // separately.
            const uint8_t *c = d_ + r_;
            d_[w_++] = UnpackNibbles(c);
            r_ += 2;
        } else {
            copy();
        }
    }
    void pair() { pair(len_); }
    void copy()
    {
        if (r_ < len_)
            d_[w_++] = d_[r_++];
    }
    void decodeUpTo(int limit)
    {
        while (r_ < limit && r_ < len_)
            pair(limit);
    }
    // Copies what is left; returns the new length.
    int finish()
    {
        while (r_ < len_)
            d_[w_++] = d_[r_++];
        return w_;
    }
    int written() const { return w_; }

private:
    uint8_t *d_;
    int len_;
    // Read and write positions in the same buffer. Each decoded pair lets the write position fall
    // one further behind.
    int r_;
    int w_;
};

void fromCharacterForm(CVRxString &r)
{
    const int len = r.Length;
    if (len < 1)
        return;
    const uint8_t c0 = r.Data[0];
    const uint8_t c1 = len >= 2 ? r.Data[1] : 0;

    if (c0 == ctl::CAN) {
        // Error reply: the code travels as two characters at offset 3.
        if (len < 5)
            return;
        CharDecoder dec(r, 3);
        dec.pair();
        r.Length = dec.finish();
        return;
    }

    if (c0 == 'a') {
        if (c1 == 'r') {
            // Two letters, two pairs, two raw bytes and a last pair make 10 bytes, decoded to 7. A
            // shorter reply is cut to its letters.
            if (len < 10) {
                r.Length = 2;
                return;
            }
            CharDecoder dec(r, 2);
            dec.pair();
            dec.pair();
            dec.copy();
            dec.copy();
            dec.pair();
            // Takes written() and not finish(), so bytes behind the tenth are dropped.
            r.Length = dec.written();
        } else if (c1 == 'e' && len > 2) {
            CharDecoder dec(r, 2);
            dec.pair();
            // After the leading pair, each entry of six characters becomes four bytes: two from
            // pairs, two raw. pair() and copy() do nothing at the end of the reply, so a cut-off
            // entry just ends the loop.
            while (dec.more()) {
                dec.pair();
                dec.pair();
                dec.copy();
                dec.copy();
            }
            r.Length = dec.finish();
        }
        return;
    }

    if (c0 == 'c') {
        if (c1 == 'r' && len > 2) {
            CharDecoder dec(r, 2);
            dec.pair();
            dec.pair();
            r.Length = dec.finish();
        } else if (c1 == 'e' && len > 2) {
            CharDecoder dec(r, 2);
            // Entries of 18 characters become 16 bytes: two pairs, then 14 raw bytes.
            while (dec.more()) {
                dec.pair();
                dec.pair();
                for (int i = 0; i < 14; ++i)
                    dec.copy();
            }
            r.Length = dec.finish();
        }
        return;
    }

    if (c0 == 'b') {
        if (c1 == 'i') {
            CharDecoder dec(r, 2);
            dec.decodeUpTo(len);
            r.Length = dec.finish();
            return;
        }
        if (len <= 3)
            return;
        // Byte 2 is a kind or status digit; the settings replies end in a
        // raw flag character.
        const uint8_t kind = r.Data[2];
        const bool lastRaw = (kind == '2' && len == 28) || (kind == '3' && len == 20);
        CharDecoder dec(r, 3);
        // Stopping one byte early leaves the flag for finish() to copy. A kind '2' reply of 28
        // bytes becomes 3 + 12 + 1 = 16.
        dec.decodeUpTo(lastRaw ? len - 1 : len);
        r.Length = dec.finish();
        return;
    }

    if (c0 == 'p') {
        CharDecoder dec(r, 2);
        // Only bytes 2 to 9 are pairs; whatever follows moves down unchanged.
        dec.decodeUpTo(len > 10 ? 10 : len);
        r.Length = dec.finish();
        return;
    }

    if (c0 == 's') {
        CharDecoder dec(r, 2);
        // The last byte of these replies is raw and is left to finish().
        dec.decodeUpTo(len - 1);
        r.Length = dec.finish();
        return;
    }

    // An 'x' reply has a raw third byte, matching the prefix of 3 that ConvertRequest uses for
    // 'X'.
    CharDecoder dec(r, c0 == 'x' ? 3 : 2);
    dec.decodeUpTo(len);
    r.Length = dec.finish();
}

void oldReplyLayouts(CVRxString &r, TTranslateOptions opts)
{
    const int len = r.Length;
    if (len < 2)
        return;
    const uint8_t c0 = r.Data[0], c1 = r.Data[1];

    if (c0 == 'b' && c1 == 'd') {
        // Each entry starts with the packed date-time whose tail carries the
        // decimal count and the top bits of an 18-bit value; it becomes the
        // minute stamp and the value as a single, in the entry's first 8 bytes.
        for (int o = 3; o < len; o += 16) {
            // An entry without its first 8 bytes stays unconverted.
            if (o + 8 > len)
                break;
            uint8_t tail = 0;
            TTijdRec rec = DecodeOldDateTime(r.Data + o, &tail);
            // Tail bits 2 to 4 are the decimal count, bits 0 and 1 the top of the value. Tail 0x0B
            // with word 0xFFFF gives count 2 and raw 0x3FFFF, which the sign step makes -1, so the
            // result is -0.01.
            const int decimals = (tail >> 2) & 7;
            int32_t raw = int32_t((uint32_t(tail & 3) << 16) | UnpackWord(r.Data + o + 4));
            if (raw & 0x20000)
                raw -= 0x40000;
            const int32_t stamp = ToTimeStamp(&rec);
            // Date and value must both be read by now, because these two writes cover the same 8
            // bytes.
            PackLong(uint32_t(stamp), r.Data + o);
            PackSingle(float(double(raw) / DecimalDivisor(decimals)), r.Data + o + 4);
        }
        return;
    }

    if (c0 != 'r' && c0 != 'w')
        return;

    if (c1 == 's') {
        // Status value: a scaled integer and its decimal count become the
        // single the readers of "rs" take, in their 10-byte layout.
        if (len != 11)
            return;
        const double v = double(int32_t(UnpackLong(r.Data + 6))) / DecimalDivisor(r.Data[10]);
        PackSingle(float(v), r.Data + 6);
        r.Data[10] = 0;
        r.Length = 10;
        return;
    }

    if (len != 12)
        return;
    // Line reply: the short layout becomes the 16-byte one.
    uint8_t extra = 0;
    // The extra byte sits at 9 or 11 depending on the option, and toByteValue wins when both are
    // set. It is read before byte 11 is cleared below.
    if (opts.contains(toByteValue))
        extra = r.Data[9];
    else if (opts.contains(toDashes))
        extra = r.Data[11];
    // Bits 0 and 1 start set. toReadOnly clears bit 1 and toByteValue adds bit 2, so both together
    // give 5.
    uint16_t flags = 3;
    if (opts.contains(toReadOnly))
        flags &= uint16_t(~2u);
    if (opts.contains(toByteValue))
        flags |= 4;
    r.Data[11] = 0;
    r.Data[12] = 0;
    r.Data[13] = extra;
    PackWord(flags, r.Data + 14);
    r.Length = 16;
}

void newerReplyFlags(CVRxString &r, TTranslateOptions opts, bool factoryMode)
{
    const int len = r.Length;
    if (len < 2)
        return;
    const uint8_t c0 = r.Data[0], c1 = r.Data[1];

    if ((c0 == 'r' || c0 == 'w') && c1 == 'e' && len == 16) {
        const uint16_t old = UnpackWord(r.Data + 14);
        uint16_t f = old;
        if (opts.contains(toReadOnly))
            f &= uint16_t(~0x0002u);
        // Outside factory mode bit 4 takes bit 0 away: flags 0x0013 become 0x0012.
        if (!factoryMode && (f & 0x0010))
            f &= uint16_t(~0x0001u);
        if (f != old)
            PackWord(f, r.Data + 14);
        return;
    }

    if (c0 == 'g' && c1 == 'r' && !factoryMode && len >= 7) {
        const uint16_t s = UnpackWord(r.Data + 5);
        // Here bit 1 is the one that takes bit 0 away, so a word of 3 becomes 2.
        if (s & 0x0002)
            PackWord(uint16_t(s & ~0x0001u), r.Data + 5);
    }
}

} // namespace

// --- public ----------------------------------------------------------------

void EncodeOldDateTime(const TTijdRec &rec, uint8_t tail, uint8_t out[4])
{
    // Years 1980 to 2107 fit the first byte. Month 10 adds 1 here and 2 * 32 to the second byte;
    // 13:45 with tail 31 gives 109 and 191 in the last two.
    out[0] = uint8_t((rec.year - 1980) * 2 + ((rec.month >> 3) & 1));
    out[1] = uint8_t((rec.month & 7) * 32 + rec.day);
    out[2] = uint8_t(rec.hour * 8 + rec.minute / 8);
    out[3] = uint8_t((rec.minute & 7) * 32 + (tail & 31));
}

TTijdRec DecodeOldDateTime(const uint8_t in[4], uint8_t *tail)
{
    TTijdRec rec{};
    // Fields come back as coded, without a range check: the month can be 0 to 15 and the hour 0 to
    // 31.
    rec.year = uint16_t(1980 + (in[0] >> 1));
    rec.month = uint8_t(((in[0] & 1) << 3) | (in[1] >> 5));
    rec.day = uint8_t(in[1] & 31);
    rec.hour = uint8_t(in[2] >> 3);
    rec.minute = uint8_t(((in[2] & 7) << 3) | (in[3] >> 5));
    if (tail)
        *tail = uint8_t(in[3] & 31);
    return rec;
}

double DecimalDivisor(int decimals)
{
    // A negative count divides by 1, and the upper bound keeps the power within the range of a
    // double.
    return std::pow(10.0, std::clamp(decimals, 0, 255));
}

void ScaleToFiveDigits(float value, int32_t &integer, uint8_t &decimals)
{
    const double v = double(value);
    // Converting these values to an integer would be undefined, so they are settled first: NaN
    // becomes 0, an infinity the limit of its sign.
    if (!std::isfinite(v)) {
        integer = std::isnan(v) ? 0 : (v < 0 ? -kFiveDigitMax : kFiveDigitMax);
        decimals = 0;
        return;
    }
    const double n = std::fabs(std::trunc(v));
    // The whole part picks the count that fills five digits: 12.5 becomes 12500 with 3 decimals,
    // 123.456 becomes 12346 with 2.
    decimals = n <= 99 ? 3 : n <= 999 ? 2 : n <= 9999 ? 1 : 0;
    // The default rounding mode rounds halves to the even neighbour.
    double scaled = std::nearbyint(v * DecimalDivisor(decimals));
    // Rounding can carry into a sixth digit: 99.9996 scales to 100000 and is held at 99999.
    scaled = std::clamp(scaled, double(-kFiveDigitMax), double(kFiveDigitMax));
    integer = int32_t(scaled);
}

bool ConvertRequest(CVTxString &request, TProtocol protocol, const ConvertContext &ctx)
{
    if (request.Length < 0 || request.Length > CVTxString::Capacity)
        return false;
    if (request.Length < 2)
        return true;

    // Working on a copy leaves the caller's record as it was when the expansion does not fit.
    CVTxString r = request;
    if (IsOldModel(ctx.ControllerModel))
        oldRequestFields(r);

    if (protocol == cv70) {
        const uint8_t c0 = r.Data[0], c1 = r.Data[1];
        bool ok = true;
        if (c0 == 'G' || c0 == 'R' || c0 == 'S' || c0 == 'W')
            ok = toCharacterForm(r, 2, false);
        else if (c0 == 'B' && r.Length > 2)
            ok = toCharacterForm(r, 2, c1 == 'W' && r.Length == 12);
        else if (c0 == 'C' && c1 == 'R')
            ok = toCharacterForm(r, 2, true);
        else if (c0 == 'X')
            ok = toCharacterForm(r, 3, false);
        if (!ok)
            return false;
    }
    request = r;
    return true;
}

void ConvertReply(CVRxString &reply, TProtocol protocol, TTranslateOptions options, const ConvertContext &ctx)
{
    // The rules index by this length, so a record with an impossible one is left alone.
    if (reply.Length < 0 || reply.Length > CVRxString::Capacity)
        return;
    if (protocol == cv70)
        fromCharacterForm(reply);
    if (IsOldModel(ctx.ControllerModel))
        oldReplyLayouts(reply, options);
    else
        newerReplyFlags(reply, options, ctx.FactoryMode);
}

int PageAccess(TTranslateOptions options, uint8_t controllerModel, int installerSetting)
{
    // For newer controllers only toFixedPage counts; the installer setting plays no part.
    if (!IsOldModel(controllerModel))
        return options.contains(toFixedPage) ? 1 : 0;
    if (!options.contains(toInstallerPage))
        return 1;
    switch (installerSetting) {
    case 1:
        return 0;
    case 2:
        return 1;
    // Setting 0 and any unknown value hide an installer page.
    default:
        return 2;
    }
}

} // namespace cv

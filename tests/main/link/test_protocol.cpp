// Wire layer: CRC, written forms, framing of both variants, the classer and
// the frame assembler fed in any batch split.
#include "main/link/protocol.h"

#include <QList>
#include <gtest/gtest.h>

using namespace cv;

namespace {

QByteArray hex(const char *h) { return QByteArray::fromHex(h); }

// The length is passed explicitly because the raw buffers hold no terminating zero; the result is
// a copy, so the source array can be reused straight after.
QByteArray bytes(const uint8_t *p, int n) { return QByteArray(reinterpret_cast<const char *>(p), n); }

// Feeds a stream to a scanner in chunks of the given sizes (cycled) and
// collects the items with their payloads.
struct Scanned {
    // Both lists grow together, so payloads[i] belongs to items[i]; anything but a Frame gets an
    // empty payload to keep the indexes aligned.
    QList<LinkFrameScanner::Item> items;
    QList<QByteArray> payloads;
};

// The scanner comes in by reference and keeps its state, so a second call carries on where the
// stream stopped. The chunk list must hold at least one positive size: an empty list would divide
// by zero in the modulo, and zeros alone would never advance pos.
Scanned scan(LinkFrameScanner &s, const QByteArray &stream, std::initializer_list<int> chunks = {1})
{
    Scanned out;
    std::vector<int> sizes(chunks);
    qsizetype pos = 0;
    size_t k = 0;
    while (pos < stream.size()) {
        // Sizes repeat in order and the last chunk is cut to what is left: nine bytes with {2, 3}
        // go as 2, 3, 2, 2.
        const qsizetype n = std::min<qsizetype>(sizes[k++ % sizes.size()], stream.size() - pos);
        for (qsizetype i = pos; i < pos + n; ++i) {
            LinkFrameScanner::Item it;
            // The payload is read as soon as feed() reports the frame, before the next byte can
            // start changing the scanner's buffer.
            if (s.feed(uint8_t(stream[i]), it)) {
                out.items.append(it);
                out.payloads.append(it.kind == LinkFrameScanner::Item::Frame ? s.payload() : QByteArray());
            }
        }
        pos += n;
    }
    return out;
}

} // namespace

TEST(LinkCrc, TableAndVectors)
{
    // Each entry is the CRC of that single byte from a zero start, so entry 1 is the polynomial
    // 0x1021 itself and agrees with the {0x01} case below.
    EXPECT_EQ(Crc16Table()[0], 0x0000);
    EXPECT_EQ(Crc16Table()[1], 0x1021);
    EXPECT_EQ(Crc16Table()[255], 0x1EF0);
    const struct {
        QByteArray data;
        uint16_t crc;
    } cases[] = {
        {QByteArray(), 0x0000},
        {QByteArray("123456789"), 0x31C3}, // the published check value
        {hex("025452"), 0xD6AC},           // STX "T" "R"
        {hex("01"), 0x1021},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Crc16(reinterpret_cast<const uint8_t *>(c.data.constData()), size_t(c.data.size())), c.crc)
            << c.data.toHex().constData();
    // Feeding a value's own CRC high byte first leaves 0.
    uint16_t r = Crc16(reinterpret_cast<const uint8_t *>("123456789"), 9);
    // With the register at 0x31C3, feeding 0x31 cancels the high byte and leaves 0xC300; feeding
    // 0xC3 then leaves 0. The other byte order would not cancel.
    EXPECT_EQ(Crc16Update(Crc16Update(r, 0x31), 0xC3), 0);
}

TEST(LinkCrc, TextForm)
{
    uint8_t t[4];
    // Each nibble, highest first, becomes 0x30 plus its value: D, 6, A, C give 0x3D, 0x36, 0x3A,
    // 0x3C. The characters stay within 0x30 to 0x3F, so the text form can never contain an ESC.
    CrcToText(0xD6AC, t);
    EXPECT_EQ(bytes(t, 4), QByteArray("=6:<"));
    CrcToText(0x0000, t);
    EXPECT_EQ(bytes(t, 4), QByteArray("0000"));
    CrcToText(0xFFFF, t);
    EXPECT_EQ(bytes(t, 4), QByteArray("????"));
    // Only the low nibbles count when read back.
    const uint8_t odd[4] = {'M', 0x06, 'Z', 0xFC};
    // The low nibbles of 0x4D, 0x06, 0x5A and 0xFC are D, 6, A and C.
    EXPECT_EQ(CrcFromText(odd), 0xD6AC);
    for (uint32_t v : {0x0000u, 0x1B1Bu, 0xD6ACu, 0xFFFFu, 0x8001u}) {
        CrcToText(uint16_t(v), t);
        EXPECT_EQ(CrcFromText(t), v);
    }
}

TEST(LinkFraming, GoldenFrames)
{
    // Both variants take the CRC over STX and the payload, here 0xD6AC. cv70 sends bare STX and
    // ETX around four CRC characters, while cv71 puts ESC before each control and sends the CRC as
    // two raw bytes, high byte first.
    EXPECT_EQ(BuildRequestFrame(cv70, "TR"), hex("0254523d363a3c03"));
    EXPECT_EQ(BuildRequestFrame(cv71, "TR"), hex("1b025452d6ac1b03"));
    // A data ESC is written twice and counted once in the CRC.
    const QByteArray withEsc = hex("47521b05");
    const uint16_t crc = Crc16(reinterpret_cast<const uint8_t *>("\x02GR\x1b\x05"), 5);
    QByteArray expect71 = hex("1b0247521b1b05");
    // In cv71 the raw CRC bytes are escaped like data. The expected frame is built from the
    // computed CRC, so it holds whether or not one of those bytes is 0x1B.
    for (uint8_t b : {uint8_t(crc >> 8), uint8_t(crc)}) {
        if (b == 0x1B)
            expect71.append(char(0x1B));
        expect71.append(char(b));
    }
    expect71.append(hex("1b03"));
    EXPECT_EQ(BuildRequestFrame(cv71, withEsc), expect71);
    uint8_t t[4];
    CrcToText(crc, t);
    // cv70 doubles a data ESC as well, but its CRC characters go out as they are.
    EXPECT_EQ(BuildRequestFrame(cv70, withEsc), hex("0247521b1b05") + bytes(t, 4) + hex("03"));
    // Reply frames use SOH/EOT and a CRC over SOH.
    EXPECT_EQ(BuildReplyFrame(cv71, "tr").left(4), hex("1b017472"));
    EXPECT_EQ(BuildReplyFrame(cv70, "tr").back(), char(0x04));
    EXPECT_EQ(ControlBytes(cv70, ctl::NAK), hex("15"));
    EXPECT_EQ(ControlBytes(cv71, ctl::NAK), hex("1b15"));
}

TEST(LinkFraming, Cv71CrcByteEscIsDoubled)
{
    // Find a two-letter payload whose request CRC has 0x1B as its high byte.
    bool found = false;
    for (int a = 'A'; a <= 'Z' && !found; ++a) {
        for (int b = 0; b < 256 && !found; ++b) {
            const uint8_t p[3] = {ctl::STX, uint8_t(a), uint8_t(b)};
            const uint16_t crc = Crc16(p, 3);
            // The low CRC byte and the second letter must not be ESC too, so that the high CRC
            // byte is the only doubled one and the offsets below stay fixed.
            if ((crc >> 8) != 0x1B || (crc & 0xFF) == 0x1B || b == 0x1B)
                continue;
            found = true;
            QByteArray payload;
            payload.append(char(a)).append(char(b));
            const QByteArray f = BuildRequestFrame(cv71, payload);
            // ESC STX and the two payload bytes take four positions, so the CRC starts at index 4:
            // the doubled 0x1B, the low byte, then ESC ETX.
            EXPECT_EQ(f.mid(4), QByteArray("\x1b\x1b", 2) + char(crc & 0xFF) + QByteArray("\x1b\x03", 2));
            // And the frame reads back.
            LinkFrameScanner s(LinkFrameScanner::Side::Requests, cv71);
            Scanned r = scan(s, f);
            ASSERT_EQ(r.items.size(), 1);
            EXPECT_EQ(r.items[0].kind, LinkFrameScanner::Item::Frame);
            EXPECT_EQ(r.payloads[0], payload);
        }
    }
    // Without this the test would pass even if the search had found no payload and compared
    // nothing.
    EXPECT_TRUE(found);
}

TEST(LinkFraming, EscapeIntoRefusesWhatDoesNotFit)
{
    uint8_t out[4];
    const uint8_t in[] = {1, ctl::ESC, 2};
    // The result is the number of bytes written, counting the doubled ESC: three bytes in, four
    // out. A buffer that is too small gives -1 instead of a shortened count.
    EXPECT_EQ(EscapeInto(in, 3, out, 4), 4);
    EXPECT_EQ(bytes(out, 4), hex("011b1b02"));
    EXPECT_EQ(EscapeInto(in, 3, out, 3), -1);
    EXPECT_EQ(EscapeInto(in, 2, out, 2), -1); // the doubled ESC would be cut
}

TEST(LinkFraming, LocalErrorReply)
{
    CVRxString r;
    MakeLocalErrorReply(cv70, 'G', 'R', r);
    EXPECT_EQ(bytes(r.Data, r.Length), hex("1847523f3f"));
    MakeLocalErrorReply(cv71, 'G', 'R', r);
    EXPECT_EQ(bytes(r.Data, r.Length), hex("184752ff"));
}

TEST(LinkClasser, BothVariants)
{
    struct Case {
        TProtocol p;
        const char *in;
        const char *classes; // per classified byte: C=control, D=data, then value
    };
    // In cv70 a bare 0x06 is already a control, while cv71 needs ESC before it. In the last case
    // the first two ESCs pair up as one data byte, so the third opens a new escape and turns 04
    // into a control.
    const Case cases[] = {
        {cv70, "1b1b", "D1b"},
        {cv70, "1b06", "C06"},  // ESC x gives x
        {cv70, "06", "C06"},
        {cv70, "41", "D41"},
        {cv71, "06", "D06"},    // bare bytes are data
        {cv71, "1b06", "C06"},
        {cv71, "1b1b", "D1b"},
        {cv71, "00", "D00"},
        {cv71, "1b00", "C00"},
        {cv71, "1b1b1b04", "D1bC04"},
    };
    for (const auto &c : cases) {
        LinkClasser k;
        QByteArray got;
        for (char ch : hex(c.in)) {
            LinkClass cls;
            // A false result means that the byte only opened an escape; cls is used only when
            // classify() returns true.
            if (k.classify(uint8_t(ch), c.p, cls))
                got += (cls.control ? "C" : "D") + QByteArray(1, char(cls.value)).toHex();
        }
        EXPECT_EQ(got, QByteArray(c.classes)) << c.in;
    }
    // A pending escape survives between calls and is cleared by clear().
    LinkClasser k;
    LinkClass cls;
    EXPECT_FALSE(k.classify(0x1B, cv71, cls));
    EXPECT_TRUE(k.escapePending());
    k.clear();
    // Had the escape stayed pending, 0x06 would come out as a control, as in the cv71 "1b06" case.
    ASSERT_TRUE(k.classify(0x06, cv71, cls));
    EXPECT_FALSE(cls.control);
}

TEST(LinkScanner, FramesInAnyBatchSplit)
{
    // The explicit length keeps the zero byte inside the first payload. That payload also holds
    // 0x02 and 0x03, which must stay data on the reply side, and the run of 300 ESCs doubles to
    // 600 bytes on the wire.
    const QByteArray payloads[] = {QByteArray("tr\x0c\x1e\x00\x03\x02\x07\xe8", 9), hex("1b1b1b"),
                                   QByteArray("xy"), QByteArray(300, '\x1b')};
    for (TProtocol p : {cv70, cv71}) {
        QByteArray stream;
        for (const auto &pl : payloads)
            stream += ControlBytes(p, ctl::NUL) + BuildReplyFrame(p, pl);
        for (auto chunks : {std::initializer_list<int>{1}, {2, 3}, {7}, {5000}, {1, 4, 9}}) {
            LinkFrameScanner s(LinkFrameScanner::Side::Replies, p);
            Scanned r = scan(s, stream, chunks);
            // Four payloads, each preceded by a NUL control, give eight items: controls at even
            // indexes and frames at odd ones.
            ASSERT_EQ(r.items.size(), 8) << int(p);
            for (int i = 0; i < 4; ++i) {
                EXPECT_EQ(r.items[2 * i].kind, LinkFrameScanner::Item::Control);
                EXPECT_EQ(r.items[2 * i].control, ctl::NUL);
                EXPECT_EQ(r.items[2 * i + 1].kind, LinkFrameScanner::Item::Frame);
                EXPECT_EQ(r.payloads[2 * i + 1], payloads[i]);
            }
        }
    }
}

TEST(LinkScanner, BadCrcOverflowAndRestart)
{
    for (TProtocol p : {cv70, cv71}) {
        // Corrupt one payload byte.
        QByteArray f = BuildReplyFrame(p, "abcdef");
        // Both indexes hit the 'b', since cv71 has one more byte, the ESC, before SOH.
        f[p == cv71 ? 3 : 2] = 'X';
        LinkFrameScanner s(LinkFrameScanner::Side::Replies, p);
        Scanned r = scan(s, f);
        ASSERT_EQ(r.items.size(), 1);
        EXPECT_EQ(r.items[0].kind, LinkFrameScanner::Item::CrcError);

        // Exactly 4096 payload bytes pass, one more overflows.
        LinkFrameScanner big(LinkFrameScanner::Side::Replies, p);
        r = scan(big, BuildReplyFrame(p, QByteArray(4096, 'a')), {1000});
        ASSERT_EQ(r.items.size(), 1);
        EXPECT_EQ(r.items[0].kind, LinkFrameScanner::Item::Frame);
        EXPECT_EQ(r.payloads[0].size(), 4096);
        // The same scanner is used again, so it must have returned to its idle state after the
        // full-size frame. Only the first item is pinned here; the bytes after the overflow may
        // yield more.
        r = scan(big, BuildReplyFrame(p, QByteArray(4097, 'a')), {1000});
        ASSERT_GE(r.items.size(), 1);
        EXPECT_EQ(r.items[0].kind, LinkFrameScanner::Item::Overflow);

        // A start control inside a frame starts it again.
        LinkFrameScanner s2(LinkFrameScanner::Side::Replies, p);
        // The first four bytes break off inside the payload, before any end control. The new SOH
        // drops them without an item of their own, so a single frame is expected.
        r = scan(s2, BuildReplyFrame(p, "lost").left(4) + BuildReplyFrame(p, "kept"));
        ASSERT_EQ(r.items.size(), 1);
        EXPECT_EQ(r.payloads[0], QByteArray("kept"));
    }
}

TEST(LinkScanner, RequestsSide)
{
    for (TProtocol p : {cv70, cv71}) {
        LinkFrameScanner s(LinkFrameScanner::Side::Requests, p);
        // The payload holds 0x01, the start control of replies; a scanner on the requests side
        // must keep it as data.
        Scanned r = scan(s, ControlBytes(p, ctl::NAK) + BuildRequestFrame(p, "CR\x01L"), {3});
        ASSERT_EQ(r.items.size(), 2);
        EXPECT_EQ(r.items[0].control, ctl::NAK);
        EXPECT_EQ(r.payloads[1], QByteArray("CR\x01L"));
    }
}

TEST(LinkTraceMasker, HidesPasswordFramesOnly)
{
    for (TProtocol p : {cv70, cv71}) {
        LinkTraceMasker m;
        const QByteArray pr = BuildReplyFrame(p, QByteArray("pr\x11\x12\x13\x14secret", 12));
        const QByteArray tr = BuildReplyFrame(p, "tr123");
        QByteArray all = tr + pr + BuildRequestFrame(p, "PWnewpass") + tr;
        // Masked in odd batches so the state carries over.
        QByteArray out;
        // In cv70 the first frame takes 11 bytes, so "secret" covers offsets 18 to 23 and is split
        // between the batches starting at 15 and 20. One masker must therefore see the batches in
        // stream order.
        for (qsizetype i = 0; i < all.size(); i += 5) {
            QByteArray part = all.mid(i, 5);
            m.mask(part, p);
            out += part;
        }
        // Masking overwrites bytes in place and must not change the length. The command letters
        // stay readable, and the final tr frame shows that masking ends with the password frame.
        EXPECT_EQ(out.size(), all.size());
        EXPECT_FALSE(out.contains("secret"));
        EXPECT_FALSE(out.contains("newpass"));
        EXPECT_TRUE(out.contains("pr"));
        EXPECT_TRUE(out.startsWith(tr));
        EXPECT_TRUE(out.endsWith(tr));
    }
}

// Field codecs, the bounds-checked reader and writer, and the conversion of
// requests and replies per framing variant, controller model and option set.
#include "main/link/codecs.h"
#include "main/link/convert.h"
#include "main/link/protocol.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace cv;

namespace {

// fromHex skips characters that are not hex digits, so a mistyped digit shortens the bytes instead
// of raising an error.
QByteArray hex(const char *h) { return QByteArray::fromHex(h); }
// The length is taken up to the first zero byte, so arguments that contain zeros have to be
// written with hex() and joined to the text.
QByteArray str(const char *s) { return QByteArray(s); }

// Most significant byte first. Negative numbers come in through a cast to uint32_t and travel in
// two's complement: -12345 gives ff ff cf c7.
QByteArray be32(uint32_t v)
{
    uint8_t b[4];
    PackLong(v, b);
    return QByteArray(reinterpret_cast<const char *>(b), 4);
}
// The IEEE single with its sign and exponent byte first, so 0.5 gives 3f 00 00 00.
QByteArray beF(float v)
{
    uint8_t b[4];
    PackSingle(v, b);
    return QByteArray(reinterpret_cast<const char *>(b), 4);
}
// The cv70 character form of some bytes.
QByteArray chars(const QByteArray &bytes)
{
    QByteArray out;
    for (char c : bytes) {
        uint8_t two[2];
        PackNibbles(uint8_t(c), two);
        out.append(reinterpret_cast<const char *>(two), 2);
    }
    return out;
}

// The first field is the controller model and the second is factory mode. Model 0 selects the old
// layouts that ConvertRequest and ConvertReply translate.
const ConvertContext kOld{0, false};
// 5 stands here for a model other than 0; such a model keeps the newer layouts.
const ConvertContext kNew{5, false};
const ConvertContext kNewFactory{5, true};

// Loads the bytes into a request record, converts the record in place and reads it back. The bytes
// are returned even when the conversion refuses, so a caller can check that a refused request is
// unchanged; the verdict itself goes to ok, which may be left null.
QByteArray convertRequest(const QByteArray &in, TProtocol p, const ConvertContext &ctx, bool *ok = nullptr)
{
    CVTxString tx;
    // The input has to fit the 48-byte record. One that does not is reported here, before a
    // comparison of the output could mislead.
    EXPECT_TRUE(SetTx(tx, in));
    const bool r = ConvertRequest(tx, p, ctx);
    if (ok)
        *ok = r;
    return TxBytes(tx);
}

// ConvertReply gives no verdict, so the outcome is read from the record alone: its new length and
// bytes. Without the last argument no translate option is set.
QByteArray convertReply(const QByteArray &in, TProtocol p, const ConvertContext &ctx, TTranslateOptions o = {})
{
    CVRxString rx;
    EXPECT_TRUE(SetRx(rx, in));
    ConvertReply(rx, p, o, ctx);
    return RxBytes(rx);
}

} // namespace

TEST(Codecs, NibblesAndBigEndianFields)
{
    uint8_t buf[8] = {};
    // The packers return the position just past what they wrote, which lets calls be chained
    // without counting offsets.
    EXPECT_EQ(PackNibbles(0xAB, buf), buf + 2);
    EXPECT_EQ(QByteArray(reinterpret_cast<char *>(buf), 2), str(":;"));
    const uint8_t *cur = buf;
    // UnpackNibbles takes the pointer by reference and moves it on by two, unlike UnpackByte,
    // UnpackWord and UnpackLong below, which take a plain address.
    EXPECT_EQ(UnpackNibbles(cur), 0xAB);
    EXPECT_EQ(cur, buf + 2);
    // '?' is 0x3F, so its low nibble is 15 and a pair of them reads as 0xFF. The local error
    // replies further down depend on this.
    const uint8_t qq[2] = {'?', '?'};
    cur = qq;
    EXPECT_EQ(UnpackNibbles(cur), 0xFF);

    // One, two and four bytes follow each other without padding, seven in all. The word and the
    // long therefore start at odd offsets, and the codecs may not assume alignment.
    uint8_t *p = PackByte(0x12, buf);
    p = PackWord(0x3456, p);
    EXPECT_EQ(p, buf + 3);
    EXPECT_EQ(PackLong(0x789ABCDE, p), buf + 7);
    EXPECT_EQ(QByteArray(reinterpret_cast<char *>(buf), 7), hex("123456789abcde"));
    EXPECT_EQ(UnpackByte(buf), 0x12);
    EXPECT_EQ(UnpackWord(buf + 1), 0x3456);
    EXPECT_EQ(UnpackLong(buf + 3), 0x789ABCDEu);
    EXPECT_EQ(PackSingle(-2.5f, buf), buf + 4);
    EXPECT_EQ(QByteArray(reinterpret_cast<char *>(buf), 4), hex("c0200000"));
    EXPECT_EQ(UnpackSingle(buf), -2.5f);
}

TEST(Codecs, ReplyReaderNeverReadsPastTheReply)
{
    CVRxString rx;
    SetRx(rx, hex("01020304"));
    ReplyReader r(rx);
    // Offset 2 takes bytes 2 and 3, the last two of the four, so this is the highest offset at
    // which a word still fits.
    EXPECT_EQ(r.word(2), 0x0304);
    EXPECT_TRUE(r.ok());
    // Needs bytes 1 to 4 while the reply ends at byte 3. A read that fits only partly gives 0, not
    // the bytes that were there, and sets the error.
    EXPECT_EQ(r.u32(1), 0u); // one byte short
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.byte(0), 1); // the error stays, good reads still work
    EXPECT_FALSE(r.ok());
    // A fresh reader starts without the error of the first one; a negative offset gives 0 as well.
    EXPECT_EQ(ReplyReader(rx).byte(-1), 0);

    // A record whose length is out of range reads as empty.
    rx.Length = CVRxString::Capacity + 1;
    EXPECT_EQ(ReplyReader(rx).length(), 0);
    rx.Length = -3;
    EXPECT_EQ(ReplyReader(rx).length(), 0);
}

TEST(Codecs, RequestWriterRefusesWhatDoesNotFit)
{
    CVTxString tx;
    RequestWriter w(tx);
    // Two letters, four single bytes, a four-byte integer and one more byte make 11 bytes. -2 is
    // written as ff ff ff fe.
    w.letters("WE").byte(1).byte(0).byte(5).byte(3).i32(-2).byte(1);
    EXPECT_TRUE(w.ok());
    EXPECT_EQ(TxBytes(tx), str("WE") + hex("01000503fffffffe01"));

    // A new writer on the same record starts at length 0 again. If it continued after the 11 bytes
    // above, the 48 bytes written next could not fit.
    RequestWriter w2(tx);
    w2.bytes(QByteArray(46, 'x')).word(1);
    EXPECT_TRUE(w2.ok());
    w2.byte(1); // 49th byte
    EXPECT_FALSE(w2.ok());
    // The refused byte leaves the length at 48, so what was written before it stays as it was.
    EXPECT_EQ(tx.Length, 48);
}

TEST(Convert, OldPackedDateTime)
{
    // A December date carries month bit 3 in bit 0 of the first byte.
    const TTijdRec rec{2023, 12, 31, 23, 59};
    uint8_t b[4];
    EncodeOldDateTime(rec, 31, b);
    // The year counts from 1980 and is shifted up one bit: 43 * 2 = 86, plus 1 for the month bit,
    // gives 87. Seven bits remain for the year, so the form can hold 1980 to 2107.
    EXPECT_EQ(b[0], (2023 - 1980) * 2 + 1);
    // Month 12 is 8 + 4. The 8 went into the first byte, and the remaining 4 takes the top three
    // bits above the five bits of the day: 4 * 32 + 31 = 159.
    EXPECT_EQ(b[1], 4 * 32 + 31);
    // Minute 59 is 7 * 8 + 3. Its upper three bits share this byte with the hour, 23 * 8 + 7 =
    // 191, and its lower three bits go to the top of the next byte.
    EXPECT_EQ(b[2], 23 * 8 + 7);
    // The last five bits do not belong to the time. They carry the caller's tail, here 31, which
    // the decoder hands back separately.
    EXPECT_EQ(b[3], 3 * 32 + 31);
    uint8_t tail = 0;
    const TTijdRec back = DecodeOldDateTime(b, &tail);
    EXPECT_EQ(back.year, 2023);
    EXPECT_EQ(back.month, 12);
    EXPECT_EQ(back.day, 31);
    EXPECT_EQ(back.hour, 23);
    EXPECT_EQ(back.minute, 59);
    EXPECT_EQ(tail, 31);
}

TEST(Convert, ScaleToFiveDigits)
{
    // The value is multiplied by the highest power of ten, at most 1000, that keeps it within five
    // digits. 123.456 * 1000 has six digits, so 100 is used and 12345.6 rounds to 12346 with 2
    // decimals. 250000 does not fit even unscaled and is held at 99999. 99.9999 * 1000 = 99999.9
    // would round up to a sixth digit and is held at 99999 too. 0.00025 * 1000 = 0.25 rounds to 0.
    struct Case {
        float value;
        int32_t integer;
        uint8_t decimals;
    } cases[] = {
        {123.456f, 12346, 2}, {0.5f, 500, 3},     {250000.f, 99999, 0}, {-250000.f, -99999, 0},
        {99.9999f, 99999, 3}, {-12.5f, -12500, 3}, {1234.5f, 12345, 1},  {0.00025f, 0, 3},
        {1234.25f, 12342, 1}, {1234.75f, 12348, 1}, // halves go to the even neighbour
    };
    for (const Case &c : cases) {
        int32_t i = 0;
        uint8_t d = 0;
        ScaleToFiveDigits(c.value, i, d);
        EXPECT_EQ(i, c.integer) << c.value;
        EXPECT_EQ(d, c.decimals) << c.value;
    }
}

TEST(Convert, RequestTable)
{
    // December 31st 2023 23:59 as a minute stamp, and its packed form.
    TTijdRec dec{2023, 12, 31, 23, 59};
    // The stamp and the packed form come from the same date, so the BD rows check the translation
    // of one into the other without a stamp written out as a number.
    const uint32_t stamp = uint32_t(ToTimeStamp(&dec));
    uint8_t packed[4];
    // Tail 31 sets all five spare bits. The BD rows expect these exact bytes, so a conversion that
    // left the spare bits at zero would fail them.
    EncodeOldDateTime(dec, 31, packed);
    const QByteArray packedBytes(reinterpret_cast<const char *>(packed), 4);

    // In cv70 the letters stay and the arguments double in length, except that CR, and BW with 12
    // bytes, keep their last byte as it is. For model 0 the layout changes first and the character
    // form comes after it, as the BD and WS rows in cv70 show. WE drops decimals by cutting, not
    // rounding: 1234567 with 3 decimals goes to 123456 and then to 12345 with 1. -1234567 with 1
    // decimal still has six digits after its only decimal is gone, so it ends at -99999.
    struct Case {
        const char *what;
        TProtocol proto;
        ConvertContext ctx;
        QByteArray in, out;
    } cases[] = {
        {"RE cv70 as characters", cv70, kNew, str("RE") + hex("01000503"), str("RE") + hex("3031303030353033")},
        {"RE cv71 unchanged", cv71, kNew, str("RE") + hex("01000503"), str("RE") + hex("01000503")},
        {"TR stays", cv70, kNew, str("TR"), str("TR")},
        {"CE stays", cv70, kNew, str("CE"), str("CE")},
        {"PR stays", cv70, kOld, str("PR"), str("PR")},
        {"GR", cv70, kNew, str("GR") + hex("0102ff"), str("GR") + hex("303130323f3f")},
        {"CR keeps its last byte", cv70, kNew, str("CR") + hex("00") + str("L"), str("CR00L")},
        {"BR first", cv70, kNew, str("BR") + hex("07"), str("BR07")},
        {"BW of 12 keeps its last byte", cv70, kNew, str("BW") + hex("010203040506070809") + str("Z"),
         str("BW") + chars(hex("010203040506070809")) + str("Z")},
        {"BW of 11 does not", cv70, kNew, str("BW") + hex("0102030405060708ff"),
         str("BW") + chars(hex("0102030405060708ff"))},
        {"XBH keeps three letters", cv70, kNew, str("XBH") + hex("0a0b0c0d0e0f00e107"),
         str("XBH") + chars(hex("0a0b0c0d0e0f00e107"))},
        // Model 0 only: packed date-time, scaled status values, five-digit values.
        {"BD model 0 packs the stamp", cv71, kOld, str("BD") + hex("0701020304") + be32(stamp),
         str("BD") + hex("0701020304") + packedBytes},
        {"BD model 0 keeps the no-stamp value", cv71, kOld, str("BD") + hex("0701020304ffffffff"),
         str("BD") + hex("0701020304ffffffff")},
        {"BD newer model keeps the stamp", cv71, kNew, str("BD") + hex("0701020304") + be32(stamp),
         str("BD") + hex("0701020304") + be32(stamp)},
        {"BD model 0 in cv70", cv70, kOld, str("BD") + hex("0701020304") + be32(stamp),
         str("BD") + chars(hex("0701020304") + packedBytes)},
        {"WS model 0 123.456", cv71, kOld, str("WS") + hex("01020304") + beF(123.456f),
         str("WS") + hex("01020304") + be32(12346) + hex("02")},
        {"WS model 0 0.5", cv71, kOld, str("WS") + hex("01020304") + beF(0.5f),
         str("WS") + hex("01020304") + be32(500) + hex("03")},
        {"WS model 0 250000", cv71, kOld, str("WS") + hex("01020304") + beF(250000.f),
         str("WS") + hex("01020304") + be32(99999) + hex("00")},
        {"WS model 0 in cv70", cv70, kOld, str("WS") + hex("01020304") + beF(0.5f),
         str("WS") + chars(hex("01020304") + be32(500) + hex("03"))},
        {"WS newer model stays a single", cv71, kNew, str("WS") + hex("01020304") + beF(0.5f),
         str("WS") + hex("01020304") + beF(0.5f)},
        {"WE model 0 within five digits", cv71, kOld, str("WE") + hex("01020304") + be32(99999) + hex("02"),
         str("WE") + hex("01020304") + be32(99999) + hex("02")},
        {"WE model 0 loses decimals", cv71, kOld, str("WE") + hex("01020304") + be32(1234567) + hex("03"),
         str("WE") + hex("01020304") + be32(12345) + hex("01")},
        {"WE model 0 saturates", cv71, kOld, str("WE") + hex("01020304") + be32(uint32_t(-1234567)) + hex("01"),
         str("WE") + hex("01020304") + be32(uint32_t(-99999)) + hex("00")},
        {"WE newer model untouched", cv71, kNew, str("WE") + hex("01020304") + be32(1234567) + hex("03"),
         str("WE") + hex("01020304") + be32(1234567) + hex("03")},
        {"short WS left alone", cv71, kOld, str("WS") + hex("0102"), str("WS") + hex("0102")},
    };
    for (const Case &c : cases) {
        // Starts false, so a verdict that is not filled in counts as a failure.
        bool ok = false;
        // Both sides are turned to hex so that a mismatch prints readable bytes.
        EXPECT_EQ(convertRequest(c.in, c.proto, c.ctx, &ok).toHex(), c.out.toHex()) << c.what;
        EXPECT_TRUE(ok) << c.what;
    }
}

TEST(Convert, RequestThatWouldNotFitIsRefusedUnchanged)
{
    // 26 bytes as given. The 24 argument bytes would double to 48 characters, and with the two
    // letters that makes 50, two more than the record holds.
    const QByteArray in = str("GR") + QByteArray(24, '\x01'); // 2 + 48 characters
    bool ok = true;
    EXPECT_EQ(convertRequest(in, cv70, kNew, &ok), in);
    EXPECT_FALSE(ok);
    // cv71 does not double the arguments, so the same 26 bytes pass. This ties the refusal above
    // to the converted length and not to the input.
    EXPECT_EQ(convertRequest(in, cv71, kNew, &ok), in); // fits as it is
    EXPECT_TRUE(ok);

    // A length above the capacity on entry is refused as well, and the record keeps even this
    // impossible length.
    CVTxString bad;
    bad.Length = 49;
    EXPECT_FALSE(ConvertRequest(bad, cv70, kNew));
    EXPECT_EQ(bad.Length, 49);
}

TEST(Convert, ReplyCharacterFormTable)
{
    // Unpacking stops where a reply carries text: after the number in cr, after the first four
    // bytes in pr, and between the numbers in ae and ce, where a number of four characters is
    // followed by 2 or 14 characters of text. The digit after br and bd stays a character. An
    // alarm keeps "30" as characters and drops what follows the last number, and one of only four
    // characters becomes the bare "ar".
    struct Case {
        const char *what;
        QByteArray in, out;
    } cases[] = {
        {"controller error", hex("18") + str("GR02"), hex("18") + str("GR") + hex("02")},
        {"local error", hex("18") + str("GR??"), hex("18") + str("GR") + hex("ff")},
        {"short error stays", hex("18") + str("GR") + hex("02"), hex("18") + str("GR") + hex("02")},
        {"no alarm", str("ar"), str("ar")},
        {"short alarm", str("ar0102"), str("ar")},
        {"alarm", str("ar0102") + str("30") + str("01") + str("XX"), str("ar") + hex("0102") + str("30") + hex("01")},
        {"ae", str("ae05") + str("0102xy") + str("0304zw"), str("ae") + hex("05") + hex("0102") + str("xy") + hex("0304") + str("zw")},
        {"other a", str("ax0102"), str("ax0102")},
        {"cr", str("cr0102") + str("BOILER.1"), str("cr") + hex("0102") + str("BOILER.1")},
        {"cr letters only", str("cr"), str("cr")},
        {"ce", str("ce0102") + str("NAME-ONE      ") + str("0304") + str("NAME-TWO      "),
         str("ce") + hex("0102") + str("NAME-ONE      ") + hex("0304") + str("NAME-TWO      ")},
        {"other c", str("cx0102"), str("cx0102")},
        {"bi", str("bi4142"), str("bi") + hex("4142")},
        {"br none", str("br1"), str("br1")},
        {"br more", str("br2") + chars(hex("0102030400100060a1a2a3a4")) + str("1"),
         str("br2") + hex("0102030400100060a1a2a3a4") + str("1")},
        {"br last", str("br3") + chars(hex("0102030400100060")) + str("0"),
         str("br3") + hex("0102030400100060") + str("0")},
        {"bd", str("bd2") + chars(hex("0102030441200000")), str("bd2") + hex("0102030441200000")},
        {"pr short", str("pr") + chars(hex("0102")), str("pr") + hex("0102")},
        {"pr with text", str("pr") + chars(hex("01020304")) + str("secret"), str("pr") + hex("01020304") + str("secret")},
        {"sr", str("sr") + chars(hex("01020304")) + str("1"), str("sr") + hex("01020304") + str("1")},
        {"xbh", str("xbh") + chars(hex("0a0b0c0d0e0f")), str("xbh") + hex("0a0b0c0d0e0f")},
        {"tr", str("tr") + chars(hex("0c1e0f1f0c07e7")), str("tr") + hex("0c1e0f1f0c07e7")},
        {"odd count copies the lone character", str("re0102") + str("7"), str("re") + hex("0102") + str("7")},
    };
    // The model here is 5, so no layout is rewritten and the table shows the character form by
    // itself.
    for (const Case &c : cases)
        EXPECT_EQ(convertReply(c.in, cv70, kNew).toHex(), c.out.toHex()) << c.what;

    // cv71 carries the same replies as they are.
    for (const Case &c : cases)
        EXPECT_EQ(convertReply(c.out, cv71, kNew).toHex(), c.out.toHex()) << c.what;
}

TEST(Convert, ReplyFlagsOfNewerModels)
{
    // With read-only set, bit 1 of the flag byte is cleared: 03 becomes 01.
    const TTranslateOptions ro{toReadOnly};
    // The flag byte of re and we is byte 15, the last of 16. Outside factory mode a line with bit
    // 4 set loses bit 0, so 0x13 becomes 0x12. In gr the status is the last byte, and bit 0 is
    // cleared only when bit 1 is set: 03 becomes 02, while 01 stays. A reply of 15 bytes has no
    // flag byte and is left alone.
    struct Case {
        const char *what;
        ConvertContext ctx;
        TTranslateOptions opts;
        QByteArray in, out;
    } cases[] = {
        {"re read-only", kNew, ro, str("re") + hex("010203040000000a010000000003"), str("re") + hex("010203040000000a010000000001")},
        {"re factory line hidden", kNew, {}, str("re") + hex("010203040000000a010000000013"),
         str("re") + hex("010203040000000a010000000012")},
        {"re factory line in factory mode", kNewFactory, {}, str("re") + hex("010203040000000a010000000013"),
         str("re") + hex("010203040000000a010000000013")},
        {"we read-only", kNew, ro, str("we") + hex("010203040000000a010000000003"), str("we") + hex("010203040000000a010000000001")},
        {"re of 15 bytes untouched", kNew, ro, str("re") + hex("010203040000000a0100000000"), str("re") + hex("010203040000000a0100000000")},
        {"gr status", kNew, {}, str("gr") + hex("0102030003"), str("gr") + hex("0102030002")},
        {"gr status in factory mode", kNewFactory, {}, str("gr") + hex("0102030003"), str("gr") + hex("0102030003")},
        {"gr without bit 1", kNew, {}, str("gr") + hex("0102034001"), str("gr") + hex("0102034001")},
    };
    for (const Case &c : cases) {
        // The row with 15 bytes matters most in the second check: in character form it is 28 bytes
        // long, yet it must stay untouched. The length therefore has to be judged after unpacking.
        EXPECT_EQ(convertReply(c.in, cv71, c.ctx, c.opts).toHex(), c.out.toHex()) << c.what;
        // The same reply in character form ends the same.
        EXPECT_EQ(convertReply(c.in.left(2) + chars(c.in.mid(2)), cv70, c.ctx, c.opts).toHex(), c.out.toHex()) << c.what;
    }
}

TEST(Convert, ReplyLayoutsOfTheOldestModel)
{
    const QByteArray head = str("re") + hex("01020304"); // dept, sub, page, line
    // The low byte, 2b, is what the byte-value rows expect to find again in byte 13.
    const QByteArray value = be32(0x00000A2B);
    // The old reply of 12 bytes grows to 16. Byte 13 receives the low byte of the value, or the
    // old byte 11 when dashes are asked for, and is otherwise 0. The flag byte starts as 03; byte
    // value adds bit 2 and read-only removes bit 1, so both together give 05.
    struct Case {
        const char *what;
        TTranslateOptions opts;
        QByteArray out; // bytes 11..15
    } cases[] = {
        {"plain", {}, hex("0000000003")},
        {"read-only", {toReadOnly}, hex("0000000001")},
        {"byte value", {toByteValue}, hex("00002b0007")},
        {"byte value read-only", {toByteValue, toReadOnly}, hex("00002b0005")},
        {"dashes take byte 11", {toDashes}, hex("0000770003")},
    };
    for (const Case &c : cases) {
        const QByteArray in = head + value + hex("02") + hex("77"); // 12 bytes: decimals 2, extra 0x77
        const QByteArray expected = head + value + hex("02") + c.out;
        EXPECT_EQ(convertReply(in, cv71, kOld, c.opts).toHex(), expected.toHex()) << c.what;
        EXPECT_EQ(convertReply(in.left(2) + chars(in.mid(2)), cv70, kOld, c.opts).toHex(), expected.toHex()) << c.what;
    }

    // A status value: scaled integer and decimal count become the 10-byte single reply.
    const QByteArray rs = convertReply(str("rs") + hex("01020304") + be32(uint32_t(-12345)) + hex("02"), cv71, kOld);
    // The single is read from bytes 6 to 9 below, so a wrong size has to end the test here.
    ASSERT_EQ(rs.size(), 10);
    EXPECT_EQ(rs.left(6), str("rs") + hex("01020304"));
    EXPECT_FLOAT_EQ(UnpackSingle(reinterpret_cast<const uint8_t *>(rs.constData()) + 6), -123.45f);
    // A decimal count beyond 5 still divides by its own power of ten.
    const QByteArray rs7 = convertReply(str("ws") + hex("01020304") + be32(12345678) + hex("07"), cv71, kOld);
    // 12345678 divided by ten to the seventh is 1.2345678.
    ASSERT_EQ(rs7.size(), 10);
    EXPECT_FLOAT_EQ(UnpackSingle(reinterpret_cast<const uint8_t *>(rs7.constData()) + 6), 1.2345678f);

    // Newer models leave the 12-byte form alone.
    const QByteArray twelve = head + value + hex("0277");
    // The length alone does not trigger the longer layout; the model has to be 0 as well.
    EXPECT_EQ(convertReply(twelve, cv71, kNew), twelve);
}

TEST(Convert, OldDataBufferEntriesBecomeStampAndValue)
{
    // Entry: packed date-time with decimals 2 and the top bits of -12345
    // as an 18-bit value, its low 16 bits, two spare bytes, eight bytes kept.
    const TTijdRec when{2024, 2, 29, 6, 45};
    // Masking to 18 bits gives 0x3CFC7: the top two bits are 3 and the low sixteen are cfc7. The
    // decoder must extend the sign from bit 17, or it would read 249799 instead of -12345.
    const int32_t raw = -12345 & 0x3FFFF;
    uint8_t packed[4];
    // The tail of five bits holds the decimal count in its upper three and the top of the value in
    // its lower two: 2 * 4 + 3 = 11.
    EncodeOldDateTime(when, uint8_t((2 << 2) | (raw >> 16)), packed);
    const QByteArray entry = QByteArray(reinterpret_cast<const char *>(packed), 4) + hex("cfc7") + hex("0000") +
                             str("ABCDEFGH");
    // Guards the cfc7 typed into the entry above: if raw is changed, the entry must be changed
    // with it.
    ASSERT_EQ(uint16_t(raw), 0xcfc7);
    const QByteArray in = str("bd2") + entry + entry;

    for (TProtocol p : {cv71, cv70}) {
        // The entry count is a character in both framings, so only the bytes from offset 3 on are
        // doubled.
        const QByteArray wire = p == cv71 ? in : str("bd2") + chars(in.mid(3));
        const QByteArray out = convertReply(wire, p, kOld);
        // The first eight bytes of an entry are replaced by a stamp of four and a single of four,
        // so nothing behind them moves and the entries stay 16 bytes apart.
        ASSERT_EQ(out.size(), in.size());
        const auto *d = reinterpret_cast<const uint8_t *>(out.constData());
        // The entries start at 3 and at 3 + 16. Checking the second one shows that the conversion
        // runs on past the first.
        for (int o : {3, 19}) {
            EXPECT_EQ(int32_t(UnpackLong(d + o)), ToTimeStamp(&when));
            EXPECT_FLOAT_EQ(UnpackSingle(d + o + 4), -123.45f);
            EXPECT_EQ(out.mid(o + 8, 8), str("ABCDEFGH"));
        }
    }
    // A newer model's records are already stamps.
    EXPECT_EQ(convertReply(in, cv71, kNew), in);
}

TEST(Convert, ErrorRepliesEndAsFourBytesInBothFramings)
{
    for (TProtocol p : {cv70, cv71}) {
        for (const ConvertContext &ctx : {kOld, kNew}) {
            CVRxString rx;
            MakeLocalErrorReply(p, 'G', 'R', rx);
            ConvertReply(rx, p, {}, ctx);
            EXPECT_EQ(RxBytes(rx), hex("18") + str("GR") + hex("ff")) << int(p);
        }
    }
    // A controller's refusal in character form.
    EXPECT_EQ(convertReply(hex("18") + str("RP02"), cv70, kOld), hex("18") + str("RP") + hex("02"));
    // Already four bytes long, so it passes as it is, even for model 0.
    EXPECT_EQ(convertReply(hex("18") + str("RP") + hex("02"), cv71, kOld), hex("18") + str("RP") + hex("02"));
}

TEST(Convert, PageAccess)
{
    const TTranslateOptions none, fixed{toFixedPage}, inst{toInstallerPage};
    // On model 5 only the fixed-page row gives 1, and the installer number makes no difference to
    // the installer option. On model 0 the result is 1 without options; with the installer option
    // number 1 gives 0, number 2 gives 1, and 0 and 7 both give 2.
    struct Case {
        TTranslateOptions opts;
        uint8_t model;
        int installer;
        int access;
    } cases[] = {
        {fixed, 5, 0, 1}, {none, 5, 0, 0}, {inst, 5, 2, 0}, {none, 0, 0, 1},
        {inst, 0, 1, 0},  {inst, 0, 2, 1}, {inst, 0, 0, 2}, {inst, 0, 7, 2},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PageAccess(c.opts, c.model, c.installer), c.access)
            << int(c.opts.toByte()) << " " << int(c.model) << " " << c.installer;
}

TEST(Convert, MalformedRepliesStayInsideTheRecord)
{
    // Every prefix of replies of every kind, in both framings and models:
    // nothing may grow the record or read past it (the sanitizers watch).
    const QByteArray samples[] = {
        hex("18") + str("GR??"), str("ar0102300101"), str("ae050102xy"), str("ce0102NAME"), str("cr0102N"),
        str("br2") + QByteArray(25, '1'), str("br3") + QByteArray(17, '1'), str("bd2") + QByteArray(40, '5'),
        str("pr") + QByteArray(20, '1'), str("sr0102"), str("xbe0a0b"), str("re") + QByteArray(22, '1'),
        str("rs") + QByteArray(9, '\x01'), str("gr01020"),
    };
    // n runs from 0 to the full size, so the empty reply and the whole sample are included.
    for (const QByteArray &s : samples)
        for (qsizetype n = 0; n <= s.size(); ++n)
            for (TProtocol p : {cv70, cv71})
                for (const ConvertContext &ctx : {kOld, kNew}) {
                    // 0x3F switches on six option bits together, so their rewrites meet the cut
                    // replies in combination.
                    const QByteArray out = convertReply(s.left(n), p, ctx, TTranslateOptions::fromByte(0x3F));
                    // The one growth allowed is a line reply of model 0 going from 12 to 16 bytes.
                    // The type is spelled out because n and 16 differ in type and std::max could
                    // not deduce one.
                    EXPECT_LE(out.size(), std::max<qsizetype>(n, 16));
                }
}

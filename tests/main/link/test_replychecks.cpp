// Reply checks on converted replies, the line reply decoder, request texts,
// hexadecimal texts, controller IDs and the local-address test.
#include "main/link/codecs.h"
#include "main/link/convert.h"
#include "main/link/protocol.h"
#include "main/link/replychecks.h"

#include <gtest/gtest.h>

#include <QLocale>

using namespace cv;

namespace {

CVRxString rx(const QByteArray &b)
{
    CVRxString r;
    SetRx(r, b);
    return r;
}
QByteArray hex(const char *h) { return QByteArray::fromHex(h); }

} // namespace

TEST(ReplyChecks, ErrorRepliesInBothFramingsAsTheConverterLeavesThem)
{
    // What reaches a requester: the controller's refusal or the link's own
    // failure reply, after the reply conversion of its framing.
    struct Case {
        const char *what;
        TProtocol proto;
        QByteArray wire;
        uint8_t code;
    } cases[] = {
        {"cv70 refusal", cv70, hex("18") + "RE02", 0x02},
        {"cv71 refusal", cv71, hex("18") + "RE" + hex("02"), 0x02},
        {"cv70 refusal odd code", cv70, hex("18") + "RE81", 0x81},
    };
    for (const Case &c : cases) {
        // Both model numbers must give the same result: the shape of a refusal depends on the
        // framing, not on the model's reply layout.
        for (uint8_t model : {uint8_t(0), uint8_t(7)}) {
            CVRxString r = rx(c.wire);
            // Conversion works in place. For cv70 it folds the two code characters into one byte,
            // '8' and '1' into 0x81, so both framings end as 0x18, two letters and one code byte.
            ConvertReply(r, c.proto, {}, {model, false});
            uint8_t code = 0;
            EXPECT_TRUE(IsErrorReply(r, QStringLiteral("RE"), code)) << c.what;
            EXPECT_EQ(code, c.code) << c.what;
            // The letters must be those of the request and in the same case, so a refusal of one
            // command is not taken for that of another.
            EXPECT_FALSE(IsErrorReply(r, QStringLiteral("RP"), code)) << c.what;
            EXPECT_FALSE(IsErrorReply(r, QStringLiteral("re"), code)) << c.what;
        }
    }
    for (TProtocol p : {cv70, cv71}) {
        CVRxString r;
        MakeLocalErrorReply(p, 'G', 'R', r);
        ConvertReply(r, p, {}, {});
        uint8_t code = 0;
        EXPECT_TRUE(IsErrorReply(r, QStringLiteral("GR"), code)) << int(p);
        EXPECT_EQ(code, 0xFF);
    }
}

TEST(ReplyChecks, ErrorReplyShapeIsExact)
{
    // A value that none of the replies below carries, so a write to code on a failed match would
    // show at the end.
    uint8_t code = 0x55;
    EXPECT_FALSE(IsErrorReply(rx(hex("18") + "GR??"), QStringLiteral("GR"), code)); // unconverted cv70 form
    EXPECT_FALSE(IsErrorReply(rx(hex("18") + "GR"), QStringLiteral("GR"), code));
    // This reply has the right length of four but lacks the leading 0x18.
    EXPECT_FALSE(IsErrorReply(rx("gr" + hex("0102")), QStringLiteral("GR"), code));
    EXPECT_FALSE(IsErrorReply(rx(hex("18") + "GR" + hex("01")), QStringLiteral("G"), code));
    EXPECT_FALSE(IsErrorReply(rx({}), QStringLiteral("GR"), code));
    EXPECT_EQ(code, 0x55); // untouched when no match
}

TEST(ReplyChecks, MatchersCheckLengthBeforeEachField)
{
    // The numbers start at index 2: two for the department test, a third for the page and a fourth
    // for the line. The closing 05 is compared by none of them and only brings the length to the
    // seven bytes that the line test needs.
    const CVRxString re = rx("re" + hex("0102030405"));
    EXPECT_TRUE(ReplyMatchesDepartment(re, QStringLiteral("re"), 1, 2));
    EXPECT_FALSE(ReplyMatchesDepartment(re, QStringLiteral("RE"), 1, 2));
    EXPECT_FALSE(ReplyMatchesDepartment(re, QStringLiteral("re"), 1, 3));
    EXPECT_TRUE(ReplyMatchesPage(re, QStringLiteral("re"), 1, 2, 3));
    EXPECT_FALSE(ReplyMatchesPage(re, QStringLiteral("re"), 1, 2, 4));
    EXPECT_TRUE(ReplyMatchesLine(re, QStringLiteral("re"), 1, 2, 3, 4));
    EXPECT_FALSE(ReplyMatchesLine(re, QStringLiteral("re"), 1, 2, 3, 5));

    // The page test wants 6 bytes and the line test 7, even when the bytes
    // that are there would match.
    const CVRxString shortPage = rx("gr" + hex("010203"));
    EXPECT_TRUE(ReplyMatchesDepartment(shortPage, QStringLiteral("gr"), 1, 2));
    EXPECT_FALSE(ReplyMatchesPage(shortPage, QStringLiteral("gr"), 1, 2, 3));
    const CVRxString shortLine = rx("re" + hex("01020304"));
    EXPECT_TRUE(ReplyMatchesPage(shortLine, QStringLiteral("re"), 1, 2, 3));
    EXPECT_FALSE(ReplyMatchesLine(shortLine, QStringLiteral("re"), 1, 2, 3, 4));
    // The missing second number must not be read as 0, although 0 is what the caller asks for.
    EXPECT_FALSE(ReplyMatchesDepartment(rx("re" + hex("01")), QStringLiteral("re"), 1, 0));
}

TEST(ReplyChecks, DecodeLineReply)
{
    LineReply v;
    // The reply is exactly 16 bytes: two letters, four address bytes, a four-byte value at index
    // 6, single bytes at 10 to 13 and the flags at 14. Numbers are stored high byte first, so
    // fffffff6 read as signed is -10.
    ASSERT_TRUE(DecodeLineReply(rx("re" + hex("01020304fffffff602030405a012")), v));
    EXPECT_EQ(int32_t(v.Value), -10);
    EXPECT_EQ(v.B10, 2);
    EXPECT_EQ(v.B11, 3);
    EXPECT_EQ(v.B12, 4);
    EXPECT_EQ(v.B13, 5);
    EXPECT_EQ(v.Flags, 0xA012);

    LineReply untouched;
    untouched.Value = 99;
    // One byte short and one byte over are both refused, and the caller's record keeps its old
    // content.
    EXPECT_FALSE(DecodeLineReply(rx("re" + hex("01020304fffffff602030405a0")), untouched));
    EXPECT_FALSE(DecodeLineReply(rx("re" + hex("01020304fffffff602030405a01200")), untouched));
    EXPECT_EQ(untouched.Value, 99u);
}

TEST(ReplyChecks, SetTxText)
{
    CVTxString t;
    SetTxText(t, QStringLiteral("CE"));
    EXPECT_EQ(TxBytes(t), QByteArray("CE"));
    EXPECT_EQ(t.Data[2], 0);

    SetTxText(t, QString(60, u'A'));
    // Text is cut at 47 characters so that a zero still fits at index 47.
    EXPECT_EQ(t.Length, 47);
    EXPECT_EQ(t.Data[47], 0);

    // An embedded zero ends the text: the X behind it is not sent and does not count in the
    // length.
    SetTxText(t, QStringLiteral("TR") + QChar(0) + QStringLiteral("X"));
    EXPECT_EQ(TxBytes(t), QByteArray("TR"));
}

TEST(ReplyChecks, HexTextsAndDeviceIds)
{
    // The separator stands only between bytes, never at the end, so six bytes give 17 characters;
    // the digits are upper case.
    EXPECT_EQ(BytesToHex(hex("001a2b3c4d5e"), u'-'), QStringLiteral("00-1A-2B-3C-4D-5E"));
    EXPECT_EQ(BytesToHex(hex("ff"), u'.'), QStringLiteral("FF"));
    EXPECT_EQ(BytesToHex({}, u'.'), QString());

    EXPECT_EQ(HexDigitValue(u'0'), 0);
    EXPECT_EQ(HexDigitValue(u'9'), 9);
    EXPECT_EQ(HexDigitValue(u'a'), 10);
    EXPECT_EQ(HexDigitValue(u'F'), 15);
    EXPECT_EQ(HexDigitValue(u'g'), -1);
    // U+0660 is a decimal digit to Unicode, so a test based on QChar::digitValue() would give 0;
    // only ASCII digits and letters count.
    EXPECT_EQ(HexDigitValue(QChar(0x0660)), -1); // a digit of another script

    EXPECT_TRUE(IsDeviceIdText(QStringLiteral("00.1a.2B.3c.4D.5e")));
    EXPECT_FALSE(IsDeviceIdText(QStringLiteral("00-1A-2B-3C-4D-5E")));
    EXPECT_FALSE(IsDeviceIdText(QStringLiteral("00.1A.2B.3C.4D.5")));
    EXPECT_FALSE(IsDeviceIdText(QStringLiteral("00.1A.2B.3C.4D.5G")));
    // This text has the right 17 characters and five dots, but the first dot is one place too
    // late; positions are checked, not just the count.
    EXPECT_FALSE(IsDeviceIdText(QStringLiteral("001.A.2B.3C.4D.5E")));
}

TEST(ReplyChecks, AddressValue)
{
    // The first part goes into the top byte, so plain integer comparison orders addresses by
    // number: .20 ranks above .3, where comparing the texts would put it below.
    EXPECT_EQ(AddressValue(QStringLiteral("192.168.1.20")), 192u << 24 | 168u << 16 | 1u << 8 | 20u);
    EXPECT_GT(*AddressValue(QStringLiteral("192.168.1.20")), *AddressValue(QStringLiteral("192.168.1.3")));
    EXPECT_LT(*AddressValue(QStringLiteral("10.0.0.9")), *AddressValue(QStringLiteral("192.168.1.1")));
    // Too few parts, a part that is no number and a part above 255 each give an empty result,
    // which must be tested before it is dereferenced.
    EXPECT_FALSE(AddressValue(QStringLiteral("192.168.1")));
    EXPECT_FALSE(AddressValue(QStringLiteral("192.168.x.1")));
    EXPECT_FALSE(AddressValue(QStringLiteral("192.168.256.1")));
}

TEST(ReplyChecks, IsPrivateAddress)
{
    struct Case {
        const char *address;
        bool local;
    } cases[] = {
        {"LOCALHOST", true},       {"localhost", true},        {"127.0.0.1", true},       {"127.0.0.2", false},
        {"10.1.2.3", true},        {"10.0.0.0", false},        {"10.255.1.1", true},      {"10.255.255.255", false},
        {"10.255.255.1", true},    {"10.1.2", false},          {"10.1.2.3.4", false},     {"10.1.2.256", false},
        {"11.1.2.3", false},       {"11.0.0.1", false},        {"11.255.1.1", false},     // 11/8 is a public range
        {"172.16.0.1", true},      {"172.31.255.254", true},  {"172.15.0.1", false},     {"172.32.0.1", false},
        {"172.16.0.0", false},     {"172.16.255.255", false}, {"192.168.1.255", true},   {"192.168.255.255", false},
        {"192.168.0.0", false},    {"192.168.0.255", true},   {"192.169.1.1", false},    {" 192.168.1.1", false},
        {"192.168.1.1 ", false},   {"8.8.8.8", false},        {"", false},               {"a.b.c.d", false},
        {"192.168.-1.1", false},   {"192.168.+1.1", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsPrivateAddress(QString::fromLatin1(c.address)), c.local) << c.address;
}

TEST(ReplyChecks, DateTimeText)
{
    TDateTime d = 0, t = 0;
    ASSERT_TRUE(tryEncodeDate(2026, 3, 9, d));
    ASSERT_TRUE(tryEncodeTime(14, 5, 7, 0, t));
    // The expected texts are in US English form, so the default locale is fixed before formatting
    // instead of being left to the machine.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The date is the whole part and the time the fraction, so adding them gives one moment;
    // 14:05:07 reads as 2:05:07 PM.
    EXPECT_EQ(DateTimeText(d + t), QStringLiteral("3/9/2026 2:05:07 PM"));
    EXPECT_EQ(DateTimeText(d), QStringLiteral("3/9/2026 12:00:00 AM")); // midnight keeps its time
}

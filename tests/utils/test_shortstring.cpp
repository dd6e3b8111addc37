/*
 * Checks the counted strings that keep their length in element 0 and their text from element 1 on,
 * up to 255 characters. Cutting, searching and comparing come first, then the way to Windows-1252
 * and back and the stored bytes that pass through LeWriter and LeReader. The last part scrambles
 * characters and turns them back.
 */
#include "platform/bytes.h"
#include "utils/shortstring.h"

#include <gtest/gtest.h>

TEST(ShortString, CopyAndPos)
{
    const SmallString s = AnsiToSmall("abcde");
    // Positions count from 1, and a count past the end is cut off: from 3 come just c, d and e.
    EXPECT_EQ(SmallToAnsi(s.Copy(3, 10)), QByteArray("cde"));
    EXPECT_EQ(s.Copy(6, 1).Length(), 0);
    EXPECT_EQ(SmallToAnsi(s.Copy(2, 2)), QByteArray("bc"));
    EXPECT_EQ(s.Pos('c'), 3);
    EXPECT_EQ(s.Pos('z'), 0);

    const WSmallString w = WideToWSmall(u"abcde");
    EXPECT_TRUE(w.Copy(3, 10).Equals(u"cde"));
    EXPECT_EQ(w.Copy(6, 1).Length(), 0);
    EXPECT_EQ(w.Pos(u'z'), 0);
    EXPECT_EQ(WSmallString().Pos(u'a'), 0);
}

TEST(ShortString, LimitsAt255)
{
    const QString long300(300, QLatin1Char('q'));
    const WSmallString w = WideToWSmall(long300);
    EXPECT_EQ(w.Length(), 255);
    EXPECT_EQ(WSmallToWide(w), long300.left(255));
    EXPECT_EQ(AnsiToSmall(QByteArray(300, 'q')).Length(), 255);
    // Only the low byte of element 0 counts as the length.
    WSmallString odd = WideToWSmall(u"abc");
    odd.el[0] = 0x0103;
    EXPECT_EQ(odd.Length(), 3);
}

TEST(ShortString, EqualityIgnoresBytesPastLength)
{
    WSmallString a = WideToWSmall(u"abc"), b = WideToWSmall(u"abcdef");
    b.SetLength(3);
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == WideToWSmall(u"abd"));
    EXPECT_TRUE(a.Equals(u"abc"));
    EXPECT_FALSE(a.Equals(u"ab"));
}

TEST(ShortString, AnsiConversionsUseWindows1252)
{
    const WSmallString w = WideToWSmall(u"\u20AC caf\u00E9");
    const SmallString s = WSmallToSmall(w);
    EXPECT_EQ(SmallToAnsi(s), QByteArray("\x80 caf\xE9"));
    EXPECT_EQ(SmallToWSmall(s), w);
}

TEST(ShortString, StoredFormIsByteExact)
{
    WSmallString w;
    w.ZeroFill();
    w = WideToWSmall(u"AB");
    cv::LeWriter out;
    WSmallString z;
    z.ZeroFill();
    // Only the length and the two letters go into the zeroed string, so the rest of what is stored
    // is known.
    for (int i = 0; i <= 2; ++i)
        z.el[i] = w.el[i];
    z.writeTo(out);
    // 256 elements of two bytes each, low byte first: the length 2 is stored as 02 00.
    ASSERT_EQ(out.size(), 512);
    EXPECT_EQ(out.data().left(6), QByteArray::fromHex("020041004200"));
    cv::LeReader in(out.data());
    EXPECT_EQ(WSmallString::readFrom(in), w);
    EXPECT_TRUE(in.ok());
    cv::LeReader shortIn(out.data().left(100));
    WSmallString::readFrom(shortIn);
    EXPECT_FALSE(shortIn.ok());
}

TEST(ShortString, InCharRangeTakesCharacterAsSigned)
{
    // As a signed value 0xE9 is -23, which is below 0x41.
    EXPECT_FALSE(InCharRange(char(0xE9), 0x41, 0xFF));
    EXPECT_TRUE(InCharRange('5', '0', '9'));
    EXPECT_FALSE(InCharRange('a', 'A', 'Z'));
}

TEST(ShortString, ScrambleRoundTripsEveryCharacter)
{
    // An int, since a char16_t would wrap to 0 after 0xFFFF and the loop would not end.
    for (int c = 0; c <= 0xFFFF; ++c) {
        const QString s = ScrambleChar(static_cast<char16_t>(c));
        ASSERT_EQ(s.size(), 2);
        for (QChar q : s) {
            // The two ranges, 48 to 175 and 256 to 383, hold 128 values each, 256 together, so two
            // characters can carry all 16 bits.
            ASSERT_GE(q.unicode(), 48);
            ASSERT_TRUE(q.unicode() < 176 || (q.unicode() >= 256 && q.unicode() < 384)) << c;
        }
        ASSERT_EQ(UnscrambleChar(s), c);
    }
    QString out;
    EXPECT_TRUE(UnscrambleText(ScrambleText(u"Secr\u00EBt"), out));
    EXPECT_EQ(out, QStringLiteral(u"Secr\u00EBt"));
    EXPECT_FALSE(UnscrambleText(u"abc", out));   // odd length
    EXPECT_FALSE(UnscrambleText(u"\x01\x02", out)); // control characters are never scrambled output
}

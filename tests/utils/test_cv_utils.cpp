/*
 * Pins down how the input checks and text helpers treat limits, blanks, empty text and failed
 * conversions. The checks that take a callback get countCall with a counter of the test's own, so
 * a refusal that called back can be told from a silent one. In the cases here TstInt calls back on
 * each refusal, TstFloat only when the text is no number, and TstString not at all.
 */
#include "utils/cv_utils.h"

#include <gtest/gtest.h>

namespace {
int calls = 0;
void countCall(void *ctx)
{
    ++calls;
    ++*static_cast<int *>(ctx);
}
WSmallString W(const char16_t *s) { return WideToWSmall(QStringView(s)); }
} // namespace

TEST(CvUtils, Version)
{
    uint8_t major = 0, minor = 0;
    CV_Util_Versie(&major, &minor);
    EXPECT_EQ(QString::asprintf("%.2X.%.2X", major, minor), QStringLiteral("02.01"));
}

TEST(CvUtils, TstIntCallbackRules)
{
    // A blank before the number is accepted, one after it is not, and $A is read as hexadecimal
    // 10.
    struct Case {
        const char16_t *text;
        bool ok;
        int32_t value;
    } cases[] = {
        {u"5", true, 5},  {u"11", false, 0}, {u"0", false, 0},  {u"abc", false, 0},
        {u"", false, 0},  {u" 7", true, 7},  {u"7 ", false, 0}, {u"$A", true, 10},
        {u"+3", true, 3}, {u"99999999999", false, 0},
    };
    for (const auto &c : cases) {
        int ctx = 0;
        // No case expects -1, so it shows that a refused text leaves v as it was.
        int32_t v = -1;
        EXPECT_EQ(TstInt(1, 10, W(c.text), &v, countCall, &ctx), c.ok) << QString::fromUtf16(c.text).toStdString();
        EXPECT_EQ(ctx, c.ok ? 0 : 1);
        if (c.ok)
            EXPECT_EQ(v, c.value);
        else
            EXPECT_EQ(v, -1); // untouched on failure
    }
}

TEST(CvUtils, TstFloatCallsBackOnlyOnConversionError)
{
    int ctx = 0;
    float v = 0;
    EXPECT_FALSE(TstFloat(1, 10, W(u"11"), &v, countCall, &ctx));
    EXPECT_EQ(ctx, 0);
    EXPECT_FALSE(TstFloat(1, 10, W(u"x1"), &v, countCall, &ctx));
    EXPECT_EQ(ctx, 1);
    EXPECT_TRUE(TstFloat(1, 10, W(u"2.5"), &v, countCall, &ctx));
    EXPECT_EQ(v, 2.5f);
    EXPECT_EQ(ctx, 1);
}

TEST(CvUtils, TstStringNeverCallsBack)
{
    int ctx = 0;
    EXPECT_TRUE(TstString(1, 3, W(u"abc"), countCall, &ctx));
    EXPECT_FALSE(TstString(1, 3, W(u"abcd"), countCall, &ctx));
    EXPECT_FALSE(TstString(1, 3, W(u""), countCall, &ctx));
    EXPECT_EQ(ctx, 0);
}

TEST(CvUtils, BackSlashes)
{
    EXPECT_TRUE(AddBackSlash(W(u"C:\\a")).Equals(u"C:\\a\\"));
    // A backslash is added even when one is there already.
    EXPECT_TRUE(AddBackSlash(W(u"C:\\a\\")).Equals(u"C:\\a\\\\"));
    // 255 characters is the most a short string holds, so there is no room to add one.
    const WSmallString full = WideToWSmall(QString(255, QLatin1Char('x')));
    EXPECT_EQ(AddBackSlash(full), full);
    EXPECT_TRUE(StripBackSlash(W(u"C:\\a\\")).Equals(u"C:\\a"));
    EXPECT_TRUE(StripBackSlash(W(u"C:\\a")).Equals(u"C:\\a"));
    EXPECT_EQ(StripBackSlash(W(u"")).Length(), 0);
}

TEST(CvUtils, TstFileName83)
{
    // One to eight characters before the dot, at most three after it and no second dot; yet the
    // empty name passes.
    struct Case {
        const char16_t *name;
        bool ok;
    } cases[] = {
        {u"README.TXT", true}, {u"ABCDEFGH", true},   {u"ABCDEFGHI", false}, {u".TXT", false},
        {u"ABCDEFGHI.T", false}, {u"ABCDEFGH.T", true}, {u"A.B.C", false},   {u"A.TEXT", false},
        {u"", true},           {u"readme.txt", true}, {u"zz{1}~!#.()&", true}, {u"A B", false},
        {u"A+B", false},       {u"\u00E9", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TstFileName(W(c.name)), c.ok) << QString::fromUtf16(c.name).toStdString();
}

TEST(CvUtils, WordToBin)
{
    EXPECT_TRUE(WordToBin(0).Equals(u"00000000.00000000"));
    EXPECT_TRUE(WordToBin(0x0102).Equals(u"00000001.00000010"));
    const WSmallString hi = WordToBin(0x8000);
    // 8 + 1 + 8 characters. Element 0 holds the length, so the first digit is in element 1.
    EXPECT_EQ(hi.Length(), 17);
    EXPECT_EQ(hi.el[1], u'1');
}

/*
 * Checks the helpers that turn numbers into the texts of a terminal page and read them back. A
 * value travels as a key string that holds number, decimals, alignment and flags; formatting
 * splits it into visible text and padding, and parsing recovers the parts. Department, page and
 * line captions are likewise built from numbers and read back, while captions with fill markers
 * are stretched to the column edge. The tests share no state and mostly run through tables, with a
 * trace that names the failing row.
 */
#include "main/graphs/graphdata.h"
#include "main/terminal/termformat.h"
#include "main/terminal/termpage.h"
#include "termfixture.h"

#include <gtest/gtest.h>

using namespace cv;

namespace {

struct ValueCase {
    // The whole int32_t range must format. The table writes its smallest value as -2147483647 - 1
    // because 2147483648 does not fit an int.
    int32_t value;
    int decimals;
    int align;
    uint16_t flags;
    const char16_t *text;
    // What the text lacks to reach the alignment: 21.5 aligned on 3 decimals lacks "00", and 42
    // lacks ".000" because its separator is missing too.
    const char16_t *pad;
    bool readOnly;
};

TEST(TermFormat, ValueTextsAlignOnTheSeparator)
{
    const ValueCase cases[] = {
        {215, 1, 3, 0x03, u"21.5", u"00", false},
        {7, 2, 3, 0x03, u"0.07", u"0", false},
        {-5, 2, 0, 0x03, u"-0.05", u"", false},
        {42, 0, 3, 0x03, u"42", u".000", false},
        {42, 0, 0, 0x03, u"42", u"", false},
        {0, 2, 0, 0x01, u"0.00", u"", true},
        {-1, 3, 3, 0x01, u"-0.001", u"", true},
        {123456, 3, 3, 0x03, u"123.456", u"", false},
        {-2147483647 - 1, 2, 2, 0x03, u"-21474836.48", u"", false},
        {5, 0, 2, 0x05, u"5", u".00", true},
    };
    for (const ValueCase &c : cases) {
        SCOPED_TRACE(c.value);
        const QString key = ValueKey(c.value, c.decimals, c.align, c.flags);
        QString pad, text;
        // The return value tells whether the line is read-only. In the table it follows bit 0x02
        // of the flags: 0x03 gives false, 0x01 and 0x05 give true.
        EXPECT_EQ(FormatValue(key, u'.', pad, text), c.readOnly);
        EXPECT_EQ(text, QString::fromUtf16(c.text));
        EXPECT_EQ(pad, QString::fromUtf16(c.pad));
        ValueKeyParts parts;
        ASSERT_TRUE(ParseValueKey(key, parts));
        EXPECT_EQ(parts.Value, c.value);
        EXPECT_EQ(parts.Decimals, c.decimals);
        EXPECT_EQ(parts.Flags, c.flags & 0xFF);
    }
}

TEST(TermFormat, ValueKeysUseTheLocaleSeparatorAndSurviveOddInput)
{
    QString pad, text;
    // The separator is given when formatting and is not part of the key.
    EXPECT_FALSE(FormatValue(ValueKey(1234, 2, 3, 0x03), u',', pad, text));
    EXPECT_EQ(text, QStringLiteral("12,34"));
    EXPECT_EQ(pad, QStringLiteral("0"));
    EXPECT_EQ(DashesText(u','), QStringLiteral("--,--"));

    // Too short to be a key: nothing shown.
    EXPECT_FALSE(FormatValue(QStringLiteral("12\x03"), u'.', pad, text));
    // Both strings still held the previous result, so this also shows that a refused key clears
    // them.
    EXPECT_TRUE(text.isEmpty());
    EXPECT_TRUE(pad.isEmpty());
    // Decimals beyond one digit are held at 9 so the key still reads back.
    const QString k = ValueKey(7, 12, 3, 0x03);
    ValueKeyParts parts;
    ASSERT_TRUE(ParseValueKey(k, parts));
    EXPECT_EQ(parts.Value, 7);
    EXPECT_EQ(parts.Decimals, 9);
    FormatValue(k, u'.', pad, text);
    EXPECT_EQ(text, QStringLiteral("0.000000007"));
    // A damaged key (decimals no digit) shows the number without decimals.
    FormatValue(QStringLiteral("12x3") + QChar(3), u'.', pad, text);
    // The last three characters of a key are decimals, alignment and flags, and what stands before
    // them is the number: here 12, then x, 3 and the flag character.
    EXPECT_EQ(text, QStringLiteral("12"));
}

TEST(TermFormat, PadBecomesWholeBlanksHalvesUp)
{
    EXPECT_EQ(PadBlankCount(12, 4), 3);
    EXPECT_EQ(PadBlankCount(6, 4), 2); // 1.5 blanks
    EXPECT_EQ(PadBlankCount(5, 4), 1);
    EXPECT_EQ(PadBlankCount(1, 4), 0);
    EXPECT_EQ(PadBlankCount(10, 0), 0);
}

struct FillCase {
    const char16_t *caption;
    int nameWidth;
    const char16_t *filled;
    // One-based position of the first fill character times 2048, plus the number of fill
    // characters times 8. For "01 Temp[-]" at width 17 the limit is 17 - 6 = 11: seven characters,
    // one blank, then three dashes from position 9. A dot as filler appears as blanks in the
    // caption, so there only the code tells where the fill lies. 0 means nothing was filled.
    uint32_t code;
};

TEST(TermFormat, CaptionFillReachesTheColumnEdgeAndAlwaysEnds)
{
    const QString open{QChar(FillOpen)}, close{QChar(FillClose)};
    // The tables write brackets for the real marker characters. Expected texts pass through here
    // too, since a closing marker without an opening one before it stays in the caption.
    auto mk = [&](const char16_t *s) {
        QString t = QString::fromUtf16(s);
        t.replace(u'[', open);
        t.replace(u']', close);
        return t;
    };
    // Widths are characters; margin 6 (no images): the caption may grow to nameWidth - 6.
    const FillCase cases[] = {
        {u"01 Plain", 40, u"01 Plain", 0},
        {u"01 Temp[.]x", 20, u"01 Temp      x", 9 * 2048 + 5 * 8},
        {u"01 Temp[-]", 17, u"01 Temp ---", 9 * 2048 + 3 * 8},
        {u"01 Temp[-=]", 18, u"01 Temp -=-=", 9 * 2048 + 4 * 8},
        // Does not fit even once: one blank in place of the brackets.
        {u"01 Temperature[.]", 10, u"01 Temperature ", 0},
        // An empty pair and a lone marker have nothing to fill with.
        {u"01 Temp[]", 40, u"01 Temp ", 0},
        {u"01 Temp[.", 40, u"01 Temp .", 0},
        {u"01 Temp].[x", 40, u"01 Temp]. x", 0},
    };
    for (const FillCase &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.caption).toStdString());
        QString caption = mk(c.caption);
        EXPECT_EQ(FillCaption(caption, CharWidth(), c.nameWidth, FillMargin(false)), c.code);
        EXPECT_EQ(caption, mk(c.filled));
    }
    // A measure that gives every text the same width never ends the loop by
    // itself; the fill still stops.
    QString caption = mk(u"01 A[.]");
    FillCaption(caption, [](const QString &) { return 0; }, 100, 6);
    EXPECT_LT(caption.size(), 10);
    EXPECT_EQ(FillMargin(true), 22);
}

TEST(TermFormat, NumbersInNodeTextsReadWhole)
{
    struct Case {
        const char16_t *text;
        int dept, sub, page;
        const char16_t *name; // department name of a department text, page title of a page text
        bool deptText;
    };
    const Case cases[] = {
        // Texts of the two-digit form, as older versions wrote them.
        {u"05.03 - Boiler house", 5, 3, 5, u"Boiler house", true},
        {u"12 - Status", 12, 0, 12, u"Status", false},
        // Numbers of 100 and above.
        {u"105.03 - Pump", 105, 3, 105, u"Pump", true},
        {u"07.120 - Mixer", 7, 120, 7, u"Mixer", true},
        {u"100 - Service", 100, 0, 100, u"Service", false},
        // Not numbers: 0, and the names from their fixed places.
        {u"ab.cd - x", 0, 0, 0, u"x", true},
        {u"ab - Title", 0, 0, 0, u"Title", false},
        {u"", 0, 0, 0, u"", true},
        {u"", 0, 0, 0, u"", false},
    };
    for (const Case &c : cases) {
        const QString t = QString::fromUtf16(c.text);
        SCOPED_TRACE(t.toStdString());
        EXPECT_EQ(NodeDeptNumber(t), c.dept);
        EXPECT_EQ(NodeSubDeptNumber(t), c.sub);
        // All three number readers run on every text, and the page number is simply the leading
        // number; that is why a department text such as "105.03 - Pump" expects page 105.
        EXPECT_EQ(NodePageNumber(t), c.page);
        EXPECT_EQ(c.deptText ? NodeDeptName(t) : NodePageName(t), QString::fromUtf16(c.name));
    }
    EXPECT_EQ(DeptNodeText(105, 3, QStringLiteral("Pump")), QStringLiteral("105.03 - Pump"));
    EXPECT_EQ(PageNodeText(4, QStringLiteral("Status")), QStringLiteral("04 - Status"));
    // Two digits are a minimum and not a limit, so 231.140 must come back whole.
    EXPECT_EQ(NodeDeptNumber(DeptNodeText(231, 140, QStringLiteral("x"))), 231);
    EXPECT_EQ(NodeSubDeptNumber(DeptNodeText(231, 140, QStringLiteral("x"))), 140);
}

TEST(TermFormat, SavedLineNamesGiveTheirCode)
{
    EXPECT_EQ(SavedLineCode(QStringLiteral("05 Flow")), 5);
    EXPECT_EQ(SavedLineCode(QStringLiteral("07")), 7);
    EXPECT_EQ(SavedLineCode(QStringLiteral("100 Long")), 100);
    EXPECT_EQ(SavedLineCode(QStringLiteral("Flow")), -1);
    // The digits must end at a blank or at the end of the text; otherwise the name has no code and
    // gives -1.
    EXPECT_EQ(SavedLineCode(QStringLiteral("5x Flow")), -1);
    EXPECT_EQ(SavedLineCode(QString()), -1);
    EXPECT_EQ(LineCaption(5, QStringLiteral("Flow")), QStringLiteral("05 Flow"));
    EXPECT_EQ(LineCaption(5, QString()), QStringLiteral("05"));
}

TEST(TermFormat, GraphPictureOfALine)
{
    struct Case {
        bool present;
        uint8_t reg, buffering, local;
        int image;
    };
    // Registration picks the even or the odd picture, buffering 1 or 2 adds 2, and local buffering
    // adds 4 more, but only together with buffering: {0, 1, 1} gives 1 + 2 + 4 = 7, while {0, 0,
    // 1} stays at 1. Buffering 3 or 4 gives 5, and no node gives 4.
    const Case cases[] = {
        {false, 0, 0, 0, 4}, {true, 1, 0, 0, 0}, {true, 1, 1, 0, 2}, {true, 1, 2, 1, 6},
        {true, 0, 0, 1, 1},  {true, 0, 2, 0, 3}, {true, 0, 1, 1, 7}, {true, 1, 3, 0, 5},
        {true, 0, 4, 1, 5},
    };
    for (const Case &c : cases) {
        TGraphNode node;
        node.Data = std::make_unique<TGraphData>();
        node.Data->Registration = c.reg;
        node.Data->DataBuffering = c.buffering;
        node.Data->LocalBuffering = c.local;
        EXPECT_EQ(LineIconIndex(c.present ? &node : nullptr), c.image)
            << int(c.reg) << int(c.buffering) << int(c.local);
    }
    // Subdepartment, page and line take two decimal places each behind the department: 105, 03,
    // 12, 07.
    EXPECT_EQ(LineKey(105, 3, 12, 7), 105031207);
}

TEST(TermFormat, StatusValuesRoundHalvesToEven)
{
    EXPECT_EQ(RoundStatusValue(2.5f), 2);
    EXPECT_EQ(RoundStatusValue(3.5f), 4);
    EXPECT_EQ(RoundStatusValue(-1.5f), -2);
    EXPECT_EQ(RoundStatusValue(1.2f), 1);
    EXPECT_EQ(RoundStatusValue(std::numeric_limits<float>::quiet_NaN()), 0);
    // Values beyond int are held at its limit, since converting them directly is undefined in C++.
    EXPECT_EQ(RoundStatusValue(1e20f), std::numeric_limits<int>::max());
}

TEST(TermFormat, FileAndJobNames)
{
    EXPECT_EQ(NotesRelativeName(true, 5, 3), QStringLiteral("Memo/0503.txt"));
    // Without a department the numbers are ignored and a common file name is used.
    EXPECT_EQ(NotesRelativeName(false, 5, 3), QStringLiteral("Memo/temp.txt"));
    EXPECT_EQ(TerminalJobName(5, 3, 12), QStringLiteral("Terminal-050312"));
}

} // namespace

// Rich text read into a text document and written back: formats survive the
// round trip, memos written by a Windows rich edit open formatted, and
// hostile input stays bounded.
#include "platform/rtf.h"

#include <QFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <gtest/gtest.h>
#include "tests/common/testutil.h"

namespace {

// One stretch of text with a single character format, used both to build a document and to
// describe one that was read. Empty family, 0 points and an invalid colour mean "not set":
// formatOf() leaves such a property out, and read() gives the same values back when it is missing.
struct RunSpec {
    QString text;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    QString family;
    double points = 0;
    QColor colour; // invalid: automatic
};

struct ParaSpec {
    Qt::Alignment align;
    std::vector<RunSpec> runs;
};

// Weight, italic and underline are set even when off; family, size and colour only when given, so
// an unset one stays absent from the format.
QTextCharFormat formatOf(const RunSpec &r)
{
    QTextCharFormat f;
    f.setFontWeight(r.bold ? QFont::Bold : QFont::Normal);
    f.setFontItalic(r.italic);
    f.setFontUnderline(r.underline);
    if (!r.family.isEmpty())
        f.setFontFamilies({r.family});
    if (r.points > 0)
        f.setFontPointSize(r.points);
    if (r.colour.isValid())
        f.setForeground(r.colour);
    return f;
}

void build(QTextDocument &doc, const std::vector<ParaSpec> &paras)
{
    QTextCursor cur(&doc);
    bool first = true;
    for (const ParaSpec &p : paras) {
        QTextBlockFormat bf;
        bf.setAlignment(p.align);
        // A new QTextDocument already holds one empty block, which the first paragraph takes over.
        // Inserting a block for it too would leave an empty paragraph in front, and six paragraphs
        // would read back as seven.
        if (first)
            cur.setBlockFormat(bf);
        else
            cur.insertBlock(bf);
        first = false;
        for (const RunSpec &r : p.runs)
            cur.insertText(r.text, formatOf(r));
    }
}

// What a reader sees: per paragraph its alignment and its runs with the
// effective attributes.
std::vector<ParaSpec> read(const QTextDocument &doc)
{
    std::vector<ParaSpec> out;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        // The mask drops the vertical alignment bits, so only the horizontal choice is compared.
        ParaSpec p{b.blockFormat().alignment() & Qt::AlignHorizontal_Mask, {}};
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            RunSpec r;
            r.text = it.fragment().text();
            r.bold = f.fontWeight() >= QFont::DemiBold;
            r.italic = f.fontItalic();
            r.underline = f.fontUnderline();
            const QStringList fam = f.fontFamilies().toStringList();
            r.family = fam.isEmpty() ? QString() : fam.first();
            r.points = f.fontPointSize();
            // Without a foreground brush the colour stays invalid, which keeps automatic text
            // apart from text explicitly set to black.
            if (f.foreground().style() != Qt::NoBrush)
                r.colour = f.foreground().color();
            // Qt also splits fragments over properties that RunSpec does not hold. Neighbours with
            // equal attributes are joined, so "Pres" and "sure" would count as one run "Pressure",
            // and the comparison does not depend on how a document splits its text.
            if (!p.runs.empty()) {
                RunSpec &last = p.runs.back();
                if (last.bold == r.bold && last.italic == r.italic && last.underline == r.underline
                    && last.family == r.family && last.points == r.points && last.colour == r.colour) {
                    last.text += r.text;
                    continue;
                }
            }
            p.runs.push_back(r);
        }
        out.push_back(p);
    }
    return out;
}

// Sizes are asserted before anything is indexed. A failed ASSERT leaves only this function, so the
// calling test still runs its remaining checks.
void expectSame(const std::vector<ParaSpec> &want, const std::vector<ParaSpec> &got)
{
    ASSERT_EQ(want.size(), got.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "paragraph " << i);
        EXPECT_EQ(int(want[i].align), int(got[i].align));
        ASSERT_EQ(want[i].runs.size(), got[i].runs.size());
        for (size_t k = 0; k < want[i].runs.size(); ++k) {
            const RunSpec &w = want[i].runs[k];
            const RunSpec &g = got[i].runs[k];
            SCOPED_TRACE(w.text.toStdString());
            EXPECT_EQ(w.text, g.text);
            EXPECT_EQ(w.bold, g.bold);
            EXPECT_EQ(w.italic, g.italic);
            EXPECT_EQ(w.underline, g.underline);
            EXPECT_EQ(w.family, g.family);
            EXPECT_DOUBLE_EQ(w.points, g.points);
            EXPECT_EQ(w.colour, g.colour);
        }
    }
}

QByteArray fixture(const char *name)
{
    QFile f(cvtest::sourceDir() + QStringLiteral("/tests/data/fuzz/rtf/") + QLatin1String(name));
    // ASSERT cannot be used in a function that returns a value. If the file does not open, the
    // failure is recorded and the caller goes on with an empty array.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

} // namespace

TEST(RtfDocument, WrittenAndReadBackKeepsParagraphsTextsAndFormats)
{
    const QString arial = QStringLiteral("Arial");
    const QString courier = QStringLiteral("Courier New");
    // Rich text counts font sizes in half points, so 12.5 can be stored exactly, as 25. Braces and
    // backslash are part of the syntax and need escaping to survive as text, and the line
    // separator must stay a break inside its paragraph, not start a new one.
    const std::vector<ParaSpec> paras = {
        {Qt::AlignLeft, {{QStringLiteral("Plain start"), false, false, false, arial, 10, {}}}},
        {Qt::AlignHCenter,
         {{QStringLiteral("Bold "), true, false, false, arial, 10, {}},
          {QStringLiteral("italic "), false, true, false, arial, 10, {}},
          {QStringLiteral("underlined"), false, false, true, arial, 10, {}}}},
        {Qt::AlignRight, {{QStringLiteral("Red big"), false, false, false, courier, 18, QColor(255, 0, 0)}}},
        // Windows-1252, outside it, and outside the 16-bit plane.
        {Qt::AlignJustify,
         {{QStringLiteral("Gr\u00fc\u00dfe \u20ac \u2603 \u0416 ") + QString::fromUtf8("\xF0\x9F\x98\x80"), false, false,
           false, QStringLiteral("Times New Roman"), 12.5, {}}}},
        {Qt::AlignLeft, {}}, // an empty line inside the text
        {Qt::AlignLeft,
         {{QStringLiteral("braces {x} back\\slash\ttab") + QChar(QChar::LineSeparator) + QStringLiteral("next line"),
           false, false, false, QStringLiteral("Name\u00e9 With Space"), 9, QColor(0, 0, 128)}}},
    };
    QTextDocument doc;
    build(doc, paras);
    const QByteArray rtf = cv::DocumentToRtf(doc);
    EXPECT_TRUE(cv::LooksLikeRtf(rtf));
    // Plain char may be signed: a byte such as 0xE9 would then be negative and pass the
    // comparison, hence the cast.
    for (char c : rtf)
        ASSERT_LT(static_cast<unsigned char>(c), 0x80) << "rich text is 7-bit";

    QTextDocument back;
    cv::RtfToDocument(rtf, &back);
    expectSame(paras, read(back));
    EXPECT_EQ(back.toPlainText(), doc.toPlainText());
    // A second round writes the same bytes.
    EXPECT_EQ(cv::DocumentToRtf(back), rtf);
}

TEST(RtfDocument, MemoOfAWindowsRichEditOpensFormatted)
{
    const QByteArray rtf = fixture("memo_old.rtf");
    QTextDocument doc;
    cv::RtfToDocument(rtf, &doc);
    const QString arial = QStringLiteral("Arial");
    const QString times = QStringLiteral("Times New Roman");
    const QString courier = QStringLiteral("Courier New");
    const QColor red(255, 0, 0);
    const QColor navy(0, 0, 128);
    const std::vector<ParaSpec> want = {
        {Qt::AlignHCenter, {{QStringLiteral("Boiler house"), true, false, false, arial, 14, {}}}},
        {Qt::AlignLeft,
         {{QStringLiteral("Pressure "), false, false, false, times, 10, {}},
          {QStringLiteral("low"), false, true, false, times, 10, {}},
          {QStringLiteral(" after the "), false, false, false, times, 10, {}},
          {QStringLiteral("service"), false, false, true, times, 10, {}},
          {QStringLiteral(", see "), false, false, false, times, 10, {}},
          {QStringLiteral("red"), false, false, false, times, 10, red},
          {QStringLiteral(" marks."), false, false, false, times, 10, {}}}},
        {Qt::AlignLeft, {{QStringLiteral("Temp \u00b0C \u20ac5 ok"), false, false, false, courier, 12, {}}}},
        {Qt::AlignRight, {{QStringLiteral("signed: M\u00fcller"), false, false, false, courier, 8, navy}}},
    };
    expectSame(want, read(doc));
    // The plain reader starts from the same bytes and gives one string per paragraph, so the seven
    // runs of the second paragraph become a single line.
    EXPECT_EQ(cv::RtfToPlainLines(rtf),
              (QStringList{QStringLiteral("Boiler house"), QStringLiteral("Pressure low after the service, see red marks."),
                           QStringLiteral("Temp \u00b0C \u20ac5 ok"), QStringLiteral("signed: M\u00fcller")}));
}

TEST(RtfDocument, HostileInputIsReadBoundedAndWithoutFailing)
{
    struct Case {
        const char *name;
        QByteArray rtf;
        QString text; // the document's plain text
    };
    static const char kControls[] = "{\\rtf1 a\0b\x01" "c\\u10 ?d\\u8233 ?e}";
    QByteArray manyFonts = "{\\rtf1{\\fonttbl";
    for (int k = 0; k < 5000; ++k)
        manyFonts += "{\\f" + QByteArray::number(k) + " F" + QByteArray::number(k) + ";}";
    manyFonts += "}\\f4999 x\\f3 y}";
    const std::vector<Case> cases = {
        {"deep nesting", QByteArray(100000, '{') + "deep" + QByteArray(100000, '}') + "after", QStringLiteral("deep")},
        {"unclosed", "{\\rtf1\\b bold\\par tail", QStringLiteral("bold\ntail")},
        {"cut escape", "{\\rtf1 abc\\'4", QStringLiteral("abc")},
        {"binary with braces", "{\\rtf1 a{\\*\\blob\\bin4 }}{x}b}", QStringLiteral("ab")},
        {"huge numbers", "{\\rtf1\\fs99999999999\\cf-5\\f-7\\u99999999999 x\\uc99 y\\par}", QStringLiteral("?y")},
        {"unknown destination", "{\\rtf1 a{\\*\\unknownthing {nested} text}b{\\stylesheet{\\s1 Normal;}}c}",
         QStringLiteral("abc")},
        {"colour out of table", "{\\rtf1{\\colortbl;\\red1\\green2\\blue3;}\\cf9 x}", QStringLiteral("x")},
        {"control characters", QByteArray::fromRawData(kControls, sizeof kControls - 1), QStringLiteral("abcde")},
        {"many fonts", manyFonts, QStringLiteral("xy")},
        {"not rich text", "just words", QStringLiteral("just words")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTextDocument doc;
        cv::RtfToDocument(c.rtf, &doc);
        EXPECT_EQ(doc.toPlainText(), c.text);
        const QByteArray written = cv::DocumentToRtf(doc);
        QTextDocument again;
        cv::RtfToDocument(written, &again);
        EXPECT_EQ(again.toPlainText(), c.text);
        // characterCount() includes the end of the last block, hence the 1: "just words" has 10
        // bytes and gives 11, exactly the limit.
        EXPECT_LE(doc.characterCount(), c.rtf.size() + 1);
    }
    // Sizes are kept within what a rich edit can show.
    QTextDocument big;
    // The number does not fit in 32 bits, and \fs counts half points, so the limit of 1638 points
    // stands for 3276. The x gives the first block a fragment to read the size from.
    cv::RtfToDocument("{\\rtf1\\fs99999999999 x}", &big);
    EXPECT_LE(big.begin().begin().fragment().charFormat().fontPointSize(), 1638.0);
}

/*
 * Checks how the text of a page is turned into a spreadsheet export: single values first, then the
 * exact bytes of a whole page, then the file names and the write itself. The page is built in
 * memory, while the file test works in a temporary folder that goes away with the test. Expected
 * bytes are spelled out in full, so a changed separator, line end or byte order fails here.
 */
#include "main/userpages/pageexport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// Gives the low byte of each UTF-16 unit first and adds no byte order mark, so callers put FF FE
// in front themselves.
QByteArray utf16(const QString &s)
{
    QByteArray b;
    for (QChar c : s) {
        b.append(char(c.unicode() & 0xFF));
        b.append(char(c.unicode() >> 8));
    }
    return b;
}
} // namespace

TEST(ValueText, FormatValueTextTable)
{
    const QChar f(char16_t(1));
    // The last two digits are the number of decimals and the number to align to; the trailing
    // character is not printed. "123423" is 1234 with 2 decimals aligned to 3: "12.34", then "#"
    // where the value ends, then one "0" of padding. "12" has no digits left for a value, so only
    // "#" remains.
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("123423") + f, QStringLiteral("12.34#0")},
        {QStringLiteral("-520") + f, QStringLiteral("-0.05#")},
        {QStringLiteral("1202") + f, QStringLiteral("12#.00")},
        {QStringLiteral("700") + f, QStringLiteral("7#")},
        {QStringLiteral("12") + f, QStringLiteral("#")},
        {QString(), QStringLiteral("#")},
    };
    for (const auto &[in, want] : cases)
        EXPECT_EQ(FormatValueText(in, u'.'), want) << in.toStdString();
    EXPECT_EQ(FormatValueText(QStringLiteral("123423") + f, u','), QStringLiteral("12,34#0"));
}

TEST(PageExport, BytesOfAPage)
{
    UserPageModel p; // 4 x 4 data cells
    p.setRowCount(3);
    p.setColCount(4);
    p.headerText = QStringLiteral("Head\u00e9");
    p.ensureStatus(1, 1)->Kind = ckText;
    p.setText(1, 1, QStringLiteral("a\tb"));
    p.ensureStatus(2, 1)->Kind = ckValue;
    p.setText(2, 1, QStringLiteral("12512") + QChar(char16_t(1))); // 12.5 aligned to 2
    p.ensureStatus(3, 1)->Kind = ckWaiting;
    p.setText(2, 2, QStringLiteral("only text")); // no attributes
    p.ensureStatus(3, 2)->Kind = ckFormula;
    p.setText(3, 2, QStringLiteral("-520") + QChar(char16_t(3)));
    QByteArray want("\xFF\xFE", 2);
    // Cells are addressed column first. Row 1 gives the text with its tab unchanged, 12.5 without
    // padding, and nothing for the waiting cell. In row 2 the text without attributes is left out,
    // so two tabs lead to -0.05.
    want += utf16(QStringLiteral("Head\u00e9\r\n\r\na\tb\t12.5\t\r\n\t\t-0.05\r\n"));
    EXPECT_EQ(BuildExportData(p, u'.'), want);
    // Hiding the header also removes the blank line after it.
    p.headerVisible = false;
    EXPECT_EQ(BuildExportData(p, u'.'), QByteArray("\xFF\xFE", 2) + utf16(QStringLiteral("a\tb\t12.5\t\r\n\t\t-0.05\r\n")));
}

TEST(PageExport, PathsWorkbookAndUnwritableFolder)
{
    QTemporaryDir dir;
    const QString page = dir.path() + QStringLiteral("/Oven.upf");
    const QString csv = ExportPathFor(page);
    EXPECT_EQ(csv, dir.path() + QStringLiteral("/Oven.csv"));
    EXPECT_EQ(ExportWorkbookFor(csv), QString());
    // Opening for writing creates an empty file, and the temporary QFile closes it at the end of
    // the statement. Once both workbooks exist, .xlsx is preferred to .xls.
    QFile(dir.path() + QStringLiteral("/Oven.xls")).open(QIODevice::WriteOnly);
    EXPECT_EQ(ExportWorkbookFor(csv), dir.path() + QStringLiteral("/Oven.xls"));
    QFile(dir.path() + QStringLiteral("/Oven.xlsx")).open(QIODevice::WriteOnly);
    EXPECT_EQ(ExportWorkbookFor(csv), dir.path() + QStringLiteral("/Oven.xlsx"));

    ASSERT_TRUE(WriteExportFile(csv, QByteArray("new")));
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("new"));
    EXPECT_FALSE(WriteExportFile(dir.path() + QStringLiteral("/missing/Oven.csv"), QByteArray("x")));
}

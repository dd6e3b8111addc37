/*
 * Builds a user page as tab separated UTF-16 text, saves it and works out the file names that go
 * with it. BuildExportData asks ExportField for each cell from row 1 and column 1 on, after the
 * header text when that is visible. ExportPathFor names the data file after the page, and
 * ExportWorkbookFor looks for a workbook with the same base name beside it.
 */
#include "main/userpages/pageexport.h"

#include "platform/wholefile.h"

#include <QFileInfo>

namespace {
void appendUtf16(QByteArray &out, const QString &s)
{
    // Low byte first on any machine, to match the FF FE mark that BuildExportData puts in front.
    for (QChar c : s) {
        out.append(static_cast<char>(c.unicode() & 0xFF));
        out.append(static_cast<char>(c.unicode() >> 8));
    }
}

QString withSuffix(const QString &path, const QString &suffix)
{
    const QFileInfo fi(path);
    const QString dir = fi.path();
    const QString base = fi.completeBaseName();
    const QString name = base + suffix;
    // QFileInfo::path gives "." for a bare file name, which stays bare here.
    return (dir == QStringLiteral(".") && !path.startsWith(QStringLiteral("./"))) ? name
                                                                                   : dir + QLatin1Char('/') + name;
}
} // namespace

QString ExportField(const UserPageModel &page, int col, int row, QChar sep)
{
    const TCellStatus *st = page.status(col, row);
    if (!st)
        return {};
    switch (st->Kind) {
    case ckText: return page.text(col, row);
    case ckValue:
    case ckFormula: return ValueTextNumber(page.text(col, row), sep);
    // Waiting cells export as empty, not as their ".".
    default: return {};
    }
}

QByteArray BuildExportData(const UserPageModel &page, QChar sep)
{
    QByteArray out("\xFF\xFE", 2);
    if (page.headerVisible)
        appendUtf16(out, page.headerText + QStringLiteral("\r\n\r\n"));
    for (int r = 1; r < page.rowCount(); ++r) {
        QString line;
        for (int c = 1; c < page.colCount(); ++c) {
            // The tab is written before empty cells too, which keeps later columns in place.
            if (c > 1)
                line += QLatin1Char('\t');
            line += ExportField(page, c, r, sep);
        }
        line += QStringLiteral("\r\n");
        appendUtf16(out, line);
    }
    return out;
}

QString ExportPathFor(const QString &pageFile)
{
    return withSuffix(pageFile, QStringLiteral(".csv"));
}

QString ExportWorkbookFor(const QString &csvPath)
{
    const QString xlsx = withSuffix(csvPath, QStringLiteral(".xlsx"));
    if (QFileInfo(xlsx).isFile())
        return xlsx;
    const QString xls = withSuffix(csvPath, QStringLiteral(".xls"));
    if (QFileInfo(xls).isFile())
        return xls;
    return {};
}

bool WriteExportFile(const QString &csvPath, const QByteArray &data, QString *error)
{
    return cv::SaveFileWhole(csvPath, data, error);
}

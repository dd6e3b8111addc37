#include "main/terminal/termformat.h"

#include "main/graphs/graphdata.h"

#include <algorithm>

namespace cv {

namespace {

// Leading run of decimal digits of text from index i; its value and the
// index behind it. At most nine digits are taken, so the value never
// overflows; the caller sees where the run ended.
int DigitsAt(const QString &text, qsizetype i, qsizetype *end)
{
    int value = 0;
    qsizetype j = i;
    while (j < text.size() && text.at(j) >= u'0' && text.at(j) <= u'9' && j - i < 9) {
        value = value * 10 + (text.at(j).unicode() - u'0');
        ++j;
    }
    if (end)
        *end = j;
    return value;
}

QString TwoDigits(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

// Where the name of a node text begins: behind "<numbers> - ", or at the
// fixed position of the two-digit form when the text has another shape.
qsizetype NameStart(const QString &text, qsizetype numbersEnd, qsizetype fixedStart)
{
    if (numbersEnd > 0 && text.mid(numbersEnd, 3) == u" - ")
        return numbersEnd + 3;
    return fixedStart;
}

// End of "digits.digits" at the start of a department node text; 0 when the
// text does not begin so.
qsizetype DeptNumbersEnd(const QString &text)
{
    qsizetype e1 = 0;
    DigitsAt(text, 0, &e1);
    if (e1 == 0 || e1 >= text.size() || text.at(e1) != u'.')
        return 0;
    qsizetype e2 = 0;
    DigitsAt(text, e1 + 1, &e2);
    return e2 > e1 + 1 ? e2 : 0;
}

} // namespace

QString ValueKey(int32_t value, int decimals, int alignDecimals, uint16_t flags)
{
    const int d = std::clamp(decimals, 0, 9);
    const int a = std::clamp(alignDecimals, 0, 9);
    QString k = QString::number(value);
    k += QChar(u'0' + d);
    k += QChar(u'0' + a);
    k += QChar(char16_t(flags & 0xFF));
    return k;
}

bool ParseValueKey(const QString &key, ValueKeyParts &out)
{
    const qsizetype n = key.size();
    if (n <= 3)
        return false;
    bool ok = false;
    const int32_t v = key.left(n - 3).toInt(&ok);
    if (!ok)
        return false;
    out.Value = v;
    out.Decimals = key.at(n - 3).unicode() - u'0';
    out.AlignDecimals = key.at(n - 2).unicode() - u'0';
    out.Flags = uint8_t(key.at(n - 1).unicode() & 0xFF);
    return true;
}

bool FormatValue(const QString &key, QChar decimalSeparator, QString &pad, QString &value)
{
    const qsizetype n = key.size();
    if (n < 4) {
        pad.clear();
        value.clear();
        return false;
    }
    const bool readOnly = (key.at(n - 1).unicode() & 0x02) == 0;
    // Digits out of range come from a damaged key; they show as no decimals.
    int d = key.at(n - 3).unicode() - u'0';
    int a = key.at(n - 2).unicode() - u'0';
    if (d < 0 || d > 9)
        d = 0;
    if (a < 0 || a > 9)
        a = 0;
    value = key.left(n - 3);
    if (d > 0) {
        pad.clear();
        qsizetype c = value.size();
        qsizetype s = 0; // index behind a sign
        if (!value.isEmpty() && (value.at(0) < u'0' || value.at(0) > u'9')) {
            --c;
            s = 1;
        }
        while (d >= c) {
            value.insert(s, u'0');
            ++c;
        }
        value.insert(value.size() - d, decimalSeparator);
    } else {
        pad = a > 0 ? QString(decimalSeparator) : QString();
    }
    if (d < a)
        pad += QString(a - d, u'0');
    return readOnly;
}

int PadBlankCount(int padWidth, int blankWidth)
{
    if (padWidth <= 0 || blankWidth <= 0)
        return 0;
    return (2 * padWidth + blankWidth) / (2 * blankWidth);
}

QString DashesText(QChar decimalSeparator)
{
    return QStringLiteral("--") + decimalSeparator + QStringLiteral("--");
}

int FillMargin(bool hasSmallImages)
{
    return hasSmallImages ? 22 : 6;
}

uint32_t FillCaption(QString &caption, const TextWidth &width, int nameWidth, int margin)
{
    const qsizetype p = caption.indexOf(QChar(FillOpen));
    if (p < 0)
        return 0;
    const qsizetype q = caption.indexOf(QChar(FillClose), p + 1);
    QString fill;
    if (q >= 0) {
        fill = caption.mid(p + 1, q - p - 1);
        if (fill == u".")
            fill = QStringLiteral(" ");
        caption.replace(p, q - p + 1, QStringLiteral(" "));
    } else {
        // A marker without its partner: nothing to fill with.
        caption.replace(p, 1, QStringLiteral(" "));
    }
    const qsizetype at = p + 1; // 0-based index behind the blank
    if (fill.isEmpty() || !width)
        return 0;
    const int limit = nameWidth - margin;
    int count = 0;
    // A fill that measures no width would never reach the edge; the caption
    // can hold no more characters than this anyway.
    constexpr qsizetype MaxCaption = 4096;
    while (caption.size() + fill.size() <= MaxCaption && width(caption + fill) <= limit) {
        const int before = width(caption);
        caption.insert(at, fill);
        count += int(fill.size());
        if (width(caption) <= before)
            break;
    }
    if (count <= 0)
        return 0;
    return uint32_t(at + 1) * 2048u + uint32_t(count) * 8u;
}

QString LineCaption(int code, const QString &text)
{
    return text.isEmpty() ? TwoDigits(code) : TwoDigits(code) + u' ' + text;
}

int SavedLineCode(const QString &name)
{
    qsizetype end = 0;
    const int code = DigitsAt(name, 0, &end);
    if (end == 0)
        return -1;
    if (end < name.size() && name.at(end) != u' ')
        return -1;
    return code;
}

int32_t LineKey(int deptNr, int subDeptNr, int pageNr, int code)
{
    return int32_t(deptNr) * 1000000 + int32_t(subDeptNr) * 10000 + int32_t(pageNr) * 100 + int32_t(code);
}

int LineIconIndex(const TGraphNode *node)
{
    if (!node || !node->Data)
        return NoGraphImage;
    const TGraphData &g = *node->Data;
    if (g.DataBuffering >= 3)
        return CloseBufferImage;
    const bool reg = g.Registration != 0;
    if (g.DataBuffering == 0)
        return reg ? 0 : 1;
    if (g.LocalBuffering == 0)
        return reg ? 2 : 3;
    return reg ? 6 : 7;
}

QString DeptNodeText(int deptNr, int subDeptNr, const QString &name)
{
    return TwoDigits(deptNr) + u'.' + TwoDigits(subDeptNr) + QStringLiteral(" - ") + name;
}

QString PageNodeText(int pageNr, const QString &title)
{
    return TwoDigits(pageNr) + QStringLiteral(" - ") + title;
}

int NodeDeptNumber(const QString &text)
{
    return DigitsAt(text, 0, nullptr);
}

int NodeSubDeptNumber(const QString &text)
{
    qsizetype e1 = 0;
    DigitsAt(text, 0, &e1);
    if (e1 == 0 || e1 >= text.size() || text.at(e1) != u'.')
        return 0;
    return DigitsAt(text, e1 + 1, nullptr);
}

int NodePageNumber(const QString &text)
{
    return DigitsAt(text, 0, nullptr);
}

QString NodeDeptName(const QString &text)
{
    return text.mid(NameStart(text, DeptNumbersEnd(text), 8));
}

QString NodePageName(const QString &text)
{
    qsizetype end = 0;
    DigitsAt(text, 0, &end);
    return text.mid(NameStart(text, end, 5));
}

QString NotesRelativeName(bool hasDepartment, int deptNr, int subDeptNr)
{
    if (!hasDepartment)
        return QStringLiteral("Memo/temp.txt");
    return QStringLiteral("Memo/") + TwoDigits(deptNr) + TwoDigits(subDeptNr) + QStringLiteral(".txt");
}

QString TerminalJobName(int deptNr, int subDeptNr, int pageNr)
{
    return QStringLiteral("Terminal-") + TwoDigits(deptNr) + TwoDigits(subDeptNr) + TwoDigits(pageNr);
}

} // namespace cv

/*
 * Text is measured in the font the canvas holds at that moment, so a caller selects the font, for
 * instance with SetDefaultPrinterFont, before asking for a heading or a fitted text. PageText and
 * HeadingTitle build strings for DrawPageHeading, while FitText only measures and leaves the
 * drawing to its caller.
 */
#include "main/printing/printroutines.h"

#include "platform/localefmt.h"

#include <cmath>

namespace cv {

TFontSpec DefaultPrinterFont()
{
    TFontSpec f;
    f.Name = QStringLiteral("Arial");
    f.Size = 8;
    f.Bold = true;
    f.Color = Qt::black;
    return f;
}

void SetDefaultPrinterFont(TCanvas &canvas)
{
    canvas.SetFont(DefaultPrinterFont());
}

QString PageText(int page, int pages)
{
    return QStringLiteral("Page: %1.%2").arg(page).arg(pages);
}

QString HeadingTitle(const QString &title, const QString &userName)
{
    QString t = u'[' + title + u']';
    if (!userName.isEmpty())
        t += QStringLiteral("     ") + userName;
    return t;
}

void DrawPageHeading(TCanvas &canvas, int pageWidth, const QString &date, const QString &title, const QString &page)
{
    const int wd = canvas.TextWidth(date);
    const int wt = canvas.TextWidth(title);
    const int wp = canvas.TextWidth(page);
    canvas.TextOut(0, 0, date);
    canvas.TextOut(pageWidth - wp, 0, page);
    // On a page 1000 wide with texts of 100, 200 and 100, the title starts at 100 + 600 / 2 = 400.
    canvas.TextOut(wd + (pageWidth - wd - wt - wp) / 2, 0, title);
}

QString FitText(const TCanvas &c, const QString &text, int fill, int width, int decimals, QString *remainder)
{
    QString s = text;
    QString rest;
    if (fill != 0) {
        const int pos = fill / 256; // 1-based
        const int len = fill % 256;
        if (pos >= 1 && pos <= s.size()) {
            s.remove(pos - 1, len);
            // The text is split only if it is narrower than the column without the fill. "AB ..CD"
            // with fill 4 * 256 + 2 gives "AB" and the rest "CD"; the character before the fill
            // lands in neither.
            if (c.TextWidth(s) < width) {
                rest = s.mid(pos - 1);
                s = s.left(std::max(0, pos - 2));
            }
        }
    }
    if (decimals != 0) {
        const int blank = s.indexOf(u' ');
        if (blank >= 0)
            s.truncate(blank);
        const QChar sep = DecimalSeparator();
        const int at = s.indexOf(sep);
        const int e = at < 0 ? 0 : int(s.size()) - at - 1;
        if (e != decimals) {
            QString filler;
            if (e == 0)
                filler += sep;
            if (decimals > e)
                filler += QString(decimals - e, u'0');
            // Blanks stand in for the missing digits: if one zero is missing, 10 wide, and a blank
            // is 5 wide, two blanks are added.
            const int bw = c.TextWidth(QStringLiteral(" "));
            const int blanks = bw > 0 ? int(std::floor(double(c.TextWidth(filler)) / bw + 0.5)) : 0;
            s += QString(blanks, u' ');
            rest.clear();
        }
    }
    if (remainder)
        *remainder = rest;
    if (c.TextWidth(s) <= width)
        return s;
    const QString dots = QStringLiteral("...");
    // Stops at one character; the shorter endings below are then tried in turn.
    while (s.size() > 1 && c.TextWidth(s + dots) > width)
        s.chop(1);
    if (c.TextWidth(s + dots) <= width || s.size() > 1)
        return s + dots;
    if (c.TextWidth(s + QStringLiteral("..")) <= width)
        return s + QStringLiteral("..");
    if (c.TextWidth(s + u'.') <= width)
        return s + u'.';
    if (c.TextWidth(s) <= width)
        return s;
    return {};
}

} // namespace cv

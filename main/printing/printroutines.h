#pragma once
// Printer routines shared by the print jobs: the default printer font, the
// heading line of the memo and terminal pages, and the fitting of a text
// into a table column.

#include "main/graphs/canvas.h"

#include <QString>

namespace cv {

// "Arial", 8 points, bold, black, default pitch.
TFontSpec DefaultPrinterFont();
void SetDefaultPrinterFont(TCanvas &canvas);

// "Page: %d.%d".
QString PageText(int page, int pages);
// "[" + title + "]", and five blanks and the user name when there is one.
QString HeadingTitle(const QString &title, const QString &userName);
// The heading at y = 0 in the current font: the date at the left, the page
// text at the right, the title centred in the room between them.
void DrawPageHeading(TCanvas &canvas, int pageWidth, const QString &date, const QString &title,
                     const QString &page);

// A text fitted into a column of the given width (see the terminal job):
// fill (position * 256 + length) marks characters the screen inserted into a
// name; decimals > 0 pads a value so that its decimal separator lines up.
// Returns the text for the column's start; remainder gets the part that
// followed the fill (printed right-aligned), else it is empty.
QString FitText(const TCanvas &canvas, const QString &text, int fill, int width, int decimals, QString *remainder);

} // namespace cv

#pragma once
// The printer choice of [PRINTER]: which printer (or a PDF file), the paper
// and the orientation, applied to every print job through the one printer
// object. Paper and orientation are kept as the stored device-mode members
// (dmPaperSize with its paper numbers, dmPaperLength/dmPaperWidth in tenths
// of a millimetre for a size of its own, dmOrientation 1 portrait, 2
// landscape) so that existing profiles keep their choice.

#include "main/printing/printer.h"
#include "main/settings/settings.h"

#include <QPageSize>

class QPrinter;
class QWidget;

namespace cv {

// Stored paper number -> page size; an unknown number gives an invalid size.
QPageSize PaperSizeFromNumber(int16_t number, int16_t lengthTenthMm, int16_t widthTenthMm);
// Page size -> stored paper number; 256 (a size of its own) when no number fits.
int16_t PaperNumberFromSize(const QPageSize &size);

// The print target the settings name (paper and orientation only when their
// bits of dmFields are set). A printer that is no longer installed is kept
// by name; the printer object then uses the default printer.
TPrintTarget PrintTargetFromSettings(const TPrinterSettings &settings, const QString &pdfFolder = {});
// Stores the choice of a printer dialog (the printer, or a PDF file, paper
// and orientation) into the settings.
void StorePrinterChoice(const QPrinter &printer, TPrinterSettings &settings);

// The main window's printer set-up: the platform's print dialog over the
// installed printers (CUPS) and "Print to File (PDF)". On OK the choice is
// stored in settings and applied to the printer object; false on Cancel.
bool RunPrinterSetup(QWidget *owner, TPrinterSettings &settings);

} // namespace cv

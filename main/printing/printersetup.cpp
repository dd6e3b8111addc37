#include "main/printing/printersetup.h"

#include "platform/folders.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPushButton>
#include <QPrinter>
#include <QPrinterInfo>

namespace cv {

namespace {
constexpr int32_t FieldOrientation = 0x1;
constexpr int32_t FieldPaperSize = 0x2;
constexpr int32_t FieldPaperLength = 0x4;
constexpr int32_t FieldPaperWidth = 0x8;
constexpr int16_t PaperOfItsOwn = 256;

struct PaperNumber {
    int16_t number;
    QPageSize::PageSizeId id;
};
// The paper numbers of the stored device mode.
constexpr PaperNumber kPapers[] = {
    {1, QPageSize::Letter},     {3, QPageSize::Tabloid},   {4, QPageSize::Ledger},    {5, QPageSize::Legal},
    {6, QPageSize::Statement},  {7, QPageSize::Executive}, {8, QPageSize::A3},        {9, QPageSize::A4},
    {11, QPageSize::A5},        {12, QPageSize::B4},       {13, QPageSize::B5},       {14, QPageSize::Folio},
    {20, QPageSize::Comm10E},   {27, QPageSize::DLE},      {28, QPageSize::C5E},      {34, QPageSize::B5},
    {66, QPageSize::A2},        {70, QPageSize::A6},
};

class KeepDisabled : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::EnabledChange)
            if (auto *w = qobject_cast<QWidget *>(watched); w && w->isEnabled())
                QMetaObject::invokeMethod(w, [w] { w->setEnabled(false); }, Qt::QueuedConnection);
        return false;
    }
};
} // namespace

QPageSize PaperSizeFromNumber(int16_t number, int16_t lengthTenthMm, int16_t widthTenthMm)
{
    for (const PaperNumber &p : kPapers)
        if (p.number == number)
            return QPageSize(p.id);
    if (number == PaperOfItsOwn && lengthTenthMm > 0 && widthTenthMm > 0)
        return QPageSize(QSizeF(widthTenthMm / 10.0, lengthTenthMm / 10.0), QPageSize::Millimeter);
    return {};
}

int16_t PaperNumberFromSize(const QPageSize &size)
{
    const QPageSize::PageSizeId id = size.id();
    for (const PaperNumber &p : kPapers)
        if (p.id == id)
            return p.number;
    return PaperOfItsOwn;
}

TPrintTarget PrintTargetFromSettings(const TPrinterSettings &s, const QString &pdfFolder)
{
    TPrintTarget t;
    t.PdfFolder = pdfFolder;
    t.ToPdf = s.PrintToFile;
    if (!s.PrintToFile) {
        if (!s.PrinterName.isEmpty()) {
            t.PrinterName = s.PrinterName;
        } else if (s.PrinterIndex >= 0) {
            // A profile of the old kind names its printer by position only.
            const QStringList names = QPrinterInfo::availablePrinterNames();
            if (s.PrinterIndex < names.size())
                t.PrinterName = names[s.PrinterIndex];
        }
    }
    if (s.dmFields & FieldPaperSize)
        t.PageSize = PaperSizeFromNumber(s.dmPaperSize, (s.dmFields & FieldPaperLength) ? s.dmPaperLength : 0,
                                         (s.dmFields & FieldPaperWidth) ? s.dmPaperWidth : 0);
    if ((s.dmFields & FieldOrientation) && (s.dmOrientation == 1 || s.dmOrientation == 2))
        t.Orientation = s.dmOrientation == 2 ? QPageLayout::Landscape : QPageLayout::Portrait;
    return t;
}

void StorePrinterChoice(const QPrinter &printer, TPrinterSettings &s)
{
    s.PrintToFile = printer.outputFormat() == QPrinter::PdfFormat;
    if (s.PrintToFile) {
        s.PrinterName.clear();
        s.PrinterIndex = -1;
    } else {
        s.PrinterName = printer.printerName();
        s.PrinterIndex = int32_t(QPrinterInfo::availablePrinterNames().indexOf(s.PrinterName));
    }
    const QPageLayout layout = printer.pageLayout();
    const QSizeF mm = layout.pageSize().size(QPageSize::Millimeter);
    s.dmPaperSize = PaperNumberFromSize(layout.pageSize());
    s.dmPaperWidth = int16_t(qBound(0.0, mm.width() * 10.0 + 0.5, 32767.0));
    s.dmPaperLength = int16_t(qBound(0.0, mm.height() * 10.0 + 0.5, 32767.0));
    s.dmOrientation = layout.orientation() == QPageLayout::Landscape ? 2 : 1;
    s.dmFields |= FieldOrientation | FieldPaperSize | FieldPaperLength | FieldPaperWidth;
}

bool RunPrinterSetup(QWidget *owner, TPrinterSettings &settings)
{
    const TPrintTarget current = PrintTargetFromSettings(settings);
    QPrinter printer(QPrinter::HighResolution);
    if (current.ToPdf || QPrinterInfo::availablePrinterNames().isEmpty()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
    } else if (!current.PrinterName.isEmpty() &&
               QPrinterInfo::availablePrinterNames().contains(current.PrinterName)) {
        printer.setPrinterName(current.PrinterName);
    }
    if (current.PageSize.isValid())
        printer.setPageSize(current.PageSize);
    if (current.Orientation)
        printer.setPageOrientation(*current.Orientation);
    // A PDF goes to the prints folder under a name of its own; the dialog
    // shows that folder and does not offer to change it.
    const QString pdfFolder = Printer().Target().PdfFolder.isEmpty() ? DataRoot() + QStringLiteral("Prints/")
                                                                     : Printer().Target().PdfFolder;
    printer.setOutputFileName(pdfFolder);

    QPrintDialog dialog(&printer, owner);
    dialog.setObjectName(QStringLiteral("PrinterSetupDialog"));
    dialog.setWindowTitle(QStringLiteral("Printer Setup"));
    // Only the printer, paper and orientation are chosen here; the pages of
    // a job are always all of them.
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    dialog.setOption(QAbstractPrintDialog::PrintCollateCopies, false);
    // The file line only shows that folder, disabled: the dialog's OK then
    // does not take the folder for the file to write and refuse it as a
    // directory. Each print gets a file of its own there. The dialog enables
    // the line again when it shows the PDF entry, so it stays disabled.
    auto *keepDisabled = new KeepDisabled(&dialog);
    for (const char *name : {"filename", "fileBrowser"})
        if (auto *w = dialog.findChild<QWidget *>(QLatin1String(name))) {
            w->setEnabled(false);
            w->installEventFilter(keepDisabled);
        }
    // The dialog chooses; nothing is printed from it.
    for (QDialogButtonBox *box : dialog.findChildren<QDialogButtonBox *>())
        if (QPushButton *ok = box->button(QDialogButtonBox::Ok))
            ok->setText(QStringLiteral("OK"));
    if (dialog.exec() != QDialog::Accepted)
        return false;
    StorePrinterChoice(printer, settings);
    TPrintTarget target = PrintTargetFromSettings(settings, Printer().Target().PdfFolder);
    Printer().SetTarget(target);
    return true;
}

} // namespace cv

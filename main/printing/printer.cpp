/*
 * Runs one print document at a time, sent to a system printer or drawn into memory as a PDF.
 * BeginDoc picks the device and puts a painter and a canvas on it, callers draw on Canvas() and
 * call NewPage between pages, and EndDoc or Abort takes everything down through release().
 * printing_ guards this order: without an open document NewPage and EndDoc return false and Abort
 * does nothing. The PDF bytes go to disk in EndDoc alone.
 */
#include "main/printing/printer.h"

#include "platform/fontnames.h"

#include "platform/folders.h"
#include "platform/wholefile.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>

namespace cv {

TPrinter::TPrinter() = default;

TPrinter::~TPrinter()
{
    if (printing_)
        Abort();
}

bool TPrinter::PrintsToPdf() const
{
    return target_.ToPdf || QPrinterInfo::availablePrinterNames().isEmpty();
}

QString TPrinter::pdfPath(const QString &title) const
{
    QString folder = target_.PdfFolder.isEmpty() ? DataRoot() + QStringLiteral("Prints/") : target_.PdfFolder;
    if (!folder.endsWith(u'/'))
        folder += u'/';
    QDir().mkpath(folder);
    // The title may be a file path (memo jobs): only its name part, made safe.
    const QString base = SanitizeName(QFileInfo(title).fileName()) + u' ' +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QString path = folder + base + QStringLiteral(".pdf");
    // A name already taken, as by two prints of one title in the same second, gets " (2)", then "
    // (3)".
    for (int k = 2; QFileInfo::exists(path); ++k)
        path = folder + base + QStringLiteral(" (%1).pdf").arg(k);
    return path;
}

bool TPrinter::BeginDoc(const QString &title, QString *error)
{
    if (printing_) {
        if (error)
            *error = QStringLiteral("a document is being printed");
        return false;
    }
    printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer_->setDocName(title);
    finalFile_.clear();
    // Read once: printers can come and go, and the file name, format and device below must all
    // rest on the same answer.
    const bool toPdf = PrintsToPdf();
    if (toPdf) {
        finalFile_ = pdfPath(title);
        printer_->setOutputFormat(QPrinter::PdfFormat);
    } else {
        printer_->setOutputFormat(QPrinter::NativeFormat);
        // A printer that was removed since it was chosen: the default one.
        if (!target_.PrinterName.isEmpty() && QPrinterInfo::availablePrinterNames().contains(target_.PrinterName))
            printer_->setPrinterName(target_.PrinterName);
    }
    if (target_.PageSize.isValid())
        printer_->setPageSize(target_.PageSize);
    if (target_.Orientation)
        printer_->setPageOrientation(*target_.Orientation);
    device_ = printer_.get();
    if (toPdf) {
        // The same page and resolution as the printer's PDF, drawn into
        // memory: the file is written only when the document is complete.
        pdfBytes_ = std::make_unique<QBuffer>();
        pdfBytes_->open(QIODevice::WriteOnly);
        pdf_ = std::make_unique<QPdfWriter>(pdfBytes_.get());
        pdf_->setTitle(title);
        pdf_->setResolution(printer_->resolution());
        // Copied after paper and orientation were set on printer_, so the PDF takes over both.
        pdf_->setPageLayout(printer_->pageLayout());
        device_ = pdf_.get();
    }
    painter_ = std::make_unique<QPainter>();
    if (!painter_->begin(device_)) {
        if (error)
            *error = toPdf ? QStringLiteral("%1 cannot be written").arg(finalFile_)
                           : QStringLiteral("the printer cannot be opened");
        release();
        return false;
    }
    dpiX_ = device_->logicalDpiX();
    dpiY_ = device_->logicalDpiY();
    pageWidth_ = device_->width();
    pageHeight_ = device_->height();
    canvas_ = std::make_unique<TCanvas>(painter_.get(), dpiX_, dpiY_);
    pageNumber_ = 1;
    title_ = title;
    printing_ = true;
    return true;
}

void TPrinter::release()
{
    // Users go before what they use: the canvas holds the painter, the painter draws on the
    // device, and the PDF writer writes into the buffer.
    canvas_.reset();
    painter_.reset();
    pdf_.reset();
    pdfBytes_.reset();
    device_ = nullptr;
    printer_.reset();
}

bool TPrinter::NewPage()
{
    if (!printing_)
        return false;
    ++pageNumber_;
    return device_->newPage();
}

TCanvas &TPrinter::Canvas()
{
    if (!canvas_) {
        // No document: a canvas on nothing, so a caller's slip draws nowhere.
        static QImage scratch(1, 1, QImage::Format_RGB32);
        static QPainter scratchPainter(&scratch);
        static TCanvas none(&scratchPainter, 96, 96);
        return none;
    }
    return *canvas_;
}

bool TPrinter::EndDoc()
{
    if (!printing_)
        return false;
    // The painter must end before the buffer is read, as the closing part of the PDF is written
    // then; the bytes are copied out before release() frees the buffer.
    bool ok = painter_->end();
    const QByteArray pdf = pdfBytes_ ? pdfBytes_->data() : QByteArray();
    release();
    printing_ = false;
    // Counts failed ends too, but not aborts; the print queue compares it with the count at a
    // job's start.
    ++ended_;
    lastFile_.clear();
    lastError_.clear();
    if (!finalFile_.isEmpty()) {
        QString why;
        if (ok && SaveFileWhole(finalFile_, pdf, &why))
            lastFile_ = finalFile_;
        else
            lastError_ = WholeFileError(finalFile_, ok ? why : QStringLiteral("The document could not be made"));
        // For a PDF, success means that the file was saved, not just that the painter ended well.
        ok = !lastFile_.isEmpty();
    }
    lastEndOk_ = ok;
    return lastEndOk_;
}

void TPrinter::Abort()
{
    if (!printing_)
        return;
    // A native document has a print job to cancel; an unfinished PDF is simply dropped with its
    // buffer.
    if (!pdf_)
        printer_->abort();
    painter_->end();
    release();
    printing_ = false;
}

bool TPrinter::FontAvailable(const QString &family) const
{
    return cv::FontFamilyInstalled(family);
}

TPrinter &Printer()
{
    static TPrinter p;
    return p;
}

} // namespace cv

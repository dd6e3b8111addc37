#include "main/printing/printer.h"

#include "platform/fontnames.h"

#include "platform/folders.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QPainter>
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
    for (int k = 2; QFileInfo::exists(path) || QFileInfo::exists(path + QStringLiteral(".part")); ++k)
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
    partFile_.clear();
    finalFile_.clear();
    if (PrintsToPdf()) {
        finalFile_ = pdfPath(title);
        partFile_ = finalFile_ + QStringLiteral(".part");
        printer_->setOutputFileName(partFile_);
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
    painter_ = std::make_unique<QPainter>();
    if (!painter_->begin(printer_.get())) {
        if (error)
            *error = partFile_.isEmpty() ? QStringLiteral("the printer cannot be opened")
                                         : QStringLiteral("%1 cannot be written").arg(finalFile_);
        painter_.reset();
        printer_.reset();
        if (!partFile_.isEmpty())
            QFile::remove(partFile_);
        return false;
    }
    dpiX_ = printer_->logicalDpiX();
    dpiY_ = printer_->logicalDpiY();
    pageWidth_ = printer_->width();
    pageHeight_ = printer_->height();
    canvas_ = std::make_unique<TCanvas>(painter_.get(), dpiX_, dpiY_);
    pageNumber_ = 1;
    title_ = title;
    printing_ = true;
    return true;
}

bool TPrinter::NewPage()
{
    if (!printing_)
        return false;
    ++pageNumber_;
    return printer_->newPage();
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
    const bool ok = painter_->end();
    canvas_.reset();
    painter_.reset();
    printer_.reset();
    printing_ = false;
    ++ended_;
    lastFile_.clear();
    if (!partFile_.isEmpty()) {
        QFile::remove(finalFile_);
        if (ok && QFile::rename(partFile_, finalFile_))
            lastFile_ = finalFile_;
        else
            QFile::remove(partFile_);
    }
    lastEndOk_ = ok && (partFile_.isEmpty() || !lastFile_.isEmpty());
    return lastEndOk_;
}

void TPrinter::Abort()
{
    if (!printing_)
        return;
    if (partFile_.isEmpty())
        printer_->abort();
    painter_->end();
    canvas_.reset();
    painter_.reset();
    printer_.reset();
    printing_ = false;
    if (!partFile_.isEmpty())
        QFile::remove(partFile_);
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

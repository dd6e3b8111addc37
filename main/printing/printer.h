#pragma once
// TPrinter: the one printer object that the print jobs draw on, in place of
// the class library's printer. A document goes to the chosen printer, or to
// a PDF file when that is asked for or when no printer is installed. Its
// Printing() flag is the program's own state (a document was begun and not
// yet ended or aborted); the print queue starts a job only while it is
// clear.
//
// A PDF is drawn into memory and saved whole when the document ends
// (platform/wholefile.h), so an aborted document or one that could not be
// written leaves no file, and never a cut one.

#include "main/graphs/canvas.h"

#include <QPageLayout>
#include <QPageSize>
#include <QString>
#include <memory>
#include <optional>

class QBuffer;
class QPagedPaintDevice;
class QPainter;
class QPdfWriter;
class QPrinter;

namespace cv {

struct TPrintTarget {
    QString PrinterName; // empty, or no longer installed: the system's default printer
    bool ToPdf = false;  // a PDF file even when a printer exists
    QString PdfFolder;   // empty: DataRoot() + "Prints/"
    // Paper and orientation of every document; invalid / unset: the printer's own.
    QPageSize PageSize;
    std::optional<QPageLayout::Orientation> Orientation;
    bool operator==(const TPrintTarget &) const = default;
};

class TPrinter {
public:
    TPrinter();
    ~TPrinter();
    TPrinter(const TPrinter &) = delete;
    TPrinter &operator=(const TPrinter &) = delete;

    void SetTarget(const TPrintTarget &target) { target_ = target; }
    const TPrintTarget &Target() const { return target_; }
    // True when documents go to a PDF file (asked for, or no printer).
    bool PrintsToPdf() const;

    // A document has been begun and not yet ended or aborted.
    bool Printing() const { return printing_; }
    // Begins a document with the title; false (with the reason) when the
    // printer or the file cannot be opened. Page 1 is begun.
    bool BeginDoc(const QString &title, QString *error = nullptr);
    bool NewPage();
    // Ends the document: the pages go to the printer or the file is complete.
    bool EndDoc();
    // Discards the document.
    void Abort();

    // The page's canvas while a document is open.
    TCanvas &Canvas();
    int PageWidth() const { return pageWidth_; }
    int PageHeight() const { return pageHeight_; }
    int DpiX() const { return dpiX_; }
    int DpiY() const { return dpiY_; }
    int PageNumber() const { return pageNumber_; }
    QString Title() const { return title_; }

    // The PDF of the last document ended (empty for a printer).
    QString LastOutputFile() const { return lastFile_; }
    // Documents ended since the program started.
    int DocumentsEnded() const { return ended_; }
    // The last document ended reached the printer or its file.
    bool LastEndOk() const { return lastEndOk_; }
    // Why the last document did not reach its file (the file and the
    // reason, as the user is told); empty when it did or went to a printer.
    QString LastError() const { return lastError_; }
    // True when the printer offers a font of the family.
    bool FontAvailable(const QString &family) const;

private:
    QString pdfPath(const QString &title) const;
    void release();

    TPrintTarget target_;
    std::unique_ptr<QPrinter> printer_;
    std::unique_ptr<QBuffer> pdfBytes_;
    std::unique_ptr<QPdfWriter> pdf_;
    QPagedPaintDevice *device_ = nullptr;
    std::unique_ptr<QPainter> painter_;
    std::unique_ptr<TCanvas> canvas_;
    bool printing_ = false;
    QString finalFile_, lastFile_, lastError_, title_;
    bool lastEndOk_ = false;
    int pageWidth_ = 0, pageHeight_ = 0, dpiX_ = 0, dpiY_ = 0, pageNumber_ = 0, ended_ = 0;
};

// The one printer of the program.
TPrinter &Printer();

} // namespace cv

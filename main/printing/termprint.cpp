/*
 * Prints a terminal page as a table, row by row, from data the job owns. PrintJob opens the
 * document, lets PageLayout measure the fonts and the first picture to fix the row step and the
 * rows per page, then draws caption and rows, starting a new page whenever one is full. Closing is
 * tied to that loop: while Printing is set, FormClose only asks for a stop; otherwise the job
 * leaves the queue, lets the next one start and gives up its data.
 */
#include "main/printing/termprint.h"

#include "main/graphs/graphdraw.h"
#include "main/printing/printer.h"
#include "main/printing/printhost.h"
#include "main/printing/printroutines.h"
#include "main/terminal/terminal.h"
#include "platform/folders.h"
#include "platform/msgservice.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QIcon>
#include <QPixmap>
#include <algorithm>

namespace {

// Pixels per inch of a picture (96 when it does not say).
int pictureDpiX(const QImage &img)
{
    // An inch is 0.0254 m: 3780 dots per metre come to 96.01 and round to 96.
    const int d = int(std::lround(img.dotsPerMeterX() * 0.0254));
    return d > 0 ? d : 96;
}
int pictureDpiY(const QImage &img)
{
    const int d = int(std::lround(img.dotsPerMeterY() * 0.0254));
    return d > 0 ? d : 96;
}
// Larger over smaller, so the order of the arguments does not matter and the result is at least 1:
// 96 and 600 give 6.25 either way. An unknown resolution (zero or less) leaves the size as it is.
double ratio(int a, int b)
{
    if (a <= 0 || b <= 0)
        return 1.0;
    return double(std::max(a, b)) / double(std::min(a, b));
}

} // namespace

TfTermPrnt::TfTermPrnt(TfPrintManager *owner, std::unique_ptr<CTermData> data, const QString &jobName,
                       HWND *windowSlot)
    : TPagedPrintJob(owner, windowSlot), data_(std::move(data)), jobName_(jobName)
{
    setObjectName(QStringLiteral("fTermPrnt"));
    resize(258, 34);
}

TfTermPrnt::~TfTermPrnt() = default;

// The product is taken in 64 bits so that a wide column at a high resolution cannot overflow; the
// fraction is cut off. A width of 100 at 600 over 96 gives 625.
int TfTermPrnt::Scaled(int width, int printerPpi, int screenPpi)
{
    if (screenPpi <= 0)
        return width;
    return int(int64_t(width) * printerPpi / screenPpi);
}

// A null picture means there is nothing to draw; callers test for it. A file that is found but
// cannot be read falls through to the terminal's own picture, just like a missing one.
QImage TfTermPrnt::RowPicture(const QString &systemFolder, int index)
{
    if (index < 0)
        return {};
    const QString name = QStringLiteral("graph%1.bmp").arg(index);
    if (!systemFolder.isEmpty()) {
        const QString path = cv::FindFileNoCase(cv::WithSlash(systemFolder), name);
        if (!path.isEmpty()) {
            QImage img(path);
            if (!img.isNull())
                return img;
        }
    }
    // The pictures delivered with the program are missing: the terminal
    // list's own picture of the state, so the page still prints whole.
    QImage img = TerminalLineIcon(index).pixmap(16, 16).toImage();
    if (!img.isNull()) {
        img.setDotsPerMeterX(3780); // 96 per inch
        img.setDotsPerMeterY(3780);
    }
    return img;
}

// Measures on the printer's own canvas, so the heights are in printer pixels. The data font has to
// be set before the first measurement and the heading font before the second, because TextHeight
// goes by the current font.
TfTermPrnt::Layout TfTermPrnt::PageLayout(cv::TCanvas &c, int pageHeight, const CTermData &d,
                                          const QString &folder)
{
    Layout lay;
    const int screenPpi = d.PixelsPerInch() > 0 ? d.PixelsPerInch() : 96;
    c.SetFont(cv::TFontSpec::FromQFont(d.Font(), screenPpi, Qt::black));
    lay.TextHeight = c.TextHeight(QStringLiteral("X"));
    lay.Step = lay.TextHeight;
    // Icons: the first picture sets the row height they need.
    const QImage first = RowPicture(folder, 0);
    // One pixel of space is added before scaling: a picture 16 high at 96 per inch on a 600 per
    // inch printer needs int(17 * 6.25) = 106.
    if (!first.isNull())
        lay.IconHeight = int((first.height() + 1) * ratio(pictureDpiY(first), c.DpiY()));
    if (lay.IconHeight > lay.TextHeight)
        lay.Step = lay.IconHeight;
    cv::SetDefaultPrinterFont(c);
    lay.HeadingHeight = c.TextHeight(QStringLiteral("X"));
    // Two heading heights lie above the table, one stays free at the foot, and the caption row
    // takes one text height. With a page of 6600, a heading of 100, text of 90 and a step of 120,
    // 6210 are left, which is 51 rows.
    const int usable = pageHeight - 3 * lay.HeadingHeight - lay.TextHeight;
    // At least one row, even on a page too low for it: PrintJob divides by this number.
    lay.RowsPerPage = std::max(1, lay.Step > 0 ? usable / lay.Step : 1);
    return lay;
}

// The constructor already received the complete data, so there is nothing to collect first.
void TfTermPrnt::Prepare()
{
    PostReady();
}

void TfTermPrnt::PrintJob()
{
    cv::TPrinter &prn = cv::Printer();
    // FormClose has already given the data up; there is nothing left to print.
    if (!data_) {
        Close();
        return;
    }
    const CTermData &d = *data_;
    QString error;
    // Printing is still false here, so Close runs the whole clean-up instead of merely asking a
    // loop that never started to stop.
    if (!prn.BeginDoc(jobName_, &error)) {
        cv::ShowMessage(cv::MsgKind::Error, QStringLiteral("Unable to print %1: %2").arg(jobName_, error));
        Close();
        return;
    }
    // From here on a close request must not free the data, which the loop reads through the
    // reference d.
    Printing = true;
    // Told once the document is open, so that no other job can take the
    // printer while the box waits.
    if (!prn.FontAvailable(d.Font().family()))
        cv::ShowMessage(cv::MsgKind::Information, QStringLiteral("The Font that you choose is not suported!"), cv::Btn::Ok);
    cv::TCanvas &c = prn.Canvas();
    const int screenPpi = d.PixelsPerInch() > 0 ? d.PixelsPerInch() : 96;
    const cv::TFontSpec dataFont = cv::TFontSpec::FromQFont(d.Font(), screenPpi, Qt::black);
    const int printerPpi = prn.DpiY();
    const QString folder = d.Folder().isEmpty() ? GetPrintHost().SystemFolder() : d.Folder();
    const Layout lay = PageLayout(c, prn.PageHeight(), d, folder);
    const int th = lay.TextHeight, ih = lay.IconHeight, step = lay.Step, hh = lay.HeadingHeight, n = lay.RowsPerPage;
    const int lastRow = d.LastRow();
    // Rounded up: 120 rows at 51 a page make 2 + 1 = 3 pages, 102 rows make exactly 2.
    const int pages = lastRow / n + (lastRow % n ? 1 : 0);

    const int wn = Scaled(d.NameWidth(), printerPpi, screenPpi);
    const int wv = Scaled(d.ValueWidth(), printerPpi, screenPpi);
    const int wu = Scaled(d.UnitWidth(), printerPpi, screenPpi);
    // Centres the table on the page; the 20 is the gap between the value and the unit column.
    const int x0 = (prn.PageWidth() - (wn + wv + wu + 20)) / 2;
    const int tableRight = x0 + wn + wv + wu;
    const QColor gray(128, 128, 128);
    c.SetPen(gray, 1);
    c.SetBrushStyle(cv::TBrushStyle::Clear);

    const QString date = DateTimeTextOf(GetPrintHost().ControllerTime());
    const QString title = cv::HeadingTitle(d.Title(), GetPrintHost().UserName());

    int page = 0;
    int onPage = 0;
    int y = 0;
    bool stopped = false;
    QString rest;
    // Row 0 holds the captions and is drawn at the top of each page, so the data starts at 1.
    for (int k = 1; k <= lastRow; ++k) {
        if (k == 1 || onPage == n) {
            if (k != 1) {
                c.SetPen(gray, 1);
                // Rows draw only their upper line, so the full page still needs its bottom line
                // before the canvas moves on.
                c.Line(x0, y, tableRight, y);
                prn.NewPage();
            }
            ++page;
            // The rows before left the data font on the canvas; the heading needs its own again.
            cv::SetDefaultPrinterFont(c);
            cv::DrawPageHeading(c, prn.PageWidth(), date, title, cv::PageText(page, pages));
            y = 2 * hh;
            cv::TFontSpec bold = dataFont;
            bold.Bold = true;
            c.SetFont(bold);
            const CData &cap = d.Row(0);
            c.TextOut(x0, y, cv::FitText(c, cap.Name, 0, wn, 0, nullptr));
            const QString vc = cv::FitText(c, cap.Value, 0, wv, 0, nullptr);
            c.TextOut(x0 + wn + wv - c.TextWidth(vc), y, vc);
            c.TextOut(x0 + wn + wv + 20, y, cv::FitText(c, cap.Unit, 0, wu, 0, nullptr));
            c.SetFont(dataFont);
            y += th;
            onPage = 0;
        }
        const CData &row = d.Row(k);
        if (row.Image >= 0) {
            const QImage pic = RowPicture(folder, row.Image);
            if (!pic.isNull()) {
                const double rx = ratio(pictureDpiX(pic), prn.DpiX());
                const double ry = ratio(pictureDpiY(pic), printerPpi);
                // The lower of text and picture is centred in the row. With text 120 and picture
                // 106 high the picture moves down 7; in the opposite case it stays at the top and
                // ty shifts the text.
                const int top = th > ih ? y + (th - ih) / 2 : y;
                // The picture stands left of the table, 20 of its own pixels away from it: 125
                // printer pixels at a ratio of 6.25.
                c.StretchDraw(QRect(x0 - int(20 * rx), top, int(pic.width() * rx), int(pic.height() * ry)), pic);
            }
        }
        const int ty = y + (ih > th ? (ih - th) / 2 : 0);
        // One number carries two formats: the quotient by 8 goes with the name, the remainder with
        // the value. 19 gives 2 and 3.
        const int format = int(row.Number);
        const QString name = cv::FitText(c, row.Name, format / 8, wn, 0, &rest);
        c.TextOut(x0, ty, name);
        // What FitText hands back in rest is set against the right edge of the name column.
        if (!rest.isEmpty())
            c.TextOut(x0 + wn - c.TextWidth(rest), ty, rest);
        const QString value = cv::FitText(c, row.Value, 0, wv, format % 8, nullptr);
        c.TextOut(x0 + wn + wv - c.TextWidth(value), ty, value);
        c.TextOut(x0 + wn + wv + 20, ty, cv::FitText(c, row.Unit, 0, wu, 0, nullptr));
        c.SetPen(gray, 1);
        c.Line(x0, y, tableRight, y);
        y += step;
        ++onPage;
        // Asked after a complete row, so a stop never leaves one half drawn.
        if (StopRequested()) {
            stopped = true;
            break;
        }
    }
    if (!stopped) {
        c.SetPen(gray, 1);
        c.Line(x0, y, tableRight, y);
    }
    FinishDocument(stopped);
}

// Can be called more than once: the two flags keep the job from leaving the queue or starting the
// next job twice. Release comes last, after the members have been used.
void TfTermPrnt::FormClose()
{
    if (Printing) {
        // The print loop ends the job; the data stays until it has stopped.
        AbortRequested = true;
        return;
    }
    if (!LeftQueue) {
        RemoveFromQueue();
        LeftQueue = true;
    }
    if (!NoNextJob) {
        PostNext();
        NoNextJob = true;
    }
    data_.reset();
    Release();
}

void TfTermPrnt::Close()
{
    FormClose();
}

void TfTermPrnt::closeEvent(QCloseEvent *event)
{
    // Qt must not close the window by itself; FormClose decides whether the job can end now or has
    // to wait for the print loop.
    event->ignore();
    FormClose();
}

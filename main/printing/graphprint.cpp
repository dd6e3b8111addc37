/*
 * Prints a copied graph view as one page and then hands over to the next print job. Prepare takes
 * the copy and reports the job ready; PrintJob opens the document, lays the copy out through
 * ScaleToPage, draws heading and graph, and closes the form. Printing, a failed start, an abort
 * and a closed window all end in TntFormClose, where NoNextJob decides whether a following job is
 * started.
 */
#include "main/printing/graphprint.h"

#include "main/graphs/graphdraw.h"
#include "main/printing/printer.h"
#include "main/printing/printhost.h"
#include "platform/msgservice.h"

#include <QApplication>
#include <QCloseEvent>
#include <cmath>

namespace {
int nearest(double v)
{
    // With the default rounding mode, halves go to the even neighbour: 2.5 gives 2 and 3.5 gives
    // 4.
    return int(std::nearbyint(v));
}
} // namespace

TfGraphPrnt::TfGraphPrnt(TfPrintManager *owner, TfGraphs *source, const QString &jobName, HWND *windowSlot)
    : TPrintJobForm(owner, windowSlot), source_(source), jobName_(jobName)
{
    setObjectName(QStringLiteral("fGraphPrnt"));
    setWindowTitle(QStringLiteral("Graph Print"));
    resize(402, 14);
}

void TfGraphPrnt::Prepare()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The pointer clears itself when the graph window is destroyed; the job is still reported
    // ready then, with view_ as it was.
    if (source_)
        source_->CopyViewTo(view_);
    PostReady();
    QApplication::restoreOverrideCursor();
}

TGraphView TfGraphPrnt::ScaleToPage(const TGraphView &screen, int pageWidth, int pageHeight, int dpiX, int dpiY,
                                    int header)
{
    TGraphView v = screen;
    const int W0 = screen.Width, H0 = screen.Height;
    const TPlotRect r = screen.PlotRect;
    // Without usable sizes or resolutions the view goes back unscaled and without the heading
    // offset, which avoids dividing by zero.
    if (W0 <= 0 || H0 <= 0 || dpiX <= 0 || dpiY <= 0)
        return v;
    double pw = double(pageWidth) / dpiX;
    double ph = double(pageHeight - header) / dpiY;
    const double aspect = double(W0) / H0;
    // Fits the largest area of the screen's shape, in inches. For an 800 x 600 view on a 4800 x
    // 6400 page at 600 dpi with a 400 pixel heading, 8 x 10 inches are free; 0.8 is below 1.33, so
    // the width rules and the height becomes 6 inches, giving 4800 x 3600 pixels.
    if (ph > 0 && pw / ph >= aspect)
        pw = ph * aspect;
    else
        ph = pw / aspect;
    const double ax = dpiX * pw / W0, ay = dpiY * ph / H0;
    const double f = screen.Font.PixelsPerInch > 0 ? screen.Font.PixelsPerInch : 96;
    // The margins around the plot scale with resolution, not with the picture, so they keep their
    // size relative to the text: at 96 and 600 dpi a left margin of 40 becomes 250.
    const double fx = dpiX / f, fy = dpiY / f;

    v.Width = nearest(W0 * ax);
    v.Height = nearest(H0 * ay);
    v.PlotRect.Left = nearest(r.Left * fx);
    v.PlotRect.Top = nearest(r.Top * fy);
    v.PlotRect.Right = v.Width - nearest((W0 - r.Right) * fx);
    v.PlotRect.Bottom = v.Height - nearest((H0 - r.Bottom) * fy);

    // A plot of no width or height would divide by zero, so its points stay unscaled.
    if (v.Points && r.Right != r.Left && r.Bottom != r.Top) {
        const double sx = double(v.PlotRect.Right - v.PlotRect.Left) / (r.Right - r.Left);
        const double sy = double(v.PlotRect.Bottom - v.PlotRect.Top) / (r.Bottom - r.Top);
        for (QPoint &p : *v.Points)
            p = QPoint(v.PlotRect.Left + nearest((p.x() - r.Left) * sx),
                       v.PlotRect.Bottom - nearest((r.Bottom - p.y()) * sy) + header);
    }
    // The heading is added last because the points above were placed from the unshifted rectangle
    // and already include it; shifting earlier would move them down twice.
    v.Height += header;
    v.PlotRect.Top += header;
    v.PlotRect.Bottom += header;
    return v;
}

void TfGraphPrnt::PrintJob()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    cv::TPrinter &prn = cv::Printer();
    QString error;
    if (!prn.BeginDoc(jobName_, &error)) {
        QApplication::restoreOverrideCursor();
        cv::ShowMessage(cv::MsgKind::Error, QStringLiteral("Unable to print %1: %2").arg(jobName_, error));
        Close();
        return;
    }
    cv::TCanvas &c = prn.Canvas();
    c.SetBrush(Qt::white, cv::TBrushStyle::Solid);
    c.SetFont(view_.Font);
    const int th = c.TextHeight(QStringLiteral("X"));
    // The title starts at 2 * th + 1 in a font of twice the size, so five text heights leave some
    // space below it.
    const int header = 5 * th + 1;
    const TGraphView page = ScaleToPage(view_, prn.PageWidth(), prn.PageHeight(), prn.DpiX(), prn.DpiY(), header);

    // Heading: user name, controller clock, a line across the page.
    c.SetBrushStyle(cv::TBrushStyle::Clear);
    cv::TFontSpec black = view_.Font;
    black.Color = Qt::black;
    c.SetFont(black);
    c.TextOut(0, 0, GetPrintHost().UserName());
    const QString clock = DateTimeTextOf(GetPrintHost().ControllerTime());
    c.TextOut(prn.PageWidth() - c.TextWidth(clock), 0, clock);
    c.SetPen(Qt::black, 1);
    c.Line(0, th + 1, prn.PageWidth(), th + 1);

    // The title at twice the font's size, centred.
    cv::TFontSpec big = view_.Font;
    big.Size *= 2;
    c.SetFont(big);
    c.TextOut((prn.PageWidth() - c.TextWidth(view_.Title)) / 2, 2 * th + 1, view_.Title);

    DrawGraph(c, page, true);
    prn.EndDoc();
    QApplication::restoreOverrideCursor();
    Close();
}

void TfGraphPrnt::AbortJob()
{
    // Must be set before closing, or TntFormClose would start the next job.
    NoNextJob = true;
    Close();
}

void TfGraphPrnt::TntFormClose()
{
    view_.Points.reset();
    RemoveFromQueue();
    if (!NoNextJob) {
        PostNext();
        // Keeps a second close from posting the next job again.
        NoNextJob = true;
    }
    Release();
}

void TfGraphPrnt::Close()
{
    TntFormClose();
}

void TfGraphPrnt::closeEvent(QCloseEvent *event)
{
    // Qt must not close the window itself; the form's end goes through Release.
    event->ignore();
    TntFormClose();
}

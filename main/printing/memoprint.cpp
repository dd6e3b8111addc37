#include "main/printing/memoprint.h"

#include "main/graphs/graphdraw.h"
#include "main/printing/printer.h"
#include "main/printing/printhost.h"
#include "main/printing/printroutines.h"
#include "platform/rtf.h"
#include "platform/ansi.h"
#include "platform/msgservice.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

QStringList LoadTextLines(const QByteArray &bytes)
{
    // Read as the terminal's notes reader reads them, so a notes file prints
    // what the notes show.
    QString text = cv::DecodePlainText(bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    if (text.endsWith(u'\n'))
        text.chop(1);
    if (text.isEmpty())
        return {};
    return text.split(u'\n');
}

TfMemoPrint::TfMemoPrint(TfPrintManager *owner, const QString &fileName, HWND *windowSlot)
    : TPagedPrintJob(owner, windowSlot), fileName_(fileName)
{
    setObjectName(QStringLiteral("fMemoPrint"));
    resize(355, 238);
    // Case-sensitive, as the notes are written: ".RTF" is read as plain text.
    RichText = QFileInfo(fileName).suffix() == QStringLiteral("rtf");
}

int TfMemoPrint::LinesPerPage(int pageHeight, int lineHeight)
{
    if (lineHeight <= 0)
        return 1;
    return std::max(1, (pageHeight - 2 * lineHeight) / lineHeight);
}

QStringList TfMemoPrint::WrapParagraph(const QString &paragraph, int width,
                                       const std::function<int(const QString &)> &measure)
{
    if (paragraph.isEmpty() || width <= 0)
        return {paragraph};
    QStringList out;
    // The paragraph is walked by an index: each line copies only itself, so
    // a long paragraph costs time in proportion to its length.
    const int total = int(paragraph.size());
    int pos = 0;
    while (pos < total) {
        // The longest start of the rest that fits (at least one character),
        // found by doubling and then halving, so only about a line's worth of
        // text is measured at a time.
        const int size = total - pos;
        auto fitsIn = [&](int n) { return measure(paragraph.mid(pos, n)) <= width; };
        int fits = 1;
        int next = 2;
        while (fits < size && fitsIn(std::min(next, size))) {
            fits = std::min(next, size);
            next *= 2;
        }
        if (fits == size) {
            out << paragraph.mid(pos);
            break;
        }
        int lo = fits, hi = std::min(next, size) - 1;
        while (lo < hi) {
            const int mid = (lo + hi + 1) / 2;
            if (fitsIn(mid))
                lo = mid;
            else
                hi = mid - 1;
        }
        int cut = pos + lo;
        // Break after the last blank inside the part that fits, when there
        // is one; blanks right after it go with this line.
        if (!paragraph.at(cut).isSpace()) {
            int blank = cut - 1;
            while (blank > pos && !paragraph.at(blank).isSpace())
                --blank;
            if (blank > pos)
                cut = blank + 1;
        }
        while (cut < total && paragraph.at(cut).isSpace())
            ++cut;
        if (cut == total) {
            out << paragraph.mid(pos);
            break;
        }
        out << paragraph.mid(pos, cut - pos);
        pos = cut;
    }
    return out;
}

void TfMemoPrint::Prepare()
{
    memoLines_.clear();
    richLines_.clear();
    QFile f(fileName_);
    if (f.exists() && f.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = f.readAll();
        if (f.error() == QFileDevice::NoError) {
            // The notes of a page never saved are rich text under the name
            // "Default<n>.upf".
            if (!RichText && QFileInfo(fileName_).suffix() == QStringLiteral("upf") && cv::LooksLikeRtf(bytes))
                RichText = true;
            if (RichText)
                richLines_ = cv::RtfToPlainLines(bytes);
            else
                memoLines_ = LoadTextLines(bytes);
        }
    }
    PostReady();
}

void TfMemoPrint::PrintJob()
{
    cv::TPrinter &prn = cv::Printer();
    QString error;
    if (!prn.BeginDoc(QFileInfo(fileName_).fileName(), &error)) {
        cv::ShowMessage(cv::MsgKind::Error, QStringLiteral("Unable to print %1: %2").arg(fileName_, error));
        Close();
        return;
    }
    Printing = true;
    cv::TCanvas &c = prn.Canvas();
    cv::SetDefaultPrinterFont(c);
    const int lh = c.Font().PixelHeight();
    const int n = LinesPerPage(prn.PageHeight(), lh);
    QStringList lines;
    if (RichText) {
        // Wrapped at the page, in the font they print in.
        const auto measure = [&c](const QString &s) { return c.TextWidth(s); };
        for (const QString &paragraph : Lines())
            lines << WrapParagraph(paragraph, prn.PageWidth(), measure);
    } else {
        lines = Lines();
    }
    const int count = int(lines.size());
    const int pages = count / n + (count % n ? 1 : 0);
    const QString date = DateTimeTextOf(GetPrintHost().ControllerTime());
    const QString title = cv::HeadingTitle(fileName_, GetPrintHost().UserName());

    int page = 1;
    auto heading = [&] {
        cv::SetDefaultPrinterFont(c);
        cv::DrawPageHeading(c, prn.PageWidth(), date, title, cv::PageText(page, pages));
    };
    heading();
    int onPage = 0;
    bool stopped = false;
    for (int i = 0; i < count; ++i) {
        if (onPage == n) {
            prn.NewPage();
            ++page;
            heading();
            onPage = 0;
        }
        ++onPage;
        c.TextOut(0, 2 * lh + (onPage - 1) * lh, lines[i]);
        if (StopRequested()) {
            stopped = true;
            break;
        }
    }
    FinishDocument(stopped);
}

void TfMemoPrint::TntFormClose()
{
    if (Printing) {
        if (!AbortRequested &&
            cv::ShowMessage(cv::MsgKind::Confirmation, QStringLiteral("Aborting Printjob?"), cv::Btn::Yes | cv::Btn::No,
                            0, QStringLiteral("Confirmation")) == cv::Btn::Yes)
            AbortRequested = true;
        return;
    }
    if (!LeftQueue) {
        RemoveFromQueue();
        LeftQueue = true;
    }
    if (!NoNextJob) {
        PostNext();
        NoNextJob = true; // once
    }
    Release();
}

void TfMemoPrint::Close()
{
    TntFormClose();
}

void TfMemoPrint::closeEvent(QCloseEvent *event)
{
    event->ignore();
    TntFormClose();
}

/*
 * Prints a user page in two phases that share one record list and one cursor. Prepare loads the
 * file and sends the first value request; after that each reply stores its value and sends the
 * next request, until the job reports itself ready. PrintJob then scales the cells to printer
 * pixels, cuts the page into areas and runs a small state machine that draws one area per printed
 * page. Layout must follow BeginDoc, because it needs the printer's resolution and line height.
 * Closing goes through TntFormClose, which tears the job down, or while printing only sets the
 * abort flag.
 */
#include "main/printing/pageprint.h"

#include "main/graphs/graphdraw.h"
#include "main/link/rwstack.h"
#include "main/printing/printer.h"
#include "main/printing/printroutines.h"
#include "main/userpages/formulas.h"
#include "main/userpages/livevalues.h"
#include "main/userpages/pagehost.h"
#include "platform/ansi.h"
#include "platform/localefmt.h"
#include "platform/msgservice.h"
#include "platform/usermessages.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <cmath>

namespace pageprint {

// The product is formed in 64 bits so that a large coordinate cannot overflow before the division.
// From 96 to 600 pixels per inch, 100 becomes 625 and 10 becomes 62. Without a usable screen
// resolution the value passes through unscaled.
int ScreenToPrinter(int v, int printerPpi, int screenPpi)
{
    if (screenPpi <= 0)
        return v;
    return int(int64_t(v) * printerPpi / screenPpi);
}

// Each edge is scaled by itself, not as position plus width, so cells that share an edge on the
// screen still share it on paper. EdgeRect's right and bottom lie just outside the cell while
// QRect's corners lie inside it, hence the minus 1: edges 10 and 90 at 96 to 600 give 62 to 561.
QRect ScaleRect(const EdgeRect &r, int dx, int dy, int pp, int sp)
{
    const int l = ScreenToPrinter(r.left, pp, sp) + dx;
    const int t = ScreenToPrinter(r.top, pp, sp) + dy;
    const int rr = ScreenToPrinter(r.right, pp, sp) + dx;
    const int b = ScreenToPrinter(r.bottom, pp, sp) + dy;
    return QRect(QPoint(l, t), QPoint(rr - 1, b - 1));
}

// The left bit wins over the centre bit, and with neither set the text goes right. In a rectangle
// 100 wide starting at 0, a text 30 wide starts at 0, 35 or 70. A text wider than the rectangle
// starts left of it when centred or right-aligned.
int AlignedX(const QRect &r, uint8_t alignment, int width)
{
    const int rw = r.width();
    if (alignment & alLeftBit)
        return r.left();
    if (alignment & alCentreBit)
        return r.left() + (rw - width) / 2;
    return r.left() + rw - width;
}

// Fills bands greedily and never splits a column or row; one larger than the page gets an
// oversized band of its own. Example at equal resolutions with a page of 250 by 250: three columns
// of 99 count 100 each and give bands 0 to 199 and 200 to 299. Three rows of 99 after an offset of
// 50 fill 250 with the first two, so the row bands are 0 to 249 and 250 to 349.
std::vector<PrintArea> Paginate(const std::vector<int> &widths, const std::vector<int> &heights, int pageW,
                                int usableH, int firstRowOffset, int pp, int sp)
{
    std::vector<PrintArea> areas;
    int left = 0, band = 0;
    auto addColumn = [&](int w) {
        PrintArea a;
        a.Left = left;
        a.Right = left + w - 1;
        a.ColumnBand = ++band;
        a.RowBand = 1;
        areas.push_back(a);
        left += w;
    };
    int acc = 0;
    for (int w : widths) {
        const int w2 = ScreenToPrinter(w + 1, pp, sp);
        if (acc + w2 > pageW) {
            // Nothing is gathered yet when the very first column is already too wide; the test
            // keeps an empty band from being added.
            if (acc > 0)
                addColumn(acc);
            acc = w2;
        } else {
            acc += w2;
        }
    }
    if (acc > 0)
        addColumn(acc);
    // Taken once the columns are complete and before any row is added: it is the number of areas
    // that each row band repeats.
    const size_t perRow = areas.size();
    int rowBand = 0;
    auto addRow = [&](int h) {
        ++rowBand;
        // The column pass already created the areas of the first row band, so only their height is
        // filled in.
        if (rowBand == 1) {
            for (PrintArea &a : areas)
                a.Bottom = h - 1;
            return;
        }
        // The last perRow entries are the row band above. Each is copied by value before
        // push_back, which may move the vector's storage, and the copy's old Bottom gives the new
        // Top.
        const size_t from = areas.size() - perRow;
        for (size_t i = 0; i < perRow; ++i) {
            PrintArea a = areas[from + i];
            a.RowBand = rowBand;
            a.Top = a.Bottom + 1;
            a.Bottom = a.Top + h - 1;
            areas.push_back(a);
        }
    };
    // The first row band also holds the header text and a blank line, so that height is used up
    // before the first row.
    acc = firstRowOffset;
    for (int h : heights) {
        const int h2 = ScreenToPrinter(h + 1, pp, sp);
        if (acc + h2 > usableH) {
            if (acc > 0)
                addRow(acc);
            acc = h2;
        } else {
            acc += h2;
        }
    }
    if (acc > 0)
        addRow(acc);
    return areas;
}

} // namespace pageprint

namespace {

// Replaces font data that cannot be used: an empty name becomes Arial, a size outside 1 to 499
// becomes 8 and a negative colour becomes black. Other colours hold red in the lowest byte, so
// 0x0000FF is red.
cv::TFontSpec SpecOf(const TFontRec &rec, int ppi)
{
    cv::TFontSpec f;
    f.Name = rec.Name.Length() > 0 ? cv::fromAnsi(SmallToAnsi(rec.Name)) : QStringLiteral("Arial");
    f.Size = rec.Size > 0 && rec.Size < 500 ? rec.Size : 8;
    f.Bold = rec.Style & fsBold;
    f.Italic = rec.Style & fsItalic;
    f.Underline = rec.Style & fsUnderline;
    f.StrikeOut = rec.Style & fsStrikeOut;
    f.FixedPitch = rec.Pitch == 2;
    f.Color = rec.Color < 0 ? QColor(Qt::black)
                            : QColor(rec.Color & 0xFF, (rec.Color >> 8) & 0xFF, (rec.Color >> 16) & 0xFF);
    f.PixelsPerInch = ppi;
    return f;
}

// A value cell's text in its shown form ("number#zeros").
QString DisplayValue(const QString &text)
{
    // A text with '#' is already in shown form and must not be formatted a second time.
    return text.contains(QLatin1Char('#')) ? text : FormatValueText(text, cv::DecimalSeparator());
}

// Value and decimals of a shown value text.
bool ValueOf(const QString &shown, double &value, int &decimals)
{
    // Only the part before '#' counts: with a point as separator, "12.5#0" gives 12.5 and one
    // decimal. Decimals is set even when the number cannot be parsed, so callers test the result
    // first.
    const QString t = shown.left(shown.indexOf(QLatin1Char('#')) < 0 ? shown.size() : shown.indexOf(QLatin1Char('#')));
    const qsizetype sep = t.indexOf(cv::DecimalSeparator());
    decimals = sep < 0 ? 0 : int(t.size() - sep - 1);
    return cv::TryParseFloat(t, value);
}

} // namespace

TfPrintPrnt::TfPrintPrnt(TfPrintManager *owner, const QString &pageFile, HWND *windowSlot)
    : TPagedPrintJob(owner, windowSlot), PageFile(pageFile)
{
    setObjectName(QStringLiteral("fPrintPrnt"));
    setWindowTitle(QStringLiteral("Prepare Print-Job"));
    setWindowFlags(Qt::Window | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    auto *lay = new QVBoxLayout(this);
    Info = new QLabel(this);
    Info->setObjectName(QStringLiteral("Info"));
    Info->setFrameShape(QFrame::Panel);
    Info->setFrameShadow(QFrame::Sunken);
    Info->setMinimumWidth(420);
    Info->setWordWrap(true);
    lay->addWidget(Info);
    CancelBtn = new QPushButton(QStringLiteral("&Abort"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    lay->addWidget(CancelBtn, 0, Qt::AlignHCenter);
    connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });
    // Without a primary screen the default of 96 stays. The lower bound of 1 keeps the resolution
    // valid as a divisor.
    if (QGuiApplication::primaryScreen())
        screenPpi_ = std::max(1, int(std::lround(QGuiApplication::primaryScreen()->logicalDotsPerInchY())));
}

TfPrintPrnt::~TfPrintPrnt() = default;

TPrintJobForm *MakeUserPageJob(TfPrintManager *owner, const QString &file, HWND *windowSlot)
{
    return new TfPrintPrnt(owner, file, windowSlot);
}

LRESULT TfPrintPrnt::WndProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == UM_TEXTPRINTREPLY)
        return OnTextPrintReply(wParam, lParam);
    return 0; // UM_DATAREADREPLY and the rest: nothing
}

// False means that a message was shown and the job must close. True does not promise any records:
// a file that cannot be opened leaves the list empty, which Prepare treats as a silent close.
bool TfPrintPrnt::LoadFile()
{
    Info->setText(QStringLiteral("Load UserPage-File : ") + PageFile + QStringLiteral(" ....."));
    if (!QFileInfo(PageFile).isFile()) {
        cv::ShowMessage(cv::MsgKind::Information, QStringLiteral("No UserPage-File found."), cv::Btn::Ok, 0,
                        QStringLiteral("Information"));
        return false;
    }
    QFile f(PageFile);
    if (!f.open(QIODevice::ReadOnly))
        return true; // the list stays empty: closed without a message
    // Page files are small; anything far larger is no page.
    const QByteArray bytes = f.read(64 * 1024 * 1024);
    if (f.error() != QFileDevice::NoError) {
        cv::ShowMessage(cv::MsgKind::Error, QStringLiteral("Error in UserPage-File"), cv::Btn::Ok, 0,
                        QStringLiteral("Error"));
        return false;
    }
    const upf::DecodeResult d = upf::Decode(bytes);
    // A file cut short (or far too large to be a page) is the same read
    // error the editor shows when it opens one: the page is not printed in
    // part as if it were whole.
    if (d.truncated || bytes.size() >= 64 * 1024 * 1024) {
        cv::ShowMessage(cv::MsgKind::Error, QStringLiteral("Error in UserPage-File"), cv::Btn::Ok, 0,
                        QStringLiteral("Error"));
        return false;
    }
    // Flattens the decoded variants into PageRecord, keeping the file's order, on which the later
    // steps rely. Other record kinds are dropped here, so NextValueCell does not take them for
    // errors.
    for (const upf::Record &rec : d.records) {
        PageRecord r;
        if (auto *h = std::get_if<upf::HeaderRec>(&rec)) {
            r.tag = upf::TagHeader;
            r.header = *h;
        } else if (auto *s = std::get_if<upf::SizesRec>(&rec)) {
            r.tag = s->Rows ? upf::TagRowHeights : upf::TagColWidths;
            r.sizes = *s;
        } else if (auto *c = std::get_if<upf::CellRec>(&rec)) {
            r.tag = upf::TagCell;
            r.cell = *c;
        } else {
            continue;
        }
        records_.push_back(std::move(r));
    }
    return true;
}

// Only shows the message. Ending the job is left to the caller, since Prepare and CollectValues
// close at once while PrintJob lets the user choose.
void TfPrintPrnt::ReportFileError()
{
    cv::ShowMessage(cv::MsgKind::Information,
                    QStringLiteral("Error in UserPage-File.") + QLatin1Char('\n') +
                        QStringLiteral("Printjob will be terminated."),
                    cv::Btn::Ok, 0, QStringLiteral("Information"));
}

void TfPrintPrnt::Prepare()
{
    cv::TRWStack *queue = GetUserPageHost().TextPrintStack();
    // Requests still queued for this window are dropped before new ones are sent.
    if (queue)
        queue->CancelWindow(Handle());
    if (!LoadFile()) {
        Close();
        return;
    }
    if (records_.empty()) {
        Close();
        return;
    }
    if (records_.front().tag != upf::TagHeader) {
        ReportFileError();
        Close();
        return;
    }
    // Points at the header, not the first cell, because NextValueCell advances before it looks.
    cursor_ = 0;
    CollectValues();
}

// Returns as soon as one request is out; OnTextPrintReply calls it again to go on, so only one
// request is pending at a time. Without a queue the loop does not wait and marks the remaining
// value cells one after the other.
bool TfPrintPrnt::CollectValues()
{
    bool fileError = false;
    while (NextValueCell(fileError)) {
        if (RequestValue())
            return true;
        // No session: the value cannot be read, and the value of the last
        // save is not printed as if it were current.
        MarkNotRead(records_[cursor_]);
    }
    if (fileError) {
        ReportFileError();
        Close();
        return false;
    }
    FinishCollecting();
    return false;
}

// As a text cell the dots print like any other text, and a formula that refers to the cell finds
// no number and fails.
void TfPrintPrnt::MarkNotRead(PageRecord &r)
{
    r.cell.Status.Kind = ckText;
    r.cell.Text = QStringLiteral("...");
}

bool TfPrintPrnt::NextValueCell(bool &fileError)
{
    fileError = false;
    // Size records may stand between cells, but a second header is a file error. At the end the
    // cursor equals the record count, a state in which OnTextPrintReply accepts nothing.
    for (++cursor_; cursor_ < records_.size(); ++cursor_) {
        const PageRecord &r = records_[cursor_];
        if (r.tag == upf::TagRowHeights || r.tag == upf::TagColWidths)
            continue;
        if (r.tag != upf::TagCell) {
            fileError = true;
            return false;
        }
        if (r.cell.Status.Source == csController)
            return true;
    }
    return false;
}

bool TfPrintPrnt::RequestValue()
{
    const TCellStatus &st = records_[cursor_].cell.Status;
    cv::TRWStack *queue = GetUserPageHost().TextPrintStack();
    if (!queue)
        return false;
    Info->setText(QString::asprintf("Collecting data : %2.2d.%2.2d-%2.2d.%2.2d .....", st.Department, st.SubDepartment,
                                    st.Page, st.Line));
    cv::CVTxString request;
    BuildValueRequest(st, request);
    // Each request has its own run id: a late reply of another is refused.
    ++runId_;
    queue->Submit(request, ValueRequestOptions(st), runId_, Handle());
    return true;
}

LRESULT TfPrintPrnt::OnTextPrintReply(WPARAM runId, LPARAM lParam)
{
    const cv::CVRxString *reply = cv::ReplyOf(lParam);
    // The cursor still names the cell the request was made for, so a reply may be stored only if
    // it carries the current run id. A reply after collecting has ended or the job has closed is
    // refused by ValuesCollected.
    if (ValuesCollected || !reply || !cv::IsCurrentRun(runId, runId_) || cursor_ >= records_.size())
        return 0;
    PageRecord &r = records_[cursor_];
    QString text = r.cell.Text;
    DecodeValueReply(*reply, r.cell.Status, text, GetUserPageHost().VarTextLeft());
    // A status still waiting after decoding means the reply brought no value, so the cell is
    // settled here instead of being asked again.
    if (r.cell.Status.Kind == ckWaiting)
        MarkNotRead(r);
    else if (r.cell.Status.Kind == ckValue)
        r.cell.Text = FormatValueText(text, cv::DecimalSeparator());
    else
        r.cell.Text = text;
    // 1 when the next request went out from here.
    return CollectValues() ? 1 : 0;
}

void TfPrintPrnt::FinishCollecting()
{
    if (cv::TRWStack *queue = GetUserPageHost().TextPrintStack())
        queue->CancelWindow(Handle());
    // Set before the job reports ready, so that no late reply can change a cell from here on.
    ValuesCollected = true;
    Info->setText(QStringLiteral("In Queue ....."));
    PostReady();
}

// Needs the header record before the cells, since it supplies the offsets; Prepare has checked
// that it comes first. Also sets headerH_, which PrintJob passes on to BuildAreas.
void TfPrintPrnt::PlaceCells(int lineH, int usableH)
{
    int dx = 0, dy = 0;
    headerH_ = 0;
    for (PageRecord &r : records_) {
        if (r.tag == upf::TagHeader) {
            headerH_ = pageprint::ScreenToPrinter(r.header.EditHeight, printerPpi_, screenPpi_);
            dx = pageprint::ScreenToPrinter(-r.header.CellLeft, printerPpi_, screenPpi_);
            // Moves the first cell row to just below the header text and one blank line. With a
            // line of 100, and EditHeight and CellTop both 48 at 96 to 600, this is -300 + 300 +
            // 100 = 100.
            dy = std::min(pageprint::ScreenToPrinter(-r.header.CellTop, printerPpi_, screenPpi_) + headerH_ + lineH,
                          usableH);
        } else if (r.tag == upf::TagCell) {
            r.rect = pageprint::ScaleRect(r.cell.TextRect, dx, dy, printerPpi_, screenPpi_);
        }
    }
}

// Expects a run of width records followed directly by a run of height records, and joins each run
// into one list. False tells PrintJob to report a file error; areas_ then holds what could be
// formed: nothing without widths, a single row band without heights, or all areas when only the
// cells are absent.
bool TfPrintPrnt::BuildAreas(int pageW, int usableH, int firstRowOffset)
{
    areas_.clear();
    size_t i = 0;
    while (i < records_.size() && records_[i].tag != upf::TagColWidths)
        ++i;
    if (i == records_.size())
        return false;
    std::vector<int> widths, heights;
    for (; i < records_.size() && records_[i].tag == upf::TagColWidths; ++i)
        widths.insert(widths.end(), records_[i].sizes.Sizes.begin(), records_[i].sizes.Sizes.end());
    if (i == records_.size() || records_[i].tag != upf::TagRowHeights) {
        areas_ = pageprint::Paginate(widths, {}, pageW, usableH, firstRowOffset, printerPpi_, screenPpi_);
        return false;
    }
    for (; i < records_.size() && records_[i].tag == upf::TagRowHeights; ++i)
        heights.insert(heights.end(), records_[i].sizes.Sizes.begin(), records_[i].sizes.Sizes.end());
    areas_ = pageprint::Paginate(widths, heights, pageW, usableH, firstRowOffset, printerPpi_, screenPpi_);
    // A page without cell records.
    return i < records_.size();
}

void TfPrintPrnt::PrintJob()
{
    Info->setText(QStringLiteral("Printing ....."));
    cv::TPrinter &prn = cv::Printer();
    QString error;
    // Printing is still false here, so Close ends the job instead of asking whether to abort.
    if (!prn.BeginDoc(QFileInfo(PageFile).fileName(), &error)) {
        cv::ShowMessage(cv::MsgKind::Error, QStringLiteral("Unable to print %1: %2").arg(PageFile, error));
        Close();
        return;
    }
    Printing = true;
    cv::TCanvas &c = prn.Canvas();
    printerPpi_ = prn.DpiY();
    // The font must be set before its height is read, as all vertical positions are built on
    // lineH_.
    cv::SetDefaultPrinterFont(c);
    lineH_ = c.Font().PixelHeight();
    // Two lines at the top belong to the page heading. Drawing adds the same two lines back, so
    // 6600 pixels with a line of 100 leave 6400 for content.
    usableH_ = prn.PageHeight() - 2 * lineH_;
    pageW_ = prn.PageWidth();
    PlaceCells(lineH_, usableH_);
    // PlaceCells must run first because it computes headerH_.
    if (!BuildAreas(pageW_, usableH_, headerH_ + lineH_)) {
        ReportFileError();
        TntFormClose(); // asks whether to abort; No prints the areas formed so far
    }
    bool more = !AbortRequested && NextPage();
    while (more) {
        // The first row band runs 0, 2, 1, 3 and later ones 0, 1, 3, leaving out 1 when no
        // background is wanted. The header comes before the background because its record names
        // the picture file.
        switch (state_) {
        case 0: StepHeading(); break;
        case 1: StepBackground(); break;
        case 2: StepHeader(); break;
        default: StepNextCell(); break;
        }
        if (StopRequested())
            break;
        more = area_ < int(areas_.size());
    }
    // Reached on every path after a successful BeginDoc, even with no areas, so the document is
    // always ended.
    FinishDocument(AbortRequested || QCoreApplication::closingDown());
}

// The first call moves from -1 to area 0 without NewPage, since BeginDoc has already opened a
// page. Later calls open one only while an area is left, which avoids a blank last page. The
// cursor goes back to 0 because each page searches all records for its own cells.
bool TfPrintPrnt::NextPage()
{
    if (area_ < 0) {
        area_ = 0;
        cv::SetDefaultPrinterFont(cv::Printer().Canvas());
        // Read once, so every page of the job carries the same time.
        dateText_ = DateTimeTextOf(GetUserPageHost().ControllerTime());
    } else {
        ++area_;
        if (area_ < int(areas_.size()))
            cv::Printer().NewPage();
    }
    cursor_ = 0;
    state_ = 0;
    return area_ < int(areas_.size());
}

void TfPrintPrnt::StepHeading()
{
    cv::TCanvas &c = cv::Printer().Canvas();
    const PrintArea &a = areas_[size_t(area_)];
    cv::SetDefaultPrinterFont(c);
    // Row band first, then column band: "Page: 2.1" is the second page down in the first column of
    // pages.
    const QString page = QString::asprintf("Page: %d.%d", a.RowBand, a.ColumnBand);
    const QString title = cv::HeadingTitle(PageFile, GetUserPageHost().UserName());
    cv::DrawPageHeading(c, pageW_, dateText_, title, page);
    const bool back = GetUserPageHost().PrintBackground();
    state_ = a.RowBand == 1 ? 2 : back ? 1 : 3;
}

void TfPrintPrnt::StepHeader()
{
    const bool back = GetUserPageHost().PrintBackground();
    // Set before the early returns below, so that the state machine moves on from each of them.
    state_ = back ? 1 : 3;
    while (cursor_ < records_.size() && records_[cursor_].tag != upf::TagHeader)
        ++cursor_;
    if (cursor_ >= records_.size()) {
        // The search ran to the end; without this reset StepNextCell would find no cells.
        cursor_ = 0;
        return;
    }
    const upf::HeaderRec &h = records_[cursor_].header;
    if (h.Text == NoHeaderMarker())
        return;
    BackgroundFile = h.Background;
    cv::TCanvas &c = cv::Printer().Canvas();
    c.SetFont(SpecOf(h.Font, printerPpi_));
    c.SetBrush(Qt::white);
    const PrintArea &a = areas_[size_t(area_)];
    const QRect clip(QPoint(0, 2 * lineH_), QPoint(pageW_ - 1, 2 * lineH_ + headerH_ - 1));
    // Each further column band starts the text one page width further left, so a long header
    // continues across the pages: at a width of 4800, band 3 starts at -9600. The clip rectangle
    // cuts off the rest.
    c.TextRect(clip, (1 - a.ColumnBand) * pageW_, 2 * lineH_, h.Text, true);
}

void TfPrintPrnt::StepBackground()
{
    state_ = 3;
    picture_ = QImage();
    if (!BackgroundFile.isEmpty() && QFileInfo(BackgroundFile).isFile()) {
        QImageReader reader(BackgroundFile);
        // The limit is static in Qt, so it stays in force for later image readers in the program
        // too.
        reader.setAllocationLimit(256); // megabytes: a hostile picture cannot exhaust memory
        picture_ = reader.read().convertToFormat(QImage::Format_RGB888);
    }
    if (picture_.isNull())
        return;
    const PrintArea &a = areas_[size_t(area_)];
    // Converts dots per metre to dots per inch, 3780 being about 96. A picture without a stored
    // resolution counts as 96.
    auto dpi = [](int dpm) { return dpm > 0 ? double(dpm) * 0.0254 : 96.0; };
    const double bx = dpi(picture_.dotsPerMeterX()), by = dpi(picture_.dotsPerMeterY());
    const double px = cv::Printer().DpiX(), py = cv::Printer().DpiY();
    const float fx = float(std::max(bx, px) / std::min(bx, px));
    const float fy = float(std::max(by, py) / std::min(by, py));
    // The picture is placed relative to the whole laid-out page, so on later areas its origin lies
    // off the paper to the left or above.
    const int left = -a.Left;
    const int top = 3 * lineH_ + headerH_ - a.Top;
    const int right = std::min(left + int(picture_.width() * fx + 0.5f), pageW_);
    const int bottom = std::min(top + int(picture_.height() * fy + 0.5f), usableH_);
    // The picture ends before this area begins.
    if (right <= left || bottom <= top)
        return;
    // Goes back from the clipped target to picture pixels, so the scale stays the same when the
    // page edge cuts the picture. At a factor of 6.25 a target 9600 wide takes 1536 source pixels.
    const int sw = int((right - left) / fx + 0.5f), sh = int((bottom - top) / fy + 0.5f);
    const QImage part = picture_.copy(0, 0, sw, sh);
    cv::Printer().Canvas().StretchDraw(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)), part);
}

void TfPrintPrnt::StepNextCell()
{
    const PrintArea &a = areas_[size_t(area_)];
    for (; cursor_ < records_.size(); ++cursor_) {
        PageRecord &r = records_[cursor_];
        if (r.tag != upf::TagCell)
            continue;
        const QPoint tl = r.rect.topLeft();
        // The top left corner alone decides which area a cell belongs to. A cell that reaches over
        // the page edge is cut off below, not continued on the next page.
        if (!(a.Left <= tl.x() && tl.x() < a.Right && a.Top <= tl.y() && tl.y() < a.Bottom))
            continue;
        QRect rc = r.rect.translated(-a.Left, -a.Top);
        rc.setRight(std::min(rc.right(), pageW_ - 1));
        rc.setBottom(std::min(rc.bottom(), usableH_ - 1));
        TCellStatus &st = r.cell.Status;
        switch (st.Kind) {
        case ckText: DrawTextCell(r.cell.Text, st.Alignment, 0, 2 * lineH_, st.Font, rc); break;
        case ckValue: DrawValueCell(DisplayValue(r.cell.Text), st.Alignment, 0, 2 * lineH_, st.Font, rc); break;
        // Formulas are worked out only now, when the value cells they refer to have been settled.
        case ckFormula: {
            QString value;
            if (EvaluateFormula(st.Formula, 1, value)) {
                r.cell.Text = FormatValueText(value, cv::DecimalSeparator());
                DrawValueCell(r.cell.Text, alRightBit, 0, 2 * lineH_, st.Font, rc);
            } else {
                // A failed formula prints nothing, and a formula evaluated later that refers to it
                // fails at once.
                st.Kind = ckWaiting;
            }
            break;
        }
        default: break;
        }
        // The break skips the loop's own increment; without this the same cell would be drawn for
        // ever.
        ++cursor_;
        break; // at most one cell per step
    }
    // Also true right after the last record was drawn, so the page turns within the same step.
    // PrintJob notices the end through area_.
    if (cursor_ >= records_.size())
        NextPage();
}

void TfPrintPrnt::SetCellFont(const TFontRec &font)
{
    cv::TCanvas &c = cv::Printer().Canvas();
    c.SetFont(SpecOf(font, printerPpi_));
    // A clear brush leaves the background picture visible around the letters.
    c.SetBrushStyle(cv::TBrushStyle::Clear);
}

void TfPrintPrnt::DrawTextCell(const QString &text, uint8_t alignment, int hoff, int voff, const TFontRec &font,
                               QRect r)
{
    // The font must be set before the text is measured for its alignment.
    SetCellFont(font);
    cv::TCanvas &c = cv::Printer().Canvas();
    r.translate(hoff, voff);
    c.TextRect(r, pageprint::AlignedX(r, alignment, c.TextWidth(text)), r.top(), text);
}

void TfPrintPrnt::DrawValueCell(const QString &text, uint8_t alignment, int hoff, int voff, const TFontRec &font,
                                QRect r)
{
    SetCellFont(font);
    cv::TCanvas &c = cv::Printer().Canvas();
    r.translate(hoff, voff);
    const qsizetype hash = text.indexOf(QLatin1Char('#'));
    const QString shown = hash < 0 ? text : text.left(hash);
    // The width includes the zeros after '#', though they are not drawn. "12.5#0" therefore takes
    // the room of "12.50", and decimal separators line up in a right-aligned column if the digits
    // are equally wide.
    const int width = c.TextWidth(text) - c.TextWidth(QStringLiteral("#"));
    uint8_t align = alignment;
    // A number too wide for its cell starts at the left edge, so that its leading digits stay
    // visible.
    if ((align & alRightBit) && width > r.width())
        align = alLeftBit;
    c.TextRect(r, pageprint::AlignedX(r, align, width), r.top(), shown);
}

// Fails as a whole when one operand is absent, waiting or not a number. The result takes the
// largest number of decimals among the operands, and division at least 2, so 10 / 4 can show as
// 2.50. Only the cell records are read, none is changed.
bool TfPrintPrnt::EvaluateFormula(const TFormulaRec &f, int nesting, QString &valueText) const
{
    double v = 0;
    int d = 0;
    switch (f.Operator) {
    case '*': v = 1; break;
    case '/': v = 1; d = 2; break;
    case '+':
    case '-': break;
    default: return false; // no operator the formulas know
    }
    int counter = nesting;
    // Count comes from the file and is limited so that it cannot index past Refs.
    const int n = std::clamp<int32_t>(f.Count, 0, TFormulaRec::MaxRefs);
    for (int i = 0; i < n; ++i) {
        const TFormulaRef &ref = f.Refs[size_t(i)];
        const PageRecord *op = nullptr;
        for (const PageRecord &r : records_)
            if (r.tag == upf::TagCell && r.cell.Row == ref.Row && r.cell.Column == ref.Column) {
                op = &r;
                break;
            }
        if (!op)
            return false;
        double x = 0;
        int dx = 0;
        const TCellStatus &st = op->cell.Status;
        if (st.Kind == ckWaiting) {
            return false;
        } else if (st.Kind == ckValue) {
            if (!ValueOf(DisplayValue(op->cell.Text), x, dx))
                return false;
        } else if (st.Kind == ckFormula) {
            // Bounds both the depth and the number of formula operands, so a
            // cycle of formulas ends.
            ++counter;
            // A formula that refers to itself starts at 1, adds one per level and fails at 30, and
            // that failure passes up through all levels.
            if (counter >= 30)
                return false;
            QString inner;
            if (!EvaluateFormula(st.Formula, counter, inner))
                return false;
            // The number and its decimals are taken from the inner result as it would be shown.
            if (!ValueOf(FormatValueText(inner, cv::DecimalSeparator()), x, dx))
                return false;
        } else {
            const QString &t = op->cell.Text;
            const qsizetype sep = t.indexOf(cv::DecimalSeparator());
            dx = sep < 0 ? 0 : int(t.size() - sep - 1);
            if (!cv::TryParseFloat(t, x))
                return false;
        }
        // For '-' and '/' the first operand is the starting value: 10, 3, 2 gives 5 with '-'. A
        // zero divisor leaves the value as it is.
        switch (f.Operator) {
        case '*': v *= x; break;
        case '-': v = i == 0 ? x : v - x; break;
        case '/':
            if (i == 0)
                v = x;
            else if (x != 0)
                v /= x;
            break;
        default: v += x; break;
        }
        d = std::max(d, dx);
    }
    return EncodeFormulaResult(v, d, GetUserPageHost().VarTextLeft(), valueText);
}

// Serves the button, the window's close box and the program alike. While printing it must not free
// anything, because PrintJob is still using the records further up the call stack; the flag makes
// its loop stop.
void TfPrintPrnt::TntFormClose()
{
    if (Printing) {
        if (!AbortRequested &&
            cv::ShowMessage(cv::MsgKind::Confirmation, QStringLiteral("Aborting Printjob?"), cv::Btn::Yes | cv::Btn::No,
                            0, QStringLiteral("Confirmation")) == cv::Btn::Yes)
            AbortRequested = true;
        return;
    }
    if (!ValuesCollected)
        if (cv::TRWStack *queue = GetUserPageHost().TextPrintStack())
            queue->CancelWindow(Handle());
    ValuesCollected = true; // a reply still on its way is refused
    // LeftQueue and NoNextJob make sure that leaving the queue and starting the next job each
    // happen once, even if closing is called again.
    if (!LeftQueue) {
        RemoveFromQueue();
        LeftQueue = true;
    }
    records_.clear();
    areas_.clear();
    if (!NoNextJob) {
        PostNext();
        NoNextJob = true; // once
    }
    picture_ = QImage();
    Release();
}

void TfPrintPrnt::Close()
{
    TntFormClose();
}

void TfPrintPrnt::closeEvent(QCloseEvent *event)
{
    // Ignored so that Qt does not close the window itself; TntFormClose decides what happens to
    // the job.
    event->ignore();
    TntFormClose();
}

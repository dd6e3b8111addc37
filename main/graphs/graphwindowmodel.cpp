/*
 * Turns a copy of a registration table into the polyline, range and read-outs of one graph.
 * SetLine must come before Show, which builds the title and the table's name from the stored line
 * numbers and copies the table to a work file that the later reads open. Resize then allocates the
 * point buffer and, with no zoom level yet, reads the whole range. The zoom stack holds time and
 * value ranges, and its last entry is copied into view_ before points are computed. ZoomIn gets
 * its new range by turning the cursor pixels into times with TimeAt.
 */
#include "main/graphs/graphwindowmodel.h"

#include "main/graphs/graphdraw.h"
#include "main/graphs/regstore.h"

#include <QFile>
#include <algorithm>
#include <cmath>

// Stands outside the unnamed namespace because the header names this struct in computePoints'
// parameter, which declares it at global scope. A struct inside the namespace would be a different
// type.
struct RegRowLite {
    TDateTime at;
    double value;
};

namespace {

// In the default rounding mode a half goes to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int64_t roundEven(double v)
{
    return int64_t(std::nearbyint(v));
}

// The instant of a date-time, clamped to the range a table can hold.
cv::RegInstant instantOf(TDateTime t)
{
    cv::RegInstant r;
    if (cv::RegInstant::fromDateTime(t, r))
        return r;
    return t < 0 ? cv::RegInstant::fromKey(INT64_MIN / 2) : cv::RegInstant::fromKey(INT64_MAX / 2);
}

// The table's nearest-key seek: the first row at or after the instant, the
// last row when every row lies before it.
std::optional<cv::RegRow> seekNearest(cv::RegTable &t, cv::RegInstant at)
{
    if (auto r = t.firstAtOrAfter(at))
        return r;
    return t.lastRow();
}

} // namespace

QString GraphWorkPath(const QString &databaseFolder)
{
    // Joined without a separator, so the folder must already end in one. Show builds the source
    // table's path the same way.
    return databaseFolder + QStringLiteral("Work");
}

TGraphWindowModel::TGraphWindowModel() = default;

TGraphWindowModel::~TGraphWindowModel()
{
    DeleteWorkFiles();
}

void TGraphWindowModel::SetLine(int department, int subDepartment, int page, int line, int decimals)
{
    dept_ = department;
    sub_ = subDepartment;
    page_ = page;
    line_ = line;
    decimals_ = decimals;
    // Two decimal digits per part, so 3, 4, 5 and 6 give 3040506 and, through RegTable::fileName,
    // the file 03040506.db. The clamps keep a part out of its neighbour's digits.
    lineKey_ = std::clamp(dept_, 0, 99) * 1000000 + std::clamp(sub_, 0, 99) * 10000 + std::clamp(page_, 0, 99) * 100 +
               std::clamp(line_, 0, 99);
}

bool TGraphWindowModel::workFilesExist() const
{
    return !workPath_.isEmpty() && QFile::exists(workPath_ + QStringLiteral(".db"));
}

void TGraphWindowModel::DeleteWorkFiles()
{
    if (!workPath_.isEmpty())
        cv::RegTable::remove(workPath_ + QStringLiteral(".db"));
}

void TGraphWindowModel::Show(const QString &databaseFolder, const std::optional<TGraphData> &definition,
                             int textHeight)
{
    // 1. A fresh work copy.
    workPath_ = GraphWorkPath(databaseFolder);
    // snapshotTo refuses a destination that exists, so the old copy has to go first.
    DeleteWorkFiles();

    // 2, 3. The line and its key.
    auto two = [](int v) { return QStringLiteral("%1").arg(std::clamp(v, 0, 99), 2, 10, QLatin1Char('0')); };
    const QString digits = two(dept_) + two(sub_) + two(page_) + two(line_);
    view_.Title = digits;

    // 4. The copy: the table as it is now; the window reads nothing else.
    const QString source = databaseFolder + cv::RegTable::fileName(lineKey_);
    if (cv::RegTable::exists(source)) {
        cv::RegTable t;
        if (t.open(source, cv::RegTable::Mode::ReadOnly))
            t.snapshotTo(workPath_ + QStringLiteral(".db"));
    }

    // 5. Definition, job name and the title with separators.
    def_ = definition;
    jobName_ = QStringLiteral("Graph-") + digits;
    // Each insert shifts what follows, so the positions count the separators already put in:
    // 03040506 becomes 03.040506, then 03.04-0506, then 03.04-05.06.
    view_.Title.insert(2, u'.');
    view_.Title.insert(5, u'-');
    view_.Title.insert(8, u'.');

    // 6.
    if (def_) {
        int scale = 1;
        for (int i = 0; i < std::clamp(decimals_, 0, 9); ++i)
            scale *= 10;
        view_.ValueScale = scale;
        view_.RelativeX = def_->RelativeX ? 1 : 0;
        const int h = textHeight;
        leftMargin_ = 4 * h;
        rightMargin_ = 2 * h;
        bottomMargin_ = view_.RelativeX ? 4 * h : 5 * h;
        topMargin_ = 2 * h;
        view_.XAxisText = view_.RelativeX ? QStringLiteral("Time [days:hours:minutes]")
                                          : QStringLiteral("Time [Time/Date]");
        items_ = {QStringLiteral("Whole registration"),
                  def_->CurrentDays == 1 ? QStringLiteral("Last day")
                                         : QStringLiteral("Last %1 days").arg(def_->CurrentDays),
                  QStringLiteral("From Reference-point")};
        reproduction_ = std::clamp(int(def_->DefaultView), 0, 2);
        const QString name = def_->Name.ToWide();
        if (!name.isEmpty())
            view_.Title = view_.Title.left(5) + QStringLiteral(" - ") + name;
        view_.YAxisText = def_->YText.ToWide();
    }
}

void TGraphWindowModel::rescaleCursors(int oldRight)
{
    const int lm = leftMargin_;
    const int newSpan = view_.Width - lm - rightMargin_;
    const int oldSpan = oldRight - lm;
    auto rescale = [&](int &x, int edge) {
        if (x == 0 || oldSpan == 0)
            x = edge;
        else
            x = lm + int(int64_t(x - lm) * newSpan / oldSpan);
    };
    rescale(leftCursor_, lm);
    rescale(rightCursor_, view_.Width - rightMargin_);
}

void TGraphWindowModel::Resize(int width, int height)
{
    const int oldRight = view_.PlotRect.Right;
    view_.Width = width;
    view_.Height = height;
    rescaleCursors(oldRight);
    view_.PlotRect = {leftMargin_, topMargin_, width - rightMargin_, height - bottomMargin_};
    const TPlotRect &r = view_.PlotRect;
    view_.Points.reset();
    view_.PointCount = 0;
    // One entry per pixel column, both edges counted: columns 40 to 440 need 401. A plot without
    // width or height gets no buffer, which makes HasPlot false.
    if (r.Left < r.Right && r.Top < r.Bottom)
        view_.Points.emplace(size_t(r.Right - r.Left + 1));
    if (!view_.Points)
        return;
    if (!zoom_.empty()) {
        reloadPoints();
    } else {
        zoom_.push_back({});
        readRange(true);
    }
}

void TGraphWindowModel::applyTopLevel()
{
    if (zoom_.empty())
        return;
    const TGraphZoom &z = zoom_.back();
    view_.StartTime = z.StartTime;
    view_.EndTime = z.EndTime;
    view_.MinValue = z.MinValue;
    view_.MaxValue = z.MaxValue;
}

const TGraphView &TGraphWindowModel::View()
{
    applyTopLevel();
    return view_;
}

// Fills the top zoom level from the work copy. With whole set, the table and the chosen
// reproduction give the range; otherwise the level's two times are wishes that are moved to
// recorded rows. Early returns leave their reason in status_.
void TGraphWindowModel::readRange(bool whole)
{
    status_ = GraphDrawable;
    if (zoom_.empty())
        zoom_.push_back({});
    if (!workFilesExist()) {
        status_ = GraphWorkTableMissing;
        return;
    }
    cv::RegTable t;
    if (!t.open(workPath_ + QStringLiteral(".db"), cv::RegTable::Mode::ReadOnly)) {
        status_ = GraphWorkTableMissing;
        return;
    }
    if (t.rowCount() < 2) {
        status_ = GraphTooFewPoints;
        return;
    }
    TGraphZoom &level = zoom_.back();
    cv::RegInstant from, to;
    if (whole) {
        const auto last = t.lastRow();
        auto cur = t.firstRow();
        if (!last || !cur) {
            status_ = GraphTooFewPoints;
            return;
        }
        level.EndTime = last->at.toDateTime();
        if (def_) {
            view_.Reference = def_->Reference;
            if (reproduction_ == 1) {
                cur = seekNearest(t, instantOf(level.EndTime - def_->CurrentDays));
            } else if (reproduction_ == 2) {
                cur = seekNearest(t, instantOf(view_.Reference));
                // A reference later than the last row but one finds the last row itself. Stepping
                // back one row leaves two rows to draw a line between.
                if (cur && cur->at == last->at)
                    cur = t.lastBefore(last->at);
            }
            if (!cur)
                cur = t.firstRow();
        }
        level.StartTime = cur->at.toDateTime();
        from = cur->at;
        to = last->at;
    } else {
        // The nearer record to each wanted time; a tie goes to the later one.
        auto nearest = [&](TDateTime wanted) -> std::optional<cv::RegInstant> {
            const cv::RegInstant w = instantOf(wanted);
            auto found = seekNearest(t, w);
            if (!found)
                return std::nullopt;
            // With rows at 10:05 and 10:10, a wanted time of 10:07 is 2 minutes from the first and
            // 3 from the second, so 10:05 wins. For a time past the last row the right-hand
            // difference is negative, so found stays.
            if (auto prev = t.lastBefore(found->at))
                if (w.key() - prev->at.key() < found->at.key() - w.key())
                    return prev->at;
            return found->at;
        };
        const auto s = nearest(level.StartTime);
        const auto e = nearest(level.EndTime);
        if (!s || !e) {
            status_ = GraphTooFewPoints;
            return;
        }
        bool same = *s == *e;
        if (zoom_.size() > 1) {
            const TGraphZoom &below = zoom_[zoom_.size() - 2];
            // Once moved to recorded rows, the new range can equal the one it was zoomed from, and
            // the extra level would show the same graph.
            if (instantOf(below.StartTime) == *s && instantOf(below.EndTime) == *e)
                same = true;
        }
        if (same) {
            status_ = GraphZoomRefused;
            return;
        }
        level.StartTime = s->toDateTime();
        level.EndTime = e->toDateTime();
        from = *s;
        to = *e;
    }
    std::vector<RegRowLite> rows;
    double mn = 0, mx = 0;
    t.forEachInRange(from, to, [&](const cv::RegRow &r) {
        if (rows.empty())
            mn = mx = r.value;
        mn = std::min(mn, r.value);
        mx = std::max(mx, r.value);
        rows.push_back({r.at.toDateTime(), r.value});
        return true;
    });
    level.MinValue = float(mn);
    level.MaxValue = float(mx);
    applyTopLevel();
    computePoints(rows);
    if (rows.size() < 2)
        status_ = GraphTooFewPoints;
}

void TGraphWindowModel::reloadPoints()
{
    status_ = GraphDrawable;
    if (!workFilesExist() || zoom_.empty()) {
        status_ = GraphWorkTableMissing;
        return;
    }
    cv::RegTable t;
    if (!t.open(workPath_ + QStringLiteral(".db"), cv::RegTable::Mode::ReadOnly)) {
        status_ = GraphWorkTableMissing;
        return;
    }
    applyTopLevel();
    std::vector<RegRowLite> rows;
    t.forEachInRange(instantOf(view_.StartTime), instantOf(view_.EndTime), [&](const cv::RegRow &r) {
        rows.push_back({r.at.toDateTime(), r.value});
        return true;
    });
    computePoints(rows);
}

// Reduces the rows to at most one averaged point per pixel column. Column i gathers the times
// within half a column of its own time: with W = 100 over 100 minutes, column 3 takes rows from
// 2.5 up to 3.5 minutes. A column without rows gives no point, so the line joins its neighbours
// directly. Rows must come in time order, since i does not go back.
void TGraphWindowModel::computePoints(const std::vector<RegRowLite> &rows)
{
    view_.PointCount = 0;
    if (!view_.Points)
        return;
    std::vector<QPoint> &pts = *view_.Points;
    const TPlotRect &r = view_.PlotRect;
    const int W = r.Right - r.Left;
    if (W <= 0)
        return;
    const double span = view_.EndTime - view_.StartTime;
    const double half = span / (2.0 * W);
    const bool flat = view_.MaxValue == view_.MinValue;
    const double perPixel = (double(view_.MaxValue) - double(view_.MinValue)) / double(r.Bottom - r.Top);
    auto bound = [&](int i) { return view_.StartTime + span * i / W + half; };

    int i = 0;
    double sum = 0;
    int count = 0;
    auto flush = [&] {
        if (count > 0 && size_t(view_.PointCount) < pts.size()) {
            const double avg = sum / count;
            // With Top 20, Bottom 220 and values 0 to 50, a pixel is worth 0.25, so an average of
            // 10 lies 40 pixels above the bottom, at 180. Equal limits would make perPixel 0, so a
            // flat graph goes to half height instead.
            const int y = flat ? r.Bottom - (r.Bottom - r.Top) / 2
                               : r.Bottom - int(roundEven((avg - view_.MinValue) / perPixel));
            pts[size_t(view_.PointCount++)] = QPoint(r.Left + i, y);
        }
        sum = 0;
        count = 0;
    };
    for (const RegRowLite &row : rows) {
        // The test on i keeps the row at EndTime in the last column. A span of 0 leaves all rows
        // in column 0.
        while (span > 0 && row.at >= bound(i) && i < W) {
            flush();
            ++i;
        }
        sum += row.value;
        ++count;
    }
    flush();
}

void TGraphWindowModel::ResetCursors()
{
    leftCursor_ = 0;
    rightCursor_ = 0;
    rescaleCursors(view_.PlotRect.Right);
}

bool TGraphWindowModel::MoveLeftCursor(int x)
{
    if (!HasPlot())
        return false;
    // The cursors stay at least one pixel apart, so ZoomIn gets two different columns. The max
    // keeps the upper limit from falling below the lower one, which std::clamp does not allow.
    x = std::clamp(x, view_.PlotRect.Left, std::max(view_.PlotRect.Left, rightCursor_ - 1));
    if (x == leftCursor_)
        return false;
    leftCursor_ = x;
    return true;
}

bool TGraphWindowModel::MoveRightCursor(int x)
{
    if (!HasPlot())
        return false;
    x = std::clamp(x, std::min(view_.PlotRect.Right, leftCursor_ + 1), view_.PlotRect.Right);
    if (x == rightCursor_)
        return false;
    rightCursor_ = x;
    return true;
}

// Maps the plot's width linearly onto the top level's time range: in a plot from 40 to 440, x =
// 140 lies a quarter of the way in. Reads the stack directly because view_ follows it only once
// applyTopLevel has run.
TDateTime TGraphWindowModel::TimeAt(int x) const
{
    const TPlotRect &r = view_.PlotRect;
    const int W = r.Right - r.Left;
    const TGraphZoom *z = TopZoom();
    const TDateTime s = z ? z->StartTime : view_.StartTime;
    const TDateTime e = z ? z->EndTime : view_.EndTime;
    if (W == 0)
        return s;
    return s + (e - s) * (x - r.Left) / W;
}

float TGraphWindowModel::ValueAt(int y) const
{
    const TPlotRect &r = view_.PlotRect;
    const TGraphZoom *z = TopZoom();
    const double mn = z ? z->MinValue : view_.MinValue;
    const double mx = z ? z->MaxValue : view_.MaxValue;
    if (r.Bottom == r.Top)
        return float(mn);
    return float(mn + double(r.Bottom - y) * (mx - mn) / double(r.Bottom - r.Top));
}

QString TGraphWindowModel::TimeText(TDateTime t) const
{
    if (view_.RelativeX)
        return MinutesText(MinutesFromReference(t, view_));
    return DateTimeTextOf(t);
}

bool TGraphWindowModel::InPlot(int x, int y) const
{
    const TPlotRect &r = view_.PlotRect;
    return x >= r.Left && x <= r.Right && y >= r.Top && y <= r.Bottom;
}

QString TGraphWindowModel::CaptionAt(int x, int y) const
{
    if (!InPlot(x, y))
        return view_.Title;
    return view_.Title + QStringLiteral(" = ") + FormatGraphValue(ValueAt(y), view_.ValueScale) + QStringLiteral(" [") +
           TimeText(TimeAt(x)) + u']';
}

bool TGraphWindowModel::ZoomIn()
{
    if (!HasPlot() || zoom_.empty())
        return false;
    TGraphZoom level;
    level.StartTime = TimeAt(leftCursor_);
    level.EndTime = TimeAt(rightCursor_);
    zoom_.push_back(level);
    readRange(false);
    if (status_ == GraphZoomRefused) {
        zoom_.pop_back();
        applyTopLevel();
        return false;
    }
    ResetCursors();
    return true;
}

void TGraphWindowModel::ZoomOut()
{
    if (zoom_.size() > 1)
        zoom_.pop_back();
    reloadPoints();
    ResetCursors();
}

void TGraphWindowModel::NoZoom()
{
    while (zoom_.size() > 1)
        zoom_.pop_back();
    reloadPoints();
    ResetCursors();
}

void TGraphWindowModel::SetReproduction(int item)
{
    reproduction_ = std::clamp(item, 0, 2);
    // The zoom levels belong to the old range, so they go, and one empty level is left for
    // readRange to fill.
    zoom_.clear();
    zoom_.push_back({});
    readRange(true);
    ResetCursors();
}

void TGraphWindowModel::CopyViewTo(TGraphView &target)
{
    applyTopLevel();
    target = view_;
    if (view_.Points) {
        // The buffer has room for each pixel column, but the entries past PointCount are unused.
        // The copy is cut to the used ones, so its vector size equals its PointCount.
        const size_t n = size_t(std::clamp(view_.PointCount, 0, int(view_.Points->size())));
        target.Points.emplace(view_.Points->begin(), view_.Points->begin() + long(n));
        target.PointCount = int32_t(n);
    }
}

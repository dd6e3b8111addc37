/*
 * Draws time series in two groups on one plot, group 1 on the bottom and left axes and group 2 on
 * the top and right ones. Keys are times counted in days. SetAxisRange records a home range per
 * axis, ZoomToRect departs from it and UndoZoom returns to it. Marks are plot items tied to a
 * graph, so RemoveSeries clears them before the graph goes.
 */
#include "viewer/ui/viewerchart.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
// Takes its label texts from a callback and falls back to the standard number labels when the
// callback is empty.
class TimeTicker : public QCPAxisTicker {
public:
    explicit TimeTicker(std::function<QString(double)> fn) : fn_(std::move(fn)) {}

protected:
    // The labels name whole minutes, so ticks stand whole minutes apart (a
    // step of the minute ladder, whole days above a day): a closer step
    // would repeat a label along the axis.
    double getTickStep(const QCPRange &range) override
    {
        static constexpr double kLadder[] = {1, 2, 5, 10, 15, 20, 30, 60, 120, 180, 240, 360, 480, 720, 1440};
        // Converts the range from days to minutes per tick; the tiny addend avoids a division by
        // zero. One day with five ticks wants 288 minutes, and the next ladder step is 360,
        // returned as 0.25 day.
        const double minutes = range.size() * 1440.0 / (tickCount() + 1e-10);
        for (double step : kLadder)
            if (step >= minutes)
                return step / 1440.0;
        // Beyond the ladder the standard step is rounded up to whole days, so 2.5 becomes 3.
        return std::max(1.0, std::ceil(QCPAxisTicker::getTickStep(range)));
    }
    QString getTickLabel(double tick, const QLocale &locale, QChar formatChar, int precision) override
    {
        return fn_ ? fn_(tick) : QCPAxisTicker::getTickLabel(tick, locale, formatChar, precision);
    }

private:
    std::function<QString(double)> fn_;
};
} // namespace

TViewerChart::TViewerChart(QWidget *parent) : QCustomPlot(parent)
{
    setObjectName(QStringLiteral("DBChart1"));
    xAxis2->setVisible(true);
    yAxis2->setVisible(true);
    xAxis2->setTickLabels(true);
    yAxis2->setTickLabels(true);
    for (int group = 1; group <= 2; ++group) {
        QCPAxis *axis = group == 1 ? xAxis : xAxis2;
        // timeLabel_ is looked up when a label is drawn, not here, so it may be set after
        // construction. Until then the plain number is shown.
        axis->setTicker(QSharedPointer<QCPAxisTicker>(new TimeTicker([this, group](double v) {
            return timeLabel_ ? timeLabel_(group, v) : QString::number(v);
        })));
    }
    setNoAntialiasingOnDrag(true);
    setAutoAddPlottableToLegend(false);
    legend->setBrush(QColor(255, 255, 255, 210));
    axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignTop | Qt::AlignRight);
    setPlottingHints(QCP::phCacheLabels | QCP::phFastPolylines);
}

// x must be ascending and y at least as long as x. The plot owns the returned graph, which is
// removed through RemoveSeries.
QCPGraph *TViewerChart::AddSeries(int group, const QString &title, const QColor &colour, const std::vector<double> &x,
                                  const std::vector<double> &y)
{
    QCPGraph *g = addGraph(group == 2 ? xAxis2 : xAxis, group == 2 ? yAxis2 : yAxis);
    g->setName(title);
    g->setPen(QPen(colour, 1));
    g->setAdaptiveSampling(true);
    QVector<QCPGraphData> data(qsizetype(x.size()));
    for (size_t i = 0; i < x.size(); ++i)
        data[qsizetype(i)] = QCPGraphData(x[i], y[i]);
    // Table order is time order: no sort.
    g->data()->set(data, true);
    return g;
}

// Marks hold pointers to their graphs, so they go first. This drops the marks of all series; the
// caller sets those of the remaining ones again.
void TViewerChart::RemoveSeries(QCPGraph *g)
{
    std::vector<Mark> none;
    SetMarks(none);
    removeGraph(g);
}

int TViewerChart::GroupOf(const QCPGraph *g)
{
    const QCustomPlot *p = g->parentPlot();
    return g->keyAxis() == p->xAxis2 ? 2 : 1;
}

// Reads just the first and last point of each visible graph on the axis, which relies on the data
// being in time order.
TExtent TViewerChart::KeyExtent(QCPAxis *keyAxis) const
{
    double lo = std::numeric_limits<double>::max(), hi = std::numeric_limits<double>::lowest();
    for (int i = 0; i < graphCount(); ++i) {
        QCPGraph *g = graph(i);
        if (!g->visible() || g->keyAxis() != keyAxis || g->data()->isEmpty())
            continue;
        lo = std::min(lo, g->data()->constBegin()->key);
        hi = std::max(hi, (g->data()->constEnd() - 1)->key);
    }
    // The limits start out crossed and remain so when no graph contributed, which yields a default
    // extent.
    if (lo > hi)
        return {};
    return {lo, hi};
}

// Values are not ordered, so each graph is scanned in full. Visible graphs spanning 2 to 5 and -1
// to 3 give -1 to 5.
TExtent TViewerChart::ValueExtent(QCPAxis *valueAxis) const
{
    double lo = std::numeric_limits<double>::max(), hi = std::numeric_limits<double>::lowest();
    for (int i = 0; i < graphCount(); ++i) {
        QCPGraph *g = graph(i);
        if (!g->visible() || g->valueAxis() != valueAxis || g->data()->isEmpty())
            continue;
        bool found = false;
        const QCPRange r = g->data()->valueRange(found);
        if (found) {
            lo = std::min(lo, r.lower);
            hi = std::max(hi, r.upper);
        }
    }
    if (lo > hi)
        return {};
    return {lo, hi};
}

// Sets the range and makes it the one UndoZoom returns to. It does not replot.
void TViewerChart::SetAxisRange(QCPAxis *axis, double lo, double hi)
{
    axis->setRange(lo, hi);
    auto it = std::find_if(home_.begin(), home_.end(), [axis](const Home &h) { return h.axis == axis; });
    // Stores what the axis accepted rather than lo and hi, as QCustomPlot may adjust a range, for
    // instance by swapping reversed limits.
    if (it == home_.end())
        home_.push_back({axis, axis->range()});
    else
        it->range = axis->range();
}

void TViewerChart::UndoZoom()
{
    for (const Home &h : home_)
        h.axis->setRange(h.range);
    zoomed_ = false;
    replot(QCustomPlot::rpQueuedReplot);
}

// Applies one pixel rectangle to both axis pairs, so the two groups zoom together. The home ranges
// stay untouched.
void TViewerChart::ZoomToRect(const QRect &px)
{
    // The rectangle may have been dragged in any direction.
    const QRect r = px.normalized();
    for (QCPAxis *a : {xAxis, xAxis2})
        a->setRange(a->pixelToCoord(r.left()), a->pixelToCoord(r.right()));
    // Pixel rows count downwards, so the bottom edge gives the lower value.
    for (QCPAxis *a : {yAxis, yAxis2})
        a->setRange(a->pixelToCoord(r.bottom()), a->pixelToCoord(r.top()));
    zoomed_ = true;
    replot(QCustomPlot::rpQueuedReplot);
}

// Returns the visible graph nearest to the position within the selection tolerance, and the index
// of the hit data point through index, which may be null. Without a hit the results are null and
// -1.
QCPGraph *TViewerChart::SeriesAt(const QPointF &pos, int *index) const
{
    QCPGraph *best = nullptr;
    double bestDist = selectionTolerance();
    int bestIndex = -1;
    for (int i = 0; i < graphCount(); ++i) {
        QCPGraph *g = graph(i);
        if (!g->visible() || g->data()->isEmpty())
            continue;
        QVariant details;
        const double d = g->selectTest(pos, false, &details);
        // selectTest gives a negative distance for no hit. At equal distance the earlier graph
        // wins.
        if (d >= 0 && d < bestDist) {
            const QCPDataSelection sel = details.value<QCPDataSelection>();
            if (!sel.isEmpty()) {
                bestDist = d;
                best = g;
                bestIndex = sel.dataRange(0).begin();
            }
        }
    }
    if (index)
        *index = bestIndex;
    return best;
}

// Replaces all marks. Each consists of an invisible tracer on the graph, a text box above it and
// an arrow between them.
void TViewerChart::SetMarks(const std::vector<Mark> &marks)
{
    for (QCPAbstractItem *it : markItems_)
        removeItem(it);
    markItems_.clear();
    for (const Mark &m : marks) {
        // The point itself; text and arrow hang from it in pixels, so they
        // follow zoom and pan.
        auto *point = new QCPItemTracer(this);
        point->setClipAxisRect(m.graph->keyAxis()->axisRect());
        point->setGraph(m.graph);
        point->setGraphKey(m.x);
        point->setStyle(QCPItemTracer::tsNone);
        auto *text = new QCPItemText(this);
        text->setClipAxisRect(m.graph->keyAxis()->axisRect());
        // The anchor must come before the coordinates: setting it switches the position to pixel
        // offsets and resets them. The text then ends 16 pixels above the point.
        text->position->setParentAnchor(point->position);
        text->position->setCoords(0, -16);
        text->setPositionAlignment(Qt::AlignBottom | Qt::AlignHCenter);
        text->setPadding(QMargins(3, 1, 3, 1));
        text->setBrush(QBrush(QColor(255, 255, 225)));
        text->setPen(QPen(Qt::black));
        text->setText(m.text);
        auto *arrow = new QCPItemLine(this);
        arrow->setClipAxisRect(m.graph->keyAxis()->axisRect());
        arrow->start->setParentAnchor(text->bottom);
        arrow->end->setParentAnchor(point->position);
        arrow->setPen(QPen(Qt::black, 2));
        arrow->setHead(QCPLineEnding::esSpikeArrow);
        // Stored with dependents first, so removal takes arrow and text away before the point they
        // hang from.
        markItems_.push_back(arrow);
        markItems_.push_back(text);
        markItems_.push_back(point);
    }
}

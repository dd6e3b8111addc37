#pragma once
// The viewer's chart: QCustomPlot with four axes (X1 on the bottom and left
// axes, X2 on the top and right), time-axis label texts made by the program,
// manual ranges with an undoable zoom, and label marks on the series.

#include "viewer/axisranges.h"

#include "viewer/ui/qcp.h"

#include <functional>
#include <vector>

class TViewerChart : public QCustomPlot {
    Q_OBJECT
public:
    explicit TViewerChart(QWidget *parent = nullptr);

    // Label text of a value of the bottom (group 1) or top (group 2) axis.
    void SetTimeLabelFunction(std::function<QString(int group, double v)> fn) { timeLabel_ = std::move(fn); }

    QCPGraph *AddSeries(int group, const QString &title, const QColor &colour, const std::vector<double> &x,
                        const std::vector<double> &y);
    void RemoveSeries(QCPGraph *g);
    static int GroupOf(const QCPGraph *g);

    // Smallest and largest x (y) of the shown series on an axis; 0, 0 when
    // none has points.
    TExtent KeyExtent(QCPAxis *keyAxis) const;
    TExtent ValueExtent(QCPAxis *valueAxis) const;

    // The ranges set by the program; the zoom returns to them.
    void SetAxisRange(QCPAxis *axis, double lo, double hi);
    void UndoZoom();
    void ZoomToRect(const QRect &pixels);
    bool Zoomed() const { return zoomed_; }

    // The shown series whose line passes within the tolerance of pos, with
    // the index of its nearest point; null when none.
    QCPGraph *SeriesAt(const QPointF &pos, int *index) const;

    // Marks: the texts at given points of a series (empty list: none).
    struct Mark {
        QCPGraph *graph;
        double x, y;
        QString text;
    };
    void SetMarks(const std::vector<Mark> &marks);

private:
    std::function<QString(int, double)> timeLabel_;
    struct Home {
        QCPAxis *axis;
        QCPRange range;
    };
    std::vector<Home> home_;
    bool zoomed_ = false;
    std::vector<QCPAbstractItem *> markItems_;
};

#pragma once
// Axis decisions of the viewer's chart that need no widget: value extents
// widened to whole numbers, a group's time range from its switches and the
// data, the time-axis label texts and the read-out texts, and the zoom
// rectangles of the zoom-X mode.

#include "platform/datetime.h"

#include <QRect>
#include <QString>

struct TExtent {
    double min = 0;
    double max = 0;
};

// A range wider than 1 becomes whole numbers outward; 1 or less stays.
TExtent WidenValueExtent(TExtent e);

struct TGroupRange {
    TDateTime StartDate = 0, StartTime = 0, EndDate = 0, EndTime = 0;
    bool IsStart = false, IsEnd = false;
    TDateTime start() const { return StartDate + StartTime; }
    TDateTime end() const { return EndDate + EndTime; }
};

// Brings the range in line with its switches and the data extent of the
// group's time axis (min and max x of its shown series; both 0 without
// data). today is a whole day.
void ApplyGroupRange(TGroupRange &r, double minX, double maxX, TDateTime today);

// The length both time axes show with "Scale X1 = X2": the larger of the two
// ranges, each taken from its fixed start/end or else from its data.
double SameScaleSpan(const TGroupRange &r1, double minB, double maxB, const TGroupRange &r2, double minT,
                     double maxT);

// The fixed-range spin edits hold a value as an integer of the shown number
// times 10^decimals within their bounds (+-799999999). Two decimals while
// both ends of the range fit, fewer for larger values (beyond about 8
// million), so the edits always show the axis' range instead of a wrapped
// or cut number.
constexpr int kAxisSpinBound = 799999999;
int AxisSpinDecimals(double lo, double hi);
// v as the integer of an edit with that many decimals (cut toward zero,
// limited to the bounds), and back.
int AxisSpinInteger(double v, int decimals);
double AxisSpinValue(int integer, int decimals);

// "dd-mm-yyyy hh:nn".
QString AbsoluteTimeText(TDateTime v);
// Whole days of d, ":" and the fraction as "hh:nn" (2.25 -> "2:06:00",
// -0.5 -> "-0:12:00").
QString RelativeTimeText(double d);
// A time-axis label; the blank becomes a line break in the chart.
QString TimeAxisLabel(double v, bool relative, double origin);

// The zoom-X mode: the rectangle that halves the shown time about x.
QRect ZoomInRect(const QRect &plot, int x);
// The rectangle that doubles it about x; null when the zoom should be undone
// instead (the plot already shows at least half the data span).
QRect ZoomOutRect(const QRect &plot, int x, int spanPixels);

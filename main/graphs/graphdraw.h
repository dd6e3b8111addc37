#pragma once
// DrawGraph: one graph drawn from its TGraphView onto a canvas, the graph
// window's paint box or a printer page. Line widths and text follow the
// device's resolution against the screen's; on paper the colours that only
// suit a screen become black and the point markers are left out.

#include "main/graphs/canvas.h"
#include "main/graphs/graphview.h"

#include <QString>
#include <cstdint>

namespace graphdraw {
// Tolerance of value comparisons.
constexpr double kNearlyEqual = 0.00001;
} // namespace graphdraw

// Draws the whole graph; nothing when the view has no points buffer. On
// screen (printing false) the canvas is cleared white first.
void DrawGraph(cv::TCanvas &canvas, const TGraphView &view, bool printing);

// The value rounded to 1/scale (halves to even) in the shortest general form.
QString FormatGraphValue(double value, int32_t scale);
// "%d:%.2d:%.2d" (days, hours, minutes), "-" in front when negative.
QString MinutesText(int64_t minutes);
// A date-time as the program writes it everywhere: the locale's short date,
// a blank and its long time (the same text as the link's DateTimeText).
QString DateTimeTextOf(TDateTime t);
// Whole minutes from the view's Reference to t, negative before it.
int64_t MinutesFromReference(TDateTime t, const TGraphView &view);

// The value grid: step and first grid value for n lines of room; step 0 when
// fewer than two lines would fit.
struct TValueGrid {
    double Step = 0;
    double First = 0;
};
TValueGrid ValueStep(double minValue, double maxValue, int n, int32_t valueScale);

// The time grid in minutes: step and first grid minute for a plot of the
// given width and the width of the widest label.
struct TTimeGrid {
    int64_t Step = 0;
    int64_t First = 0;
    double PixelsPerStep = 0;
    int FirstOffset = 0;
};
TTimeGrid PlanTimeGrid(int64_t startMinute, int64_t endMinute, int plotWidth, int labelWidth);

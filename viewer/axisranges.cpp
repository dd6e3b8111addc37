/*
 * Works out what a chart's axes show: value limits, time ranges, spin box numbers, time labels and
 * zoom rectangles. Ends of a time range that the user has not fixed are filled from the data, and
 * the result is kept from being empty or reversed. The functions keep no state; results depend on
 * the arguments, apart from what the label helper adds.
 */
#include "viewer/axisranges.h"

#include "viewer/labels.h"

#include <algorithm>
#include <cmath>

TExtent WidenValueExtent(TExtent e)
{
    // Larger spans grow outward to whole numbers: 0.3..4.2 becomes 0..5, and -0.5 goes down to -1.
    // A positive maximum that is already whole still moves up by one.
    if (e.max - e.min > 1) {
        e.min = e.min >= 0 ? std::trunc(e.min) : std::trunc(e.min) - 1;
        e.max = e.max >= 0 ? std::trunc(e.max) + 1 : std::trunc(e.max);
    }
    return e;
}

void ApplyGroupRange(TGroupRange &r, double minX, double maxX, TDateTime today)
{
    auto endFromData = [&] {
        r.EndDate = std::trunc(maxX);
        r.EndTime = maxX - std::trunc(maxX);
    };
    auto startFromData = [&] {
        r.StartDate = std::trunc(minX);
        r.StartTime = minX - std::trunc(minX);
    };
    if (r.IsStart && r.IsEnd) {
        if (r.StartDate == 0 && r.EndDate == 0)
            r.StartDate = r.EndDate = today;
    } else if (r.IsStart) {
        endFromData();
        if (r.start() > r.end()) {
            // The fixed start lies after the last data, so the end is set 0.001 day, about 86
            // seconds, behind it.
            r.EndTime = r.StartTime + 0.001;
            r.EndDate = r.StartDate;
        }
    } else if (r.IsEnd) {
        startFromData();
        if (r.start() > r.end()) {
            r.StartTime = r.EndTime - 0.001;
            r.StartDate = r.EndDate;
        }
    } else {
        endFromData();
        startFromData();
        if (r.StartDate == 0 && r.EndDate == 0)
            r.StartDate = r.EndDate = today;
        // A single moment of data would otherwise give an axis of no width.
        if (r.start() == r.end())
            r.EndTime += 0.001;
    }
}

double SameScaleSpan(const TGroupRange &r1, double minB, double maxB, const TGroupRange &r2, double minT,
                     double maxT)
{
    const double s1 = r1.IsStart ? r1.start() : minB;
    const double s2 = r2.IsStart ? r2.start() : minT;
    const double e1 = r1.IsEnd ? r1.end() : maxB;
    const double e2 = r2.IsEnd ? r2.end() : maxT;
    return std::max(e1 - s1, e2 - s2);
}

namespace {
double powerOfTen(int decimals)
{
    return decimals >= 2 ? 100.0 : decimals == 1 ? 10.0 : 1.0;
}
} // namespace

// Picks the most decimals with which both ends still fit the spin box as scaled integers. Zero is
// returned without a test, and AxisSpinInteger then clamps.
int AxisSpinDecimals(double lo, double hi)
{
    for (int d = 2; d > 0; --d) {
        const double f = powerOfTen(d);
        if (std::fabs(std::trunc(lo * f)) <= kAxisSpinBound && std::fabs(std::trunc(hi * f)) <= kAxisSpinBound)
            return d;
    }
    return 0;
}

int AxisSpinInteger(double v, int decimals)
{
    const double i = std::trunc(v * powerOfTen(decimals));
    if (!(i == i)) // not a number
        return 0;
    return int(std::clamp(i, -double(kAxisSpinBound), double(kAxisSpinBound)));
}

double AxisSpinValue(int integer, int decimals)
{
    return integer / powerOfTen(decimals);
}

namespace {
QString hhnn(double fraction)
{
    // Rounded to the millisecond, so 0.25 day reads 06:00, not 05:59.
    const qint64 ms = std::llround(std::fabs(fraction) * cv::kMsPerDay) % qint64(cv::kMsPerDay);
    const int minutes = int(ms / 60000);
    return QString::asprintf("%.2d:%.2d", minutes / 60, minutes % 60);
}
} // namespace

QString AbsoluteTimeText(TDateTime v)
{
    return LabelDateText(v);
}

QString RelativeTimeText(double d)
{
    const double whole = std::trunc(d);
    const double f = d - whole;
    // The minus is written separately because a whole part of zero cannot carry it: -0.25 reads
    // -0:06:00.
    QString t = f >= 0 ? QString::number(qint64(whole)) : QStringLiteral("-") + QString::number(qint64(-whole));
    return t + u':' + hhnn(f);
}

QString TimeAxisLabel(double v, bool relative, double origin)
{
    QString t = relative ? RelativeTimeText(v - origin) : AbsoluteTimeText(v);
    t.replace(u' ', u'\n');
    return t;
}

QRect ZoomInRect(const QRect &plot, int x)
{
    // QRect::right() is one less than left plus width, hence the sum.
    const int left = plot.left(), right = plot.left() + plot.width();
    const int a = x - left, w = right - left;
    // Halving both distances keeps x at the same fraction: with left 100, width 400 and x 200, the
    // result runs from 150 to 350, with x still a quarter in.
    const int l = left + a / 2;
    return QRect(QPoint(l, plot.top()), QPoint(l + w / 2, plot.bottom()));
}

QRect ZoomOutRect(const QRect &plot, int x, int spanPixels)
{
    const int left = plot.left(), right = plot.left() + plot.width();
    // One pixel of slack: a zoom in halves an odd plot width by whole
    // pixels, and the zoom out after it must still return to the whole.
    if (right - left + 1 >= spanPixels / 2)
        return {};
    // Doubles the width around x: 100..300 with x 150 becomes 50..450.
    return QRect(QPoint(2 * left - x, plot.top()), QPoint(2 * right - x, plot.bottom()));
}

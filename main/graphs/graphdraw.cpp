/*
 * Draws a complete graph on a canvas and works out the value and time grids it needs. DrawGraph
 * derives its scale factors from the device, then paints frame, labels, grids, axes and finally
 * the curve, so later parts cover earlier ones. Pen, brush, font and rotation stay set on the
 * canvas from one step to the next, so moving a step changes the look of those after it. ValueStep
 * and PlanTimeGrid only calculate; a Step of 0 tells DrawGraph that there is no regular grid to
 * draw. Curve points are taken as finished pixel positions and are not scaled here.
 */
#include "main/graphs/graphdraw.h"

#include "platform/localefmt.h"

#include <algorithm>
#include <cmath>

using cv::TBrushStyle;
using cv::TCanvas;

namespace {

const QColor kSilver(192, 192, 192);
const QColor kGray(128, 128, 128);
const QColor kGreen(0, 128, 0);
const QColor kRed(255, 0, 0);

// Rounding to the nearest integer with halves to even.
int64_t roundEven(double v)
{
    // nearbyint follows the current floating-point rounding mode, and the default one gives 2 for
    // 2.5 and 4 for 3.5.
    return int64_t(std::nearbyint(v));
}

int64_t floorDiv(int64_t a, int64_t b)
{
    // C++ division cuts towards zero, which is one too high for a negative quotient with a
    // remainder: -90 / 60 gives -1 and is corrected to -2. Minutes before the zero point depend on
    // this.
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// Whole minutes of a date-time counted from the date-time zero.
int64_t absoluteMinutes(TDateTime t)
{
    // floor keeps the fraction between 0 and 1 for negative times too: -0.25 is day -1 plus 1080
    // minutes, together -360.
    const double days = std::floor(t);
    return int64_t(days) * 1440 + roundEven((t - days) * 1440.0);
}

// The width one label of the absolute time axis takes, with the gap that
// keeps it apart from the next: the widest of the texts the axis draws (the
// locale's time of day and its date with a four-digit year), measured on
// the days and times whose texts run longest, plus three blanks.
int absoluteLabelWidth(const TCanvas &c, TDateTime around)
{
    int year = 2000, month = 1, day = 1;
    cv::decodeDate(around, year, month, day);
    // Keeps the year at four digits, so the measured dates are as long as the text needs.
    year = std::clamp(year, 1000, 9999);
    int widest = 0;
    for (int m = 1; m <= 12; ++m) {
        TDateTime d = 0;
        if (cv::tryEncodeDate(year, m, 28, d))
            widest = std::max(widest, c.TextWidth(cv::FormatShortDate(d)));
    }
    // These hours cover both halves of the day and two-digit hours in 12-hour as well as 24-hour
    // formats.
    for (int h : {0, 10, 12, 22, 23}) {
        TDateTime t = 0;
        if (cv::tryEncodeTime(h, 58, 0, 0, t))
            widest = std::max(widest, c.TextWidth(cv::FormatShortTime(t)));
    }
    return widest + c.TextWidth(QStringLiteral("   "));
}

// sx and sy thicken lines on fine devices; xPerY and yPerX even out unequal horizontal and
// vertical resolutions. All are whole numbers of at least 1: a 600 x 300 dpi device has xPerY 2
// and yPerX 1.
struct Scales {
    int sx = 1, sy = 1;
    int xPerY = 1, yPerX = 1;
};

// A boundary marker: a short line with a filled circle on it. Lying markers
// (value axis) run right from (x, y), standing ones (time axis) run down.
// Returns the circle's size across the line.
int DrawAxisMarker(TCanvas &c, int x, int y, int u, bool lying, const Scales &s)
{
    const int half = u / 2;
    if (lying) {
        // The size across the line is stretched by the resolution ratio, so the circle looks round
        // where pixels are not square. The caller uses the returned size to move its label clear
        // of the circle.
        const int h = half * s.yPerX;
        c.Line(x, y, x + u, y);
        const int cx = x + u / 2;
        // The far edge is the near edge plus half, not the centre plus half / 2, so an odd size
        // loses no pixel: with x = 0 and u = 22 the box runs from 6 to 17.
        c.Ellipse(cx - half / 2, y - h / 2, cx - half / 2 + half, y - h / 2 + h);
        return h;
    }
    const int w = half * s.xPerY;
    c.Line(x, y, x, y + u);
    const int cy = y + u / 2;
    c.Ellipse(x - w / 2, cy - half / 2, x - w / 2 + w, cy - half / 2 + half);
    return w;
}

} // namespace

QString DateTimeTextOf(TDateTime t)
{
    return cv::FormatShortDate(t) + u' ' + cv::FormatLongTime(t);
}

QString FormatGraphValue(double value, int32_t scale)
{
    if (scale <= 0)
        scale = 1;
    // The scale is the number of steps per unit: 3.14159 at scale 100 becomes 314 and then 3.14. A
    // scale of 1 leaves whole numbers.
    const double v = std::nearbyint(value * scale) / scale;
    return cv::FormatFloatG(v, 15);
}

QString MinutesText(int64_t minutes)
{
    // The sign is taken off first and put back once, so the parts are never negative themselves:
    // -1505 gives -1:01:05.
    const int64_t a = minutes < 0 ? -minutes : minutes;
    const int64_t days = a / 1440;
    const int64_t hours = (a % 1440) / 60;
    const int64_t mins = a % 60;
    QString s = QStringLiteral("%1:%2:%3")
                    .arg(days)
                    .arg(hours, 2, 10, QLatin1Char('0'))
                    .arg(mins, 2, 10, QLatin1Char('0'));
    if (minutes < 0)
        s.prepend(u'-');
    return s;
}

int64_t MinutesFromReference(TDateTime t, const TGraphView &view)
{
    // The distance is rounded before it gets its sign, so moments equally far before and after
    // Reference show the same figure.
    const double d = std::fabs(t - view.Reference);
    const double whole = std::floor(d);
    const int64_t m = int64_t(whole) * 1440 + roundEven((d - whole) * 1440.0);
    return t < view.Reference ? -m : m;
}

// Picks a round step for about n labels. For 0 to 240 with n = 8, d becomes 0.01, the scaled range
// 2.4 and q 0.3, so the step is 0.5 / 0.01 = 50, with lines at 0, 50, 100, 150 and 200.
TValueGrid ValueStep(double minValue, double maxValue, int n, int32_t valueScale)
{
    using graphdraw::kNearlyEqual;
    TValueGrid g;
    const double r = maxValue - minValue;
    // Written as !(r > 0) so that a NaN range is turned away along with empty and reversed ones.
    if (n <= 0 || !(r > 0) || !std::isfinite(r))
        return g;
    double d = 1;
    while (r * d > 10)
        d /= 10;
    while (r * d < 1)
        d *= 10;
    double q = r * d / std::min(n, 10);
    if (q > 1) {
        q /= 10;
        d /= 10;
    }
    double step;
    // Each branch takes a step at least as large as q / d, the range divided by the label count,
    // so the labels are not set closer than was asked for.
    if (q >= 0.5)
        step = 1 / d;
    else if (q >= 0.2)
        step = 0.5 / d;
    else if (q >= 0.1)
        step = 0.2 / d;
    else
        step = 0.1 / d;
    // The smallest difference the values can have. A finer step would give neighbouring lines the
    // same rounded label.
    const double unit = 1.0 / (valueScale > 0 ? valueScale : 1);
    if (unit - step >= kNearlyEqual)
        step = unit;
    // The first line is the lowest multiple of the step not below the minimum. Rounding may land
    // under it: with step 10 a minimum of 12 gives 10 and moves up to 20, while 17 gives 20 at
    // once.
    double first = std::nearbyint(minValue / step) * step;
    if (minValue - first >= kNearlyEqual)
        first += step;
    g.First = first;
    // When a second line would lie above the maximum, Step becomes 0 and DrawGraph labels the two
    // ends instead.
    g.Step = (first + step - maxValue >= kNearlyEqual) ? 0 : step;
    return g;
}

TTimeGrid PlanTimeGrid(int64_t startMinute, int64_t endMinute, int plotWidth, int labelWidth)
{
    TTimeGrid g;
    const int64_t span = endMinute - startMinute;
    if (span <= 0 || plotWidth <= 0)
        return g;
    // The minutes one label covers, plus one so that the result is at least 1. A span of 1440
    // minutes on 720 pixels with labels 60 wide gives 121, and the ladder then picks 180.
    const int64_t s = int64_t(std::floor(double(span) / plotWidth * labelWidth + 1));
    static constexpr int64_t kLadder[] = {1, 2, 5, 10, 15, 20, 30, 60, 120, 180, 240, 360, 480, 720, 1440};
    int64_t step = 0;
    for (int64_t l : kLadder)
        if (l >= s) {
            step = l;
            break;
        }
    // Beyond one day the step is rounded up to whole days: 2000 minutes become 2880.
    if (step == 0)
        step = (s + 1439) / 1440 * 1440;
    // Lines stand on multiples of the step, not at the start of the plot, so labels show round
    // times. Relative starts can be negative: from -100 with step 60, floorDiv gives -120, which
    // moves up to -60.
    int64_t first = floorDiv(startMinute, step) * step;
    if (first < startMinute)
        first += step;
    g.Step = step;
    g.First = first;
    g.PixelsPerStep = double(step) / double(span) * plotWidth;
    g.FirstOffset = int(roundEven(double(first - startMinute) / double(span) * plotWidth));
    return g;
}

void DrawGraph(TCanvas &c, const TGraphView &v, bool printing)
{
    if (!v.Points)
        return;
    const int L = v.PlotRect.Left, T = v.PlotRect.Top, R = v.PlotRect.Right, B = v.PlotRect.Bottom;
    const int screenPpi = v.Font.PixelsPerInch > 0 ? v.Font.PixelsPerInch : 96;

    // 1. Device set-up.
    Scales s;
    // The integer division drops the fraction: 600 dpi against 96 gives 6. A device coarser than
    // the font's resolution still gets 1, so no line width falls to zero.
    s.sx = std::max(1, int(std::lround(double(c.DpiX() / screenPpi))));
    s.sy = std::max(1, int(std::lround(double(c.DpiY() / screenPpi))));
    s.xPerY = std::max(1, c.DpiX() / c.DpiY());
    s.yPerX = std::max(1, c.DpiY() / c.DpiX());
    const QColor lineColour = printing ? QColor(Qt::black) : kSilver;
    const QColor textColour = printing ? QColor(Qt::black) : kGray;
    // Remembered because the boundary labels switch the brush to silver and this colour is put
    // back after them.
    const QColor brushBefore = printing ? c.BrushColor() : QColor(Qt::white);
    c.SetBrush(brushBefore, TBrushStyle::Solid);
    if (!printing)
        c.FillRect(c.ClipRect(), Qt::white);

    // 2. Frame: the top and right edges, dotted.
    c.SetBrushStyle(TBrushStyle::Clear);
    c.SetPen(lineColour, 1, Qt::DotLine);
    c.Line(L, T, R, T);
    // Line left the current position at the top right corner, so this continues down the right
    // edge.
    c.LineTo(R, B);
    c.SetPenStyle(Qt::SolidLine);

    // 3. Fonts: the text font at the device's resolution, rotated.
    c.SetFont(v.Font);
    c.SetRotated(true);
    // The text height is the unit for the margins that follow. It is made for the vertical
    // resolution but lies horizontally while the text is rotated, hence the factor; it is measured
    // anew for the plain font.
    int u = c.TextHeight(QStringLiteral("X")) * s.xPerY;

    // 4. Value-axis caption, centred along the plot's height.
    if (!v.YAxisText.isEmpty())
        c.TextOut(u / 2, T + (c.TextWidth(v.YAxisText) + (B - T)) / 2, v.YAxisText);

    // 5. Boundary labels of the value axis on silver.
    c.SetPen(Qt::black);
    c.SetFontColor(Qt::black);
    c.SetBrush(kSilver, TBrushStyle::Solid);
    // Leaves one text row between here and the axis for the grid labels, so boundary labels have a
    // column to themselves.
    const int x0 = L - (u / 3 + 2 * u);
    {
        const QString t = u' ' + FormatGraphValue(v.MaxValue, v.ValueScale) + u' ';
        const int m = DrawAxisMarker(c, x0, T, u, true, s);
        // Rotated text runs upward from its start, so starting a text width lower makes it end
        // just below the marker. The minimum label starts above its own marker, which keeps both
        // within the plot's height.
        c.TextOut(x0, T + c.TextWidth(t) + m, t);
    }
    {
        const QString t = u' ' + FormatGraphValue(v.MinValue, v.ValueScale) + u' ';
        const int m = DrawAxisMarker(c, x0, B, u, true, s);
        c.TextOut(x0, B - m, t);
    }

    // 6.
    c.SetBrush(brushBefore, TBrushStyle::Clear);
    c.SetPen(lineColour);
    c.SetFontColor(textColour);

    // 7. Value grid, labels in red along the lines.
    {
        const int t = u / 3;
        auto valueLine = [&](int y, double value) {
            c.SetPen(lineColour);
            c.Line(L - t, y, R, y);
            const QString label = FormatGraphValue(value, v.ValueScale);
            c.SetFontColor(kRed);
            c.TextOut(L - t - u, y + c.TextWidth(label) / 2, label);
        };
        // With equal limits there is no range to divide by. One line is drawn at the height of the
        // first point, or halfway up when there is none.
        if (v.MaxValue == v.MinValue) {
            const QPoint *p0 = GraphPointAt(v, 0);
            const int y = (p0 && v.PointCount > 0) ? p0->y() : T + (B - T) / 2;
            valueLine(y, v.MaxValue);
        } else {
            const int w12345 = c.TextWidth(QStringLiteral("12345"));
            // Five digits stand for a typical label, so n is how many of them fit end to end along
            // the axis.
            const int n = w12345 > 0 ? (B - T) / w12345 : 0;
            const TValueGrid g = ValueStep(v.MinValue, v.MaxValue, n, v.ValueScale);
            const double range = double(v.MaxValue) - double(v.MinValue);
            if (g.Step != 0) {
                // Each line from its own index, so that steps do not add up errors.
                for (int k = 0;; ++k) {
                    const double value = g.First + k * g.Step;
                    // The tolerance keeps the line at the maximum itself when rounding puts its
                    // value slightly above.
                    if (value > double(v.MaxValue) + graphdraw::kNearlyEqual)
                        break;
                    // Pixels count downward, so the distance is taken from the maximum: 75 on a
                    // scale of 0 to 100, with T = 10 and B = 410, lands at 110.
                    const int y = T + int(roundEven((B - T) * (double(v.MaxValue) - value) / range));
                    valueLine(y, value);
                }
            } else {
                valueLine(T, v.MaxValue);
                valueLine(B, v.MinValue);
            }
        }
    }

    // 8. Plain font; the time axis' boundary labels.
    c.SetRotated(false);
    c.SetFont(v.Font);
    u = c.TextHeight(QStringLiteral("X"));
    c.SetPen(Qt::black);
    c.SetFontColor(Qt::black);
    c.SetBrush(kSilver, TBrushStyle::Solid);
    // Relative labels fill one row below the plot, absolute ones two, time above date. The
    // boundary labels go beneath them.
    const int yL = v.RelativeX ? B + u / 3 + u : B + u / 3 + 2 * u;
    auto timeLabel = [&](TDateTime t) {
        return v.RelativeX ? MinutesText(MinutesFromReference(t, v)) : DateTimeTextOf(t);
    };
    {
        const QString t = u' ' + timeLabel(v.StartTime) + u' ';
        const int m = DrawAxisMarker(c, L, yL, u, false, s);
        c.TextOut(L + m, yL, t);
    }
    {
        const QString t = u' ' + timeLabel(v.EndTime) + u' ';
        const int m = DrawAxisMarker(c, R, yL, u, false, s);
        // The end label is set to the left of its marker and the start label to the right of its
        // own, so both point into the plot.
        c.TextOut(R - c.TextWidth(t) - m, yL, t);
    }

    // 9.
    c.SetBrush(brushBefore, TBrushStyle::Clear);
    c.SetPen(lineColour);
    c.SetFontColor(textColour);

    // 10. Time grid.
    {
        int64_t start, end;
        if (v.RelativeX) {
            start = MinutesFromReference(v.StartTime, v);
            end = MinutesFromReference(v.EndTime, v);
        } else {
            start = absoluteMinutes(v.StartTime);
            end = absoluteMinutes(v.EndTime);
        }
        const int w = v.RelativeX ? c.TextWidth(QStringLiteral("99999:99:99   ")) : absoluteLabelWidth(c, v.EndTime);
        const TTimeGrid g = PlanTimeGrid(start, end, R - L, w);
        // A label centred on its line, kept inside the drawing where the
        // line stands closer to the edge than half the label.
        auto centredOn = [&](int x, const QString &label) {
            const int tw = c.TextWidth(label);
            // The left limit is applied last, so a label wider than the drawing starts at 0 and
            // loses its end, not its beginning.
            return std::max(0, std::min(x - tw / 2, v.Width - tw));
        };
        // The loop below ends only when x passes R, so it needs a step that moves at least some
        // fraction of a pixel.
        if (g.Step != 0 && g.PixelsPerStep > 0) {
            const int yText = B + u / 3;
            for (int64_t k = 0;; ++k) {
                // Each position is calculated from k, so rounding to pixels does not add up along
                // the axis.
                const int x = L + g.FirstOffset + int(roundEven(double(k) * g.PixelsPerStep));
                if (x > R)
                    break;
                const int64_t m = g.First + k * g.Step;
                c.SetPen(lineColour);
                // Green marks whole days: midnight on the absolute axis, full days from Reference
                // on the relative one.
                c.SetFontColor(m % 1440 == 0 ? kGreen : textColour);
                c.Line(x, T, x, B + u / 3);
                if (v.RelativeX) {
                    const QString label = MinutesText(m);
                    c.TextOut(centredOn(x, label), yText, label);
                } else {
                    // floorDiv keeps the minute of the day positive before day zero as well: -360
                    // splits into day -1 and minute 1080.
                    const int64_t day = floorDiv(m, 1440);
                    const int64_t minuteOfDay = m - day * 1440;
                    const TDateTime at = cv::fromDateAndMs(int32_t(day), int32_t(minuteOfDay * 60000));
                    const QString time = cv::FormatShortTime(at);
                    const QString date = cv::FormatShortDate(at);
                    c.TextOut(centredOn(x, time), yText, time);
                    c.TextOut(centredOn(x, date), yText + u, date);
                }
            }
        }
    }

    // 11. Axes.
    c.SetPen(Qt::black, 3 * s.sx);
    c.Line(L, T, L, B);
    // The upright axis grows in width horizontally and took sx; the lying one grows vertically and
    // needs sy.
    c.SetPenWidth(3 * s.sy);
    c.Line(L, B, R, B);
    c.SetPenWidth(1);

    // 12. Time-axis caption.
    c.SetFontColor(v.Font.Color);
    c.TextOut(L + (R - L - c.TextWidth(v.XAxisText)) / 2, v.Height - u - u / 2, v.XAxisText);

    // 13. The curve.
    const int count = std::clamp(v.PointCount, 0, int(v.Points->size()));
    // The count is limited to the points that exist. A single point gives no line, and then its
    // marker box is left out too.
    if (count > 1) {
        if (!printing) {
            c.SetPen(kGray);
            c.SetBrushStyle(TBrushStyle::Clear);
            for (int i = 0; i < count; ++i) {
                const QPoint &p = (*v.Points)[size_t(i)];
                c.Rectangle(p.x() - 1, p.y() - 1, p.x() + 2, p.y() + 2);
            }
        }
        // Set after the point boxes, so the curve runs over them in its own colour and width.
        c.SetPen(kRed, std::max(1, (s.sx + s.sy) / 2));
        c.Polyline(std::span<const QPoint>(v.Points->data(), size_t(count)));
        c.SetPenWidth(1);
    }
}

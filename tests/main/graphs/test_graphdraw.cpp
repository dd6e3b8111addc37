#include "main/graphs/graphdraw.h"

#include <QImage>
#include <QLocale>
#include <QPaintEngine>
#include <QPainter>
#include <QTextItem>
#include <climits>
#include <gtest/gtest.h>

namespace {

TGraphView sampleView(int w = 400, int h = 300)
{
    TGraphView v;
    v.Width = w;
    v.Height = h;
    v.PlotRect = {48, 24, w - 24, h - 60};
    v.StartTime = 45000.0;
    v.EndTime = 45000.5;
    v.MinValue = 0;
    v.MaxValue = 100;
    v.XAxisText = QStringLiteral("Time [Time/Date]");
    v.YAxisText = QStringLiteral("Temp");
    v.Font.Name = QStringLiteral("Sans Serif");
    v.Font.Size = 9;
    v.Font.PixelsPerInch = 96;
    v.Points.emplace();
    const int L = v.PlotRect.Left, R = v.PlotRect.Right;
    for (int x = L; x <= R; x += 4)
        v.Points->push_back(QPoint(x, v.PlotRect.Top + (v.PlotRect.Bottom - v.PlotRect.Top) / 2));
    v.PointCount = int(v.Points->size());
    return v;
}

QImage render(const TGraphView &v, bool printing, QColor background = Qt::blue)
{
    QImage img(v.Width, v.Height, QImage::Format_RGB32);
    img.fill(background);
    QPainter p(&img);
    cv::TCanvas c(&p, 96, 96);
    DrawGraph(c, v, printing);
    p.end();
    return img;
}

bool rowHasColour(const QImage &img, int y, int x0, int x1, QRgb colour)
{
    for (int x = x0; x <= x1; ++x)
        if (img.pixel(x, y) == colour)
            return true;
    return false;
}

} // namespace

TEST(GraphTexts, ValuesRoundToTheScaleAndTimesReadAsDaysHoursMinutes)
{
    EXPECT_EQ(FormatGraphValue(12.345, 100), QStringLiteral("12.34")); // 1234.5 -> 1234, halves to even
    EXPECT_EQ(FormatGraphValue(12.355, 100), QStringLiteral("12.36"));
    EXPECT_EQ(FormatGraphValue(2.5, 1), QStringLiteral("2"));
    EXPECT_EQ(FormatGraphValue(-7, 10), QStringLiteral("-7"));
    EXPECT_EQ(MinutesText(-90), QStringLiteral("-0:01:30"));
    EXPECT_EQ(MinutesText(1500), QStringLiteral("1:01:00"));
    EXPECT_EQ(MinutesText(0), QStringLiteral("0:00:00"));

    TGraphView v;
    v.Reference = 45000.25;
    EXPECT_EQ(MinutesFromReference(45000.25 - 90.0 / 1440, v), -90);
    EXPECT_EQ(MinutesFromReference(45000.25 + 1500.0 / 1440, v), 1500);
    EXPECT_EQ(MinutesFromReference(45000.25 + 2.0, v), 2880);
}

TEST(GraphGrid, ValueStepsFollowTheLadderAndTheValuesDecimals)
{
    struct Case {
        double min, max;
        int n, scale;
        double step, first;
    } cases[] = {
        {0, 100, 10, 1, 10, 0},   // 400 pixels, "12345" 40 wide
        {0, 3, 10, 1, 1, 0},      // 0.5 would be finer than the values' unit
        {0, 3, 10, 10, 0.5, 0},   // with one decimal 0.5 stays
        {0.3, 1, 10, 100, 0.1, 0.3},
        {-5, 5, 4, 1, 5, -5},
        {0, 100, 0, 1, 0, 0},     // no room: no step
        {1, 1.5, 10, 1, 0, 0},    // fewer than two lines fit
    };
    for (const Case &c : cases) {
        const TValueGrid g = ValueStep(c.min, c.max, c.n, c.scale);
        EXPECT_NEAR(g.Step, c.step, 1e-9) << c.min << ".." << c.max << " n " << c.n;
        if (g.Step != 0) {
            EXPECT_NEAR(g.First, c.first, 1e-9) << c.min << ".." << c.max;
        }
    }
}

TEST(GraphGrid, TimeStepsFollowTheLadder)
{
    // 10 hours over 600 pixels with labels 60 wide: s = 61, step 120.
    TTimeGrid g = PlanTimeGrid(0, 600, 600, 60);
    EXPECT_EQ(g.Step, 120);
    // 3 days: s = 433, step 480.
    g = PlanTimeGrid(0, 3 * 1440, 600, 60);
    EXPECT_EQ(g.Step, 480);
    // Beyond a day: whole days (s = 4321 becomes four days).
    g = PlanTimeGrid(0, 30 * 1440, 600, 60);
    EXPECT_EQ(g.Step, 4 * 1440);
    // The first line lies on the first multiple at or after the start.
    g = PlanTimeGrid(-130, 470, 600, 60);
    EXPECT_EQ(g.Step, 120);
    EXPECT_EQ(g.First, -120);
    EXPECT_EQ(g.FirstOffset, 10);
    EXPECT_DOUBLE_EQ(g.PixelsPerStep, 120.0);
    // An empty span plans nothing.
    EXPECT_EQ(PlanTimeGrid(5, 5, 600, 60).Step, 0);
}

TEST(GraphDrawing, ScreenIsClearedAndTheCurveIsRedWithGrayMarkers)
{
    const TGraphView v = sampleView();
    const QImage img = render(v, false);
    // Cleared white (the outer corner was blue before).
    EXPECT_EQ(img.pixel(v.Width - 1, 0), qRgb(255, 255, 255));
    // The curve is a red horizontal line at the middle.
    const int ym = v.PlotRect.Top + (v.PlotRect.Bottom - v.PlotRect.Top) / 2;
    EXPECT_EQ(img.pixel(v.PlotRect.Left + 10, ym), qRgb(255, 0, 0));
    // Point markers: gray squares one pixel off the curve.
    EXPECT_TRUE(rowHasColour(img, ym - 1, v.PlotRect.Left + 2, v.PlotRect.Right - 2, qRgb(128, 128, 128)));
    // The axes are black and three pixels wide.
    EXPECT_EQ(img.pixel(v.PlotRect.Left, ym + 7), qRgb(0, 0, 0));
    EXPECT_EQ(img.pixel(v.PlotRect.Left + 1, ym + 7), qRgb(0, 0, 0));
    EXPECT_EQ(img.pixel(v.PlotRect.Left + 20, v.PlotRect.Bottom), qRgb(0, 0, 0));
    // Grid lines on screen are silver: 0..100 over 216 pixels gives lines
    // every 10 or 20; the top edge carries one.
    bool silver = false;
    for (int y = v.PlotRect.Top + 1; y < ym - 2 && !silver; ++y)
        silver = rowHasColour(img, y, v.PlotRect.Left + 5, v.PlotRect.Right - 5, qRgb(192, 192, 192));
    EXPECT_TRUE(silver);
}

TEST(GraphDrawing, PaperHasBlackGridAndNoMarkers)
{
    const TGraphView v = sampleView();
    const QImage img = render(v, true, Qt::white);
    const int ym = v.PlotRect.Top + (v.PlotRect.Bottom - v.PlotRect.Top) / 2;
    EXPECT_EQ(img.pixel(v.PlotRect.Left + 10, ym), qRgb(255, 0, 0));
    EXPECT_FALSE(rowHasColour(img, ym - 1, v.PlotRect.Left + 2, v.PlotRect.Right - 2, qRgb(128, 128, 128)));
    // Silver only behind the boundary labels, never on the grid inside the plot.
    for (int y = v.PlotRect.Top + 1; y < v.PlotRect.Bottom; ++y)
        EXPECT_FALSE(rowHasColour(img, y, v.PlotRect.Left + 5, v.PlotRect.Right - 5, qRgb(192, 192, 192)))
            << "silver grid line at " << y;
}

TEST(GraphDrawing, FlatValuesAndSinglePointsAndNoBuffer)
{
    TGraphView v = sampleView();
    // A flat graph: one value line through the first point.
    v.MinValue = v.MaxValue = 5;
    v.Points->assign({QPoint(v.PlotRect.Left + 5, 100), QPoint(v.PlotRect.Left + 50, 100)});
    v.PointCount = 2;
    QImage img = render(v, true, Qt::white);
    EXPECT_EQ(img.pixel(v.PlotRect.Right - 3, 100), qRgb(0, 0, 0)); // grid line reaches the right edge
    EXPECT_EQ(img.pixel(v.PlotRect.Left + 20, 100), qRgb(255, 0, 0));

    // One point: axes and grid, no curve.
    v.PointCount = 1;
    img = render(v, true, Qt::white);
    EXPECT_NE(img.pixel(v.PlotRect.Left + 20, 100), qRgb(255, 0, 0));
    EXPECT_EQ(img.pixel(v.PlotRect.Left + 20, v.PlotRect.Bottom), qRgb(0, 0, 0));

    // No points buffer: nothing at all.
    v.Points.reset();
    img = render(v, false, Qt::blue);
    EXPECT_EQ(img.pixel(10, 10), qRgb(0, 0, 255));
    EXPECT_EQ(img.pixel(v.PlotRect.Left, v.PlotRect.Bottom), qRgb(0, 0, 255));
}

TEST(GraphDrawing, MidnightGridLabelsAreGreen)
{
    TGraphView v = sampleView(600, 300);
    v.StartTime = 45000.0 - 0.25; // 18:00 to 06:00 over midnight
    v.EndTime = 45000.25;
    for (size_t i = 0; i < v.Points->size(); ++i)
        (*v.Points)[i].ry() = v.PlotRect.Top + int(i * 7 % 200);
    const QImage img = render(v, false);
    // CV_GRAPH_SHOT=<file.png> keeps the picture for a look.
    if (const QString shot = qEnvironmentVariable("CV_GRAPH_SHOT"); !shot.isEmpty())
        img.save(shot);
    int green = 0;
    for (int y = v.PlotRect.Bottom + 2; y < v.Height; ++y)
        for (int x = 0; x < v.Width; ++x)
            if (img.pixel(x, y) == qRgb(0, 128, 0))
                ++green;
    EXPECT_GT(green, 0);
}

// On paper the axes are 3 x scale and the curve (scaleX + scaleY) / 2 pixels
// wide, the scale being the device's pixels per inch over the screen's
// (integer division first): 6 at 600 dpi.
TEST(GraphDrawing, PenWidthsScaleWithThePrintersResolution)
{
    struct Case {
        int dpi, axis, curve;
    };
    for (const Case c : {Case{96, 3, 1}, Case{300, 9, 3}, Case{600, 18, 6}}) {
        SCOPED_TRACE(c.dpi);
        const int k = c.dpi / 96;
        TGraphView v = sampleView(400 * k, 300 * k);
        v.PlotRect = {48 * k, 24 * k, v.Width - 24 * k, v.Height - 60 * k};
        const int L = v.PlotRect.Left, T = v.PlotRect.Top, R = v.PlotRect.Right, B = v.PlotRect.Bottom;
        const int ym = T + (B - T) / 2;
        v.Points->clear();
        for (int x = L; x <= R; x += 4)
            v.Points->push_back(QPoint(x, ym));
        v.PointCount = int(v.Points->size());
        QImage img(v.Width, v.Height, QImage::Format_RGB32);
        img.fill(Qt::white);
        {
            QPainter p(&img);
            cv::TCanvas canvas(&p, c.dpi, c.dpi);
            DrawGraph(canvas, v, true);
        }
        // The thinnest run of the colour through a point, over several
        // places along the line (grid lines crossing it only add).
        auto run = [&](int x, int y, bool across, QRgb colour) {
            if (img.pixel(x, y) != colour)
                return 0;
            int n = 1;
            for (int d = 1; (across ? y - d : x - d) >= 0 && img.pixel(across ? x : x - d, across ? y - d : y) == colour;
                 ++d)
                ++n;
            for (int d = 1; (across ? y + d < img.height() : x + d < img.width()) &&
                            img.pixel(across ? x : x + d, across ? y + d : y) == colour;
                 ++d)
                ++n;
            return n;
        };
        int valueAxis = INT_MAX, timeAxis = INT_MAX, curve = INT_MAX;
        for (int i = 1; i < 20; ++i) {
            const int y = T + (B - T) * i / 20, x = L + (R - L) * i / 20;
            if (std::abs(y - ym) > c.curve) // the curve starts on the value axis
                valueAxis = std::min(valueAxis, run(L, y, false, qRgb(0, 0, 0)));
            timeAxis = std::min(timeAxis, run(x, B, true, qRgb(0, 0, 0)));
            curve = std::min(curve, run(x + 1, ym, true, qRgb(255, 0, 0)));
        }
        EXPECT_NEAR(valueAxis, c.axis, 1);
        EXPECT_NEAR(timeAxis, c.axis, 1);
        EXPECT_NEAR(curve, c.curve, 1);
    }
}

namespace {

// A canvas that keeps every text drawn on it with the rectangle it covers on
// the device, instead of pixels.
class RecordingEngine : public QPaintEngine {
public:
    struct Text {
        QString text;
        QRectF rect;
        bool rotated;
    };
    RecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState &) override {}
    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
    void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
    void drawLines(const QLineF *, int) override {}
    void drawRects(const QRectF *, int) override {}
    void drawEllipse(const QRectF &) override {}
    void drawPath(const QPainterPath &) override {}
    void drawPoints(const QPointF *, int) override {}
    Type type() const override { return QPaintEngine::User; }
    void drawTextItem(const QPointF &p, const QTextItem &item) override
    {
        const QTransform t = painter()->combinedTransform();
        const QRectF cell(p.x(), p.y() - item.ascent(), item.width(), item.ascent() + item.descent());
        texts.push_back({item.text(), t.mapRect(cell), t.isRotating()});
    }
    std::vector<Text> texts;
};

class RecordingDevice : public QPaintDevice {
public:
    RecordingDevice(int w, int h) : w_(w), h_(h) {}
    QPaintEngine *paintEngine() const override { return &engine; }
    mutable RecordingEngine engine;

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth: return w_;
        case PdmHeight: return h_;
        case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 96;
        case PdmDepth: return 32;
        case PdmNumColors: return INT_MAX;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        default: return 0;
        }
    }

private:
    int w_, h_;
};

} // namespace

// The labels under the time axis never run into each other, whatever the
// locale writes (four-digit years, day periods) and however tight the step
// that the span and the plot's width give.
TEST(GraphDrawing, TimeAxisLabelsNeverOverlap)
{
    struct Span {
        double days;
        int width;
    };
    const Span spans[] = {{45 / 1440.0, 300}, {100 / 1440.0, 420}, {0.42, 600}, {0.7, 350}, {2, 420},
                          {2, 700},           {3, 600},            {7, 500},    {14, 700}, {30, 640}};
    for (const char *name : {"C", "en_US", "de_DE"}) {
        QLocale::setDefault(QLocale(QString::fromLatin1(name)));
        for (const Span &sp : spans) {
            for (bool relative : {false, true}) {
                SCOPED_TRACE(testing::Message() << name << " " << sp.days << " days in " << sp.width
                                                << (relative ? " relative" : ""));
                TGraphView v = sampleView(sp.width + 72, 300);
                v.StartTime = 46000.0 + 7 / 1440.0;
                v.EndTime = v.StartTime + sp.days;
                v.Reference = 46000.3;
                v.RelativeX = relative;
                RecordingDevice dev(v.Width, v.Height);
                {
                    QPainter p(&dev);
                    cv::TCanvas c(&p, 96, 96);
                    DrawGraph(c, v, true);
                }
                // The grid's labels: upright texts below the plot, not the
                // boundary labels (in blanks) nor the caption.
                std::vector<RecordingEngine::Text> labels;
                for (const auto &t : dev.engine.texts)
                    if (!t.rotated && t.rect.top() > v.PlotRect.Bottom && !t.text.startsWith(u' ') &&
                        t.text != v.XAxisText)
                        labels.push_back(t);
                ASSERT_GE(labels.size(), 2u);
                for (const auto &l : labels) { // whole on the drawing (within a pixel's rounding)
                    EXPECT_GE(l.rect.left(), -1.0) << l.text.toStdString();
                    EXPECT_LE(l.rect.right(), v.Width + 1.0) << l.text.toStdString();
                }
                for (size_t i = 0; i < labels.size(); ++i)
                    for (size_t j = i + 1; j < labels.size(); ++j) {
                        const QRectF &a = labels[i].rect, &b = labels[j].rect;
                        if (std::abs(a.top() - b.top()) > 0.5) // another row
                            continue;
                        EXPECT_FALSE(a.intersects(b))
                            << labels[i].text.toStdString() << " and " << labels[j].text.toStdString();
                    }
            }
        }
    }
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

#include "main/graphs/graphdraw.h"
#include "main/graphs/graphlist.h"
#include "main/graphs/graphwindowmodel.h"
#include "main/graphs/regstore.h"
#include "main/graphs/ui/graphwindow.h"
#include "main/settings/settings.h"
#include "platform/msgservice.h"

#include "tests/common/testutil.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>

using cv::RegInstant;
using cv::RegTable;

namespace {

constexpr int32_t kId = 1020304;
constexpr double kDay = 45000.0;

TDateTime minute(double m)
{
    return kDay + m / 1440.0;
}

void addRows(const QString &path, const std::vector<std::pair<double, double>> &rows)
{
    ASSERT_TRUE(RegTable::create(path));
    RegTable t;
    ASSERT_TRUE(t.open(path, RegTable::Mode::ReadWrite));
    cv::RetentionRule keep{0, false};
    for (auto [m, v] : rows) {
        RegInstant at;
        ASSERT_TRUE(RegInstant::fromDateTime(minute(m), at));
        ASSERT_EQ(t.append(at, v, keep).outcome, cv::AppendOutcome::Stored);
    }
}

TGraphData definition(int currentDays = 7, int view = 0)
{
    TGraphData d;
    d.Id = kId;
    d.Name = TWString63::FromWide(u"Boiler");
    d.YText = TWString63::FromWide(u"Temp [C]");
    d.CurrentDays = int16_t(currentDays);
    d.DefaultView = int16_t(view);
    d.Reference = minute(100);
    return d;
}

class GraphWindowModel : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        folder = dir.path() + u'/';
        table = folder + RegTable::fileName(kId);
    }
    // Text height 10: margins left 40, right 20, top 20, bottom 50 (40 relative).
    void open(TGraphWindowModel &m, const TGraphData &d, int decimals = 1)
    {
        m.SetLine(1, 2, 3, 4, decimals);
        m.Show(folder, d, 10);
        m.Resize(140, 220); // plot 40..120 x 20..170
    }
    QTemporaryDir dir;
    QString folder, table;
};

} // namespace

TEST_F(GraphWindowModel, ShowSetsTitleJobItemsAndReadsTheWorkCopy)
{
    addRows(table, {{0, 0}, {10.1, 10}, {10.2, 20}, {10.3, 30}, {80, 100}});
    {
        TGraphWindowModel m;
        open(m, definition());
        EXPECT_EQ(m.Title(), QStringLiteral("01.02 - Boiler"));
        EXPECT_EQ(m.JobName(), QStringLiteral("Graph-01020304"));
        EXPECT_EQ(m.ReproductionItems(), (QStringList{QStringLiteral("Whole registration"), QStringLiteral("Last 7 days"),
                                                       QStringLiteral("From Reference-point")}));
        EXPECT_TRUE(QFile::exists(folder + QStringLiteral("Work.db")));
        ASSERT_EQ(m.Status(), GraphDrawable);
        const TGraphView &v = m.View();
        EXPECT_EQ(v.XAxisText, QStringLiteral("Time [Time/Date]"));
        EXPECT_EQ(v.YAxisText, QStringLiteral("Temp [C]"));
        EXPECT_EQ(v.ValueScale, 10);
        EXPECT_DOUBLE_EQ(v.MinValue, 0);
        EXPECT_DOUBLE_EQ(v.MaxValue, 100);
        // Several records in one column give their average; gaps give no points.
        ASSERT_EQ(v.PointCount, 3);
        EXPECT_EQ((*v.Points)[0], QPoint(40, 170));
        EXPECT_EQ((*v.Points)[1], QPoint(50, 140));
        EXPECT_EQ((*v.Points)[2], QPoint(120, 20));
        // Cursors on the plot edges; read-outs.
        EXPECT_EQ(m.LeftCursor(), 40);
        EXPECT_EQ(m.RightCursor(), 120);
        EXPECT_EQ(m.CaptionAt(10, 10), m.Title());
        EXPECT_EQ(m.CaptionAt(40, 170), m.Title() + QStringLiteral(" = 0 [") + DateTimeTextOf(minute(0)) + u']');
        EXPECT_EQ(m.CaptionAt(120, 20), m.Title() + QStringLiteral(" = 100 [") + DateTimeTextOf(minute(80)) + u']');

        // The live table may change; the window keeps its copy.
        RegTable::remove(table);
        m.Resize(140, 220);
        EXPECT_EQ(m.Status(), GraphDrawable);
    }
    // The copy goes with the window.
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("Work.db")));
}

TEST_F(GraphWindowModel, ZoomLevelsCursorsAndResize)
{
    addRows(table, {{0, 0}, {10.1, 10}, {10.2, 20}, {10.3, 30}, {80, 100}});
    TGraphWindowModel m;
    open(m, definition());
    // The whole range between the edges: nothing to zoom into.
    EXPECT_FALSE(m.ZoomIn());
    EXPECT_EQ(m.Status(), GraphZoomRefused);
    EXPECT_EQ(m.ZoomDepth(), 1);

    // Cursors cannot cross.
    EXPECT_TRUE(m.MoveLeftCursor(500));
    EXPECT_EQ(m.LeftCursor(), 119);
    EXPECT_FALSE(m.MoveRightCursor(0)); // held one pixel right of the left cursor
    EXPECT_EQ(m.RightCursor(), 120);
    EXPECT_TRUE(m.MoveLeftCursor(50)); // minute 10: 10.1 is nearer than 0

    ASSERT_TRUE(m.ZoomIn());
    EXPECT_EQ(m.ZoomDepth(), 2);
    EXPECT_TRUE(m.CanZoomOut());
    const TGraphZoom *z = m.TopZoom();
    EXPECT_NEAR(z->StartTime, minute(10.1), 1e-8);
    EXPECT_NEAR(z->EndTime, minute(80), 1e-8);
    EXPECT_FLOAT_EQ(z->MinValue, 10);
    EXPECT_EQ(m.LeftCursor(), 40);
    EXPECT_EQ(m.View().PointCount, 2); // 10.1 .. 10.3 share the first column now

    // Resizing keeps the level and recomputes the points for the new width.
    m.Resize(220, 220); // plot 40..200
    EXPECT_EQ(m.ZoomDepth(), 2);
    EXPECT_EQ((*m.View().Points)[size_t(m.View().PointCount - 1)].x(), 200);

    m.ZoomOut();
    EXPECT_EQ(m.ZoomDepth(), 1);
    EXPECT_FALSE(m.CanZoomOut());
    EXPECT_NEAR(m.View().StartTime, minute(0), 1e-8);

    // A window too small for a plot has no points and no cursors to move.
    m.Resize(50, 50);
    EXPECT_FALSE(m.HasPlot());
    EXPECT_FALSE(m.MoveLeftCursor(45));
}

TEST_F(GraphWindowModel, ReproductionsAndTheirEdgeCases)
{
    // From the reference point, with the reference after the last record:
    // one record before the last, two points.
    addRows(table, {{0, 0}, {10.1, 10}, {10.2, 20}, {10.3, 30}, {80, 100}});
    {
        TGraphWindowModel m;
        open(m, definition(7, 2));
        ASSERT_EQ(m.Status(), GraphDrawable);
        EXPECT_NEAR(m.View().StartTime, minute(10.3), 1e-8);
        EXPECT_EQ(m.View().PointCount, 2);
        // Back to the whole registration.
        m.SetReproduction(0);
        EXPECT_NEAR(m.View().StartTime, minute(0), 1e-8);
        EXPECT_EQ(m.View().PointCount, 3);
    }
    // Last day with only the last record inside the day: too few points.
    addRows(table, {{0, 0}, {3 * 1440, 5}});
    {
        TGraphWindowModel m;
        open(m, definition(1, 1));
        EXPECT_EQ(m.ReproductionItems().at(1), QStringLiteral("Last day"));
        EXPECT_EQ(m.Status(), GraphTooFewPoints);
    }
    // No table: the work copy is missing.
    RegTable::remove(table);
    {
        TGraphWindowModel m;
        open(m, definition());
        EXPECT_EQ(m.Status(), GraphWorkTableMissing);
    }
}

TEST_F(GraphWindowModel, RelativeTimesReadNegativeBeforeTheReference)
{
    addRows(table, {{0, 0}, {80, 8}});
    TGraphData d = definition();
    d.RelativeX = 1;
    d.Reference = minute(40);
    TGraphWindowModel m;
    open(m, d, 0);
    EXPECT_EQ(m.View().XAxisText, QStringLiteral("Time [days:hours:minutes]"));
    EXPECT_EQ(m.View().PlotRect.Bottom, 220 - 40);
    EXPECT_EQ(m.TimeText(m.TimeAt(m.LeftCursor())), QStringLiteral("-0:00:40"));
    EXPECT_EQ(m.TimeText(m.TimeAt(m.RightCursor())), QStringLiteral("0:00:40"));
    // The print copy owns its own points.
    TGraphView copy;
    m.CopyViewTo(copy);
    ASSERT_TRUE(copy.Points.has_value());
    EXPECT_EQ(int(copy.Points->size()), copy.PointCount);
    EXPECT_NE(copy.Points->data(), m.View().Points->data());
}

namespace {

class FakeGraphQueue : public GraphPrintQueue {
public:
    void AddGraphJob(TfGraphs *source, const QString &jobName) override
    {
        names.append(jobName);
        source->CopyViewTo(view);
    }
    QStringList names;
    TGraphView view;
};

} // namespace

TEST_F(GraphWindowModel, FormShowsTheLinePrintsAndRemembersItsSize)
{
    GraphList().Free();
    SetGraphDefFile(folder + QStringLiteral("Graphics.def"));
    TGraphNode *node = AddGraphDefinition(kId);
    ASSERT_TRUE(node);
    *node->Data = definition();
    addRows(table, {{0, 0}, {10.1, 10}, {10.2, 20}, {10.3, 30}, {80, 100}});
    FakeGraphQueue queue;
    SetGraphPrintQueue(&queue);
    SetGraphDefault(nullptr);
    {
        TfGraphs w;
        w.SetLine(1, 2, 3, 4, 1);
        w.show();
        ASSERT_TRUE(cvtest::waitFor([&] { return w.Model.HasPlot(); }, 2000));
        EXPECT_EQ(w.windowTitle(), QStringLiteral("01.02 - Boiler"));
        EXPECT_EQ(w.CbWeergave->count(), 3);
        EXPECT_FALSE(w.Pos1->text().isEmpty());
        EXPECT_FALSE(w.BbMinZoom->isEnabled());
        const QImage shot = w.TekenBox->grab().toImage();
        // CV_GRAPHWINDOW_SHOT=<file.png> keeps the window's picture for a look.
        if (const QString f = qEnvironmentVariable("CV_GRAPHWINDOW_SHOT"); !f.isEmpty())
            w.grab().save(f);
        EXPECT_EQ(shot.pixel(w.Model.View().PlotRect.Left + 3, w.Model.View().PlotRect.Bottom), qRgb(0, 0, 0));
        w.BbPrintClick();
        EXPECT_EQ(queue.names, QStringList{QStringLiteral("Graph-01020304")});
        EXPECT_EQ(queue.view.PointCount, w.Model.View().PointCount);
        // Keys move the cursors.
        const int left = w.Model.LeftCursor();
        EXPECT_TRUE(w.ChildKey(Qt::Key_Right, Qt::NoModifier));
        EXPECT_EQ(w.Model.LeftCursor(), left + 1);
        w.resize(700, 420);
        w.done(QDialog::Accepted);
    }
    ASSERT_TRUE(GetGraphDefault());
    EXPECT_EQ(GetGraphDefault()->Width, 700);
    EXPECT_EQ(GetGraphDefault()->Height, 420);

    // A line without a table: the window says so and closes with Abort.
    cv::ScriptedMessageService msgs;
    cv::ScopedMessageService scoped(&msgs);
    RegTable::remove(table);
    {
        TfGraphs w;
        w.SetLine(1, 2, 3, 4, 1);
        w.show();
        ASSERT_TRUE(cvtest::waitFor([&] { return !w.isVisible(); }, 2000));
        EXPECT_EQ(w.result(), 3);
        ASSERT_EQ(msgs.shown().size(), 1);
        EXPECT_EQ(msgs.shown()[0].text, QStringLiteral("Work-File not found."));
    }
    SetGraphPrintQueue(nullptr);
    SetGraphDefault(nullptr);
    GraphList().Free();
}

// A graph with a single registration: the error box stands over empty
// read-outs, not over cursor times made of an empty range.
TEST_F(GraphWindowModel, TooFewPointsShowsNoReadouts)
{
    GraphList().Free();
    SetGraphDefFile(folder + QStringLiteral("Graphics.def"));
    TGraphNode *node = AddGraphDefinition(kId);
    ASSERT_TRUE(node);
    *node->Data = definition();
    addRows(table, {{10, 10}});
    // What the window shows while its box is up.
    struct Watch : cv::MessageService {
        TfGraphs *w = nullptr;
        QStringList seen;
        int show(const cv::MessageRequest &r) override
        {
            seen << r.text << w->Pos1->text() << w->Pos2->text();
            return cv::Btn::Ok;
        }
    } watch;
    cv::ScopedMessageService scoped(&watch);
    TfGraphs w;
    watch.w = &w;
    w.SetLine(1, 2, 3, 4, 1);
    w.show();
    ASSERT_TRUE(cvtest::waitFor([&] { return !w.isVisible(); }, 2000));
    EXPECT_EQ(watch.seen, (QStringList{QStringLiteral("Too less points to draw Graph."), QString(), QString()}));
    GraphList().Free();
}

// A week of hourly values zoomed to two days between the cursors: the
// window shows the two days, its read-outs name them, and the time labels
// keep apart (CV_GRAPHWINDOW_ZOOM_SHOT=<file.png> keeps the picture).
TEST_F(GraphWindowModel, ZoomedToTwoDays)
{
    GraphList().Free();
    SetGraphDefFile(folder + QStringLiteral("Graphics.def"));
    TGraphNode *node = AddGraphDefinition(kId);
    ASSERT_TRUE(node);
    *node->Data = definition();
    std::vector<std::pair<double, double>> rows;
    for (int h = 0; h <= 7 * 24; ++h)
        rows.push_back({h * 60.0, 20 + 5 * std::sin(h / 4.0)});
    addRows(table, rows);
    TfGraphs w;
    w.SetLine(1, 2, 3, 4, 1);
    w.resize(760, 420);
    w.show();
    ASSERT_TRUE(cvtest::waitFor([&] { return w.Model.HasPlot(); }, 2000));
    const TPlotRect &r = w.Model.View().PlotRect;
    // Cursors at day 2 and day 4 of the week, then Zoom In.
    const int x2 = r.Left + (r.Right - r.Left) * 2 / 7, x4 = r.Left + (r.Right - r.Left) * 4 / 7;
    ASSERT_TRUE(w.Model.MoveRightCursor(x4));
    ASSERT_TRUE(w.Model.MoveLeftCursor(x2));
    w.BbPlusZoom->click();
    ASSERT_EQ(w.Model.ZoomDepth(), 2);
    const double span = w.Model.View().EndTime - w.Model.View().StartTime;
    EXPECT_NEAR(span, 2.0, 0.1);
    EXPECT_EQ(w.Pos1->text(), DateTimeTextOf(w.Model.View().StartTime));
    EXPECT_EQ(w.Pos2->text(), DateTimeTextOf(w.Model.View().EndTime));
    if (const QString f = qEnvironmentVariable("CV_GRAPHWINDOW_ZOOM_SHOT"); !f.isEmpty())
        w.grab().save(f);
    w.done(QDialog::Accepted);
    GraphList().Free();
}

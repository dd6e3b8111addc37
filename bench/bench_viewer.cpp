// The viewer's chart on big data, against bare work on the same data in the
// same run: two graph groups of 1,440,000 points each (1,000 days of minute
// samples) in registration tables of the store.
//   load:   the viewer's table load into its chart, next to a bare SQLite
//           read of the same rows;
//   redraw: a zoom's redraw in the viewer's chart, next to a bare
//           QCustomPlot replot of the same data and ranges.
// Prints every figure and, last, "ratio X" = bare replot time / viewer
// redraw time (the viewer within 1.5x of the bare replot is 0.67).
#include "main/graphs/regstore.h"
#include "viewer/chartdata.h"
#include "viewer/ui/viewerchart.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kDays = 1000;
constexpr int64_t kRows = int64_t(kDays) * 1440;
constexpr int64_t kStartKey = int64_t(45000) * cv::kRegMsPerDay;
constexpr int kRounds = 5;

void fail(const char *what)
{
    std::fprintf(stderr, "bench_viewer: %s\n", what);
    std::exit(1);
}

void writeTable(const QString &path, int seed)
{
    if (!cv::RegTable::create(path + QStringLiteral(".db")))
        fail("cannot create a table");
    cv::RegTable t;
    if (!t.open(path + QStringLiteral(".db"), cv::RegTable::Mode::ReadWrite))
        fail("cannot open a table");
    std::vector<cv::RegRow> rows;
    rows.reserve(size_t(kRows));
    for (int64_t i = 0; i < kRows; ++i) {
        // A daily wave with noise, so the sampled line has real extremes.
        const double v = 50 + 30 * std::sin(double(i % 1440) / 1440 * 6.283) + double((i * 7919 + seed) % 97) / 10;
        rows.push_back({cv::RegInstant::fromKey(kStartKey + i * 60000), v});
    }
    if (t.appendMany(rows, cv::RetentionRule{0, false}).failed)
        fail("cannot fill a table");
}

double bareRead(const QString &path, std::vector<double> &x, std::vector<double> &y)
{
    QElapsedTimer timer;
    timer.start();
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path + QStringLiteral(".db")).constData(), &db, SQLITE_OPEN_READONLY,
                        nullptr) != SQLITE_OK)
        fail("sqlite open");
    sqlite3_stmt *sel = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT Date, Time, value FROM registration ORDER BY Date, Time", -1, &sel, nullptr) !=
        SQLITE_OK)
        fail("sqlite prepare");
    x.clear();
    y.clear();
    while (sqlite3_step(sel) == SQLITE_ROW) {
        const int d = sqlite3_column_int(sel, 0);
        const int t = sqlite3_column_int(sel, 1);
        x.push_back(d + t / double(cv::kRegMsPerDay));
        y.push_back(sqlite3_column_double(sel, 2));
    }
    sqlite3_finalize(sel);
    sqlite3_close(db);
    return double(timer.nsecsElapsed()) / 1e6;
}

// The zoom rectangles of the rounds: a week, a day, a month, the whole.
QRect zoomRect(const QCustomPlot &plot, int round)
{
    const QRect r = plot.axisRect()->rect();
    const int w = r.width();
    switch (round % 4) {
    case 0: return QRect(r.left() + w / 3, r.top(), std::max(2, w * 7 / kDays), r.height());
    case 1: return QRect(r.left() + w / 2, r.top(), std::max(2, w / kDays), r.height());
    case 2: return QRect(r.left() + w / 5, r.top(), std::max(2, w * 30 / kDays), r.height());
    default: return r;
    }
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString t1 = dir.filePath(QStringLiteral("01020304")), t2 = dir.filePath(QStringLiteral("02010101"));
    std::printf("writing two tables of %lld rows...\n", static_cast<long long>(kRows));
    std::fflush(stdout);
    writeTable(t1, 1);
    writeTable(t2, 2);

    // Load: the viewer's read of both tables into its chart, and a bare read.
    TViewerChart chart;
    chart.resize(1200, 700);
    chart.show();
    QElapsedTimer timer;
    timer.start();
    for (int group = 1; group <= 2; ++group) {
        const TLoadedTable t = LoadRegistrationTable(group == 1 ? t1 : t2);
        if (!t.ok || int64_t(t.x.size()) != kRows)
            fail("viewer load");
        chart.AddSeries(group, QStringLiteral("X%1").arg(group), SeriesPalette(group), t.x, t.y);
    }
    const double viewerLoad = double(timer.nsecsElapsed()) / 1e6;
    std::vector<double> x1, y1, x2, y2;
    const double bareLoad = bareRead(t1, x1, y1) + bareRead(t2, x2, y2);
    std::printf("load:   viewer %.1f ms, bare SQLite read %.1f ms, ratio %.3f\n", viewerLoad, bareLoad,
                bareLoad / viewerLoad);

    // Redraw: the same ranges on both charts, then zooms of several sizes.
    QCustomPlot bare;
    bare.resize(chart.size());
    bare.show();
    bare.xAxis2->setVisible(true);
    bare.yAxis2->setVisible(true);
    for (int group = 1; group <= 2; ++group) {
        QCPGraph *g = bare.addGraph(group == 2 ? bare.xAxis2 : bare.xAxis, group == 2 ? bare.yAxis2 : bare.yAxis);
        g->setAdaptiveSampling(true);
        g->setPen(QPen(SeriesPalette(group), 1));
        const auto &x = group == 1 ? x1 : x2;
        const auto &y = group == 1 ? y1 : y2;
        QVector<QCPGraphData> d(qsizetype(x.size()));
        for (size_t i = 0; i < x.size(); ++i)
            d[qsizetype(i)] = QCPGraphData(x[i], y[i]);
        g->data()->set(d, true);
    }
    const double lo = x1.front(), hi = x1.back();
    for (QCPAxis *a : {chart.xAxis, chart.xAxis2})
        chart.SetAxisRange(a, lo, hi);
    for (QCPAxis *a : {chart.yAxis, chart.yAxis2})
        chart.SetAxisRange(a, 40, 100);
    for (QCPAxis *a : {bare.xAxis, bare.xAxis2})
        a->setRange(lo, hi);
    for (QCPAxis *a : {bare.yAxis, bare.yAxis2})
        a->setRange(40, 100);
    chart.replot();
    bare.replot();
    QCoreApplication::processEvents();

    std::vector<double> viewerTimes, bareTimes;
    for (int round = 0; round < kRounds * 4; ++round) {
        const QRect r = zoomRect(chart, round);
        timer.restart();
        chart.ZoomToRect(r);
        chart.replot(QCustomPlot::rpImmediateRefresh);
        viewerTimes.push_back(double(timer.nsecsElapsed()) / 1e6);
        chart.UndoZoom();
        chart.replot(QCustomPlot::rpImmediateRefresh);

        timer.restart();
        const QRect b = r.normalized();
        for (QCPAxis *a : {bare.xAxis, bare.xAxis2})
            a->setRange(a->pixelToCoord(b.left()), a->pixelToCoord(b.right()));
        for (QCPAxis *a : {bare.yAxis, bare.yAxis2})
            a->setRange(a->pixelToCoord(b.bottom()), a->pixelToCoord(b.top()));
        bare.replot(QCustomPlot::rpImmediateRefresh);
        bareTimes.push_back(double(timer.nsecsElapsed()) / 1e6);
        for (QCPAxis *a : {bare.xAxis, bare.xAxis2})
            a->setRange(lo, hi);
        for (QCPAxis *a : {bare.yAxis, bare.yAxis2})
            a->setRange(40, 100);
        bare.replot(QCustomPlot::rpImmediateRefresh);
    }
    const double viewerRedraw = median(viewerTimes), bareRedraw = median(bareTimes);
    std::printf("redraw: viewer %.2f ms, bare QCustomPlot %.2f ms (median of %d zooms)\n", viewerRedraw, bareRedraw,
                int(viewerTimes.size()));
    std::printf("ratio %.3f\n", bareRedraw / viewerRedraw);
    return 0;
}

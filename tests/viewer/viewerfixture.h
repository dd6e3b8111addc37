/*
 * Puts graph definitions and their rows on disk so that a test can start the viewer on a known
 * profile. Graph makes a record, WriteDefs encodes the records into one file, and WriteTable fills
 * a table file named from the graph's id, so both must be given the same id. WriteDefs makes the
 * folder, so it goes first when the folder is new.
 */
#pragma once
// A temporary profile for the viewer: "Graphics.def" written through the
// graph definitions codec and registration tables filled through RegTable.

#include "main/graphs/graphdeffile.h"
#include "main/graphs/regstore.h"
#include "platform/datetime.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <vector>

namespace viewertest {

inline TGraphData Graph(int32_t id, const QString &name, const QString &ytext = {})
{
    TGraphData g;
    g.Id = id;
    g.Name = TWString63::FromWide(name);
    g.YText = TWString63::FromWide(ytext);
    // 24 a day is one an hour, the distance between At(2017, 5, 1) and At(2017, 5, 1, 1).
    g.SamplesPerDay = 24;
    return g;
}

// An ASSERT that fails in here ends only this helper; the calling test is marked failed but runs
// on.
inline void WriteDefs(const QString &folder, const std::vector<TGraphData> &graphs)
{
    std::vector<const TGraphData *> p;
    for (const auto &g : graphs)
        p.push_back(&g);
    QDir().mkpath(folder);
    QFile f(folder + QStringLiteral("Graphics.def"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(EncodeGraphDefFile(p));
}

// Rows (instant, value) into the graph's table, created first.
inline void WriteTable(const QString &folder, int32_t id, const std::vector<std::pair<TDateTime, double>> &rows)
{
    const QString path = folder + cv::RegTable::fileName(id);
    ASSERT_TRUE(cv::RegTable::create(path));
    cv::RegTable t;
    ASSERT_TRUE(t.open(path, cv::RegTable::Mode::ReadWrite));
    std::vector<cv::RegRow> r;
    for (const auto &[at, v] : rows) {
        cv::RegRow row;
        ASSERT_TRUE(cv::RegInstant::fromDateTime(at, row.at));
        row.value = v;
        r.push_back(row);
    }
    const auto res = t.appendMany(r, cv::RetentionRule{0, false});
    ASSERT_FALSE(res.failed);
}

inline TDateTime At(int y, int mo, int d, int h = 0, int mi = 0)
{
    TDateTime a = 0, b = 0;
    cv::tryEncodeDate(y, mo, d, a);
    cv::tryEncodeTime(h, mi, 0, 0, b);
    return a + b;
}

} // namespace viewertest

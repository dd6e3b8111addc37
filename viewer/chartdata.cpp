/*
 * Reads one registration table into parallel x and y vectors with its extremes, picks series
 * colours, and keeps the ordered node list that ties check-list items to chart series. The table
 * is read in a single pass, with the row limit tested before memory is reserved and again at each
 * row. Callers address nodes by position, so the order of Nodes matters: an append goes last and a
 * removal moves up the nodes behind it.
 */
#include "viewer/chartdata.h"

#include "main/graphs/regstore.h"

#include <algorithm>
#include <new>

TLoadedTable LoadRegistrationTable(const QString &tablePath, int64_t maxRows)
{
    TLoadedTable t;
    // The failure exits all pass through here; resetting t first drops points already read, so a
    // result with ok false has empty vectors.
    auto fail = [&t](const QString &error) {
        t = {};
        t.error = error;
        return t;
    };
    cv::RegTable table;
    QString err;
    if (!table.open(tablePath + QStringLiteral(".db"), cv::RegTable::Mode::ReadOnly, &err))
        return fail(err);
    const int64_t count = table.rowCount();
    if (count < 0)
        return fail(table.lastError());
    auto tooMany = [&] {
        return fail(QStringLiteral("%1: more rows than the chart can show (at most %2)").arg(table.path()).arg(maxRows));
    };
    if (count > maxRows)
        return tooMany();
    size_t high = 0, low = 0;
    // Rows the writer appends after the count are read too, up to the limit.
    bool overLimit = false;
    bool read = false;
    try {
        t.x.reserve(size_t(count));
        t.y.reserve(size_t(count));
        read = table.forEachRow([&](const cv::RegRow &r) {
            if (int64_t(t.x.size()) >= maxRows) {
                overLimit = true;
                return false;
            }
            const double x = r.at.toDateTime();
            // The first row sets both extremes and ties keep the earlier row. The size is taken
            // before push_back, so it is this row's index: values 5, 9, 9, 2 end with high = 1 and
            // low = 3.
            if (t.x.empty()) {
                t.ext.HighValue = t.ext.LowValue = r.value;
            } else if (r.value > t.ext.HighValue) {
                t.ext.HighValue = r.value;
                high = t.x.size();
            } else if (r.value < t.ext.LowValue) {
                t.ext.LowValue = r.value;
                low = t.x.size();
            }
            t.x.push_back(x);
            t.y.push_back(r.value);
            return true;
        });
    } catch (const std::bad_alloc &) {
        return fail(QStringLiteral("%1: not enough memory for %2 rows").arg(table.path()).arg(count));
    }
    if (!read)
        return fail(table.lastError());
    if (overLimit)
        return tooMany();
    t.ext.RowCount = int32_t(std::min<size_t>(t.x.size(), INT32_MAX));
    // An empty table still loads with ok true and zero dates; front() and back() need at least one
    // point.
    if (!t.x.empty()) {
        t.ext.FirstDate = t.x.front();
        t.ext.LastDate = t.x.back();
        t.ext.HighDate = t.x[high];
        t.ext.LowDate = t.x[low];
    }
    t.ok = true;
    return t;
}

QColor SeriesPalette(int pos)
{
    static const int rgb[20][3] = {
        {0, 0, 0},       {255, 0, 0},     {0, 0, 255},     {255, 0, 255},   {0, 150, 0},
        {0, 150, 255},   {150, 0, 0},     {0, 150, 150},   {150, 150, 0},   {128, 128, 128},
        {150, 255, 150}, {150, 0, 150},   {255, 150, 150}, {150, 150, 255}, {150, 0, 255},
        {0, 150, 150},   {0, 255, 0},     {255, 150, 150}, {255, 150, 0},   {255, 255, 0},
    };
    // In C++ % keeps the sign of pos, so a negative remainder is lifted into 0..19: -1 gives 19,
    // 20 gives 0.
    const int i = ((pos % 20) + 20) % 20;
    return QColor(rgb[i][0], rgb[i][1], rgb[i][2]);
}

int TSeriesMap::FindSeriesNode(int itemIndex, int group, bool sameGroupOnly, bool activeOnly,
                               TSeriesMapNode **node)
{
    int counter = 0;
    for (TSeriesMapNode &n : Nodes) {
        if (n.ItemIndex == itemIndex && n.Group == group) {
            // The pointer leads into Nodes and goes stale once a node is appended or removed.
            if (node)
                *node = &n;
            return counter;
        }
        // Reached by nodes before the match alone. With groups 1, 2, 1 and the third node sought,
        // the result is 2 unfiltered and 1 with sameGroupOnly.
        if ((!activeOnly || n.Active) && (!sameGroupOnly || n.Group == group))
            ++counter;
    }
    if (node)
        *node = nullptr;
    return -1;
}

void TSeriesMap::AppendSeriesNode(int itemIndex, int32_t graphId, int group)
{
    Nodes.push_back({graphId, 1, itemIndex, int16_t(group)});
}

void TSeriesMap::AppendConfigured(int32_t graphId, int group)
{
    // Starts inactive and tied to no check-list item, so RemoveInactiveNodes drops it unless
    // Active is set before.
    Nodes.push_back({graphId, 0, -1, int16_t(group)});
}

void TSeriesMap::RemoveGroupNodes(int group)
{
    std::erase_if(Nodes, [group](const TSeriesMapNode &n) { return n.Group == group; });
}

void TSeriesMap::RemoveInactiveNodes(int group)
{
    std::erase_if(Nodes, [group](const TSeriesMapNode &n) { return n.Group == group && !n.Active; });
}

int TSeriesMap::GroupNodeCount(int group) const
{
    return int(std::count_if(Nodes.begin(), Nodes.end(), [group](const TSeriesMapNode &n) { return n.Group == group; }));
}

int TSeriesMap::FirstActiveOfGroup(int group) const
{
    for (size_t i = 0; i < Nodes.size(); ++i)
        if (Nodes[i].Group == group && Nodes[i].Active)
            return int(i);
    return -1;
}

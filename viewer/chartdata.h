#pragma once
// Chart data of the viewer that needs no widget: one registration table read
// into points and statistics, the series map that keeps the chart's series,
// the raw-data boxes and the statistics records in step, and the series
// colours.

#include "platform/datetime.h"

#include <QColor>
#include <QString>
#include <cstdint>
#include <vector>

struct ExtremePoints {
    double HighValue = 0;
    double LowValue = 0;
    TDateTime HighDate = 0;
    TDateTime LowDate = 0;
    TDateTime FirstDate = 0;
    TDateTime LastDate = 0;
    int32_t RowCount = 0;
};

struct TLoadedTable {
    bool ok = false;
    QString error;
    std::vector<double> x; // date + time of each row, in table order
    std::vector<double> y;
    ExtremePoints ext;
};

// The most rows one series of the chart takes: what minute sampling keeps
// over the longest registration period (32767 days). A larger table is
// refused before its rows are read.
inline constexpr int64_t kMaxChartRows = int64_t(32767) * 1440;

// Reads the table at tablePath (without extension) once, in table order.
// The first row holding the highest (lowest) value gives HighDate (LowDate).
// A table of more than maxRows rows, or one whose rows do not fit in memory,
// gives an error and no points.
TLoadedTable LoadRegistrationTable(const QString &tablePath, int64_t maxRows = kMaxChartRows);

// The colour of the series loaded at palette position pos (modulo 20).
QColor SeriesPalette(int pos);

struct TSeriesMapNode {
    int32_t GraphId = 0;
    uint8_t Active = 0;
    int32_t ItemIndex = -1;
    int16_t Group = 0;
};

class TSeriesMap {
public:
    std::vector<TSeriesMapNode> Nodes;

    // The node for the check-list item of the group; the count of the other
    // nodes before it that pass the filters (so its series position with
    // both filters off). -1 and null when none.
    int FindSeriesNode(int itemIndex, int group, bool sameGroupOnly, bool activeOnly,
                       TSeriesMapNode **node = nullptr);
    void AppendSeriesNode(int itemIndex, int32_t graphId, int group);
    void AppendConfigured(int32_t graphId, int group);
    void RemoveGroupNodes(int group);
    void RemoveInactiveNodes(int group);
    int GroupNodeCount(int group) const;
    void Clear() { Nodes.clear(); }
    // The position of the first active node of the group; -1 when none.
    int FirstActiveOfGroup(int group) const;
};

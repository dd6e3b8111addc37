#pragma once
// TGraphView: the drawing input of one graph. The graph window fills it from
// its registration table, the graph print job takes a copy of it, and
// DrawGraph draws it on screen or on paper.

#include "main/graphs/canvas.h"
#include "platform/datetime.h"

#include <QPoint>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

struct TPlotRect {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    bool operator==(const TPlotRect &) const = default;
};

struct TGraphView {
    int32_t Width = 0, Height = 0; // size of the drawing area in pixels
    TPlotRect PlotRect;            // plotting area
    TDateTime StartTime = 0;       // time at the plot's left edge
    TDateTime EndTime = 0;         // time at the plot's right edge
    TDateTime Reference = 0;       // origin of relative time labels
    float MaxValue = 0;            // value at the plot's top edge
    float MinValue = 0;            // value at the plot's bottom edge
    QString Title;
    QString XAxisText;
    QString YAxisText;
    cv::TFontSpec Font;            // text font, with the screen's resolution
    // The polyline in plot coordinates; no buffer (nothing to draw) when empty.
    std::optional<std::vector<QPoint>> Points;
    int32_t PointCount = 0;        // valid points in Points
    uint8_t RelativeX = 0;         // time labels relative to Reference
    int32_t ValueScale = 1;        // 10 ^ decimals: values shown rounded to 1/ValueScale
};

// Address of the i-th point (null outside the buffer).
inline const QPoint *GraphPointAt(const TGraphView &v, int i)
{
    if (!v.Points || i < 0 || size_t(i) >= v.Points->size())
        return nullptr;
    return &(*v.Points)[size_t(i)];
}

#pragma once
// Texts of the values grid: the row titles and one graph's column (its
// statistics and the settings of its definition).

#include "main/graphs/graphdata.h"
#include "viewer/chartdata.h"

#include <QStringList>

inline constexpr int kValuesRows = 21;

// "%.7g" with the locale's decimal separator.
QString FormatG7(double v);
// Rows 0..20 of the title column (row 0 and rows 5, 10, 17 empty).
QStringList ValuesHeaderTitles();
// Rows 0..20 of a graph's column; rows 5, 10 and 17 are null (not written).
QStringList ValuesColumnTexts(int group, const TGraphData &g, const ExtremePoints &e);

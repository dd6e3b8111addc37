#pragma once
// The viewer's graph lists: one group folder's "Graphics.def" read into a
// list sorted by the graphs' key texts (the order of the group's check
// list). Only graphs whose registration table exists are listed. The viewer
// never writes the file nor touches a table; the one change it makes is to
// restore "Graphics.def" from "Graphics.bak" when only the backup exists
// (the main program may be just saving).

#include "main/graphs/graphdata.h"

#include <QString>
#include <memory>
#include <vector>

using TViewerGraphList = std::vector<std::unique_ptr<TGraphData>>;

struct TGraphListRead {
    TViewerGraphList list;
    // The file is malformed, of an unknown version, or has a record that is
    // cut short or cannot be read (the graphs before that record are listed).
    bool error = false;
    QString detail;     // why (for the log; the box shows the fixed text)
};

// dd.ss-pp.ll (separators) or eight digits.
QString ViewerGraphIdText(int32_t id, bool separators);
// Id text with separators, plus " - " + name when the name is not empty.
QString ViewerGraphKeyText(const TGraphData &g);
// folder (ending in "/") + the id as eight digits, without extension.
QString ViewerGraphTablePath(const QString &folder, int32_t id);
// The table of that path (without extension) exists.
bool IsGraphTablePresent(const QString &tablePath);

// Reads folder's "Graphics.def" (found without regard to case).
TGraphListRead ReadGraphDefinitions(const QString &folder);

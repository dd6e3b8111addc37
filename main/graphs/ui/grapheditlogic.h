#pragma once
// The work of the remove-registrations dialog (TfGraphEdit) without its
// widgets: the list entries of the graph definitions, and the deletion of
// every row before a limit from the chosen registration tables, keeping the
// newest row when asked, each changed table compacted afterwards.

#include "main/graphs/graphdata.h"
#include "main/graphs/regstore.h"

#include <QString>
#include <functional>
#include <vector>

struct TGraphEditEntry {
    QString Text; // "dd.ss-pp.ll" [+ " - " + name]
    bool Checked = false;
};

struct TGraphEditTableResult {
    int64_t rowsBefore = 0;
    int64_t deleted = 0;
    bool packed = false;
    QString error; // the table could not be opened or changed
};

class TGraphEditLogic {
public:
    static QString EntryText(const TGraphData &d);
    // The table id of an entry: its first eleven characters without the
    // three separators, eight digits; -1 when they are not.
    static int32_t TableIdOfEntry(const QString &text);
    // One entry per definition of the graph list, sorted by text (so by id).
    static std::vector<TGraphEditEntry> Entries();

    // Deletes every row before the limit (a row at the limit stays), keeping
    // at least `keep` rows, and compacts the table when rows went.
    static TGraphEditTableResult DeleteBefore(const QString &dbPath, cv::RegInstant limit, int keep);

    // Works the checked entries in order until stop() says so (asked before
    // each table); between() runs after each table. Tables lie in folder
    // (ending in "/"). Stops at the first table that fails, with its error.
    static bool Run(const std::vector<TGraphEditEntry> &entries, const QString &folder, cv::RegInstant limit,
                    int keep, const std::function<bool()> &stop, const std::function<void()> &between,
                    QString *error);
};

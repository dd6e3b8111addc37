#pragma once
// Storing registered values of one graph: the minute sampling stores one
// value at the controller's time, the data-buffer read-out stores the
// records of a block at their own time stamps. Both keep the table's rules
// (RegTable::append) and update the graph node: RowsDeleted when old rows
// were dropped, Registration 0 when AutoStop ended the registration.

#include "main/graphs/graphdata.h"
#include "main/graphs/regstore.h"

#include <QString>
#include <span>

enum class GraphStoreOutcome {
    Stored,         // the row(s) were stored
    NotLater,       // not later than the last row: nothing stored
    Stopped,        // AutoStop: Registration is now 0, nothing more stored
    NotRegistering, // Registration is 0
    NoTable,        // the graph's table does not exist
    Failed,         // the table could not be opened or written (see error)
};

struct GraphStoreResult {
    GraphStoreOutcome outcome = GraphStoreOutcome::Failed;
    int64_t stored = 0;
    int64_t skipped = 0;     // records not later than the rows before them
    int64_t rowsDeleted = 0; // old rows dropped
    QString error;
};

cv::RetentionRule RetentionOf(const TGraphData &d);

// One value at instant t into the table at tablePath (without extension).
GraphStoreResult StoreGraphValue(TGraphNode &node, const QString &tablePath, TDateTime t, double value);
// A block of records, in order, in one transaction. Records not later than
// the stored rows are skipped; AutoStop ends the block (Stopped).
GraphStoreResult StoreGraphValues(TGraphNode &node, const QString &tablePath, std::span<const cv::RegRow> rows);

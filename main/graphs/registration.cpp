/*
 * Stores one value or a block of rows in a graph's registration table and carries the result back
 * to its node. Both paths open the table through openFor, append under the rule from RetentionOf,
 * and pass the result to finish, which updates the node. A block whose append fails returns before
 * finish and leaves the node as it was.
 */
#include "main/graphs/registration.h"

cv::RetentionRule RetentionOf(const TGraphData &d)
{
    return {d.RegistrationDays, d.AutoStop != 0};
}

namespace {

// Sets r.outcome itself when it returns false, so callers return r as it is. A true result also
// means that node.Data is not null, which RetentionOf's argument and finish rely on.
bool openFor(TGraphNode &node, const QString &tablePath, cv::RegTable &t, GraphStoreResult &r)
{
    if (!node.Data || !node.Data->Registration) {
        r.outcome = GraphStoreOutcome::NotRegistering;
        return false;
    }
    const QString file = tablePath + QStringLiteral(".db");
    if (!cv::RegTable::exists(file)) {
        r.outcome = GraphStoreOutcome::NoTable;
        return false;
    }
    if (!t.open(file, cv::RegTable::Mode::ReadWrite, &r.error)) {
        r.outcome = GraphStoreOutcome::Failed;
        return false;
    }
    return true;
}

void finish(TGraphNode &node, GraphStoreResult &r)
{
    if (r.rowsDeleted > 0)
        node.RowsDeleted = 1;
    if (r.outcome == GraphStoreOutcome::Stopped)
        node.Data->Registration = 0;
}

} // namespace

GraphStoreResult StoreGraphValue(TGraphNode &node, const QString &tablePath, TDateTime t, double value)
{
    GraphStoreResult r;
    cv::RegInstant at;
    // Checked before the table is opened; r still has its initial outcome, Failed.
    if (!cv::RegInstant::fromDateTime(t, at)) {
        r.error = QStringLiteral("%1: the time is not a valid date-time").arg(tablePath);
        return r;
    }
    cv::RegTable table;
    if (!openFor(node, tablePath, table, r))
        return r;
    const cv::AppendResult a = table.append(at, value, RetentionOf(*node.Data));
    r.rowsDeleted = a.rowsDeleted;
    switch (a.outcome) {
    case cv::AppendOutcome::Stored:
        r.outcome = GraphStoreOutcome::Stored;
        r.stored = 1;
        break;
    case cv::AppendOutcome::NotLater:
        r.outcome = GraphStoreOutcome::NotLater;
        r.skipped = 1;
        break;
    case cv::AppendOutcome::Stopped:
        r.outcome = GraphStoreOutcome::Stopped;
        break;
    case cv::AppendOutcome::Failed:
        r.outcome = GraphStoreOutcome::Failed;
        r.error = table.lastError();
        break;
    }
    finish(node, r);
    return r;
}

GraphStoreResult StoreGraphValues(TGraphNode &node, const QString &tablePath, std::span<const cv::RegRow> rows)
{
    GraphStoreResult r;
    cv::RegTable table;
    if (!openFor(node, tablePath, table, r))
        return r;
    const cv::BulkAppendResult b = table.appendMany(rows, RetentionOf(*node.Data));
    if (b.failed) {
        r.outcome = GraphStoreOutcome::Failed;
        r.error = table.lastError();
        return r;
    }
    r.stored = b.stored;
    r.skipped = b.notLater;
    r.rowsDeleted = b.rowsDeleted;
    // A stop outranks rows stored before it. Ten rows of which three are too old give Stored with
    // skipped 3. An empty block is Stored too, and NotLater means that no row got in.
    r.outcome = b.stopped ? GraphStoreOutcome::Stopped
                          : (b.stored > 0 || rows.empty() ? GraphStoreOutcome::Stored : GraphStoreOutcome::NotLater);
    finish(node, r);
    return r;
}

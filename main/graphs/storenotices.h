#pragma once
// Telling the user that registered values could not be stored.
//
// The minute sampling and the data-buffer read-out write the registration
// tables with nobody watching; only the user can mend a table that cannot
// be written (a read-only file or folder, a full disk, a damaged file). So
// a failure is told once per table and cause, and told again for that
// table only after a value has been stored in it in between: a table that
// fails every minute gives one warning, not one a minute.
//
// The warning is a message box (cv::ShowMessage, caption "Warning"). The
// writers gather the failures of one run (the samples of a minute, a
// read-out) and call ShowStoreFailures at its end, so every table of a
// read-only folder is named in one box; the box opens from the event loop
// after the event that ended the run, never inside a link's reply, and
// failures found while a box is up follow in one more box once it is
// closed. An unattended run logs the warning and goes on. Every call is
// made on the user-interface thread.

#include "main/graphs/graphdata.h"
#include "main/graphs/regstore.h"

#include <QString>

namespace cv {

// A store into the table of `node` failed. file: the table's file; detail:
// the engine's words, shown for a failure of no known cause. Kept for the
// next box when the cause is new for the table.
void TellStoreFailure(TGraphNode &node, RegFault fault, const QString &file, const QString &detail);
// The end of a writer's run: what was kept is shown, from the event loop.
void ShowStoreFailures();
// A value was stored in the table of `node`: its failures are told again.
void NoteStoredValue(TGraphNode &node);
// The cause was told by other means (the warning at the definitions' load
// names tables that are not read): it is not told again.
void MarkStoreFailureTold(TGraphNode &node, RegFault fault);

// What has been reported so far in this run.
struct StoreFailureCounts {
    int failures = 0; // failures reported
    int warnings = 0; // boxes shown (or logged, unattended)
    int waiting = 0;  // failures to be told in the next box
};
StoreFailureCounts StoreFailureCountsNow();

// The text of one warning; items in the order they were found.
struct StoreFailureItem {
    int32_t id = 0;
    RegFault fault = RegFault::Other;
    QString file;
    QString detail;
};
QString StoreFailureText(const QList<StoreFailureItem> &items);

} // namespace cv

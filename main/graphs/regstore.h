#pragma once
// The registration store: one SQLite database per graph, "<id as eight
// digits>.db" in the profile's database folder, holding one table with the
// columns Date (INTEGER, days since 1899-12-30), Time (INTEGER, ms since
// midnight) and value (REAL), primary key (Date, Time).
//
// Corvalin's writers (minute sampling, data-buffer read-out, the graph
// dialogs) and the viewer's reader share this class. Every connection uses
// a rollback journal, synchronous=FULL and a busy time-out, so a reader in
// another process waits for a writer's commit instead of failing; every
// statement takes its values as bound parameters.
//
// Instants are compared as whole milliseconds (RegInstant::key), never as
// floating-point day numbers, so "exactly one day old" is exact.

#include "platform/datetime.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace cv {

inline constexpr int64_t kRegMsPerDay = 86400000;

struct RegInstant {
    int32_t date = 0;   // days since 1899-12-30
    int32_t timeMs = 0; // 0..86399999

    int64_t key() const { return int64_t(date) * kRegMsPerDay + timeMs; }
    static RegInstant fromKey(int64_t key);
    // Rounds to the nearest millisecond; false for a value that is not a
    // finite date-time of years 1..9999.
    static bool fromDateTime(TDateTime dt, RegInstant &out);
    TDateTime toDateTime() const;
    friend bool operator==(const RegInstant &a, const RegInstant &b) { return a.key() == b.key(); }
};

struct RegRow {
    RegInstant at;
    double value = 0;
};

// What a writer keeps to: rows older than registrationDays before a new row
// are dropped, or with autoStop registration stops instead. A period of 0
// days keeps every row (and never stops).
struct RetentionRule {
    int registrationDays = 1000;
    bool autoStop = false;
};

// Why a table could not be opened or written, in the terms the user is
// told them (failures that come from the engine or the file system).
enum class RegFault {
    None,
    ReadOnly,  // the file or its folder is read-only, or may not be written
    DiskFull,  // no room is left on the disk
    NotATable, // the file is damaged or is no registration table
    Other,     // any other failure of the engine or the file system
};

enum class AppendOutcome {
    Stored,   // the row was appended
    NotLater, // its instant is not later than the last row's: not stored
    Stopped,  // autoStop: the period is full, nothing stored
    Failed,   // the database refused (see lastError)
};

struct AppendResult {
    AppendOutcome outcome = AppendOutcome::Failed;
    int64_t rowsDeleted = 0; // old rows dropped before the row was stored
};

struct BulkAppendResult {
    int64_t stored = 0;
    int64_t notLater = 0;
    int64_t rowsDeleted = 0;
    bool stopped = false; // autoStop ended the run; later rows were not looked at
    bool failed = false;  // nothing of the run was kept
};

class RegTable {
public:
    enum class Mode { ReadOnly, ReadWrite };

    RegTable();
    ~RegTable();
    RegTable(const RegTable &) = delete;
    RegTable &operator=(const RegTable &) = delete;

    // "%08d.db"; the id must be 0..99999999.
    static QString fileName(int32_t id);
    // A table exists when its file exists.
    static bool exists(const QString &dbPath);
    // Creates an empty table at dbPath, replacing any table there (its rows
    // are discarded). The new file is built beside it and renamed into
    // place, so a crash leaves either the old file or the complete new one.
    // fault: why it could not be made.
    static bool create(const QString &dbPath, QString *error = nullptr, RegFault *fault = nullptr);
    // Deletes the table file and its journal; missing files are no error.
    static bool remove(const QString &dbPath, QString *error = nullptr);
    // Renames a table; refuses to replace an existing table at `to`.
    static bool rename(const QString &from, const QString &to, QString *error = nullptr);

    // How long a statement waits for another process's lock (default 5 s).
    static void setBusyTimeoutMs(int ms);
    static int busyTimeoutMs();

    // Opens an existing table; never creates one. Fails with a clear error
    // for a missing file or a file that is not a registration table: the
    // name must stand for a real table with exactly the three columns and
    // the primary key create() makes, and no trigger on it. A read-only
    // connection is query-only.
    bool open(const QString &dbPath, Mode mode, QString *error = nullptr);
    void close();
    bool isOpen() const { return open_; }
    QString path() const { return path_; }
    QString lastError() const { return error_; }
    // The cause of the last failure of open() or of a read or write (None
    // after a success).
    RegFault lastFault() const { return fault_; }

    // Reads.
    std::optional<RegRow> firstRow();
    std::optional<RegRow> lastRow();
    int64_t rowCount();
    // Rows with from <= instant <= to, in order; f returns false to stop.
    bool forEachInRange(RegInstant from, RegInstant to, const std::function<bool(const RegRow &)> &f);
    bool forEachRow(const std::function<bool(const RegRow &)> &f);
    std::vector<RegRow> readRange(RegInstant from, RegInstant to);
    // First row at or after the instant (the nearest-key seek), last row before it.
    std::optional<RegRow> firstAtOrAfter(RegInstant at);
    std::optional<RegRow> lastBefore(RegInstant at);

    // Appends one row under the writers' rules: only when later than the
    // last row; before it, rows with t - instant >= registrationDays days are
    // deleted, or with autoStop nothing is stored. Outside a bulk run the
    // deletion and the insert are one transaction.
    AppendResult append(RegInstant t, double value, const RetentionRule &rule);
    // A run of rows in one transaction, each under the same rules as
    // append(); stops at the first autoStop.
    BulkAppendResult appendMany(std::span<const RegRow> rows, const RetentionRule &rule);

    // Explicit bulk run: appends between begin and commit share one
    // transaction.
    bool beginBulk();
    bool commitBulk();
    void rollbackBulk();

    // Deletes every row before the limit, but keeps at least `keep` of the
    // newest rows; returns the number deleted or -1.
    int64_t deleteBefore(RegInstant limit, int keep);
    // Removes all rows; the file stays.
    bool clear();
    // Gives the space of deleted rows back to the file system.
    bool compact();
    // A consistent copy of the table into a new file (which must not exist).
    bool snapshotTo(const QString &destPath);

private:
    class Stmt;
    bool fail(const QString &what, bool withDbError = false, RegFault fault = RegFault::Other);
    void clearError();
    bool exec(const char *sql);
    bool loadEnds();
    // Empty when the file holds the table create() makes; else why not.
    QString checkSchema();
    std::optional<RegRow> single(Stmt &st, const RegInstant *at, bool &ok);
    bool scan(Stmt &st, const std::function<bool(const RegRow &)> &f);
    bool stepWrite(Stmt &st, const QString &what);
    AppendResult appendInTransaction(RegInstant t, double value, const RetentionRule &rule);
    static constexpr int kInsertChunk = 64;
    bool insertRows(std::span<const RegRow *const> rows);
    bool appendRun(std::span<const RegRow> rows, const RetentionRule &rule, BulkAppendResult &out);

    QString connection_;
    QString path_;
    QString error_;
    RegFault fault_ = RegFault::None;
    bool open_ = false;
    bool writable_ = false;
    bool inBulk_ = false;
    // First and last instants, known while a bulk run holds the write lock.
    bool endsKnown_ = false;
    bool empty_ = true;
    int64_t firstKey_ = 0;
    int64_t lastKey_ = 0;
    struct Queries;
    std::unique_ptr<Queries> q_;
};

} // namespace cv

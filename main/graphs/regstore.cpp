/*
 * Keeps registered values in an SQLite file, keyed by date and millisecond of the day. open checks
 * the file and its schema, then prepares the statements that the other methods bind, step and
 * reset. Appends run inside a transaction, their own or one begun with beginBulk, and judge each
 * row against cached first and last keys; the cache is dropped when a transaction begins or ends.
 * Failures of an open table go through fail, which stores text and cause. close releases the
 * statements before the connection they run on.
 */
#include "main/graphs/regstore.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryFile>
#include <QVariant>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <sqlite3.h>
#include <sys/stat.h>

namespace cv {

namespace {

std::atomic<int> g_busyTimeoutMs{5000};
std::atomic<quint64> g_connectionCounter{0};

const QString kTable = QStringLiteral("registration");

QString journalOf(const QString &dbPath) { return dbPath + QStringLiteral("-journal"); }

QString newConnectionName()
{
    // Qt keeps connections in one list by name, and adding a name twice replaces the earlier
    // connection, so each table takes a fresh number. The atomic counter keeps the names apart
    // across threads.
    return QStringLiteral("cv_regtable_%1").arg(g_connectionCounter.fetch_add(1) + 1);
}

RegFault faultOfErrno(int e)
{
    switch (e) {
    case EROFS:
    case EACCES:
    case EPERM:
        return RegFault::ReadOnly;
    case ENOSPC:
    case EDQUOT:
        return RegFault::DiskFull;
    default:
        return RegFault::Other;
    }
}

// The cause of an engine failure by its result code and, where the file
// system underneath failed, the system's error number. A code that names
// no cause of its own (a statement the file's schema refuses) gives
// `fallback`.
RegFault faultOfCode(int code, int sysErrno, RegFault fallback)
{
    // The low byte of an extended code is its primary code: 778, a failed write, gives 10, which
    // is SQLITE_IOERR. Masking lets one case cover the whole family.
    switch (code & 0xff) {
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return RegFault::ReadOnly;
    case SQLITE_FULL:
        return RegFault::DiskFull;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_FORMAT:
        return RegFault::NotATable;
    // These two say only that the file system refused, so the system's error number decides. A
    // caller that passes 0 gets Other.
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR:
        return faultOfErrno(sysErrno);
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_NOMEM:
    case SQLITE_INTERRUPT:
    case SQLITE_NOLFS:
        return RegFault::Other;
    default:
        return fallback;
    }
}

RegFault faultOf(sqlite3 *db, RegFault fallback)
{
    return db ? faultOfCode(sqlite3_extended_errcode(db), sqlite3_system_errno(db), fallback) : fallback;
}

} // namespace

// ---------------------------------------------------------------- instants

RegInstant RegInstant::fromKey(int64_t key)
{
    // Division truncates towards zero, but the time of day must not be negative. Key -1 first
    // gives day 0 and -1 ms, then becomes day -1 at 86399999 ms, one millisecond before day 0.
    int64_t date = key / kRegMsPerDay;
    int64_t ms = key % kRegMsPerDay;
    if (ms < 0) {
        ms += kRegMsPerDay;
        --date;
    }
    return {static_cast<int32_t>(date), static_cast<int32_t>(ms)};
}

bool RegInstant::fromDateTime(TDateTime dt, RegInstant &out)
{
    // Years 1..9999 as a date-time value.
    if (!std::isfinite(dt) || dt < -693594.0 || dt >= 2958466.0)
        return false;
    // A negative value counts its fraction forward from the day named by its
    // integer part, as date-time values always have.
    double whole = std::trunc(dt);
    // The value -1.25 is day -1 at 06:00, not day -2 at 18:00: whole is -1, and the size of the
    // fraction, 0.25, gives 21600000 ms.
    int64_t ms = std::llround(std::fabs(dt - whole) * double(kRegMsPerDay));
    auto date = static_cast<int64_t>(whole);
    // Rounding can fill the day: 23:59:59.9996 rounds to 86400000 ms, which has to become 00:00 of
    // the next day for the time to stay below a full day.
    if (ms >= kRegMsPerDay) {
        ms -= kRegMsPerDay;
        ++date;
    }
    out = {static_cast<int32_t>(date), static_cast<int32_t>(ms)};
    return true;
}

TDateTime RegInstant::toDateTime() const { return fromDateAndMs(date, timeMs); }

// ---------------------------------------------------------------- table

// Prepared statements on the connection's native handle. The connection
// itself is opened, configured and closed through Qt Sql; the statements
// that run once per row (insert, range reads) bind and step directly, which
// keeps a bulk run within a few percent of bare SQLite.
class RegTable::Stmt {
public:
    Stmt() = default;
    Stmt(const Stmt &) = delete;
    Stmt &operator=(const Stmt &) = delete;
    ~Stmt() { finalize(); }
    bool prepare(sqlite3 *db, const QString &sql)
    {
        // A Stmt can be prepared again, as checkSchema does. The old statement has to be released
        // first, or it would leak and keep the connection from closing.
        finalize();
        return sqlite3_prepare_v3(db, sql.toUtf8().constData(), -1, SQLITE_PREPARE_PERSISTENT, &s_, nullptr) ==
               SQLITE_OK;
    }
    void finalize()
    {
        if (s_)
            sqlite3_finalize(s_);
        s_ = nullptr;
    }
    sqlite3_stmt *get() const { return s_; }
    void bindInstant(int first, const RegInstant &at)
    {
        sqlite3_bind_int(s_, first, at.date);
        sqlite3_bind_int(s_, first + 1, at.timeMs);
    }
    void reset()
    {
        // Resetting ends the statement's hold on the database; a query left in mid-step would keep
        // its read lock. After the bindings are cleared, the next use must bind its parameters
        // again.
        sqlite3_reset(s_);
        sqlite3_clear_bindings(s_);
    }

private:
    sqlite3_stmt *s_ = nullptr;
};

struct RegTable::Queries {
    // Borrowed from the Qt connection, which closes it; the statements below must be finalized
    // before that.
    sqlite3 *db = nullptr;
    Stmt first, last, count, range, all, atOrAfter, before, insert, dropOld, deleteBefore, clear, snapshot;
    Stmt insertMany; // kInsertChunk rows in one statement, prepared on first use
};

RegTable::RegTable() = default;

RegTable::~RegTable() { close(); }

void RegTable::setBusyTimeoutMs(int ms) { g_busyTimeoutMs = ms < 0 ? 0 : ms; }

int RegTable::busyTimeoutMs() { return g_busyTimeoutMs; }

QString RegTable::fileName(int32_t id) { return QString::asprintf("%.8d.db", id); }

bool RegTable::exists(const QString &dbPath) { return QFileInfo(dbPath).isFile(); }

// Builds the table in a hidden temporary file beside the target and renames it into place at the
// end, so a failure on the way leaves the file at dbPath itself unchanged. Sharing the folder
// keeps the rename within one file system, where it replaces an old file in one step.
bool RegTable::create(const QString &dbPath, QString *error, RegFault *fault)
{
    auto setError = [&](const QString &e, RegFault f) {
        if (error)
            *error = e;
        if (fault)
            *fault = f;
        return false;
    };
    const QFileInfo fi(dbPath);
    QTemporaryFile tmp(fi.absolutePath() + QStringLiteral("/.") + fi.fileName() + QStringLiteral(".XXXXXX"));
    tmp.setAutoRemove(false);
    if (!tmp.open()) {
        const int e = errno;
        return setError(QStringLiteral("cannot create %1: %2").arg(dbPath, tmp.errorString()), faultOfErrno(e));
    }
    // A temporary file is the owner's alone; the table takes the mode any
    // new file of the user takes, so an account that shares the profile
    // registers too.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(tmp.handle(), 0666 & ~mask);
    const QString tmpPath = tmp.fileName();
    tmp.close();

    QString err;
    RegFault errFault = RegFault::Other;
    {
        const QString name = newConnectionName();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(tmpPath);
            bool ok = db.open();
            if (ok) {
                QSqlQuery q(db);
                ok = q.exec(QStringLiteral("PRAGMA journal_mode=DELETE")) &&
                     q.exec(QStringLiteral("PRAGMA synchronous=FULL")) &&
                     q.exec(QStringLiteral("CREATE TABLE %1 (Date INTEGER NOT NULL, Time INTEGER NOT NULL, "
                                           "value REAL NOT NULL, PRIMARY KEY (Date, Time)) WITHOUT ROWID")
                                .arg(kTable));
                if (!ok) {
                    err = q.lastError().text();
                    errFault = faultOfCode(q.lastError().nativeErrorCode().toInt(), 0, RegFault::Other);
                }
            } else {
                err = db.lastError().text();
                errFault = faultOfCode(db.lastError().nativeErrorCode().toInt(), 0, RegFault::Other);
            }
            db.close();
        }
        // The query and the database handle have gone out of scope by now, as Qt requires: nothing
        // may still use a connection when it is removed.
        QSqlDatabase::removeDatabase(name);
    }
    if (!err.isEmpty()) {
        QFile::remove(tmpPath);
        QFile::remove(journalOf(tmpPath));
        return setError(QStringLiteral("cannot create %1: %2").arg(dbPath, err), errFault);
    }
    // A journal left by an old table must not be replayed into the new one.
    if (QFileInfo::exists(journalOf(dbPath)) && !QFile::remove(journalOf(dbPath))) {
        QFile::remove(tmpPath);
        return setError(QStringLiteral("cannot remove the old journal of %1").arg(dbPath), RegFault::Other);
    }
    if (std::rename(QFile::encodeName(tmpPath).constData(), QFile::encodeName(dbPath).constData()) != 0) {
        const int e = errno;
        QFile::remove(tmpPath);
        return setError(QStringLiteral("cannot create %1: %2").arg(dbPath, QString::fromLocal8Bit(std::strerror(e))),
                        faultOfErrno(e));
    }
    return true;
}

bool RegTable::remove(const QString &dbPath, QString *error)
{
    bool ok = true;
    for (const QString &p : {dbPath, journalOf(dbPath)}) {
        // A file that is already gone counts as deleted, and a failure on the table does not stop
        // the attempt on its journal. If both fail, the text names the journal.
        if (QFileInfo::exists(p) && !QFile::remove(p)) {
            ok = false;
            if (error)
                *error = QStringLiteral("cannot delete %1").arg(p);
        }
    }
    return ok;
}

bool RegTable::rename(const QString &from, const QString &to, QString *error)
{
    auto setError = [&](const QString &e) {
        if (error)
            *error = e;
        return false;
    };
    if (!exists(from))
        return setError(QStringLiteral("%1 does not exist").arg(from));
    // A journal under the new name counts as taken too, since SQLite would apply it to the moved
    // table.
    if (QFileInfo::exists(to) || QFileInfo::exists(journalOf(to)))
        return setError(QStringLiteral("%1 exists already").arg(to));
    // A hot journal belongs to its file by name: let SQLite roll it back
    // before the file moves.
    if (QFileInfo::exists(journalOf(from))) {
        RegTable t;
        // The count reads the table, and SQLite rolls a hot journal back before it reads. The
        // number itself is not needed, and a failure here does not stop the rename.
        if (t.open(from, Mode::ReadWrite))
            t.rowCount();
    }
    if (!QFile::rename(from, to))
        return setError(QStringLiteral("cannot rename %1 to %2").arg(from, to));
    if (QFileInfo::exists(journalOf(from)))
        QFile::rename(journalOf(from), journalOf(to));
    return true;
}

// Records the failure and returns false, so that callers can return or assign its result directly.
// With withDbError it adds SQLite's message and lets the result code pick the cause, with fault as
// the fallback.
bool RegTable::fail(const QString &what, bool withDbError, RegFault fault)
{
    error_ = QStringLiteral("%1: %2").arg(path_, what);
    fault_ = fault;
    if (withDbError && q_ && q_->db) {
        error_ += QStringLiteral(" (%1)").arg(QString::fromUtf8(sqlite3_errmsg(q_->db)));
        fault_ = faultOf(q_->db, fault);
    }
    return false;
}

void RegTable::clearError()
{
    error_.clear();
    fault_ = RegFault::None;
}

bool RegTable::exec(const char *sql)
{
    if (!q_ || sqlite3_exec(q_->db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        return fail(QStringLiteral("\"%1\" failed").arg(QLatin1StringView(sql)), true);
    return true;
}

// Goes from cheap checks to dear ones: the file exists, its header fits, the connection opens, the
// schema matches, the statements prepare. Each failure ends in bail, which closes what was set up
// and then keeps path, text and cause for the caller. A table already open in this object is
// closed first, which also rolls back a bulk run on it.
bool RegTable::open(const QString &dbPath, Mode mode, QString *error)
{
    close();
    path_ = dbPath;
    clearError();
    auto bail = [&](const QString &e, RegFault fault) {
        close();
        path_ = dbPath;
        error_ = e;
        fault_ = fault;
        if (error)
            *error = e;
        return false;
    };
    if (!exists(dbPath))
        return bail(QStringLiteral("%1: the registration table does not exist").arg(dbPath), RegFault::Other);
    {
        // Tables of the old database engine may lie under the same names in
        // a copied profile; they are not read, and never written.
        QFile f(dbPath);
        if (!f.open(QIODevice::ReadOnly))
            return bail(QStringLiteral("%1: cannot open (%2)").arg(dbPath, f.errorString()),
                        f.error() == QFileDevice::PermissionsError ? RegFault::ReadOnly : RegFault::Other);
        // SQLite files begin with these 16 bytes, the closing zero included. SQLite itself takes
        // an empty file for a new database; here such a file fails the test because the read comes
        // back short.
        if (f.read(16) != QByteArrayView("SQLite format 3\0", 16))
            return bail(QStringLiteral("%1: not a registration table (not an SQLite database)").arg(dbPath),
                        RegFault::NotATable);
    }

    connection_ = newConnectionName();
    sqlite3 *handle = nullptr;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
        db.setDatabaseName(dbPath);
        QString options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs());
        if (mode == Mode::ReadOnly)
            options += QStringLiteral(";QSQLITE_OPEN_READONLY");
        db.setConnectOptions(options);
        if (!db.open())
            return bail(QStringLiteral("%1: cannot open (%2)").arg(dbPath, db.lastError().text()),
                        faultOfCode(db.lastError().nativeErrorCode().toInt(), 0, RegFault::Other));
        const QVariant v = db.driver()->handle();
        // The driver hands out its native handle in a QVariant. The type name is checked because
        // the cast that follows would misread a value of another type.
        if (v.isValid() && qstrcmp(v.typeName(), "sqlite3*") == 0)
            handle = *static_cast<sqlite3 *const *>(v.constData());
    }
    if (!handle)
        return bail(QStringLiteral("%1: the database driver gives no SQLite handle").arg(dbPath), RegFault::Other);
    open_ = true;
    writable_ = mode == Mode::ReadWrite;
    q_ = std::make_unique<Queries>();
    q_->db = handle;
    // synchronous is a setting of the connection and is not stored in the file, so a writer sets
    // it again even though create() did.
    if (writable_ && !(exec("PRAGMA journal_mode=DELETE") && exec("PRAGMA synchronous=FULL")))
        return bail(error_, fault_);
    // A reader never changes the file, whatever statement it is given.
    if (!writable_ && !exec("PRAGMA query_only=1"))
        return bail(error_, fault_);
    if (const QString why = checkSchema(); !why.isEmpty())
        return bail(QStringLiteral("%1: not a registration table (%2)").arg(dbPath, why),
                    faultOf(q_->db, RegFault::NotATable));

    const QString cols = QStringLiteral("SELECT Date, Time, value FROM %1 ").arg(kTable);
    sqlite3 *db = q_->db;
    // Pairs compare date first and time on a tie: (100, 5) lies before (101, 0). That is the
    // primary key's order, so the range and end queries can walk the key without sorting. The
    // write statements are prepared for a writer alone. The chain stops at the first failure, so
    // SQLite's message below belongs to the statement that failed.
    const bool ok =
        q_->first.prepare(db, cols + QStringLiteral("ORDER BY Date, Time LIMIT 1")) &&
        q_->last.prepare(db, cols + QStringLiteral("ORDER BY Date DESC, Time DESC LIMIT 1")) &&
        q_->count.prepare(db, QStringLiteral("SELECT count(*) FROM %1").arg(kTable)) &&
        q_->range.prepare(db, cols + QStringLiteral("WHERE (Date, Time) >= (?1, ?2) AND (Date, Time) <= (?3, ?4) "
                                                    "ORDER BY Date, Time")) &&
        q_->all.prepare(db, cols + QStringLiteral("ORDER BY Date, Time")) &&
        q_->atOrAfter.prepare(db, cols + QStringLiteral("WHERE (Date, Time) >= (?1, ?2) ORDER BY Date, Time LIMIT 1")) &&
        q_->before.prepare(
            db, cols + QStringLiteral("WHERE (Date, Time) < (?1, ?2) ORDER BY Date DESC, Time DESC LIMIT 1")) &&
        (!writable_ ||
         (q_->insert.prepare(db, QStringLiteral("INSERT INTO %1 (Date, Time, value) VALUES (?1, ?2, ?3)").arg(kTable)) &&
          q_->dropOld.prepare(db, QStringLiteral("DELETE FROM %1 WHERE (Date, Time) <= (?1, ?2)").arg(kTable)) &&
          // The newest ?3 rows are never among those deleted.
          q_->deleteBefore.prepare(db, QStringLiteral("DELETE FROM %1 WHERE (Date, Time) < (?1, ?2) AND (Date, Time) "
                                                      "NOT IN (SELECT Date, Time FROM %1 ORDER BY Date DESC, Time "
                                                      "DESC LIMIT ?3)")
                                           .arg(kTable)) &&
          q_->clear.prepare(db, QStringLiteral("DELETE FROM %1").arg(kTable)))) &&
        q_->snapshot.prepare(db, QStringLiteral("VACUUM INTO ?1"));
    if (!ok)
        return bail(QStringLiteral("%1: not a registration table (%2)").arg(dbPath, QString::fromUtf8(sqlite3_errmsg(db))),
                    faultOf(db, RegFault::NotATable));
    return true;
}

// The statements below name the table, so whatever stands under that name
// decides what they do: a view or a virtual table can make a small file
// yield any number of rows (a join of its own rows), and a trigger can make
// one insert do any amount of work. Only the table create() makes is
// accepted: a real table, exactly the columns Date, Time and value (names
// compared without regard to case, as SQLite does), Date and Time its
// primary key, and no trigger on it.
QString RegTable::checkSchema()
{
    sqlite3 *db = q_->db;
    Stmt st;
    if (!st.prepare(db, QStringLiteral("SELECT type FROM main.pragma_table_list WHERE name = ?1 COLLATE NOCASE")))
        return QString::fromUtf8(sqlite3_errmsg(db));
    const QByteArray name = kTable.toUtf8();
    sqlite3_bind_text(st.get(), 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
    int rc = sqlite3_step(st.get());
    if (rc != SQLITE_ROW)
        return rc == SQLITE_DONE ? QStringLiteral("no table \"%1\"").arg(kTable)
                                 : QString::fromUtf8(sqlite3_errmsg(db));
    const QByteArray type = reinterpret_cast<const char *>(sqlite3_column_text(st.get(), 0));
    if (type != "table")
        return QStringLiteral("\"%1\" is a %2, not a table").arg(kTable, QString::fromUtf8(type));

    if (!st.prepare(db, QStringLiteral("SELECT lower(name), pk, hidden FROM main.pragma_table_xinfo(?1)")))
        return QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_bind_text(st.get(), 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
    // pk is the column's place in the primary key counted from 1, and 0 outside it, so Date must
    // lead and Time follow.
    static const struct {
        const char *name;
        int pk;
    } want[] = {{"date", 1}, {"time", 2}, {"value", 0}};
    bool seen[3] = {false, false, false};
    int columns = 0;
    while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
        ++columns;
        const QByteArray col = reinterpret_cast<const char *>(sqlite3_column_text(st.get(), 0));
        const int pk = sqlite3_column_int(st.get(), 1);
        const int hidden = sqlite3_column_int(st.get(), 2);
        bool known = false;
        for (int i = 0; i < 3; ++i) {
            // hidden is not 0 for generated columns and for the hidden ones of virtual tables.
            // seen keeps an entry from matching twice, so a count of 3 after the loop means that
            // each wanted column was there once.
            if (col == want[i].name && pk == want[i].pk && hidden == 0 && !seen[i]) {
                seen[i] = known = true;
                break;
            }
        }
        if (!known)
            return QStringLiteral("unexpected column \"%1\"").arg(QString::fromUtf8(col));
    }
    if (rc != SQLITE_DONE)
        return QString::fromUtf8(sqlite3_errmsg(db));
    if (columns != 3)
        return QStringLiteral("the columns Date, Time and value are not all there");

    if (!st.prepare(db, QStringLiteral("SELECT count(*) FROM main.sqlite_schema WHERE type = 'trigger' AND "
                                       "tbl_name = ?1 COLLATE NOCASE")))
        return QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_bind_text(st.get(), 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(st.get()) != SQLITE_ROW)
        return QString::fromUtf8(sqlite3_errmsg(db));
    if (sqlite3_column_int(st.get(), 0) != 0)
        return QStringLiteral("a trigger is attached to \"%1\"").arg(kTable);
    return {};
}

// Works on a table that was not opened or is only half set up, because each step tests whether
// there is something to undo. open, bail and the destructor rely on that.
void RegTable::close()
{
    if (inBulk_)
        rollbackBulk();
    // Statements first: a connection with live statements cannot close.
    q_.reset();
    if (!connection_.isEmpty()) {
        {
            QSqlDatabase db = QSqlDatabase::database(connection_, false);
            if (db.isOpen())
                db.close();
        }
        QSqlDatabase::removeDatabase(connection_);
        connection_.clear();
    }
    open_ = false;
    writable_ = false;
    endsKnown_ = false;
}

namespace {

bool rowFrom(sqlite3_stmt *s, RegRow &row)
{
    // SQLite does not hold a column to its declared type, so a file can have text or an oversized
    // number here. Times from 0 to 86399999 and 32-bit dates are accepted; without the check, the
    // narrowing casts would turn other numbers into wrong instants.
    if (sqlite3_column_type(s, 0) != SQLITE_INTEGER || sqlite3_column_type(s, 1) != SQLITE_INTEGER)
        return false;
    const sqlite3_int64 d = sqlite3_column_int64(s, 0);
    const sqlite3_int64 t = sqlite3_column_int64(s, 1);
    if (t < 0 || t >= kRegMsPerDay || d < INT32_MIN || d > INT32_MAX)
        return false;
    row.at = {static_cast<int32_t>(d), static_cast<int32_t>(t)};
    row.value = sqlite3_column_double(s, 2);
    return true;
}

} // namespace

// Gives a row, or nothing with ok true when no row matches, or nothing with ok false when the read
// failed. loadEnds needs that difference to tell an empty table from a failed read. firstRow,
// lastRow, firstAtOrAfter and lastBefore drop ok, so their callers see nothing in both cases.
std::optional<RegRow> RegTable::single(Stmt &st, const RegInstant *at, bool &ok)
{
    ok = true;
    if (!q_) {
        ok = fail(QStringLiteral("not open"));
        return std::nullopt;
    }
    if (at)
        st.bindInstant(1, *at);
    std::optional<RegRow> out;
    const int rc = sqlite3_step(st.get());
    if (rc == SQLITE_ROW) {
        RegRow row;
        if (rowFrom(st.get(), row))
            out = row;
        else
            ok = fail(QStringLiteral("a row holds no valid instant"), false, RegFault::NotATable);
    } else if (rc != SQLITE_DONE) {
        ok = fail(QStringLiteral("read failed"), true);
    }
    st.reset();
    return out;
}

std::optional<RegRow> RegTable::firstRow()
{
    bool ok;
    return q_ ? single(q_->first, nullptr, ok) : std::nullopt;
}

std::optional<RegRow> RegTable::lastRow()
{
    bool ok;
    return q_ ? single(q_->last, nullptr, ok) : std::nullopt;
}

std::optional<RegRow> RegTable::firstAtOrAfter(RegInstant at)
{
    bool ok;
    return q_ ? single(q_->atOrAfter, &at, ok) : std::nullopt;
}

std::optional<RegRow> RegTable::lastBefore(RegInstant at)
{
    bool ok;
    return q_ ? single(q_->before, &at, ok) : std::nullopt;
}

int64_t RegTable::rowCount()
{
    if (!q_)
        return -1;
    sqlite3_stmt *s = q_->count.get();
    int64_t n = -1;
    if (sqlite3_step(s) == SQLITE_ROW)
        n = sqlite3_column_int64(s, 0);
    else
        fail(QStringLiteral("count failed"), true);
    q_->count.reset();
    return n;
}

// Hands each row to f as it is read. f can end the scan early by returning false, which still
// counts as success. On a failure, rows already handed over stay with the caller. f must not start
// another scan with the same statement, because that would rebind and step the one in use here.
bool RegTable::scan(Stmt &st, const std::function<bool(const RegRow &)> &f)
{
    sqlite3_stmt *s = st.get();
    RegRow row;
    bool ok = true;
    for (;;) {
        const int rc = sqlite3_step(s);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW) {
            ok = fail(QStringLiteral("read failed"), true);
            break;
        }
        if (!rowFrom(s, row)) {
            ok = fail(QStringLiteral("a row holds no valid instant"), false, RegFault::NotATable);
            break;
        }
        if (!f(row))
            break;
    }
    st.reset();
    return ok;
}

// Both ends belong to the range, and a from later than to gives no rows.
bool RegTable::forEachInRange(RegInstant from, RegInstant to, const std::function<bool(const RegRow &)> &f)
{
    if (!q_)
        return fail(QStringLiteral("not open"));
    q_->range.bindInstant(1, from);
    q_->range.bindInstant(3, to);
    return scan(q_->range, f);
}

bool RegTable::forEachRow(const std::function<bool(const RegRow &)> &f)
{
    if (!q_)
        return fail(QStringLiteral("not open"));
    return scan(q_->all, f);
}

std::vector<RegRow> RegTable::readRange(RegInstant from, RegInstant to)
{
    std::vector<RegRow> rows;
    forEachInRange(from, to, [&](const RegRow &r) {
        rows.push_back(r);
        return true;
    });
    return rows;
}

// Caches the first and last keys, so that appends can judge a row without a query each time. The
// two keys have a meaning only while empty_ is false.
bool RegTable::loadEnds()
{
    bool ok = true;
    const auto first = single(q_->first, nullptr, ok);
    if (!ok)
        return false;
    empty_ = !first;
    if (first) {
        const auto last = single(q_->last, nullptr, ok);
        if (!ok || !last)
            return false;
        firstKey_ = first->at.key();
        lastKey_ = last->at.key();
    }
    endsKnown_ = true;
    return true;
}

bool RegTable::beginBulk()
{
    if (!open_ || !writable_)
        return fail(QStringLiteral("not open for writing"));
    if (inBulk_)
        return true;
    // IMMEDIATE takes the write lock now, so the first and last rows read
    // below cannot change under the run.
    if (!exec("BEGIN IMMEDIATE"))
        return false;
    inBulk_ = true;
    // Another connection may have written before the lock was taken, so ends known from earlier
    // must be read again.
    endsKnown_ = false;
    return true;
}

bool RegTable::commitBulk()
{
    if (!inBulk_)
        return true;
    inBulk_ = false;
    endsKnown_ = false;
    if (!exec("COMMIT")) {
        const QString e = error_;
        // A COMMIT refused because a reader holds the file leaves the transaction open; rolling
        // back frees the lock for others.
        sqlite3_exec(q_->db, "ROLLBACK", nullptr, nullptr, nullptr);
        error_ = e;
        return false;
    }
    return true;
}

void RegTable::rollbackBulk()
{
    if (!inBulk_)
        return;
    inBulk_ = false;
    endsKnown_ = false;
    // The result is ignored because SQLite may already have rolled back by itself, for example on
    // a full disk.
    if (q_)
        sqlite3_exec(q_->db, "ROLLBACK", nullptr, nullptr, nullptr);
}

// Judges and stores one row; the caller owns the transaction. A row must be strictly later than
// the last one, which also keeps the primary key unique. With a period of 7 days and a first row
// at day 100, 00:00, a row at day 107, 00:00 reaches the period: autoStop refuses it, otherwise
// the rows up to and including day 100, 00:00 go and the new one is added.
AppendResult RegTable::appendInTransaction(RegInstant t, double value, const RetentionRule &rule)
{
    AppendResult r;
    if (!endsKnown_ && !loadEnds())
        return r;
    if (!std::isfinite(value)) {
        fail(QStringLiteral("the value is not a finite number"));
        return r;
    }
    const int64_t key = t.key();
    if (!empty_ && key <= lastKey_) {
        r.outcome = AppendOutcome::NotLater;
        return r;
    }
    // A period of 0 days (or less) keeps every row.
    const int64_t period = int64_t(rule.registrationDays) * kRegMsPerDay;
    if (!empty_ && period > 0 && key - firstKey_ >= period) {
        if (rule.autoStop) {
            r.outcome = AppendOutcome::Stopped;
            return r;
        }
        // Every row with key - instant >= period goes at once.
        q_->dropOld.bindInstant(1, RegInstant::fromKey(key - period));
        const int rc = sqlite3_step(q_->dropOld.get());
        q_->dropOld.reset();
        if (rc != SQLITE_DONE) {
            fail(QStringLiteral("deleting old rows failed"), true);
            return r;
        }
        r.rowsDeleted = sqlite3_changes64(q_->db);
        // The delete may have removed the first row or all rows, so the ends are read again before
        // the insert updates them.
        if (!loadEnds())
            return r;
    }
    sqlite3_stmt *ins = q_->insert.get();
    sqlite3_bind_int(ins, 1, t.date);
    sqlite3_bind_int(ins, 2, t.timeMs);
    sqlite3_bind_double(ins, 3, value);
    const int rc = sqlite3_step(ins);
    sqlite3_reset(ins);
    if (rc != SQLITE_DONE) {
        fail(QStringLiteral("insert failed"), true);
        return r;
    }
    if (empty_)
        firstKey_ = key;
    empty_ = false;
    lastKey_ = key;
    r.outcome = AppendOutcome::Stored;
    return r;
}

AppendResult RegTable::append(RegInstant t, double value, const RetentionRule &rule)
{
    clearError();
    if (!open_ || !writable_) {
        fail(QStringLiteral("not open for writing"));
        return {};
    }
    // Inside a bulk run the caller commits or rolls back; a failed row is not undone here.
    if (inBulk_)
        return appendInTransaction(t, value, rule);
    if (!beginBulk())
        return {};
    AppendResult r = appendInTransaction(t, value, rule);
    if (r.outcome == AppendOutcome::Failed) {
        const QString e = error_;
        rollbackBulk();
        error_ = e;
        // The count is 0 because the rollback has brought the dropped rows back.
        return {AppendOutcome::Failed, 0};
    }
    if (!commitBulk())
        return {AppendOutcome::Failed, 0};
    return r;
}

// Full chunks go through one statement of many rows, the rest one by one. The rows must already be
// strictly ascending and later than the table's last row, or the primary key refuses them.
bool RegTable::insertRows(std::span<const RegRow *const> rows)
{
    size_t i = 0;
    if (rows.size() >= size_t(kInsertChunk)) {
        if (!q_->insertMany.get()) {
            QString sql = QStringLiteral("INSERT INTO %1 (Date, Time, value) VALUES ").arg(kTable);
            for (int k = 0; k < kInsertChunk; ++k)
                sql += k ? QStringLiteral(",(?,?,?)") : QStringLiteral("(?,?,?)");
            if (!q_->insertMany.prepare(q_->db, sql))
                return fail(QStringLiteral("insert failed"), true);
        }
        sqlite3_stmt *st = q_->insertMany.get();
        for (; i + kInsertChunk <= rows.size(); i += kInsertChunk) {
            for (int k = 0; k < kInsertChunk; ++k) {
                const RegRow &r = *rows[i + size_t(k)];
                // Plain question marks are numbered from 1 in order, three per row, so the row k =
                // 2 binds parameters 7, 8 and 9.
                sqlite3_bind_int(st, 3 * k + 1, r.at.date);
                sqlite3_bind_int(st, 3 * k + 2, r.at.timeMs);
                sqlite3_bind_double(st, 3 * k + 3, r.value);
            }
            const int rc = sqlite3_step(st);
            sqlite3_reset(st);
            if (rc != SQLITE_DONE)
                return fail(QStringLiteral("insert failed"), true);
        }
    }
    sqlite3_stmt *ins = q_->insert.get();
    for (; i < rows.size(); ++i) {
        sqlite3_bind_int(ins, 1, rows[i]->at.date);
        sqlite3_bind_int(ins, 2, rows[i]->at.timeMs);
        sqlite3_bind_double(ins, 3, rows[i]->value);
        const int rc = sqlite3_step(ins);
        sqlite3_reset(ins);
        if (rc != SQLITE_DONE)
            return fail(QStringLiteral("insert failed"), true);
    }
    return true;
}

// The rows are decided one by one under the same rules as append() and
// inserted in chunks. Old rows are dropped once per chunk, up to the last
// row of the chunk less the period: every row that one-by-one appends
// would drop is at or below that limit and every row they keep is above
// it, so the table and the counts come out the same.
bool RegTable::appendRun(std::span<const RegRow> rows, const RetentionRule &rule, BulkAppendResult &out)
{
    if (!endsKnown_ && !loadEnds())
        return false;
    const int64_t period = int64_t(rule.registrationDays) * kRegMsPerDay;
    std::vector<const RegRow *> chunk;
    chunk.reserve(std::min<size_t>(rows.size(), 4096));
    auto flush = [&]() -> bool {
        if (chunk.empty())
            return true;
        if (!insertRows(chunk))
            return false;
        out.stored += int64_t(chunk.size());
        chunk.clear();
        // lastKey_ already covers the whole chunk, so one delete serves all its rows. The number
        // deleted can include rows stored earlier in this same run, and these stay counted in
        // stored as well.
        if (period > 0 && !rule.autoStop && lastKey_ - firstKey_ >= period) {
            q_->dropOld.bindInstant(1, RegInstant::fromKey(lastKey_ - period));
            const int rc = sqlite3_step(q_->dropOld.get());
            q_->dropOld.reset();
            if (rc != SQLITE_DONE)
                return fail(QStringLiteral("deleting old rows failed"), true);
            out.rowsDeleted += sqlite3_changes64(q_->db);
            if (!loadEnds())
                return false;
        }
        return true;
    };
    for (const RegRow &row : rows) {
        if (!std::isfinite(row.value))
            return fail(QStringLiteral("the value is not a finite number"));
        const int64_t key = row.at.key();
        if (!empty_ && key <= lastKey_) {
            ++out.notLater;
            continue;
        }
        if (period > 0 && rule.autoStop && !empty_ && key - firstKey_ >= period) {
            // Rows chosen before the stop are still flushed below; those after it are neither
            // stored nor counted.
            out.stopped = true;
            break;
        }
        chunk.push_back(&row);
        // The ends run ahead of the table here: they include rows that are chosen but not yet
        // inserted, so that the next row is judged as if these were stored.
        if (empty_)
            firstKey_ = key;
        empty_ = false;
        lastKey_ = key;
        if (chunk.size() >= 4096 && !flush())
            return false;
    }
    return flush();
}

BulkAppendResult RegTable::appendMany(std::span<const RegRow> rows, const RetentionRule &rule)
{
    clearError();
    BulkAppendResult out;
    // A run begun by the caller is left open even on failure, with the rows inserted so far still
    // in it, and the caller decides whether to roll back. In a run of its own, a failure undoes
    // the block as a whole, so stored and rowsDeleted go back to 0.
    const bool own = !inBulk_;
    if (own && !beginBulk()) {
        out.failed = true;
        return out;
    }
    if (!appendRun(rows, rule, out)) {
        out.failed = true;
        // The ends read before the failure may no longer hold.
        endsKnown_ = false;
    }
    if (!own)
        return out;
    if (out.failed) {
        const QString e = error_;
        rollbackBulk();
        error_ = e;
        out.stored = out.rowsDeleted = 0;
        return out;
    }
    if (!commitBulk()) {
        out.failed = true;
        out.stored = out.rowsDeleted = 0;
    }
    return out;
}

bool RegTable::stepWrite(Stmt &st, const QString &what)
{
    endsKnown_ = false;
    const int rc = sqlite3_step(st.get());
    st.reset();
    if (rc != SQLITE_DONE)
        return fail(what, true);
    return true;
}

// Deletes rows strictly before limit but spares the newest keep rows. With rows on days 1 to 4,
// limit at day 4 and keep 2, days 1 and 2 go: day 3 is before the limit but among the two newest.
// Returns the number deleted, or -1 on failure; a negative keep counts as 0.
int64_t RegTable::deleteBefore(RegInstant limit, int keep)
{
    clearError();
    if (!open_ || !writable_) {
        fail(QStringLiteral("not open for writing"));
        return -1;
    }
    q_->deleteBefore.bindInstant(1, limit);
    sqlite3_bind_int(q_->deleteBefore.get(), 3, keep < 0 ? 0 : keep);
    if (!stepWrite(q_->deleteBefore, QStringLiteral("delete failed")))
        return -1;
    return sqlite3_changes64(q_->db);
}

bool RegTable::clear()
{
    clearError();
    if (!open_ || !writable_)
        return fail(QStringLiteral("not open for writing"));
    return stepWrite(q_->clear, QStringLiteral("delete failed"));
}

// Deletes leave free pages in the file, and VACUUM rewrites it without them. SQLite refuses VACUUM
// inside a transaction, hence the test of inBulk_.
bool RegTable::compact()
{
    clearError();
    if (!open_ || !writable_ || inBulk_)
        return fail(QStringLiteral("not open for writing"));
    return exec("VACUUM");
}

// Copies the database as it stands at one moment, through VACUUM INTO, so later writes to the
// source do not reach the copy. destPath must not exist yet. A table opened read-only can be
// copied too.
bool RegTable::snapshotTo(const QString &destPath)
{
    clearError();
    if (!open_)
        return fail(QStringLiteral("not open"));
    if (QFileInfo::exists(destPath))
        return fail(QStringLiteral("%1 exists already").arg(destPath));
    const QByteArray dest = destPath.toUtf8();
    sqlite3_bind_text(q_->snapshot.get(), 1, dest.constData(), int(dest.size()), SQLITE_TRANSIENT);
    // The copy is a new file; a reader's own file stays read-only through
    // the connection's open flags while query-only is lifted for it.
    if (!writable_ && !exec("PRAGMA query_only=0"))
        return false;
    const bool ok = stepWrite(q_->snapshot, QStringLiteral("copy to %1 failed").arg(destPath));
    // Runs after a failed copy too, and through sqlite3_exec directly, so that the text stepWrite
    // may have stored is not replaced.
    if (!writable_)
        sqlite3_exec(q_->db, "PRAGMA query_only=1", nullptr, nullptr, nullptr);
    return ok;
}

} // namespace cv

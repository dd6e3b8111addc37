/*
 * Exercises the SQLite-backed registration table from single instants up to the notices users see
 * when a value cannot be stored. The fixture makes an empty table in a temporary folder; tests
 * open it, append rows under a retention rule and compare the outcome with the rows read back. The
 * same rules are then checked for bulk runs against single appends, for a reader beside a writing
 * process, for a writer killed in mid-transaction, and through the graph node that wraps the
 * table. The last tests provoke real write faults and check how failures are grouped and repeated.
 * A session has to be closed, usually by leaving its scope, before its file is renamed or its file
 * system unmounted.
 */
#include "main/graphs/registration.h"
#include "main/graphs/regstore.h"
#include "main/graphs/storenotices.h"
#include "platform/msgservice.h"

#include "tests/common/mountns.h"
#include "tests/common/testutil.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <random>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using cv::AppendOutcome;
using cv::RegInstant;
using cv::RegRow;
using cv::RegTable;
using cv::RetentionRule;

namespace {

// Builds the instant from whole numbers, without going through a floating-point date, so expected
// values carry no rounding of their own. For example at(2024, 3, 1, 10, 0) gives day 45352 and
// 36000000 ms.
RegInstant at(int y, int mo, int d, int h, int mi, int s = 0, int ms = 0)
{
    // Day 0 is 1899-12-30, the same origin that TDateTime values count from, so these days can be
    // compared with converted ones.
    const auto days = static_cast<int32_t>(QDate(1899, 12, 30).daysTo(QDate(y, mo, d)));
    return {days, ((h * 60 + mi) * 60 + s) * 1000 + ms};
}

// Every test starts with an existing but empty table for id 1020304, in a folder that is deleted
// with the fixture. Tests that need a missing or foreign file use another name in the same folder.
class RegStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(RegTable::fileName(1020304));
        ASSERT_TRUE(RegTable::create(path));
    }
    QTemporaryDir dir;
    QString path;
};

// Reads the whole table as keys in the order the table yields them, so comparing two results
// checks content and order at once. The values are left out.
std::vector<int64_t> keys(RegTable &t)
{
    std::vector<int64_t> out;
    t.forEachRow([&](const RegRow &r) {
        out.push_back(r.at.key());
        // Returning true asks for the next row.
        return true;
    });
    return out;
}

// Counts minutes from the start of day 45000 and carries into later days by itself: minute 1500 is
// 01:00 on day 45001. The LL suffix keeps the product in 64 bits.
RegInstant minuteAt(int minute) { return RegInstant::fromKey(45000 * cv::kRegMsPerDay + minute * 60000LL); }

// A commit with synchronous=FULL waits for the disk; on a loaded machine that
// can outlast the busy time-out the other process gives it.
struct ScaledBusyTimeout {
    // The member below is initialised before this body runs, so the old time-out is already held
    // when the new one is set. The setting is static in RegTable, hence the restore in the
    // destructor.
    ScaledBusyTimeout() { RegTable::setBusyTimeoutMs(saved * cvtest::waitScale()); }
    ~ScaledBusyTimeout() { RegTable::setBusyTimeoutMs(saved); }
    const int saved = RegTable::busyTimeoutMs();
};

} // namespace

// Checks that a fractional day becomes a day number and whole milliseconds, that the time part
// stays below 24:00, and that key() and fromKey() undo each other, for days before the origin too.
TEST(RegInstantTest, ConversionIsExactToTheMillisecond)
{
    RegInstant i;
    // 2024-03-01 10:00 as a date-time value; the fraction is not exact in binary.
    const TDateTime dt = 45352.0 + 10.0 / 24.0;
    ASSERT_TRUE(RegInstant::fromDateTime(dt, i));
    EXPECT_EQ(i.date, 45352);
    EXPECT_EQ(i.timeMs, 36000000);
    // A value a hair below midnight rounds into the next day, never to 24:00.
    ASSERT_TRUE(RegInstant::fromDateTime(45352.0 + (86400000.0 - 0.2) / 86400000.0, i));
    // The time lies 0.2 ms before midnight, so rounding gives 86400000 ms, a full day. It has to
    // carry into day 45353 at 0 ms; otherwise one moment would have two different keys.
    EXPECT_EQ(i.date, 45353);
    EXPECT_EQ(i.timeMs, 0);
    EXPECT_EQ(RegInstant::fromKey(i.key()), i);
    // Before 1899-12-30 the fraction still counts forward from the day.
    ASSERT_TRUE(RegInstant::fromDateTime(-1.25, i));
    // In -1.25 the whole part is day -1 and the 0.25 is added forward, giving 06:00 or 21600000
    // ms. Plain flooring would give day -2 at 18:00 instead.
    EXPECT_EQ(i.date, -1);
    EXPECT_EQ(i.timeMs, 21600000);
    EXPECT_EQ(RegInstant::fromKey(i.key()), i);
    // Values with no usable day are refused through the return value: NaN here, and below a number
    // far beyond a 32-bit day count.
    EXPECT_FALSE(RegInstant::fromDateTime(std::numeric_limits<double>::quiet_NaN(), i));
    EXPECT_FALSE(RegInstant::fromDateTime(1e300, i));
}

TEST_F(RegStore, CreateGivesAnEmptyTableAndReplacesAnOldOne)
{
    EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("01020304.db"));
    EXPECT_TRUE(RegTable::exists(path));
    {
        RegTable t;
        ASSERT_TRUE(t.open(path, RegTable::Mode::ReadWrite)) << t.lastError().toStdString();
        EXPECT_EQ(t.rowCount(), 0);
        EXPECT_FALSE(t.firstRow());
        EXPECT_EQ(t.append(at(2024, 1, 1, 10, 0), 1.5, {}).outcome, AppendOutcome::Stored);
    }
    // Field names compare without regard to case, as readers ask for "Value".
    {
        const QString name = QStringLiteral("probe");
        {
            // The handle and the query live in an inner scope because Qt wants no open handle or
            // query left when removeDatabase drops the connection name.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(path);
            ASSERT_TRUE(db.open());
            QSqlQuery q(db);
            ASSERT_TRUE(q.exec(QStringLiteral("SELECT DATE, time, Value FROM registration")));
            ASSERT_TRUE(q.next());
            EXPECT_EQ(q.value(2).toDouble(), 1.5);
        }
        QSqlDatabase::removeDatabase(name);
    }
    // Creating over the table that holds one row must leave an empty one, so the count of 0 below
    // proves replacement and not mere reuse.
    ASSERT_TRUE(RegTable::create(path));
    RegTable t;
    ASSERT_TRUE(t.open(path, RegTable::Mode::ReadOnly));
    EXPECT_EQ(t.rowCount(), 0);
    // An open table holds a named Qt connection and gives it up on close. The check for an empty
    // list works only while no other connection is open in the process.
    EXPECT_FALSE(QSqlDatabase::connectionNames().isEmpty());
    t.close();
    EXPECT_TRUE(QSqlDatabase::connectionNames().isEmpty());
}

// Opening must tell a missing file from a foreign one by its error text, and must leave the disk
// as it was in both cases.
TEST_F(RegStore, OpenRefusesMissingAndForeignFilesWithoutTouchingThem)
{
    RegTable t;
    const QString missing = dir.filePath(QStringLiteral("00000001.db"));
    EXPECT_FALSE(t.open(missing, RegTable::Mode::ReadWrite));
    EXPECT_TRUE(t.lastError().contains(QStringLiteral("does not exist")));
    EXPECT_FALSE(QFile::exists(missing)) << "opening must never create a table";

    // A table file of the old database engine under the same name.
    const QString foreign = dir.filePath(QStringLiteral("00000002.db"));
    // The explicit length 4 is needed because the literal contains zero bytes, at which a plain C
    // string would end. With the padding the file is 2048 bytes long and does not start with the
    // SQLite header.
    const QByteArray old = QByteArray("\x02\x00\x00\x08", 4) + QByteArray(2044, 'p');
    {
        QFile f(foreign);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(old);
    }
    EXPECT_FALSE(t.open(foreign, RegTable::Mode::ReadWrite));
    EXPECT_TRUE(t.lastError().contains(QStringLiteral("not a registration table"))) << t.lastError().toStdString();
    // Comparing all bytes shows that even a read-write open changed nothing in a file it refused.
    EXPECT_EQ(cvtest::readAll(foreign), old);
    EXPECT_TRUE(QSqlDatabase::connectionNames().isEmpty());
}

// Files whose "registration" is not the table the program makes. A view that
// joins a few rows with themselves turns a small file into millions of rows.
TEST_F(RegStore, OpenAcceptsOnlyTheTableItMakes)
{
    // Each case is a label and its SQL statements, separated by a bar, so the SQL itself must not
    // contain one. In the view case three rows joined five times give 3^5 = 243 rows.
    const char *const cases[][2] = {
        {"view", "CREATE TABLE r (d INTEGER, t INTEGER, v REAL)|"
                 "INSERT INTO r VALUES (45000, 0, 1), (45000, 1, 2), (45000, 2, 3)|"
                 "CREATE VIEW registration AS SELECT a.d AS Date, b.t AS Time, c.v AS value "
                 "FROM r a, r b, r c, r d, r e"},
        {"extra column", "CREATE TABLE registration (Date INTEGER NOT NULL, Time INTEGER NOT NULL, "
                         "value REAL NOT NULL, note TEXT, PRIMARY KEY (Date, Time)) WITHOUT ROWID"},
        {"generated column", "CREATE TABLE registration (Date INTEGER NOT NULL, Time INTEGER NOT NULL, "
                             "value REAL NOT NULL, g AS (value * 2), PRIMARY KEY (Date, Time)) WITHOUT ROWID"},
        {"no key", "CREATE TABLE registration (Date INTEGER, Time INTEGER, value REAL)"},
        {"other names", "CREATE TABLE registration (Day INTEGER, Time INTEGER, value REAL, PRIMARY KEY (Day, Time))"},
        {"trigger", "CREATE TABLE registration (Date INTEGER NOT NULL, Time INTEGER NOT NULL, "
                    "value REAL NOT NULL, PRIMARY KEY (Date, Time)) WITHOUT ROWID|"
                    "CREATE TABLE log (n INTEGER)|"
                    "CREATE TRIGGER grow AFTER INSERT ON registration BEGIN INSERT INTO log VALUES (1); END"},
        {"missing", "CREATE TABLE other (Date INTEGER, Time INTEGER, value REAL)"},
    };
    // The counter is raised before use, so the seven cases get ids 11 to 17, clear of the
    // fixture's table and of id 3 used further down.
    int n = 10;
    for (const auto &[what, sql] : cases) {
        const QString file = dir.filePath(RegTable::fileName(++n));
        const QString name = QStringLiteral("maker");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(file);
            ASSERT_TRUE(db.open());
            QSqlQuery q(db);
            for (const QString &stmt : QString::fromLatin1(sql).split(u'|'))
                ASSERT_TRUE(q.exec(stmt)) << what << ": " << q.lastError().text().toStdString();
        }
        QSqlDatabase::removeDatabase(name);
        // The bytes are taken after the making connection is gone, so any later difference can
        // come only from the two refused opens.
        const QByteArray before = cvtest::readAll(file);
        // Both modes are tried because a refusal must not depend on whether the caller means to
        // write.
        for (const auto mode : {RegTable::Mode::ReadOnly, RegTable::Mode::ReadWrite}) {
            RegTable t;
            EXPECT_FALSE(t.open(file, mode)) << what;
            EXPECT_TRUE(t.lastError().contains(QStringLiteral("not a registration table"))) << t.lastError().toStdString();
            EXPECT_FALSE(t.isOpen());
        }
        EXPECT_EQ(cvtest::readAll(file), before) << what;
    }
    // The same table with its names in other letter cases is the program's own.
    const QString upper = dir.filePath(RegTable::fileName(3));
    {
        // The connection name can be used again since each earlier use was removed before the next
        // began.
        const QString name = QStringLiteral("maker");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(upper);
            ASSERT_TRUE(db.open());
            ASSERT_TRUE(QSqlQuery(db).exec(QStringLiteral("CREATE TABLE REGISTRATION (DATE INTEGER NOT NULL, "
                                                          "TIME INTEGER NOT NULL, Value REAL NOT NULL, "
                                                          "PRIMARY KEY (DATE, TIME)) WITHOUT ROWID")));
        }
        QSqlDatabase::removeDatabase(name);
    }
    RegTable t;
    ASSERT_TRUE(t.open(upper, RegTable::Mode::ReadWrite)) << t.lastError().toStdString();
    // Appending proves that the accepted table also works with the writer's own spelling of the
    // names, not just that the check lets it through.
    EXPECT_EQ(t.append(at(2024, 1, 1, 10, 0), 1.5, {}).outcome, AppendOutcome::Stored);
}

// The writers' rules, one row of the table per case: rows already stored,
// the rule, the new row, and what the table and the outcome must be.
TEST_F(RegStore, WritersRules)
{
    // The instants sit on the edges of a one-day period: d2_1000 is exactly 24 hours after
    // d1_1000, and d2_0959 is one millisecond less.
    const RegInstant d1_1000 = at(2024, 3, 1, 10, 0), d1_1001 = at(2024, 3, 1, 10, 1), d1_1005 = at(2024, 3, 1, 10, 5);
    const RegInstant d2_1000 = at(2024, 3, 2, 10, 0), d2_0959 = at(2024, 3, 2, 9, 59, 59, 999);
    const RegInstant d9 = at(2024, 3, 9, 0, 0), d9b = at(2024, 3, 9, 0, 1);
    // The rule holds the period in days and the AutoStop flag. There is one expected outcome per
    // added row, while the deleted count is the sum over all of them.
    struct Case {
        const char *name;
        std::vector<RegInstant> before;
        RetentionRule rule;
        std::vector<RegInstant> add;
        std::vector<AppendOutcome> outcomes;
        std::vector<RegInstant> after;
        int64_t deleted;
    };
    // With a one-day period a new row at day 2, 10:00 puts the limit at day 1, 10:00. A row
    // exactly on the limit goes and the one at 10:01 stays, hence one deletion in that case.
    const std::vector<Case> cases = {
        {"empty table takes the first row", {}, {1, true}, {d1_1000}, {AppendOutcome::Stored}, {d1_1000}, 0},
        {"equal instant refused", {d1_1000, d1_1005}, {1000, false}, {d1_1005}, {AppendOutcome::NotLater},
         {d1_1000, d1_1005}, 0},
        {"earlier instant refused", {d1_1000, d1_1005}, {1000, false}, {d1_1001}, {AppendOutcome::NotLater},
         {d1_1000, d1_1005}, 0},
        {"exactly one day old is too old", {d1_1000, d1_1001}, {1, false}, {d2_1000}, {AppendOutcome::Stored},
         {d1_1001, d2_1000}, 1},
        {"a millisecond short of a day stays", {d1_1000}, {1, false}, {d2_0959}, {AppendOutcome::Stored},
         {d1_1000, d2_0959}, 0},
        {"AutoStop keeps the old row and stores nothing", {d1_1000, d1_1001}, {1, true}, {d2_1000},
         {AppendOutcome::Stopped}, {d1_1000, d1_1001}, 0},
        // After a long gap the whole table goes, and the next row of the
        // same run measures its age against the row just stored.
        {"a run after a gap keeps its own rows", {d1_1000, d1_1005}, {1, false}, {d9, d9b},
         {AppendOutcome::Stored, AppendOutcome::Stored}, {d9, d9b}, 2},
        // RegistrationDays 0 keeps every row, with or without AutoStop.
        {"a period of 0 days keeps everything", {d1_1000, d1_1001}, {0, false}, {d9},
         {AppendOutcome::Stored}, {d1_1000, d1_1001, d9}, 0},
        {"a period of 0 days never stops", {d1_1000}, {0, true}, {d9}, {AppendOutcome::Stored}, {d1_1000, d9}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(RegTable::create(path));
        RegTable t;
        ASSERT_TRUE(t.open(path, RegTable::Mode::ReadWrite));
        // The starting rows go in under a 1000-day period without AutoStop, so that loading them
        // can neither delete nor stop anything and only the case's own rule is measured.
        for (const RegInstant &i : c.before)
            ASSERT_EQ(t.append(i, 1.0, {1000, false}).outcome, AppendOutcome::Stored);
        int64_t deleted = 0;
        for (size_t k = 0; k < c.add.size(); ++k) {
            const auto r = t.append(c.add[k], 2.0, c.rule);
            EXPECT_EQ(r.outcome, c.outcomes[k]);
            deleted += r.rowsDeleted;
        }
        EXPECT_EQ(deleted, c.deleted);
        std::vector<int64_t> want;
        for (const RegInstant &i : c.after)
            want.push_back(i.key());
        // The table is compared as well as the outcomes, since a refused or stopped append must
        // also leave the earlier rows in place.
        EXPECT_EQ(keys(t), want);

        // The same rows as one bulk run give the same table.
        ASSERT_TRUE(RegTable::create(path));
        // The same object is opened again on the newly created file, so the bulk half begins with
        // an empty table.
        ASSERT_TRUE(t.open(path, RegTable::Mode::ReadWrite));
        std::vector<RegRow> rows;
        for (const RegInstant &i : c.before)
            rows.push_back({i, 1.0});
        ASSERT_FALSE(t.appendMany(rows, {1000, false}).failed);
        rows.clear();
        for (const RegInstant &i : c.add)
            rows.push_back({i, 2.0});
        const auto bulk = t.appendMany(rows, c.rule);
        EXPECT_EQ(bulk.rowsDeleted, c.deleted);
        // AutoStop ends a run, so a Stopped outcome can only be the last one, and comparing with
        // back() is enough.
        EXPECT_EQ(bulk.stopped, c.outcomes.back() == AppendOutcome::Stopped);
        EXPECT_EQ(keys(t), want);
    }
}

// A bulk run (chunked inserts, old rows dropped once per chunk) leaves the
// same table and counts as the same rows appended one by one, over long
// random runs that cross the retention period many times.
TEST_F(RegStore, BulkRunsEqualRowByRowAppends)
{
    // The fixed seed makes the same rows on each run, so a failing round can be repeated by its
    // number.
    std::mt19937 rng(7);
    const int64_t start = int64_t(45000) * cv::kRegMsPerDay;
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE(round);
        // Periods run from 0 to 3 days, 0 meaning that rows are kept without limit. Every third
        // round has AutoStop on, which covers the early end of a run.
        const RetentionRule rule{int(rng() % 4), round % 3 == 0};
        std::vector<RegRow> rows;
        int64_t key = start;
        const int n = 100 + int(rng() % 9000);
        for (int i = 0; i < n; ++i) {
            // Mostly later rows, sometimes the same or an earlier instant.
            const int kind = int(rng() % 20);
            // One kind in twenty steps back by less than ten minutes, one repeats the instant, and
            // the others move forward by less than an hour. At about two days in a hundred rows,
            // long rounds pass the period many times.
            key += kind == 0 ? -int64_t(rng() % 600000) : kind == 1 ? 0 : int64_t(rng() % 3600000);
            rows.push_back({RegInstant::fromKey(key), double(i)});
        }
        // Cutting the three characters of ".db" and adding "b.db" puts the second table beside the
        // first, as 01020304b.db.
        const QString other = path.chopped(3) + QStringLiteral("b.db");
        ASSERT_TRUE(RegTable::create(path));
        ASSERT_TRUE(RegTable::create(other));
        RegTable one, bulk;
        ASSERT_TRUE(one.open(path, RegTable::Mode::ReadWrite));
        ASSERT_TRUE(bulk.open(other, RegTable::Mode::ReadWrite));
        // Some rows already stored, in both.
        const size_t before = rows.size() / 5;
        // The first fifth is stored in the same way in both tables, so that the compared part
        // starts against older rows. With AutoStop this part may already stop early, but then it
        // does so equally in both.
        ASSERT_FALSE(one.appendMany(std::span(rows).first(before), rule).failed);
        ASSERT_FALSE(bulk.appendMany(std::span(rows).first(before), rule).failed);
        cv::BulkAppendResult want;
        // The single appends run inside one transaction; otherwise thousands of them would each
        // wait for their own commit. The rules are still applied row by row.
        ASSERT_TRUE(one.beginBulk());
        for (size_t i = before; i < rows.size(); ++i) {
            const auto r = one.append(rows[i].at, rows[i].value, rule);
            want.rowsDeleted += r.rowsDeleted;
            // A failed append is counted under none of these, so it shows up as a difference in
            // the counts or keys compared below.
            if (r.outcome == AppendOutcome::Stored)
                ++want.stored;
            else if (r.outcome == AppendOutcome::NotLater)
                ++want.notLater;
            else if (r.outcome == AppendOutcome::Stopped) {
                want.stopped = true;
                // A bulk run ends at the row that stops it, so the single appends must end there
                // too; the rows after it belong to neither result.
                break;
            }
        }
        ASSERT_TRUE(one.commitBulk());
        const auto got = bulk.appendMany(std::span(rows).subspan(before), rule);
        EXPECT_FALSE(got.failed);
        EXPECT_EQ(got.stored, want.stored);
        EXPECT_EQ(got.notLater, want.notLater);
        EXPECT_EQ(got.rowsDeleted, want.rowsDeleted);
        EXPECT_EQ(got.stopped, want.stopped);
        EXPECT_EQ(keys(bulk), keys(one));
        bulk.close();
        // The second table is closed first, so that its files can go before the next round makes
        // them anew.
        RegTable::remove(other);
    }
}

// Six rows at 10:00, 10:05 and so on to 10:25 hold the values 0 to 5, so a value read back tells
// which row was found.
TEST_F(RegStore, RangesSeeksAndDeletion)
{
    RegTable t;
    ASSERT_TRUE(t.open(path, RegTable::Mode::ReadWrite));
    std::vector<RegRow> rows;
    for (int m = 0; m < 6; ++m)
        rows.push_back({at(2024, 5, 1, 10, m * 5), double(m)});
    ASSERT_EQ(t.appendMany(rows, {}).stored, 6);

    const auto mid = t.readRange(at(2024, 5, 1, 10, 5), at(2024, 5, 1, 10, 15));
    // Both ends of a range are included: 10:05 to 10:15 gives the values 1, 2 and 3.
    ASSERT_EQ(mid.size(), 3u);
    EXPECT_EQ(mid.front().value, 1.0);
    EXPECT_EQ(mid.back().value, 3.0);
    // Between two rows the later one is found, so 10:06 leads to 10:10 with value 2. On an exact
    // match, as in the next check, the row itself is returned.
    EXPECT_EQ(t.firstAtOrAfter(at(2024, 5, 1, 10, 6))->value, 2.0);
    EXPECT_EQ(t.firstAtOrAfter(at(2024, 5, 1, 10, 5))->value, 1.0);
    EXPECT_FALSE(t.firstAtOrAfter(at(2024, 5, 1, 11, 0)));
    // This search is strict: the row at 10:05 is not before 10:05, so the answer is the one at
    // 10:00. Before the first row there is no answer.
    EXPECT_EQ(t.lastBefore(at(2024, 5, 1, 10, 5))->value, 0.0);
    EXPECT_FALSE(t.lastBefore(at(2024, 5, 1, 10, 0)));
    EXPECT_EQ(t.lastRow()->value, 5.0);

    // Rows before the limit go; a row exactly at the limit stays.
    EXPECT_EQ(t.deleteBefore(at(2024, 5, 1, 10, 5), 1), 1);
    // The limit is exclusive here, unlike the retention rule of an append, where a row exactly one
    // period old is deleted.
    EXPECT_EQ(t.firstRow()->value, 1.0);
    // All rows older, but the newest one kept.
    EXPECT_EQ(t.deleteBefore(at(2024, 6, 1, 0, 0), 1), 4);
    // Five rows were left and all are older than June, but the second argument keeps the newest
    // one, so four go.
    EXPECT_EQ(t.rowCount(), 1);
    EXPECT_EQ(t.firstRow()->value, 5.0);
    EXPECT_TRUE(t.compact());

    const QString copy = dir.filePath(QStringLiteral("Work.db"));
    ASSERT_TRUE(t.snapshotTo(copy));
    EXPECT_FALSE(t.snapshotTo(copy)) << "an existing file is never overwritten";
    // Clearing the source after the snapshot shows that the copy is independent: it still has its
    // one row when opened below.
    EXPECT_TRUE(t.clear());
    EXPECT_EQ(t.rowCount(), 0);
    RegTable w;
    ASSERT_TRUE(w.open(copy, RegTable::Mode::ReadOnly));
    EXPECT_EQ(w.rowCount(), 1);
}

TEST_F(RegStore, RenameAndRemoveCarryTheJournal)
{
    {
        RegTable t;
        ASSERT_TRUE(t.open(path, RegTable::Mode::ReadWrite));
        t.append(at(2024, 1, 1, 0, 0), 7, {});
    }
    const QString other = dir.filePath(RegTable::fileName(2010304));
    ASSERT_TRUE(RegTable::rename(path, other));
    EXPECT_FALSE(RegTable::exists(path));
    // A new table is put at the old name to give the refused rename a target. The value 7 read
    // afterwards shows that the source survived the refusal.
    ASSERT_TRUE(RegTable::create(path));
    EXPECT_FALSE(RegTable::rename(other, path)) << "renaming over an existing table would lose its rows";
    RegTable t;
    ASSERT_TRUE(t.open(other, RegTable::Mode::ReadOnly));
    EXPECT_EQ(t.lastRow()->value, 7.0);
    t.close();

    // An empty file stands in for a leftover journal. SQLite pairs a journal with a database by
    // name alone, so one left behind could be applied to a later table of the same name.
    QFile j(other + QStringLiteral("-journal"));
    ASSERT_TRUE(j.open(QIODevice::WriteOnly));
    j.close();
    EXPECT_TRUE(RegTable::remove(other));
    EXPECT_FALSE(QFile::exists(other));
    EXPECT_FALSE(QFile::exists(other + QStringLiteral("-journal")));
    EXPECT_TRUE(RegTable::remove(other)) << "deleting what is not there is silent";
}

// Writer half of the two-process test: run only when the parent starts this
// program again with the table path in the environment.
TEST(RegStoreChild, Writer)
{
    const QString p = qEnvironmentVariable("CV_REGSTORE_CHILD");
    if (p.isEmpty())
        GTEST_SKIP() << "runs only as the writer process of RegStore.SecondProcessReadsWhileRowsAreAppended";
    // The writer is a process of its own, so the longer time-out set in the parent does not reach
    // it and has to be set here again.
    ScaledBusyTimeout busy;
    RegTable t;
    ASSERT_TRUE(t.open(p, RegTable::Mode::ReadWrite));
    // Many small commits, as the minute sampling makes them, and bulk runs
    // as the data-buffer read-out makes them.
    int minute = 0;
    // Each round adds 5 single rows and a block of 20, so 60 rounds give the 1500 rows the parent
    // expects. Minute and value run on together, which lets the reader check each row from its
    // position alone.
    for (int round = 0; round < 60; ++round) {
        for (int i = 0; i < 5; ++i, ++minute)
            ASSERT_EQ(t.append(minuteAt(minute), minute, {1000, false}).outcome, AppendOutcome::Stored);
        std::vector<RegRow> rows;
        for (int i = 0; i < 20; ++i, ++minute)
            rows.push_back({minuteAt(minute), double(minute)});
        ASSERT_EQ(t.appendMany(rows, {1000, false}).stored, 20);
    }
}

// Starts this program again as the writer and reads the growing table over and over, to show that
// a reader sees only whole commits and is never turned away by the writer.
TEST_F(RegStore, SecondProcessReadsWhileRowsAreAppended)
{
    ScaledBusyTimeout busy;
    QProcess writer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CV_REGSTORE_CHILD"), path);
    writer.setProcessEnvironment(env);
    writer.setProcessChannelMode(QProcess::ForwardedChannels);
    writer.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=RegStoreChild.Writer")});
    ASSERT_TRUE(writer.waitForStarted(10000));

    int64_t seen = 0;
    int reads = 0;
    // The second condition forces at least one read even if the writer has already finished.
    while (writer.state() != QProcess::NotRunning || reads == 0) {
        RegTable t;
        // The table is opened afresh each time, so the opening itself is also tested against a
        // busy writer.
        ASSERT_TRUE(t.open(path, RegTable::Mode::ReadOnly)) << t.lastError().toStdString();
        int64_t n = 0, prev = -1;
        bool ok = t.forEachRow([&](const RegRow &r) {
            // Rows come whole and in order: row n is minute n with value n.
            EXPECT_EQ(r.at, minuteAt(static_cast<int>(n)));
            EXPECT_EQ(r.value, double(n));
            EXPECT_GT(r.at.key(), prev);
            prev = r.at.key();
            ++n;
            // Iteration ends at the first wrong row; otherwise one shift in the numbering would
            // report every row after it.
            return !::testing::Test::HasFailure();
        });
        ASSERT_TRUE(ok) << t.lastError().toStdString();
        ASSERT_FALSE(::testing::Test::HasFailure());
        // The writer's 1000-day period deletes nothing in a run of about a day, so the count may
        // grow or stand still between reads but not shrink.
        EXPECT_GE(n, seen);
        seen = n;
        ++reads;
        // Besides pausing for up to 2 ms, this lets QProcess notice the end of the child. No event
        // loop runs here, so without it state() could go on reporting a running process.
        writer.waitForFinished(2);
    }
    ASSERT_EQ(writer.exitStatus(), QProcess::NormalExit);
    // Exit code 0 carries the child's own checks back to the parent. A skipped child would also
    // return 0, which the row count below would expose.
    ASSERT_EQ(writer.exitCode(), 0);
    RegTable t;
    ASSERT_TRUE(t.open(path, RegTable::Mode::ReadOnly));
    EXPECT_EQ(t.rowCount(), 60 * 25);
    // A single read would say nothing about reading while rows are being added.
    EXPECT_GT(reads, 1);
}

// The graph node follows what the writers did to its table.
TEST_F(RegStore, GraphNodeFollowsTheWriters)
{
    // The node needs only an id and a one-day period here; the first store succeeds without
    // Registration being set, so it is on by default.
    TGraphNode node;
    node.Data = std::make_unique<TGraphData>();
    node.Data->Id = 1020304;
    node.Data->RegistrationDays = 1;
    // The store functions take the table's path without its ".db" ending.
    const QString table = path.chopped(3);
    const TDateTime day1 = at(2024, 3, 1, 10, 0).toDateTime(), day2 = at(2024, 3, 2, 10, 0).toDateTime();

    auto r = StoreGraphValue(node, table, day1, 1.0);
    EXPECT_EQ(r.outcome, GraphStoreOutcome::Stored);
    EXPECT_EQ(StoreGraphValue(node, table, day1, 2.0).outcome, GraphStoreOutcome::NotLater);
    r = StoreGraphValue(node, table, day2, 3.0);
    EXPECT_EQ(r.outcome, GraphStoreOutcome::Stored);
    // The second day's value comes exactly one period after the first, so the old row goes. The
    // count appears both in the result and in the node.
    EXPECT_EQ(r.rowsDeleted, 1);
    EXPECT_EQ(node.RowsDeleted, 1);

    // A block from a data buffer: the old record is skipped, AutoStop ends it.
    node.Data->AutoStop = 1;
    node.RowsDeleted = 0;
    const std::vector<RegRow> block = {{at(2024, 3, 2, 9, 0), 9}, {at(2024, 3, 2, 11, 0), 4}, {at(2024, 3, 3, 10, 0), 5},
                                       {at(2024, 3, 3, 11, 0), 6}};
    // The table holds day 2, 10:00. The 9:00 record is skipped and 11:00 is stored; day 3, 10:00
    // makes the oldest row a full day old and stops the run, so the last record is not reached.
    r = StoreGraphValues(node, table, block);
    EXPECT_EQ(r.outcome, GraphStoreOutcome::Stopped);
    EXPECT_EQ(r.stored, 1);
    EXPECT_EQ(r.skipped, 1);
    EXPECT_EQ(node.Data->Registration, 0);
    // AutoStop ends registration instead of deleting, so the node's count stays at the 0 set
    // above.
    EXPECT_EQ(node.RowsDeleted, 0);
    EXPECT_EQ(StoreGraphValue(node, table, day2 + 5, 1.0).outcome, GraphStoreOutcome::NotRegistering);
    {
        RegTable t;
        ASSERT_TRUE(t.open(path, RegTable::Mode::ReadOnly));
        EXPECT_EQ(t.rowCount(), 2);
        EXPECT_EQ(t.lastRow()->value, 4.0);
    }

    // Registration is switched on again so that the next outcome comes from the missing table and
    // not from the stopped node.
    node.Data->Registration = 1;
    ASSERT_TRUE(RegTable::remove(path));
    EXPECT_EQ(StoreGraphValue(node, table, day2 + 5, 1.0).outcome, GraphStoreOutcome::NoTable);
    EXPECT_FALSE(QFile::exists(path)) << "a writer never creates a missing table";
}

// A writer that dies inside a transaction leaves a hot journal; readers
// (which open the table read-only) still get the rows of the last commit.
TEST_F(RegStore, WriterKilledInsideATransactionLosesOnlyThatTransaction)
{
    {
        RegTable t;
        ASSERT_TRUE(t.open(path, RegTable::Mode::ReadWrite));
        ASSERT_EQ(t.append(minuteAt(0), 1, {}).outcome, AppendOutcome::Stored);
    }
    // The first session was closed by its scope before this point, because an SQLite connection
    // must not be carried across a fork.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        RegTable t;
        // The child leaves through _exit so that it neither runs the parent's cleanup nor goes on
        // with the remaining tests. Codes 3 and 4 fail the parent's check for an end by signal.
        if (!t.open(path, RegTable::Mode::ReadWrite) || !t.beginBulk())
            _exit(3);
        std::vector<RegRow> rows;
        for (int i = 1; i < 20000; ++i)
            rows.push_back({minuteAt(i), double(i)});
        t.appendMany(rows, {1000, false});
        // SIGKILL cannot be caught, so no destructor gets to commit or roll back the transaction
        // that beginBulk opened.
        kill(getpid(), SIGKILL);
        _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    // A journal still on disk confirms that the child died with its transaction open; without one
    // the reads below would prove nothing about recovery.
    ASSERT_TRUE(QFile::exists(path + QStringLiteral("-journal")));

    RegTable t;
    ASSERT_TRUE(t.open(path, RegTable::Mode::ReadOnly)) << t.lastError().toStdString();
    EXPECT_EQ(t.rowCount(), 1) << t.lastError().toStdString();
    EXPECT_EQ(t.lastRow()->value, 1.0);
}

// Why a table cannot be written is told apart, as the writers tell the
// user: a read-only folder, a full disk, a file that is no registration
// table or is damaged. The file systems that refuse are mounted in a mount
// namespace of the test's own.
TEST(RegStoreFaults, CauseOfAFailedWrite)
{
    // The mounts below are visible only inside this namespace and leave the rest of the system
    // alone.
    CVTEST_IN_MOUNT_NAMESPACE();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const RetentionRule rule{0, false};
    QString why;

    // A folder made read-only under an open session's tables.
    const QString ro = dir.filePath(QStringLiteral("ro"));
    ASSERT_TRUE(QDir().mkpath(ro));
    const QString roTable = ro + QLatin1Char('/') + RegTable::fileName(1);
    ASSERT_TRUE(RegTable::create(roTable));
    // The table is made first, since nothing can be created once the folder is read-only.
    ASSERT_TRUE(cvtest::MountReadOnly(ro, &why)) << why.toStdString();
    {
        RegTable t;
        // Either the open or the writes may be what fails here. Both are accepted, as long as the
        // recorded cause is ReadOnly.
        if (t.open(roTable, RegTable::Mode::ReadWrite)) {
            EXPECT_EQ(t.append(minuteAt(1), 1.0, rule).outcome, AppendOutcome::Failed);
            const cv::BulkAppendResult b = t.appendMany(std::vector<RegRow>{{minuteAt(2), 2.0}}, rule);
            EXPECT_TRUE(b.failed);
        }
        EXPECT_EQ(t.lastFault(), cv::RegFault::ReadOnly) << t.lastError().toStdString();
    }
    ASSERT_TRUE(cvtest::Unmount(ro, &why)) << why.toStdString();
    {
        RegTable t;
        ASSERT_TRUE(t.open(roTable, RegTable::Mode::ReadWrite));
        // The same file takes a value once the mount is gone, so the folder alone was the cause.
        // The fault must read None again.
        EXPECT_EQ(t.append(minuteAt(1), 1.0, rule).outcome, AppendOutcome::Stored);
        EXPECT_EQ(t.lastFault(), cv::RegFault::None);
    }

    // A disk that fills up while the table is open.
    const QString small = dir.filePath(QStringLiteral("small"));
    ASSERT_TRUE(QDir().mkpath(small));
    ASSERT_TRUE(cvtest::MountSmallDisk(small, 256 * 1024, &why)) << why.toStdString();
    const QString fullTable = small + QLatin1Char('/') + RegTable::fileName(2);
    // The table is created before the disk is filled, so that there is still room for its own
    // pages.
    ASSERT_TRUE(RegTable::create(fullTable));
    {
        RegTable t;
        ASSERT_TRUE(t.open(fullTable, RegTable::Mode::ReadWrite));
        QFile filler(small + QStringLiteral("/filler"));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        // The flush is needed because QFile buffers: a write can report success while the data has
        // not reached the disk. The loop ends at the first block that no longer fits.
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        filler.close();
        std::vector<RegRow> rows;
        // The period of 0 days keeps all rows, so the run cannot make room by deleting, and 20000
        // rows need far more than the remaining space.
        for (int i = 0; i < 20000; ++i)
            rows.push_back({minuteAt(i), double(i)});
        EXPECT_TRUE(t.appendMany(rows, rule).failed);
        EXPECT_EQ(t.lastFault(), cv::RegFault::DiskFull) << t.lastError().toStdString();
    }
    // The table and the filler file are closed by the end of their scope; an open file would keep
    // the file system busy.
    ASSERT_TRUE(cvtest::Unmount(small, &why)) << why.toStdString();

    // Files that are no registration table, or a damaged one.
    const QString foreign = dir.filePath(RegTable::fileName(3));
    {
        QFile f(foreign);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a table at all");
    }
    const QString damaged = dir.filePath(RegTable::fileName(4));
    ASSERT_TRUE(RegTable::create(damaged));
    {
        RegTable t;
        ASSERT_TRUE(t.open(damaged, RegTable::Mode::ReadWrite));
        std::vector<RegRow> rows;
        // Enough rows to spread over several pages, so that there is data behind the first page to
        // overwrite.
        for (int i = 0; i < 2000; ++i)
            rows.push_back({minuteAt(i), double(i)});
        ASSERT_FALSE(t.appendMany(rows, rule).failed);
    }
    {
        // The pages behind the schema page are overwritten.
        QFile f(damaged);
        // ReadWrite keeps the content, whereas WriteOnly alone would cut the file to nothing. With
        // the first page intact the damage may come to light only at the append.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.seek(4096));
        f.write(QByteArray(int(f.size() - 4096), '\xA5'));
    }
    for (const QString &file : {foreign, damaged}) {
        RegTable t;
        bool failed = !t.open(file, RegTable::Mode::ReadWrite);
        // Minute 5000 is later than the last stored minute, 1999, so the append cannot be turned
        // down as NotLater before it meets the damage.
        if (!failed)
            failed = t.append(minuteAt(5000), 1.0, rule).outcome == AppendOutcome::Failed;
        EXPECT_TRUE(failed) << file.toStdString();
        EXPECT_EQ(t.lastFault(), cv::RegFault::NotATable) << t.lastError().toStdString();
    }
}

// What the writers tell of tables that refuse values: each table once per
// cause, all tables of a run in one box under their causes (opened after the
// run's event, not inside it), and a table again only once it stored a
// value in between.
TEST(StoreNotices, EachTableOncePerCauseUntilItStoresAgain)
{
    cv::ScriptedMessageService msgs;
    cv::ScopedMessageService scope{&msgs};
    // Makes a node with nothing but an id. The notices show that id as digit pairs: 1000101
    // becomes 01.00-01.01 and names the file 01000101.db.
    auto graph = [](int32_t id) {
        auto n = std::make_unique<TGraphNode>();
        n->Data = std::make_unique<TGraphData>();
        n->Data->Id = id;
        return n;
    };
    const auto a = graph(1000101), b = graph(1000102), c = graph(2010304), d = graph(3000001);
    const QString dir = QStringLiteral("/data/Users/Prof/Database/");
    auto fail = [&](TGraphNode &n, cv::RegFault f, const QString &detail = {}) {
        cv::TellStoreFailure(n, f, dir + RegTable::fileName(n.Data->Id), detail);
    };
    // One writer's run; the texts of the boxes it brought.
    auto run = [&](const std::function<void()> &failures) {
        // Boxes of an earlier run are cleared first. Nothing may be shown straight after
        // ShowStoreFailures; the box comes while waiting, until no failure is left in the queue.
        msgs.clear();
        failures();
        cv::ShowStoreFailures();
        EXPECT_TRUE(msgs.shown().isEmpty()) << "a box inside the writer's event";
        EXPECT_TRUE(cvtest::waitFor([] { return cv::StoreFailureCountsNow().waiting == 0; }, 2000));
        QStringList texts;
        for (const auto &s : msgs.shown()) {
            EXPECT_EQ(s.kind, cv::MsgKind::Warning);
            texts << s.text;
        }
        return texts;
    };

    // Five failures give one box with three sections: the second ReadOnly of a is dropped, while b
    // appears twice because its causes differ.
    QStringList shown = run([&] {
        fail(*a, cv::RegFault::ReadOnly);
        fail(*b, cv::RegFault::ReadOnly);
        fail(*a, cv::RegFault::ReadOnly);
        fail(*c, cv::RegFault::DiskFull);
        fail(*b, cv::RegFault::Other, dir + QStringLiteral("01000102.db: insert failed (disk I/O error)"));
    });
    ASSERT_EQ(shown.size(), 1);
    // Known causes list file names with their folder once below them, without its closing slash.
    // The cause Other shows the detail text in place of the file name and has no folder line.
    EXPECT_EQ(shown[0].toStdString(), "Registered values could not be stored.\n"
                                      "\n"
                                      "The file or its folder is read-only, or may not be written:\n"
                                      "01.00-01.01   01000101.db\n"
                                      "01.00-01.02   01000102.db\n"
                                      "in the folder /data/Users/Prof/Database\n"
                                      "\n"
                                      "The disk is full:\n"
                                      "02.01-03.04   02010304.db\n"
                                      "in the folder /data/Users/Prof/Database\n"
                                      "\n"
                                      "The file cannot be written:\n"
                                      "01.00-01.02   /data/Users/Prof/Database/01000102.db: insert failed (disk I/O "
                                      "error)\n"
                                      "\n"
                                      "A table is named again only after a value has been stored in it.");

    // The same failures again: nothing new to tell.
    EXPECT_TRUE(run([&] {
                    // The detail for b differs from the first run and is still not told, so it is
                    // the cause that counts and not its text.
                    fail(*a, cv::RegFault::ReadOnly);
                    fail(*b, cv::RegFault::Other, QStringLiteral("x"));
                    fail(*c, cv::RegFault::DiskFull);
                }).isEmpty());

    // A stores a value; then A's failure, and a new cause of C, are told.
    cv::NoteStoredValue(*a);
    // The failure of b is left out although Other was its latest cause: every cause told for a
    // table is remembered, not just the last one.
    shown = run([&] {
        fail(*a, cv::RegFault::ReadOnly);
        fail(*b, cv::RegFault::ReadOnly);
        fail(*c, cv::RegFault::NotATable);
    });
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].contains(QStringLiteral("01.00-01.01   01000101.db"))) << shown[0].toStdString();
    EXPECT_FALSE(shown[0].contains(QStringLiteral("01.00-01.02"))) << shown[0].toStdString();
    EXPECT_TRUE(shown[0].contains(QStringLiteral("damaged or is no registration table:\n02.01-03.04")))
        << shown[0].toStdString();

    // A cause the definitions' load told already is not told again.
    cv::MarkStoreFailureTold(*d, cv::RegFault::NotATable);
    // No failure of d was shown in this test, so the silence comes from the mark alone.
    EXPECT_TRUE(run([&] { fail(*d, cv::RegFault::NotATable); }).isEmpty());
}

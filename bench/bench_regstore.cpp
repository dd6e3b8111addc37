// The registration store against bare SQLite on the same rows, in the same
// run: a bulk append of 1,000,000 rows in one transaction, and a ranged read
// of 1,440,000 rows. Prints both rates of each pair and, as the last line,
// "ratio <the smaller of the two store/bare ratios>".
#include "main/graphs/regstore.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// Enough rows that per-row cost outweighs the fixed cost of opening a table and committing.
constexpr int64_t kAppendRows = 1000000;
constexpr int64_t kReadRows = 1440000;
// Keys count milliseconds, with whole days multiplied up. Rows follow one minute apart, so the
// 1,440,000 read rows cover 1,000 days, from day 45000 through day 45999.
constexpr int64_t kStartKey = int64_t(45000) * cv::kRegMsPerDay;

// Borrowed from main, which must set it before the benchmarks run; freshPath and readTable
// dereference it unchecked.
QTemporaryDir *g_dir = nullptr;

// Keys rise strictly by 60,000 ms, so the rows are sorted and free of duplicates. Values repeat
// every 1,000 rows, from 0 to 249.75; row 1001 gets 0.25 again.
std::vector<cv::RegRow> makeRows(int64_t n)
{
    std::vector<cv::RegRow> rows;
    rows.reserve(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i)
        rows.push_back({cv::RegInstant::fromKey(kStartKey + i * 60000), double(i % 1000) * 0.25});
    return rows;
}

// Built on the first call and then shared, so both append benchmarks write identical rows. They
// call it ahead of their loops, which keeps the generation out of the measured time.
const std::vector<cv::RegRow> &appendRows()
{
    static const std::vector<cv::RegRow> rows = makeRows(kAppendRows);
    return rows;
}

// Removes the table an earlier iteration left under this name, so each append starts from an empty
// one.
QString freshPath(const char *name)
{
    const QString p = g_dir->filePath(QString::fromLatin1(name));
    cv::RegTable::remove(p);
    return p;
}

// Stops the whole run on an unexpected result code. Stepping an INSERT reports SQLITE_DONE on
// success, hence the want parameter.
void check(int rc, sqlite3 *db, int want = SQLITE_OK)
{
    if (rc != want) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::abort();
    }
}

void BM_StoreAppend(benchmark::State &state)
{
    const auto &rows = appendRows();
    for (auto _ : state) {
        state.PauseTiming();
        const QString p = freshPath("store.db");
        cv::RegTable::create(p);
        cv::RegTable t;
        t.open(p, cv::RegTable::Mode::ReadWrite);
        state.ResumeTiming();
        const auto r = t.appendMany(rows, {32767, false});
        if (r.stored != kAppendRows)
            state.SkipWithError("not all rows stored");
    }
    // The library derives items_per_second from this total, the counter that RateReporter
    // collects; three iterations make 3,000,000 items.
    state.SetItemsProcessed(state.iterations() * kAppendRows);
}

void BM_BareInsert(benchmark::State &state)
{
    const auto &rows = appendRows();
    for (auto _ : state) {
        state.PauseTiming();
        const QString p = freshPath("bare.db");
        // The store creates this table too, so both inserts fill the same schema.
        cv::RegTable::create(p);
        sqlite3 *db = nullptr;
        check(sqlite3_open_v2(QFile::encodeName(p).constData(), &db, SQLITE_OPEN_READWRITE, nullptr), db);
        // Set explicitly, and before the transaction begins, because SQLite doesn't let these
        // settings change inside one.
        check(sqlite3_exec(db, "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL", nullptr, nullptr, nullptr), db);
        sqlite3_stmt *ins = nullptr;
        check(sqlite3_prepare_v2(db, "INSERT INTO registration (Date, Time, value) VALUES (?, ?, ?)", -1, &ins,
                                 nullptr),
              db);
        state.ResumeTiming();
        // One transaction spans all rows; otherwise every INSERT would commit, and sync to disk,
        // by itself.
        check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db);
        for (const auto &r : rows) {
            sqlite3_bind_int(ins, 1, r.at.date);
            sqlite3_bind_int(ins, 2, r.at.timeMs);
            sqlite3_bind_double(ins, 3, r.value);
            check(sqlite3_step(ins), db, SQLITE_DONE);
            // A stepped statement must be reset before it accepts new bindings.
            sqlite3_reset(ins);
        }
        // Kept inside the measured time, since the commit is what makes the rows durable.
        check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
        state.PauseTiming();
        // The statement goes first: sqlite3_close refuses to close a connection that still has one
        // open.
        sqlite3_finalize(ins);
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kAppendRows);
}

// Fills the table on the first call only; a non-empty path marks it as done. Both read benchmarks
// therefore scan the same file, and calling this before their loops leaves the fill unmeasured.
QString readTable()
{
    static QString path;
    if (path.isEmpty()) {
        path = g_dir->filePath(QStringLiteral("read.db"));
        cv::RegTable::create(path);
        cv::RegTable t;
        t.open(path, cv::RegTable::Mode::ReadWrite);
        const auto rows = makeRows(kReadRows);
        t.appendMany(rows, {32767, false});
    }
    return path;
}

void BM_StoreRead(benchmark::State &state)
{
    const QString p = readTable();
    const cv::RegInstant from = cv::RegInstant::fromKey(kStartKey);
    // The key of the last row, not one past it, because the range includes both ends.
    const cv::RegInstant to = cv::RegInstant::fromKey(kStartKey + (kReadRows - 1) * 60000);
    for (auto _ : state) {
        state.PauseTiming();
        cv::RegTable t;
        t.open(p, cv::RegTable::Mode::ReadOnly);
        state.ResumeTiming();
        int64_t n = 0;
        double sum = 0;
        t.forEachInRange(from, to, [&](const cv::RegRow &r) {
            ++n;
            // Uses the value and the time of each row, as the bare read does, so both loops do
            // similar work per row.
            sum += r.value + r.at.timeMs;
            return true;
        });
        benchmark::DoNotOptimize(sum);
        if (n != kReadRows)
            state.SkipWithError("row count differs");
    }
    state.SetItemsProcessed(state.iterations() * kReadRows);
}

void BM_BareRead(benchmark::State &state)
{
    const QString p = readTable();
    const cv::RegInstant from = cv::RegInstant::fromKey(kStartKey);
    const cv::RegInstant to = cv::RegInstant::fromKey(kStartKey + (kReadRows - 1) * 60000);
    for (auto _ : state) {
        state.PauseTiming();
        sqlite3 *db = nullptr;
        check(sqlite3_open_v2(QFile::encodeName(p).constData(), &db, SQLITE_OPEN_READONLY, nullptr), db);
        sqlite3_stmt *sel = nullptr;
        // The pairs compare by Date first and by Time only on equal dates, so (45001, 0) comes
        // after (45000, 86340000).
        check(sqlite3_prepare_v2(db,
                                 "SELECT Date, Time, value FROM registration WHERE (Date, Time) >= (?, ?) AND "
                                 "(Date, Time) <= (?, ?) ORDER BY Date, Time",
                                 -1, &sel, nullptr),
              db);
        state.ResumeTiming();
        // Bound after the clock resumes, as the store also receives its range within the measured
        // call.
        sqlite3_bind_int(sel, 1, from.date);
        sqlite3_bind_int(sel, 2, from.timeMs);
        sqlite3_bind_int(sel, 3, to.date);
        sqlite3_bind_int(sel, 4, to.timeMs);
        int64_t n = 0;
        double sum = 0;
        // Any code but SQLITE_ROW ends the loop, an error included; the row count check below
        // exposes a read cut short.
        while (sqlite3_step(sel) == SQLITE_ROW) {
            const int d = sqlite3_column_int(sel, 0);
            const int t = sqlite3_column_int(sel, 1);
            const double v = sqlite3_column_double(sel, 2);
            benchmark::DoNotOptimize(d);
            sum += v + t;
            ++n;
        }
        benchmark::DoNotOptimize(sum);
        state.PauseTiming();
        sqlite3_finalize(sel);
        sqlite3_close(db);
        state.ResumeTiming();
        if (n != kReadRows)
            state.SkipWithError("row count differs");
    }
    state.SetItemsProcessed(state.iterations() * kReadRows);
}

// Real time makes the rates include waiting for the disk, which CPU time would leave out.
BENCHMARK(BM_StoreAppend)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_BareInsert)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_StoreRead)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_BareRead)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Keeps the console output and remembers each benchmark's rows per second.
class RateReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> rates;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            // A run without this counter adds no entry, and main then reads its rate as 0.
            const auto it = r.counters.find("items_per_second");
            if (it != r.counters.end())
                rates[r.benchmark_name()] = it->second.value;
        }
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    // dir lives until main returns, so it outlasts every benchmark, and its destructor then
    // removes the tables.
    g_dir = &dir;
    benchmark::Initialize(&argc, argv);
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Matches by prefix, because the library appends the run's settings to the name, as in
    // "BM_StoreRead/iterations:3/real_time".
    auto rate = [&](const char *name) {
        for (const auto &[k, v] : reporter.rates)
            if (k.rfind(name, 0) == 0)
                return v;
        return 0.0;
    };
    const double sa = rate("BM_StoreAppend"), ba = rate("BM_BareInsert");
    const double sr = rate("BM_StoreRead"), br = rate("BM_BareRead");
    // Above 1 means the store is faster: 800,000 against 1,000,000 rows/s gives 0.8. A missing
    // rate on either side yields 0, which also becomes the final minimum.
    const double appendRatio = ba > 0 ? sa / ba : 0, readRatio = br > 0 ? sr / br : 0;
    std::printf("append: store %.0f rows/s, bare SQLite %.0f rows/s, ratio %.3f (target 0.7)\n", sa, ba, appendRatio);
    std::printf("read:   store %.0f rows/s, bare SQLite %.0f rows/s, ratio %.3f (target 0.7)\n", sr, br, readRatio);
    std::printf("ratio %.3f\n", std::min(appendRatio, readRatio));
    benchmark::Shutdown();
    return 0;
}

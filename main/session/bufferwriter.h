#pragma once
// Writes the records of data-buffer blocks into the registration tables.
//
// The read-out hands blocks over and goes on with its next request at once;
// one worker thread stores what has been handed over, all blocks of one
// table that are waiting in one transaction, so storing runs beside the
// link instead of between its exchanges. While the owner keeps them open
// (SetKeepOpen, for the length of a read-out) the worker keeps the tables it
// wrote open between transactions; a table whose file was replaced or
// removed meanwhile is opened again. The results come back on the
// thread that owns the writer: queued when a block changed its graph (old
// rows dropped, registration stopped, a failure), else with the next
// Flush(), so the owner is not woken for every stored block.
//
// After a block of a table failed, later blocks of that table are not
// written (they come back as failed) until Resume() for that table: the
// read-out then asks again from the last stored row, so no gap is left
// behind a failed block.
//
// With threaded off (tests, tools) every block is stored inside Store().

#include "main/graphs/regstore.h"

#include <QObject>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace cv {

struct BufferBlockResult {
    int32_t id = 0;           // graph id
    int64_t stored = 0;
    int64_t skipped = 0;      // not later than the rows before them
    int64_t rowsDeleted = 0;  // old rows dropped by the retention rule
    bool stopped = false;     // AutoStop: the period is full, nothing more stored
    bool failed = false;      // nothing of the block was stored (see error)
    bool missing = false;     // the table does not exist
    QString error;
    // Why the table could not be written; None for a block held back behind
    // a failed one.
    RegFault fault = RegFault::None;
};

class BufferWriter : public QObject {
    Q_OBJECT
public:
    explicit BufferWriter(bool threaded = true, QObject *parent = nullptr);
    ~BufferWriter() override; // stores what is waiting first

    // Called on the owner's thread for every stored (or failed) block, in
    // the order the blocks were handed over.
    std::function<void(const BufferBlockResult &)> OnResult;

    // Hands a block over. tablePath: the table's path without extension.
    void Store(int32_t id, const QString &tablePath, const RetentionRule &rule, std::vector<RegRow> rows);
    // Waits until every block handed over is stored, then delivers the
    // results that have not been delivered yet.
    void Flush();
    // The same for the blocks of one graph only.
    void Flush(int32_t id);
    // Blocks of the table are written again after a failure.
    void Resume(int32_t id);
    // Whether the worker keeps its tables open between transactions; off
    // closes them once nothing waits.
    void SetKeepOpen(bool keep);
    bool Idle() const;
    // Whether blocks of graph id (of any graph with -1) wait or are being
    // stored.
    bool HasPending(int32_t id) const;
    // Calls done on the owner's thread, from its event loop, once nothing
    // of graph id (of any graph with -1) waits or is being stored; so the
    // owner waits for the store without stopping its event loop. One
    // waiter at a time: a new one replaces the one before.
    void WhenStored(int32_t id, std::function<void()> done);
    // Tests: runs on the storing thread before a run of blocks is stored.
    std::function<void(int32_t)> BeforeStore;
    bool Threaded() const { return threaded_; }

private:
    struct Job {
        int32_t id = 0;
        QString path;
        RetentionRule rule;
        std::vector<RegRow> rows;
    };
    void Run();
    // Stores a run of jobs of one table in one transaction.
    void Write(std::vector<Job> &jobs, std::vector<BufferBlockResult> &out);
    // The worker's open table of the file (opened when needed), or null.
    struct OpenTable;
    RegTable *Table(const QString &file, QString &error, RegFault &fault);
    void DropTable(const QString &file);
    void Deliver();
    bool Pending(int32_t id) const; // with m_ held
    bool Writing(int32_t id) const; // with m_ held
    void PostWaiterIfDone();        // with m_ held

    const bool threaded_;
    mutable std::mutex m_;
    std::condition_variable wake_, idle_;
    std::deque<Job> queue_;
    std::vector<BufferBlockResult> results_;
    std::vector<int32_t> blocked_;
    std::vector<int32_t> writing_; // graphs whose runs workers are storing
    int sleeping_ = 0;
    bool stop_ = false;
    bool deliverPosted_ = false;
    int32_t waitId_ = -1;
    std::function<void()> waiter_;
    bool keepOpen_ = false;
    std::vector<std::unique_ptr<OpenTable>> open_; // the worker's only
    static constexpr int kWorkers = 1;
    std::vector<std::thread> workers_;
};

} // namespace cv

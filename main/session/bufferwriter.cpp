/*
 * Stores blocks of rows in table files, on worker threads or, without them, directly inside Store.
 * Store queues a block; a worker in Run takes the waiting blocks of one table, Write puts them
 * into the file as one transaction, and the results collect until Deliver passes them to OnResult.
 * Deliver runs from a flush, the destructor or a queued call to this object, not directly on a
 * worker. The mutex m_ guards the queue, the lists of tables being written or blocked, and the
 * results. After a failed write a table refuses further blocks until Resume.
 */
#include "main/session/bufferwriter.h"

#include <QFile>
#include <QMetaObject>

#include <algorithm>
#include <sys/stat.h>

namespace cv {

// Device and inode are those found when the table was opened; they reveal a file that was replaced
// under the same name.
struct BufferWriter::OpenTable {
    QString file;
    RegTable table;
    dev_t dev = 0;
    ino_t ino = 0;
};

namespace {
// On failure dev and ino are left untouched, so callers must look at the return value first.
bool FileId(const QString &file, dev_t &dev, ino_t &ino)
{
    struct stat st {};
    if (::stat(QFile::encodeName(file).constData(), &st) != 0)
        return false;
    dev = st.st_dev;
    ino = st.st_ino;
    return true;
}
} // namespace

BufferWriter::BufferWriter(bool threaded, QObject *parent) : QObject(parent), threaded_(threaded)
{
    if (!threaded_)
        return;
    for (int i = 0; i < kWorkers; ++i)
        workers_.emplace_back([this] { Run(); });
}

BufferWriter::~BufferWriter()
{
    if (threaded_) {
        {
            std::lock_guard<std::mutex> lock(m_);
            // Set under the lock, so that a worker just between testing its condition and falling
            // asleep cannot miss it.
            stop_ = true;
        }
        wake_.notify_all();
        for (std::thread &t : workers_)
            t.join(); // the workers store what is waiting before they end
    }
    // Calls still queued for this object die with it, so the last results are handed over here.
    // OnResult must therefore still be usable at this point.
    Deliver();
}

void BufferWriter::Store(int32_t id, const QString &tablePath, const RetentionRule &rule, std::vector<RegRow> rows)
{
    Job job{id, tablePath, rule, std::move(rows)};
    // Without workers the block is written and its result delivered before Store returns.
    if (!threaded_) {
        std::vector<Job> one;
        one.push_back(std::move(job));
        std::vector<BufferBlockResult> out;
        Write(one, out);
        {
            std::lock_guard<std::mutex> lock(m_);
            results_.insert(results_.end(), out.begin(), out.end());
        }
        Deliver();
        return;
    }
    bool wake;
    {
        std::lock_guard<std::mutex> lock(m_);
        queue_.push_back(std::move(job));
        // A busy worker looks at the queue again before it sleeps, and the
        // worker of this table takes it with the table's next run.
        wake = sleeping_ > 0 && !Writing(id);
    }
    if (wake)
        wake_.notify_one();
}

// Waits until nothing is queued and nothing is being written, then delivers in the caller's
// thread. It must not be called from a worker, which would wait for itself. The lock is released
// before Deliver, which takes it again.
void BufferWriter::Flush()
{
    if (threaded_) {
        std::unique_lock<std::mutex> lock(m_);
        idle_.wait(lock, [this] { return queue_.empty() && writing_.empty(); });
    }
    Deliver();
}

// The caller holds m_; this and Pending do not lock, because the mutex cannot be taken twice by
// one thread.
bool BufferWriter::Writing(int32_t id) const
{
    return std::find(writing_.begin(), writing_.end(), id) != writing_.end();
}

bool BufferWriter::Pending(int32_t id) const
{
    if (Writing(id))
        return true;
    for (const Job &j : queue_)
        if (j.id == id)
            return true;
    return false;
}

// Waits for one table only, but delivers the results of other tables that are ready as well.
void BufferWriter::Flush(int32_t id)
{
    if (threaded_) {
        std::unique_lock<std::mutex> lock(m_);
        idle_.wait(lock, [this, id] { return !Pending(id); });
    }
    Deliver();
}

void BufferWriter::SetKeepOpen(bool keep)
{
    {
        std::lock_guard<std::mutex> lock(m_);
        keepOpen_ = keep;
    }
    // Sleeping workers must look again, or their tables would stay open until the next block
    // arrives.
    if (!keep)
        wake_.notify_all();
}

// Gives the table already open for this file or opens it. The pointer stays good while open_
// grows, since the entries are allocated singly, but ends with DropTable.
RegTable *BufferWriter::Table(const QString &file, QString &error, RegFault &fault)
{
    dev_t dev = 0;
    ino_t ino = 0;
    if (!FileId(file, dev, ino)) {
        // An open handle would go on writing into a deleted file, so it is dropped too.
        DropTable(file);
        error = QStringLiteral("%1 does not exist").arg(file);
        fault = RegFault::Other;
        return nullptr;
    }
    for (const auto &o : open_)
        if (o->file == file) {
            if (o->dev == dev && o->ino == ino && o->table.isOpen())
                return &o->table;
            DropTable(file); // replaced meanwhile: opened anew
            // DropTable has changed open_, so the loop must not go on.
            break;
        }
    auto o = std::make_unique<OpenTable>();
    o->file = file;
    o->dev = dev;
    o->ino = ino;
    // A table that fails to open is not kept; the next run tries again from the start.
    if (!o->table.open(file, RegTable::Mode::ReadWrite, &error)) {
        fault = o->table.lastFault();
        return nullptr;
    }
    open_.push_back(std::move(o));
    return &open_.back()->table;
}

void BufferWriter::DropTable(const QString &file)
{
    open_.erase(std::remove_if(open_.begin(), open_.end(), [&](const auto &o) { return o->file == file; }),
                open_.end());
}

void BufferWriter::Resume(int32_t id)
{
    std::lock_guard<std::mutex> lock(m_);
    // Takes out every entry of the id; one left behind would keep the table blocked.
    blocked_.erase(std::remove(blocked_.begin(), blocked_.end(), id), blocked_.end());
}

// A negative id asks about all tables. Results not yet delivered do not count here, while Idle
// does count them.
bool BufferWriter::HasPending(int32_t id) const
{
    std::lock_guard<std::mutex> lock(m_);
    return id < 0 ? !queue_.empty() || !writing_.empty() : Pending(id);
}

// There is room for one waiter: a second call replaces the first. When the work is already done
// the call is posted at once, yet it still runs from the event loop and not inside this method.
void BufferWriter::WhenStored(int32_t id, std::function<void()> done)
{
    std::lock_guard<std::mutex> lock(m_);
    waitId_ = id;
    waiter_ = std::move(done);
    PostWaiterIfDone();
}

// The caller holds m_. Posting under the lock is possible because the waiter runs later, in this
// object's thread.
void BufferWriter::PostWaiterIfDone()
{
    if (!waiter_)
        return;
    const bool done = waitId_ < 0 ? queue_.empty() && writing_.empty() : !Pending(waitId_);
    if (!done)
        return;
    QMetaObject::invokeMethod(
        this, [w = std::move(waiter_)] { w(); }, Qt::QueuedConnection);
    // A moved-from function need not be empty; clearing it keeps the waiter from being posted a
    // second time.
    waiter_ = nullptr;
}

bool BufferWriter::Idle() const
{
    std::lock_guard<std::mutex> lock(m_);
    return queue_.empty() && writing_.empty() && results_.empty();
}

// A worker takes every waiting block of one table that no other worker is
// storing, so the blocks of a table are stored in order, one run at a time,
// and different tables are stored side by side.
void BufferWriter::Run()
{
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
        auto free = [this] {
            for (const Job &j : queue_)
                if (!Writing(j.id))
                    return true;
            return false;
        };
        // Tables kept open between transactions close once the owner no
        // longer keeps them and nothing waits.
        auto closing = [&] { return !open_.empty() && (!keepOpen_ || stop_); };
        // Store reads this count under the same lock to decide whether waking anyone is
        // worthwhile.
        ++sleeping_;
        wake_.wait(lock, [&] { return free() || (stop_ && queue_.empty()) || closing(); });
        --sleeping_;
        // Woken without a block to take: the open tables are closed, and the thread ends only if
        // it is stopping and the queue is empty.
        if (!free()) {
            open_.clear();
            if (stop_ && queue_.empty())
                return; // stopping, and nothing is left
            continue;
        }
        int32_t id = 0;
        for (const Job &j : queue_)
            if (!Writing(j.id)) {
                id = j.id;
                break;
            }
        std::vector<Job> run;
        // Takes all blocks of the chosen table in queue order and leaves the rest. With 5, 7, 5
        // waiting and 7 being written elsewhere, the run gets both blocks of 5.
        for (auto it = queue_.begin(); it != queue_.end();) {
            if (it->id == id) {
                run.push_back(std::move(*it));
                it = queue_.erase(it);
            } else {
                ++it;
            }
        }
        // Entered before the lock is released; otherwise another worker could take newer blocks of
        // this table and store them out of order.
        writing_.push_back(id);
        lock.unlock();
        if (BeforeStore)
            BeforeStore(id);
        std::vector<BufferBlockResult> out;
        // Blocks of one graph go to one table; a path that changed meanwhile
        // starts a run of its own.
        for (size_t from = 0; from < run.size();) {
            // Joins neighbours with the same path: paths A, A, B give the parts 0 to 1 and 2
            // alone.
            size_t to = from + 1;
            while (to < run.size() && run[to].path == run[from].path)
                ++to;
            std::vector<Job> part(std::make_move_iterator(run.begin() + qsizetype(from)),
                                  std::make_move_iterator(run.begin() + qsizetype(to)));
            Write(part, out);
            from = to;
        }
        // Plain results wait for the next Flush; what changes a graph (old
        // rows dropped, registration stopped, a failure) is told at once.
        bool tell = false;
        for (const BufferBlockResult &r : out)
            tell |= r.rowsDeleted > 0 || r.stopped || r.failed || r.missing;
        lock.lock();
        // Results go in before the table leaves writing_, under one lock, so a Flush that sees the
        // work finished also finds its results.
        results_.insert(results_.end(), out.begin(), out.end());
        writing_.erase(std::find(writing_.begin(), writing_.end(), id));
        // One posted Deliver takes everything that has collected, so no second one is queued while
        // it is outstanding.
        const bool post = tell && !deliverPosted_;
        if (post)
            deliverPosted_ = true;
        idle_.notify_all();
        PostWaiterIfDone();
        // Blocks of this table that came meanwhile may wait for a worker.
        wake_.notify_one();
        if (post)
            QMetaObject::invokeMethod(this, [this] { Deliver(); }, Qt::QueuedConnection);
    }
}

// Expects at least one job, all of one id and path, and appends one result per job in the same
// order. The jobs share a transaction: they are stored together or not at all.
void BufferWriter::Write(std::vector<Job> &jobs, std::vector<BufferBlockResult> &out)
{
    const size_t first = out.size();
    for (const Job &j : jobs) {
        BufferBlockResult r;
        r.id = j.id;
        out.push_back(r);
    }
    // Starts each result afresh, which discards counts filled in before a later block failed and
    // the transaction was rolled back.
    auto failAll = [&](const QString &why, bool missing, RegFault fault) {
        for (size_t i = first; i < out.size(); ++i) {
            out[i] = BufferBlockResult{};
            out[i].id = jobs.front().id;
            out[i].failed = !missing;
            out[i].missing = missing;
            out[i].error = why;
            out[i].fault = fault;
        }
    };
    {
        std::lock_guard<std::mutex> lock(m_);
        // Storing this block after a lost one would leave a gap in the table, so it is refused
        // until Resume.
        if (std::find(blocked_.begin(), blocked_.end(), jobs.front().id) != blocked_.end()) {
            failAll(QStringLiteral("an earlier block of the table was not stored"), false, RegFault::None);
            return;
        }
    }
    const QString file = jobs.front().path + QStringLiteral(".db");
    // A missing file is reported as missing, not failed, and does not block the table: later
    // blocks are tried again.
    if (!RegTable::exists(file)) {
        if (threaded_)
            DropTable(file);
        failAll(QStringLiteral("%1 does not exist").arg(file), true, RegFault::None);
        return;
    }
    // The worker's tables stay open between transactions; without a thread
    // each run opens its own.
    RegTable own;
    QString error;
    RegFault fault = RegFault::Other;
    RegTable *table = threaded_ ? Table(file, error, fault)
                                : (own.open(file, RegTable::Mode::ReadWrite, &error) ? &own : nullptr);
    if (!table && !threaded_)
        fault = own.lastFault();
    bool ok = table && table->beginBulk();
    RegTable &t = table ? *table : own;
    if (ok) {
        bool stopped = false;
        for (size_t i = 0; i < jobs.size() && ok; ++i) {
            BufferBlockResult &r = out[first + i];
            // Once a block stops the registration, the later ones are only marked. If the second
            // of three stops, the third stores nothing, but the first two are still committed.
            if (stopped) {
                r.stopped = true;
                continue;
            }
            const BulkAppendResult b = t.appendMany(jobs[i].rows, jobs[i].rule);
            if (b.failed) {
                ok = false;
                break;
            }
            r.stored = b.stored;
            r.skipped = b.notLater;
            r.rowsDeleted = b.rowsDeleted;
            r.stopped = stopped = b.stopped;
        }
        if (ok)
            ok = t.commitBulk();
        else
            t.rollbackBulk();
        if (!ok) {
            // Read now, because DropTable below destroys the table that holds the message.
            error = t.lastError();
            fault = t.lastFault();
        }
    } else if (table) {
        error = table->lastError();
        fault = table->lastFault();
    }
    if (!ok) {
        if (threaded_)
            DropTable(file); // opened anew for the next run
        // A real failure never carries the fault None, which the refusal of a blocked table uses.
        failAll(error.isEmpty() ? QStringLiteral("%1 cannot be written").arg(file) : error, false,
                fault == RegFault::None ? RegFault::Other : fault);
        std::lock_guard<std::mutex> lock(m_);
        blocked_.push_back(jobs.front().id);
    }
}

void BufferWriter::Deliver()
{
    std::vector<BufferBlockResult> out;
    {
        std::lock_guard<std::mutex> lock(m_);
        // Swapped out under the lock and reported without it, so OnResult can call Store or other
        // locking methods. The flag is cleared first, so results that arrive during the calls can
        // post a new delivery.
        out.swap(results_);
        deliverPosted_ = false;
    }
    for (const BufferBlockResult &r : out)
        if (OnResult)
            OnResult(r);
}

} // namespace cv

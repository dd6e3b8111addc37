#include "main/session/bufferwriter.h"

#include <QMetaObject>

#include <algorithm>

namespace cv {

BufferWriter::BufferWriter(bool threaded, QObject *parent) : QObject(parent), threaded_(threaded)
{
    if (threaded_)
        worker_ = std::thread([this] { Run(); });
}

BufferWriter::~BufferWriter()
{
    if (threaded_) {
        {
            std::lock_guard<std::mutex> lock(m_);
            stop_ = true;
        }
        wake_.notify_all();
        worker_.join(); // the worker stores what is waiting before it ends
    }
    Deliver();
}

void BufferWriter::Store(int32_t id, const QString &tablePath, const RetentionRule &rule, std::vector<RegRow> rows)
{
    Job job{id, tablePath, rule, std::move(rows)};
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
    {
        std::lock_guard<std::mutex> lock(m_);
        queue_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void BufferWriter::Flush()
{
    if (threaded_) {
        std::unique_lock<std::mutex> lock(m_);
        idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
    }
    Deliver();
}

void BufferWriter::Resume(int32_t id)
{
    std::lock_guard<std::mutex> lock(m_);
    blocked_.erase(std::remove(blocked_.begin(), blocked_.end(), id), blocked_.end());
}

bool BufferWriter::Idle() const
{
    std::lock_guard<std::mutex> lock(m_);
    return queue_.empty() && !busy_ && results_.empty();
}

void BufferWriter::Run()
{
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (queue_.empty()) {
            if (stop_)
                return;
            continue;
        }
        // Everything waiting, a run of the same table at a time.
        std::deque<Job> taken;
        taken.swap(queue_);
        busy_ = true;
        lock.unlock();
        std::vector<BufferBlockResult> out;
        while (!taken.empty()) {
            std::vector<Job> run;
            const int32_t id = taken.front().id;
            const QString path = taken.front().path;
            for (auto it = taken.begin(); it != taken.end();) {
                if (it->id == id && it->path == path) {
                    run.push_back(std::move(*it));
                    it = taken.erase(it);
                } else {
                    ++it;
                }
            }
            Write(run, out);
        }
        lock.lock();
        results_.insert(results_.end(), out.begin(), out.end());
        busy_ = false;
        const bool post = !deliverPosted_;
        deliverPosted_ = true;
        if (queue_.empty())
            idle_.notify_all();
        if (post)
            QMetaObject::invokeMethod(this, [this] { Deliver(); }, Qt::QueuedConnection);
    }
}

void BufferWriter::Write(std::vector<Job> &jobs, std::vector<BufferBlockResult> &out)
{
    const size_t first = out.size();
    for (const Job &j : jobs) {
        BufferBlockResult r;
        r.id = j.id;
        out.push_back(r);
    }
    auto failAll = [&](const QString &why, bool missing) {
        for (size_t i = first; i < out.size(); ++i) {
            out[i] = BufferBlockResult{};
            out[i].id = jobs.front().id;
            out[i].failed = !missing;
            out[i].missing = missing;
            out[i].error = why;
        }
    };
    {
        std::lock_guard<std::mutex> lock(m_);
        if (std::find(blocked_.begin(), blocked_.end(), jobs.front().id) != blocked_.end()) {
            failAll(QStringLiteral("an earlier block of the table was not stored"), false);
            return;
        }
    }
    const QString file = jobs.front().path + QStringLiteral(".db");
    if (!RegTable::exists(file)) {
        failAll(QStringLiteral("%1 does not exist").arg(file), true);
        return;
    }
    RegTable t;
    QString error;
    bool ok = t.open(file, RegTable::Mode::ReadWrite, &error) && t.beginBulk();
    if (ok) {
        bool stopped = false;
        for (size_t i = 0; i < jobs.size() && ok; ++i) {
            BufferBlockResult &r = out[first + i];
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
        if (!ok)
            error = t.lastError();
    }
    if (!ok) {
        failAll(error.isEmpty() ? QStringLiteral("%1 cannot be written").arg(file) : error, false);
        std::lock_guard<std::mutex> lock(m_);
        blocked_.push_back(jobs.front().id);
    }
}

void BufferWriter::Deliver()
{
    std::vector<BufferBlockResult> out;
    {
        std::lock_guard<std::mutex> lock(m_);
        out.swap(results_);
        deliverPosted_ = false;
    }
    for (const BufferBlockResult &r : out)
        if (OnResult)
            OnResult(r);
}

} // namespace cv

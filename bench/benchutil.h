#pragma once
// What the link benchmarks share: waiting for events without spinning (so
// the CPU time they print is the work, not the wait), the controller
// simulator on a thread of its own, a count of the link's resends and
// time-outs, and the median of interleaved rounds.
#include "main/link/corvcomm.h"
#include "tools/ctrlsim/ctrlsim.h"
#include "tools/ctrlsim/simtransport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

namespace bench {

// Runs the event loop until done() holds or ms have passed; false on time-out.
// The timed processEvents overload drops WaitForMoreEvents and so spins; here
// the thread sleeps until an event comes, a tick wakes it for the deadline.
inline bool waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    QTimer tick;
    tick.start(20);
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Runs the event loop for ms milliseconds.
inline void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

inline double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Counts what makes the link send a request again, on top of whatever
// status handler the link already has. Keep it alive while the link runs.
class LinkTrouble {
public:
    explicit LinkTrouble(cv::TCorvComm &link)
    {
        auto before = link.OnStatus;
        link.OnStatus = [this, before](cv::TCorvComm *l, cv::TStatus s, uint8_t tries, uint16_t data) {
            if (s == cv::csTimeout || s == cv::csNakTimeout)
                timeouts.fetch_add(1);
            else if (s == cv::csCrcError || s == cv::csAbortRequest || s == cv::csRxError || s == cv::csRxOverflow)
                resends.fetch_add(1);
            if (before)
                before(l, s, tries, data);
        };
    }
    std::atomic<int> timeouts{0};
    std::atomic<int> resends{0};
};

// The simulator with its TCP server on a thread of its own, so the CPU time
// of the bench's thread is the program's side alone. setup runs on that
// thread before it listens (add buffers, lines, request counters there).
class SimThread {
public:
    using Setup = std::function<void(cv::sim::Controller &)>;
    explicit SimThread(Setup setup, cv::TProtocol protocol = cv::cv71)
    {
        thread_.reset(QThread::create([this, setup = std::move(setup), protocol] {
            cv::sim::Controller ctl(protocol);
            if (setup)
                setup(ctl);
            id = ctl.id;
            cv::sim::TcpServer tcp(&ctl);
            QEventLoop loop;
            loop_ = &loop;
            port = tcp.listen() ? tcp.port() : 0;
            ready = true;
            loop.exec();
        }));
        thread_->start();
        while (!ready)
            QThread::msleep(5);
    }
    ~SimThread()
    {
        QMetaObject::invokeMethod(loop_, &QEventLoop::quit, Qt::QueuedConnection);
        thread_->wait();
    }
    SimThread(const SimThread &) = delete;
    SimThread &operator=(const SimThread &) = delete;

    std::atomic<bool> ready{false};
    quint16 port = 0;
    QByteArray id; // the controller's identity

private:
    std::unique_ptr<QThread> thread_;
    QEventLoop *loop_ = nullptr;
};

} // namespace bench

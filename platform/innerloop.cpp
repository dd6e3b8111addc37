/*
 * Runs nested event loops that enter themselves in one global list, so that BeginStop() can reach
 * the running ones; once its flag is set, exec() returns false unless quit() came first.
 */
#include "platform/innerloop.h"

#include <QList>
#include <QThread>

namespace {
QList<cv::InnerLoop *> g_loops;
bool g_stopBegun = false;
} // namespace

namespace cv {

InnerLoop::InnerLoop() { g_loops.append(this); }

InnerLoop::~InnerLoop() { g_loops.removeOne(this); }

bool InnerLoop::exec(QEventLoop::ProcessEventsFlags flags)
{
    // quit_ is not reset, so after quit() a later exec() returns true at once, even during a stop.
    if (quit_)
        return true;
    if (g_stopBegun)
        return false;
    running_ = true;
    // loop_.exec() raises the thread's loop level by one; storing that value beforehand lets
    // InnermostIsInnerLoop() compare it with the current level.
    level_ = QThread::currentThread()->loopLevel() + 1;
    loop_.exec(flags);
    running_ = false;
    return quit_;
}

void InnerLoop::quit()
{
    quit_ = true;
    loop_.quit();
}

void BeginStop()
{
    g_stopBegun = true;
    for (InnerLoop *l : std::as_const(g_loops))
        if (l->running_)
            l->loop_.exit();
}

bool StopBegun() { return g_stopBegun; }

void EndStop() { g_stopBegun = false; }

bool InnermostIsInnerLoop()
{
    const int level = QThread::currentThread()->loopLevel();
    for (const InnerLoop *l : std::as_const(g_loops))
        if (l->running_ && l->level_ == level)
            return true;
    return false;
}

} // namespace cv

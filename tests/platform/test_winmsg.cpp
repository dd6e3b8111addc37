/*
 * Checks window messages delivered to plain objects through numeric handles. SendMessage() returns
 * the target's answer, while PostMessage() queues the message until the UI thread's event loop
 * runs. A handle stops working when it is freed, even if its target object lives on. Both calls
 * may come from another thread, but WndProc() still runs on the UI thread.
 */
#include "platform/usermessages.h"
#include "platform/winmsg.h"

#include "tests/common/testutil.h"

#include <QCoreApplication>
#include <QList>
#include <QThread>
#include <gtest/gtest.h>

namespace {

struct Recorder : cv::MessageTarget {
    struct Msg {
        UINT msg;
        WPARAM w;
        LPARAM l;
    };
    QList<Msg> got;
    LRESULT answer = 1;
    LRESULT WndProc(UINT msg, WPARAM w, LPARAM l) override
    {
        got.append({msg, w, l});
        return answer;
    }
};

} // namespace

TEST(WinMsg, SendCallsDirectlyAndDeadHandlesAnswerZero)
{
    Recorder r;
    r.answer = 7;
    HWND h = 0;
    {
        cv::WindowHandle wh(&r);
        // Copied out as a plain number, so that it can still be tried after wh has gone.
        h = wh;
        EXPECT_NE(h, 0u);
        EXPECT_TRUE(cv::IsWindow(h));
        EXPECT_EQ(cv::SendMessage(h, UM_PAGEREPLY, 3, 4), 7);
        ASSERT_EQ(r.got.size(), 1);
        // Pins the number behind the name; a renumbered constant would fail here.
        EXPECT_EQ(r.got[0].msg, WM_USER + 2);
        EXPECT_EQ(r.got[0].w, 3u);
    }
    EXPECT_FALSE(cv::IsWindow(h));
    EXPECT_EQ(cv::SendMessage(h, UM_PAGEREPLY, 0, 0), 0);
    EXPECT_FALSE(cv::PostMessage(h, UM_PAGEREPLY, 0, 0));
    EXPECT_EQ(cv::SendMessage(0, UM_PAGEREPLY, 0, 0), 0);
    EXPECT_EQ(r.got.size(), 1);
}

TEST(WinMsg, HandlesAreNeverReused)
{
    Recorder a;
    const HWND first = cv::AllocateHWnd(&a);
    cv::DeallocateHWnd(first);
    // Same target, straight after freeing: a number taken back into use would show up here.
    const HWND second = cv::AllocateHWnd(&a);
    EXPECT_NE(first, second);
    EXPECT_FALSE(cv::IsWindow(first));
    cv::DeallocateHWnd(second);
}

TEST(WinMsg, PostIsQueuedInOrderAndDroppedWhenTheHandleDies)
{
    Recorder alive, dying;
    cv::WindowHandle ha(&alive);
    // Allocated by hand so that it can be freed while its message is still in the queue.
    HWND hd = cv::AllocateHWnd(&dying);
    EXPECT_TRUE(cv::PostMessage(ha, UM_MINUTETICK, 1, 0));
    EXPECT_TRUE(cv::PostMessage(hd, UM_MINUTETICK, 1, 0));
    EXPECT_TRUE(cv::PostMessage(ha, UM_CHECKUPDATE, 2, -1));
    EXPECT_TRUE(alive.got.isEmpty()); // not delivered inside the call
    cv::DeallocateHWnd(hd);
    QCoreApplication::processEvents();
    ASSERT_EQ(alive.got.size(), 2);
    EXPECT_EQ(alive.got[0].msg, UM_MINUTETICK);
    EXPECT_EQ(alive.got[1].msg, WM_USER + 13);
    EXPECT_EQ(alive.got[1].l, -1);
    EXPECT_TRUE(dying.got.isEmpty());
}

TEST(WinMsg, PostFromAnotherThreadRunsOnTheUiThread)
{
    struct ThreadCheck : cv::MessageTarget {
        QThread *ranOn = nullptr;
        LRESULT WndProc(UINT, WPARAM, LPARAM) override
        {
            ranOn = QThread::currentThread();
            return 5;
        }
    } target;
    cv::WindowHandle h(&target);
    LRESULT sent = 0;
    QThread *worker = QThread::create([&] {
        cv::PostMessage(h, UM_BUFFERSREAD, 0, 0);
    });
    worker->start();
    ASSERT_TRUE(cvtest::waitFor([&] { return target.ranOn != nullptr; }, 5000));
    worker->wait();
    delete worker;
    EXPECT_EQ(target.ranOn, QCoreApplication::instance()->thread());
    // Cleared so that the last check sees the thread of the sent message, not that of the posted
    // one.
    target.ranOn = nullptr;
    worker = QThread::create([&] { sent = cv::SendMessage(h, UM_BUFFERSREAD, 0, 0); });
    worker->start();
    // SendMessage() holds the worker until the UI thread has answered, so this thread must keep
    // running events; going straight to worker->wait() would leave both waiting for each other.
    ASSERT_TRUE(cvtest::waitFor([&] { return worker->isFinished(); }, 5000));
    worker->wait();
    delete worker;
    EXPECT_EQ(sent, 5);
    EXPECT_EQ(target.ranOn, QCoreApplication::instance()->thread());
}

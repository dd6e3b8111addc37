#include "platform/winmsg.h"

#include <QCoreApplication>
#include <QHash>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>

namespace {

// Handles start high so that a stray small integer (a run id, a count) is
// never mistaken for a live handle.
constexpr HWND kFirstHandle = 0x10000;

struct Registry {
    QMutex mutex;
    QHash<HWND, cv::MessageTarget *> targets;
    HWND next = kFirstHandle;
};

Registry &registry()
{
    static Registry r;
    return r;
}

cv::MessageTarget *lookup(HWND wnd)
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    return r.targets.value(wnd, nullptr);
}

} // namespace

HWND cv::AllocateHWnd(MessageTarget *target)
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    const HWND h = r.next++;
    r.targets.insert(h, target);
    return h;
}

void cv::DeallocateHWnd(HWND wnd)
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    r.targets.remove(wnd);
}

bool cv::IsWindow(HWND wnd)
{
    return lookup(wnd) != nullptr;
}

LRESULT cv::SendMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread()) {
        // Targets live on the UI thread; a call from elsewhere waits for it there.
        LRESULT result = 0;
        QMetaObject::invokeMethod(
            app, [&] { result = SendMessage(wnd, msg, wParam, lParam); }, Qt::BlockingQueuedConnection);
        return result;
    }
    MessageTarget *t = lookup(wnd);
    return t ? t->WndProc(msg, wParam, lParam) : 0;
}

bool cv::PostMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || !IsWindow(wnd))
        return false;
    // The handle is looked up again on delivery: a target that went away in
    // the meantime never sees the message.
    QMetaObject::invokeMethod(
        app,
        [wnd, msg, wParam, lParam] {
            if (MessageTarget *t = lookup(wnd))
                t->WndProc(msg, wParam, lParam);
        },
        Qt::QueuedConnection);
    return true;
}

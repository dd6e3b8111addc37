#pragma once
// Window handles and messages. Every object that receives replies gets an
// integer handle from a registry; a message to a handle that is gone is
// dropped (PostMessage) or answered 0 (SendMessage).

#include <QtGlobal>

using HWND = quintptr;
using UINT = quint32;
using WPARAM = quintptr;
using LPARAM = qintptr;
using LRESULT = qintptr;

constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_COPYDATA = 0x004A;

namespace cv {

// Receiver of window messages; runs on the UI thread.
class MessageTarget {
public:
    virtual ~MessageTarget() = default;
    virtual LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) = 0;
};

// Hands out a new handle (never 0, never reused within a run).
HWND AllocateHWnd(MessageTarget *target);
// Forgets the handle; later messages to it are dropped.
void DeallocateHWnd(HWND wnd);
bool IsWindow(HWND wnd);
// Calls the target directly; 0 for a dead handle.
LRESULT SendMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Queues the call on the UI thread; dropped when the handle is gone by then.
// False when the handle is already dead.
bool PostMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Handle owned by an object for its lifetime.
class WindowHandle {
public:
    explicit WindowHandle(MessageTarget *target) : h_(AllocateHWnd(target)) {}
    ~WindowHandle() { DeallocateHWnd(h_); }
    WindowHandle(const WindowHandle &) = delete;
    WindowHandle &operator=(const WindowHandle &) = delete;
    HWND handle() const { return h_; }
    operator HWND() const { return h_; }

private:
    HWND h_;
};

} // namespace cv

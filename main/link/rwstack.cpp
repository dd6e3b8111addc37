#include "main/link/rwstack.h"

#include <QtGlobal>
#include <new>

namespace cv {

namespace {

void defaultMemoryError()
{
    qFatal("Memory allocation error, Program will be terminated.");
}

MemoryErrorHandler g_memoryError = &defaultMemoryError;

} // namespace

void SetMemoryErrorHandler(MemoryErrorHandler handler)
{
    g_memoryError = handler ? handler : &defaultMemoryError;
}

void RaiseMemoryError() { g_memoryError(); }

LRESULT SendReplyMessage(HWND window, UINT message, uint16_t runId, const CVRxString &reply)
{
    return SendMessage(window, message, WPARAM(runId), reinterpret_cast<LPARAM>(&reply));
}

TRWStack::TRWStack(UINT message, IssueOperation issue) : message_(message), issue_(std::move(issue)) {}

TRWStack::~TRWStack()
{
    while (TRWSItem *item = RemoveHead())
        delete item;
}

void TRWStack::Append(TRWSItem *item)
{
    if (!head_) {
        item->Next = item->Prev = item;
        head_ = item;
    } else {
        TRWSItem *tail = head_->Prev;
        item->Prev = tail;
        item->Next = head_;
        tail->Next = item;
        head_->Prev = item;
    }
    ++count_;
}

void TRWStack::Unlink(TRWSItem *item)
{
    if (item->Next == item) {
        head_ = nullptr;
    } else {
        item->Prev->Next = item->Next;
        item->Next->Prev = item->Prev;
        if (head_ == item)
            head_ = item->Next;
    }
    item->Next = item->Prev = nullptr;
    --count_;
}

TRWSItem *TRWStack::RemoveHead()
{
    TRWSItem *item = head_;
    if (item)
        Unlink(item);
    return item;
}

void TRWStack::IssueHead()
{
    // The item leaves the ring before the link sees it: the link may answer
    // inside the slot operation (a request it cannot send), and the queue
    // must then already be in its next state.
    std::unique_ptr<TRWSItem> item(RemoveHead());
    busy_ = true;
    issue_(item->Request, item->Options, item->Window, item->RunId);
}

void TRWStack::Submit(CVTxString &request, TTranslateOptions options, uint16_t runId, HWND window)
{
    if (busy_ || head_) {
        TRWSItem *item = nullptr;
        try {
            item = new TRWSItem;
        } catch (const std::bad_alloc &) {
            RaiseMemoryError();
            return;
        }
        item->Request = request;
        item->Options = options;
        item->Window = window;
        item->RunId = runId;
        Append(item);
        if (!busy_)
            IssueHead(); // the oldest waiting request goes first
        return;
    }
    busy_ = true;
    issue_(request, options, window, runId);
}

void TRWStack::Reply(const CVRxString &reply, HWND window, uint16_t runId)
{
    busy_ = false;
    SendReplyMessage(window, message_, runId, reply);
    // A window that submitted during the message made the queue busy again;
    // otherwise the next waiting request goes now, taken or refused alike.
    if (!busy_ && head_)
        IssueHead();
}

void TRWStack::CancelWindow(HWND window)
{
    if (!head_)
        return;
    // One walk over the ring as it stands; items of other windows keep their order.
    TRWSItem *item = head_;
    int n = count_;
    while (n-- > 0) {
        TRWSItem *next = item->Next;
        if (item->Window == window) {
            Unlink(item);
            delete item;
        }
        item = next;
    }
}

} // namespace cv

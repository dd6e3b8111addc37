#pragma once
// Request queue in front of one link slot, and the reply-message contract.
//
// A link slot holds one pending request; where several windows send requests
// of one kind, a TRWStack issues them one at a time through the slot and
// hands each reply to the window that asked, as a window message sent
// through the handle layer: wParam = the request's run id, lParam = the
// address of the reply record, valid only during the message. The window
// answers 1 when it took the reply (it then submits its next request itself
// when it has one) and 0 when it refused it (a stale run id, a window that
// is closing). A window that is gone answers 0 by itself.
//
// The queue never stalls: whenever a reply has been delivered and the window
// did not submit a new request during the message, the oldest waiting
// request is issued, whatever the answer was.

#include "main/link/records.h"
#include "platform/usermessages.h"
#include "platform/winmsg.h"

#include <functional>
#include <memory>

namespace cv {

// Sends a reply message to a window; its answer, 0 for a closed window.
LRESULT SendReplyMessage(HWND window, UINT message, uint16_t runId, const CVRxString &reply);
// The reply record of a reply message (null for a message without one).
inline const CVRxString *ReplyOf(LPARAM lParam) { return reinterpret_cast<const CVRxString *>(lParam); }
// Run ids are 16 bits; wParam is compared as such.
inline uint16_t RunIdOf(WPARAM wParam) { return uint16_t(wParam); }
// A reply belongs to the window's current run; any other is stale and refused.
inline bool IsCurrentRun(WPARAM wParam, uint16_t currentRunId) { return RunIdOf(wParam) == currentRunId; }

// Called when an item of a queue cannot be allocated; the program's fatal
// stop is installed here by the main window. The default ends the program.
using MemoryErrorHandler = void (*)();
void SetMemoryErrorHandler(MemoryErrorHandler handler);
// What a queue does when an item cannot be allocated.
void RaiseMemoryError();

struct TRWSItem {
    CVTxString Request;
    TTranslateOptions Options;
    HWND Window = 0;
    uint16_t RunId = 0;
    TRWSItem *Next = nullptr;
    TRWSItem *Prev = nullptr;
};

class TRWStack {
public:
    // One of the link's slot operations bound to the link: it may convert the
    // request it is given in place.
    using IssueOperation = std::function<void(CVTxString &, TTranslateOptions, HWND, uint16_t)>;

    TRWStack(UINT message, IssueOperation issue);
    ~TRWStack();
    TRWStack(const TRWStack &) = delete;
    TRWStack &operator=(const TRWStack &) = delete;

    // Busy: the request waits behind the others. Idle: the oldest waiting
    // request goes first and this one waits; with none waiting it is issued
    // at once (converted in the caller's record).
    void Submit(CVTxString &request, TTranslateOptions options, uint16_t runId, HWND window);
    // The slot's reply: the queue becomes idle, the window gets the reply
    // message, and unless the window submitted meanwhile the next waiting
    // request is issued.
    void Reply(const CVRxString &reply, HWND window, uint16_t runId);
    // Drops every waiting request of a window (a closing window, a new page).
    // A request of it already with the link still comes back through Reply.
    void CancelWindow(HWND window);

    bool Busy() const { return busy_; }
    int WaitingCount() const { return count_; }
    UINT Message() const { return message_; }

private:
    void Append(TRWSItem *item);
    TRWSItem *RemoveHead();
    void Unlink(TRWSItem *item);
    void IssueHead();

    UINT message_;
    IssueOperation issue_;
    bool busy_ = false;
    TRWSItem *head_ = nullptr;
    int count_ = 0;
};

// The three queues the set-up form puts in front of the link's data-read,
// data-write and text-print slots. Link is any object with the slot
// operations SetDataRead, SetDataWrite and SetTextPrint
// (CVTxString &, TTranslateOptions, HWND, uint16_t); it must outlive the queue.
template <class Link> std::unique_ptr<TRWStack> MakeDataReadStack(Link &link)
{
    return std::make_unique<TRWStack>(UM_DATAREADREPLY,
                                      [&link](CVTxString &r, TTranslateOptions o, HWND h, uint16_t id) {
                                          link.SetDataRead(r, o, h, id);
                                      });
}
template <class Link> std::unique_ptr<TRWStack> MakeDataWriteStack(Link &link)
{
    return std::make_unique<TRWStack>(UM_DATAWRITEREPLY,
                                      [&link](CVTxString &r, TTranslateOptions o, HWND h, uint16_t id) {
                                          link.SetDataWrite(r, o, h, id);
                                      });
}
template <class Link> std::unique_ptr<TRWStack> MakeTextPrintStack(Link &link)
{
    return std::make_unique<TRWStack>(UM_TEXTPRINTREPLY,
                                      [&link](CVTxString &r, TTranslateOptions o, HWND h, uint16_t id) {
                                          link.SetTextPrint(r, o, h, id);
                                      });
}

} // namespace cv

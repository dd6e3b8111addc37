/*
 * A page's read request goes through PageTestHost to a ReadQueue together with the host's window
 * handle. The test then calls Complete with a function that makes the answer, for which
 * SimDepartment::Answer is suited. The reply comes back as a window message, WndProc passes it to
 * the page, and the page's result returns to the sender. Two queues fit behind the same interface,
 * one written out here and one wrapping the session's TRWStack. Writes are only recorded.
 */
#pragma once
// A terminal page driven without a window: a test host with its own window
// handle, a data-read queue with the queue's contract, and a controller that
// answers page requests from a table.

#include "main/devicedesc/afd.h"
#include "main/link/rwstack.h"
#include "main/settings/tree.h"
#include "main/terminal/termpage.h"
#include "platform/bytes.h"
#include "platform/usermessages.h"
#include "platform/winmsg.h"
#include "termfixture.h"

#include <QCoreApplication>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

using cv::CVRxString;
using cv::CVTxString;

// The two request letters, or an empty string for a request shorter than two bytes.
inline std::string Letters(const CVTxString &t)
{
    return t.Length >= 2 ? std::string{char(t.Data[0]), char(t.Data[1])} : std::string();
}

inline CVRxString Reply(std::initializer_list<uint8_t> bytes)
{
    CVRxString r;
    for (uint8_t b : bytes)
        r.Data[r.Length++] = b;
    return r;
}

// Four bytes: for "RE" and code 2 they are 0x18, 'R', 'E', 2.
inline CVRxString ErrorReply(const char *letters, uint8_t code)
{
    return Reply({0x18, uint8_t(letters[0]), uint8_t(letters[1]), code});
}

// The data-read queue's contract: one request with the link at a time; the
// oldest waiting request goes first; after a reply answered 0 the next
// waiting request is issued unless the window submitted during the message.
class ReadQueue {
public:
    virtual ~ReadQueue() = default;
    virtual void Submit(CVTxString &request, cv::TTranslateOptions options, uint16_t runId, HWND window) = 0;
    virtual void CancelWindow(HWND window) = 0;
};

class TestReadQueue : public ReadQueue {
public:
    struct Item {
        CVTxString Request;
        cv::TTranslateOptions Options;
        uint16_t RunId = 0;
        HWND Window = 0;
    };

    void Submit(CVTxString &request, cv::TTranslateOptions options, uint16_t runId, HWND window) override
    {
        Item item{request, options, runId, window};
        if (busy_) {
            // Not recorded in issued yet; that happens when the request goes to the link.
            waiting_.push_back(item);
            return;
        }
        busy_ = true;
        // Reached with requests waiting when a window submits while handling its reply. If A was
        // answered, B waits and A's window submits C, then B is issued and C joins the end.
        if (!waiting_.empty()) {
            inFlight_ = waiting_.front();
            waiting_.pop_front();
            waiting_.push_back(item);
        } else {
            inFlight_ = item;
        }
        issued.push_back(inFlight_);
    }
    void CancelWindow(HWND window) override
    {
        // Only waiting requests are dropped. One already with the link stays there, and its reply
        // is still sent to the window.
        std::erase_if(waiting_, [window](const Item &i) { return i.Window == window; });
    }
    // The controller answers the request with the link.
    bool Complete(const std::function<CVRxString(const Item &)> &answer)
    {
        if (!busy_)
            return false;
        // A copy, because a submit during the message below replaces inFlight_.
        const Item item = inFlight_;
        const CVRxString reply = answer(item);
        // Cleared before the message is sent; otherwise a request submitted by the window during
        // it would be put to wait instead of being issued.
        busy_ = false;
        // SendMessage returns only after the window has handled the message, so a pointer to the
        // local reply is enough.
        const LRESULT took =
            cv::SendMessage(item.Window, UM_DATAREADREPLY, item.RunId, reinterpret_cast<LPARAM>(&reply));
        // Strictly as the contract says: only a refused reply lets the queue
        // go on by itself.
        if (took == 0 && !busy_ && !waiting_.empty()) {
            // After a nonzero result without a new submit this is skipped, and waiting requests
            // stay put until the next Submit.
            busy_ = true;
            inFlight_ = waiting_.front();
            waiting_.pop_front();
            issued.push_back(inFlight_);
        }
        return true;
    }
    bool Busy() const { return busy_; }
    int Waiting() const { return int(waiting_.size()); }
    // Keeps the last request after it was answered, so it is current only while Busy() is true.
    const Item &InFlight() const { return inFlight_; }

    // Requests in the order they went to the link, answered ones included.
    std::vector<Item> issued;

private:
    bool busy_ = false;
    Item inFlight_;
    std::deque<Item> waiting_;
};

// A controller's page values: per line code the value and its fields.
struct SimLine {
    uint32_t Value = 0;
    uint8_t Decimals = 0, Text = 0, Format = 0, FormatText = 0;
    uint16_t Flags = 0x0003;
};

struct SimDepartment {
    uint8_t Dept = 0, Sub = 0;
    uint16_t PageStatus = 0x0001;
    uint8_t Title = 0, SubTitle = 0;
    float Status = 0.0f;
    // Error code "RP" is refused with, -1 when it is answered.
    int RefuseRP = -1;
    // Being ordered maps, they make "RP" list the lines by ascending code, whatever order a test
    // adds them in.
    std::map<int, std::map<int, SimLine>> Pages; // page -> code -> line

    // Another department's address is refused with code 2 before the letters are looked at, and
    // letters not handled below with code 4.
    CVRxString Answer(const CVTxString &t)
    {
        const std::string l = Letters(t);
        const uint8_t page = t.Data[4];
        if (t.Data[2] != Dept || t.Data[3] != Sub)
            return ErrorReply(l.c_str(), 2);
        // The status goes high byte first: 0x0001 is sent as 0, 1.
        if (l == "GR")
            return Reply({'g', 'r', Dept, Sub, page, uint8_t(PageStatus >> 8), uint8_t(PageStatus), Title, SubTitle});
        if (l == "RS") {
            // The four zeros reserve bytes 6 to 9, which the big-endian status then fills.
            CVRxString r = Reply({'r', 's', Dept, Sub, t.Data[4], t.Data[5], 0, 0, 0, 0});
            cv::putBeF32(r.Data + 6, Status);
            return r;
        }
        if (l == "RE") {
            // Looking up an unknown page adds an empty one, but find adds no line, so unknown
            // pages and unknown lines are both refused.
            auto it = Pages[page].find(t.Data[5]);
            if (it == Pages[page].end())
                return ErrorReply("RE", 2);
            return LineReply('r', 'e', page, uint8_t(it->first), it->second);
        }
        if (l == "RP") {
            if (RefuseRP >= 0)
                return ErrorReply("RP", uint8_t(RefuseRP));
            CVRxString r = Reply({'r', 'p', Dept, Sub, page});
            for (auto &[code, line] : Pages[page]) {
                const CVRxString e = LineReply('r', 'p', page, uint8_t(code), line);
                // Skips the five header bytes of a single-line reply and takes the 11 from the
                // code to the flags. Two lines thus make a reply of 5 + 22 = 27 bytes.
                std::memcpy(r.Data + r.Length, e.Data + 5, 11);
                r.Length += 11;
            }
            return r;
        }
        if (l == "WE") {
            // A line not there yet is created with its defaults. Only the value changes, and the
            // reply is built from the stored line, so later reads show what was written.
            SimLine &line = Pages[page][t.Data[5]];
            line.Value = cv::getBe32(t.Data + 6);
            return LineReply('w', 'e', page, t.Data[5], line);
        }
        return ErrorReply(l.c_str(), 4);
    }
    // Always 16 bytes: the code is at 5, the value at 6 to 9, the four format bytes at 10 to 13
    // and the flags at 14 and 15. "RP" copies from these offsets, so change both together.
    CVRxString LineReply(char a, char b, uint8_t page, uint8_t code, const SimLine &s) const
    {
        CVRxString r = Reply({uint8_t(a), uint8_t(b), Dept, Sub, page, code, 0, 0, 0, 0, s.Decimals, s.Text, s.Format,
                              s.FormatText, 0, 0});
        cv::putBe32(r.Data + 6, s.Value);
        cv::putBe16(r.Data + 14, s.Flags);
        return r;
    }
};

class PageTestHost : public TTerminalPageHost, public cv::MessageTarget {
public:
    explicit PageTestHost(ReadQueue &queue) : queue_(queue), handle_(this), page(*this) {}

    void SubmitRead(CVTxString &request, cv::TTranslateOptions options, uint16_t runId) override
    {
        queue_.Submit(request, options, runId, handle_);
    }
    void CancelReads() override { queue_.CancelWindow(handle_); }
    void SubmitWrite(CVTxString &request, cv::TTranslateOptions options, uint16_t runId) override
    {
        writes.push_back({request, options, runId, handle_});
    }
    int PageAccess(cv::TTranslateOptions opts) override
    {
        // An access of 0 or more overrides the options; at the initial -1, requests with
        // toFixedPage get 1 and others 0.
        return access >= 0 ? access : (opts.contains(cv::toFixedPage) ? 1 : 0);
    }
    bool FactoryMode() override { return factory; }
    void SetCaption(const QString &c) override { caption = c; }
    void UpdateTitles(int statusIndex) override { titles.push_back(statusIndex); }
    TRenderContext RenderContext() override
    {
        TRenderContext ctx;
        ctx.Width = CharWidth();
        // Both pointers are checked because a context may be asked for with no description or page
        // open; the fields then keep their defaults.
        if (page.CurAfd) {
            ctx.AlignDecimals = page.CurAfd->ValueAlign;
            ctx.DeptNr = page.CurAfd->DeptNr;
            ctx.SubDeptNr = page.CurAfd->SubDeptNr;
        }
        if (page.CurPage)
            ctx.PageNr = page.CurPage->PageNr;
        return ctx;
    }
    void RowsChanged() override { ++rowsChanged; }
    CTree *PageDataTree() override { return pageData; }
    void CloseWindow() override { closed = true; }
    void StartInactiveTimer() override { ++inactiveTimer; }
    void StartReloadTimer() override { ++reloadTimer; }
    void StartUnlistedTimer(int code) override { unlisted.push_back(code); }
    void SuspendOtherTerminals() override { ++suspendOthers; }

    LRESULT WndProc(UINT msg, WPARAM w, LPARAM l) override
    {
        const auto *r = reinterpret_cast<const CVRxString *>(l);
        if (msg == UM_DATAREADREPLY) {
            // The result is kept for the test and also returned, since TestReadQueue decides by it
            // whether to issue the next request.
            lastResult = page.PageReply(w, r);
            return lastResult;
        }
        if (msg == UM_DATAWRITEREPLY)
            return page.WriteReply(w, r);
        return 0;
    }
    HWND Handle() const { return handle_; }

    // Delivers the messages posted to the window.
    static void Pump()
    {
        // Repeated so that messages posted while others are being handled are delivered too. No
        // receiver is named, so Qt serves the objects of the whole thread, other hosts included.
        for (int i = 0; i < 64; ++i)
            QCoreApplication::sendPostedEvents();
    }

    int access = -1;
    bool factory = false;
    QString caption = QStringLiteral("unset");
    std::vector<int> titles;
    int rowsChanged = 0;
    // Set by the test, which keeps ownership; null until then.
    CTree *pageData = nullptr;
    bool closed = false;
    int inactiveTimer = 0, reloadTimer = 0, suspendOthers = 0;
    std::vector<int> unlisted;
    std::vector<TestReadQueue::Item> writes;
    LRESULT lastResult = -1;

private:
    ReadQueue &queue_;
    cv::WindowHandle handle_;

public:
    // Declared last, so that it is built after the queue reference and handle its requests go
    // through, and destroyed before them.
    TTerminalPage page;
};

// The session's own data-read queue in front of a link that holds one
// request until the test answers it.
class SessionReadQueue : public ReadQueue {
public:
    // The stack calls this function to put a request on the link; here it is only stored until
    // Complete. It captures this, so a copy of the queue would still report to the first object.
    SessionReadQueue()
        : stack(UM_DATAREADREPLY, [this](CVTxString &r, cv::TTranslateOptions o, HWND h, uint16_t id) {
              inFlight = TestReadQueue::Item{r, o, id, h};
              busy = true;
              issued.push_back(inFlight);
          })
    {
    }
    void Submit(CVTxString &request, cv::TTranslateOptions options, uint16_t runId, HWND window) override
    {
        stack.Submit(request, options, runId, window);
    }
    void CancelWindow(HWND window) override { stack.CancelWindow(window); }
    bool Complete(const std::function<CVRxString(const TestReadQueue::Item &)> &answer)
    {
        if (!busy)
            return false;
        // Cleared, and the request copied, before stack.Reply: if the stack issues its next
        // request during that call, the function above sets both again, and clearing afterwards
        // would lose it.
        busy = false;
        const TestReadQueue::Item item = inFlight;
        stack.Reply(answer(item), item.Window, item.RunId);
        return true;
    }

    cv::TRWStack stack;
    TestReadQueue::Item inFlight;
    bool busy = false;
    std::vector<TestReadQueue::Item> issued;
};

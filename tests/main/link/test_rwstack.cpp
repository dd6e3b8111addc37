// Request queue scenarios with several windows: order of issue, windows that
// take, refuse or answer inside the message, stale run ids, cancelled and
// destroyed windows. The link is a fake slot that records what it was given.
#include "main/link/codecs.h"
#include "main/link/rwstack.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace cv;

namespace {

struct Issued {
    QByteArray request;
    TTranslateOptions options;
    HWND window;
    uint16_t runId;
};

// Stands in for the link: one slot operation per queue, recording each issue.
// It may convert in place like the real one, so the test can see whose record
// was converted.
struct FakeLink {
    std::vector<Issued> issued;
    bool markConverted = false;
    void SetDataRead(CVTxString &r, TTranslateOptions o, HWND h, uint16_t id)
    {
        issued.push_back({TxBytes(r), o, h, id});
        if (markConverted)
            r.Data[0] = 'c';
    }
    void SetDataWrite(CVTxString &r, TTranslateOptions o, HWND h, uint16_t id) { SetDataRead(r, o, h, id); }
    void SetTextPrint(CVTxString &r, TTranslateOptions o, HWND h, uint16_t id) { SetDataRead(r, o, h, id); }
    QByteArray last() const { return issued.empty() ? QByteArray() : issued.back().request; }
};

// A window that asks for replies: it keeps a run id, refuses stale replies,
// and does whatever the test tells it in its reply handler.
class FakeWindow : public MessageTarget {
public:
    explicit FakeWindow(UINT message) : message_(message), hwnd_(this) {}
    HWND handle() const { return hwnd_; }
    uint16_t runId = 1;
    LRESULT answer = 1;
    std::function<void()> onReply;
    std::vector<QByteArray> replies;
    int refused = 0;

    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        if (msg != message_)
            return 0;
        if (!IsCurrentRun(wParam, runId)) {
            ++refused;
            return 0;
        }
        replies.push_back(RxBytes(*ReplyOf(lParam)));
        if (onReply)
            onReply();
        return answer;
    }

private:
    UINT message_;
    WindowHandle hwnd_;
};

CVTxString tx(const char *text)
{
    CVTxString r;
    SetTx(r, QByteArray(text));
    return r;
}
CVRxString rx(const char *text)
{
    CVRxString r;
    SetRx(r, QByteArray(text));
    return r;
}

class Queue : public ::testing::Test {
protected:
    FakeLink link;
    std::unique_ptr<TRWStack> q = MakeDataReadStack(link);
    FakeWindow a{UM_DATAREADREPLY}, b{UM_DATAREADREPLY}, c{UM_DATAREADREPLY};

    void submit(FakeWindow &w, const char *text, TTranslateOptions o = {})
    {
        CVTxString r = tx(text);
        q->Submit(r, o, w.runId, w.handle());
    }
    // The link answers the request it holds, with its window and run id.
    void answer(const char *text)
    {
        ASSERT_FALSE(link.issued.empty());
        const Issued &i = link.issued.back();
        const CVRxString r = rx(text);
        q->Reply(r, i.window, i.runId);
    }
};

} // namespace

TEST_F(Queue, ConstructionHelpersBindMessagesToSlots)
{
    EXPECT_EQ(MakeDataReadStack(link)->Message(), UM_DATAREADREPLY);
    EXPECT_EQ(MakeDataWriteStack(link)->Message(), UM_DATAWRITEREPLY);
    EXPECT_EQ(MakeTextPrintStack(link)->Message(), UM_TEXTPRINTREPLY);
}

TEST_F(Queue, IdleQueueIssuesAtOnceInTheCallersRecord)
{
    link.markConverted = true;
    CVTxString mine = tx("GRx");
    q->Submit(mine, {toReadOnly}, 7, a.handle());
    ASSERT_EQ(link.issued.size(), 1u);
    EXPECT_EQ(link.issued[0].request, QByteArray("GRx"));
    EXPECT_EQ(link.issued[0].options, TTranslateOptions{toReadOnly});
    EXPECT_EQ(link.issued[0].window, a.handle());
    EXPECT_EQ(link.issued[0].runId, 7);
    EXPECT_EQ(mine.Data[0], 'c'); // converted where it stood
    EXPECT_TRUE(q->Busy());
    EXPECT_EQ(q->WaitingCount(), 0);

    // A waiting request is converted in the queue's copy, not the caller's.
    CVTxString other = tx("REy");
    q->Submit(other, {}, 1, b.handle());
    answer("gr");
    EXPECT_EQ(link.last(), QByteArray("REy"));
    EXPECT_EQ(other.Data[0], 'R');
}

TEST_F(Queue, WindowThatTakesWithoutSubmittingDoesNotStallTheQueue)
{
    submit(a, "A");
    submit(b, "B");
    submit(c, "C");
    ASSERT_EQ(link.issued.size(), 1u);
    EXPECT_EQ(q->WaitingCount(), 2);

    // A takes its reply (answers 1) and has nothing more to ask: B goes at once.
    answer("a");
    ASSERT_EQ(a.replies.size(), 1u);
    ASSERT_EQ(link.issued.size(), 2u);
    EXPECT_EQ(link.last(), QByteArray("B"));
    EXPECT_EQ(link.issued.back().window, b.handle());
    EXPECT_TRUE(q->Busy());

    answer("b");
    EXPECT_EQ(link.last(), QByteArray("C"));
    answer("c");
    EXPECT_FALSE(q->Busy());
    EXPECT_EQ(q->WaitingCount(), 0);
    EXPECT_EQ(link.issued.size(), 3u);
}

TEST_F(Queue, RefusedReplyMovesOn)
{
    submit(a, "A");
    submit(b, "B");
    a.answer = 0;
    answer("a");
    EXPECT_EQ(link.last(), QByteArray("B"));
}

TEST_F(Queue, SubmitInsideTheReplyLetsTheOldestGoFirst)
{
    submit(a, "A");
    submit(b, "B");
    submit(c, "C");
    a.onReply = [&] { submit(a, "A2"); };
    answer("a");
    // B went out from inside the message; A2 waits behind C and nothing more
    // was issued after the message.
    ASSERT_EQ(link.issued.size(), 2u);
    EXPECT_EQ(link.last(), QByteArray("B"));
    answer("b");
    EXPECT_EQ(link.last(), QByteArray("C"));
    answer("c");
    EXPECT_EQ(link.last(), QByteArray("A2"));
    EXPECT_EQ(link.issued.back().window, a.handle());
}

TEST_F(Queue, BusyQueueKeepsOrderOfWindows)
{
    submit(a, "A1");
    submit(b, "B1");
    submit(a, "A2");
    submit(c, "C1");
    std::vector<QByteArray> order{link.last()};
    while (q->Busy()) {
        answer("x");
        if (q->Busy())
            order.push_back(link.last());
    }
    EXPECT_EQ(order, (std::vector<QByteArray>{"A1", "B1", "A2", "C1"}));
}

TEST_F(Queue, StaleRunIdIsRefusedAndTheQueueGoesOn)
{
    submit(a, "A-old");
    submit(b, "B");
    a.runId = 2; // A opened another page meanwhile
    answer("a-old");
    EXPECT_EQ(a.refused, 1);
    EXPECT_TRUE(a.replies.empty());
    EXPECT_EQ(link.last(), QByteArray("B"));
}

TEST_F(Queue, CancelWindowDropsOnlyItsWaitingRequests)
{
    submit(a, "A1");
    submit(b, "B1");
    submit(a, "A2");
    submit(c, "C1");
    submit(a, "A3");
    q->CancelWindow(a.handle());
    EXPECT_EQ(q->WaitingCount(), 2);
    a.runId = 2; // the window's request in flight is now stale
    answer("a1");
    EXPECT_EQ(a.refused, 1);
    EXPECT_EQ(link.last(), QByteArray("B1"));
    answer("b1");
    EXPECT_EQ(link.last(), QByteArray("C1"));
    answer("c1");
    EXPECT_FALSE(q->Busy());
    EXPECT_EQ(link.issued.size(), 3u);
}

TEST_F(Queue, CancelOfTheOnlyWaitingWindowLeavesTheQueueIdleAfterTheReply)
{
    submit(a, "A1");
    submit(a, "A2");
    q->CancelWindow(a.handle());
    EXPECT_EQ(q->WaitingCount(), 0);
    a.answer = 0;
    answer("a1");
    EXPECT_FALSE(q->Busy());
    EXPECT_EQ(link.issued.size(), 1u);
    // The next request goes out at once.
    submit(b, "B");
    EXPECT_EQ(link.last(), QByteArray("B"));
}

TEST_F(Queue, WindowDestroyedMidRequest)
{
    auto gone = std::make_unique<FakeWindow>(UM_DATAREADREPLY);
    const HWND goneHandle = gone->handle();
    {
        CVTxString r = tx("G1");
        q->Submit(r, {}, 1, goneHandle);
    }
    submit(b, "B");
    submit(c, "C");
    gone.reset(); // closed without cancelling: its reply finds no window

    EXPECT_FALSE(IsWindow(goneHandle));
    answer("g1");
    EXPECT_EQ(link.last(), QByteArray("B"));
    answer("b");
    EXPECT_EQ(b.replies.size(), 1u);
    EXPECT_EQ(link.last(), QByteArray("C"));
    answer("c");
    EXPECT_EQ(c.replies.size(), 1u);
    EXPECT_FALSE(q->Busy());
}

TEST_F(Queue, LinkThatAnswersInsideTheSlotOperation)
{
    // A link that cannot send answers at once with its failure reply; the
    // queue must already be consistent when that happens.
    std::unique_ptr<TRWStack> qq;
    std::vector<QByteArray> sent;
    qq = std::make_unique<TRWStack>(UM_DATAREADREPLY, [&](CVTxString &r, TTranslateOptions, HWND h, uint16_t id) {
        sent.push_back(TxBytes(r));
        const CVRxString fail = rx("\x18GR\xff");
        qq->Reply(fail, h, id);
    });
    FakeWindow w{UM_DATAREADREPLY};
    int resubmits = 0;
    w.onReply = [&] {
        if (++resubmits < 3) {
            CVTxString r = tx("GR");
            qq->Submit(r, {}, w.runId, w.handle());
        }
    };
    CVTxString r = tx("GR");
    qq->Submit(r, {}, w.runId, w.handle());
    EXPECT_EQ(sent.size(), 3u);
    EXPECT_EQ(w.replies.size(), 3u);
    EXPECT_FALSE(qq->Busy());
}

TEST_F(Queue, DestructorFreesWaitingItems)
{
    submit(a, "A");
    submit(b, "B");
    submit(c, "C");
    q.reset(); // the sanitizer reports any item left behind
    SUCCEED();
}

TEST(ReplyMessages, RoutedThroughTheHandleLayer)
{
    FakeWindow w{UM_NAMEREPLY};
    const CVRxString r = rx("rs");
    EXPECT_EQ(SendReplyMessage(w.handle(), UM_NAMEREPLY, 1, r), 1);
    EXPECT_EQ(w.replies.size(), 1u);
    EXPECT_TRUE(IsCurrentRun(WPARAM(0x10001), 1)) << "run ids compare as 16 bits";
    EXPECT_EQ(SendReplyMessage(w.handle(), UM_NAMEREPLY, 2, r), 0);
    HWND dead = 0;
    {
        FakeWindow tmp{UM_NAMEREPLY};
        dead = tmp.handle();
    }
    EXPECT_EQ(SendReplyMessage(dead, UM_NAMEREPLY, 1, r), 0);
}

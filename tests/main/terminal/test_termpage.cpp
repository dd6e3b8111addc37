#include "pagetesthost.h"

#include <gtest/gtest.h>

namespace {

std::vector<std::string> LettersOf(const std::vector<TestReadQueue::Item> &items, size_t from = 0)
{
    std::vector<std::string> v;
    for (size_t i = from; i < items.size(); ++i)
        v.push_back(Letters(items[i].Request));
    return v;
}

using Strings = std::vector<std::string>;

class TermPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        boiler = LoadSample(QStringLiteral("boiler.adf8"), 5, 3);
        mixer = LoadSample(QStringLiteral("mixer.adf8"), 9, 0);
        ASSERT_NE(PageOf(boiler.get(), 1), nullptr);
        ASSERT_NE(PageOf(mixer.get(), 3), nullptr);
        ASSERT_EQ(boiler->StatusPage, 0);
        ASSERT_EQ(boiler->StatusLine, 1);
        ASSERT_EQ(mixer->StatusPage, 255);
        sim.Dept = 5;
        sim.Sub = 3;
        sim.Status = 1.5f;
        sim.Pages[1] = {{1, {215, 1}}, {2, {50, 1}}, {3, {1, 0, 0, 0, 1, 0x0007}}};
        mixSim.Dept = 9;
        mixSim.Pages[3] = {{7, {425, 1, 0, 0, 0, 0x0001}}};
    }
    // Runs the link until it is idle; the held page replies are delivered
    // between the replies, as the window's message queue would.
    void Run(int maxReplies)
    {
        for (int i = 0; i < maxReplies; ++i) {
            PageTestHost::Pump();
            if (!queue.Complete([&](const TestReadQueue::Item &it) {
                    return it.Request.Data[2] == mixSim.Dept ? mixSim.Answer(it.Request) : sim.Answer(it.Request);
                }))
                break;
        }
        PageTestHost::Pump();
    }

    std::unique_ptr<TAfd> boiler, mixer;
    SimDepartment sim, mixSim;
    TestReadQueue queue;
};

TEST_F(TermPage, APageIsReadWholeThenLineByLineFromTheHeldReply)
{
    PageTestHost t(queue);
    TPagE *settings = PageOf(boiler.get(), 1);
    t.page.OpenPage(boiler.get(), settings, 0);
    EXPECT_TRUE(t.caption.isEmpty());
    ASSERT_EQ(t.page.Rows.Lv1.size(), 3u);
    // "GR" for the page, "RS" for the department's status point, "RP".
    Run(3);
    EXPECT_EQ(LettersOf(queue.issued), (Strings{"GR", "RS", "RP", "GR"}));
    const auto &gr = queue.issued[0].Request;
    EXPECT_EQ(gr.Length, 5);
    EXPECT_EQ(gr.Data[2], 5);
    EXPECT_EQ(gr.Data[3], 3);
    EXPECT_EQ(gr.Data[4], 1);
    const auto &rs = queue.issued[1].Request;
    EXPECT_EQ(rs.Length, 6);
    EXPECT_EQ(rs.Data[4], 0);
    EXPECT_EQ(rs.Data[5], 1);
    // RS 1.5 rounds to 2, which picks the department name.
    EXPECT_EQ(t.titles, (std::vector<int>{2}));
    EXPECT_EQ(t.page.Rows.Lv1[0].Caption, QStringLiteral("01 Flow set point"));
    EXPECT_EQ(t.page.Rows.Lv1[0].Value, QStringLiteral("21.5 "));
    EXPECT_EQ(t.page.Rows.Lv1[0].Unit, QStringLiteral("°C"));
    EXPECT_EQ(t.page.Rows.Lv1[1].Value, QStringLiteral("5.0 "));
    EXPECT_EQ(t.page.Rows.Lv1[2].Value, QStringLiteral("Auto"));
    // The options sent: the page's for "GR", the first line's for "RP".
    EXPECT_EQ(queue.issued[0].Options, settings->TransOpts);
    EXPECT_EQ(queue.issued[2].Options, settings->Items->TransOpts);
    // And the cycle goes round for as long as the page is shown.
    Run(4);
    EXPECT_EQ(LettersOf(queue.issued, 3), (Strings{"GR", "RS", "RP", "GR", "RS"}));
}

TEST_F(TermPage, AWholePageReplyIsTakenInOnePass)
{
    // Every line comes out of the one reply while it is handled: nothing
    // waits in the window's message queue, and the page's next request is
    // with the link when the reply's message returns (so it answers 1).
    sim.Pages[1].erase(2);
    PageTestHost t(queue);
    t.page.OpenPage(boiler.get(), PageOf(boiler.get(), 1), 0);
    auto answer = [&](const TestReadQueue::Item &it) { return sim.Answer(it.Request); };
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(queue.Complete(answer));
    EXPECT_EQ(LettersOf(queue.issued), (Strings{"GR", "RS", "RP", "GR"}));
    EXPECT_EQ(t.lastResult, 1);
    EXPECT_EQ(t.page.Rows.Lv1[0].Value, QStringLiteral("21.5 "));
    EXPECT_EQ(t.page.Rows.Lv1[2].Value, QStringLiteral("Auto"));
    // The line the reply lacks is warned about by its own code.
    EXPECT_EQ(t.unlisted, (std::vector<int>{2}));
    EXPECT_EQ(t.page.RequestState, rsPageStatus);
    EXPECT_EQ(t.page.CurLineNode, t.page.LineList());
}

TEST_F(TermPage, RefusedWholePageFallsBackToSingleLines)
{
    for (int code : {0, 2}) {
        SCOPED_TRACE(code);
        TestReadQueue q;
        PageTestHost t(q);
        sim.RefuseRP = code;
        t.page.OpenPage(boiler.get(), PageOf(boiler.get(), 1), 0);
        for (int i = 0; i < 8; ++i)
            q.Complete([&](const TestReadQueue::Item &it) { return sim.Answer(it.Request); });
        EXPECT_EQ(LettersOf(q.issued), (Strings{"GR", "RS", "RP", "RE", "RE", "RE", "GR", "RS", "RE"}));
        EXPECT_FALSE(t.page.NewDepartment);
        EXPECT_EQ(q.issued[3].Request.Length, 6);
        EXPECT_EQ(q.issued[4].Request.Data[5], 2);
        EXPECT_EQ(t.page.Rows.Lv1[2].Value, QStringLiteral("Auto"));
    }
    // Code 1 (busy) and the link's own failure send "RP" again.
    for (int code : {1, 0xFF}) {
        TestReadQueue q;
        PageTestHost t(q);
        sim.RefuseRP = code;
        t.page.OpenPage(boiler.get(), PageOf(boiler.get(), 1), 0);
        for (int i = 0; i < 4; ++i)
            q.Complete([&](const TestReadQueue::Item &it) { return sim.Answer(it.Request); });
        EXPECT_EQ(LettersOf(q.issued), (Strings{"GR", "RS", "RP", "RP", "RP"}));
        EXPECT_TRUE(t.page.NewDepartment);
    }
    // Any other code closes the window.
    TestReadQueue q;
    PageTestHost t(q);
    sim.RefuseRP = 4;
    t.page.OpenPage(boiler.get(), PageOf(boiler.get(), 1), 0);
    for (int i = 0; i < 4; ++i)
        q.Complete([&](const TestReadQueue::Item &it) { return sim.Answer(it.Request); });
    EXPECT_TRUE(t.closed);
    EXPECT_TRUE(t.page.Suspended);
    EXPECT_EQ(q.issued.size(), 3u);
}

TEST_F(TermPage, ErrorRepliesByRequestAndCode)
{
    struct Case {
        const char *letters; // request refused
        uint8_t code;
        bool treeBusy;
        bool closes;
    };
    const Case cases[] = {
        {"GR", 1, false, false}, {"GR", 3, false, false}, {"GR", 0xFF, false, false}, {"GR", 2, false, true},
        {"GR", 0, false, true},  {"GR", 2, true, false},  {"RS", 1, false, false},    {"RS", 4, false, true},
        {"RE", 0, false, true},  {"RE", 0, true, false},  {"RE", 0xFF, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.letters) + " " + std::to_string(c.code) + (c.treeBusy ? " busy" : ""));
        TestReadQueue q;
        PageTestHost t(q);
        t.page.NewDepartment = false;
        t.page.TreeBusy = c.treeBusy;
        t.page.OpenPage(boiler.get(), PageOf(boiler.get(), 1), 0);
        bool refused = false;
        for (int i = 0; i < 6 && !refused; ++i) {
            q.Complete([&](const TestReadQueue::Item &it) {
                if (Letters(it.Request) == c.letters) {
                    refused = true;
                    return ErrorReply(c.letters, c.code);
                }
                return sim.Answer(it.Request);
            });
        }
        ASSERT_TRUE(refused);
        EXPECT_EQ(t.closed, c.closes);
        if (!c.closes) {
            // Sent again, the same request.
            ASSERT_TRUE(q.Busy());
            EXPECT_EQ(Letters(q.InFlight().Request), c.letters);
        } else {
            EXPECT_FALSE(q.Busy());
        }
    }
}

TEST_F(TermPage, RepliesForSomethingElse)
{
    PageTestHost t(queue);
    t.page.NewDepartment = false;
    t.page.OpenPage(boiler.get(), PageOf(boiler.get(), 1), 0);
    // A "gr" for another page: "GR" again.
    queue.Complete([&](const TestReadQueue::Item &) { return Reply({'g', 'r', 5, 3, 9, 0, 1, 0, 0}); });
    EXPECT_EQ(Letters(queue.InFlight().Request), "GR");
    queue.Complete([&](const TestReadQueue::Item &it) { return sim.Answer(it.Request); });
    // An "rs" for another status point: back to the page status.
    queue.Complete([&](const TestReadQueue::Item &) { return Reply({'r', 's', 5, 3, 0, 2, 0, 0, 0, 0}); });
    EXPECT_EQ(Letters(queue.InFlight().Request), "GR");
    queue.Complete([&](const TestReadQueue::Item &it) { return sim.Answer(it.Request); });
    // A short "rs": "RS" again.
    queue.Complete([&](const TestReadQueue::Item &) { return Reply({'r', 's', 5, 3, 0, 1, 0}); });
    EXPECT_EQ(Letters(queue.InFlight().Request), "RS");
    // The oldest controllers' status reply is 18 bytes after conversion; its
    // value is taken all the same.
    queue.Complete([&](const TestReadQueue::Item &) {
        CVRxString r = Reply({'r', 's', 5, 3, 0, 1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0});
        cv::putBeF32(r.Data + 6, 3.5f);
        return r;
    });
    EXPECT_EQ(t.titles.back(), 4);
    EXPECT_EQ(Letters(queue.InFlight().Request), "RE");
    // An "re" for another line, and one of a wrong length: back to state 0.
    queue.Complete([&](const TestReadQueue::Item &) { return Reply({'r', 'e', 5, 3, 1, 2, 0, 0, 0, 0, 0}); });
    EXPECT_EQ(Letters(queue.InFlight().Request), "GR");
    EXPECT_TRUE(t.page.Rows.RowKeys[1].isEmpty());
}

TEST_F(TermPage, InactiveAndHiddenPagesStopTheCycle)
{
    PageTestHost t(queue);
    sim.PageStatus = 0x0000;
    t.page.OpenPage(boiler.get(), PageOf(boiler.get(), 1), 0);
    Run(3);
    EXPECT_EQ(LettersOf(queue.issued), (Strings{"GR"}));
    EXPECT_TRUE(t.page.Closing);
    EXPECT_EQ(t.inactiveTimer, 1);
    EXPECT_EQ(t.lastResult, 0);
    // Replies are refused while the question is pending.
    const CVRxString r = sim.Answer(queue.issued[0].Request);
    EXPECT_EQ(t.page.PageReply(t.page.RunId, &r), 0);

    // A page the installer setting hides closes the window at once.
    TestReadQueue q;
    PageTestHost h(q);
    h.access = 2;
    h.page.OpenPage(boiler.get(), PageOf(boiler.get(), 1), 0);
    EXPECT_TRUE(h.closed);
    EXPECT_TRUE(q.issued.empty());
}

TEST_F(TermPage, FixedPageWithoutStatusPointAsksNothingFirst)
{
    PageTestHost t(queue);
    mixSim.PageStatus = 0; // would close it, but it is never asked
    t.access = 1;
    t.page.OpenPage(mixer.get(), PageOf(mixer.get(), 3), 0);
    EXPECT_EQ(t.titles, (std::vector<int>{0}));
    Run(2);
    EXPECT_EQ(LettersOf(queue.issued), (Strings{"RP", "RP", "RP"}));
    EXPECT_EQ(t.page.Rows.Lv1[0].Caption, QStringLiteral("07 Position"));
    EXPECT_EQ(t.page.Rows.Lv1[0].Value, QStringLiteral("42.5"));
    EXPECT_TRUE(t.page.Rows.Lv1[0].Info.ReadOnly);
}

TEST_F(TermPage, StaleRepliesAreRefusedAfterAnotherPageOpens)
{
    PageTestHost t(queue);
    t.page.OpenPage(boiler.get(), PageOf(boiler.get(), 1), 0);
    const uint16_t first = t.page.RunId;
    // The user opens another page while "GR" is with the link.
    t.page.OpenPage(boiler.get(), PageOf(boiler.get(), 10), 0);
    EXPECT_EQ(t.page.RunId, uint16_t(first + 1));
    EXPECT_EQ(queue.Waiting(), 1);
    queue.Complete([&](const TestReadQueue::Item &it) { return sim.Answer(it.Request); });
    EXPECT_EQ(t.lastResult, 0);
    // The queue went on with the new page's request.
    ASSERT_TRUE(queue.Busy());
    EXPECT_EQ(queue.InFlight().RunId, t.page.RunId);
    EXPECT_EQ(queue.InFlight().Request.Data[4], 10);
    // A held reply posted for the old page is refused too.
    const CVRxString r = Reply({'r', 'p', 5, 3, 1});
    EXPECT_EQ(t.page.PageReply(first, &r), 0);
}

TEST_F(TermPage, UnlistedDataIsReportedOncePerPageAndReadingGoesOn)
{
    sim.Pages[1].erase(2);
    PageTestHost t(queue);
    t.page.OpenPage(boiler.get(), PageOf(boiler.get(), 1), 0);
    Run(3);
    EXPECT_EQ(t.unlisted, (std::vector<int>{2}));
    EXPECT_TRUE(PageOf(boiler.get(), 1)->UnlistedWarned);
    EXPECT_EQ(t.page.Rows.Lv1[2].Value, QStringLiteral("Auto"));
    Run(4);
    EXPECT_EQ(t.unlisted.size(), 1u);
    // Line by line the controller refuses the unknown line with code 2.
    TestReadQueue q;
    PageTestHost h(q);
    h.page.NewDepartment = false;
    PageOf(boiler.get(), 1)->UnlistedWarned = false;
    h.page.OpenPage(boiler.get(), PageOf(boiler.get(), 1), 0);
    for (int i = 0; i < 6; ++i)
        q.Complete([&](const TestReadQueue::Item &it) { return sim.Answer(it.Request); });
    EXPECT_EQ(LettersOf(q.issued), (Strings{"GR", "RS", "RE", "RE", "RE", "GR", "RS"}));
    EXPECT_EQ(h.unlisted, (std::vector<int>{2}));
}

TEST_F(TermPage, WholePageEntriesFollowReadOnlyAndFactoryFlags)
{
    // Line 1 carries the factory bit, line 2 is writable but its item has no #R.
    sim.Pages[1][1].Flags = 0x0013;
    PageTestHost t(queue);
    t.page.OpenPage(boiler.get(), PageOf(boiler.get(), 1), 0);
    Run(3);
    EXPECT_TRUE(t.page.Rows.Lv1[0].Caption.isEmpty());
    EXPECT_FALSE(t.page.Rows.Lv1[1].Info.ReadOnly);
    // In factory mode the line shows.
    TestReadQueue q;
    PageTestHost f(q);
    f.factory = true;
    f.page.OpenPage(boiler.get(), PageOf(boiler.get(), 1), 0);
    for (int i = 0; i < 3; ++i) {
        PageTestHost::Pump();
        q.Complete([&](const TestReadQueue::Item &it) { return sim.Answer(it.Request); });
    }
    PageTestHost::Pump();
    EXPECT_EQ(f.page.Rows.Lv1[0].Caption, QStringLiteral("01 Flow set point"));
    // A read-only item (page 10, line 1 has #R) loses the writable bit.
    TestReadQueue q2;
    PageTestHost r(q2);
    sim.Pages[10] = {{1, {300, 1, 0, 0, 0, 0x0003}}, {2, {310, 1}}, {3, {0, 0, 0, 0, 0, 0x0007}}};
    r.page.OpenPage(boiler.get(), PageOf(boiler.get(), 10), 0);
    for (int i = 0; i < 3; ++i) {
        PageTestHost::Pump();
        q2.Complete([&](const TestReadQueue::Item &it) { return sim.Answer(it.Request); });
    }
    PageTestHost::Pump();
    EXPECT_TRUE(r.page.Rows.Lv1[0].Info.ReadOnly);
    EXPECT_FALSE(r.page.Rows.Lv1[1].Info.ReadOnly);
}

TEST_F(TermPage, WritesAndTheirReplies)
{
    PageTestHost t(queue);
    t.page.OpenPage(boiler.get(), PageOf(boiler.get(), 1), 0);
    Run(3);
    TPageLine *setp = t.page.LineList();
    TPageLine *hyst = setp->Next;
    // A line without reload: just the request.
    t.page.WriteValue(-20, hyst);
    ASSERT_EQ(t.writes.size(), 1u);
    const CVTxString &we = t.writes[0].Request;
    EXPECT_EQ(Letters(we), "WE");
    EXPECT_EQ(we.Length, 11);
    const uint8_t expect[] = {'W', 'E', 5, 3, 1, 2, 0xFF, 0xFF, 0xFF, 0xEC, 1};
    EXPECT_EQ(0, std::memcmp(we.Data, expect, 11));
    EXPECT_EQ(t.suspendOthers, 0);
    // A line that reloads the others: they stop, this window reloads later.
    t.page.WriteValue(230, setp);
    EXPECT_EQ(t.suspendOthers, 1);
    EXPECT_EQ(t.reloadTimer, 1);

    // The reply shows the written value; the result is always 0.
    sim.Pages[1][1].Value = 230;
    const CVRxString ok = sim.LineReply('w', 'e', 1, 1, sim.Pages[1][1]);
    EXPECT_EQ(t.page.WriteReply(t.page.RunId, &ok), 0);
    EXPECT_EQ(t.page.Rows.Lv1[0].Value, QStringLiteral("23.0 "));
    EXPECT_EQ(t.reloadTimer, 2);
    // Ignored: a line the page lacks, another length, a stale run.
    const QString before = t.page.Rows.Lv1[0].Value;
    CVRxString other = sim.LineReply('w', 'e', 1, 9, {999});
    EXPECT_EQ(t.page.WriteReply(t.page.RunId, &other), 0);
    CVRxString shortReply = sim.LineReply('w', 'e', 1, 1, {999});
    shortReply.Length = 15;
    t.page.WriteReply(t.page.RunId, &shortReply);
    CVRxString stale = sim.LineReply('w', 'e', 1, 1, {999});
    t.page.WriteReply(uint16_t(t.page.RunId + 1), &stale);
    EXPECT_EQ(t.page.Rows.Lv1[0].Value, before);
}

TEST_F(TermPage, SavedLinesShowFirstAndTheReadLinesAreSavedBack)
{
    CTree root;
    root.SetLevel(-1);
    CTree *dept = root.AddChild(QStringLiteral("05.03 - Boiler house"), {}, {}, {}, 0, {}, -1);
    CTree *pg = dept->AddChild(QStringLiteral("01 - Settings"), {}, {}, {}, 0, {}, -1);
    pg->AddChild({}, QStringLiteral("01 Flow set point"), QStringLiteral("°C"), QStringLiteral("19.0 "), 0, {}, -1);
    PageTestHost t(queue);
    t.pageData = &root;
    t.page.SelectSavedLines(QStringLiteral("01 - Settings"), QStringLiteral("05.03 - Boiler house"));
    EXPECT_TRUE(t.page.HasSavedLines);
    t.page.OpenPage(boiler.get(), PageOf(boiler.get(), 1), 1);
    ASSERT_EQ(t.page.Rows.Lv2.size(), 1u);
    EXPECT_EQ(t.page.Rows.Lv2[0].Value, QStringLiteral("19.0 "));
    EXPECT_TRUE(t.page.Rows.Lv2[0].Info.Saved);
    EXPECT_EQ(t.page.Rows.Lv2Selected, 0);
    // Three lines read: not saved yet (the count starts at the row count).
    Run(3);
    EXPECT_EQ(pg->FirstChild()->GetValue(), QStringLiteral("19.0 "));
    Run(4);
    std::vector<QString> names;
    for (CTree *c = pg->FirstChild(); c; c = pg->NextChild(c))
        names.push_back(c->GetName() + u'=' + c->GetValue());
    EXPECT_EQ(names, (std::vector<QString>{QStringLiteral("01 Flow set point=21.5 "),
                                           QStringLiteral("02 Hysteresis=5.0 "), QStringLiteral("03 Operating mode=Auto")}));
}

// Two windows share the data-read queue. Whatever one page does, the other
// window's requests keep going.
TEST_F(TermPage, TwoTerminalsShareTheQueueWithoutStalls)
{
    PageTestHost a(queue), b(queue);
    a.page.OpenPage(boiler.get(), PageOf(boiler.get(), 1), 0);
    b.page.OpenPage(mixer.get(), PageOf(mixer.get(), 3), 0);
    Run(12);
    // Both pages are read, taking turns on the link.
    EXPECT_FALSE(a.page.Rows.Lv1[0].Value.isEmpty());
    EXPECT_FALSE(b.page.Rows.Lv1[0].Value.isEmpty());
    int fromB = 0;
    for (const auto &it : queue.issued)
        fromB += it.Window == b.Handle();
    EXPECT_GE(fromB, 4);

    // A's page goes inactive: A stops, B goes on.
    sim.PageStatus = 0;
    const size_t before = queue.issued.size();
    Run(20);
    EXPECT_TRUE(a.page.Closing);
    size_t bAfter = 0, aAfter = 0;
    for (size_t i = before; i < queue.issued.size(); ++i)
        (queue.issued[i].Window == b.Handle() ? bAfter : aAfter)++;
    EXPECT_GE(bAfter, 8u);
    EXPECT_LE(aAfter, 2u);
    EXPECT_TRUE(queue.Busy());

    // A third window whose page read fails closes; B still goes on.
    PageTestHost c(queue);
    SimDepartment broken = sim;
    broken.PageStatus = 1;
    c.page.NewDepartment = false;
    c.page.OpenPage(boiler.get(), PageOf(boiler.get(), 10), 0);
    const size_t mark = queue.issued.size();
    for (int i = 0; i < 20; ++i) {
        PageTestHost::Pump();
        queue.Complete([&](const TestReadQueue::Item &it) {
            if (it.Window == c.Handle())
                return ErrorReply(Letters(it.Request).c_str(), 0);
            return it.Request.Data[2] == mixSim.Dept ? mixSim.Answer(it.Request) : sim.Answer(it.Request);
        });
    }
    EXPECT_TRUE(c.closed);
    size_t bLate = 0;
    for (size_t i = mark; i < queue.issued.size(); ++i)
        bLate += queue.issued[i].Window == b.Handle();
    EXPECT_GE(bLate, 15u);
}

TEST_F(TermPage, TwoTerminalsOnTheSessionsQueue)
{
    SessionReadQueue q;
    PageTestHost a(q), b(q);
    a.page.OpenPage(boiler.get(), PageOf(boiler.get(), 1), 0);
    b.page.OpenPage(mixer.get(), PageOf(mixer.get(), 3), 0);
    sim.PageStatus = 0; // A stops at its first page status
    for (int i = 0; i < 20; ++i) {
        PageTestHost::Pump();
        q.Complete([&](const TestReadQueue::Item &it) {
            return it.Request.Data[2] == mixSim.Dept ? mixSim.Answer(it.Request) : sim.Answer(it.Request);
        });
    }
    EXPECT_TRUE(a.page.Closing);
    size_t fromB = 0;
    for (const auto &it : q.issued)
        fromB += it.Window == b.Handle();
    EXPECT_GE(fromB, 18u);
    EXPECT_EQ(b.page.Rows.Lv1[0].Value, QStringLiteral("42.5"));
}

} // namespace

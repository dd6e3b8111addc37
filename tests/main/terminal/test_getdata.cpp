// The get-data walk against the controller simulator's reply table: every
// mode, the page list of a department with and without "GE", the saved page
// data it keeps, and replies that belong to another run.
#include "main/terminal/dirview.h"
#include "main/terminal/getdata.h"
#include "tests/main/terminal/simwalk.h"

#include <gtest/gtest.h>

using namespace cv;
using navtest::PageNr;
using navtest::SetPage;
using navtest::SimWalkHost;

namespace {

QStringList Keys(CTree *n)
{
    QStringList r;
    for (CTree *c = n ? n->FirstChild() : nullptr; c; c = n->NextChild(c))
        r << c->GetKey();
    return r;
}

QStringList Texts(const TDirView &v, TDirItem *n)
{
    QStringList r;
    for (int i = 0; i < v.ChildCount(n); ++i)
        r << v.Text(v.Child(n, i));
    return r;
}

const QString BoilerKey = QStringLiteral("01.00 - Boiler house");

// A terminal's tree with the boiler department selected, its department
// node in DeptTree, and saved page data that know two of its pages.
struct AllPagesFixture {
    CTree deptTree, pageData;
    CTree *boilerData = nullptr, *savedBoiler = nullptr;
    TPlainDirView view;
    TDirItem *boilerNode = nullptr;

    AllPagesFixture()
    {
        deptTree.SetLevel(-1);
        pageData.SetLevel(-1);
        boilerData = deptTree.AddChild(BoilerKey, {}, {}, {}, 0, QStringLiteral("BOILER"), -1);
        CTree *pumpData = deptTree.AddChild(QStringLiteral("02.00 - Pump"), {}, {}, {}, 0, {}, -1);
        savedBoiler = pageData.AddChild(BoilerKey, {}, {}, {}, 0, {}, -1);
        savedBoiler->AddChild(QStringLiteral("01 - Old title"), {}, {}, {}, 0, {}, 1);
        CTree *gone = savedBoiler->AddChild(QStringLiteral("11 - Heating circuit  2"), {}, {}, {}, 0, {}, 11);
        gone->AddChild({}, QStringLiteral("01 Flow temperature"), QStringLiteral("°C"), QStringLiteral("55.0"), 0, {},
                       -1);
        // Another department's page of the same number is left alone.
        pageData.AddChild(QStringLiteral("02.00 - Pump"), {}, {}, {}, 0, {}, -1)
            ->AddChild(QStringLiteral("11 - x"), {}, {}, {}, 0, {}, 11);
        boilerNode = view.AddChild(nullptr, BoilerKey, boilerData, 0, 0);
        view.AddChild(nullptr, QStringLiteral("02.00 - Pump"), pumpData, 0, 0);
        view.Select(boilerNode);
    }
};

class GetDataWalkTest : public ::testing::Test {
protected:
    void TearDown() override { FreeAfdList(); }
};

} // namespace

TEST_F(GetDataWalkTest, AllPagesBuildsTreeAndSavedData)
{
    // With "GE" one request serves the whole department; without it (an
    // older controller refuses "GE" with an even code) each page is asked
    // with "GR" for the rest of the run, and the next run tries "GE" again.
    // Factory mode shows the page whose entry carries the factory bit.
    struct Case {
        const char *name;
        bool ge;
        bool factory;
        QStringList requests;
        QStringList pages;
    };
    const QStringList common{QStringLiteral("00 - Status"), QStringLiteral("01 - Settings"),
                             QStringLiteral("10 - Heating circuit  1"), QStringLiteral("12 - Heating circuit"),
                             QStringLiteral("20 - Clock program")};
    const Case cases[] = {
        {"with GE", true, false, {QStringLiteral("GE 1.0")}, common},
        {"with GE in factory mode", true, true, {QStringLiteral("GE 1.0")},
         common + QStringList{QStringLiteral("90 - Service")}},
        {"GE refused",
         false,
         false,
         {QStringLiteral("GE 1.0"), QStringLiteral("GR 1.0 p1"), QStringLiteral("GR 1.0 p10"),
          QStringLiteral("GR 1.0 p11"), QStringLiteral("GR 1.0 p12"), QStringLiteral("GR 1.0 p20"),
          QStringLiteral("GR 1.0 p90")},
         common},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        navtest::LoadRing({{1, 0, "BOILER"}, {2, 0, "PUMP"}});
        TAfd *boiler = FindAfd(1, 0);
        ASSERT_TRUE(boiler);
        sim::Controller ctl;
        ctl.geSupported = c.ge;
        navtest::AllPages(ctl, 0x0001);
        SetPage(ctl, 1, 0, 10, 0x6001, 0, 0); // title and sub-title chosen
        SetPage(ctl, 1, 0, 11, 0x0000);       // inactive
        SetPage(ctl, 1, 0, 12, 0x4001, 7);    // title index past the end: the last title
        SetPage(ctl, 1, 0, 90, 0x0003);       // shown only in factory mode
        AllPagesFixture f;
        SimWalkHost host(ctl);
        host.factoryMode = c.factory;
        host.pageData = &f.pageData;

        EXPECT_EQ(host.Run(fmAllPages, boiler, PageNr(boiler, 10), &f.view), TGetDataWalk::Ok);
        EXPECT_EQ(host.SentTexts(), c.requests);
        EXPECT_EQ(host.title, QStringLiteral("Get All Pages"));
        EXPECT_EQ(host.title2, BoilerKey);
        EXPECT_EQ(host.progress, 7);
        EXPECT_EQ(host.progressMax, 7);
        EXPECT_EQ(host.walk.ResultAfd, boiler);

        // Tree nodes link to new page nodes of the department's data node.
        EXPECT_EQ(Texts(f.view, f.boilerNode), c.pages);
        EXPECT_EQ(Keys(f.boilerData), c.pages);
        for (int i = 0; i < f.view.ChildCount(f.boilerNode); ++i) {
            TDirItem *n = f.view.Child(f.boilerNode, i);
            ASSERT_TRUE(f.view.Data(n));
            EXPECT_EQ(f.view.Data(n)->GetParent(), f.boilerData);
            EXPECT_EQ(f.view.Data(n)->GetNumber(), c.pages[i].left(2).toInt());
            EXPECT_EQ(f.view.ImageIndex(n), 1);
            EXPECT_EQ(f.view.SelectedImageIndex(n), 2);
        }
        ASSERT_TRUE(host.walk.StartPageNode);
        EXPECT_EQ(f.view.Text(host.walk.StartPageNode), QStringLiteral("10 - Heating circuit  1"));

        // Saved data: the known page renamed, the inactive one removed with
        // its lines, the new ones in page order; the pump's page untouched.
        EXPECT_EQ(Keys(f.savedBoiler), c.pages);
        EXPECT_EQ(Keys(f.pageData.NextChild(f.savedBoiler)), QStringList{QStringLiteral("11 - x")});
        EXPECT_EQ(host.walk.HeldWalkReply().Length, 0);

        if (!c.ge) {
            // The next run asks "GE" first again.
            f.view.DeleteChildren(f.boilerNode);
            host.Run(fmAllPages, boiler, nullptr, &f.view);
            EXPECT_EQ(host.SentTexts().value(0), QStringLiteral("GE 1.0"));
        }
    }
}

TEST_F(GetDataWalkTest, AllPagesEdgeCases)
{
    navtest::LoadRing({{1, 0, "BOILER"}, {2, 0, "PUMP"}});
    TAfd *boiler = FindAfd(1, 0);
    TAfd *pump = FindAfd(2, 0);
    ASSERT_TRUE(boiler && pump);

    // An odd error code to "GE" asks "GE" again.
    {
        sim::Controller ctl, plain;
        navtest::AllPages(plain, 0x0001);
        int ge = 0;
        ctl.setHandler("GE", [&](const QByteArray &r) {
            return ++ge == 1 ? sim::Controller::errorReply(r, 0x01) : plain.answer(r);
        });
        AllPagesFixture f;
        SimWalkHost host(ctl);
        EXPECT_EQ(host.Run(fmAllPages, boiler, nullptr, &f.view), TGetDataWalk::Ok);
        EXPECT_EQ(host.SentTexts(), (QStringList{QStringLiteral("GE 1.0"), QStringLiteral("GE 1.0")}));
        EXPECT_EQ(f.view.ChildCount(f.boilerNode), 7);
        EXPECT_EQ(host.walk.StartPageNode, nullptr); // no start page given
    }
    // No active page: OK without page nodes and without a start page node.
    {
        sim::Controller ctl;
        navtest::AllPages(ctl, 0x0000);
        CTree deptTree;
        deptTree.SetLevel(-1);
        CTree *pumpData = deptTree.AddChild(QStringLiteral("02.00 - Pump"), {}, {}, {}, 0, {}, -1);
        TPlainDirView view;
        TDirItem *node = view.AddChild(nullptr, QStringLiteral("02.00 - Pump"), pumpData, 0, 0);
        view.Select(node);
        SimWalkHost host(ctl);
        EXPECT_EQ(host.Run(fmAllPages, pump, pump->Pages, &view), TGetDataWalk::Ok);
        EXPECT_EQ(view.ChildCount(node), 0);
        EXPECT_EQ(pumpData->FirstChild(), nullptr);
        EXPECT_EQ(host.walk.StartPageNode, nullptr);
    }
    // With one terminal window the department's old page nodes go first;
    // with several they stay (the caller has emptied them).
    for (int terminals : {1, 2}) {
        sim::Controller ctl;
        navtest::AllPages(ctl, 0x0000);
        SetPage(ctl, 2, 0, 0, 0x0001);
        TPlainDirView view;
        TDirItem *node = view.AddChild(nullptr, QStringLiteral("02.00 - Pump"), nullptr, 0, 0);
        view.AddChild(node, QStringLiteral("07 - Old"), nullptr, 1, 2);
        view.Select(node);
        SimWalkHost host(ctl);
        host.terminals = terminals;
        EXPECT_EQ(host.Run(fmAllPages, pump, nullptr, &view), TGetDataWalk::Ok);
        EXPECT_EQ(view.ChildCount(node), terminals == 1 ? 1 : 2) << terminals;
    }
}

TEST_F(GetDataWalkTest, EqualPages)
{
    // Boiler 1.0 and 1.1 share one description (same short name); pages 10,
    // 11 and 12 are equal pages. The pump between them has another name.
    struct Case {
        const char *name;
        bool forward;
        QList<int> active; // dept*1000 + sub*100 + page of the active equal pages
        int found;         // the same form; -1 Cancel
        QStringList requests;
    };
    const Case cases[] = {
        {"next in the department", true, {1011}, 1011, {QStringLiteral("GR 1.0 p11")}},
        {"next skips inactive", true, {1012}, 1012, {QStringLiteral("GR 1.0 p11"), QStringLiteral("GR 1.0 p12")}},
        {"next goes on in the department of the same name",
         true,
         {1110},
         1110,
         {QStringLiteral("GR 1.0 p11"), QStringLiteral("GR 1.0 p12"), QStringLiteral("GR 1.1 p10")}},
        {"back at the active start page",
         true,
         {1010},
         1010,
         {QStringLiteral("GR 1.0 p11"), QStringLiteral("GR 1.0 p12"), QStringLiteral("GR 1.1 p10"),
          QStringLiteral("GR 1.1 p11"), QStringLiteral("GR 1.1 p12"), QStringLiteral("GR 1.0 p10")}},
        {"back at an inactive start page", true, {}, -1,
         {QStringLiteral("GR 1.0 p11"), QStringLiteral("GR 1.0 p12"), QStringLiteral("GR 1.1 p10"),
          QStringLiteral("GR 1.1 p11"), QStringLiteral("GR 1.1 p12"), QStringLiteral("GR 1.0 p10")}},
        {"previous wraps into the department before", false, {1112}, 1112, {QStringLiteral("GR 1.1 p12")}},
    };
    navtest::LoadRing({{1, 0, "BOILER"}, {2, 0, "PUMP"}, {1, 1, "BOILER.2"}, {3, 0, "MIXER"}});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TAfd *boiler = FindAfd(1, 0);
        ASSERT_TRUE(boiler && FindAfd(1, 1));
        ASSERT_EQ(FindAfd(1, 1)->Pages, boiler->Pages);
        sim::Controller ctl;
        navtest::AllPages(ctl, 0x0000);
        for (int a : c.active)
            SetPage(ctl, a / 1000, a / 100 % 10, a % 100, 0x0001);
        SimWalkHost host(ctl);
        const auto o = host.Run(c.forward ? fmNextEqual : fmPrevEqual, boiler, PageNr(boiler, 10));
        EXPECT_EQ(host.SentTexts(), c.requests);
        EXPECT_EQ(host.progressMax, 6);
        if (c.found < 0) {
            EXPECT_EQ(o, TGetDataWalk::Cancel);
            continue;
        }
        ASSERT_EQ(o, TGetDataWalk::Ok);
        EXPECT_EQ(host.walk.ResultAfd, FindAfd(uint8_t(c.found / 1000), uint8_t(c.found / 100 % 10)));
        EXPECT_EQ(host.walk.ResultPage->PageNr, c.found % 100);
    }

    // An error reply to "GR" ends the walk with Cancel.
    navtest::LoadRing({{1, 0, "BOILER"}});
    sim::Controller ctl; // no page in its table: "GR" is refused with code 2
    SimWalkHost host(ctl);
    EXPECT_EQ(host.Run(fmNextEqual, FindAfd(1, 0), PageNr(FindAfd(1, 0), 10)), TGetDataWalk::Cancel);
    EXPECT_EQ(host.SentTexts(), QStringList{QStringLiteral("GR 1.0 p11")});
}

TEST_F(GetDataWalkTest, OtherModes)
{
    struct Case {
        const char *name;
        uint8_t mode;
        int startPage;
        QList<int> active; // dept*100 + page
        int found;         // dept*100 + page
        QStringList requests;
    };
    const Case cases[] = {
        {"next page", fmNextPage, 1, {111}, 111, {QStringLiteral("GR 1.0 p10"), QStringLiteral("GR 1.0 p11")}},
        {"previous page", fmPrevPage, 10, {101}, 101, {QStringLiteral("GR 1.0 p1")}},
        {"previous page is a fixed page", fmPrevPage, 1, {}, 100, {}},
        {"first page", fmFirstPage, 20, {}, 100, {}},
        {"next department", fmNextDept, 1, {303}, 303, {QStringLiteral("GR 2.0 p0"), QStringLiteral("GR 3.0 p3")}},
        {"previous department", fmPrevDept, 1, {303}, 303, {QStringLiteral("GR 3.0 p3")}},
    };
    navtest::LoadRing({{1, 0, "BOILER"}, {2, 0, "PUMP"}, {3, 0, "MIXER"}});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sim::Controller ctl;
        navtest::AllPages(ctl, 0x0000);
        for (int a : c.active)
            SetPage(ctl, a / 100, 0, a % 100, 0x0001);
        SimWalkHost host(ctl);
        TAfd *boiler = FindAfd(1, 0);
        ASSERT_EQ(host.Run(c.mode, boiler, PageNr(boiler, c.startPage)), TGetDataWalk::Ok);
        EXPECT_EQ(host.SentTexts(), c.requests);
        EXPECT_EQ(host.walk.ResultAfd, FindAfd(uint8_t(c.found / 100), 0));
        EXPECT_EQ(host.walk.ResultPage->PageNr, c.found % 100);
    }

    // All departments: the status value of each department that has a
    // status point; the mixer has none.
    sim::Controller ctl;
    ctl.setLine(1, 0, 0, 1, {});
    ctl.setLine(2, 0, 0, 1, {});
    SimWalkHost host(ctl);
    EXPECT_EQ(host.Run(fmAllDepts, nullptr, nullptr), TGetDataWalk::Ok);
    EXPECT_EQ(host.SentTexts(), (QStringList{QStringLiteral("RS 1.0"), QStringLiteral("RS 2.0")}));
    EXPECT_EQ(host.walk.FoundCount, 2);
    EXPECT_EQ(host.progressMax, 3);
    EXPECT_EQ(host.title, QStringLiteral("Get All Departments"));
}

TEST_F(GetDataWalkTest, RepliesOfAnotherRun)
{
    // The user cancels while a request is with the controller and starts
    // the next walk at once: the late reply of the first run is refused and
    // the new run goes on to its own result.
    navtest::LoadRing({{1, 0, "BOILER"}});
    TAfd *boiler = FindAfd(1, 0);
    sim::Controller ctl;
    navtest::AllPages(ctl, 0x0000);
    SetPage(ctl, 1, 0, 11, 0x0001);
    SimWalkHost host(ctl);
    host.holdReplies = true;
    EXPECT_EQ(host.Run(fmNextEqual, boiler, PageNr(boiler, 10)), TGetDataWalk::Wait);
    ASSERT_EQ(host.held.size(), 1u);
    const uint16_t oldRun = host.walk.RunId;
    host.walk.Abort();
    // Arriving while no run goes on, it changes nothing either.
    EXPECT_EQ(host.walk.WalkReply(oldRun, host.held.front().reply), TGetDataWalk::Ignored);

    host.holdReplies = false;
    host.walk.FetchMode = fmNextEqual;
    host.walk.ResultAfd = boiler;
    host.walk.ResultPage = PageNr(boiler, 10);
    host.walk.Start();
    ASSERT_NE(host.walk.RunId, oldRun);
    host.queue.push_front(host.held.front()); // the old reply comes first
    host.outcomes.clear();
    EXPECT_EQ(host.Pump(), TGetDataWalk::Ok);
    ASSERT_FALSE(host.outcomes.isEmpty());
    EXPECT_EQ(host.outcomes.front(), TGetDataWalk::Ignored);
    EXPECT_EQ(host.walk.ResultPage->PageNr, 11);
    // Once the run has ended, its own replies are no longer taken either.
    EXPECT_EQ(host.walk.WalkReply(host.walk.RunId, nullptr), TGetDataWalk::Ignored);
}

TEST(FindNodeBelow, SearchesInsideTheStartNode)
{
    CTree root;
    root.SetLevel(-1);
    CTree *a = root.AddChild(QStringLiteral("01.00 - A"), {}, {}, {}, 0, {}, -1);
    CTree *b = root.AddChild(QStringLiteral("02.00 - B"), {}, {}, {}, 0, {}, -1);
    a->AddChild(QStringLiteral("03 - P"), {}, {}, {}, 0, {}, 3);
    CTree *bp = b->AddChild(QStringLiteral("03 - P"), {}, {}, {}, 0, {}, 3);
    EXPECT_EQ(FindNodeBelow(&root, QStringLiteral("02.00 - B"), QStringLiteral("-1"), -1), b);
    EXPECT_EQ(FindNodeBelow(&root, QString(), QStringLiteral("02.00 - B"), 3), bp);
    EXPECT_EQ(FindNodeBelow(&root, QStringLiteral("03 - P"), QStringLiteral("02.00 - B"), -1), bp);
    EXPECT_EQ(FindNodeBelow(&root, QString(), QStringLiteral("02.00 - B"), 4), nullptr);
    EXPECT_EQ(FindNodeBelow(&root, QStringLiteral("02.00 - B"), QStringLiteral("02.00 - B"), -1), nullptr);
}

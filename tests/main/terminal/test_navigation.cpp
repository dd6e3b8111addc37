// The department tree and page navigation of terminal windows, the reload
// and the saved page lines, against the controller simulator: windows
// without widgets (navfixture.h) whose page reads and get-data walks are
// answered by the simulator's reply table.
#include "tests/main/terminal/navfixture.h"

#include <gtest/gtest.h>

using namespace cv;
using navtest::NavTerminal;
using navtest::NavWorld;
using navtest::PageNr;

namespace {

const QString Boiler = QStringLiteral("01.00 - Boiler house");
const QString Pump = QStringLiteral("02.00 - Pump station");
const QString Mixer = QStringLiteral("03.00 - Mixing valve");
const QStringList BoilerPages{QStringLiteral("00 - Status"),          QStringLiteral("01 - Settings"),
                              QStringLiteral("10 - Heating circuit"), QStringLiteral("11 - Heating circuit"),
                              QStringLiteral("12 - Heating circuit"), QStringLiteral("20 - Clock program"),
                              QStringLiteral("90 - Service")};

QStringList Keys(CTree *n)
{
    QStringList r;
    for (CTree *c = n ? n->FirstChild() : nullptr; c; c = n->NextChild(c))
        r << c->GetKey();
    return r;
}

CTree *Saved(NavWorld &w, const QString &dept, const QString &page = {})
{
    CTree *d = FindNodeByKey(&w.pageData, dept, QStringLiteral("-1"), false);
    return page.isEmpty() || !d ? d : FindNodeByKey(&w.pageData, page, dept, false);
}

int PageShown(const NavTerminal &t) { return t.page.CurPage ? t.page.CurPage->PageNr : -1; }

// Reads until every line of the page shown has been rendered once.
void ReadPage(NavWorld &w) { w.PumpReads(64); }

} // namespace

TEST(TerminalNavigation, DepartmentClicksFetchOpenAndKeepSavedLines)
{
    NavWorld w({{1, 0, "BOILER"}, {2, 0, "PUMP"}, {3, 0, "MIXER"}});
    NavTerminal t(w);
    t.AddDepartments({Boiler, Pump, Mixer});

    // The first click on a department without pages reads its page list
    // and opens its first page.
    t.Click(Boiler);
    EXPECT_EQ(t.editorCommitted, 1);
    EXPECT_EQ(w.lastMode, fmAllPages);
    EXPECT_EQ(t.Children(Boiler), BoilerPages);
    EXPECT_EQ(Keys(Saved(w, Boiler)), BoilerPages);
    EXPECT_EQ(t.SelectedText(), QStringLiteral("00 - Status"));
    EXPECT_EQ(t.page.CurAfd, FindAfd(1, 0));
    EXPECT_EQ(PageShown(t), 0);
    EXPECT_EQ(t.page.SelNodeText, QStringLiteral("00 - Status"));
    EXPECT_EQ(t.page.SelDeptText, Boiler);
    EXPECT_TRUE(t.page.NewDepartment);

    ReadPage(w);
    EXPECT_EQ(t.caption, QStringLiteral("DEP: 01.00 <Boiler house>   PAGE: 00 <Status>"));
    ASSERT_FALSE(t.page.Rows.Lv1.empty());
    const QString firstCaption = t.page.Rows.Lv1[0].Caption;
    EXPECT_TRUE(firstCaption.startsWith(QStringLiteral("01 Operating state")));

    // Clicking the page shown does nothing.
    const uint16_t run = t.page.RunId;
    t.Click(QStringLiteral("00 - Status"));
    EXPECT_EQ(t.page.RunId, run);

    // Moving on stores the lines of the page left behind.
    CTree *status = Saved(w, Boiler, QStringLiteral("00 - Status"));
    status->ClearChildren(); // what the renders saved so far goes first
    t.Click(QStringLiteral("01 - Settings"));
    EXPECT_EQ(PageShown(t), 1);
    ASSERT_TRUE(status->FirstChild());
    EXPECT_EQ(status->FirstChild()->GetName(), firstCaption);
    EXPECT_EQ(status->FirstChild()->GetNumber(), -1);
    EXPECT_EQ(t.page.SelNodeText, QStringLiteral("01 - Settings"));
    EXPECT_FALSE(t.page.HasSavedLines);

    // Coming back shows the saved lines before the live read.
    t.Click(QStringLiteral("00 - Status"));
    EXPECT_TRUE(t.page.HasSavedLines);
    EXPECT_EQ(t.page.Rows.Lv1[0].Caption, firstCaption);
    EXPECT_TRUE(t.page.Rows.Lv1[0].Info.Saved);

    // Another department, then back: the boiler's pages are still there and
    // its first known page is recorded as shown.
    const int runs = w.getDataRuns;
    t.Click(Pump);
    EXPECT_EQ(t.Children(Pump), QStringList{QStringLiteral("00 - Pump")});
    EXPECT_EQ(t.page.CurAfd, FindAfd(2, 0));
    t.Click(Boiler);
    EXPECT_EQ(w.getDataRuns, runs + 1);
    EXPECT_EQ(t.page.CurAfd, FindAfd(1, 0));
    EXPECT_EQ(PageShown(t), 0);
    EXPECT_EQ(t.page.SelNodeText, QStringLiteral("00 - Status"));
}

TEST(TerminalNavigation, PageAndDepartmentCommandsWrapAround)
{
    NavWorld w({{1, 0, "BOILER"}, {2, 0, "PUMP"}, {3, 0, "MIXER"}});
    NavTerminal t(w);
    t.AddDepartments({Boiler, Pump, Mixer});
    t.Click(Boiler);

    t.nav.SBPageUpClick(); // previous page on the first page: the last page
    EXPECT_EQ(t.SelectedText(), QStringLiteral("90 - Service"));
    EXPECT_EQ(PageShown(t), 90);
    t.nav.SBPageDownClick(); // next page on the last page: the first page
    EXPECT_EQ(PageShown(t), 0);
    t.nav.SBPageDownClick();
    EXPECT_EQ(PageShown(t), 1);
    EXPECT_GE(t.editorHidden, 3); // every command hides the value editor

    // With a department node selected, the page commands do nothing.
    t.view.Select(t.Node(Boiler));
    const uint16_t run = t.page.RunId;
    t.nav.SBPageDownClick();
    t.nav.SBPageUpClick();
    EXPECT_EQ(t.page.RunId, run);

    t.nav.SBDepUpClick(); // previous department on the first: the last one
    EXPECT_EQ(t.page.CurAfd, FindAfd(3, 0));
    EXPECT_EQ(t.SelectedText(), QStringLiteral("03 - Valve"));
    t.nav.SBDepDownClick(); // next department on the last: the first node
    EXPECT_EQ(t.page.CurAfd, FindAfd(1, 0));
    t.nav.SBDepDownClick();
    EXPECT_EQ(t.page.CurAfd, FindAfd(2, 0));
    t.nav.SBDepUpClick();
    EXPECT_EQ(t.page.CurAfd, FindAfd(1, 0));
}

TEST(TerminalNavigation, EqualPageInAnotherDepartmentKeepsTheRow)
{
    const QString Boiler2 = QStringLiteral("01.01 - Boiler house");
    NavWorld w({{1, 0, "BOILER"}, {2, 0, "PUMP"}, {1, 1, "BOILER.2"}});
    for (int p : {11, 12})
        navtest::SetPage(w.ctl, 1, 0, p, 0x0000);
    NavTerminal t(w);
    t.AddDepartments({Boiler, Pump, Boiler2});
    t.Click(Boiler);
    t.Click(QStringLiteral("10 - Heating circuit"));
    ReadPage(w);
    t.page.Rows.Select(2);

    t.nav.acNextEqualExecute();
    EXPECT_EQ(t.page.CurAfd, FindAfd(1, 1));
    EXPECT_EQ(PageShown(t), 10);
    EXPECT_EQ(t.SelectedText(), QStringLiteral("10 - Heating circuit"));
    EXPECT_EQ(t.view.Parent(t.view.Selected()), t.Node(Boiler2));
    EXPECT_EQ(t.page.SelDeptText, Boiler2);
    EXPECT_EQ(t.page.Rows.RowToSelect, 3);
    ReadPage(w); // the row is selected once the list has grown to it
    EXPECT_EQ(t.page.Rows.Lv2Selected, 2);
    EXPECT_EQ(t.nav.TargetPage, nullptr);
    EXPECT_FALSE(EqualPageMarker);

    // Back again: the previous equal page is the boiler's page 10.
    t.nav.acPrevEqualExecute();
    EXPECT_EQ(t.page.CurAfd, FindAfd(1, 0));
    EXPECT_EQ(PageShown(t), 10);

    // A walk that finds nothing changes nothing.
    for (int sub : {0, 1})
        for (int p : {10, 11, 12})
            navtest::SetPage(w.ctl, 1, sub, p, 0x0000);
    const uint16_t run = t.page.RunId;
    t.nav.acNextEqualExecute();
    EXPECT_EQ(t.page.RunId, run);
    EXPECT_EQ(t.page.CurAfd, FindAfd(1, 0));
}

// An equal page that has no node in its department's list (inactive when
// the list was read) is shown, but its lines are never stored under
// another page's node, neither by its renders nor when it is left.
TEST(TerminalNavigation, EqualPageWithoutANodeStoresNoLinesElsewhere)
{
    const QString Boiler2 = QStringLiteral("01.01 - Boiler house");
    const QString Heating = QStringLiteral("10 - Heating circuit");
    NavWorld w({{1, 0, "BOILER"}, {2, 0, "PUMP"}, {1, 1, "BOILER.2"}});
    NavTerminal t(w);
    t.AddDepartments({Boiler, Pump, Boiler2});
    navtest::SetPage(w.ctl, 1, 1, 10, 0x0000);
    for (int p : {11, 12})
        navtest::SetPage(w.ctl, 1, 0, p, 0x0000);
    t.Click(Boiler2);
    ReadPage(w);
    ASSERT_FALSE(t.Children(Boiler2).contains(Heating));
    t.Click(Boiler);
    t.Click(Heating);
    ReadPage(w);
    auto names = [](CTree *n) {
        QStringList r;
        for (CTree *c = n ? n->FirstChild() : nullptr; c; c = n->NextChild(c))
            r << c->GetName() + u'=' + c->GetValue();
        return r;
    };
    const QString first = t.Children(Boiler2).value(0);
    const QStringList firstBefore = names(Saved(w, Boiler2, first));
    ASSERT_FALSE(firstBefore.isEmpty());

    navtest::SetPage(w.ctl, 1, 1, 10, 0x0001);
    t.nav.acNextEqualExecute();
    ASSERT_EQ(t.page.CurAfd, FindAfd(1, 1));
    ASSERT_EQ(PageShown(t), 10);
    // What the boiler's heating page holds from now on is not touched.
    CTree *heating = Saved(w, Boiler, Heating);
    heating->ClearChildren();
    heating->AddChild({}, QStringLiteral("01 Kept"), {}, QStringLiteral("1.0"), 0, {}, -1);
    ReadPage(w);
    t.Click(Pump);
    EXPECT_EQ(names(heating), QStringList{QStringLiteral("01 Kept=1.0")});
    EXPECT_EQ(names(Saved(w, Boiler2, first)), firstBefore);
}

TEST(TerminalNavigation, CancelledFetchThenSavedPages)
{
    NavWorld w({{1, 0, "BOILER"}, {2, 0, "PUMP"}});
    NavTerminal t(w);
    t.AddDepartments({Boiler, Pump});
    t.Click(Pump);
    ASSERT_EQ(t.page.CurAfd, FindAfd(2, 0));

    // A cancelled fetch leaves the department without pages; nothing opens.
    w.cancelGetData = true;
    t.Click(Boiler);
    EXPECT_TRUE(t.nav.FetchCancelled);
    EXPECT_TRUE(t.Children(Boiler).isEmpty());
    EXPECT_EQ(t.page.CurAfd, FindAfd(2, 0));
    EXPECT_FALSE(t.page.TreeBusy);

    // With pages saved by an earlier session, the next click rebuilds them
    // from the saved data without asking the controller.
    CTree *saved = Saved(w, Boiler);
    saved->AddChild(QStringLiteral("01 - Settings"), {}, {}, {}, 0, {}, 1)
        ->AddChild({}, QStringLiteral("02 Hysteresis"), QStringLiteral("K"), QStringLiteral("5.0"), 0, {}, -1);
    saved->AddChild(QStringLiteral("20 - Clock program"), {}, {}, {}, 0, {}, 20);
    const int runs = w.getDataRuns;
    t.Click(Boiler);
    EXPECT_EQ(w.getDataRuns, runs);
    EXPECT_EQ(t.Children(Boiler), (QStringList{QStringLiteral("01 - Settings"), QStringLiteral("20 - Clock program")}));
    EXPECT_EQ(t.view.Data(t.Node(QStringLiteral("01 - Settings"))), saved->FirstChild());
    EXPECT_EQ(t.page.CurAfd, FindAfd(1, 0));
    EXPECT_EQ(PageShown(t), 1);
    EXPECT_TRUE(t.page.HasSavedLines);
    EXPECT_EQ(t.page.Rows.Lv1.at(1).Caption, QStringLiteral("02 Hysteresis"));
    // The page opened is the one recorded as shown: its lines go back
    // under the boiler's page, not under the pump's page left before.
    EXPECT_EQ(t.page.SelNodeText, QStringLiteral("01 - Settings"));
    EXPECT_EQ(t.page.SelDeptText, Boiler);
}

TEST(TerminalNavigation, ReloadRefreshesTheOtherWindowsOfTheDepartment)
{
    NavWorld w({{1, 0, "BOILER"}, {2, 0, "PUMP"}});
    NavTerminal a(w), b(w), c(w);
    for (NavTerminal *t : {&a, &b, &c})
        t->AddDepartments({Boiler, Pump});
    a.Click(Boiler);
    a.Click(QStringLiteral("20 - Clock program"));
    b.Click(Boiler);
    b.Click(QStringLiteral("10 - Heating circuit"));
    c.Click(Pump);
    ReadPage(w);

    // Page 11 went inactive, page 10 keeps its place.
    navtest::SetPage(w.ctl, 1, 0, 11, 0x0000);
    TDirItem *bOld = b.view.Selected();
    const uint16_t bRun = b.page.RunId, cRun = c.page.RunId;
    a.nav.TntSpeedButton1Click();

    QStringList fresh = BoilerPages;
    fresh.removeAll(QStringLiteral("11 - Heating circuit"));
    EXPECT_EQ(a.Children(Boiler), fresh);
    EXPECT_EQ(a.SelectedText(), QStringLiteral("20 - Clock program")); // the page shown is the start page
    EXPECT_EQ(PageShown(a), 20);
    EXPECT_EQ(Keys(Saved(w, Boiler)), fresh);

    EXPECT_EQ(b.Children(Boiler), fresh);
    EXPECT_NE(b.view.Selected(), bOld);
    EXPECT_EQ(b.SelectedText(), QStringLiteral("10 - Heating circuit"));
    EXPECT_EQ(b.view.Data(b.view.Selected()), a.view.Data(a.Node(QStringLiteral("10 - Heating circuit"))));
    EXPECT_NE(b.page.RunId, bRun); // its page opened again
    EXPECT_EQ(PageShown(b), 10);
    EXPECT_FALSE(b.page.Suspended);
    EXPECT_EQ(c.page.RunId, cRun); // another department: untouched
    EXPECT_FALSE(a.page.Suspended);

    // A reload after a write: every window takes replies again afterwards,
    // and a window of another department, which refused its replies since
    // the write and went silent, reads its page again.
    a.SuspendOtherTerminals();
    w.PumpReads(8);
    EXPECT_TRUE(std::none_of(w.reads.begin(), w.reads.end(), [&](const auto &r) { return r.window == &c; }));
    const uint16_t cSilent = c.page.RunId;
    a.nav.ReloadDepartment(true, nullptr, true, nullptr);
    for (NavTerminal *t : {&a, &b, &c})
        EXPECT_FALSE(t->page.Suspended);
    EXPECT_NE(c.page.RunId, cSilent);
    EXPECT_EQ(c.page.CurAfd, FindAfd(2, 0));
    EXPECT_TRUE(c.page.HasSavedLines);
    EXPECT_TRUE(std::any_of(w.reads.begin(), w.reads.end(), [&](const auto &r) { return r.window == &c; }));

    // With the department node itself selected the walk has no start page;
    // the department's first page is selected afterwards.
    a.view.Select(a.Node(Boiler));
    a.nav.ReloadDepartment(true, nullptr, false, nullptr);
    EXPECT_EQ(w.walker.walk.StartPageNode, nullptr);
    EXPECT_EQ(a.SelectedText(), QStringLiteral("00 - Status"));
    EXPECT_EQ(PageShown(a), 0);

    // A cancelled reload leaves the department without pages.
    w.cancelGetData = true;
    a.nav.TntSpeedButton1Click();
    EXPECT_TRUE(a.Children(Boiler).isEmpty());
    EXPECT_TRUE(a.nav.FetchCancelled);
    EXPECT_EQ(a.view.Data(a.Node(Boiler))->FirstChild(), nullptr);
}

// A title update that finds the department without pages (the reload after a
// write was cancelled, and the page is read on) reads them once the reply
// that brought the titles has been handled; meanwhile the page read waits,
// and afterwards it goes on with one request. A page opened before the walk
// could run reads its own titles instead.
TEST(TerminalNavigation, ATitleUpdateReadsMissingPagesOnceItsReplyIsHandled)
{
    NavWorld w({{1, 0, "BOILER"}});
    NavTerminal t(w);
    t.AddDepartments({Boiler});
    t.Click(Boiler);
    ReadPage(w);
    auto cancelledReloadThenTitles = [&] {
        w.cancelGetData = true;
        t.nav.ReloadDepartment(true, nullptr, true, nullptr);
        w.cancelGetData = false;
        ASSERT_TRUE(t.Children(Boiler).isEmpty());
        for (int i = 0; i < 32 && w.afterReply.empty(); ++i)
            w.PumpReads(1, false);
        ASSERT_FALSE(w.afterReply.empty());
        EXPECT_TRUE(w.reads.empty());
    };

    cancelledReloadThenTitles();
    const int runs = w.getDataRuns;
    w.RunAfterReply();
    EXPECT_EQ(w.getDataRuns, runs + 1);
    EXPECT_EQ(t.Children(Boiler), BoilerPages);
    EXPECT_EQ(w.reads.size(), 1u);
    EXPECT_FALSE(t.page.Suspended);

    cancelledReloadThenTitles();
    const int cancelled = w.getDataRuns;
    t.Click(Boiler); // rebuilt from the saved pages, its first page opened
    ASSERT_EQ(t.Children(Boiler), BoilerPages);
    w.RunAfterReply();
    EXPECT_EQ(w.reads.size(), 1u);
    ReadPage(w);
    EXPECT_EQ(w.getDataRuns, cancelled);
}

// A window's page nodes may stand for department tree nodes that another
// window's reload made; when that window's next reload is cancelled those
// nodes are gone, and a click in the first window reads the department
// anew instead of reading freed nodes (the sanitizer build catches the old
// fault).
TEST(TerminalNavigation, CancelledReloadInOneWindowLeavesNoDanglingNodesInAnother)
{
    const QString Clock = QStringLiteral("20 - Clock program");
    NavWorld w({{1, 0, "BOILER"}, {2, 0, "PUMP"}});
    NavTerminal a(w), b(w);
    for (NavTerminal *t : {&a, &b})
        t->AddDepartments({Boiler, Pump});
    auto links = [&b] {
        int linked = 0;
        TDirItem *d = b.Node(Boiler);
        for (int i = 0; d && i < b.view.ChildCount(d); ++i)
            linked += b.view.Data(b.view.Child(d, i)) != nullptr;
        return linked;
    };
    a.Click(Boiler);
    b.Click(Boiler);
    b.Click(QStringLiteral("10 - Heating circuit"));
    a.nav.TntSpeedButton1Click();
    ASSERT_EQ(b.view.Data(b.view.Selected()), a.view.Data(a.Node(QStringLiteral("10 - Heating circuit"))));
    ASSERT_EQ(links(), BoilerPages.size());

    w.cancelGetData = true;
    a.nav.TntSpeedButton1Click();
    ASSERT_TRUE(a.Children(Boiler).isEmpty());
    EXPECT_EQ(b.Children(Boiler), BoilerPages); // still listed, no longer linked
    EXPECT_EQ(links(), 0);

    w.cancelGetData = false;
    const int runs = w.getDataRuns;
    b.Click(Clock);
    EXPECT_EQ(w.getDataRuns, runs + 1);
    EXPECT_EQ(b.Children(Boiler), BoilerPages);
    EXPECT_EQ(links(), BoilerPages.size());
    EXPECT_EQ(PageShown(b), 20);
    EXPECT_EQ(b.SelectedText(), Clock);
}

TEST(TerminalNavigation, NamesFromTheControllerRetitleNodesAndSavedKeys)
{
    const QString opened = QStringLiteral("01.00 - BOILER");
    NavWorld w({{1, 0, "BOILER"}});
    NavTerminal t(w);
    t.AddDepartments({opened});
    CTree *savedDept = Saved(w, opened);
    t.Click(opened);
    ReadPage(w);
    // The status value 0 names the department "Boiler house": the node, the
    // saved department and the department's data node take the new text
    // together, and the page shown keeps its saved lines under it.
    EXPECT_EQ(t.view.Text(t.view.Top(0)), Boiler);
    EXPECT_EQ(savedDept->GetKey(), Boiler);
    EXPECT_EQ(t.view.Data(t.view.Top(0))->GetKey(), Boiler);
    EXPECT_EQ(t.page.SelDeptText, Boiler);
    EXPECT_EQ(t.caption, QStringLiteral("DEP: 01.00 <Boiler house>   PAGE: 00 <Status>"));

    // An alarm: the status value 1 picks the second name.
    sim::Controller::Line status = w.ctl.lines.value(sim::Controller::lineKey(1, 0, 0, 1));
    status.value = 1;
    status.decimals = 0;
    w.ctl.setLine(1, 0, 0, 1, status);
    ReadPage(w);
    const QString alarm = QStringLiteral("01.00 - Boiler house - ALARM");
    EXPECT_EQ(t.view.Text(t.view.Top(0)), alarm);
    EXPECT_EQ(savedDept->GetKey(), alarm);
    EXPECT_EQ(t.page.SelDeptText, alarm);
    EXPECT_EQ(t.caption, QStringLiteral("DEP: 01.00 <Boiler house - ALARM>   PAGE: 00 <Status>"));

    // A sub-title the controller chooses renames the page node and its
    // saved key; the page shown keeps its saved lines under the new key.
    t.Click(QStringLiteral("10 - Heating circuit"));
    navtest::SetPage(w.ctl, 1, 0, 10, 0x6001, 0, 0);
    ReadPage(w);
    const QString circuit1 = QStringLiteral("10 - Heating circuit  1");
    EXPECT_EQ(t.SelectedText(), circuit1);
    EXPECT_EQ(t.page.SelNodeText, circuit1);
    EXPECT_TRUE(FindNodeByKey(&w.pageData, circuit1, alarm, false));
    EXPECT_FALSE(FindNodeByKey(&w.pageData, QStringLiteral("10 - Heating circuit"), alarm, false));
    EXPECT_EQ(t.caption, QStringLiteral("DEP: 01.00 <Boiler house - ALARM>   PAGE: 10 <Heating circuit  1>"));
}

TEST(TerminalNavigation, RestoredWindows)
{
    NavWorld w({{1, 0, "BOILER"}, {2, 0, "PUMP"}});
    CTree *saved = w.pageData.AddChild(Boiler, {}, {}, {}, 0, {}, -1);
    CTree *page1 = saved->AddChild(QStringLiteral("01 - Settings"), {}, {}, {}, 0, {}, 1);
    page1->AddChild({}, QStringLiteral("01 Flow set point"), QStringLiteral("°C"), QStringLiteral("60.0"), 0, {}, -1);
    page1->AddChild({}, QStringLiteral("02 Hysteresis"), QStringLiteral("K"), QStringLiteral("5.0"), 2, {}, -1);
    saved->AddChild(QStringLiteral("20 - Clock program"), {}, {}, {}, 0, {}, 20);

    // Shown without the controller: saved lines in their rows, the caption
    // from the node texts.
    {
        NavTerminal t(w);
        TDirItem *dept = t.view.AddChild(nullptr, Boiler, saved, 0, 0);
        TDirItem *pageNode = t.view.AddChild(dept, QStringLiteral("01 - Settings"), page1, 1, 2);
        t.nav.DirViewChange(dept);
        EXPECT_EQ(t.view.Selected(), pageNode);
        t.nav.DirViewChange(pageNode);
        ASSERT_EQ(t.page.Rows.Lv2.size(), 3u);
        EXPECT_EQ(t.page.Rows.Lv2[0].Caption, QStringLiteral("01 Flow set point"));
        EXPECT_EQ(t.page.Rows.Lv2[1].Caption, QString());
        EXPECT_EQ(t.page.Rows.Lv2[2].Value, QStringLiteral("5.0"));
        EXPECT_EQ(t.page.Rows.Lv2Selected, 0);
        EXPECT_EQ(t.caption, QStringLiteral("DEP: 01.00 <Boiler house>   PAGE: 01 <Settings>"));
    }
    // Reloaded for its department and page: from the saved pages when
    // there are some, else read from the controller.
    {
        NavTerminal t(w);
        t.AddDepartments({Boiler, Pump});
        const int runs = w.getDataRuns;
        t.nav.ReloadDepartment(false, FindAfd(1, 0), false, PageNr(FindAfd(1, 0), 20));
        EXPECT_EQ(w.getDataRuns, runs);
        EXPECT_EQ(t.Children(Boiler), (QStringList{QStringLiteral("01 - Settings"), QStringLiteral("20 - Clock program")}));
        EXPECT_EQ(t.SelectedText(), QStringLiteral("20 - Clock program"));
        EXPECT_EQ(PageShown(t), 20);

        t.nav.ReloadDepartment(false, FindAfd(2, 0), false, PageNr(FindAfd(2, 0), 0));
        EXPECT_EQ(w.getDataRuns, runs + 1);
        EXPECT_EQ(t.page.CurAfd, FindAfd(2, 0));
        EXPECT_EQ(t.SelectedText(), QStringLiteral("00 - Pump"));
        EXPECT_FALSE(t.closed);
    }
    // A department the tree does not hold closes the window.
    {
        NavTerminal t(w);
        t.AddDepartments({Pump});
        t.nav.ReloadDepartment(false, FindAfd(1, 0), false, PageNr(FindAfd(1, 0), 1));
        EXPECT_TRUE(t.closed);
    }
}

TEST(TerminalNavigation, TreeEvents)
{
    NavWorld w({{1, 0, "BOILER"}, {2, 0, "PUMP"}});
    NavTerminal t(w);
    t.AddDepartments({Boiler, Pump});
    t.Click(Boiler);
    TDirItem *boiler = t.Node(Boiler), *pump = t.Node(Pump);

    // Only one department is expanded at a time.
    t.view.Expand(boiler);
    t.nav.DirViewExpanding(pump);
    t.view.Expand(pump);
    EXPECT_FALSE(t.view.Expanded(boiler));

    // Collapsing a selected department and expanding it again selects its
    // first page.
    t.view.Select(boiler);
    t.nav.DirViewCollapsed(boiler);
    t.nav.DirViewExpanded(boiler);
    EXPECT_EQ(t.SelectedText(), QStringLiteral("00 - Status"));

    // Keys that move the selection count as a click once released; Up on a
    // department collapses it.
    t.view.Select(t.Node(QStringLiteral("01 - Settings")));
    EXPECT_TRUE(t.nav.DirViewKeyUp(Qt::Key_Down));
    EXPECT_EQ(PageShown(t), 1);
    EXPECT_FALSE(t.nav.DirViewKeyUp(Qt::Key_F2));
    t.view.Select(boiler);
    t.view.Expand(boiler);
    EXPECT_TRUE(t.nav.DirViewKeyUp(Qt::Key_Up));
    EXPECT_FALSE(t.view.Expanded(boiler));
}

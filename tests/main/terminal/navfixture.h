/*
 * A window's read request is copied into the world's queue, and PumpReads later has the simulator
 * answer it, converts the answer and gives it to the page that asked. Steps handed over through
 * AfterReply wait in a second queue and run between replies. RunGetData, by contrast, finishes its
 * whole walk before it returns. Descriptions live in one program-wide ring, which the world fills
 * when built and frees when destroyed, so build the world before its windows and let it outlive
 * them.
 */
#pragma once
// Terminal windows without widgets for the navigation tests: each has its
// page (TTerminalPage), its department tree in memory and its navigation;
// they share the saved page data, the department tree of the main window,
// one get-data walk and a data-read queue, all answered by the controller
// simulator through the program's reply conversion.

#include "main/terminal/dirview.h"
#include "main/terminal/navigation.h"
#include "main/terminal/termformat.h"
#include "main/terminal/termpage.h"
#include "tests/main/terminal/simwalk.h"
#include "tools/ctrlsim/adfpages.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace navtest {

// Declared ahead because NavTerminal keeps a reference to it; the members that reach into the
// world are defined inline after both classes.
class NavWorld;

class NavTerminal : public TTerminalPageHost, public TNavHost {
public:
    explicit NavTerminal(NavWorld &world);
    ~NavTerminal() override;

    // TTerminalPageHost
    void SubmitRead(cv::CVTxString &request, cv::TTranslateOptions options, uint16_t runId) override;
    void CancelReads() override;
    void SubmitWrite(cv::CVTxString &request, cv::TTranslateOptions, uint16_t runId) override
    {
        // Writes get no reply here: the bytes are copied with their run id, and a test that wants
        // an answer has to give it to the page itself.
        writes.push_back({QByteArray(reinterpret_cast<const char *>(request.Data), request.Length), runId});
    }
    int PageAccess(cv::TTranslateOptions o) override;
    bool FactoryMode() override { return false; }
    void SetCaption(const QString &c) override { caption = c; }
    void UpdateTitles(int statusIndex) override { nav.UpdateTitles(statusIndex); }
    TRenderContext RenderContext() override
    {
        TRenderContext ctx;
        // Each QString code unit counts as one wide, so "12.5" measures 4 and layouts do not
        // depend on a font.
        ctx.Width = [](const QString &s) { return int(s.size()); };
        return ctx;
    }
    void RowsChanged() override { ++rowsChanged; }
    CTree *PageDataTree() override;
    void CloseWindow() override { closed = true; }
    void StartInactiveTimer() override {}
    void StartReloadTimer() override { ++reloadTimer; }
    void StartUnlistedTimer(int) override {}
    void SuspendOtherTerminals() override;

    // TNavHost
    bool RunGetData(uint8_t mode, TAfd *&afd, TPagE *&page, TDirItem *&startPageNode) override;
    std::vector<TTerminalNav *> OtherTerminals() override;
    QString Caption() override { return caption; }
    void HideEditor() override { ++editorHidden; }
    void CommitEditor() override { ++editorCommitted; }
    bool NotesShown() override { return false; }
    void AfterReply(std::function<void()> step) override;

    // The department nodes as the open-window dialog makes them.
    void AddDepartments(const QStringList &texts);
    // Gives the first node in the view's order with exactly this text, or null when there is none.
    TDirItem *Node(const QString &text) const;
    QStringList Children(const QString &deptText) const;
    QString SelectedText() const { return view.Text(view.Selected()); }
    // Selects a node by its text and clicks it as the user does.
    void Click(const QString &text)
    {
        // DirViewClick is given no node, so the selection has to be set before it.
        view.Select(Node(text));
        nav.DirViewClick(true);
    }

    NavWorld &world;
    TTerminalPage page{*this};
    TPlainDirView view;
    // Declared after page and view, because it is constructed with references to both.
    TTerminalNav nav{page, view, *this};
    QString caption;
    int rowsChanged = 0, reloadTimer = 0, editorHidden = 0, editorCommitted = 0;
    bool closed = false;
    struct Write {
        QByteArray request;
        uint16_t runId;
    };
    std::vector<Write> writes;
};

class NavWorld {
public:
    struct Read {
        NavTerminal *window = nullptr;
        cv::CVTxString request;
        cv::TTranslateOptions options;
        uint16_t runId = 0;
    };

    // LoadRing empties the ring before filling it, so a second world built while this one lives
    // would free the descriptions this one uses.
    explicit NavWorld(std::initializer_list<Dept> depts) : walker(ctl)
    {
        LoadRing(depts);
        pageData.SetLevel(-1);
        deptTree.SetLevel(-1);
        // The ring is circular and has no null end: the loop stops on coming back to the head, and
        // the check before it covers a ring with nothing loaded.
        if (TAfd *head = GetAfdList()) {
            TAfd *a = head;
            do {
                cv::sim::AddDescribedLines(ctl, *a);
                a = a->Next;
            } while (a != head);
        }
    }
    ~NavWorld() { FreeAfdList(); }

    // Department nodes in the main window's trees, as the open-window dialog
    // adds them (the saved page data without pages).
    CTree *AddDepartment(const QString &text)
    {
        // The saved page data gets a text only once, but deptTree gets a new node on each call, so
        // callers look there first, as AddDepartments does.
        if (!FindNodeByKey(&pageData, text, QStringLiteral("-1"), false))
            pageData.AddChild(text, {}, {}, {}, 0, {}, -1);
        return deptTree.AddChild(text, {}, {}, {}, 0, {}, -1);
    }

    // A cancelled run still counts and records its mode, but leaves afd, page and start as the
    // caller passed them. Otherwise all three are overwritten, even when the walk ends without Ok
    // and false is returned.
    bool RunGetData(NavTerminal &t, uint8_t mode, TAfd *&afd, TPagE *&page, TDirItem *&start)
    {
        ++getDataRuns;
        lastMode = mode;
        if (cancelGetData)
            return false;
        // The walker reads these through its host methods during the run, so they are set anew
        // each time; windows may have come or gone since the last one.
        walker.pageData = &pageData;
        walker.terminals = int(terminals.size());
        const auto o = walker.Run(mode, afd, page, &t.view);
        afd = walker.walk.ResultAfd;
        page = walker.walk.ResultPage;
        start = walker.walk.StartPageNode;
        return o == TGetDataWalk::Ok;
    }

    // Answers waiting reads one by one (a window's next request joins the
    // end of the queue); what a reply left to run after it runs then,
    // unless held back.
    void PumpReads(int count, bool runAfterReply = true)
    {
        // Steps held back by an earlier call run first, before another reply can change what they
        // work on.
        if (runAfterReply)
            RunAfterReply();
        // The queue is checked again on each pass. With count 2 and only A waiting, a request B
        // that A's reply submits is answered in the same call.
        for (int i = 0; i < count && !reads.empty(); ++i) {
            // Copied and removed before delivery, since the page may submit or cancel reads while
            // it handles the reply.
            Read r = reads.front();
            reads.pop_front();
            const QByteArray bytes(reinterpret_cast<const char *>(r.request.Data), r.request.Length);
            cv::CVRxString rx;
            cv::SetRx(rx, ctl.answer(bytes));
            // The options stored with the request steer the conversion, so they must be those the
            // page submitted. The false matches FactoryMode of the windows.
            cv::ConvertReply(rx, cv::cv71, r.options, cv::ConvertContext{ctl.model, false});
            r.window->page.PageReply(r.runId, &rx);
            if (runAfterReply)
                RunAfterReply();
        }
    }
    void RunAfterReply()
    {
        while (!afterReply.empty()) {
            // Taken out of the queue before it runs, because a step may add further steps or
            // destroy a window, which erases entries. Steps added meanwhile run in this same loop.
            std::function<void()> step = std::move(afterReply.front().second);
            afterReply.pop_front();
            step();
        }
    }

    // Must stay ahead of walker, which is constructed with a reference to it.
    cv::sim::Controller ctl;
    SimWalkHost walker;
    CTree pageData, deptTree;
    std::vector<NavTerminal *> terminals;
    std::deque<Read> reads;
    // The window is kept beside its step so that its destructor can drop the steps that would
    // otherwise run on a destroyed window.
    std::deque<std::pair<NavTerminal *, std::function<void()>>> afterReply;
    bool cancelGetData = false;
    int getDataRuns = 0;
    int lastMode = -1;
};

inline NavTerminal::NavTerminal(NavWorld &w) : world(w) { world.terminals.push_back(this); }
inline NavTerminal::~NavTerminal()
{
    std::erase(world.terminals, this);
    std::erase_if(world.afterReply, [this](const auto &s) { return s.first == this; });
}

inline void NavTerminal::SubmitRead(cv::CVTxString &request, cv::TTranslateOptions options, uint16_t runId)
{
    NavWorld::Read r;
    r.window = this;
    r.request = request;
    r.options = options;
    r.runId = runId;
    world.reads.push_back(r);
}
inline void NavTerminal::CancelReads()
{
    // A read that PumpReads is just delivering has already left the queue, so this does not stop
    // it.
    std::erase_if(world.reads, [this](const NavWorld::Read &r) { return r.window == this; });
}
inline void NavTerminal::AfterReply(std::function<void()> step) { world.afterReply.emplace_back(this, std::move(step)); }
inline int NavTerminal::PageAccess(cv::TTranslateOptions o) { return cv::PageAccess(o, world.ctl.model, 0); }
inline CTree *NavTerminal::PageDataTree() { return &world.pageData; }
inline void NavTerminal::SuspendOtherTerminals()
{
    for (NavTerminal *t : world.terminals)
        if (t != this)
            t->page.Suspended = true;
}
inline bool NavTerminal::RunGetData(uint8_t mode, TAfd *&afd, TPagE *&page, TDirItem *&start)
{
    return world.RunGetData(*this, mode, afd, page, start);
}
inline std::vector<TTerminalNav *> NavTerminal::OtherTerminals()
{
    std::vector<TTerminalNav *> r;
    // Goes from the newest window to the oldest: with A, B and C created in that order, B gets C,
    // then A.
    for (auto it = world.terminals.rbegin(); it != world.terminals.rend(); ++it)
        if (*it != this)
            r.push_back(&(*it)->nav);
    return r;
}
inline void NavTerminal::AddDepartments(const QStringList &texts)
{
    for (const QString &t : texts) {
        // A department already in the main tree is reused, so windows given the same text refer to
        // one shared node instead of each adding its own.
        CTree *data = FindNodeByKey(&world.deptTree, t, QStringLiteral("-1"), false);
        if (!data)
            data = world.AddDepartment(t);
        view.AddChild(nullptr, t, data, 0, 0);
    }
}
inline TDirItem *NavTerminal::Node(const QString &text) const
{
    for (TDirItem *n = view.FirstNode(); n; n = view.NextNode(n))
        if (view.Text(n) == text)
            return n;
    return nullptr;
}
inline QStringList NavTerminal::Children(const QString &deptText) const
{
    QStringList r;
    TDirItem *n = Node(deptText);
    // An unknown department gives an empty list, as the null check comes before the child count.
    for (int i = 0; n && i < view.ChildCount(n); ++i)
        r << view.Text(view.Child(n, i));
    return r;
}

} // namespace navtest

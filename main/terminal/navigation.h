#pragma once
// A terminal window's department tree and the movement between pages,
// without widgets: what a click on a department or page node does (the
// lines of the page left behind go into the saved page data, missing page
// lists are fetched with the get-data dialog), the caption and node texts
// that follow the names the controller reports, the next/previous
// department, page and equal-page commands, the tree's own events, the
// reload of a department (with the refresh of the other windows showing
// it), and the saved lines shown by a restored window.
//
// The page itself is the window's TTerminalPage; the tree is a TDirView;
// everything else (the saved page data, the get-data dialog, the other
// windows, the caption, the value editor) comes through TNavHost.

#include <QList>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <vector>

struct TAfd;
struct TPagE;
struct TDirItem;
class CTree;
class TDirView;
class TTerminalPage;
class TTerminalNav;

class TNavHost {
public:
    virtual ~TNavHost() = default;
    // The main window's saved page data (may be null).
    virtual CTree *PageDataTree() = 0;
    // The get-data dialog in a mode, modal, for this window's tree: true
    // for OK; afd and page in and out (ResultAfd, ResultPage), and the tree
    // node made for the start page (mode 5).
    virtual bool RunGetData(uint8_t mode, TAfd *&afd, TPagE *&page, TDirItem *&startPageNode) = 0;
    // Another window's walk holds the one get-data dialog.
    virtual bool GetDataBusy() { return false; }
    // Runs step once that walk has ended (not when this window is gone).
    virtual void AfterGetData(std::function<void()> step) { (void)step; }
    // Runs step once the reply being handled has been delivered, never from
    // inside it (not when this window is gone).
    virtual void AfterReply(std::function<void()> step) = 0;
    // The other terminal windows, from the last to the first.
    virtual std::vector<TTerminalNav *> OtherTerminals() = 0;
    virtual QString Caption() = 0;
    virtual void SetCaption(const QString &caption) = 0;
    // Hides an open value editor without writing.
    virtual void HideEditor() = 0;
    // Commits an open value editor.
    virtual void CommitEditor() = 0;
    virtual bool NotesShown() = 0;
    virtual void CloseWindow() = 0;
    // The page rows changed outside a line render (a restored window).
    virtual void RowsChanged() = 0;
};

class TTerminalNav {
public:
    TTerminalNav(TTerminalPage &page, TDirView &view, TNavHost &host);

    TTerminalPage &Page() { return page_; }
    TDirView &View() { return view_; }

    // Page found by the equal-page walk, opened by the next click handling.
    TPagE *TargetPage = nullptr;
    bool FetchCancelled = false;
    bool DeptNodeStale = false;
    bool PageNodeStale = false;
    TDirItem *LastCollapsed = nullptr;

    // A click on the selected node; byUser false when the program calls it.
    void DirViewClick(bool byUser);
    // The page's titles are known (status index: the department's status
    // value, 0 without status point).
    void UpdateTitles(int statusIndex);
    // A restored window: shows the saved lines of a page node.
    void DirViewChange(TDirItem *node);
    // Rebuilds a department's page list (see the reload's callers).
    void ReloadDepartment(bool reloadSelected, TAfd *afd, bool fromWrite, TPagE *page);

    // Navigation commands.
    void SBDepUpClick();
    void SBDepDownClick();
    void SBPageUpClick();
    void SBPageDownClick();
    void acNextEqualExecute();
    void acPrevEqualExecute();
    // "&Reload".
    void TntSpeedButton1Click();

    // Tree events.
    void DirViewExpanding(TDirItem *node);
    void DirViewExpanded(TDirItem *node);
    void DirViewCollapsed(TDirItem *node);
    // Keys released in the tree (Qt key codes); true when it counted as a click.
    bool DirViewKeyUp(int key);
    // The tree's node handles are about to become invalid (the tree is rebuilt).
    void ForgetNodes() { LastCollapsed = nullptr; }

    // The department node with these numbers (first top-level node).
    TDirItem *FindDeptNode(int deptNr, int subDeptNr) const;

private:
    void EqualPage(bool forward);
    void StorePageLines(CTree *lines);
    void SelectSavedLines(const QString &pageKey, const QString &deptKey);
    TPagE *PageOf(TAfd *afd, int pageNr) const;
    void FetchFailed(TDirItem *deptNode);
    void RecordFirstPage(TDirItem *deptNode);
    void RenameSavedDept(TDirItem *node, const QString &oldText, const QString &newText);
    void FetchAfterReply(uint16_t runId, int statusIndex);

    TTerminalPage &page_;
    TDirView &view_;
    TNavHost &host_;
    int reloadDepth_ = 0;
    bool afterReply_ = false; // the title update runs after the reply's delivery
};

// The first node, in pre-order, keyed text exactly; null when none.
CTree *FindKeyNode(CTree *node, const QString &text);

// The window caption of a page: "DEP: dd.ss <name>   PAGE: pp <title>"
// (resource string 49887).
// Fills a resource text's %d, %.2d and %s from args in order; "%%" is a
// percent sign and anything else stays as written.
QString FormatResource(const QString &format, const QList<QVariant> &args);
QString PageCaption(int deptNr, int subDeptNr, const QString &deptName, int pageNr, const QString &pageTitle);

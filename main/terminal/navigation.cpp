/*
 * Keeps a terminal window's department tree, the page it shows and the saved page data in step.
 * Commands and tree events pick a node and end in DirViewClick, which stores the lines of the page
 * left behind, makes sure the department has page nodes (from saved data or through RunGetData)
 * and opens a page. UpdateTitles works the other way, carrying names learned from page replies
 * back into the tree and the saved keys. Node texts double as lookup keys, so a text and its keys
 * have to change together. Because RunGetData is modal, Suspended and TreeBusy are set around most
 * fetches, and work that meets a busy dialog is put off.
 */
#include "main/terminal/navigation.h"

#include "main/devicedesc/afd.h"
#include "main/devicedesc/lookups.h"
#include "main/settings/tree.h"
#include "main/terminal/dirview.h"
#include "main/terminal/getdata.h"
#include "main/terminal/termformat.h"
#include "main/terminal/termpage.h"
#include "platform/resstrings.h"

#include <algorithm>
#include <memory>
#include <utility>

using cv::NodeDeptName;
using cv::NodeDeptNumber;
using cv::NodePageName;
using cv::NodePageNumber;
using cv::NodeSubDeptNumber;

namespace {

// Takes the department-key place in FindNodeByKey when the node looked for is itself a department
// and so has no department above it.
const QString RootKey = QStringLiteral("-1");

// Images of the department tree: pages fetched or rebuilt from saved data
// show 1, selected 2.
constexpr int PageImage = 1;
constexpr int PageSelectedImage = 2;

QString Wide(const WSmallString &s) { return WSmallToWide(s); }

// The equal-page marker for the length of a scope.
class MarkerScope {
public:
    // Scopes may nest: EqualPage sets the marker to true, DirViewClick turns it off around one
    // SelectSavedLines call, and leaving that inner block brings back true.
    explicit MarkerScope(bool value) : old_(EqualPageMarker) { EqualPageMarker = value; }
    ~MarkerScope() { EqualPageMarker = old_; }

private:
    bool old_;
};

} // namespace

// Searches depth first, starting with the node itself, and returns the first match. The same key
// may stand in several branches, so a caller that means one department's page passes that
// department's node as the root.
CTree *FindKeyNode(CTree *node, const QString &text)
{
    if (!node)
        return nullptr;
    if (node->GetKey() == text)
        return node;
    for (CTree *c = node->FirstChild(); c; c = node->NextChild(c))
        if (CTree *r = FindKeyNode(c, text))
            return r;
    return nullptr;
}

// Expands %d, %s, %.2d and %% by walking the format once and taking the arguments in order.
// Inserted texts are not scanned again, so a percent sign inside a department name stays as it is.
// A % that starts none of these forms, or comes after the arguments have run out, is copied
// literally and the characters behind it follow as plain text.
QString FormatResource(const QString &format, const QList<QVariant> &args)
{
    QString out;
    int next = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c != u'%' || i + 1 >= format.size()) {
            out += c;
            continue;
        }
        qsizetype j = i + 1;
        int width = 0;
        // The 2 is a minimum width filled with zeros, so 7 becomes 07 and 123 stays 123. It has no
        // effect on %s.
        if (format.mid(j, 2) == u".2") {
            width = 2;
            j += 2;
        }
        const QChar kind = j < format.size() ? format.at(j) : QChar();
        if ((kind == u'd' || kind == u's') && next < args.size()) {
            const QVariant &a = args.at(next++);
            out += kind == u'd' ? QStringLiteral("%1").arg(a.toInt(), width, 10, QLatin1Char('0')) : a.toString();
            i = j;
        } else if (kind == u'%') {
            out += u'%';
            i = j;
        } else {
            out += c;
        }
    }
    return out;
}

// For department 1.2 named Main and page 5 titled Speed this gives "DEP: 01.02 <Main>   PAGE: 05
// <Speed>".
QString PageCaption(int deptNr, int subDeptNr, const QString &deptName, int pageNr, const QString &pageTitle)
{
    static const cv::StringTableRegistrar strings{{49887, u"DEP: %.2d.%.2d <%s>   PAGE: %.2d <%s>"}};
    return FormatResource(cv::LoadStr(49887), {deptNr, subDeptNr, deptName, pageNr, pageTitle});
}

TTerminalNav::TTerminalNav(TTerminalPage &page, TDirView &view, TNavHost &host)
    : page_(page), view_(view), host_(host)
{
}

TPagE *TTerminalNav::PageOf(TAfd *afd, int pageNr) const
{
    // An unknown page number falls back to the start of the department's page list, so the result
    // is null only when there is no department or its list is empty.
    TPagE *p = FindPageNr(afd, pageNr);
    return p ? p : (afd ? afd->Pages : nullptr);
}

// Compares the numbers parsed from the node text, not the whole text, because the name part can
// differ from the current one until UpdateTitles has renamed the node.
TDirItem *TTerminalNav::FindDeptNode(int deptNr, int subDeptNr) const
{
    for (int i = 0; i < view_.TopCount(); ++i) {
        TDirItem *n = view_.Top(i);
        const QString t = view_.Text(n);
        if (NodeDeptNumber(t) == deptNr && NodeSubDeptNumber(t) == subDeptNr)
            return n;
    }
    return nullptr;
}

void TTerminalNav::SelectSavedLines(const QString &pageKey, const QString &deptKey)
{
    page_.SelectSavedLines(pageKey, deptKey);
}

void TTerminalNav::StorePageLines(CTree *lines)
{
    CTree *saved = host_.PageDataTree();
    // Before the first page was opened there is no page to store under (an
    // empty key would find a line node); a page shown without a node of its
    // own stores nothing.
    if (!saved || !lines || page_.SelNodeText.isEmpty() || !page_.KeysAreShownPages())
        return;
    // The node found must carry exactly the shown page's key; anything else is left untouched,
    // since its children are about to be replaced.
    CTree *n = FindNodeByKey(saved, page_.SelNodeText, page_.SelDeptText, false);
    if (!n || n->GetLevel() < 0 || n->GetKey() != page_.SelNodeText)
        return;
    // The lines are replaced as a whole, so a line that is no longer on the page does not linger
    // in the saved data.
    n->ClearChildren();
    for (CTree *c = lines->FirstChild(); c; c = lines->NextChild(c))
        n->AddChild(c->GetKey(), c->GetName(), c->GetUnit(), c->GetValue(), c->GetIndex(), c->GetExtra(),
                    c->GetNumber());
}

void TTerminalNav::RecordFirstPage(TDirItem *deptNode)
{
    // The page a department click opens is its first page node; that page
    // is the one recorded as shown, so the lines stored on the next move
    // land under the page they came from. The department key is the one
    // the page node's data stand under (the department's data node, or the
    // saved department when the pages were rebuilt from saved data).
    TDirItem *first = view_.FirstChild(deptNode);
    if (!first)
        return;
    CTree *data = view_.Data(first);
    const QString deptKey = data && data->GetParent() ? data->GetParent()->GetKey() : view_.Text(deptNode);
    SelectSavedLines(view_.Text(first), deptKey);
}

void TTerminalNav::FetchFailed(TDirItem *deptNode)
{
    // This flag keeps DirViewClick and ReloadDepartment from opening a page after the failure. The
    // department is then left without children, which makes a later visit read it again.
    FetchCancelled = true;
    if (CTree *data = view_.Data(deptNode)) {
        // View nodes hold pointers to these data nodes, so the links are dropped before the data
        // nodes go.
        TDirView::ForgetData(data, false);
        data->ClearChildren();
    }
    view_.DeleteChildren(deptNode);
}

// --- the click ------------------------------------------------------------------------

void TTerminalNav::DirViewClick(bool byUser)
{
    // With byUser true this is a move away from the shown page: its lines are saved first, and
    // picking the same page again does nothing. With false the code itself calls it after changing
    // the tree, and nothing is saved.
    TDirItem *sel = view_.Selected();
    if (byUser && sel && view_.Text(sel) == page_.SelNodeText)
        return;

    // The lines of the page left behind, as the saved page data hold them.
    std::unique_ptr<CTree> lines;
    // The rows are copied now because opening another page changes page_.Rows. Rows without a
    // caption are left out, but ViewRow is kept as the index, so the gaps can be rebuilt later.
    if (byUser) {
        lines = std::make_unique<CTree>();
        for (const TLv1Row &r : page_.Rows.Lv1)
            if (!r.Caption.isEmpty())
                lines->AddChild(QString(), r.Caption, r.Unit, r.Value, r.Info.ViewRow, QString(), -1);
    }
    // Has to run before SelectSavedLines or RecordFirstPage: StorePageLines files the lines under
    // page_.SelNodeText, which must still name the page being left.
    auto store = [&] {
        if (byUser)
            StorePageLines(lines.get());
    };

    if (!sel) {
        TargetPage = nullptr;
        return;
    }
    const QString text = view_.Text(sel);

    if (TDirItem *deptNode = view_.Parent(sel)) {
        // A page node.
        store();
        CTree *data = view_.Data(sel);
        if (!data || !data->GetParent()) {
            // Without department data the department is read anew; inside
            // that reload (whose department has no data link either) the
            // page is shown without saved lines instead of reloading again.
            if (reloadDepth_ == 0) {
                ReloadDepartment(true, nullptr, false, nullptr);
                TargetPage = nullptr;
                return;
            }
            SelectSavedLines(text, view_.Text(deptNode));
        } else {
            SelectSavedLines(text, data->GetParent()->GetKey());
        }
        // The page of the node's own department (the one shown, as only the
        // department shown has its pages open).
        const QString deptText = view_.Text(deptNode);
        TAfd *afd = FindAfd(uint8_t(NodeDeptNumber(deptText)), uint8_t(NodeSubDeptNumber(deptText)));
        if (!afd)
            afd = page_.CurAfd;
        if (TPagE *p = PageOf(afd, NodePageNumber(text))) {
            page_.Rows.RowToSelect = 1;
            page_.OpenPage(afd, p, 1);
        }
        PageNodeStale = true;
        page_.TreeBusy = false;
        TargetPage = nullptr;
        return;
    }

    // A department node.
    page_.NewDepartment = true;
    // Clears the result of an earlier failed fetch, which would otherwise block the opening at the
    // end of this method.
    FetchCancelled = false;
    TAfd *afd = FindAfd(uint8_t(NodeDeptNumber(text)), uint8_t(NodeSubDeptNumber(text)));
    CTree *saved = host_.PageDataTree();

    // Three cases: the page nodes are there already and one is opened below; a user click on an
    // empty department rebuilds them from saved data or reloads; a call from code fetches them
    // here.
    if (view_.HasChildren(sel)) {
        store();
        RecordFirstPage(sel);
    } else if (byUser) {
        store();
        CTree *savedDept = FindKeyNode(saved, text);
        if (savedDept && savedDept->FirstChild()) {
            // The new nodes link straight to the saved nodes, so a page's data parent is the saved
            // department. The nested call then finds children present and takes the first case,
            // opening a page.
            view_.DeleteChildren(sel);
            for (CTree *c = savedDept->FirstChild(); c; c = savedDept->NextChild(c))
                view_.AddChild(sel, c->GetKey(), c, PageImage, PageSelectedImage);
            DirViewClick(false);
        } else {
            host_.CommitEditor();
            ReloadDepartment(true, nullptr, false, nullptr);
        }
        TargetPage = nullptr;
        return;
    } else if (host_.GetDataBusy()) {
        // Another window's walk holds the get-data dialog: read the pages once it ends.
        host_.AfterGetData([this] { DirViewClick(false); });
        TargetPage = nullptr;
        return;
    } else {
        // Fetch the department's pages.
        page_.Suspended = true;
        // RunGetData is modal and other events run meanwhile, so the page is suspended and the
        // tree marked busy until it returns.
        page_.TreeBusy = true;
        TAfd *ra = afd;
        TPagE *rp = page_.CurPage;
        TDirItem *start = nullptr;
        // A department without a description counts as a failed fetch and the dialog is not shown.
        const bool ok = afd && host_.RunGetData(fmAllPages, ra, rp, start);
        page_.Suspended = false;
        if (!ok) {
            FetchFailed(sel);
        } else if (saved && saved->FirstChild()) {
            CTree *data = view_.Data(sel);
            CTree *savedDept = FindNodeByKey(saved, text, RootKey, false);
            if (savedDept && savedDept->FirstChild()) {
                RecordFirstPage(sel);
            } else if (data && data->FirstChild()) {
                page_.SelNodeText = data->FirstChild()->GetKey();
                page_.SelDeptText = data->GetKey();
                // StorePageLines fills existing page nodes and does not create them, so the
                // fetched pages are copied under the saved department here. Without these copies
                // the lines of its pages would find no place to be stored.
                if (savedDept)
                    for (CTree *p = data->FirstChild(); p; p = data->NextChild(p))
                        savedDept->AddChild(p->GetKey(), p->GetName(), p->GetUnit(), p->GetValue(), p->GetIndex(),
                                            p->GetExtra(), p->GetNumber());
            }
        }
    }

    if (!FetchCancelled && view_.HasChildren(sel) && afd) {
        // Both set means EqualPage asked for a certain page. Its node is found by number, and the
        // page is opened even if no node matches.
        if (TargetPage && EqualPageMarker) {
            for (int i = 0; i < view_.ChildCount(sel); ++i) {
                TDirItem *c = view_.Child(sel, i);
                if (NodePageNumber(view_.Text(c)) != TargetPage->PageNr)
                    continue;
                {
                    // The marker is off for this call alone and is restored before the node is
                    // selected.
                    MarkerScope off(false);
                    SelectSavedLines(view_.Text(c), text);
                }
                view_.Select(c);
                break;
            }
            // Passes on the row that EqualPage remembered, so the cursor stays on the same row; an
            // ordinary department click starts at row 1.
            page_.OpenPage(afd, TargetPage, page_.Rows.RowToSelect);
            TargetPage = nullptr;
        } else {
            page_.Rows.RowToSelect = 1;
            page_.OpenPage(afd, PageOf(afd, NodePageNumber(view_.Text(view_.FirstChild(sel)))), 1);
        }
        page_.TreeBusy = false;
    }
    // Makes the next UpdateTitles compare the department node with the current name, even if the
    // caption has not changed.
    DeptNodeStale = true;
    page_.TreeBusy = false;
    TargetPage = nullptr;
}

// --- titles -----------------------------------------------------------------------------

void TTerminalNav::RenameSavedDept(TDirItem *node, const QString &oldText, const QString &newText)
{
    // The old text is a key in the saved tree, in the linked data node and in page_.SelDeptText.
    // All of them change with the node; if one kept the old key, later lookups such as the one in
    // StorePageLines would miss the department.
    view_.SetText(node, newText);
    if (CTree *saved = FindKeyNode(host_.PageDataTree(), oldText))
        saved->SetKey(newText);
    // The department's data node takes the new key too, so that pages
    // linked into it later are found in the saved data under the new key.
    if (CTree *data = view_.Data(node); data && data->GetKey() == oldText)
        data->SetKey(newText);
    if (page_.SelDeptText == oldText)
        page_.SelDeptText = newText;
}

// Builds the caption from the page's current titles and, when it differs, renames the department
// and page nodes to match. It may also find the department without pages and fetch them. The early
// returns before DeptNodeStale is cleared leave the work for a later call.
void TTerminalNav::UpdateTitles(int statusIndex)
{
    TAfd *afd = page_.CurAfd;
    TPagE *pg = page_.CurPage;
    if (!afd || !pg)
        return;
    QString deptName = Wide(afd->DeptName);
    // A department without a fixed name takes its name from the status texts; a negative index is
    // treated as 0.
    if (deptName.isEmpty())
        deptName = Wide(TextAtString(afd->DeptTexts, std::max(0, statusIndex)));
    QString title = Wide(TextAtString(pg->Titles, page_.TitleIndex));
    if (page_.HasSubTitle)
        title += QLatin1Char(' ') + Wide(TextAtString(pg->SubTitles, page_.SubTitleIndex));

    const QString caption = PageCaption(afd->DeptNr, afd->SubDeptNr, deptName, pg->PageNr, title);
    if (caption != host_.Caption()) {
        host_.SetCaption(caption);
        DeptNodeStale = true;
        PageNodeStale = true;
    }
    const QString pageText = cv::PageNodeText(pg->PageNr, title);

    // The page node part below is reached only through this test, so PageNodeStale alone does not
    // cause an update.
    if (!DeptNodeStale || (page_.TreeBusy && !host_.NotesShown()))
        return;
    const QString deptText = cv::DeptNodeText(afd->DeptNr, afd->SubDeptNr, deptName);
    TDirItem *node = FindDeptNode(afd->DeptNr, afd->SubDeptNr);
    if (node) {
        const QString old = view_.Text(node);
        if (old != deptText)
            RenameSavedDept(node, old, deptText);
        if (!view_.HasChildren(node)) {
            // Another window's walk holds the get-data dialog: a later title
            // update reads the pages.
            if (host_.GetDataBusy())
                return;
            if (!afterReply_) {
                // The titles come with a page reply, inside the link's
                // delivery of it; a modal walk started there would never
                // get its own replies. It runs once the delivery is over,
                // and the page read waits for it.
                page_.FetchPending = true;
                // The lambda keeps the RunId of this moment, so FetchAfterReply can tell whether
                // another page was opened before it runs.
                host_.AfterReply([this, runId = page_.RunId, statusIndex] { FetchAfterReply(runId, statusIndex); });
                return;
            }
            view_.Select(node);
            // From here the call comes from FetchAfterReply, outside the delivery, so the modal
            // walk can receive its replies.
            FetchCancelled = false;
            page_.Suspended = true;
            TAfd *ra = afd;
            TPagE *rp = afd->Pages;
            TDirItem *start = nullptr;
            const bool ok = host_.RunGetData(fmAllPages, ra, rp, start);
            page_.Suspended = false;
            if (!ok)
                FetchFailed(node);
        }
    }
    // Cleared after a failed fetch too, so an unreachable controller does not bring the dialog up
    // again with each title update.
    DeptNodeStale = false;

    if (!PageNodeStale || !node)
        return;
    // The page is looked up by number since its title may be what changed. The node text, the
    // saved key, the linked data key and page_.SelNodeText then move to the new text together.
    for (int i = 0; i < view_.ChildCount(node); ++i) {
        TDirItem *c = view_.Child(node, i);
        if (NodePageNumber(view_.Text(c)) != pg->PageNr)
            continue;
        const QString old = view_.Text(c);
        if (old != pageText) {
            view_.SetText(c, pageText);
            // The search starts at this department, as another one may have a page with the same
            // text.
            CTree *savedDept = FindKeyNode(host_.PageDataTree(), view_.Text(node));
            if (CTree *savedPage = savedDept ? FindKeyNode(savedDept, old) : nullptr)
                savedPage->SetKey(pageText);
            // For pages rebuilt from saved data this is the very node renamed just above. Its key
            // no longer equals the old text then, and the second rename is skipped.
            if (CTree *data = view_.Data(c); data && data->GetKey() == old)
                data->SetKey(pageText);
            // The page shown keeps its saved lines under the new key.
            if (page_.SelNodeText == old)
                page_.SelNodeText = pageText;
        }
        break;
    }
    for (int i = 0; i < view_.ChildCount(node); ++i)
        if (view_.Text(view_.Child(node, i)) == pageText) {
            view_.Select(view_.Child(node, i));
            break;
        }
    PageNodeStale = false;
}

// Runs the fetch that UpdateTitles put off, then lets the page go on reading.
void TTerminalNav::FetchAfterReply(uint16_t runId, int statusIndex)
{
    // A changed RunId means the request belongs to a page that has been left, and a cleared
    // FetchPending means nothing waits any more.
    if (!page_.FetchPending || page_.RunId != runId)
        return;
    page_.FetchPending = false;
    // A window that stopped taking replies meanwhile reads nothing now; its
    // page is opened again by whoever stopped it.
    if (page_.Suspended || page_.Closing)
        return;
    {
        // This flag lets UpdateTitles pass the point where it would put the fetch off again; the
        // earlier value is put back afterwards.
        const bool was = std::exchange(afterReply_, true);
        UpdateTitles(statusIndex);
        afterReply_ = was;
    }
    // The page read was held back by FetchPending, so it has to be started again here unless the
    // window has stopped or a new fetch is pending.
    if (!page_.Suspended && !page_.Closing && !page_.FetchPending)
        page_.SendPageRequest();
}

// --- restored windows --------------------------------------------------------------------

void TTerminalNav::DirViewChange(TDirItem *node)
{
    // Shows a page purely from its saved data, without asking the controller. A department node
    // has no lines of its own, so the selection goes on to its first page.
    if (!node)
        return;
    TDirItem *deptNode = view_.Parent(node);
    if (!deptNode) {
        if (TDirItem *first = view_.FirstChild(node))
            view_.Select(first);
        return;
    }
    TPageRows &rows = page_.Rows;
    rows.Clear();
    if (CTree *data = view_.Data(node)) {
        for (CTree *c = data->FirstChild(); c; c = data->NextChild(c)) {
            const int index = std::clamp<int>(c->GetIndex(), 0, CTree::MaxLineIndex);
            // Blank rows fill the gaps left by lines without a caption: saved indexes 0 and 3 give
            // a line, two blanks and a line. The clamp above bounds this padding when a saved
            // index is out of range.
            while (int(rows.Lv2.size()) < index)
                rows.Lv2.push_back(TLv2Row{});
            TLv2Row r;
            r.Caption = c->GetName();
            r.Value = c->GetValue();
            r.Unit = c->GetUnit();
            rows.Lv2.push_back(r);
        }
    }
    if (!rows.Lv2.empty())
        rows.Select(0);
    const QString deptText = view_.Text(deptNode);
    const QString pageText = view_.Text(node);
    // The caption is put together from the numbers and names in the node texts, so it needs no
    // loaded department description.
    host_.SetCaption(PageCaption(NodeDeptNumber(deptText), NodeSubDeptNumber(deptText), NodeDeptName(deptText),
                                 NodePageNumber(pageText), NodePageName(pageText)));
    host_.RowsChanged();
}

// --- reload ----------------------------------------------------------------------------------

void TTerminalNav::ReloadDepartment(bool reloadSelected, TAfd *afd, bool fromWrite, TPagE *page)
{
    // DirViewClick reads this count to avoid reloading from inside a reload. The destructor lowers
    // it on early returns as well.
    struct Depth {
        int &d;
        explicit Depth(int &x) : d(x) { ++d; }
        ~Depth() { --d; }
    } depth(reloadDepth_);
    TDirItem *sel = view_.Selected();
    std::vector<TTerminalNav *> refreshed;
    if (sel && reloadSelected && host_.GetDataBusy()) {
        // Another window walks the controller with the get-data dialog: this
        // reload waits for the walk's end instead of failing with its page
        // list emptied.
        host_.AfterGetData([this, afd, fromWrite, page] { ReloadDepartment(true, afd, fromWrite, page); });
        // The fromWrite part at the end is skipped here too; the deferred call carries fromWrite
        // along and does it then.
        return;
    }
    if (sel && reloadSelected) {
        // After a write the windows stay suspended until the end of this method, so the flag is
        // neither set nor cleared in this branch.
        if (!fromWrite)
            page_.Suspended = true;
        int pageNr = -1;
        // The page number is read before the selection moves to the department, because the page
        // node is deleted below. A value of -1 means the department itself was selected.
        if (TDirItem *parent = view_.Parent(sel)) {
            pageNr = NodePageNumber(view_.Text(sel));
            sel = parent;
            view_.Select(sel);
        }
        // Links first, then data nodes, then view nodes: in this order no view node is left
        // pointing at data that is gone.
        if (CTree *data = view_.Data(sel)) {
            TDirView::ForgetData(data, false);
            data->ClearChildren();
        }
        view_.DeleteChildren(sel);
        FetchCancelled = false;

        const QString text = view_.Text(sel);
        TAfd *ra = FindAfd(uint8_t(NodeDeptNumber(text)), uint8_t(NodeSubDeptNumber(text)));
        TPagE *rp = pageNr < 0 ? nullptr : PageOf(ra, pageNr);
        TDirItem *start = nullptr;
        page_.TreeBusy = true;
        // A department that no loaded description has ends the reload
        // without pages.
        const bool ok = ra && host_.RunGetData(fmAllPages, ra, rp, start);
        if (!fromWrite)
            page_.Suspended = false;
        if (!ok)
            FetchFailed(sel);

        if (!FetchCancelled && view_.HasChildren(sel)) {
            // The other windows showing this department take its new pages.
            for (TTerminalNav *other : host_.OtherTerminals()) {
                TDirView &ov = other->View();
                if (!fromWrite)
                    other->Page().Suspended = true;
                // The matching nodes are collected first, since the loop below deletes and adds
                // children, which would disturb a walk through the same tree.
                std::vector<TDirItem *> same;
                for (TDirItem *n = ov.FirstNode(); n; n = ov.NextNode(n))
                    if (ov.Text(n) == text)
                        same.push_back(n);
                for (TDirItem *n : same) {
                    // Text and position of the other window's selection are taken before its
                    // children are deleted, as the selected node may be one of them.
                    TDirItem *otherSel = ov.Selected();
                    const QString s = ov.Text(otherSel);
                    const bool under = ov.IsBelow(otherSel, n);
                    ov.DeleteChildren(n);
                    TDirItem *match = nullptr;
                    for (int i = 0; i < view_.ChildCount(sel); ++i) {
                        TDirItem *c = view_.Child(sel, i);
                        // The copies link to the same data nodes as this window's pages. The first
                        // copy with the text selected before becomes the new selection; if that
                        // page is gone, the first page is used.
                        TDirItem *copy = ov.AddChild(n, view_.Text(c), view_.Data(c), PageImage, PageSelectedImage);
                        if (!match && ov.Text(copy) == s)
                            match = copy;
                    }
                    if (under) {
                        ov.Select(match ? match : ov.FirstChild(n));
                        other->DirViewClick(false);
                        // Remembered so that the fromWrite part at the end does not open this
                        // window's page a second time.
                        refreshed.push_back(other);
                    }
                }
                if (!fromWrite)
                    other->Page().Suspended = false;
            }
            // When EqualPage has a target waiting, the selection stays on the department and
            // DirViewClick picks the page itself.
            if (!(EqualPageMarker && TargetPage))
                view_.Select(start ? start : view_.FirstChild(sel));
            // Set before the click, because DirViewClick falls back to CurAfd when it finds no
            // description for a page node's department.
            page_.CurAfd = ra;
            page_.CurPage = rp;
            DirViewClick(false);
        }
        DeptNodeStale = true;
        page_.TreeBusy = false;
    } else if (afd && page) {
        // A window restored at start: its department and page.
        TDirItem *deptNode = nullptr;
        for (int i = 0; i < view_.TopCount() && !deptNode; ++i) {
            TDirItem *n = view_.Top(i);
            const int image = view_.ImageIndex(n);
            const QString t = view_.Text(n);
            // A node with image -1 or 3 is passed over even when its numbers match.
            if (image != -1 && image != 3 && NodeDeptNumber(t) == afd->DeptNr && NodeSubDeptNumber(t) == afd->SubDeptNr)
                deptNode = n;
        }
        if (deptNode)
            view_.Select(deptNode);
        // Saved pages are used if there are any, which spares a walk; otherwise the pages are
        // fetched. Without a matching department node the window is closed.
        CTree *savedDept = deptNode ? FindKeyNode(host_.PageDataTree(), view_.Text(deptNode)) : nullptr;
        if (savedDept && savedDept->FirstChild()) {
            view_.DeleteChildren(deptNode);
            for (CTree *c = savedDept->FirstChild(); c; c = savedDept->NextChild(c))
                view_.AddChild(deptNode, c->GetKey(), c, PageImage, PageSelectedImage);
            for (TDirItem *n = deptNode; n; n = view_.NextNode(n))
                if (view_.Parent(n) && NodePageNumber(view_.Text(n)) == page->PageNr) {
                    view_.Select(n);
                    break;
                }
            page_.CurAfd = afd;
            DirViewClick(false);
        } else if (deptNode) {
            FetchCancelled = false;
            TAfd *ra = afd;
            TPagE *rp = page;
            TDirItem *start = nullptr;
            page_.TreeBusy = true;
            const bool ok = host_.RunGetData(fmAllPages, ra, rp, start);
            page_.Suspended = false;
            if (!ok)
                FetchFailed(deptNode);
            if (!FetchCancelled && view_.HasChildren(deptNode)) {
                view_.Select(start ? start : view_.FirstChild(deptNode));
                page_.CurAfd = ra;
                page_.CurPage = rp;
                DirViewClick(false);
            }
            DeptNodeStale = true;
            page_.TreeBusy = false;
        } else {
            host_.CloseWindow();
        }
    }
    // Ends the suspension for this window and the others, whichever branch ran above and whether
    // or not the read succeeded.
    if (fromWrite) {
        page_.Suspended = false;
        for (TTerminalNav *other : host_.OtherTerminals()) {
            TTerminalPage &p = other->Page();
            p.Suspended = false;
            // A window of another department refused its replies since the
            // write and has stopped reading: its page is opened again (from
            // its saved lines, which its renders kept current).
            if (std::find(refreshed.begin(), refreshed.end(), other) == refreshed.end() && !p.Closing &&
                p.CurAfd && p.CurPage) {
                p.SelectSavedLines(p.SelNodeText, p.SelDeptText);
                // RowToSelect counts from 1 and Lv2Selected from 0, so the row with index 2 is
                // asked for as 3.
                p.Rows.RowToSelect = p.Rows.Lv2Selected + 1;
                p.OpenPage(p.CurAfd, p.CurPage, p.Rows.RowToSelect);
            }
        }
    }
}

void TTerminalNav::TntSpeedButton1Click()
{
    host_.HideEditor();
    ReloadDepartment(true, nullptr, false, nullptr);
}

// --- navigation commands --------------------------------------------------------------------

void TTerminalNav::SBDepUpClick()
{
    // Starts from the department node, not from the selected page, or the first hit going back
    // would be the page's own department. Past the top it searches from the last node, so with
    // departments A, B and C, going up from A leads to C.
    host_.HideEditor();
    TDirItem *dept = view_.DeptNodeOf(view_.Selected());
    if (!dept)
        return;
    TDirItem *target = nullptr;
    for (TDirItem *n = view_.PrevNode(dept); n && !target; n = view_.PrevNode(n))
        if (!view_.Parent(n))
            target = n;
    if (!target)
        for (TDirItem *n = view_.LastNode(); n && !target; n = view_.PrevNode(n))
            if (!view_.Parent(n))
                target = n;
    view_.Select(target);
    DirViewClick(true);
}

// Walks forward past the remaining pages to the next top-level node and wraps to the first node of
// the tree. DirViewClick(true) then saves the lines of the page left.
void TTerminalNav::SBDepDownClick()
{
    host_.HideEditor();
    TDirItem *sel = view_.Selected();
    if (!sel)
        return;
    TDirItem *target = nullptr;
    for (TDirItem *n = view_.NextNode(sel); n && !target; n = view_.NextNode(n))
        if (!view_.Parent(n))
            target = n;
    view_.Select(target ? target : view_.FirstNode());
    DirViewClick(true);
}

// Stays inside the department. The node before its first page is the department itself, which has
// no parent, and that is the sign to wrap to the last page. With a department selected nothing
// happens.
void TTerminalNav::SBPageUpClick()
{
    host_.HideEditor();
    TDirItem *sel = view_.Selected();
    TDirItem *dept = view_.Parent(sel);
    if (!dept)
        return;
    TDirItem *before = view_.PrevNode(sel);
    view_.Select(before && view_.Parent(before) ? before : view_.LastChild(dept));
    DirViewClick(true);
}

// Mirror of SBPageUpClick: behind the last page comes another department or nothing, and both lead
// back to the first page.
void TTerminalNav::SBPageDownClick()
{
    host_.HideEditor();
    TDirItem *sel = view_.Selected();
    TDirItem *dept = view_.Parent(sel);
    if (!dept)
        return;
    TDirItem *after = view_.NextNode(sel);
    view_.Select(after && view_.Parent(after) ? after : view_.FirstChild(dept));
    DirViewClick(true);
}

// The walk receives the shown department and page by reference and replaces them with the ones it
// found. On failure the method returns before the selection is touched, so the shown page stays.
void TTerminalNav::EqualPage(bool forward)
{
    host_.HideEditor();
    page_.Rows.RowToSelect = page_.Rows.Lv2Selected + 1;
    TAfd *ra = page_.CurAfd;
    TPagE *rp = page_.CurPage;
    if (!ra || !rp)
        return;
    TDirItem *start = nullptr;
    page_.TreeBusy = true;
    const bool ok = host_.RunGetData(forward ? fmNextEqual : fmPrevEqual, ra, rp, start);
    page_.TreeBusy = false;
    if (!ok)
        return;
    // DirViewClick opens this page only while the marker is on, so both are set before the call.
    // The marker lasts through nested calls too, which matters when the department's pages must be
    // loaded first.
    TargetPage = rp;
    if (TDirItem *n = ra ? FindDeptNode(ra->DeptNr, ra->SubDeptNr) : nullptr)
        view_.Select(n);
    MarkerScope marker(true);
    DirViewClick(true);
}

void TTerminalNav::acNextEqualExecute() { EqualPage(true); }
void TTerminalNav::acPrevEqualExecute() { EqualPage(false); }

// --- tree events ---------------------------------------------------------------------------------

void TTerminalNav::DirViewExpanding(TDirItem *node)
{
    // Keeps one department open at a time by closing the other expanded ones before this node
    // opens.
    for (int i = 0; i < view_.TopCount(); ++i) {
        TDirItem *n = view_.Top(i);
        if (n != node && view_.Expanded(n))
            view_.Collapse(n, true);
    }
}

// Moves on to the first page only when the selected department is the one collapsed last, that is,
// when it is being reopened. LastCollapsed is compared here and not followed.
void TTerminalNav::DirViewExpanded(TDirItem *)
{
    TDirItem *sel = view_.Selected();
    if (sel && sel == LastCollapsed)
        if (TDirItem *first = view_.FirstChild(sel))
            view_.Select(first);
}

void TTerminalNav::DirViewCollapsed(TDirItem *node) { LastCollapsed = node; }

// Handles the key after the tree has moved its selection. Reaching a department with Up or Left
// collapses it. The result tells whether the key counted as a move; when the selection is still on
// the shown page, DirViewClick returns without doing anything.
bool TTerminalNav::DirViewKeyUp(int key)
{
    if (key == Qt::Key_Up || key == Qt::Key_Left) {
        TDirItem *sel = view_.Selected();
        if (sel && !view_.Parent(sel))
            view_.Collapse(sel, false);
    }
    const bool moves = key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right ||
                       (key >= Qt::Key_0 && key <= Qt::Key_9);
    if (moves)
        DirViewClick(true);
    return moves;
}

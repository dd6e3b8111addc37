/*
 * Walks the rings of departments and pages as a state machine driven by messages. Start chooses
 * the starting point and posts a first step without a reply; WalkReply then hands each message to
 * the step method of the current mode, which sends one request, posts one step or ends the run.
 * WalkAfd and WalkPage say where the walk stands, and a reply is matched against them before it is
 * used. sent_ records whether a step left something under way, and held_ keeps a department's "ge"
 * reply so that one request serves all its pages.
 */
#include "main/terminal/getdata.h"

#include "main/devicedesc/afd.h"
#include "main/devicedesc/lookups.h"
#include "main/link/codecs.h"
#include "main/link/replychecks.h"
#include "main/link/rwstack.h"
#include "main/settings/tree.h"
#include "main/terminal/dirview.h"
#include "main/terminal/termformat.h"
#include "main/terminal/termpage.h"
#include "platform/resstrings.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace cv;

namespace {

void RegisterGetDataStrings()
{
    // The initialiser of a local static runs once, so Start and FetchModeTitle can both call this
    // and the strings are still registered a single time.
    static const bool done = [] {
        RegisterStrings({
            {49885, u"Get Next Page"},
            {49884, u"Get Previous Page"},
            {49883, u"Get Next Department"},
            {49882, u"Get Previous Department"},
            {49881, u"Get All Departments"},
            {49880, u"Get All Pages"},
            {49879, u"Get First Page"},
            {49878, u"Get Next Equal Page"},
            {49877, u"Get Previous Equal Page"},
        });
        return true;
    }();
    (void)done;
}

// Page status bits.
constexpr uint16_t StatusActive = 0x0001;
constexpr uint16_t StatusFactoryOnly = 0x0002; // in "ge" entries
constexpr uint16_t StatusSubTitle = 0x2000;
constexpr uint16_t StatusTitle = 0x4000;

// Where a page's entry stands in a "ge" reply: 5 bytes from offset 4.
constexpr int GeFirstEntry = 4;
// An entry is the page number, a status word, the title index and the subtitle index, so the
// second entry starts at 4 + 5 = 9 and has its status at 10.
constexpr int GeEntrySize = 5;

QString Text(TText *first, int index) { return WSmallToWide(TextAtString(first, index)); }

} // namespace

QString FetchModeTitle(int mode)
{
    RegisterGetDataStrings();
    if (mode < 0 || mode > fmPrevEqual)
        return QString();
    // The identifiers run downwards as the modes run upwards: mode 7 gives 49878, "Get Next Equal
    // Page".
    return LoadStr(49885 - mode);
}

// Searches in pre-order. found becomes true only for the calls below a start node, so the start
// node itself is not a match on its own account, and a start node without a match beneath it does
// not end the search. A number other than -1 makes key irrelevant.
CTree *FindNodeBelow(CTree *node, const QString &key, const QString &startKey, int number, bool found)
{
    if (!node)
        return nullptr;
    if (found && (number == -1 ? node->GetKey() == key : node->GetNumber() == number))
        return node;
    const bool below = found || node->GetKey() == startKey ||
                       (startKey == QStringLiteral("-1") && node->GetLevel() == -1);
    for (CTree *c = node->FirstChild(); c; c = node->NextChild(c))
        if (CTree *r = FindNodeBelow(c, key, startKey, number, below))
            return r;
    return nullptr;
}

TGetDataWalk::TGetDataWalk(TGetDataHost &host) : host_(host), held_(std::make_unique<CVRxString>()) {}
TGetDataWalk::~TGetDataWalk() = default;

// --- a run ------------------------------------------------------------------------

void TGetDataWalk::Start()
{
    RegisterGetDataStrings();
    // Messages still queued for the previous run carry the old number, and WalkReply turns them
    // away.
    ++RunId;
    StartPageNode = nullptr;
    UseGE = false;
    running_ = true;

    QString title2;
    if (FetchMode == fmAllPages && FetchTree) {
        // The selected node stands for the department during the whole run: AllPagesNode asks for
        // the selection again at every page, so it must stay on that node until the run ends.
        // DeleteChildren keeps to this by moving a selection among the children up to the
        // department.
        TDirItem *sel = FetchTree->Selected();
        title2 = FetchTree->Text(sel);
        // With one window the department's page nodes are rebuilt here;
        // with several the caller has emptied them.
        if (sel && host_.OpenTerminalCount() == 1)
            FetchTree->DeleteChildren(sel);
    }
    host_.ShowTitles(FetchModeTitle(FetchMode), title2, FetchMode == fmAllPages);

    WalkAfd = ResultAfd;
    WalkPage = nullptr;
    switch (FetchMode) {
    case fmNextPage:
    case fmPrevPage:
        // Starting one page beyond ResultPage puts ResultPage itself last: with pages 1, 2, 3 and
        // a start at 2, the forward walk tries 3, 1, 2. A null ResultPage leaves no position, and
        // the first step then cancels.
        WalkPage = ResultPage ? (FetchMode == fmNextPage ? ResultPage->Next : ResultPage->Prev) : nullptr;
        ProgressMax = PageCount(WalkAfd);
        break;
    case fmNextDept:
    case fmPrevDept:
        WalkAfd = ResultAfd ? (FetchMode == fmNextDept ? ResultAfd->Next : ResultAfd->Prev) : nullptr;
        WalkPage = WalkAfd ? WalkAfd->Pages : nullptr;
        ProgressMax = PageCount(WalkAfd);
        break;
    case fmAllDepts:
        WalkAfd = GetAfdList();
        ProgressMax = AfdCount();
        break;
    case fmAllPages:
        WalkPage = WalkAfd ? WalkAfd->Pages : nullptr;
        UseGE = true;
        // An old held reply would make SendGet re-read it instead of asking the controller about
        // this department.
        held_->Length = 0;
        ProgressMax = PageCount(WalkAfd);
        break;
    case fmFirstPage:
        WalkPage = WalkAfd ? WalkAfd->Pages : nullptr;
        // The first page is tried before the walk moves, and from there on it is a forward walk.
        // WalkReply has no case for fmFirstPage, so the mode has to change here; a caller
        // repeating the run must set it again.
        FetchMode = fmNextPage;
        ProgressMax = PageCount(WalkAfd);
        break;
    case fmNextEqual:
    case fmPrevEqual:
        // One step is taken at once so that the walk does not begin by finding its own start. If
        // the page has no equal page, the walk stays on ResultPage and tries just that one.
        WalkPage = ResultPage;
        ProgressMax = SameNamePageCount(ResultAfd, ResultPage);
        if (FetchMode == fmNextEqual)
            StartNextPage();
        else
            StartPrevPage();
        break;
    default:
        break;
    }
    Progress = 0;
    // Each find adds one before anything reads it as a position, so three finds leave 2 and none
    // leaves -1.
    FoundCount = -1;
    host_.ShowProgress(Progress, ProgressMax);
    host_.PostStep(RunId, nullptr);
}

TGetDataWalk::Outcome TGetDataWalk::WalkReply(uintptr_t wParam, const CVRxString *reply)
{
    // A reply of an earlier run, or one arriving after the run ended, is not
    // this run's business.
    if (!running_ || !IsCurrentRun(wParam, RunId))
        return Ignored;
    // Cleared before the step runs, because its value afterwards tells a waiting step from one
    // that has come to a halt.
    sent_ = false;
    int r = 2;
    switch (FetchMode) {
    case fmNextPage:
        r = FindActivePage(reply, true, false);
        break;
    case fmPrevPage:
        r = FindActivePage(reply, false, false);
        break;
    case fmNextDept:
        r = FindActiveDepartment(reply, true);
        break;
    case fmPrevDept:
        r = FindActiveDepartment(reply, false);
        break;
    case fmAllDepts:
        r = ReadAllDepartments(reply);
        break;
    case fmAllPages:
        r = ReadAllPages(reply);
        break;
    case fmNextEqual:
        r = FindActivePage(reply, true, true);
        break;
    case fmPrevEqual:
        r = FindActivePage(reply, false, true);
        break;
    default:
        break;
    }
    // A step that neither ended the walk nor asked for anything would leave
    // the dialog waiting for ever.
    if (r == 0 && !sent_)
        r = 2;
    if (r == 0)
        return Wait;
    running_ = false;
    return r == 1 ? Ok : Cancel;
}

void TGetDataWalk::Advance()
{
    ++Progress;
    host_.ShowProgress(Progress, ProgressMax);
}

void TGetDataWalk::TakeReply(const CVRxString &reply)
{
    // A posted step delivers held_ itself as the reply. It needs no copy then, and memcpy must not
    // be given overlapping ranges.
    if (&reply == held_.get())
        return;
    const int n = std::clamp<int>(reply.Length, 0, CVRxString::Capacity);
    held_->Length = n;
    std::memcpy(held_->Data, reply.Data, size_t(n));
}

// --- requests -----------------------------------------------------------------------

void TGetDataWalk::SendGet()
{
    // Returning without a position leaves sent_ false, which WalkReply turns into Cancel.
    if (!WalkAfd)
        return;
    if (UseGE) {
        // The held reply already covers the whole department, so the next page is served by
        // posting it back to the dialog. This keeps one page per message without a new request on
        // the link.
        if (held_->Length > 0) {
            sent_ = true;
            host_.PostStep(RunId, held_.get());
            return;
        }
        CVTxString req;
        RequestWriter(req).letters("GE").byte(WalkAfd->DeptNr).byte(WalkAfd->SubDeptNr);
        sent_ = true;
        host_.SendInit(req, WalkPage ? WalkPage->TransOpts : TTranslateOptions(), RunId);
        return;
    }
    if (!WalkPage)
        return;
    CVTxString req;
    RequestWriter(req).letters("GR").byte(WalkAfd->DeptNr).byte(WalkAfd->SubDeptNr).byte(WalkPage->PageNr);
    held_->Length = 0;
    sent_ = true;
    host_.SendInit(req, WalkPage->TransOpts, RunId);
}

void TGetDataWalk::SendRS()
{
    CVTxString req;
    RequestWriter(req)
        .letters("RS")
        .byte(WalkAfd->DeptNr)
        .byte(WalkAfd->SubDeptNr)
        .byte(WalkAfd->StatusPage)
        .byte(WalkAfd->StatusLine);
    sent_ = true;
    host_.SendInit(req, GetDataOptions(WalkAfd, WalkAfd->StatusPage, WalkAfd->StatusLine), RunId);
}

// --- walking ---------------------------------------------------------------------------

void TGetDataWalk::MoveToSameName(bool forward)
{
    if (!WalkAfd || !ResultAfd)
        return;
    // At least one step; a ring that somehow lacks the start's name stops
    // after one round.
    int left = AfdCount() + 1;
    // The step comes before the test because WalkAfd usually carries the wanted name already: with
    // short names X, Y, X, a forward move from the first X passes Y and stops at the second X.
    // WalkPage is left alone.
    do {
        WalkAfd = forward ? WalkAfd->Next : WalkAfd->Prev;
    } while (--left > 0 && WalkAfd && WalkAfd->ShortName != ResultAfd->ShortName);
}

void TGetDataWalk::StartNextPage()
{
    TPagE *p = WalkPage;
    if (!p || !p->NextEqual)
        return;
    WalkPage = p->NextEqual;
    // A number that does not rise means the ring of equal pages has wrapped, and the walk goes on
    // in the next department of the same name. With equal pages 2 and 5, going from 2 to 5 stays
    // in the department, while 5 to 2 leaves it. A page that is its own successor leaves it too.
    if (p->PageNr >= WalkPage->PageNr)
        MoveToSameName(true);
}

void TGetDataWalk::StartPrevPage()
{
    TPagE *p = WalkPage;
    if (!p || !p->PrevEqual)
        return;
    WalkPage = p->PrevEqual;
    // The mirror case: going back from 2 to 5 is a wrap and moves to the previous department of
    // the same name.
    if (WalkPage->PageNr >= p->PageNr)
        MoveToSameName(false);
}

void TGetDataWalk::StepWalk(bool forward, bool equal)
{
    if (equal) {
        // Both must match, since the walk can meet the same page object again under another
        // department of that name. Returning with StepAgain still false tells FindActivePage that
        // the round is complete.
        if (WalkAfd == ResultAfd && WalkPage == ResultPage)
            return;
        if (forward)
            StartNextPage();
        else
            StartPrevPage();
        StepAgain = true;
        return;
    }
    if (!WalkPage || WalkPage == ResultPage)
        return;
    TPagE *next = forward ? WalkPage->Next : WalkPage->Prev;
    // Inside another department the department walk has gone round once
    // when it comes back to the first page: that department has no active
    // page, and the walk goes on with the next department.
    if ((FetchMode == fmNextDept || FetchMode == fmPrevDept) && WalkAfd != ResultAfd && WalkAfd &&
        next == WalkAfd->Pages)
        return;
    WalkPage = next;
    StepAgain = true;
}

int TGetDataWalk::FindActivePage(const CVRxString *reply, bool forward, bool equal)
{
    if (!WalkAfd || !WalkPage)
        return 2;
    // Without a reply the current page has not been looked at yet, so the loop below starts with
    // it. With a reply the loop runs only if StepWalk has moved on from an inactive page; a reply
    // that does not match leaves result at 2.
    StepAgain = true;
    int result = 0;
    if (reply) {
        StepAgain = false;
        result = 2;
        ReplyReader rr(*reply);
        if (ReplyMatchesPage(*reply, QStringLiteral("gr"), WalkAfd->DeptNr, WalkAfd->SubDeptNr,
                             WalkPage->PageNr) &&
            rr.has(5, 2)) {
            Advance();
            if (rr.word(5) & StatusActive) {
                ResultAfd = WalkAfd;
                ResultPage = WalkPage;
                result = 1;
            } else {
                StepWalk(forward, equal);
            }
        }
    }
    // Pages that are not shown are passed over here without any request, until one has to be asked
    // for, one counts as active, or StepWalk declines to move.
    while (StepAgain) {
        StepAgain = false;
        switch (host_.PageAccess(WalkPage->TransOpts)) {
        case 0:
            SendGet();
            result = 0;
            break;
        case 1:
            ResultAfd = WalkAfd;
            ResultPage = WalkPage;
            result = 1;
            break;
        default:
            StepWalk(forward, equal);
            break;
        }
    }
    // Back at the start without anything asked: nothing qualifies.
    if (result == 0 && !sent_)
        result = 2;
    return result;
}

int TGetDataWalk::FindActiveDepartment(const CVRxString *reply, bool forward)
{
    // Pages inside a department are tried first to last in both modes; forward only chooses the
    // direction from one department to the next.
    int r = FindActivePage(reply, true, false);
    // Here 2 means that this department gave nothing, and the search ends only once the walk is
    // back in ResultAfd.
    if (r == 2 && WalkAfd && WalkAfd != ResultAfd) {
        WalkAfd = forward ? WalkAfd->Next : WalkAfd->Prev;
        WalkPage = WalkAfd ? WalkAfd->Pages : nullptr;
        if (!WalkPage) {
            // A department without pages is passed over the same way, from
            // a step of its own.
            sent_ = true;
            host_.PostStep(RunId, nullptr);
            return 0;
        }
        SendGet();
        r = 0;
    }
    return r;
}

int TGetDataWalk::ReadAllDepartments(const CVRxString *reply)
{
    TAfd *head = GetAfdList();
    if (!WalkAfd || !head)
        return 2;
    // A value below 0 means the department at WalkAfd is still to be asked. With -2, after a reply
    // that did not match, it is asked again and the gauge stands still.
    int v = -1;
    if (reply) {
        ReplyReader rr(*reply);
        if (ReplyMatchesLine(*reply, QStringLiteral("rs"), WalkAfd->DeptNr, WalkAfd->SubDeptNr,
                             WalkAfd->StatusPage, WalkAfd->StatusLine)) {
            // The value is a four-byte float at offset 6, so a full reply is 6 + 4 = 10 long. A
            // matching reply of another length has no value, and its department is left without
            // being counted.
            if (reply->Length == 10) {
                v = RoundStatusValue(rr.single(6));
            } else {
                WalkAfd = WalkAfd->Next;
                if (WalkAfd == head)
                    return 1;
                v = -1;
            }
        } else {
            v = -2;
        }
    }
    for (;;) {
        if (v >= -1)
            Advance();
        // A department with 255 for both status page and status line is not asked: it is counted
        // at once and the loop takes the next one.
        if ((WalkAfd->StatusPage != 255 || WalkAfd->StatusLine != 255) && v < 0) {
            SendRS();
            return 0;
        }
        ++FoundCount;
        WalkAfd = WalkAfd->Next;
        v = -1;
        if (!WalkAfd || WalkAfd == head)
            return 1;
    }
}

int TGetDataWalk::ReadAllPages(const CVRxString *reply)
{
    if (!WalkAfd || !WalkPage)
        return 2;
    uint16_t status = 0;
    uint8_t ti = 0, si = 0;
    if (!reply) {
        switch (host_.PageAccess(WalkPage->TransOpts)) {
        case 0:
            SendGet();
            return 0;
        case 1:
            status = StatusActive;
            break;
        default:
            status = 0;
            break;
        }
    } else if (UseGE) {
        uint8_t code = 0;
        if (IsErrorReply(*reply, QStringLiteral("GE"), code)) {
            if (code & 1)
                held_->Length = 0; // ask again
            else
                UseGE = false; // the controller does not know "GE": page by page
            SendGet();
            return 0;
        }
        if (!ReplyMatchesDepartment(*reply, QStringLiteral("ge"), WalkAfd->DeptNr, WalkAfd->SubDeptNr)) {
            SendGet();
            return 0;
        }
        TakeReply(*reply);
        // Reads the copy, because the same entries are needed again for later pages. A page
        // without an entry keeps status 0 and is treated as inactive.
        ReplyReader rr(*held_);
        for (int off = GeFirstEntry; rr.has(off, GeEntrySize); off += GeEntrySize) {
            if (rr.byte(off) != WalkPage->PageNr)
                continue;
            status = rr.word(off + 1);
            ti = rr.byte(off + 3);
            si = rr.byte(off + 4);
            // Outside factory mode such a page loses its active bit: 0x4003 becomes 0x4002, and
            // AllPagesNode then handles it as inactive.
            if (!host_.FactoryMode() && (status & StatusFactoryOnly))
                status &= uint16_t(~StatusActive);
            break;
        }
    } else {
        ReplyReader rr(*reply);
        // The status word takes bytes 5 and 6, so a reply for another page or one shorter than 7
        // bytes is not used, and the page is asked for again.
        if (!ReplyMatchesPage(*reply, QStringLiteral("gr"), WalkAfd->DeptNr, WalkAfd->SubDeptNr,
                              WalkPage->PageNr) ||
            !rr.has(5, 2)) {
            SendGet();
            return 0;
        }
        TakeReply(*reply);
        status = rr.word(5);
        // Title bytes a short reply lacks read as 0.
        ti = rr.has(7, 1) ? rr.byte(7) : 0;
        si = rr.has(8, 1) ? rr.byte(8) : 0;
    }
    // Enters the page just settled, then moves on. Pages that need no question are settled in this
    // loop, so one reply can enter several pages; the ring's first page coming round again ends
    // the run.
    for (;;) {
        AllPagesNode(status, ti, si);
        WalkPage = WalkPage->Next;
        if (!WalkPage || WalkPage == WalkAfd->Pages) {
            held_->Length = 0;
            return 1;
        }
        // The indices belong to the page just entered; a page taken without asking uses title 0.
        ti = si = 0;
        switch (host_.PageAccess(WalkPage->TransOpts)) {
        case 0:
            SendGet();
            return 0;
        case 1:
            status = StatusActive;
            break;
        default:
            status = 0;
            break;
        }
    }
}

void TGetDataWalk::AllPagesNode(uint16_t status, uint8_t titleIndex, uint8_t subTitleIndex)
{
    Advance();
    TDirItem *sel = FetchTree ? FetchTree->Selected() : nullptr;
    const QString selText = sel ? FetchTree->Text(sel) : QString();
    CTree *saved = host_.PageDataTree();
    // The department's node in the saved page data and its page node, when
    // there are saved data for it.
    CTree *dept = saved && sel ? FindNodeBelow(saved, selText, QStringLiteral("-1"), -1) : nullptr;
    // The number decides this search, so the key can stay empty; the department's text limits it
    // to the pages below that department.
    CTree *page = saved && sel ? FindNodeBelow(saved, QString(), selText, WalkPage->PageNr) : nullptr;

    if (!(status & StatusActive)) {
        if (page && page->GetParent()) {
            // Links are cut first, while the node is still in place, because tree nodes of any
            // window may point to it.
            TDirView::ForgetData(page, true);
            page->GetParent()->RemoveChild(page);
        }
        return;
    }

    uint8_t ti = 0, si = 0;
    bool sub = false;
    // The subtitle depends on the title bit as well: 0x6001 uses both indices, while 0x2001 shows
    // title 0 and no subtitle.
    if (status & StatusTitle) {
        ti = titleIndex;
        if (WalkPage->SubTitles && (status & StatusSubTitle)) {
            si = subTitleIndex;
            sub = true;
        }
    }
    QString text = PageNodeText(WalkPage->PageNr, Text(WalkPage->Titles, ti));
    if (sub)
        text += QLatin1Char(' ') + Text(WalkPage->SubTitles, si);

    const int nr = WalkPage->PageNr;
    if (page) {
        page->SetKey(text);
    } else if (dept) {
        CTree *after = nullptr;
        // Looks for the first saved page with a higher number: among 1, 2 and 5, page 3 finds 5,
        // while page 7 finds none and is appended.
        for (CTree *c = dept->FirstChild(); c; c = dept->NextChild(c))
            if (c->GetNumber() > nr) {
                after = c;
                break;
            }
        if (after)
            dept->InsertChild(after, text, QString(), QString(), QString(), 0, QString(), nr, true);
        else
            dept->AddChild(text, QString(), QString(), QString(), 0, QString(), nr);
    }
    if (!sel)
        return;
    CTree *data = FetchTree->Data(sel);
    // A department node without a link still gets its page node, only with a null link.
    CTree *child = data ? data->AddChild(text, QString(), QString(), QString(), 0, QString(), nr) : nullptr;
    TDirItem *node = FetchTree->AddChild(sel, text, child, 1, 2);
    ++FoundCount;
    if (WalkPage == ResultPage)
        StartPageNode = node;
}

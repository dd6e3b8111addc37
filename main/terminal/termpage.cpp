/*
 * Reads the lines of the open page from a controller in an endless cycle of requests and replies,
 * and writes single values back. OpenPage builds the line list and starts the cycle;
 * SendPageRequest builds the request that RequestState calls for, and PageReply checks the answer,
 * stores it, moves the state and sends again. After the last line the state returns to
 * rsPageStatus, which starts the next round. A whole-page reply is held and split into lines, so
 * both ways of reading end in the same decoding and rendering. Writes run beside this cycle and
 * share its lines and RunId, the number by which replies for an earlier page are dropped.
 */
#include "main/terminal/termpage.h"

#include "main/devicedesc/afd.h"
#include "main/devicedesc/lookups.h"
#include "main/settings/tree.h"
#include "main/link/replychecks.h"
#include "main/terminal/termformat.h"
#include "platform/bytes.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

// While this is true, SelectSavedLines changes nothing, so the saved lines and keys of the page
// before stay in use.
bool EqualPageMarker = false;

namespace {

using cv::CVRxString;
using cv::CVTxString;

// Error code that is answered with a resend in the line and whole-page states; being odd, it also
// passes the code & 1 test of the two status states.
constexpr uint8_t LinkFailure = 0xFF;

bool IsError(const CVRxString &r, const char *letters, uint8_t &code)
{
    return cv::IsErrorReply(r, QString::fromLatin1(letters, 2), code);
}

bool MatchesPage(const CVRxString &r, const char *letters, const TAfd *afd, uint8_t page)
{
    return afd && cv::ReplyMatchesPage(r, QString::fromLatin1(letters, 2), afd->DeptNr, afd->SubDeptNr, page);
}

bool MatchesLine(const CVRxString &r, const char *letters, const TAfd *afd, uint8_t page, uint8_t line)
{
    return afd && cv::ReplyMatchesLine(r, QString::fromLatin1(letters, 2), afd->DeptNr, afd->SubDeptNr, page, line);
}

// Fields of a 16-byte line reply; false for any other length.
bool DecodeLine(const CVRxString &r, TPageLine &line)
{
    // Decoding goes into a local first, so a reply that is refused leaves the line's old values
    // untouched.
    cv::LineReply f;
    if (!cv::DecodeLineReply(r, f))
        return false;
    line.Value = f.Value;
    line.Decimals = f.B10;
    line.TextIndex = f.B11;
    line.FormatIndex = f.B12;
    line.FormatTextIndex = f.B13;
    line.Flags = f.Flags;
    return true;
}

// Builds a request from two letters and the given bytes, clearing what was there before. "GR" with
// three bytes, for example, gives a Length of 5.
void Put(CVTxString &t, const char *letters, std::initializer_list<uint8_t> bytes)
{
    t = CVTxString{};
    t.Data[0] = uint8_t(letters[0]);
    t.Data[1] = uint8_t(letters[1]);
    int i = 2;
    for (uint8_t b : bytes)
        t.Data[i++] = b;
    t.Length = i;
}

bool HasStatusPoint(const TAfd *afd)
{
    // The value 255 in either field means that the department has no status point, and the status
    // request is then skipped.
    return afd && afd->StatusPage != 255 && afd->StatusLine != 255;
}

} // namespace

int RoundStatusValue(float value)
{
    if (std::isnan(value))
        return 0;
    const double r = std::nearbyint(double(value)); // the default mode rounds halves to even
    // The limits are compared as doubles before the cast, because converting an out-of-range
    // double to int is undefined.
    if (r >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (r <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(r);
}

TTerminalPage::TTerminalPage(TTerminalPageHost &host)
    : SavedLines(std::make_unique<CTree>()), host_(host), heldReply_(std::make_unique<CVRxString>())
{
}

TTerminalPage::~TTerminalPage() = default;

TPageLine *TTerminalPage::LineOfRow(int lv1Row) const
{
    // Row counts from 1 and lv1Row from 0, so row 0 finds the line whose Row is 1. A row that
    // matches no line's Row gives null.
    for (const auto &l : lines_)
        if (l->Row - 1 == lv1Row)
            return l.get();
    return nullptr;
}

bool TTerminalPage::KeysAreShownPages() const
{
    // A page opened without a node of its own (an equal page missing from
    // its department's list) still has the keys of the page before.
    return !CurAfd || !CurPage
           || (cv::NodePageNumber(SelNodeText) == CurPage->PageNr && cv::NodeDeptNumber(SelDeptText) == CurAfd->DeptNr
               && cv::NodeSubDeptNumber(SelDeptText) == CurAfd->SubDeptNr);
}

void TTerminalPage::SelectSavedLines(const QString &pageKey, const QString &deptKey)
{
    if (EqualPageMarker)
        return;
    // This flag, not the presence of children, tells whether SavedLines may be used: when the
    // page's node is not found, the children of an earlier page stay in the tree.
    HasSavedLines = false;
    CTree *tree = host_.PageDataTree();
    CTree *n = tree ? FindNodeByKey(tree, pageKey, deptKey, false) : nullptr;
    // The key is compared again after the search, so a node with another key, or one at the top
    // level, does not supply lines.
    if (n && n->GetLevel() > 0 && n->GetKey() == pageKey && SavedLines) {
        SavedLines->ClearChildren();
        for (CTree *c = n->FirstChild(); c; c = n->NextChild(c)) {
            SavedLines->AddChild(c->GetKey(), c->GetName(), c->GetUnit(), c->GetValue(), c->GetIndex(),
                                 c->GetExtra(), c->GetNumber());
            // Set inside the loop, so a node that is found but has no children counts as having no
            // saved lines.
            HasSavedLines = true;
        }
    }
    SelNodeText = pageKey;
    SelDeptText = deptKey;
}

void TTerminalPage::OpenPage(TAfd *afd, TPagE *page, int rowToSelect)
{
    // The new number comes before anything is sent: replies still under way for the former page
    // carry the old one and are ignored by PageReply and WriteReply.
    ++RunId;
    host_.CancelReads();
    CurAfd = afd;
    CurPage = page;
    CurLineCode = 0;
    CurLineNode = nullptr;
    host_.SetCaption(QString());

    // This frees the old TPageLine objects, so pointers to them held elsewhere become invalid;
    // CurLineNode has been cleared above for that reason.
    lines_.clear();
    Rows.Clear();
    renderContext_.reset();

    CTree *s = nullptr;
    if (HasSavedLines && SavedLines && SavedLines->FirstChild())
        s = SavedLines->FirstChild();
    else
        HasSavedLines = false;

    // Item lists may end in null or run round to their first element; the loop stops at either.
    // The pointers set in Next stay valid as lines_ grows, since each line has its own allocation.
    if (page && page->Items) {
        const TData *item = page->Items;
        TPageLine *prev = nullptr;
        do {
            auto line = std::make_unique<TPageLine>();
            line->Item = item;
            line->Row = Rows.AddItemRows(item, s);
            if (prev)
                prev->Next = line.get();
            prev = line.get();
            lines_.push_back(std::move(line));
            item = item->Next;
        } while (item && item != page->Items);
    }
    Rows.Layout();

    // rowToSelect counts from 1, and zero or less selects nothing. A request for row 5 in a list
    // of 3 is cut to 3 and selects index 2.
    const int r = std::min(rowToSelect, int(Rows.Lv2.size()));
    if (r > 0)
        Rows.Select(r - 1);
    host_.RowsChanged();

    RequestState = rsPageStatus;
    FetchPending = false;
    // Counts down one per rendered line, so that saving waits until about a full page has been
    // read. With 3 rows, the first three renders leave 2, 1 and 0, and the fourth makes a save
    // due.
    RendersToSave = int(Rows.Lv1.size());
    Rows.UnsavedChanges = true;
    SendPageRequest();
}

void TTerminalPage::Submit()
{
    // PageRequest itself stays as built, so a resend can submit it again without going through the
    // state machine.
    QueuedRequest = PageRequest;
    submitted_ = true;
    host_.SubmitRead(QueuedRequest, RequestOpts, RunId);
}

void TTerminalPage::SendPageRequest()
{
    if (!CurAfd || !CurPage)
        return;
    // Each pass either submits, posts, closes or moves to a state that does;
    // state 0 moves on at most once.
    for (int guard = 0; guard < 4; ++guard) {
        switch (RequestState) {
        case rsPageStatus: {
            CurLineNode = LineList();
            renderContext_.reset();
            // Access 0 asks the controller for the page status, 1 goes on without asking, and any
            // other answer suspends and closes the window.
            const int access = host_.PageAccess(CurPage->TransOpts);
            if (access == 0) {
                Put(PageRequest, "GR", {CurAfd->DeptNr, CurAfd->SubDeptNr, CurPage->PageNr});
                RequestOpts = CurPage->TransOpts;
                Submit();
                return;
            }
            if (access != 1) {
                Suspended = true;
                host_.CloseWindow();
                return;
            }
            TitleIndex = 0;
            HasSubTitle = false;
            if (!HasStatusPoint(CurAfd)) {
                host_.UpdateTitles(0);
                // NewDepartment chooses between one request for the whole page and one request per
                // line; PageReply clears it when the controller refuses the whole-page request.
                RequestState = NewDepartment ? rsWholePage : rsLine;
                // The state has already moved on here, so a later call resumes with the lines
                // instead of repeating this step.
                if (FetchPending)
                    return;
            } else {
                RequestState = rsDeptStatus;
            }
            continue;
        }
        case rsDeptStatus:
            Put(PageRequest, "RS", {CurAfd->DeptNr, CurAfd->SubDeptNr, CurAfd->StatusPage, CurAfd->StatusLine});
            RequestOpts = GetDataOptions(CurAfd, CurAfd->StatusPage, CurAfd->StatusLine);
            Submit();
            return;
        case rsLine:
            if (!CurLineNode || !CurLineNode->Item)
                return; // a page without lines has nothing more to read
            CurLineCode = CurLineNode->Item->Code;
            Put(PageRequest, "RE", {CurAfd->DeptNr, CurAfd->SubDeptNr, CurPage->PageNr, CurLineNode->Item->Code});
            RequestOpts = CurLineNode->Item->TransOpts;
            Submit();
            return;
        case rsWholePage:
            if (!CurLineNode || !CurLineNode->Item)
                return;
            CurLineCode = CurLineNode->Item->Code;
            RequestOpts = CurLineNode->Item->TransOpts;
            // The request goes out just for the first line; at a later line the reply has already
            // arrived and its remaining entries are used.
            if (CurLineNode == LineList()) {
                Put(PageRequest, "RP", {CurAfd->DeptNr, CurAfd->SubDeptNr, CurPage->PageNr});
                Submit();
            } else {
                // Lines of the held reply left over (the pass before stopped
                // for a suspended window) are taken now, then the cycle goes on.
                TakeHeldLines();
                // Still being in this state means that the pass stopped early because the window
                // is closing or suspended. The position is kept, and a later call takes up the
                // rest.
                if (RequestState == rsWholePage)
                    return;
                continue;
            }
            return;
        default:
            RequestState = rsPageStatus;
            continue;
        }
    }
}

void TTerminalPage::UnlistedWarning()
{
    // The mark is kept on the page, not on this object, so reopening the same page does not start
    // the timer again.
    if (CurPage && !CurPage->UnlistedWarned) {
        CurPage->UnlistedWarned = true;
        host_.StartUnlistedTimer(CurLineCode);
    }
}

void TTerminalPage::NextLine()
{
    CurLineNode = CurLineNode ? CurLineNode->Next : nullptr;
    // Running past the last line ends the round, and the next request starts with the page status
    // again.
    if (!CurLineNode)
        RequestState = rsPageStatus;
}

void TTerminalPage::RenderLine(TPageLine *line)
{
    // What a render needs of the window is asked once per page cycle.
    if (!renderContext_)
        renderContext_ = host_.RenderContext();
    if (Rows.RenderLine(*line, *renderContext_))
        UnlistedWarning();
    // Collected with |= because several lines may be rendered before TakeRows runs; one unchanged
    // line must not wipe out an earlier change.
    rowsChanged_ |= Rows.LastRenderChanged;
    if (--RendersToSave < 0) {
        // Held at -1 so that the counter does not run down forever, while each later render still
        // marks a save as due.
        RendersToSave = -1;
        saveDue_ = true;
    }
    // Within a pass over a whole-page reply the window and the saved page
    // data take the rows once, after its last line.
    if (!inPass_)
        TakeRows();
}

void TTerminalPage::TakeRows()
{
    // The flag is cleared before the host is called, so a nested call does not report the same
    // change twice.
    if (std::exchange(rowsChanged_, false))
        host_.RowsChanged();
    // The saved copy already holds rows that did not change.
    if (std::exchange(saveDue_, false) && Rows.UnsavedChanges) {
        CTree *tree = host_.PageDataTree();
        // Without the key check, the lines of a page opened without its own node would be saved
        // under the node of the page before.
        CTree *n = tree && KeysAreShownPages() ? FindNodeByKey(tree, SelNodeText, SelDeptText, false) : nullptr;
        if (n && n->GetLevel() != -1)
            Rows.SavePageLines(n);
        Rows.UnsavedChanges = false;
    }
}

// Handles the answer to the last read according to RequestState, then repeats that request, closes
// the window or lets SendPageRequest go on. Returns 1 if a new read was submitted during the call,
// otherwise 0.
intptr_t TTerminalPage::PageReply(uintptr_t wParam, const CVRxString *reply)
{
    if (Closing || Suspended || !reply)
        return 0;
    // The comparison uses the low 16 bits of wParam, as wide as the cast; a reply with another
    // number belongs to an earlier opening.
    if (uint16_t(wParam) != RunId)
        return 0;
    submitted_ = false;
    const CVRxString &r = *reply;
    bool resend = false, failed = false, inactive = false;
    uint8_t code = 0;

    switch (RequestState) {
    case rsPageStatus:
        // An odd error code repeats the request and an even one counts as a failure.
        if (IsError(r, "GR", code)) {
            (code & 1 ? resend : failed) = true;
        } else if (!CurPage || !MatchesPage(r, "gr", CurAfd, CurPage->PageNr) || r.Length < 7) {
            resend = true;
        } else {
            // The status word fills bytes 5 and 6, hence the minimum length of 7 tested above.
            const uint16_t status = cv::getBe16(r.Data + 5);
            if (!(status & PageActive)) {
                inactive = true;
            } else {
                TitleIndex = 0;
                HasSubTitle = false;
                // Each title byte needs both its status bit and enough length: byte 7 needs 8
                // bytes and byte 8 needs 9. A subtitle is not looked at unless there is a title.
                if ((status & PageHasTitle) && r.Length >= 8) {
                    TitleIndex = r.Data[7];
                    if (CurPage->SubTitles && (status & PageHasSubTitle) && r.Length >= 9) {
                        SubTitleIndex = r.Data[8];
                        HasSubTitle = true;
                    }
                }
                if (!HasStatusPoint(CurAfd)) {
                    host_.UpdateTitles(0);
                    RequestState = NewDepartment ? rsWholePage : rsLine;
                } else {
                    RequestState = rsDeptStatus;
                }
            }
        }
        break;
    case rsDeptStatus:
        if (IsError(r, "RS", code)) {
            (code & 1 ? resend : failed) = true;
        } else if (!MatchesLine(r, "rs", CurAfd, CurAfd->StatusPage, CurAfd->StatusLine)) {
            // An answer for another point restarts the round from the page status, whereas a reply
            // of the right point that is too short is asked for again.
            RequestState = rsPageStatus;
        } else if (r.Length < 10) {
            // The oldest controllers' status reply is longer after conversion;
            // the value stands at 6-9 in both.
            resend = true;
        } else {
            host_.UpdateTitles(RoundStatusValue(cv::getBeF32(r.Data + 6)));
            RequestState = NewDepartment ? rsWholePage : rsLine;
        }
        break;
    case rsWholePage:
        if (IsError(r, "RP", code)) {
            // With these codes the page is read line by line instead. CurLineNode still stands at
            // the first line, so none is skipped.
            if (code == 0 || code == 2) {
                NewDepartment = false;
                RequestState = rsLine;
            } else if (code == 1 || code == LinkFailure) {
                resend = true;
            } else {
                failed = true;
            }
        } else if (!CurPage || !MatchesPage(r, "rp", CurAfd, CurPage->PageNr)) {
            RequestState = rsPageStatus;
        } else if (!CurLineNode || !CurLineNode->Item) {
            RequestState = rsPageStatus;
        } else {
            // The reply is copied because its lines may be taken in a later call, when the
            // caller's buffer may be gone. The test avoids copying the buffer onto itself, which
            // memcpy does not allow.
            if (&r != heldReply_.get()) {
                heldReply_->Length = r.Length;
                std::memcpy(heldReply_->Data, r.Data, size_t(r.Length));
            }
            TakeHeldLines();
        }
        break;
    case rsLine:
        if (IsError(r, "RE", code)) {
            if (code == 1 || code == LinkFailure) {
                resend = true;
            } else if (code == 2) {
                // Code 2 concerns this one line: it is reported and passed over, and the rest of
                // the page is still read.
                UnlistedWarning();
                NextLine();
            } else {
                failed = true;
            }
        } else if (!CurLineNode || !CurLineNode->Item ||
                   !MatchesLine(r, "re", CurAfd, CurPage->PageNr, CurLineNode->Item->Code)) {
            RequestState = rsPageStatus;
        } else {
            TPageLine *cur = CurLineNode;
            if (DecodeLine(r, *cur)) {
                RenderLine(cur);
                NextLine();
            } else {
                RequestState = rsPageStatus;
            }
        }
        break;
    default:
        RequestState = rsPageStatus;
        break;
    }

    // This has to come before the resend test, since Fail may turn the failure into a resend.
    if (failed)
        Fail(resend);
    if (resend) {
        // Submits the same request again and leaves state and line as they are, so the answer is
        // handled in the same branch.
        Submit();
    } else if (inactive) {
        // From here on both reply handlers ignore what comes in, so nothing is rendered while the
        // timer runs.
        Closing = true;
        host_.StartInactiveTimer();
    } else if (!Suspended && !FetchPending) {
        SendPageRequest();
    }
    return submitted_ ? 1 : 0;
}

void TTerminalPage::TakeHeldLines()
{
    // While this is set, RenderLine leaves the window and the saved data alone; TakeRows then
    // handles all the lines of the pass at once.
    inPass_ = true;
    PassLines();
    inPass_ = false;
    TakeRows();
}

// Takes lines from the held reply, from CurLineNode onward, until the page ends or the window
// closes or is suspended. CurLineNode and its Item must not be null on entry, which both paths to
// this check beforehand.
void TTerminalPage::PassLines()
{
    const CVRxString &h = *heldReply_;
    for (;;) {
        const uint8_t code = CurLineNode->Item->Code;
        // Entries of 11 bytes follow a 5-byte header, each beginning with its line code. In a
        // reply of 27 bytes they stand at 5 and 16; the search starts over for each line, so their
        // order does not matter.
        int entry = -1;
        // Only whole entries count; a cut entry at the end is not read.
        for (int off = 5; off + 11 <= h.Length; off += 11) {
            if (h.Data[off] == code) {
                entry = off;
                break;
            }
        }
        if (entry < 0) {
            // A line that has no entry keeps its old values and is passed over with a warning.
            UnlistedWarning();
            NextLine();
        } else {
            // The header and one entry are joined into the 16-byte form of a single line reply, so
            // DecodeLine serves both ways of reading.
            CVRxString line;
            std::memcpy(line.Data, h.Data, 5);
            std::memcpy(line.Data + 5, h.Data + entry, 11);
            line.Length = 16;
            // The flags are the last two bytes of the entry. They are adjusted here and put back
            // before decoding, so the line stores the restricted flags.
            uint16_t flags = cv::getBe16(line.Data + 14);
            const uint16_t before = flags;
            // RequestOpts must belong to the current line at this point; it is set before the pass
            // for the first line and at the end of the loop for each following one.
            if (RequestOpts.contains(cv::toReadOnly))
                flags &= uint16_t(~LineWritable);
            if (!host_.FactoryMode() && (flags & LineFactoryOnly))
                flags &= uint16_t(~LineShown);
            if (flags != before)
                cv::putBe16(line.Data + 14, flags);
            TPageLine *cur = CurLineNode;
            if (!DecodeLine(line, *cur)) {
                RequestState = rsPageStatus;
                return;
            }
            RenderLine(cur);
            NextLine();
        }
        // The next line comes from the same reply, set up as its own
        // request would have been; after the last one the cycle goes on.
        if (RequestState != rsWholePage || !CurLineNode || !CurLineNode->Item || Closing || Suspended)
            return;
        CurLineCode = CurLineNode->Item->Code;
        RequestOpts = CurLineNode->Item->TransOpts;
    }
}

void TTerminalPage::Fail(bool &resend)
{
    // While the tree is busy the window is kept open, and the failed request is repeated instead.
    if (TreeBusy) {
        resend = true;
        return;
    }
    Suspended = true;
    host_.CloseWindow();
}

void TTerminalPage::WriteValue(int32_t value, TPageLine *line)
{
    if (!line || !line->Item || !CurAfd || !CurPage)
        return;
    CVTxString req;
    // Shifting the unsigned form gives the four bytes from high to low for negative values too:
    // 258 is sent as 0, 0, 1, 2 and -1 as four bytes of 255.
    const uint32_t v = uint32_t(value);
    Put(req, "WE",
        {CurAfd->DeptNr, CurAfd->SubDeptNr, CurPage->PageNr, line->Item->Code, uint8_t(v >> 24), uint8_t(v >> 16),
         uint8_t(v >> 8), uint8_t(v), line->Decimals});
    const cv::TTranslateOptions opts = line->Item->TransOpts;
    // The other terminals are suspended before the write is submitted, and the reload timer is
    // started again when the reply arrives.
    if (opts.contains(cv::toReloadOthers)) {
        host_.SuspendOtherTerminals();
        host_.StartReloadTimer();
    }
    host_.SubmitWrite(req, opts, RunId);
}

intptr_t TTerminalPage::WriteReply(uintptr_t wParam, const CVRxString *reply)
{
    if (Closing || !reply)
        return 0;
    const CVRxString &r = *reply;
    // Unlike PageReply, this does not test Suspended, so a write reply still updates its line
    // then. The length of 16 is checked first, so byte 5 can be read below.
    if (uint16_t(wParam) != RunId || r.Length != 16 || !CurPage || !MatchesPage(r, "we", CurAfd, CurPage->PageNr))
        return 0;
    // The line is found by the code in the reply, because CurLineNode follows the read cycle and
    // may stand at another line.
    TPageLine *line = nullptr;
    for (const auto &l : lines_) {
        if (l->Item && l->Item->Code == r.Data[5]) {
            line = l.get();
            break;
        }
    }
    if (!line)
        return 0;
    DecodeLine(r, *line);
    // Dropping the cached context makes this render ask the window afresh, instead of using what
    // was fetched earlier in the read cycle.
    renderContext_.reset();
    RenderLine(line);
    if (line->Item->TransOpts.contains(cv::toReloadOthers))
        host_.StartReloadTimer();
    return 0;
}

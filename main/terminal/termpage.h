#pragma once
// A terminal window's conversation with the controller about the page it
// shows, without widgets: opening a page (its line list and rows), the
// request cycle that reads the page status, the department status and every
// line again and again, the handling of each reply, and the write of a new
// value. Everything outside (the queues, the window's own message queue, its
// timers, titles, the saved page data) is reached through TTerminalPageHost,
// which the window implements and tests fake.

#include "main/link/records.h"
#include "main/terminal/termrows.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

struct TAfd;
struct TPagE;
class CTree;

// Steps of the page read.
enum TRequestState : uint8_t {
    rsPageStatus = 0, // "GR", or none when the page is shown without asking
    rsDeptStatus = 1, // "RS" of the department's status point
    rsLine = 2,       // "RE" for one line
    rsWholePage = 3,  // "RP" for the first line, the other lines from the held reply
};

// Bits of the page status word of a "gr" reply.
enum : uint16_t {
    PageActive = 0x0001,
    PageHasSubTitle = 0x2000,
    PageHasTitle = 0x4000,
};

class TTerminalPageHost {
public:
    virtual ~TTerminalPageHost() = default;

    // The data-read and data-write queues, with the window's handle.
    virtual void SubmitRead(cv::CVTxString &request, cv::TTranslateOptions options, uint16_t runId) = 0;
    virtual void CancelReads() = 0;
    virtual void SubmitWrite(cv::CVTxString &request, cv::TTranslateOptions options, uint16_t runId) = 0;

    // 0 ask the controller for the page status first, 1 read without
    // asking, 2 the page is not shown.
    virtual int PageAccess(cv::TTranslateOptions pageOptions) = 0;
    virtual bool FactoryMode() = 0;

    // Caption and node texts once the titles are known; the status index
    // picks the department name.
    virtual void SetCaption(const QString &caption) = 0;
    virtual void UpdateTitles(int statusIndex) = 0;

    // What a line render needs of the window (fonts, widths) and the session.
    virtual TRenderContext RenderContext() = 0;
    // The rows changed: the window shows what is marked.
    virtual void RowsChanged() = 0;
    // The main window's saved page data (may be null).
    virtual CTree *PageDataTree() = 0;

    // The window closes (the page is not to be shown, or its read failed).
    virtual void CloseWindow() = 0;
    // The page went inactive: ask about a reload a moment later.
    virtual void StartInactiveTimer() = 0;
    // After a write of a line that reloads the others.
    virtual void StartReloadTimer() = 0;
    // Warn about data the description does not list (line code).
    virtual void StartUnlistedTimer(int code) = 0;
    // Every other terminal window stops taking replies.
    virtual void SuspendOtherTerminals() = 0;
};

class TTerminalPage {
public:
    explicit TTerminalPage(TTerminalPageHost &host);
    ~TTerminalPage();
    TTerminalPage(const TTerminalPage &) = delete;
    TTerminalPage &operator=(const TTerminalPage &) = delete;

    // Shows a page of a department and starts reading it; rowToSelect is
    // 1-based, 0 for none.
    void OpenPage(TAfd *afd, TPagE *page, int rowToSelect);
    // Builds and submits the request of the current step.
    void SendPageRequest();
    // A data-read reply (or the held page reply the window posted itself).
    // The result tells the queue whether the window went on: 1 when a next
    // request was submitted while handling it, else 0, so that a page that
    // stops (inactive, failed, closing) never holds up the other windows'
    // waiting requests.
    intptr_t PageReply(uintptr_t wParam, const cv::CVRxString *reply);
    // Writes a new value of a line.
    void WriteValue(int32_t value, TPageLine *line);
    // A data-write reply; always 0, so the write queue goes on.
    intptr_t WriteReply(uintptr_t wParam, const cv::CVRxString *reply);

    // Copies the saved lines of a page out of the saved page data before the
    // page is opened, and remembers the keys of the page shown.
    void SelectSavedLines(const QString &pageKey, const QString &deptKey);
    // Whether the remembered keys are the shown page's own (its department
    // and page numbers): only then do its lines go into the saved page data.
    bool KeysAreShownPages() const;

    // Line shown in an Lv1 row (0-based), or null.
    TPageLine *LineOfRow(int lv1Row) const;
    TPageLine *LineList() const { return lines_.empty() ? nullptr : lines_.front().get(); }
    const cv::CVRxString &HeldReply() const { return *heldReply_; }

    TPageRows Rows;

    uint16_t RunId = 0;
    uint8_t RequestState = rsPageStatus;
    cv::CVTxString PageRequest;
    cv::CVTxString QueuedRequest;
    cv::TTranslateOptions RequestOpts;
    TAfd *CurAfd = nullptr;
    TPagE *CurPage = nullptr;
    TPageLine *CurLineNode = nullptr;
    int CurLineCode = 0;
    uint8_t TitleIndex = 0;
    uint8_t SubTitleIndex = 0;
    bool HasSubTitle = false;
    int RendersToSave = 0;
    std::unique_ptr<CTree> SavedLines;
    bool HasSavedLines = false;
    QString SelNodeText;
    QString SelDeptText;
    bool Suspended = false;
    bool Closing = false;
    bool NewDepartment = true;
    bool TreeBusy = false;
    // A title update found the department without pages: the page read
    // waits for the get-data walk that reads them, which runs once the
    // reply being handled has been delivered. A page opened meanwhile
    // reads its own titles.
    bool FetchPending = false;

private:
    void Submit();
    void RenderLine(TPageLine *line);
    void UnlistedWarning();
    void NextLine();
    // Takes the current line and every line after it from the held
    // whole-page reply in one pass, each as its own reply would: the same
    // unlisted-line warnings, options and renders. Stops at the last line
    // (the cycle starts again), at a line that cannot be decoded, or when
    // the window stops taking replies.
    void TakeHeldLines();
    void PassLines();
    // The window and the saved page data take the rendered rows.
    void TakeRows();
    void Fail(bool &resend);

    TTerminalPageHost &host_;
    std::vector<std::unique_ptr<TPageLine>> lines_;
    std::unique_ptr<cv::CVRxString> heldReply_;
    std::optional<TRenderContext> renderContext_; // of the page cycle that runs
    bool inPass_ = false;      // lines are taken from the held reply
    bool rowsChanged_ = false; // rows rendered since the window took them
    bool saveDue_ = false;     // the saved page data is to take the rows
    bool submitted_ = false;
};

// Set while an equal-page command runs its click handling; the saved lines
// are then not selected. Shared by all terminal windows.
extern bool EqualPageMarker;

// Round a status value to the nearest integer, halves to the even neighbour;
// values beyond the integer range are held at its ends, NaN gives 0.
int RoundStatusValue(float value);

#pragma once
// The get-data walk behind the get-data dialog (ui/getdataform.h): it walks
// the controller's pages or departments through the link's set-up slot,
// one request at a time, to read a department's page list ("Get All
// Pages": the page nodes of the asking window's department tree and the
// saved page data) or to find the next or previous active (equal) page.
//
// Every step comes in as a reply message (UM_INCREMENTREPLY) carrying the
// run id of the request, or as a message the walk posted to itself (the
// first step, and a held "ge" reply re-read for the next page). A message of
// another run is refused and changes nothing, so a late reply of a cancelled
// run never ends the run that follows it.
//
// Everything the walk needs outside itself (the link, its own message
// queue, the session's settings, the saved page data, the gauge) comes
// through TGetDataHost.

#include "main/link/records.h"

#include <QString>
#include <cstdint>
#include <memory>

struct TAfd;
struct TPagE;
struct TDirItem;
class CTree;
class TDirView;

// Which walk a run does.
enum TFetchMode : uint8_t {
    fmNextPage = 0,
    fmPrevPage = 1,
    fmNextDept = 2,
    fmPrevDept = 3,
    fmAllDepts = 4,
    fmAllPages = 5,
    fmFirstPage = 6,
    fmNextEqual = 7,
    fmPrevEqual = 8,
};

class TGetDataHost {
public:
    virtual ~TGetDataHost() = default;
    // The link's set-up slot, with the dialog's handle; the reply comes
    // back as a reply message with runId.
    virtual void SendInit(cv::CVTxString &request, cv::TTranslateOptions options, uint16_t runId) = 0;
    // Posts the reply message to the dialog itself; reply null for a step
    // without reply. The record must stay valid until the message arrives.
    virtual void PostStep(uint16_t runId, const cv::CVRxString *reply) = 0;
    // 0 ask the controller, 1 take the page as active without asking, 2 the
    // page is not shown.
    virtual int PageAccess(cv::TTranslateOptions pageOptions) = 0;
    virtual bool FactoryMode() = 0;
    // The main window's saved page data (may be null).
    virtual CTree *PageDataTree() = 0;
    // Terminal windows in existence.
    virtual int OpenTerminalCount() = 0;
    // Gauge and titles.
    virtual void ShowProgress(int /*position*/, int /*maximum*/) {}
    // allPages: the department's page list is read (Titel2 names it).
    virtual void ShowTitles(const QString & /*title*/, const QString & /*title2*/, bool /*allPages*/) {}
};

class TGetDataWalk {
public:
    enum Outcome {
        Wait,    // the step sent a request or posted the next step
        Ok,      // the walk succeeded
        Cancel,  // the walk failed
        Ignored, // not for this run (stale, or no run going on)
    };

    explicit TGetDataWalk(TGetDataHost &host);
    ~TGetDataWalk();
    TGetDataWalk(const TGetDataWalk &) = delete;
    TGetDataWalk &operator=(const TGetDataWalk &) = delete;

    // Set by the caller before a run; on success of modes 0-3, 7 and 8 the
    // department and page found.
    uint8_t FetchMode = fmAllPages;
    TAfd *ResultAfd = nullptr;
    TPagE *ResultPage = nullptr;
    // Mode 5: the department tree of the window that asked; its selected
    // node is the department whose pages are read.
    TDirView *FetchTree = nullptr;

    uint16_t RunId = 0;
    TAfd *WalkAfd = nullptr;
    TPagE *WalkPage = nullptr;
    bool UseGE = false;
    // The last "ge" or "gr" reply of mode 5, re-read for the following pages.
    const cv::CVRxString &HeldWalkReply() const { return *held_; }
    int FoundCount = -1;
    // Mode 5: the tree node made for ResultPage, null otherwise.
    TDirItem *StartPageNode = nullptr;
    bool StepAgain = false;

    int Progress = 0;
    int ProgressMax = 0;

    // Starts a run (the dialog is shown): a new run id, the walk's start,
    // the gauge, and the first step posted.
    void Start();
    // A reply message or a posted step.
    Outcome WalkReply(uintptr_t wParam, const cv::CVRxString *reply);
    // The user cancelled: the run ends; its replies are refused from now on.
    void Abort() { running_ = false; }
    bool Running() const { return running_; }

    // The steps: 0 wait, 1 OK, 2 Cancel.
    int FindActivePage(const cv::CVRxString *reply, bool forward, bool equal);
    int FindActiveDepartment(const cv::CVRxString *reply, bool forward);
    int ReadAllDepartments(const cv::CVRxString *reply);
    int ReadAllPages(const cv::CVRxString *reply);
    void StepWalk(bool forward, bool equal);
    void StartNextPage();
    void StartPrevPage();
    void SendGet();

private:
    void SendRS();
    void Advance();
    void TakeReply(const cv::CVRxString &reply);
    void AllPagesNode(uint16_t status, uint8_t titleIndex, uint8_t subTitleIndex);
    void MoveToSameName(bool forward);

    TGetDataHost &host_;
    std::unique_ptr<cv::CVRxString> held_;
    bool running_ = false;
    bool moved_ = false; // the last StepWalk moved the walk
    bool sent_ = false;  // this step sent a request or posted a step
};

// Title of a mode (resource strings 49885 - mode).
QString FetchModeTitle(int mode);

// Mode 5's search of the saved page data: with number -1 the first node keyed
// key, else the first node with that Number, among the descendants of the
// first node keyed startKey ("-1": of a root of level -1).
CTree *FindNodeBelow(CTree *node, const QString &key, const QString &startKey, int number, bool found = false);

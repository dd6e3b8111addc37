#pragma once
// The open-window dialog TfMyKeuze ("Open New Window..."): before a new
// terminal window shows its first page, it lists the departments of the
// connected controller, one node per loaded description in the main
// window's department tree and one top-level item in the new window's
// department view. A department is named from the controller's department
// names file or, when that has no name, from the description's department
// texts, chosen by the live value of the department's status point, which
// it reads from the controller through the link's name slot. Sites of a
// site system get a heading. When every department is listed the dialog
// ends by itself with the first department and its first page.
//
// The walk needs no widget (TOpenWindowWalk, tests drive it); the form
// shows its progress and takes the replies.

#include "main/link/records.h"
#include "platform/clock.h"
#include "platform/winmsg.h"

#include <QDialog>
#include <QString>
#include <functional>
#include <memory>

class CTree;
class QLabel;
class QProgressBar;
class TDirView;
class TfTerminal;
struct TAfd;
struct TPagE;

// What the dialog needs of the session and the main window. The program
// installs one (SetOpenWindowHost); the defaults stand for "no session".
class TOpenWindowHost {
public:
    virtual ~TOpenWindowHost() = default;
    // The link's name slot; the reply comes back to window as UM_NAMEREPLY.
    virtual void SendName(cv::CVTxString &request, cv::TTranslateOptions options, HWND window, uint16_t runId)
    {
        (void)request, (void)options, (void)window, (void)runId;
    }
    // The department names file of the connected controller.
    virtual QString DeviceIniName() { return {}; }
    virtual uint8_t ControllerModel() { return 4; }
    // The main window's department tree and saved page data (may be null).
    virtual CTree *DeptTree() { return nullptr; }
    virtual CTree *PageDataTree() { return nullptr; }
    // Merges the web service's copy of the site names into the names file
    // first (only over the server link with synchronisation on).
    virtual void SynchroniseSites() {}
};

TOpenWindowHost &GetOpenWindowHost();
void SetOpenWindowHost(TOpenWindowHost *host);

// Controller model of a site system.
constexpr uint8_t SiteSystemModel = 101;
// Image index of a site heading in the department view.
constexpr int SiteImage = 3;
// Image index of a department item.
constexpr int DepartmentImage = 0;

class TOpenWindowWalk {
public:
    explicit TOpenWindowWalk(TOpenWindowHost &host) : host_(host) {}

    // Set by the caller before Start.
    TDirView *View = nullptr; // the new terminal's department view
    HWND Window = 0;          // where the status replies go
    std::function<void(bool)> SetShowRoot;
    std::function<void(int position, int maximum)> Progress;

    TAfd *ChosenAfd = nullptr;
    TPagE *ChosenPage = nullptr;
    TAfd *WalkAfd = nullptr;
    uint16_t RunId = 0;
    QString NamesFile;
    bool WalkDone = false;

    // The show's steps: a new run, the trees emptied, the names file, then
    // the walk from the first description.
    void Start();
    // Lists departments from WalkAfd on; a status point whose value is not
    // known yet (index below 0) sends its request and stops the walk.
    void WalkDepartments(int index);
    // A reply of the name slot; false when it is not for this run.
    bool StatusReply(uintptr_t wParam, const cv::CVRxString *reply);
    // The walk is done: true (OK) with the first description and its first
    // page, false (Cancel) when the view has no item.
    bool Finish();
    // Whatever the result: the department and site nodes the saved page
    // data does not have yet are copied into it.
    void Close();

    // The name in the department names file ("ROOT", or "SITExx" on a site
    // system; "t_dd.ss", or "t_name" for the site's own name); empty when
    // none.
    QString ReadDeptName(const TAfd *afd, bool site) const;

private:
    void SendStatus();
    void SiteHeading();

    TOpenWindowHost &host_;
    int position_ = 0;
};

class TfMyKeuze : public QDialog, public cv::MessageTarget {
    Q_OBJECT
public:
    explicit TfMyKeuze(QWidget *parent = nullptr);
    ~TfMyKeuze() override;

    // Controls, by their designed names.
    QLabel *TntLabel1 = nullptr;
    QLabel *TntLabel2 = nullptr;
    QProgressBar *VGAfd = nullptr;

    // Set by the caller before showing; read afterwards.
    TfTerminal *TargetTerminal = nullptr;
    TOpenWindowWalk Walk;
    TAfd *&ChosenAfd = Walk.ChosenAfd;
    TPagE *&ChosenPage = Walk.ChosenPage;

    // Prepares the dialog for a new window (caption, cleared choice, the
    // target) and runs it modal, centred on owner; true for OK.
    bool Run(TfTerminal *target, QWidget *owner);

    void TntFormShow();
    void TntFormClose();
    void Timer1Timer();
    void Finish();
    intptr_t StatusReply(uintptr_t wParam, intptr_t lParam);

    HWND Handle() const { return handle_; }
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;

private:
    cv::WindowHandle handle_;
    std::unique_ptr<cv::ITimer> timer1_;
    std::unique_ptr<TDirView> view_;
    bool closing_ = false;
};

// The one open-window dialog, made at start by the program (or by the
// first caller) with the main window as owner.
TfMyKeuze *OpenWindowDialog(QWidget *ownerIfNew);
inline TfMyKeuze *fMyKeuze = nullptr;

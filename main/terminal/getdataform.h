#pragma once
// The get-data dialog fOphalen ("Get Data"): a small modal progress dialog
// that a terminal window shows while the get-data walk (getdata.h) reads a
// department's page list or looks for the next or previous equal page. The
// caller fills the walk's fields, shows the dialog modal and reads the
// result fields afterwards; OK when the walk succeeded, Cancel when it
// failed or the user pressed "&Cancel".
//
// Requests go through the session's set-up slot (TerminalHost::SetInit)
// with the dialog's window handle; the replies and the dialog's own steps
// arrive as UM_INCREMENTREPLY.

#include "main/terminal/getdata.h"
#include "platform/winmsg.h"

#include <QDialog>

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class TfTerminal;

class TfOphalen : public QDialog, public TGetDataHost, public cv::MessageTarget {
    Q_OBJECT
public:
    explicit TfOphalen(QWidget *parent = nullptr);
    ~TfOphalen() override;

    // Controls (named as the form's).
    QFrame *TntPanel1 = nullptr;
    QLabel *Titel2 = nullptr;
    QLabel *Titel = nullptr;
    QProgressBar *voortgang = nullptr;
    QPushButton *TntBitBtn1 = nullptr;

    // The walk and the caller's fields.
    TGetDataWalk Walk;
    uint8_t &FetchMode = Walk.FetchMode;
    TAfd *&ResultAfd = Walk.ResultAfd;
    TPagE *&ResultPage = Walk.ResultPage;
    TDirItem *&StartPageNode = Walk.StartPageNode;
    // The window whose department tree mode 5 fills.
    TfTerminal *FetchTerminal = nullptr;

    // Fills the fields and runs the dialog modal, centred on its owner;
    // true for OK. False at once while another walk runs.
    bool Run(uint8_t mode, TAfd *afd, TPagE *page, TfTerminal *terminal, TDirView *tree);
    // A walk runs (Run would refuse another).
    bool Busy() const { return isVisible() || Walk.Running(); }

    void TntFormShow();
    void TntBitBtn1Click();
    HWND Handle() const { return handle_; }
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

    // TGetDataHost
    void SendInit(cv::CVTxString &request, cv::TTranslateOptions options, uint16_t runId) override;
    void PostStep(uint16_t runId, const cv::CVRxString *reply) override;
    int PageAccess(cv::TTranslateOptions pageOptions) override;
    bool FactoryMode() override;
    CTree *PageDataTree() override;
    int OpenTerminalCount() override;
    void ShowProgress(int position, int maximum) override;
    void ShowTitles(const QString &title, const QString &title2, bool allPages) override;

protected:
    void showEvent(QShowEvent *event) override;
    void reject() override;

private:
    cv::WindowHandle handle_;
};

// The one get-data dialog of the program: made by the main window at start
// (or by the first terminal that needs it) and reused.
TfOphalen *GetDataDialog(QWidget *ownerIfNew);

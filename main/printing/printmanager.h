#pragma once
// The print queue: the window TfPrintManager (one instance, fPrintManager,
// alive for the whole run) and the job forms it creates. Every printout goes
// through it: jobs are appended, each prepares its data and reports ready,
// and the queue prints one job at a time, always the ready job nearest the
// head, and only while no document is open on the printer (TPrinter's own
// state). A job removes itself when it closes and asks for the next one.
//
// Job kinds (AddJob): 0 user page file (its job form registers itself with
// SetUserPageJobFactory), 2 graph window, 3 notes or text file, 4 terminal
// page (CTermData).

#include "main/graphs/ui/graphwindow.h"
#include "main/terminal/termdata.h"
#include "platform/winmsg.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <list>
#include <optional>

class QLabel;
class QListWidget;
class QPushButton;
class TfPrintManager;

// A job form: created by AddJob, prepared at once, printed when the queue
// says so, and closed (which removes its node) when done.
class TPrintJobForm : public QWidget, public cv::MessageTarget {
    Q_OBJECT
public:
    // windowSlot: the job node's Window field, filled here with the form's handle.
    TPrintJobForm(TfPrintManager *owner, HWND *windowSlot);
    ~TPrintJobForm() override;

    HWND Handle() const { return handle_; }
    // Gathers the job's data; posts UM_PRINTJOBREADY when they are complete.
    virtual void Prepare() = 0;
    // Prints the job as one document, then closes.
    virtual void PrintJob() = 0;
    // Leaves the queue at once (see the job forms).
    virtual void AbortJob() = 0;
    // Only the user page job has a window the user can bring up.
    virtual bool HasWindow() const { return false; }
    // The form's close: removes the node, asks for the next job, frees the form.
    virtual void Close() = 0;
    // True while a document of this job is open.
    virtual bool IsPrinting() const { return false; }

    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

protected:
    void PostReady();
    void PostNext();
    void RemoveFromQueue();
    // Frees the form once control is back in the event loop.
    void Release();
    TfPrintManager *Manager() const { return manager_; }

private:
    cv::WindowHandle handle_;
    QPointer<TfPrintManager> manager_;
    bool released_ = false;
};

// A job whose document is printed over several turns of the event loop: an
// abort while the document is open only leaves the queue and asks the print
// loop to stop at its next line; otherwise the job closes at once.
class TPagedPrintJob : public TPrintJobForm {
public:
    using TPrintJobForm::TPrintJobForm;
    void AbortJob() override;
    bool IsPrinting() const override { return Printing; }

    bool Printing = false;
    bool AbortRequested = false;
    bool LeftQueue = false;
    bool NoNextJob = false;

protected:
    // Gives the event loop a turn between two printed parts; true when the
    // print is to stop (an abort, or the program ending).
    bool StopRequested();
    // Ends the open document (aborts it when stopped), then closes the job.
    void FinishDocument(bool stopped);
};

// One queued job.
struct TPrintJob {
    TPrintJobForm *Form = nullptr;
    HWND Window = 0;
    uint8_t Ready = 0;
    QString Name; // the line of ListBox1: the file or the job name
};

// How a job left the queue: Printed when its document was ended on the
// printer or in its file while it held the printer.
struct TJobOutcome {
    HWND Window = 0;
    QString Name;
    QString FormClass; // class name of the job form ("TfPrintPrnt" for a user page)
    bool Printed = false;
    QString OutputFile; // the PDF written, when the document went to a file
    QString Error;      // the PDF that could not be written and why (the user has been told)
};

using UserPageJobFactory = std::function<TPrintJobForm *(TfPrintManager *owner, const QString &file, HWND *windowSlot)>;

class TfPrintManager : public QWidget, public cv::MessageTarget, public PrintQueue, public GraphPrintQueue {
    Q_OBJECT
public:
    static constexpr int HelpContext = 82;

    explicit TfPrintManager(QWidget *owner = nullptr);
    ~TfPrintManager() override;

    HWND Handle() const { return handle_; }

    // --- controls (named as the form's) ---
    QLabel *PaBestand = nullptr, *PaTijd = nullptr;
    QListWidget *ListBox1 = nullptr;
    QPushButton *TntBitBtn1 = nullptr, *TntBitBtn2 = nullptr, *TntBitBtn3 = nullptr;

    // --- queue ---
    TPrintJob &AppendJob(const QString &name);
    void RemoveJob(HWND window);
    void RunNextJob();
    void UMPrintJobReady(WPARAM window);
    void UMPrintJobNext();
    // Aborts every job without asking.
    void AbortAll();

    const std::list<TPrintJob> &Jobs() const { return jobs_; }
    int JobCount() const { return int(jobs_.size()); }
    // Called once for every job that leaves the queue, after it left.
    std::function<void(const TJobOutcome &)> OnJobEnded;
    // The window's line that names the file the last document went to.
    QLabel *LbOutput = nullptr;

    // Appends a job of the kind and prepares it: data is the CTermData of a
    // terminal page (kind 4; the job owns it from now on), none otherwise;
    // text is the file (kinds 0 and 3) or the job name (kind 4). Graph
    // windows (kind 2) come through AddGraphJob. Kinds without a job form
    // are ignored.
    void AddJob(std::unique_ptr<PrintJobData> data, const QString &text, uint8_t kind) override;
    // A graph print job of the window (kind 2).
    void AddGraphJob(TfGraphs *source, const QString &jobName) override;

    // --- handlers ---
    void TntFormCreate();
    void TntFormClose();
    void ListBox1Click();
    void TntBitBtn1Click();
    void TntBitBtn2Click();
    void TntBitBtn3Click();

    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

    // Puts the window's frame (where x() and y() say it is) at topLeft. A
    // window manager that frames a window only when it maps it places a
    // window moved before its first show by its inner corner, so the frame
    // is put there again once the window is on screen.
    void PlaceFrame(QPoint topLeft);

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Once per document: the PDF that could not be written, in the window
    // and in a box shown from the event loop.
    void TellPrintNotSaved(const QString &text);
    cv::WindowHandle handle_;
    std::list<TPrintJob> jobs_;
    // The job that was given the printer, and the printer's count of ended
    // documents at that moment.
    HWND printingWindow_ = 0;
    int endedAtStart_ = 0;
    std::optional<QPoint> framePlace_;
};

// The print queue of the program (null before CreatePrintManager and after
// its end).
extern TfPrintManager *fPrintManager;
// Creates fPrintManager with the main window as owner and installs it as
// the graph windows' print queue. The caller destroys it at program end
// (deleting it aborts every job still queued).
TfPrintManager *CreatePrintManager(QWidget *owner);
// The main window's "Tasks...": the queue window in normal state, focused.
void ShowPrintManager();
// The window's state (0 normal, 1 minimised, 2 maximised), top and left as
// the settings keep them in section "PRINTMAN".
void RestorePrintManagerBounds(int state, int top, int left);
void SavePrintManagerBounds(int &state, int &top, int &left);
// The user page print job registers its form here.
void SetUserPageJobFactory(UserPageJobFactory factory);

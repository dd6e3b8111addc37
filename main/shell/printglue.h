#pragma once
// Corvalin's printing services put together: the print host (user name and
// controller clock of the headings, help), the print settings form fPrintSet
// with the page output of its schedule, the printer choice of [PRINTER]
// applied to the printer object, the print queue window's place, the notice
// of a print that went to a PDF file, and the print jobs at the close.

#include "main/printing/printhost.h"
#include "main/printing/schedule.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <list>
#include <memory>

class QWidget;
class TfMain;
class TfPrintPage;
class TSessionHost;
struct TJobOutcome;
struct TMainShared;
struct TPageOutputResult;
namespace cv {
class ITimer;
}

class TShellPrintHost : public PrintHost {
public:
    explicit TShellPrintHost(TSessionHost *session) : session_(session) {}
    QString UserName() override;
    // The controller clock while a session runs; the computer's otherwise.
    TDateTime ControllerTime() override;
    QString SystemFolder() override;
    void ShowHelp(int context) override;

private:
    TSessionHost *session_;
};

// The page side of the scheduled and automatic output: print jobs through
// the print queue, e-mail and export by the page window itself. Every page
// handed out ends with a reported result: a print job when it leaves the
// queue, a page window when it reports or, at the latest, when it closes or
// its time runs out (it is then closed).
class TShellAutoOutput : public TAutoOutputTarget {
public:
    // A page window opened for e-mail or export is given this long.
    static constexpr int PageTimeLimitMs = 10 * 60 * 1000;

    TShellAutoOutput();
    ~TShellAutoOutput() override;

    void QueuePrint(const QString &file) override;
    void OpenPage(const QString &file, bool email, bool exportPage, bool minimised) override;
    bool Busy() override;

    // Results of pages (installed as the page output listener by TShellPrinting).
    void NoteResult(const TPageOutputResult &result);
    // A job left the print queue.
    void JobEnded(const TJobOutcome &outcome);

private:
    struct OpenedPage;
    void pageGone(OpenedPage *opened);

    std::list<std::unique_ptr<OpenedPage>> pages_;
    QList<quintptr> printing_; // window handles of the queued AutoPrint jobs
    QString adding_;           // the file being queued right now
    bool addingEnded_ = false;
    bool pdfTold_ = false;     // the user was told once that prints go to PDF files
};

class TShellPrinting {
public:
    explicit TShellPrinting(TSessionHost *session);
    ~TShellPrinting();
    TShellPrinting(const TShellPrinting &) = delete;
    TShellPrinting &operator=(const TShellPrinting &) = delete;

    // At start, after the set-up form: fPrintSet with the main window as
    // owner, the print host, and the print queue's observer once it exists.
    void Create(TfMain &main);
    // The print queue was made: its labels and its ended jobs.
    void AttachPrintQueue();

    TShellAutoOutput &Output() { return output_; }

private:
    TShellPrintHost host_;
    TShellAutoOutput output_;
};

// After the settings load: the printer choice on the printer object, the
// print queue window shown in its state at its place.
void ApplyPrintSettings(TMainShared &shared);
// Before the save (and as the load's current values): the queue window's state and place.
void CapturePrintSettings(TMainShared &shared);
// "Settings..." of the UserPage menu: fPrintSet modally, centred on the owner.
void RunPrintSettings(QWidget *owner);
// "Settings..." of the Print menu: the printer set-up.
void RunPrinterSetupCommand(QWidget *owner, TMainShared &shared);
// The close: queued print jobs are aborted, after asking when ask.
bool StopPrintJobs(bool ask);
// Failures of the automatic output of this run, one line each.
QStringList AutoOutputFailureLines();
// Exit status of the process: 1 after an automatic run whose output failed.
int AutoOutputExitStatus(const TMainShared &shared);
// Where a print went to a PDF file: the queue window says it, and, when
// tellUser (the first time in a run), a message does too.
void NotePdfOutput(const QString &file, bool tellUser);

/*
 * Joins the print queue, the page windows and the print settings form to the session and the saved
 * settings. TShellPrinting owns the host and the output target and installs the callbacks: an
 * ended queue job reaches TShellAutoOutput::JobEnded, a page result reaches NoteResult and then
 * fPrintSet. TShellAutoOutput remembers what it handed out, queued jobs by window handle and
 * opened pages by entry, so that a page that closes early or takes too long is still reported.
 * Code that uses the globals fPrintManager and fPrintSet tests them first, since both are made
 * after TShellPrinting.
 */
#include "main/shell/printglue.h"

#include "main/printing/outputreport.h"
#include "main/printing/printersetup.h"
#include "main/printing/printmanager.h"
#include "main/printing/printset.h"
#include "main/shell/help.h"
#include "main/shell/mainwindow.h"
#include "main/shell/sessionhost.h"
#include "main/userpages/ui/printpage.h"
#include "platform/clock.h"
#include "platform/msgservice.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMdiSubWindow>
#include <QPrinterInfo>
#include <QScreen>
#include <QTimer>

namespace {
TMainShared *shared()
{
    TMainHost *h = MainHostInstance();
    return h ? &h->Shared() : nullptr;
}

// A saved place that lies outside every screen (a screen removed since)
// comes back onto the primary one.
QPoint OnScreen(QPoint p, QSize size)
{
    for (QScreen *s : QGuiApplication::screens())
        if (s->availableGeometry().intersects(QRect(p, size)))
            return p;
    QScreen *primary = QGuiApplication::primaryScreen();
    if (!primary)
        return p;
    const QRect a = primary->availableGeometry();
    // The upper limit leaves room for the whole size, and qMax keeps it from falling below the
    // left or top edge when the size exceeds the screen. With x from 0 to 1919 and a width of 400,
    // a saved x of 2500 becomes 1519.
    return {qBound(a.left(), p.x(), qMax(a.left(), a.right() - size.width())),
            qBound(a.top(), p.y(), qMax(a.top(), a.bottom() - size.height()))};
}
} // namespace

// ---------------------------------------------------------------- print host

QString TShellPrintHost::UserName()
{
    TMainShared *s = shared();
    return s ? s->Settings.Main.UserName : QString();
}

TDateTime TShellPrintHost::ControllerTime()
{
    // A session clock of 0 counts as no time, so an active session that gives 0 also falls back to
    // the computer's clock.
    const TDateTime t = session_ && session_->SessionActive() ? session_->ControllerTime() : 0;
    return t != 0 ? t : cv::CurrentClock().now();
}

QString TShellPrintHost::SystemFolder()
{
    TMainShared *s = shared();
    return s ? s->Folders.SystemFolder : QString();
}

void TShellPrintHost::ShowHelp(int context)
{
    cvshell::ShowHelpContext(context);
}

// ---------------------------------------------------------------- page output

struct TShellAutoOutput::OpenedPage {
    QPointer<TfPrintPage> Page;
    QString File;
    // Each is true while that result is still owed; NoteResult clears it when the result arrives.
    bool Email = false, Export = false;
    std::unique_ptr<cv::ITimer> TimeLimit;
    QMetaObject::Connection Gone;
};

TShellAutoOutput::TShellAutoOutput() = default;

TShellAutoOutput::~TShellAutoOutput()
{
    // A page window may outlive this object, and its destroyed signal must then no longer reach
    // pageGone.
    for (auto &p : pages_)
        QObject::disconnect(p->Gone);
}

void TShellAutoOutput::QueuePrint(const QString &file)
{
    if (!fPrintManager) {
        ReportPageOutput(file, TPageOutputKind::Print, false, QStringLiteral("there is no print queue"));
        return;
    }
    const int before = fPrintManager->JobCount();
    // AddJob can end the job before it returns, when JobEnded has no window handle to know it by.
    // The name in adding_ lets it recognise the job, and addingEnded_ tells this method that the
    // result is already out.
    adding_ = file;
    addingEnded_ = false;
    fPrintManager->AddJob(nullptr, file, PrintJobUserPage);
    adding_.clear();
    if (addingEnded_)
        return; // the job ended at once and has reported
    // A longer queue means the job went in, and the last entry is taken as it: with 2 jobs before
    // and 3 now, the third one's window handle is kept until JobEnded removes it.
    if (fPrintManager->JobCount() > before) {
        printing_.append(fPrintManager->Jobs().back().Window);
        return;
    }
    ReportPageOutput(file, TPageOutputKind::Print, false, QStringLiteral("the page could not be queued for printing"));
}

void TShellAutoOutput::JobEnded(const TJobOutcome &outcome)
{
    // Stands before the test for own jobs, so PDF prints from other sources are noted too.
    // pdfTold_ limits the message box to the first one.
    if (outcome.Printed && !outcome.OutputFile.isEmpty()) {
        NotePdfOutput(outcome.OutputFile, !pdfTold_);
        pdfTold_ = true;
    }
    // A job that waited in the queue is found by its handle, which removeOne also takes out so
    // that Busy can become false; one that ends inside AddJob is found by its name. Other jobs are
    // not reported.
    const bool ours = printing_.removeOne(outcome.Window) || (!adding_.isEmpty() && outcome.Name == adding_);
    if (!ours)
        return;
    if (outcome.Name == adding_)
        addingEnded_ = true;
    ReportPageOutput(outcome.Name, TPageOutputKind::Print, outcome.Printed,
                     outcome.Printed              ? outcome.OutputFile
                     : !outcome.Error.isEmpty() ? outcome.Error
                                                : QStringLiteral("the page was not printed"));
}

void TShellAutoOutput::OpenPage(const QString &file, bool email, bool exportPage, bool minimised)
{
    TfMain *main = fMain;
    if (!main || !main->MdiArea) {
        if (email)
            ReportPageOutput(file, TPageOutputKind::Email, false, QStringLiteral("the page could not be opened"));
        if (exportPage)
            ReportPageOutput(file, TPageOutputKind::Export, false, QStringLiteral("the page could not be opened"));
        return;
    }
    auto opened = std::make_unique<OpenedPage>();
    // The raw pointer stays valid while the entry is in pages_, since the list owns the object
    // through a unique_ptr. The callbacks below use it; pageGone erases the entry and with it the
    // timer.
    OpenedPage *o = opened.get();
    o->File = file;
    o->Email = email;
    o->Export = exportPage;
    pages_.push_back(std::move(opened));

    TfPrintPage::SetUserFolder(main->State.Folders.UserFolder);
    auto *page = new TfPrintPage;
    o->Page = page;
    o->Gone = QObject::connect(page, &QObject::destroyed, page, [this, o] { pageGone(o); });
    page->PageFile = file;
    QMdiSubWindow *sub = main->MdiArea->addSubWindow(page);
    // Closing the subwindow must delete it together with the page, because the page's destroyed
    // signal is what runs pageGone and removes the entry.
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->show();
    o->TimeLimit = cv::MakeTimer([this, o] {
        // The page has not finished in time: what it did not report failed.
        if (o->Email)
            ReportPageOutput(o->File, TPageOutputKind::Email, false, QStringLiteral("the page did not finish in time"));
        if (o->Export)
            ReportPageOutput(o->File, TPageOutputKind::Export, false,
                             QStringLiteral("the page did not finish in time"));
        // Cleared so that pageGone, which runs when the closed page is destroyed, does not report
        // the same failures a second time.
        o->Email = o->Export = false;
        if (o->Page) {
            o->Page->Modified = false;
            if (auto *s = qobject_cast<QMdiSubWindow *>(o->Page->parentWidget()))
                s->close();
            else
                o->Page->close();
        }
    });
    o->TimeLimit->setSingleShot(true);
    o->TimeLimit->start(PageTimeLimitMs);
    // Loading may show a box, under which the page's time runs out and the
    // page closes; o goes with the page.
    QPointer<TfPrintPage> alive(page);
    page->LoadPage(true, email, exportPage);
    if (!alive)
        return;
    // Only now: loading puts the window where the page was saved, at its
    // size, which would undo a minimised window's shape. Minimised after it,
    // the saved place is where the window restores to.
    if (o->Page && sub->isVisible()) {
        if (minimised)
            sub->showMinimized();
        else
            sub->setGeometry(0, 0, 0, 0);
    }
}

void TShellAutoOutput::NoteResult(const TPageOutputResult &r)
{
    // One result settles one flag, in the first entry for the file that still waits for that kind.
    // If a page opened for both reports its e-mail and then closes, only Export is left for
    // pageGone to report as failed.
    for (auto &p : pages_) {
        if (p->File != r.File)
            continue;
        if (r.Kind == TPageOutputKind::Email && p->Email) {
            p->Email = false;
            return;
        }
        if (r.Kind == TPageOutputKind::Export && p->Export) {
            p->Export = false;
            return;
        }
    }
}

void TShellAutoOutput::pageGone(OpenedPage *o)
{
    // What the page did not report before it closed was not done.
    if (o->Email)
        ReportPageOutput(o->File, TPageOutputKind::Email, false, QStringLiteral("the page closed before it was sent"));
    if (o->Export)
        ReportPageOutput(o->File, TPageOutputKind::Export, false,
                         QStringLiteral("the page closed before it was exported"));
    for (auto it = pages_.begin(); it != pages_.end(); ++it)
        if (it->get() == o) {
            pages_.erase(it);
            break;
        }
}

bool TShellAutoOutput::Busy()
{
    if (!TfPrintPage::Pages().isEmpty() || !printing_.isEmpty())
        return true;
    if (fPrintManager)
        for (const TPrintJob &job : fPrintManager->Jobs())
            if (job.Form && qstrcmp(job.Form->metaObject()->className(), "TfPrintPrnt") == 0)
                return true;
    return false;
}

// ---------------------------------------------------------------- the program's printing

TShellPrinting::TShellPrinting(TSessionHost *session) : host_(session)
{
    SetPrintHost(&host_);
    SetPageOutputListener([this](const TPageOutputResult &r) {
        output_.NoteResult(r);
        if (fPrintSet)
            fPrintSet->NoteResult(r);
    });
}

TShellPrinting::~TShellPrinting()
{
    // The callbacks and the host pointer lead into members of this object, which are gone after
    // this body, so they are taken back here.
    if (fPrintManager)
        fPrintManager->OnJobEnded = nullptr;
    SetPageOutputListener(nullptr);
    SetPrintHost(nullptr);
}

void TShellPrinting::Create(TfMain &main)
{
    // The form gets a reference to output_ and a clock callback into host_, so this object has to
    // outlive the form.
    auto *form = new TfPrintSet(&main, main.State.Settings.PrintSet, main.State.Settings.Main.VarTextLeft, output_,
                                [this] { return host_.ControllerTime(); });
    form->SetUserFolder(main.State.Folders.UserFolder);
    form->ShowHelp = [](int context) { cvshell::ShowHelpContext(context); };
    form->ShowQueueLabels = [](const QString &file, const QString &time) {
        if (!fPrintManager)
            return;
        fPrintManager->PaBestand->setText(file);
        fPrintManager->PaTijd->setText(time);
    };
    fPrintSet = form;
    AttachPrintQueue();
}

void TShellPrinting::AttachPrintQueue()
{
    if (fPrintManager)
        fPrintManager->OnJobEnded = [this](const TJobOutcome &outcome) { output_.JobEnded(outcome); };
}

// ---------------------------------------------------------------- settings and commands

void ApplyPrintSettings(TMainShared &s)
{
    cv::Printer().SetTarget(cv::PrintTargetFromSettings(s.Settings.Printer, cv::Printer().Target().PdfFolder));
    if (fPrintSet)
        fPrintSet->SetUserFolder(s.Folders.UserFolder);
    if (fPrintManager) {
        const TWindowBounds &b = s.Settings.PrintManager;
        const QPoint at = OnScreen(QPoint(b.Left, b.Top), fPrintManager->sizeHint());
        RestorePrintManagerBounds(qBound(0, b.State, 2), at.y(), at.x());
    }
}

void CapturePrintSettings(TMainShared &s)
{
    if (!fPrintManager)
        return;
    TWindowBounds &b = s.Settings.PrintManager;
    // Qt sets this attribute at the first explicit show or hide, so it tells a window never shown
    // from one that was shown and is now hidden, whose place goes through SavePrintManagerBounds
    // below.
    if (!fPrintManager->isVisible() && !fPrintManager->testAttribute(Qt::WA_WState_ExplicitShowHide)) {
        // Never shown yet: normal, centred on its owner.
        b.State = 0;
        QWidget *owner = fPrintManager->parentWidget();
        const QSize size = fPrintManager->sizeHint();
        // An owner at 0,0 of 1000 by 600 has its centre at 499,299; a size hint of 400 by 200 then
        // gives Left 299 and Top 199.
        const QPoint at = owner ? owner->geometry().center() - QPoint(size.width() / 2, size.height() / 2)
                                : QPoint(100, 100);
        b.Top = at.y();
        b.Left = at.x();
        return;
    }
    SavePrintManagerBounds(b.State, b.Top, b.Left);
}

void RunPrintSettings(QWidget *)
{
    if (fPrintSet)
        fPrintSet->ShowModalCentred();
}

void RunPrinterSetupCommand(QWidget *owner, TMainShared &s)
{
    cv::RunPrinterSetup(owner, s.Settings.Printer);
}

// True means the close may go on: there were no jobs, or they were told to abort. Any answer other
// than Yes gives false and leaves the queue as it is.
bool StopPrintJobs(bool ask)
{
    if (!fPrintManager || fPrintManager->JobCount() == 0)
        return true;
    if (ask && cv::ShowMessage(cv::MsgKind::Confirmation,
                               QStringLiteral("Print jobs are still running.\nAbort them and exit Corvalin?"),
                               cv::Btn::Yes | cv::Btn::No, cv::Btn::No, QStringLiteral("Confirmation")) != cv::Btn::Yes)
        return false;
    fPrintManager->AbortAll();
    return true;
}

QStringList AutoOutputFailureLines()
{
    QStringList lines;
    if (fPrintSet)
        for (const TPageOutputResult &r : fPrintSet->Failures())
            lines << PageOutputFailureText(r);
    return lines;
}

int AutoOutputExitStatus(const TMainShared &s)
{
    // Failures in a run without AutoMode leave the status at 0.
    return s.Switches.AutoMode && fPrintSet && !fPrintSet->Failures().isEmpty() ? 1 : 0;
}

void NotePdfOutput(const QString &file, bool tellUser)
{
    if (fPrintManager) {
        fPrintManager->LbOutput->setText(QStringLiteral("Printed to the file: %1").arg(file));
        fPrintManager->LbOutput->show();
    }
    if (!tellUser)
        return;
    const bool noPrinter = QPrinterInfo::availablePrinterNames().isEmpty();
    const QString text = (noPrinter ? QStringLiteral("No printer is installed: prints are saved as PDF files.\n")
                                    : QStringLiteral("Prints are saved as PDF files.\n")) +
                         QStringLiteral("The print was saved as:\n%1").arg(file);
    // Shown from the event loop, not inside the job that is closing.
    QTimer::singleShot(0, [text] {
        cv::ShowMessage(cv::MsgKind::Information, text, cv::Btn::Ok, 0, QStringLiteral("Information"));
    });
}

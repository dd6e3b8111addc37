/*
 * Keeps the queue of print jobs and its window, and lets one job at a time use the printer. AddJob
 * or AddGraphJob appends a node and a list row, creates the job's form and prepares it; a ready
 * message marks the node, and RunNextJob starts the first ready one while no document is open. A
 * job leaves through RemoveJob, which works out from the printer's state whether it printed and
 * tells OnJobEnded. jobs_ and the rows of ListBox1 must stay in the same order, since a node is
 * found from its row by position.
 */
#include "main/printing/printmanager.h"

#include "main/printing/graphprint.h"
#include "main/printing/memoprint.h"
#include "main/printing/printer.h"
#include "main/printing/printhost.h"
#include "main/printing/termprint.h"
#include "platform/msgservice.h"
#include "platform/usermessages.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

TfPrintManager *fPrintManager = nullptr;

namespace {
UserPageJobFactory &userPageFactory()
{
    static UserPageJobFactory f;
    return f;
}
} // namespace

void SetUserPageJobFactory(UserPageJobFactory factory)
{
    // An empty factory turns user page jobs off: AddJob then returns before it touches the queue.
    userPageFactory() = std::move(factory);
}

// ---------------------------------------------------------------- job form

TPrintJobForm::TPrintJobForm(TfPrintManager *owner, HWND *windowSlot)
    : QWidget(owner, Qt::Window), handle_(this), manager_(owner)
{
    // Written while the form is still being built, so the queue node has its key before AddJob
    // stores the form pointer. The address is not kept.
    if (windowSlot)
        *windowSlot = handle_.handle();
}

TPrintJobForm::~TPrintJobForm() = default;

LRESULT TPrintJobForm::WndProc(UINT, WPARAM, LPARAM)
{
    return 0;
}

void TPagedPrintJob::AbortJob()
{
    // A job inside its print loop is not closed here: it leaves the queue at once, and the loop
    // learns of the abort when StopRequested() next returns true.
    if (Printing) {
        RemoveFromQueue();
        LeftQueue = true;
        AbortRequested = true;
        return;
    }
    NoNextJob = true;
    Close();
}

bool TPagedPrintJob::StopRequested()
{
    // Lets clicks and posted messages in while the job draws, so an abort can set the flag read
    // next. A ready message handled here starts no second job, because RunNextJob returns while a
    // document is open.
    QCoreApplication::processEvents();
    return AbortRequested || QCoreApplication::closingDown();
}

void TPagedPrintJob::FinishDocument(bool stopped)
{
    // Abort leaves the printer's count of ended documents alone and EndDoc raises it; RemoveJob
    // tells a stopped job from a printed one by this.
    if (stopped) {
        cv::Printer().Abort();
        AbortRequested = false;
    } else {
        cv::Printer().EndDoc();
    }
    Printing = false;
    Close();
}

void TPrintJobForm::PostReady()
{
    // The message carries the handle and not a pointer, so a job that has left the queue by then
    // is simply not found.
    if (manager_)
        cv::PostMessage(manager_->Handle(), UM_PRINTJOBREADY, handle_.handle(), 0);
}

void TPrintJobForm::PostNext()
{
    if (manager_)
        cv::PostMessage(manager_->Handle(), UM_PRINTJOBNEXT, handle_.handle(), 0);
}

void TPrintJobForm::RemoveFromQueue()
{
    if (manager_)
        manager_->RemoveJob(handle_.handle());
}

void TPrintJobForm::Release()
{
    if (released_)
        return;
    // The flag makes a second call do nothing. Deletion waits for the event loop, so code of this
    // form that is still running can return first.
    released_ = true;
    hide();
    deleteLater();
}

// ---------------------------------------------------------------- queue window

TfPrintManager::TfPrintManager(QWidget *owner) : QWidget(owner, Qt::Window | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint), handle_(this)
{
    setObjectName(QStringLiteral("fPrintManager"));
    setWindowTitle(QStringLiteral("Summary Print-Jobs"));

    auto *layout = new QVBoxLayout(this);
    auto bold = [](QLabel *l) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
    };
    auto *auto1 = new QLabel(QStringLiteral("Automatic Printing/Emailing"), this);
    bold(auto1);
    layout->addWidget(auto1);
    auto *panel = new QFrame(this);
    panel->setFrameShape(QFrame::StyledPanel);
    auto *grid = new QGridLayout(panel);
    grid->addWidget(new QLabel(QStringLiteral("File:"), panel), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("Time:"), panel), 1, 0);
    PaBestand = new QLabel(QStringLiteral("-"), panel);
    PaBestand->setObjectName(QStringLiteral("PaBestand"));
    PaTijd = new QLabel(QStringLiteral("-"), panel);
    PaTijd->setObjectName(QStringLiteral("PaTijd"));
    grid->addWidget(PaBestand, 0, 1);
    grid->addWidget(PaTijd, 1, 1);
    grid->setColumnStretch(1, 1);
    layout->addWidget(panel);
    auto *current = new QLabel(QStringLiteral("Current Print-Jobs"), this);
    bold(current);
    layout->addWidget(current);
    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    layout->addWidget(ListBox1, 1);
    LbOutput = new QLabel(this);
    LbOutput->setObjectName(QStringLiteral("LbOutput"));
    LbOutput->setWordWrap(true);
    LbOutput->setTextInteractionFlags(Qt::TextSelectableByMouse);
    LbOutput->hide();
    layout->addWidget(LbOutput);
    auto *buttons = new QHBoxLayout;
    TntBitBtn1 = new QPushButton(QStringLiteral("&OK"), this);
    TntBitBtn1->setObjectName(QStringLiteral("TntBitBtn1"));
    TntBitBtn2 = new QPushButton(QStringLiteral("&Abort"), this);
    TntBitBtn2->setObjectName(QStringLiteral("TntBitBtn2"));
    TntBitBtn3 = new QPushButton(QStringLiteral("&Help"), this);
    TntBitBtn3->setObjectName(QStringLiteral("TntBitBtn3"));
    buttons->addWidget(TntBitBtn1);
    buttons->addWidget(TntBitBtn2);
    buttons->addWidget(TntBitBtn3);
    layout->addLayout(buttons);

    connect(TntBitBtn1, &QPushButton::clicked, this, [this] { TntBitBtn1Click(); });
    connect(TntBitBtn2, &QPushButton::clicked, this, [this] { TntBitBtn2Click(); });
    connect(TntBitBtn3, &QPushButton::clicked, this, [this] { TntBitBtn3Click(); });
    connect(ListBox1, &QListWidget::itemClicked, this, [this] { ListBox1Click(); });
    TntFormCreate();
}

TfPrintManager::~TfPrintManager()
{
    // The program's end: every job still queued is aborted, without asking.
    AbortAll();
    // A job whose print loop is still running finishes its loop and frees
    // itself; it must not go with this window.
    for (TPrintJobForm *f : findChildren<TPrintJobForm *>(Qt::FindDirectChildrenOnly))
        if (f->IsPrinting())
            f->setParent(nullptr);
    // Another manager may have been registered since; its entry is left alone.
    if (fPrintManager == this)
        fPrintManager = nullptr;
    if (GetGraphPrintQueue() == this)
        SetGraphPrintQueue(nullptr);
}

void TfPrintManager::TntFormCreate()
{
    setProperty("helpContext", HelpContext);
}

TPrintJob &TfPrintManager::AppendJob(const QString &name)
{
    jobs_.push_back(TPrintJob{});
    jobs_.back().Name = name;
    ListBox1->addItem(name);
    return jobs_.back();
}

void TfPrintManager::AddJob(std::unique_ptr<PrintJobData> data, const QString &text, uint8_t kind)
{
    TPrintJobForm *form = nullptr;
    TPrintJob *node = nullptr;
    switch (kind) {
    case PrintJobUserPage:
        // Checked before AppendJob, so a refused job leaves no row behind.
        if (!userPageFactory())
            return;
        node = &AppendJob(text);
        form = userPageFactory()(this, text, &node->Window);
        break;
    case PrintJobNotes:
        node = &AppendJob(text);
        form = new TfMemoPrint(this, text, &node->Window);
        break;
    case PrintJobTerminal: {
        // term and data both own the object until data.release(). When the cast fails term is
        // null, and data still frees the object on return.
        std::unique_ptr<CTermData> term(dynamic_cast<CTermData *>(data.get()));
        if (!term)
            return; // no terminal data: nothing to print
        data.release();
        node = &AppendJob(text);
        form = new TfTermPrnt(this, std::move(term), text, &node->Window);
        break;
    }
    default:
        return;
    }
    if (!form) {
        // No form was made: the new node is still the last one.
        delete ListBox1->takeItem(int(jobs_.size()) - 1);
        jobs_.pop_back();
        return;
    }
    // Set before Prepare, since RunNextJob can print only a node that has its form.
    node->Form = form;
    form->Prepare();
}

void TfPrintManager::AddGraphJob(TfGraphs *source, const QString &jobName)
{
    if (!source)
        return;
    TPrintJob &node = AppendJob(jobName);
    auto *form = new TfGraphPrnt(this, source, jobName, &node.Window);
    node.Form = form;
    form->Prepare();
}

void TfPrintManager::TellPrintNotSaved(const QString &text)
{
    LbOutput->setText(text);
    LbOutput->show();
    // Not inside the job that is closing.
    QTimer::singleShot(0, [text] { cv::ShowMessage(cv::MsgKind::Error, text, cv::Btn::Ok, 0, QStringLiteral("Error")); });
}

void TfPrintManager::RemoveJob(HWND window)
{
    int position = 0;
    for (auto it = jobs_.begin(); it != jobs_.end(); ++it, ++position) {
        if (it->Window == window) {
            TJobOutcome outcome;
            outcome.Window = window;
            outcome.Name = it->Name;
            if (it->Form)
                outcome.FormClass = QString::fromLatin1(it->Form->metaObject()->className());
            if (window == printingWindow_) {
                // The job held the printer: it printed when a document was
                // ended well since then and the printer is free again.
                const cv::TPrinter &printer = cv::Printer();
                // Example: the job started at a count of 4. A good EndDoc makes it 5, so it
                // printed; an abort or a failed BeginDoc leaves 4, so it did not, and an older
                // LastError() is not taken for this job's.
                outcome.Printed = !printer.Printing() && printer.DocumentsEnded() > endedAtStart_ && printer.LastEndOk();
                if (outcome.Printed)
                    outcome.OutputFile = printer.LastOutputFile();
                else if (printer.DocumentsEnded() > endedAtStart_ && !printer.LastError().isEmpty())
                    TellPrintNotSaved(outcome.Error = printer.LastError());
                printingWindow_ = 0;
            }
            delete ListBox1->takeItem(position);
            // Erased before the callback, so the handler finds the queue without this job; outcome
            // holds its own copies of the name and the rest.
            jobs_.erase(it);
            if (OnJobEnded)
                OnJobEnded(outcome);
            return;
        }
    }
}

void TfPrintManager::RunNextJob()
{
    // A document is open: the job that holds the printer asks for the next
    // job when it closes.
    if (cv::Printer().Printing())
        return;
    // The first ready job in queue order goes. One still being prepared does not hold up those
    // behind it: with A not ready and B and C ready, B prints.
    for (TPrintJob &job : jobs_) {
        if (job.Ready) {
            if (job.Form) {
                // Both are noted before PrintJob, as the job may print and leave the queue within
                // that call, and RemoveJob compares against them.
                printingWindow_ = job.Window;
                endedAtStart_ = cv::Printer().DocumentsEnded();
                job.Form->PrintJob();
            }
            // The node may be gone once PrintJob comes back, so the loop leaves without touching
            // it again.
            return;
        }
    }
}

void TfPrintManager::UMPrintJobReady(WPARAM window)
{
    for (TPrintJob &job : jobs_) {
        if (job.Window == HWND(window)) {
            job.Ready = 1;
            RunNextJob();
            // RunNextJob may have taken nodes out, so the loop must not go on.
            return;
        }
    }
}

void TfPrintManager::UMPrintJobNext()
{
    RunNextJob();
}

void TfPrintManager::AbortAll()
{
    while (!jobs_.empty()) {
        // Copied because AbortJob can erase the node; the copy then shows whether it is still at
        // the head.
        const HWND head = jobs_.front().Window;
        TPrintJobForm *form = jobs_.front().Form;
        if (form)
            form->AbortJob();
        // Every abort takes its node out; a node without a form goes here.
        if (!jobs_.empty() && jobs_.front().Window == head)
            RemoveJob(head);
    }
}

LRESULT TfPrintManager::WndProc(UINT msg, WPARAM wParam, LPARAM)
{
    if (msg == UM_PRINTJOBREADY)
        UMPrintJobReady(wParam);
    else if (msg == UM_PRINTJOBNEXT)
        UMPrintJobNext();
    return 0;
}

void TfPrintManager::TntFormClose()
{
    // Closing only minimises the window; the jobs stay.
    showMinimized();
}

void TfPrintManager::closeEvent(QCloseEvent *event)
{
    event->ignore();
    TntFormClose();
}

void TfPrintManager::ListBox1Click()
{
    const int row = ListBox1->currentRow();
    if (row < 0 || row >= int(jobs_.size()))
        return;
    // Row n belongs to node n, so row 2 leads to the third job. A row of -1, nothing selected, was
    // turned away above.
    auto it = jobs_.begin();
    std::advance(it, row);
    if (it->Form && it->Form->HasWindow()) {
        it->Form->showNormal();
        it->Form->raise();
        it->Form->activateWindow();
    }
}

void TfPrintManager::TntBitBtn1Click()
{
    TntFormClose();
}

void TfPrintManager::TntBitBtn2Click()
{
    if (jobs_.empty())
        return;
    if (cv::ShowMessage(cv::MsgKind::Confirmation, QStringLiteral("Abort all printjobs?"), cv::Btn::Yes | cv::Btn::No, 0,
                        QStringLiteral("Confirmation")) == cv::Btn::Yes)
        AbortAll();
}

void TfPrintManager::TntBitBtn3Click()
{
    GetPrintHost().ShowHelp(HelpContext);
}

TfPrintManager *CreatePrintManager(QWidget *owner)
{
    fPrintManager = new TfPrintManager(owner);
    SetGraphPrintQueue(fPrintManager);
    return fPrintManager;
}

void ShowPrintManager()
{
    if (!fPrintManager)
        return;
    fPrintManager->showNormal();
    fPrintManager->raise();
    fPrintManager->activateWindow();
}

void RestorePrintManagerBounds(int state, int top, int left)
{
    if (!fPrintManager)
        return;
    // Placed before it is shown, so that PlaceFrame can keep the position for the first exposure.
    // A state other than 1 or 2 opens the window normally.
    fPrintManager->PlaceFrame(QPoint(left, top));
    if (state == 1)
        fPrintManager->showMinimized();
    else if (state == 2)
        fPrintManager->showMaximized();
    else
        fPrintManager->showNormal();
}

void TfPrintManager::PlaceFrame(QPoint topLeft)
{
    move(topLeft);
    // A window already on screen has its frame, so the one move is enough. Otherwise the place is
    // kept for eventFilter to apply again once the window is exposed; a later call replaces a
    // waiting place.
    framePlace_ = isVisible() && windowHandle() && windowHandle()->isExposed() ? std::nullopt
                                                                              : std::optional<QPoint>(topLeft);
}

void TfPrintManager::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The native window exists by now, so it can be watched for its first exposure. Qt does not
    // call a filter twice when it is installed twice.
    if (framePlace_ && windowHandle())
        windowHandle()->installEventFilter(this);
}

bool TfPrintManager::eventFilter(QObject *watched, QEvent *event)
{
    QWindow *window = windowHandle();
    if (watched == window && event->type() == QEvent::Expose && window->isExposed() && framePlace_) {
        const QPoint place = *framePlace_;
        // Cleared before the deferred move so that this happens once; a place the user drags the
        // window to later is kept.
        framePlace_.reset();
        window->removeEventFilter(this);
        // Moved now, the frame the window manager has put round the window
        // by this time is taken into account.
        QTimer::singleShot(0, this, [this, place] {
            if (pos() != place)
                move(place);
        });
    }
    return QWidget::eventFilter(watched, event);
}

void SavePrintManagerBounds(int &state, int &top, int &left)
{
    if (!fPrintManager)
        return;
    const Qt::WindowStates s = fPrintManager->windowState();
    // A window can be minimised and maximised at once; minimised wins and gives 1.
    // RestorePrintManagerBounds reads the same numbers.
    state = (s & Qt::WindowMinimized) ? 1 : (s & Qt::WindowMaximized) ? 2 : 0;
    top = fPrintManager->y();
    left = fPrintManager->x();
}

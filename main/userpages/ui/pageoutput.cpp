// TfPrintPage: the live values of its controller-value cells, and the
// commands that lead out of the grid: printing through the print queue,
// notes, e-mail, help, the graph of a value cell, and the automatic output
// of a page opened by the scheduler.
#include "main/userpages/ui/printpage.h"

#include "main/devicedesc/afd.h"
#include "main/devicedesc/lookups.h"
#include "main/link/rwstack.h"
#include "main/printing/outputreport.h"
#include "main/userpages/ui/printdialogs.h"
#include "main/userpages/pagehost.h"
#include "platform/localefmt.h"
#include "platform/msgservice.h"
#include "platform/usermessages.h"
#include "platform/wholefile.h"

#include <QDir>
#include <QAction>
#include <QBoxLayout>
#include <QFileInfo>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QToolBar>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPointer>
#include <QProgressDialog>
#include <QTextEdit>
#include <QTimer>

void TfPrintPage::InitOutput()
{
    // The handle comes before the reader, which is constructed with it. Code that reaches the
    // reader, such as RequestNextValue and Values(), counts on this method having run.
    handle_ = std::make_unique<cv::WindowHandle>(this);
    values_ = std::make_unique<PageValueReader>(Page, handle_->handle());
    // The reader works on the page's own counter through this pointer, so Timer4Timer can follow
    // the progress by looking at PendingValues.
    values_->PendingValues = &PendingValues;
    // The host is asked for its read queue at each call, so no queue pointer is kept here that
    // could go stale.
    values_->Queue = [] { return GetUserPageHost().DataReadStack(); };
    values_->VarTextLeft = [this] { return VarTextLeft(); };
    values_->RegisteredGraph = [](int32_t key) { return GetUserPageHost().RegisteredGraph(key); };
    // The cell position is ignored and the whole viewport repainted.
    values_->CellChanged = [this](int, int) { PGrid->viewport()->update(); };
    Timer2 = new QTimer(this);
    // The three timers repeat by nature. Each handler stops its timer itself when its work is
    // done, so a start leads to one action, or to polling for as long as the handler lets it run
    // on.
    Timer2->setInterval(350);
    connect(Timer2, &QTimer::timeout, this, [this] { Timer2Timer(); });
    Timer3 = new QTimer(this);
    Timer3->setInterval(100);
    connect(Timer3, &QTimer::timeout, this, [this] { Timer3Timer(); });
    Timer4 = new QTimer(this);
    Timer4->setInterval(100);
    connect(Timer4, &QTimer::timeout, this, [this] { Timer4Timer(); });
    buildOutputCommands();
}

// Gives 0 as long as InitOutput has not made the handle.
HWND TfPrintPage::Handle() const
{
    return handle_ ? handle_->handle() : 0;
}

// Handles only the answer of the read queue and hands it to the value reader, whose result goes
// back to the sender. Other messages are answered with 0.
LRESULT TfPrintPage::WndProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == UM_DATAREADREPLY)
        return DataReadReply(wParam, lParam);
    return 0;
}

void TfPrintPage::RequestNextValue()
{
    values_->RequestNextValue();
}

LRESULT TfPrintPage::DataReadReply(WPARAM wParam, LPARAM lParam)
{
    return values_->DataReadReply(wParam, lParam);
}

// The print queue gets a file path, not the content on screen. Both branches therefore save first
// and queue the path after that.
void TfPrintPage::acPrintExecute()
{
    UserPageHost &host = GetUserPageHost();
    if (NotesMode()) {
        SaveNotes();
        NotesFile = NotesPath();
        host.QueuePrint(NotesFile, 3);
        return;
    }
    // Whatever the user answers here, the file on disk is what gets queued.
    AskSaveChanges();
    // A page never saved has no file to print.
    if (QFileInfo(PageFile).isFile())
        host.QueuePrint(PageFile, 0);
}

// Collects what the document needs from the model, the header box and the notes editor. The input
// holds a pointer to Page, not a copy, so it must be used while the page lives, as it is here.
QList<QByteArray> TfPrintPage::BuildMailDocument(bool fileMode, const QString &background)
{
    PageDocumentInput in;
    in.page = &Page;
    // The text comes from the edit box, not from Page.headerText, so the mail has what the user
    // sees there. A hidden header line is passed as a marker, which keeps it apart from a visible
    // but empty one.
    in.headerText = Page.headerVisible ? EbKopRegel->text() : NoHeaderMarker();
    // Empty notes leave the list untouched, because splitting an empty string would give one empty
    // line instead of none.
    const QString notes = Memo->toPlainText();
    if (!notes.isEmpty())
        in.notes = notes.split(QLatin1Char('\n'));
    in.background = background;
    in.fileMode = fileMode;
    in.decimalSeparator = cv::DecimalSeparator();
    // Captured by value, so the measuring function does not depend on this local. Texts are
    // measured with the grid's font, whose line height serves for each of them.
    const QFontMetrics fm(PGrid->font());
    in.measure = [fm](const QString &t) { return QSize(fm.horizontalAdvance(t), fm.height()); };
    return BuildPageDocument(in);
}

// Mails the page, or saves it as a file when it names no address. userAsked adds the progress box
// and the result boxes. When sending has begun, this returns at once and the outcome arrives later
// through the callback. If the page has closed by then, neither done nor MailFinished runs.
void TfPrintPage::acMailExecute(bool userAsked, std::function<void(const MailOutcome &)> done)
{
    if (Timer3)
        Timer3->stop();
    // Boxes below run loops of their own, in which the page may close.
    QPointer<TfPrintPage> self(this);
    // Both captures are copies because the sender may call this long after acMailExecute has
    // returned. The page is tested after done has run, since done may itself lead to the page
    // being closed.
    auto finish = [self, done](const MailOutcome &o) {
        if (done)
            done(o);
        if (self)
            Q_EMIT self->MailFinished(o);
    };
    // Formula cells current.
    Timer1Timer();
    // These split lists decide between file and mail below and then fill the envelope, so both
    // work from the same addresses.
    const QStringList to = SplitAddresses(Page.mailTo), cc = SplitAddresses(Page.mailCc),
                      bcc = SplitAddresses(Page.mailBcc);
    // Lists that hold only separators name nobody either.
    const bool fileMode = to.isEmpty() && cc.isEmpty() && bcc.isEmpty();
    // Notes typed and not yet saved go into the mail as they stand. When
    // they cannot be saved (the user has been told) they stay in the window
    // as typed: reloading them would throw the typing away.
    if (SaveNotes())
        LoadNotes();
    UserPageHost &host = GetUserPageHost();
    const PageMailSettings settings = host.MailSettings();
    // A server or sender made of blanks counts as not set, since both are trimmed before the test.
    if (settings.HostServer.trimmed().isEmpty() || settings.SenderAddress.trimmed().isEmpty()) {
        MailOutcome o;
        o.text = QStringLiteral("Host-Server or Sender-Address are not set corectly!");
        cv::ShowMessage(cv::MsgKind::Information, o.text, cv::Btn::Ok, 0, QStringLiteral("Information"));
        finish(o);
        return;
    }
    // The controller's time, not the clock of this computer, goes into the file name or the mail
    // subject.
    const TDateTime now = host.ControllerTime();
    // A picture that is no longer on disk is left out and the page goes without it. The document
    // and the envelope both use this checked name.
    QString background = Page.backgroundFile;
    if (!QFileInfo(background).isFile())
        background.clear();
    // Built only now, so that the recalculated formula cells and the reloaded notes are in it.
    const QList<QByteArray> lines = BuildMailDocument(fileMode, background);
    // Without addresses the saved file is the result: sent becomes true once it is written, so an
    // automatic page reports success without any mail having gone out.
    if (fileMode) {
        MailOutcome o;
        const QString folder = UserFolder() + QStringLiteral("UserPage/");
        // Creates missing parent folders too. The result is not looked at because a missing folder
        // shows up as a failed save below.
        QDir().mkpath(folder);
        const QString file = folder + MailFileName(now);
        QString why;
        if (cv::SaveFileWhole(file, JoinDocument(lines), &why)) {
            o.sent = true;
            // The user asked for a mail: say why none went and where the page is.
            if (userAsked)
                cv::ShowMessage(cv::MsgKind::Information,
                                QStringLiteral("This UserPage has no e-mail address, so no e-mail was sent.\n"
                                               "The page was saved as:\n%1")
                                    .arg(QDir::toNativeSeparators(file)),
                                cv::Btn::Ok, 0, QStringLiteral("Information"));
        } else {
            o.text = cv::WholeFileError(file, why);
            if (userAsked)
                cv::ShowMessage(cv::MsgKind::Error, o.text, cv::Btn::Ok, 0, QStringLiteral("Error"));
        }
        finish(o);
        return;
    }
    MailEnvelope mail;
    mail.from = settings.SenderAddress.trimmed();
    mail.to = to;
    mail.cc = cc;
    mail.bcc = bcc;
    mail.subject = MailSubject(now);
    mail.messageId = MailMessageId(settings.SenderAddress);
    mail.html = JoinDocument(lines);
    mail.background = background;

    // Sending runs off the interface thread. A mail sent by hand has a
    // progress box of its own, whose Cancel cancels only this mail.
    QPointer<QProgressDialog> progress;
    // The pointer stays null for an automatic mail, and the code below tests it instead of asking
    // userAsked again. The range 0 to 0 makes a busy bar, as the duration is not known.
    if (userAsked) {
        // Named after its page: several pages may be sending at once.
        progress = new QProgressDialog(QStringLiteral("Sending %1 by e-mail to %2 ...")
                                           .arg(QFileInfo(PageFile).fileName(), settings.HostServer.trimmed()),
                                       QStringLiteral("&Cancel"), 0, 0, this);
        progress->setWindowTitle(QStringLiteral("eMail"));
        progress->setMinimumDuration(0);
        // Closing the box deletes it, and the QPointer then turns null, so the callback does not
        // close it a second time.
        progress->setAttribute(Qt::WA_DeleteOnClose);
    }
    // Put together before sending, so the box names the page and the addresses this mail went to,
    // even if they are changed in the meantime.
    const QString sentText = QStringLiteral("%1 was sent by e-mail to %2.")
                                 .arg(QFileInfo(PageFile).fileName(), (to + cc + bcc).join(QStringLiteral(", ")));
    // Everything the callback needs is captured by value. The progress box is closed before the
    // page is tested; with the page gone there is nobody to tell. A cancelled mail shows no box,
    // but its outcome still goes to finish.
    const PageMailSender::JobId id =
        MailSender().Send(settings, mail, [self, progress, userAsked, sentText, finish](const MailOutcome &o) {
            if (progress)
                progress->close();
            if (!self)
                return;
            if (userAsked && o.sent)
                cv::ShowMessage(cv::MsgKind::Information, sentText, cv::Btn::Ok, 0, QStringLiteral("Information"));
            else if (userAsked && !o.cancelled)
                cv::ShowMessage(cv::MsgKind::Error, o.text, cv::Btn::Ok, 0, QStringLiteral("Error"));
            // The boxes above may have let the page close. finish tests for that itself.
            finish(o);
        });
    if (progress) {
        // Connected only after Send because the id is needed. QProgressDialog emits canceled when
        // it is closed as well, so Cancel also receives the id of a mail that has already ended.
        connect(progress, &QProgressDialog::canceled, this, [id] { MailSender().Cancel(id); });
        progress->show();
    }
}

// ---- window commands ----

void TfPrintPage::buildOutputCommands()
{
    // Makes an action owned by the window. An empty hint keeps Qt's tool tip, which is taken from
    // the caption, and help 0 sets no property. An action with a key is also added to the window
    // itself, and its key works only while the focus is inside this page, so F7 in one of several
    // open pages prints that page.
    auto act = [this](const char *name, const QString &caption, const QString &hint, int help,
                      const QKeySequence &key = {}) {
        auto *a = new QAction(caption, this);
        a->setObjectName(QLatin1StringView(name));
        if (!hint.isEmpty())
            a->setToolTip(hint);
        if (help)
            a->setProperty("helpContext", help);
        if (!key.isEmpty()) {
            a->setShortcut(key);
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            addAction(a);
        }
        return a;
    };
    acPrint = act("Printen2", QStringLiteral("&Print"), QStringLiteral("Print"), 83, QKeySequence(Qt::Key_F7));
    acPrint->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    PrintAll1 = act("PrintAll1", QStringLiteral("Print &All"), {}, 84);
    Printerinstellingen1 = act("Printerinstellingen1", QStringLiteral("Settings..."), {}, 81);
    Printertaken1 = act("Printertaken1", QStringLiteral("Tasks..."), {}, 82);
    Instellingen1 = act("Instellingen1", QStringLiteral("Settings..."), {}, 43);
    acNotes = act("ToolButton21", QStringLiteral("Notes"), QStringLiteral("Notes"), 0);
    // acNotes and Notities1 show the same state in the tool bar and in the menu. acNotes leads;
    // Notities1 is set after it in acNotesExecute.
    acNotes->setCheckable(true);
    Notities1 = act("Notities1", QStringLiteral("Notes"), {}, 46);
    Notities1->setCheckable(true);
    acMail = act("acMail", QStringLiteral("eMail..."), QStringLiteral("e-mail the User Page"), 0);
    acGraph = act("acGraph", QStringLiteral("Create Graph"), QStringLiteral("Create a graph"), 0);
    acShowGraph = act("acShowGraph", QStringLiteral("Show Graph"), QStringLiteral("Show the graph"), 0);
    acHelp = act("acHelp", QStringLiteral("Help"), QStringLiteral("Help"), 0);
    acHelp->setIcon(style()->standardIcon(QStyle::SP_DialogHelpButton));

    // The UserPage menu gains its notes, e-mail and settings; the Print menu
    // follows it.
    if (PrintPagina1) {
        // Each item goes directly before this one, so they keep the order in which they are
        // inserted and stay above it.
        QAction *before = Sluiten1;
        PrintPagina1->insertAction(before, Notities1);
        PrintPagina1->insertAction(before, acMail);
        PrintPagina1->insertAction(before, Instellingen1);
        PrintPagina1->insertSeparator(before);
    }
    // Without a main menu acPrint can still be reached by its tool button and its key.
    if (TntMainMenu1) {
        Printen1 = TntMainMenu1->addMenu(QStringLiteral("&Print"));
        Printen1->setObjectName(QStringLiteral("Printen1"));
        Printen1->menuAction()->setProperty("helpContext", 80);
        Printen1->addAction(acPrint);
        Printen1->addAction(PrintAll1);
        Printen1->addSeparator();
        Printen1->addAction(Printerinstellingen1);
        Printen1->addAction(Printertaken1);
    }
    // A second row of tools under the editing tools, so that none hides
    // behind the tool bar's overflow button in a window of normal width.
    auto *ToolBar2 = new QToolBar(this);
    ToolBar2->setObjectName(QStringLiteral("ToolBar2"));
    ToolBar2->addAction(acPrint);
    ToolBar2->addAction(acMail);
    ToolBar2->addAction(acNotes);
    ToolBar2->addSeparator();
    ToolBar2->addAction(acGraph);
    ToolBar2->addAction(acShowGraph);
    ToolBar2->addSeparator();
    ToolBar2->addAction(acHelp);
    ToolBar2->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // With ToolBar1 at index 0 the new bar goes to index 1, directly below it. Without ToolBar1 it
    // goes to the top.
    if (auto *box = qobject_cast<QBoxLayout *>(layout()))
        box->insertWidget(ToolBar1 ? box->indexOf(ToolBar1) + 1 : 0, ToolBar2);
    connect(acPrint, &QAction::triggered, this, [this] { acPrintExecute(); });
    connect(PrintAll1, &QAction::triggered, this, [this] { PrintAll1Click(); });
    connect(Printerinstellingen1, &QAction::triggered, this, [] { GetUserPageHost().PrinterSetup(); });
    connect(Printertaken1, &QAction::triggered, this, [] { GetUserPageHost().ShowPrintQueue(); });
    connect(Instellingen1, &QAction::triggered, this, [] { GetUserPageHost().PrintSettings(); });
    // Qt has already flipped a checkable action when triggered arrives, so acNotesExecute reads
    // the new state. Setting a check from code emits toggled but not triggered, so the two
    // handlers do not set each other off.
    connect(acNotes, &QAction::triggered, this, [this] { acNotesExecute(); });
    connect(Notities1, &QAction::triggered, this, [this] { Notities1Click(); });
    connect(acMail, &QAction::triggered, this, [this] { acMailExecute(true); });
    connect(acGraph, &QAction::triggered, this, [this] { acGraphExecute(); });
    connect(acShowGraph, &QAction::triggered, this, [this] { acShowGraphExecute(); });
    connect(acHelp, &QAction::triggered, this, [] { GetUserPageHost().ShowHelp(202); });
    connect(Memo, &QTextEdit::selectionChanged, this, [this] { UpdateToolState(); }); // MemoSelectionChange
    connect(Memo, &QTextEdit::cursorPositionChanged, this, [this] {
        if (NotesMode())
            PGridSelectCell(PGrid->Col, PGrid->Row);
    });
}

void TfPrintPage::UpdateOutputCommands()
{
    // May be called before buildOutputCommands has made the actions.
    if (!acPrint)
        return;
    const bool minimized = Frame()->isMinimized();
    const bool notes = NotesMode();
    acNotes->setEnabled(!minimized);
    Notities1->setEnabled(!minimized);
    if (minimized || notes) {
        // Notes can be printed without a page file, because acPrintExecute saves them before it
        // queues them.
        acPrint->setEnabled(true);
        acMail->setEnabled(false);
    } else {
        // Tied to the file on disk, the same test that acPrintExecute makes before queueing.
        // Mailing follows it.
        acPrint->setEnabled(QFileInfo(PageFile).isFile());
        acMail->setEnabled(acPrint->isEnabled());
    }
}

// A graph can be made only of a controller cell whose value has arrived. It can be shown only when
// MarkerIndex is 0, the value acGraphExecute sets once a graph is registered for the line.
void TfPrintPage::UpdateGraphCommands(int col, int row)
{
    if (!acGraph)
        return; // still being built
    const bool notes = NotesMode();
    // inGrid is tested first so that only valid positions are looked up. Row 0 and column 0 hold
    // no values and count as no cell.
    const TCellStatus *st = Page.inGrid(col, row) && col > 0 && row > 0 ? Page.status(col, row) : nullptr;
    const bool graph = st && !notes && st->Source == csController && st->Kind != ckWaiting;
    acGraph->setEnabled(graph);
    acShowGraph->setEnabled(graph && st->MarkerIndex == 0);
    // A cell still waiting for its value: look again shortly.
    if (st && st->Kind == ckWaiting && !notes)
        Timer2->start();
}

// Looks at the cell that is current now, which need not be the one that started the timer. The
// actions are used without a null test because UpdateGraphCommands starts the timer only once they
// exist.
void TfPrintPage::Timer2Timer()
{
    Timer2->stop();
    const int c = PGrid->Col, r = PGrid->Row;
    if (!Page.inGrid(c, r) || c < 1 || r < 1)
        return;
    const TCellStatus *st = Page.status(c, r);
    if (!st)
        return;
    const bool graph = !NotesMode() && st->Source == csController && st->Kind != ckWaiting;
    acGraph->setEnabled(graph);
    acShowGraph->setEnabled(graph && st->MarkerIndex == 0);
    // Goes on looking every 350 ms while a read is under way. With no read pending no answer will
    // come, so the polling ends.
    if (st->Kind == ckWaiting && Values().ReadPending)
        Timer2->start();
}

void TfPrintPage::Timer3Timer()
{
    Timer3->stop();
    UpdateToolState();
}

// Works from the check of acNotes, which must be set before the call. The notes are loaded before
// their editor appears and saved after it is hidden. The header line is locked while the notes are
// shown.
void TfPrintPage::acNotesExecute()
{
    const bool down = acNotes->isChecked();
    Notities1->setChecked(down);
    if (down) {
        LoadNotes();
        PGrid->hide();
        Memo->show();
        Memo->setFocus();
        EbKopRegel->setEnabled(false);
        UpdateToolState();
    } else {
        Memo->hide();
        PGrid->show();
        PGrid->setFocus();
        EbKopRegel->setEnabled(true);
        UpdateToolState();
        SaveNotes();
    }
}

void TfPrintPage::Notities1Click()
{
    // The menu item has already flipped its own check. Here acNotes is flipped, and acNotesExecute
    // then brings the menu item in line with it.
    acNotes->setChecked(!acNotes->isChecked());
    acNotesExecute();
}

void TfPrintPage::PrintAll1Click()
{
    GetUserPageHost().PrintAllPages();
}

namespace {
// The page of the description with that number, else its first page.
TPagE *PageOrFirst(TAfd *afd, uint8_t nr)
{
    // The result is null when the description has no pages or there is none and the lookup found
    // nothing. The callers then do nothing.
    TPagE *p = FindPageNr(afd, nr);
    return p ? p : (afd ? afd->Pages : nullptr);
}
} // namespace

// Opens the graph dialog for the current cell and then asks the host whether a graph is registered
// now. The marker thus follows the real state, also when the dialog was left without making one or
// a graph was removed.
void TfPrintPage::acGraphExecute()
{
    const int c = PGrid->Col, r = PGrid->Row;
    TCellStatus *st = Page.inGrid(c, r) ? Page.status(c, r) : nullptr;
    if (!st)
        return;
    TAfd *afd = FindAfd(st->Department, st->SubDepartment);
    if (!PageOrFirst(afd, st->Page))
        return;
    // A line whose texts have not been read gives empty texts here, and the dialog opens all the
    // same.
    const LineTexts texts = Values().LineTextsOf.value(st->LineKey());
    GetUserPageHost().CreateGraph(this, st->Department, st->SubDepartment, st->Page, st->Line, texts.Text, texts.Unit);
    // The dialog may have removed the cell meanwhile (it runs the event loop).
    st = Page.inGrid(c, r) ? Page.status(c, r) : nullptr;
    if (!st)
        return;
    // 0 means a graph exists and -1 means none. DrawCell paints the corner mark for any index but
    // -1, so a repaint is needed only when this changes.
    const int32_t marker = GetUserPageHost().RegisteredGraph(st->LineKey()) ? 0 : -1;
    if (marker != st->MarkerIndex) {
        st->MarkerIndex = marker;
        PGrid->viewport()->update();
    }
    UpdateToolState();
}

void TfPrintPage::acShowGraphExecute()
{
    const int c = PGrid->Col, r = PGrid->Row;
    const TCellStatus *st = Page.inGrid(c, r) ? Page.status(c, r) : nullptr;
    if (!st)
        return;
    // The page lookup only checks that there is a page. The cell's own page number is passed on,
    // even if the test was met by the first page.
    TAfd *afd = FindAfd(st->Department, st->SubDepartment);
    if (!PageOrFirst(afd, st->Page))
        return;
    GetUserPageHost().ShowGraph(this, st->Department, st->SubDepartment, st->Page, st->Line, afd->ValueAlign);
}

// Starts reading the values and, for an automatic page, the timer that waits for them. The flag
// and the interval are reset because an earlier run leaves them at true and 5000, and the wait
// must begin anew.
void TfPrintPage::AfterLoad()
{
    RequestNextValue();
    autoOutputStarted_ = false;
    if (AutoEmail || AutoExport) {
        Timer4->setInterval(100);
        Timer4->start();
    }
}

// Runs in two steps: ticks of 100 ms until the values are in, then one tick of 5000 ms that does
// the output. If the values are complete at the tenth tick, about one second in, the output starts
// about six seconds after loading.
void TfPrintPage::Timer4Timer()
{
    if (!autoOutputStarted_) {
        // Every value cell answered once (or no value can come: no value
        // cell, or no session), then a last round of five seconds.
        if (PendingValues >= 0 && Values().ReadPending)
            return;
        autoOutputStarted_ = true;
        Timer4->setInterval(5000);
        return;
    }
    // Stopped before the output begins, since exporting and mailing may show boxes that run the
    // event loop, and another tick would start the output again.
    Timer4->stop();
    // A copy, because the report of the mail must not depend on the page's own field.
    const QString file = PageFile;
    QPointer<TfPrintPage> self(this);
    auto finish = [self] {
        if (!self)
            return;
        self->Modified = false; // an automatic page never asks
        self->NotesChanged = false;
        self->Frame()->close();
    };
    // Export goes first because the mail branch ends by closing the page. A failed export is
    // reported and does not hold back the mail.
    if (AutoExport) {
        const bool ok = acDataExportExecute(false);
        ReportPageOutput(file, TPageOutputKind::Export, ok, ok ? QString() : QStringLiteral("the export file could not be written"));
    }
    if (AutoEmail) {
        acMailExecute(false, [file, finish](const MailOutcome &o) {
            ReportPageOutput(file, TPageOutputKind::Email, o.sent, o.sent ? QString() : o.text);
            // After the mail's callback has returned.
            QTimer::singleShot(0, finish);
        });
        return;
    }
    finish();
}

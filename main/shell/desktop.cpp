/*
 * Carries the open child windows over from one run to the next. Closing turns each terminal or
 * user page into a record while its widgets still exist, and the records are written as one file.
 * Restoring walks that file backwards, so the window closed first is opened last. A record reaches
 * a new window through SetDesktopRecord, which has to be set before the window is shown and is
 * cleared right after. The first restored terminal gets its tree through the open-window dialog,
 * and later ones copy it. The remaining hook methods pass their calls on to the printing, network
 * and log-off code.
 */
#include "main/shell/desktop.h"

#include "main/printing/printset.h"
#include "main/shell/printglue.h"

#include "main/devicedesc/afd.h"
#include "main/devicedesc/lookups.h"
#include "main/settings/tree.h"
#include "main/shell/commands.h"
#include "main/shell/mainwindow.h"
#include "main/shell/netglue.h"
#include "main/shell/shellstrings.h"
#include "main/terminal/dirviewqt.h"
#include "main/terminal/openwindow.h"
#include "main/terminal/termformat.h"
#include "main/terminal/terminal.h"
#include "main/terminal/terminaltree.h"
#include "platform/innerloop.h"
#include "platform/msgservice.h"
#include "platform/resstrings.h"

#include <QApplication>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QSplitter>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>

namespace {

// A window placement's show commands.
constexpr uint32_t ShowNormal = 1;

// Null for a frame that holds anything but a terminal, which is how the callers tell terminals
// from user pages.
TfTerminal *TerminalOf(QMdiSubWindow *sub)
{
    return sub ? qobject_cast<TfTerminal *>(sub->widget()) : nullptr;
}

// A new terminal window in the main window's client area, shown (its show
// handler takes the record being restored or the default layout).
TfTerminal *NewTerminal(QMdiArea *area)
{
    auto *t = new TfTerminal;
    QMdiSubWindow *sub = area->addSubWindow(t);
    // Closing the frame also destroys the terminal inside it, so code that runs dialogs or events
    // afterwards holds the terminal in a QPointer.
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->show();
    return t;
}


void CloseTerminal(TfTerminal *t)
{
    // The frame carries WA_DeleteOnClose, so it is the one to close; the terminal is closed
    // directly only when it has no frame.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(t->parentWidget()))
        sub->close();
    else
        t->close();
}

// The new window's tree takes the model's root style and a copy of all its
// nodes (texts, data links and pictures).
void CopyTree(TfTerminal *from, TfTerminal *to)
{
    // clear() deletes the tree items, so the navigation has to forget its nodes first.
    if (to->Tree)
        to->Tree->Nav.ForgetNodes();
    to->DirView->clear();
    to->DirView->setRootIsDecorated(from->DirView->rootIsDecorated());
    // clone() copies an item together with its children, so going through the top level is enough.
    for (int i = 0; i < from->DirView->topLevelItemCount(); ++i)
        to->DirView->addTopLevelItem(from->DirView->topLevelItem(i)->clone());
}

// The first node selected and clicked: the window shows its page.
void SelectFirstAndClick(TfTerminal *t)
{
    if (!t->Tree)
        return;
    TQtDirView &view = t->Tree->View;
    view.Select(view.FirstNode());
    t->Tree->DirViewClick(false);
}

} // namespace

// A window opened by the user stands wholly inside the main window's client
// area: the area puts a later window beside the earlier ones, partly outside
// a small area, where its frame (and a terminal's Value and Unit columns)
// could not be reached. One larger than the area is made as large as the area.
void KeepInsideArea(QMdiArea *area, QMdiSubWindow *sub)
{
    if (!area || !sub || sub->isMaximized() || sub->isMinimized())
        return;
    const QRect room = area->viewport()->rect();
    QRect g = sub->geometry();
    // The minimum size is applied last and wins over the area's size, so the window can still end
    // up larger than the area.
    g.setSize(g.size().boundedTo(room.size()).expandedTo(sub->minimumSize()));
    // In an area 800 wide starting at 0, a window 500 wide at 600 moves to 300. The outer max
    // matters when the minimum width exceeds the area: at 900 wide the inner value is -100, and
    // the left edge is kept at 0 instead.
    g.moveLeft(std::max(room.left(), std::min(g.left(), room.left() + room.width() - g.width())));
    g.moveTop(std::max(room.top(), std::min(g.top(), room.top() + room.height() - g.height())));
    if (g != sub->geometry())
        sub->setGeometry(g);
}

QString RestoredPageName(const QString &recorded, int &untitledCount, bool &isNew)
{
    isNew = recorded.left(8) == QStringLiteral("Untitled");
    if (!isNew)
        return recorded;
    ++untitledCount;
    // The recorded number is dropped: with a count of 2, "Untitled7.upf" comes back as
    // "Untitled3.upf" and the count stays at 3 for the next page.
    return QStringLiteral("Untitled") + QString::number(untitledCount) + QStringLiteral(".upf");
}

TDesktopFont DesktopFontFromFont(const QFont &font, const QColor &colour)
{
    TDesktopFont f;
    // The colour value as the class library keeps it: red in the low byte.
    f.Color = int32_t(uint32_t(colour.red()) | uint32_t(colour.green()) << 8 | uint32_t(colour.blue()) << 16);
    f.Name = font.family().left(255);
    f.Pitch = font.fixedPitch() ? 2 : 0;
    f.Charset = 1; // the default character set
    // pointSize() is -1 for a font whose size was set in pixels; such a font is recorded with size
    // 8.
    f.Size = font.pointSize() > 0 ? font.pointSize() : 8;
    // One bit for each style, so bold and underlined together give 1 + 4 = 5.
    f.Style = uint8_t((font.bold() ? 1 : 0) | (font.italic() ? 2 : 0) | (font.underline() ? 4 : 0) |
                      (font.strikeOut() ? 8 : 0));
    return f;
}

void StoreTerminalPageLines(TfTerminal *t, CTree *pageDataTree)
{
    if (!t || !pageDataTree)
        return;
    CTree *node = TreeItemNode(t->DirView->currentItem());
    // A node without a parent is a department, not a page, so it has no page lines to store.
    if (!node || !node->GetParent() || t->Page.RendersToSave < 0)
        return;
    const QString deptKey = node->GetParent()->GetKey();
    const QString pageKey = t->DirView->currentItem()->text(0);
    CTree *found = FindNodeByKey(pageDataTree, pageKey, deptKey, false);
    if (found && found->GetLevel() != -1)
        t->Page.Rows.SavePageLines(found);
}

TDesktopRecord TerminalDesktopRecord(TfTerminal *t)
{
    TDesktopRecord rec;
    // The untouched record has Kind 0, which CloseChildWindows takes as nothing to record.
    if (!t || !t->CurAfd())
        return rec;
    rec.ShowTree = t->sbDirView->isChecked();
    rec.NotesShown = t->SbNotitie->isChecked();
    rec.ShowBlank = t->SbShowBlank->isChecked();
    rec.Kind = DesktopTerminal;
    rec.DeptNo = t->CurAfd()->DeptNr;
    rec.SubDeptNo = t->CurAfd()->SubDeptNr;
    rec.PageNo = t->CurPage() ? t->CurPage()->PageNr : 0;
    QWidget *frame = qobject_cast<QMdiSubWindow *>(t->parentWidget());
    if (!frame)
        frame = t;
    // Read before showNormal(), which ends the maximised state. The geometry and column widths
    // below are then those of the normal window, the size it returns to when it is no longer
    // maximised.
    rec.Maximized = frame->isMaximized();
    if (frame->isMaximized() || frame->isMinimized())
        frame->showNormal();
    rec.ColWidthName = t->Lv2->columnWidth(0);
    rec.ColWidthValue = t->Lv2->columnWidth(1);
    rec.ColWidthUnit = t->Lv2->columnWidth(2);
    rec.TreeWidth = t->TntPanel2->width();
    const QRect r = frame->geometry();
    rec.Placement.ShowCmd = ShowNormal;
    rec.Placement.Left = r.left();
    rec.Placement.Top = r.top();
    // Right and Bottom lie one past the last pixel: left 10 and width 300 give 310, where
    // QRect::right() would give 309.
    rec.Placement.Right = r.left() + r.width();
    rec.Placement.Bottom = r.top() + r.height();
    rec.ListFont = DesktopFontFromFont(t->Lv2->font(), t->Lv2->palette().color(QPalette::Text));
    rec.TreeFont = DesktopFontFromFont(t->DirView->font(), t->DirView->palette().color(QPalette::Text));
    return rec;
}

void ShowDesktopFileError(const QString &detail)
{
    QString text = cv::LoadStr(shellstr::DesktopFileError);
    if (!detail.isEmpty())
        text += QLatin1Char('\n') + detail;
    cv::ShowMessage(cv::MsgKind::Error, text, cv::Btn::Ok, 0, cv::LoadStr(shellstr::ErrorCaption));
}

QList<TDesktopRecord> CloseChildWindows(QMdiArea *area, CTree *pageDataTree, bool noRecord,
                                        TDesktopUserPages *userPages)
{
    QList<TDesktopRecord> records;
    if (!area)
        return records;
    for (;;) {
        // Fetched anew in each round, because closing a window and processing events can both
        // change the list.
        const QList<QMdiSubWindow *> open = area->subWindowList(QMdiArea::ActivationHistoryOrder);
        if (open.isEmpty())
            break;
        // Without an active window the end of the activation history is taken, which is the window
        // used most recently.
        QMdiSubWindow *sub = area->activeSubWindow() ? area->activeSubWindow() : open.last();
        if (!noRecord) {
            TDesktopRecord rec;
            if (TfTerminal *t = TerminalOf(sub)) {
                // Both steps read the tree and the list of the live window, so they have to come
                // before close().
                StoreTerminalPageLines(t, pageDataTree);
                rec = TerminalDesktopRecord(t);
            } else if (userPages && userPages->Record(sub->widget(), rec)) {
                rec.Kind = DesktopUserPage;
            }
            if (rec.Kind != 0)
                records << rec;
        }
        // Deletion on close may happen while events are processed, so the pointer is tested
        // through the guard before it is used again.
        QPointer<QMdiSubWindow> guard(sub);
        sub->close();
        // The window is gone before the next one is handled; replies that
        // arrive meanwhile find it refusing them.
        QCoreApplication::processEvents();
        if (guard && area->subWindowList().contains(sub) && sub->isVisible())
            break; // a window that refuses to close stays
        // Closed and hidden but not yet destroyed: it is deleted here, otherwise the next round
        // would find the same window again.
        if (guard && area->subWindowList().contains(sub))
            delete sub;
    }
    return records;
}

void TProgramHooks::SaveDesktopWindows(bool noRecord)
{
    TfMain *m = fMain;
    if (!m)
        return;
    // With noRecord the windows are closed all the same, but the file of the last run is left as
    // it is.
    const QList<TDesktopRecord> records =
        CloseChildWindows(m->MdiArea, m->State.PageDataTree.get(), noRecord, UserPages);
    if (noRecord)
        return;
    // The file is replaced whole; a failure leaves the last run's file and
    // names it.
    QString error;
    if (!WriteDesktopFile(DesktopFileName(m->State.Folders.UserFolder), records, &error)) {
        qWarning("%s", qUtf8Printable(error));
        ShowDesktopFileError(error);
    }
}

void TProgramHooks::RestoreDesktop()
{
    if (fMain)
        RestoreDesktopWindows(*fMain, UserPages);
}

void TProgramHooks::LogOff()
{
    StartLogOff();
}

void TProgramHooks::CheckForUpdates(bool userAsked)
{
    if (TShellNetServices *net = NetServicesInstance())
        net->CheckForUpdates(userAsked);
}

void TProgramHooks::StartAutoOutput()
{
    if (fPrintSet)
        fPrintSet->StartAutoOutput();
}

bool TProgramHooks::AutoOutputDone()
{
    // Without a print set there is no output to wait for, so the answer is true and the caller is
    // not held up.
    return !fPrintSet || fPrintSet->AutoOutputDone();
}

QStringList TProgramHooks::AutoOutputFailures()
{
    return AutoOutputFailureLines();
}

bool TProgramHooks::StopPrintJobs(bool ask)
{
    // The leading :: picks the free function of the printing side; without it the method would
    // call itself without end.
    return ::StopPrintJobs(ask);
}

void TProgramHooks::SettingsLoaded(TMainShared &shared)
{
    ApplyPrintSettings(shared);
}

void TProgramHooks::CaptureSettings(TMainShared &shared)
{
    CapturePrintSettings(shared);
}

TfTerminal *OpenTerminalWindow(TfMain &main)
{
    TfTerminal *model = nullptr;
    const QList<QMdiSubWindow *> subs = main.MdiArea->subWindowList();
    // Searched from the end for the newest terminal that is not closing. This has to happen before
    // the new window is added, or that window would be found as its own model.
    for (auto it = subs.crbegin(); it != subs.crend() && !model; ++it)
        if (TfTerminal *t = TerminalOf(*it); t && !t->Page.Closing)
            model = t;
    QPointer<TfTerminal> t = NewTerminal(main.MdiArea);
    KeepInsideArea(main.MdiArea, t ? qobject_cast<QMdiSubWindow *>(t->parentWidget()) : nullptr);
    if (model) {
        CopyTree(model, t);
        // A model whose tree is still empty has nothing to show, so the new window is closed again
        // rather than left blank.
        if (t->DirView->topLevelItemCount() == 0) {
            CloseTerminal(t);
            return nullptr;
        }
        t->SyncRows();
        t->Page.CurAfd = model->CurAfd();
        t->Page.CurPage = model->CurPage();
        SelectFirstAndClick(t);
        return t;
    }
    TfMyKeuze *dialog = OpenWindowDialog(&main);
    // The window can be destroyed while the dialog runs, so t is tested even after the dialog was
    // accepted.
    if (!dialog->Run(t, &main) || !t) {
        if (t)
            CloseTerminal(t);
        return nullptr;
    }
    t->Page.CurAfd = dialog->ChosenAfd;
    t->Page.CurPage = dialog->ChosenPage;
    SelectFirstAndClick(t);
    return t;
}

void RestoreDesktopWindows(TfMain &main, TDesktopUserPages *userPages)
{
    TMainShared &s = main.State;
    const QString path = DesktopFileName(s.Folders.UserFolder);
    // Without a file, as on a first run, the user is offered one terminal through the open-window
    // dialog.
    if (!QFile::exists(path)) {
        OpenTerminalWindow(main);
        return;
    }
    QList<TDesktopRecord> records;
    QString error;
    if (ReadDesktopFile(path, records, &error) == SideFileRead::Error) {
        qWarning("%s", qUtf8Printable(error));
        ShowDesktopFileError();
        return;
    }

    // The window of the first terminal record lists the departments; the
    // later ones copy its tree. When its dialog is cancelled it stays
    // hidden until the restore ends, so the later ones still find its tree.
    QPointer<TfTerminal> reference;
    bool referenceCancelled = false;
    // The records stand in closing order with the active window first; going backwards opens that
    // one last.
    for (qsizetype i = records.size() - 1; i >= 0; --i) {
        // A stop from outside: no more windows open (the stop keeps the file).
        if (cv::StopBegun())
            break;
        const TDesktopRecord &rec = records[i];
        if (rec.Kind == DesktopUserPage) {
            if (userPages) {
                SetDesktopRecord(&rec);
                bool isNew = false;
                const QString name = RestoredPageName(rec.PageFile, s.UntitledCount, isNew);
                userPages->Restore(rec, name, isNew);
                SetDesktopRecord(nullptr);
            }
            continue;
        }
        if (rec.Kind != DesktopTerminal)
            continue;
        TAfd *afd = FindAfd(rec.DeptNo, rec.SubDeptNo);
        TPagE *page = FindPageNr(afd, rec.PageNo);
        // A department or page that the present device descriptions no longer contain is skipped
        // without a message.
        if (!afd || !page)
            continue;

        // NewTerminal shows the window within this call, so the record is needed just that long.
        // Left set, it would also shape the next window that is opened.
        SetDesktopRecord(&rec);
        QPointer<TfTerminal> t = NewTerminal(main.MdiArea);
        SetDesktopRecord(nullptr);
        if (!t)
            continue;
        // The saved lines of the page are shown at once.
        if (t->Tree)
            t->Tree->Nav.ForgetNodes();
        t->DirView->clear();
        // This tree is provisional: it lets the saved page appear before the dialog or CopyTree
        // supplies the current departments.
        CTree::FillTreeView(s.RestoreTree.get(), t->DirView, nullptr);
        if (t->Tree) {
            TQtDirView &view = t->Tree->View;
            bool deptFound = false;
            // A top-level node decides whether the pages after it belong to the wanted department.
            // For department 3, page 2, a page 2 under department 1 is passed over because
            // deptFound is still false there. This relies on the walk reaching a department before
            // its pages.
            for (TDirItem *n = view.FirstNode(); n; n = view.NextNode(n)) {
                const QString text = view.Text(n);
                if (!view.Parent(n)) {
                    deptFound = cv::NodeDeptNumber(text) == rec.DeptNo && cv::NodeSubDeptNumber(text) == rec.SubDeptNo;
                } else if (deptFound && !text.isEmpty() && cv::NodePageNumber(text) == rec.PageNo) {
                    view.Select(n);
                    t->Page.Rows.ShowingSavedData = true;
                    t->Page.SelNodeText = text;
                    t->Tree->DirViewChange(n);
                    break;
                }
            }
        }

        // If the reference window is destroyed its QPointer turns null, and the next terminal
        // record takes this branch and runs the dialog again.
        if (!reference) {
            reference = t;
            // Called for its effect on fMyKeuze, the dialog that the lines below use.
            OpenWindowDialog(&main);
            if (!fMyKeuze->Run(t, &main)) {
                if (t) {
                    referenceCancelled = true;
                    if (auto *sub = qobject_cast<QMdiSubWindow *>(t->parentWidget()))
                        sub->hide();
                }
                continue;
            }
            if (!t)
                continue;
            t->Page.CurAfd = fMyKeuze->ChosenAfd;
            t->Page.CurPage = fMyKeuze->ChosenPage;
        } else {
            CopyTree(reference, t);
            if (t->DirView->topLevelItemCount() == 0) {
                CloseTerminal(t);
                continue;
            }
            t->Page.CurAfd = reference->CurAfd();
            t->Page.CurPage = reference->CurPage();
        }
        // The recorded department and page are passed here, so the window goes to them and not to
        // the choice taken from the dialog or the reference.
        t->ReloadDepartment(false, afd, false, page);
        // Tested again because the window may have been destroyed during the reload.
        if (t)
            t->acNotesExecute();
    }
    // Closed only now, since each later terminal copied its tree from this hidden window.
    if (referenceCancelled && reference)
        CloseTerminal(reference);
}

/*
 * Links the user pages with the running program. InstallUserPageSession stores the main window and
 * the session and hands the pages a set of callbacks that read both when called, not when
 * installed. New, Open and the desktop's Restore follow one path: set the user folder, create a
 * page, put it into an MDI window through ShowUserPageWindow, and fill it before or after that.
 * Record does the reverse and turns a page window into a desktop record, which Restore reads back.
 * Install must have run before Restore, which does nothing without a main window.
 */
#include "main/shell/userpageglue.h"

#include "main/devicedesc/afd.h"
#include "main/graphs/graphlist.h"
#include "main/session/ui/setupform.h"
#include "main/shell/desktop.h"
#include "main/shell/help.h"
#include "main/shell/mainwindow.h"
#include "main/shell/sessionbridge.h"
#include "main/terminal/terminal.h"
#include "main/userpages/ui/printdialogs.h"
#include "main/userpages/ui/printpage.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QSpinBox>
#include <QCheckBox>
#include <QTextEdit>
#include <QTreeWidget>

namespace {
// Turns null by itself when the main window is destroyed, so the callbacks can test it. The
// session below is a plain pointer without that help and has to outlive the calls that use it.
QPointer<TfMain> g_main;
TCorvalinSession *g_session = nullptr;

// The line behind the selected row of a terminal's page list.
bool TerminalLineOf(QObject *source, std::array<uint8_t, 4> &line)
{
    // The drag source is matched by pointer against the page list of each open terminal; anything
    // other than a tree widget is refused at once.
    auto *list = qobject_cast<QTreeWidget *>(source);
    if (!list)
        return false;
    for (TfTerminal *t : TfTerminal::Terminals()) {
        if (t->Lv2 != list || !t->CurAfd() || !t->CurPage())
            continue;
        QTreeWidgetItem *item = list->currentItem();
        // A row of -1 stands for no current item, and also for an item that is not at top level.
        const int row = item ? list->indexOfTopLevelItem(item) : -1;
        const auto &rows = t->Page.Rows.Lv2;
        if (row < 0 || row >= int(rows.size()))
            return false;
        // The row on screen is not the line's own index: the list row stored with it leads to the
        // page line. Both the line and its item may be missing, and nothing is then returned.
        const TPageLine *pl = t->Page.LineOfRow(rows[size_t(row)].Info.ListRow);
        if (!pl || !pl->Item)
            return false;
        // Four bytes identify the line: department, sub-department, page and item code. Each is
        // cut to 8 bits, so a value above 255 would lose its upper part.
        line = {uint8_t(t->CurAfd()->DeptNr), uint8_t(t->CurAfd()->SubDeptNr), uint8_t(t->CurPage()->PageNr),
                uint8_t(pl->Item->Code)};
        return true;
    }
    return false;
}

upf::LoadContext SessionContext()
{
    upf::LoadContext ctx;
    // Without a session the context keeps its default controller values.
    if (g_session) {
        const cv::TSetupState &st = g_session->Setup().Session().State;
        ctx.controllerModel = st.ControllerModel;
        ctx.implementationNumber = st.ImplementationNumber;
        ctx.controllerKnown = st.SessionActive;
    }
    // Looks the graph up at each call, so a graph added or removed later is seen. A key without a
    // node, or a node without data, counts as not registered.
    ctx.registeredGraph = [](int32_t key) {
        const TGraphNode *n = FindGraphNode(key);
        return n && n->Data && n->Data->Registration != 0;
    };
    return ctx;
}

void prepare(TfMain &main)
{
    // The folder is held by the page class, not by each page, so it is set again before pages are
    // made, to follow a change in the main window's state.
    TfPrintPage::SetUserFolder(main.State.Folders.UserFolder);
}
} // namespace

void InstallUserPageSession(TfMain &main, TCorvalinSession *session)
{
    g_main = &main;
    g_session = session;
    TPageSession &s = TfPrintPage::Session();
    s.Context = [] { return SessionContext(); };
    // Without a main window the setting reads as off.
    s.VarTextLeft = [] { return g_main && g_main->State.Settings.Main.VarTextLeft; };
    s.NewPage = [] {
        if (g_main)
            NewUserPage(*g_main);
    };
    s.OpenPage = [] {
        if (g_main)
            OpenUserPage(*g_main);
    };
    s.TerminalLine = [](QObject *source, std::array<uint8_t, 4> &line) { return TerminalLineOf(source, line); };
    SetPageHelpHandler([](int context) { cvshell::ShowHelpContext(context); });
    prepare(main);
}

void ShowUserPageWindow(TfMain &main, TfPrintPage *page)
{
    QMdiSubWindow *sub = main.MdiArea->addSubWindow(page);
    // Closing the MDI window deletes it and the page inside it, so a page pointer must not be kept
    // past that.
    sub->setAttribute(Qt::WA_DeleteOnClose);
    // A minimum size of 900 by 480; a window that is already larger keeps its size.
    sub->resize(std::max(sub->width(), 900), std::max(sub->height(), 480));
    page->show();
    KeepInsideArea(main.MdiArea, sub);
}

TfPrintPage *NewUserPage(TfMain &main)
{
    if (!main.MdiArea)
        return nullptr;
    prepare(main);
    TfPrintFormOp dlg(&main);
    dlg.RowNo->setValue(4);
    dlg.ColNo->setValue(4);
    dlg.DefCol->setValue(64);
    dlg.UseHeader->setChecked(true);
    // The page is created only after OK, so Cancel leaves nothing to free and uses up no
    // "Untitled" number.
    if (ExecPageDialog(&dlg) != QDialog::Accepted)
        return nullptr;
    auto *page = new TfPrintPage;
    page->ClearPage();
    UserPageModel &m = page->Page;
    m.setDefaultColWidth(dlg.DefCol->value());
    // Row 0 and column 0 are the fixed borders, hence one more than was asked for: 4 rows and 4
    // columns give a 5 by 5 grid with indexes 1 to 4 for content.
    m.setRowCount(dlg.RowNo->value() + 1);
    m.setColCount(dlg.ColNo->value() + 1);
    for (int c = 1; c < m.colCount(); ++c)
        m.setColWidth(c, dlg.DefCol->value());
    m.setColWidth(0, UserPageModel::FixedSize);
    m.setRowHeight(0, UserPageModel::FixedSize);
    m.headerText.clear();
    m.headerVisible = dlg.UseHeader->isChecked();
    // A page without a header is marked by a special header text as well as by the flag.
    if (!m.headerVisible)
        m.headerText = NoHeaderMarker();
    // The count is raised before it is used, so from 0 the first page becomes "Untitled1.upf".
    page->PageFile = QStringLiteral("Untitled%1.upf").arg(++main.State.UntitledCount);
    page->RefreshFromPage();
    // Cleared after the page has been filled, so an untouched new page does not count as changed.
    page->Modified = false;
    page->UpdateToolState();
    ShowUserPageWindow(main, page);
    return page;
}

void OpenUserPage(TfMain &main)
{
    if (!main.MdiArea)
        return;
    prepare(main);
    const QString file = QFileDialog::getOpenFileName(&main, QString(),
                                                      main.State.Folders.UserFolder + QStringLiteral("UserPage"),
                                                      QStringLiteral("UserPage Files (*.upf)"));
    if (file.isEmpty())
        return;
    // A file that is already open is brought to the front and not loaded again, which keeps its
    // unsaved changes. The names are compared as plain text, so another spelling of the same path
    // counts as another file.
    for (TfPrintPage *open : TfPrintPage::Pages())
        if (open->PageFile == file) {
            open->RestoreWindowState();
            if (auto *sub = qobject_cast<QMdiSubWindow *>(open->parentWidget()))
                main.MdiArea->setActiveSubWindow(sub);
            return;
        }
    // PageFile has to be set before LoadPage, which is given no file name.
    auto *page = new TfPrintPage;
    page->PageFile = file;
    ShowUserPageWindow(main, page);
    page->LoadPage(true, false, false);
}

bool TUserPageDesktop::Record(QWidget *window, TDesktopRecord &record)
{
    auto *page = qobject_cast<TfPrintPage *>(window);
    // Pages opened for automatic mailing or export are left out of the desktop.
    if (!page || page->AutoEmail || page->AutoExport)
        return false;
    page->AskSaveChanges();
    // The question about saving has been put by now; the cleared flag marks the page as having no
    // open changes.
    page->Modified = false;
    QWidget *frame = page->Frame();
    record.Kind = DesktopUserPage;
    record.Maximized = frame->isMaximized();
    // The maximized state is noted first, because going back to normal loses it; the geometry read
    // below is then that of the normal window.
    if (frame->isMaximized() || frame->isMinimized())
        frame->showNormal();
    record.NotesShown = page->Memo->isVisible();
    const QRect r = frame->geometry();
    record.Placement.ShowCmd = 1; // shown normal
    record.Placement.Left = r.left();
    record.Placement.Top = r.top();
    // QRect::right() would be one less than left plus width. With left 10 and width 900 this
    // stores 910, and Restore gets 900 back from the difference.
    record.Placement.Right = r.left() + r.width();
    record.Placement.Bottom = r.top() + r.height();
    record.PageFile = page->PageFile.left(255);
    return true;
}

void TUserPageDesktop::Restore(const TDesktopRecord &record, const QString &fileName, bool isNew)
{
    if (!g_main || !g_main->MdiArea)
        return;
    prepare(*g_main);
    auto *page = new TfPrintPage;
    page->PageFile = fileName;
    ShowUserPageWindow(*g_main, page);
    // Placed as recorded, before the page loads (its own bounds are not
    // applied on this path).
    const TWindowPlacement &pl = record.Placement;
    // An empty or reversed rectangle is ignored and the window keeps the size it was shown with.
    // Width and height are capped at 10000.
    if (pl.Right > pl.Left && pl.Bottom > pl.Top)
        page->Frame()->setGeometry(pl.Left, pl.Top, std::min(pl.Right - pl.Left, 10000),
                                   std::min(pl.Bottom - pl.Top, 10000));
    // Maximizing comes after the placing, so the recorded bounds remain the ones to return to.
    if (record.Maximized)
        page->Frame()->showMaximized();
    // A new page has no file to read and starts empty; otherwise the page loads from the PageFile
    // set above.
    if (isNew) {
        page->ClearPage();
        page->RefreshFromPage();
        page->Modified = false;
        page->UpdateToolState();
    } else {
        page->acOpenExecute(false);
    }
    // The notes as they were shown.
    if (record.NotesShown && page->acNotes) {
        page->acNotes->setChecked(true);
        page->acNotesExecute();
    }
}

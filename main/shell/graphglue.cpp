/*
 * Connects the graph dialogs and windows to the running session, the shared settings and the
 * terminal. The dialog host answers from the session when there is one and otherwise returns
 * neutral defaults. The terminal commands first turn the current row into a page line, then open
 * the settings dialog or the graph window for that line's department, page and item code.
 */
#include "main/shell/graphglue.h"

#include "main/devicedesc/afd.h"
#include "main/graphs/graphlist.h"
#include "main/graphs/ui/eiggraph.h"
#include "main/graphs/ui/graphwindow.h"
#include "main/session/ui/setupform.h"
#include "main/shell/help.h"
#include "main/shell/mainhost.h"
#include "main/shell/sessionbridge.h"
#include "main/terminal/terminal.h"
#include "main/terminal/terminaleditor.h"

#include <QApplication>
#include <QPointer>

namespace {
TMainShared *shared()
{
    TMainHost *h = MainHostInstance();
    return h ? &h->Shared() : nullptr;
}

// The line of the terminal's row CurRow: the item whose rows reach it (the
// value of a multi-row item sits on its last row); null for none.
const TPageLine *SelectedLine(TfTerminal *t)
{
    if (!t || !t->Editor || !t->CurAfd() || !t->CurPage())
        return nullptr;
    const int row = t->Editor->CurRow;
    const TTerminalPage &page = t->Page;
    if (row < 0 || row >= int(page.Rows.Lv1.size()))
        return nullptr;
    // Takes the first line whose Row is not below the one-based current row, which needs the list
    // in rising Row order. With CurRow 4 and lines at rows 3 and 6, the search is for 5 and finds
    // the line at 6, whose item ends there.
    const TPageLine *line = page.LineList();
    while (line && line->Row < row + 1)
        line = line->Next;
    return line && line->Item ? line : nullptr;
}
} // namespace

bool TShellGraphDialogHost::SetOpslCtrl(cv::CVTxString &request, HWND window, uint16_t runId)
{
    // Refused while the link is stopped, so the caller learns at once that the request was not
    // queued. LinkUp() also ensures that session_ is not null for the next line.
    if (!LinkUp())
        return false;
    session_->Setup().Session().Link().SetOpslCtrl(request, {}, window, runId);
    return true;
}

bool TShellGraphDialogHost::LinkUp()
{
    // A lost connection or a disconnect stops the link (it may start again
    // on reconnection, but the request would wait for that).
    return session_ && session_->Setup().Session().Link().IsActive();
}

uint8_t TShellGraphDialogHost::ControllerModel()
{
    return session_ ? session_->Setup().Session().State.ControllerModel : 0;
}

bool TShellGraphDialogHost::LocalRegSupported()
{
    return session_ && session_->Setup().Session().State.LocalRegSupported;
}

TDateTime TShellGraphDialogHost::ControllerTime()
{
    return session_ ? session_->Setup().Session().State.ControllerTime : 0;
}

uint8_t TShellGraphDialogHost::PCNumber()
{
    const TMainShared *s = shared();
    return s ? s->Settings.Main.PCNumber : 1;
}

int TShellGraphDialogHost::InitDaySamples()
{
    const TMainShared *s = shared();
    return s ? s->Settings.Main.InitDaySamples : 24;
}

void TShellGraphDialogHost::StartBufferRead()
{
    if (session_)
        session_->Buffers().Buffers().StartBufferRead();
}

QString TShellGraphDialogHost::DatabaseFolder()
{
    const TMainShared *s = shared();
    // An empty folder setting counts as not set, and the base class then supplies the folder.
    return s && !s->Folders.DatabaseFolder.isEmpty() ? s->Folders.DatabaseFolder : TGraphDialogHost::DatabaseFolder();
}

void TShellGraphDialogHost::ShowHelp(int context) { cvshell::ShowHelpContext(context); }

void ShowTerminalGraphSettings(TfTerminal *t)
{
    const TPageLine *line = SelectedLine(t);
    if (!line)
        return;
    const int row = t->Editor->CurRow;
    const TTerminalPage &page = t->Page;
    TfEigGraph dialog(t);
    dialog.Line.Department = t->CurAfd()->DeptNr;
    dialog.Line.SubDepartment = t->CurAfd()->SubDeptNr;
    dialog.Line.Page = t->CurPage()->PageNr;
    dialog.Line.Line = line->Item->Code;
    dialog.Line.FromTerminal = true;
    dialog.Line.RowCaption = page.Rows.Lv1[size_t(row)].Caption;
    dialog.Line.RowUnit = page.Rows.Lv1[size_t(row)].Unit;
    // The callback may be called after the terminal has been destroyed, so it holds a guarded
    // pointer and then does nothing.
    QPointer<TfTerminal> guard(t);
    dialog.Line.UpdateLineIcon = [guard, row](const TGraphNode *node) {
        if (!guard)
            return;
        // CurRow counts from 0 while UpdateLineIcon is given the row counted from 1. The row is
        // captured by value, so a later change of selection does not redirect the icon.
        guard->Page.Rows.UpdateLineIcon(node, row + 1);
        guard->SyncRows();
    };
    dialog.ShowModal();
}

bool ShowLineGraph(QWidget *owner, int department, int subDepartment, int page, int line, int decimals)
{
    const auto part = [](int v) { return v >= 0 && v <= 99; };
    if (!part(department) || !part(subDepartment) || !part(page) || !part(line) ||
        !FindGraphNode(department * 1000000 + subDepartment * 10000 + page * 100 + line)) {
        QApplication::beep();
        return false;
    }
    GraphWindowHooks hooks;
    hooks.DatabaseFolder = [] {
        const TMainShared *s = shared();
        return s && !s->Folders.DatabaseFolder.isEmpty() ? s->Folders.DatabaseFolder : GraphList().DatabaseFolder();
    };
    hooks.ShowHelp = [](int context) { cvshell::ShowHelpContext(context); };
    // Set before the window is opened, so that the folder and help hooks are in place when it
    // starts.
    SetGraphWindowHooks(hooks);
    OpenGraphWindow(owner, department, subDepartment, page, line, decimals);
    return true;
}

// Beeps when the row has no item; ShowLineGraph beeps itself when the item has no graph
// definition.
void ShowTerminalGraphWindow(TfTerminal *t)
{
    const TPageLine *line = SelectedLine(t);
    if (!line) {
        QApplication::beep();
        return;
    }
    // The decimals the controller reported with the value: the department's
    // alignment decimals would round a value of more decimals away.
    ShowLineGraph(t, t->CurAfd()->DeptNr, t->CurAfd()->SubDeptNr, t->CurPage()->PageNr, line->Item->Code,
                  line->Decimals);
}

#include "main/shell/pagehostglue.h"

#include "main/graphs/graphlist.h"
#include "main/graphs/ui/eiggraph.h"
#include "main/printing/printmanager.h"
#include "main/session/ui/setupform.h"
#include "main/shell/graphglue.h"
#include "main/shell/help.h"
#include "main/shell/mainwindow.h"
#include "main/shell/sessionbridge.h"
#include "main/terminal/termformat.h"

#include "main/userpages/ui/printpage.h"
#include "platform/msgservice.h"
#include "platform/ui/modalloops.h"

#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>

namespace {
TMainShared *shared()
{
    TMainHost *h = MainHostInstance();
    return h ? &h->Shared() : nullptr;
}

void trigger(const char *name)
{
    if (fMain)
        if (QAction *a = fMain->action(QString::fromLatin1(name)); a && a->isEnabled())
            a->trigger();
}
} // namespace

bool TShellUserPageHost::active() const
{
    return session_ && session_->Setup().Session().State.SessionActive;
}

cv::TRWStack *TShellUserPageHost::DataReadStack()
{
    return active() ? &session_->Setup().Session().DataReadStack() : nullptr;
}

cv::TRWStack *TShellUserPageHost::TextPrintStack()
{
    return active() ? &session_->Setup().Session().TextPrintStack() : nullptr;
}

upf::LoadContext TShellUserPageHost::LoadContext()
{
    upf::LoadContext ctx;
    if (active()) {
        const cv::TSetupState &st = session_->Setup().Session().State;
        ctx.controllerKnown = true;
        ctx.controllerModel = st.ControllerModel;
        ctx.implementationNumber = st.ImplementationNumber;
    }
    ctx.registeredGraph = [this](int32_t key) { return RegisteredGraph(key); };
    return ctx;
}

bool TShellUserPageHost::RegisteredGraph(int32_t lineKey)
{
    const TGraphNode *node = FindGraphNode(lineKey);
    return node && node->Data && node->Data->Registration != 0;
}

bool TShellUserPageHost::VarTextLeft()
{
    const TMainShared *s = shared();
    return s && s->Settings.Main.VarTextLeft;
}

bool TShellUserPageHost::PrintBackground()
{
    const TMainShared *s = shared();
    return s && s->Settings.PrintSet.PrintBackground;
}

TDateTime TShellUserPageHost::ControllerTime()
{
    if (active())
        return session_->Setup().Session().State.ControllerTime;
    return UserPageHost::ControllerTime();
}

QString TShellUserPageHost::UserName()
{
    const TMainShared *s = shared();
    return s ? s->Settings.Main.UserName : QString();
}

PageMailSettings TShellUserPageHost::MailSettings()
{
    PageMailSettings m;
    if (TMainShared *s = shared()) {
        TPrintSetSettings &p = s->Settings.PrintSet;
        // The stored password could not be opened with this user's key (it
        // is kept in the file as it is): the user gives it when a mail needs
        // it, and it is stored anew at the end of the run.
        if (p.AuthMethodIndex == 1 && p.MailPassword.isEmpty() && !p.MailPasswordStored.isEmpty() &&
            !cv::IsUnattended()) {
            // Opened from a page's timer as well as by hand: no window goes
            // while it waits (each page due asks in turn, over the one before).
            bool ok = false;
            QString entered;
            {
                cv::ModalLoop loop;
                entered = QInputDialog::getText(
                    fMain, QStringLiteral("Password"),
                    QStringLiteral("Password of the e-mail account %1:").arg(p.MailUserName), QLineEdit::Password,
                    QString(), &ok);
            }
            // A prompt opened over this one may have had it already.
            if (ok && !entered.isEmpty() && p.MailPassword.isEmpty()) {
                p.MailPassword = entered;
                p.MailPasswordStored.clear();
            }
        }
        m.SenderAddress = p.SenderAddress;
        m.HostServer = p.HostServer;
        m.PortIndex = p.PortIndex;
        m.SecurityIndex = p.SecurityIndex;
        m.AuthMethodIndex = p.AuthMethodIndex;
        m.UserName = p.MailUserName;
        m.Password = p.MailPassword;
    }
    return m;
}

bool TShellUserPageHost::QueuePrint(const QString &file, uint8_t kind)
{
    if (!fPrintManager)
        return false;
    fPrintManager->AddJob(nullptr, file, kind);
    return true;
}

void TShellUserPageHost::PrintAllPages()
{
    // The open windows from the last to the first; each page queues itself.
    if (!fMain || !fMain->MdiArea)
        return;
    const QList<QMdiSubWindow *> subs = fMain->MdiArea->subWindowList(QMdiArea::CreationOrder);
    for (auto it = subs.rbegin(); it != subs.rend(); ++it)
        if (auto *page = qobject_cast<TfPrintPage *>((*it)->widget()))
            page->acPrintExecute();
}

void TShellUserPageHost::ShowPrintQueue()
{
    ShowPrintManager();
}

void TShellUserPageHost::PrinterSetup()
{
    trigger("Printerinstellingen1");
}

void TShellUserPageHost::PrintSettings()
{
    trigger("Instellingen2");
}

void TShellUserPageHost::ShowHelp(int context)
{
    cvshell::ShowHelpContext(context);
}

void TShellUserPageHost::ShowGraph(QWidget *owner, int department, int subDepartment, int page, int line,
                                   int decimals)
{
    ShowLineGraph(owner, department, subDepartment, page, line, decimals);
}

void TShellUserPageHost::CreateGraph(QWidget *owner, int department, int subDepartment, int page, int line,
                                     const QString &lineText, const QString &unit)
{
    TfEigGraph dialog(owner);
    dialog.Line.Department = department;
    dialog.Line.SubDepartment = subDepartment;
    dialog.Line.Page = page;
    dialog.Line.Line = line;
    dialog.Line.FromTerminal = false;
    // The caption as a terminal row shows the line (its fill markers as the
    // one blank they leave without a row width to fill).
    QString caption = cv::LineCaption(line, lineText);
    cv::FillCaption(caption, cv::TextWidth(), 0, 0);
    dialog.Line.RowCaption = caption;
    dialog.Line.RowUnit = unit;
    dialog.ShowModal();
}

/*
 * Serves the terminal windows by forwarding each request to the session given at construction, to
 * the main window's shared data or to another part of the shell. Nothing is cached, so a changed
 * setting or folder is seen at the next call. The session and the shared data may both be missing,
 * and the getters that need them then return null, an empty text or a default. Menu choices go the
 * other way: MainCommand runs the main window's own handlers.
 */
#include "main/shell/terminalglue.h"

#include "main/printing/printmanager.h"

#include "main/session/ui/setupform.h"
#include "main/shell/graphglue.h"
#include "main/shell/help.h"
#include "main/shell/netglue.h"
#include "main/shell/sessionbridge.h"
#include "main/terminal/terminal.h"

#include <QAction>
#include <QFontDialog>

namespace {
// Null while there is no main host, so callers test the result before they read settings or
// folders.
TMainShared *shared()
{
    TMainHost *h = MainHostInstance();
    return h ? &h->Shared() : nullptr;
}
} // namespace

cv::TRWStack *TShellTerminalHost::DataReadStack()
{
    // The stack stays the session's; the caller gets a pointer that is good only as long as the
    // session lives.
    return session_ ? &session_->Setup().Session().DataReadStack() : nullptr;
}

cv::TRWStack *TShellTerminalHost::DataWriteStack()
{
    return session_ ? &session_->Setup().Session().DataWriteStack() : nullptr;
}

// Without a session nothing is sent and the request is left as it was; the caller gets no sign of
// this.
void TShellTerminalHost::SetInit(cv::CVTxString &request, cv::TTranslateOptions options, HWND window, uint16_t runId)
{
    // After set-up the set-up slot's replies go to the window as
    // UM_INCREMENTREPLY.
    if (session_)
        session_->Setup().Session().Link().SetInit(request, options, window, runId);
}

uint8_t TShellTerminalHost::ControllerModel()
{
    // Without a session the model is reported as 4, so callers always have a number to work with.
    return session_ ? session_->Setup().Session().State.ControllerModel : 4;
}

uint8_t TShellTerminalHost::InstallerSettings()
{
    const TMainShared *s = shared();
    return s ? s->Settings.Main.InstallerSettings : 0;
}

bool TShellTerminalHost::FactoryMode()
{
    // The leading :: is needed: inside this class the plain name means this method, not the global
    // flag.
    return ::FactoryMode;
}

TerminalOptions TShellTerminalHost::Options()
{
    // Without shared data the options keep the defaults of TerminalOptions.
    TerminalOptions o;
    if (const TMainShared *s = shared()) {
        o.SkipStartDelay = s->Settings.Main.SkipStartDelay;
        o.SilentAlarm = s->Settings.Main.SilentAlarm;
        o.BufferInfoTxt = s->Settings.Main.BufferInfoTxt;
        o.NoDispDec = s->Settings.Main.NoDispDec;
    }
    return o;
}

QString TShellTerminalHost::UserFolder()
{
    const TMainShared *s = shared();
    return s ? s->Folders.UserFolder : QString();
}

QString TShellTerminalHost::SystemFolder()
{
    const TMainShared *s = shared();
    return s ? s->Folders.SystemFolder : QString();
}

CTree *TShellTerminalHost::PageDataTree()
{
    TMainShared *s = shared();
    return s ? s->PageDataTree.get() : nullptr;
}

PrintQueue *TShellTerminalHost::Printing()
{
    return fPrintManager;
}

void TShellTerminalHost::MainCommand(TerminalMainCommand command)
{
    // The main window can be absent; the command is then dropped.
    TfMain *m = fMain;
    if (!m)
        return;
    switch (command) {
    case TerminalMainCommand::Open:
        m->Open1Click();
        break;
    case TerminalMainCommand::Password:
        m->Wachtwoord1Click();
        break;
    case TerminalMainCommand::UserName:
        m->Gebruikersnaam1Click();
        break;
    case TerminalMainCommand::DataBuffering:
        m->Databuffering1Click();
        break;
    case TerminalMainCommand::SkipStartDelay:
        m->GeenOpstartPause1Click();
        break;
    case TerminalMainCommand::SilentAlarm:
        m->Stilalarm1Click();
        break;
    case TerminalMainCommand::BufferInfo:
        m->BufferInfo1Click();
        break;
    case TerminalMainCommand::NoDispDec:
        m->NoDispDec1Click();
        break;
    case TerminalMainCommand::PrinterSettings:
        // These two commands go through the main window's actions, looked up by name, so renaming
        // an action there breaks the link without a compile error. A disabled action ignores
        // trigger().
        m->action(QStringLiteral("Printerinstellingen1"))->trigger();
        break;
    case TerminalMainCommand::PrintTasks:
        m->action(QStringLiteral("PrintManager1"))->trigger();
        break;
    }
}

bool TShellTerminalHost::ChooseFont(QWidget *owner, QFont &font)
{
    bool ok = false;
    // The current font is the dialog's starting choice. The result is copied back only on OK, so
    // Cancel leaves the caller's font untouched.
    const QFont chosen = QFontDialog::getFont(&ok, font, owner);
    if (ok)
        font = chosen;
    return ok;
}

void TShellTerminalHost::ShowHelp(int context)
{
    cvshell::ShowHelpContext(context);
}

void TShellTerminalHost::ShowGraphWindow(TfTerminal *terminal) { ShowTerminalGraphWindow(terminal); }

void TShellTerminalHost::ShowGraphSettings(TfTerminal *terminal) { ShowTerminalGraphSettings(terminal); }

void TShellTerminalHost::EditDepartmentNames(QWidget *owner)
{
    if (TShellNetServices *net = NetServicesInstance())
        net->EditDepartmentNames(owner);
}

/*
 * Carries out program commands that need other subsystems and gives the open-window dialog its
 * view of the session. TProgramWindows says in Provides which commands it offers and starts them
 * in Run, mostly by handing them to a dialog function or a window. TShellOpenWindowHost answers
 * from the session and from the main host's shared trees, with fixed fallbacks when either is
 * absent. The About box is the one window kept here, made on first use and reused after that.
 */
#include "main/shell/programwindows.h"

#include "main/printing/printmanager.h"

#include "main/graphs/ui/dbsettings.h"
#include "main/graphs/ui/graphedit.h"
#include "main/session/ui/setupform.h"
#include "main/shell/aboutbox.h"
#include "main/shell/adflang.h"
#include "main/shell/desktop.h"
#include "main/shell/netglue.h"
#include "main/shell/printglue.h"
#include "main/shell/sessionbridge.h"
#include "main/shell/userdialogs.h"
#include "main/shell/userpageglue.h"
#include "main/terminal/terminal.h"
#include "main/userpages/ui/printpage.h"

#include <QAction>
#include <QFileDialog>
#include <QMdiSubWindow>

namespace {
TMainShared *shared()
{
    TMainHost *h = MainHostInstance();
    return h ? &h->Shared() : nullptr;
}
} // namespace

void TShellOpenWindowHost::SendName(cv::CVTxString &request, cv::TTranslateOptions options, HWND window,
                                    uint16_t runId)
{
    if (session_)
        session_->Setup().Session().Link().SetNaam(request, options, window, runId);
}

QString TShellOpenWindowHost::DeviceIniName()
{
    return session_ ? session_->Setup().Session().DeviceIniName() : QString();
}

uint8_t TShellOpenWindowHost::ControllerModel()
{
    return session_ ? session_->Setup().Session().State.ControllerModel : 4;
}

CTree *TShellOpenWindowHost::DeptTree()
{
    TMainShared *s = shared();
    // The main host keeps ownership of the tree; callers get a plain pointer, which is null
    // without a host or while no tree is set.
    return s ? s->DeptTree.get() : nullptr;
}

CTree *TShellOpenWindowHost::PageDataTree()
{
    TMainShared *s = shared();
    return s ? s->PageDataTree.get() : nullptr;
}

TProgramWindows::TProgramWindows(TCorvalinSession *session) : session_(session) {}

TProgramWindows::~TProgramWindows()
{
    // The box has the main window as owner, which may have deleted it already; about_ is then null
    // and the delete does nothing.
    delete about_.data();
}

namespace {

// "New" and "Open" of the UserPage menu.
void RunUserPageCommand(TfMain &main, bool newPage)
{
    if (newPage)
        NewUserPage(main);
    else
        OpenUserPage(main);
}

} // namespace

void TShellOpenWindowHost::SynchroniseSites()
{
    SynchroniseSiteNames();
}

bool TProgramWindows::Provides(TShellCommand command) const
{
    switch (command) {
    case TShellCommand::UpdateAppFiles:
    case TShellCommand::CheckForUpdates:
        // The update commands depend on the net services, which RunCorvalin installs at the start
        // and takes away at the end.
        return NetServicesInstance() != nullptr;
    case TShellCommand::OpenTerminal:
    case TShellCommand::IdStrings:
    case TShellCommand::AppLanguages:
    case TShellCommand::UserName:
    case TShellCommand::About:
    case TShellCommand::NewUserPage:
    case TShellCommand::OpenUserPage:
    case TShellCommand::EditGraphs:
    case TShellCommand::DataBufferSettings:
    case TShellCommand::PrintManager:
    case TShellCommand::PrintSettings:
    case TShellCommand::PrinterSetup:
        return true;
    default:
        return false;
    }
}

TAboutBox *TProgramWindows::About(TfMain &main)
{
    // about_ becomes null when the box is deleted elsewhere, and the next call then makes a new
    // one.
    if (!about_) {
        about_ = new TAboutBox(main.State, &main);
        // The link is read at each call, so the box gets the protocol and address of that moment;
        // without a session the fields keep their defaults.
        about_->LinkInfo = [this] {
            TAboutLinkInfo info;
            if (session_) {
                const cv::TCorvComm &link = session_->Setup().Session().Link();
                info.Protocol = link.Protocol();
                info.Address = link.wsAddress();
            }
            return info;
        };
    }
    return about_;
}

void TProgramWindows::Run(TShellCommand command, QWidget *owner)
{
    TfMain *m = fMain;
    if (!m)
        return;
    switch (command) {
    case TShellCommand::OpenTerminal:
        OpenTerminalWindow(*m);
        break;
    case TShellCommand::IdStrings:
        RunIdStringsDialog(owner);
        break;
    case TShellCommand::AppLanguages:
        RunAdfLanguagesDialog(owner, m->State.Settings.Main.LanguageCode);
        break;
    case TShellCommand::UserName:
        m->Gebruikersnaam1Click();
        break;
    case TShellCommand::About:
        About(*m)->ShowModalCentred();
        break;
    case TShellCommand::NewUserPage:
    case TShellCommand::OpenUserPage:
        RunUserPageCommand(*m, command == TShellCommand::NewUserPage);
        break;
    case TShellCommand::EditGraphs:
        RunGraphEdit(owner);
        break;
    case TShellCommand::PrintManager:
        ShowPrintManager();
        break;
    case TShellCommand::PrintSettings:
        RunPrintSettings(owner);
        break;
    case TShellCommand::PrinterSetup:
        RunPrinterSetupCommand(owner, m->State);
        break;
    case TShellCommand::UpdateAppFiles:
        // Run does not ask Provides first, so the services are tested here as well.
        if (TShellNetServices *net = NetServicesInstance())
            net->RunUpdateFiles(owner);
        break;
    default:
        break;
    }
}

bool TProgramWindows::RunUserNameDialog(QWidget *owner, QString &userName)
{
    // The leading :: picks the free function; without it the member would call itself without end.
    return ::RunUserNameDialog(owner, userName);
}

bool TProgramWindows::RunDataBufferDialog(QWidget *owner, int &timeIndex, int &startTime)
{
    return RunDataBufferSettings(owner, timeIndex, startTime);
}

void TProgramWindows::ApplyOptions(const TShellMainSettings &m)
{
    // Only terminals already open are reached here. Setting a QAction's check does not emit
    // triggered, so no menu click is played back.
    const QList<TfTerminal *> terminals = TfTerminal::Terminals();
    for (auto it = terminals.crbegin(); it != terminals.crend(); ++it) {
        (*it)->Geenopstartpause1->setChecked(m.SkipStartDelay);
        (*it)->Stilalarm1->setChecked(m.SilentAlarm);
        (*it)->BufferInfo1->setChecked(m.BufferInfoTxt);
        (*it)->NoDispDec1->setChecked(m.NoDispDec);
    }
}

void TProgramWindows::AfterLanguageSwitch()
{
    // The box is kept across a language switch, so its version texts are handled in place; with no
    // box there is nothing to do.
    if (about_)
        about_->AppendVersionTexts();
}

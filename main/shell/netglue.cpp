/*
 * Connects the settings dialogs for department names, updates and downloads to the running
 * program. TShellNetServices creates its three kept forms on first use, and the editor reads
 * settings, session and terminal trees through TShellTreeEditHost. Settings are read through the
 * main host at the moment of each call, so most calls fall back to a neutral value when there is
 * no host. The services object must be assigned to NetServicesInstance() after construction,
 * because the constructor does not do so; SynchroniseSiteNames() does nothing until then.
 */
#include "main/shell/netglue.h"

#include "main/session/ui/setupform.h"
#include "main/settings/ui/ftplogin.h"
#include "main/settings/ui/progupd.h"
#include "main/settings/ui/treeedit.h"
#include "main/settings/ui/updatefiles.h"
#include "main/shell/help.h"
#include "main/shell/mainhost.h"
#include "main/shell/mainwindow.h"
#include "main/shell/sessionbridge.h"
#include "main/terminal/dirviewqt.h"
#include "main/terminal/terminal.h"

#include <QCoreApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTreeWidget>

namespace {

TMainShared *Shared()
{
    TMainHost *h = MainHostInstance();
    return h ? &h->Shared() : nullptr;
}

// Shows the download form with the folder and server folder of the moment.
class TShellDownloader : public DescriptionDownloader {
public:
    explicit TShellDownloader(TfDownload &form) : form_(form) {}
    void DownloadDescription(const QString &requestedFile) override
    {
        // The form is reused, so both values are set again before each download. Without a main
        // host it keeps those of the previous one.
        if (TMainShared *s = Shared()) {
            form_.ShowInfo = s->ShowInfo;
            form_.AdfFolder = s->Folders.ExeFolder + QStringLiteral("Adf/");
        }
        TDialogDescriptionDownloader(form_).DownloadDescription(requestedFile);
    }

private:
    TfDownload &form_;
};

} // namespace

// Returns a reference to the pointer itself, so the caller installs the services by assigning to
// the result. The pointer does not own them.
TShellNetServices *&NetServicesInstance()
{
    static TShellNetServices *services = nullptr;
    return services;
}

int TerminalNodeImage(const QString &text, const QVariant &stored)
{
    bool ok = false;
    const int image = stored.toInt(&ok);
    // A stored number wins over the text, even 0. With nothing stored, "01.02 - Sales" parses as a
    // department and gives 0, while "Sales" gives SiteImageIndex.
    if (stored.isValid() && ok)
        return image;
    if (text.isEmpty())
        return SpacerImageIndex;
    int dept = 0, sub = 0;
    return ParseDeptNodeText(text, dept, sub) ? 0 : SiteImageIndex;
}

void SynchroniseSiteNames()
{
    TShellNetServices *net = NetServicesInstance();
    TMainShared *s = Shared();
    // Both conditions must hold: with ComMode 2 nothing is downloaded even if SynchronConfig is
    // on.
    if (!net || !s || s->Settings.Main.ComMode != 3 || !s->Settings.Main.SynchronConfig)
        return;
    // A failed download ends here, before the merge can touch the names file.
    if (!net->TreeEdit().DownloadSiteConfig())
        return;
    // Whether the document merged whole is not needed (what merged stays);
    // a names file that could not be written is told, naming it. An
    // unattended run logs it and goes on.
    QString notWritten;
    if (!net->TreeEdit().SiteJsonToIni(&notWritten) && !notWritten.isEmpty())
        ShowNamesNotSaved(notWritten);
}

// --- editor host ------------------------------------------------------------------

bool TShellTreeEditHost::ActiveTerminalTree(QList<TDeptNameNode> &nodes, bool &showRoot)
{
    if (!fMain || !fMain->MdiArea)
        return false;
    // The active child can be another kind of window, such as a user page; the cast then gives
    // null and the caller gets false with its arguments unchanged.
    QMdiSubWindow *sub = fMain->MdiArea->activeSubWindow();
    auto *terminal = sub ? qobject_cast<TfTerminal *>(sub->widget()) : nullptr;
    if (!terminal || !terminal->DirView)
        return false;
    showRoot = terminal->DirView->rootIsDecorated();
    for (int i = 0; i < terminal->DirView->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = terminal->DirView->topLevelItem(i);
        TDeptNameNode n;
        n.Text = item->text(0);
        n.ImageIndex = TerminalNodeImage(n.Text, item->data(0, TQtDirView::ImageRole));
        // Nodes are added to whatever the list already holds, in the tree's order and from the top
        // level only.
        nodes.append(n);
    }
    return true;
}

uint8_t TShellTreeEditHost::ComMode()
{
    TMainShared *s = Shared();
    return s ? s->Settings.Main.ComMode : 0;
}

bool TShellTreeEditHost::SynchronConfig()
{
    TMainShared *s = Shared();
    return s && s->Settings.Main.SynchronConfig;
}

void TShellTreeEditHost::SetSynchronConfig(bool on)
{
    if (TMainShared *s = Shared())
        s->Settings.Main.SynchronConfig = on;
}

QString TShellTreeEditHost::UserName()
{
    TMainShared *s = Shared();
    return s ? s->Settings.Main.UserName : QString();
}

uint8_t TShellTreeEditHost::ControllerModel()
{
    return session_ ? session_->Setup().Session().State.ControllerModel : 0;
}

QString TShellTreeEditHost::DeviceIniName()
{
    return session_ ? session_->Setup().Session().DeviceIniName() : QString();
}

TSiteSyncConfig TShellTreeEditHost::SiteSyncConfig()
{
    TSiteSyncConfig c;
    const TNetSettings net = ReadNetSettings();
    TMainShared *s = Shared();
    c.UserFolder = s ? s->Folders.UserFolder : QString();
    c.Acceptance = s && s->Switches.Acceptance;
    // Acceptance must be filled in before this line, as it helps choose the service's base
    // address.
    c.BaseUrl = WebServiceBase(net, c.Acceptance);
    c.Options = WebServiceOptions(net);
    // Without a session the site and login fields keep their defaults, while folder, address and
    // options are still filled in.
    if (session_) {
        const TSetupSettings &conn = session_->Setup().Session().Settings().Setup;
        c.SiteId = conn.ServerDeviceID;
        c.User = conn.ServerUserName;
        c.Password = conn.ServerPassword;
    }
    return c;
}

void TShellTreeEditHost::ReopenTerminalWindows()
{
    // Works on its own copy of the list, from the last window to the first, so closing a window
    // cannot disturb the loop.
    const QList<TfTerminal *> terminals = TfTerminal::Terminals();
    for (auto it = terminals.rbegin(); it != terminals.rend(); ++it)
        (*it)->Sluiten1Click();
    // Events still pending from the closing are handled before the open command starts.
    QCoreApplication::processEvents();
    if (fMain)
        fMain->Open1Click();
}

// --- services -----------------------------------------------------------------------

TShellNetServices::TShellNetServices(TCorvalinSession *session) : treeHost_(session)
{
    // Downloads, "Update Application Files" and the update check ask for
    // the file server's password when none is stored or it is refused.
    SetFileServerPasswordAsker([](const TFileServerAsk &ask, QString &password, bool &keep) {
        // The lambda captures nothing and reads fMain when the question is asked, so the dialog
        // gets the main window of that moment as its parent.
        return TfFtpLogin::Ask(fMain, ask, password, keep);
    });
}

TShellNetServices::~TShellNetServices()
{
    SetFileServerPasswordAsker(nullptr);
    // Clears the pointer only if it still refers to this object; services installed later stay in
    // place.
    if (NetServicesInstance() == this)
        NetServicesInstance() = nullptr;
    // The forms are children of the main window; those it has not deleted go here.
    delete treeEdit_.data();
    delete progUpd_.data();
    // The QPointers are null for forms the main window has already deleted, which makes these
    // deletes harmless. They run before the members are destroyed, so the editor is gone before
    // the treeHost_ it was given.
    delete download_.data();
}

TfTreeEdit &TShellNetServices::TreeEdit()
{
    // The QPointer becomes null when the form is deleted elsewhere, so the next call builds a new
    // one.
    if (!treeEdit_)
        treeEdit_ = new TfTreeEdit(treeHost_, fMain);
    return *treeEdit_;
}

void TShellNetServices::EditDepartmentNames(QWidget *owner)
{
    (void)owner;
    TreeEdit().exec();
}

void TShellNetServices::CheckForUpdates(bool userAsked)
{
    // The callbacks are set once, with the form, and serve both the user's checks and the
    // automatic ones. They look up the host when called, so they do nothing once it is gone.
    if (!progUpd_) {
        progUpd_ = new TfProgUpd(fMain);
        // The program's file version: its version with the build number 0.
        progUpd_->FileVersion = [] { return QString::fromUtf16(ProgramVersion) + QStringLiteral(".0"); };
        progUpd_->OnEndCheck = [] {
            if (TMainHost *h = MainHostInstance())
                h->EndUpdateCheck();
        };
        progUpd_->OnLastAutoCheckDate = [](int32_t day) {
            if (TMainShared *s = Shared())
                s->Settings.Main.LastAutoCheckDate = day;
        };
    }
    progUpd_->CheckForUpdates(userAsked);
}

void TShellNetServices::RunUpdateFiles(QWidget *owner)
{
    TMainShared *s = Shared();
    if (!s)
        return;
    TfUpdate dlg(ReadNetSettings(), s->ShowInfo, s->Folders.ExeFolder + QStringLiteral("Adf/"),
                 LoadedDescriptionNames(), s->Settings.Main.LastUpdate, owner);
    dlg.ShowHelp = [](int context) { cvshell::ShowHelpContext(context); };
    dlg.exec();
    // Taken over however the dialog was closed, since the result of exec() is not looked at.
    s->Settings.Main.LastUpdate = dlg.LastUpdate();
}

DescriptionDownloader *TShellNetServices::Downloader()
{
    // The form and its downloader are made as a pair, because the downloader holds a reference to
    // the form. If the form has been deleted, both are replaced and a pointer returned earlier is
    // no longer valid, so callers should ask again instead of keeping it.
    if (!download_) {
        download_ = new TfDownload(fMain);
        downloader_ = std::make_unique<TShellDownloader>(*download_);
    }
    return downloader_.get();
}

#pragma once
// The settings folder's network dialogs in the program: the department
// names editor (with the web synchronisation of the site), the update form
// behind "Check for Updates Now..." and the hourly check, "Update
// Application Files..." and the download form that the description loader
// shows for a missing file. The program makes one TShellNetServices and
// installs it with NetServicesInstance(); the main window's command
// providers and the terminals' host reach it there.

#include "main/settings/ui/treeedit.h"

#include <QPointer>
#include <memory>

class DescriptionDownloader;
class QWidget;
class TCorvalinSession;
class TfDownload;
class TfProgUpd;

// The editor's view of the main window, the set-up form and the terminal windows.
class TShellTreeEditHost : public TTreeEditHost {
public:
    explicit TShellTreeEditHost(TCorvalinSession *session) : session_(session) {}
    bool ActiveTerminalTree(QList<TDeptNameNode> &nodes, bool &showRoot) override;
    uint8_t ComMode() override;
    bool SynchronConfig() override;
    void SetSynchronConfig(bool on) override;
    QString UserName() override;
    uint8_t ControllerModel() override;
    QString DeviceIniName() override;
    TSiteSyncConfig SiteSyncConfig() override;
    void ReopenTerminalWindows() override;

private:
    TCorvalinSession *session_;
};

// The image index of a terminal tree's top-level node: the one the tree
// stores (TQtDirView::ImageRole), else read from its text: empty a spacer, a
// "dd.ss - name" text a department, any other text a site.
int TerminalNodeImage(const QString &text, const QVariant &stored);

class TShellNetServices {
public:
    explicit TShellNetServices(TCorvalinSession *session);
    ~TShellNetServices();
    TShellNetServices(const TShellNetServices &) = delete;
    TShellNetServices &operator=(const TShellNetServices &) = delete;

    // UM_CHECKUPDATE: the user asked (at once) or the hourly check (posted).
    void CheckForUpdates(bool userAsked);
    // "Update Application Files...".
    void RunUpdateFiles(QWidget *owner);
    // "Edit Department Names..." of a terminal window.
    void EditDepartmentNames(QWidget *owner);
    // The description loader's download hook.
    DescriptionDownloader *Downloader();
    // The editor, also for the open-window dialog's download and merge.
    TfTreeEdit &TreeEdit();

private:
    TShellTreeEditHost treeHost_;
    QPointer<TfTreeEdit> treeEdit_;
    QPointer<TfProgUpd> progUpd_;
    QPointer<TfDownload> download_;
    std::unique_ptr<DescriptionDownloader> downloader_;
};

// The program's services; null before they are made and after.
TShellNetServices *&NetServicesInstance();

// Before the open-window dialog reads the names file: over the server link
// with synchronisation on, the web service's copy of the site is downloaded
// and merged into it (a failed download leaves the file as it was).
void SynchroniseSiteNames();

#pragma once
// The department names editor TfTreeEdit ("Department Names Editor"): the
// sites and departments of the active terminal window, renamed in place and
// saved to the controller's department names file; in server-link mode with
// synchronisation on, a changed file is uploaded to the web service. The
// decisions live in TDeptNamesModel (deptnames.h) and sitesync.h.

#include "main/settings/deptnames.h"
#include "main/settings/sitesync.h"

#include <QDialog>
#include <QIcon>
#include <QList>
#include <cstdint>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QTreeWidget;

// What the editor needs of the main window, the set-up form and the terminals.
class TTreeEditHost {
public:
    virtual ~TTreeEditHost() = default;
    // The top-level nodes of the active terminal window's department tree and
    // its show-root setting; false when no terminal window is active.
    virtual bool ActiveTerminalTree(QList<TDeptNameNode> &nodes, bool &showRoot)
    {
        (void)nodes, (void)showRoot;
        return false;
    }
    virtual uint8_t ComMode() { return 0; }
    virtual bool SynchronConfig() { return false; }
    virtual void SetSynchronConfig(bool on) { (void)on; }
    virtual QString UserName() { return {}; }
    virtual uint8_t ControllerModel() { return 0; }
    // The names file of the connected controller (the set-up form's DeviceIniName).
    virtual QString DeviceIniName() { return {}; }
    // Site, account and service of the web synchronisation.
    virtual TSiteSyncConfig SiteSyncConfig() { return {}; }
    // Closes every terminal window and opens a new department window.
    virtual void ReopenTerminalWindows() {}
};

// The department names file could not be written: the user is told why
// (the editor's save and the merge of the web service's names alike).
void ShowNamesNotSaved(const QString &detail);

class TfTreeEdit : public QDialog {
    Q_OBJECT
public:
    explicit TfTreeEdit(TTreeEditHost &host, QWidget *parent = nullptr);

    QTreeWidget *DirView = nullptr;
    QLineEdit *TntEdit1 = nullptr;
    QCheckBox *cbSynchronConfig = nullptr;
    QPushButton *SaveBtn = nullptr;
    QPushButton *CancelBtn = nullptr;
    QList<QIcon> ImageList1;

    void TntFormShow();
    void TntFormClose();
    void DirViewDblClick();
    void TntEdit1DblClick();
    void TntEdit1Enter();
    void TntEdit1Exit();
    void cbSynchronConfigClick();
    void SaveBtnClick();

    // The web operations (sitesync.h) on the site of the set-up form.
    bool DownloadSiteConfig();
    bool UploadSiteConfig();
    bool SiteIniToJson();
    // *notWritten as with ::SiteJsonToIni.
    bool SiteJsonToIni(QString *notWritten = nullptr);

    const TDeptNamesModel &Model() const { return model_; }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FillTree();
    int SelectedIndex() const;

    TTreeEditHost &host_;
    TDeptNamesModel model_;
    TSiteSync sync_;
    int EditNode = -1;
    bool ReturnFocusToTree = false;
    bool editing_ = false;
};

#pragma once
// "Update Application Files" (TfUpdate) and the download form TfDownload:
// the widget side of adfdownload.h. TfUpdate lists the file server's
// description files of the session's departments and fetches the ticked
// ones; TfDownload fetches one missing file while the description loader
// waits (TDialogDescriptionDownloader is the loader's download hook).

#include "main/devicedesc/loader.h"
#include "main/settings/adfdownload.h"

#include <QDialog>
#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QTreeWidget;

class TfUpdate : public QDialog {
    Q_OBJECT
public:
    TfUpdate(const TNetSettings &settings, bool showInfo, const QString &adfFolder, QList<TDescriptionName> names,
             const QString &lastUpdate, QWidget *parent = nullptr);

    QTreeWidget *FileView = nullptr;
    QPushButton *btnSelect = nullptr, *btnDeselect = nullptr, *btnConnect = nullptr, *btnUpdate = nullptr,
                *btnCancel = nullptr, *btnHelp = nullptr;
    QLabel *lbLast = nullptr, *lbInfo = nullptr;
    QProgressBar *Bar = nullptr;

    void btnConnectClick();
    void btnSelectClick();
    void btnDeselectClick();
    void btnUpdateClick();
    void btnHelpClick();

    // The last-update text for the main window's LastUpdate, once closed.
    QString LastUpdate() const { return logic_.LastUpdate; }
    TUpdateFiles &Logic() { return logic_; }
    std::function<void(int)> ShowHelp;

protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    void Render();
    void TakeTicks();
    TUpdateFiles logic_;
    bool rendering_ = false;
};

class TfDownload : public QDialog {
    Q_OBJECT
public:
    explicit TfDownload(QWidget *parent = nullptr);

    QLabel *lbInfo = nullptr;
    // The file to fetch ("<short name>.adf8"), set before the form is shown.
    QString RequestedFile;
    std::function<TNetSettings()> Settings = [] { return ReadNetSettings(); };
    bool ShowInfo = false;
    QString AdfFolder; // the program folder's "Adf/"

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    std::unique_ptr<TDescriptionDownload> logic_;
};

// The description loader's download hook: shows TfDownload modally.
class TDialogDescriptionDownloader : public DescriptionDownloader {
public:
    explicit TDialogDescriptionDownloader(TfDownload &form) : form_(form) {}
    void DownloadDescription(const QString &requestedFile) override;

private:
    TfDownload &form_;
};

#pragma once
// The update form TfProgUpd ("Update Found"): runs the program-update check
// (updatecheck.h) on UM_CHECKUPDATE and, when the file server names a newer
// version, shows both versions with "&Download Now", which asks where to
// save the update file and fetches it.

#include "main/settings/updatecheck.h"

#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;

class TfProgUpd : public QDialog, public TUpdateCheckUi {
    Q_OBJECT
public:
    explicit TfProgUpd(QWidget *parent = nullptr);

    QLabel *Label1 = nullptr, *Label2 = nullptr, *Label3 = nullptr, *Label4 = nullptr, *Label5 = nullptr;
    QPushButton *Button1 = nullptr, *Button2 = nullptr;

    // UM_CHECKUPDATE: wParam 1 (the user asked, sent) runs at once; the
    // automatic check (posted) runs from the event loop.
    void CheckForUpdates(bool userAsked);
    TUpdateCheck &Check() { return check_; }

    void FormShow();
    void Button1Click();
    void Button2Click();

    // What the form needs of the program; the defaults: no own version, no
    // settings, a save dialog "Save File as".
    std::function<QString()> FileVersion;
    std::function<TNetSettings()> Settings = [] { return ReadNetSettings(); };
    std::function<void()> OnEndCheck;
    std::function<void(int32_t)> OnLastAutoCheckDate;
    std::function<int32_t()> TodayNumber;
    std::function<QString(QWidget *, const QString &)> ChooseSaveFile;

    // TUpdateCheckUi
    QString OwnFileVersion() override;
    QString ShowUpdateFound(const QString &ownVersion, const QString &serverVersion,
                            const QString &updatePath) override;
    void EndCheck() override;
    void SetLastAutoCheckDate(int32_t day) override;
    int32_t Today() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    TUpdateCheck check_;
    QString updatePath_;
    QString chosen_;
};

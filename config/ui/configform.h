#pragma once
// The dialog of CVConfig: the list of the profiles found and the settings of
// the selected one. The search runs while the dialog is created, with the
// splash showing the folder being searched and a button that stops it.

#include <QDialog>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class TConfig;

class TSplashScreen : public QDialog {
    Q_OBJECT
public:
    explicit TSplashScreen(TConfig *config);

    QLabel *Info = nullptr;
    QPushButton *BtStop = nullptr;

    void BtStopClick();
    // Shows the folder being searched; a path wider than the panel loses its
    // beginning, so that the folder's own name stays in view.
    void ShowFolder(const QString &folder);

private:
    TConfig *config_;
    QString folder_;
};

class TConfig : public QDialog {
    Q_OBJECT
public:
    // Searches the given folders for profiles (see config/profilescan.h);
    // dataRoot is the data root in use.
    TConfig(const QStringList &searchRoots, const QString &dataRoot, QWidget *parent = nullptr);
    ~TConfig() override;

    static QString Caption();

    QListWidget *LbIniFile = nullptr;
    QCheckBox *CbSkipStartDelay = nullptr;
    QCheckBox *CbTraceFile = nullptr;
    QCheckBox *CbLogFile = nullptr;
    QCheckBox *CbDiagWin = nullptr;
    QCheckBox *CbIdStrWin = nullptr;
    QComboBox *CbCVInstall = nullptr;
    QComboBox *CbLevel1 = nullptr;
    QComboBox *CbLevel2 = nullptr;
    QComboBox *CbLevel3 = nullptr;
    QPushButton *BtSave = nullptr;
    QPushButton *BtReady = nullptr;

    bool ScanStopped = false;

    void FormShow();
    void LbIniFileClick();
    void BtSaveClick();
    void BtReadyClick();
    void EnableSaveBtn();

    static void FillLanguageCombo(QComboBox *combo);
    static QString LanguageCodeOf(const QComboBox *combo);
    static void SelectLanguageCode(const QString &code, QComboBox *combo);

protected:
    void showEvent(QShowEvent *e) override;

private:
    void FormCreate(const QStringList &searchRoots, const QString &dataRoot);
    void buildForm();
    void ScanDrives(const QStringList &searchRoots, const QString &dataRoot);

    TSplashScreen *splash_ = nullptr;
    bool shownOnce_ = false;
};

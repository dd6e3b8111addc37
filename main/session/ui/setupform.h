#pragma once
// The session set-up form: a borderless splash window that shows the
// progress of the set-up and lets the user open the communication settings,
// skip the start delay or leave. It owns the session (the link, the queues
// and what set-up learned) and stays alive hidden after set-up.

#include "main/session/setupsession.h"

#include <QDialog>

class QLabel;
class QToolButton;
class QFrame;
class TfPortSet;
class TPasswordDlg;

class TfSetup : public QDialog, public cv::SetupSessionUi {
    Q_OBJECT
public:
    // main: the main window's shared state; mainUi: the main window's side
    // (clock and alarm panels, link status, connection settings, handles).
    TfSetup(cv::TMainWindowState &main, QWidget *parent = nullptr);
    ~TfSetup() override;

    void SetMainWindowUi(cv::SetupSessionUi *mainUi) { mainUi_ = mainUi; }
    void SetPortSettingsDialog(TfPortSet *dlg) { portSet_ = dlg; }
    void SetPasswordDialog(TPasswordDlg *dlg) { passwordDlg_ = dlg; }
    // "Version: " + text, and the year range of the maker's line; both
    // are put back after a switch of the interface language.
    void SetVersionTexts(const QString &version, const QString &yearRange);

    cv::SetupSession &Session() { return session_; }

    // Controls.
    QFrame *Panel;
    QLabel *TntLabel1, *TntLabel2, *SetupLogo, *Label8, *Voortgang;
    QFrame *TntPanel2;
    QToolButton *SbInstelling, *SbSkip, *SbExit, *SbHelp;
    QLabel *TntImage1, *Label2, *TntLabel3, *TntLabel5;
    int HelpContext = 420;

    // Handlers.
    void FormCreate();
    void FormShow();
    void SbExitClick();
    void SbHelpClick();
    void SbSkipClick();
    void SbInstellingClick();

    // SetupSessionUi
    void SetCaption(const QString &text) override;
    void Repaint() override;
    void SetSkipVisible(bool visible) override;
    void HideSettingsButton() override;
    void SetupFinished(bool ok) override;
    bool ShowCommunicationSettings(bool showError) override;
    void ApplyConnectionSettings(bool applyModem) override;
    bool ShowPasswordDialog(const QString &prompt, QString &text) override;
    void ShowControllerTime(TDateTime t) override;
    void ShowAlarms(const cv::TAlarmPanel &alarm, const cv::TAlarmPanel &timeout) override;
    void ShowLinkStatus(cv::TStatus status, uint8_t tryCount, uint16_t data) override;
    void SetVersionText(const QString &text) override;
    void Beep() override;
    HWND MainWindowHandle() const override;
    HWND PrintSetHandle() const override;

protected:
    void showEvent(QShowEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    cv::TMainWindowState &main_;
    cv::SetupSession session_;
    cv::SetupSessionUi *mainUi_ = nullptr;
    TfPortSet *portSet_ = nullptr;
    TPasswordDlg *passwordDlg_ = nullptr;
    bool shownOnce_ = false;
    QString version_, yearRange_;
    void AppendVersionTexts();
    void SetHints();
};

extern TfSetup *fSetup;

#pragma once
// TfPrintSet: the print settings form ("UserPage Print Settings", one
// instance fPrintSet, created at start after the set-up form and alive for
// the whole run). Its three pages edit the schedule and kinds of automatic
// output, the layout option "Align Available Text Left" and the SMTP
// account; the same object is the scheduler: it receives UM_MINUTETICK of
// the controller clock and hands the AutoPrint pages to the print queue, to
// e-mail and to export at every slot, and it runs the automatic output of
// an automatic run at start.
//
// The fields it edits live in the main window's settings (section
// USERPRINT), so the settings load and save need no copy. The password
// field never shows the stored password: it stays empty (its placeholder
// says that one is kept), and the stored one is replaced only when a
// password is typed.

#include "main/printing/outputreport.h"
#include "main/printing/schedule.h"
#include "platform/datetime.h"
#include "platform/winmsg.h"

#include <QDialog>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class TCSpinEdit;

class TfPrintSet : public QDialog, public cv::MessageTarget {
    Q_OBJECT
public:
    static constexpr int HelpContext = 400;

    // settings and varTextLeft stay owned by the caller (the main window's
    // settings); target does the output; clock gives the controller clock.
    TfPrintSet(QWidget *owner, TPrintSetSettings &settings, bool &varTextLeft, TAutoOutputTarget &target,
               std::function<TDateTime()> clock);
    ~TfPrintSet() override;

    HWND Handle() const { return handle_; }
    // The profile folder (ending in "/"); AutoPrint pages lie in its "UserPage/".
    void SetUserFolder(const QString &folder) { schedule_.UserFolder = folder; }
    TOutputSchedule &Schedule() { return schedule_; }
    const TPrintSetSettings &Settings() const { return s_; }

    // --- controls (named as the form's) ---
    QTabWidget *Notebook1 = nullptr;
    QWidget *Printing = nullptr, *Layout = nullptr, *EmailSettings = nullptr;
    TCSpinEdit *EbAantal = nullptr, *EbTijdUur = nullptr, *EbTijdMin = nullptr;
    QCheckBox *ckPrintBack = nullptr;
    QCheckBox *ChbxAutoPrint = nullptr, *ChbxAutoEmail = nullptr, *ChbxAutoExport = nullptr;
    QCheckBox *CbVarTxtLinks = nullptr;
    QLineEdit *edtSenderAddress = nullptr, *edtMailHostServer = nullptr;
    QComboBox *CbbPortNumber = nullptr, *CbbConnectSecurity = nullptr, *CbbAuthMethod = nullptr;
    QLabel *LbUserName = nullptr, *LbPassword = nullptr;
    QLineEdit *EdtUserName = nullptr, *EdtPassword = nullptr;
    QPushButton *TntBitBtn1 = nullptr, *TntBitBtn2 = nullptr, *BbHelp = nullptr;

    // Shows the form modally, centred on its owner; true on OK.
    bool ShowModalCentred();

    // --- handlers ---
    void TntFormShow();
    void TntBitBtn1Click();
    void CbbAuthMethodSelect();
    void BbHelpClick();
    void Notebook1Change();
    // Reads a spin edit's text as an integer in min..max; otherwise focuses
    // the control and returns false.
    bool ReadSpinValue(TCSpinEdit *edit, int min, int max, int &value);

    // --- scheduler ---
    void MinuteTick();
    void StartAutoOutput();
    bool AutoOutputDone();

    // Failures of the automatic output reported during this run.
    const QList<TPageOutputResult> &Failures() const { return failures_; }
    // Takes one result (installed as the page output listener).
    void NoteResult(const TPageOutputResult &result);
    // The print queue's labels.
    std::function<void(const QString &file, const QString &time)> ShowQueueLabels;
    // Opens a help topic.
    std::function<void(int context)> ShowHelp;

    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    void TntFormCreate();

    TPrintSetSettings &s_;
    bool &varTextLeft_;
    std::function<TDateTime()> clock_;
    TOutputSchedule schedule_;
    QList<TPageOutputResult> failures_;
    cv::WindowHandle handle_;
};

// The print settings form of the program (null before it is made and after its end).
extern TfPrintSet *fPrintSet;

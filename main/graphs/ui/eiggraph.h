#pragma once
// TfEigGraph: the modal dialog in which the user defines, changes or
// removes the graph of one controller line (titles, first view, reference
// point, registration time, sampling, data buffering and the local
// temporary buffer). Its decisions are TEigGraphLogic's (eiggraphlogic.h);
// it talks to the controller through the data exchange dialog.
//
// Openers (a terminal window, a user page) fill Line and call ShowModal.

#include "main/graphs/ui/eiggraphlogic.h"
#include "platform/clock.h"

#include <QDialog>
#include <memory>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QToolButton;
class QWidget;
class TfOpslCtrl;

class TfEigGraph : public QDialog {
    Q_OBJECT
public:
    static constexpr int HelpContext = 300;

    explicit TfEigGraph(QWidget *owner = nullptr);
    ~TfEigGraph() override;

    // Set by the caller before ShowModal: the line and, from a terminal, its
    // row's texts and picture.
    TGraphLine Line;
    // Asks the controller, fills the controls and shows the dialog modally.
    int ShowModal();

    // The registration table of a graph: replaced by an empty one, or
    // deleted (missing files are no error).
    static bool CreateGraphTable(int32_t graphId);
    static bool DeleteGraphTable(int32_t graphId);

    TEigGraphLogic Logic;

    // --- controls (named as the form's) ---
    QTabWidget *Notebook = nullptr;
    QWidget *TabOptions = nullptr, *TabRegistration = nullptr, *TabStatus = nullptr;
    QLineEdit *EbKopTekst = nullptr, *EbYasTekst = nullptr;
    QToolButton *sbName = nullptr, *sbText = nullptr, *SbToDay = nullptr;
    QSpinBox *SeLengteActueel = nullptr;
    QComboBox *CbInitieel = nullptr;
    QCheckBox *CbXRelatief = nullptr;
    QSpinBox *SeUur = nullptr, *SeMinuten = nullptr, *SeDag = nullptr, *SeJaar = nullptr;
    QComboBox *CbMaand = nullptr;
    QSpinBox *EbDagen = nullptr, *EbPunten = nullptr, *EbTijdUur = nullptr, *EbTijdMin = nullptr;
    QLabel *LbPunten = nullptr, *LbTijd = nullptr, *LbTijdColon = nullptr, *LbTijdHour = nullptr;
    QGroupBox *GbOptions = nullptr;
    QCheckBox *CbAutoStop = nullptr, *CbExtern = nullptr, *CbLokaal = nullptr, *CbRegistratie = nullptr;
    QLabel *LbEerste = nullptr, *LbLaatste = nullptr, *LbAantal = nullptr;
    QPushButton *BbOk = nullptr, *BbVerwijder = nullptr, *BbAnnuleren = nullptr, *BbHelp = nullptr;

    // --- handlers ---
    void TntFormCreate();
    void TntFormShow();
    void BbOkClick();
    void BbAnnulerenClick();
    void BbVerwijderClick();
    void NotebookChange();
    void FitMonthBox();
    void BbHelpClick();
    void Timer1Timer();
    void CbExternClick();
    void SbToDayClick();
    void sbNameClick();
    void sbTextClick();
    void UpdateSampleControls();
    void RefreshStatus();
    bool Timer1Active() const;

protected:
    void reject() override;

private:
    void ControlsFromLogic();
    void ControlsToLogic();

    TfOpslCtrl *opsl_ = nullptr;
    std::unique_ptr<cv::ITimer> timer1_;
};

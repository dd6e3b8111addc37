#pragma once
// TfGraphEdit, "Remove Registrations from Graphs": deletes old rows from the
// registration tables of chosen graphs. The work is TGraphEditLogic's
// (grapheditlogic.h). The main window's menu command runs RunGraphEdit.

#include "main/graphs/ui/grapheditlogic.h"

#include <QDialog>

class QCheckBox;
class QDateEdit;
class QGroupBox;
class QListWidget;
class QPushButton;
class QTimeEdit;

class TfGraphEdit : public QDialog {
    Q_OBJECT
public:
    static constexpr int HelpContext = 560;

    explicit TfGraphEdit(QWidget *owner = nullptr);
    ~TfGraphEdit() override;

    QListWidget *clbGraphList = nullptr;
    QPushButton *sbSelect = nullptr, *sbUnSelect = nullptr;
    QGroupBox *gbSelGraph = nullptr;
    QDateEdit *DatePicker = nullptr;
    QTimeEdit *TimePicker = nullptr;
    QCheckBox *cbLastData = nullptr;
    QPushButton *bbStart = nullptr, *bbExit = nullptr;
    bool StopRequest = false;

    void TntFormCreate();
    void TntFormShow();
    // True when the dialog may close now.
    bool TntFormCloseQuery();
    void TntFormClose();
    void sbSelectClick();
    void sbUnSelectClick();
    void bbStartClick();
    bool Deleting() const;
    // The limit of the pickers.
    cv::RegInstant Limit() const;

    void done(int r) override;

protected:
    void showEvent(QShowEvent *e) override;
    void hideEvent(QHideEvent *e) override;

private:
    void EnableControls(bool on);
    bool opened_ = false; // shown and not yet closed
};

extern TfGraphEdit *fGraphEdit;

// The menu command: creates fGraphEdit, shows it modally and frees it.
void RunGraphEdit(QWidget *owner);

#pragma once
// The labels overview (a grid of all labels of the configuration, edited as
// a copy and taken over with OK) and the label properties dialog.

#include <QDialog>

class QComboBox;
class QDateEdit;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;
class QTimeEdit;
class TfMain;

class TLabelForm : public QDialog {
    Q_OBJECT
public:
    explicit TLabelForm(TfMain *owner);
    QTableWidget *sgLabels;
    QPushButton *btnOk, *btnCancel, *btnEditLabel, *btnNewLabel, *btnDelLabel;
    int EditingRow = -1;

    void btnOkClick();
    void btnEditClick(bool isNew);
    void DeleteRow(int row);
    bool RowExists(const QString &graph, int axis, const QString &date, const QString &time) const;
    static QString AxisText(int axis);

private:
    TfMain *main_;
};

class TLabelPropForm : public QDialog {
    Q_OBJECT
public:
    TLabelPropForm(TfMain *owner, TLabelForm *overview);
    QGroupBox *GroupBox;
    QRadioButton *rbX1Graphics, *rbX2Graphics;
    QComboBox *cbxX1Graphics, *cbxX2Graphics;
    QDateEdit *dtDateLabel;
    QTimeEdit *dtTimeLabel;
    QLineEdit *edLabel;
    QString GraphText, DateText, TimeText, LabelText;
    int Axis = 1;
    bool IsNew = false;
    TLabelForm *Overview;

    void Prepare();
    void btnOKClick();

private:
    TfMain *main_;
};

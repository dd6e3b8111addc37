#pragma once
// Two small modal dialogs of the main window: the user name (TfGebruiker,
// "User Name") and the list of the loaded departments with the names the
// controller identifies them by (TIdStringBox, "ID-Strings Departments").
// Both are made when asked for, with the main window as owner, and freed
// when they close.

#include <QDialog>
#include <QStringList>

class QFrame;
class QLineEdit;
class QListWidget;
class QPushButton;

// One line per loaded department description, in the order of the loaded
// list: "dd.ss - <full name>".
QStringList IdStringLines();

class TfGebruiker : public QDialog {
    Q_OBJECT
public:
    explicit TfGebruiker(QWidget *parent = nullptr);

    QFrame *TntBevel1 = nullptr;
    QLineEdit *EbNaam = nullptr;
    QPushButton *OkBtn = nullptr;
    QPushButton *CancelBtn = nullptr;
    QPushButton *HelpBtn = nullptr;
    int HelpContext = 0;

    void TntFormCreate();
    void HelpBtnClick();
};

// Runs the user name dialog: true with the edit's text (an empty text
// included) on OK; Cancel or the close box keep the name.
bool RunUserNameDialog(QWidget *owner, QString &userName);

class TIdStringBox : public QDialog {
    Q_OBJECT
public:
    explicit TIdStringBox(QWidget *parent = nullptr);

    QListWidget *IdBox = nullptr;
    QPushButton *Button1 = nullptr;

    void FormShow();

protected:
    void showEvent(QShowEvent *event) override;
};

// Shows the ID-strings dialog modally, centred on owner, and frees it.
void RunIdStringsDialog(QWidget *owner);

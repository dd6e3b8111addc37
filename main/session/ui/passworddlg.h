#pragma once
// The device password dialog: one prompt and a hidden entry, reused for
// every prompt of the run (single instance PasswordDlg).

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QFrame;

class TPasswordDlg : public QDialog {
    Q_OBJECT
public:
    explicit TPasswordDlg(QWidget *parent = nullptr);

    QFrame *TntBevel1;
    QLabel *Label1;
    QLineEdit *Password;
    QPushButton *TntBitBtn1; // OK
    QPushButton *TntBitBtn2; // Cancel
    QPushButton *TntBitBtn3; // Help
    int HelpContext = 480;

    // One showing: the prompt, an empty entry; true for OK with the text.
    bool Ask(const QString &prompt, QString &text);

    void TntFormCreate();
    void TntFormShow();
    void TntBitBtn3Click();

protected:
    void showEvent(QShowEvent *e) override;
};

extern TPasswordDlg *PasswordDlg;

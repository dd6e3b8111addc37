/*
 * Asks for a password in a small modal dialog that is built once and can be shown again with
 * another prompt. Ask sets the prompt, runs the dialog and hands the text out on OK; each showing
 * starts with an empty, focused entry.
 */
#include "main/session/ui/passworddlg.h"

#include "main/session/sessionstrings.h"
#include "main/session/ui/sessionhelp.h"
#include "platform/resstrings.h"
#include "platform/ui/localizerui.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

// Null until a dialog is assigned to it; nothing in the constructor sets it.
TPasswordDlg *PasswordDlg = nullptr;

TPasswordDlg::TPasswordDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("PasswordDlg"));
    setFixedSize(241, 105);
    QFont f(QStringLiteral("Microsoft Sans Serif"));
    f.setPixelSize(11);
    setFont(f);
    TntBevel1 = new QFrame(this);
    TntBevel1->setObjectName(QStringLiteral("TntBevel1"));
    TntBevel1->setFrameShape(QFrame::Box);
    TntBevel1->setFrameShadow(QFrame::Sunken);
    TntBevel1->setGeometry(8, 8, 225, 57);
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(16, 14, 209, 16);
    Password = new QLineEdit(this);
    Password->setObjectName(QStringLiteral("Password"));
    Password->setEchoMode(QLineEdit::Password);
    Password->setGeometry(16, 34, 209, 21);
    TntBitBtn1 = new QPushButton(QStringLiteral("&OK"), this);
    TntBitBtn1->setObjectName(QStringLiteral("TntBitBtn1"));
    TntBitBtn1->setDefault(true);
    TntBitBtn1->setGeometry(8, 72, 73, 25);
    TntBitBtn2 = new QPushButton(QStringLiteral("&Cancel"), this);
    TntBitBtn2->setObjectName(QStringLiteral("TntBitBtn2"));
    TntBitBtn2->setGeometry(84, 72, 73, 25);
    TntBitBtn3 = new QPushButton(QStringLiteral("&Help"), this);
    TntBitBtn3->setObjectName(QStringLiteral("TntBitBtn3"));
    TntBitBtn3->setGeometry(160, 72, 73, 25);
    connect(TntBitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    connect(TntBitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    connect(TntBitBtn3, &QPushButton::clicked, this, &TPasswordDlg::TntBitBtn3Click);
    // The title is set first and localizing comes last, when all widgets exist.
    TntFormCreate();
    cv::LocalizeForm(this);
}

// The session strings are registered before LoadStr looks one up.
void TPasswordDlg::TntFormCreate()
{
    cv::RegisterSessionStrings();
    setWindowTitle(cv::LoadStr(49892));
}

void TPasswordDlg::TntFormShow()
{
    Password->clear();
    Password->setFocus();
}

// Clearing here covers every way of showing the dialog, also one that does not go through Ask.
void TPasswordDlg::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    TntFormShow();
}

void TPasswordDlg::TntBitBtn3Click() { cv::ShowHelpTopic(HelpContext); }

// Blocks until the dialog closes. On Cancel the caller's text is left unchanged.
bool TPasswordDlg::Ask(const QString &prompt, QString &text)
{
    Label1->setText(prompt);
    if (parentWidget())
        move(parentWidget()->geometry().center() - rect().center());
    Password->clear();
    if (exec() != QDialog::Accepted)
        return false;
    // The text is copied out before the entry is emptied, so an accepted password does not stay in
    // the hidden dialog.
    text = Password->text();
    Password->clear();
    return true;
}

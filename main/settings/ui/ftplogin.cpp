#include "main/settings/ui/ftplogin.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfFtpLogin::TfFtpLogin(const TFileServerAsk &ask, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fFtpLogin"));
    setWindowTitle(QStringLiteral("File Server Login"));
    auto *layout = new QVBoxLayout(this);
    auto *intro = new QLabel(QStringLiteral("Enter the password of the file server."), this);
    intro->setObjectName(QStringLiteral("lbIntro"));
    layout->addWidget(intro);
    auto *form = new QFormLayout;
    lbServer = new QLabel(ask.host, this);
    lbServer->setObjectName(QStringLiteral("lbServer"));
    lbUser = new QLabel(ask.user, this);
    lbUser->setObjectName(QStringLiteral("lbUser"));
    edPassword = new QLineEdit(this);
    edPassword->setObjectName(QStringLiteral("edPassword"));
    edPassword->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("Server:"), lbServer);
    form->addRow(QStringLiteral("User name:"), lbUser);
    form->addRow(QStringLiteral("Password:"), edPassword);
    layout->addLayout(form);
    cbKeep = new QCheckBox(QStringLiteral("Keep the password (stored protected for this user)"), this);
    cbKeep->setObjectName(QStringLiteral("cbKeep"));
    layout->addWidget(cbKeep);
    lbRefused = new QLabel(QStringLiteral("The server refused the password."), this);
    lbRefused->setObjectName(QStringLiteral("lbRefused"));
    lbRefused->setStyleSheet(QStringLiteral("color: red"));
    lbRefused->setVisible(ask.refused);
    layout->addWidget(lbRefused);
    Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    Buttons->setObjectName(QStringLiteral("Buttons"));
    layout->addWidget(Buttons);
    QPushButton *ok = Buttons->button(QDialogButtonBox::Ok);
    ok->setEnabled(false);
    connect(edPassword, &QLineEdit::textChanged, ok, [ok](const QString &t) { ok->setEnabled(!t.isEmpty()); });
    connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    edPassword->setFocus();
}

bool TfFtpLogin::Ask(QWidget *owner, const TFileServerAsk &ask, QString &password, bool &keep)
{
    TfFtpLogin dlg(ask, owner);
    if (dlg.exec() != QDialog::Accepted || dlg.edPassword->text().isEmpty())
        return false;
    password = dlg.edPassword->text();
    keep = dlg.cbKeep->isChecked();
    return true;
}

#pragma once
// The login dialog of the file server: the server and the account it logs
// in with, the password (never shown) and whether to keep it; after a
// refusal it says so.

#include "main/settings/netsettings.h"

#include <QDialog>

class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;

class TfFtpLogin : public QDialog {
    Q_OBJECT
public:
    explicit TfFtpLogin(const TFileServerAsk &ask, QWidget *parent = nullptr);

    QLabel *lbServer, *lbUser, *lbRefused;
    QLineEdit *edPassword;
    QCheckBox *cbKeep;
    QDialogButtonBox *Buttons;

    // Shows the dialog modally: true for OK with a password typed.
    static bool Ask(QWidget *owner, const TFileServerAsk &ask, QString &password, bool &keep);
};

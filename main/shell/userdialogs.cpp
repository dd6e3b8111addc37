/*
 * Builds and runs two fixed-size modal dialogs. The user name dialog is filled from the caller's
 * string and writes back to it only when accepted. The department list is read from the loaded
 * descriptions each time its dialog is shown, so it needs no data from the caller. Both run
 * functions keep the dialog on the stack, centre it on the owner and block in exec() until it
 * closes.
 */
#include "main/shell/userdialogs.h"

#include "main/devicedesc/afd.h"
#include "main/shell/help.h"
#include "platform/ui/localizerui.h"
#include "utils/shortstring.h"

#include <QFrame>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace {
// Moves the dialog so that both centres meet. With an owner at 100,100 of 800 by 600 the centre is
// 499,399; a dialog of 313 by 105 has its own centre at 156,52 and goes to 343,347. Without an
// owner the placing is left to Qt.
void centreOn(QWidget *dialog, QWidget *owner)
{
    if (owner)
        dialog->move(owner->geometry().center() - dialog->rect().center());
}
} // namespace

QStringList IdStringLines()
{
    QStringList lines;
    TAfd *first = GetAfdList();
    // The walk ends at a null Next or on coming back to the first entry, so it copes with an open
    // list, a ring and an empty list alike. Without the test against first, a ring would never
    // end.
    TAfd *a = first;
    while (a) {
        // The precision pads both numbers to two digits: department 3, sub-department 12 gives
        // "03.12 - " and then the name.
        lines << QString::asprintf("%.2d.%.2d - ", int(a->DeptNr), int(a->SubDeptNr)) + WSmallToWide(a->FullName);
        a = a->Next;
        if (a == first)
            break;
    }
    return lines;
}

TfGebruiker::TfGebruiker(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fGebruiker"));
    setWindowTitle(QStringLiteral("User Name"));
    setFixedSize(313, 105);
    TntBevel1 = new QFrame(this);
    TntBevel1->setObjectName(QStringLiteral("TntBevel1"));
    TntBevel1->setFrameShape(QFrame::Box);
    TntBevel1->setFrameShadow(QFrame::Sunken);
    TntBevel1->setGeometry(8, 8, 297, 57);
    EbNaam = new QLineEdit(this);
    EbNaam->setObjectName(QStringLiteral("EbNaam"));
    EbNaam->setMaxLength(32767);
    EbNaam->setGeometry(16, 24, 281, 21);
    OkBtn = new QPushButton(QStringLiteral("&OK"), this);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    OkBtn->setDefault(true);
    OkBtn->setGeometry(64, 72, 75, 25);
    CancelBtn = new QPushButton(QStringLiteral("&Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CancelBtn->setGeometry(146, 72, 75, 25);
    HelpBtn = new QPushButton(QStringLiteral("&Help"), this);
    HelpBtn->setObjectName(QStringLiteral("HelpBtn"));
    HelpBtn->setGeometry(228, 72, 75, 25);
    connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(HelpBtn, &QPushButton::clicked, this, [this] { HelpBtnClick(); });
    // Comes after the title and captions are set, so the form handed over is complete.
    cv::LocalizeForm(this);
    TntFormCreate();
}

void TfGebruiker::TntFormCreate()
{
    HelpContext = 440;
}

void TfGebruiker::HelpBtnClick()
{
    // The context is read at the click, not when the button is connected, so a later change to
    // HelpContext takes effect.
    cvshell::ShowHelpContext(HelpContext);
}

bool RunUserNameDialog(QWidget *owner, QString &userName)
{
    TfGebruiker dialog(owner);
    dialog.EbNaam->setText(userName);
    centreOn(&dialog, owner);
    // Leaving here keeps userName unchanged, which is how Cancel preserves the old name.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    userName = dialog.EbNaam->text();
    return true;
}

TIdStringBox::TIdStringBox(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("IdStringBox"));
    setWindowTitle(QStringLiteral("ID-Strings Departments"));
    setFixedSize(313, 257);
    IdBox = new QListWidget(this);
    IdBox->setObjectName(QStringLiteral("IdBox"));
    // The list cannot take the keyboard focus, which leaves it to the OK button.
    IdBox->setFocusPolicy(Qt::NoFocus);
    QFont f = IdBox->font();
    f.setPixelSize(13);
    f.setBold(true);
    IdBox->setFont(f);
    IdBox->setStyleSheet(QStringLiteral("QListWidget::item { height: 16px; }"));
    IdBox->setGeometry(8, 8, 297, 209);
    Button1 = new QPushButton(QStringLiteral("&OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(119, 224, 75, 25);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    cv::LocalizeForm(this);
}

void TIdStringBox::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Filling on show rather than in the constructor makes the list match the departments loaded
    // at that moment.
    FormShow();
}

void TIdStringBox::FormShow()
{
    // A dialog can be shown more than once; without the clear the lines would be added again each
    // time.
    IdBox->clear();
    IdBox->addItems(IdStringLines());
}

void RunIdStringsDialog(QWidget *owner)
{
    TIdStringBox dialog(owner);
    centreOn(&dialog, owner);
    dialog.exec();
}

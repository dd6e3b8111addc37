/*
 * Edits the print settings in a modal form and drives the output schedule from the same object.
 * TntFormShow copies the settings into the controls, and TntBitBtn1Click copies them back once the
 * number fields have passed their check, so leaving with Cancel changes nothing. The form works on
 * references to its caller's settings, which must therefore outlive it. Clock ticks reach the
 * schedule through WndProc and MinuteTick, whether or not the form is on screen.
 */
#include "main/printing/printset.h"

#include "main/controls/cspinedit.h"
#include "platform/ui/localizerui.h"
#include "platform/usermessages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

TfPrintSet *fPrintSet = nullptr;

namespace {
// The number fields of this form keep what was typed when the focus leaves
// them, instead of pulling it into range: OK checks the range and refuses
// a number outside it, also when a mouse click on OK took the focus out of
// the field just before. The arrows still keep to the range.
class TPrintSetSpin : public TCSpinEdit {
public:
    using TCSpinEdit::TCSpinEdit;

protected:
    void CMExit() override { Q_EMIT OnExit(); }
};

// The limits given here bind the arrows only. TntBitBtn1Click passes its own copy of them to
// ReadSpinValue, so a changed range has to be changed in both places.
TCSpinEdit *spin(QWidget *parent, const char *name, int min, int max)
{
    auto *e = new TPrintSetSpin(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->SetMinValue(min);
    e->SetMaxValue(max);
    e->setMaximumWidth(80);
    return e;
}
} // namespace

TfPrintSet::TfPrintSet(QWidget *owner, TPrintSetSettings &settings, bool &varTextLeft, TAutoOutputTarget &target,
                       std::function<TDateTime()> clock)
    : QDialog(owner), s_(settings), varTextLeft_(varTextLeft), clock_(std::move(clock)), schedule_(settings, target),
      handle_(this)
{
    setObjectName(QStringLiteral("fPrintSet"));
    setWindowTitle(QStringLiteral("UserPage Print Settings"));
    setModal(true);

    Notebook1 = new QTabWidget(this);
    Notebook1->setObjectName(QStringLiteral("Notebook1"));

    // Printing/Emailing
    Printing = new QWidget;
    Printing->setObjectName(QStringLiteral("Printing"));
    EbAantal = spin(Printing, "EbAantal", 0, 1440);
    EbTijdUur = spin(Printing, "EbTijdUur", 0, 23);
    EbTijdMin = spin(Printing, "EbTijdMin", 0, 59);
    ckPrintBack = new QCheckBox(Printing);
    ckPrintBack->setObjectName(QStringLiteral("ckPrintBack"));
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Printouts Per Day:"), EbAantal);
    auto *from = new QHBoxLayout;
    from->addWidget(EbTijdUur);
    from->addWidget(new QLabel(QStringLiteral(":"), Printing));
    from->addWidget(EbTijdMin);
    from->addWidget(new QLabel(QStringLiteral("hour"), Printing));
    from->addStretch(1);
    form->addRow(QStringLiteral("Calculated From:"), from);
    form->addRow(QStringLiteral("Print background image:"), ckPrintBack);
    auto *apply = new QGroupBox(QStringLiteral("Apply to ..."), Printing);
    apply->setObjectName(QStringLiteral("GbApply"));
    ChbxAutoPrint = new QCheckBox(QStringLiteral("auto-print"), apply);
    ChbxAutoPrint->setObjectName(QStringLiteral("ChbxAutoPrint"));
    ChbxAutoEmail = new QCheckBox(QStringLiteral("auto-email"), apply);
    ChbxAutoEmail->setObjectName(QStringLiteral("ChbxAutoEmail"));
    ChbxAutoExport = new QCheckBox(QStringLiteral("auto-export"), apply);
    ChbxAutoExport->setObjectName(QStringLiteral("ChbxAutoExport"));
    auto *applyRow = new QHBoxLayout(apply);
    applyRow->addWidget(ChbxAutoPrint);
    applyRow->addWidget(ChbxAutoEmail);
    applyRow->addWidget(ChbxAutoExport);
    auto *note = new QLabel(QStringLiteral("A UserPage file whose name begins with \"AutoPrint\" must exist in "
                                           "the UserPage folder."),
                            Printing);
    note->setObjectName(QStringLiteral("LbNote"));
    note->setWordWrap(true);
    auto *p1 = new QVBoxLayout(Printing);
    p1->addLayout(form);
    p1->addWidget(apply);
    p1->addWidget(note);
    p1->addStretch(1);
    Notebook1->addTab(Printing, QStringLiteral("&Printing/Emailing"));

    // Layout
    Layout = new QWidget;
    Layout->setObjectName(QStringLiteral("Layout"));
    CbVarTxtLinks = new QCheckBox(QStringLiteral("Align Available Text Left"), Layout);
    CbVarTxtLinks->setObjectName(QStringLiteral("CbVarTxtLinks"));
    auto *p2 = new QVBoxLayout(Layout);
    p2->addWidget(CbVarTxtLinks);
    p2->addStretch(1);
    Notebook1->addTab(Layout, QStringLiteral("&Layout"));

    // Email settings
    EmailSettings = new QWidget;
    EmailSettings->setObjectName(QStringLiteral("EmailSettings"));
    edtSenderAddress = new QLineEdit(EmailSettings);
    edtSenderAddress->setObjectName(QStringLiteral("edtSenderAddress"));
    edtMailHostServer = new QLineEdit(EmailSettings);
    edtMailHostServer->setObjectName(QStringLiteral("edtMailHostServer"));
    CbbPortNumber = new QComboBox(EmailSettings);
    CbbPortNumber->setObjectName(QStringLiteral("CbbPortNumber"));
    // The settings keep the position in this list, not the port itself: index 1 means 587.
    // Reordering the entries changes the meaning of stored settings, and a further entry also
    // needs a higher upper bound in TntFormShow. The same holds for the two lists below.
    CbbPortNumber->addItems({QStringLiteral("25"), QStringLiteral("587"), QStringLiteral("465")});
    CbbConnectSecurity = new QComboBox(EmailSettings);
    CbbConnectSecurity->setObjectName(QStringLiteral("CbbConnectSecurity"));
    CbbConnectSecurity->addItems({QStringLiteral("None"), QStringLiteral("STARTTLS"), QStringLiteral("SSL/TLS")});
    CbbAuthMethod = new QComboBox(EmailSettings);
    CbbAuthMethod->setObjectName(QStringLiteral("CbbAuthMethod"));
    // Index 0 has to stay the entry without authentication, because CbbAuthMethodSelect enables
    // the name and password fields for every other index.
    CbbAuthMethod->addItems({QStringLiteral("No authentication"), QStringLiteral("Password")});
    LbUserName = new QLabel(QStringLiteral("User name:"), EmailSettings);
    LbUserName->setObjectName(QStringLiteral("LbUserName"));
    LbPassword = new QLabel(QStringLiteral("Password:"), EmailSettings);
    LbPassword->setObjectName(QStringLiteral("LbPassword"));
    EdtUserName = new QLineEdit(EmailSettings);
    EdtUserName->setObjectName(QStringLiteral("EdtUserName"));
    EdtPassword = new QLineEdit(EmailSettings);
    EdtPassword->setObjectName(QStringLiteral("EdtPassword"));
    EdtPassword->setEchoMode(QLineEdit::Password);
    auto *mail = new QFormLayout(EmailSettings);
    mail->addRow(QStringLiteral("Sender email address:"), edtSenderAddress);
    mail->addRow(QStringLiteral("Outgoing mail (SMTP) server:"), edtMailHostServer);
    mail->addRow(QStringLiteral("Port number:"), CbbPortNumber);
    mail->addRow(QStringLiteral("Connection security:"), CbbConnectSecurity);
    mail->addRow(QStringLiteral("Authentication method:"), CbbAuthMethod);
    mail->addRow(LbUserName, EdtUserName);
    mail->addRow(LbPassword, EdtPassword);
    Notebook1->addTab(EmailSettings, QStringLiteral("&Email settings"));

    TntBitBtn1 = new QPushButton(QStringLiteral("&OK"), this);
    TntBitBtn1->setObjectName(QStringLiteral("TntBitBtn1"));
    TntBitBtn1->setDefault(true);
    TntBitBtn2 = new QPushButton(QStringLiteral("&Cancel"), this);
    TntBitBtn2->setObjectName(QStringLiteral("TntBitBtn2"));
    BbHelp = new QPushButton(QStringLiteral("&Help"), this);
    BbHelp->setObjectName(QStringLiteral("BbHelp"));
    // An auto-default button in a dialog becomes the default while it has the focus. Switching
    // that off here keeps the Enter key from triggering Cancel or Help.
    TntBitBtn2->setAutoDefault(false);
    BbHelp->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(TntBitBtn1);
    buttons->addWidget(TntBitBtn2);
    buttons->addWidget(BbHelp);
    auto *top = new QVBoxLayout(this);
    top->addWidget(Notebook1);
    top->addLayout(buttons);

    connect(TntBitBtn1, &QPushButton::clicked, this, [this] { TntBitBtn1Click(); });
    connect(TntBitBtn2, &QPushButton::clicked, this, [this] { reject(); });
    connect(BbHelp, &QPushButton::clicked, this, [this] { BbHelpClick(); });
    // The activated signal comes only from a choice by the user, not from setCurrentIndex, which
    // is why TntFormShow calls CbbAuthMethodSelect itself after filling the box.
    connect(CbbAuthMethod, &QComboBox::activated, this, [this] { CbbAuthMethodSelect(); });
    connect(Notebook1, &QTabWidget::currentChanged, this, [this] { Notebook1Change(); });

    // ShowQueueLabels is looked up at each call, so the owner can set or replace it after
    // construction. Labels reported while it is empty are dropped, which includes any reported
    // during this constructor.
    schedule_.ShowLabels = [this](const QString &file, const QString &time) {
        if (ShowQueueLabels)
            ShowQueueLabels(file, time);
    };
    cv::LocalizeForm(this);
    TntFormCreate();
}

TfPrintSet::~TfPrintSet()
{
    // The global is cleared only if it refers to this object, so destroying another instance
    // leaves it intact.
    if (fPrintSet == this)
        fPrintSet = nullptr;
}

void TfPrintSet::TntFormCreate()
{
    // Without a clock function the time value 0 is used, here and in MinuteTick, so the form can
    // also be built without a clock.
    schedule_.Start(MinuteOfDay(clock_ ? clock_() : 0));
}

bool TfPrintSet::ShowModalCentred()
{
    // The size has to be settled before the move, since the position is derived from it. With the
    // owner's centre at (500, 400) and a form of 300 by 200, rect().center() is (149, 99) and the
    // form goes to (351, 301).
    adjustSize();
    if (QWidget *owner = parentWidget())
        move(owner->geometry().center() - rect().center());
    // The controls are filled again at every showing, which discards whatever was typed before an
    // earlier Cancel.
    TntFormShow();
    return exec() == QDialog::Accepted;
}

void TfPrintSet::TntFormShow()
{
    EbAantal->setText(QString::number(s_.PrintsPerDay));
    // The start time is one number of minutes since midnight: 485 shows as hour 8 and minute "05",
    // the minute padded to two digits.
    EbTijdUur->setText(QString::number(s_.ScheduleStart / 60));
    EbTijdMin->setText(QString::asprintf("%2.2d", s_.ScheduleStart % 60));
    ckPrintBack->setChecked(s_.PrintBackground);
    ChbxAutoPrint->setChecked(s_.AutoPrintEnabled);
    ChbxAutoEmail->setChecked(s_.AutoEmailEnabled);
    ChbxAutoExport->setChecked(s_.AutoExportEnabled);
    CbVarTxtLinks->setChecked(varTextLeft_);
    edtSenderAddress->setText(s_.SenderAddress);
    edtMailHostServer->setText(s_.HostServer);
    // Stored indexes are pulled into the range of their lists, so a damaged or foreign setting
    // selects an existing entry instead of leaving the box without a selection.
    CbbPortNumber->setCurrentIndex(qBound(0, s_.PortIndex, 2));
    CbbConnectSecurity->setCurrentIndex(qBound(0, s_.SecurityIndex, 2));
    CbbAuthMethod->setCurrentIndex(qBound(0, s_.AuthMethodIndex, 1));
    EdtUserName->setText(s_.MailUserName);
    // Nothing of the stored password is shown; typing replaces it.
    EdtPassword->clear();
    EdtPassword->setPlaceholderText(s_.MailPassword.isEmpty() ? QString() : QStringLiteral("(saved)"));
    Notebook1->setCurrentIndex(0);
    setProperty("helpContext", HelpContext);
    // Runs after the authentication box has its index, because the enabled state of the name and
    // password fields is derived from it.
    CbbAuthMethodSelect();
    EbAantal->setFocus();
}

void TfPrintSet::CbbAuthMethodSelect()
{
    const bool on = CbbAuthMethod->currentIndex() != 0;
    // The casts give the list one element type; labels and edits mixed would not let the compiler
    // deduce one.
    for (QWidget *w : {static_cast<QWidget *>(LbUserName), static_cast<QWidget *>(LbPassword),
                       static_cast<QWidget *>(EdtUserName), static_cast<QWidget *>(EdtPassword)})
        w->setEnabled(on);
    // A disabled edit takes the button face; an enabled one the window colour.
    for (QLineEdit *e : {EdtUserName, EdtPassword})
        e->setBackgroundRole(on ? QPalette::Base : QPalette::Button);
}

void TfPrintSet::BbHelpClick()
{
    if (ShowHelp)
        ShowHelp(HelpContext);
}

void TfPrintSet::Notebook1Change()
{
    setProperty("helpContext", HelpContext);
}

// The text itself is converted, because these fields may hold a number outside their range. Empty
// text, "12a" or an out-of-range number is refused, and value is then left as it was.
bool TfPrintSet::ReadSpinValue(TCSpinEdit *edit, int min, int max, int &value)
{
    bool ok = false;
    const int v = edit->text().trimmed().toInt(&ok);
    if (!ok || v < min || v > max) {
        // The page that holds the control comes to the front first.
        for (int i = 0; i < Notebook1->count(); ++i)
            if (Notebook1->widget(i)->isAncestorOf(edit))
                Notebook1->setCurrentIndex(i);
        edit->setFocus();
        return false;
    }
    value = v;
    return true;
}

void TfPrintSet::TntBitBtn1Click()
{
    int count = 0, hour = 0, minute = 0;
    // The checks run in order and stop at the first bad field, which gets the focus. No setting is
    // written before all three have passed, so a refused OK leaves the settings whole and the form
    // open.
    if (!ReadSpinValue(EbAantal, 0, 1440, count) || !ReadSpinValue(EbTijdUur, 0, 23, hour) ||
        !ReadSpinValue(EbTijdMin, 0, 59, minute))
        return;
    s_.SenderAddress = edtSenderAddress->text();
    s_.HostServer = edtMailHostServer->text();
    s_.PortIndex = CbbPortNumber->currentIndex();
    s_.SecurityIndex = CbbConnectSecurity->currentIndex();
    s_.AuthMethodIndex = CbbAuthMethod->currentIndex();
    s_.MailUserName = EdtUserName->text();
    if (!EdtPassword->text().isEmpty())
        s_.MailPassword = EdtPassword->text();
    // The form object lives on after it closes, so the typed password is removed from the field
    // once it has been taken over.
    EdtPassword->clear();
    s_.PrintBackground = ckPrintBack->isChecked();
    s_.PrintsPerDay = count;
    // The reverse of the split in TntFormShow: 13 hours and 30 minutes become 810. The checked
    // ranges keep the result within 0..1439.
    s_.ScheduleStart = hour * 60 + minute;
    varTextLeft_ = CbVarTxtLinks->isChecked();
    s_.AutoPrintEnabled = ChbxAutoPrint->isChecked();
    s_.AutoEmailEnabled = ChbxAutoEmail->isChecked();
    s_.AutoExportEnabled = ChbxAutoExport->isChecked();
    // Comes after the last setting is stored and runs the schedule at once, rather than waiting
    // for the next clock tick.
    MinuteTick();
    accept();
}

// Called by the clock message and by OK, so it can run more than once within the same minute.
void TfPrintSet::MinuteTick()
{
    schedule_.MinuteTick(MinuteOfDay(clock_ ? clock_() : 0));
}

void TfPrintSet::StartAutoOutput()
{
    schedule_.StartAutoOutput();
}

bool TfPrintSet::AutoOutputDone()
{
    return schedule_.AutoOutputDone();
}

void TfPrintSet::NoteResult(const TPageOutputResult &result)
{
    // Successful results are dropped. The list is not emptied here, so failures add up over the
    // life of the form, in the order they were reported.
    if (!result.Ok)
        failures_.append(result);
}

LRESULT TfPrintSet::WndProc(UINT msg, WPARAM, LPARAM)
{
    // Returns 1 for the one message it handles and 0 for others, which are left without effect.
    if (msg == UM_MINUTETICK) {
        MinuteTick();
        return 1;
    }
    return 0;
}

/*
 * Lets the user choose and configure a modem, shows the steps of a call, and ties the modem to the
 * set-up session and the communication settings. TModemSession owns one modem and one stored
 * configuration block, and the telephony device works on both by reference. A block from the
 * settings enters through LoadSettings without being decoded, reaches the modem in
 * ApplyStoredConfig, is rebuilt from the modem by ReadCurrentConfig and leaves through
 * StoreSettings. The dialogs edit copies, so a cancelled dialog leaves the modem as it was.
 */
#include "main/session/ui/modemui.h"

#include "main/session/ui/setupform.h"
#include "main/settings/settings.h"
#include "platform/msgservice.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcModemUi, "cv.modem.ui")

using namespace cv;

namespace {

// The configuration dialog falls back to 57600, so that rate has to stay in this table.
const qint32 kSpeeds[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

// The buttons reach the dialog through virtual slots, so a dialog that overrides accept() can
// still refuse OK. The box is a child of the dialog, which deletes it.
QDialogButtonBox *OkCancel(QDialog *d)
{
    auto *b = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, d);
    QObject::connect(b, &QDialogButtonBox::accepted, d, &QDialog::accept);
    QObject::connect(b, &QDialogButtonBox::rejected, d, &QDialog::reject);
    return b;
}

} // namespace

// --- dialogs ---------------------------------------------------------------------------

TModemChooseDialog::TModemChooseDialog(const QStringList &devices, const QString &current, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ModemChoose"));
    setWindowTitle(QStringLiteral("Choose Modem"));
    auto *lay = new QFormLayout(this);
    CbDevice = new QComboBox(this);
    CbDevice->setObjectName(QStringLiteral("CbDevice"));
    CbDevice->setEditable(true); // a device the system does not list can be typed
    CbDevice->addItems(devices);
    // With no current device the combo keeps the first listed one. A current device that is not in
    // the list still appears, as typed text, because the combo is editable.
    if (!current.isEmpty())
        CbDevice->setCurrentText(current);
    lay->addRow(QStringLiteral("Modem device"), CbDevice);
    lay->addRow(OkCancel(this));
}

// Spaces around a typed path are dropped here, so the name passed on can be empty but is never
// padded.
QString TModemChooseDialog::Device() const { return CbDevice->currentText().trimmed(); }

TModemConfigDialog::TModemConfigDialog(const TModemSettings &s, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ModemConfig"));
    setWindowTitle(QStringLiteral("Configure Modem"));
    auto *lay = new QFormLayout(this);
    CbSpeed = new QComboBox(this);
    CbSpeed->setObjectName(QStringLiteral("CbSpeed"));
    for (qint32 v : kSpeeds)
        CbSpeed->addItem(QString::number(v), v);
    // A stored speed outside the table is not kept: 14400 gives -1 here, the combo shows 57600,
    // and OK then returns 57600.
    const int at = CbSpeed->findData(s.Baud);
    CbSpeed->setCurrentIndex(at >= 0 ? at : CbSpeed->findData(57600));
    lay->addRow(QStringLiteral("Speed"), CbSpeed);
    EdInit = new QLineEdit(s.InitCommand, this);
    EdInit->setObjectName(QStringLiteral("EdInit"));
    EdInit->setMaxLength(120);
    lay->addRow(QStringLiteral("Init command"), EdInit);
    auto *dial = new QWidget(this);
    auto *dl = new QHBoxLayout(dial);
    dl->setContentsMargins(0, 0, 0, 0);
    // Both buttons share one parent, which makes them exclude each other without a button group.
    RbTone = new QRadioButton(QStringLiteral("Tone"), dial);
    RbPulse = new QRadioButton(QStringLiteral("Pulse"), dial);
    (s.ToneDial ? RbTone : RbPulse)->setChecked(true);
    dl->addWidget(RbTone);
    dl->addWidget(RbPulse);
    lay->addRow(QStringLiteral("Dialling"), dial);
    CbHardwareFlow = new QCheckBox(QStringLiteral("Hardware flow control (RTS/CTS)"), this);
    CbHardwareFlow->setChecked(s.HardwareFlow);
    lay->addRow(CbHardwareFlow);
    SeDialTimeout = new QSpinBox(this);
    SeDialTimeout->setRange(10, 600);
    // The stored time-out is brought into the range of the box: 5 shows as 10 and 900 as 600.
    SeDialTimeout->setValue(qBound(10, s.DialTimeoutSecs, 600));
    SeDialTimeout->setSuffix(QStringLiteral(" s"));
    lay->addRow(QStringLiteral("Wait for the call"), SeDialTimeout);
    lay->addRow(OkCancel(this));
}

// The init command is checked before anything is written, so on false the caller's settings are
// untouched. An empty command is accepted. Fields without a widget here keep what the caller
// passed in, which is why ConfigureDialog passes a copy of the modem's settings.
bool TModemConfigDialog::Settings(TModemSettings &out) const
{
    const QString init = EdInit->text().trimmed();
    if (!init.isEmpty() && !IsValidInitCommand(init))
        return false;
    out.Baud = CbSpeed->currentData().toInt();
    out.InitCommand = init;
    out.ToneDial = RbTone->isChecked();
    out.HardwareFlow = CbHardwareFlow->isChecked();
    out.DialTimeoutSecs = SeDialTimeout->value();
    return true;
}

// Runs the same check as the later read-out, into a scratch object. Returning without the base
// call keeps the dialog open with the user's entries.
void TModemConfigDialog::accept()
{
    TModemSettings s;
    if (!Settings(s)) {
        ShowMessage(MsgKind::Error,
                    QStringLiteral("The init command must be one command line beginning with \"AT\"."));
        return;
    }
    QDialog::accept();
}

// --- telephony device -----------------------------------------------------------------

bool TModemTelephony::ChooseDialog()
{
    // Starts as the current selection, so the dialog opens on it, and then carries the user's
    // choice back.
    QString device = modem_.SelectedDevice();
    bool ok;
    if (Choose) {
        ok = Choose(modem_.Devices(), device);
    } else {
        TModemChooseDialog d(modem_.Devices(), device, parent_);
        ok = d.exec() == QDialog::Accepted;
        device = d.Device();
    }
    // Cancel and an unknown device both give false, so for the caller true means that a device was
    // really selected.
    if (!ok)
        return false;
    if (!modem_.SelectDevice(device)) {
        ShowMessage(MsgKind::Error, QStringLiteral("The modem device %1 does not exist.").arg(device));
        return false;
    }
    return true;
}

void TModemTelephony::ConfigureDialog()
{
    // Editing works on this copy; the modem gets it back only after OK, as a whole.
    TModemSettings s = modem_.Settings;
    if (Configure) {
        if (Configure(s))
            modem_.Settings = s;
        return;
    }
    TModemConfigDialog d(s, parent_);
    // The order matters: the widgets are read only once the dialog was accepted.
    if (d.exec() == QDialog::Accepted && d.Settings(s))
        modem_.Settings = s;
}

bool TModemTelephony::ApplyStoredConfig()
{
    // Decoding goes into a fresh object, so a block that fails halfway cannot leave the modem with
    // a mix of old and new values.
    TModemSettings s;
    QString why;
    if (!DecodeModemSettings(config_, s, &why)) {
        qCWarning(lcModemUi).noquote() << "Modem.set:" << why << "- the modem keeps its current settings";
        return false;
    }
    modem_.Settings = s;
    return true;
}

// --- call progress --------------------------------------------------------------------

TCallProgress::TCallProgress(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TapiStatus"));
    setWindowTitle(QStringLiteral("Call Progress"));
    setModal(false);
    auto *lay = new QVBoxLayout(this);
    Lines = new QPlainTextEdit(this);
    Lines->setReadOnly(true);
    // Beyond 200 lines the oldest are dropped, which bounds the window however often the modem
    // redials.
    Lines->setMaximumBlockCount(200);
    lay->addWidget(Lines);
    resize(320, 160);
}

void TCallProgress::AddLine(const QString &text) { Lines->appendPlainText(text); }

// --- the whole ----------------------------------------------------------------------------

TModemSession::TModemSession(TfSetup &setup, TfPortSet &portSet) : setup_(setup), portSet_(portSet)
{
    // The telephony device keeps references to modem_ and config_. Both are declared before it in
    // the class, so they are built earlier and destroyed later.
    telephony_ = std::make_unique<TModemTelephony>(modem_, config_, &portSet_);
    connection_ = std::make_unique<ModemConnection>(setup_.Session(), modem_, &setup_);
    progress_ = std::make_unique<TCallProgress>(&setup_);
    // Called when the window has to appear or go. Clearing at each showing leaves only the steps
    // of the present call in it.
    connection_->OnShowCallProgress = [this](bool visible) {
        if (visible) {
            progress_->Lines->clear();
            // Centred on its owner.
            progress_->move(setup_.geometry().center() - progress_->rect().center());
            progress_->show();
        } else {
            progress_->hide();
        }
    };
    connection_->OnCallProgress = [this](const QString &t) { progress_->AddLine(t); };
    // Both receivers are given plain pointers and own nothing. The session learns of the connector
    // only after its handlers are set, so no call can start without them.
    setup_.Session().SetModemConnector(connection_.get());
    portSet_.SetTelephony(telephony_.get());
}

// The forms must outlive this object, as both are still used here. Their pointers are withdrawn in
// the body because the members they point to are destroyed right after it.
TModemSession::~TModemSession()
{
    portSet_.SetTelephony(nullptr);
    setup_.Session().SetModemConnector(nullptr);
}

// The block is only kept here. The modem's own settings stay as they are until ApplyStoredConfig
// decodes it.
void TModemSession::LoadSettings(const TSetupSettings &in)
{
    modem_.MaxAttempts = in.MaxAttempts;
    modem_.RetryWait = in.RetryWait;
    config_ = in.ModemConfig;
}

// The fields are 16 bits wide, so values are limited before the cast: 70000 is stored as 65535
// instead of wrapping to 4464, and -1 as 0. Changes made in the configuration dialog are in the
// block only after ReadCurrentConfig has run.
void TModemSession::StoreSettings(TSetupSettings &out) const
{
    out.MaxAttempts = uint16_t(qBound(0, modem_.MaxAttempts, 65535));
    out.RetryWait = uint16_t(qBound(0, modem_.RetryWait, 65535));
    out.ModemConfig = config_;
}

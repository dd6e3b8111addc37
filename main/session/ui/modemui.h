#pragma once
// The modem as the forms see it: the telephony device of the communication
// settings' modem page (choose and configure dialogs over TModem), the
// call-progress window, and TModemSession, which puts the modem, its
// connector and these together for the set-up form and keeps the modem's
// settings ("Modem.set", redials) with the settings files.

#include "main/session/modem.h"
#include "main/session/ui/portset.h"

#include <QDialog>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class QSpinBox;
class TfSetup;
struct TSetupSettings;

// "Choose Modem": the serial devices, or a path typed in.
class TModemChooseDialog : public QDialog {
    Q_OBJECT
public:
    TModemChooseDialog(const QStringList &devices, const QString &current, QWidget *parent = nullptr);
    QString Device() const;
    QComboBox *CbDevice;
};

// "Configure Modem": speed, init command, tone or pulse, flow control and
// the dial time-out. OK is refused for an init command that is not one AT
// command line.
class TModemConfigDialog : public QDialog {
    Q_OBJECT
public:
    explicit TModemConfigDialog(const cv::TModemSettings &s, QWidget *parent = nullptr);
    // The settings as edited; false when the init command is not valid.
    bool Settings(cv::TModemSettings &out) const;
    void accept() override;

    QComboBox *CbSpeed;
    QLineEdit *EdInit;
    QRadioButton *RbTone, *RbPulse;
    QCheckBox *CbHardwareFlow;
    QSpinBox *SeDialTimeout;
};

// The telephony device of the modem page.
class TModemTelephony : public TelephonyDevice {
public:
    // config/hasConfig: the stored configuration ("Modem.set").
    TModemTelephony(cv::TModem &modem, TModemConfig &config, QWidget *dialogParent = nullptr)
        : modem_(modem), config_(config), parent_(dialogParent)
    {
    }
    // The dialogs (replaceable for tests): true for OK.
    std::function<bool(const QStringList &devices, QString &device)> Choose;
    std::function<bool(cv::TModemSettings &settings)> Configure;

    int DeviceCount() const override { return modem_.DeviceCount(); }
    int MaxAttempts() const override { return modem_.MaxAttempts; }
    void SetMaxAttempts(int n) override { modem_.MaxAttempts = n; }
    int RetryWait() const override { return modem_.RetryWait; }
    void SetRetryWait(int seconds) override { modem_.RetryWait = seconds; }
    QString SelectedDevice() const override { return modem_.SelectedDevice(); }
    bool SelectDevice(const QString &name) override { return modem_.SelectDevice(name); }
    bool ChooseDialog() override;
    void ConfigureDialog() override;
    // A stored block not in this program's form is not applied (noted in
    // the log); the modem keeps its current settings.
    bool ApplyStoredConfig() override;
    void ReadCurrentConfig() override { config_ = cv::EncodeModemSettings(modem_.Settings); }

private:
    cv::TModem &modem_;
    TModemConfig &config_;
    QWidget *parent_;
};

// The call-progress window: hidden; shown while dialling with the info
// terminal on, one line per progress step.
class TCallProgress : public QDialog {
    Q_OBJECT
public:
    explicit TCallProgress(QWidget *parent = nullptr);
    void AddLine(const QString &text);
    QPlainTextEdit *Lines;
};

// The modem of the set-up form: owns the modem, the modem page's telephony
// device, the connector and the call-progress window, and hands them to
// the set-up session and the communication settings.
class TModemSession {
public:
    TModemSession(TfSetup &setup, TfPortSet &portSet);
    ~TModemSession();

    cv::TModem &Modem() { return modem_; }
    TModemTelephony &Telephony() { return *telephony_; }
    cv::ModemConnection &Connection() { return *connection_; }
    TCallProgress &CallProgress() { return *progress_; }
    bool DevicePresent() const { return modem_.DeviceCount() > 0; }

    // The modem's part of the settings: redials and their wait, and the
    // configuration block of "Modem.set".
    void LoadSettings(const TSetupSettings &in);
    void StoreSettings(TSetupSettings &out) const;

private:
    TfSetup &setup_;
    TfPortSet &portSet_;
    cv::TModem modem_;
    TModemConfig config_;
    std::unique_ptr<TModemTelephony> telephony_;
    std::unique_ptr<cv::ModemConnection> connection_;
    std::unique_ptr<TCallProgress> progress_;
};

#pragma once
// The communication settings dialog: serial port and speed, modem, a
// controller on the local network by address or hardware key, or the relay
// server through the server link, and two start options. It opens nothing
// itself; it edits the fields the connection code uses.

#include "main/session/portsettings.h"
#include "main/session/setupsession.h"

#include <QDialog>
#include <functional>

class QTabWidget;
class QWidget;
class QRadioButton;
class QComboBox;
class QLineEdit;
class QSpinBox;
class QCheckBox;
class QPushButton;
class QToolButton;
class QGroupBox;
class QLabel;

// The telephony device as the dialog sees it; the modem layer provides it.
class TelephonyDevice {
public:
    virtual ~TelephonyDevice() = default;
    virtual int DeviceCount() const = 0;
    virtual int MaxAttempts() const = 0;
    virtual void SetMaxAttempts(int n) = 0;
    virtual int RetryWait() const = 0;
    virtual void SetRetryWait(int seconds) = 0;
    virtual QString SelectedDevice() const = 0;
    virtual bool SelectDevice(const QString &name) = 0;
    // The device's selection and configuration dialogs; true for OK.
    virtual bool ChooseDialog() = 0;
    virtual void ConfigureDialog() = 0;
    // Applies / reads the stored configuration of the selected device.
    virtual bool ApplyStoredConfig() = 0;
    virtual void ReadCurrentConfig() = 0;
};

class TfPortSet : public QDialog {
    Q_OBJECT
public:
    // Edits the session's connection settings (SetupSession::Settings) and
    // reads the main window's switches and the link's local addresses.
    explicit TfPortSet(cv::SetupSession &session, QWidget *parent = nullptr);

    void SetTelephony(TelephonyDevice *t) { tapi_ = t; }
    TelephonyDevice *Telephony() const { return tapi_; }
    // The present serial ports (default: the machine's serial devices);
    // testInUse: each is opened to learn whether another program holds it
    // (never with "-P").
    std::function<QList<cv::SerialPortEntry>(bool testInUse)> ListPorts;
    // The LAN search dialog: takes and gives the local address, gives the
    // chosen controller's address; true for OK.
    std::function<bool(QString &localAddress, QString &controllerAddress)> SearchLan;

    // Fields.
    int16_t ComPortNumber = 0;
    QString SearchLocalAddress;
    uint8_t ShowErrorOnActivate = 0;
    bool ArrowKeyUsed = false;
    bool SelectDone = false;

    // Controls.
    QTabWidget *TntPageControl0, *TntPageControl1;
    QWidget *Direct, *Server, *Serial, *Modem, *Lan;
    QRadioButton *RB9600, *RB19200, *RB38400, *RB57600, *RB115200, *RB230400, *RB460800;
    QComboBox *cbCom;
    QLineEdit *PhoneNumber;
    QSpinBox *ERedial, *ETime;
    QCheckBox *TermWindow;
    QPushButton *ChModem, *ChOptions;
    QRadioButton *rbIpAddress, *rbIdKey;
    QLineEdit *edIpAddress, *edIdKey;
    QToolButton *sbIpSelect;
    QLineEdit *edDeviceID, *edUsername, *edPassword;
    QLabel *lbReason; // why the last connection attempt failed; hidden when it did not
    QGroupBox *gbStartOptions;
    QCheckBox *cbLoadSavedData, *cbSynchronConfig;
    QPushButton *OkBtn, *TntBitBtn2, *TntBitBtn3;

    // Operations.
    // What the link reported when the last connection attempt failed, shown
    // above the pages until the next showing (empty: nothing failed).
    void ShowFailureReason(const QString &text);
    void FillComPorts();
    void ApplyModemDevice();
    void ApplySettings();
    // Handlers.
    void TntFormShow();
    void TntFormActivate();
    void TntPageControl0Change();
    void TntPageControl1Change();
    void TntBitBtn3Click();
    void ChModemClick();
    void ChOptionsClick();
    void cbComSelect(int index);
    void cbComCloseUp();
    void cbComDropDown();
    void cbComKeyDown(int key);
    void rbIPClick();
    void sbIpSelectClick();

    cv::PortPage ActivePage() const;
    const cv::ComPortChoice &Ports() const { return ports_; }

protected:
    void showEvent(QShowEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void ApplyOkRule();
    void SelectPage(cv::PortPage page);
    QRadioButton *SpeedButtons(int i) const;

    TMainSettings &MainSettings() { return session_.Settings().Main; }
    TSetupSettings &Conn() { return session_.Settings().Setup; }

    cv::SetupSession &session_;
    cv::TMainWindowState &main_;
    cv::TCorvComm &link_;
    TelephonyDevice *tapi_ = nullptr;
    QObject *comView_ = nullptr;
    cv::ComPortChoice ports_;
    int helpContext_ = 361;
    bool activatePending_ = false;
    bool filling_ = false;
};

extern TfPortSet *fPortSet;

// The machine's serial devices (ttyS*, ttyUSB*, ttyACM*, ...), numbered as
// the settings keep them: /dev/ttyS<n-1> is port n; other devices take the
// free numbers after them. testInUse: each is opened to learn whether
// another program holds it.
QList<cv::SerialPortEntry> MachineSerialPorts(bool testInUse);
// Another program holds the device: it cannot be opened now.
bool SerialDeviceInUse(const QString &path);

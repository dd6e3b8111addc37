#pragma once
// The modem: an AT-command modem on a serial device, in place of a
// telephony device. It opens the device on the link's port, initialises the
// modem, dials (tone or pulse), follows the call progress the modem reports
// and redials as configured; once the modem reports CONNECT it leaves the
// open port to the link. Hanging up is closing the port (the modem drops the
// call when DTR falls).
//
// ModemConnection is the set-up session's ModemConnector: it dials, shows
// the call progress, and after the connection holds the carrier for the
// configured seconds ("Still %d seconds Carrier-HoldTime") before the
// set-up starts with "TR".
//
// The device's configuration travels in the 1024 bytes of "Modem.set"
// (TModemConfig) in a form of our own; a block in any other form (a file
// written by another telephony layer) is not applied and the modem keeps
// its current settings.

#include "main/session/setupsession.h"
#include "main/settings/sidefiles.h"
#include "platform/clock.h"
#include "platform/commport.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace cv {

struct TModemSettings {
    qint32 Baud = 57600;
    QString InitCommand = QStringLiteral("ATZ"); // sent before every dial; empty: none
    bool ToneDial = true;                        // ATDT, else ATDP
    bool HardwareFlow = false;                   // RTS/CTS
    int DialTimeoutSecs = 60;                    // for the modem's answer to a dial
    int CommandTimeoutSecs = 5;                  // for "OK" after the init command

    bool operator==(const TModemSettings &) const = default;
};

// Our form of the configuration block. Encode never fails; Decode is false
// (with *why) for a block that is not in our form or is malformed.
TModemConfig EncodeModemSettings(const TModemSettings &s);
bool DecodeModemSettings(const TModemConfig &config, TModemSettings &out, QString *why = nullptr);

// An init command is one command line of printable characters beginning
// with "AT"; a dial string holds only what a modem dials (digits, "*",
// "#", "+", ",", "W", "P", "T", "!", "@", blanks, "-", "(", ")").
bool IsValidInitCommand(const QString &command);
bool IsValidDialString(const QString &number);

class TModem : public QObject {
    Q_OBJECT
public:
    enum class State { Idle, Opening, Initialising, Dialling, Waiting, Connected };

    explicit TModem(QObject *parent = nullptr);
    ~TModem() override;

    // Devices: the machine's serial devices (or what the lister gives).
    void SetDeviceLister(std::function<QStringList()> lister) { lister_ = std::move(lister); }
    QStringList Devices() const;
    int DeviceCount() const { return int(Devices().size()); }
    QString SelectedDevice() const { return device_; }
    // False when the device is not present.
    bool SelectDevice(const QString &path);

    // Redial attempts after a failed dial, and the wait between them.
    int MaxAttempts = 0;
    int RetryWait = 0; // seconds
    TModemSettings Settings;

    // Opens the selected device on port (a serial port: the link) and dials.
    void Dial(CommPort &port, const QString &number);
    // Ends dialling or the call: timers stopped, the port closed.
    void HangUp();
    State CurrentState() const { return state_; }
    // Dials made in the current call attempt (1 for the first).
    int Attempt() const { return attempt_; }

    // The modem reported CONNECT (the text after it, e.g. the speed); the
    // port is open and no longer read here.
    std::function<void(const QString &)> OnConnect;
    // The call failed (after the last redial); the port is closed.
    std::function<void(const QString &)> OnFail;
    // Call progress lines for the call-progress window.
    std::function<void(const QString &)> OnProgress;

private:
    void Progress(const QString &text);
    void Fail(const QString &why);
    void Send(const QByteArray &command);
    void OnData(const QByteArray &batch);
    void OnLine(const QByteArray &line);
    void StartDial();
    void DialFailed(const QString &result);
    void Detach();

    std::function<QStringList()> lister_;
    QString device_;
    QString number_;
    QPointer<CommPort> port_;
    QMetaObject::Connection hook_;
    QByteArray line_;
    State state_ = State::Idle;
    int attempt_ = 0;
    std::unique_ptr<ITimer> timer_; // answer time-out, and the wait before a redial
};

// The set-up session's modem connector: dials, shows the call progress,
// holds the carrier, then lets the set-up start.
class ModemConnection : public ModemConnector {
public:
    ModemConnection(SetupSession &session, TModem &modem, SetupSessionUi *ui = nullptr);
    ~ModemConnection() override;

    void Dial(TCorvComm &link, const TSetupSettings &settings) override;
    void HangUp() override;

    // Seconds left of the carrier hold; 0 when not holding.
    int Countdown() const { return countdown_; }
    bool Holding() const { return holding_; }

    // The call-progress window: shown while dialling when the main
    // window's TerminalWindow is set, with the modem's progress lines.
    std::function<void(bool visible)> OnShowCallProgress;
    std::function<void(const QString &)> OnCallProgress;

    // The modem's events (public for the tests of the hold).
    void TapiTapiConnect(bool withSender);
    void TapiTapiFail();
    void HoldTimeTick();

private:
    void Caption(const QString &text);

    SetupSession &s_;
    TModem &modem_;
    SetupSessionUi *ui_;
    std::unique_ptr<ITimer> hold_;
    int countdown_ = 0;
    bool holding_ = false;
};

} // namespace cv

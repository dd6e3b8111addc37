#pragma once
// AT-modem emulator on a pseudo-terminal: the PC opens devicePath() as its
// modem. In command mode it answers AT command lines (echo, OK, ERROR); a
// dial ("ATD") is answered after a short delay with the outcome the number
// table gives (CONNECT by default), and after CONNECT the line carries the
// link to a simulated controller. The PC closing the device is the modem's
// DTR falling: the call ends and the emulator waits in command mode for the
// next open. A test fixture, never shipped.

#include "tools/ctrlsim/ctrlsim.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>

class QSocketNotifier;
class QTimer;

namespace cv::sim {

class AtModemPty : public QObject {
    Q_OBJECT
public:
    enum class Outcome { Connect, Busy, NoCarrier, NoAnswer, NoDialtone, Silent };

    // controller: what answers once the call is connected (may be null:
    // the call then carries nothing).
    explicit AtModemPty(Controller *controller, QObject *parent = nullptr);
    ~AtModemPty() override;

    bool open(QString *error = nullptr);
    QString devicePath() const { return path_; }

    // Outcomes of dials by the digits dialled: each dial of a number takes
    // the next outcome of its list, the last one repeating; numbers not in
    // the table connect.
    QHash<QByteArray, QList<Outcome>> numbers;
    int dialDelayMs = 20;
    QByteArray connectText = "CONNECT 9600";

    // What happened.
    QStringList commands;   // command lines received, as sent
    QList<QByteArray> dials; // digits of every dial
    int connects = 0;
    int hangups = 0;        // calls ended by the PC closing the line
    bool inCall() const { return session_ != nullptr; }

private:
    void onReadable();
    void commandByte(char c);
    void commandLine(const QByteArray &line);
    void dialResult();
    void reply(const QByteArray &text);
    void writeAll(const QByteArray &b);
    void lineDropped();
    void watchForOpen();

    Controller *controller_;
    int master_ = -1;
    QString path_;
    QSocketNotifier *notifier_ = nullptr;
    QTimer *openWatch_ = nullptr;
    QTimer *dialTimer_ = nullptr;
    Session *session_ = nullptr;
    QByteArray line_;
    QByteArray dialling_; // digits of the dial in progress
    bool echo_ = true;
    QHash<QByteArray, int> dialCount_;
};

} // namespace cv::sim

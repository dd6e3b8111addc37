#pragma once
// The running session's poll: the controller clock every tick (500 ms) and
// the alarms every third tick; the clock shown and each new controller
// minute announced once; the alarm and time-out states shown.

#include "main/link/records.h"
#include "main/session/setupstate.h"

#include <QColor>
#include <QString>

namespace cv {

// One status bar panel of the alarm display.
struct TAlarmPanel {
    QString Text;          // empty: the panel is cleared
    bool Cleared = true;   // button-face colour
    QColor Colour;         // when not cleared
    bool operator==(const TAlarmPanel &) const = default;
};

class SessionPollHost {
public:
    virtual ~SessionPollHost() = default;
    virtual void SendClockRequest(CVTxString &request) = 0;  // Link.SetRTClock
    virtual void SendAlarmRequest(CVTxString &request) = 0;  // Link.SetAlarm
    virtual void ShowControllerTime(TDateTime) {}
    virtual void ShowAlarms(const TAlarmPanel &alarm, const TAlarmPanel &timeout) = 0;
    // UM_MINUTETICK to the print settings form and, unless it is the first
    // clock of the session, to the main window.
    virtual void AnnounceMinute(bool toMainWindow) = 0;
    virtual bool SessionStarted() const = 0;
    virtual bool SilentAlarm() const = 0;
    virtual void Beep() {}
    // "Invalid time/date recieved."
    virtual void ShowInvalidClock() = 0;
};

class SessionPoll {
public:
    SessionPoll(TSetupState &state, SessionPollHost &host);

    // One tick of the 500 ms poll timer.
    void Tick();
    // Replies of the clock and alarm slots (others are ignored).
    void ClockReply(const CVRxString &reply);
    void AlarmReply(const CVRxString &reply);

    QColor AlarmColour() const { return alarmColour_; }

    // Texts of the alarm and time-out state digits ("" for none).
    static QString AlarmText(uint8_t digit);
    static QString TimeoutText(uint8_t digit);

private:
    TSetupState &s_;
    SessionPollHost &host_;
    QColor alarmColour_ = Qt::red;
};

} // namespace cv

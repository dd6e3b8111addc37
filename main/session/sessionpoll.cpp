/*
 * Sends the clock and alarm requests of a running session and turns their replies into calls on
 * the host. Tick() only sends; the replies come in separately through ClockReply() and
 * AlarmReply(). Clock, error count and step counter live in the shared TSetupState, while the
 * alarm colour is kept here between replies.
 */
#include "main/session/sessionpoll.h"

#include "main/session/sessionstrings.h"
#include "platform/bytes.h"
#include "platform/resstrings.h"

namespace cv {

SessionPoll::SessionPoll(TSetupState &state, SessionPollHost &host) : s_(state), host_(host)
{
    RegisterSessionStrings();
}

void SessionPoll::Tick()
{
    CVTxString tr;
    tr.Data[0] = 'T';
    tr.Data[1] = 'R';
    tr.Length = 2;
    host_.SendClockRequest(tr);
    // With >= a counter that starts out above 3 also triggers at once and is then back in step.
    if (++s_.StepCounter >= 3) {
        s_.StepCounter = 0;
        CVTxString ar;
        ar.Data[0] = 'A';
        ar.Data[1] = 'R';
        ar.Length = 2;
        host_.SendAlarmRequest(ar);
    }
}

void SessionPoll::ClockReply(const CVRxString &r)
{
    // A reply cut short carries no clock: it is dropped like a failed one.
    TClockParts c;
    if (!DecodeClockReply(r, c))
        return;
    s_.Clock = c;
    TDateTime now = 0;
    if (!ClockToDateTime(c, now)) {
        // The eleventh bad clock in a row is reported. Restarting at 1 makes the next report come
        // ten bad clocks later.
        if (++s_.ClockErrorCount > 10) {
            host_.ShowInvalidClock();
            s_.ClockErrorCount = 1;
        }
        return;
    }
    s_.ControllerTime = now;
    s_.ClockErrorCount = 0;
    host_.ShowControllerTime(s_.ControllerTime);
    if (!host_.SessionStarted())
        return;
    const TClockParts &l = s_.LastClock;
    if (c.Minute != l.Minute || c.Hour != l.Hour || c.Day != l.Day || c.Month != l.Month || c.Year != l.Year) {
        // l refers to LastClock itself, so the test for 255, the mark of no clock yet, must come
        // before the assignment below.
        host_.AnnounceMinute(l.Minute != 255);
        s_.LastClock = c;
        s_.LastClock.Second = 0;
    }
}

QString SessionPoll::AlarmText(uint8_t digit)
{
    switch (digit) {
    case '0': return QString();
    case '1': return LoadStr(49908);
    case '2': return LoadStr(49907);
    case '3': return LoadStr(49906);
    case '4': return LoadStr(49905);
    case '5': return LoadStr(49904);
    default: return LoadStr(49903);
    }
}

QString SessionPoll::TimeoutText(uint8_t digit)
{
    switch (digit) {
    case '0': return QString();
    case '1': return LoadStr(49902);
    case '2': return LoadStr(49901);
    case '3': return LoadStr(49900);
    default: return LoadStr(49903);
    }
}

void SessionPoll::AlarmReply(const CVRxString &r)
{
    if (r.Length < 2 || r.Data[0] != 'a' || r.Data[1] != 'r')
        return;
    // A bare "ar" carries no states and clears both panels.
    if (r.Length == 2) {
        host_.ShowAlarms(TAlarmPanel{}, TAlarmPanel{});
        return;
    }
    // A reply whose state fields are cut off shows nothing new.
    if (r.Length < 7)
        return;
    const uint8_t dept = r.Data[2], sub = r.Data[3], alarm = r.Data[4], timeout = r.Data[5], flags = r.Data[6];
    if (flags & 1) {
        if (host_.SilentAlarm()) {
            // A silent alarm flashes instead of beeping: each flagged reply swaps red and black.
            alarmColour_ = alarmColour_ == QColor(Qt::red) ? QColor(Qt::black) : QColor(Qt::red);
        } else {
            host_.Beep();
            alarmColour_ = Qt::red;
        }
    } else {
        alarmColour_ = Qt::red;
    }
    // Department 1, sub-department 2 with alarm digit '3' reads "01.02 - ALARM-ON".
    const QString prefix = QString::asprintf("%.2d.%.2d - ", int(dept), int(sub));
    auto panel = [&](uint8_t digit, const QString &text) {
        TAlarmPanel p;
        if (digit != '0') {
            p.Text = prefix + text;
            p.Cleared = false;
            p.Colour = alarmColour_;
        }
        return p;
    };
    host_.ShowAlarms(panel(alarm, AlarmText(alarm)), panel(timeout, TimeoutText(timeout)));
}

} // namespace cv

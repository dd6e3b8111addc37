#pragma once
// What the session set-up learns of the controller and keeps for the rest of
// the run. Other parts of the program read these fields through the set-up
// form; the set-up dialogue and the poll write them.

#include "main/link/records.h"
#include "platform/bytes.h"
#include "platform/datetime.h"

#include <QString>
#include <cstdint>

namespace cv {

struct TClockParts {
    uint16_t Year = 0;
    uint8_t Month = 0;
    uint8_t Day = 0;
    uint8_t Hour = 0;
    uint8_t Minute = 0;
    uint8_t Second = 0;
};

// Fields of a "tr" clock reply: hour, minute, second, day, month and a 16-bit
// year. False when the reply is not a clock reply or too short to hold them.
inline bool DecodeClockReply(const CVRxString &r, TClockParts &c)
{
    if (r.Length < 9 || r.Data[0] != 't' || r.Data[1] != 'r')
        return false;
    c.Hour = r.Data[2];
    c.Minute = r.Data[3];
    c.Second = r.Data[4];
    c.Day = r.Data[5];
    c.Month = r.Data[6];
    c.Year = getBe16(r.Data + 7);
    return true;
}

// The date-time of a controller clock; false when it names no real moment.
inline bool ClockToDateTime(const TClockParts &c, TDateTime &out)
{
    TDateTime d = 0, t = 0;
    if (!tryEncodeDate(c.Year, c.Month, c.Day, d) || !tryEncodeTime(c.Hour, c.Minute, c.Second, 0, t))
        return false;
    out = d + t;
    return true;
}

struct TSetupState {
    TDateTime ControllerTime = 0;  // controller clock of the last good clock reply
    TClockParts Clock;             // fields of the last clock reply
    TClockParts LastClock{0, 0, 0, 0, 255, 0}; // last clock seen in the session; minute 255: none yet
    int32_t ClockErrorCount = 0;   // clock replies in a row with an invalid date or time
    uint8_t ControllerId[6] = {};  // hardware identity
    uint8_t ControllerModel = 0;
    uint8_t ControllerVersion[2] = {}; // major, minor
    uint16_t ImplementationNumber = 0;
    bool LocalRegSupported = false;
    QString DevicePassword;        // the password the controller reported
    uint8_t StepCounter = 0;       // set-up: next department index; session: poll tick
    bool SessionActive = false;    // set-up finished, the poll runs
};

// What this run did with the modem of the settings: a device was selected
// and its stored configuration applied. Never stored; both start false.
struct TModemRun {
    bool ModemSelected = false;
    bool ModemConfigured = false;
};

// What the session reads of the main window besides the settings: folders,
// command-line switches and what the start of the run decides. The main
// window fills it whenever they change. Nothing the settings files keep is
// here: the session reads the settings object itself (SetupSession::Settings),
// so an option switched in a menu holds from the session's next step on.
struct TMainWindowState {
    QString ExeFolder;             // all folders end in "/"
    QString SystemFolder;
    QString UserFolder;
    bool Acceptance = false;       // "-A"
    bool SwitchE = false;          // "-E"
    bool SwitchO = false;          // "-O"
    bool SwitchP = false;          // "-P"
    bool ShowInfo = false;
    bool SessionStarted = false;
    TDateTime DataFromDate = 0;    // "-B" with a date: no buffered record before it is asked for
    bool FactoryMode = false;
};

} // namespace cv

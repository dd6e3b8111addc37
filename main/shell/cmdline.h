#pragma once
// Corvalin's command-line switches.
//
// An argument counts when it starts with "-"; its second character selects
// the switch, compared without regard to case. The arguments are read from
// the last to the first, so of two switches that set the same value the one
// earlier on the command line wins.
//
// Folder and profile values keep their case: Linux paths are case-sensitive,
// so upper-casing them (as the Windows program did) would point at another
// folder.

#include "platform/datetime.h"

#include <QString>
#include <QStringList>

struct TSwitches {
    QString UsersFolder;    // "-#": folder part of the value, ending in "/"; empty when none
    QString UserProfile;    // "-#": the part after the last "/"
    QString SettingsFolder; // "-$": folder part of the value, ending in "/"
    bool Acceptance = false;      // "-A"
    bool NoBufferWait = false;    // "-B" alone
    TDateTime DataFromDate = 0;   // "-B" + a short date
    bool AutoMode = false;        // "-C" or "-S"
    bool ShutdownWindows = false; // "-S" (log off after the automatic run)
    bool SwitchE = false;         // "-E"
    bool SwitchO = false;         // "-O"
    bool SwitchP = false;         // "-P"
    bool SwitchX = false;         // "-X"
};

// The switches of args (the program's arguments, without the program name).
// A "-B" date is read in the locale's short date format.
TSwitches ParseCommandLine(const QStringList &args);

// "-%" lets a second instance start.
bool AllowsSecondInstance(const QStringList &args);

#pragma once
// What the print queue and its jobs need of the main window and the session.
// The program installs one object (SetPrintHost); without one the defaults
// apply (no user name, the computer's clock, no help).

#include "platform/datetime.h"

#include <QString>

class PrintHost {
public:
    virtual ~PrintHost() = default;
    // The user name printed in page headings (may be empty).
    virtual QString UserName() { return {}; }
    // The controller clock of the last clock reply.
    virtual TDateTime ControllerTime();
    // The program's system folder (the terminal job's icon pictures).
    virtual QString SystemFolder() { return {}; }
    // Opens a help topic.
    virtual void ShowHelp(int context) { (void)context; }
};

PrintHost &GetPrintHost();
// The host stays owned by the caller; nullptr restores the defaults.
void SetPrintHost(PrintHost *host);

#pragma once
// What other subsystems call on the main window. The main window implements
// it and installs itself at creation; header only, so lower libraries (the
// session, the terminals) can call it without linking the shell.

#include "main/link/records.h"
#include "main/shell/mainstate.h"
#include "platform/winmsg.h"

#include <QString>

// Background of a status bar panel.
enum class TPanelColour { ButtonFace, Red, Black, Green };

class TMainHost {
public:
    virtual ~TMainHost() = default;

    virtual TMainShared &Shared() = 0;
    // Handle for replies and posted messages (UM_GRAPHDATAREPLY, UM_MINUTETICK).
    virtual HWND Handle() const = 0;

    // Status bar.
    virtual void SetClockText(const QString &text) = 0;                     // TijdBox
    virtual void SetAlarmBox(const QString &text, TPanelColour colour) = 0;   // yellow letters
    virtual void SetTimeoutBox(const QString &text, TPanelColour colour) = 0; // yellow letters
    virtual void SetBufferPanel(const QString &text, TPanelColour colour) = 0;
    virtual void SetBufferLed(bool lit) = 0;
    // Every status change of the link: counters, and the panel while shown.
    virtual void ShowLinkStatus(cv::TStatus status, int tryCount, int data) = 0;

    // The link dropped its outstanding requests (closed, or a lost socket
    // reconnected): an outstanding graph sample will not be answered.
    virtual void SampleRequestLost() = 0;
    // Settles and applies the connection kind (after the communication
    // settings changed: applyModemDevice false).
    virtual void ApplyConnectionSettings(bool applyModemDevice) = 0;
    // Ends the program after a failed allocation.
    virtual void FatalMemoryError() = 0;
    // Caption with the user name.
    virtual void UpdateCaption() = 0;
    // The update check has ended: "Check for Updates Now..." enabled and unticked.
    virtual void EndUpdateCheck() = 0;
};

// The main window, once created; null before and after.
inline TMainHost *&MainHostInstance()
{
    static TMainHost *host = nullptr;
    return host;
}

#pragma once
// What the graph settings, data exchange, data-buffer settings and remove
// registrations dialogs need of the session and of the main window. The
// program installs one object (SetGraphDialogHost); without one the
// defaults below stand for "no controller connected".

#include "main/link/records.h"
#include "platform/datetime.h"
#include "platform/winmsg.h"

#include <QString>
#include <cstdint>

class TGraphDialogHost {
public:
    virtual ~TGraphDialogHost() = default;

    // The link's storage-control slot: the reply (or the link's own error
    // reply after its retries) comes back to window as UM_OPSLCTRLREPLY.
    // False when there is no link to send it on.
    virtual bool SetOpslCtrl(cv::CVTxString &request, HWND window, uint16_t runId)
    {
        (void)request, (void)window, (void)runId;
        return false;
    }
    // The link can still answer a request set into its slot: it runs and
    // the session has not ended. A request left in the slot of a stopped
    // link is never answered.
    virtual bool LinkUp() { return true; }
    // What set-up learned of the controller.
    virtual uint8_t ControllerModel() { return 0; }
    virtual bool LocalRegSupported() { return false; }
    virtual TDateTime ControllerTime() { return 0; }
    // This PC's data-buffer number and the samples per day of a new graph.
    virtual uint8_t PCNumber() { return 1; }
    virtual int InitDaySamples() { return 24; }
    // The set-up form's data-buffer read-out (reads what is due, then
    // closes the buffers of graphs in state 3).
    virtual void StartBufferRead() {}
    // The profile's database folder (default: the graph list's).
    virtual QString DatabaseFolder();
    virtual void ShowHelp(int context) { (void)context; }
};

void SetGraphDialogHost(TGraphDialogHost *host);
// The installed host, or one with the defaults.
TGraphDialogHost &GetGraphDialogHost();

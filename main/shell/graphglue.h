#pragma once
// The graph dialogs' view of the session and the main window
// (TGraphDialogHost), and the opening of a terminal line's graph settings.

#include "main/graphs/ui/graphdialoghost.h"

class TCorvalinSession;
class TfTerminal;

class TShellGraphDialogHost : public TGraphDialogHost {
public:
    // session: null without one (nothing is sent then).
    explicit TShellGraphDialogHost(TCorvalinSession *session) : session_(session) {}

    bool SetOpslCtrl(cv::CVTxString &request, HWND window, uint16_t runId) override;
    uint8_t ControllerModel() override;
    bool LocalRegSupported() override;
    TDateTime ControllerTime() override;
    uint8_t PCNumber() override;
    int InitDaySamples() override;
    void StartBufferRead() override;
    QString DatabaseFolder() override;
    void ShowHelp(int context) override;

private:
    TCorvalinSession *session_;
};

// The graph settings dialog of the terminal's selected line, owned by the
// terminal, modal; the line's picture follows the outcome.
void ShowTerminalGraphSettings(TfTerminal *terminal);

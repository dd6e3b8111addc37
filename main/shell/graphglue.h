#pragma once
// The graph dialogs' view of the session and the main window
// (TGraphDialogHost), and the opening of a line's graph window and of a
// terminal line's graph settings.

#include "main/graphs/ui/graphdialoghost.h"

class QWidget;
class TCorvalinSession;
class TfTerminal;

class TShellGraphDialogHost : public TGraphDialogHost {
public:
    // session: null without one (nothing is sent then).
    explicit TShellGraphDialogHost(TCorvalinSession *session) : session_(session) {}

    bool SetOpslCtrl(cv::CVTxString &request, HWND window, uint16_t runId) override;
    bool LinkUp() override;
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

// The graph window of one controller line, owned by the opener and shown
// modally; the one opener of the terminal's "Draw Graph" and of a user page
// cell's graph. decimals are those of the line's values (the read-outs round
// to them). A line that has no graph definition, or numbers that make no line
// key, get a beep instead. True when the window was shown.
bool ShowLineGraph(QWidget *owner, int department, int subDepartment, int page, int line, int decimals);

// The graph window of the terminal's selected line (Shift+Enter, "Draw
// Graph", a left click on the line's picture).
void ShowTerminalGraphWindow(TfTerminal *terminal);

#pragma once
// What a terminal window needs of the session set-up form, the main window
// and the print queue. The program installs one object that implements it
// (SetTerminalHost); tests install a fake. Every function has a harmless
// default, so a host implements only what it has.

#include "main/link/records.h"
#include "platform/winmsg.h"

#include <QString>
#include <cstdint>
#include <memory>

class CTree;
class TfTerminal;
class QFont;
class QWidget;
class PrintQueue;
namespace cv {
class TRWStack;
}

// Main-window commands that the terminal's menu only forwards.
enum class TerminalMainCommand {
    Open,              // "Open..."
    Password,          // "Password..."
    UserName,          // "User Name..."
    DataBuffering,     // "Data-Buffering..."
    SkipStartDelay,    // toggle
    SilentAlarm,       // toggle
    BufferInfo,        // toggle
    NoDispDec,         // toggle "Align Value Column Right"
    PrinterSettings,   // "Settings..." of "Print"
    PrintTasks,        // "Tasks..."
};

// The main window's options the terminal shows as check marks.
struct TerminalOptions {
    bool SkipStartDelay = false;
    bool SilentAlarm = false;
    bool BufferInfoTxt = true;
    bool NoDispDec = false;
};

class TerminalHost {
public:
    virtual ~TerminalHost() = default;

    // The session's data-read and data-write queues (null without a session).
    virtual cv::TRWStack *DataReadStack() { return nullptr; }
    virtual cv::TRWStack *DataWriteStack() { return nullptr; }
    // The link's set-up slot (TCorvComm::SetInit): the get-data dialog's
    // requests; the reply comes back to window as UM_INCREMENTREPLY.
    virtual void SetInit(cv::CVTxString &request, cv::TTranslateOptions options, HWND window, uint16_t runId)
    {
        (void)request, (void)options, (void)window, (void)runId;
    }
    // The controller's model code (0: the oldest family).
    virtual uint8_t ControllerModel() { return 4; }

    // Main window state.
    virtual uint8_t InstallerSettings() { return 0; }
    virtual bool FactoryMode() { return false; }
    virtual TerminalOptions Options() { return {}; }
    virtual QString UserFolder() { return {}; }
    virtual QString SystemFolder() { return {}; }
    virtual CTree *PageDataTree() { return nullptr; }

    // The graph window and the graph settings dialog of a terminal's line
    // (its Editor->CurRow), created with the terminal as owner, shown modal
    // and freed; the settings dialog updates the line's picture through
    // Page.Rows.UpdateLineIcon after a change.
    virtual void ShowGraphWindow(TfTerminal *terminal) { (void)terminal; }
    virtual void ShowGraphSettings(TfTerminal *terminal) { (void)terminal; }

    // Forwarded menu commands.
    virtual void MainCommand(TerminalMainCommand command) { (void)command; }
    // The main window's one font dialog (existing fonts, no effects); true
    // with the chosen font on OK.
    virtual bool ChooseFont(QWidget *owner, QFont &font) { (void)owner, (void)font; return false; }
    virtual void ShowHelp(int context) { (void)context; }
    // The department names editor, modal.
    virtual void EditDepartmentNames(QWidget *owner) { (void)owner; }
    // The print queue (null when there is none).
    virtual PrintQueue *Printing() { return nullptr; }
};

// The installed host; a host with the defaults when none is installed.
TerminalHost &GetTerminalHost();
void SetTerminalHost(TerminalHost *host);

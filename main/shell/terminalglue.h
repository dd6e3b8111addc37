#pragma once
// The terminal windows' view of the main window and the session
// (TerminalHost), and the main window's commands on its terminal windows.

#include "main/shell/mainwindow.h"
#include "main/terminal/termhost.h"

class TCorvalinSession;

class TShellTerminalHost : public TerminalHost {
public:
    // session: null without one (the queues are then missing).
    explicit TShellTerminalHost(TCorvalinSession *session) : session_(session) {}

    cv::TRWStack *DataReadStack() override;
    cv::TRWStack *DataWriteStack() override;
    void SetInit(cv::CVTxString &request, cv::TTranslateOptions options, HWND window, uint16_t runId) override;
    uint8_t ControllerModel() override;
    uint8_t InstallerSettings() override;
    bool FactoryMode() override;
    TerminalOptions Options() override;
    QString UserFolder() override;
    QString SystemFolder() override;
    CTree *PageDataTree() override;
    void MainCommand(TerminalMainCommand command) override;
    bool ChooseFont(QWidget *owner, QFont &font) override;
    void ShowHelp(int context) override;
    // Terminal pages print through the program's print queue.
    PrintQueue *Printing() override;
    void ShowGraphWindow(TfTerminal *terminal) override;
    void ShowGraphSettings(TfTerminal *terminal) override;
    // The department names editor (netglue.h), when the program has it.
    void EditDepartmentNames(QWidget *owner) override;

private:
    TCorvalinSession *session_;
};

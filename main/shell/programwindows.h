#pragma once
// The windows of the other subsystems that the main window's commands open,
// as far as they exist (TShellWindows), and the open-window dialog's view of
// the session and the main window (TOpenWindowHost).

#include "main/shell/mainwindow.h"
#include "main/terminal/openwindow.h"

#include <QPointer>

class TCorvalinSession;
class TAboutBox;

class TShellOpenWindowHost : public TOpenWindowHost {
public:
    // session: null without one (no request is then sent).
    explicit TShellOpenWindowHost(TCorvalinSession *session) : session_(session) {}

    void SendName(cv::CVTxString &request, cv::TTranslateOptions options, HWND window, uint16_t runId) override;
    QString DeviceIniName() override;
    uint8_t ControllerModel() override;
    CTree *DeptTree() override;
    CTree *PageDataTree() override;
    // The web service's copy of the site names, merged into the names file
    // (netglue.h) over the server link with synchronisation on.
    void SynchroniseSites() override;

private:
    TCorvalinSession *session_;
};

class TProgramWindows : public TShellWindows {
public:
    // session: null without one (the about box then shows no link).
    explicit TProgramWindows(TCorvalinSession *session = nullptr);
    ~TProgramWindows() override;

    bool Provides(TShellCommand command) const override;
    void Run(TShellCommand command, QWidget *owner) override;
    bool RunUserNameDialog(QWidget *owner, QString &userName) override;
    bool RunDataBufferDialog(QWidget *owner, int &timeIndex, int &startTime) override;
    // The option check marks of every open terminal window.
    void ApplyOptions(const TShellMainSettings &settings) override;
    void AfterLanguageSwitch() override;

    // The about box of the run, made with the main window as owner.
    TAboutBox *About(TfMain &main);

private:
    TCorvalinSession *session_;
    QPointer<TAboutBox> about_;
};

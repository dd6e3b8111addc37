#pragma once
// The main window's session: TSessionHost over the set-up session of
// main/session, and the set-up session's view of the main window
// (SetupSessionUi) over TMainHost. It also serves the graph definitions
// (GraphHost) with what the session learned.
//
// The set-up form itself is shown through a runner that the session's forms
// install (SetSetupFormRunner); until one exists a small progress window
// stands in for it.

#include "main/graphs/graphhost.h"
#include "main/session/setupsession.h"
#include "main/shell/sessionhost.h"

#include <QPointer>
#include <array>
#include <functional>
#include <memory>

class TDescriptionLoader;
struct TMainShared;
class TShellSetupWindow;

class TSetupSessionHost : public TSessionHost, public cv::SetupSessionUi, public GraphHost {
public:
    TSetupSessionHost();
    ~TSetupSessionHost() override;

    cv::SetupSession &Session() { return *session_; }
    cv::TMainWindowState &MainState() { return main_; }

    // Shows the set-up form modally and returns true for OK. The runner
    // calls Session().FormShow() when its form is shown.
    using SetupFormRunner = std::function<bool(cv::SetupSession &session)>;
    void SetSetupFormRunner(SetupFormRunner runner) { runner_ = std::move(runner); }
    // The password dialog (one showing); default: a plain password prompt.
    using PasswordDialog = std::function<bool(const QString &prompt, QString &text)>;
    void SetPasswordDialog(PasswordDialog dialog) { passwordDialog_ = std::move(dialog); }
    // The communication settings dialog; default: none (the set-up goes
    // back to its countdown).
    using SettingsDialog = std::function<bool(bool showError)>;
    void SetCommunicationSettingsDialog(SettingsDialog dialog) { settingsDialog_ = std::move(dialog); }
    // Folder that holds the program's own "Adf" folder (default: the program folder).
    void SetProgramAdfFolder(const QString &folder) { programAdf_ = folder; }

    // TSessionHost
    void SyncMainState(const TMainShared &shared) override;
    void LoadConnectionSettings(const TSettings &settings) override;
    void StoreConnectionSettings(TSettings &settings) override;
    uint16_t FillComPorts(uint16_t comPort, bool noInUseTest) override;
    void LinkUnAktive() override;
    void UseSerialPort(uint16_t comPort, int32_t baudRate) override;
    bool UseKey() override { return session_->Conn.UseKey; }
    QString IDKey() override { return session_->Conn.IDKey; }
    QString IPAddress() override { return session_->Conn.IPAddress; }
    QString IPPort() override { return session_->Conn.IPPort; }
    bool IsDeviceIdText(const QString &text) override;
    void SetNetworkTarget(const QString &address, const QString &port) override;
    bool RunSetup() override;
    void Disconnect() override;
    void FreeDescriptions() override;
    TDateTime ControllerTime() override { return session_->State.ControllerTime; }
    bool AfdExists(uint8_t dev0, uint8_t dev1) override;
    cv::TTranslateOptions GetDataOptions(uint8_t dev0, uint8_t dev1, uint8_t page, uint8_t line) override;
    void SetGraphData(const cv::CVTxString &request, cv::TTranslateOptions options, HWND wnd, uint16_t runId) override;
    void SetPassword(const cv::CVTxString &request, cv::TTranslateOptions options, HWND wnd, uint16_t runId) override;
    QString DevicePassword() override { return session_->State.DevicePassword; }
    QString AltPassword() override { return session_->State.AltPassword; }
    bool AskPassword(const QString &prompt, QString &text) override { return session_->AskPassword(prompt, text); }
    TLineStates LineStates() override { return lines_; }

    // SetupSessionUi
    void SetCaption(const QString &text) override;
    void Repaint() override;
    void SetSkipVisible(bool visible) override;
    void SetupFinished(bool ok) override;
    bool ShowCommunicationSettings(bool showError) override;
    void ApplyConnectionSettings(bool applyModem) override;
    bool ShowPasswordDialog(const QString &prompt, QString &text) override;
    void ShowControllerTime(TDateTime t) override;
    void ShowAlarms(const cv::TAlarmPanel &alarm, const cv::TAlarmPanel &timeout) override;
    void ShowLinkStatus(cv::TStatus status, uint8_t tryCount, uint16_t data) override;
    void SetVersionText(const QString &text) override;
    void Beep() override;
    HWND MainWindowHandle() const override;

    // GraphHost
    int ControllerModel() const override { return session_->State.ControllerModel; }
    bool AfdExists(uint8_t department, uint8_t subDepartment) const override;
    TDateTime ControllerNow() const override { return session_->State.ControllerTime; }
    void CloseWithoutSave() override;

private:
    cv::TMainWindowState main_;
    std::unique_ptr<cv::SetupSession> session_;
    std::unique_ptr<TDescriptionLoader> loader_;
    SetupFormRunner runner_;
    PasswordDialog passwordDialog_;
    SettingsDialog settingsDialog_;
    QString programAdf_;
    std::array<QString, 3> languages_;
    QPointer<TShellSetupWindow> window_;
    TLineStates lines_;
    int setupResult_ = -1;
};

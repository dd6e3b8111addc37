#pragma once
// Corvalin's session as the main window sees it: the set-up form with its
// communication settings and password dialogs (main/session/ui), the data
// buffers and the graph list's host, put together and tied to the main
// window (TMainHost). TCorvalinSession::Host() is the main window's
// TSessionHost.

#include "main/session/sessionbuffers.h"
#include "main/session/setupsession.h"
#include "main/session/ui/sessionhostimpl.h"

#include <memory>

class DescriptionDownloader;
class TDescriptionLoader;
class TModemSession;
class TfPortSet;
class TfSetup;
class TfSearchIp;
namespace cv {
class TLanSearchEnvironment;
}
class TPasswordDlg;

// The main window's part of the set-up form's view: the status bar, the
// link status, the version text, the connection settings and the minute
// messages, all through TMainHost.
class TMainWindowSessionUi : public cv::SetupSessionUi {
public:
    void ApplyConnectionSettings(bool applyModem) override;
    void ShowControllerTime(TDateTime t) override;
    void ShowAlarms(const cv::TAlarmPanel &alarm, const cv::TAlarmPanel &timeout) override;
    void ShowLinkStatus(cv::TStatus status, uint8_t tryCount, uint16_t data) override;
    void SetVersionText(const QString &text) override;
    HWND MainWindowHandle() const override;
    HWND PrintSetHandle() const override;
};

// TSessionHost of the session's forms, completed with what the main window
// hands over: its state, the connection settings of the settings files,
// the description loader and the data-buffer read-out.
class TShellSessionHost : public TSetupSessionHost {
public:
    TShellSessionHost(TfSetup &setup, TfPortSet &portSet, cv::TMainWindowState &main,
                      cv::SessionDataBuffers &buffers, TModemSession *modem = nullptr);
    ~TShellSessionHost() override;

    // Folder of the program's own descriptions (default: the program folder's "Adf/").
    void SetProgramAdfFolder(const QString &folder) { programAdf_ = folder; }
    // Fetches a missing description from the file server (null: none is fetched).
    void SetDescriptionDownloader(DescriptionDownloader *downloader) { downloader_ = downloader; }

    void SyncMainState(const TMainShared &shared) override;
    void UseSettings(TSettings *settings) override;
    void LoadConnectionSettings(const TSettings &settings) override;
    void StoreConnectionSettings(TSettings &settings) override;
    bool RunSetup() override;
    void Disconnect() override;
    bool BufferReadPending() override;
    TLineStates LineStates() override { return lines_; }
    // The link's status: the lights follow it.
    void NoteLinkStatus(cv::TStatus status);

private:
    TfSetup &setup_;
    cv::TMainWindowState &main_;
    cv::SessionDataBuffers &buffers_;
    TModemSession *modem_;
    std::unique_ptr<TDescriptionLoader> loader_;
    QString programAdf_;
    DescriptionDownloader *downloader_ = nullptr;
    TLineStates lines_;
};

class TCorvalinSession {
public:
    // lanEnv: where the LAN search looks (null: the machine's private
    // networks); it stays owned by the caller.
    explicit TCorvalinSession(cv::TLanSearchEnvironment *lanEnv = nullptr);
    ~TCorvalinSession();
    TCorvalinSession(const TCorvalinSession &) = delete;
    TCorvalinSession &operator=(const TCorvalinSession &) = delete;

    TShellSessionHost &Host() { return *host_; }
    TfSetup &Setup() { return *setup_; }
    TfPortSet &PortSet() { return *portSet_; }
    cv::SessionDataBuffers &Buffers() { return *buffers_; }

private:
    cv::TMainWindowState main_;
    TMainWindowSessionUi mainUi_;
    std::unique_ptr<TfSetup> setup_;
    std::unique_ptr<TfPortSet> portSet_;
    std::unique_ptr<TPasswordDlg> password_;
    std::unique_ptr<TModemSession> modem_;
    std::unique_ptr<TfSearchIp> searchIp_;
    std::unique_ptr<cv::SessionDataBuffers> buffers_;
    std::unique_ptr<cv::SessionGraphHost> graphHost_;
    std::unique_ptr<TShellSessionHost> host_;
};

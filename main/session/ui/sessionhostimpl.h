#pragma once
// The set-up form as the main window sees it: TSessionHost over the session,
// its link, the communication settings dialog and the descriptions.

#include "main/shell/sessionhost.h"

#include <functional>

class TfSetup;
class TfPortSet;
class TfSearchIp;

class TSetupSessionHost : public TSessionHost {
public:
    TSetupSessionHost(TfSetup &setup, TfPortSet &portSet) : setup_(setup), portSet_(portSet) {}

    // The data-buffer read-out (true: nothing left to read); until it is
    // installed nothing is read.
    std::function<bool()> BufferRead;
    // The LAN search form that finds a controller by its hardware ID (none:
    // no local network is searched).
    void SetLanSearch(TfSearchIp *search) { search_ = search; }

    uint16_t FillComPorts(uint16_t comPort, bool noInUseTest) override;
    bool TelephonyDevicePresent() override;
    void LinkUnAktive() override;
    void UseSerialPort(uint16_t comPort, int32_t baudRate) override;
    void ApplyModemDevice() override;
    bool UseKey() override;
    QString IDKey() override;
    QString IPAddress() override;
    QString IPPort() override;
    bool IsDeviceIdText(const QString &text) override;
    int LocalAddressCount() override;
    std::optional<QString> FindDeviceById(const QString &idKey, int localAddressIndex) override;
    void SetNetworkTarget(const QString &address, const QString &port) override;
    bool RunSetup() override;
    void Disconnect() override;
    void FreeDescriptions() override;
    TDateTime ControllerTime() override;
    bool SessionActive() override;
    bool StartBufferRead() override;
    bool AfdExists(uint8_t dev0, uint8_t dev1) override;
    cv::TTranslateOptions GetDataOptions(uint8_t dev0, uint8_t dev1, uint8_t page, uint8_t line) override;
    void SetGraphData(const cv::CVTxString &request, cv::TTranslateOptions options, HWND wnd, uint16_t runId) override;
    void SetPassword(const cv::CVTxString &request, cv::TTranslateOptions options, HWND wnd, uint16_t runId) override;
    QString DevicePassword() override;
    QString AltPassword() override;
    bool AskPassword(const QString &prompt, QString &text) override;

private:
    TfSetup &setup_;
    TfPortSet &portSet_;
    TfSearchIp *search_ = nullptr;
};

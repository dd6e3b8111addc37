/*
 * Test doubles that tests steer through public fields: set the answers first, run the shell code,
 * then read what was recorded. The session, graph, settings and hook fakes share one CallLog by
 * reference, so a call's position in that list gives its order across services; the log must
 * outlive them. Most plain queries answer from a field without an entry. Graph and password
 * requests are kept in lists of their own, outside the common order.
 */
#pragma once
// Fakes of the services the shell calls, each writing what it is asked to
// do into one shared log, so tests can check the order of the steps.

#include "main/shell/graphaccess.h"
#include "main/shell/lifecycle.h"
#include "main/shell/sessionhost.h"
#include "main/shell/startupenv.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

// Entries are compared as whole texts, arguments included: "UseSerialPort 1 9600" is not found by
// "UseSerialPort". indexOf gives the first match, or -1 for a call that never came, which would
// compare as earlier than any real one; check with has before comparing positions.
struct CallLog {
    QStringList calls;
    void add(const QString &c) { calls << c; }
    bool has(const QString &c) const { return calls.contains(c); }
    qsizetype indexOf(const QString &c) const { return calls.indexOf(c); }
};

class FakeEnv : public TStartupEnvironment {
public:
    QStringList serial{QStringLiteral("/dev/ttyS0")};
    bool network = true;
    QStringList SerialDevices() override { return serial; }
    bool NetworkPresent() override { return network; }
};

class FakeSession : public TSessionHost {
public:
    explicit FakeSession(CallLog &log) : log_(log) {}
    CallLog &log_;
    bool telephony = false;
    bool setupResult = true;
    // Runs inside RunSetup, after its log entry and before its result is returned, so a test can
    // change state as if the user did so during setup.
    std::function<void()> duringSetup;
    bool useKey = false;
    QString idKey, ipAddress = QStringLiteral("192.168.1.20"), ipPort = QStringLiteral("51122");
    QString foundAddress; // FindDeviceById answers this on index foundIndex
    int foundIndex = -1;
    int localAddresses = 2;
    QString targetAddress, targetPort;
    TDateTime controllerTime = 0;
    bool buffersReady = true;
    // Department 3, sub-department 5 is stored as 305. The second number must stay below 100, or
    // two pairs would share a key: 1 and 100 give 200, as do 2 and 0.
    QSet<int> describedDepartments; // dev0 * 100 + dev1
    std::vector<cv::CVTxString> graphRequests;
    std::vector<cv::CVTxString> passwordRequests;
    QString devicePassword, altPassword;
    QStringList passwordAnswers; // "\x18" = cancel
    QStringList prompts;

    uint16_t FillComPorts(uint16_t comPort, bool) override { return comPort; }
    bool TelephonyDevicePresent() override { return telephony; }
    void LinkUnAktive() override { log_.add(QStringLiteral("LinkUnAktive")); }
    void UseSerialPort(uint16_t port, int32_t baud) override
    {
        log_.add(QStringLiteral("UseSerialPort %1 %2").arg(port).arg(baud));
    }
    void ApplyModemDevice() override { log_.add(QStringLiteral("ApplyModemDevice")); }
    bool UseKey() override { return useKey; }
    QString IDKey() override { return idKey; }
    QString IPAddress() override { return ipAddress; }
    QString IPPort() override { return ipPort; }
    bool IsDeviceIdText(const QString &t) override
    {
        // Six pairs of hex digits joined by dots: "00.1A.2B.3C.4D.5E" matches, five pairs or
        // colons do not.
        static const QRegularExpression re(QStringLiteral("^[0-9A-Fa-f]{2}(\\.[0-9A-Fa-f]{2}){5}$"));
        return re.match(t).hasMatch();
    }
    int LocalAddressCount() override { return localAddresses; }
    std::optional<QString> FindDeviceById(const QString &, int index) override
    {
        // Logged for each index asked, so the log shows how far a search went. With foundIndex 1,
        // index 0 gives no value and index 1 gives foundAddress; the default -1 lets a search
        // counting from 0 find nothing.
        log_.add(QStringLiteral("FindDeviceById %1").arg(index));
        if (index == foundIndex)
            return foundAddress;
        return std::nullopt;
    }
    void SetNetworkTarget(const QString &a, const QString &p) override
    {
        targetAddress = a;
        targetPort = p;
        log_.add(QStringLiteral("SetNetworkTarget %1:%2").arg(a, p));
    }
    bool RunSetup() override
    {
        log_.add(QStringLiteral("RunSetup"));
        if (duringSetup)
            duringSetup();
        return setupResult;
    }
    void Disconnect() override { log_.add(QStringLiteral("Disconnect")); }
    void FreeDescriptions() override { log_.add(QStringLiteral("FreeDescriptions")); }
    TDateTime ControllerTime() override { return controllerTime; }
    bool StartBufferRead() override
    {
        log_.add(QStringLiteral("StartBufferRead"));
        return buffersReady;
    }
    bool AfdExists(uint8_t dev0, uint8_t dev1) override { return describedDepartments.contains(dev0 * 100 + dev1); }
    cv::TTranslateOptions GetDataOptions(uint8_t, uint8_t, uint8_t, uint8_t) override { return {cv::toReadOnly}; }
    void SetGraphData(const cv::CVTxString &r, cv::TTranslateOptions, HWND, uint16_t) override
    {
        graphRequests.push_back(r);
    }
    void SetPassword(const cv::CVTxString &r, cv::TTranslateOptions, HWND, uint16_t) override
    {
        passwordRequests.push_back(r);
    }
    QString DevicePassword() override { return devicePassword; }
    QString AltPassword() override { return altPassword; }
    bool AskPassword(const QString &prompt, QString &text) override
    {
        // The prompt is recorded before an answer is looked for, so cancelled questions count too.
        // Answers are used up from the front, and an empty list acts like Cancel. On false, text
        // stays as it was. With the answers "a" and "\x18", three calls give true, false, false
        // and leave three prompts.
        prompts << prompt;
        if (passwordAnswers.isEmpty())
            return false;
        const QString a = passwordAnswers.takeFirst();
        if (a == QStringLiteral("\x18"))
            return false;
        text = a;
        return true;
    }
};

// A graph list of owned nodes.
class FakeGraphs : public TGraphListAccess {
public:
    explicit FakeGraphs(CallLog &log) : log_(log) {}
    CallLog &log_;
    std::vector<std::unique_ptr<TGraphNode>> nodes;

    TGraphNode &add(int32_t id, int16_t samplesPerDay = 1440, int16_t calcFrom = 0)
    {
        auto n = std::make_unique<TGraphNode>();
        n->Data = std::make_unique<TGraphData>();
        n->Data->Id = id;
        n->Data->SamplesPerDay = samplesPerDay;
        n->Data->CalcFrom = calcFrom;
        // The link has to be set before the push, while back() is still the previous node. Nodes
        // are held by pointer, so Next and the returned reference stay valid when the vector
        // grows, until SaveAndFree clears it.
        if (!nodes.empty())
            nodes.back()->Next = n.get();
        nodes.push_back(std::move(n));
        return *nodes.back();
    }
    TGraphNode *First() override { return nodes.empty() ? nullptr : nodes.front().get(); }
    void Save() override { log_.add(QStringLiteral("Graphs.Save")); }
    void SaveAndFree() override
    {
        log_.add(QStringLiteral("Graphs.SaveAndFree"));
        nodes.clear();
    }
};

class FakeSettings : public TSettingsStore {
public:
    explicit FakeSettings(CallLog &log) : log_(log) {}
    CallLog &log_;
    // Fills the shared state in place of a settings file; when unset, Load leaves that state
    // untouched.
    std::function<void(TMainShared &)> onLoad;
    void Load(TMainShared &s) override
    {
        log_.add(QStringLiteral("Settings.Load"));
        if (onLoad)
            onLoad(s);
    }
    bool Save(const TMainShared &) override
    {
        log_.add(QStringLiteral("Settings.Save"));
        return true;
    }
};

class FakeHooks : public TShellHooks {
public:
    explicit FakeHooks(CallLog &log) : log_(log) {}
    CallLog &log_;
    bool autoOutputDone = true;
    void RestoreDesktop() override { log_.add(QStringLiteral("RestoreDesktop")); }
    void SaveDesktopWindows(bool noRecord) override
    {
        // The flag becomes a word in the entry, so a test can tell "SaveDesktopWindows noRecord"
        // from "SaveDesktopWindows record".
        log_.add(QStringLiteral("SaveDesktopWindows %1").arg(noRecord ? QStringLiteral("noRecord") : QStringLiteral("record")));
    }
    void StartAutoOutput() override { log_.add(QStringLiteral("StartAutoOutput")); }
    bool AutoOutputDone() override { return autoOutputDone; }
    void CheckForUpdates(bool user) override { log_.add(QStringLiteral("CheckForUpdates %1").arg(user ? 1 : 0)); }
    void LogOff() override { log_.add(QStringLiteral("LogOff")); }
};

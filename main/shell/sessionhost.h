#pragma once
// What the main window needs of the session set-up form and its link. The
// session subsystem implements it; the defaults stand for "no session
// available" (set-up cannot run, nothing is connected).
//
// Header only, so the session library can implement it without linking the
// shell.

#include "main/link/records.h"
#include "platform/datetime.h"
#include "platform/winmsg.h"

#include <QString>
#include <cstdint>
#include <optional>

struct TMainShared;
struct TSettings;

// Line states shown by the diagnostics panel's lights.
struct TLineStates {
    bool CTS = false, DSR = false, DCD = false, Tx = false, Rx = false, Error = false;
};

class TSessionHost {
public:
    virtual ~TSessionHost() = default;

    // --- start-up -----------------------------------------------------
    // The main window's state changed (after the settings load, after set-up,
    // around the closing dialog): the folders, switches and life-cycle flags
    // the session reads. The options of the settings (start delay, silent
    // alarm, PC number, ...) it reads from the settings object of UseSettings.
    virtual void SyncMainState(const TMainShared &shared) { (void)shared; }
    // The main window's settings object, the one owner of the connection
    // settings: the session, its dialogs and the link's set-up work on it
    // from now on (given before anything is loaded or shown; null when the
    // main window goes).
    virtual void UseSettings(TSettings *settings) { (void)settings; }
    // After the load: what the session takes of the loaded settings beyond
    // the connection settings (trace and log files, the modem's values).
    // Before the save: the modem's values given back.
    virtual void LoadConnectionSettings(const TSettings &settings) { (void)settings; }
    virtual void StoreConnectionSettings(TSettings &settings) { (void)settings; }

    // Lists the serial ports for the communication settings and returns the
    // port number the settings keep (0 when that port is not listed).
    // noInUseTest: list without testing whether a port is in use ("-P").
    virtual uint16_t FillComPorts(uint16_t comPort, bool noInUseTest)
    {
        (void)noInUseTest;
        return comPort;
    }
    // A telephony (modem) device is available.
    virtual bool TelephonyDevicePresent() { return false; }

    // Connection target, applied before set-up (and after the user changed
    // the communication settings).
    virtual void LinkUnAktive() {}
    virtual void UseSerialPort(uint16_t comPort, int32_t baudRate) { (void)comPort, (void)baudRate; }
    virtual void ApplyModemDevice() {}
    virtual bool UseKey() { return false; }
    virtual QString IDKey() { return {}; }
    virtual QString IPAddress() { return {}; }
    virtual QString IPPort() { return QStringLiteral("51122"); }
    // Six two-digit hexadecimal numbers separated by dots.
    virtual bool IsDeviceIdText(const QString &text) { (void)text; return false; }
    // Local networks that the LAN search can probe.
    virtual int LocalAddressCount() { return 0; }
    // Searches the controller with that hardware ID on one local network,
    // running the event loop until the search ends; its address when found.
    virtual std::optional<QString> FindDeviceById(const QString &idKey, int localAddressIndex)
    {
        (void)idKey, (void)localAddressIndex;
        return std::nullopt;
    }
    virtual void SetNetworkTarget(const QString &address, const QString &port) { (void)address, (void)port; }

    // Shows the set-up form modally; true when the session was set up.
    virtual bool RunSetup() { return false; }
    // Closes the link and stops the server link program.
    virtual void Disconnect() {}
    // Frees every loaded device description (at the very end).
    virtual void FreeDescriptions() {}

    // --- session ------------------------------------------------------
    // Controller clock of the last good clock reply.
    virtual TDateTime ControllerTime() { return 0; }
    // A set-up session runs (the link is up and the clock is polled).
    virtual bool SessionActive() { return false; }
    // Starts the data-buffer read-out; true when nothing is left to read.
    virtual bool StartBufferRead() { return true; }
    // A read-out is still running (its end is reported to the automatic
    // closing dialog).
    virtual bool BufferReadPending() { return false; }
    // A device description of the department is loaded.
    virtual bool AfdExists(uint8_t dev0, uint8_t dev1) { (void)dev0, (void)dev1; return false; }
    // Option set of a described line (empty when not described).
    virtual cv::TTranslateOptions GetDataOptions(uint8_t dev0, uint8_t dev1, uint8_t page, uint8_t line)
    {
        (void)dev0, (void)dev1, (void)page, (void)line;
        return {};
    }
    // The link's graph-data slot; the reply comes back as UM_GRAPHDATAREPLY
    // to wnd.
    virtual void SetGraphData(const cv::CVTxString &request, cv::TTranslateOptions options, HWND wnd, uint16_t runId)
    {
        (void)request, (void)options, (void)wnd, (void)runId;
    }
    // The link's password slot; the set-up form handles the "pw" reply.
    virtual void SetPassword(const cv::CVTxString &request, cv::TTranslateOptions options, HWND wnd, uint16_t runId)
    {
        (void)request, (void)options, (void)wnd, (void)runId;
    }
    // The two accepted device passwords (empty when none was reported).
    virtual QString DevicePassword() { return {}; }
    virtual QString AltPassword() { return {}; }
    // The password prompt: false when cancelled; text holds the entry.
    virtual bool AskPassword(const QString &prompt, QString &text) { (void)prompt, (void)text; return false; }
    // The line-state lights of the link's port.
    virtual TLineStates LineStates() { return {}; }
};

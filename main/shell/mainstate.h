#pragma once
// The main window's shared state: folders, switches, the settings it holds,
// the department trees and the life-cycle flags. Other subsystems read and
// write it through TMainHost (mainhost.h).

#include "main/settings/tree.h"
#include "main/shell/cmdline.h"
#include "main/shell/profile.h"
#include "platform/winmsg.h"

#include <QString>
#include <cstdint>
#include <memory>

// The values of the settings files that the main window uses.
struct TShellMainSettings {
    uint8_t InstallerSettings = 0;
    QString UserName;
    uint8_t ComMode = 0;     // 0 serial, 1 modem, 2 TCP/IP, 3 server link
    int32_t BaudRate = 115200;
    uint16_t ComPort = 1;    // 0: no serial port
    QString BackupPath;
    int32_t DataBufferTimeIndex = 7;
    int32_t DataBufferStartTime = 0;
    uint8_t PCNumber = 1;
    int32_t InitDaySamples = 24;
    bool LoadSavedData = false;
    bool SkipStartDelay = false;
    bool SilentAlarm = false;
    bool BufferInfoTxt = true;
    bool NoDispDec = false;
    bool AutoCheckEnabled = false; // "Automatically Check for Updates" ticked
    int32_t LastAutoCheckDate = 0; // day number
};
struct TShellDiagSettings {
    bool Diagnose = false;  // menu item "Diagnose" visible
    bool IdStrings = true;  // menu item "ID-Strings" visible
};
struct TShellSettings {
    TShellDiagSettings Diag;
    TShellMainSettings Main;
};

// Texts of the about box that the main window fills.
struct TAboutTexts {
    QString BufferID = QStringLiteral("-");
    QString DLLversie = QStringLiteral("-");
    QString Gebruiker = QStringLiteral("-");
};

struct TMainShared {
    TMainFolders Folders;
    TSwitches Switches;
    TShellSettings Settings;
    TAboutTexts About;
    bool ShowInfo = false;

    // Department trees, roots of level -1, made at session start.
    std::unique_ptr<CTree> DeptTree;
    std::unique_ptr<CTree> RestoreTree;
    std::unique_ptr<CTree> PageDataTree;

    // Life cycle.
    bool OpenEnabled = false;      // a department window may be opened
    bool SessionStarted = false;   // normal session, windows of the last run restored
    bool CloseWithoutSave = false; // no port or device: the close only disconnects
    bool NoDesktopSave = false;    // close without asking and without recording windows
    bool AutoCloseDone = false;    // the automatic closing dialog ended by itself
    bool InCloseQuery = false;
    HWND AutoCloseDialog = 0;      // the automatic closing dialog while it is shown
    int UntitledCount = 0;
};

// Program-wide: the hidden factory mode, set once at session start.
inline bool FactoryMode = false;

// Version texts of the main window.
inline constexpr char16_t ProgramVersion[] = u"7.1.7";
inline constexpr char16_t BuildText[] = u"20180823.1";
inline constexpr char16_t YearRangeText[] = u"2004-2018";

#pragma once
// The main window's shared state: folders, switches, the settings it holds,
// the department trees and the life-cycle flags. Other subsystems read and
// write it through TMainHost (mainhost.h).

#include "main/settings/settings.h"
#include "main/settings/tree.h"
#include "main/shell/cmdline.h"
#include "main/shell/profile.h"
#include "platform/winmsg.h"

#include <QString>
#include <cstdint>
#include <memory>

// The settings the main window holds: both settings files, loaded once at
// session start and written once at exit.
using TShellSettings = TSettings;
using TShellMainSettings = TMainSettings;

// Texts of the about box that the main window fills.
struct TAboutTexts {
    QString BufferID = QStringLiteral("-");
    QString DLLversie = QStringLiteral("-");
    QString Gebruiker = QStringLiteral("-");
    QString Versie = QStringLiteral("-"); // controller type, from the set-up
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
    // The settings files were read into the fields; only then are they
    // written at exit (a run that ended before would write defaults).
    bool SettingsLoaded = false;
    HWND AutoCloseDialog = 0;      // the automatic closing dialog while it is shown
    int UntitledCount = 0;
};

// Program-wide: the hidden factory mode, set once at session start.
inline bool FactoryMode = false;

// Version texts of the main window.
inline constexpr char16_t ProgramVersion[] = u"7.1.7";
inline constexpr char16_t BuildText[] = u"20180823.1";
inline constexpr char16_t YearRangeText[] = u"2004-2018";

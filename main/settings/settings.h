#pragma once
// The two settings files "Corvalin.ini": the profile settings file in the
// profile folder and the system settings file in the settings folder. Both are
// read once when the session starts and rewritten whole at exit. Each value is
// held here in the struct of the form that uses it; fields whose default is
// "what the form holds" keep whatever the caller put there before the load.

#include "main/settings/sidefiles.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

class QByteArray;
namespace cv {
class IniFile;
}

// A font of a default layout. The character set is not stored.
struct TFontSetting {
    QString Name;
    int32_t Color = 0; // the colour value as files written on Windows hold it; system colours are negative
    int32_t Size = 8;
    bool Bold = false;
    bool Italic = false;
    bool UnderLine = false;
    bool StrikeOut = false;
    int32_t Pitch = 0; // 0 default, 1 variable, 2 fixed
    bool operator==(const TFontSetting &) const = default;
};

// Default layout of new terminal windows ("Make Default").
struct TDtDefault {
    TFontSetting ListFont;
    TFontSetting TreeFont;
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t WidthCode = 0;
    int32_t WidthData = 0;
    int32_t WidthText = 0;
    int32_t WidthTree = 0;
    bool ShowDirView = false;
    bool ShowBlankLines = false;
    bool operator==(const TDtDefault &) const = default;
};

// Size that new graph windows take.
struct TGrDefault {
    int32_t Width = 0;
    int32_t Height = 0;
    bool operator==(const TGrDefault &) const = default;
};

// Window state (0 normal, 1 minimised, 2 maximised) and bounds in pixels.
struct TWindowBounds {
    int32_t State = 0;
    int32_t Top = 0;
    int32_t Left = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    bool operator==(const TWindowBounds &) const = default;
};

// Values kept by the settings module itself from the load to the save.
struct TDiagSettings {
    bool Tracing = false;   // the link's trace file
    bool Logging = false;   // the link's log file
    bool Diagnose = false;  // menu item "Diagnose" visible
    bool IdStrings = true;  // menu item "ID-Strings" visible
    bool operator==(const TDiagSettings &) const = default;
};

// Fields of the main window.
struct TMainSettings {
    uint8_t InstallerSettings = 0; // 0 no, 1 Windows style, 2 DOS style
    QString UserName;
    uint8_t ComMode = 0;           // 0 serial, 1 modem, 2 TCP/IP, 3 server link
    int32_t BaudRate = 115200;
    uint16_t ComPort = 1;          // 0: no serial port
    QString ComPortDevice;         // device path of the serial port ComPort names
    QString LanguageCode[3];       // at most 255 characters each; the first defaults to LoadStr(49799)
    QString BackupPath;
    QString LastUpdate = QStringLiteral("-");
    int32_t DataBufferTimeIndex = 7;
    int32_t DataBufferStartTime = 0;
    uint8_t PCNumber = 1;          // 1..100
    int32_t InitDaySamples = 24;
    bool TerminalWindow = false;
    uint16_t ResponseSecs = 5;
    bool VarTextLeft = false;
    bool LoadSavedData = false;    // read only with the switch "-O", always written
    bool SynchronConfig = true;
    bool SkipStartDelay = false;
    bool SilentAlarm = false;
    bool BufferInfoTxt = true;
    bool NoDispDec = false;
    TWindowBounds Window;          // the main window; defaults are its current state and bounds
    // System settings file.
    bool AutoCheckEnabled = false; // check mark of "Automatically Check for Updates"
    int32_t LastAutoCheckDate = 0; // day number
    bool operator==(const TMainSettings &) const = default;
};

// Fields of the session set-up form, its link and its modem.
struct TSetupSettings {
    QString PhoneNumber;           // default: the form's current value
    uint16_t MaxAttempts = 0;      // modem dialling attempts; default: the modem's current value
    uint16_t RetryWait = 0;        // seconds between attempts; default: the modem's current value
    QString ModemDevice;           // system settings file
    QString AltPassword;           // system settings file: second accepted device password (empty: none)
    bool HasModemConfig = false;   // "Modem.set"
    TModemConfig ModemConfig;      // "Modem.set"
    QString LocalIP;               // default: the link's current local address
    QString IPAddress;             // default: the link's current local address
    QString IPPort = QStringLiteral("51122");
    bool UseKey = false;
    QString IDKey;
    QString ServerDeviceID;
    QString ServerUserName;
    QString ServerPassword;        // in clear in memory only
    // The stored form of a password this user's key cannot open (key lost,
    // profile of another account): written back as it is while
    // ServerPassword stays empty, so a save never erases it.
    QString ServerPasswordStored;
    int32_t HoldTime = 5;          // seconds
    bool operator==(const TSetupSettings &) const = default;
};

// Fields of the print settings form (automatic output and e-mail).
struct TPrintSetSettings {
    bool PrintBackground = false;
    int32_t ScheduleStart = 0;     // minute of the day
    int32_t PrintsPerDay = 0;
    bool AutoPrintEnabled = false;
    bool AutoEmailEnabled = false;
    bool AutoExportEnabled = false;
    QString SenderAddress;
    QString HostServer;
    int32_t PortIndex = 0;         // 0 port 25, 1 port 587, 2 port 465
    int32_t SecurityIndex = 0;     // 0 none, 1 STARTTLS, 2 SSL/TLS
    int32_t AuthMethodIndex = 0;   // 0 none, 1 password
    QString MailUserName;
    QString MailPassword;          // in clear in memory only
    QString MailPasswordStored;    // as ServerPasswordStored
    bool operator==(const TPrintSetSettings &) const = default;
};

// The selected printer and the stored members of its device mode.
struct TPrinterSettings {
    int32_t PrinterIndex = -1;     // -1: the default printer; the save writes [PRINTER] only from 0 on (or for a PDF file)
    int32_t dmFields = 0;          // field mask; the save keeps only the bits of the members below
    int16_t dmOrientation = 0;
    int16_t dmPaperSize = 0;
    int16_t dmPaperLength = 0;
    int16_t dmPaperWidth = 0;
    int16_t dmDefaultSource = 0;
    int16_t dmPrintQuality = 0;
    int16_t dmColor = 0;
    // Added keys: the printer by its queue name (an index alone names another
    // printer once one is added or removed) and the choice of a PDF file.
    QString PrinterName;
    bool PrintToFile = false;
    bool operator==(const TPrinterSettings &) const = default;
};

struct TSettings {
    TDiagSettings Diag;
    TMainSettings Main;
    TSetupSettings Setup;
    TPrintSetSettings PrintSet;
    TWindowBounds PrintManager;    // State, Top and Left of the print queue window
    TPrinterSettings Printer;
    std::optional<TDtDefault> TermDefault;
    std::optional<TGrDefault> GraphDefault;
    // What the load found, not stored: a file that exists but cannot be
    // read (too large, no access, a read error) is left as it is by the save.
    bool ProfileUnreadable = false;
    bool SystemUnreadable = false;
    bool operator==(const TSettings &) const = default;
};

// What the load needs beyond the files.
struct TSettingsContext {
    QString UserFolder;            // profile folder, ending in "/"
    QString SettingsFolder;        // folder of the system settings file and "Modem.set", ending in "/"
    bool SwitchO = false;          // "-O": [APPLICATION] LoadSavedData is read
    TFontSetting NewFont;          // what a new font holds: the defaults of the font keys
};

// Bits of the device mode's field mask that belong to the stored members.
constexpr int32_t StoredDeviceModeFields = 0xE0F;

QString ProfileSettingsFileName(const QString &userFolder);
QString SystemSettingsFileName(const QString &settingsFolder);

// Reads every key into s; keys that are missing or no number keep the
// default (the value s holds for the "current value" keys). Passwords are
// taken from their stored form.
void ReadSettings(const cv::IniFile &profile, const cv::IniFile &system, const TSettingsContext &ctx, TSettings &s);
// Builds both files whole, in the order the keys are written.
// A password that cannot be protected is left out and said in *problems.
void WriteSettings(const TSettings &s, cv::IniFile &profile, cv::IniFile &system, QStringList *problems = nullptr);

// Both files and "Modem.set", read at session start. Problems of "Modem.set"
// are shown ("Error in Modem-File.") and the load goes on; a settings file
// that exists but cannot be read gives the defaults, is told once, and is
// marked so that the save leaves it as it is.
void LoadSettings(const TSettingsContext &ctx, TSettings &s);
// Rewrites "Modem.set" and both files, each replaced atomically; a settings
// file the load could not read is not written. A failure is shown once and
// the save goes on with the other files. False when anything could not be
// written.
bool SaveSettings(const TSettingsContext &ctx, const TSettings &s);

// The stored form of a password: protected for the current user, with a
// marker; values in the older scrambled form are still read.
// Empty for an empty password; a null text (reason in *error) when it cannot
// be protected.
QString EncodeStoredPassword(const QString &password, QString *error = nullptr);
QString DecodeStoredPassword(const QString &stored);
// The stored form to keep for a value whose protection this user's key
// cannot open (empty for any other value).
QString UnopenedStoredPassword(const QString &stored);

// The one default layout object of each kind, owned here. Set... takes the
// object (null frees it); the settings load creates them from the files and
// the save writes and frees them.
TDtDefault *GetTermDefault();
void SetTermDefault(TDtDefault *def);
TGrDefault *GetGraphDefault();
void SetGraphDefault(TGrDefault *def);

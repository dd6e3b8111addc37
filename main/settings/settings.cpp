/*
 * Moves the program's settings between a TSettings struct and two ini files, one in the user's
 * profile folder and one in the shared settings folder. LoadSettings reads both through
 * ReadSettings, records which could not be read, then reads the modem file and hands the default
 * window layouts to two module-level owners. SaveSettings goes the other way: it collects the
 * layouts from those owners, has WriteSettings fill two in-memory ini objects and replaces the
 * files. The unreadable marks set by the load must reach the save inside the same struct, because
 * they decide which file is left alone. Passwords pass through the encode and decode functions at
 * the end.
 */
#include "main/settings/settings.h"

#include "platform/folders.h"
#include "platform/inifile.h"
#include "platform/msgservice.h"
#include "platform/resstrings.h"
#include "platform/secrets.h"
#include "utils/shortstring.h"

#include <QStringList>
#include <limits>
#include <memory>

namespace {

// The numbers must agree with the LoadStr calls below: 49799 supplies the fallback for the first
// language code, 49876 the text shown when the modem file fails to load or save.
const cv::StringTableRegistrar kStrings{
    {49799, u"GB"},
    {49875, u"Error in Desktop-File."},
    {49876, u"Error in Modem-File."},
};

// These two own the default layouts between load and save; null means that no default was chosen.
// SaveSettings reads them from here and not from the struct it is given.
std::unique_ptr<TDtDefault> g_termDefault;
std::unique_ptr<TGrDefault> g_graphDefault;

// The files' short strings hold at most 255 characters.
QString shortText(const QString &s)
{
    // The cut is applied on reading and again on writing, so a longer text set during the session
    // is shortened too. Shorter texts come back whole.
    return s.left(255);
}

// Brings an int into the range of a narrower type by saturating instead of wrapping. For uint16_t,
// 70000 gives 65535 and -5 gives 0, where a plain cast would give 4464 and 65531.
template <typename T> T clampTo(int v)
{
    // The limit is widened to 64 bits so that the comparison is signed and exact for whatever
    // integer type T is; against an unsigned 32-bit limit a negative v would otherwise convert to
    // a large positive number.
    if (v < int64_t(std::numeric_limits<T>::min()))
        return std::numeric_limits<T>::min();
    if (v > int64_t(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    return static_cast<T>(v);
}

// Thin typed access to one ini file, taking section and key as UTF-16 literals. It keeps a
// reference, so the ini object must outlive it.
class Reader {
public:
    Reader(const cv::IniFile &ini) : ini_(ini) {}
    bool b(const char16_t *sec, const char16_t *key, bool def) const
    {
        return ini_.ReadBool(QString::fromUtf16(sec), QString::fromUtf16(key), def);
    }
    int i(const char16_t *sec, const char16_t *key, int def) const
    {
        return ini_.ReadInteger(QString::fromUtf16(sec), QString::fromUtf16(key), def);
    }
    // Reads as a full int first and narrows afterwards, so an out-of-range number in a hand-edited
    // file ends at the nearest limit of T instead of turning into an unrelated value.
    template <typename T> T n(const char16_t *sec, const char16_t *key, T def) const
    {
        return clampTo<T>(i(sec, key, def));
    }
    QString s(const char16_t *sec, const char16_t *key, const QString &def) const
    {
        return ini_.ReadString(QString::fromUtf16(sec), QString::fromUtf16(key), def);
    }

private:
    const cv::IniFile &ini_;
};

// Counterpart of Reader, also holding just a reference. It changes the ini object in memory;
// putting the result on disk is left to SaveSettings.
class Writer {
public:
    Writer(cv::IniFile &ini) : ini_(ini) {}
    void b(const char16_t *sec, const char16_t *key, bool v)
    {
        ini_.WriteBool(QString::fromUtf16(sec), QString::fromUtf16(key), v);
    }
    void i(const char16_t *sec, const char16_t *key, int v)
    {
        ini_.WriteInteger(QString::fromUtf16(sec), QString::fromUtf16(key), v);
    }
    // A line break would make the ini class refuse the key, and the value
    // would be lost; it is written as a blank instead.
    void s(const char16_t *sec, const char16_t *key, const QString &v)
    {
        QString t = v;
        // Both characters are replaced one by one, so a Windows line end becomes two blanks and
        // the text keeps its length.
        t.replace(QLatin1Char('\r'), QLatin1Char(' '));
        t.replace(QLatin1Char('\n'), QLatin1Char(' '));
        ini_.WriteString(QString::fromUtf16(sec), QString::fromUtf16(key), t);
    }

private:
    cv::IniFile &ini_;
};

// Name, colour, size and pitch fall back to def, while the four style flags fall back to false
// whatever def holds. Every field of f is overwritten, so nothing of its earlier content remains.
void readFont(const Reader &r, const char16_t *sec, const TFontSetting &def, TFontSetting &f)
{
    f.Name = r.s(sec, u"Name", def.Name);
    f.Color = r.i(sec, u"Color", def.Color);
    f.Size = r.i(sec, u"Size", def.Size);
    f.Bold = r.b(sec, u"StyleBold", false);
    f.Italic = r.b(sec, u"StyleItalic", false);
    f.UnderLine = r.b(sec, u"StyleUnderLine", false);
    f.StrikeOut = r.b(sec, u"StyleStrikeOut", false);
    f.Pitch = r.i(sec, u"Pitch", def.Pitch);
}

// Uses the same key names as readFont; a key renamed in one of the two must be renamed in the
// other, or the value silently returns to its default at the next load.
void writeFont(Writer &w, const char16_t *sec, const TFontSetting &f)
{
    w.s(sec, u"Name", f.Name);
    w.i(sec, u"Color", f.Color);
    w.i(sec, u"Size", f.Size);
    w.b(sec, u"StyleBold", f.Bold);
    w.b(sec, u"StyleItalic", f.Italic);
    w.b(sec, u"StyleUnderLine", f.UnderLine);
    w.b(sec, u"StyleStrikeOut", f.StrikeOut);
    w.i(sec, u"Pitch", f.Pitch);
}

} // namespace

// Load and save both take the path from here, so they address the same file. Its name equals that
// of the system file; the folder alone tells the two apart.
QString ProfileSettingsFileName(const QString &userFolder)
{
    return cv::FindFileNoCase(userFolder, QStringLiteral("Corvalin.ini"));
}

QString SystemSettingsFileName(const QString &settingsFolder)
{
    return cv::FindFileNoCase(settingsFolder, QStringLiteral("Corvalin.ini"));
}

// Fills s key by key without touching the disk. Several fields use their present value in s as the
// default, so the caller must set those (phone number, dial attempts, addresses, window bounds)
// before the call. The two unreadable marks are not set here but in LoadSettings.
void ReadSettings(const cv::IniFile &profile, const cv::IniFile &system, const TSettingsContext &ctx, TSettings &s)
{
    // Below, p stands for the profile file and y for the system file. WriteSettings uses the same
    // letters, and a key has to go through the same one in both functions to be found again.
    const Reader p(profile);
    const Reader y(system);

    TDiagSettings &d = s.Diag;
    d.Tracing = p.b(u"USER_SETTINGS", u"Tracing", false);
    d.Logging = p.b(u"USER_SETTINGS", u"Logging", false);
    d.Diagnose = p.b(u"USER_SETTINGS", u"Diagnose", false);
    d.IdStrings = p.b(u"USER_SETTINGS", u"Idstrings", true);

    TMainSettings &m = s.Main;
    m.InstallerSettings = p.n<uint8_t>(u"USER_SETTINGS", u"CVC_InstallerSettings", 0);
    m.AutoCheckEnabled = y.b(u"AUTO_UPDATE", u"AutoCheckEnabled", false);
    m.LastAutoCheckDate = y.i(u"AUTO_UPDATE", u"LastAutoCheckDate", 0);
    m.UserName = p.s(u"SYSTEM", u"UserName", QString());
    m.ComMode = p.n<uint8_t>(u"SYSTEM", u"ComMode", 0);
    m.ComPort = p.n<uint16_t>(u"SYSTEM", u"Port", 1);
    m.ComPortDevice = p.s(u"SYSTEM", u"PortDevice", QString());
    m.BaudRate = p.i(u"SYSTEM", u"BaudRate", 115200);
    m.BackupPath = p.s(u"SYSTEM", u"BackupPath", QString());
    m.LastUpdate = shortText(p.s(u"FTP", u"LastUpdate", QStringLiteral("-")));
    // A missing first language takes the text from the string table; the second and third stay
    // empty, so a fresh profile starts with one language.
    m.LanguageCode[0] = shortText(p.s(u"SYSTEM", u"Language", cv::LoadStr(49799)));
    m.LanguageCode[1] = shortText(p.s(u"SYSTEM", u"Language1", QString()));
    m.LanguageCode[2] = shortText(p.s(u"SYSTEM", u"Language2", QString()));

    m.DataBufferTimeIndex = p.i(u"DATABUFFER", u"TimeIndex", 7);
    m.DataBufferStartTime = p.i(u"DATABUFFER", u"StartTime", 0);
    m.InitDaySamples = p.i(u"DATABUFFER", u"InitDaySamples", 24);
    // Bounded before it is narrowed: 300 becomes 100 and 0 becomes 1. Narrowing first would turn
    // 300 into 44, which would then pass as a valid number.
    m.PCNumber = static_cast<uint8_t>(qBound(1, p.i(u"DATABUFFER", u"PCnumber", 1), 100));

    TSetupSettings &u = s.Setup;
    m.TerminalWindow = p.b(u"MODEM", u"TerminalWindow", false);
    // The default is what the caller put into the field, so a missing key leaves the current value
    // standing. The same holds for the next two lines and for the two addresses below.
    u.PhoneNumber = p.s(u"MODEM", u"PhoneNumber", u.PhoneNumber);
    u.MaxAttempts = p.n<uint16_t>(u"MODEM", u"MaxAttempts", u.MaxAttempts);
    u.RetryWait = p.n<uint16_t>(u"MODEM", u"RetryWait", u.RetryWait);
    // The modem device and the alternative password come from the system file, unlike their
    // neighbours, and are written back there.
    u.ModemDevice = y.s(u"MODEM", u"Device", QString());
    u.AltPassword = y.s(u"SYSTEM", u"AltPassword", QString());
    m.ResponseSecs = p.n<uint16_t>(u"MODEM", u"ResponseSecs", 5);

    u.LocalIP = p.s(u"TCP/IP", u"Local-IP", u.LocalIP);
    u.IPAddress = p.s(u"TCP/IP", u"IP-Address", u.IPAddress);
    u.IPPort = p.s(u"TCP/IP", u"IP-Port", QStringLiteral("51122"));
    u.UseKey = p.b(u"TCP/IP", u"Use-Key", false);
    u.IDKey = p.s(u"TCP/IP", u"ID-Key", QString());

    u.ServerDeviceID = p.s(u"CVSERVER", u"Devide-ID", QString());
    u.ServerUserName = p.s(u"CVSERVER", u"Username", QString());
    const QString serverStored = p.s(u"CVSERVER", u"Password", QString());
    // At most one of the two password fields ends up filled. A value that opens goes to
    // ServerPassword and leaves the stored copy empty; a protected value that does not open leaves
    // ServerPassword empty and is kept in ServerPasswordStored, from where WriteSettings puts it
    // back.
    u.ServerPassword = DecodeStoredPassword(serverStored);
    u.ServerPasswordStored = UnopenedStoredPassword(serverStored);
    u.HoldTime = p.i(u"CVSERVER", u"Holdtime", 5);

    TPrintSetSettings &ps = s.PrintSet;
    ps.ScheduleStart = p.i(u"USERPRINT", u"Time", 0);
    ps.PrintsPerDay = p.i(u"USERPRINT", u"Count", 0);
    ps.PrintBackground = p.b(u"USERPRINT", u"PrintBack", false);
    ps.AutoPrintEnabled = p.b(u"USERPRINT", u"Auto-Print", false);
    ps.AutoEmailEnabled = p.b(u"USERPRINT", u"Auto-Email", false);
    ps.AutoExportEnabled = p.b(u"USERPRINT", u"Auto-Export", false);
    ps.SenderAddress = p.s(u"USERPRINT", u"Sender-Address", QString());
    ps.HostServer = p.s(u"USERPRINT", u"Host-Server", QString());
    ps.PortIndex = p.i(u"USERPRINT", u"Port-Index", 0);
    ps.SecurityIndex = p.i(u"USERPRINT", u"Security-Index", 0);
    ps.AuthMethodIndex = p.i(u"USERPRINT", u"AuthMethod-Index", 0);
    ps.MailUserName = p.s(u"USERPRINT", u"Username", QString());
    const QString mailStored = p.s(u"USERPRINT", u"Password", QString());
    // Same pairing as for the server password: either the clear text or the unopened stored form,
    // for the save to choose between.
    ps.MailPassword = DecodeStoredPassword(mailStored);
    ps.MailPasswordStored = UnopenedStoredPassword(mailStored);
    m.VarTextLeft = p.b(u"USERPRINT", u"VarTextLeft", false);

    // Without the switch the key is not looked at and the field keeps what the caller had in it.
    if (ctx.SwitchO)
        m.LoadSavedData = p.b(u"APPLICATION", u"LoadSavedData", false);
    m.SynchronConfig = p.b(u"APPLICATION", u"SynchronConfig", true);
    m.SkipStartDelay = p.b(u"APPLICATION", u"SkipStartDelay", false);
    m.SilentAlarm = p.b(u"APPLICATION", u"SilentAlarm", false);
    m.BufferInfoTxt = p.b(u"APPLICATION", u"BufferInfoTxt", true);
    m.NoDispDec = p.b(u"APPLICATION", u"NoDispDec", false);
    // The window's present state and bounds serve as defaults, so a first start without these keys
    // leaves the window where it is.
    m.Window.State = p.i(u"APPLICATION", u"State", m.Window.State);
    m.Window.Top = p.i(u"APPLICATION", u"Top", m.Window.Top);
    m.Window.Left = p.i(u"APPLICATION", u"Left", m.Window.Left);
    m.Window.Width = p.i(u"APPLICATION", u"Width", m.Window.Width);
    m.Window.Height = p.i(u"APPLICATION", u"Height", m.Window.Height);

    s.PrintManager.State = p.i(u"PRINTMAN", u"State", s.PrintManager.State);
    s.PrintManager.Top = p.i(u"PRINTMAN", u"Top", s.PrintManager.Top);
    s.PrintManager.Left = p.i(u"PRINTMAN", u"Left", s.PrintManager.Left);

    // Cleared first, so that a layout already in s does not survive when the file says none is
    // assigned.
    s.TermDefault.reset();
    // The flag decides alone: with it false or missing, the sizes and fonts in these sections are
    // ignored even if present.
    if (p.b(u"TERMFONT", u"Assigned", false)) {
        TDtDefault t;
        // The list font shares its section with the layout's sizes, the tree font has a section of
        // its own. New keys in the shared section must not reuse a font key name such as Size or
        // Name.
        readFont(p, u"TERMFONT", ctx.NewFont, t.ListFont);
        readFont(p, u"TERMDEPFONT", ctx.NewFont, t.TreeFont);
        t.Width = p.i(u"TERMFONT", u"Width", 717);
        t.Height = p.i(u"TERMFONT", u"Height", 453);
        t.WidthCode = p.i(u"TERMFONT", u"WidthCode", 250);
        t.WidthData = p.i(u"TERMFONT", u"WidthData", 100);
        t.WidthText = p.i(u"TERMFONT", u"WidthText", 100);
        t.WidthTree = p.i(u"TERMFONT", u"WidthTree", 249);
        t.ShowDirView = p.b(u"TERMOPTIONS", u"ShowDirView", true);
        t.ShowBlankLines = p.b(u"TERMOPTIONS", u"ShowBlankLines", false);
        s.TermDefault = t;
    }
    s.GraphDefault.reset();
    // The size of 30 by 30 applies when the flag is set but a size key is missing; without the
    // flag there is no default at all.
    if (p.b(u"GRAPHSET", u"Assigned", false))
        s.GraphDefault = TGrDefault{p.i(u"GRAPHSET", u"Width", 30), p.i(u"GRAPHSET", u"Height", 30)};

    TPrinterSettings &pr = s.Printer;
    // -1 is also what a file without this section gives, which is why WriteSettings can leave the
    // section out for the default printer.
    pr.PrinterIndex = p.i(u"PRINTER", u"PrinterIndex", -1);
    pr.dmFields = p.i(u"PRINTER", u"dmFields", 0);
    // The device mode members are 16 bits wide, so larger numbers saturate: 40000 in the file is
    // taken as 32767.
    pr.dmOrientation = p.n<int16_t>(u"PRINTER", u"dmOrientation", pr.dmOrientation);
    pr.dmPaperSize = p.n<int16_t>(u"PRINTER", u"dmPaperSize", pr.dmPaperSize);
    pr.dmPaperLength = p.n<int16_t>(u"PRINTER", u"dmPaperLength", pr.dmPaperLength);
    pr.dmPaperWidth = p.n<int16_t>(u"PRINTER", u"dmPaperWidth", pr.dmPaperWidth);
    pr.dmDefaultSource = p.n<int16_t>(u"PRINTER", u"dmDefaultSource", pr.dmDefaultSource);
    pr.dmPrintQuality = p.n<int16_t>(u"PRINTER", u"dmPrintQuality", pr.dmPrintQuality);
    pr.dmColor = p.n<int16_t>(u"PRINTER", u"dmColor", pr.dmColor);
    pr.PrinterName = p.s(u"PRINTER", u"PrinterName", QString());
    pr.PrintToFile = p.b(u"PRINTER", u"PrintToFile", false);
}

// Mirrors ReadSettings key by key. It adds to the ini objects it is given and clears nothing from
// them, so the caller passes empty ones when old keys are to vanish. The order of the calls sets
// the order of the keys, so moving a line changes the layout of the file.
void WriteSettings(const TSettings &s, cv::IniFile &profile, cv::IniFile &system, QStringList *problems)
{
    // A password that cannot be protected is not written at all rather than
    // written in clear.
    auto stored = [problems](const QString &password, const QString &unopened) {
        // Not opened here and not entered anew: kept as it stands.
        if (password.isEmpty() && !unopened.isEmpty())
            return unopened;
        QString err;
        const QString v = EncodeStoredPassword(password, &err);
        // Encoding gives a null text both for an empty password and for a failure, so the password
        // itself is tested to tell them apart. The list is optional; without it a failure goes
        // unreported.
        if (v.isNull() && !password.isEmpty() && problems)
            *problems << QStringLiteral("A password could not be protected: %1").arg(err);
        return v;
    };
    Writer p(profile);
    Writer y(system);
    const TDiagSettings &d = s.Diag;
    const TMainSettings &m = s.Main;
    const TSetupSettings &u = s.Setup;
    const TPrintSetSettings &ps = s.PrintSet;

    // The system file holds its [SYSTEM] section first, with no keys of ours.
    y.b(u"SYSTEM", u"x", false);
    // The key served just to bring the section into being ahead of [AUTO_UPDATE]. An alternative
    // password written further down joins this same section.
    system.DeleteKey(QStringLiteral("SYSTEM"), QStringLiteral("x"));

    p.b(u"USER_SETTINGS", u"Tracing", d.Tracing);
    p.b(u"USER_SETTINGS", u"Logging", d.Logging);
    p.b(u"USER_SETTINGS", u"Diagnose", d.Diagnose);
    p.b(u"USER_SETTINGS", u"IdStrings", d.IdStrings);
    p.i(u"USER_SETTINGS", u"CVC_InstallerSettings", m.InstallerSettings);
    y.b(u"AUTO_UPDATE", u"AutoCheckEnabled", m.AutoCheckEnabled);
    y.i(u"AUTO_UPDATE", u"LastAutoCheckDate", m.LastAutoCheckDate);
    p.s(u"SYSTEM", u"UserName", m.UserName);
    p.i(u"SYSTEM", u"ComMode", m.ComMode);
    p.i(u"SYSTEM", u"Baudrate", m.BaudRate);
    p.i(u"SYSTEM", u"Port", m.ComPort);
    p.s(u"SYSTEM", u"PortDevice", m.ComPortDevice);
    // Shortened once more, since the codes may have been changed in memory after the load.
    p.s(u"SYSTEM", u"Language", shortText(m.LanguageCode[0]));
    p.s(u"SYSTEM", u"Language1", shortText(m.LanguageCode[1]));
    p.s(u"SYSTEM", u"Language2", shortText(m.LanguageCode[2]));
    p.s(u"SYSTEM", u"BackupPath", m.BackupPath);
    p.s(u"FTP", u"LastUpdate", shortText(m.LastUpdate));
    p.i(u"DATABUFFER", u"TimeIndex", m.DataBufferTimeIndex);
    p.i(u"DATABUFFER", u"StartTime", m.DataBufferStartTime);
    p.i(u"DATABUFFER", u"PCnumber", m.PCNumber);
    p.i(u"DATABUFFER", u"InitDaySamples", m.InitDaySamples);
    p.b(u"MODEM", u"TerminalWindow", m.TerminalWindow);
    p.s(u"MODEM", u"PhoneNumber", u.PhoneNumber);
    p.i(u"MODEM", u"MaxAttempts", u.MaxAttempts);
    p.i(u"MODEM", u"RetryWait", u.RetryWait);
    y.s(u"MODEM", u"Device", u.ModemDevice);
    // Kept only where an administrator set it, so the system file stays as it was otherwise.
    if (!u.AltPassword.isEmpty())
        y.s(u"SYSTEM", u"AltPassword", u.AltPassword);
    p.i(u"MODEM", u"ResponseSecs", m.ResponseSecs);
    p.s(u"TCP/IP", u"Local-IP", u.LocalIP);
    p.s(u"TCP/IP", u"IP-Address", u.IPAddress);
    p.s(u"TCP/IP", u"IP-Port", u.IPPort);
    p.b(u"TCP/IP", u"Use-Key", u.UseKey);
    p.s(u"TCP/IP", u"ID-Key", u.IDKey);
    p.s(u"CVSERVER", u"Devide-ID", u.ServerDeviceID);
    p.s(u"CVSERVER", u"Username", u.ServerUserName);
    // A newly entered password wins over the unopened stored form. One read in the older scrambled
    // form is written here in the protected form, so a save moves old files over.
    p.s(u"CVSERVER", u"Password", stored(u.ServerPassword, u.ServerPasswordStored));
    p.i(u"CVSERVER", u"Holdtime", u.HoldTime);
    p.b(u"USERPRINT", u"PrintBack", ps.PrintBackground);
    p.i(u"USERPRINT", u"Time", ps.ScheduleStart);
    p.i(u"USERPRINT", u"Count", ps.PrintsPerDay);
    p.b(u"USERPRINT", u"VarTextLeft", m.VarTextLeft);
    p.b(u"USERPRINT", u"Auto-Print", ps.AutoPrintEnabled);
    p.b(u"USERPRINT", u"Auto-Email", ps.AutoEmailEnabled);
    p.b(u"USERPRINT", u"Auto-Export", ps.AutoExportEnabled);
    p.s(u"USERPRINT", u"Sender-Address", ps.SenderAddress);
    p.s(u"USERPRINT", u"Host-Server", ps.HostServer);
    p.i(u"USERPRINT", u"Port-Index", ps.PortIndex);
    p.i(u"USERPRINT", u"Security-Index", ps.SecurityIndex);
    p.i(u"USERPRINT", u"AuthMethod-Index", ps.AuthMethodIndex);
    p.s(u"USERPRINT", u"Username", ps.MailUserName);
    // Follows the same rule as the server password: the entered text is encoded, otherwise an
    // unopened stored form is carried over.
    p.s(u"USERPRINT", u"Password", stored(ps.MailPassword, ps.MailPasswordStored));
    p.b(u"APPLICATION", u"LoadSavedData", m.LoadSavedData);
    p.b(u"APPLICATION", u"SynchronConfig", m.SynchronConfig);
    p.b(u"APPLICATION", u"SkipStartDelay", m.SkipStartDelay);
    p.b(u"APPLICATION", u"SilentAlarm", m.SilentAlarm);
    p.b(u"APPLICATION", u"BufferInfoTxt", m.BufferInfoTxt);
    p.b(u"APPLICATION", u"NoDispDec", m.NoDispDec);
    p.i(u"APPLICATION", u"State", m.Window.State);
    p.i(u"APPLICATION", u"Width", m.Window.Width);
    p.i(u"APPLICATION", u"Height", m.Window.Height);
    p.i(u"APPLICATION", u"Top", m.Window.Top);
    p.i(u"APPLICATION", u"Left", m.Window.Left);
    p.i(u"PRINTMAN", u"State", s.PrintManager.State);
    p.i(u"PRINTMAN", u"Top", s.PrintManager.Top);
    p.i(u"PRINTMAN", u"Left", s.PrintManager.Left);

    // The flag is written in both branches. Without a layout just the flag goes out as false, and
    // the next load then skips the remaining layout keys.
    if (const auto &t = s.TermDefault) {
        p.b(u"TERMFONT", u"Assigned", true);
        writeFont(p, u"TERMFONT", t->ListFont);
        writeFont(p, u"TERMDEPFONT", t->TreeFont);
        p.i(u"TERMFONT", u"Width", t->Width);
        p.i(u"TERMFONT", u"Height", t->Height);
        p.i(u"TERMFONT", u"WidthCode", t->WidthCode);
        p.i(u"TERMFONT", u"WidthData", t->WidthData);
        p.i(u"TERMFONT", u"WidthText", t->WidthText);
        p.i(u"TERMFONT", u"WidthTree", t->WidthTree);
        p.b(u"TERMOPTIONS", u"ShowDirView", t->ShowDirView);
        p.b(u"TERMOPTIONS", u"ShowBlankLines", t->ShowBlankLines);
    } else {
        p.b(u"TERMFONT", u"Assigned", false);
    }
    if (const auto &g = s.GraphDefault) {
        p.b(u"GRAPHSET", u"Assigned", true);
        p.i(u"GRAPHSET", u"Width", g->Width);
        p.i(u"GRAPHSET", u"Height", g->Height);
    } else {
        p.b(u"GRAPHSET", u"Assigned", false);
    }

    const TPrinterSettings &pr = s.Printer;
    // With no printer chosen and no output to a file the whole section is left out. Choosing a
    // file is enough to write it, even though the index is then possibly -1.
    if (pr.PrinterIndex >= 0 || pr.PrintToFile) {
        p.i(u"PRINTER", u"PrinterIndex", pr.PrinterIndex);
        // Drops the bits of device mode members that are not stored, so the mask never announces a
        // value the file lacks. For example, 0x1F0F is written as 0xE0F.
        p.i(u"PRINTER", u"dmFields", pr.dmFields & StoredDeviceModeFields);
        p.i(u"PRINTER", u"dmOrientation", pr.dmOrientation);
        p.i(u"PRINTER", u"dmPaperSize", pr.dmPaperSize);
        p.i(u"PRINTER", u"dmPaperLength", pr.dmPaperLength);
        p.i(u"PRINTER", u"dmPaperWidth", pr.dmPaperWidth);
        p.i(u"PRINTER", u"dmDefaultSource", pr.dmDefaultSource);
        p.i(u"PRINTER", u"dmPrintQuality", pr.dmPrintQuality);
        p.i(u"PRINTER", u"dmColor", pr.dmColor);
        p.s(u"PRINTER", u"PrinterName", pr.PrinterName);
        p.b(u"PRINTER", u"PrintToFile", pr.PrintToFile);
    }
}

// Call it once the caller has filled s with the current form values, since missing keys keep them.
// No failure ends the load: each is logged and shown, and the session goes on with what could be
// read.
void LoadSettings(const TSettingsContext &ctx, TSettings &s)
{
    const cv::IniFile profile(ProfileSettingsFileName(ctx.UserFolder));
    const cv::IniFile system(SystemSettingsFileName(ctx.SettingsFolder));
    // Runs even when a file could not be read; its keys then count as missing and the defaults
    // apply.
    ReadSettings(profile, system, ctx, s);
    // A file that is there but cannot be read holds settings all the same:
    // the user hears of it once, and the save leaves it for them to mend.
    s.ProfileUnreadable = !profile.ok();
    s.SystemUnreadable = !system.ok();
    QStringList unreadable;
    // Both files are checked before anything is shown, so two unreadable files give one message
    // instead of two.
    for (const cv::IniFile *f : {&profile, &system})
        if (!f->ok())
            unreadable << f->errorString();
    if (!unreadable.isEmpty()) {
        qWarning("%s", qUtf8Printable(unreadable.join(QLatin1Char('\n'))));
        cv::ShowMessage(cv::MsgKind::Error,
                        QStringLiteral("These settings cannot be read:\n%1\nThis run uses the default settings; "
                                       "the file is left as it is and is not written at the end of the run.")
                            .arg(unreadable.join(QLatin1Char('\n'))));
    }

    QString err;
    const QString modem = ModemFileName(ctx.SettingsFolder);
    // Nothing but the error result is reported. The log receives the detailed reason, the user the
    // general text from the string table.
    if (ReadModemFile(modem, s.Setup.HasModemConfig, s.Setup.ModemConfig, &err) == SideFileRead::Error) {
        qWarning("%s", qUtf8Printable(err));
        cv::ShowMessage(cv::MsgKind::Error, cv::LoadStr(49876));
    }

    // The setter takes ownership of the new copy, and null clears a layout left from before. The
    // copies in s are dropped below, so the module-level objects are the single place that holds
    // the layouts during the session.
    SetTermDefault(s.TermDefault ? new TDtDefault(*s.TermDefault) : nullptr);
    SetGraphDefault(s.GraphDefault ? new TGrDefault(*s.GraphDefault) : nullptr);
    s.TermDefault.reset();
    s.GraphDefault.reset();
}

// Meant for the end of the session, as it frees the default layouts: a second call with no new
// layout set would write both as not assigned. It returns false if a file could not be written or
// a password not protected.
bool SaveSettings(const TSettingsContext &ctx, const TSettings &given)
{
    // Works on a copy because the caller's struct is const and its layout fields may be out of
    // date; they are emptied and filled from the module-level objects.
    TSettings s = given;
    s.TermDefault.reset();
    s.GraphDefault.reset();
    if (const TDtDefault *t = GetTermDefault())
        s.TermDefault = *t;
    if (const TGrDefault *g = GetGraphDefault())
        s.GraphDefault = *g;
    // Has to come after the copies above, because it destroys the objects they are taken from.
    // Pointers obtained earlier from the two getters are invalid from here on.
    SetTermDefault(nullptr);
    SetGraphDefault(nullptr);

    // Built whole in memory from nothing, so keys of an older file do not
    // survive, then each file is replaced in one step.
    QStringList problems;
    cv::IniFile profile{QString()};
    cv::IniFile system{QString()};
    WriteSettings(s, profile, system, &problems);

    bool ok = true;
    QString err;
    const QString modem = ModemFileName(ctx.SettingsFolder);
    // The modem file is independent of the two ini files, so its failure gets its own message at
    // once and they are still written.
    if (!WriteModemFile(modem, s.Setup.HasModemConfig, s.Setup.ModemConfig, &err)) {
        qWarning("%s", qUtf8Printable(err));
        cv::ShowMessage(cv::MsgKind::Error, cv::LoadStr(49876) + QLatin1Char('\n') + err);
        ok = false;
    }

    const QString profileName = ProfileSettingsFileName(ctx.UserFolder);
    const QString systemName = SystemSettingsFileName(ctx.SettingsFolder);
    // Skipping the file does not count as a failure: no problem is added and the result is
    // unaffected. The built content is dropped, so this session's changes to these settings are
    // not kept.
    if (s.ProfileUnreadable) {
        qInfo("%s could not be read; it is left as it is", qUtf8Printable(profileName));
    } else if (!WriteFileAtomically(profileName, profile.toBytes(), &err)) {
        // The technical reason goes to the log, while the user's message names the file. The
        // system file is still tried afterwards.
        qWarning("%s", qUtf8Printable(err));
        problems << QStringLiteral("Unable to write to %1").arg(profileName);
    }
    // Judged separately from the profile file, so one unreadable file does not stop the other from
    // being saved.
    if (s.SystemUnreadable) {
        qInfo("%s could not be read; it is left as it is", qUtf8Printable(systemName));
    } else if (!WriteFileAtomically(systemName, system.toBytes(), &err)) {
        qWarning("%s", qUtf8Printable(err));
        problems << QStringLiteral("Unable to write to %1").arg(systemName);
    }
    if (!problems.isEmpty()) {
        // Gathers password and file problems in one message, one per line.
        cv::ShowMessage(cv::MsgKind::Error, problems.join(QLatin1Char('\n')));
        ok = false;
    }
    return ok;
}

// Gives a borrowed pointer, null if no default exists. It must not be deleted by the caller and is
// valid until another object is set or the settings are saved.
TDtDefault *GetTermDefault()
{
    return g_termDefault.get();
}

void SetTermDefault(TDtDefault *def)
{
    // Resetting a unique_ptr to the pointer it already holds would delete the object and keep the
    // dangling address. The test lets a caller change the object in place and hand it back.
    if (def != g_termDefault.get())
        g_termDefault.reset(def);
}

TGrDefault *GetGraphDefault()
{
    return g_graphDefault.get();
}

void SetGraphDefault(TGrDefault *def)
{
    // Same guard as for the terminal layout: handing back the object already owned must not
    // destroy it.
    if (def != g_graphDefault.get())
        g_graphDefault.reset(def);
}

// A null result has two meanings, an empty password or a failed protection. A caller that must
// know which checks the password, as WriteSettings does.
QString EncodeStoredPassword(const QString &password, QString *error)
{
    if (password.isEmpty())
        return QString();
    QString stored;
    if (!cv::ProtectSecret(password, stored, error))
        return QString();
    return stored;
}

// Complements DecodeStoredPassword: it returns the text just when it is in the protected form and
// opening it fails. Empty values, older scrambled values and those that open give a null text, so
// no stale copy competes with the decoded password.
QString UnopenedStoredPassword(const QString &stored)
{
    QString plain;
    return cv::IsProtectedSecret(stored) && !cv::UnprotectSecret(stored, plain) ? stored : QString();
}

// Tells the two stored forms apart by the marker and falls back to the older one when it is
// missing. An empty result can mean no password or one that cannot be opened;
// UnopenedStoredPassword separates the cases.
QString DecodeStoredPassword(const QString &stored)
{
    if (stored.isEmpty())
        return QString();
    if (cv::IsProtectedSecret(stored)) {
        QString plain;
        if (!cv::UnprotectSecret(stored, plain)) {
            // Protected under another key or damaged: the stored form is
            // kept (UnopenedStoredPassword) and the user enters it anew
            // where it is needed.
            qWarning("A stored password cannot be opened with this user's key; it is kept as it is.");
            return QString();
        }
        return plain;
    }
    // The older form: two characters per character; a last single one is
    // ignored, pairs outside the scramble's ranges are dropped.
    QString plain;
    // Steps through whole pairs: a text of 7 characters is read at 0, 2 and 4, giving up to three
    // characters, and the test i + 1 < 7 ends the loop at 6.
    for (qsizetype i = 0; i + 1 < stored.size(); i += 2) {
        QString one;
        if (UnscrambleText(QStringView(stored).mid(i, 2), one))
            plain += one;
    }
    return plain;
}

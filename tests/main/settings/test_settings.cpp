/*
 * Checks how the program's settings are loaded and saved across three files: Corvalin.ini in the
 * user's profile folder, another Corvalin.ini in the system folder, and the modem file beside the
 * latter. Most tests fill a Folders object, load into a TSettings, save it and look at the files;
 * the key table test passes ini objects to WriteSettings and ReadSettings directly. The terminal
 * and graph defaults and the secret key path are shared by the whole process, so a test that sets
 * the key path puts it back.
 */
#include "main/settings/settings.h"
#include "platform/inifile.h"
#include "platform/msgservice.h"
#include "platform/secrets.h"
#include "tests/common/testutil.h"
#include "utils/shortstring.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Gives each test its own profile and system folder. The settings file has the same name in both,
// so a value written to the wrong one is found only by asking for the right path.
struct Folders {
    QTemporaryDir dir;
    TSettingsContext ctx;
    Folders()
    {
        QDir(dir.path()).mkpath(u"profile"_s);
        QDir(dir.path()).mkpath(u"system"_s);
        // Both paths end in a slash because file names are appended to them directly.
        ctx.UserFolder = dir.path() + u"/profile/"_s;
        ctx.SettingsFolder = dir.path() + u"/system/"_s;
    }
    QString profileIni() const { return ctx.UserFolder + u"Corvalin.ini"_s; }
    QString systemIni() const { return ctx.SettingsFolder + u"Corvalin.ini"_s; }
    void writeProfile(const QString &text) const { write(profileIni(), text); }
    // Writes UTF-16 with its byte order mark. The text is copied as it lies in memory, two bytes a
    // unit, so the mark FF FE fits on a little endian machine. A failed open leaves only this
    // function, not the calling test.
    static void write(const QString &path, const QString &text)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("\xFF\xFE", 2);
        f.write(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    }
};

// The bytes a file with this text should have. To search for a text inside a file, callers cut off
// the mark with mid(2), since it stands only at the start.
QByteArray utf16(const QString &text)
{
    return QByteArray("\xFF\xFE", 2) + QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
}

// Works on a copy of start, so the caller's settings stay as they were for comparison.
TSettings loaded(const Folders &f, const TSettings &start = TSettings{})
{
    TSettings s = start;
    LoadSettings(f.ctx, s);
    return s;
}

// Every field away from its default.
TSettings everyField()
{
    TSettings s;
    // IdStrings is on by default, so false is the value that shows whether it is stored; the same
    // holds for SynchronConfig and BufferInfoTxt below.
    s.Diag = {true, true, true, false};
    TMainSettings &m = s.Main;
    m.InstallerSettings = 2;
    // A letter outside ASCII, to show that the text encoding survives.
    m.UserName = u"J\u00f6rg"_s;
    m.ComMode = 3;
    m.BaudRate = 9600;
    m.ComPort = 4;
    m.ComPortDevice = u"/dev/ttyUSB3"_s;
    m.LanguageCode[0] = u"NL"_s;
    m.LanguageCode[1] = u"DE"_s;
    m.LanguageCode[2] = u"GB"_s;
    m.BackupPath = u"/backup/"_s;
    m.LastUpdate = u"2018-08-23"_s;
    m.DataBufferTimeIndex = 3;
    m.DataBufferStartTime = 17;
    // Has to lie within 1 to 100, since loading limits the number to that range and the round trip
    // would fail.
    m.PCNumber = 42;
    m.InitDaySamples = 96;
    m.TerminalWindow = true;
    m.ResponseSecs = 9;
    m.VarTextLeft = true;
    m.LoadSavedData = true;
    m.SynchronConfig = false;
    m.SkipStartDelay = true;
    m.SilentAlarm = true;
    m.BufferInfoTxt = false;
    m.NoDispDec = true;
    m.Window = {2, 11, 12, 800, 600};
    m.AutoCheckEnabled = true;
    m.LastAutoCheckDate = 43335;
    TSetupSettings &u = s.Setup;
    u.PhoneNumber = u"0031 555 1234"_s;
    u.MaxAttempts = 7;
    u.RetryWait = 30;
    u.ModemDevice = u"/dev/ttyACM0"_s;
    u.LocalIP = u"192.168.1.5"_s;
    u.IPAddress = u"192.168.1.77"_s;
    u.IPPort = u"51200"_s;
    u.UseKey = true;
    u.IDKey = u"00.11.22.33.44.55"_s;
    u.ServerDeviceID = u"AA.BB.CC.DD.EE.FF"_s;
    u.ServerUserName = u"farmer"_s;
    u.HoldTime = 12;
    TPrintSetSettings &p = s.PrintSet;
    p.PrintBackground = true;
    p.ScheduleStart = 360;
    p.PrintsPerDay = 4;
    p.AutoPrintEnabled = true;
    p.AutoEmailEnabled = true;
    p.AutoExportEnabled = true;
    p.SenderAddress = u"a@b.example"_s;
    p.HostServer = u"smtp.example"_s;
    p.PortIndex = 1;
    p.SecurityIndex = 2;
    p.AuthMethodIndex = 1;
    // The two passwords and AltPassword are left unset here; tests of their own cover them.
    p.MailUserName = u"mailer"_s;
    // The last two members stay 0 because the PRINTMAN section holds only state, top and left;
    // other values would be lost in the round trip.
    s.PrintManager = {1, 5, 6, 0, 0};
    s.Printer = {2, 0xE0F, 2, 9, 2970, 2100, 7, -4, 2, u"office-laser"_s, true};
    // The first colour has the top bit set and so is a negative number, the second is a plain one.
    s.TermDefault = TDtDefault{{u"Mono"_s, -2147483640, 10, true, false, true, false, 2},
                               {u"Sans"_s, 255, 9, false, true, false, true, 1},
                               700, 400, 200, 90, 80, 150, false, true};
    s.GraphDefault = TGrDefault{320, 240};
    return s;
}

} // namespace

TEST(Settings, DefaultsWithoutFilesAndTheFilesTheSaveCreates)
{
    Folders f;
    cv::ScriptedMessageService msgs;
    cv::ScopedMessageService scope(&msgs);
    // Neither folder holds a file yet: missing files give defaults and no message.
    const TSettings s = loaded(f);
    EXPECT_EQ(s.Main.ComPort, 1);
    EXPECT_EQ(s.Main.BaudRate, 115200);
    EXPECT_EQ(s.Setup.IPPort, u"51122"_s);
    EXPECT_EQ(s.Main.DataBufferTimeIndex, 7);
    EXPECT_EQ(s.Main.InitDaySamples, 24);
    EXPECT_EQ(s.Main.PCNumber, 1);
    EXPECT_EQ(s.Main.ResponseSecs, 5);
    EXPECT_EQ(s.Setup.HoldTime, 5);
    EXPECT_EQ(s.Main.LanguageCode[0], u"GB"_s);
    EXPECT_EQ(s.Main.LastUpdate, u"-"_s);
    EXPECT_TRUE(s.Diag.IdStrings);
    EXPECT_TRUE(s.Main.SynchronConfig);
    EXPECT_TRUE(s.Main.BufferInfoTxt);
    // Without an entry that says they are assigned, these objects are not created at all.
    EXPECT_EQ(GetTermDefault(), nullptr);
    EXPECT_EQ(GetGraphDefault(), nullptr);
    EXPECT_EQ(s.Printer.PrinterIndex, -1);
    EXPECT_FALSE(s.Setup.HasModemConfig);
    EXPECT_TRUE(msgs.shown().isEmpty());

    // Saving into empty folders has to create all three files.
    ASSERT_TRUE(SaveSettings(f.ctx, s));
    EXPECT_TRUE(msgs.shown().isEmpty());
    // The system settings file, byte for byte.
    EXPECT_EQ(cvtest::readAll(f.systemIni()),
              utf16(u"[SYSTEM]\r\n[AUTO_UPDATE]\r\nAutoCheckEnabled=0\r\nLastAutoCheckDate=0\r\n"
                    u"[MODEM]\r\nDevice=\r\n"_s));
    // Only the beginning is compared; the key table test covers the rest of this file.
    EXPECT_TRUE(cvtest::readAll(f.profileIni()).startsWith(utf16(u"[USER_SETTINGS]\r\nTracing=0\r\n"_s)));
    EXPECT_EQ(QFile(f.ctx.SettingsFolder + u"Modem.set"_s).size(), 1029);
    // With no printer selected there is no [PRINTER] section.
    EXPECT_FALSE(cv::IniFile(f.profileIni()).SectionExists(u"PRINTER"_s));
    // Loading what was saved gives the same settings.
    EXPECT_EQ(loaded(f), s);
}

TEST(Settings, KeyTableOrderAndRoundTrip)
{
    Folders f;
    // LoadSavedData is read only with this switch on, so without it the round trip would lose that
    // field.
    f.ctx.SwitchO = true;
    const TSettings s = everyField();
    cv::IniFile profile{QString()}, system{QString()};
    WriteSettings(s, profile, system);

    // The order counts as well, since the section list is compared as a whole.
    const QStringList sections{u"USER_SETTINGS"_s, u"SYSTEM"_s,   u"FTP"_s,         u"DATABUFFER"_s, u"MODEM"_s,
                               u"TCP/IP"_s,        u"CVSERVER"_s, u"USERPRINT"_s,   u"APPLICATION"_s,
                               u"PRINTMAN"_s,      u"TERMFONT"_s, u"TERMDEPFONT"_s, u"TERMOPTIONS"_s,
                               u"GRAPHSET"_s,      u"PRINTER"_s};
    EXPECT_EQ(profile.ReadSections(), sections);
    // Both terminal fonts use these keys: TERMFONT puts Assigned before them and the widths after,
    // TERMDEPFONT has nothing else.
    const QStringList font{u"Name"_s,        u"Color"_s,          u"Size"_s,           u"StyleBold"_s,
                           u"StyleItalic"_s, u"StyleUnderLine"_s, u"StyleStrikeOut"_s, u"Pitch"_s};
    // These spellings are the file format. Lookups ignore case but nothing else, so a key changed
    // in any other way, even an odd one such as Devide-ID, would no longer find the values in
    // existing files.
    const std::pair<QString, QStringList> keys[] = {
        {u"USER_SETTINGS"_s, {u"Tracing"_s, u"Logging"_s, u"Diagnose"_s, u"IdStrings"_s, u"CVC_InstallerSettings"_s}},
        {u"SYSTEM"_s,
         {u"UserName"_s, u"ComMode"_s, u"Baudrate"_s, u"Port"_s, u"PortDevice"_s, u"Language"_s, u"Language1"_s,
          u"Language2"_s, u"BackupPath"_s}},
        {u"FTP"_s, {u"LastUpdate"_s}},
        {u"DATABUFFER"_s, {u"TimeIndex"_s, u"StartTime"_s, u"PCnumber"_s, u"InitDaySamples"_s}},
        {u"MODEM"_s, {u"TerminalWindow"_s, u"PhoneNumber"_s, u"MaxAttempts"_s, u"RetryWait"_s, u"ResponseSecs"_s}},
        {u"TCP/IP"_s, {u"Local-IP"_s, u"IP-Address"_s, u"IP-Port"_s, u"Use-Key"_s, u"ID-Key"_s}},
        {u"CVSERVER"_s, {u"Devide-ID"_s, u"Username"_s, u"Password"_s, u"Holdtime"_s}},
        {u"USERPRINT"_s,
         {u"PrintBack"_s, u"Time"_s, u"Count"_s, u"VarTextLeft"_s, u"Auto-Print"_s, u"Auto-Email"_s,
          u"Auto-Export"_s, u"Sender-Address"_s, u"Host-Server"_s, u"Port-Index"_s, u"Security-Index"_s,
          u"AuthMethod-Index"_s, u"Username"_s, u"Password"_s}},
        {u"APPLICATION"_s,
         {u"LoadSavedData"_s, u"SynchronConfig"_s, u"SkipStartDelay"_s, u"SilentAlarm"_s, u"BufferInfoTxt"_s,
          u"NoDispDec"_s, u"State"_s, u"Width"_s, u"Height"_s, u"Top"_s, u"Left"_s}},
        {u"PRINTMAN"_s, {u"State"_s, u"Top"_s, u"Left"_s}},
        {u"TERMFONT"_s,
         QStringList{u"Assigned"_s} + font +
             QStringList{u"Width"_s, u"Height"_s, u"WidthCode"_s, u"WidthData"_s, u"WidthText"_s, u"WidthTree"_s}},
        {u"TERMDEPFONT"_s, font},
        {u"TERMOPTIONS"_s, {u"ShowDirView"_s, u"ShowBlankLines"_s}},
        {u"GRAPHSET"_s, {u"Assigned"_s, u"Width"_s, u"Height"_s}},
        {u"PRINTER"_s,
         {u"PrinterIndex"_s, u"dmFields"_s, u"dmOrientation"_s, u"dmPaperSize"_s, u"dmPaperLength"_s,
          u"dmPaperWidth"_s, u"dmDefaultSource"_s, u"dmPrintQuality"_s, u"dmColor"_s, u"PrinterName"_s,
          u"PrintToFile"_s}},
    };
    for (const auto &[sec, list] : keys)
        EXPECT_EQ(profile.ReadSection(sec), list) << sec.toStdString();
    EXPECT_EQ(system.ReadSections(), (QStringList{u"SYSTEM"_s, u"AUTO_UPDATE"_s, u"MODEM"_s}));
    // The section is written even when empty; its one optional key is missing because no
    // AltPassword is set.
    EXPECT_TRUE(system.ReadSection(u"SYSTEM"_s).isEmpty());

    TSettings back;
    // Reads into fresh defaults. As everyField differs from them, a field that is not written or
    // not read back shows up in the comparison.
    ReadSettings(profile, system, f.ctx, back);
    TSettings want = s;
    want.Setup.HasModemConfig = back.Setup.HasModemConfig; // not in the ini files
    EXPECT_EQ(back, want);
    // A system colour stands as a negative number.
    EXPECT_EQ(profile.ReadString(u"TERMFONT"_s, u"Color"_s, {}), u"-2147483640"_s);
}

TEST(Settings, ValuesAsTheFilesHoldThem)
{
    Folders f;
    // Section and key names differ in case from those the program writes, one number is
    // hexadecimal and one is no number at all. TERMFONT and GRAPHSET say only that they are
    // assigned, so their other values must come from defaults.
    f.writeProfile(u"[user_settings]\r\nIdStrings=0\r\n"
                   u"[SYSTEM]\r\nBaudrate=0x4B00\r\nPort=junk\r\nComMode=2\r\n"
                   u"[DATABUFFER]\r\nPCnumber=0\r\n"
                   u"[TCP/IP]\r\nIP-Port=6000\r\n"
                   u"[APPLICATION]\r\nLoadSavedData=1\r\nSynchronConfig=7\r\n"
                   u"[TERMFONT]\r\nAssigned=1\r\n[GRAPHSET]\r\nAssigned=1\r\n"_s);
    TSettingsContext ctx = f.ctx;
    // The font to use where the file names none; both terminal fonts must end up with it.
    ctx.NewFont = {u"Cantarell"_s, 12345, 11, false, false, false, false, 0};
    TSettings s;
    s.Main.Window = {0, 1, 2, 3, 4}; // what the window holds is the default
    LoadSettings(ctx, s);
    EXPECT_FALSE(s.Diag.IdStrings);          // "IdStrings" read as "Idstrings"
    // 0x4B00 is 4 * 4096 + 11 * 256 = 19200.
    EXPECT_EQ(s.Main.BaudRate, 0x4B00);     // "Baudrate" read as "BaudRate", hexadecimal
    EXPECT_EQ(s.Main.ComPort, 1);           // no number: the default
    EXPECT_EQ(s.Main.PCNumber, 1);          // 0 is limited to 1
    EXPECT_EQ(s.Setup.IPPort, u"6000"_s);
    EXPECT_FALSE(s.Main.LoadSavedData);     // only read with "-O"
    // Written as 7: the flag does not have to be exactly 1 to count as set.
    EXPECT_TRUE(s.Main.SynchronConfig);
    EXPECT_EQ(s.Main.Window, (TWindowBounds{0, 1, 2, 3, 4}));
    ASSERT_NE(GetTermDefault(), nullptr);
    // A copy, because the save further down frees the object behind this pointer.
    const TDtDefault t = *GetTermDefault();
    EXPECT_EQ(t.Width, 717);
    EXPECT_EQ(t.Height, 453);
    EXPECT_EQ(t.WidthCode, 250);
    EXPECT_EQ(t.WidthData, 100);
    EXPECT_EQ(t.WidthText, 100);
    EXPECT_EQ(t.WidthTree, 249);
    EXPECT_TRUE(t.ShowDirView);
    EXPECT_FALSE(t.ShowBlankLines);
    EXPECT_EQ(t.ListFont, ctx.NewFont);
    EXPECT_EQ(t.TreeFont, ctx.NewFont);
    ASSERT_NE(GetGraphDefault(), nullptr);
    EXPECT_EQ(*GetGraphDefault(), (TGrDefault{30, 30}));

    // The save writes the limited number, the port that was read and
    // LoadSavedData as the field holds it; it frees the default objects.
    ASSERT_TRUE(SaveSettings(f.ctx, s));
    // A pointer from either getter must not be used after a save.
    EXPECT_EQ(GetTermDefault(), nullptr);
    EXPECT_EQ(GetGraphDefault(), nullptr);
    const cv::IniFile out(f.profileIni());
    EXPECT_EQ(out.ReadString(u"DATABUFFER"_s, u"PCnumber"_s, {}), u"1"_s);
    EXPECT_EQ(out.ReadString(u"TCP/IP"_s, u"IP-Port"_s, {}), u"6000"_s);
    EXPECT_EQ(out.ReadString(u"APPLICATION"_s, u"LoadSavedData"_s, {}), u"0"_s);
    // The font that came from the context is now stored by name, so later loads no longer depend
    // on the context for it.
    EXPECT_EQ(out.ReadString(u"TERMFONT"_s, u"Name"_s, {}), u"Cantarell"_s);
    EXPECT_EQ(out.ReadString(u"GRAPHSET"_s, u"Width"_s, {}), u"30"_s);

    f.writeProfile(u"[DATABUFFER]\r\nPCnumber=250\r\n[APPLICATION]\r\nLoadSavedData=1\r\n"_s);
    // The same line LoadSavedData=1 was ignored above; only the switch makes the difference.
    ctx.SwitchO = true;
    TSettings t2;
    LoadSettings(ctx, t2);
    // The upper limit: 250 becomes 100, as 0 became 1 before.
    EXPECT_EQ(t2.Main.PCNumber, 100);
    EXPECT_TRUE(t2.Main.LoadSavedData);
}

TEST(Settings, TextsWithLineBreaksKeepTheirKey)
{
    Folders f;
    TSettings s;
    // Written as it is, the break would split the value and leave "lines" on a line without a key.
    // CR and LF each become a space, hence the two spaces expected below.
    s.Main.UserName = u"two\r\nlines"_s;
    ASSERT_TRUE(SaveSettings(f.ctx, s));
    EXPECT_EQ(loaded(f).Main.UserName, u"two  lines"_s);
}

TEST(Settings, PrinterFieldMaskKeepsStoredMembers)
{
    TSettings s;
    // A printer has to be selected, since the default of -1 writes no PRINTER section.
    s.Printer.PrinterIndex = 0;
    s.Printer.dmFields = 0x7FFFFFFF;
    cv::IniFile profile{QString()}, system{QString()};
    WriteSettings(s, profile, system);
    // All 31 bits were set; only those in 0xE0F remain, so the mask never claims a member that the
    // section does not store.
    EXPECT_EQ(profile.ReadInteger(u"PRINTER"_s, u"dmFields"_s, 0), 0xE0F);
}

TEST(Settings, LegacyScrambledPasswordsAreReadAndRewrittenProtected)
{
    Folders f;
    // Built with the old scrambling, as an earlier installation would have left it in the file.
    const QString legacy = ScrambleText(u"s3cret"_s);
    // An odd number of characters loses the last one.
    f.writeProfile(u"[CVSERVER]\r\nPassword="_s + legacy + u"\r\n[USERPRINT]\r\nPassword="_s + legacy +
                   legacy.left(1) + u"\r\n"_s);
    TSettings s = loaded(f);
    EXPECT_EQ(s.Setup.ServerPassword, u"s3cret"_s);
    EXPECT_EQ(s.PrintSet.MailPassword, u"s3cret"_s);

    // One password is changed and one left alone, so the save must protect both the new text and
    // the one read in the old form.
    s.PrintSet.MailPassword = u"mail pass"_s;
    ASSERT_TRUE(SaveSettings(f.ctx, s));
    const QByteArray bytes = cvtest::readAll(f.profileIni());
    // Looks for the raw UTF-16 bytes anywhere in the file: neither the scrambled form nor either
    // plain text may remain.
    EXPECT_FALSE(bytes.contains(utf16(legacy).mid(2)));
    EXPECT_FALSE(bytes.contains(utf16(u"s3cret"_s).mid(2)));
    EXPECT_FALSE(bytes.contains(utf16(u"mail pass"_s).mid(2)));
    const cv::IniFile ini(f.profileIni());
    const QString stored = ini.ReadString(u"CVSERVER"_s, u"Password"_s, {});
    EXPECT_FALSE(stored.isEmpty());
    // The stored text is checked by decoding it, not against a fixed value.
    EXPECT_EQ(DecodeStoredPassword(stored), u"s3cret"_s);
    const TSettings back = loaded(f);
    EXPECT_EQ(back.Setup.ServerPassword, u"s3cret"_s);
    EXPECT_EQ(back.PrintSet.MailPassword, u"mail pass"_s);

    // Empty stays empty both ways, so a password that was never set does not turn into a stored
    // value.
    EXPECT_EQ(EncodeStoredPassword(QString()), QString());
    EXPECT_EQ(DecodeStoredPassword(QString()), QString());
}

// What cannot be read is told once and is still there, byte for byte,
// after the run's save: a settings file over the size limit, one that gives
// a read error, and passwords protected under another user's key. A
// password entered anew replaces the kept one.
TEST(Settings, WhatCannotBeReadIsKeptByteForByte)
{
    enum class Kind { Oversized, ReadError, ForeignKey };
    const struct {
        const char *name;
        Kind kind;
    } cases[] = {{"profile over the size limit", Kind::Oversized},
                 {"system file that gives a read error", Kind::ReadError},
                 {"passwords under another key", Kind::ForeignKey}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Folders f;
        cv::ScriptedMessageService msgs;
        cv::ScopedMessageService scope(&msgs);
        // At most one of these is set, and its path must then appear in the error message. For the
        // foreign key both stay empty.
        QString kept, keptSystem;
        QByteArray before;
        const QString otherKey = f.dir.path() + u"/other.key"_s;
        switch (c.kind) {
        case Kind::Oversized: {
            f.writeProfile(u"[SYSTEM]\r\nUserName=night shift\r\n"_s);
            QFile big(f.profileIni());
            // 65 MiB is 68157440 bytes. The real text stays at the front, so a load that ignored
            // the limit would find a valid user name.
            ASSERT_TRUE(big.resize(65 * 1024 * 1024)); // sparse: nothing is written
            before = cvtest::readAll(f.profileIni()).left(4096);
            kept = f.profileIni();
            break;
        }
        case Kind::ReadError:
            // A folder under the file's name: it exists, but reading it fails.
            ASSERT_TRUE(QDir().mkpath(f.systemIni()));
            keptSystem = f.systemIni();
            break;
        case Kind::ForeignKey: {
            // Protected on another account (another key file), then copied here.
            cv::SetSecretKeyFile(otherKey);
            const QString server = cv::ProtectSecret(u"relay pass"_s);
            const QString mail = cv::ProtectSecret(u"mail pass"_s);
            // From here on the process has another key than the one the two passwords were
            // protected with.
            cv::SetSecretKeyFile(f.dir.path() + u"/mine.key"_s);
            // Were this empty, the file would hold no password and the checks below would pass
            // without testing anything.
            ASSERT_FALSE(server.isEmpty());
            f.writeProfile(u"[CVSERVER]\r\nPassword="_s + server + u"\r\n[USERPRINT]\r\nPassword="_s + mail +
                           u"\r\n"_s);
            // Joined in the same way as the passwords lambda does, so the two can be compared
            // directly.
            before = (server + u'|' + mail).toUtf8();
            break;
        }
        }
        TSettings s = loaded(f);
        // Reads the two texts as stored, without decoding, since the point is that they do not
        // change.
        const auto passwords = [&] {
            const cv::IniFile ini(f.profileIni());
            return (ini.ReadString(u"CVSERVER"_s, u"Password"_s, {}) + u'|' +
                    ini.ReadString(u"USERPRINT"_s, u"Password"_s, {}))
                .toUtf8();
        };
        if (c.kind == Kind::ForeignKey) {
            EXPECT_TRUE(s.Setup.ServerPassword.isEmpty());
            // Passwords that cannot be opened just come out empty; unlike an unreadable file they
            // bring no message.
            EXPECT_TRUE(msgs.shown().isEmpty());
        } else {
            // One message in all: the load tells it once, naming the file.
            ASSERT_EQ(msgs.shown().size(), 1);
            EXPECT_EQ(msgs.shown()[0].kind, cv::MsgKind::Error);
            EXPECT_TRUE(msgs.shown()[0].text.contains(kept.isEmpty() ? keptSystem : kept))
                << msgs.shown()[0].text.toStdString();
        }
        // Leaving an unreadable file alone does not count as a failure: the save still returns
        // true.
        EXPECT_TRUE(SaveSettings(f.ctx, s));
        switch (c.kind) {
        case Kind::Oversized:
            // The size and the first 4096 bytes stand for the whole file; any rewrite would be far
            // smaller.
            EXPECT_EQ(QFileInfo(kept).size(), 65 * 1024 * 1024);
            EXPECT_EQ(cvtest::readAll(kept).left(4096), before);
            EXPECT_TRUE(cv::IniFile(f.systemIni()).ValueExists(u"AUTO_UPDATE"_s, u"AutoCheckEnabled"_s))
                << "the file that could be read is written";
            break;
        case Kind::ReadError:
            EXPECT_TRUE(QFileInfo(keptSystem).isDir());
            // The profile file is written although the system file could not be read: each is
            // decided on its own.
            EXPECT_TRUE(cv::IniFile(f.profileIni()).ValueExists(u"USER_SETTINGS"_s, u"Tracing"_s));
            break;
        case Kind::ForeignKey: {
            EXPECT_EQ(passwords(), before) << "kept as they stand";
            // Back on the account that protected them, they open again.
            cv::SetSecretKeyFile(otherKey);
            // Loaded from the file that has just been saved, so this shows that the save kept
            // usable passwords, not merely some text.
            const TSettings there = loaded(f);
            EXPECT_EQ(there.Setup.ServerPassword, u"relay pass"_s);
            EXPECT_EQ(there.PrintSet.MailPassword, u"mail pass"_s);
            // Back to this user's key before the new password is saved, or it would be protected
            // under the other one.
            cv::SetSecretKeyFile(f.dir.path() + u"/mine.key"_s);
            // Entered anew here: stored under this user's key.
            s.Setup.ServerPassword = u"new relay pass"_s;
            // The kept text is dropped together with setting the new password, so that the save
            // has only the new one to write.
            s.Setup.ServerPasswordStored.clear();
            ASSERT_TRUE(SaveSettings(f.ctx, s));
            const TSettings again = loaded(f);
            EXPECT_EQ(again.Setup.ServerPassword, u"new relay pass"_s);
            EXPECT_TRUE(again.PrintSet.MailPassword.isEmpty());
            // From the separator on this is the mail password, which nobody entered anew and which
            // must still match byte for byte.
            EXPECT_TRUE(passwords().endsWith(before.mid(before.indexOf('|'))));
            // The key path belongs to the whole process and would otherwise point into a folder
            // that is about to be deleted.
            cv::SetSecretKeyFile(QString());
            break;
        }
        }
    }
}

TEST(Settings, ModemFileFaultsAreShownAndTheLoadGoesOn)
{
    Folders f;
    cv::ScriptedMessageService msgs;
    cv::ScopedMessageService scope(&msgs);
    QFile m(f.ctx.SettingsFolder + u"MODEM.SET"_s); // found without regard to case
    ASSERT_TRUE(m.open(QIODevice::WriteOnly));
    // Two bytes, where a whole modem file has 1029.
    m.write("\x01\x10", 2);
    m.close();
    f.writeProfile(u"[SYSTEM]\r\nUserName=kept\r\n"_s);
    TSettings s;
    s.Setup.HasModemConfig = true;
    // A recognisable value: if the failed read had touched the configuration, the 9 would be gone.
    s.Setup.ModemConfig.DataSize = 9;
    LoadSettings(f.ctx, s);
    ASSERT_EQ(msgs.shown().size(), 1);
    EXPECT_EQ(msgs.shown()[0].text, u"Error in Modem-File."_s);
    EXPECT_EQ(msgs.shown()[0].kind, cv::MsgKind::Error);
    EXPECT_TRUE(s.Setup.HasModemConfig);
    EXPECT_EQ(s.Setup.ModemConfig.DataSize, 9u);
    // The ini files are still read after the modem file has failed.
    EXPECT_EQ(s.Main.UserName, u"kept"_s);

    // The save replaces the file under the name it was found by.
    ASSERT_TRUE(SaveSettings(f.ctx, s));
    EXPECT_EQ(QFile(f.ctx.SettingsFolder + u"MODEM.SET"_s).size(), 1029);
    // A second file beside the first would leave two names that differ only in case, and which one
    // a load finds would be open.
    EXPECT_FALSE(QFile::exists(f.ctx.SettingsFolder + u"Modem.set"_s));
}

TEST(Settings, AWriteFailureIsReportedOnceAndTheSaveGoesOn)
{
    Folders f;
    cv::ScriptedMessageService msgs;
    cv::ScopedMessageService scope(&msgs);
    TSettingsContext ctx = f.ctx;
    // This folder was never created, so writing the profile file must fail while the system folder
    // is still usable.
    ctx.UserFolder = f.dir.path() + u"/gone/"_s; // the profile folder vanished
    TSettings s;
    s.Main.LastAutoCheckDate = 99;
    // False even though the other two files are written: one failure is enough.
    EXPECT_FALSE(SaveSettings(ctx, s));
    ASSERT_EQ(msgs.shown().size(), 1);
    EXPECT_EQ(msgs.shown()[0].kind, cv::MsgKind::Error);
    EXPECT_TRUE(msgs.shown()[0].text.contains(ctx.UserFolder + u"Corvalin.ini"_s));
    // The other files are still written.
    EXPECT_EQ(cv::IniFile(f.systemIni()).ReadInteger(u"AUTO_UPDATE"_s, u"LastAutoCheckDate"_s, 0), 99);
    EXPECT_EQ(QFile(f.ctx.SettingsFolder + u"Modem.set"_s).size(), 1029);
}

TEST(Settings, KilledDuringASaveLeavesWholeFiles)
{
    Folders f;
    // A separate program does the saving, because the process that saves is the one to be killed.
    const QString saver = cvtest::binaryDir() + u"/bin/settings_saver"_s;
    ASSERT_TRUE(QFile::exists(saver)) << saver.toStdString();
    // Passes on the step at which the saver is to die; with 0 it must run to the end. True needs
    // both a normal exit and the word "done", so a crash is not taken for a finished save.
    auto run = [&](int killAt) {
        QProcess p;
        p.start(saver, {f.ctx.UserFolder, f.ctx.SettingsFolder, QString::number(killAt)});
        EXPECT_TRUE(p.waitForFinished(20000));
        return p.exitStatus() == QProcess::NormalExit && p.readAllStandardOutput().contains("done");
    };
    // Old settings (A) in place, then a save of new ones (B) killed at every
    // step of its file writes in turn.
    bool sawMixed = false;
    for (int step = 1;; ++step) {
        // Puts the old settings back completely, since the previous round may have left a mix of
        // old and new files.
        ASSERT_TRUE(run(0));
        const bool finished = run(step);

        const cv::IniFile profile(f.profileIni());
        const cv::IniFile system(f.systemIni());
        ASSERT_TRUE(profile.ok());
        const QString name = profile.ReadString(u"SYSTEM"_s, u"UserName"_s, {});
        // The long name makes the write large; a file cut short would show a shorter name or none.
        ASSERT_EQ(name.size(), 2000) << step;
        const bool profileNew = name == QString(2000, u'B');
        EXPECT_TRUE(profileNew || name == QString(2000, u'A')) << step;
        // The last key of each file is there, so neither was cut short, and
        // each file is wholly old or wholly new.
        EXPECT_EQ(profile.ReadInteger(u"PRINTER"_s, u"dmColor"_s, 0), profileNew ? 2 : 1) << step;
        // 111 belongs to the old settings and 222 to the new ones. It is not tied to profileNew,
        // because the files are replaced one after the other.
        const int date = system.ReadInteger(u"AUTO_UPDATE"_s, u"LastAutoCheckDate"_s, 0);
        EXPECT_TRUE(date == 111 || date == 222) << step;
        EXPECT_TRUE(system.ValueExists(u"MODEM"_s, u"Device"_s)) << step;
        const QByteArray modem = cvtest::readAll(f.ctx.SettingsFolder + u"Modem.set"_s);
        ASSERT_EQ(modem.size(), 1029) << step;
        // A new modem file beside an old profile shows that the kill came between two files. Only
        // single files are replaced as a whole, not the set of them.
        sawMixed = sawMixed || (modem[0] == 1 && !profileNew);
        // The kill step now lies beyond the last write, so every earlier step has been tried and
        // all files must be new.
        if (finished) {
            EXPECT_TRUE(profileNew);
            EXPECT_EQ(date, 222);
            break;
        }
        // Ends the test should the saver never finish, as the loop itself has no limit.
        ASSERT_LT(step, 50);
    }
    EXPECT_TRUE(sawMixed); // some kills landed between the files
}

// The second accepted device password is an administrator's setting in the
// system file: read, kept through a save, and never added when unset.
TEST(Settings, AltPasswordLivesInTheSystemFileOnlyWhenSet)
{
    Folders f;
    // Written by hand, as an administrator would do it. The value is loaded as text, just as it
    // stands.
    Folders::write(f.systemIni(), u"[SYSTEM]\r\nAltPassword=sha256:c2FsdA==:aGFzaA==\r\n"_s);
    TSettings s = loaded(f);
    EXPECT_EQ(s.Setup.AltPassword, u"sha256:c2FsdA==:aGFzaA=="_s);
    ASSERT_TRUE(SaveSettings(f.ctx, s));
    // The save writes the system file anew, so the key survives only because it was loaded and is
    // written again.
    EXPECT_EQ(loaded(f).Setup.AltPassword, s.Setup.AltPassword);
    EXPECT_FALSE(cv::IniFile(f.profileIni()).ValueExists(u"SYSTEM"_s, u"AltPassword"_s));

    // Fresh folders, so that the key set above cannot reach this half of the test.
    Folders g;
    TSettings none = loaded(g);
    EXPECT_TRUE(none.Setup.AltPassword.isEmpty());
    ASSERT_TRUE(SaveSettings(g.ctx, none));
    // Asks for the key, not for its value, since an empty entry would read the same as none.
    EXPECT_FALSE(cv::IniFile(g.systemIni()).ValueExists(u"SYSTEM"_s, u"AltPassword"_s));
}

/*
 * Moves a handful of keys between one profile's ini file and a TProfileSettings; reading and
 * writing find the file through the same ProfileIniFile. A read starts from the defaults and fails
 * when the ini object reports an error. A write runs its steps through one flag, so the first
 * failure skips the remaining ones, UpdateFile included. In both directions the error pointer may
 * be null.
 */
#include "config/profilesettings.h"

#include "platform/folders.h"
#include "platform/inifile.h"

namespace {

const QString kApplication = QStringLiteral("APPLICATION");
const QString kUserSettings = QStringLiteral("USER_SETTINGS");
const QString kSystem = QStringLiteral("SYSTEM");
// Indexed like TProfileSettings::Language, so the order here decides which level goes to which
// key.
const QString kLanguageKeys[3] = {QStringLiteral("Language"), QStringLiteral("Language1"),
                                  QStringLiteral("Language2")};

QString unableToWrite(const QString &file) { return QStringLiteral("Unable to write to %1").arg(file); }

} // namespace

QString cv::config::ProfileIniFile(const QString &profileFolder)
{
    return cv::FindFileNoCase(cv::WithSlash(profileFolder), QStringLiteral("Corvalin.ini"));
}

bool cv::config::ReadProfileSettings(const QString &profileFolder, TProfileSettings &s, QString *error)
{
    // Clears what the caller's struct held before, so a failed read leaves defaults and not the
    // values of another profile.
    s = TProfileSettings{};
    const cv::IniFile ini(ProfileIniFile(profileFolder));
    if (!ini.ok()) {
        if (error)
            *error = ini.errorString();
        return false;
    }
    s.SkipStartDelay = ini.ReadBool(kApplication, QStringLiteral("SkipStartDelay"), false);
    s.Tracing = ini.ReadBool(kUserSettings, QStringLiteral("Tracing"), false);
    s.Logging = ini.ReadBool(kUserSettings, QStringLiteral("Logging"), false);
    s.Diagnose = ini.ReadBool(kUserSettings, QStringLiteral("Diagnose"), false);
    s.IdStrings = ini.ReadBool(kUserSettings, QStringLiteral("IdStrings"), true);
    s.InstallerStyle = ini.ReadInteger(kUserSettings, QStringLiteral("CVC_InstallerSettings"), 0);
    for (int i = 0; i < 3; ++i)
        s.Language[i] = ini.ReadString(kSystem, kLanguageKeys[i], QString());
    return true;
}

bool cv::config::WriteProfileSettings(const QString &profileFolder, const TProfileSettings &s, QString *error)
{
    const QString file = ProfileIniFile(profileFolder);
    cv::IniFile ini(file);
    bool ok = ini.ok();
    // Written in the order the dialog shows them.
    ok = ok && ini.WriteBool(kApplication, QStringLiteral("SkipStartDelay"), s.SkipStartDelay);
    ok = ok && ini.WriteBool(kUserSettings, QStringLiteral("Tracing"), s.Tracing);
    ok = ok && ini.WriteBool(kUserSettings, QStringLiteral("Logging"), s.Logging);
    ok = ok && ini.WriteBool(kUserSettings, QStringLiteral("Diagnose"), s.Diagnose);
    ok = ok && ini.WriteBool(kUserSettings, QStringLiteral("IdStrings"), s.IdStrings);
    ok = ok && ini.WriteInteger(kUserSettings, QStringLiteral("CVC_InstallerSettings"), s.InstallerStyle);
    for (int i = 0; ok && i < 3; ++i) {
        // Applies to the first level alone. With no Language key and an empty choice nothing is
        // written; if the key exists, the empty text replaces its value. Language1 and Language2
        // are written even when empty.
        if (i == 0 && s.Language[0].isEmpty() && !ini.ValueExists(kSystem, kLanguageKeys[0]))
            continue;
        ok = ini.WriteString(kSystem, kLanguageKeys[i], s.Language[i]);
    }
    ok = ok && ini.UpdateFile();
    // The message names the file first and adds the ini object's own reason on a second line if it
    // has one.
    if (!ok && error) {
        *error = unableToWrite(file);
        if (!ini.errorString().isEmpty())
            *error += QStringLiteral("\n") + ini.errorString();
    }
    return ok;
}

#pragma once
// The few settings CVConfig edits in a profile's "Corvalin.ini". Only these
// keys are written; every other line of the file stays as it was.

#include <QString>

namespace cv::config {

struct TProfileSettings {
    bool SkipStartDelay = false; // [APPLICATION] SkipStartDelay
    bool Tracing = false;        // [USER_SETTINGS] Tracing
    bool Logging = false;        // [USER_SETTINGS] Logging
    bool Diagnose = false;       // [USER_SETTINGS] Diagnose
    // [USER_SETTINGS] IdStrings. Corvalin shows its ID-strings menu item when
    // the key is missing, so a missing key reads as on here too: saving any
    // other change must not switch the item off behind the user's back.
    bool IdStrings = true;
    int InstallerStyle = 0;      // [USER_SETTINGS] CVC_InstallerSettings: 0 no, 1 Windows style, 2 DOS style; -1 none chosen
    QString Language[3];         // [SYSTEM] Language, Language1, Language2
    bool operator==(const TProfileSettings &) const = default;
};

// The profile's settings file: "Corvalin.ini" in the folder, found without
// regard to case (folder given without or with a trailing "/").
QString ProfileIniFile(const QString &profileFolder);

// Reads the settings; a missing file, section or key gives the defaults. A
// file that exists but cannot be read gives the defaults and false, with the
// reason in *error.
bool ReadProfileSettings(const QString &profileFolder, TProfileSettings &s, QString *error = nullptr);

// Writes the settings into the file (created when missing), leaving every
// other key as it was. The first language is not written while the file has
// none and the choice is empty, so that Corvalin keeps its own default
// language. False, with the reason in *error, when the file could not be
// written; it is then unchanged.
bool WriteProfileSettings(const QString &profileFolder, const TProfileSettings &s, QString *error = nullptr);

} // namespace cv::config

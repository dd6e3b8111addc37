#pragma once
// The viewer's command line, its per-profile paths and its titles.
//
// Arguments: "-%" lets a second viewer start; "-#" followed directly by a
// path names the users folder (everything up to and including the last "/")
// and the profile (the rest). The switch letters compare without case; the
// folder and the profile keep their case (Linux paths are case-sensitive).
// The last "-#" counts. All folder texts end in "/".

#include <QString>
#include <QStringList>

inline constexpr const char16_t *kViewerVersion = u"01.17";
inline constexpr const char16_t *kViewerBuild = u"20171127.1";
inline constexpr const char16_t *kViewerYears = u"2004-2017";
inline constexpr const char16_t *kLastConfigName = u"_LastConfig";
inline constexpr const char16_t *kViewerInstanceName = u"Graphics Viewer";

struct TViewerArgs {
    QString ArgUsersFolder; // empty without "-#" or without a folder part
    QString ProfileName;    // "Default" without "-#"
    bool AllowSecond = false;
};

TViewerArgs ParseViewerArgs(const QStringList &args);

struct TViewerPaths {
    QString UsersFolder;    // ArgUsersFolder, else the program folder + "Users/"
    QString ProfileName;
    QString ProfileFolder;  // UsersFolder + ProfileName + "/"
    QString GraphIniFolder; // profile + "GraphIni/"
    QString MemoFolder;     // profile + "Memo/"
    QString MainIniFile;    // profile + "Corvalin.ini"
    QString ViewerIniFile;  // profile + "CV_Graph.ini"
    QString DatabaseFolder; // profile + "Database/"
};

// programFolder ends in "/".
TViewerPaths MakeViewerPaths(const TViewerArgs &args, const QString &programFolder);

// "Corvalin Graphics Viewer 01.17", plus "  (" + profile in lower case + ")"
// unless the profile is "default" in any case.
QString ViewerAppTitle(const QString &profileName);
// The title, plus "   [" + name + "]" unless the name is "_LastConfig".
QString ViewerWindowCaption(const QString &appTitle, const QString &configName);
// The about box's product name: the title without a trailing "(...)" part.
QString AboutProductName(const QString &appTitle);

// Creates usersFolder + relative when missing; false when it cannot be made.
bool EnsureProfileFolder(const QString &usersFolder, const QString &relative);

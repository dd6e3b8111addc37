#pragma once
// The main window's folders. All folder texts end in "/".

#include "main/shell/cmdline.h"

#include <QString>
#include <QStringList>

struct TMainFolders {
    QString ExeFolder;      // the program folder (the data root)
    QString SystemFolder;   // ExeFolder + "System/"
    QString SettingsFolder; // "-$", else SystemFolder
    QString UsersFolder;    // "-#", else ExeFolder + "Users/"
    QString UserProfile;    // "-#", else "Default"; no "/"
    QString UserFolder;     // UsersFolder + UserProfile + "/"
    QString DatabaseFolder; // UserFolder + "Database/"
};

// The folders for the program folder and the switches. A profile name that
// would leave the users folder ("..", control characters) is made safe.
TMainFolders MakeMainFolders(const QString &exeFolder, const TSwitches &switches);

// Names, relative to UsersFolder, of the folders a profile needs, in the
// order they are made.
QStringList ProfileFolderNames(const QString &userProfile);

// Makes each missing profile folder as one directory (no intermediate
// folders). A users folder given with "-#" is never created; the default
// one lies in the program's own data root and is made when missing.
// False with the relative name of the first folder that could not be made.
bool EnsureProfileFolders(const TMainFolders &folders, bool usersFolderIsDefault, QString *failedName);

// The program's "System" folder (settings, "Modem.set", pictures) lies in
// its own data root and is made when missing; false when that fails.
bool EnsureSystemFolder(const TMainFolders &folders);

// The help file for the interface language: German 7, Dutch 19, else (or
// when that file is missing) the English one, whether it exists or not.
QString SelectHelpFile(const QString &exeFolder, int languageId);

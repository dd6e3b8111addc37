/*
 * Works out the folder layout of a program run and makes what is missing. MakeMainFolders only
 * builds the texts; EnsureSystemFolder and EnsureProfileFolders take its result and touch the
 * disk. SelectHelpFile stands apart and picks the help path for a language.
 */
#include "main/shell/profile.h"

#include "main/shell/help.h"
#include "platform/folders.h"

#include <QDir>
#include <QFileInfo>

TMainFolders MakeMainFolders(const QString &exeFolder, const TSwitches &switches)
{
    TMainFolders f;
    f.ExeFolder = cv::WithSlash(exeFolder);
    f.SystemFolder = f.ExeFolder + QStringLiteral("System/");
    f.SettingsFolder = switches.SettingsFolder.isEmpty() ? f.SystemFolder : cv::WithSlash(switches.SettingsFolder);
    f.UsersFolder = switches.UsersFolder.isEmpty() ? f.ExeFolder + QStringLiteral("Users/")
                                                   : cv::WithSlash(switches.UsersFolder);
    // The profile is a single folder name below UsersFolder, so a given name goes through
    // SanitizeName. With "/app" as program folder and no switches, UserFolder becomes
    // "/app/Users/Default/".
    f.UserProfile = switches.UserProfile.isEmpty() ? QStringLiteral("Default") : cv::SanitizeName(switches.UserProfile);
    f.UserFolder = f.UsersFolder + f.UserProfile + QLatin1Char('/');
    f.DatabaseFolder = f.UserFolder + QStringLiteral("Database/");
    return f;
}

QStringList ProfileFolderNames(const QString &userProfile)
{
    // The profile's own folder has to come first, since the others lie inside it and mkdir makes
    // only one level.
    QStringList names{userProfile};
    for (const char16_t *sub : {u"Adf", u"Database", u"GraphIni", u"Memo", u"Save", u"UserPage"})
        names << userProfile + QLatin1Char('/') + QString::fromUtf16(sub);
    return names;
}

bool EnsureProfileFolders(const TMainFolders &folders, bool usersFolderIsDefault, QString *failedName)
{
    QDir dir;
    // A failure here puts the full folder path in failedName; the loop below puts a name relative
    // to it.
    if (usersFolderIsDefault && !QFileInfo::exists(folders.UsersFolder) && !dir.mkdir(folders.UsersFolder)) {
        if (failedName)
            *failedName = folders.UsersFolder;
        return false;
    }
    for (const QString &name : ProfileFolderNames(folders.UserProfile)) {
        const QString path = folders.UsersFolder + name;
        // Folders that exist are passed over, so a call after a failure goes on where the last one
        // stopped. A plain file of that name does not count as a folder, and mkdir then fails.
        if (QFileInfo(path).isDir())
            continue;
        if (!dir.mkdir(path)) {
            if (failedName)
                *failedName = name;
            return false;
        }
    }
    return true;
}

bool EnsureSystemFolder(const TMainFolders &folders)
{
    return QFileInfo(folders.SystemFolder).isDir() || QDir().mkpath(folders.SystemFolder);
}

QString SelectHelpFile(const QString &exeFolder, int languageId)
{
    QString name;
    if (languageId == 7)
        name = QStringLiteral("Help/Corvalin_deu.chm");
    else if (languageId == 19)
        name = QStringLiteral("Help/Corvalin_nld.chm");
    if (!name.isEmpty()) {
        // The help of a language counts as there when its file or the HTML
        // document standing for it is.
        const QString path = cv::FindFileNoCase(exeFolder, name);
        if (QFileInfo::exists(path) || !cvshell::HelpDocument(path).isEmpty())
            return path;
    }
    return cv::FindFileNoCase(exeFolder, QStringLiteral("Help/Corvalin_eng.chm"));
}

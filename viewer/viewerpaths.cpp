/*
 * Turns the command line into a profile, the profile into the paths the viewer works with, and
 * both names into window titles. ParseViewerArgs comes first and its result feeds MakeViewerPaths.
 * Folder strings end with a slash, so paths are made by plain joining; only EnsureProfileFolder
 * creates anything on disk.
 */
#include "viewer/viewerpaths.h"

#include "platform/folders.h"
#include "platform/resstrings.h"
#include "viewer/viewerstrings.h"

#include <QDir>
#include <QFileInfo>

TViewerArgs ParseViewerArgs(const QStringList &args)
{
    TViewerArgs r;
    r.ProfileName = QStringLiteral("Default");
    for (const QString &a : args)
        if (a == u"-%")
            r.AllowSecond = true;
    // Runs from the end, so the last "-#" argument wins. "-#/data/Users/Lab" gives the folder
    // "/data/Users/" and the profile "Lab".
    for (qsizetype i = args.size() - 1; i >= 0; --i) {
        const QString &a = args.at(i);
        if (!a.startsWith(u"-#"))
            continue;
        const QString path = a.mid(2);
        // Without a slash this is -1: the folder stays empty, and mid(0) takes the whole text as
        // the name.
        const qsizetype slash = path.lastIndexOf(u'/');
        r.ArgUsersFolder = slash >= 0 ? path.left(slash + 1) : QString();
        const QString name = path.mid(slash + 1);
        // The profile becomes a folder name: never a way out of the users folder.
        r.ProfileName = name.isEmpty() ? QStringLiteral("Default") : cv::SanitizeName(name);
        break;
    }
    return r;
}

TViewerPaths MakeViewerPaths(const TViewerArgs &args, const QString &programFolder)
{
    TViewerPaths p;
    // An empty folder argument means "Users/" beside the program.
    p.UsersFolder = args.ArgUsersFolder.isEmpty() ? cv::WithSlash(programFolder) + QStringLiteral("Users/")
                                                  : cv::WithSlash(args.ArgUsersFolder);
    p.ProfileName = args.ProfileName;
    p.ProfileFolder = p.UsersFolder + p.ProfileName + u'/';
    p.GraphIniFolder = p.ProfileFolder + QStringLiteral("GraphIni/");
    p.MemoFolder = p.ProfileFolder + QStringLiteral("Memo/");
    p.MainIniFile = cv::FindFileNoCase(p.ProfileFolder, QStringLiteral("Corvalin.ini"));
    p.ViewerIniFile = p.ProfileFolder + QStringLiteral("CV_Graph.ini");
    p.DatabaseFolder = p.ProfileFolder + QStringLiteral("Database/");
    return p;
}

QString ViewerAppTitle(const QString &profileName)
{
    QString t = cv::LoadStr(vstr::AppTitle) + QString::fromUtf16(kViewerVersion);
    // "Default" in any letter case adds nothing; a profile "Lab" adds "  (lab)".
    const QString lower = profileName.toLower();
    if (lower != u"default")
        t += QStringLiteral("  (") + lower + u')';
    return t;
}

QString ViewerWindowCaption(const QString &appTitle, const QString &configName)
{
    if (configName == QString::fromUtf16(kLastConfigName))
        return appTitle;
    return appTitle + QStringLiteral("   [") + configName + u']';
}

// Takes off the profile that ViewerAppTitle appended, from the last opening bracket on; the blanks
// before it stay.
QString AboutProductName(const QString &appTitle)
{
    if (appTitle.endsWith(u')')) {
        const qsizetype p = appTitle.lastIndexOf(u'(');
        if (p >= 0)
            return appTitle.left(p);
    }
    return appTitle;
}

bool EnsureProfileFolder(const QString &usersFolder, const QString &relative)
{
    const QString path = usersFolder + relative;
    if (QFileInfo(path).isDir())
        return true;
    // mkpath also creates missing parent folders.
    return QDir().mkpath(path);
}

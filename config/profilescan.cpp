/*
 * Collects the folders a search starts in, tells a profile folder by its settings file and the two
 * folders above it, and walks the trees depth-first. The walk keeps its own stack of levels:
 * ScanDrives asks ScanFolder for the next sub-folder of the top level, pushes it if there is one
 * and pops the level if not. Settings files met on the way go to addCandidate, which checks the
 * folder and drops repeats.
 */
#include "config/profilescan.h"

#include "platform/folders.h"
#include "platform/inifile.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Resolves links, so that two spellings of one folder compare equal. The canonical path is empty
// for a folder that does not exist; the cleaned absolute path then stands in, or two missing
// folders would count as the same.
QString canonicalFolder(const QString &folder)
{
    const QString c = QFileInfo(folder).canonicalFilePath();
    return c.isEmpty() ? QDir::cleanPath(QFileInfo(folder).absoluteFilePath()) : c;
}

bool sameFolder(const QString &a, const QString &b) { return canonicalFolder(a) == canonicalFolder(b); }

} // namespace

QStringList cv::config::ProfileSearchRoots(const QString &dataRoot)
{
    QStringList roots;
    const QDir root(dataRoot);
    const QFileInfoList subs =
        root.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &fi : subs)
        if (fi.fileName().compare(QStringLiteral("Users"), Qt::CaseInsensitive) == 0)
            roots << QDir::cleanPath(fi.absoluteFilePath());

    const cv::IniFile ini(cv::FindFileNoCase(cv::WithSlash(dataRoot), QStringLiteral("System/CVConfig.ini")));
    const QString section = QStringLiteral("SEARCH");
    for (const QString &key : ini.ReadSection(section)) {
        const QString folder = ini.ReadString(section, key, QString()).trimmed();
        if (!folder.isEmpty() && QDir::isAbsolutePath(folder) && QFileInfo(folder).isDir())
            roots << QDir::cleanPath(folder);
    }
    return roots;
}

bool cv::config::IsProgramFolder(const QString &folder, const QString &dataRoot)
{
    if (folder.isEmpty())
        return false;
    // The data root in use counts as a program folder even while it has no System/Corvalin.ini.
    if (!dataRoot.isEmpty() && QFileInfo(dataRoot).isDir() && sameFolder(folder, dataRoot))
        return true;
    return QFileInfo(cv::FindFileNoCase(cv::WithSlash(folder), QStringLiteral("System/Corvalin.ini"))).isFile();
}

bool cv::config::IsProfileFolder(const QString &folder, const QString &dataRoot)
{
    // The ancestors are taken from the text of the path, so a trailing "/" must go first:
    // "/data/Users/p1/" would otherwise name itself as its parent. Cleaned, it gives "/data/Users"
    // and then "/data".
    const QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    if (!QFileInfo(cv::FindFileNoCase(cv::WithSlash(path), QStringLiteral("Corvalin.ini"))).isFile())
        return false;
    const QFileInfo parent(QFileInfo(path).absolutePath());
    if (parent.fileName().compare(QStringLiteral("Users"), Qt::CaseInsensitive) != 0)
        return false;
    const QString above = parent.absolutePath();
    return above != parent.absoluteFilePath() && IsProgramFolder(above, dataRoot);
}

cv::config::TProfileScan::TProfileScan(QStringList roots, QString dataRoot)
    : roots_(std::move(roots)), dataRoot_(std::move(dataRoot))
{
}

QStringList cv::config::TProfileScan::ScanDrives()
{
    for (const QString &root : std::as_const(roots_)) {
        if (stopped())
            break;
        levels_.push_back(TInfo{QDir::cleanPath(root), {}, 0, true});
        while (!levels_.empty()) {
            if (stopped()) {
                levels_.pop_back();
                continue;
            }
            // The reference into levels_ serves just for this call. The push below can move the
            // stored levels, so the sub-folder comes back as a string of its own.
            const QString next = ScanFolder(levels_.back());
            if (next.isEmpty())
                levels_.pop_back();
            else
                levels_.push_back(TInfo{next, {}, 0, true});
        }
    }
    levels_.clear();
    return found_;
}

QString cv::config::TProfileScan::ScanFolder(TInfo &level)
{
    if (level.First) {
        level.First = false;
        level.Path = cv::WithSlash(level.Path);
        level.Entries = QDir(level.Path).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                           | QDir::NoDotAndDotDot,
                                                       QDir::Name | QDir::IgnoreCase);
        level.Next = 0;
    }
    while (level.Next < level.Entries.size()) {
        // Next moves on before the entry is handled, so a level resumed after its sub-folder
        // continues with the following entry.
        const QFileInfo fi = level.Entries.at(level.Next++);
        if (hook_)
            hook_(level.Path);
        // Asked again after the hook, because the hook may be what raised the stop. The empty
        // result makes ScanDrives pop this level.
        if (stopped())
            return {};
        if (fi.isDir()) {
            // A link to a folder could lead back up the tree.
            if (fi.isSymLink())
                continue;
            return level.Path + fi.fileName();
        }
        if (fi.fileName().toUpper() == QStringLiteral("CORVALIN.INI"))
            addCandidate(level.Path);
    }
    return {};
}

void cv::config::TProfileScan::addCandidate(const QString &folder)
{
    QString path = QDir::cleanPath(folder);
    if (!IsProfileFolder(path, dataRoot_))
        return;
    // Repeats are compared by resolved path, but the list keeps the path by which the folder was
    // reached.
    const QString canonical = canonicalFolder(path);
    if (foundCanonical_.contains(canonical))
        return;
    foundCanonical_ << canonical;
    found_ << path;
}

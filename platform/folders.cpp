/*
 * Finds the data folder, fills it from the installed resources when it is first made, and turns
 * file names into ones that can be used on disk. DataRoot drives the first part: it picks the
 * path, creates it and copies from InstalledResourcesFolder. The mutex guards only the resource
 * override, so an override has to be set before the DataRoot call that creates the folder.
 */
#include "platform/folders.h"

#include "platform/wholefile.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>

namespace {

QMutex g_mutex;
QString g_resources; // empty: derived from the executable's location

// Copies what the target lacks; never overwrites a file already there.
void seedFrom(const QString &source, const QString &target)
{
    QDir src(source);
    if (!src.exists())
        return;
    QDirIterator it(source, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString from = it.next();
        const QFileInfo fi = it.fileInfo();
        // Links are neither copied nor followed, so only real files and folders from the source
        // tree reach the target.
        if (fi.isSymLink())
            continue;
        // Plain joining works because target ends in "/"; DataRoot passes it through WithSlash
        // first.
        const QString to = target + src.relativeFilePath(from);
        if (fi.isDir())
            QDir().mkpath(to);
        else if (!QFileInfo::exists(to))
            cv::CopyFileWhole(from, to);
    }
}

} // namespace

QString cv::WithSlash(const QString &folder)
{
    if (folder.isEmpty() || folder.endsWith(QLatin1Char('/')))
        return folder;
    return folder + QLatin1Char('/');
}

void cv::SetInstalledResourcesFolder(const QString &folder)
{
    QMutexLocker lock(&g_mutex);
    g_resources = folder;
}

QString cv::InstalledResourcesFolder()
{
    {
        // The lock is held while the shared string is copied, and released before the application
        // is asked for its path.
        QMutexLocker lock(&g_mutex);
        if (!g_resources.isEmpty())
            return WithSlash(g_resources);
    }
    const QString bin = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    if (bin.isEmpty())
        return {};
    return WithSlash(QDir::cleanPath(bin + QStringLiteral("/../share/corvalin")));
}

QString cv::DataRoot()
{
    QString root = qEnvironmentVariable("CORVALIN_ROOT");
    if (root.isEmpty()) {
        QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        if (base.isEmpty())
            base = QDir::homePath() + QStringLiteral("/.local/share");
        root = base + QStringLiteral("/Corvalin");
    }
    root = WithSlash(QDir::cleanPath(root));
    // Seeding happens only in the call that finds no folder and makes one. A root that is already
    // there is left alone, so a resource file the user removed does not come back at the next
    // start.
    if (!QFileInfo(root).isDir() && QDir().mkpath(root)) {
        const QString res = InstalledResourcesFolder();
        if (!res.isEmpty())
            seedFrom(res, root);
    }
    return root;
}

QString cv::ProgramFolder() { return DataRoot(); }

QString cv::FindFileNoCase(const QString &folder, const QString &name)
{
    const QString dir = WithSlash(folder);
    // The exact path is tried first, which saves listing folders in the common case.
    if (name.isEmpty() || QFileInfo::exists(dir + name))
        return dir + name;
    const QStringList parts = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current = dir;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString &part = parts.at(i);
        QString found;
        // Each part is settled before the next, since the next is looked up inside the folder just
        // found. For "Data/Main.INI", "data" may be matched first and "main.ini" then searched
        // within it.
        if (QFileInfo::exists(current + part)) {
            found = part;
        } else {
            // Sorting by name makes the choice repeatable when several entries differ only in
            // case.
            QStringList entries = QDir(current.isEmpty() ? QStringLiteral(".") : current)
                                      .entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                     | QDir::NoDotAndDotDot,
                                                 QDir::Name);
            for (const QString &e : std::as_const(entries)) {
                if (e.compare(part, Qt::CaseInsensitive) == 0) {
                    found = e;
                    break;
                }
            }
        }
        // One part without a match drops the spellings found so far; the caller gets the path as
        // asked for, which suits creating a new file.
        if (found.isEmpty())
            return dir + name;
        current += found;
        if (i + 1 < parts.size())
            current += QLatin1Char('/');
    }
    return current;
}

QString cv::SanitizeName(const QString &name)
{
    QString out;
    out.reserve(name.size());
    for (QChar c : name) {
        const char16_t u = c.unicode();
        if (u == u'/' || u == u'\\' || u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0) || u == 0x2028
            || u == 0x2029)
            out += QLatin1Char('_');
        else
            out += c;
    }
    // A run of two or more dots could climb a folder once joined with others.
    for (qsizetype i = 0; i < out.size();) {
        qsizetype j = i;
        while (j < out.size() && out[j] == QLatin1Char('.'))
            ++j;
        // A single dot is kept, so "a.b" stays while "a..b" becomes "a__b".
        if (j - i >= 2)
            for (qsizetype k = i; k < j; ++k)
                out[k] = QLatin1Char('_');
        // Jumps past a run of dots, or one character on where there was none; without the second
        // case the loop would not advance.
        i = j > i ? j : i + 1;
    }
    if (out.isEmpty() || out == QStringLiteral("."))
        return QStringLiteral("_");
    // Keep within what file systems take for one name (255 bytes of UTF-8).
    while (out.toUtf8().size() > 255) {
        // Characters are removed but bytes are counted: 300 letters of two bytes each shrink to
        // 127, or 254 bytes. If the cut leaves the first half of a surrogate pair at the end, that
        // half goes too.
        out.chop(1);
        if (!out.isEmpty() && out.back().isHighSurrogate())
            out.chop(1);
    }
    return out;
}

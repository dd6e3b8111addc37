/*
 * Starts other programs, backs up a database folder and works out the command that logs the user
 * off. StartLogOff launches through StartProgram, where a starter set with SetProgramStarter takes
 * the place of cv::StartDetached. BackupDatabaseFolder handles each file by itself and sorts it
 * into copied, skipped or failed, so one failure does not end the backup.
 */
#include "main/shell/commands.h"

#include "main/graphs/regstore.h"
#include "main/settings/sidefiles.h"
#include "platform/inifile.h"
#include "platform/machinevalues.h"
#include "platform/process.h"
#include "platform/wholefile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {
// Setter and caller share this one object, which is created on first use. While it is empty,
// StartProgram uses the normal start.
ProgramStarter &starter()
{
    static ProgramStarter s;
    return s;
}
} // namespace

QStringList GraphViewerArguments(const QString &usersFolder, const QString &userProfile)
{
    // Folder and profile are joined as they are, so usersFolder must end in "/": "/data/" and "p1"
    // give "-#/data/p1".
    return {QStringLiteral("-%"), QStringLiteral("-#") + usersFolder + userProfile};
}

QString GraphViewerProgram()
{
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/CV_Graph");
    if (QFileInfo(beside).isExecutable())
        return beside;
    return QStringLiteral("CV_Graph");
}

void SetProgramStarter(ProgramStarter s)
{
    starter() = std::move(s);
}

bool StartProgram(const QString &program, const QStringList &args)
{
    if (starter())
        return starter()(program, args);
    return cv::StartDetached(program, args);
}

TBackupResult BackupDatabaseFolder(const QString &databaseFolder, const QString &target,
                                   const std::function<bool(const QString &name)> &confirmOverwrite)
{
    TBackupResult result;
    const QDir src(databaseFolder);
    const QDir dst(target);
    const QStringList suffixes{QStringLiteral("db"), QStringLiteral("px"), QStringLiteral("val"),
                               QStringLiteral("def")};
    const QFileInfoList files = src.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &fi : files) {
        const QString suffix = fi.suffix().toLower();
        // The suffix is compared in lower case, so "ITEMS.DB" is taken too. A file named just
        // ".db" has no base name and is passed over without being reported.
        if (!suffixes.contains(suffix) || fi.completeBaseName().isEmpty())
            continue;
        const QString name = fi.fileName();
        const QString to = dst.filePath(name);
        if (QFileInfo::exists(to)) {
            // Without a callback an existing file is never overwritten but listed as skipped.
            if (!confirmOverwrite || !confirmOverwrite(name)) {
                result.skipped << name;
                continue;
            }
        }
        // The copy is made beside the target first, so a failed copy never
        // costs the file that was there.
        const QString part = to + QStringLiteral(".part");
        // Clears what an interrupted earlier backup may have left.
        QFile::remove(part);
        bool ok = false;
        QString why;
        if (suffix == QStringLiteral("db") && cv::RegTable::exists(fi.filePath())) {
            cv::RegTable table;
            // The snapshot is tried only after a successful open. A reason given by open is kept;
            // otherwise the table's last error is used.
            ok = table.open(fi.filePath(), cv::RegTable::Mode::ReadOnly, &why) && table.snapshotTo(part);
            if (!ok && why.isEmpty())
                why = table.lastError();
            if (!ok) {
                // Not a registration table (an old engine file): a plain copy.
                QFile::remove(part);
                // Drops the table's error, so a failure reported from here on is that of the plain
                // copy.
                why.clear();
                ok = cv::CopyFileWhole(fi.filePath(), part, &why);
            }
        } else {
            ok = cv::CopyFileWhole(fi.filePath(), part, &why);
        }
        // std::rename replaces an existing file on Linux, whereas QFile::rename would refuse to.
        if (ok && std::rename(QFile::encodeName(part).constData(), QFile::encodeName(to).constData()) != 0) {
            // The copy takes the old one's place in one step: until then the
            // old copy stays whole.
            why = QString::fromLocal8Bit(std::strerror(errno));
            ok = false;
        }
        if (ok) {
            result.copied << name;
        } else {
            QFile::remove(part);
            result.failed << name + QStringLiteral(": ") + (why.isEmpty() ? QStringLiteral("copy failed") : why);
        }
    }
    return result;
}

// A configured command wins and is split like a command line, with quoted parts kept together; one
// of blanks only counts as not set. Otherwise the session named by XDG_SESSION_ID is passed to
// loginctl.
QStringList LogOffCommand()
{
    const cv::IniFile ini(cv::MachineValuesFile());
    const QString configured = ini.ReadString(CorvalinMachineKey(), QStringLiteral("LogoffCommand"), QString()).trimmed();
    if (!configured.isEmpty())
        return QProcess::splitCommand(configured);
    QStringList cmd{QStringLiteral("loginctl"), QStringLiteral("terminate-session")};
    const QString session = qEnvironmentVariable("XDG_SESSION_ID");
    if (!session.isEmpty())
        cmd << session;
    return cmd;
}

bool StartLogOff()
{
    QStringList cmd = LogOffCommand();
    if (cmd.isEmpty())
        return false;
    // takeFirst needs a list that is not empty, hence the test above, and leaves only the
    // arguments in cmd.
    const QString program = cmd.takeFirst();
    return StartProgram(program, cmd);
}

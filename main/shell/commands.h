#pragma once
// Main window commands that need no widget: the graphics viewer's start,
// the database backup copy and the log-off command.

#include <QString>
#include <QStringList>
#include <functional>

// The viewer's arguments: "-%" (a second viewer may start) and "-#" followed
// by the users folder and the profile name as one argument, so no quoting
// is needed.
QStringList GraphViewerArguments(const QString &usersFolder, const QString &userProfile);
// "CV_Graph" beside this program when it is there, else the bare name
// (found in PATH).
QString GraphViewerProgram();

// Starts a program that outlives this one; the result is not looked at by
// the callers. Tests replace the starter (nullptr restores the real one).
using ProgramStarter = std::function<bool(const QString &program, const QStringList &args)>;
void SetProgramStarter(ProgramStarter starter);
bool StartProgram(const QString &program, const QStringList &args);

struct TBackupResult {
    QStringList copied;  // file names
    QStringList skipped; // existing files the user chose to keep
    QStringList failed;  // "name: reason"
};
// Copies the registration tables and the graph definitions ("*.db",
// "*.px", "*.val", "*.def", names compared without case) of the database
// folder into target. A registration table is copied as a consistent
// snapshot. An existing file is replaced only when confirmOverwrite(name)
// agrees.
TBackupResult BackupDatabaseFolder(const QString &databaseFolder, const QString &target,
                                   const std::function<bool(const QString &name)> &confirmOverwrite);

// The command that logs the user off: the machine value "LogoffCommand"
// (a program and its arguments), else "loginctl terminate-session" with
// the session id from XDG_SESSION_ID when set.
QStringList LogOffCommand();
bool StartLogOff();

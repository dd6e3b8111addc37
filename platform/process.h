#pragma once
// Starting programs and opening documents. A program always gets an argument
// list, never a command string, so no value can smuggle in a shell command.

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace cv {

// Starts program (a path, or a bare name searched in PATH) with args. When
// stdinLine is not null it is written as one line (a "\n" is added) to the
// child's standard input, which is then closed; otherwise the standard input
// is closed at once. Waits up to 5 s for the start. Returns the running
// process (owned by parent), or nullptr when it did not start or the line
// holds CR, LF or NUL. channels: where the child's output goes (by default
// to this program's own).
QProcess *StartProcess(const QString &program, const QStringList &args, const QByteArray &stdinLine,
                       QObject *parent, QProcess::ProcessChannelMode channels = QProcess::ForwardedChannels);
// True when the process has ended (or never ran) within ms.
bool WaitForEnd(QProcess *process, int ms);
// Asks the process to end (SIGTERM), waits up to 3 s, then kills it.
void Terminate(QProcess *process);
void Kill(QProcess *process);
// Starts a program that outlives the caller.
bool StartDetached(const QString &program, const QStringList &args);

// Opens a document or help file with the desktop's handler. A missing file
// gives a warning box (ShowMessage) and false.
bool OpenDocument(const QString &path);
// Tests replace the desktop handler; nullptr restores it.
void SetDocumentOpener(std::function<bool(const QUrl &)> opener);

} // namespace cv

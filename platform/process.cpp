/*
 * Wraps QProcess for blocking starts and stops, and opens local documents through an exchangeable
 * handler. A start feeds at most one line to the child and closes its input, so a child that reads
 * to end of file is not left waiting. Stopping escalates from a request to a forced kill, and a
 * null or ended process counts as stopped.
 */
#include "platform/process.h"

#include "platform/msgservice.h"

#include <QDesktopServices>
#include <QFileInfo>

namespace {
std::function<bool(const QUrl &)> g_opener;
}

QProcess *cv::StartProcess(const QString &program, const QStringList &args, const QByteArray &stdinLine,
                           QObject *parent, QProcess::ProcessChannelMode channels)
{
    if (stdinLine.contains('\n') || stdinLine.contains('\r') || stdinLine.contains('\0'))
        return nullptr;
    auto *p = new QProcess(parent);
    p->setProgram(program);
    p->setArguments(args);
    p->setProcessChannelMode(channels);
    p->start(QIODevice::ReadWrite);
    if (!p->waitForStarted(5000)) {
        delete p;
        return nullptr;
    }
    // Null and empty differ here: an empty line that is not null still sends a lone "\n", while a
    // null one sends nothing.
    if (!stdinLine.isNull()) {
        p->write(stdinLine + '\n');
        p->waitForBytesWritten(5000);
    }
    p->closeWriteChannel();
    return p;
}

bool cv::WaitForEnd(QProcess *process, int ms)
{
    // waitForFinished returns false for a process that is not running, so that case is answered
    // first.
    if (!process || process->state() == QProcess::NotRunning)
        return true;
    return process->waitForFinished(ms);
}

void cv::Terminate(QProcess *process)
{
    if (!process || process->state() == QProcess::NotRunning)
        return;
    process->terminate();
    if (!process->waitForFinished(3000))
        Kill(process);
}

void cv::Kill(QProcess *process)
{
    if (!process || process->state() == QProcess::NotRunning)
        return;
    process->kill();
    process->waitForFinished(3000);
}

bool cv::StartDetached(const QString &program, const QStringList &args)
{
    return QProcess::startDetached(program, args);
}

void cv::SetDocumentOpener(std::function<bool(const QUrl &)> opener) { g_opener = std::move(opener); }

bool cv::OpenDocument(const QString &path)
{
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        ShowMessage(MsgKind::Warning, QStringLiteral("File not found: %1").arg(path));
        return false;
    }
    const QUrl url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    return g_opener ? g_opener(url) : QDesktopServices::openUrl(url);
}

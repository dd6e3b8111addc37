/*
 * Runs a Python test server as a child process and learns its port from the first line the script
 * prints. start() ends an earlier server, launches the script and waits for that line; stop()
 * kills the process and resets the port to 0, and the destructor relies on it.
 */
#include "tools/netfixtures/pyserver.h"

#include <QElapsedTimer>

namespace {
const QString kPython = QStringLiteral("/usr/bin/python3");
}

cvtest::PyServer::~PyServer()
{
    stop();
}

bool cvtest::PyServer::start(Kind kind, const QStringList &args, int lifetimeSecs)
{
    stop();
    const QString script = QStringLiteral(CV_NETFIXTURES_DIR "/")
                           + (kind == Kind::Ftp     ? QStringLiteral("ftp_server.py")
                              : kind == Kind::Https ? QStringLiteral("https_server.py")
                                                    : QStringLiteral("smtp_server.py"));
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.start(kPython, QStringList{script} << args << QStringLiteral("--lifetime")
                                                << QString::number(lifetimeSecs));
    if (!process_.waitForStarted(5000)) {
        error_ = process_.errorString();
        return false;
    }
    QElapsedTimer t;
    t.start();
    QByteArray out;
    while (t.elapsed() < 10000) {
        // readLine() may return a part of the line, so the pieces are collected until the newline
        // arrives or the process ends.
        if (process_.canReadLine() || process_.waitForReadyRead(200)) {
            out += process_.readLine();
            if (out.endsWith('\n'))
                break;
        }
        if (process_.state() == QProcess::NotRunning)
            break;
    }
    if (out.startsWith("port ")) {
        // For "port 40123\n" the text from position 5 gives 40123; text that is no number gives 0,
        // which counts as a failed start.
        port_ = static_cast<quint16>(out.mid(5).trimmed().toUInt());
        if (port_)
            return true;
    }
    error_ = QStringLiteral("server did not start: ") + QString::fromLocal8Bit(out + process_.readAllStandardError());
    stop();
    return false;
}

void cvtest::PyServer::stop()
{
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
    port_ = 0;
}

bool cvtest::PyServer::PythonHas(const QString &module)
{
    QProcess p;
    p.start(kPython, {QStringLiteral("-c"), QStringLiteral("import ") + module});
    // A failed import makes Python exit with a code other than 0.
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QString cvtest::PyServer::CertPath(const QString &name)
{
    return QStringLiteral(CV_NETCERTS_DIR "/") + name;
}

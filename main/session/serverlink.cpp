#include "main/session/serverlink.h"

#include "platform/process.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

namespace cv {

namespace {
QString &DefaultFolder()
{
    static QString folder;
    return folder;
}
} // namespace

void SetDefaultServerLinkFolder(const QString &folder) { DefaultFolder() = folder; }

QString ServerLinkProgram(bool acceptance, const QString &folder)
{
    QString dir = !folder.isEmpty()           ? folder
                  : !DefaultFolder().isEmpty() ? DefaultFolder()
                                               : QCoreApplication::applicationDirPath();
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir + (acceptance ? QStringLiteral("CVServerLinkA") : QStringLiteral("CVServerLink"));
}

QString ServerLinkIniFor(bool acceptance, const QString &folder)
{
    return ServerLinkIniFile(ServerLinkProgram(acceptance, folder));
}

ServerLinkSettings ServerLinkSettingsFor(bool acceptance, const QString &folder)
{
    return ReadServerLinkSettings(ServerLinkIniFor(acceptance, folder));
}

bool IsValidServerUserName(const QString &user)
{
    for (QChar c : user)
        if (c.isSpace() || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format
            || c.unicode() == 0x2028 || c.unicode() == 0x2029)
            return false;
    return true;
}

bool BuildServerLinkCommand(const QString &user, const QString &deviceId, int holdTime, bool acceptance,
                            ServerLinkCommand &out, const QString &folder)
{
    if (!IsValidServerUserName(user) || !IsValidServerUserName(deviceId))
        return false;
    out.Program = ServerLinkProgram(acceptance, folder);
    out.Arguments = {QStringLiteral("-C"), QStringLiteral("U:") + user, QStringLiteral("ID:") + deviceId};
    if (holdTime > 5)
        out.Arguments << QStringLiteral("T:") + QString::number(holdTime);
    return true;
}

ServerLinkProcess::ServerLinkProcess(QObject *parent) : QObject(parent) {}

ServerLinkProcess::~ServerLinkProcess()
{
    if (process_) {
        Kill(process_);
        delete process_;
    }
}

bool ServerLinkProcess::Start(const ServerLinkCommand &command, const QString &password)
{
    Stop();
    process_ = StartProcess(command.Program, command.Arguments, password.toUtf8(), this);
    return process_ != nullptr;
}

void ServerLinkProcess::Stop()
{
    if (!process_)
        return;
    for (int tick = 0; tick < 5 && process_->state() != QProcess::NotRunning; ++tick) {
        QEventLoop loop;
        QTimer tickTimer;
        tickTimer.setSingleShot(true);
        QObject::connect(&tickTimer, &QTimer::timeout, &loop, &QEventLoop::quit);
        QObject::connect(process_, &QProcess::finished, &loop, &QEventLoop::quit);
        tickTimer.start(100);
        loop.exec();
    }
    if (process_->state() != QProcess::NotRunning)
        Terminate(process_);
    delete process_;
    process_ = nullptr;
}

bool ServerLinkProcess::Running() const { return process_ && process_->state() != QProcess::NotRunning; }

qint64 ServerLinkProcess::ProcessId() const { return process_ ? process_->processId() : 0; }

int ReconnectBackoff::Next()
{
    const int d = next_;
    next_ = next_ >= kMaxMs / 2 ? kMaxMs : next_ * 2;
    return d;
}

} // namespace cv

/*
 * Builds the command line of the server link program and runs it as a child process.
 * BuildServerLinkCommand() checks the names and fills a ServerLinkCommand, which Start() launches
 * with the password on standard input. Output then gathers in output_ and is cut into lines; a
 * refusal line becomes the relayRefused signal, whose code RelayRefusalText() turns into a
 * message. Stop() gives the program time to end before it terminates it. The back-off at the end
 * only works out delays and starts no timer.
 */
#include "main/session/serverlink.h"

#include "main/session/sessionstrings.h"
#include "platform/innerloop.h"
#include "platform/process.h"
#include "platform/resstrings.h"

#include <QCoreApplication>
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
    // An empty name has nothing to reject and passes. Format characters such as the zero-width
    // U+200B are refused too, as they would sit unseen in the argument.
    for (QChar c : user)
        if (c.isSpace() || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format
            || c.unicode() == 0x2028 || c.unicode() == 0x2029)
            return false;
    return true;
}

bool BuildServerLinkCommand(const QString &user, const QString &deviceId, int holdTime, bool acceptance,
                            ServerLinkCommand &out, const QString &folder)
{
    // Both strings go into the arguments, so both are checked before out is touched.
    if (!IsValidServerUserName(user) || !IsValidServerUserName(deviceId))
        return false;
    out.Program = ServerLinkProgram(acceptance, folder);
    out.Arguments = {QStringLiteral("-C"), QStringLiteral("U:") + user, QStringLiteral("ID:") + deviceId};
    // 5 adds nothing, 6 adds "T:6".
    if (holdTime > 5)
        out.Arguments << QStringLiteral("T:") + QString::number(holdTime);
    return true;
}

ServerLinkProcess::ServerLinkProcess(QObject *parent) : QObject(parent) {}

ServerLinkProcess::~ServerLinkProcess()
{
    // Stop() would run events while this object is being destroyed, so the program is killed
    // without a wait.
    if (process_) {
        Kill(process_);
        delete process_;
    }
}

bool ServerLinkProcess::Start(const ServerLinkCommand &command, const QString &password)
{
    // One program is held at a time. Stopping the previous one also empties output_, so its half
    // line cannot join the new program's first line.
    Stop();
    // Its standard output says why the relay server refused it; what it
    // writes to its standard error still goes to ours.
    process_ = StartProcess(command.Program, command.Arguments, password.toUtf8(), this,
                            QProcess::ForwardedErrorChannel);
    if (!process_)
        return false;
    connect(process_, &QProcess::readyReadStandardOutput, this, &ServerLinkProcess::ReadOutput);
    ReadOutput(); // what came while it started
    return true;
}

void ServerLinkProcess::ReadOutput()
{
    // No line of the program is longer; a longer run is not one of its lines.
    constexpr qsizetype kMaxLine = 256;
    if (!process_)
        return;
    output_ += process_->readAllStandardOutput();
    for (qsizetype end = output_.indexOf('\n'); end >= 0; end = output_.indexOf('\n')) {
        const QByteArray line = output_.left(end);
        output_.remove(0, end + 1);
        // The line has already left output_, so a slot that lets ReadOutput() run again does not
        // get it reported twice.
        if (const auto code = ParseRelayRefusalLine(line))
            Q_EMIT relayRefused(*code);
    }
    if (output_.size() > kMaxLine)
        output_.clear();
}

void ServerLinkProcess::Stop()
{
    if (!process_)
        return;
    for (int tick = 0; tick < 5 && process_->state() != QProcess::NotRunning; ++tick) {
        InnerLoop loop;
        QTimer tickTimer;
        tickTimer.setSingleShot(true);
        QObject::connect(&tickTimer, &QTimer::timeout, &tickTimer, [&loop] { loop.quit(); });
        // tickTimer is the context of both connections and is destroyed before loop, so neither
        // lambda can outlive the loop it refers to.
        QObject::connect(process_, &QProcess::finished, &tickTimer, [&loop] { loop.quit(); });
        tickTimer.start(100);
        if (!loop.exec()) {
            // The program is being stopped: what is left of the wait passes
            // without running anything else underneath.
            WaitForEnd(process_, (5 - tick) * 100);
            break;
        }
    }
    if (process_->state() != QProcess::NotRunning)
        Terminate(process_);
    delete process_;
    process_ = nullptr;
    output_.clear();
}

// A program that ended by itself stays held until Stop(), so Started() can be true while this is
// false.
bool ServerLinkProcess::Running() const { return process_ && process_->state() != QProcess::NotRunning; }

qint64 ServerLinkProcess::ProcessId() const { return process_ ? process_->processId() : 0; }

QString RelayRefusalText(int code)
{
    RegisterSessionStrings();
    switch (code) {
    case 226: // wrong credentials
        return LoadStr(50381);
    case 99: // no rights to the device
        return LoadStr(50382);
    case 101: // the device is used by another user
        return LoadStr(50383);
    case 228: // the device is offline
        return LoadStr(50384);
    case 225: // no free port on the server
        return LoadStr(50385);
    default:
        return LoadStr(50386).replace(QStringLiteral("%d"), QString::number(code));
    }
}

int ReconnectBackoff::Next()
{
    const int d = next_;
    // Comparing with half the maximum caps the value before it is doubled: the delays run 1000,
    // 2000, 4000, 8000, 16000 and then 30000 until Reset().
    next_ = next_ >= kMaxMs / 2 ? kMaxMs : next_ * 2;
    return d;
}

} // namespace cv

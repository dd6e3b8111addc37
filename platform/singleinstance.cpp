/*
 * Lets one process hold a named lock and passes a frame of data to it from a later process over a
 * local socket. The holder calls tryAcquire and then listen; onConnection checks the user of each
 * peer, and readFrom gathers the frame, emits received and answers with the receipt. The later
 * process calls sendToRunning, which blocks until the receipt arrives or a wait fails. Both sides
 * derive their paths from the name and the runtime folder, so these must agree.
 */
#include "platform/singleinstance.h"

#include "platform/bytes.h"
#include "platform/clock.h"
#include "platform/folders.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>

#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

Q_LOGGING_CATEGORY(lcInst, "cv.instance")

constexpr char kMagic[] = "CVH1";
// Four bytes of magic, four of tag and four of payload length.
constexpr int kHeader = 12;
constexpr char kReceipt = 0x06;
// A connection that has not delivered its frame by then is dropped.
constexpr int kReadTimeoutMs = 5000;

QMutex g_mutex;
QString g_runtime;

} // namespace

quint32 cv::OwnUid() { return static_cast<quint32>(::geteuid()); }

// The kernel supplies these credentials, so the peer cannot claim another user in what it sends.
std::optional<quint32> cv::PeerUid(qintptr fd)
{
    struct ucred cred {};
    socklen_t len = sizeof cred;
    if (fd < 0 || ::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0
        || len != sizeof cred)
        return std::nullopt;
    return static_cast<quint32>(cred.uid);
}

bool cv::PeerAllowed(std::optional<quint32> peerUid, quint32 ownUid)
{
    return peerUid.has_value() && *peerUid == ownUid;
}

void cv::SetRuntimeFolder(const QString &folder)
{
    QMutexLocker lock(&g_mutex);
    g_runtime = folder;
}

QString cv::RuntimeFolder()
{
    {
        QMutexLocker lock(&g_mutex);
        // The override is returned as it was set; its folder is neither created nor given
        // permissions here.
        if (!g_runtime.isEmpty())
            return WithSlash(g_runtime);
    }
    // Qt makes sure this folder exists, belongs to us and is closed to others.
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // The fallback carries the user id in its name, so that users sharing the temporary folder do
    // not meet in one folder.
    if (dir.isEmpty())
        dir = QDir::tempPath() + QStringLiteral("/corvalin-") + QString::number(OwnUid());
    QDir().mkpath(dir);
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return WithSlash(dir);
}

cv::SingleInstance::SingleInstance(const QString &name, QObject *parent) : QObject(parent), name_(name) {}

// The server closes before the lock is released. Closing removes the socket file, and in the other
// order that could be the new socket of a successor.
cv::SingleInstance::~SingleInstance()
{
    if (server_)
        server_->close();
    if (lock_ && locked_)
        lock_->unlock();
}

QString cv::SingleInstance::lockPath() const
{
    return RuntimeFolder() + QStringLiteral("corvalin-") + SanitizeName(name_) + QStringLiteral(".lock");
}

QString cv::SingleInstance::socketPath() const
{
    return RuntimeFolder() + QStringLiteral("corvalin-") + SanitizeName(name_) + QStringLiteral(".sock");
}

// Does not wait: tryLock(0) answers at once. Once the lock is held, further calls just return
// true.
bool cv::SingleInstance::tryAcquire()
{
    if (locked_)
        return true;
    lock_ = std::make_unique<QLockFile>(lockPath());
    lock_->setStaleLockTime(0); // only a dead owner makes the lock stale
    locked_ = lock_->tryLock(0);
    return locked_;
}

// Refuses without the lock, because removing the socket file would cut off the instance that is
// really running. A further call only reports whether the server is listening.
bool cv::SingleInstance::listen()
{
    if (!locked_)
        return false;
    if (server_)
        return server_->isListening();
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // We hold the lock, so a socket file left behind is from a dead instance.
    QLocalServer::removeServer(socketPath());
    if (!server_->listen(socketPath())) {
        qCWarning(lcInst) << "cannot listen on" << socketPath() << server_->errorString();
        return false;
    }
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::onConnection);
    return true;
}

void cv::SingleInstance::onConnection()
{
    while (QLocalSocket *s = server_->nextPendingConnection()) {
        if (!PeerAllowed(PeerUid(s->socketDescriptor()), OwnUid())) {
            qCWarning(lcInst) << "hand-over from another user refused";
            s->abort();
            s->deleteLater();
            continue;
        }
        // The disconnected handler shares ownership of the timer and stops it before the socket is
        // deleted, so the callback never meets a dead socket.
        std::shared_ptr<ITimer> guard = MakeTimer({}, true);
        guard->setCallback([s] { s->abort(); });
        guard->start(kReadTimeoutMs);
        connect(s, &QLocalSocket::readyRead, this, [this, s] { readFrom(s); });
        connect(s, &QLocalSocket::disconnected, s, [s, guard] {
            guard->stop();
            s->deleteLater();
        });
        // Bytes that came in before readyRead was connected raise no signal any more, so they are
        // looked for once by hand.
        readFrom(s);
    }
}

// Runs on every arrival and takes nothing out until the whole frame is there; the header is only
// peeked at, so an early return can start over with the next bytes.
void cv::SingleInstance::readFrom(QLocalSocket *s)
{
    if (s->property("cvDone").toBool())
        return;
    if (s->bytesAvailable() < kHeader)
        return;
    const QByteArray head = s->peek(kHeader);
    LeReader r(head);
    const QByteArray magic = r.bytes(4);
    const quint32 tag = r.u32();
    const quint32 len = r.u32();
    // The length is judged before the payload is awaited, so a header announcing 2 MiB ends the
    // connection at once.
    if (magic != QByteArrayView(kMagic, 4) || len > kMaxPayload) {
        qCWarning(lcInst) << "malformed hand-over dropped";
        s->setProperty("cvDone", true);
        s->abort();
        return;
    }
    // With a length of 100 this waits until 112 bytes are there.
    if (s->bytesAvailable() < kHeader + static_cast<qint64>(len))
        return;
    s->read(kHeader);
    const QByteArray payload = s->read(len);
    // Set before the signal, since a slot that runs an event loop could let readyRead enter here
    // again and deliver the next bytes as a second frame.
    s->setProperty("cvDone", true);
    Q_EMIT received(tag, payload);
    // Slots connected directly have returned by now, so the receipt tells the sender that they
    // ran.
    s->write(&kReceipt, 1);
    s->flush();
    // Closes only after pending bytes are written, so the receipt is not lost.
    s->disconnectFromServer();
}

// Each wait gets the full timeoutMs, so the whole call can take longer than that.
bool cv::SingleInstance::sendToRunning(quint32 tag, const QByteArray &payload, int timeoutMs)
{
    if (static_cast<quint64>(payload.size()) > kMaxPayload)
        return false;
    QLocalSocket s;
    s.connectToServer(socketPath());
    if (!s.waitForConnected(timeoutMs))
        return false;
    if (!PeerAllowed(PeerUid(s.socketDescriptor()), OwnUid())) {
        qCWarning(lcInst) << "running instance belongs to another user; nothing handed over";
        s.abort();
        return false;
    }
    LeWriter w;
    w.bytes(QByteArray(kMagic, 4));
    w.u32(tag);
    w.u32(static_cast<quint32>(payload.size()));
    const QByteArray frame = w.data() + payload;
    if (s.write(frame) != frame.size())
        return false;
    // The socket buffers writes, and these waits push the frame out without needing an event loop.
    while (s.bytesToWrite() > 0)
        if (!s.waitForBytesWritten(timeoutMs))
            return false;
    if (!s.waitForReadyRead(timeoutMs))
        return false;
    return s.read(1) == QByteArray(1, kReceipt);
}

#pragma once
// One running instance per user and program name, and the hand-over of a
// second start's data to the running instance.
//
// The instance lock is a QLockFile "<name>.lock" in the user's runtime folder
// (a lock left by a crashed process is taken over). The running instance
// listens on a local socket "<name>.sock" beside it; a second start connects,
// sends one frame and waits for the receipt. Both ends check that the peer
// process belongs to the same user (SO_PEERCRED) and drop it otherwise.
//
// Frame: "CVH1", tag (u32 LE), payload length (u32 LE, at most 1 MiB),
// payload; the receipt is the single byte 0x06.

#include <QByteArray>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;

namespace cv {

// Runtime folder for locks and sockets: the user's runtime folder, ending in "/".
QString RuntimeFolder();
void SetRuntimeFolder(const QString &folder); // tests; empty restores the default

// The user id of the process at the other end of a connected local socket;
// nothing when the system cannot tell.
std::optional<quint32> PeerUid(qintptr socketDescriptor);
// The peer rule: only a peer whose user is known and equal to ours.
bool PeerAllowed(std::optional<quint32> peerUid, quint32 ownUid);
quint32 OwnUid();

class SingleInstance : public QObject {
    Q_OBJECT
public:
    static constexpr quint32 kMaxPayload = 1024 * 1024;

    explicit SingleInstance(const QString &name, QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when this process now holds the instance lock.
    bool tryAcquire();
    bool isPrimary() const { return locked_; }
    // Hands the payload to the running instance and waits (up to timeoutMs)
    // for its receipt. False when no instance listens, the peer is not of this
    // user, or no receipt came.
    bool sendToRunning(quint32 tag, const QByteArray &payload, int timeoutMs = 5000);
    // Starts accepting hand-overs (call after tryAcquire() succeeded).
    bool listen();
    QString lockPath() const;
    QString socketPath() const;

Q_SIGNALS:
    // Emitted on the receiving side before the receipt is sent.
    void received(quint32 tag, QByteArray payload);

private:
    void onConnection();
    void readFrom(QLocalSocket *s);

    QString name_;
    std::unique_ptr<QLockFile> lock_;
    bool locked_ = false;
    QLocalServer *server_ = nullptr;
};

} // namespace cv

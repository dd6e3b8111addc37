/*
 * Connects the relay machine to its two TCP sockets: the machine's open, write and close calls act
 * on them, and their signals go back to it as on... calls. A socket counts only while server_ or
 * client_ points to it; handlers compare first, so late signals of a replaced socket are dropped.
 * retire() ends sockets this side gives up, without a report, while onServerGone and onClientGone
 * handle those that ended by themselves. Pointers are cleared before the machine is told, so it
 * can open a new connection from within the callback.
 */
#include "serverlink/qtrelayports.h"

#include "serverlink/peeruid.h"

#include <QTimer>

namespace cv::slink {

QtRelayPorts::QtRelayPorts(uint16_t localPort, QObject *parent) : QObject(parent), localPort_(localPort)
{
    connect(&listener_, &QTcpServer::newConnection, this, &QtRelayPorts::onNewConnection);
}

QtRelayPorts::~QtRelayPorts()
{
    // Cleared first, so that nothing that happens while the sockets end reaches a machine that may
    // already be destroyed.
    m_ = nullptr;
    if (server_)
        retire(server_);
    if (client_)
        retire(client_);
}

// Ends a socket without further events to the machine: what was written is
// still sent, then it closes; one that does not close in time is cut off.
void QtRelayPorts::retire(QTcpSocket *s)
{
    // Drops every handler before the state changes, which is what keeps the machine from hearing
    // of this end.
    s->disconnect();
    if (s->state() == QAbstractSocket::ConnectedState) {
        s->flush();
        s->disconnectFromHost();
    }
    if (s->state() == QAbstractSocket::UnconnectedState) {
        s->deleteLater();
        return;
    }
    // A socket still connecting has nothing to deliver and is cut off; one in ClosingState still
    // has written data to send.
    if (s->state() != QAbstractSocket::ClosingState)
        s->abort();
    if (s->state() == QAbstractSocket::UnconnectedState) {
        s->deleteLater();
        return;
    }
    QObject::connect(s, &QAbstractSocket::disconnected, s, &QObject::deleteLater);
    // The socket is the timer's context, so the timer lapses if the socket was deleted earlier.
    QTimer::singleShot(2000, s, [s] {
        s->abort();
        s->deleteLater();
    });
}

void QtRelayPorts::serverOpen(const QString &host, uint16_t port)
{
    if (server_)
        retire(server_);
    auto *s = new QTcpSocket(this);
    server_ = s;
    connect(s, &QTcpSocket::connected, this, [this, s] {
        // Sends small frames at once instead of letting TCP gather them.
        s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        if (m_ && s == server_)
            m_->onServerConnected();
    });
    connect(s, &QTcpSocket::readyRead, this, [this, s] {
        const QByteArray block = s->readAll();
        if (m_ && s == server_)
            m_->onServerData(block);
    });
    connect(s, &QTcpSocket::disconnected, this, [this, s] { onServerGone(s); });
    connect(s, &QTcpSocket::errorOccurred, this, [this, s](QAbstractSocket::SocketError e) {
        if (m_ && s == server_)
            m_->onServerError(static_cast<int>(e), s->errorString());
        // A failed connect (refused, unknown host, time-out) ends without a
        // disconnected signal; the machine hears of it all the same.
        if (s->state() == QAbstractSocket::UnconnectedState) {
            if (opening_)
                QTimer::singleShot(0, this, [this, s] { onServerGone(s); });
            else
                onServerGone(s);
        }
    });
    // connectToHost() can report an error before it returns. The flag then delays onServerGone to
    // the next pass of the event loop, so that the machine does not get the disconnect while still
    // inside its own serverOpen() call.
    opening_ = true;
    s->connectToHost(host, port);
    opening_ = false;
}

// One failure can lead here twice, through the error and the disconnected signal. The first call
// clears server_, so the second finds no match and the machine is told once.
void QtRelayPorts::onServerGone(QTcpSocket *s)
{
    if (s != server_ || !s)
        return;
    server_ = nullptr;
    s->disconnect();
    s->deleteLater();
    if (m_)
        m_->onServerDisconnected();
}

void QtRelayPorts::serverClose()
{
    if (!server_)
        return;
    QTcpSocket *s = server_;
    // Cleared before retire(), so the slot is already free; a close the machine asked for is not
    // reported back to it.
    server_ = nullptr;
    retire(s);
}

void QtRelayPorts::serverWrite(QByteArrayView data)
{
    if (server_)
        server_->write(data.data(), data.size());   // a frame in one write
}

bool QtRelayPorts::localListen()
{
    if (listener_.isListening())
        return true;
    listener_.setMaxPendingConnections(4);
    return listener_.listen(QHostAddress::LocalHost, localPort_);
}

void QtRelayPorts::localClose()
{
    listener_.close();
    while (QTcpSocket *p = listener_.nextPendingConnection()) {
        p->abort();
        p->deleteLater();
    }
    if (client_) {
        QTcpSocket *c = client_;
        client_ = nullptr;
        retire(c);
    }
}

void QtRelayPorts::localWrite(QByteArrayView data)
{
    if (client_)
        client_->write(data.data(), data.size());
}

void QtRelayPorts::onNewConnection()
{
    // One signal can stand for several waiting connections, so all are taken.
    while (QTcpSocket *s = listener_.nextPendingConnection()) {
        const bool sameUser = TcpPeerIsSameUser(*s);
        const QString ip = s->peerAddress().toString();
        // The machine decides (and mirrors the attempt, refused or not).
        if (!m_ || !m_->onLocalAccept(ip, sameUser)) {
            s->abort();
            s->deleteLater();
            continue;
        }
        // The earlier client gives way only after the machine has accepted the new one.
        if (client_)
            retire(client_);
        client_ = s;
        s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(s, &QTcpSocket::readyRead, this, [this, s] {
            const QByteArray block = s->readAll();
            if (m_ && s == client_)
                m_->onLocalData(block);
        });
        connect(s, &QTcpSocket::disconnected, this, [this, s] { onClientGone(s); });
        connect(s, &QTcpSocket::errorOccurred, this, [this, s](QAbstractSocket::SocketError e) {
            // The other side closing is a normal end and is reported as a disconnect only, not as
            // an error.
            if (m_ && s == client_ && e != QAbstractSocket::RemoteHostClosedError)
                m_->onLocalError(static_cast<int>(e), s->errorString());
            if (s->state() == QAbstractSocket::UnconnectedState)
                onClientGone(s);
        });
        // Data that came before readyRead was connected would otherwise lie unread until more
        // arrives. The check is repeated later because readyRead may have taken it meanwhile.
        if (s->bytesAvailable() > 0)
            QTimer::singleShot(0, s, [this, s] {
                if (m_ && s == client_ && s->bytesAvailable() > 0)
                    m_->onLocalData(s->readAll());
            });
    }
}

// Follows the same once-only rule as onServerGone, for the local client.
void QtRelayPorts::onClientGone(QTcpSocket *s)
{
    if (s != client_ || !s)
        return;
    client_ = nullptr;
    s->disconnect();
    s->deleteLater();
    if (m_)
        m_->onLocalDisconnected();
}

} // namespace cv::slink

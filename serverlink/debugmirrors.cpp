/*
 * Copies relay traffic to at most one debug client on each of two loopback ports.
 * onNewConnection() admits or refuses a socket and ties its lifetime to Port::client; the text and
 * byte methods send only while wanted() holds, so without a client they cost next to nothing.
 * close() lets go of both clients and stops listening.
 */
#include "serverlink/debugmirrors.h"

#include "platform/ansi.h"
#include "serverlink/peeruid.h"

namespace cv::slink {

DebugMirrors::DebugMirrors(QObject *parent) : QObject(parent)
{
    connect(&local_.server, &QTcpServer::newConnection, this, [this] { onNewConnection(local_); });
    connect(&server_.server, &QTcpServer::newConnection, this, [this] { onNewConnection(server_); });
}

DebugMirrors::~DebugMirrors() { close(); }

bool DebugMirrors::open(uint16_t localPort, uint16_t serverPort, QString *error)
{
    for (auto [p, port] : {std::pair{&local_, localPort}, std::pair{&server_, serverPort}}) {
        if (!p->server.listen(QHostAddress::LocalHost, port)) {
            if (error)
                *error = QStringLiteral("Debug port %1: %2").arg(port).arg(p->server.errorString());
            return false;
        }
    }
    return true;
}

void DebugMirrors::close()
{
    for (Port *p : {&local_, &server_}) {
        p->server.close();
        if (p->client) {
            QTcpSocket *c = p->client;
            p->client = nullptr;
            // Our handlers are cut off before abort(), which would otherwise emit disconnected and
            // run the clean-up a second time.
            c->disconnect();
            // Sends what the system takes at once; abort() then drops the rest without waiting for
            // the client.
            c->flush();
            c->abort();
            c->deleteLater();
        }
    }
}

void DebugMirrors::onNewConnection(Port &p)
{
    // One signal can stand for several waiting connections, so the queue is emptied. Refused
    // sockets are taken out and aborted too, or they would stay connected.
    while (QTcpSocket *s = p.server.nextPendingConnection()) {
        if (!enabled_ || terminating_ || p.client || !TcpPeerIsSameUser(*s)) {
            s->abort();
            s->deleteLater();
            continue;
        }
        p.client = s;
        s->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 16384);
        s->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 16384);
        // Input is read and thrown away, since the socket would otherwise keep it in a growing
        // buffer.
        connect(s, &QTcpSocket::readyRead, s, [s] { s->readAll(); });
        connect(s, &QTcpSocket::disconnected, this, [&p, s] {
            if (p.client == s)
                p.client = nullptr;
            s->deleteLater();
        });
    }
}

void DebugMirrors::write(Port &p, QByteArrayView bytes)
{
    if (p.client && !bytes.isEmpty())
        p.client->write(bytes.data(), bytes.size());
}

void DebugMirrors::localText(const QString &text)
{
    // Tested before the conversion, so that unwatched text is not converted for nothing.
    if (wanted(local_))
        write(local_, cv::toAnsi(text));
}

void DebugMirrors::localBytes(QByteArrayView bytes)
{
    if (wanted(local_))
        write(local_, bytes);
}

void DebugMirrors::serverText(const QString &text)
{
    if (wanted(server_))
        write(server_, cv::toAnsi(text));
}

} // namespace cv::slink

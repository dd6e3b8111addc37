#pragma once
// The owner of the other end of a loopback TCP connection. The kernel's
// socket tables (/proc/net/tcp and tcp6) list every socket with its owner, so
// the peer's entry is the one whose local end is the peer's address and whose
// remote end is ours.

#include <QByteArray>
#include <QHostAddress>

#include <optional>

class QTcpSocket;

namespace cv::slink {

// Looks the peer up in one table's text; nothing when no line matches.
std::optional<quint32> FindTcpOwner(const QByteArray &table, const QHostAddress &peer, quint16 peerPort,
                                    const QHostAddress &local, quint16 localPort);
// The owner of the peer of a connected socket; nothing when it cannot be told.
std::optional<quint32> TcpPeerUid(const QTcpSocket &socket);
// Only a loopback peer that belongs to our own user.
bool TcpPeerIsSameUser(const QTcpSocket &socket);

} // namespace cv::slink

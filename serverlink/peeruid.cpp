/*
 * Finds the user who owns the other end of a loopback connection by searching the text of the
 * kernel's socket tables. TcpPeerIsSameUser asks TcpPeerUid, which reads the IPv4 and then the
 * IPv6 table and passes each to FindTcpOwner for a line-by-line comparison. A table that cannot be
 * opened or a line that cannot be parsed is skipped, and no match gives an empty result.
 */
#include "serverlink/peeruid.h"

#include "platform/singleinstance.h"

#include <QFile>
#include <QTcpSocket>

#include <array>
#include <cstring>

namespace cv::slink {

namespace {

using Addr16 = std::array<uint8_t, 16>;

// The table prints each 32-bit word of the address as the machine holds it.
bool parseAddr(QByteArrayView hex, Addr16 &out, int &len)
{
    // 8 hexadecimal digits are an IPv4 address, 32 an IPv6 one.
    if (hex.size() != 8 && hex.size() != 32)
        return false;
    len = static_cast<int>(hex.size() / 2);
    for (qsizetype w = 0; w < hex.size() / 8; ++w) {
        bool ok = false;
        const uint32_t v = QByteArray(hex.sliced(w * 8, 8).data(), 8).toUInt(&ok, 16);
        if (!ok)
            return false;
        std::memcpy(out.data() + w * 4, &v, 4);
    }
    return true;
}

bool parseEndpoint(QByteArrayView text, Addr16 &addr, int &len, quint16 &port)
{
    const qsizetype colon = text.indexOf(':');
    if (colon < 0)
        return false;
    bool ok = false;
    // The port is a plain hexadecimal number without swapped bytes: "1F90" is 8080.
    const uint v = QByteArray(text.sliced(colon + 1).data(), text.size() - colon - 1).toUInt(&ok, 16);
    if (!ok || v > 0xFFFF)
        return false;
    port = static_cast<quint16>(v);
    return parseAddr(text.first(colon), addr, len);
}

// The address in network order, as 4 bytes or (for a 16-byte table entry) 16.
bool matches(const Addr16 &entry, int len, const QHostAddress &a)
{
    Addr16 want{};
    bool isV4 = false;
    const quint32 v4 = a.toIPv4Address(&isV4);
    if (isV4) {
        const uint8_t b[4] = {uint8_t(v4 >> 24), uint8_t(v4 >> 16), uint8_t(v4 >> 8), uint8_t(v4)};
        if (len == 4)
            return std::memcmp(entry.data(), b, 4) == 0;
        // An IPv4 connection on an IPv6 socket is listed with a mapped address, so the 4 bytes are
        // compared behind that prefix.
        want[10] = want[11] = 0xFF;   // ::ffff:a.b.c.d
        std::memcpy(want.data() + 12, b, 4);
        return std::memcmp(entry.data(), want.data(), 16) == 0;
    }
    if (len != 16)
        return false;
    const Q_IPV6ADDR v6 = a.toIPv6Address();
    return std::memcmp(entry.data(), v6.c, 16) == 0;
}

} // namespace

std::optional<quint32> FindTcpOwner(const QByteArray &table, const QHostAddress &peer, quint16 peerPort,
                                    const QHostAddress &local, quint16 localPort)
{
    const QList<QByteArray> lines = table.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {   // line 0 is the header
        const QList<QByteArray> f = lines[i].simplified().split(' ');
        // sl local rem st tx:rx tr:when retrnsmt uid ...
        if (f.size() < 8)
            continue;
        Addr16 la{}, ra{};
        int llen = 0, rlen = 0;
        quint16 lp = 0, rp = 0;
        if (!parseEndpoint(f[1], la, llen, lp) || !parseEndpoint(f[2], ra, rlen, rp))
            continue;
        // The ends are crossed on purpose: the line wanted belongs to the peer's socket, whose
        // local end is our remote one. A straight comparison would find our own socket and our own
        // user.
        if (lp != peerPort || rp != localPort || !matches(la, llen, peer) || !matches(ra, rlen, local))
            continue;
        bool ok = false;
        const quint32 uid = f[7].toUInt(&ok, 10);
        if (ok)
            return uid;
    }
    return std::nullopt;
}

std::optional<quint32> TcpPeerUid(const QTcpSocket &s)
{
    for (const char *path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile f(QString::fromLatin1(path));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        if (auto uid = FindTcpOwner(f.readAll(), s.peerAddress(), s.peerPort(), s.localAddress(), s.localPort()))
            return uid;
    }
    return std::nullopt;
}

bool TcpPeerIsSameUser(const QTcpSocket &s)
{
    // The tables list only this machine's sockets, so any other peer is turned down before they
    // are read.
    if (!s.peerAddress().isLoopback())
        return false;
    return cv::PeerAllowed(TcpPeerUid(s), cv::OwnUid());
}

} // namespace cv::slink

// Link exchanges per second over TCP on 127.0.0.1 against the controller
// simulator, next to a raw ping-pong of the same request and reply bytes
// between the same two endpoints (a plain socket in place of the link).
// Prints both rates and, as the last line, "ratio <link/raw>".
#include "main/link/corvcomm.h"
#include "tools/ctrlsim/simtransport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>

#include <cstdio>

using namespace cv;

namespace {

bool spin(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

double linkRate(quint16 port, int n)
{
    TCorvComm link;
    link.setDeviceLayer(dlWinsock);
    link.setProtocol(cv71);
    link.setAutoOpen(false);
    link.setWsAddress(QStringLiteral("127.0.0.1"));
    link.setWsPort(QString::number(port));
    link.OnWsConnect = [&](TCorvComm *) { link.Aktive(); };
    link.setOpen(true);
    if (!spin([&] { return link.IsActive() && link.Status() == csIdle; }, 5000))
        return 0;
    int done = 0;
    CVTxString req;
    auto send = [&] {
        req.Length = 2;
        req.Data[0] = 'A';
        req.Data[1] = 'R';
        link.SetAlarm(req, {}, 1, uint16_t(done));
    };
    link.OnAlarmReady = [&](TCorvComm *, const CVRxString &, HWND, uint16_t) {
        if (++done < n)
            send();
    };
    QElapsedTimer t;
    t.start();
    send();
    if (!spin([&] { return done >= n; }, 60000))
        return 0;
    const double s = double(t.nsecsElapsed()) / 1e9;
    link.UnAktive();
    return n / s;
}

double rawRate(quint16 port, int n)
{
    const QByteArray request = BuildRequestFrame(cv71, "AR");
    const qsizetype replyLen = BuildReplyFrame(cv71, "ar").size();
    QTcpSocket sock;
    sock.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!sock.waitForConnected(5000))
        return 0;
    sock.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    int done = 0;
    qsizetype got = 0;
    QObject::connect(&sock, &QTcpSocket::readyRead, &sock, [&] {
        got += sock.readAll().size();
        if (got >= replyLen) {
            got = 0;
            if (++done < n)
                sock.write(request);
        }
    });
    QElapsedTimer t;
    t.start();
    sock.write(request);
    if (!spin([&] { return done >= n; }, 60000))
        return 0;
    return n / (double(t.nsecsElapsed()) / 1e9);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    sim::Controller c(cv71);
    sim::TcpServer server(&c);
    if (!server.listen(0)) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1\n");
        return 1;
    }
    const int n = 20000;
    double bestLink = 0, bestRaw = 0;
    for (int round = 0; round < 3; ++round) {
        bestRaw = std::max(bestRaw, rawRate(server.port(), n));
        bestLink = std::max(bestLink, linkRate(server.port(), n));
    }
    std::printf("raw ping-pong: %.0f exchanges/s\n", bestRaw);
    std::printf("link:          %.0f exchanges/s\n", bestLink);
    std::printf("ratio %.3f\n", bestRaw > 0 ? bestLink / bestRaw : 0.0);
    return bestLink > 0 && bestRaw > 0 ? 0 : 1;
}

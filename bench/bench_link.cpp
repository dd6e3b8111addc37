// Link exchanges per second over TCP on 127.0.0.1 against the controller
// simulator, next to a raw ping-pong of the same request and reply bytes
// between the same two endpoints (a plain socket in place of the link).
// Rounds interleave the two; prints the median rates, the time-outs and
// resends of the link, and, as the last line, the median of the rounds'
// "ratio <link/raw>".
#include "main/link/corvcomm.h"
#include "tools/ctrlsim/simtransport.h"
#include "bench/benchutil.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>

#include <cstdio>

using namespace cv;

namespace {

// Totals over the rounds; linkRate adds to them only once its n exchanges are done, so a round
// that ends early leaves them as they were.
int g_timeouts = 0, g_resends = 0;

// Exchanges per second through the link, or 0 if it isn't active and idle within 5 s or the n
// replies aren't in within 60 s. One request is under way at a time: each reply's handler sends
// the next, so the rate measures round trips, not throughput.
double linkRate(quint16 port, int n)
{
    TCorvComm link;
    link.setDeviceLayer(dlWinsock);
    link.setProtocol(cv71);
    link.setAutoOpen(false);
    link.setWsAddress(QStringLiteral("127.0.0.1"));
    link.setWsPort(QString::number(port));
    bench::LinkTrouble trouble(link);
    link.OnWsConnect = [&](TCorvComm *) { link.Aktive(); };
    link.setOpen(true);
    if (!bench::waitFor([&] { return link.IsActive() && link.Status() == csIdle; }, 5000))
        return 0;
    int done = 0;
    CVTxString req;
    // The count of finished exchanges doubles as the run id; with n at 20000 it fits 16 bits
    // without wrapping.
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
    if (!bench::waitFor([&] { return done >= n; }, 60000))
        return 0;
    // Read before UnAktive, so that closing the link isn't timed.
    const double s = double(t.nsecsElapsed()) / 1e9;
    g_timeouts += trouble.timeouts;
    g_resends += trouble.resends;
    link.UnAktive();
    return n / s;
}

double rawRate(quint16 port, int n)
{
    // Both frames are built once, outside the timed part, so this side pays for no framing per
    // exchange.
    const QByteArray request = BuildRequestFrame(cv71, "AR");
    const qsizetype replyLen = BuildReplyFrame(cv71, "ar").size();
    QTcpSocket sock;
    sock.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!sock.waitForConnected(5000))
        return 0;
    // Without this, Nagle's algorithm could hold a small request back and slow the baseline.
    sock.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    int done = 0;
    qsizetype got = 0;
    QObject::connect(&sock, &QTcpSocket::readyRead, &sock, [&] {
        got += sock.readAll().size();
        // TCP may deliver a reply in pieces, so bytes are added up until a whole one is in.
        // Resetting to 0 loses nothing, since no further request is out yet.
        if (got >= replyLen) {
            got = 0;
            if (++done < n)
                sock.write(request);
        }
    });
    QElapsedTimer t;
    t.start();
    sock.write(request);
    if (!bench::waitFor([&] { return done >= n; }, 60000))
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
    // Unset or not a number reads as 0, so the variable can only raise the count: 3 still gives 7
    // rounds, 20 gives 20.
    const int rounds = std::max(7, qEnvironmentVariableIntValue("CV_BENCH_ROUNDS"));
    std::vector<double> links, raws, ratios;
    for (int round = 0; round < rounds; ++round) {
        const double raw = rawRate(server.port(), n);
        const double link = linkRate(server.port(), n);
        // A failed round enters none of the three lists, which keeps zero rates out of the
        // medians.
        if (raw <= 0 || link <= 0) {
            std::fprintf(stderr, "round %d failed\n", round);
            continue;
        }
        raws.push_back(raw);
        links.push_back(link);
        ratios.push_back(link / raw);
    }
    if (ratios.empty())
        return 1;
    std::printf("medians of %zu rounds:\n", ratios.size());
    std::printf("raw ping-pong: %.0f exchanges/s\n", bench::median(raws));
    std::printf("link:          %.0f exchanges/s\n", bench::median(links));
    std::printf("time-outs %d, resends %d\n", g_timeouts, g_resends);
    std::printf("ratio %.3f\n", bench::median(ratios));
    return 0;
}

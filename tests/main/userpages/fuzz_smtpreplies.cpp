// Sends a page mail through the program's mail client to a scripted server
// on 127.0.0.1 whose replies come from the input. The first byte chooses
// the number of recipients, STARTTLS and a larger message; the rest, cut at
// each line end, is what the server says: the greeting, then one piece
// after each command line or after the message's end, or after a short
// silence of the client outside the message (so a reply cut short or one
// nobody asked for is heard too). When the pieces are used up the server hangs up.
// The client must end every run (no hang, no crash), and when the server
// answered line by line a message counts as sent only when the whole of it
// went out.
#include "main/userpages/pagemail.h"
#include "platform/netclient.h"

#include <QCoreApplication>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

int ListenOnLoopback(quint16 &port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0; // the system picks the port
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(a.sin_port);
    return fd;
}

bool Readable(int fd, int ms)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
}

// One connection: the script's pieces in turn, as described above.
struct ScriptedServer {
    std::vector<QByteArray> pieces;
    // The client sent the DATA command and then the message's end line.
    std::atomic<bool> messageEnd{false};
    // A piece went out after a silence, not as the answer to a line: the
    // client may then read a reply to its message that was sent before it.
    std::atomic<bool> outOfTurn{false};

    void Serve(int listenFd)
    {
        using clock = std::chrono::steady_clock;
        const auto deadline = clock::now() + std::chrono::seconds(4);
        if (!Readable(listenFd, 4000))
            return; // the client refused the request before connecting
        const int c = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0)
            return;
        size_t next = 0;
        bool inData = false, askedData = false, sentData = false;
        auto say = [&] {
            // A continuation line ("250-...") goes out with the lines after it.
            while (next < pieces.size()) {
                const QByteArray &p = pieces[next++];
                ::send(c, p.constData(), size_t(p.size()), MSG_NOSIGNAL);
                if (askedData && p.startsWith("354"))
                    inData = true;
                askedData = false;
                if (p.size() < 4 || p[3] != '-')
                    break;
            }
        };
        say(); // the greeting
        QByteArray in;
        char buf[4096];
        int quiet = 0;
        while (next < pieces.size() && clock::now() < deadline) {
            if (!Readable(c, 25)) {
                // The message itself is heard out: a server answers it at its
                // end, unless the client sends nothing for a while.
                if (!inData || ++quiet >= 8) {
                    inData = false;
                    if (next < pieces.size())
                        outOfTurn = true;
                    say();
                }
                continue;
            }
            quiet = 0;
            const ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            in.append(buf, n);
            for (;;) {
                if (inData) {
                    const qsizetype end = in.startsWith(".\r\n") ? 0 : in.indexOf("\r\n.\r\n");
                    if (end < 0)
                        break;
                    in.remove(0, end + (end == 0 ? 3 : 5));
                    inData = false;
                    messageEnd = true;
                    say();
                    continue;
                }
                const qsizetype eol = in.indexOf("\r\n");
                if (eol < 0)
                    break;
                const QByteArray line = in.left(eol);
                in.remove(0, eol + 2);
                askedData = line.toUpper() == "DATA";
                sentData = sentData || askedData;
                // Replies out of turn can leave the client sending its
                // message while this side reads commands.
                if (sentData && line == ".")
                    messageEnd = true;
                say();
            }
        }
        ::close(c);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_smtpreplies";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
    static quint16 port = 0;
    static const int listenFd = ListenOnLoopback(port);
    if (listenFd < 0)
        std::abort();
    static cv::NetClient *client = [] {
        auto *c = new cv::NetClient;
        cv::NetOptions o;
        o.connectTimeoutMs = 3000;
        o.transferTimeoutMs = 6000;
        o.stallTimeoutSecs = 2;
        c->setOptions(o);
        return c;
    }();

    const uint8_t flags = size ? data[0] : 0;
    ScriptedServer server;
    QByteArray piece;
    for (size_t i = 1; i < size && server.pieces.size() < 64; ++i) {
        piece += char(data[i]);
        if (data[i] == '\n') {
            server.pieces.push_back(piece);
            piece.clear();
        }
    }
    if (!piece.isEmpty() && server.pieces.size() < 64)
        server.pieces.push_back(piece);

    cv::SmtpRequest q;
    q.host = QStringLiteral("127.0.0.1");
    q.port = port;
    q.security = (flags & 4) ? cv::SmtpSecurity::StartTls : cv::SmtpSecurity::None;
    q.from = QStringLiteral("plant@example.org");
    for (int i = 0; i <= (flags & 3); ++i)
        q.recipients << QStringLiteral("operator%1@example.org").arg(i);
    q.message = "From: plant@example.org\r\nSubject: Corvalin PrintPage\r\n\r\n<html>page</html>\r\n";
    if (flags & 8)
        q.message += QByteArray(70, 'x').append("\r\n").repeated(2000);

    std::thread srv([&] { server.Serve(listenFd); });
    const cv::NetResult r = client->wait(client->smtpSend(q));
    srv.join();
    const MailOutcome o = MailOutcomeOf(r);

    if (o.sent != r.ok())
        std::abort();
    if (r.ok() && !server.messageEnd && !server.outOfTurn)
        std::abort(); // reported as sent although the message never went out whole
    if (!o.sent && o.text.isEmpty())
        std::abort();
    // Drain a connection the client may have left waiting in the backlog.
    while (Readable(listenFd, 0)) {
        const int c = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0)
            break;
        ::close(c);
    }
    return 0;
}

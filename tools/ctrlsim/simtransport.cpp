/*
 * Feeds bytes from a TCP connection or a pseudo-terminal into a Session and writes what the
 * session sends back to the same line. TcpServer creates one session per accepted socket, while
 * PtyPort keeps a single session for the life of the port. Both hand the same Controller to their
 * sessions, so state kept there is shared by the connections. PtyPort needs a successful open()
 * before bytes can flow.
 */
#include "tools/ctrlsim/simtransport.h"

#include <QTcpSocket>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace cv::sim {

TcpServer::TcpServer(Controller *c, QObject *parent) : QObject(parent), c_(c)
{
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *sock = server_.nextPendingConnection()) {
            ++open_;
            ++accepted_;
            sock->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            // The socket is the session's parent, so both go together and the raw socket pointer
            // in the callbacks stays valid as long as the session does.
            auto *s = new Session(
                c_, [sock](const QByteArray &b) { sock->write(b); }, [sock] { sock->abort(); }, sock);
            connect(sock, &QTcpSocket::readyRead, s, [sock, s] { s->feed(sock->readAll()); });
            connect(sock, &QTcpSocket::disconnected, this, [this, sock] {
                --open_;
                sock->deleteLater();
            });
        }
    });
}

bool TcpServer::listen(quint16 port) { return server_.listen(QHostAddress::LocalHost, port); }

void TcpServer::closeAll()
{
    // Accepted sockets are children of the server object, so no separate list is kept; abort()
    // emits disconnected, which lowers open_.
    for (QTcpSocket *s : server_.findChildren<QTcpSocket *>())
        s->abort();
}

PtyPort::PtyPort(Controller *c, QObject *parent) : QObject(parent), c_(c) {}

PtyPort::~PtyPort()
{
    // The notifier goes before the descriptor it watches is closed.
    delete notifier_;
    if (master_ >= 0)
        ::close(master_);
    if (slave_ >= 0)
        ::close(slave_);
}

bool PtyPort::open(QString *error)
{
    char name[256] = {};
    if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
        if (error)
            *error = QString::fromLocal8Bit(strerror(errno));
        return false;
    }
    termios t {};
    // Raw mode turns off echo and newline translation, which would otherwise alter binary frames.
    if (::tcgetattr(slave_, &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(slave_, TCSANOW, &t);
    }
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    path_ = QString::fromLocal8Bit(name);
    notifier_ = new QSocketNotifier(master_, QSocketNotifier::Read);
    connect(notifier_, &QSocketNotifier::activated, this, &PtyPort::onReadable);
    // A pseudo-terminal cannot be hung up from this side: a close fault
    // becomes a dropped reply.
    session_ = new Session(
        c_, [this](const QByteArray &b) { writeAll(b); }, nullptr, this);
    return true;
}

int PtyPort::lineSpeed() const
{
    termios t {};
    // Terminal settings belong to the device, not to one descriptor, so the speed set by the PC
    // can be read through our own slave descriptor.
    if (slave_ < 0 || ::tcgetattr(slave_, &t) != 0)
        return 0;
    switch (::cfgetospeed(&t)) {
    case B1200: return 1200;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    case B230400: return 230400;
    case B460800: return 460800;
    default: return 0;
    }
}

void PtyPort::onReadable()
{
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n > 0) {
            session_->feed(QByteArrayView(buf, n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break; // EAGAIN, or EIO while nobody has the line open
    }
}

void PtyPort::writeAll(const QByteArray &b)
{
    qsizetype done = 0;
    // A write may take only part of the reply; a full line is waited for in steps of 100 ms.
    while (done < b.size()) {
        const ssize_t n = ::write(master_, b.constData() + done, size_t(b.size() - done));
        if (n > 0) {
            done += n;
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p {master_, POLLOUT, 0};
            ::poll(&p, 1, 100);
        } else {
            return;
        }
    }
}

} // namespace cv::sim

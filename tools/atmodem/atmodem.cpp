/*
 * Plays a modem on the master side of a pseudo-terminal. A 10 ms poll waits for the PC to open the
 * device, then the notifier hands bytes to onReadable, which feeds them to the command parser or,
 * during a call, to the controller session. A dial is pending while dialling_ is not empty, and a
 * call is up while session_ is set. No typed sequence leads from a call back to commands: only the
 * PC's close does, through lineDropped, which starts the poll again.
 */
#include "tools/atmodem/atmodem.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace cv::sim {

AtModemPty::AtModemPty(Controller *controller, QObject *parent) : QObject(parent), controller_(controller)
{
    dialTimer_ = new QTimer(this);
    dialTimer_->setSingleShot(true);
    connect(dialTimer_, &QTimer::timeout, this, &AtModemPty::dialResult);
    openWatch_ = new QTimer(this);
    openWatch_->setInterval(10);
    connect(openWatch_, &QTimer::timeout, this, &AtModemPty::watchForOpen);
}

AtModemPty::~AtModemPty()
{
    // The notifier has no parent, so it is deleted by hand, and before the close so that it never
    // watches a closed descriptor.
    delete notifier_;
    if (master_ >= 0)
        ::close(master_);
}

bool AtModemPty::open(QString *error)
{
    char name[256] = {};
    int slave = -1;
    if (::openpty(&master_, &slave, name, nullptr, nullptr) != 0) {
        if (error)
            *error = QString::fromLocal8Bit(strerror(errno));
        return false;
    }
    termios t{};
    // Raw mode keeps the terminal layer from echoing, translating or line-buffering bytes, which
    // would spoil the binary frames of a call.
    if (::tcgetattr(slave, &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(slave, TCSANOW, &t);
    }
    // The slave is not held: the PC's open and close of the device are
    // the modem's DTR.
    ::close(slave);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    path_ = QString::fromLocal8Bit(name);
    notifier_ = new QSocketNotifier(master_, QSocketNotifier::Read);
    // With no one on the slave side the master reports a hang-up, so an enabled notifier would
    // fire without end. watchForOpen enables it.
    notifier_->setEnabled(false);
    connect(notifier_, &QSocketNotifier::activated, this, &AtModemPty::onReadable);
    openWatch_->start();
    return true;
}

// Nobody has the device open: wait (by polling) until the PC opens it.
void AtModemPty::watchForOpen()
{
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, 0) >= 0 && (p.revents & POLLHUP))
        return;
    openWatch_->stop();
    notifier_->setEnabled(true);
}

// Puts everything back as after open(). The dial timer is stopped so that no result reaches the
// next caller, and hangups grows only if a call was up, not for a dial cut short.
void AtModemPty::lineDropped()
{
    notifier_->setEnabled(false);
    dialTimer_->stop();
    if (session_) {
        session_->deleteLater();
        session_ = nullptr;
        ++hangups;
    }
    dialling_.clear();
    line_.clear();
    echo_ = true;
    openWatch_->start();
}

// Reads until the non-blocking descriptor has no more. EIO is how the master learns that the slave
// side was closed.
void AtModemPty::onReadable()
{
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n > 0) {
            if (session_) {
                session_->feed(QByteArrayView(buf, n));
                continue;
            }
            for (ssize_t i = 0; i < n; ++i)
                commandByte(buf[i]);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EIO)
            lineDropped(); // the PC closed the device
        break;
    }
}

// The character that ends a dial is swallowed, neither echoed nor stored. A line feed counts too:
// "ATD5\r\n" starts the dial at the CR and ends it at the LF, so a dial line has to end in a bare
// CR.
void AtModemPty::commandByte(char c)
{
    if (!dialling_.isEmpty()) {
        // Any character ends a dial in progress.
        dialTimer_->stop();
        dialling_.clear();
        reply("NO CARRIER");
        return;
    }
    if (echo_)
        writeAll(QByteArray(1, c));
    if (c == '\r') {
        const QByteArray l = line_;
        line_.clear();
        commandLine(l.trimmed());
    } else if (c != '\n' && line_.size() < 256) {
        // Past 256 characters the rest is dropped, and the CR still runs what was kept.
        line_.append(c);
    }
}

// Walks the letters after "AT" and gives one answer for the line. "ATE0S7=60DT5" turns the echo
// off, skips "7=60", then dials "5" and returns without OK, since dialResult answers later. An
// unknown letter gives ERROR, but settings made before it stay.
void AtModemPty::commandLine(const QByteArray &line)
{
    if (line.isEmpty())
        return;
    commands << QString::fromLatin1(line);
    const QByteArray u = line.toUpper();
    if (!u.startsWith("AT")) {
        reply("ERROR");
        return;
    }
    int i = 2;
    while (i < u.size()) {
        const char c = u[i++];
        switch (c) {
        case ' ':
            break;
        case 'D': {
            QByteArray digits;
            for (; i < u.size(); ++i)
                if (std::strchr("0123456789*#+", u[i]))
                    digits.append(u[i]);
            // An empty dialling_ means no dial, so a dial without digits is held as "?"; dials
            // still records it as empty.
            dialling_ = digits.isEmpty() ? QByteArray("?") : digits;
            dials << digits;
            dialTimer_->start(dialDelayMs);
            return;
        }
        case 'E':
            echo_ = !(i < u.size() && u[i] == '0');
            if (i < u.size() && (u[i] == '0' || u[i] == '1'))
                ++i;
            break;
        case 'Z':
            echo_ = true;
            break;
        case '&':
        case 'S':
            // &F, &C1, &D2, S7=60: taken, not kept.
            if (i < u.size())
                ++i;
            while (i < u.size() && (std::isdigit(uint8_t(u[i])) || u[i] == '=' || u[i] == '?'))
                ++i;
            break;
        case 'H': case 'I': case 'L': case 'M': case 'Q': case 'V': case 'X': case 'O':
            while (i < u.size() && std::isdigit(uint8_t(u[i])))
                ++i;
            break;
        default:
            reply("ERROR");
            return;
        }
    }
    reply("OK");
}

// With the list {Busy, Connect} for a number, the counts 0, 1, 2 pick the entries 0, 1, 1: busy
// once, then connected each time.
void AtModemPty::dialResult()
{
    const QByteArray number = dialling_;
    dialling_.clear();
    Outcome o = Outcome::Connect;
    auto it = numbers.constFind(number);
    if (it != numbers.constEnd() && !it->isEmpty()) {
        const int k = dialCount_.value(number);
        o = (*it)[qMin(k, int(it->size()) - 1)];
    }
    dialCount_[number] += 1;
    switch (o) {
    case Outcome::Connect:
        // The text goes out before the session exists, so nothing from the controller can precede
        // it.
        reply(connectText);
        ++connects;
        if (controller_)
            session_ = new Session(
                controller_, [this](const QByteArray &b) { writeAll(b); }, nullptr, this);
        break;
    case Outcome::Busy: reply("BUSY"); break;
    case Outcome::NoCarrier: reply("NO CARRIER"); break;
    case Outcome::NoAnswer: reply("NO ANSWER"); break;
    case Outcome::NoDialtone: reply("NO DIALTONE"); break;
    case Outcome::Silent: break;
    }
}

void AtModemPty::reply(const QByteArray &text) { writeAll("\r\n" + text + "\r\n"); }

// The descriptor is non-blocking, so a full buffer shows as EAGAIN. The loop then waits in steps
// of up to 100 ms and holds up the event loop until the PC reads; another error drops the rest.
void AtModemPty::writeAll(const QByteArray &b)
{
    qsizetype done = 0;
    while (done < b.size()) {
        const ssize_t n = ::write(master_, b.constData() + done, size_t(b.size() - done));
        if (n > 0) {
            done += n;
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p{master_, POLLOUT, 0};
            ::poll(&p, 1, 100);
        } else {
            return;
        }
    }
}

} // namespace cv::sim

/*
 * Turns SIGTERM, SIGHUP and SIGINT into a Qt signal by way of a pipe: the handler writes the
 * signal number as one byte, and a notifier in the event loop reads it and emits stopRequested.
 * The pipe and the previous handlers belong to the whole process, so one object at a time can be
 * in charge.
 */
#include "platform/stopsignals.h"

#include <QSocketNotifier>
#include <QString>

#include <cerrno>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {
constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};
int g_pipe[2] = {-1, -1};
struct sigaction g_previous[3];

// Only what is safe in a signal handler: one write, errno kept.
void onSignal(int sig)
{
    const int saved = errno;
    const unsigned char b = static_cast<unsigned char>(sig);
    if (g_pipe[1] >= 0)
        (void)!::write(g_pipe[1], &b, 1);
    errno = saved;
}
} // namespace

cv::StopSignals::StopSignals(QObject *parent) : QObject(parent)
{
    // A second object stays idle: its notifier_ remains unset, which tells the destructor that it
    // has nothing to restore.
    if (g_pipe[0] >= 0) {
        qWarning("stop signals: handlers are in place already");
        return;
    }
    // Non-blocking at both ends: the handler cannot hang on a full pipe, and the loop in readPipe
    // ends once the pipe is empty.
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        qWarning("stop signals: no pipe (%s)", strerror(errno));
        return;
    }
    notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { readPipe(); });
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i)
        sigaction(kSignals[i], &sa, &g_previous[i]);
}

cv::StopSignals::~StopSignals()
{
    if (!notifier_)
        return;
    // The old handlers return before the pipe closes, so no late signal writes to a closed or
    // reused descriptor.
    for (int i = 0; i < 3; ++i)
        sigaction(kSignals[i], &g_previous[i], nullptr);
    delete notifier_;
    notifier_ = nullptr;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void cv::StopSignals::readPipe()
{
    unsigned char buf[64];
    int first = 0;
    for (;;) {
        const ssize_t n = ::read(g_pipe[0], buf, sizeof buf);
        if (n <= 0)
            break;
        // Every byte is counted, but only the first one ever received is reported: SIGINT followed
        // by SIGTERM emits SIGINT once.
        for (ssize_t i = 0; i < n; ++i)
            if (received_++ == 0)
                first = buf[i];
    }
    if (first != 0)
        Q_EMIT stopRequested(first);
}

QString cv::StopSignalName(int signalNumber)
{
    switch (signalNumber) {
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    case SIGINT:
        return QStringLiteral("SIGINT");
    default:
        return QString::number(signalNumber);
    }
}

/*
 * Collects one line byte by byte under a single deadline; a timeout, an error or the end of input
 * returns what has arrived so far.
 */
#include "serverlink/stdinpassword.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace cv::slink {

QString ReadPasswordLine(int fd, int timeoutMs)
{
    if (fd < 0 || isatty(fd))
        return {};
    QByteArray line;
    QElapsedTimer t;
    t.start();
    for (;;) {
        // The limit covers the whole line: after 3000 of 5000 ms, poll waits at most 2000.
        const qint64 left = timeoutMs - t.elapsed();
        if (left <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        const int r = poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        char c = 0;
        // Single-byte reads leave everything behind the line break in fd.
        const ssize_t n = read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || c == '\r' || c == '\n')
            break;
        line.append(c);
        if (line.size() >= 4096)
            break;
    }
    const QString pw = QString::fromUtf8(line);
    line.fill('\0');
    return pw;
}

} // namespace cv::slink

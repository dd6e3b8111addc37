// What the server link reads at its start from outside: the password line
// on its standard input (through a pipe) and the arguments a second start
// hands over. No crash; a password line holds no line break; arguments that
// decode encode back to themselves, and a second start's arguments with the
// password read arrive as they were sent.
#include "serverlink/handover.h"
#include "serverlink/linkmodel.h"
#include "serverlink/params.h"
#include "serverlink/stdinpassword.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

using namespace cv::slink;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));

    if (const auto args = DecodeHandOver(bytes)) {
        const auto again = DecodeHandOver(EncodeHandOver(*args));
        if (!again || *again != *args)
            std::abort();
        const ParamList params(*args);
        LinkModel model;
        model.init(ParamList(QStringList{QStringLiteral("-C")}), QString(), false);
        model.applyHandOver(params);
        (void)model.loginData();
        (void)ParseHoldTime(params);
    }

    // A pipe holds what a short input needs without a reader on the other end.
    int fds[2];
    if (::pipe(fds) != 0)
        return 0;
    const size_t n = std::min<size_t>(size, 32768);
    const bool written = n == 0 || ::write(fds[1], data, n) == static_cast<ssize_t>(n);
    ::close(fds[1]);
    const QString password = written ? ReadPasswordLine(fds[0], 1000) : QString();
    ::close(fds[0]);
    if (password.contains(QLatin1Char('\r')) || password.contains(QLatin1Char('\n')))
        std::abort();
    // Arguments travel NUL-separated; a password holding NUL cannot, and is
    // left out here.
    if (!password.isEmpty() && !password.contains(QChar(0))) {
        const QStringList args = HandOverArgs({QStringLiteral("-C"), QStringLiteral("U:user")}, password);
        const auto back = DecodeHandOver(EncodeHandOver(args));
        if (!back || *back != args)
            std::abort();
    }
    return 0;
}

/*
 * Turns the program's arguments into a TSwitches record in one backward pass, in which each known
 * switch overwrites the fields it sets and anything else is ignored. The test for a second
 * instance stands apart and wants an argument that is exactly "-%".
 */
#include "main/shell/cmdline.h"

#include "platform/localefmt.h"

namespace {

// Text up to and including the last "/"; empty when there is none.
QString folderPart(const QString &value)
{
    const qsizetype slash = value.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : value.left(slash + 1);
}

} // namespace

TSwitches ParseCommandLine(const QStringList &args)
{
    TSwitches s;
    for (qsizetype i = args.size() - 1; i >= 0; --i) {
        const QString &arg = args.at(i);
        if (arg.size() < 2 || arg.at(0) != QLatin1Char('-'))
            continue;
        const QString rest = arg.mid(2);
        switch (arg.at(1).toUpper().unicode()) {
        case u'#':
            // "-#/data/users/p1" gives the folder "/data/users/" and the profile "p1"; without a
            // slash the whole value is the profile.
            s.UsersFolder = folderPart(rest);
            s.UserProfile = rest.mid(s.UsersFolder.size());
            break;
        case u'$':
            s.SettingsFolder = folderPart(rest);
            break;
        case u'A':
            s.Acceptance = true;
            break;
        case u'B':
            if (arg.size() < 3) {
                s.NoBufferWait = true;
            } else {
                // Parsed into a local, so an unreadable date leaves DataFromDate as it was.
                TDateTime d = 0;
                if (cv::TryParseShortDate(rest, d))
                    s.DataFromDate = d;
            }
            break;
        case u'C':
            s.AutoMode = true;
            // Cleared on purpose, as a "-S" further right was read before: "-C -S" ends without
            // log off, "-S -C" with it.
            s.ShutdownWindows = false;
            break;
        case u'S':
            s.AutoMode = true;
            s.ShutdownWindows = true;
            break;
        case u'E':
            s.SwitchE = true;
            break;
        case u'O':
            s.SwitchO = true;
            break;
        case u'P':
            s.SwitchP = true;
            break;
        case u'X':
            s.SwitchX = true;
            break;
        default:
            break;
        }
    }
    return s;
}

bool AllowsSecondInstance(const QStringList &args)
{
    return args.contains(QStringLiteral("-%"));
}

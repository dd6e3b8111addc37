// The version texts read from outside: the file server's "versioninfo.txt"
// and the installation medium's "Version.txt". No crash; a version that
// parses, written again as four numbers, parses to the same numbers.
#include "main/settings/updatecheck.h"
#include "start/medium.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));

    const TVersionInfo info = ParseVersionInfo(bytes);
    std::array<uint32_t, 4> server{};
    if (ParseVersion(info.LatestVersion, server)) {
        std::array<uint32_t, 4> again{};
        const QString text = QStringLiteral("%1.%2.%3.%4").arg(server[0]).arg(server[1]).arg(server[2]).arg(server[3]);
        if (!ParseVersion(text, again) || again != server)
            std::abort();
        (void)IsNewerVersion({7, 0, 0, 0}, server);
    }

    static QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("Version.txt")));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size()) {
        f.close();
        (void)cv::start::ReadVersionLines(dir.path() + QLatin1Char('/'));
    }
    return 0;
}

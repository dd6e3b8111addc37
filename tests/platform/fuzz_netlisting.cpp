// Folder listings from an FTP server, in both forms: no crash, and every
// entry has a name that is neither "." nor "..".
#include "platform/netclient.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray listing(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const QDateTime now(QDate(2024, 3, 10), QTime(12, 0));
    for (const auto &list : {cv::ParseMlsdListing(listing), cv::ParseUnixListing(listing, now)})
        for (const cv::FtpEntry &e : list)
            if (e.name.isEmpty() || e.name == QLatin1String(".") || e.name == QLatin1String(".."))
                std::abort();
    return 0;
}

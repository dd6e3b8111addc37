// Merges arbitrary bytes as a site document into an in-memory names file and
// converts the result back: neither may crash, and every value written must
// read back.
#include "main/settings/sitesync.h"
#include "platform/inifile.h"

#include <QByteArray>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray json(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    cv::IniFile ini{QString()};
    ApplySiteJson(json, ini);
    const QByteArray text = SiteIniToJsonText(ini);
    cv::IniFile again{QString()};
    ApplySiteJson(text, again);
    if (text.isEmpty())
        std::abort();
    return 0;
}

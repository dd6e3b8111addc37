// Merges arbitrary bytes as a site document into an in-memory names file,
// converts the result back and merges that into a second file: neither may
// crash, and every value the conversion writes must read back the same, key
// by key.
#include "main/settings/sitesync.h"
#include "platform/inifile.h"

#include <QByteArray>
#include <QStringList>
#include <cstdint>
#include <cstdlib>

namespace {

// The names the merge reads as markers; a value that spells one cannot come
// back as a value.
bool isMarker(const QString &v)
{
    return v == QLatin1String("key") || v == QLatin1String("name") || v == QLatin1String("nodes");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray json(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    cv::IniFile ini{QString()};
    ApplySiteJson(json, ini);
    const QByteArray text = SiteIniToJsonText(ini);
    if (text.isEmpty())
        std::abort();
    cv::IniFile again{QString()};
    if (ApplySiteJson(text, again) < 0)
        std::abort(); // the conversion always writes a whole document

    for (const QString &section : ini.ReadSections()) {
        // A site's section is "SITE" and its two-character number; a number
        // with blanks around it loses them in the section name.
        if (section != QLatin1String("ROOT") && section.size() != 6)
            continue;
        const QStringList keys = ini.ReadSection(section);
        for (qsizetype i = 0; i < keys.size(); ++i) {
            const QString &k = keys[i];
            const QString v = ini.ReadString(section, k, QString());
            if (isMarker(v))
                continue;
            // What the conversion writes: a section's name when it is the
            // section's first key, and every department name that is not empty.
            const bool name = i == 0 && k == QLatin1String("t_name");
            const bool dept = k.size() == 7 && k.startsWith(QLatin1String("t_")) && k[4] == QLatin1Char('.')
                              && !v.isEmpty();
            if (!name && !dept)
                continue;
            if (!again.ValueExists(section, k) || again.ReadString(section, k, QString()) != v)
                std::abort();
        }
    }
    return 0;
}

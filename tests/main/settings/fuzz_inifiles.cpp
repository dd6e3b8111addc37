// Reads arbitrary bytes as each of the suite's ini files: both settings
// files, the machine values, a department names file and a language file.
// No reader may crash. The file written back as it was read, and again after
// a few changes, must read back the same, section by section and key by key.
#include "main/settings/deptnames.h"
#include "main/settings/settings.h"
#include "platform/inifile.h"
#include "platform/localizer.h"
#include "platform/machinevalues.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

namespace {

struct Place {
    QTemporaryDir dir;
    QString folder, lang, file, back;
    Place()
    {
        // Secrets and folders of the program stay inside the temporary folder.
        qputenv("CORVALIN_ROOT", QFile::encodeName(dir.path()));
        folder = dir.path() + QLatin1Char('/');
        QDir().mkpath(folder + QStringLiteral("Lang"));
        lang = folder + QStringLiteral("Lang/");
        file = lang + QStringLiteral("Fuzz.lng");
        back = folder + QStringLiteral("back.ini");
    }
};

Place &place()
{
    static Place p;
    return p;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Everything a reader can see of the file.
QStringList view(const cv::IniFile &ini)
{
    QStringList out;
    for (const QString &s : ini.ReadSections()) {
        out << QLatin1Char('[') + s + QLatin1Char(']');
        for (const QString &k : ini.ReadSection(s))
            out << k + QLatin1Char('=') + ini.ReadString(s, k, QString());
    }
    return out;
}

void readsBackTheSame(const cv::IniFile &ini, const QString &path)
{
    if (!writeFile(path, ini.toBytes()))
        return;
    const cv::IniFile back(path);
    if (!back.ok() || view(back) != view(ini))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Place &p = place();
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    if (!writeFile(p.file, bytes))
        return 0;
    cv::IniFile ini(p.file);
    if (!ini.ok())
        return 0;
    const QStringList sections = ini.ReadSections();

    TSettingsContext ctx;
    ctx.UserFolder = p.folder;
    ctx.SettingsFolder = p.folder;
    ctx.SwitchO = size % 2 == 1;
    TSettings settings;
    ReadSettings(ini, ini, ctx, settings);

    cv::SetMachineValuesFile(p.file);
    for (const QString &s : sections.mid(0, 8))
        for (const QString &k : ini.ReadSection(s).mid(0, 8))
            (void)cv::ReadMachineDword(s, k);

    const int dept = size > 0 ? data[0] : 1, sub = size > 1 ? data[1] : 0;
    const uint8_t model = size > 2 ? data[2] : 0;
    (void)ReadDeptName(p.file, model, dept, sub);
    (void)ReadSiteName(p.file, dept);

    cv::Localizer &loc = cv::Localizer::instance();
    loc.setFolder(p.lang);
    for (const cv::Localizer::Language &l : loc.languages()) {
        if (l.id == cv::LangEnglish || !loc.setLanguage(l.id))
            continue;
        bool found = false;
        (void)loc.translateString(dept, &found);
        (void)loc.translateProperty(QStringLiteral("fMain"), QString(), QStringLiteral("Caption"));
    }
    loc.setLanguage(cv::LangEnglish);

    readsBackTheSame(ini, p.back);
    if (!sections.isEmpty()) {
        const QString first = sections.first();
        const QStringList keys = ini.ReadSection(first);
        if (!keys.isEmpty())
            ini.DeleteKey(first, keys.last());
        ini.WriteString(first, QStringLiteral("Fuzz"), QStringLiteral("value"));
        if (sections.size() > 1)
            ini.EraseSection(sections.last());
        ini.WriteString(QStringLiteral("Fuzz section"), QStringLiteral("k"), QStringLiteral("v"));
        readsBackTheSame(ini, p.back);
    }
    return 0;
}

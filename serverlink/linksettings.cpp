/*
 * Finds the ini file and reads the link settings from it. The values already in LinkSettings serve
 * as defaults, so a missing or unusable entry leaves a working setting in place.
 */
#include "serverlink/linksettings.h"

#include "platform/folders.h"
#include "platform/inifile.h"

#include <QFileInfo>

namespace cv::slink {

QString IniFileName(const QString &programPath)
{
    // The environment variable, when not empty, replaces the path entirely.
    const QString over = qEnvironmentVariable("CVSERVERLINK_INI");
    if (!over.isEmpty())
        return over;
    const QFileInfo fi(programPath);
    // Only the last suffix is cut: "link.test.bin" leads to "link.test.Ini". Letter case in the
    // file name does not matter.
    return cv::FindFileNoCase(cv::WithSlash(fi.path()), fi.completeBaseName() + QStringLiteral(".Ini"));
}

std::optional<uint16_t> ParsePort(const QString &text)
{
    bool ok = false;
    // Read as an int and range-checked before it is narrowed; 70000 would otherwise wrap to 4464.
    const int v = text.trimmed().toInt(&ok, 10);
    if (!ok || v < 1 || v > 65535)
        return std::nullopt;
    return static_cast<uint16_t>(v);
}

LinkSettings ReadLinkSettings(const QString &iniPath)
{
    LinkSettings s;
    const cv::IniFile ini(iniPath);
    const QString settings = QStringLiteral("Settings"), debug = QStringLiteral("Debug");
    s.servName = ini.ReadString(settings, QStringLiteral("ServName"), s.servName);
    s.helloNew = ini.ReadBool(settings, QStringLiteral("HelloNew"), true);
    s.debug = ini.ReadBool(debug, QStringLiteral("EnableDebug"), false);
    // The debug entries are looked at only with debugging on; otherwise their defaults stay.
    if (s.debug) {
        s.corvDebug = ini.ReadString(debug, QStringLiteral("CorvDebug"), s.corvDebug);
        s.servDebug = ini.ReadString(debug, QStringLiteral("ServDebug"), s.servDebug);
    }
    if (ini.ValueExists(settings, QStringLiteral("ServPort")))
        s.relayPort = ParsePort(ini.ReadString(settings, QStringLiteral("ServPort"), {})).value_or(s.relayPort);
    if (ini.ValueExists(settings, QStringLiteral("CorvPort")))
        s.localPort = ParsePort(ini.ReadString(settings, QStringLiteral("CorvPort"), {})).value_or(s.localPort);
    return s;
}

} // namespace cv::slink

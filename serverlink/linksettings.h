#pragma once
// The program's ini file beside the executable (read only) and the values
// that come from it.

#include <QString>

#include <cstdint>
#include <optional>

namespace cv::slink {

// Placeholder for the relay server's host name; a real installation names
// its server in [Settings] ServName.
inline constexpr char16_t kDefaultServName[] = u"relayserver.invalid";
constexpr uint16_t kDefaultCorvDebugPort = 50001;
constexpr uint16_t kDefaultServDebugPort = 50002;

struct LinkSettings {
    QString servName = QString::fromUtf16(kDefaultServName);
    bool helloNew = true;
    bool debug = false;
    QString corvDebug = QStringLiteral("50001");   // texts as the window shows them
    QString servDebug = QStringLiteral("50002");
    uint16_t relayPort = 8100;    // [Settings] ServPort, read only when present
    uint16_t localPort = 54917;   // [Settings] CorvPort, read only when present
};

// The program's path with its extension replaced by ".Ini" (an existing file
// is found without regard to case). The environment variable
// CVSERVERLINK_INI, when set, names another file (test set-ups).
QString IniFileName(const QString &programPath);
// A missing file or key gives the defaults; a port key that is present but
// not a port is ignored.
LinkSettings ReadLinkSettings(const QString &iniPath);
// A TCP port text (1-65535).
std::optional<uint16_t> ParsePort(const QString &text);

} // namespace cv::slink

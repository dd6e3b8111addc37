#pragma once
// The program's ini file beside the executable (read only) and the values
// that come from it; the relay server may also be named in the machine
// values (platform/serversettings.h, shared with the main program, which
// connects to the same local port).

#include "platform/serversettings.h"

namespace cv::slink {

using LinkSettings = cv::ServerLinkSettings;
using cv::ParsePort;

inline QString IniFileName(const QString &programPath) { return cv::ServerLinkIniFile(programPath); }
inline LinkSettings ReadLinkSettings(const QString &iniPath) { return cv::ReadServerLinkSettings(iniPath); }

} // namespace cv::slink

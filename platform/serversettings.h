#pragma once
// The servers an installation talks to are settings, never constants. This
// header is the one place that knows where each of them is named and how a
// server that nobody named is told apart:
//
//   DataRoot()/System/Machine.ini (machine values, written by an administrator)
//     [Software\Verant Electronics\Corvalin\Servers]
//     RelayServer=relay.example.net        the relay server CVServerLink logs in at
//     RelayServerPort=8100                 its port
//     FileServer=files.example.net         descriptions and program updates (FTP)
//     WebService=https://sites.example.net/            department names of a site
//     WebServiceAcceptance=https://sites-test.example.net/   the same with "-A"
//
//   CVServerLink.Ini beside the CVServerLink program (read only)
//     [Settings] ServName=relay.example.net   wins over RelayServer when present
//     [Settings] ServPort=8100                wins over RelayServerPort when present
//     [Settings] CorvPort=54917               the local port CVServerLink listens on;
//                                             Corvalin's link connects to the same
//
// Until a server is named its host is a placeholder under the reserved
// top-level domain ".invalid", which never resolves.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace cv {

// The machine-values section of the servers.
QString ServersMachineKey();

// True for a host (or an address whose host is) empty or under ".invalid".
bool IsPlaceholderHost(const QString &hostOrUrl);

// What CVServerLink reads: its ini beside the program and, for the relay
// server, the machine values.
struct ServerLinkSettings {
    QString servName = QStringLiteral("relayserver.invalid");
    bool helloNew = true;
    bool debug = false;
    QString corvDebug = QStringLiteral("50001");   // texts as the window shows them
    QString servDebug = QStringLiteral("50002");
    uint16_t relayPort = 8100;    // [Settings] ServPort, else RelayServerPort of the machine values
    uint16_t localPort = 54917;   // [Settings] CorvPort, read only when present
};

// The program's path with its extension replaced by ".Ini" (an existing file
// is found without regard to case). The environment variable
// CVSERVERLINK_INI, when set, names another file (test set-ups).
QString ServerLinkIniFile(const QString &programPath);
// A missing file or key gives the machine value or the default; each key
// counts on its own (a ServName of the ini with the machine's port). A port
// key that is present but not a port is ignored.
ServerLinkSettings ReadServerLinkSettings(const QString &iniPath);
// A TCP port text (1-65535).
std::optional<uint16_t> ParsePort(const QString &text);

// CVServerLink tells the program that started it why the relay server
// refused it, on its standard output: one line "refused <code>", the code of
// the relay's answer (wrong account or password, no rights to the device,
// ...). The local socket carries only link frames and keep-alives.
QByteArray RelayRefusalLine(int code);
// The code of such a line (line end removed); nothing for any other line.
std::optional<int> ParseRelayRefusalLine(QByteArrayView line);

// The servers that can be left unnamed.
enum class ServerKind { Relay, FileServer, WebService, WebServiceAcceptance };

// The plain text that says the server is not set and which setting names it.
// serverLinkIni: CVServerLink's ini (for the relay server; may be empty).
QString UnsetServerText(ServerKind kind, const QString &serverLinkIni = {});

// Says UnsetServerText through show the first time in this run that a
// placeholder of that kind is used; later uses say nothing. Returns whether
// it was said now.
bool TellUnsetServerOnce(ServerKind kind, const std::function<void(const QString &)> &show,
                         const QString &serverLinkIni = {});
// Forgets what was said (a new run in the same process, tests).
void ResetUnsetServerNotes();

} // namespace cv

/*
 * Gathers the settings of the server link in layers, tells hosts that were never set from real
 * ones, and builds or parses the texts that report a refusal or an unset server.
 * ReadServerLinkSettings starts from the defaults of the struct, lays the machine values over them
 * and then the program's ini, so the later source wins key by key. The set of server kinds already
 * reported is shared by TellUnsetServerOnce and ResetUnsetServerNotes under one mutex.
 */
#include "platform/serversettings.h"

#include "platform/folders.h"
#include "platform/inifile.h"
#include "platform/machinevalues.h"

#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QUrl>

namespace cv {

namespace {
QMutex g_told;
// Built on first use. It hands out a reference, so callers hold g_told for as long as they use it.
QSet<int> &Told()
{
    static QSet<int> told;
    return told;
}
} // namespace

QString ServersMachineKey() { return QStringLiteral("Software\\Verant Electronics\\Corvalin\\Servers"); }

bool IsPlaceholderHost(const QString &hostOrUrl)
{
    QString host = hostOrUrl.trimmed();
    if (host.contains(QStringLiteral("://")))
        host = QUrl(host).host();
    while (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    return host.isEmpty() || host.compare(QStringLiteral("invalid"), Qt::CaseInsensitive) == 0
           || host.endsWith(QStringLiteral(".invalid"), Qt::CaseInsensitive);
}

QString ServerLinkIniFile(const QString &programPath)
{
    const QString over = qEnvironmentVariable("CVSERVERLINK_INI");
    if (!over.isEmpty())
        return over;
    const QFileInfo fi(programPath);
    // Only the last extension is cut: "tool.v2.exe" leads to "tool.v2.Ini".
    return FindFileNoCase(WithSlash(fi.path()), fi.completeBaseName() + QStringLiteral(".Ini"));
}

// " 8100 " gives 8100; an empty text, "0", "0x50" and "70000" give nothing. The range is checked
// before the cast, which would turn 70000 into 4464.
std::optional<uint16_t> ParsePort(const QString &text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok, 10);
    if (!ok || v < 1 || v > 65535)
        return std::nullopt;
    return static_cast<uint16_t>(v);
}

ServerLinkSettings ReadServerLinkSettings(const QString &iniPath)
{
    ServerLinkSettings s;
    const IniFile machine(MachineValuesFile());
    const QString machineHost = machine.ReadString(ServersMachineKey(), QStringLiteral("RelayServer"), QString()).trimmed();
    // A blank name counts as not set, here and in the ini below, so it cannot erase the value of
    // an earlier layer.
    if (!machineHost.isEmpty())
        s.servName = machineHost;
    if (machine.ValueExists(ServersMachineKey(), QStringLiteral("RelayServerPort")))
        s.relayPort = ParsePort(machine.ReadString(ServersMachineKey(), QStringLiteral("RelayServerPort"), {}))
                          .value_or(s.relayPort);
    const IniFile ini(iniPath);
    const QString settings = QStringLiteral("Settings"), debug = QStringLiteral("Debug");
    const QString own = ini.ReadString(settings, QStringLiteral("ServName"), QString()).trimmed();
    if (!own.isEmpty())
        s.servName = own;
    s.helloNew = ini.ReadBool(settings, QStringLiteral("HelloNew"), true);
    s.debug = ini.ReadBool(debug, QStringLiteral("EnableDebug"), false);
    // With debugging off the two texts keep their defaults, whatever the ini holds.
    if (s.debug) {
        s.corvDebug = ini.ReadString(debug, QStringLiteral("CorvDebug"), s.corvDebug);
        s.servDebug = ini.ReadString(debug, QStringLiteral("ServDebug"), s.servDebug);
    }
    // The fallback is the value reached so far, not the built-in default: with 9000 from the
    // machine values and "abc" here, 9000 stays.
    if (ini.ValueExists(settings, QStringLiteral("ServPort")))
        s.relayPort = ParsePort(ini.ReadString(settings, QStringLiteral("ServPort"), {})).value_or(s.relayPort);
    if (ini.ValueExists(settings, QStringLiteral("CorvPort")))
        s.localPort = ParsePort(ini.ReadString(settings, QStringLiteral("CorvPort"), {})).value_or(s.localPort);
    return s;
}

QByteArray RelayRefusalLine(int code) { return "refused " + QByteArray::number(code) + '\n'; }

// Takes "refused 17" with or without one closing carriage return. "refused ", "refused 256",
// "refused 0017" and a line that still has its line feed give nothing.
std::optional<int> ParseRelayRefusalLine(QByteArrayView line)
{
    static constexpr QByteArrayView kPrefix("refused ");
    if (line.endsWith('\r'))
        line.chop(1);
    // At most three characters may follow the prefix, which keeps the sum below 1000 and clear of
    // overflow.
    if (!line.startsWith(kPrefix) || line.size() > kPrefix.size() + 3)
        return std::nullopt;
    const QByteArrayView digits = line.sliced(kPrefix.size());
    if (digits.isEmpty())
        return std::nullopt;
    int code = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        code = code * 10 + (c - '0');
    }
    return code <= 255 ? std::optional<int>(code) : std::nullopt;
}

QString UnsetServerText(ServerKind kind, const QString &serverLinkIni)
{
    QString what, use, key;
    switch (kind) {
    case ServerKind::Relay:
        what = QStringLiteral("relay server");
        use = QStringLiteral("the server link cannot connect to a controller");
        key = QStringLiteral("RelayServer");
        break;
    case ServerKind::FileServer:
        what = QStringLiteral("file server");
        use = QStringLiteral("description files and program updates cannot be fetched");
        key = QStringLiteral("FileServer");
        break;
    case ServerKind::WebService:
    case ServerKind::WebServiceAcceptance:
        what = QStringLiteral("web service");
        use = QStringLiteral("department names are not synchronised with it");
        key = kind == ServerKind::WebService ? QStringLiteral("WebService") : QStringLiteral("WebServiceAcceptance");
        break;
    }
    // One arg() call with all the values replaces the markers in a single pass, so a "%1" inside a
    // path is left as it is.
    QString text = QStringLiteral("No %1 is set for this installation, so %2.\n\n"
                                  "An administrator names it as %3 in the section [%4] of %5")
                       .arg(what, use, key, ServersMachineKey(), MachineValuesFile());
    if (kind == ServerKind::Relay && !serverLinkIni.isEmpty())
        text += QStringLiteral(", or as ServName in the section [Settings] of %1").arg(serverLinkIni);
    return text + QLatin1Char('.');
}

// The kind is recorded before show runs, and the lock is released by then, so a callback that
// comes back here for the same kind gets false instead of a deadlock. An empty show still marks
// the kind as told and returns true.
bool TellUnsetServerOnce(ServerKind kind, const std::function<void(const QString &)> &show,
                         const QString &serverLinkIni)
{
    {
        QMutexLocker lock(&g_told);
        if (Told().contains(static_cast<int>(kind)))
            return false;
        Told().insert(static_cast<int>(kind));
    }
    if (show)
        show(UnsetServerText(kind, serverLinkIni));
    return true;
}

void ResetUnsetServerNotes()
{
    QMutexLocker lock(&g_told);
    Told().clear();
}

} // namespace cv

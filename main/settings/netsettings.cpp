/*
 * Reads the installation's server settings and turns them into logins, transfer options and
 * addresses for the network client. A file server login starts from the stored password;
 * CompleteFileServerLogin then fills the gap or replaces a refused password, from the one typed
 * earlier in this run or by asking through the installed dialog. The asker and the typed password
 * are shared by the whole process, without a lock. A password reaches the settings file only
 * through StoreFileServerPassword, which protects it first.
 */
#include "main/settings/netsettings.h"

#include "main/settings/sidefiles.h"
#include "platform/inifile.h"
#include "platform/machinevalues.h"
#include "platform/msgservice.h"
#include "platform/secrets.h"
#include "platform/serversettings.h"

QString NetSettingsKey()
{
    return cv::ServersMachineKey();
}

TNetSettings ReadNetSettings(QString *problem)
{
    TNetSettings s;
    const cv::IniFile ini(cv::MachineValuesFile());
    const QString key = NetSettingsKey();
    // A missing or blank value leaves the field's default standing.
    auto text = [&](const char16_t *name, QString &field) {
        const QString v = ini.ReadString(key, QString::fromUtf16(name), QString()).trimmed();
        if (!v.isEmpty())
            field = v;
    };
    // A value out of range gives the default, not the nearest limit: a FileServerPort of 70000
    // gives 21. The range also keeps the cast to quint16 below from cutting the number.
    auto number = [&](const char16_t *name, int def, int low, int high) {
        const int v = ini.ReadInteger(key, QString::fromUtf16(name), def);
        return v < low || v > high ? def : v;
    };
    text(u"FileServer", s.FileServer);
    s.FileServerPort = static_cast<quint16>(number(u"FileServerPort", 21, 1, 65535));
    text(u"FileServerUser", s.FileServerUser);
    s.FileServerPlain = ini.ReadBool(key, QStringLiteral("FileServerPlain"), false);
    text(u"WebService", s.WebService);
    text(u"WebServiceAcceptance", s.WebServiceAcceptance);
    text(u"TrustedCertificates", s.TrustedCertificates);
    s.ConnectTimeoutSecs = number(u"ConnectTimeout", s.ConnectTimeoutSecs, 1, 600);
    s.StallTimeoutSecs = number(u"StallTimeout", s.StallTimeoutSecs, 1, 3600);
    s.WebTimeoutSecs = number(u"WebTimeout", s.WebTimeoutSecs, 1, 3600);

    const QString stored = ini.ReadString(key, QStringLiteral("FileServerPassword"), QString()).trimmed();
    if (!stored.isEmpty()) {
        QString plain;
        // When this fails the password stays empty, which sends a later CompleteFileServerLogin to
        // the typed password or the dialog.
        if (cv::IsProtectedSecret(stored) && cv::UnprotectSecret(stored, plain))
            s.FileServerPassword = plain;
        else if (problem)
            *problem = cv::IsProtectedSecret(stored)
                           ? QStringLiteral("The file server password cannot be read with this user's key.")
                           : QStringLiteral("The file server password is stored in clear and is not used.");
    }
    return s;
}

cv::FtpLogin FileServerLogin(const TNetSettings &s)
{
    cv::FtpLogin login;
    login.host = s.FileServer;
    login.port = s.FileServerPort;
    login.user = s.FileServerUser;
    login.password = s.FileServerPassword;
    login.plainConnection = s.FileServerPlain;
    return login;
}

namespace {
FileServerPasswordAsker &Asker()
{
    // Built at first use, so the order in which static objects of other source files are built
    // does not matter.
    static FileServerPasswordAsker asker;
    return asker;
}
// A password typed in this run (in clear in memory only, as the settings).
QString &RunPassword()
{
    static QString password;
    return password;
}
} // namespace

void SetFileServerPasswordAsker(FileServerPasswordAsker asker)
{
    Asker() = std::move(asker);
    RunPassword().clear(); // a new dialog starts without what the old one took
}

bool StoreFileServerPassword(const QString &plain, QString *error)
{
    QString stored;
    // Done before the settings file is touched, so a failure here leaves the password stored
    // earlier in place.
    if (!cv::ProtectSecret(plain, stored, error))
        return false;
    cv::IniFile ini(cv::MachineValuesFile());
    ini.WriteString(NetSettingsKey(), QStringLiteral("FileServerPassword"), stored);
    if (!ini.UpdateFile()) {
        if (error)
            *error = QStringLiteral("The settings file %1 cannot be written.\n%2")
                         .arg(cv::MachineValuesFile(), ini.errorString());
        return false;
    }
    return true;
}

// Called with refused false before the first try and with refused true after the server turned the
// password down. On true, login holds a password to try, which the server may still refuse.
bool CompleteFileServerLogin(cv::FtpLogin &login, bool refused, bool mayAsk)
{
    // A file server nobody named: no password is asked for and no
    // connection made; the user is told once which setting names it.
    if (cv::IsPlaceholderHost(login.host)) {
        if (mayAsk)
            cv::TellUnsetServerOnce(cv::ServerKind::FileServer, [](const QString &text) {
                cv::ShowMessage(cv::MsgKind::Warning, text, cv::Btn::Ok, 0, QStringLiteral("Warning"));
            });
        return false;
    }
    // A refused password is forgotten, or the next login of this run would offer it again. A typed
    // password other than the refused one stays.
    if (refused && login.password == RunPassword())
        RunPassword().clear();
    if (!refused && login.password.isEmpty() && !RunPassword().isEmpty()) {
        login.password = RunPassword();
        return true;
    }
    // A password from the settings goes ahead unchanged. After a refusal both short ways are
    // closed and only the dialog can supply a new one.
    if (!refused && !login.password.isEmpty())
        return true;
    if (!Asker() || !mayAsk)
        return false;
    QString password;
    bool keep = false;
    // An empty password counts as cancelled, and neither login nor the remembered password
    // changes.
    if (!Asker()(TFileServerAsk{login.host, login.user, refused}, password, keep) || password.isEmpty())
        return false;
    login.password = password;
    // Remembered before the server has accepted it; if it is refused, the next call with refused
    // set drops it again.
    RunPassword() = password;
    if (keep) {
        QString error;
        // A failure to store costs only the keeping: the user is warned and the login goes on with
        // the typed password.
        if (!StoreFileServerPassword(password, &error))
            cv::ShowMessage(cv::MsgKind::Warning, QStringLiteral("The password is used now but cannot be kept: ") + error,
                            cv::Btn::Ok, 0, QStringLiteral("Warning"));
    }
    return true;
}

cv::NetOptions FileServerOptions(const TNetSettings &s)
{
    cv::NetOptions o;
    // ReadNetSettings allows at most 600 seconds, so its settings give no more than 600000 here,
    // well within an int.
    o.connectTimeoutMs = s.ConnectTimeoutSecs * 1000;
    o.stallTimeoutSecs = s.StallTimeoutSecs;
    o.transferTimeoutMs = 0; // update files may be large; the stall time-out ends a dead transfer
    o.caFile = s.TrustedCertificates;
    o.maxMemoryBody = 64 * 1024; // only "versioninfo.txt" is fetched to memory
    return o;
}

cv::NetOptions WebServiceOptions(const TNetSettings &s)
{
    cv::NetOptions o;
    o.connectTimeoutMs = s.ConnectTimeoutSecs * 1000;
    o.stallTimeoutSecs = s.StallTimeoutSecs;
    // This limits the request as a whole, even while data still arrives; the default of 60 seconds
    // gives 60000.
    o.transferTimeoutMs = s.WebTimeoutSecs * 1000;
    o.caFile = s.TrustedCertificates;
    o.maxMemoryBody = 1024 * 1024;
    return o;
}

QString WebServiceBase(const TNetSettings &s, bool acceptance)
{
    QString base = acceptance ? s.WebServiceAcceptance : s.WebService;
    // Added only when missing, so "host/api" becomes "host/api/" and "host/api/" stays as it is.
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    return base;
}

QString DescriptionFolderName(bool showInfo)
{
    return showInfo ? QStringLiteral("adf8-files") : QStringLiteral("adf8-files_pelto");
}

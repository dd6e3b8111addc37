#pragma once
// Where the file server and the web service are, and how to log in to the
// file server: settings of the installation, read from the machine values
// (platform/machinevalues.h) under NetSettingsKey(). Nothing of them is built
// into the program; the defaults name no real server.
//
//   [Software\Verant Electronics\Corvalin\Servers]
//   FileServer=files.example.net        FileServerPort=21
//   FileServerUser=cv7update            FileServerPassword=enc1:...
//   FileServerPlain=0                   (1: FTP without TLS, chosen explicitly)
//   WebService=https://sites.example.net/
//   WebServiceAcceptance=https://sites-acceptance.example.net/
//   TrustedCertificates=/path/ca.pem    (in place of the system's trust anchors)
//   ConnectTimeout=15  StallTimeout=30  WebTimeout=60   (seconds)

#include "platform/netclient.h"

#include <QString>

#include <functional>

struct TNetSettings {
    QString FileServer = QStringLiteral("files.corvalin.invalid");
    quint16 FileServerPort = 21;
    QString FileServerUser = QStringLiteral("cv7update");
    QString FileServerPassword;   // in clear in memory only
    bool FileServerPlain = false;
    QString WebService = QStringLiteral("https://sites.corvalin.invalid/");
    QString WebServiceAcceptance = QStringLiteral("https://sites-acceptance.corvalin.invalid/");
    QString TrustedCertificates;
    int ConnectTimeoutSecs = 15;
    int StallTimeoutSecs = 30;
    int WebTimeoutSecs = 60;
};

QString NetSettingsKey();

// The settings of this installation. The password is kept only in the
// protected form of platform/secrets.h; a value in clear, or one that cannot
// be unprotected, is not used (said in *problem).
TNetSettings ReadNetSettings(QString *problem = nullptr);

// The shared login of the file server (user name and password; the host is
// the file server's).
cv::FtpLogin FileServerLogin(const TNetSettings &s);

// The login dialog of the file server: shows host and user, takes the
// password and whether to keep it; refused says that the server refused
// the password tried. False when the user cancelled.
struct TFileServerAsk {
    QString host;
    QString user;
    bool refused = false;
};
using FileServerPasswordAsker = std::function<bool(const TFileServerAsk &ask, QString &password, bool &keep)>;
// Installed by the program (a Qt dialog); none: nobody is asked.
void SetFileServerPasswordAsker(FileServerPasswordAsker asker);
// Completes a login that has no password, or whose password the server
// refused: the password typed earlier in this run, else the user is asked;
// false at once for a file server nobody named (the user is told once,
// when mayAsk, which setting names it);
// one the user wants kept is stored protected (never in clear) in the
// machine values. False when there is none to try (cancelled, no dialog).
// Without mayAsk (a check nobody asked for) only a password already known
// is used.
bool CompleteFileServerLogin(cv::FtpLogin &login, bool refused, bool mayAsk = true);
// Stores the file server password protected; false (with the reason) when
// it cannot be protected or written.
bool StoreFileServerPassword(const QString &plain, QString *error = nullptr);
// Time-outs and trust anchors of the file server's transfers.
cv::NetOptions FileServerOptions(const TNetSettings &s);
// The same for the web service: a whole request is limited too.
cv::NetOptions WebServiceOptions(const TNetSettings &s);
// The web service's base address ("-A": the acceptance service), ending in "/".
QString WebServiceBase(const TNetSettings &s, bool acceptance);

// Folder of the description files on the file server.
QString DescriptionFolderName(bool showInfo);

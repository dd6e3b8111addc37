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
// Time-outs and trust anchors of the file server's transfers.
cv::NetOptions FileServerOptions(const TNetSettings &s);
// The same for the web service: a whole request is limited too.
cv::NetOptions WebServiceOptions(const TNetSettings &s);
// The web service's base address ("-A": the acceptance service), ending in "/".
QString WebServiceBase(const TNetSettings &s, bool acceptance);

// Folder of the description files on the file server.
QString DescriptionFolderName(bool showInfo);

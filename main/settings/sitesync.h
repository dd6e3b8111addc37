#pragma once
// Synchronisation of the department names with the web service of sites:
// the service keeps a copy of a site's configuration (the tree's name, the
// sites and the department names) as JSON at
//   <base address>webapi/rest/sites/<site id>/configuration
// read with GET and replaced with POST, with Basic authentication over HTTPS.
// The JSON goes through an exchange file "<site id>.json" in the user folder;
// the names file is "<site id>.ini" beside it (deptnames.h).

#include "platform/netclient.h"

#include <QObject>
#include <QString>
#include <functional>
#include <map>

namespace cv {
class IniFile;
}

struct TSiteSyncConfig {
    QString UserFolder;    // ending in "/"
    QString SiteId;        // the server device ID: six two-digit hexadecimal numbers separated by dots
    QString BaseUrl;       // production or acceptance service, ending in "/"
    QString User;          // server account
    QString Password;
    cv::NetOptions Options;
    bool Acceptance = false; // BaseUrl is the acceptance service
};

// Six pairs of hexadecimal digits separated by dots.
bool IsSiteId(const QString &text);
QString SiteExchangeFile(const QString &userFolder, const QString &siteId);
// The names file, found without regard to case.
QString SiteNamesFile(const QString &userFolder, const QString &siteId);
QString SiteConfigurationUrl(const QString &baseUrl, const QString &siteId);
// The request with the service's headers and the account.
cv::HttpRequest SiteRequest(const TSiteSyncConfig &config, const QByteArray &method);

// A JSON string token's text (between the quotes) with its escapes decoded,
// read as UTF-8.
QString DecodeJsonString(const char *text, int length);

// Merges a site document into the names file's ini: names it holds are
// written, others stay. Returns the tokenizer's last result (a count, or
// JsonInvalid/JsonPartial after the tokens before the fault were applied);
// JsonNoMemory when the token array could not grow (nothing is applied then).
int ApplySiteJson(const QByteArray &json, cv::IniFile &ini);
// The site document of a names file's ini.
QByteArray SiteIniToJsonText(const cv::IniFile &ini);

// Exchange file -> names file (created with "[ROOT]" when missing). True
// when the file was read and tokenized without error. When the names file
// could not be written (it keeps its bytes), *notWritten names it and the
// reason (the user's words, wholefile.h); otherwise it is left alone.
bool SiteJsonToIni(const QString &jsonPath, const QString &iniPath, QString *notWritten = nullptr);
// Names file -> exchange file. False when the names file does not exist, or
// when the exchange file could not be written (told in an error box, naming
// it; the old file keeps its bytes).
bool SiteIniToJson(const QString &iniPath, const QString &jsonPath);

// The two requests, off the UI thread; failures are shown in an error box
// ("Error downloading the configuration from server", "Error uploading the
// configuration to server", with ": <status>" after an HTTP error status; a
// 404 on download is silent).
class TSiteSync : public QObject {
    Q_OBJECT
public:
    explicit TSiteSync(QObject *parent = nullptr);

    // GET, and the body into the exchange file; done(true) when that completed.
    void Download(const TSiteSyncConfig &config, std::function<void(bool)> done);
    // POST of the exchange file; done(true) when the POST completed.
    void Upload(const TSiteSyncConfig &config, std::function<void(bool)> done);
    // The same, waiting (the event loop runs) for the answer.
    bool DownloadAndWait(const TSiteSyncConfig &config);
    bool UploadAndWait(const TSiteSyncConfig &config);

    cv::NetClient &Client() { return client_; }

private:
    bool StartDownload(const TSiteSyncConfig &config, cv::NetClient::JobId &id);
    bool StartUpload(const TSiteSyncConfig &config, cv::NetClient::JobId &id);
    static bool DownloadDone(const TSiteSyncConfig &config, const cv::NetResult &r);
    static bool UploadDone(const cv::NetResult &r);
    void OnFinished(quint64 id, const cv::NetResult &r);

    cv::NetClient client_;
    std::map<quint64, std::function<void(const cv::NetResult &)>> handlers_;
};

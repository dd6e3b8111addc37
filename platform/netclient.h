#pragma once
#include <map>
// The one client for the file server (FTP), the web service (HTTPS) and the
// mail server (SMTP), over libcurl. Transfers run one after the other on the client's own worker
// thread; each result comes back as a queued signal on the thread that owns
// the client (the UI thread). Every transfer can be cancelled and has connect
// and transfer time-outs.
//
// TLS: certificates and host names are always verified, against the system's
// trust anchors or the file given in NetOptions::caFile. FTP logs in over
// explicit TLS (control and data channel) unless the login asks for a plain
// connection; an HTTP request with a password goes only to an https address
// unless the request allows a plain connection. Redirects are not followed.
// Nothing of a password ever goes into a message or a log.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPair>
#include <QString>

#include <memory>

namespace cv {

struct NetOptions {
    int connectTimeoutMs = 15000;
    // Longest whole transfer; 0: no limit (the stall time-out still holds).
    int transferTimeoutMs = 0;
    // A transfer that moves less than one byte a second for this long is aborted; 0: never.
    int stallTimeoutSecs = 30;
    // Trust anchors (PEM) used in place of the system's; empty: the system's.
    QString caFile;
    // Largest body kept in memory (FTP to memory, HTTP answers).
    qint64 maxMemoryBody = 8 * 1024 * 1024;
};

enum class NetError {
    None,
    Cancelled,  // cancel() or abort
    BadRequest, // refused before anything was sent (bad name, address or a password without TLS)
    Connect,    // host unknown, refused, unreachable
    Tls,        // handshake failed, certificate or host name not trusted, TLS refused by the server
    Login,      // the server refused the account
    NotFound,   // no such file or folder on the server
    Http,       // the server answered with an HTTP error status (status holds it)
    Timeout,
    TooLarge,   // the body exceeds maxMemoryBody
    LocalFile,  // the local file could not be written
    Protocol,   // any other failure
};

struct FtpEntry {
    enum class Type { File, Folder, Link, Other };
    QString name;
    Type type = Type::Other;
    qint64 size = -1;       // -1: unknown
    QDateTime modified;     // invalid when unknown
};

struct NetResult {
    NetError error = NetError::None;
    long status = 0;         // HTTP status, or the last FTP reply code
    QString message;         // what went wrong, for a status line or the log
    QByteArray body;         // body of an HTTP answer or of an FTP fetch to memory
    QList<FtpEntry> entries; // FTP folder listing
    // SMTP: the server greeted and the secure connection (when asked for)
    // was set up; a failure after that is a refusal while sending.
    bool reachedServer = false;
    QString serverReply;     // SMTP: the server's last reply line
    bool ok() const { return error == NetError::None; }
};

struct FtpLogin {
    QString host;
    quint16 port = 21;
    QString user;
    QString password;
    // Explicitly chosen: no TLS at all (the password then travels in clear).
    bool plainConnection = false;
};

struct HttpRequest {
    QString url;                  // https://host[:port]/path
    QByteArray method = "GET";    // "GET" or "POST"
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;              // POST body
    QString user;                 // Basic authentication when not empty
    QString password;
    bool allowPlain = false;      // explicitly chosen: an http:// address may carry the password
};

enum class SmtpSecurity { None, StartTls, ImplicitTls };

struct SmtpRequest {
    QString host;
    quint16 port = 25;
    SmtpSecurity security = SmtpSecurity::None;
    bool login = false;       // password login (only over TLS)
    QString user;
    QString password;
    QString from;             // envelope sender address
    QStringList recipients;   // envelope recipients (To, CC and BCC)
    QByteArray message;       // the whole message, header and body, CR LF lines
};

// A mail address as an envelope takes it: not empty, at most 254
// characters, no blank, control character, "<", ">" or comma.
bool IsSafeMailAddress(const QString &address);

// A remote path below the login folder, "/"-separated. False for an empty
// component (other than leading or trailing slashes), ".", "..", or one with
// a control character or a backslash.
bool IsSafeRemotePath(const QString &path);

// Folder listings: "MLSD" lines, and "LIST" lines in the Unix style. Lines
// that cannot be read are skipped; "." and ".." are never listed.
QList<FtpEntry> ParseMlsdListing(const QByteArray &listing);
QList<FtpEntry> ParseUnixListing(const QByteArray &listing, const QDateTime &now);

class NetClient : public QObject {
    Q_OBJECT
public:
    using JobId = quint64;

    explicit NetClient(QObject *parent = nullptr);
    // Cancels what is waiting or running and waits for the worker.
    ~NetClient() override;

    void setOptions(const NetOptions &options);
    NetOptions options() const;

    // FTP. folder and remotePath lie below the login folder ("" is the login
    // folder itself). A login, folder check, listing or fetch reuses the
    // connection of the last one to the same server.
    JobId ftpLogin(const FtpLogin &login);
    JobId ftpCheckFolder(const FtpLogin &login, const QString &folder);
    JobId ftpList(const FtpLogin &login, const QString &folder);
    // localPath empty: the file comes in NetResult::body. Otherwise it is
    // saved whole (platform/wholefile.h): an existing file is replaced only
    // once the whole file has arrived and reached the disk; a failed fetch or
    // a file that could not be written (NetError::LocalFile) leaves the old
    // file and nothing else behind.
    JobId ftpGet(const FtpLogin &login, const QString &remotePath, const QString &localPath = QString());
    // Closes the connection (QUIT) after what is queued before it.
    JobId ftpQuit();

    JobId http(const HttpRequest &request);
    // Sends one message; status holds the server's last reply code.
    JobId smtpSend(const SmtpRequest &request);

    // The job ends with NetError::Cancelled (a job that already ended is not changed).
    void cancel(JobId id);
    void cancelAll();
    // Jobs whose result has not been delivered yet.
    int pending() const { return pending_; }

    // Waits, running the event loop, until the job's result is delivered.
    // A stop from outside the program ends the wait (platform/innerloop.h):
    // the job is cancelled and the result is NetError::Cancelled.
    NetResult wait(JobId id);

    // Text for an error kind ("Connection failed", ...).
    static QString errorText(NetError error);

Q_SIGNALS:
    void finished(quint64 id, const cv::NetResult &result);

private:
    struct Worker;
    std::shared_ptr<Worker> worker_;
    int pending_ = 0;
    // Results delivered while nobody waited for them yet (a wait for one job
    // runs the event loop and so takes in the others' results too); only the
    // newest few are kept for callers that use the signal instead.
    std::map<JobId, NetResult> unclaimed_;
    JobId submit(struct NetJob &&job);
    void deliver(JobId id, NetResult result);
};

} // namespace cv

Q_DECLARE_METATYPE(cv::NetResult)

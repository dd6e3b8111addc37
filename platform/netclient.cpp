/*
 * Runs FTP, HTTP and SMTP transfers through libcurl on one background thread, which keeps network
 * delays off the thread that owns the client. Each public request fills a NetJob and goes through
 * submit, which adds an id, a copy of the current options and a cancel flag before queueing it
 * under the mutex. The worker takes jobs in order, reuses one curl handle between them and posts
 * each NetResult to the owner's event loop, where deliver stores it and emits finished. Results
 * therefore arrive only while the owner's thread processes events; wait does so with an inner
 * loop. Cancelling sets a flag that a running transfer polls, and the destructor sets these flags
 * before it joins the thread.
 */
#include "platform/netclient.h"

#include "platform/innerloop.h"
#include "platform/wholefile.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QTimeZone>
#include <QUrl>

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace cv {

// One queued request. The kind decides which fields count: the FTP kinds read login, path and
// localPath, Http reads http, and Smtp reads smtp. Curl is given pointers into this struct (the
// POST body, the mail text, the cancel flag), so it has to outlive the transfer.
struct NetJob {
    enum class Kind { FtpLogin, FtpFolder, FtpList, FtpGet, FtpQuit, Http, Smtp };
    Kind kind = Kind::FtpLogin;
    NetClient::JobId id = 0;
    FtpLogin login;
    QString path;
    QString localPath;
    HttpRequest http;
    SmtpRequest smtp;
    NetOptions options;
    // Shared with the worker's live map, so the client can still reach the flag after the job has
    // been moved out of the queue. Atomic, because one thread sets it while another reads it.
    std::shared_ptr<std::atomic_bool> cancelled = std::make_shared<std::atomic_bool>(false);
};

namespace {

void GlobalInit()
{
    // curl_global_init must be done before any handle is made and is meant to run once per
    // process, however many clients exist. The constructor calls this before it starts its thread.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Host names and addresses only: no user part, port, path or brackets.
bool IsPlainHost(const QString &host)
{
    // The first character has to be a letter or digit and up to 252 more may follow. A colon does
    // not match, so IPv6 literals are refused along with ports.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9.-]{0,252})$"));
    return re.match(host).hasMatch() && !host.contains(QStringLiteral(".."));
}

QByteArray FtpUrl(const FtpLogin &login, const QString &path, bool folder)
{
    QByteArray url = "ftp://" + login.host.toLatin1() + ':' + QByteArray::number(login.port) + '/';
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (int i = 0; i < parts.size(); ++i) {
        url += QUrl::toPercentEncoding(parts[i]);
        // The trailing slash tells curl that the last part is a folder to enter, not a file to
        // fetch.
        if (folder || i + 1 < parts.size())
            url += '/';
    }
    return url;
}

// Where a received body goes: to memory if set, else to file, else nowhere. The two flags record
// why WriteToSink stopped a transfer, since curl itself reports the same write error for both.
struct Sink {
    QByteArray *memory = nullptr;
    cv::WholeFile *file = nullptr;
    qint64 limit = 0;
    bool tooLarge = false;
    bool fileError = false;
};

// Curl's write callback. Returning less than was offered makes curl stop with CURLE_WRITE_ERROR,
// which finish then translates with the help of the sink's flags.
size_t WriteToSink(char *ptr, size_t size, size_t count, void *userData)
{
    auto *sink = static_cast<Sink *>(userData);
    const size_t total = size * count;
    if (sink->memory) {
        // Checked before appending, so the buffer never grows past the limit. With a limit of 100
        // and 90 bytes held, 10 more are taken and 11 are refused. Bodies written to a file are
        // not held to this limit.
        if (sink->memory->size() + static_cast<qint64>(total) > sink->limit) {
            sink->tooLarge = true;
            return 0;
        }
        sink->memory->append(ptr, static_cast<qsizetype>(total));
    } else if (sink->file) {
        if (!sink->file->write(ptr, static_cast<qint64>(total))) {
            sink->fileError = true;
            return 0;
        }
    }
    return total;
}

// A non-zero return makes curl give up with CURLE_ABORTED_BY_CALLBACK, which ErrorOf maps to
// Cancelled. A cancel therefore takes effect at curl's next progress call, not at once.
int Progress(void *userData, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<std::atomic_bool *>(userData)->load() ? 1 : 0;
}

// Folds curl's codes into the few reasons a caller can act on. CURLE_WRITE_ERROR has no case here
// and falls to Protocol; finish corrects it when the sink knows better.
NetError ErrorOf(CURLcode code)
{
    switch (code) {
    case CURLE_OK:
        return NetError::None;
    case CURLE_ABORTED_BY_CALLBACK:
        return NetError::Cancelled;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return NetError::BadRequest;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
        return NetError::Connect;
    case CURLE_OPERATION_TIMEDOUT:
        return NetError::Timeout;
    case CURLE_LOGIN_DENIED:
        return NetError::Login;
    // Curl reports a folder the server will not enter as access denied, so a missing folder and a
    // missing file both end as NotFound.
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_FTP_COULDNT_RETR_FILE:
        return NetError::NotFound;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
        return NetError::Tls;
    default:
        return NetError::Protocol;
    }
}

// Overwrites the bytes before releasing them, as clear alone would leave them in freed memory. The
// array must not share its data with another: fill would then detach and overwrite only a fresh
// copy.
void Wipe(QByteArray &secret)
{
    secret.fill('\0');
    secret.clear();
}

// Read position in a message that belongs to the job. The bytes are not copied, so the array must
// stay unchanged until the transfer ends.
struct MailSource {
    const QByteArray *data = nullptr;
    qsizetype offset = 0;
};

// Curl's read callback: hands out the next piece, and 0 marks the end of the message. A 100-byte
// message read through a 64-byte buffer gives 64, 36 and then 0.
size_t ReadMail(char *buffer, size_t size, size_t count, void *userData)
{
    auto *src = static_cast<MailSource *>(userData);
    const qsizetype room = static_cast<qsizetype>(size * count);
    const qsizetype n = std::min(room, src->data->size() - src->offset);
    if (n <= 0)
        return 0;
    memcpy(buffer, src->data->constData() + src->offset, static_cast<size_t>(n));
    src->offset += n;
    return static_cast<size_t>(n);
}

// What the SMTP server said, line by line. Only the server's lines are
// kept: what the client sends (the login among it) is never looked at.
struct SmtpTrace {
    QByteArray lastLine;
    // The last 4xx/5xx reply: after a refusal the client still says QUIT,
    // and the server's goodbye must not stand for the reason.
    QByteArray lastRefusal;
    // Set by a 220 line, the code with which an SMTP server opens the talk. Together with secured
    // it lets performSmtp tell whether the server was really spoken to.
    bool greeted = false;
    bool secured = false;
};

// Curl's debug callback, called only while CURLOPT_VERBOSE is on. The data is not zero-terminated,
// so the size bounds each copy. The return value has to be 0.
int TraceSmtp(CURL *, curl_infotype type, char *data, size_t size, void *userData)
{
    auto *t = static_cast<SmtpTrace *>(userData);
    if (type == CURLINFO_HEADER_IN) {
        QByteArray line(data, static_cast<qsizetype>(std::min<size_t>(size, 512)));
        t->lastLine = line.trimmed();
        if (line.size() >= 3 && (line[0] == '4' || line[0] == '5'))
            t->lastRefusal = t->lastLine;
        if (line.startsWith("220"))
            t->greeted = true;
    } else if (type == CURLINFO_TEXT) {
        // The TLS handshake's end is reported as a text line.
        const QByteArray text(data, static_cast<qsizetype>(std::min<size_t>(size, 256)));
        // Depends on the wording of curl's own message. If a curl build words it differently,
        // secured stays false and performSmtp reports a TLS server as not reached.
        if (text.contains("SSL connection using"))
            t->secured = true;
    }
    return 0;
}

} // namespace

// Guards text that performSmtp puts between '<' and '>' in an SMTP command: a line break would
// begin a new command and a '>' would end the address early. It does not check the form of an
// address, so "root" without an '@' passes.
bool IsSafeMailAddress(const QString &address)
{
    if (address.isEmpty() || address.size() > 254)
        return false;
    for (QChar c : address)
        if (c.unicode() <= 0x20 || c.unicode() == 0x7F || c == QLatin1Char('<') || c == QLatin1Char('>')
            || c == QLatin1Char(','))
            return false;
    return true;
}

// Accepts a path relative to the login folder. Slashes at either end are ignored and what is left
// empty means the root, so "", "/" and "/a/b/" pass. "a//b", "a/../b" and names with control
// characters or a backslash are refused; blanks inside names are fine.
bool IsSafeRemotePath(const QString &path)
{
    QString p = path;
    while (p.startsWith(QLatin1Char('/')))
        p.remove(0, 1);
    while (p.endsWith(QLatin1Char('/')))
        p.chop(1);
    if (p.isEmpty())
        return true;
    for (const QString &part : p.split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
        for (QChar c : part)
            if (c.unicode() < 0x20 || c.unicode() == 0x7F || c == QLatin1Char('\\'))
                return false;
    }
    return true;
}

// Reads lines such as "type=file;size=1234;modify=20240131120000; my file.txt". The first blank
// ends the facts, so later blanks stay part of the name. Lines without facts or without a name are
// skipped, and a fact that is missing or unreadable leaves the entry's default in place.
QList<FtpEntry> ParseMlsdListing(const QByteArray &listing)
{
    QList<FtpEntry> out;
    for (QByteArray line : listing.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        const int sep = line.indexOf(' ');
        if (sep <= 0 || sep + 1 >= line.size())
            continue;
        FtpEntry e;
        e.name = QString::fromUtf8(line.mid(sep + 1));
        if (e.name == QLatin1String(".") || e.name == QLatin1String(".."))
            continue;
        for (const QByteArray &fact : line.left(sep).split(';')) {
            // Splits at the first '=' only, because a value may hold one itself, as in
            // "type=OS.unix=slink", which the link test below then matches.
            const int eq = fact.indexOf('=');
            if (eq <= 0)
                continue;
            const QByteArray key = fact.left(eq).toLower();
            const QByteArray value = fact.mid(eq + 1);
            if (key == "type") {
                const QByteArray t = value.toLower();
                if (t == "file")
                    e.type = FtpEntry::Type::File;
                else if (t == "dir")
                    e.type = FtpEntry::Type::Folder;
                else if (t == "cdir" || t == "pdir")
                    e.name.clear(); // the folder itself or its parent
                else if (t.contains("link"))
                    e.type = FtpEntry::Type::Link;
            } else if (key == "size") {
                bool ok = false;
                const qint64 s = value.toLongLong(&ok);
                if (ok && s >= 0)
                    e.size = s;
            } else if (key == "modify" && value.size() >= 14) {
                QDateTime t = QDateTime::fromString(QString::fromLatin1(value.left(14)),
                                                    QStringLiteral("yyyyMMddHHmmss"));
                if (t.isValid()) {
                    // MLSD times are in UTC, while fromString yields local time. This relabels the
                    // value without shifting its digits; a conversion would move it by the local
                    // offset.
                    t.setTimeSpec(Qt::UTC);
                    e.modified = t;
                }
            }
        }
        // An empty name also marks the cdir and pdir lines, whose name was cleared above.
        if (!e.name.isEmpty())
            out.append(e);
    }
    return out;
}

// Reads "ls -l" style lines such as "-rw-r--r-- 1 u g 1234 Jan 31 12:00 my file.txt". The fields
// used are 0 (type and rights), 4 (size), 5 (month), 6 (day) and 7 (time or year). Such lines
// carry no time zone, so dates are taken as local time, unlike the UTC dates of ParseMlsdListing.
QList<FtpEntry> ParseUnixListing(const QByteArray &listing, const QDateTime &now)
{
    static const char *const months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                         "jul", "aug", "sep", "oct", "nov", "dec"};
    QList<FtpEntry> out;
    for (QByteArray line : listing.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        // Eight blank-separated fields, then the name (which may hold blanks).
        int pos = 0;
        QList<QByteArray> fields;
        while (fields.size() < 8 && pos < line.size()) {
            while (pos < line.size() && line[pos] == ' ')
                ++pos;
            const int start = pos;
            while (pos < line.size() && line[pos] != ' ')
                ++pos;
            if (pos > start)
                fields.append(line.mid(start, pos - start));
        }
        // Drops short lines such as "total 12". After the loop pos stands on the blank behind the
        // eighth field, and just that one blank is skipped, so a name that starts with blanks
        // keeps the others.
        if (fields.size() < 8 || pos + 1 >= line.size() || fields[0].size() < 1)
            continue;
        FtpEntry e;
        QByteArray name = line.mid(pos + 1);
        switch (fields[0][0]) {
        case '-': e.type = FtpEntry::Type::File; break;
        case 'd': e.type = FtpEntry::Type::Folder; break;
        case 'l':
            e.type = FtpEntry::Type::Link;
            // "name -> target" is cut down to the name; the target is not kept.
            if (const int arrow = name.indexOf(" -> "); arrow > 0)
                name = name.left(arrow);
            break;
        default: e.type = FtpEntry::Type::Other; break;
        }
        e.name = QString::fromUtf8(name);
        if (e.name.isEmpty() || e.name == QLatin1String(".") || e.name == QLatin1String(".."))
            continue;
        bool ok = false;
        const qint64 size = fields[4].toLongLong(&ok);
        if (ok && size >= 0)
            e.size = size;
        // Stays 0 when the month is not an English abbreviation. The entry is then still listed,
        // only without a date.
        int month = 0;
        for (int m = 0; m < 12; ++m)
            if (fields[5].toLower() == months[m])
                month = m + 1;
        const int day = fields[6].toInt();
        if (month && day >= 1 && day <= 31) {
            const QByteArray &yt = fields[7];
            // A time in field 7 means the year was left out and has to be worked out from now.
            // With now at 5 January 2024, "Dec 30 10:00" first becomes 30 December 2024, which is
            // more than a day ahead, and so turns into 30 December 2023. The one-day margin keeps
            // the current year for a server whose clock runs slightly ahead.
            if (yt.contains(':')) {
                const QTime t = QTime::fromString(QString::fromLatin1(yt), QStringLiteral("H:mm"));
                QDateTime d(QDate(now.date().year(), month, day), t.isValid() ? t : QTime(0, 0));
                if (d > now.addDays(1)) // a date ahead of today belongs to last year
                    d = QDateTime(QDate(now.date().year() - 1, month, day), d.time());
                e.modified = d;
            } else {
                const int year = yt.toInt(&ok);
                if (ok)
                    e.modified = QDateTime(QDate(year, month, day), QTime(0, 0));
            }
        }
        out.append(e);
    }
    return out;
}

// --- worker -------------------------------------------------------------------

struct NetClient::Worker {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<NetJob> queue;
    // Cancel flags of the jobs that are waiting or running, by id. An entry is added by submit and
    // removed by run before the result is posted.
    std::map<JobId, std::shared_ptr<std::atomic_bool>> live;
    bool stop = false;
    JobId nextId = 1;
    // Copied into each job by submit, so a change affects later jobs and not those already queued.
    NetOptions options;
    QPointer<NetClient> owner; // read on the worker only to post results
    std::thread thread;
    CURL *curl = nullptr;
    // Curl keeps a pointer to this buffer, so it has to live as long as the handle.
    char errorBuffer[CURL_ERROR_SIZE] = {};

    void run();
    NetResult perform(NetJob &job);
    NetResult performFtp(NetJob &job);
    NetResult performHttp(NetJob &job);
    NetResult performSmtp(NetJob &job);
    void common(CURL *h, const NetJob &job);
    NetResult finish(CURLcode code, CURL *h, const Sink &sink);
};

// Stopping does not cut the queue short: the loop ends once stop is set and the queue is empty.
// The destructor has flagged the waiting jobs by then, so they pass through as Cancelled without
// touching the network.
void NetClient::Worker::run()
{
    for (;;) {
        NetJob job;
        {
            // The lock is held only while a job is taken out. Holding it during a transfer would
            // block submit and cancel until the network answered.
            std::unique_lock lock(mutex);
            wake.wait(lock, [this] { return stop || !queue.empty(); });
            if (queue.empty())
                break;
            job = std::move(queue.front());
            queue.pop_front();
        }
        NetResult result;
        if (job.cancelled->load()) {
            result.error = NetError::Cancelled;
            result.message = NetClient::errorText(NetError::Cancelled);
        } else {
            result = perform(job);
        }
        {
            std::lock_guard lock(mutex);
            live.erase(job.id);
        }
        const JobId id = job.id;
        // The queued call makes deliver run on the owner's thread, which is why pending_ and
        // unclaimed_ need no lock. The pointer is tested again inside because the client may be
        // gone by the time the event is handled.
        QMetaObject::invokeMethod(
            owner, [owner = owner, id, result]() mutable {
                if (owner)
                    owner->deliver(id, std::move(result));
            },
            Qt::QueuedConnection);
    }
    if (curl) {
        curl_easy_cleanup(curl);
        curl = nullptr;
    }
}

// Options that hold for every protocol. perform resets the handle before each job, so nothing set
// for an earlier job remains and all of this has to be set again. Curl copies string options, so
// temporaries may be passed here.
void NetClient::Worker::common(CURL *h, const NetJob &job)
{
    const NetOptions &o = job.options;
    errorBuffer[0] = 0;
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
    // Keeps curl from using signals for its timeouts, which does not work in a program with
    // several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // Negative values are turned into 0. For connecting, 0 means curl's built-in limit; for the
    // whole transfer on the next line, it means no limit.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(o.connectTimeoutMs > 0 ? o.connectTimeoutMs : 0));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(o.transferTimeoutMs > 0 ? o.transferTimeoutMs : 0));
    // Gives up when less than one byte per second arrives for this many seconds. Curl reports it
    // as a timeout, so large but moving transfers can run on while stalled ones end.
    if (o.stallTimeoutSecs > 0) {
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(o.stallTimeoutSecs));
    }
    // Despite its name this switches the progress callback on; without it curl would not call
    // Progress and a running job could not be cancelled.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &Progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, job.cancelled.get());
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // Sets the lowest version accepted; newer TLS versions may still be agreed on.
    curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    if (!o.caFile.isEmpty()) {
        curl_easy_setopt(h, CURLOPT_CAINFO, QFile::encodeName(o.caFile).constData());
        // Clears the default certificate folder, so that the given file alone decides which
        // authorities count.
        curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    }
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // Straight to the server: no proxy from the environment.
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &WriteToSink);
}

// Turns the outcome of a curl_easy_perform into a NetResult. Call it directly after the transfer,
// while the handle still holds the response code and errorBuffer the detail text.
NetResult NetClient::Worker::finish(CURLcode code, CURL *h, const Sink &sink)
{
    NetResult r;
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    r.status = status;
    r.error = ErrorOf(code);
    if (code == CURLE_WRITE_ERROR && sink.tooLarge)
        r.error = NetError::TooLarge;
    else if (code == CURLE_WRITE_ERROR && sink.fileError)
        r.error = NetError::LocalFile;
    if (!r.ok()) {
        r.message = NetClient::errorText(r.error);
        const QString detail = QString::fromUtf8(errorBuffer[0] ? errorBuffer : curl_easy_strerror(code)).trimmed();
        // For these two errors curl's text would only speak of a failed write or an aborted
        // callback, which says less than the plain message.
        if (!detail.isEmpty() && r.error != NetError::TooLarge && r.error != NetError::Cancelled)
            r.message += QStringLiteral(": ") + detail;
    }
    return r;
}

// Prepares the shared handle and picks the performer for the job. FtpQuit ends here: dropping the
// handle closes its connections, and the next job creates a new one. Without a handle it has
// nothing to do and still succeeds.
NetResult NetClient::Worker::perform(NetJob &job)
{
    if (job.kind == NetJob::Kind::FtpQuit) {
        if (curl) {
            curl_easy_cleanup(curl); // sends QUIT on every open FTP connection
            curl = nullptr;
        }
        return {};
    }
    if (!curl)
        curl = curl_easy_init();
    if (!curl) {
        NetResult r;
        r.error = NetError::Protocol;
        r.message = QStringLiteral("The network library could not start");
        return r;
    }
    curl_easy_reset(curl); // keeps the open connections for the next job
    if (job.kind == NetJob::Kind::Smtp)
        return performSmtp(job);
    return job.kind == NetJob::Kind::Http ? performHttp(job) : performFtp(job);
}

// Checks the input before curl is touched, then serves the four FTP kinds with common settings and
// a switch for what differs. Paths that reach the switch also reach the wiping of the login at the
// end, so use break there and not return.
NetResult NetClient::Worker::performFtp(NetJob &job)
{
    NetResult bad;
    bad.error = NetError::BadRequest;
    if (!IsPlainHost(job.login.host)) {
        bad.message = QStringLiteral("No valid server name");
        return bad;
    }
    if (!IsSafeRemotePath(job.path)) {
        bad.message = QStringLiteral("No valid file or folder name");
        return bad;
    }
    CURL *h = curl;
    common(h, job);
    const bool folder = job.kind != NetJob::Kind::FtpGet;
    const QByteArray url = FtpUrl(job.login, job.path, folder);
    QByteArray user = job.login.user.toUtf8();
    QByteArray password = job.login.password.toUtf8();
    curl_easy_setopt(h, CURLOPT_URL, url.constData());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(h, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(h, CURLOPT_PASSWORD, password.constData());
    // CURLUSESSL_ALL demands TLS for both the control and the data connection and fails if the
    // server does not offer it; it does not fall back to plain text.
    curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(job.login.plainConnection ? CURLUSESSL_NONE : CURLUSESSL_ALL));
    curl_easy_setopt(h, CURLOPT_IPRESOLVE, static_cast<long>(CURL_IPRESOLVE_V4));
    // Enters one folder at a time: for "a/b/c.txt" it sends CWD a, CWD b and then RETR c.txt.
    curl_easy_setopt(h, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_MULTICWD));
    curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT,
                     static_cast<long>(job.options.stallTimeoutSecs > 0 ? job.options.stallTimeoutSecs : 60));
    curl_easy_setopt(h, CURLOPT_TRANSFERTEXT, 0L);

    QByteArray memory;
    Sink sink;
    sink.limit = job.options.maxMemoryBody;
    std::unique_ptr<cv::WholeFile> file;
    NetResult r;
    switch (job.kind) {
    case NetJob::Kind::FtpLogin:
    case NetJob::Kind::FtpFolder: {
        // No body means no data transfer: curl connects, logs in and enters the folders of the
        // path. For FtpLogin the path is empty, so the login alone is tested.
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
        r = finish(curl_easy_perform(h), h, sink);
        break;
    }
    case NetJob::Kind::FtpList: {
        sink.memory = &memory;
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "MLSD");
        CURLcode code = curl_easy_perform(h);
        long reply = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply);
        bool mlsd = true;
        // 500 to 504 are the replies for a command that is unknown or not supported. Others, such
        // as 550 for a missing folder, would fail again with the classic listing, and a cancelled
        // job must not start a second transfer.
        if (code != CURLE_OK && code != CURLE_ABORTED_BY_CALLBACK && reply >= 500 && reply <= 504) {
            // The server does not know MLSD: the classic listing.
            mlsd = false;
            memory.clear();
            // Removing the custom command brings back curl's default, LIST. The memory was emptied
            // first so that no leftovers of the first try reach the parser.
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, nullptr);
            code = curl_easy_perform(h);
        }
        r = finish(code, h, sink);
        if (r.ok())
            r.entries = mlsd ? ParseMlsdListing(memory) : ParseUnixListing(memory, QDateTime::currentDateTime());
        break;
    }
    case NetJob::Kind::FtpGet: {
        if (job.localPath.isEmpty()) {
            sink.memory = &memory;
        } else {
            file = std::make_unique<cv::WholeFile>(job.localPath);
            if (!file->open()) {
                r.error = NetError::LocalFile;
                r.message = cv::WholeFileError(job.localPath, file->errorString());
                break;
            }
            sink.file = file.get();
        }
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
        r = finish(curl_easy_perform(h), h, sink);
        if (file) {
            // The file is committed only after a complete transfer; a failed one goes to cancel
            // instead. The error text is fetched before cancel is called.
            if (r.ok() && !file->commit()) {
                r.error = NetError::LocalFile;
                r.message = cv::WholeFileError(job.localPath, file->errorString());
            } else if (!r.ok()) {
                if (sink.fileError)
                    r.message = cv::WholeFileError(job.localPath, file->errorString());
                file->cancel();
            }
        } else if (r.ok()) {
            r.body = memory;
        }
        break;
    }
    default:
        break;
    }
    // Curl holds its own copy of the password, and the handle stays alive between jobs.
    // Overwriting the option drops that copy now rather than at the next reset.
    curl_easy_setopt(h, CURLOPT_PASSWORD, "");
    Wipe(password);
    Wipe(user);
    return r;
}

// Sends one GET or POST and keeps the answer in memory. Redirects are not followed, so a 302 comes
// back as a successful result with that status.
NetResult NetClient::Worker::performHttp(NetJob &job)
{
    const HttpRequest &q = job.http;
    NetResult bad;
    bad.error = NetError::BadRequest;
    const QUrl url(q.url, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // A login inside the URL is refused; it has to come through the user and password fields,
    // where the https rule below can see it.
    if (!url.isValid() || !IsPlainHost(url.host()) || !url.userInfo().isEmpty()
        || (scheme != QLatin1String("https") && scheme != QLatin1String("http"))) {
        bad.message = QStringLiteral("No valid web address");
        return bad;
    }
    const bool hasPassword = !q.user.isEmpty() || !q.password.isEmpty();
    if (scheme == QLatin1String("http") && hasPassword && !q.allowPlain) {
        bad.message = QStringLiteral("A password is sent only over an https connection");
        return bad;
    }
    if (q.method != "GET" && q.method != "POST") {
        bad.message = QStringLiteral("Unsupported request");
        return bad;
    }
    CURL *h = curl;
    common(h, job);
    const QByteArray encoded = url.toEncoded();
    curl_easy_setopt(h, CURLOPT_URL, encoded.constData());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, scheme == QLatin1String("https") ? "https" : "http");
    curl_slist *headers = nullptr;
    for (const auto &hdr : q.headers)
        headers = curl_slist_append(headers, (hdr.first + ": " + hdr.second).constData());
    // A header with nothing after the colon removes it. Without this curl may send "Expect:
    // 100-continue" with a larger POST and wait for a go-ahead before sending the body.
    if (q.method == "POST")
        headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    QByteArray user = q.user.toUtf8();
    QByteArray password = q.password.toUtf8();
    if (hasPassword) {
        curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
        curl_easy_setopt(h, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(h, CURLOPT_PASSWORD, password.constData());
    }
    if (q.method == "POST") {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        // The explicit size lets the body hold zero bytes. Curl does not copy POSTFIELDS, so the
        // array in the job has to stay put until the transfer is done.
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(q.body.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, q.body.constData());
    } else {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }
    QByteArray memory;
    Sink sink;
    sink.memory = &memory;
    sink.limit = job.options.maxMemoryBody;
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    NetResult r = finish(curl_easy_perform(h), h, sink);
    // Detaches the list before it is freed below, so that the reused handle keeps no dangling
    // pointer.
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(h, CURLOPT_PASSWORD, "");
    curl_slist_free_all(headers);
    Wipe(password);
    Wipe(user);
    if (r.ok()) {
        r.body = memory;
        // Curl counts an HTTP error status as a finished transfer. A 404 thus becomes
        // NetError::Http with "HTTP error 404", and the body stays in the result for callers who
        // want the server's explanation.
        if (r.status >= 400) {
            r.error = NetError::Http;
            r.message = NetClient::errorText(r.error) + QStringLiteral(" ") + QString::number(r.status);
        }
    }
    return r;
}

// Sends one message to all recipients. Curl adds no mail headers, so q.message must already
// contain them. The server's side of the talk is recorded to give a usable reason when it refuses.
NetResult NetClient::Worker::performSmtp(NetJob &job)
{
    const SmtpRequest &q = job.smtp;
    NetResult bad;
    bad.error = NetError::BadRequest;
    if (!IsPlainHost(q.host) || q.port == 0) {
        bad.message = QStringLiteral("No valid server name");
        return bad;
    }
    if (!IsSafeMailAddress(q.from) || q.recipients.isEmpty()) {
        bad.message = QStringLiteral("No valid sender or recipient address");
        return bad;
    }
    for (const QString &r : q.recipients)
        if (!IsSafeMailAddress(r)) {
            bad.message = QStringLiteral("No valid recipient address: ") + r.left(254);
            return bad;
        }
    // Checked before connecting, so the password never leaves on an unencrypted connection.
    if (q.login && q.security == SmtpSecurity::None) {
        bad.message = QStringLiteral("A password is sent only over a secure connection (STARTTLS or SSL/TLS)");
        return bad;
    }
    CURL *h = curl;
    common(h, job);
    const QByteArray url = (q.security == SmtpSecurity::ImplicitTls ? "smtps://" : "smtp://") + q.host.toLatin1()
                           + ':' + QByteArray::number(q.port) + "/localhost";
    curl_easy_setopt(h, CURLOPT_URL, url.constData());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, q.security == SmtpSecurity::ImplicitTls ? "smtps" : "smtp");
    curl_easy_setopt(h, CURLOPT_USE_SSL,
                     static_cast<long>(q.security == SmtpSecurity::None ? CURLUSESSL_NONE : CURLUSESSL_ALL));
    // A fresh connection for every message: no login carries over.
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    QByteArray user = q.user.toUtf8();
    QByteArray password = q.password.toUtf8();
    if (q.login) {
        curl_easy_setopt(h, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(h, CURLOPT_PASSWORD, password.constData());
    }
    const QByteArray from = '<' + q.from.toUtf8() + '>';
    curl_easy_setopt(h, CURLOPT_MAIL_FROM, from.constData());
    curl_slist *rcpt = nullptr;
    for (const QString &r : q.recipients)
        rcpt = curl_slist_append(rcpt, ('<' + r.toUtf8() + '>').constData());
    curl_easy_setopt(h, CURLOPT_MAIL_RCPT, rcpt);
    MailSource source{&q.message, 0};
    curl_easy_setopt(h, CURLOPT_READFUNCTION, &ReadMail);
    curl_easy_setopt(h, CURLOPT_READDATA, &source);
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(q.message.size()));
    SmtpTrace trace;
    curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, &TraceSmtp);
    curl_easy_setopt(h, CURLOPT_DEBUGDATA, &trace);
    // The trace callback gets nothing unless verbose is on. It is switched off again before the
    // callback is removed, as curl would otherwise print the talk to stderr.
    curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
    Sink sink;
    NetResult r = finish(curl_easy_perform(h), h, sink);
    curl_easy_setopt(h, CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, nullptr);
    curl_easy_setopt(h, CURLOPT_MAIL_RCPT, nullptr);
    curl_easy_setopt(h, CURLOPT_PASSWORD, "");
    curl_slist_free_all(rcpt);
    Wipe(password);
    Wipe(user);
    r.serverReply = QString::fromUtf8(trace.lastRefusal.isEmpty() ? trace.lastLine : trace.lastRefusal);
    // A greeting alone is not enough when TLS was asked for: with STARTTLS the 220 arrives before
    // encryption starts, so the handshake has to be seen too.
    r.reachedServer = trace.greeted && (q.security == SmtpSecurity::None || trace.secured);
    if (r.error == NetError::Tls || r.error == NetError::Connect)
        r.reachedServer = false;
    // A status of 0 means curl has no reply code to offer, and its own verdict of success then
    // stands.
    if (r.ok() && (r.status < 200 || r.status >= 300) && r.status != 0) {
        r.error = NetError::Protocol;
        r.message = NetClient::errorText(r.error);
    }
    // Adds the server's words, for example a 535 line after a refused login, and only if the
    // server was reached as required.
    if (!r.ok() && !r.serverReply.isEmpty() && r.reachedServer)
        r.message += QStringLiteral(" (") + r.serverReply + QLatin1Char(')');
    return r;
}

// --- client -------------------------------------------------------------------

NetClient::NetClient(QObject *parent) : QObject(parent), worker_(std::make_shared<Worker>())
{
    GlobalInit();
    qRegisterMetaType<cv::NetResult>();
    worker_->owner = this;
    worker_->thread = std::thread([w = worker_.get()] { w->run(); });
}

// Flags the running job as well as the waiting ones, then wakes the thread in case it sleeps on an
// empty queue. The join has to come last: it waits until curl notices the flag, and destroying a
// thread that was not joined would end the program.
NetClient::~NetClient()
{
    {
        std::lock_guard lock(worker_->mutex);
        worker_->stop = true;
        for (auto &[id, flag] : worker_->live)
            flag->store(true);
    }
    worker_->wake.notify_all();
    worker_->thread.join();
}

void NetClient::setOptions(const NetOptions &options)
{
    std::lock_guard lock(worker_->mutex);
    worker_->options = options;
}

NetOptions NetClient::options() const
{
    std::lock_guard lock(worker_->mutex);
    return worker_->options;
}

// The common way in for all requests. Ids start at 1. The flag must be in live before the job can
// be taken, otherwise a quick cancel would find nothing. Call it on the client's own thread, since
// pending_ is changed outside the lock.
NetClient::JobId NetClient::submit(NetJob &&job)
{
    JobId id;
    {
        std::lock_guard lock(worker_->mutex);
        id = worker_->nextId++;
        job.id = id;
        job.options = worker_->options;
        worker_->live[id] = job.cancelled;
        worker_->queue.push_back(std::move(job));
    }
    ++pending_;
    worker_->wake.notify_one();
    return id;
}

// The path stays empty, which performFtp accepts as the login folder.
NetClient::JobId NetClient::ftpLogin(const FtpLogin &login)
{
    NetJob j;
    j.kind = NetJob::Kind::FtpLogin;
    j.login = login;
    return submit(std::move(j));
}

NetClient::JobId NetClient::ftpCheckFolder(const FtpLogin &login, const QString &folder)
{
    NetJob j;
    j.kind = NetJob::Kind::FtpFolder;
    j.login = login;
    j.path = folder;
    return submit(std::move(j));
}

NetClient::JobId NetClient::ftpList(const FtpLogin &login, const QString &folder)
{
    NetJob j;
    j.kind = NetJob::Kind::FtpList;
    j.login = login;
    j.path = folder;
    return submit(std::move(j));
}

// An empty localPath returns the file in the result's body, limited by maxMemoryBody; otherwise it
// is written to that file and the body stays empty.
NetClient::JobId NetClient::ftpGet(const FtpLogin &login, const QString &remotePath, const QString &localPath)
{
    NetJob j;
    j.kind = NetJob::Kind::FtpGet;
    j.login = login;
    j.path = remotePath;
    j.localPath = localPath;
    return submit(std::move(j));
}

// Queued like the others, so connections close only after the jobs submitted before it. The handle
// is shared, so kept HTTP connections go too.
NetClient::JobId NetClient::ftpQuit()
{
    NetJob j;
    j.kind = NetJob::Kind::FtpQuit;
    return submit(std::move(j));
}

NetClient::JobId NetClient::http(const HttpRequest &request)
{
    NetJob j;
    j.kind = NetJob::Kind::Http;
    j.http = request;
    return submit(std::move(j));
}

NetClient::JobId NetClient::smtpSend(const SmtpRequest &request)
{
    NetJob j;
    j.kind = NetJob::Kind::Smtp;
    j.smtp = request;
    return submit(std::move(j));
}

// Only sets the flag; the job still delivers a result through finished. A waiting job is skipped
// when its turn comes, a running one stops at the next Progress call, and one that has just ended
// may still report success. Unknown or finished ids are ignored.
void NetClient::cancel(JobId id)
{
    std::lock_guard lock(worker_->mutex);
    if (auto it = worker_->live.find(id); it != worker_->live.end())
        it->second->store(true);
}

void NetClient::cancelAll()
{
    std::lock_guard lock(worker_->mutex);
    for (auto &[id, flag] : worker_->live)
        flag->store(true);
}

// Stores the result before emitting, so a wait that begins after delivery can still pick it up.
void NetClient::deliver(JobId id, NetResult result)
{
    --pending_;
    unclaimed_[id] = result;
    // Results nobody waits for would pile up with their bodies, so at most 64 are kept: the 65th
    // pushes one out from the front.
    while (unclaimed_.size() > 64)
        unclaimed_.erase(unclaimed_.begin());
    Q_EMIT finished(id, result);
}

// Returns the result of one job, blocking its caller. Call it on the client's thread: deliver runs
// there too, so no result can slip in between the lookup and the connect below.
NetResult NetClient::wait(JobId id)
{
    NetResult out;
    if (auto it = unclaimed_.find(id); it != unclaimed_.end()) {
        out = it->second;
        unclaimed_.erase(it);
        return out;
    }
    InnerLoop loop;
    const QMetaObject::Connection c = connect(this, &NetClient::finished, this, [&](quint64 got, const cv::NetResult &r) {
        if (got != id)
            return;
        out = r;
        loop.quit();
    });
    // Mouse and key events are held back, but timers and other queued calls still run, so other
    // code of the program may be entered while this waits.
    const bool delivered = loop.exec(QEventLoop::ExcludeUserInputEvents);
    // The lambda refers to locals of this call and must not outlive it.
    disconnect(c);
    // deliver has stored a copy as well; it is dropped because the caller gets this one.
    unclaimed_.erase(id);
    if (!delivered) {
        // The program is being stopped: the job goes, and its caller hears
        // of a failure, never of an empty success.
        cancel(id);
        out = NetResult();
        out.error = NetError::Cancelled;
        out.message = QStringLiteral("The program is being stopped");
    }
    return out;
}

QString NetClient::errorText(NetError error)
{
    switch (error) {
    case NetError::None: return QStringLiteral("Done");
    case NetError::Cancelled: return QStringLiteral("Cancelled");
    case NetError::BadRequest: return QStringLiteral("Request refused");
    case NetError::Connect: return QStringLiteral("Connection failed");
    case NetError::Tls: return QStringLiteral("Secure connection failed");
    case NetError::Login: return QStringLiteral("Login refused");
    case NetError::NotFound: return QStringLiteral("Not found on the server");
    case NetError::Http: return QStringLiteral("HTTP error");
    case NetError::Timeout: return QStringLiteral("Timed out");
    case NetError::TooLarge: return QStringLiteral("Answer too large");
    case NetError::LocalFile: return QStringLiteral("File could not be written");
    case NetError::Protocol: return QStringLiteral("Transfer failed");
    }
    // Reached only for a value without a case above.
    return {};
}

} // namespace cv

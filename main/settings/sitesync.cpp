/*
 * Exchanges the department names of a site with a web service as JSON, by way of two local files:
 * an exchange file with the JSON, and an ini file with the names. A download only fills the
 * exchange file; SiteJsonToIni then carries it into the ini. For an upload SiteIniToJson has to
 * write the exchange file first, since StartUpload sends what it finds there. TSiteSync runs a
 * transfer either with a callback, kept in handlers_ under the job id, or blocking through
 * client_.wait, and both ways share the same start and done steps.
 */
#include "main/settings/sitesync.h"

#include "main/settings/deptnames.h"
#include "main/settings/jsontok.h"
#include "main/settings/sidefiles.h"
#include "platform/folders.h"
#include "platform/inifile.h"
#include "platform/msgservice.h"
#include "platform/serversettings.h"
#include "platform/wholefile.h"

#include <QFile>
#include <QRegularExpression>
#include <vector>

namespace {

// ReadWhole refuses files above 4 MiB, both for the upload body and for the JSON to be applied.
constexpr qint64 kMaxExchangeFile = 4 * 1024 * 1024;
constexpr uint32_t kMaxTokens = 1u << 20;

QString DownloadError()
{
    return QStringLiteral("Error downloading the configuration from server");
}

QString UploadError()
{
    return QStringLiteral("Error uploading the configuration to server");
}

void ShowError(const QString &text)
{
    cv::ShowMessage(cv::MsgKind::Error, text, cv::Btn::Ok, 0, QStringLiteral("Error"));
}

// A web service nobody named gets no request; the user is told once which
// setting names it.
bool UnsetService(const TSiteSyncConfig &config)
{
    if (!cv::IsPlaceholderHost(config.BaseUrl))
        return false;
    cv::TellUnsetServerOnce(config.Acceptance ? cv::ServerKind::WebServiceAcceptance : cv::ServerKind::WebService,
                            [](const QString &text) {
                                cv::ShowMessage(cv::MsgKind::Warning, text, cv::Btn::Ok, 0, QStringLiteral("Warning"));
                            });
    return true;
}

bool ReadWhole(const QString &path, QByteArray &data)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() > kMaxExchangeFile)
        return false;
    data = f.readAll();
    return f.error() == QFileDevice::NoError;
}

void AppendJsonText(QByteArray &out, const QString &text)
{
    for (const char c : text.toUtf8()) {
        // Plain char may be signed; without the cast a UTF-8 byte such as 0xC3 would be negative,
        // fall below 0x20 and be escaped as a control character.
        const auto u = static_cast<unsigned char>(c);
        switch (u) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (u < 0x20)
                out += QString::asprintf("\\u%04x", u).toLatin1();
            else
                out += c;
        }
    }
}

// cp must be no surrogate and at most 0x10FFFF, which DecodeJsonString sees to. Bytes after the
// first hold six bits each: 0xE9 gives 0xC3 (0xE9 >> 6 is 3) and 0xA9 (the low bits are 0x29).
void AppendUtf8(QByteArray &out, uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace

bool IsSiteId(const QString &text)
{
    // Six groups of two hex digits joined by dots, such as "0a.1B.02.03.04.05"; five groups or
    // colons do not match. Static, so the pattern is built once.
    static const QRegularExpression re(QStringLiteral("^[0-9A-Fa-f]{2}(\\.[0-9A-Fa-f]{2}){5}$"));
    return re.match(text).hasMatch();
}

QString SiteExchangeFile(const QString &userFolder, const QString &siteId)
{
    // No separator is added, so userFolder must end with one; SiteConfigurationUrl needs the same
    // of baseUrl.
    return userFolder + siteId + QStringLiteral(".json");
}

QString SiteNamesFile(const QString &userFolder, const QString &siteId)
{
    return DeptNamesFile(userFolder, siteId);
}

QString SiteConfigurationUrl(const QString &baseUrl, const QString &siteId)
{
    return baseUrl + QStringLiteral("webapi/rest/sites/") + siteId + QStringLiteral("/configuration");
}

cv::HttpRequest SiteRequest(const TSiteSyncConfig &config, const QByteArray &method)
{
    cv::HttpRequest q;
    q.url = SiteConfigurationUrl(config.BaseUrl, config.SiteId);
    q.method = method;
    q.user = config.User;
    q.password = config.Password;
    q.headers = {{"Accept", "application/json"},
                 {"Content-Type", "application/json; charset=UTF-8"},
                 {"User-Agent", "Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 6.0; SLCC1"}};
    return q;
}

// Takes the text between the quotes with its escapes still in it. Bytes are collected as UTF-8 and
// converted once at the end, so that multi-byte characters copied byte by byte come out whole.
QString DecodeJsonString(const char *text, int length)
{
    QByteArray out;
    out.reserve(length);
    // False when fewer than four characters are left or one is no hex digit; v may then be half
    // filled and must not be used.
    auto hex4 = [&](int at, uint32_t &v) {
        if (at + 4 > length)
            return false;
        v = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[at + k];
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= static_cast<uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                v |= static_cast<uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                v |= static_cast<uint32_t>(c - 'A' + 10);
            else
                return false;
        }
        return true;
    };
    for (int i = 0; i < length; ++i) {
        const char c = text[i];
        if (c != '\\' || i + 1 >= length) {
            out += c;
            continue;
        }
        const char e = text[++i];
        switch (e) {
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
            uint32_t cp = 0;
            if (!hex4(i + 1, cp)) {
                AppendUtf8(out, 0xFFFD);
                break;
            }
            i += 4;
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                uint32_t low = 0;
                if (i + 2 < length && text[i + 1] == '\\' && text[i + 2] == 'u' && hex4(i + 3, low)
                    && low >= 0xDC00 && low <= 0xDFFF) {
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    i += 6;
                } else {
                    cp = 0xFFFD;
                }
            } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                cp = 0xFFFD;
            }
            AppendUtf8(out, cp);
            break;
        }
        default: out += e; break; // '"', '\\', '/' and anything else as itself
        }
    }
    return QString::fromUtf8(out);
}

int ApplySiteJson(const QByteArray &json, cv::IniFile &ini)
{
    JsonParser parser;
    JsonStart(parser);
    std::vector<JsonToken> tokens(4);
    int result = 0;
    // The parser is started once, before the loop, so a retry with more room goes on from its
    // state; resize keeps the tokens already made.
    for (;;) {
        result = JsonParse(parser, json.constData(), static_cast<size_t>(json.size()), tokens.data(),
                           static_cast<uint32_t>(tokens.size()));
        if (result != JsonNoMemory)
            break;
        if (tokens.size() * 2 > kMaxTokens)
            return JsonNoMemory; // cannot grow: nothing is applied
        tokens.resize(tokens.size() * 2);
    }
    // After a parse error the tokens made before it are still applied and SiteJsonToIni saves
    // them, but it then returns false.
    const uint32_t made = parser.nextToken;
    // The section changes only at a two-character key and is not set back when a site's object
    // ends, so departments of the root must come before the first site, as SiteIniToJsonText
    // writes them.
    QString section = QStringLiteral("ROOT");
    QString key;
    int state = 0; // bit 1: "key" seen, bit 2: "name" seen
    for (uint32_t i = 0; i < made && i < tokens.size(); ++i) {
        const JsonToken &t = tokens[i];
        if (t.kind == JsonKind::Object) {
            state = 0;
            key.clear();
            continue;
        }
        // DecodeJsonString cannot check the range against the document, so a token that does not
        // lie within json is left out.
        if (t.kind != JsonKind::String || t.start < 0 || t.end < t.start || t.end > json.size())
            continue;
        const QString s = DecodeJsonString(json.constData() + t.start, t.end - t.start);
        if (s == QLatin1String("key"))
            state |= 1;
        if (s == QLatin1String("name")) {
            state |= 2;
            continue;
        }
        if (s == QLatin1String("nodes"))
            continue;
        // Within an object "key" has to come before "name". Key "01.02" in state 1 gives t_01.02,
        // "name" makes the state 3, and the next string is stored under that key. Key "03" has two
        // characters: it opens section SITE03 and resets the state, so its name arrives in state 2
        // and becomes t_name there.
        switch (state) {
        case 1:
            if (s.size() == 2) {
                section = QStringLiteral("SITE") + s;
                state = 0;
            } else {
                key = QStringLiteral("t_") + s;
            }
            break;
        case 2:
            ini.WriteString(section, QStringLiteral("t_name"), s);
            break;
        case 3:
            ini.WriteString(section, key, s);
            break;
        default:
            break;
        }
    }
    return result;
}

QByteArray SiteIniToJsonText(const cv::IniFile &ini)
{
    QByteArray out = "{\n";
    const QStringList sections = ini.ReadSections();
    // "t_" and five characters with the dot in the middle ("t_01.02"); a
    // longer key cut to five characters would stand for another department.
    auto isDeptKey = [](const QString &k) { return k.size() == 7 && k[4] == QLatin1Char('.'); };
    auto element = [&](const QString &k, const QString &v, bool first, const char *indent) {
        if (!first)
            out += ',';
        out += indent;
        out += "{\"key\":\"";
        AppendJsonText(out, k.mid(2, 5));
        out += "\",\"name\":\"";
        AppendJsonText(out, v);
        out += "\",\"nodes\":[]}";
    };

    // The root comes first, wherever it stands in the file, so that the
    // document is whole even for a file whose root section is empty or late.
    bool rootElements = false;
    if (sections.contains(QStringLiteral("ROOT"))) {
        const QStringList keys = ini.ReadSection(QStringLiteral("ROOT"));
        // The name is taken only when t_name is the first key of its section; the sites below
        // follow the same rule.
        if (!keys.isEmpty() && keys.first() == QLatin1String("t_name")) {
            out += "\"name\":\"";
            AppendJsonText(out, ini.ReadString(QStringLiteral("ROOT"), keys.first(), QString()));
            out += "\",\n";
        }
        out += "\"nodes\":[";
        for (const QString &k : keys) {
            const QString v = ini.ReadString(QStringLiteral("ROOT"), k, QString());
            if (isDeptKey(k) && !v.isEmpty()) {
                element(k, v, !rootElements, "\n\t");
                rootElements = true;
            }
        }
    } else {
        out += "\"nodes\":[";
    }

    bool siteWritten = false;
    for (const QString &section : sections) {
        if (section == QLatin1String("ROOT"))
            continue;
        const QStringList keys = ini.ReadSection(section);
        if (keys.isEmpty())
            continue;
        // A site's array and object stay open until the next site, or the code after the loop,
        // closes them. That way a comma is written only when another site really follows.
        if (siteWritten)
            out += "]\n\t},";
        else if (rootElements)
            out += ','; // departments of the root before the first site
        out += "\n\t{\n\t\"key\":\"";
        AppendJsonText(out, section.mid(4, 2));
        out += "\",\n";
        if (keys.first() == QLatin1String("t_name")) {
            out += "\t\"name\":\"";
            AppendJsonText(out, ini.ReadString(section, keys.first(), QString()));
            out += "\",\n";
        }
        out += "\t\"nodes\":[";
        bool first = true;
        for (const QString &k : keys) {
            const QString v = ini.ReadString(section, k, QString());
            // first changes only when an element is written, so skipped keys and empty names at
            // the start of a section leave no stray comma.
            if (isDeptKey(k) && !v.isEmpty()) {
                element(k, v, first, "\n\t\t");
                first = false;
            }
        }
        siteWritten = true;
    }
    if (siteWritten)
        out += "]\n\t}";
    out += "]\n}\n";
    return out;
}

bool SiteJsonToIni(const QString &jsonPath, const QString &iniPath, QString *notWritten)
{
    if (!EnsureNamesFile(iniPath, notWritten))
        return false;
    QByteArray json;
    // Failures from here up to UpdateFile leave notWritten alone, so the caller can tell an
    // unusable exchange file from a names file that could not be saved.
    if (!ReadWhole(jsonPath, json) || json.isEmpty())
        return false;
    cv::IniFile ini(iniPath);
    if (!ini.ok())
        return false;
    const int result = ApplySiteJson(json, ini);
    if (result == JsonNoMemory)
        return false;
    if (!ini.UpdateFile()) {
        if (notWritten) {
            // The reason alone: the words name the file themselves.
            QString why = ini.errorString();
            const QString prefix = ini.FileName() + QStringLiteral(": ");
            if (why.startsWith(prefix))
                why.remove(0, prefix.size());
            *notWritten = cv::WholeFileError(iniPath, why);
        }
        return false;
    }
    return result >= 0;
}

bool SiteIniToJson(const QString &iniPath, const QString &jsonPath)
{
    // No names file means nothing to send, and false is returned without a message; only a failed
    // write is shown.
    if (!QFile::exists(iniPath))
        return false;
    const cv::IniFile ini(iniPath);
    if (!ini.ok())
        return false;
    QString why;
    if (!WriteFileAtomically(jsonPath, SiteIniToJsonText(ini), &why)) {
        // Nothing is sent: the user learns that the names stayed here.
        ShowError(UploadError() + QLatin1Char('\n') + cv::WholeFileError(jsonPath, why));
        return false;
    }
    return true;
}

// --- requests ------------------------------------------------------------------

TSiteSync::TSiteSync(QObject *parent) : QObject(parent)
{
    connect(&client_, &cv::NetClient::finished, this, &TSiteSync::OnFinished);
}

void TSiteSync::OnFinished(quint64 id, const cv::NetResult &r)
{
    auto it = handlers_.find(id);
    if (it == handlers_.end())
        return;
    // The handler is moved out and its entry erased before the call, because its callback may
    // start another transfer and so change handlers_.
    auto handler = std::move(it->second);
    handlers_.erase(it);
    handler(r);
}

bool TSiteSync::StartDownload(const TSiteSyncConfig &config, cv::NetClient::JobId &id)
{
    if (UnsetService(config))
        return false;
    if (!IsSiteId(config.SiteId)) {
        ShowError(DownloadError());
        return false;
    }
    client_.setOptions(config.Options);
    id = client_.http(SiteRequest(config, "GET"));
    return true;
}

bool TSiteSync::DownloadDone(const TSiteSyncConfig &config, const cv::NetResult &r)
{
    if (r.error == cv::NetError::Http) {
        // A 404 fails without a message and the caller just gets false; other statuses are shown
        // with their number.
        if (r.status != 404)
            ShowError(DownloadError() + QStringLiteral(": %1").arg(r.status));
        return false;
    }
    if (!r.ok()) {
        ShowError(DownloadError());
        return false;
    }
    QString why;
    if (!WriteFileAtomically(SiteExchangeFile(config.UserFolder, config.SiteId), r.body, &why)) {
        ShowError(DownloadError() + QLatin1Char('\n') + why);
        return false;
    }
    return true;
}

bool TSiteSync::StartUpload(const TSiteSyncConfig &config, cv::NetClient::JobId &id)
{
    if (UnsetService(config))
        return false;
    cv::HttpRequest q = SiteRequest(config, "POST");
    // The id is tested first, so that no file name is built from a malformed one. The exchange
    // file becomes the body as it stands, without being parsed.
    if (!IsSiteId(config.SiteId) || !ReadWhole(SiteExchangeFile(config.UserFolder, config.SiteId), q.body)) {
        ShowError(UploadError());
        return false;
    }
    client_.setOptions(config.Options);
    id = client_.http(q);
    return true;
}

bool TSiteSync::UploadDone(const cv::NetResult &r)
{
    if (r.error == cv::NetError::Http) {
        // Unlike in DownloadDone, a 404 is shown here too.
        ShowError(UploadError() + QStringLiteral(": %1").arg(r.status));
        return false;
    }
    if (!r.ok()) {
        ShowError(UploadError());
        return false;
    }
    return true;
}

void TSiteSync::Download(const TSiteSyncConfig &config, std::function<void(bool)> done)
{
    cv::NetClient::JobId id = 0;
    if (!StartDownload(config, id)) {
        done(false);
        return;
    }
    // The job id is known only after the start, so the handler is stored here; a finished signal
    // before this line would find none and be dropped. config is captured by copy, since the
    // caller's object may be gone when the answer comes.
    handlers_[id] = [config, done](const cv::NetResult &r) { done(DownloadDone(config, r)); };
}

void TSiteSync::Upload(const TSiteSyncConfig &config, std::function<void(bool)> done)
{
    cv::NetClient::JobId id = 0;
    if (!StartUpload(config, id)) {
        done(false);
        return;
    }
    handlers_[id] = [done](const cv::NetResult &r) { done(UploadDone(r)); };
}

bool TSiteSync::DownloadAndWait(const TSiteSyncConfig &config)
{
    cv::NetClient::JobId id = 0;
    // wait is reached only for a job that was started. No handler is stored, so OnFinished ignores
    // this id.
    return StartDownload(config, id) && DownloadDone(config, client_.wait(id));
}

bool TSiteSync::UploadAndWait(const TSiteSyncConfig &config)
{
    cv::NetClient::JobId id = 0;
    return StartUpload(config, id) && UploadDone(client_.wait(id));
}

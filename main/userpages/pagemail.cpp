/*
 * Turns a page into an HTML document, wraps that in a MIME message and sends it over SMTP.
 * BuildPageDocument makes the lines and JoinDocument the bytes; an envelope carries the document
 * to BuildMailMessage, whose result MakeSmtpRequest pairs with the server settings.
 * PageMailSender::Send runs these last two steps and queues the request on client_. The finished
 * signal brings the result back by job id, and MailOutcomeOf words it for the callback. The
 * document and the message agree on the background picture through BackgroundContentId and the
 * same path length test.
 */
#include "main/userpages/pagemail.h"

#include "main/link/replychecks.h"
#include "platform/ansi.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMimeDatabase>
#include <QRandomGenerator>
#include <QSysInfo>
#include <QUuid>

#include <atomic>

#include <cstdlib>

namespace {

QByteArray Html(const QString &text)
{
    // Double quotes are escaped as well, so the result also fits inside a quoted attribute such as
    // face or background.
    return text.toHtmlEscaped().toUtf8();
}

// A header value on one line: control characters become blanks.
QByteArray HeaderText(const QString &text)
{
    QString t = text;
    // A CR LF left in a subject or an address would end its header line and start another one.
    for (QChar &c : t)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char(' ');
    bool ascii = true;
    for (QChar c : t)
        if (c.unicode() > 0x7E)
            ascii = false;
    if (ascii)
        return t.toLatin1();
    // Text outside ASCII travels as a MIME encoded word in UTF-8, since raw header bytes have no
    // declared charset.
    return "=?UTF-8?B?" + t.toUtf8().toBase64() + "?=";
}

// MIME allows at most 76 characters on a base64 line. 100 bytes become 136 characters, so one line
// of 76 and one of 60. The last line also ends in CR LF, which lets a boundary follow directly.
QByteArray Base64Lines(const QByteArray &data)
{
    const QByteArray b = data.toBase64();
    QByteArray out;
    for (qsizetype i = 0; i < b.size(); i += 76)
        out += b.mid(i, 76) + "\r\n";
    return out;
}

QByteArray AddressList(const QStringList &list)
{
    QByteArray out;
    for (const QString &a : list) {
        if (!out.isEmpty())
            out += ", ";
        out += HeaderText(a);
    }
    return out;
}

} // namespace

// Red is the low byte: 0x0000FF is red and 0xFF0000 is blue, the reverse of HTML's own hex
// notation.
QString ColorName(int32_t color)
{
    switch (color) {
    case 0x000000: return QStringLiteral("black");
    case 0x000080: return QStringLiteral("maroon");
    case 0x0000FF: return QStringLiteral("red");
    case 0x008000: return QStringLiteral("green");
    case 0x008080: return QStringLiteral("olive");
    case 0x00FF00: return QStringLiteral("lime");
    case 0x00FFFF: return QStringLiteral("yellow");
    case 0xFFFFFF: return QStringLiteral("white");
    case 0x800000: return QStringLiteral("navy");
    case 0x800080: return QStringLiteral("purple");
    case 0x808000: return QStringLiteral("teal");
    case 0x808080: return QStringLiteral("gray");
    case 0xC0C0C0: return QStringLiteral("silver");
    case 0xFF0000: return QStringLiteral("blue");
    case 0xFF00FF: return QStringLiteral("Fuchsia");
    case 0xFFFF00: return QStringLiteral("Aqua");
    default: return QStringLiteral("black");
    }
}

QString BackgroundContentId()
{
    return QStringLiteral("userpage-background.1@corvalin.local");
}

QList<QByteArray> BuildPageDocument(const PageDocumentInput &in)
{
    QList<QByteArray> lines;
    const UserPageModel &page = *in.page;
    // A path of five characters or fewer counts as no picture. BuildMailMessage applies the same
    // limit when it attaches the file, so change both together.
    const bool withBackground = in.background.size() > 5;
    const QByteArray cid = BackgroundContentId().toLatin1();
    // A file has no MIME header to state its charset, so the document states it itself; in a mail
    // the part's Content-Type does that.
    if (in.fileMode)
        lines << "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html;charset=utf-8\">\r\n";
    const QString header = in.headerText == NoHeaderMarker() ? QString() : in.headerText;
    QByteArray bg;
    if (withBackground) {
        if (in.fileMode) {
            // A file reference of this system's absolute path.
            QString p = in.background;
            while (p.startsWith(QLatin1Char('/')))
                p.remove(0, 1);
            bg = " background=\"file:///" + Html(p) + "\"";
        } else {
            bg = " background=\"cid:" + cid + "\"";
        }
    }
    lines << "<html>\r\n<body>\r\n<b><center>" + Html(header) + "</center></b>\r\n<br><hr>\r\n"
                 "<table border=\"0\" cellspacing=\"0\" cellpadding=\"0\" width=\"100%\" style=\"{background-repeat: "
                 "no-repeat; table-layout:fixed;}\">\r\n<tr>\r\n<td" +
                 bg + " bgcolor=\"#ffffff\" valign=\"top\">\r\n";
    // The vector rectangle refers to the picture by content id, which only a mail can resolve.
    // This flag also controls the closing tags after the table, so the opening and closing parts
    // must stay paired.
    const bool vml = withBackground && !in.fileMode;
    if (vml)
        lines << "<!-- [if gte mso 9]>\r\n<v:rect xmlns:v=\"urn:schemas-microsoft-com:vml\" fill=\"true\" "
                 "stroke=\"false\" style=\"mso-width-percent:1000;\">\r\n<v:fill type=\"tile\" src=\"cid:" +
                     cid + "\" color=\"#ffffff\" />\r\n<v:textbox style=\"mso-fit-shape-to-text:true\" "
                           "inset=\"0,0,0,0\">\r\n<![endif]-->\r\n";
    lines << "<div>\r\n<table border=\"0\" cellspacing=\"0\" cellpadding=\"0\" style=\"{background-repeat: "
             "no-repeat; table-layout:fixed;}\">\r\n";
    // Both loops start at 1 because row 0 and column 0 are the grid's fixed lines, not page
    // content.
    for (int r = 1; r < page.rowCount(); ++r) {
        lines << "<tr valign=\"top\">\r\n";
        for (int c = 1; c < page.colCount(); ++c) {
            const TCellStatus *s = page.status(c, r);
            QString t = page.text(c, r);
            // The number is converted before measuring, so the fit is judged on the text that is
            // really written.
            if (s && (s->Kind == ckValue || s->Kind == ckFormula))
                t = ValueTextNumber(t, in.decimalSeparator);
            // Alignment 0 counts as right-aligned, as does any value with the right bit set. A
            // cell without a status stays left-aligned.
            const bool right = s && ((s->Alignment & alRightBit) || s->Alignment == 0);
            const int cw = page.colWidth(c);
            const int rh = page.rowHeight(r);
            if (in.measure) {
                // Cuts the text until it fits the column. The width exceeds cw here, so n is at
                // least 2 and every pass shortens the text, which ends the loop. 30 characters
                // measuring 250 in a column of 100 give n = 3 and keep 10; a width of 101 gives n
                // = 2 and keeps half. A single character that does not fit becomes empty.
                while (!t.isEmpty() && in.measure(t).width() > cw) {
                    // The model allows a column width of 0, which would divide by zero below; such
                    // a column shows no text.
                    if (cw <= 0) {
                        t.clear();
                        break;
                    }
                    const int n = in.measure(t).width() / cw + 1;
                    t = t.left(t.size() / n);
                }
            }
            QByteArray first = "\t<td width=\"" + QByteArray::number(cw + 1) +
                               "\" style=\"padding-left: 2pt; padding-right: 6pt; padding-top: 2pt;\" height=\"" +
                               QByteArray::number(rh + 1) + "\" " + (right ? "align=\"right\">" : ">");
            QByteArray second;
            // Font and text are written only for a cell with a status; without one the table cell
            // stays empty but still holds its place in the row.
            if (s) {
                const uint8_t st = s->Font.Style;
                if (st & fsBold)
                    first += "<b>";
                if (st & fsItalic)
                    first += "<i>";
                if (st & fsUnderline)
                    first += "<u>";
                if (st & fsStrikeOut)
                    first += "<strike>";
                first += "<span style=\"background-color: white;\">";
                first += "<font color=\"" + ColorName(s->Font.Color).toLatin1() + "\" face=\"" +
                         Html(cv::fromAnsi(SmallToAnsi(s->Font.Name))) + "\" style=\"{font-size:" +
                         QByteArray::number(s->Font.Size) + "pt}\">";
                // A text as tall as the row or taller is left out, while its tags are still
                // written. Without a measure function no text is cut or dropped.
                if (!in.measure || in.measure(t).height() < rh)
                    first += Html(t);
                // The closing tags come in the reverse order of the opening ones, so the elements
                // nest properly. A new style needs its place in both sequences.
                second = "</font></span>";
                if (st & fsStrikeOut)
                    second += "</strike>";
                if (st & fsUnderline)
                    second += "</u>";
                if (st & fsItalic)
                    second += "</i>";
                if (st & fsBold)
                    second += "</b>";
            }
            second += "</td>\r\n";
            lines << first << second;
        }
        lines << "</tr>\r\n";
    }
    // Closes from the inside out: the cell table and its div, then the rectangle if one was
    // opened, then the outer table.
    QByteArray end = "</table>\r\n</div>\r\n";
    if (vml)
        end += "<!--[if gte mso 9]>\r\n</v:textbox>\r\n</v:rect>\r\n<![endif]-->\r\n";
    end += "</td>\r\n</tr>\r\n</table>\r\n<br><hr><br>\r\n";
    lines << end;
    for (const QString &n : in.notes)
        lines << Html(n) + "<br>\r\n";
    lines << "</body>\r\n</html>\r\n\r\n";
    return lines;
}

// Most entries already end in CR LF, so the second one leaves an empty line, which HTML treats as
// plain white space between tags.
QByteArray JoinDocument(const QList<QByteArray> &lines)
{
    QByteArray out;
    for (const QByteArray &l : lines)
        out += l + "\r\n";
    return out;
}

QString MailSubject(TDateTime controllerTime)
{
    return QStringLiteral("Corvalin PrintPage ") + cv::DateTimeText(controllerTime);
}

// The clock is written without colons, which Windows does not allow in file names: 9:07:02 gives
// "090702". Milliseconds are dropped, so two calls within the same second give the same name.
QString MailFileName(TDateTime t)
{
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    cv::decodeDate(t, y, mo, d);
    cv::decodeTime(t, h, mi, s, ms);
    return QString::asprintf("Corvalin PrintPage %.4d%.2d%.2d %.2d%.2d%.2d.htm", y, mo, d, h, mi, s);
}

// " a ; ;b" gives "a" and "b"; a blank text gives an empty list, not a list with one empty
// address.
QStringList SplitAddresses(const QString &list)
{
    QStringList out;
    for (const QString &a : list.split(QLatin1Char(';'))) {
        const QString t = a.trimmed();
        if (!t.isEmpty())
            out << t;
    }
    return out;
}

quint16 MailPort(int portIndex)
{
    return portIndex == 2 ? 465 : portIndex == 1 ? 587 : 25;
}

namespace {

// Letters, digits and hyphens in labels separated by single dots.
bool PlainDomain(const QString &d)
{
    // 253 characters is the longest name DNS allows.
    if (d.isEmpty() || d.size() > 253)
        return false;
    // A leading, trailing or doubled dot yields an empty label and refuses the name.
    for (const QString &label : d.split(QLatin1Char('.'))) {
        if (label.isEmpty())
            return false;
        for (QChar c : label)
            if (!(c.isDigit() || (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                  (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || c == QLatin1Char('-')))
                return false;
    }
    return true;
}

} // namespace

QString MailMessageId(const QString &sender)
{
    // The running number is atomic and shared by all calls, so two ids of this process differ even
    // within one millisecond; the random part sets apart other processes.
    static std::atomic<quint32> count{0};
    const QString s = sender.trimmed();
    QString domain = s.mid(s.lastIndexOf(QLatin1Char('@')) + 1);
    // Without an "@", lastIndexOf gives -1 and the whole sender lands in domain. "office" would
    // then pass as a plain name, hence the separate test for "@".
    if (!s.contains(QLatin1Char('@')) || !PlainDomain(domain))
        domain = QSysInfo::machineHostName();
    // The host name can be empty or hold characters such as an underscore, so it has to pass the
    // same test. The last resort lies under "invalid", a top-level domain reserved for names that
    // never resolve.
    if (!PlainDomain(domain))
        domain = QStringLiteral("corvalin.invalid");
    const QString left = QStringLiteral("%1.%2.%3")
                             .arg(QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddhhmmsszzz")))
                             .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'))
                             .arg(++count);
    return QLatin1Char('<') + left + QLatin1Char('@') + domain + QLatin1Char('>');
}

QByteArray BuildMailMessage(const MailEnvelope &mail)
{
    const QDateTime date = mail.date.isValid() ? mail.date : QDateTime::currentDateTime();
    // A numeric zone keeps the header valid whatever the zone's name.
    const int off = date.offsetFromUtc() / 60;
    // The C locale gives the English day and month names the header requires, whatever the user's
    // language. The sign is written apart from the absolute offset: -210 minutes give "-0330".
    QByteArray h = "Date: " + QLocale::c().toString(date, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss")).toLatin1() +
                   QString::asprintf(" %c%02d%02d\r\n", off < 0 ? '-' : '+', std::abs(off) / 60, std::abs(off) % 60).toLatin1();
    h += "From: " + HeaderText(mail.from) + "\r\n";
    // An address header must not be empty, so To and Cc are left out when they have no entries.
    if (!mail.to.isEmpty())
        h += "To: " + AddressList(mail.to) + "\r\n";
    if (!mail.cc.isEmpty())
        h += "Cc: " + AddressList(mail.cc) + "\r\n";
    h += "Subject: " + HeaderText(mail.subject) + "\r\n";
    if (!mail.messageId.isEmpty())
        h += "Message-ID: " + HeaderText(mail.messageId) + "\r\n";
    h += "X-Mailer: Corvalin 7\r\nMIME-Version: 1.0\r\n";
    // This block opens with its own content headers and a blank line. It can therefore finish the
    // main header of a single-part mail or follow a boundary as a part. Base64 keeps its lines
    // short however long the HTML lines are.
    const QByteArray htmlPart = "Content-Type: text/html;charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                                Base64Lines(mail.html);
    QByteArray picture;
    if (mail.background.size() > 5) {
        QFile f(mail.background);
        // At most 32 MiB of the picture are held in memory.
        if (f.open(QIODevice::ReadOnly))
            picture = f.read(32 * 1024 * 1024);
    }
    // No picture, an unreadable file and an empty file all end here, and the mail goes out with
    // the HTML part alone.
    if (picture.isEmpty())
        return h + htmlPart;
    QString type = QMimeDatabase().mimeTypeForFile(mail.background).name();
    // "image/pjpeg" is a non-standard name for progressive JPEG; the registered type is sent
    // instead.
    if (type == QLatin1String("image/pjpeg"))
        type = QStringLiteral("image/jpeg");
    // Both bodies are base64, whose alphabet has no hyphen or underscore, so no body line can be
    // mistaken for this boundary.
    const QByteArray boundary = "=_corvalin_" + QUuid::createUuid().toByteArray(QUuid::Id128);
    h += "Content-Type: multipart/related;type=\"text/html\"; boundary=\"" + boundary + "\"\r\n\r\n";
    h += "This is a multi-part message in MIME format.\r\n";
    h += "--" + boundary + "\r\n" + htmlPart;
    // A quote in the file name would end the quoted name and filename parameters early.
    const QByteArray name = HeaderText(QFileInfo(mail.background).fileName()).replace('"', '_');
    h += "--" + boundary + "\r\nContent-Type: " + type.toLatin1() + "; name=\"" + name +
         "\"\r\nContent-Transfer-Encoding: base64\r\nContent-ID: <" + BackgroundContentId().toLatin1() +
         ">\r\nContent-Disposition: inline; filename=\"" + name + "\"\r\n\r\n" + Base64Lines(picture);
    // The two trailing hyphens mark the end of the last part.
    h += "--" + boundary + "--\r\n";
    return h;
}

cv::SmtpRequest MakeSmtpRequest(const PageMailSettings &s, const MailEnvelope &mail, const QByteArray &message)
{
    cv::SmtpRequest q;
    q.host = s.HostServer.trimmed();
    // An explicit server port wins over the one chosen by index; 0 means none is given.
    q.port = s.ServerPort ? s.ServerPort : MailPort(s.PortIndex);
    // Any index other than 1 or 2 means an unencrypted connection.
    q.security = s.SecurityIndex == 2   ? cv::SmtpSecurity::ImplicitTls
                 : s.SecurityIndex == 1 ? cv::SmtpSecurity::StartTls
                                        : cv::SmtpSecurity::None;
    q.login = s.AuthMethodIndex != 0;
    // Name and password enter the request only when a login is chosen, even if the settings still
    // hold them.
    if (q.login) {
        q.user = s.UserName;
        q.password = s.Password;
    }
    q.from = mail.from.trimmed();
    // The server delivers to these recipients, not to the header's. This is the only place where
    // the Bcc addresses go out.
    q.recipients = mail.to + mail.cc + mail.bcc;
    q.message = message;
    return q;
}

MailOutcome MailOutcomeOf(const cv::NetResult &r)
{
    MailOutcome o;
    if (r.ok()) {
        o.sent = true;
        return o;
    }
    // Tested before reachedServer, so a mail cancelled while still connecting is not reported as a
    // connection error.
    if (r.error == cv::NetError::Cancelled) {
        o.cancelled = true;
        o.text = QStringLiteral("Error sending the message");
        return o;
    }
    if (!r.reachedServer) {
        o.text = QStringLiteral("Error connecting to server") + QStringLiteral("\n") + r.message;
        return o;
    }
    o.text = QStringLiteral("Error sending the message");
    // SMTP replies from 400 up are failures, temporary ones at 4xx and permanent ones at 5xx;
    // lower codes are not shown as an error code.
    if (r.status >= 400)
        o.text += QStringLiteral("\n\r") + QStringLiteral("Reply error code: ") + QString::number(r.status);
    // The server's own words are preferred; the client's message stands in when the server gave
    // none.
    o.text += QStringLiteral("\n") + (r.serverReply.isEmpty() ? r.message : r.serverReply);
    return o;
}

PageMailSender::PageMailSender(QObject *parent) : QObject(parent)
{
    connect(&client_, &cv::NetClient::finished, this, [this](quint64 id, const cv::NetResult &r) {
        const auto it = jobs_.find(id);
        // A result whose id is not waiting here is ignored, which also keeps a callback from
        // running twice.
        if (it == jobs_.end())
            return;
        // The callback is taken out and its entry erased before the call. It can then send or
        // cancel mails itself, and Pending no longer counts this one.
        Done done = std::move(it->second);
        jobs_.erase(it);
        if (done)
            done(MailOutcomeOf(r));
    });
}

PageMailSender::~PageMailSender()
{
    client_.cancelAll();
}

PageMailSender::JobId PageMailSender::Send(const PageMailSettings &settings, const MailEnvelope &mail, Done done)
{
    // The options go with the job they are set for.
    cv::NetOptions o = client_.options();
    o.caFile = settings.CaFile;
    o.connectTimeoutMs = 20000;
    o.transferTimeoutMs = 120000;
    client_.setOptions(o);
    // The message is built here on the caller's thread, so the picture file is read before Send
    // returns and later changes to it do not matter.
    const JobId id = client_.smtpSend(MakeSmtpRequest(settings, mail, BuildMailMessage(mail)));
    // The finished handler drops results with an unknown id, so the callback has to be stored
    // before that handler can run for this job.
    jobs_[id] = std::move(done);
    return id;
}

void PageMailSender::Cancel(JobId id)
{
    // The entry stays in jobs_ until the finished handler removes it, so a cancelled mail counts
    // as pending until its outcome arrives.
    if (jobs_.count(id))
        client_.cancel(id);
}

PageMailSender &MailSender()
{
    // The object is never deleted, so its destructor does not run during program exit. It belongs
    // to the thread of the first call, and that is where its callbacks run.
    static PageMailSender *sender = new PageMailSender;
    return *sender;
}

// The e-mail of a user page: the HTML document, the file written for a page
// without addresses, and sending to an SMTP server on 127.0.0.1 started by
// the test (plain, STARTTLS with a test certificate, a refused login, an
// untrusted certificate, a password without TLS).
#include "simqueue.h"

#include "main/userpages/pagemail.h"
#include "main/userpages/ui/printpage.h"
#include "main/userpages/upffile.h"
#include "platform/msgservice.h"
#include "tools/netfixtures/pyserver.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextEdit>
#include <gtest/gtest.h>
#include <optional>

namespace {

// The colour holds blue in the high byte and red in the low one, so 0x00FFFF is yellow and
// 0x800000 is navy.
TFontRec Font(const char *name, int size, uint8_t style, int32_t color)
{
    TFontRec f;
    f.Name = AnsiToSmall(QByteArray(name));
    f.Size = size;
    f.Style = style;
    f.Color = color;
    return f;
}

// A 2 x 2 page: a bold and underlined text, a value, an empty cell and a
// left-aligned text.
void FillPage(UserPageModel &p)
{
    // A count of 3 gives two data rows or columns, numbered from 1. Cells are addressed column
    // first: (2, 1) is the second cell of the first row, and (1, 2), which is not set here, is the
    // empty one.
    p.setRowCount(3);
    p.setColCount(3);
    TCellStatus *a = p.ensureStatus(1, 1);
    a->Kind = ckText;
    a->Alignment = alRightBit;
    a->Font = Font("Arial", 10, fsBold | fsUnderline, 0x00FFFF);
    p.setText(1, 1, QStringLiteral("Flow"));
    TCellStatus *b = p.ensureStatus(2, 1);
    b->Kind = ckValue;
    b->Source = csController;
    b->Alignment = alRightBit;
    b->Font = Font("Arial", 10, 0, -16777208); // a system colour
    // The digits 1234 are followed by 2 decimals and an alignment of 0, so the document shows
    // 12.34.
    p.setText(2, 1, QStringLiteral("123420") + QChar(char16_t(3)));
    TCellStatus *d = p.ensureStatus(2, 2);
    d->Kind = ckText;
    d->Alignment = alLeftBit;
    d->Font = Font("Courier", 8, 0, 0x800000);
    p.setText(2, 2, QStringLiteral("a<b"));
}

// A fixed 10 units for each character keeps the expected cuts independent of the fonts installed
// on the machine.
QSize Measure(const QString &t)
{
    return QSize(10 * int(t.size()), 16);
}

} // namespace

TEST(PageMail, ColourNamesAndFileName)
{
    // The last two rows are the fallback: a value outside the named colours and a negative system
    // colour both become black. The mixed case of "Fuchsia" and "Aqua" is part of the expected
    // output.
    const std::pair<int32_t, const char *> colours[] = {
        {0x000000, "black"}, {0x000080, "maroon"}, {0x0000FF, "red"},   {0x008000, "green"},
        {0x008080, "olive"}, {0x00FF00, "lime"},   {0x00FFFF, "yellow"}, {0xFFFFFF, "white"},
        {0x800000, "navy"},  {0x800080, "purple"}, {0x808000, "teal"},   {0x808080, "gray"},
        {0xC0C0C0, "silver"}, {0xFF0000, "blue"},  {0xFF00FF, "Fuchsia"}, {0xFFFF00, "Aqua"},
        {0x123456, "black"}, {-16777208, "black"},
    };
    for (auto [value, name] : colours)
        EXPECT_EQ(ColorName(value), QLatin1String(name)) << value;
    TDateTime t = 0, tm = 0;
    ASSERT_TRUE(cv::tryEncodeDate(2024, 3, 5, t));
    ASSERT_TRUE(cv::tryEncodeTime(9, 7, 3, 0, tm));
    // Month, day, hour, minute and second are padded to two digits, so 9:07:03 on 5 March becomes
    // 20240305 090703.
    EXPECT_EQ(MailFileName(t + tm), QStringLiteral("Corvalin PrintPage 20240305 090703.htm"));
    // Blanks around an address are trimmed, and the empty pieces from the double and the trailing
    // semicolon are dropped.
    EXPECT_EQ(SplitAddresses(QStringLiteral(" a@x ;; b@y;")), (QStringList{QStringLiteral("a@x"), QStringLiteral("b@y")}));
    EXPECT_EQ(MailPort(0), 25);
    EXPECT_EQ(MailPort(1), 587);
    EXPECT_EQ(MailPort(2), 465);
}

// Whatever the sender setting holds, the identifier keeps the form of an
// address: its domain, else the host's name, else a name of its own.
TEST(PageMail, MessageIdOfAnySender)
{
    // One or more runs of permitted characters joined by single dots. A leading, trailing or
    // doubled dot does not match, so the domain of "x@.test" cannot be taken over as it stands.
    const QString atom = QStringLiteral("[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+(\\.[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+)*");
    const QRegularExpression msgId(QStringLiteral("^<") + atom + QLatin1Char('@') + atom + QStringLiteral(">$"));
    for (const char *sender : {"plant@example.test", " plant@Example.Test ", "plant", "", "a@bad domain",
                               "x@exa/mple", "x@[127.0.0.1]", "a@b@c.test", "x@.test"}) {
        const QString id = MailMessageId(QString::fromLatin1(sender));
        EXPECT_TRUE(msgId.match(id).hasMatch()) << sender << " -> " << id.toStdString();
        // The same sender is asked a second time, and the identifier must still be a new one.
        EXPECT_NE(id, MailMessageId(QString::fromLatin1(sender))) << sender;
    }
    EXPECT_TRUE(MailMessageId(QStringLiteral("plant@example.test")).endsWith(QStringLiteral("@example.test>")));
    // With two @ signs the domain is what follows the last one.
    EXPECT_TRUE(MailMessageId(QStringLiteral("a@b@c.test")).endsWith(QStringLiteral("@c.test>")));
}

TEST(PageMail, DocumentOfAPage)
{
    UserPageModel p;
    FillPage(p);
    PageDocumentInput in;
    in.page = &p;
    in.headerText = QStringLiteral("Boiler");
    in.notes = QStringList{QStringLiteral("first"), QStringLiteral("second")};
    in.measure = Measure;
    // The four cells share this start because FillPage sets no column widths or row heights.
    const QByteArray td = "\t<td width=\"65\" style=\"padding-left: 2pt; padding-right: 6pt; padding-top: 2pt;\" "
                          "height=\"25\" ";
    // The list is compared entry by entry, so the places where the document is split count as well
    // as its joined text. The tags of the bold, underlined cell close in the reverse order of
    // opening. The empty cell has neither alignment nor font, the left-aligned one writes no align
    // attribute, and "<" in a text is escaped.
    const QList<QByteArray> expected = {
        "<html>\r\n<body>\r\n<b><center>Boiler</center></b>\r\n<br><hr>\r\n<table border=\"0\" cellspacing=\"0\" "
        "cellpadding=\"0\" width=\"100%\" style=\"{background-repeat: no-repeat; table-layout:fixed;}\">\r\n<tr>\r\n"
        "<td bgcolor=\"#ffffff\" valign=\"top\">\r\n",
        "<div>\r\n<table border=\"0\" cellspacing=\"0\" cellpadding=\"0\" style=\"{background-repeat: no-repeat; "
        "table-layout:fixed;}\">\r\n",
        "<tr valign=\"top\">\r\n",
        td + "align=\"right\"><b><u><span style=\"background-color: white;\"><font color=\"yellow\" face=\"Arial\" "
             "style=\"{font-size:10pt}\">Flow",
        "</font></span></u></b></td>\r\n",
        td + "align=\"right\"><span style=\"background-color: white;\"><font color=\"black\" face=\"Arial\" "
             "style=\"{font-size:10pt}\">12.34",
        "</font></span></td>\r\n",
        "</tr>\r\n",
        "<tr valign=\"top\">\r\n",
        td + ">",
        "</td>\r\n",
        td + "><span style=\"background-color: white;\"><font color=\"navy\" face=\"Courier\" "
             "style=\"{font-size:8pt}\">a&lt;b",
        "</font></span></td>\r\n",
        "</tr>\r\n",
        "</table>\r\n</div>\r\n</td>\r\n</tr>\r\n</table>\r\n<br><hr><br>\r\n",
        "first<br>\r\n",
        "second<br>\r\n",
        "</body>\r\n</html>\r\n\r\n",
    };
    const QList<QByteArray> got = BuildPageDocument(in);
    // The loop below indexes both lists with one counter, so a difference in length has to end the
    // test first.
    ASSERT_EQ(got.size(), expected.size());
    for (qsizetype i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i].toStdString(), expected[i].toStdString()) << "line " << i;

    // File mode: the META line first and a file reference to the picture;
    // the no-header marker gives an empty heading; a text twice as wide as
    // its column is cut to a third, then fits.
    in.fileMode = true;
    in.background = QStringLiteral("/pics/back.png");
    in.headerText = NoHeaderMarker();
    // Measure gives 13 x 10 = 130, more than twice 64. A third of 13 characters is 4, and "ABCD"
    // at 40 wide fits, so the cutting stops there.
    p.setText(1, 1, QStringLiteral("ABCDEFGHIJKLM")); // 130 wide in a 64 wide column
    const QList<QByteArray> file = BuildPageDocument(in);
    // The META entry moves the others down by one: the heading is now entry 1, and the first cell,
    // entry 3 above, is entry 4.
    EXPECT_TRUE(file[0].startsWith("<META HTTP-EQUIV=\"Content-Type\""));
    EXPECT_TRUE(file[1].contains("<center></center>"));
    EXPECT_TRUE(file[1].contains("<td background=\"file:///pics/back.png\" bgcolor=\"#ffffff\""));
    EXPECT_TRUE(file[4].endsWith("style=\"{font-size:10pt}\">ABCD")) << file[4].toStdString();
    EXPECT_FALSE(JoinDocument(file).contains("mso"));

    // Sent with a picture: the cid reference and the conditional comments.
    in.fileMode = false;
    // The background set for file mode is still in place, so only the way it is referred to
    // changes.
    const QByteArray sent = JoinDocument(BuildPageDocument(in));
    EXPECT_TRUE(sent.contains("background=\"cid:" + BackgroundContentId().toLatin1() + "\""));
    EXPECT_TRUE(sent.contains("<!-- [if gte mso 9]>\r\n<v:rect"));
    EXPECT_TRUE(sent.contains("<!--[if gte mso 9]>\r\n</v:textbox>"));
}

namespace {

// Runs a real page window against a local SMTP server. The page takes its mail settings from
// host.mail, the server stores what it receives in the spool folder as numbered .eml (message) and
// .env (envelope) files, and msgs records message boxes instead of showing them. The order of the
// members matters: host uses ctl and scope points to msgs, so each is declared after what it needs
// and destroyed before it.
struct Mail : ::testing::Test {
    QTemporaryDir dir;
    QString spool;
    cv::sim::Controller ctl{cv::cv71};
    pagetest::SimHost host{ctl};
    cv::ScriptedMessageService msgs;
    cv::ScopedMessageService scope{&msgs};
    cvtest::PyServer server;
    TfPrintPage *page = nullptr;

    void SetUp() override
    {
        // A fatal failure in SetUp skips the test body, but TearDown still runs. That is why page
        // starts as nullptr, which delete accepts.
        if (!cvtest::PyServer::PythonHas(QStringLiteral("aiosmtpd")))
            GTEST_FAIL() << "python3-aiosmtpd is not installed (scripts/deps.sh test installs it)";
        spool = dir.path() + QStringLiteral("/spool");
        QDir().mkpath(spool);
        QDir().mkpath(dir.path() + QStringLiteral("/UserPage"));
        // The folder is passed with its trailing slash, and page documents written to a file are
        // later looked for in UserPage below it. Folder and host are both set before the page
        // window is created.
        TfPrintPage::SetUserFolder(dir.path() + QLatin1Char('/'));
        SetUserPageHost(&host);
        host.mail.HostServer = QStringLiteral("127.0.0.1");
        host.mail.SenderAddress = QStringLiteral("corvalin@example.test");
        page = new TfPrintPage;
        FillPage(page->Page);
        page->EbKopRegel->setText(QStringLiteral("Boiler house"));
    }
    void TearDown() override
    {
        // The page goes first, while the host it was working with is still registered.
        delete page;
        SetUserPageHost(nullptr);
    }
    // Starts the server in the given mode and points the mail settings at it. Since it sets
    // ServerPort and CaFile, a test that wants other values has to assign them after this call. On
    // failure it returns false and leaves both settings alone; the reason is in server.error().
    bool Start(const QString &mode, const QStringList &more = {})
    {
        QStringList args{QStringLiteral("--root"), spool, QStringLiteral("--mode"), mode};
        // Only the modes that use TLS need a certificate and its key.
        if (mode != QLatin1String("plain"))
            args << QStringLiteral("--cert") << cvtest::PyServer::CertPath(QStringLiteral("server.pem"))
                 << QStringLiteral("--key") << cvtest::PyServer::CertPath(QStringLiteral("server.key"));
        if (!server.start(cvtest::PyServer::Kind::Smtp, args + more, 60))
            return false;
        host.mail.CaFile = cvtest::PyServer::CertPath(QStringLiteral("ca.pem"));
        // The server listens on a port of its own, not on 25, 587 or 465.
        host.mail.ServerPort = server.port();
        return true;
    }
    // The mail as the page window sends it.
    MailOutcome Send()
    {
        // The outcome arrives through the callback, either during the call or later, so both cases
        // go through the same wait. If the wait runs out, the test is marked as failed and the
        // default outcome is returned.
        MailOutcome out;
        bool done = false;
        page->acMailExecute(false, [&](const MailOutcome &o) {
            out = o;
            done = true;
        });
        EXPECT_TRUE(cvtest::waitFor([&] { return done; }, 30000));
        return out;
    }
    // The HTML part of a received message, decoded.
    static QByteArray HtmlOf(const QByteArray &eml)
    {
        // The blank line that ends the part's headers belongs to the search text, so the encoded
        // data begins right behind the match. The result is empty if no such part is found.
        const QByteArray head = "Content-Type: text/html;charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n";
        const qsizetype at = eml.indexOf(head);
        if (at < 0)
            return {};
        QByteArray b64 = eml.mid(at + head.size());
        // The next multipart boundary ends the data; if none follows, the rest of the message is
        // taken.
        const qsizetype end = b64.indexOf("\r\n--");
        if (end >= 0)
            b64.truncate(end);
        // The encoded text is broken into lines, and these breaks are removed before decoding.
        return QByteArray::fromBase64(b64.replace("\r\n", ""));
    }
};

} // namespace

TEST_F(Mail, PlainServerReceivesThePageDocument)
{
    ASSERT_TRUE(Start(QStringLiteral("plain"))) << server.error().toStdString();
    page->Page.mailTo = QStringLiteral("a@example.test; b@example.test");
    page->Page.mailBcc = QStringLiteral("hidden@example.test");
    page->Memo->setPlainText(QStringLiteral("note line"));
    const MailOutcome o = Send();
    ASSERT_TRUE(o.sent) << o.text.toStdString();
    const QByteArray eml = cvtest::readAll(spool + QStringLiteral("/1.eml"));
    const QByteArray env = cvtest::readAll(spool + QStringLiteral("/1.env"));
    // The envelope lists the sender first and then the recipients, the blind copy among them. The
    // message itself must not name that one, which the check for "hidden@" covers.
    EXPECT_EQ(env, "corvalin@example.test\na@example.test\nb@example.test\nhidden@example.test\n");
    EXPECT_TRUE(eml.contains("To: a@example.test, b@example.test\r\n"));
    EXPECT_FALSE(eml.contains("hidden@"));
    EXPECT_TRUE(eml.contains("Subject: Corvalin PrintPage "));
    EXPECT_TRUE(eml.contains("X-Mailer: Corvalin 7\r\n"));
    const QByteArray html = HtmlOf(eml);
    // The document is built a second time after the sending and compared byte for byte, so its
    // content must not depend on the moment it is built.
    EXPECT_EQ(html, JoinDocument(page->BuildMailDocument(false, QString())));
    EXPECT_TRUE(html.contains("<b><center>Boiler house</center></b>"));
    EXPECT_TRUE(html.contains("note line<br>"));
    EXPECT_TRUE(msgs.shown().isEmpty());
}

// Two mails sent one right after the other (within one second of the
// clock): each carries a message identifier in the form mail servers take
// (RFC 5322: dot-atom "@" dot-atom in angle brackets, no blanks), in the
// sender's domain, and the two differ.
TEST_F(Mail, EachMailHasAValidMessageIdOfItsOwn)
{
    ASSERT_TRUE(Start(QStringLiteral("plain"))) << server.error().toStdString();
    page->Page.mailTo = QStringLiteral("a@example.test");
    // The server numbers the messages as they arrive, so the two mails are found as 1.eml and
    // 2.eml.
    for (int i = 0; i < 2; ++i) {
        const MailOutcome o = Send();
        ASSERT_TRUE(o.sent) << o.text.toStdString();
    }
    const QString atom = QStringLiteral("[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+(\\.[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+)*");
    const QRegularExpression msgId(QStringLiteral("^<") + atom + QLatin1Char('@') + atom + QStringLiteral(">$"));
    QStringList ids;
    for (const char *name : {"/1.eml", "/2.eml"}) {
        const QByteArray eml = cvtest::readAll(spool + QLatin1String(name));
        // The leading line break ties the match to the start of a header line. It is 2 characters
        // and "Message-ID: " is 12, hence the 14 skipped below.
        const qsizetype at = eml.indexOf("\r\nMessage-ID: ");
        ASSERT_GE(at, 0) << name;
        // Starting 2 further on passes over the line break that was just matched; otherwise the
        // search would find that one again.
        const qsizetype end = eml.indexOf("\r\n", at + 2);
        const QString id = QString::fromLatin1(eml.mid(at + 14, end - at - 14));
        EXPECT_TRUE(msgId.match(id).hasMatch()) << id.toStdString();
        EXPECT_FALSE(id.contains(QLatin1Char(' ')) || id.contains(QLatin1Char('/'))) << id.toStdString();
        EXPECT_TRUE(id.endsWith(QStringLiteral("@example.test>"))) << id.toStdString();
        ids << id;
    }
    EXPECT_NE(ids[0], ids[1]);
}

TEST_F(Mail, StartTlsWithLoginAndThePictureInline)
{
    ASSERT_TRUE(Start(QStringLiteral("starttls"),
                      {QStringLiteral("--user"), QStringLiteral("mailer"), QStringLiteral("--password"),
                       QStringLiteral("s3cret")}))
        << server.error().toStdString();
    // Index 1 stands for port 587, yet the mail has to reach the test server on its own port: a
    // ServerPort that is set takes precedence over the index.
    host.mail.PortIndex = 1;
    // Index 0 is a plain connection, 1 is STARTTLS and 2 is TLS from the first byte.
    host.mail.SecurityIndex = 1;
    host.mail.AuthMethodIndex = 1;
    host.mail.UserName = QStringLiteral("mailer");
    host.mail.Password = QStringLiteral("s3cret");
    QImage img(4, 4, QImage::Format_RGB32);
    img.fill(Qt::red);
    const QString pic = dir.path() + QStringLiteral("/back.jpg");
    ASSERT_TRUE(img.save(pic));
    page->Page.backgroundFile = pic;
    // Only a copy address is given and no main one. That is enough for the page to be mailed
    // instead of written to a file.
    page->Page.mailCc = QStringLiteral("cc@example.test");
    const MailOutcome o = Send();
    ASSERT_TRUE(o.sent) << o.text.toStdString();
    const QByteArray eml = cvtest::readAll(spool + QStringLiteral("/1.eml"));
    // The related type joins the HTML and the picture in one message. The Content-ID of the
    // picture has to equal the name behind "cid:" in the HTML, or the mail program finds no
    // background.
    EXPECT_TRUE(eml.contains("Content-Type: multipart/related;type=\"text/html\""));
    EXPECT_TRUE(eml.contains("Content-Type: image/jpeg"));
    EXPECT_TRUE(eml.contains("Content-ID: <" + BackgroundContentId().toLatin1() + ">"));
    EXPECT_EQ(HtmlOf(eml), JoinDocument(page->BuildMailDocument(false, pic)));
}

TEST_F(Mail, FailuresShowTheirTextAndNothingClaimsSent)
{
    // The settings carry over from one step to the next, so the order of the steps matters: wrong
    // password, unknown root, plain connection, no server.
    ASSERT_TRUE(Start(QStringLiteral("starttls"),
                      {QStringLiteral("--user"), QStringLiteral("mailer"), QStringLiteral("--password"),
                       QStringLiteral("right")}))
        << server.error().toStdString();
    page->Page.mailTo = QStringLiteral("a@example.test");
    host.mail.SecurityIndex = 1;
    host.mail.AuthMethodIndex = 1;
    host.mail.UserName = QStringLiteral("mailer");
    host.mail.Password = QStringLiteral("wrong");
    MailOutcome o = Send();
    EXPECT_FALSE(o.sent);
    // The connection and STARTTLS have worked by now, so this is an error of sending, with the
    // server's reply code 535 for a refused login. The line break in the text is "\n\r", in that
    // order.
    EXPECT_TRUE(o.text.startsWith(QStringLiteral("Error sending the message\n\rReply error code: 535")))
        << o.text.toStdString();
    EXPECT_FALSE(o.text.contains(QStringLiteral("wrong")));

    // A certificate not signed by a trusted root.
    host.mail.Password = QStringLiteral("right");
    // With ca.pem the same server is accepted. Now its certificate does not lead to the given
    // root, and the attempt ends as a connection error before any login.
    host.mail.CaFile = cvtest::PyServer::CertPath(QStringLiteral("selfsigned.pem"));
    o = Send();
    EXPECT_FALSE(o.sent);
    EXPECT_TRUE(o.text.startsWith(QStringLiteral("Error connecting to server"))) << o.text.toStdString();

    // A password is never sent over a plain connection.
    host.mail.SecurityIndex = 0;
    // Login and password are still set from the steps above, and this is what rules out the plain
    // connection.
    o = Send();
    EXPECT_FALSE(o.sent);
    EXPECT_TRUE(o.text.startsWith(QStringLiteral("Error connecting to server"))) << o.text.toStdString();

    // Nothing listens.
    server.stop();
    // Back to STARTTLS, so that the failure comes from the missing server and not from the rule
    // about plain connections.
    host.mail.SecurityIndex = 1;
    o = Send();
    EXPECT_FALSE(o.sent);
    EXPECT_TRUE(o.text.startsWith(QStringLiteral("Error connecting to server"))) << o.text.toStdString();
    // Covers the four attempts together: none of them left a message on the server.
    EXPECT_FALSE(QDir(spool).entryList({QStringLiteral("*.eml")}).size());

    // The user's command shows the text in a box.
    page->acMailExecute(true);
    // Pictures of the progress box are saved only when CV_SHOTS names a folder; a normal run skips
    // this.
    if (const QByteArray shots = qgetenv("CV_SHOTS"); !shots.isEmpty())
        if (auto *progress = page->findChild<QProgressDialog *>())
            progress->grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/mailprogress.png"));
    // The wait depends on the list still being empty: the failures above were handed to the
    // callback and opened no box.
    ASSERT_TRUE(cvtest::waitFor([&] { return !msgs.shown().isEmpty(); }, 30000));
    EXPECT_TRUE(msgs.shown().last().text.startsWith(QStringLiteral("Error connecting to server")));
    EXPECT_EQ(msgs.shown().last().caption, QStringLiteral("Error"));
}

TEST_F(Mail, ARefusedSenderIsTheReasonShownNotTheGoodbyeAfterIt)
{
    // The server turns the sender away with 550, and the session is then closed with a goodbye, to
    // which SMTP servers reply 221.
    ASSERT_TRUE(Start(QStringLiteral("plain"), {QStringLiteral("--refuse-sender"), QStringLiteral("corvalin@example.test")}))
        << server.error().toStdString();
    page->Page.mailTo = QStringLiteral("a@example.test");
    page->acMailExecute(true);
    ASSERT_TRUE(cvtest::waitFor([&] { return !msgs.shown().isEmpty(); }, 30000));
    const QString text = msgs.shown().last().text;
    EXPECT_TRUE(text.startsWith(QStringLiteral("Error sending the message\n\rReply error code: 550"))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("550 5.7.1 Sender not allowed"))) << text.toStdString();
    // The reply to the goodbye comes last, so keeping just the latest reply would show 221 in
    // place of the real reason.
    EXPECT_FALSE(text.contains(QStringLiteral("221"))) << text.toStdString();
    EXPECT_FALSE(QDir(spool).entryList({QStringLiteral("*.eml")}).size());
}

TEST_F(Mail, WithoutAddressesTheDocumentGoesToAFile)
{
    // Start is not called here: with no address on the page the document is written to a file, no
    // server is needed, and the outcome still counts as sent.
    const MailOutcome o = Send();
    ASSERT_TRUE(o.sent) << o.text.toStdString();
    const QStringList files = QDir(dir.path() + QStringLiteral("/UserPage")).entryList({QStringLiteral("*.htm")});
    // The name is worked out again from the controller's time, so it matches only if that clock
    // still gives the same second as during the sending.
    ASSERT_EQ(files, QStringList{MailFileName(host.ControllerTime())});
    const QByteArray html = cvtest::readAll(dir.path() + QStringLiteral("/UserPage/") + files[0]);
    EXPECT_TRUE(html.startsWith("<META HTTP-EQUIV"));

    // Without host or sender nothing is built, also in file mode.
    host.mail.HostServer.clear();
    // The first file is removed so that an empty folder at the end shows that the second attempt
    // wrote nothing.
    QFile::remove(dir.path() + QStringLiteral("/UserPage/") + files[0]);
    const MailOutcome none = Send();
    EXPECT_FALSE(none.sent);
    // This message appears although Send passes false; the first, successful call added none.
    ASSERT_EQ(msgs.shown().size(), 1);
    EXPECT_EQ(msgs.shown()[0].text, QStringLiteral("Host-Server or Sender-Address are not set corectly!"));
    EXPECT_TRUE(QDir(dir.path() + QStringLiteral("/UserPage")).entryList({QStringLiteral("*.htm")}).isEmpty());
}

TEST_F(Mail, SendingCanBeCancelledWhileTheServerIsSilent)
{
    // A server that accepts the connection and never greets.
    QTcpServer silent;
    // Port 0 lets the system choose a free port, which is then passed to the settings by hand
    // because Start is not used.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    QList<QTcpSocket *> held;
    // Accepted connections are kept open without a word, which leaves the mail waiting for the
    // greeting.
    QObject::connect(&silent, &QTcpServer::newConnection, [&] { held << silent.nextPendingConnection(); });
    host.mail.ServerPort = silent.serverPort();
    page->Page.mailTo = QStringLiteral("a@example.test");
    MailOutcome out;
    bool done = false;
    // Connected before the command runs, so that the outcome cannot be missed.
    QObject::connect(page, &TfPrintPage::MailFinished, page, [&](const MailOutcome &o) {
        out = o;
        done = true;
    });
    page->acMailExecute(true);
    auto *progress = page->findChild<QProgressDialog *>();
    ASSERT_NE(progress, nullptr);
    // Cancel is pressed only after the server has the connection, so it interrupts a running
    // session and not the attempt to connect.
    ASSERT_TRUE(cvtest::waitFor([&] { return !held.isEmpty(); }, 10000));
    // The button is found by its type, since the progress box has its Cancel button as a child.
    auto *cancel = progress->findChild<QPushButton *>();
    ASSERT_NE(cancel, nullptr);
    cancel->click(); // the user's Cancel
    ASSERT_TRUE(cvtest::waitFor([&] { return done; }, 10000));
    EXPECT_FALSE(out.sent);
    EXPECT_TRUE(out.cancelled);
    EXPECT_TRUE(msgs.shown().isEmpty()); // the user cancelled: no error box
}

TEST_F(Mail, ImplicitTlsWithoutLogin)
{
    ASSERT_TRUE(Start(QStringLiteral("tls"))) << server.error().toStdString();
    // TLS starts with the connection here, without a STARTTLS command. No login method is set, and
    // the server is started without a user.
    host.mail.PortIndex = 2;
    host.mail.SecurityIndex = 2;
    page->Page.mailTo = QStringLiteral("a@example.test");
    const MailOutcome o = Send();
    ASSERT_TRUE(o.sent) << o.text.toStdString();
    EXPECT_EQ(HtmlOf(cvtest::readAll(spool + QStringLiteral("/1.eml"))),
              JoinDocument(page->BuildMailDocument(false, QString())));
}

// "eMail..." by hand in two pages while the server is slow to greet: each
// mail has its own progress box; the second one's Cancel cancels only that
// mail, the first arrives, its box closes and the user is told it was
// sent. "eMail..." on a page without addresses says where the page went.
TEST_F(Mail, TwoPagesByHandEachWithItsOwnProgressAndCancel)
{
    // The delayed greeting keeps both mails under way while the boxes are examined and one of them
    // is cancelled.
    ASSERT_TRUE(Start(QStringLiteral("plain"), {QStringLiteral("--greet-delay"), QStringLiteral("2")}))
        << server.error().toStdString();
    auto *second = new TfPrintPage;
    // Deletes the second page at the end of the test body, also when an ASSERT leaves early, and
    // so before TearDown takes the host away.
    std::unique_ptr<TfPrintPage> owned(second);
    FillPage(second->Page);
    // The command is offered for a page that has its file.
    const auto save = [&](TfPrintPage *p, const char *name) {
        p->PageFile = dir.path() + QStringLiteral("/UserPage/") + QLatin1String(name);
        QFile f(p->PageFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(upf::Encode(p->Page, QPoint()));
        f.close();
        // The command's state is refreshed only after the file has been written, because it
        // depends on the page having its file.
        p->UpdateToolState();
        ASSERT_TRUE(p->acMail->isEnabled());
    };
    save(page, "First.upf");
    save(second, "Second.upf");
    page->Page.mailTo = QStringLiteral("first@example.test");
    second->Page.mailTo = QStringLiteral("second@example.test");
    // Both stay empty until the mail in question has finished, so the wait below can test them
    // directly.
    std::optional<MailOutcome> first, other;
    QObject::connect(page, &TfPrintPage::MailFinished, page, [&](const MailOutcome &o) { first = o; });
    QObject::connect(second, &TfPrintPage::MailFinished, second, [&](const MailOutcome &o) { other = o; });

    page->acMail->trigger();
    second->acMail->trigger();
    // A QPointer turns null when its box is deleted. The check after the wait can therefore accept
    // a box that is gone as well as one that is merely hidden.
    QPointer<QProgressDialog> firstBox = page->findChild<QProgressDialog *>();
    QPointer<QProgressDialog> secondBox = second->findChild<QProgressDialog *>();
    ASSERT_TRUE(firstBox && secondBox);
    ASSERT_TRUE(firstBox->isVisible() && secondBox->isVisible());
    EXPECT_TRUE(secondBox->labelText().contains(QStringLiteral("Second.upf"))) << "each box names its page";
    if (const QByteArray shots = qgetenv("CV_SHOTS"); !shots.isEmpty())
        secondBox->grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/mailprogress2.png"));
    auto *cancel = secondBox->findChild<QPushButton *>();
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    ASSERT_TRUE(cvtest::waitFor([&] { return first && other; }, 30000));
    EXPECT_TRUE(first->sent) << first->text.toStdString();
    EXPECT_TRUE(other->cancelled);
    EXPECT_TRUE(!firstBox || !firstBox->isVisible()) << "the box of a mail that is done closes";
    const QStringList received = QDir(spool).entryList({QStringLiteral("*.env")});
    // The size has to be certain before the first entry is read. One envelope for two commands
    // shows that the cancelled mail did not arrive.
    ASSERT_EQ(received.size(), 1);
    EXPECT_TRUE(cvtest::readAll(spool + QLatin1Char('/') + received[0]).contains("first@example.test"));
    // The single box belongs to the first mail; the cancelled one ends without a message.
    ASSERT_EQ(msgs.shown().size(), 1);
    EXPECT_EQ(msgs.shown()[0].text, QStringLiteral("First.upf was sent by e-mail to first@example.test."));

    // No address at all, or only separators: the user hears where the page went.
    msgs.clear();
    // Splitting this text leaves no address, so it is treated like an empty field.
    second->Page.mailTo = QStringLiteral(" ; ");
    other.reset();
    second->acMail->trigger();
    // There is no wait here: writing the file is finished by the time the command returns.
    ASSERT_TRUE(other && other->sent);
    ASSERT_EQ(msgs.shown().size(), 1);
    EXPECT_TRUE(msgs.shown()[0].text.startsWith(QStringLiteral("This UserPage has no e-mail address")));
    EXPECT_TRUE(msgs.shown()[0].text.contains(MailFileName(host.ControllerTime())));
    // Still the one envelope from before, so the server received nothing for the page without
    // addresses.
    EXPECT_EQ(QDir(spool).entryList({QStringLiteral("*.env")}).size(), 1);
}

// Notes typed in the notes view that cannot be saved before the mail (the
// notes folder cannot be made): the user is told, the notes stay in the
// window as typed, and the mail carries them.
TEST_F(Mail, NotesThatCannotBeSavedStayInTheWindowAndGoInTheMail)
{
    ASSERT_TRUE(Start(QStringLiteral("plain"))) << server.error().toStdString();
    page->PageFile = dir.path() + QStringLiteral("/UserPage/Noted.upf");
    page->Page.mailTo = QStringLiteral("a@example.test");
    // A file where the notes folder should be.
    QFile blocker(dir.path() + QStringLiteral("/Memo"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    page->acNotes->trigger();
    // Asks whether the notes would be visible within the page, which can be true even when the
    // page window itself is not shown.
    ASSERT_TRUE(page->Memo->isVisibleTo(page));
    // Inserted through the cursor, as typing would do it, so that the page marks its notes as
    // changed.
    page->Memo->textCursor().insertText(QStringLiteral("Valve 3 replaced"));
    ASSERT_TRUE(page->NotesChanged);
    const MailOutcome o = Send();
    ASSERT_TRUE(o.sent) << o.text.toStdString();
    EXPECT_EQ(page->Memo->toPlainText(), QStringLiteral("Valve 3 replaced"));
    // The mark is cleared only by a save that worked; if it were cleared here, the typed notes
    // could be lost later.
    EXPECT_TRUE(page->NotesChanged) << "a later save tries again";
    // The failed save is reported even though Send passes false, and the mail goes out all the
    // same.
    ASSERT_EQ(msgs.shown().size(), 1);
    EXPECT_TRUE(msgs.shown()[0].text.startsWith(QStringLiteral("Cannot save the notes"))) << msgs.shown()[0].text.toStdString();
    EXPECT_TRUE(HtmlOf(cvtest::readAll(spool + QStringLiteral("/1.eml"))).contains("Valve 3 replaced<br>"));
}

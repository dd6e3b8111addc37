#pragma once
// The e-mail of a user page: the HTML document (header line, the grid as a
// table over the background picture, the notes), the file it is written to
// when the page has no address, and the MIME message sent over SMTP with
// the background picture as an inline part. Nothing here has a widget; the
// editor window measures its texts through TextMeasure.
//
// Texts of the page (header, cells, notes) are HTML-escaped, so a cell that
// holds "<" shows it instead of changing the document.

#include "main/userpages/pagehost.h"
#include "main/userpages/pagemodel.h"
#include "platform/datetime.h"
#include "platform/netclient.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>

// The HTML colour name of a cell font colour (0x00BBGGRR); any other
// value, system colours included, is "black".
QString ColorName(int32_t color);

// The fixed content identifier of the background picture part.
QString BackgroundContentId();

struct PageDocumentInput {
    const UserPageModel *page = nullptr;
    QString headerText;     // the no-header marker gives an empty heading
    QStringList notes;      // lines of the notes
    QString background;     // the picture file, empty for none
    bool fileMode = false;  // written to a file (no addresses) instead of sent
    QChar decimalSeparator = QLatin1Char('.');
    // Width and height of a text in the grid's font.
    std::function<QSize(const QString &)> measure;
};

// The document as its lines (each still to be followed by CR LF).
QList<QByteArray> BuildPageDocument(const PageDocumentInput &in);
// The lines joined, each followed by CR LF.
QByteArray JoinDocument(const QList<QByteArray> &lines);

// "Corvalin PrintPage " + the controller's date and time.
QString MailSubject(TDateTime controllerTime);
// "Corvalin PrintPage yyyymmdd hhnnss.htm" of the controller's clock.
QString MailFileName(TDateTime controllerTime);
// The addresses of a list text separated by ";", blanks trimmed, empty
// entries left out.
QStringList SplitAddresses(const QString &list);
// Port by PortIndex: 2 -> 465, 1 -> 587, else 25.
quint16 MailPort(int portIndex);
// A message identifier of its own for every mail: "<" + the time, a random
// and a running number + "@" + the sender's domain + ">", an address's
// form as mail servers want it (no blanks, no slashes). A domain that is no
// plain dotted name gives way to the host's name, and that to
// "corvalin.invalid".
QString MailMessageId(const QString &sender);

struct MailEnvelope {
    QString from;
    QStringList to, cc, bcc;
    QString subject;
    QString messageId;      // "<...>" as it goes into the header
    QByteArray html;        // the document
    QString background;     // picture file, empty for none
    QDateTime date;         // the Date header (invalid: now)
};
// The whole message: headers (CC shown, BCC not), one HTML part, or a
// multipart/related message with the picture as an inline part.
QByteArray BuildMailMessage(const MailEnvelope &mail);

// The SMTP request of the settings for a built message.
cv::SmtpRequest MakeSmtpRequest(const PageMailSettings &settings, const MailEnvelope &mail,
                                const QByteArray &message);

// The outcome of one sending as the user is told.
struct MailOutcome {
    bool sent = false;
    bool cancelled = false;
    QString text; // the error text ("Error connecting to server", ...) with the reason
};
MailOutcome MailOutcomeOf(const cv::NetResult &result);

// Sends page mails off the interface thread. Every mail is a job of its
// own: its own outcome, delivered once to its own callback, and its own
// cancel, which touches no other mail. Mails go out one after another on
// the client's worker thread, in the order they were sent.
class PageMailSender : public QObject {
    Q_OBJECT
public:
    using JobId = cv::NetClient::JobId;
    using Done = std::function<void(const MailOutcome &)>;

    explicit PageMailSender(QObject *parent = nullptr);
    ~PageMailSender() override;

    // Builds the message and queues it; done is called once, on the
    // interface thread, with this mail's outcome.
    JobId Send(const PageMailSettings &settings, const MailEnvelope &mail, Done done);
    // Cancels that mail only; one that has ended is not changed.
    void Cancel(JobId id);
    // Mails whose outcome has not been delivered yet.
    int Pending() const { return int(jobs_.size()); }
    bool Busy() const { return !jobs_.empty(); }

private:
    cv::NetClient client_;
    std::map<JobId, Done> jobs_;
};

// The program's one sender.
PageMailSender &MailSender();

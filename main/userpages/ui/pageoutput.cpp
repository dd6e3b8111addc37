// TfPrintPage: the live values of its controller-value cells, printing
// through the print queue and the e-mail of the page.
#include "main/userpages/ui/printpage.h"

#include "main/link/rwstack.h"
#include "main/userpages/pagehost.h"
#include "platform/localefmt.h"
#include "platform/msgservice.h"
#include "platform/usermessages.h"

#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPointer>
#include <QProgressDialog>
#include <QSaveFile>
#include <QTextEdit>
#include <QTimer>

void TfPrintPage::InitOutput()
{
    handle_ = std::make_unique<cv::WindowHandle>(this);
    values_ = std::make_unique<PageValueReader>(Page, handle_->handle());
    values_->PendingValues = &PendingValues;
    values_->Queue = [] { return GetUserPageHost().DataReadStack(); };
    values_->VarTextLeft = [this] { return VarTextLeft(); };
    values_->RegisteredGraph = [](int32_t key) { return GetUserPageHost().RegisteredGraph(key); };
    values_->CellChanged = [this](int, int) { PGrid->update(); };
}

HWND TfPrintPage::Handle() const
{
    return handle_ ? handle_->handle() : 0;
}

LRESULT TfPrintPage::WndProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == UM_DATAREADREPLY)
        return DataReadReply(wParam, lParam);
    return 0;
}

void TfPrintPage::RequestNextValue()
{
    values_->RequestNextValue();
}

LRESULT TfPrintPage::DataReadReply(WPARAM wParam, LPARAM lParam)
{
    return values_->DataReadReply(wParam, lParam);
}

void TfPrintPage::acPrintExecute()
{
    UserPageHost &host = GetUserPageHost();
    if (Memo->isVisible()) {
        SaveNotes();
        NotesFile = NotesPath();
        host.QueuePrint(NotesFile, 3);
        return;
    }
    AskSaveChanges();
    // A page never saved has no file to print.
    if (QFileInfo(PageFile).isFile())
        host.QueuePrint(PageFile, 0);
}

QList<QByteArray> TfPrintPage::BuildMailDocument(bool fileMode, const QString &background)
{
    PageDocumentInput in;
    in.page = &Page;
    in.headerText = Page.headerVisible ? EbKopRegel->text() : NoHeaderMarker();
    const QString notes = Memo->toPlainText();
    if (!notes.isEmpty())
        in.notes = notes.split(QLatin1Char('\n'));
    in.background = background;
    in.fileMode = fileMode;
    in.decimalSeparator = cv::DecimalSeparator();
    const QFontMetrics fm(PGrid->font());
    in.measure = [fm](const QString &t) { return QSize(fm.horizontalAdvance(t), fm.height()); };
    return BuildPageDocument(in);
}

void TfPrintPage::acMailExecute(bool userAsked, std::function<void(const MailOutcome &)> done)
{
    auto finish = [this, done](const MailOutcome &o) {
        if (done)
            done(o);
        Q_EMIT MailFinished(o);
    };
    // Formula cells current.
    Timer1Timer();
    const bool fileMode = Page.mailTo.trimmed().isEmpty() && Page.mailCc.trimmed().isEmpty() &&
                          Page.mailBcc.trimmed().isEmpty();
    // Notes typed and not yet saved go into the mail as they stand.
    SaveNotes();
    LoadNotes();
    UserPageHost &host = GetUserPageHost();
    const PageMailSettings settings = host.MailSettings();
    if (settings.HostServer.trimmed().isEmpty() || settings.SenderAddress.trimmed().isEmpty()) {
        MailOutcome o;
        o.text = QStringLiteral("Host-Server or Sender-Address are not set corectly!");
        cv::ShowMessage(cv::MsgKind::Information, o.text, cv::Btn::Ok, 0, QStringLiteral("Information"));
        finish(o);
        return;
    }
    const TDateTime now = host.ControllerTime();
    QString background = Page.backgroundFile;
    if (!QFileInfo(background).isFile())
        background.clear();
    const QList<QByteArray> lines = BuildMailDocument(fileMode, background);
    if (fileMode) {
        MailOutcome o;
        const QString folder = UserFolder() + QStringLiteral("UserPage/");
        QDir().mkpath(folder);
        QSaveFile f(folder + MailFileName(now));
        if (f.open(QIODevice::WriteOnly) && f.write(JoinDocument(lines)) >= 0 && f.commit()) {
            o.sent = true;
        } else {
            o.text = QStringLiteral("Cannot write %1").arg(f.fileName());
            if (userAsked)
                cv::ShowMessage(cv::MsgKind::Error, o.text, cv::Btn::Ok, 0, QStringLiteral("Error"));
        }
        finish(o);
        return;
    }
    MailEnvelope mail;
    mail.from = settings.SenderAddress.trimmed();
    mail.to = SplitAddresses(Page.mailTo);
    mail.cc = SplitAddresses(Page.mailCc);
    mail.bcc = SplitAddresses(Page.mailBcc);
    mail.subject = MailSubject(now);
    mail.messageId = QLatin1Char('<') + host.ClockCaption() + settings.SenderAddress.trimmed() + QLatin1Char('>');
    mail.html = JoinDocument(lines);
    mail.background = background;

    // Sending runs off the interface thread; the user can cancel it.
    QPointer<QProgressDialog> progress;
    if (userAsked) {
        progress = new QProgressDialog(QStringLiteral("Sending the e-mail to %1 ...").arg(settings.HostServer.trimmed()),
                                       QStringLiteral("&Cancel"), 0, 0, this);
        progress->setWindowTitle(QStringLiteral("eMail"));
        progress->setMinimumDuration(0);
        progress->setAttribute(Qt::WA_DeleteOnClose);
        connect(progress, &QProgressDialog::canceled, this, [] { MailSender().Cancel(); });
        progress->show();
    }
    QPointer<TfPrintPage> self(this);
    MailSender().Send(settings, mail, [self, progress, userAsked, finish](const MailOutcome &o) {
        if (progress)
            progress->close();
        if (!self)
            return;
        if (!o.sent && !o.cancelled && userAsked)
            cv::ShowMessage(cv::MsgKind::Error, o.text, cv::Btn::Ok, 0, QStringLiteral("Error"));
        finish(o);
    });
}

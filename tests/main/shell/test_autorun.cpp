// Corvalin's automatic run ("-C") as its entry point runs it: the real
// session against the controller simulator on 127.0.0.1, three AutoPrint
// pages that e-mail themselves to an SMTP server on 127.0.0.1 that waits
// 3 s before it greets each connection. Every mail arrives, every page
// reports, and the program ends by itself with status 0.
#include "mailingrun.h"
#include "programrun.h"

#include "main/printing/outputreport.h"
#include "main/shell/autoclose.h"
#include "main/shell/mainwindow.h"
#include "main/shell/program.h"
#include "main/userpages/pagehost.h"
#include "main/userpages/ui/printpage.h"
#include "main/userpages/upffile.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/msgservice.h"
#include "tests/common/testutil.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMdiSubWindow>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// The closing dialog's timer (its 60 s gauge) runs on manual time that the
// test moves on quickly, so the run does not sit out a minute of gauge:
// the timer factory is manual only while the dialog is built.
class GaugeOnManualTime : public QObject {
public:
    cv::ManualTimerFactory gauge;
    std::unique_ptr<cv::ScopedTime> scope;
    bool made = false;

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (!made && e->type() == QEvent::ChildAdded && qobject_cast<TfAutoClose *>(o)) {
            made = true;
            scope = std::make_unique<cv::ScopedTime>(&cv::CurrentClock(), &gauge);
        } else if (scope && e->type() == QEvent::Show && qobject_cast<TfAutoClose *>(o)) {
            scope.reset();
        }
        return false;
    }
};

void WritePage(const QString &path, const QString &header, const QString &to)
{
    UserPageModel p;
    p.setColCount(3);
    p.setRowCount(2);
    p.headerText = header;
    for (int c = 1; c <= 2; ++c) {
        p.ensureStatus(c, 1)->Kind = ckText;
        p.status(c, 1)->Alignment = alLeftBit;
        p.setText(c, 1, c == 1 ? QStringLiteral("Flow") : QStringLiteral("Return"));
    }
    p.mailTo = to;
    // Where the page's window stood when it was saved.
    p.windowBounds = QRect(20, 30, 500, 400);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(upf::Encode(p, QPoint(8, 40)));
}

TEST(AutoRun, ThreePagesMailToASlowServerAndTheRunEndsByItself)
{
    const QString profile = cv::DataRoot() + QStringLiteral("ProgramUsers/Night/");
    MailingRun mail;
    ASSERT_NO_FATAL_FAILURE(mail.SetUp(3, profile,
                                       QStringLiteral("[USERPRINT]\r\nAuto-Email=1\r\nHost-Server=127.0.0.1\r\n"
                                                      "Sender-Address=plant@example.test\r\n")));
    const QStringList pages{QStringLiteral("AutoPrintBoiler"), QStringLiteral("AutoPrintMixer"),
                            QStringLiteral("AutoPrintPump")};
    for (const QString &name : pages)
        WritePage(profile + QStringLiteral("UserPage/") + name + QStringLiteral(".upf"), name,
                  name.mid(9).toLower() + QStringLiteral("@example.test"));

    cv::ScriptedMessageService msgs;
    cv::ScopedMessageService scope{&msgs};
    GaugeOnManualTime gauge;
    qApp->installEventFilter(&gauge);

    // What each page reported, as the program logs it.
    static QStringList reports;
    reports.clear();
    static QtMessageHandler previous = nullptr;
    previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &text) {
        if (context.category && qstrcmp(context.category, "cv.autooutput") == 0)
            reports << text;
        if (previous)
            previous(type, context, text);
    });
    QString autoStat, failures;
    int notMinimised = 0, pagesSeen = 0;
    QSet<TfPrintPage *> seen;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, qApp, [&] {
        for (TfPrintPage *p : TfPrintPage::Pages())
            if (!seen.contains(p) && p->parentWidget() && p->parentWidget()->isVisible()) {
                seen.insert(p);
                ++pagesSeen;
                // Minimised, and shown so: no larger than a minimised window.
                QWidget *frame = p->Frame();
                if (!frame->isMinimized() || frame->height() > frame->minimumSizeHint().height())
                    ++notMinimised;
            }
        if (auto *d = qobject_cast<TfAutoClose *>(QApplication::activeModalWidget())) {
            autoStat = d->lbAutoStat->text();
            failures = d->lbFailures->text();
            gauge.gauge.advance(100);
        }
    });
    watch.start(5);

    RunWatchdog watchdog(60000, 2);
    QElapsedTimer clock;
    clock.start();
    const int status = RunCorvalin({QStringLiteral("-#") + profile.chopped(1), QStringLiteral("-C")}, [&](TfMain &) {
        // The page host the program installed, with the test server's port.
        mail.MailHere();
    });
    const qint64 elapsed = clock.elapsed();
    watchdog.stop();
    watch.stop();
    qApp->removeEventFilter(&gauge);
    qInstallMessageHandler(previous);

    EXPECT_FALSE(watchdog.fired) << "the run did not end by itself";
    EXPECT_EQ(status, 0) << failures.toStdString();
    EXPECT_LT(elapsed, 60000 * cvtest::waitScale());
    const QStringList mails = QDir(mail.spool).entryList({QStringLiteral("*.eml")}, QDir::Files);
    EXPECT_EQ(mails.size(), 3) << failures.toStdString();
    EXPECT_EQ(mail.Recipients(), (QStringList{QStringLiteral("boiler@example.test"),
                                              QStringLiteral("mixer@example.test"),
                                              QStringLiteral("pump@example.test")}));
    EXPECT_EQ(autoStat, QStringLiteral("Ready"));
    EXPECT_TRUE(failures.isEmpty()) << failures.toStdString();
    for (const QString &page : pages)
        EXPECT_EQ(reports.filter(page + QStringLiteral(".upf e-mail done")).size(), 1)
            << reports.join(u'\n').toStdString();
    EXPECT_EQ(pagesSeen, 3);
    EXPECT_EQ(notMinimised, 0) << "pages of the automatic run open minimised";
}

} // namespace

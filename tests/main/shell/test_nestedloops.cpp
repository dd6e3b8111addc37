// Boxes that meet: the program's own message boxes (real modal boxes, each
// running its own event loop) over windows that go while they wait. One run
// of Corvalin through its entry point against the controller simulator and
// an SMTP server on 127.0.0.1 that waits before it greets: two saved pages,
// tiled, each mailed by hand; both "... was sent by e-mail to ..." boxes
// stand one over the other (the second opens inside the first one's loop,
// while the progress box that the first one stood over is deleted). They are
// answered top first, then, in a second round, bottom first. The program
// lives on, every mail arrives, and Exit writes the run's graph definition,
// the settings and the desktop.
#include "mailingrun.h"
#include "programrun.h"

#include "main/graphs/graphdeffile.h"
#include "main/settings/sidefiles.h"
#include "main/shell/mainwindow.h"
#include "main/shell/program.h"
#include "main/userpages/ui/printpage.h"
#include "main/userpages/upffile.h"
#include "platform/folders.h"
#include "platform/inifile.h"
#include "platform/msgservice.h"
#include "platform/ui/qtmessageservice.h"
#include "tests/common/testutil.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

void WritePage(const QString &path, const QString &header, const QString &to)
{
    UserPageModel p;
    p.setColCount(3);
    p.setRowCount(2);
    p.headerText = header;
    p.ensureStatus(1, 1)->Kind = ckText;
    p.status(1, 1)->Alignment = alLeftBit;
    p.setText(1, 1, QStringLiteral("Flow"));
    p.mailTo = to;
    p.windowBounds = QRect(20, 30, 400, 300);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(upf::Encode(p, QPoint(8, 40)));
}

// The visible boxes whose text starts so, in the order they were shown.
class Boxes : public QObject {
public:
    QList<QPointer<QMessageBox>> shown;
    QList<QMessageBox *> visible(const QString &start) const
    {
        QList<QMessageBox *> out;
        for (const QPointer<QMessageBox> &b : shown)
            if (b && b->isVisible() && b->text().startsWith(start))
                out << b;
        return out;
    }

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Show)
            if (auto *b = qobject_cast<QMessageBox *>(o))
                shown << b;
        return false;
    }
};

void Click(QMessageBox *box, QMessageBox::StandardButton which)
{
    if (QAbstractButton *b = box ? box->button(which) : nullptr)
        b->click();
}

} // namespace

TEST(NestedLoops, TwoPageMailsByHandWithTheirBoxesAnsweredInBothOrders)
{
    const QString profile = cv::DataRoot() + QStringLiteral("LoopUsers/Office/");
    MailingRun mail;
    ASSERT_NO_FATAL_FAILURE(mail.SetUp(2, profile,
                                       QStringLiteral("[USERPRINT]\r\nHost-Server=127.0.0.1\r\n"
                                                      "Sender-Address=office@example.test\r\n")));
    // Two saved pages, open at the last exit.
    const QStringList pageFiles{profile + QStringLiteral("UserPage/Boiler.upf"),
                                profile + QStringLiteral("UserPage/Mixer.upf")};
    WritePage(pageFiles[0], QStringLiteral("Boiler"), QStringLiteral("boiler@example.test"));
    WritePage(pageFiles[1], QStringLiteral("Mixer"), QStringLiteral("mixer@example.test"));
    {
        QFile desk(profile + QStringLiteral("Desktop.set"));
        ASSERT_TRUE(desk.open(QIODevice::WriteOnly));
        for (const QString &file : pageFiles) {
            TDesktopRecord rec;
            rec.Kind = DesktopUserPage;
            rec.PageFile = file;
            rec.Placement.Right = 400;
            rec.Placement.Bottom = 300;
            desk.write(EncodeDesktopRecord(rec));
        }
    }

    cv::QtMessageService boxes;
    cv::ScopedMessageService scope{&boxes};
    Boxes seen;
    qApp->installEventFilter(&seen);
    bool graphSet = false;
    int roundsDone = 0;
    QStringList notes;
    RunWatchdog watchdog(90000);
    const auto envelopes = [&] { return QDir(mail.spool).entryList({QStringLiteral("*.env")}, QDir::Files).size(); };
    const auto sentBoxes = [&] {
        QList<QMessageBox *> out;
        for (QMessageBox *b : seen.visible({}))
            if (b->text().contains(QStringLiteral(" was sent by e-mail to ")))
                out << b;
        return out;
    };

    // The steps of the run, each taken once its condition holds in whatever
    // loop runs then.
    std::function<void(int)> round;
    std::function<void()> exitProgram;
    const int status = RunCorvalin({QStringLiteral("-#") + profile.chopped(1)}, [&](TfMain &m) {
        mail.MailHere();
        exitProgram = [&m] {
            const auto question = [] {
                auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
                return box && box->text() == QStringLiteral("Exit Corvalin?") ? box : nullptr;
            };
            cvtest::When(
                &m, [question] { return question() != nullptr; },
                [question] { Click(question(), QMessageBox::Yes); });
            m.action(QStringLiteral("Afsluiten1"))->trigger();
        };
        round = [&](int r) {
            const QList<TfPrintPage *> pages = TfPrintPage::Pages();
            // Window > Tile Vertical, then "eMail..." in one page and at once in the other.
            m.action(QStringLiteral("Naastelkaar1"))->trigger();
            for (TfPrintPage *p : pages)
                p->acMail->trigger();
            cvtest::When(
                &m, [&] { return sentBoxes().size() == 2; },
                [&, r] {
                    const QList<QMessageBox *> two = sentBoxes();
                    // Round 0 answers the top box first, round 1 the one under it.
                    QPointer<QMessageBox> first = r == 0 ? two[1] : two[0];
                    QPointer<QMessageBox> second = r == 0 ? two[0] : two[1];
                    Click(first, QMessageBox::Ok);
                    cvtest::When(
                        &m, [second] { return second && second->isVisible(); },
                        [second] { Click(second, QMessageBox::Ok); });
                    cvtest::When(
                        &m, [&, r] { return sentBoxes().isEmpty() && envelopes() >= 2 * (r + 1); },
                        [&, r] {
                            ++roundsDone;
                            if (TfPrintPage::Pages().size() != 2)
                                notes << QStringLiteral("a page went in round %1").arg(r);
                            if (r == 0)
                                round(1);
                            else
                                exitProgram();
                        });
                });
        };
        cvtest::When(
            &m,
            [&m] {
                return m.State.SessionStarted && TfPrintPage::Pages().size() == 2 &&
                       !QApplication::activeModalWidget();
            },
            [&] {
                // Typed in this run: a user name, and the graph settings of a line.
                m.State.Settings.Main.UserName = QStringLiteral("Night shift");
                graphSet = AcceptGraphSettings(&m, 1, 1, 2);
                round(0);
            });
    });
    watchdog.stop();
    qApp->removeEventFilter(&seen);
    ASSERT_FALSE(watchdog.fired) << "the run did not end; rounds done: " << roundsDone;
    EXPECT_EQ(status, 0);
    EXPECT_EQ(roundsDone, 2);
    EXPECT_TRUE(notes.isEmpty()) << notes.join(u'\n').toStdString();
    EXPECT_TRUE(graphSet);

    // Every mail arrived, two to each page's address.
    EXPECT_EQ(mail.Recipients(),
              (QStringList{QStringLiteral("boiler@example.test"), QStringLiteral("boiler@example.test"),
                           QStringLiteral("mixer@example.test"), QStringLiteral("mixer@example.test")}));
    // Exit wrote the run's graph definition, its settings and its desktop.
    std::vector<int32_t> ids;
    for (const TGraphData &g :
         DecodeGraphDefFile(cvtest::readAll(profile + QStringLiteral("Database/Graphics.def")), 0).records)
        ids.push_back(g.Id);
    EXPECT_EQ(ids, (std::vector<int32_t>{1000102}));
    const cv::IniFile ini(profile + QStringLiteral("Corvalin.ini"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("SYSTEM"), QStringLiteral("UserName"), {}), QStringLiteral("Night shift"));
    const QByteArray desk = cvtest::readAll(profile + QStringLiteral("Desktop.set"));
    ASSERT_EQ(desk.size(), 2 * TDesktopRecord::StoredSize);
    QStringList restored;
    for (int i = 0; i < 2; ++i) {
        const TDesktopRecord rec = DecodeDesktopRecord(desk, i * TDesktopRecord::StoredSize);
        EXPECT_EQ(rec.Kind, DesktopUserPage);
        restored << rec.PageFile;
    }
    restored.sort();
    EXPECT_EQ(restored, pageFiles);
}

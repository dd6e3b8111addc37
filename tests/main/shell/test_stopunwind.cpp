// Corvalin stopped from outside while it waits: the whole program in this
// process against the controller simulator on 127.0.0.1, ended by a real
// SIGTERM sent to itself while a wait, a dialog or a save of its own is
// running. The stop ends every wait (which then reports a failure), saves
// the run once, keeps what a half-done start would otherwise wipe and asks
// nobody for anything.
#include "programrun.h"
#include "relayrun.h"

#include "main/devicedesc/afd.h"
#include "main/settings/sidefiles.h"
#include "main/settings/sitesync.h"
#include "main/settings/netsettings.h"
#include "main/settings/settings.h"
#include "main/shell/mainwindow.h"
#include "main/shell/program.h"
#include "main/terminal/terminal.h"
#include "main/userpages/ui/printdialogs.h"
#include "main/userpages/ui/printpage.h"
#include "main/userpages/upffile.h"
#include "platform/folders.h"
#include "platform/inifile.h"
#include "platform/msgservice.h"
#include "platform/ui/qtmessageservice.h"
#include "tests/common/testutil.h"
#include "tests/main/terminal/simwalk.h"
#include "tools/ctrlsim/adfpages.h"
#include "tools/ctrlsim/ctrlsim.h"
#include "tools/ctrlsim/simtransport.h"
#include "tools/relaysim/relaysim.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTcpServer>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace {

void Stop() { ::kill(::getpid(), SIGTERM); }

// One run of the program on a profile, bounded by a watchdog. A file dialog
// that opens meanwhile is counted and left, so a run that waits for a person
// still ends.
struct ProgramRun {
    bool watchdog = false;
    int fileDialogs = 0;

    void operator()(const QString &profile, const std::function<void(TfMain &)> &started)
    {
        RunWatchdog guard(60000);
        QTimer dialogs;
        QObject::connect(&dialogs, &QTimer::timeout, qApp, [this] {
            if (auto *d = qobject_cast<QFileDialog *>(QApplication::activeModalWidget()); d && d->isVisible()) {
                ++fileDialogs;
                d->reject();
            }
        });
        dialogs.start(50);
        RunCorvalin({QStringLiteral("-#") + QDir::cleanPath(profile)}, started);
        guard.stop();
        dialogs.stop();
        watchdog = guard.fired;
    }
    void stop() { Stop(); }
};

// A TCP profile of its own and the simulated controller it talks to.
class StopFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The simulator serves the pages of its departments' descriptions.
        navtest::ServeDescribedLines(ctl, {{1, 0, "BOILER"}, {2, 0, "PUMP"}, {2, 1, "PUMP.B"}, {3, 0, "MIXER"}});
        ctl.setHandler("XB", cv::sim::NoBuffersReply);
        QObject::connect(&ctl, &cv::sim::Controller::requestSeen, &ctl,
                         [this](const QByteArray &r) { seen << r.left(2); });
        ASSERT_TRUE(tcp.listen());
        ASSERT_TRUE(cvtest::CopyDescriptions(cv::DataRoot() + QStringLiteral("Adf/")));
        profile = cv::DataRoot() + QStringLiteral("ProgramUsers/") +
                  QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                  QLatin1Char('/');
        QDir(profile).removeRecursively();
        ASSERT_TRUE(cvtest::WriteTcpProfile(profile, tcp.port()));
        msgs.setDefaultAnswer(cv::Btn::Yes); // "Exit Corvalin?"
        // A stop of an earlier run in this process left its boxes unattended.
        cv::SetUnattended(false);
    }
    QString desktop() const { return profile + QStringLiteral("Desktop.set"); }
    QString pageData() const { return profile + QStringLiteral("Save/corvalin.dat"); }
    QList<TDesktopRecord> records() const
    {
        QList<TDesktopRecord> r;
        ReadDesktopFile(desktop(), r);
        return r;
    }
    // The next start on the profile: look() once its session runs, then Exit.
    void NextStart(const std::function<void()> &look)
    {
        ProgramRun again;
        again(profile, [&](TfMain &m) {
            cvtest::When(
                &m, [&m] { return m.State.SessionStarted; },
                [&] {
                    look();
                    m.action(QStringLiteral("Afsluiten1"))->trigger();
                });
        });
        EXPECT_FALSE(again.watchdog);
    }
    static QStringList terminalsShown()
    {
        QStringList out;
        for (TfTerminal *t : TfTerminal::Terminals())
            if (t->CurAfd() && t->isVisible())
                out << QStringLiteral("%1.%2").arg(t->CurAfd()->DeptNr).arg(t->CurAfd()->SubDeptNr);
        out.sort();
        return out;
    }

    cv::sim::Controller ctl{cv::cv71};
    cv::sim::TcpServer tcp{&ctl};
    QList<QByteArray> seen;
    QString profile;
    cv::ScriptedMessageService msgs;
    cv::ScopedMessageService scope{&msgs};
};

// Terminal windows opened with "Open..." (each a copy of the last one)
// until count show their page, once the session runs; then next().
void OpenTerminals(TfMain &m, int count, std::function<void()> next)
{
    const auto shown = [] {
        int n = 0;
        for (TfTerminal *t : TfTerminal::Terminals())
            n += t->CurPage() && t->Lv2->topLevelItemCount() > 0 ? 1 : 0;
        return n;
    };
    cvtest::When(
        &m, [&m, shown] { return m.State.SessionStarted && m.State.OpenEnabled && shown() >= 1; },
        [&m, count, next, shown] {
            if (shown() >= count) {
                next();
                return;
            }
            const int before = int(TfTerminal::Terminals().size());
            m.action(QStringLiteral("Open1"))->trigger();
            cvtest::When(
                &m, [before, shown] { return shown() > before; },
                [&m, count, next] { OpenTerminals(m, count, next); });
        });
}

} // namespace

// A stop and a close meet: a close asked for while the stop saves (the
// window manager's close, the session's end) is refused, and a stop that
// comes while Exit saves waits for that save. Either way the run is saved
// once, with every window in "Desktop.set", the page data and the settings
// whole, and the next start brings the windows back.
TEST_F(StopFixture, StopAndCloseSaveTheRunOnce)
{
    enum class First { Stop, Exit };
    for (const First first : {First::Stop, First::Exit}) {
        SCOPED_TRACE(first == First::Stop ? "close during the stop's save" : "stop during Exit's save");
        QFile::remove(desktop());
        QFile::remove(pageData());
        ProgramRun run;
        int asked = 0;
        QStringList open;
        struct CloseWatch : QObject {
            std::function<void()> onFirst;
            bool eventFilter(QObject *o, QEvent *e) override
            {
                if (e->type() == QEvent::Close && qobject_cast<QMdiSubWindow *>(o) && onFirst)
                    std::exchange(onFirst, nullptr)();
                return false;
            }
        } watch;
        run(profile, [&](TfMain &m) {
            OpenTerminals(m, 3, [&] {
                open = terminalsShown();
                // The first window the save closes: the other one comes
                // while the save goes on.
                watch.onFirst = [&] {
                    ++asked;
                    if (first == First::Stop)
                        QMetaObject::invokeMethod(&m, [&m] { m.close(); }, Qt::QueuedConnection);
                    else
                        run.stop();
                };
                qApp->installEventFilter(&watch);
                if (first == First::Stop)
                    run.stop();
                else
                    m.action(QStringLiteral("Afsluiten1"))->trigger(); // "Exit Corvalin?": Yes
            });
        });
        qApp->removeEventFilter(&watch);
        ASSERT_FALSE(run.watchdog);
        ASSERT_EQ(open.size(), 3);
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(QFileInfo(desktop()).size(), 3 * 1128) << "every window recorded once";
        EXPECT_EQ(records().size(), 3);
        EXPECT_TRUE(QFileInfo::exists(pageData())) << "the page data of the windows";
        const cv::IniFile ini(profile + QStringLiteral("Corvalin.ini"));
        EXPECT_TRUE(ini.ValueExists(QStringLiteral("USER_SETTINGS"), QStringLiteral("Tracing")));

        QStringList restored;
        NextStart([&] { restored = terminalsShown(); });
        EXPECT_EQ(restored, open);
    }
}

// A stop while the start restores the windows of the last run (the
// controller is slow to answer the restore's request, its walk waits on
// screen): "Desktop.set" and the saved page data stay byte for byte, and
// the next start restores the window.
TEST_F(StopFixture, StopDuringTheRestoreKeepsTheDesktop)
{
    // The last run: two windows, recorded at Exit.
    QStringList open;
    ProgramRun first;
    first(profile, [&](TfMain &m) {
        OpenTerminals(m, 2, [&] {
            open = terminalsShown();
            m.action(QStringLiteral("Afsluiten1"))->trigger();
        });
    });
    ASSERT_FALSE(first.watchdog);
    ASSERT_EQ(records().size(), 2);
    const QByteArray desktopBefore = cvtest::readAll(desktop());
    const bool hadPageData = QFileInfo::exists(pageData());
    const QByteArray pageDataBefore = cvtest::readAll(pageData());

    // This start: the restore's walk asks for a department's status, which
    // the controller leaves unanswered for a while.
    bool restoreWaits = false;
    ctl.setHandler("RS", [&](const QByteArray &) {
        restoreWaits = true;
        return QByteArray(); // no answer: the link waits for its time-out
    });
    ProgramRun run;
    run(profile, [&](TfMain &m) {
        cvtest::When(&m, [&] { return restoreWaits; }, [&] { run.stop(); });
    });
    ASSERT_FALSE(run.watchdog);
    ASSERT_TRUE(restoreWaits);
    EXPECT_EQ(cvtest::readAll(desktop()), desktopBefore);
    EXPECT_EQ(QFileInfo::exists(pageData()), hadPageData);
    EXPECT_EQ(cvtest::readAll(pageData()), pageDataBefore);

    // The controller answers again: the windows come back.
    ctl.setHandler("RS", nullptr);
    QStringList restored;
    NextStart([&] { restored = terminalsShown(); });
    EXPECT_EQ(restored, open);
}

// Once the session runs: UserPage > New with the page settings as they are
// offered, header typed into the new page; then next(page).
static void TypeIntoNewPage(TfMain &m, const QString &header, std::function<void(TfPrintPage *)> next)
{
    cvtest::When(
        &m, [&m] { return m.State.SessionStarted; },
        [&m, header, next] {
            cvtest::When(
                &m, [] { return qobject_cast<TfPrintFormOp *>(QApplication::activeModalWidget()); },
                [] { qobject_cast<TfPrintFormOp *>(QApplication::activeModalWidget())->TntBitBtn1->click(); });
            m.action(QStringLiteral("Openen1"))->trigger();
            cvtest::When(
                &m, [] { return TfPrintPage::Pages().size() == 1; },
                [header, next] {
                    TfPrintPage *page = TfPrintPage::Pages().constFirst();
                    page->EbKopRegel->setText(header);
                    ASSERT_TRUE(page->Modified);
                    next(page);
                });
        });
}

// A new page with typed text when the stop comes: no "Save UserPage as"
// waits for a person; the page is kept as "Untitled1.upf" in the profile's
// page folder, beside (never over) a file of that name that is there
// already, and the next start shows it.
TEST_F(StopFixture, ChangedNewPageIsKeptWithoutADialog)
{
    const QString pages = profile + QStringLiteral("UserPage/");
    ASSERT_TRUE(QDir().mkpath(pages));
    {
        QFile other(pages + QStringLiteral("Untitled1.upf"));
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.write("someone else's page");
    }
    ProgramRun run;
    run(profile, [&](TfMain &m) {
        TypeIntoNewPage(m, QStringLiteral("Typed before the stop"), [&](TfPrintPage *page) {
            ASSERT_EQ(page->PageFile, QStringLiteral("Untitled1.upf"));
            run.stop();
        });
    });
    ASSERT_FALSE(run.watchdog);
    EXPECT_EQ(run.fileDialogs, 0);
    EXPECT_EQ(cvtest::readAll(pages + QStringLiteral("Untitled1.upf")), QByteArray("someone else's page"));
    const QString kept = pages + QStringLiteral("Untitled2.upf");
    ASSERT_TRUE(QFileInfo::exists(kept));
    QString recorded;
    for (const TDesktopRecord &r : records())
        if (r.Kind == DesktopUserPage)
            recorded = r.PageFile;
    EXPECT_EQ(recorded, kept);

    QString header, file;
    NextStart([&] {
        if (!TfPrintPage::Pages().isEmpty()) {
            header = TfPrintPage::Pages().constFirst()->EbKopRegel->text();
            file = TfPrintPage::Pages().constFirst()->PageFile;
        }
    });
    EXPECT_EQ(file, kept);
    EXPECT_EQ(header, QStringLiteral("Typed before the stop"));
}

// A changed new page closed by the user, and the stop comes while the real
// "Save changes in UserPage?" box stands: the stop ends the question, and
// the page is kept in the profile's page folder instead of being thrown
// away as a "No" would.
TEST_F(StopFixture, StopUnderTheSaveQuestionKeepsThePage)
{
    const QString pages = profile + QStringLiteral("UserPage/");
    cv::QtMessageService real;
    cv::ScopedMessageService boxes{&real};
    bool asked = false;
    ProgramRun run;
    run(profile, [&](TfMain &m) {
        TypeIntoNewPage(m, QStringLiteral("Typed before the question"), [&](TfPrintPage *page) {
            cvtest::When(
                &m,
                [] {
                    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
                    return box && box->isVisible() && box->text() == QStringLiteral("Save changes in UserPage?");
                },
                [&] {
                    asked = true;
                    run.stop();
                });
            // The page's own close, as its title bar's button does.
            if (auto *sub = qobject_cast<QMdiSubWindow *>(page->parentWidget()))
                sub->close();
            else
                page->close();
        });
    });
    ASSERT_FALSE(run.watchdog);
    EXPECT_TRUE(asked);
    EXPECT_EQ(run.fileDialogs, 0);
    const QByteArray kept = cvtest::readAll(pages + QStringLiteral("Untitled1.upf"));
    ASSERT_FALSE(kept.isEmpty()) << "the page was not kept";
    QString header;
    for (const upf::Record &r : upf::Decode(kept).records)
        if (const auto *h = std::get_if<upf::HeaderRec>(&r))
            header = h->Text;
    EXPECT_EQ(header, QStringLiteral("Typed before the question"));
}

namespace {

QStringList g_log;
void Collect(QtMsgType, const QMessageLogContext &, const QString &text) { g_log << text; }

} // namespace

// Server-link mode with the department names synchronised over the web
// service: the start's "Open New Window..." walk waits for the site's
// names from a server that takes the connection and never answers. A stop
// then ends the wait: the download reports its failure and writes nothing
// (before, it reported success with an empty file once the program ended
// under it).
TEST_F(StopFixture, DownloadThatWaitsEndsAsAFailure)
{
    const QString tmp = cv::DataRoot() + QStringLiteral("StopDownload/");
    ASSERT_NO_FATAL_FAILURE(UseOwnRuntimeFolder(tmp));

    cvtools::RelaySim relay;
    ASSERT_NO_FATAL_FAILURE(StartRelay(relay, tcp.port()));
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 localPort = probe.serverPort();
    probe.close();
    ASSERT_NO_FATAL_FAILURE(PointServerLinkAt(tmp + QStringLiteral("CVServerLink.Ini"), relay.port(), localPort));

    // The web service takes the connection and says nothing.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    bool downloadWaits = false;
    QObject::connect(&silent, &QTcpServer::newConnection, &silent, [&] { downloadWaits = true; });
    const QString machine = cv::DataRoot() + QStringLiteral("System/Machine.ini");
    ASSERT_TRUE(QDir().mkpath(cv::DataRoot() + QStringLiteral("System")));
    {
        cv::IniFile ini(machine);
        ini.WriteString(NetSettingsKey(), QStringLiteral("WebService"),
                        QStringLiteral("https://127.0.0.1:%1/").arg(silent.serverPort()));
        ASSERT_TRUE(ini.UpdateFile());
    }

    ASSERT_NO_FATAL_FAILURE(
        WriteServerLinkProfile(profile, QStringLiteral("s3cret"), QStringLiteral("SynchronConfig=1\r\n")));

    g_log.clear();
    const QtMessageHandler previous = qInstallMessageHandler(Collect);
    ProgramRun run;
    run(profile, [&](TfMain &m) { cvtest::When(&m, [&] { return downloadWaits; }, [&] { run.stop(); }); });
    qInstallMessageHandler(previous);
    qunsetenv("CVSERVERLINK_INI");
    QFile::remove(machine);

    ASSERT_FALSE(run.watchdog);
    ASSERT_TRUE(downloadWaits);
    const QString site = QStringLiteral("00.A0.B1.C2.D3.E4");
    EXPECT_FALSE(QFileInfo::exists(SiteExchangeFile(profile, site))) << "nothing was downloaded";
    EXPECT_EQ(g_log.filter(QStringLiteral("Error downloading the configuration from server")).size(), 1)
        << g_log.join(QLatin1Char('\n')).toStdString();
    // The stop saved the run all the same.
    const cv::IniFile ini(profile + QStringLiteral("Corvalin.ini"));
    EXPECT_TRUE(ini.ValueExists(QStringLiteral("USER_SETTINGS"), QStringLiteral("Tracing")));
}

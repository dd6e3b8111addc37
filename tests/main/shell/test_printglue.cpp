// Corvalin's printing side in the running main window against the
// controller simulator on 127.0.0.1: the schedule woken by the session's
// controller minutes, and an automatic run ("-C") that outputs its AutoPrint
// pages, shows what failed in the closing dialog, closes by itself and ends
// with a failure status. The user page print job is a stand-in here that
// prints a heading through the print host, or fails like a broken page file.
#include "fakes.h"
#include "modal.h"

#include "main/devicedesc/afd.h"
#include "main/graphs/graphlist.h"
#include "main/controls/cspinedit.h"
#include "main/printing/printer.h"
#include "main/printing/printhost.h"
#include "main/printing/printmanager.h"
#include "main/printing/printroutines.h"
#include "main/printing/printset.h"
#include "main/session/ui/setupform.h"
#include "main/shell/autoclose.h"
#include "main/shell/desktop.h"
#include "main/shell/mainwindow.h"
#include "main/shell/printglue.h"
#include "main/shell/programwindows.h"
#include "main/shell/pagehostglue.h"
#include "main/shell/userpageglue.h"
#include "main/printing/pageprint.h"
#include "main/userpages/upffile.h"
#include "main/userpages/ui/printpage.h"
#include "tools/netfixtures/pyserver.h"
#include "main/shell/sessionbridge.h"
#include "main/link/replychecks.h"
#include "platform/clock.h"
#include "platform/msgservice.h"
#include "platform/ui/modalloops.h"
#include "platform/ui/qtmessageservice.h"
#include "tests/common/testutil.h"
#include "tools/ctrlsim/ctrlsim.h"
#include "tools/ctrlsim/simbuffers.h"
#include "tools/ctrlsim/simtransport.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QRadioButton>
#include <QRegularExpression>
#include <QPrintDialog>
#include <QPrinterInfo>
#include <QPushButton>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Stand-in of the user page job: a page named "...Broken..." closes without
// printing (as a page file error does); any other prints one heading.
class StandInPageJob : public TPrintJobForm {
public:
    StandInPageJob(TfPrintManager *owner, const QString &file, HWND *slot)
        : TPrintJobForm(owner, slot), file_(file)
    {
        setObjectName(QStringLiteral("StandInPageJob"));
    }
    void Prepare() override
    {
        if (file_.contains(QStringLiteral("Stuck")))
            return; // waits for values that never come
        if (file_.contains(QStringLiteral("Broken")))
            QTimer::singleShot(0, this, [this] { Close(); });
        else
            PostReady();
    }
    void PrintJob() override
    {
        cv::TPrinter &p = cv::Printer();
        if (!p.BeginDoc(QFileInfo(file_).fileName()))
            return Close();
        cv::SetDefaultPrinterFont(p.Canvas());
        cv::DrawPageHeading(p.Canvas(), p.PageWidth(), cv::DateTimeText(GetPrintHost().ControllerTime()),
                            cv::HeadingTitle(file_, GetPrintHost().UserName()), cv::PageText(1, 1));
        p.EndDoc();
        Close();
    }
    void AbortJob() override { Close(); }
    void Close() override
    {
        if (closed_)
            return;
        closed_ = true;
        RemoveFromQueue();
        PostNext();
        Release();
    }

private:
    QString file_;
    bool closed_ = false;
};

// The program's hooks, with no desktop to restore.
class Hooks : public TProgramHooks {
public:
    std::function<void()> beforeClosingDialog;
    void RestoreDesktop() override {}
    void StartAutoOutput() override
    {
        TProgramHooks::StartAutoOutput();
        if (beforeClosingDialog)
            beforeClosingDialog();
    }
};

class PrintGlue : public ::testing::Test {
protected:
    QTemporaryDir root;
    cv::ScriptedMessageService msgs;
    cv::ScopedMessageService scope{&msgs};
    cv::sim::Controller ctl{cv::cv71};
    cv::sim::TcpServer tcp{&ctl};
    CallLog log;
    FakeEnv env;
    FakeSettings settings{log};
    Hooks hooks;
    std::unique_ptr<TCorvalinSession> session;
    std::unique_ptr<TShellPrinting> printing;
    std::unique_ptr<TProgramWindows> windows;
    std::unique_ptr<TfMain> w;
    QString userFolder, pdfFolder;
    std::function<void(TMainShared &)> extraSettings;

    void SetUp() override
    {
        FreeAfdList();
        ctl.setHandler("XB", cv::sim::NoBuffersReply);
        ctl.setClock(QDateTime(QDate(2024, 3, 15), QTime(10, 42, 0)));
        ASSERT_TRUE(tcp.listen());
        pdfFolder = root.path() + QStringLiteral("/pdf/");
        userFolder = root.path() + QStringLiteral("/Users/Sim/");
        ASSERT_TRUE(QDir().mkpath(userFolder + QStringLiteral("UserPage")));
        settings.onLoad = [this](TMainShared &s) {
            s.Settings.Main.ComMode = 2;
            s.Settings.Main.SkipStartDelay = true;
            s.Settings.Main.LanguageCode[0] = QStringLiteral("GB");
            s.Settings.Main.UserName = QStringLiteral("Night shift");
            s.Settings.Setup.IPAddress = QStringLiteral("127.0.0.1");
            s.Settings.Setup.IPPort = QString::number(tcp.port());
            s.Settings.Printer.PrintToFile = true;
            s.Settings.PrintSet.AutoPrintEnabled = true;
            if (extraSettings)
                extraSettings(s);
        };
        SetUserPageJobFactory([](TfPrintManager *owner, const QString &file, HWND *slot) {
            return new StandInPageJob(owner, file, slot);
        });
    }
    void page(const char *name)
    {
        QFile f(userFolder + QStringLiteral("UserPage/") + QString::fromLatin1(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // beforeShow: what the program installs between the main window and its show.
    void start(const QStringList &extraArgs, std::function<void(TfMain &)> beforeShow = {})
    {
        session = std::make_unique<TCorvalinSession>();
        session->Host().SetProgramAdfFolder(cvtest::dataPath(QStringLiteral("adf/")));
        printing = std::make_unique<TShellPrinting>(&session->Host());
        TMainServices services;
        services.Session = &session->Host();
        services.Env = &env;
        services.Settings = &settings;
        services.Hooks = &hooks;
        windows = std::make_unique<TProgramWindows>(session.get());
        services.Windows = windows.get();
        w = std::make_unique<TfMain>(QStringList{QStringLiteral("-#") + root.path() + QStringLiteral("/Users/Sim")} +
                                         extraArgs,
                                     services);
        // What the pages need of this run, as the program gives it.
        InstallUserPageSession(*w, session.get());
        printing->Create(*w);
        CreatePrintManager(w.get());
        printing->AttachPrintQueue();
        // Where the printer object puts its files in this test.
        cv::TPrintTarget t;
        t.ToPdf = true;
        t.PdfFolder = pdfFolder;
        cv::Printer().SetTarget(t);
        if (beforeShow)
            beforeShow(*w);
        w->show();
    }
    QStringList pdfs() const { return QDir(pdfFolder).entryList({QStringLiteral("*.pdf")}, QDir::Files); }
    void TearDown() override
    {
        delete fPrintManager;
        if (w && w->isVisible()) {
            w->State.NoDesktopSave = true;
            w->close();
        }
        w.reset();
        // The pages of later tests must not reach this run's session.
        TfPrintPage::Session() = TPageSession{};
        windows.reset();
        printing.reset();
        session.reset();
        SetUserPageJobFactory({});
        cv::SetUnattended(false);
        cv::Printer().SetTarget({});
        GraphList().Free();
        FreeAfdList();
    }
};

} // namespace

// The session's controller minutes reach the print settings form: with a
// slot every minute each new minute prints every AutoPrint page once; the
// queue window names the next slot; the headings carry the user name and
// the controller's clock.
TEST_F(PrintGlue, EachControllerMinuteSlotPrintsTheAutoPrintPages)
{
    page("AutoPrintA.upf");
    page("Notes.upf");
    extraSettings = [](TMainShared &s) {
        s.Settings.PrintSet.AutoPrintEnabled = false;
        s.Settings.Printer.PrintToFile = false;
        s.Settings.PrintManager = {0, 40, 50, 0, 0};
    };
    start({});
    ASSERT_TRUE(cvtest::waitFor([&] { return w->State.SessionStarted || !w->isVisible(); }, 15000));
    ASSERT_TRUE(w->State.SessionStarted);

    // UserPage > Settings...: a slot every minute, pages printed.
    QAction *settingsItem = w->action(QStringLiteral("Instellingen2"));
    ASSERT_TRUE(settingsItem->isEnabled());
    bool shown = false;
    WhenModal<TfPrintSet>([&](TfPrintSet *d) {
        shown = true;
        d->EbAantal->setText(QStringLiteral("1440"));
        d->ChbxAutoPrint->setChecked(true);
        d->TntBitBtn1->click();
    });
    settingsItem->trigger();
    ASSERT_TRUE(shown);
    EXPECT_EQ(w->State.Settings.PrintSet.PrintsPerDay, 1440);
    EXPECT_TRUE(w->State.Settings.PrintSet.AutoPrintEnabled);

    // Print > Settings...: the printer dialog; without an installed printer
    // the choice is a PDF file, which every later job takes.
    shown = false;
    WhenModal<QPrintDialog>([&](QPrintDialog *d) {
        shown = true;
        if (const QString shot = qEnvironmentVariable("CV_PRINTERSETUP_SHOT"); !shot.isEmpty())
            d->grab().save(shot);
        d->accept();
    });
    w->action(QStringLiteral("Printerinstellingen1"))->trigger();
    ASSERT_TRUE(shown);
    if (QPrinterInfo::availablePrinterNames().isEmpty()) {
        EXPECT_TRUE(w->State.Settings.Printer.PrintToFile);
        EXPECT_TRUE(cv::Printer().Target().ToPdf);
    }
    EXPECT_EQ(cv::Printer().Target().PdfFolder, pdfFolder);
    // The queue window is shown at its saved place.
    ASSERT_TRUE(fPrintManager->isVisible());
    EXPECT_EQ(fPrintManager->pos(), QPoint(50, 40));
    ASSERT_TRUE(cvtest::waitFor([&] { return fPrintSet->Schedule().LastTickMinute() == 642; }, 5000));
    for (int i = 1; i <= 3; ++i) {
        ctl.setClock(QDateTime(QDate(2024, 3, 15), QTime(10, 42 + i, 0)));
        ASSERT_TRUE(cvtest::waitFor([&] { return int(pdfs().size()) == i && fPrintManager->JobCount() == 0; }, 5000))
            << "minute " << i << ": " << pdfs().join(u' ').toStdString();
        EXPECT_EQ(fPrintManager->PaTijd->text(), QString::asprintf("10:%2.2d hour", 43 + i));
    }
    cvtest::processEventsFor(700); // more polls within the same minute output nothing
    EXPECT_EQ(pdfs().size(), 3);
    EXPECT_EQ(fPrintManager->PaBestand->text(), QStringLiteral("AutoPrint*.upf"));
    EXPECT_TRUE(fPrintManager->LbOutput->text().contains(pdfFolder));
    // Told once that prints go to PDF files.
    int told = 0;
    for (const auto &m : msgs.shown())
        told += m.text.contains(QStringLiteral("PDF")) ? 1 : 0;
    EXPECT_EQ(told, 1);
    EXPECT_EQ(GetPrintHost().UserName(), QStringLiteral("Night shift"));
    EXPECT_NEAR(GetPrintHost().ControllerTime(),
                cv::fromQDateTime(QDateTime(QDate(2024, 3, 15), QTime(10, 45, 0))), 2.0 / 86400);
    EXPECT_TRUE(fPrintSet->Failures().isEmpty());

    // The window's place goes back into the settings for the save.
    fPrintManager->move(70, 60);
    CapturePrintSettings(w->State);
    EXPECT_EQ(w->State.Settings.PrintManager.Left, 70);
    EXPECT_EQ(w->State.Settings.PrintManager.Top, 60);
    EXPECT_EQ(w->State.Settings.PrintManager.State, 0);
}

// Print > Settings... on a machine without a printer: under "Properties"
// the user picks A5 and landscape, and OK takes them (no box about the file
// line, which names the prints folder). The next print goes to a PDF file in
// that folder, named after its job and the time as before, on A5 landscape.
TEST_F(PrintGlue, PrinterSetupWithoutAPrinterTakesPaperAndOrientation)
{
    if (!QPrinterInfo::availablePrinterNames().isEmpty())
        GTEST_SKIP() << "a printer is installed on this machine";
    ASSERT_TRUE(QDir().mkpath(pdfFolder)); // the prints folder of an earlier print
    start({});
    ASSERT_TRUE(cvtest::waitFor([&] { return w->State.SessionStarted || !w->isVisible(); }, 15000));
    ASSERT_TRUE(w->State.SessionStarted);

    QStringList boxes;
    bool propertiesTaken = false, closedByOk = false;
    WhenModal<QPrintDialog>([&](QPrintDialog *d) {
        if (const QString shot = qEnvironmentVariable("CV_PRINTERSETUP_SHOT"); !shot.isEmpty())
            d->grab().save(shot);
        auto *properties = d->findChild<QPushButton *>(QStringLiteral("properties"));
        ASSERT_NE(properties, nullptr);
        ASSERT_TRUE(properties->isEnabled());
        cvtest::When(
            d,
            [d] {
                QWidget *m = QApplication::activeModalWidget();
                return m && m != d && m->findChild<QComboBox *>(QStringLiteral("pageSizeCombo"));
            },
            [&] {
                QWidget *m = QApplication::activeModalWidget();
                auto *size = m->findChild<QComboBox *>(QStringLiteral("pageSizeCombo"));
                const int a5 = size->findText(QPageSize::name(QPageSize::A5), Qt::MatchStartsWith);
                QStringList offered;
                for (int i = 0; i < size->count(); ++i)
                    offered << size->itemText(i) + QLatin1Char('=') + size->itemData(i).toString();
                ASSERT_GE(a5, 0) << offered.join(u'|').toStdString();
                size->setCurrentIndex(a5);
                m->findChild<QRadioButton *>(QStringLiteral("landscape"))->click();
                for (QDialogButtonBox *box : m->findChildren<QDialogButtonBox *>())
                    if (QPushButton *ok = box->button(QDialogButtonBox::Ok))
                        ok->click();
                propertiesTaken = true;
            });
        properties->click();
        // A box the dialog raises over its OK is noted and closed.
        cvtest::When(
            d, [d] { return qobject_cast<QMessageBox *>(QApplication::activeModalWidget()) != nullptr; },
            [&] {
                auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
                boxes << box->text();
                box->reject();
            });
        for (QDialogButtonBox *box : d->findChildren<QDialogButtonBox *>())
            if (QPushButton *ok = box->button(QDialogButtonBox::Ok))
                ok->click();
        closedByOk = !d->isVisible();
        if (d->isVisible())
            d->reject();
    });
    w->action(QStringLiteral("Printerinstellingen1"))->trigger();
    EXPECT_TRUE(propertiesTaken);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'|').toStdString();
    ASSERT_TRUE(closedByOk);
    const TPrinterSettings &p = w->State.Settings.Printer;
    EXPECT_TRUE(p.PrintToFile);
    EXPECT_EQ(p.dmPaperSize, 11); // A5
    EXPECT_EQ(p.dmOrientation, 2); // landscape
    EXPECT_EQ(cv::Printer().Target().PageSize.id(), QPageSize::A5);
    ASSERT_TRUE(cv::Printer().Target().Orientation.has_value());
    EXPECT_EQ(*cv::Printer().Target().Orientation, QPageLayout::Landscape);
    EXPECT_EQ(cv::Printer().Target().PdfFolder, pdfFolder);

    fPrintManager->AddJob(nullptr, userFolder + QStringLiteral("UserPage/Boiler.upf"), PrintJobUserPage);
    ASSERT_TRUE(cvtest::waitFor([&] { return pdfs().size() == 1 && fPrintManager->JobCount() == 0; }, 5000));
    const QString name = pdfs().first();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Boiler\\.upf \\d{8}-\\d{6}\\.pdf$")).match(name).hasMatch())
        << name.toStdString();
    // The page box of A5 landscape: 595 x 420 points.
    const QByteArray pdf = cvtest::readAll(pdfFolder + name);
    const QRegularExpression box(QStringLiteral("/MediaBox \\[0 0 ([0-9.]+) ([0-9.]+)\\]"));
    const QRegularExpressionMatch m = box.match(QString::fromLatin1(pdf));
    ASSERT_TRUE(m.hasMatch());
    EXPECT_NEAR(m.captured(1).toDouble(), 595.3, 1.0);
    EXPECT_NEAR(m.captured(2).toDouble(), 419.5, 1.0);
}

// Exit with a job still queued: after "Exit Corvalin?" the user is asked
// before the job is aborted; No keeps the program running.
TEST_F(PrintGlue, ExitAsksBeforeAbortingQueuedJobs)
{
    start({});
    ASSERT_TRUE(cvtest::waitFor([&] { return w->State.SessionStarted || !w->isVisible(); }, 15000));
    ASSERT_TRUE(w->State.SessionStarted);
    fPrintManager->AddJob(nullptr, userFolder + QStringLiteral("UserPage/Stuck.upf"), PrintJobUserPage);
    ASSERT_EQ(fPrintManager->JobCount(), 1);
    msgs.clear();
    msgs.queueAnswer(cv::Btn::Yes); // Exit Corvalin?
    msgs.queueAnswer(cv::Btn::No);  // abort the print jobs?
    w->close();
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(fPrintManager->JobCount(), 1);
    ASSERT_EQ(msgs.shown().size(), 2);
    EXPECT_TRUE(msgs.shown()[1].text.contains(QStringLiteral("Print jobs are still running")));
    msgs.queueAnswer(cv::Btn::Yes);
    msgs.queueAnswer(cv::Btn::Yes);
    // While the session ran, headings took the controller's clock (2024).
    EXPECT_LT(GetPrintHost().ControllerTime(), cv::fromQDateTime(QDateTime(QDate(2025, 1, 1), QTime(0, 0))));
    w->close();
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(fPrintManager->JobCount(), 0);
    // No session any more: the computer's clock.
    EXPECT_NEAR(GetPrintHost().ControllerTime(), cv::now(), 1.0 / 24);
}

// "-C": every AutoPrint page is output once at start; one fails. The closing
// dialog says so, the program closes by itself, and the run ends with a
// failure status. Nothing waited on a message box.
TEST_F(PrintGlue, AutomaticRunShowsAFailureAndEndsWithAFailureStatus)
{
    page("AutoPrintGood.upf");
    page("AutoPrintBroken.upf");
    cv::ManualTimerFactory gauge;
    std::unique_ptr<cv::ScopedTime> manual;
    // The closing dialog's 60 seconds run on a manual timer.
    hooks.beforeClosingDialog = [&] { manual = std::make_unique<cv::ScopedTime>(&cv::CurrentClock(), &gauge); };
    QString autoStat, failureText;
    // The dialog runs its own event loop: a plain timer moves its time on.
    QTimer drive;
    QObject::connect(&drive, &QTimer::timeout, &drive, [&] {
        if (auto *d = qobject_cast<TfAutoClose *>(QApplication::activeModalWidget())) {
            autoStat = d->lbAutoStat->text();
            failureText = d->lbFailures->isVisible() ? d->lbFailures->text() : QString();
            // A picture of the dialog on request, to look at it as a user does.
            if (const QString shot = qEnvironmentVariable("CV_AUTOCLOSE_SHOT");
                !shot.isEmpty() && autoStat == QStringLiteral("Failed") && !QFile::exists(shot))
                d->grab().save(shot);
            gauge.advance(100);
        }
    });
    drive.start(2);
    start({QStringLiteral("-C")});
    ASSERT_TRUE(cvtest::waitFor([&] { return !w->isVisible(); }, 20000));
    drive.stop();
    manual.reset();
    EXPECT_TRUE(w->State.AutoCloseDone);
    EXPECT_EQ(autoStat, QStringLiteral("Failed"));
    EXPECT_TRUE(failureText.contains(QStringLiteral("AutoPrintBroken.upf: print failed"))) << failureText.toStdString();
    EXPECT_FALSE(failureText.contains(QStringLiteral("AutoPrintGood")));
    EXPECT_EQ(pdfs().size(), 1);
    EXPECT_EQ(AutoOutputExitStatus(w->State), 1);
    for (const auto &m : msgs.shown())
        ADD_FAILURE() << "a box was shown in an unattended run: " << m.text.toStdString();
}

// "-C" with e-mail on and a mail server of blanks only: e-mail is not set
// up, so the page is not opened for it; the closing dialog names the
// missing setting and the run ends with a failure status.
TEST_F(PrintGlue, AutomaticRunWithABlankMailServerNamesTheMissingSetting)
{
    page("AutoPrintDaily.upf");
    extraSettings = [](TMainShared &s) {
        s.Settings.PrintSet.AutoPrintEnabled = false;
        s.Settings.PrintSet.AutoEmailEnabled = true;
        s.Settings.PrintSet.HostServer = QStringLiteral("   ");
        s.Settings.PrintSet.SenderAddress = QStringLiteral("plant@example.test");
    };
    cv::ManualTimerFactory gauge;
    std::unique_ptr<cv::ScopedTime> manual;
    hooks.beforeClosingDialog = [&] { manual = std::make_unique<cv::ScopedTime>(&cv::CurrentClock(), &gauge); };
    QString failureText;
    int pagesOpened = 0;
    QTimer drive;
    QObject::connect(&drive, &QTimer::timeout, &drive, [&] {
        pagesOpened += int(TfPrintPage::Pages().size());
        if (auto *d = qobject_cast<TfAutoClose *>(QApplication::activeModalWidget())) {
            failureText = d->lbFailures->text();
            gauge.advance(100);
        }
    });
    drive.start(2);
    start({QStringLiteral("-C")});
    ASSERT_TRUE(cvtest::waitFor([&] { return !w->isVisible(); }, 20000));
    drive.stop();
    manual.reset();
    EXPECT_EQ(pagesOpened, 0);
    EXPECT_EQ(failureText, QStringLiteral("AutoPrintDaily.upf: e-mail failed: \"Outgoing mail (SMTP) server\" not set "
                                          "in the print settings"));
    EXPECT_EQ(AutoOutputExitStatus(w->State), 1);
}

namespace {

struct MailCase {
    const char *name;
    QStringList serverArgs; // beyond --root and --mode plain
    bool mailOk;
};

// The program's page host; only the server's port is the test server's own
// (not 25, 587 or 465).
class TestPageHost : public TShellUserPageHost {
public:
    TestPageHost(TCorvalinSession *session, quint16 port) : TShellUserPageHost(session), port_(port) {}
    PageMailSettings MailSettings() override
    {
        PageMailSettings m = TShellUserPageHost::MailSettings();
        m.ServerPort = port_;
        return m;
    }

private:
    quint16 port_;
};

// The real page side: the page print job, the page window that e-mails and
// exports itself, over a local SMTP server.
class AutoRunWithPages : public PrintGlue, public ::testing::WithParamInterface<MailCase> {
protected:
    cvtest::PyServer smtp;
    QString mailRoot;
    std::unique_ptr<TestPageHost> pageHost;

    void SetUp() override
    {
        PrintGlue::SetUp();
        if (!cvtest::PyServer::PythonHas(QStringLiteral("aiosmtpd")))
            GTEST_FAIL() << "python3-aiosmtpd is not installed (scripts/deps.sh test installs it)";
        mailRoot = root.path() + QStringLiteral("/mail");
        ASSERT_TRUE(QDir().mkpath(mailRoot));
        ASSERT_TRUE(smtp.start(cvtest::PyServer::Kind::Smtp,
                               QStringList{QStringLiteral("--root"), mailRoot, QStringLiteral("--mode"),
                                           QStringLiteral("plain")} +
                                   GetParam().serverArgs,
                               60))
            << smtp.error().toStdString();
        SetUserPageJobFactory(MakeUserPageJob);
        extraSettings = [this](TMainShared &s) {
            TPrintSetSettings &p = s.Settings.PrintSet;
            p.AutoEmailEnabled = true;
            p.AutoExportEnabled = true;
            p.HostServer = QStringLiteral("127.0.0.1");
            p.SenderAddress = QStringLiteral("plant@example.test");
        };
        // An AutoPrint page with a header, two texts and a mail address.
        UserPageModel p;
        p.setColCount(3);
        p.setRowCount(2);
        p.headerText = QStringLiteral("Boiler house");
        for (int c = 1; c <= 2; ++c) {
            p.ensureStatus(c, 1)->Kind = ckText;
            p.status(c, 1)->Alignment = alLeftBit;
            p.setText(c, 1, c == 1 ? QStringLiteral("Flow") : QStringLiteral("Return"));
        }
        p.mailTo = QStringLiteral("office@example.test");
        QFile f(userFolder + QStringLiteral("UserPage/AutoPrintDaily.upf"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(upf::Encode(p, QPoint(8, 40)));
    }
    void TearDown() override
    {
        PrintGlue::TearDown();
        SetUserPageHost(nullptr);
        pageHost.reset();
    }
};

} // namespace

// "-C" with print, e-mail and export on: the page goes to a PDF, to the
// SMTP server and to its export file, and the program closes by itself; a
// server that refuses the mail leaves a failure in the closing dialog and a
// failure status.
TEST_P(AutoRunWithPages, OutputsEveryKindAndClosesByItself)
{
    const MailCase &c = GetParam();
    cv::ManualTimerFactory gauge;
    std::unique_ptr<cv::ScopedTime> manual;
    hooks.beforeClosingDialog = [&] { manual = std::make_unique<cv::ScopedTime>(&cv::CurrentClock(), &gauge); };
    QString autoStat, failureText;
    QTimer drive;
    QObject::connect(&drive, &QTimer::timeout, &drive, [&] {
        if (auto *d = qobject_cast<TfAutoClose *>(QApplication::activeModalWidget())) {
            autoStat = d->lbAutoStat->text();
            failureText = d->lbFailures->isVisible() ? d->lbFailures->text() : QString();
            gauge.advance(100);
        }
    });
    drive.start(5);
    start({QStringLiteral("-C")}, [this](TfMain &) {
        pageHost = std::make_unique<TestPageHost>(session.get(), smtp.port());
        SetUserPageHost(pageHost.get());
    });
    ASSERT_TRUE(cvtest::waitFor([&] { return !w->isVisible(); }, 60000));
    drive.stop();
    manual.reset();
    EXPECT_EQ(pdfs().size(), 1);
    EXPECT_TRUE(QFile::exists(userFolder + QStringLiteral("UserPage/AutoPrintDaily.csv")));
    const int mails = int(QDir(mailRoot).entryList({QStringLiteral("*.eml")}, QDir::Files).size());
    if (c.mailOk) {
        EXPECT_EQ(mails, 1);
        EXPECT_EQ(autoStat, QStringLiteral("Ready"));
        EXPECT_TRUE(failureText.isEmpty()) << failureText.toStdString();
        EXPECT_EQ(AutoOutputExitStatus(w->State), 0);
    } else {
        EXPECT_EQ(mails, 0);
        EXPECT_EQ(autoStat, QStringLiteral("Failed"));
        EXPECT_TRUE(failureText.contains(QStringLiteral("AutoPrintDaily.upf: e-mail failed")))
            << failureText.toStdString();
        EXPECT_EQ(AutoOutputExitStatus(w->State), 1);
    }
    EXPECT_TRUE(TfPrintPage::Pages().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Smtp, AutoRunWithPages,
                         ::testing::Values(MailCase{"accepted", {}, true},
                                           // The server wants a login the settings do not give.
                                           MailCase{"refused", {QStringLiteral("--user"), QStringLiteral("plant")},
                                                    false}),
                         [](const auto &info) { return std::string(info.param.name); });

// [PRINTMAN] values a hand-edited or copied profile may hold: a state out
// of range shows the window normally, a place off every screen comes back
// onto the screen.
TEST(PrintQueuePlace, BadSavedValuesStillShowTheWindowOnScreen)
{
    std::unique_ptr<TfPrintManager> queue(CreatePrintManager(nullptr));
    TMainShared s;
    s.Settings.PrintManager = {7, -90000, 90000, 0, 0};
    ApplyPrintSettings(s);
    EXPECT_TRUE(queue->isVisible());
    EXPECT_FALSE(queue->isMinimized());
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(screen.contains(queue->pos())) << queue->x() << "," << queue->y();
}

// A page opened to e-mail or export itself that closes before it reported,
// or that has not finished after the time limit (it is then closed), counts
// as failed: an unattended run never waits for ever nor reports what did
// not happen.
TEST_F(PrintGlue, APageThatNeverReportsCountsAsFailed)
{
    page("AutoPrintA.upf");
    start({});
    ASSERT_TRUE(cvtest::waitFor([&] { return w->State.SessionStarted || !w->isVisible(); }, 15000));
    ASSERT_TRUE(w->State.SessionStarted);
    const QString file = userFolder + QStringLiteral("UserPage/AutoPrintA.upf");

    printing->Output().OpenPage(file, true, false, false);
    ASSERT_EQ(TfPrintPage::Pages().size(), 1);
    EXPECT_TRUE(printing->Output().Busy());
    TfPrintPage::Pages().first()->parentWidget()->close();
    ASSERT_TRUE(cvtest::waitFor([&] { return TfPrintPage::Pages().isEmpty(); }, 3000));
    ASSERT_EQ(fPrintSet->Failures().size(), 1);
    EXPECT_EQ(fPrintSet->Failures()[0].Kind, TPageOutputKind::Email);
    EXPECT_TRUE(fPrintSet->Failures()[0].Reason.contains(QStringLiteral("closed before")));

    cv::ManualTimerFactory limit;
    {
        cv::ScopedTime scoped(&cv::CurrentClock(), &limit);
        printing->Output().OpenPage(file, false, true, true);
    }
    ASSERT_EQ(TfPrintPage::Pages().size(), 1);
    limit.advance(TShellAutoOutput::PageTimeLimitMs);
    ASSERT_TRUE(cvtest::waitFor([&] { return TfPrintPage::Pages().isEmpty(); }, 3000));
    ASSERT_EQ(fPrintSet->Failures().size(), 2);
    EXPECT_EQ(fPrintSet->Failures()[1].Kind, TPageOutputKind::Export);
    EXPECT_TRUE(fPrintSet->Failures()[1].Reason.contains(QStringLiteral("in time")));
    EXPECT_FALSE(printing->Output().Busy());
}

// The page limit of the output runs out while the page's own error box is
// open (a real box, in its own loop, inside the page's load): the page
// closes and counts as failed at once, the box stays until the user answers,
// and the load that opened it, the page and the output's record of it are
// still there when it returns; then the page is gone.
TEST_F(PrintGlue, ThePageLimitRunsOutUnderThePagesOpenBox)
{
    // One stray byte: the page shows "Corrupt Information in UserPage-File".
    const QString file = userFolder + QStringLiteral("UserPage/AutoPrintStray.upf");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("\xEE", 1);
    }
    start({});
    ASSERT_TRUE(cvtest::waitFor([&] { return w->State.SessionStarted || !w->isVisible(); }, 15000));
    ASSERT_TRUE(w->State.SessionStarted);
    cv::QtMessageService real;
    cv::ScopedMessageService boxes(&real);
    cv::InstallWindowDeleteHold();
    cv::ManualTimerFactory limit;
    bool closedUnderBox = false, keptUnderBox = false, boxStayed = false, failedAtOnce = false;
    QPointer<TfPrintPage> page;
    cvtest::When(
        w.get(),
        [] {
            auto *b = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            return b && b->text() == QStringLiteral("Corrupt Information in UserPage-File");
        },
        [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            page = TfPrintPage::Pages().value(0);
            limit.advance(TShellAutoOutput::PageTimeLimitMs);
            cvtest::processEventsFor(100);
            closedUnderBox = page && !page->Frame()->isVisible();
            keptUnderBox = page;
            boxStayed = box->isVisible();
            failedAtOnce = fPrintSet->Failures().size() == 1;
            box->button(QMessageBox::Ok)->click();
        });
    {
        cv::ScopedTime scoped(&cv::CurrentClock(), &limit);
        printing->Output().OpenPage(file, false, true, false);
    }
    EXPECT_TRUE(closedUnderBox);
    EXPECT_TRUE(keptUnderBox) << "a page is not deleted under its own box";
    EXPECT_TRUE(boxStayed);
    EXPECT_TRUE(failedAtOnce);
    ASSERT_TRUE(cvtest::waitFor([&] { return TfPrintPage::Pages().isEmpty() && !page; }, 3000));
    ASSERT_EQ(fPrintSet->Failures().size(), 1);
    EXPECT_EQ(fPrintSet->Failures()[0].Kind, TPageOutputKind::Export);
    EXPECT_TRUE(fPrintSet->Failures()[0].Reason.contains(QStringLiteral("in time")));
    EXPECT_FALSE(printing->Output().Busy());
    EXPECT_EQ(cv::HeldWindowDeletes(), 0);
}

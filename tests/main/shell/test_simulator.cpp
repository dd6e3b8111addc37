// The main window with the real set-up session against the controller
// simulator on 127.0.0.1: the status bar after set-up, and sampling on the
// controller minute.
#include "fakes.h"
#include "realboxes.h"

#include "main/devicedesc/afd.h"
#include "main/devicedesc/lookups.h"
#include "main/graphs/graphlist.h"
#include "main/graphs/regstore.h"
#include "main/graphs/storenotices.h"
#include "main/link/replychecks.h"
#include "main/shell/mainwindow.h"
#include "main/session/passwordcheck.h"
#include "main/session/ui/passworddlg.h"
#include "main/session/ui/setupform.h"
#include "main/shell/sessionbridge.h"
#include "main/shell/pagehostglue.h"
#include "main/shell/userpageglue.h"
#include "main/printing/pageprint.h"
#include "main/printing/printer.h"
#include "main/printing/printmanager.h"
#include "main/userpages/ui/printpage.h"
#include "platform/localefmt.h"
#include "platform/msgservice.h"
#include "platform/ui/qtmessageservice.h"
#include "main/session/databuffer.h"
#include "main/session/sessionbuffers.h"
#include "modal.h"
#include "tests/common/mountns.h"
#include "platform/resstrings.h"
#include "tests/common/testutil.h"
#include "tools/ctrlsim/ctrlsim.h"
#include "tools/ctrlsim/simbuffers.h"
#include "tools/ctrlsim/simtransport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QTextEdit>
#include <QStandardPaths>
#include <QLabel>
#include <QMessageBox>
#include <QLineEdit>
#include <QPushButton>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTimer>
#include <QApplication>
#include <gtest/gtest.h>

namespace {

struct Simulated : ::testing::Test {
    std::function<void(TMainShared &)> moreSettings;
    QTemporaryDir root;
    cv::ScriptedMessageService msgs;
    cv::ScopedMessageService scope{&msgs};
    cv::sim::Controller ctl{cv::cv71};
    cv::sim::TcpServer tcp{&ctl};
    CallLog log;
    FakeEnv env;
    FakeSettings settings{log};
    std::unique_ptr<TCorvalinSession> session;
    std::unique_ptr<TfMain> w;

    void SetUp() override
    {
        FreeAfdList();
        ctl.setHandler("XB", cv::sim::NoBuffersReply);
        ctl.setClock(QDateTime(QDate(2024, 3, 15), QTime(10, 42, 0)));
        ASSERT_TRUE(tcp.listen());
        settings.onLoad = [this](TMainShared &s) {
            s.Settings.Main.ComMode = 2;
            s.Settings.Main.SkipStartDelay = true;
            s.Settings.Main.LanguageCode[0] = QStringLiteral("GB");
            s.Settings.Setup.IPAddress = QStringLiteral("127.0.0.1");
            s.Settings.Setup.IPPort = QString::number(tcp.port());
            if (moreSettings)
                moreSettings(s);
        };
        ASSERT_TRUE(QDir().mkpath(root.path() + QStringLiteral("/Users")));
        session = std::make_unique<TCorvalinSession>();
        session->Host().SetProgramAdfFolder(cvtest::dataPath(QStringLiteral("adf/")));
        TMainServices services;
        services.Session = &session->Host();
        services.Env = &env;
        services.Settings = &settings;
        w = std::make_unique<TfMain>(QStringList{QStringLiteral("-#") + root.path() + QStringLiteral("/Users/Sim")},
                                     services);
        w->show();
        ASSERT_TRUE(cvtest::waitFor([&] { return w->State.SessionStarted || !w->isVisible(); }, 15000));
        ASSERT_TRUE(w->State.SessionStarted)
            << (msgs.shown().isEmpty() ? std::string("no message") : msgs.shown()[0].text.toStdString());
    }
    void TearDown() override
    {
        if (w) {
            w->State.NoDesktopSave = true;
            w->close();
        }
        w.reset();
        session.reset();
        GraphList().Free();
        FreeAfdList();
    }
};

} // namespace

TEST_F(Simulated, MainWindowAfterSetUpShowsTheControllerState)
{
    ASSERT_TRUE(cvtest::waitFor([&] { return !w->TijdBox->text().isEmpty(); }, 5000));
    TDateTime t = 0;
    ASSERT_TRUE(cv::tryEncodeDate(2024, 3, 15, t));
    TDateTime tm = 0;
    ASSERT_TRUE(cv::tryEncodeTime(10, 42, 0, 0, tm));
    EXPECT_EQ(w->TijdBox->text(), cv::DateTimeText(t + tm));
    EXPECT_TRUE(w->AlarmBox->text().isEmpty()); // no alarm
    EXPECT_TRUE(w->TimeoutBox->text().isEmpty());
    EXPECT_EQ(AfdCount(), 4);
    EXPECT_NE(w->State.About.Versie, QStringLiteral("-"));
    EXPECT_TRUE(w->action(QStringLiteral("Ophalenbuffers1"))->isEnabled());
    EXPECT_TRUE(msgs.shown().isEmpty());

    const QPixmap shot = w->grab();
    ASSERT_FALSE(shot.isNull());
    const QString file = root.path() + QStringLiteral("/main.png");
    EXPECT_TRUE(shot.save(file));
    EXPECT_GT(QFileInfo(file).size(), 0);
}

TEST_F(Simulated, OneRowPerControllerMinute)
{
    cv::sim::Controller::Line flow;
    flow.value = 215;
    flow.decimals = 1;
    ctl.setLine(1, 0, 0, 2, flow);
    TGraphNode *node = AddGraphDefinition(1000002);
    ASSERT_NE(node, nullptr);
    node->Data->SamplesPerDay = 1440;
    cv::RegTable table;
    const QString path = w->Sampler().TablePath(1000002);
    ASSERT_TRUE(cv::RegTable::exists(path));
    auto rowCount = [&] {
        cv::RegTable t;
        return t.open(path, cv::RegTable::Mode::ReadOnly) ? t.rowCount() : -1;
    };
    // The first clock of the session wakes only the print schedule.
    ASSERT_TRUE(cvtest::waitFor([&] { return session->Setup().Session().State.LastClock.Minute == 42; }, 5000));
    // Each later controller minute takes one sample.
    for (int i = 1; i <= 3; ++i) {
        flow.value = 215 + i;
        ctl.setLine(1, 0, 0, 2, flow);
        ctl.setClock(QDateTime(QDate(2024, 3, 15), QTime(10, 42 + i, 0)));
        ASSERT_TRUE(cvtest::waitFor([&] { return rowCount() == i; }, 5000)) << "minute " << i << " rows " << rowCount();
    }
    cvtest::processEventsFor(700); // a poll more within the same minute adds nothing
    EXPECT_EQ(rowCount(), 3);
    ASSERT_TRUE(table.open(path, cv::RegTable::Mode::ReadOnly));
    const auto last = table.lastRow();
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->value, double(21.8f));
    EXPECT_EQ(last->at.timeMs, (10 * 60 + 45) * 60000);
}

namespace {
// Sessions whose registration tables are made to refuse writes: the test runs
// again in a mount namespace of its own (tests/common/mountns.h), and only
// there is the session set up. Boxes are the program's real message boxes.
struct SimulatedStore : Simulated {
    struct Boxes : cv::QtMessageService {
        QStringList texts;
        int closed = 0;
        int show(const cv::MessageRequest &request) override
        {
            texts << request.text;
            const int pressed = cv::QtMessageService::show(request);
            ++closed;
            return pressed;
        }
    } boxes;
    std::unique_ptr<cv::ScopedMessageService> real;
    QString folder; // the tables' folder
    bool readOnly = false;
    // A box no step of the test waits for is answered and kept here, so a
    // test that fails ends instead of waiting in the box.
    bool answering = false;
    QStringList strays;
    QTimer strayWatch;

    void SetUp() override
    {
        if (!cvtest::InMountNamespace())
            return;
        Simulated::SetUp();
        if (HasFatalFailure())
            return;
        folder = w->State.Folders.DatabaseFolder;
        real = std::make_unique<cv::ScopedMessageService>(&boxes);
        QObject::connect(&strayWatch, &QTimer::timeout, &strayWatch, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || answering)
                return;
            strays << box->text();
            box->button(QMessageBox::Ok)->click();
        });
        strayWatch.start(50);
    }
    void TearDown() override
    {
        if (!w)
            return;
        strayWatch.stop();
        EXPECT_TRUE(strays.isEmpty()) << strays.join(QStringLiteral("\n---\n")).toStdString();
        if (readOnly)
            cvtest::Unmount(folder);
        real.reset();
        Simulated::TearDown();
    }
    void SetReadOnly(bool on)
    {
        QString why;
        ASSERT_TRUE(on ? cvtest::MountReadOnly(folder, &why) : cvtest::Unmount(folder, &why)) << why.toStdString();
        readOnly = on;
    }
    static int Failures() { return cv::StoreFailureCountsNow().failures; }
    // Answers the next warning box with OK once ready() holds inside its loop;
    // first runs inBox there.
    void AnswerNextBox(std::function<void()> inBox, std::function<bool()> ready, QString &text)
    {
        answering = true;
        WhenModal<QMessageBox>(
            [this, inBox, ready, &text](QMessageBox *box) {
                text = box->text();
                if (inBox)
                    inBox();
                cvtest::When(box, ready, [this, box] {
                    answering = false;
                    box->button(QMessageBox::Ok)->click();
                });
            },
            3000 * cvtest::waitScale());
    }
    int64_t Rows(int32_t id)
    {
        cv::RegTable t;
        return t.open(w->Sampler().TablePath(id), cv::RegTable::Mode::ReadOnly) ? t.rowCount() : -1;
    }
};
} // namespace

// Sampled minutes that cannot be stored (the tables' folder read-only during
// the session) are told in one box for both graphs; the minutes that fail
// after it, also while the box is up, add none, until a minute has been
// stored again.
TEST_F(SimulatedStore, UnstorableMinuteIsToldOnceUntilAMinuteIsStoredAgain)
{
    CVTEST_IN_MOUNT_NAMESPACE();
    const int32_t ids[] = {1000002, 1000003};
    for (int32_t id : ids) {
        cv::sim::Controller::Line l;
        l.value = 215;
        l.decimals = 1;
        ctl.setLine(1, 0, 0, uint8_t(id % 100), l);
        TGraphNode *node = AddGraphDefinition(id);
        ASSERT_NE(node, nullptr);
        node->Data->SamplesPerDay = 1440;
    }
    auto rows = [&](int64_t n) { return Rows(ids[0]) == n && Rows(ids[1]) == n; };
    auto namesBoth = [&](const QString &text) {
        return text.contains(QStringLiteral("01.00-00.02")) && text.contains(QStringLiteral("01.00-00.03"));
    };
    auto minute = [&](int m) { ctl.setClock(QDateTime(QDate(2024, 3, 15), QTime(10, m, 0))); };
    ASSERT_TRUE(cvtest::waitFor([&] { return session->Setup().Session().State.LastClock.Minute == 42; }, 5000));
    minute(43);
    ASSERT_TRUE(cvtest::waitFor([&] { return rows(1); }, 5000));

    SetReadOnly(true);
    const int before = Failures();
    QString text;
    AnswerNextBox([&] { minute(45); }, [&] { return Failures() == before + 4; }, text);
    minute(44);
    ASSERT_TRUE(cvtest::waitFor([&] { return boxes.closed == 1; }, 10000)) << Failures() - before;
    EXPECT_EQ(boxes.texts.size(), 1);
    EXPECT_TRUE(namesBoth(text)) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("read-only"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("01000002.db"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QDir::toNativeSeparators(QDir::cleanPath(folder)))) << text.toStdString();
    EXPECT_EQ(Failures(), before + 4);

    minute(46);
    ASSERT_TRUE(cvtest::waitFor([&] { return Failures() == before + 6 && !w->Sampler().SamplePending(); }, 5000));
    EXPECT_EQ(cv::StoreFailureCountsNow().waiting, 0); // nothing is kept for a box
    EXPECT_EQ(boxes.texts.size(), 1);
    EXPECT_TRUE(rows(1));

    // Writable again: the next minute is stored, and a failure after it is told again.
    SetReadOnly(false);
    minute(47);
    ASSERT_TRUE(cvtest::waitFor([&] { return rows(2); }, 5000));
    SetReadOnly(true);
    AnswerNextBox({}, [] { return true; }, text);
    minute(48);
    ASSERT_TRUE(cvtest::waitFor([&] { return boxes.closed == 2; }, 10000));
    EXPECT_EQ(boxes.texts.size(), 2);
    EXPECT_TRUE(namesBoth(text)) << text.toStdString();
}

// The same for the data-buffer read-out of "Get Data-Buffers": a buffer whose
// records cannot be stored is told once, however often it is fetched, until
// its records have been stored again.
TEST_F(SimulatedStore, UnstorableDataBufferIsToldOnceUntilItIsStoredAgain)
{
    CVTEST_IN_MOUNT_NAMESPACE();
    TGraphNode *node = AddGraphDefinition(1000003);
    ASSERT_NE(node, nullptr);
    node->Data->DataBuffering = 1;
    node->Data->RegistrationDays = 0;
    cv::sim::SimBuffer &buffer = ctl.buffers.add(1000003, 10);
    cv::TDataBuffers &readOut = session->Buffers().Buffers();
    auto fetch = [&] {
        ASSERT_FALSE(readOut.BufferReadBusy());
        w->action(QStringLiteral("Ophalenbuffers1"))->trigger();
    };

    SetReadOnly(true);
    const int before = Failures();
    QString text;
    AnswerNextBox({}, [] { return true; }, text);
    fetch();
    ASSERT_TRUE(cvtest::waitFor([&] { return boxes.closed == 1 && !readOut.BufferReadBusy(); }, 20000));
    EXPECT_TRUE(text.contains(QStringLiteral("01.00-00.03"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("read-only"))) << text.toStdString();
    const int failed = Failures();
    EXPECT_GT(failed, before);

    // Fetched again, still read-only: more failures, no box.
    fetch();
    ASSERT_TRUE(cvtest::waitFor([&] { return Failures() > failed && !readOut.BufferReadBusy(); }, 20000));
    EXPECT_EQ(cv::StoreFailureCountsNow().waiting, 0);
    EXPECT_EQ(boxes.texts.size(), 1);

    SetReadOnly(false);
    fetch();
    ASSERT_TRUE(cvtest::waitFor([&] { return Rows(1000003) == 10 && !readOut.BufferReadBusy(); }, 20000));
    buffer.count = 20;
    node->Data->DataBuffering = 1;
    SetReadOnly(true);
    AnswerNextBox({}, [] { return true; }, text);
    fetch();
    ASSERT_TRUE(cvtest::waitFor([&] { return boxes.closed == 2 && !readOut.BufferReadBusy(); }, 20000));
    EXPECT_EQ(boxes.texts.size(), 2);
    EXPECT_EQ(Rows(1000003), 10);
}

// "Silent Alarm" switched in the running program's menu holds from the next
// alarm reply on: a signalled alarm then blinks red and black instead of
// staying red (with a beep).
TEST_F(Simulated, SilentAlarmSwitchedInTheMenuHoldsForTheNextAlarm)
{
    ASSERT_FALSE(w->State.Settings.Main.SilentAlarm);
    ctl.alarm = {true, 1, 0, '1', '0', 1};
    auto black = [&] { return w->AlarmBox->styleSheet().contains(QStringLiteral("black;")); };
    ASSERT_TRUE(cvtest::waitFor([&] { return !w->AlarmBox->text().isEmpty(); }, 5000));
    // Several alarm replies: never black while the alarm is loud.
    bool sawBlack = false;
    cvtest::waitFor([&] { return (sawBlack = sawBlack || black()); }, 1200);
    ASSERT_FALSE(sawBlack) << w->AlarmBox->styleSheet().toStdString();

    w->action(QStringLiteral("Stilalarm1"))->trigger();
    ASSERT_TRUE(w->State.Settings.Main.SilentAlarm);
    EXPECT_TRUE(cvtest::waitFor(black, 5000)) << w->AlarmBox->styleSheet().toStdString();
}

namespace {
// A controller with a device password; the user types the second password
// that the system settings file keeps (hashed) into the password dialog.
struct SimulatedWithPassword : Simulated {
    QStringList prompts;
    QTimer answer;
    void SetUp() override
    {
        ctl.password = "4711";
        moreSettings = [](TMainShared &s) { s.Settings.Setup.AltPassword = cv::HashAltPassword(QStringLiteral("s3rvice")); };
        QObject::connect(&answer, &QTimer::timeout, &answer, [this] {
            auto *dlg = qobject_cast<TPasswordDlg *>(QApplication::activeModalWidget());
            if (!dlg || !dlg->isVisible())
                return;
            prompts << dlg->Label1->text();
            dlg->Password->setText(QStringLiteral("s3rvice"));
            dlg->TntBitBtn1->click();
        });
        answer.start(20);
        Simulated::SetUp();
    }
};
} // namespace

TEST_F(SimulatedWithPassword, SecondPasswordOfTheSettingsOpensTheSession)
{
    EXPECT_EQ(prompts.size(), 1);
    EXPECT_TRUE(w->State.SessionStarted);
    EXPECT_EQ(session->Host().AltPassword().left(7), QStringLiteral("sha256:"));
}

// A user page against the simulator through the program's own page host:
// its value cells and formula show the controller's values, Print puts the
// page on the print queue and the PDF holds those values.
TEST_F(Simulated, UserPageShowsLiveValuesAndPrintsThem)
{
    cv::sim::Controller::Line flow;
    flow.value = 215;
    flow.decimals = 1;
    ctl.setLine(1, 0, 0, 2, flow);
    cv::sim::Controller::Line ret;
    ret.value = 180;
    ret.decimals = 1;
    ctl.setLine(1, 0, 0, 3, ret);
    // The simulator reports implementation bit 1 (sub-department numbers)
    // while it numbers its departments 1/0, 2/0; a stored page would be
    // adapted to 0/1. This controller, as the page was made for it, has none.
    session->Setup().Session().State.ImplementationNumber = 0;
    TShellUserPageHost host(session.get());
    SetUserPageHost(&host);
    InstallUserPageSession(*w, session.get());
    cv::TPrintTarget target;
    target.ToPdf = true;
    target.PdfFolder = root.path() + QStringLiteral("/pdf/");
    cv::Printer().SetTarget(target);
    TfPrintManager *queue = CreatePrintManager(w.get());
    SetUserPageJobFactory(MakeUserPageJob);

    // The page as a user makes it: a header, two value cells and their sum.
    const QString file = w->State.Folders.UserFolder + QStringLiteral("UserPage/Boiler.upf");
    {
        UserPageModel p;
        p.setColCount(4);
        p.setRowCount(3);
        p.headerText = QStringLiteral("Boiler house");
        for (auto [col, line] : {std::pair{1, 2}, std::pair{2, 3}}) {
            TCellStatus *s = p.ensureStatus(col, 1);
            s->Source = csController;
            s->Kind = ckWaiting;
            s->Alignment = alRightBit;
            s->Department = 1;
            s->Line = uint8_t(line);
            p.setText(col, 1, QStringLiteral("."));
        }
        TCellStatus *f = p.ensureStatus(3, 1);
        f->Source = csFormula;
        f->Kind = ckWaiting;
        f->Formula.Operator = '+';
        f->Formula.Count = 2;
        f->Formula.Refs[0] = {1, 1};
        f->Formula.Refs[1] = {2, 1};
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(upf::Encode(p, QPoint(8, 40)));
    }
    QPointer<TfPrintPage> page = new TfPrintPage;
    // Whatever the outcome, the page and the queue go before the host.
    struct Cleanup {
        QPointer<TfPrintPage> &page;
        TfPrintManager *queue;
        ~Cleanup()
        {
            if (page) {
                page->Modified = false;
                delete page->Frame();
            }
            delete queue;
            SetUserPageJobFactory({});
            SetUserPageHost(nullptr);
        }
    } cleanup{page, queue};
    page->PageFile = file;
    ShowUserPageWindow(*w, page);
    ASSERT_TRUE(page->LoadPage(true, false, false));
    auto shown = [&](int c) { return ValueTextNumber(page->Page.text(c, 1), cv::DecimalSeparator()); };
    const QString sep = cv::DecimalSeparator();
    ASSERT_TRUE(cvtest::waitFor([&] { return shown(3) == QStringLiteral("39") + sep + QStringLiteral("5"); }, 10000))
        << shown(1).toStdString() << " " << shown(3).toStdString();
    EXPECT_EQ(shown(1), QStringLiteral("21") + sep + QStringLiteral("5"));
    // A value that changes at the controller follows.
    flow.value = 230;
    ctl.setLine(1, 0, 0, 2, flow);
    ASSERT_TRUE(cvtest::waitFor([&] { return shown(1) == QStringLiteral("23") + sep + QStringLiteral("0"); }, 10000));
    if (const QByteArray shots = qgetenv("CV_SHOTS"); !shots.isEmpty())
        w->grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/userpage.png"));

    page->acPrint->trigger();
    ASSERT_TRUE(cvtest::waitFor([&] { return cv::Printer().DocumentsEnded() > 0 && queue->JobCount() == 0; }, 15000));
    // Notes: the page switches to them and back; what was typed is kept.
    page->acNotes->trigger();
    page->Memo->setPlainText(QStringLiteral("Burner serviced on 14 March."));
    if (const QByteArray shots = qgetenv("CV_SHOTS"); !shots.isEmpty())
        w->grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/userpage-notes.png"));
    page->acNotes->trigger();
    EXPECT_TRUE(QFileInfo(page->NotesPath()).isFile());
    const QString pdf = cv::Printer().LastOutputFile();
    ASSERT_TRUE(QFileInfo(pdf).isFile()) << pdf.toStdString();
    const bool havePdftotext = !QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty();
    EXPECT_TRUE(havePdftotext) << "pdftotext is not installed (scripts/deps.sh test installs it)";
    if (havePdftotext) {
        QProcess p;
        p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        ASSERT_TRUE(p.waitForFinished(20000));
        const QString text = QString::fromUtf8(p.readAllStandardOutput());
        EXPECT_TRUE(text.contains(QStringLiteral("Boiler house"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("23") + sep + QStringLiteral("0"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("18") + sep + QStringLiteral("0"))) << text.toStdString();
    }
}

// Settings > Password... in the running program: the current password (the
// second one of the settings is accepted), the new one twice, then the
// controller's answer is told in a box: taken (the new password is the
// controller's and the program's from then on) or refused (the old one
// stays valid on both sides).
TEST_F(SimulatedWithPassword, PasswordChangeTellsWhetherTheControllerTookIt)
{
    struct Case {
        const char *name;
        uint8_t refuseCode;
        QString told;
        QByteArray controllerHas;
    };
    const Case cases[] = {
        {"refused", 0x03, cv::LoadStr(50388), "4711"},
        {"taken", 0, cv::LoadStr(50387), "s3rvice"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ctl.pwRefuseCode = c.refuseCode;
        prompts.clear();
        RealBoxes boxes;
        cv::ScopedMessageService real{&boxes};
        w->action(QStringLiteral("Wachtwoord1"))->trigger();
        EXPECT_EQ(prompts, QStringList({QStringLiteral("Current Password?"), QStringLiteral("New Password?"),
                                        QStringLiteral("Confirm New Password")}));
        ASSERT_TRUE(cvtest::waitFor([&] { return !boxes.texts.isEmpty(); }, 10000));
        cvtest::processEventsFor(100); // one answer, one box
        EXPECT_EQ(boxes.texts, QStringList{c.told});
        EXPECT_EQ(ctl.password, c.controllerHas);
        EXPECT_EQ(session->Host().DevicePassword(), QString::fromLatin1(c.controllerHas));
    }
}

// The get-data dialog and a terminal window's navigation on a live session:
// the set-up form's link talks to the controller simulator over loopback TCP
// (cv71) or a pseudo-terminal (cv70); the dialog's requests go through the
// link's set-up slot and come back as its reply messages.
#include "main/devicedesc/loader.h"
#include "main/devicedesc/lookups.h"
#include "main/session/setupsession.h"
#include "main/terminal/getdataform.h"
#include "main/terminal/terminal.h"
#include "main/terminal/terminaltree.h"
#include "platform/msgservice.h"
#include "tests/main/terminal/simwalk.h"
#include "tools/ctrlsim/adfpages.h"
#include "tools/ctrlsim/simbuffers.h"
#include "tools/ctrlsim/simtransport.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest/QTest>
#include <gtest/gtest.h>

using namespace cv;

namespace {

struct Ui : SetupSessionUi {
    int finished = -1;
    void SetupFinished(bool ok) override { finished = ok ? 1 : 0; }
};

class LiveHost : public TerminalHost {
public:
    explicit LiveHost(SetupSession &s) : s_(s) { pageData.SetLevel(-1); }
    void SetInit(CVTxString &r, TTranslateOptions o, HWND w, uint16_t id) override { s_.Link().SetInit(r, o, w, id); }
    TRWStack *DataReadStack() override { return &s_.DataReadStack(); }
    TRWStack *DataWriteStack() override { return &s_.DataWriteStack(); }
    uint8_t ControllerModel() override { return s_.State.ControllerModel; }
    CTree *PageDataTree() override { return &pageData; }
    CTree pageData;

private:
    SetupSession &s_;
};

// A session set up against the simulator with the boiler twice (same
// description), the pump and the mixer; the simulator serves every
// described line.
class LiveSession {
public:
    explicit LiveSession(TProtocol proto) : ctl(proto), tcp(&ctl), pty(&ctl), s(main), host(s)
    {
        ctl.departments = {{1, 0, "BOILER"}, {2, 0, "PUMP"}, {1, 1, "BOILER.2"}, {3, 0, "MIXER"}};
        ctl.setHandler("XB", cv::sim::NoBuffersReply);
        main.UserFolder = tmp.path() + QLatin1Char('/');
        QDir(tmp.path()).mkpath(QStringLiteral("Adf"));
        s.Settings().Main.SkipStartDelay = true;
        s.SetUi(&ui);
        loader = std::make_unique<TDescriptionLoader>(
            DescriptionFolders{main.UserFolder + QStringLiteral("Adf/"), cvtest::dataPath(QStringLiteral("adf/"))},
            TLanguageCodes{QStringLiteral("GB"), QString(), QString()}, s.Messages());
        s.SetDescriptionLoader(loader.get());
        if (proto == cv71) {
            s.Settings().Main.ComMode = 2;
            ok = tcp.listen();
            s.Link().setWsAddress(QStringLiteral("127.0.0.1"));
            s.Link().setWsPort(QString::number(tcp.port()));
        } else {
            s.Settings().Main.ComMode = 0;
            ok = pty.open();
            s.Link().setDevicePath(pty.devicePath());
        }
        if (!ok)
            return;
        s.FormShow();
        ok = cvtest::waitFor([&] { return ui.finished != -1; }, 10000) && ui.finished == 1;
        if (TAfd *head = GetAfdList()) {
            TAfd *a = head;
            do {
                sim::AddDescribedLines(ctl, *a);
                a = a->Next;
            } while (a != head);
        }
        SetTerminalHost(&host);
    }
    ~LiveSession()
    {
        SetTerminalHost(nullptr);
        s.Disconnect();
        FreeAfdList();
    }

    QTemporaryDir tmp;
    ManualTimerFactory time;
    ScopedTime scoped{&time};
    ScriptedMessageService msgs;
    ScopedMessageService msgGuard{&msgs};
    sim::Controller ctl;
    sim::TcpServer tcp;
    sim::PtyPort pty;
    TMainWindowState main;
    SetupSession s;
    Ui ui;
    std::unique_ptr<TDescriptionLoader> loader;
    LiveHost host;
    bool ok = false;
};

class GetDataOverTheLink : public ::testing::TestWithParam<TProtocol> {};

} // namespace

TEST_P(GetDataOverTheLink, AllPagesAndEqualPages)
{
    LiveSession live(GetParam());
    ASSERT_TRUE(live.ok);
    TAfd *boiler = FindAfd(1, 0);
    ASSERT_TRUE(boiler);
    QList<QByteArray> seen;
    QObject::connect(&live.ctl, &sim::Controller::requestSeen, &live.ctl,
                     [&](const QByteArray &r) { seen << r.left(2); });

    TfOphalen dialog;
    for (bool ge : {true, false}) {
        SCOPED_TRACE(ge ? "GE" : "GR page by page");
        live.ctl.geSupported = ge;
        seen.clear();
        CTree deptTree;
        deptTree.SetLevel(-1);
        TPlainDirView view;
        view.Select(view.AddChild(nullptr, QStringLiteral("01.00 - Boiler house"),
                                  deptTree.AddChild(QStringLiteral("01.00 - Boiler house"), {}, {}, {}, 0, {}, -1),
                                  0, 0));
        ASSERT_TRUE(dialog.Run(fmAllPages, boiler, navtest::PageNr(boiler, 20), nullptr, &view));
        EXPECT_EQ(view.ChildCount(view.Top(0)), 7);
        ASSERT_TRUE(dialog.StartPageNode);
        EXPECT_EQ(view.Text(dialog.StartPageNode), QStringLiteral("20 - Clock program"));
        EXPECT_EQ(seen.count("GE"), 1);
        EXPECT_EQ(seen.count("GR"), ge ? 0 : 6); // the fixed status page is not asked
        EXPECT_EQ(dialog.Titel->text(), QStringLiteral("Get All Pages"));
        EXPECT_EQ(dialog.Titel2->text(), QStringLiteral("01.00 - Boiler house"));
    }

    // The next equal page: page 11 of the boiler is inactive, so page 12.
    navtest::SetPage(live.ctl, 1, 0, 11, 0x0000);
    ASSERT_TRUE(dialog.Run(fmNextEqual, boiler, navtest::PageNr(boiler, 10), nullptr, nullptr));
    EXPECT_EQ(dialog.ResultAfd, boiler);
    EXPECT_EQ(dialog.ResultPage->PageNr, 12);
}

TEST(GetDataOverTheLinkCancel, ALateReplyDoesNotEndTheNextRun)
{
    LiveSession live(cv71);
    ASSERT_TRUE(live.ok);
    TAfd *boiler = FindAfd(1, 0);
    TfOphalen dialog;
    QList<QByteArray> seen;
    // The first request's reply comes late; the user cancels meanwhile and
    // starts the walk again at once.
    sim::Fault slow;
    slow.kind = sim::Fault::Delay;
    slow.ms = 300;
    live.ctl.pushFault(slow);
    bool nested = true;
    QObject::connect(&live.ctl, &sim::Controller::requestSeen, &dialog, [&](const QByteArray &r) {
        seen << r.left(5);
        if (seen.size() == 1)
            QTimer::singleShot(0, &dialog, [&] {
                // Another window asking meanwhile is refused; the walk goes on.
                nested = dialog.Run(fmAllPages, FindAfd(2, 0), nullptr, nullptr, nullptr);
                EXPECT_EQ(dialog.FetchMode, fmNextEqual);
                EXPECT_EQ(dialog.ResultAfd, boiler);
                dialog.TntBitBtn1->click();
            });
    });
    EXPECT_FALSE(dialog.Run(fmNextEqual, boiler, navtest::PageNr(boiler, 10), nullptr, nullptr));
    EXPECT_FALSE(nested);
    // Run 2 waits behind the late reply of run 1, which it refuses.
    EXPECT_TRUE(dialog.Run(fmNextEqual, boiler, navtest::PageNr(boiler, 10), nullptr, nullptr));
    EXPECT_EQ(dialog.ResultPage->PageNr, 11);
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0], seen[1]);
}

INSTANTIATE_TEST_SUITE_P(Framings, GetDataOverTheLink, ::testing::Values(cv71, cv70),
                         [](const auto &info) { return info.param == cv71 ? "cv71" : "cv70"; });

TEST(TerminalWindowOverTheLink, TreeCommandsAndReload)
{
    LiveSession live(cv71);
    ASSERT_TRUE(live.ok);
    CTree deptTree;
    deptTree.SetLevel(-1);
    const QStringList depts{QStringLiteral("01.00 - Boiler house"), QStringLiteral("02.00 - Pump station"),
                            QStringLiteral("01.01 - Boiler house")};
    QMdiArea area;
    area.resize(900, 400);
    auto makeWindow = [&] {
        auto *t = new TfTerminal;
        area.addSubWindow(t)->resize(760, 320);
        for (const QString &d : depts) {
            CTree *data = FindNodeByKey(&deptTree, d, QStringLiteral("-1"), false);
            if (!data)
                data = deptTree.AddChild(d, {}, {}, {}, 0, {}, -1);
            if (!FindNodeByKey(&live.host.pageData, d, QStringLiteral("-1"), false))
                live.host.pageData.AddChild(d, {}, {}, {}, 0, {}, -1);
            t->Tree->View.AddChild(nullptr, d, data, 0, 0);
        }
        return t;
    };
    TfTerminal *a = makeWindow();
    area.show();
    auto shown = [](TfTerminal *t) { return t->Page.CurPage ? t->Page.CurPage->PageNr : -1; };
    auto selected = [](TfTerminal *t) { return t->DirView->currentItem() ? t->DirView->currentItem()->text(0) : QString(); };

    // A click on the boiler reads its pages and opens the first one.
    a->DirView->setCurrentItem(a->DirView->topLevelItem(0));
    a->Tree->DirViewClick(true);
    EXPECT_EQ(a->DirView->topLevelItem(0)->childCount(), 7);
    EXPECT_TRUE(a->DirView->topLevelItem(0)->isExpanded());
    EXPECT_EQ(shown(a), 0);
    ASSERT_TRUE(cvtest::waitFor([&] { return a->Caption().contains(QStringLiteral("<Status>")); }, 5000));

    // The menu's keys: next page, next department, previous department.
    a->VolgendePagina1->trigger();
    EXPECT_EQ(selected(a), QStringLiteral("01 - Settings"));
    EXPECT_EQ(shown(a), 1);
    a->VolgendeAfdeling1->trigger();
    EXPECT_EQ(a->Page.CurAfd, FindAfd(2, 0));
    EXPECT_FALSE(a->DirView->topLevelItem(0)->isExpanded()); // one department open at a time
    a->VorigeAfdeling1->trigger();
    EXPECT_EQ(a->Page.CurAfd, FindAfd(1, 0));

    // The next equal page in the other boiler department, from page 12.
    for (int p : {10, 11, 12})
        navtest::SetPage(live.ctl, 1, 0, p, p == 12 ? 0x0001 : 0x0000);
    a->DirView->setCurrentItem(a->DirView->topLevelItem(0)->child(4));
    a->Tree->DirViewClick(true);
    ASSERT_EQ(shown(a), 12);
    a->SpdChainNext->click();
    EXPECT_EQ(a->Page.CurAfd, FindAfd(1, 1));
    EXPECT_EQ(shown(a), 10);
    EXPECT_EQ(a->DirView->currentItem()->parent(), a->DirView->topLevelItem(2));

    // A second window on the same department follows a reload of the first.
    TfTerminal *b = makeWindow();
    b->DirView->setCurrentItem(b->DirView->topLevelItem(2));
    b->Tree->DirViewClick(true);
    ASSERT_EQ(b->Page.CurAfd, FindAfd(1, 1));
    const uint16_t runB = b->Page.RunId;
    navtest::SetPage(live.ctl, 1, 1, 20, 0x0000);
    a->TntSpeedButton1->click();
    EXPECT_EQ(a->DirView->topLevelItem(2)->childCount(), 6);
    EXPECT_EQ(b->DirView->topLevelItem(2)->childCount(), 6);
    EXPECT_NE(b->Page.RunId, runB);
    EXPECT_FALSE(b->Page.Suspended);
    EXPECT_EQ(shown(a), 10);
    ASSERT_TRUE(cvtest::waitFor([&] { return a->Caption().contains(QStringLiteral("PAGE: 10")); }, 5000));
    area.closeAllSubWindows();
    QCoreApplication::sendPostedEvents();
}

// A value written to a line that reloads the others starts a reload of the
// department; the user cancels its walk, which leaves the department without
// pages. The next title update, which a page reply brings, reads them again:
// its walk gets its own replies through the link and ends by itself, and the
// page is read on afterwards.
TEST(TerminalWindowOverTheLink, ATitleUpdateFromAPageReplyReadsTheDepartmentAgain)
{
    LiveSession live(cv71);
    ASSERT_TRUE(live.ok);
    CTree deptTree;
    deptTree.SetLevel(-1);
    const QString boilerText = QStringLiteral("01.00 - Boiler house");
    QMdiArea area;
    area.resize(900, 400);
    auto *t = new TfTerminal;
    area.addSubWindow(t)->resize(760, 320);
    live.host.pageData.AddChild(boilerText, {}, {}, {}, 0, {}, -1);
    t->Tree->View.AddChild(nullptr, boilerText, deptTree.AddChild(boilerText, {}, {}, {}, 0, {}, -1), 0, 0);
    area.show();
    QTreeWidgetItem *boiler = t->DirView->topLevelItem(0);
    auto value = [t](int row) {
        QTreeWidgetItem *it = t->Lv2->topLevelItem(row);
        return it ? it->text(1).trimmed() : QString();
    };

    // The boiler's settings page.
    t->DirView->setCurrentItem(boiler);
    t->Tree->DirViewClick(true);
    ASSERT_EQ(boiler->childCount(), 7);
    t->VolgendePagina1->trigger();
    ASSERT_TRUE(cvtest::waitFor([&] { return value(2) == QStringLiteral("Off"); }, 5000));

    TfOphalen *dialog = GetDataDialog(t->window());
    int walks = 0;
    struct Shown : QObject {
        std::function<void()> onShow;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Show)
                onShow();
            return false;
        }
    } shown;
    shown.onShow = [&] {
        // The user cancels the reload's walk at once.
        if (++walks == 1)
            QMetaObject::invokeMethod(dialog, [dialog] { dialog->TntBitBtn1->click(); }, Qt::QueuedConnection);
    };
    dialog->installEventFilter(&shown);
    // A walk that never ends is cancelled, as the user would, so the test ends.
    bool hung = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, &watchdog, [&] {
        hung = true;
        dialog->TntBitBtn1->click();
    });
    watchdog.start(5000 * cvtest::waitScale());

    // "Operating mode" reloads the other lines: "Auto" is picked and written.
    t->Lv2->setFocus();
    t->Page.Rows.Select(2);
    t->SyncRows();
    QTest::keyClick(t->Lv2, Qt::Key_Return);
    QTest::keyClick(t->Combo->view(), Qt::Key_Down);
    QTest::keyClick(t->Combo->view(), Qt::Key_Return);
    ASSERT_TRUE(cvtest::waitFor([&] { return value(2) == QStringLiteral("Auto"); }, 5000));
    live.time.advance(200);
    ASSERT_EQ(walks, 1);
    ASSERT_EQ(boiler->childCount(), 0);

    ASSERT_TRUE(cvtest::waitFor([&] { return walks == 2 && !dialog->Busy(); }, 10000));
    EXPECT_FALSE(hung) << "the title update's walk had to be cancelled";
    watchdog.stop();
    EXPECT_EQ(boiler->childCount(), 7);
    // The page is read on.
    const QString before = value(0);
    sim::Controller::Line setPoint = live.ctl.lines.value(sim::Controller::lineKey(1, 0, 1, 1));
    setPoint.value += 17;
    live.ctl.setLine(1, 0, 1, 1, setPoint);
    EXPECT_TRUE(cvtest::waitFor([&] { return value(0) != before; }, 5000)) << before.toStdString();
    dialog->removeEventFilter(&shown);
    area.closeAllSubWindows();
    QCoreApplication::sendPostedEvents();
}

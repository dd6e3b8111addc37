// The windows of a run against the controller simulator on 127.0.0.1: the
// open-window dialog lists the departments and the first terminal window
// shows the first department's first page; "Open..." copies the last
// window; the windows open at exit are recorded in "Desktop.set" and come
// back at the next start in their stacking order.
#include "fakes.h"

#include "main/devicedesc/afd.h"
#include "main/devicedesc/lookups.h"
#include "main/graphs/graphlist.h"
#include "main/settings/sidefiles.h"
#include "main/shell/desktop.h"
#include "main/shell/mainwindow.h"
#include "main/shell/programwindows.h"
#include "main/shell/sessionbridge.h"
#include "main/shell/terminalglue.h"
#include "main/shell/userpageglue.h"
#include "main/userpages/ui/printdialogs.h"
#include "main/userpages/ui/printpage.h"
#include "main/terminal/dirviewqt.h"
#include "main/terminal/getdataform.h"
#include "main/terminal/openwindow.h"
#include "main/terminal/terminal.h"
#include "main/terminal/terminaltree.h"
#include "platform/inifile.h"
#include "platform/msgservice.h"
#include "tests/common/testutil.h"
#include "tests/main/terminal/simwalk.h"
#include "tools/ctrlsim/adfpages.h"
#include "tools/ctrlsim/ctrlsim.h"
#include "tools/ctrlsim/simbuffers.h"
#include "tools/ctrlsim/simtransport.h"

#include "main/session/ui/setupform.h"

#include <QDir>
#include <QTimer>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTemporaryDir>
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenuBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QHeaderView>
#include <QPushButton>
#include <QToolButton>
#include <QtTest/QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <optional>

namespace {

// One run of the program: a session, the main window with the program's
// windows and desktop, on the profile "Sim" below root.
struct ProgramRun {
    std::unique_ptr<TCorvalinSession> session;
    std::unique_ptr<TShellTerminalHost> terminalHost;
    std::unique_ptr<TShellOpenWindowHost> openHost;
    std::unique_ptr<TProgramWindows> windows;
    TProgramHooks hooks;
    TUserPageDesktop pageDesktop;
    std::unique_ptr<TfMain> w;

    ~ProgramRun()
    {
        if (w) {
            w->State.NoDesktopSave = true;
            w->close();
        }
        w.reset();
        SetOpenWindowHost(nullptr);
        SetTerminalHost(nullptr);
        windows.reset();
        session.reset();
    }
};

struct Desktop : ::testing::Test {
    QTemporaryDir root;
    cv::ScriptedMessageService msgs;
    cv::ScopedMessageService scope{&msgs};
    cv::sim::Controller ctl{cv::cv71};
    cv::sim::TcpServer tcp{&ctl};
    CallLog log;
    FakeEnv env;
    FakeSettings settings{log};

    void SetUp() override
    {
        // The simulator serves the sample descriptions' pages.
        navtest::ServeDescribedLines(ctl, {{1, 0, "BOILER"}, {2, 0, "PUMP"}, {2, 1, "PUMP.B"}, {3, 0, "MIXER"}});
        ctl.setHandler("XB", cv::sim::NoBuffersReply);
        ASSERT_TRUE(tcp.listen());
        settings.onLoad = [this](TMainShared &s) {
            s.Settings.Main.ComMode = 2;
            s.Settings.Main.SkipStartDelay = true;
            s.Settings.Main.LanguageCode[0] = QStringLiteral("GB");
            s.Settings.Setup.IPAddress = QStringLiteral("127.0.0.1");
            s.Settings.Setup.IPPort = QString::number(tcp.port());
        };
        ASSERT_TRUE(QDir().mkpath(root.path() + QStringLiteral("/Users")));
    }
    void TearDown() override
    {
        GraphList().Free();
        FreeAfdList();
    }

    // mainSize: the main window's size; none leaves the size it opens with.
    void start(ProgramRun &r, std::optional<QSize> mainSize = QSize(1000, 700))
    {
        r.session = std::make_unique<TCorvalinSession>();
        r.session->Host().SetProgramAdfFolder(cvtest::dataPath(QStringLiteral("adf/")));
        r.terminalHost = std::make_unique<TShellTerminalHost>(r.session.get());
        SetTerminalHost(r.terminalHost.get());
        r.openHost = std::make_unique<TShellOpenWindowHost>(r.session.get());
        SetOpenWindowHost(r.openHost.get());
        r.windows = std::make_unique<TProgramWindows>(r.session.get());
        TMainServices services;
        services.Session = &r.session->Host();
        services.Env = &env;
        services.Settings = &settings;
        services.Hooks = &r.hooks;
        r.hooks.UserPages = &r.pageDesktop;
        services.Windows = r.windows.get();
        r.w = std::make_unique<TfMain>(QStringList{QStringLiteral("-#") + root.path() + QStringLiteral("/Users/Sim")},
                                       services);
        InstallUserPageSession(*r.w, r.session.get());
        if (mainSize)
            r.w->resize(*mainSize);
        r.w->show();
        ASSERT_TRUE(cvtest::waitFor([&] { return r.w->State.SessionStarted || !r.w->isVisible(); }, 20000));
        ASSERT_TRUE(r.w->State.SessionStarted)
            << (msgs.shown().isEmpty() ? std::string("no message") : msgs.shown()[0].text.toStdString());
    }
    // Exit as the user does (the question is answered with its default, Yes).
    void exit(ProgramRun &r)
    {
        r.w->close();
        ASSERT_FALSE(r.w->isVisible());
        r.w.reset();
    }
    QString desktopFile() const { return root.path() + QStringLiteral("/Users/Sim/Desktop.set"); }

    static QStringList topItems(TfTerminal *t)
    {
        QStringList r;
        for (int i = 0; i < t->DirView->topLevelItemCount(); ++i)
            r << t->DirView->topLevelItem(i)->text(0);
        return r;
    }
    // The page is shown with values read from the controller.
    static bool pageRead(TfTerminal *t)
    {
        for (int i = 0; i < t->Lv2->topLevelItemCount(); ++i)
            if (!t->Lv2->topLevelItem(i)->text(1).trimmed().isEmpty())
                return true;
        return false;
    }
    static QList<TfTerminal *> windowsInOrder(TfMain &w, QMdiArea::WindowOrder order)
    {
        QList<TfTerminal *> r;
        for (QMdiSubWindow *s : w.MdiArea->subWindowList(order))
            if (auto *t = qobject_cast<TfTerminal *>(s->widget()))
                r << t;
        return r;
    }
};

} // namespace

TEST_F(Desktop, FirstStartOffersOneWindowThroughTheOpenWindowDialog)
{
    ProgramRun r;
    start(r);
    // No "Desktop.set": one terminal window, its departments listed by the
    // dialog, showing the first department's first page.
    ASSERT_EQ(TfTerminal::Terminals().size(), 1);
    TfTerminal *t = TfTerminal::Terminals().first();
    EXPECT_EQ(topItems(t), QStringList({QStringLiteral("01.00 - Boiler house"), QStringLiteral("02.00 - Pump station"),
                                        QStringLiteral("02.01 - Pump station B"), QStringLiteral("03.00 - Mixing valve")}));
    ASSERT_NE(t->CurAfd(), nullptr);
    EXPECT_EQ(t->CurAfd(), GetAfdList());
    EXPECT_EQ(t->CurPage(), GetAfdList()->Pages);
    ASSERT_TRUE(cvtest::waitFor([&] { return pageRead(t); }, 10000));
    EXPECT_TRUE(t->Caption().contains(QStringLiteral("Boiler house")));
    // The main window's department tree and saved page data have the departments.
    int depts = 0;
    for (CTree *c = r.w->State.DeptTree->FirstChild(); c; c = r.w->State.DeptTree->NextChild(c))
        ++depts;
    EXPECT_EQ(depts, 4);
    EXPECT_NE(FindNodeByKey(r.w->State.PageDataTree.get(), QStringLiteral("03.00 - Mixing valve"),
                            QStringLiteral("-1"), false),
              nullptr);

    // "Open..." copies the last window: its tree, department and page.
    ASSERT_TRUE(cvtest::waitFor([&] { return r.w->State.OpenEnabled; }, 2000));
    r.w->Open1Click();
    ASSERT_EQ(TfTerminal::Terminals().size(), 2);
    TfTerminal *copy = TfTerminal::Terminals().last();
    EXPECT_EQ(topItems(copy), topItems(t));
    EXPECT_EQ(copy->CurAfd(), t->CurAfd());
    EXPECT_EQ(copy->CurPage(), t->CurPage());
    ASSERT_TRUE(cvtest::waitFor([&] { return pageRead(copy); }, 10000));
    EXPECT_TRUE(msgs.shown().isEmpty()) << msgs.shown()[0].text.toStdString();
}

TEST_F(Desktop, NameFromTheNamesFileAndCancelLeavesNoWindow)
{
    ProgramRun r;
    start(r);
    // The department names file of the controller names department 2.0.
    const QString names = r.session->Setup().Session().DeviceIniName();
    ASSERT_FALSE(names.isEmpty());
    {
        cv::IniFile ini(names);
        ASSERT_TRUE(ini.WriteString(QStringLiteral("ROOT"), QStringLiteral("t_02.00"), QStringLiteral("Well pump")));
        ASSERT_TRUE(ini.UpdateFile());
    }
    const QList<QMdiSubWindow *> subs = r.w->MdiArea->subWindowList();
    for (QMdiSubWindow *s : subs)
        s->close();
    ASSERT_TRUE(cvtest::waitFor([&] { return TfTerminal::Terminals().isEmpty(); }, 5000));
    ASSERT_TRUE(cvtest::waitFor([&] { return r.w->State.OpenEnabled; }, 2000));
    TfTerminal *t = OpenTerminalWindow(*r.w);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(topItems(t)[1], QStringLiteral("02.00 - Well pump"));

    // Closing the dialog by its close box: no window.
    for (QMdiSubWindow *s : r.w->MdiArea->subWindowList())
        s->close();
    ASSERT_TRUE(cvtest::waitFor([&] { return TfTerminal::Terminals().isEmpty(); }, 5000));
    QTimer::singleShot(0, r.w.get(), [] {
        if (fMyKeuze)
            fMyKeuze->reject();
    });
    EXPECT_EQ(OpenTerminalWindow(*r.w), nullptr);
    ASSERT_TRUE(cvtest::waitFor([&] { return TfTerminal::Terminals().isEmpty(); }, 5000));
}

TEST_F(Desktop, WindowsOpenAtExitComeBackAtTheNextStart)
{
    {
        ProgramRun r;
        start(r);
        ASSERT_EQ(TfTerminal::Terminals().size(), 1);
        TfTerminal *boiler = TfTerminal::Terminals().first();
        ASSERT_TRUE(cvtest::waitFor([&] { return pageRead(boiler); }, 10000));
        // A second window, moved to the mixer's page, maximised and active.
        ASSERT_TRUE(cvtest::waitFor([&] { return r.w->State.OpenEnabled; }, 2000));
        r.w->Open1Click();
        TfTerminal *mixer = TfTerminal::Terminals().last();
        TQtDirView &view = mixer->Tree->View;
        view.Select(view.Top(3));
        mixer->Tree->DirViewClick(true);
        ASSERT_TRUE(cvtest::waitFor([&] { return mixer->CurAfd() && mixer->CurAfd()->DeptNr == 3; }, 10000));
        ASSERT_TRUE(cvtest::waitFor([&] { return pageRead(mixer); }, 10000));
        auto *mixerFrame = qobject_cast<QMdiSubWindow *>(mixer->parentWidget());
        auto *boilerFrame = qobject_cast<QMdiSubWindow *>(boiler->parentWidget());
        boilerFrame->setGeometry(10, 20, 500, 300);
        mixerFrame->setGeometry(40, 50, 520, 320);
        mixerFrame->showMaximized();
        r.w->MdiArea->setActiveSubWindow(mixerFrame);
        exit(r);
    }
    QList<TDesktopRecord> recs;
    ASSERT_EQ(ReadDesktopFile(desktopFile(), recs), SideFileRead::Ok);
    ASSERT_EQ(recs.size(), 2);
    // The active window first, recorded with its normal place.
    EXPECT_EQ(recs[0].Kind, DesktopTerminal);
    EXPECT_EQ(recs[0].DeptNo, 3);
    EXPECT_EQ(recs[0].PageNo, 3);
    EXPECT_TRUE(recs[0].Maximized);
    EXPECT_EQ(recs[0].Placement.Left, 40);
    EXPECT_EQ(recs[0].Placement.Bottom, 50 + 320);
    EXPECT_EQ(recs[1].DeptNo, 1);
    EXPECT_EQ(recs[1].PageNo, 0);
    EXPECT_FALSE(recs[1].Maximized);
    EXPECT_EQ(recs[1].Placement.Right, 10 + 500);
    EXPECT_FALSE(recs[1].ListFont.Name.isEmpty());
    // The page data were saved; the next run loads them.
    EXPECT_TRUE(QFile::exists(root.path() + QStringLiteral("/Users/Sim/Save/corvalin.dat")));
    const auto load = settings.onLoad;
    settings.onLoad = [load](TMainShared &s) {
        load(s);
        s.Settings.Main.LoadSavedData = true;
    };

    {
        ProgramRun r;
        start(r);
        ASSERT_EQ(TfTerminal::Terminals().size(), 2);
        // Restored from the last record to the first: the active window of
        // the last run is on top again.
        const QList<TfTerminal *> created = windowsInOrder(*r.w, QMdiArea::CreationOrder);
        ASSERT_EQ(created.size(), 2);
        TfTerminal *boiler = created[0];
        TfTerminal *mixer = created[1];
        ASSERT_TRUE(cvtest::waitFor([&] { return mixer->CurAfd() && mixer->CurAfd()->DeptNr == 3; }, 10000));
        ASSERT_TRUE(cvtest::waitFor([&] { return boiler->CurAfd() && boiler->CurAfd()->DeptNr == 1; }, 10000));
        EXPECT_EQ(mixer->CurPage()->PageNr, 3);
        EXPECT_EQ(boiler->CurPage()->PageNr, 0);
        EXPECT_EQ(r.w->MdiArea->activeSubWindow(), mixer->parentWidget());
        EXPECT_TRUE(mixer->parentWidget()->isMaximized());
        EXPECT_FALSE(boiler->parentWidget()->isMaximized());
        EXPECT_EQ(boiler->parentWidget()->geometry(), QRect(10, 20, 500, 300));
        ASSERT_TRUE(cvtest::waitFor([&] { return pageRead(mixer) && pageRead(boiler); }, 10000));
        EXPECT_EQ(topItems(boiler), topItems(mixer));
        // The departments' pages come from the saved page data.
        EXPECT_GT(boiler->DirView->topLevelItem(0)->childCount(), 0);
        EXPECT_GT(mixer->DirView->topLevelItem(3)->childCount(), 0);

        // An exit without recording (the end of the Windows session) keeps
        // the file of the run before.
        r.w->State.NoDesktopSave = true;
        exit(r);
    }
    QList<TDesktopRecord> again;
    ASSERT_EQ(ReadDesktopFile(desktopFile(), again), SideFileRead::Ok);
    EXPECT_EQ(again, recs);
}

TEST_F(Desktop, RecordsOfMissingDepartmentsAreSkippedAndAnEmptyFileOpensNothing)
{
    TDesktopRecord gone;
    gone.Kind = DesktopTerminal;
    gone.DeptNo = 9;
    TDesktopRecord page0;
    page0.Kind = DesktopTerminal;
    page0.DeptNo = 2;
    page0.SubDeptNo = 1;
    page0.PageNo = 0;
    TDesktopRecord other;
    other.Kind = 7;
    ASSERT_TRUE(QDir().mkpath(root.path() + QStringLiteral("/Users/Sim")));
    ASSERT_TRUE(WriteDesktopFile(desktopFile(), {gone, page0, other}));
    {
        ProgramRun r;
        start(r);
        ASSERT_EQ(TfTerminal::Terminals().size(), 1);
        TfTerminal *t = TfTerminal::Terminals().first();
        ASSERT_TRUE(cvtest::waitFor([&] { return t->CurAfd() && t->CurAfd()->DeptNr == 2; }, 10000));
        EXPECT_EQ(t->CurAfd()->SubDeptNr, 1);
        r.w->State.NoDesktopSave = true;
        exit(r);
    }
    ASSERT_TRUE(WriteDesktopFile(desktopFile(), {}));
    {
        ProgramRun r;
        start(r);
        EXPECT_TRUE(TfTerminal::Terminals().isEmpty());
        EXPECT_TRUE(r.w->MdiArea->subWindowList().isEmpty());
        // No window open at exit: an empty file.
        exit(r);
    }
    EXPECT_EQ(QFileInfo(desktopFile()).size(), 0);
}

TEST_F(Desktop, LaterWindowsTakeTheDepartmentsOfACancelledFirstWindow)
{
    TDesktopRecord mixer;
    mixer.Kind = DesktopTerminal;
    mixer.DeptNo = 3;
    mixer.PageNo = 3;
    TDesktopRecord boiler;
    boiler.Kind = DesktopTerminal;
    boiler.DeptNo = 1;
    ASSERT_TRUE(QDir().mkpath(root.path() + QStringLiteral("/Users/Sim")));
    // Restored last to first: the boiler's window asks first.
    ASSERT_TRUE(WriteDesktopFile(desktopFile(), {mixer, boiler}));
    // The user closes the dialog once it has listed the departments.
    int dialogs = 0;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, &closer, [&] {
        if (fMyKeuze && fMyKeuze->isVisible() && fMyKeuze->Walk.WalkDone) {
            ++dialogs;
            fMyKeuze->reject();
        }
    });
    closer.start(1);
    ProgramRun r;
    start(r);
    ASSERT_TRUE(cvtest::waitFor([&] { return TfTerminal::Terminals().size() == 1; }, 5000))
        << TfTerminal::Terminals().size() << " windows, " << dialogs << " dialogs";
    EXPECT_EQ(dialogs, 1);
    TfTerminal *t = TfTerminal::Terminals().first();
    ASSERT_TRUE(cvtest::waitFor([&] { return t->CurAfd() && t->CurAfd()->DeptNr == 3; }, 10000));
    EXPECT_EQ(topItems(t).size(), 4);
    ASSERT_TRUE(cvtest::waitFor([&] { return pageRead(t); }, 10000));
}

TEST_F(Desktop, UserPagesMadeWithTheMenuComeBackAtTheNextStart)
{
    QString saved;
    QRect savedPlace;
    {
        ProgramRun r;
        start(r);
        TfTerminal *boiler = TfTerminal::Terminals().first();
        ASSERT_TRUE(cvtest::waitFor([&] { return pageRead(boiler); }, 10000));
        // UserPage > New asks the layout: 3 rows, 2 columns, no header.
        SetPageDialogHook([](QDialog *d) {
            auto *op = qobject_cast<TfPrintFormOp *>(d);
            if (!op)
                return int(QDialog::Rejected);
            op->RowNo->setValue(3);
            op->ColNo->setValue(2);
            op->UseHeader->setChecked(false);
            op->DefCol->setValue(80);
            return int(QDialog::Accepted);
        });
        QAction *newPage = nullptr;
        for (QAction *a : r.w->menuBar()->findChildren<QAction *>(QStringLiteral("Openen1")))
            newPage = a;
        ASSERT_TRUE(newPage);
        newPage->trigger();
        ASSERT_EQ(TfPrintPage::Pages().size(), 1);
        TfPrintPage *page = TfPrintPage::Pages().first();
        EXPECT_EQ(page->PageFile, QStringLiteral("Untitled1.upf"));
        EXPECT_EQ(page->Page.rowCount(), 4);
        EXPECT_EQ(page->Page.colCount(), 3);
        EXPECT_EQ(page->Page.colWidth(2), 80);
        EXPECT_EQ(page->Page.headerText, NoHeaderMarker());
        EXPECT_FALSE(page->PaKopRegel->isVisible());
        EXPECT_FALSE(page->Modified);

        // The terminal's selected line is what a drop brings.
        boiler->Lv2->setCurrentItem(boiler->Lv2->topLevelItem(0));
        ASSERT_TRUE(page->PGridDragOver(boiler->Lv2, 1, 2));
        page->PGridDragDrop(boiler->Lv2, 1, 2);
        ASSERT_TRUE(page->Page.status(1, 2));
        EXPECT_EQ(page->Page.status(1, 2)->Department, 1);
        EXPECT_EQ(page->Page.status(1, 2)->Source, csController);

        // A text through the cell editor, then saved under a name.
        SetPageDialogHook([](QDialog *d) {
            auto *e = qobject_cast<TfPrintEdit *>(d);
            if (!e)
                return int(QDialog::Rejected);
            e->EBTekst->setText(QStringLiteral("Flow"));
            e->BtnOkClick();
            return e->result();
        });
        page->PGrid->SelectCell(1, 1);
        page->PGridDblClick();
        SetPageDialogHook({});
        EXPECT_EQ(page->Page.text(1, 1), QStringLiteral("Flow"));
        saved = root.path() + QStringLiteral("/Users/Sim/UserPage/Flow.upf");
        page->AskFileName = [&](const QString &, const QString &, const QString &) { return saved; };
        ASSERT_TRUE(page->SavePage(false));
        page->Frame()->setGeometry(30, 40, 600, 380);
        savedPlace = page->Frame()->geometry();

        // A second page never saved.
        SetPageDialogHook([](QDialog *) { return int(QDialog::Accepted); });
        newPage->trigger();
        SetPageDialogHook({});
        ASSERT_EQ(TfPrintPage::Pages().size(), 2);
        r.w->MdiArea->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(page->Frame()));
        exit(r);
    }
    QList<TDesktopRecord> recs;
    ASSERT_EQ(ReadDesktopFile(desktopFile(), recs), SideFileRead::Ok);
    QStringList pages;
    for (const TDesktopRecord &rec : recs)
        if (rec.Kind == DesktopUserPage)
            pages << rec.PageFile;
    EXPECT_EQ(pages, (QStringList{saved, QStringLiteral("Untitled2.upf")}));
    {
        ProgramRun r;
        start(r);
        ASSERT_TRUE(cvtest::waitFor([&] { return TfPrintPage::Pages().size() == 2; }, 5000));
        TfPrintPage *flow = nullptr, *fresh = nullptr;
        for (TfPrintPage *p : TfPrintPage::Pages())
            (p->PageFile == saved ? flow : fresh) = p;
        ASSERT_TRUE(flow && fresh);
        EXPECT_EQ(flow->Page.text(1, 1), QStringLiteral("Flow"));
        EXPECT_EQ(flow->Page.colWidth(2), 80);
        EXPECT_EQ(flow->Frame()->geometry(), savedPlace);
        EXPECT_EQ(fresh->PageFile, QStringLiteral("Untitled1.upf")); // the count of this run
        // The page that was active at exit is on top again.
        EXPECT_EQ(r.w->MdiArea->activeSubWindow(), flow->Frame());
        r.w->State.NoDesktopSave = true;
        exit(r);
    }
}

TEST_F(Desktop, MainWindowEndedWithAUserPageStillOpenGoesDownCleanly)
{
    // A stop that ends the loop without closing the windows (out of memory,
    // an automatic run's end) destroys the main window with its pages open.
    ProgramRun r;
    start(r);
    SetPageDialogHook([](QDialog *) { return int(QDialog::Accepted); });
    QAction *newPage = nullptr;
    for (QAction *a : r.w->menuBar()->findChildren<QAction *>(QStringLiteral("Openen1")))
        newPage = a;
    ASSERT_TRUE(newPage);
    newPage->trigger();
    newPage->trigger();
    SetPageDialogHook({});
    ASSERT_EQ(TfPrintPage::Pages().size(), 2);
    r.w->State.NoDesktopSave = true;
    r.w.reset();
    EXPECT_TRUE(TfPrintPage::Pages().isEmpty());
}

// A new window opens at its designed size with the Name, Value and Unit
// columns in view beside the department tree.
TEST_F(Desktop, NewWindowsOpenAtTheDesignSizeWithEveryColumnInView)
{
    ProgramRun r;
    start(r);
    ASSERT_TRUE(cvtest::waitFor([&] { return r.w->State.OpenEnabled; }, 2000));
    r.w->Open1Click();
    ASSERT_EQ(TfTerminal::Terminals().size(), 2);
    for (TfTerminal *t : TfTerminal::Terminals()) {
        auto *sub = qobject_cast<QMdiSubWindow *>(t->parentWidget());
        ASSERT_NE(sub, nullptr);
        EXPECT_EQ(sub->size(), QSize(738, 487));
        ASSERT_TRUE(cvtest::waitFor([&] { return pageRead(t); }, 10000));
        QHeaderView *h = t->Lv2->header();
        for (int column : {1, 2})
            EXPECT_LE(h->sectionViewportPosition(column) + h->sectionSize(column), t->Lv2->viewport()->width())
                << "column " << column;
    }
    r.w->grab().save(cvtest::binaryDir() + QStringLiteral("/terminal_new_windows.png"));
}

// Department > Open... twice and UserPage > New in the main window at the
// size it opens with: every window's frame stands inside the client area's
// visible rectangle. Ctrl+W, the key of "Next Window", then moves to the next
// window each time.
TEST_F(Desktop, OpenedWindowsStayInsideTheAreaAndCtrlWMovesToTheNext)
{
    ProgramRun r;
    start(r, std::nullopt);
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(cvtest::waitFor([&] { return r.w->State.OpenEnabled; }, 2000));
        r.w->action(QStringLiteral("Open1"))->trigger();
    }
    // UserPage > New: the page settings as they are offered.
    cvtest::When(
        r.w.get(), [] { return qobject_cast<TfPrintFormOp *>(QApplication::activeModalWidget()); },
        [] { qobject_cast<TfPrintFormOp *>(QApplication::activeModalWidget())->TntBitBtn1->click(); });
    r.w->action(QStringLiteral("Openen1"))->trigger();
    ASSERT_TRUE(cvtest::waitFor([&] { return TfPrintPage::Pages().size() == 1; }, 5000));
    const QList<QMdiSubWindow *> subs = r.w->MdiArea->subWindowList(QMdiArea::CreationOrder);
    ASSERT_EQ(subs.size(), 4);
    const QRect area = r.w->MdiArea->viewport()->rect();
    for (QMdiSubWindow *sub : subs) {
        EXPECT_TRUE(area.contains(sub->frameGeometry()))
            << sub->widget()->metaObject()->className() << " at " << sub->x() << "," << sub->y() << " "
            << sub->width() << "x" << sub->height() << " in " << area.width() << "x" << area.height();
        if (auto *t = qobject_cast<TfTerminal *>(sub->widget())) {
            ASSERT_TRUE(cvtest::waitFor([&] { return pageRead(t); }, 10000));
        }
    }
    r.w->grab().save(cvtest::binaryDir() + QStringLiteral("/terminal_windows_inside.png"));

    r.w->activateWindow();
    QApplication::setActiveWindow(r.w.get());
    ASSERT_TRUE(cvtest::waitFor([&] { return r.w->isActiveWindow(); }, 2000));
    for (int step = 0; step < 4; ++step) {
        const qsizetype at = subs.indexOf(r.w->MdiArea->activeSubWindow());
        ASSERT_GE(at, 0);
        QWidget *focus = QApplication::focusWidget() ? QApplication::focusWidget() : r.w.get();
        QTest::keyClick(focus, Qt::Key_W, Qt::ControlModifier);
        ASSERT_TRUE(cvtest::waitFor(
            [&] { return r.w->MdiArea->activeSubWindow() == subs[(at + 1) % subs.size()]; }, 2000))
            << "step " << step << " from window " << at;
    }
    EXPECT_EQ(r.w->MdiArea->subWindowList().size(), 4) << "Ctrl+W closed a window";
}

// A reload in one window while another window's reload walks the controller
// waits for that walk and then reads its own pages; its page list is never
// left empty.
TEST_F(Desktop, AReloadDuringAnotherWindowsWalkKeepsItsPages)
{
    ProgramRun r;
    start(r);
    ASSERT_TRUE(cvtest::waitFor([&] { return r.w->State.OpenEnabled; }, 2000));
    r.w->Open1Click();
    ASSERT_EQ(TfTerminal::Terminals().size(), 2);
    TfTerminal *a = TfTerminal::Terminals().first();
    TfTerminal *b = TfTerminal::Terminals().last();
    for (TfTerminal *t : {a, b})
        ASSERT_TRUE(cvtest::waitFor([&] { return pageRead(t); }, 10000));
    // b shows another department: the user clicks it in b's tree.
    QTreeWidgetItem *pump = b->DirView->topLevelItem(1);
    ASSERT_NE(pump, nullptr);
    QTest::mouseClick(b->DirView->viewport(), Qt::LeftButton, {}, b->DirView->visualItemRect(pump).center());
    auto pagesOf = [](TfTerminal *t, int dept) {
        QTreeWidgetItem *item = t->DirView->topLevelItem(dept);
        return item ? item->childCount() : -1;
    };
    ASSERT_TRUE(cvtest::waitFor([&] { return pagesOf(b, 1) > 0 && !GetDataDialog(nullptr)->Busy(); }, 10000));
    const int pages = pagesOf(b, 1), pagesA = pagesOf(a, 0);
    ASSERT_GT(pagesA, 0);

    // While a's walk runs, b's reload comes (as its timers bring it).
    bool duringWalk = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        TfOphalen *walk = GetDataDialog(nullptr);
        if (duringWalk || !walk->isVisible())
            return;
        duringWalk = true;
        b->TntSpeedButton1->click();
    });
    poll.start(1);
    // A walk that never ends is cancelled, as the user would, so the test ends.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, &watchdog, [] { GetDataDialog(nullptr)->TntBitBtn1->click(); });
    watchdog.start(10000 * cvtest::waitScale());
    a->TntSpeedButton1->click();
    poll.stop();
    ASSERT_TRUE(duringWalk);
    ASSERT_TRUE(cvtest::waitFor([&] { return pagesOf(b, 1) == pages && !GetDataDialog(nullptr)->Busy(); }, 10000))
        << pagesOf(b, 1);
    EXPECT_EQ(pagesOf(a, 0), pagesA);
    ASSERT_TRUE(cvtest::waitFor([&] { return pageRead(b); }, 10000));
    EXPECT_TRUE(watchdog.isActive()) << "a walk had to be cancelled";
    watchdog.stop();
    EXPECT_TRUE(msgs.shown().isEmpty()) << msgs.shown()[0].text.toStdString();
}

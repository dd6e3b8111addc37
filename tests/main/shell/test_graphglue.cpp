// The program's graph dialogs and LAN search in a run against the
// controller simulator on 127.0.0.1: a terminal line's graph settings talk
// to the controller through the link's storage-control slot; the menu's
// data-buffer settings are kept; a connection by hardware ID finds the
// controller on the (loopback) network first.
#include "fakes.h"
#include "realboxes.h"

#include "main/controls/fspinedit.h"
#include "main/devicedesc/afd.h"
#include "main/graphs/graphlist.h"
#include "main/graphs/ui/dbsettings.h"
#include "main/graphs/regstore.h"
#include "main/graphs/ui/eiggraph.h"
#include "main/graphs/ui/graphwindow.h"
#include "main/printing/printer.h"
#include "main/printing/printmanager.h"
#include "main/session/lansearch.h"
#include "main/shell/desktop.h"
#include "main/shell/graphglue.h"
#include "main/shell/mainwindow.h"
#include "main/shell/pagehostglue.h"
#include "main/shell/userpageglue.h"
#include "main/shell/programwindows.h"
#include "main/shell/sessionbridge.h"
#include "main/shell/terminalglue.h"
#include "main/terminal/openwindow.h"
#include "main/terminal/termformat.h"
#include "main/terminal/terminal.h"
#include "main/terminal/terminaleditor.h"
#include "main/userpages/ui/printpage.h"
#include "main/session/ui/setupform.h"
#include "platform/msgservice.h"
#include "platform/resstrings.h"
#include "tests/common/mountns.h"
#include "tests/common/testutil.h"
#include "tests/main/terminal/simwalk.h"
#include "tools/ctrlsim/adfpages.h"
#include "tools/ctrlsim/ctrlsim.h"
#include "tools/ctrlsim/simbuffers.h"
#include "tools/ctrlsim/simtransport.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QHostAddress>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

// A network module on 127.0.0.1 that reports the controller's ID.
class IdentityModule : public QObject {
public:
    QTcpServer server;
    QByteArray id;
    explicit IdentityModule(const QByteArray &controllerId) : id(controllerId)
    {
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = server.nextPendingConnection()) {
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
                connect(s, &QTcpSocket::readyRead, this, [s, this] {
                    const QByteArray q = s->readAll();
                    QByteArray b(30, '\0');
                    b[1] = 1;
                    if (q == QByteArray::fromHex("000100F6")) {
                        b[3] = char(0xF7);
                        b.replace(8, 2, "H2");
                        b.replace(14, 6, id);
                    } else {
                        b[3] = char(0xF5);
                        b.replace(16, 5, QByteArray("V1.0\0", 5));
                    }
                    s->write(b);
                });
            }
        });
    }
};

// Only 127.0.0.1 is probed, on the module's port.
class OneHostEnv : public cv::TLanSearchEnvironment {
public:
    quint16 port = 0;
    QStringList LocalAddresses() const override { return {QStringLiteral("127.0.0.20")}; }
    quint16 IdentityPort() const override { return port; }
    quint16 TextPort() const override { return port; }
    int FirstHost() const override { return 1; }
    int LastHost() const override { return 1; }
};

struct GlueRun {
    std::unique_ptr<TCorvalinSession> session;
    std::unique_ptr<TShellTerminalHost> terminalHost;
    std::unique_ptr<TShellOpenWindowHost> openHost;
    std::unique_ptr<TShellGraphDialogHost> graphHost;
    std::unique_ptr<TProgramWindows> windows;
    TProgramHooks hooks;
    std::unique_ptr<TfMain> w;

    ~GlueRun()
    {
        if (w) {
            w->State.NoDesktopSave = true;
            w->close();
        }
        w.reset();
        SetGraphDialogHost(nullptr);
        SetOpenWindowHost(nullptr);
        SetTerminalHost(nullptr);
        windows.reset();
        session.reset();
    }
};

struct GraphGlue : ::testing::Test {
    QTemporaryDir root;
    cv::ScriptedMessageService msgs;
    cv::ScopedMessageService scope{&msgs};
    cv::sim::Controller ctl{cv::cv71};
    cv::sim::TcpServer tcp{&ctl};
    CallLog log;
    FakeEnv env;
    FakeSettings settings{log};
    OneHostEnv lan;
    std::function<void(TMainShared &)> extraSettings;

    void SetUp() override
    {
        navtest::ServeDescribedLines(ctl, {{1, 0, "BOILER"}, {2, 0, "PUMP"}, {2, 1, "PUMP.B"}, {3, 0, "MIXER"}});
        ctl.setHandler("XB", cv::sim::NoBuffersReply);
        ASSERT_TRUE(tcp.listen());
        settings.onLoad = [this](TMainShared &s) {
            s.Settings.Main.ComMode = 2;
            s.Settings.Main.SkipStartDelay = true;
            s.Settings.Main.PCNumber = 7;
            s.Settings.Main.LanguageCode[0] = QStringLiteral("GB");
            s.Settings.Setup.IPAddress = QStringLiteral("127.0.0.1");
            s.Settings.Setup.IPPort = QString::number(tcp.port());
            if (extraSettings)
                extraSettings(s);
        };
        ASSERT_TRUE(QDir().mkpath(root.path() + QStringLiteral("/Users")));
    }
    void TearDown() override
    {
        GraphList().Free();
        FreeAfdList();
    }

    void start(GlueRun &r)
    {
        r.session = std::make_unique<TCorvalinSession>(&lan);
        r.session->Host().SetProgramAdfFolder(cvtest::dataPath(QStringLiteral("adf/")));
        r.terminalHost = std::make_unique<TShellTerminalHost>(r.session.get());
        SetTerminalHost(r.terminalHost.get());
        r.openHost = std::make_unique<TShellOpenWindowHost>(r.session.get());
        SetOpenWindowHost(r.openHost.get());
        r.graphHost = std::make_unique<TShellGraphDialogHost>(r.session.get());
        SetGraphDialogHost(r.graphHost.get());
        r.windows = std::make_unique<TProgramWindows>(r.session.get());
        TMainServices services;
        services.Session = &r.session->Host();
        services.Env = &env;
        services.Settings = &settings;
        services.Hooks = &r.hooks;
        services.Windows = r.windows.get();
        r.w = std::make_unique<TfMain>(QStringList{QStringLiteral("-#") + root.path() + QStringLiteral("/Users/Sim")},
                                       services);
        r.w->show();
        ASSERT_TRUE(cvtest::waitFor([&] { return r.w->State.SessionStarted || !r.w->isVisible(); }, 20000));
        ASSERT_TRUE(r.w->State.SessionStarted)
            << (msgs.shown().isEmpty() ? std::string("no message") : msgs.shown()[0].text.toStdString());
    }
};

// Runs fn on the first modal dialog of type T once it is up.
template <typename T> void WhenModal(QObject *context, std::function<void(T *)> fn)
{
    auto *poll = new QTimer(context);
    QObject::connect(poll, &QTimer::timeout, context, [poll, fn] {
        auto *d = qobject_cast<T *>(QApplication::activeModalWidget());
        if (!d || !d->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        fn(d);
    });
    poll->start(2);
}

// The Lv1 rows of the terminal's page that show a live line, once the page
// has been read.
std::vector<int> LiveRows(TfTerminal *t)
{
    std::vector<int> rows;
    cvtest::waitFor(
        [&] {
            rows.clear();
            for (int i = 0; i < t->Page.Rows.RowKeys.size(); ++i)
                if (t->Page.Rows.RowKeys[i].size() > 3 && t->Page.LineOfRow(i))
                    rows.push_back(i);
            return rows.size() >= 2;
        },
        10000);
    return rows;
}

int32_t LineKeyOfRow(TfTerminal *t, int row)
{
    return t->CurAfd()->DeptNr * 1000000 + t->CurAfd()->SubDeptNr * 10000 + t->CurPage()->PageNr * 100 +
           t->Page.LineOfRow(row)->Item->Code;
}

// Selects the Lv2 row that shows the Lv1 row; its index in Lv2.
int SelectListRow(TfTerminal *t, int lv1Row)
{
    for (size_t i = 0; i < t->Page.Rows.Lv2.size(); ++i)
        if (t->Page.Rows.Lv2[i].Info.ListRow == lv1Row) {
            t->Page.Rows.Select(int(i));
            t->SyncRows();
            return int(i);
        }
    return -1;
}

void SendKey(QWidget *w, int key, Qt::KeyboardModifiers mods)
{
    QKeyEvent press(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods);
    QApplication::sendEvent(w, &release);
}

// A left click on the picture of the Lv2 row.
void ClickIcon(TfTerminal *t, int lv2Row)
{
    QTreeWidget *lv2 = t->Lv2;
    const QRect r = lv2->visualItemRect(lv2->topLevelItem(lv2Row));
    const QPointF at(r.left() + 8, r.center().y());
    QMouseEvent press(QEvent::MouseButtonPress, at, lv2->viewport()->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(lv2->viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, lv2->viewport()->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(lv2->viewport(), &release);
}

} // namespace

TEST_F(GraphGlue, TerminalLineGetsItsGraphThroughTheController)
{
    QList<QByteArray> requests;
    ctl.setHandler("BR", [&](const QByteArray &req) {
        requests << req;
        QByteArray r("br2");
        r += QByteArray(4, '\0');
        r += QByteArray::fromHex("005A0030"); // from 1:30, 48 a day
        r += QByteArray(6, '\0');
        return r;
    });
    ctl.setHandler("BW", [&](const QByteArray &req) {
        requests << req;
        return QByteArray("bw0");
    });
    GlueRun r;
    start(r);
    ASSERT_EQ(TfTerminal::Terminals().size(), 1);
    TfTerminal *t = TfTerminal::Terminals().first();
    ASSERT_TRUE(cvtest::waitFor([&] { return !t->Page.Rows.RowKeys.isEmpty() && t->Page.LineList(); }, 10000));
    ASSERT_TRUE(cvtest::waitFor(
        [&] {
            for (const QString &k : t->Page.Rows.RowKeys)
                if (k.size() > 3)
                    return true;
            return false;
        },
        10000));
    int row = -1;
    for (int i = 0; i < t->Page.Rows.RowKeys.size() && row < 0; ++i)
        if (t->Page.Rows.RowKeys[i].size() > 3 && t->Page.LineOfRow(i))
            row = i;
    ASSERT_GE(row, 0);
    const TPageLine *line = t->Page.LineOfRow(row);
    const int32_t id = t->CurAfd()->DeptNr * 1000000 + t->CurAfd()->SubDeptNr * 10000 + t->CurPage()->PageNr * 100 +
                       line->Item->Code;
    ASSERT_FALSE(FindGraphNode(id));

    t->Editor->CurRow = row;
    bool shown = false;
    WhenModal<TfEigGraph>(t, [&](TfEigGraph *d) {
        shown = true;
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Graph Settings: ") + GraphIdText(id, true));
        EXPECT_EQ(d->EbTijdUur->value(), 1);
        EXPECT_EQ(d->EbTijdMin->value(), 30);
        EXPECT_EQ(d->EbPunten->value(), 48);
        d->BbOk->click();
    });
    r.terminalHost->ShowGraphSettings(t);
    EXPECT_TRUE(shown);
    ASSERT_EQ(requests.size(), 2);
    // "BR" and "BW" carry the PC number and the packed line key.
    const QByteArray key = QByteArray::fromHex(QByteArray::number(PackLineKey(id), 16).rightJustified(8, '0'));
    EXPECT_EQ(requests[0], QByteArray("BR\x07", 3) + key);
    EXPECT_EQ(requests[1].left(7), QByteArray("BW\x07", 3) + key);
    TGraphNode *node = FindGraphNode(id);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->Data->DataBuffering, 1);
    EXPECT_EQ(node->Data->SamplesPerDay, 48);
    EXPECT_EQ(t->Page.Rows.Lv1[size_t(row)].Image, cv::LineIconIndex(node));
}

// A terminal line dropped onto a user page as a value cell: once its value
// has come, "Create Graph" offers a new graph the name and axis text that
// the same line's graph gets from the terminal.
TEST_F(GraphGlue, GraphOfAPageCellIsNamedAfterItsLineAsFromTheTerminal)
{
    ctl.setHandler("BR", [](const QByteArray &) { return QByteArray("br1") + QByteArray(14, '\0'); });
    GlueRun r;
    start(r);
    TShellUserPageHost pageHost(r.session.get());
    SetUserPageHost(&pageHost);
    InstallUserPageSession(*r.w, r.session.get());
    ASSERT_EQ(TfTerminal::Terminals().size(), 1);
    TfTerminal *t = TfTerminal::Terminals().first();
    // A row with a text and a unit.
    int lv2 = -1, lv1 = -1;
    ASSERT_TRUE(cvtest::waitFor(
        [&] {
            for (size_t i = 0; i < t->Page.Rows.Lv2.size(); ++i) {
                const int row = t->Page.Rows.Lv2[i].Info.ListRow;
                if (row < 0 || row >= int(t->Page.Rows.Lv1.size()) || !t->Page.LineOfRow(row))
                    continue;
                const TLv1Row &l = t->Page.Rows.Lv1[size_t(row)];
                if (l.Caption.size() > 3 && !l.Unit.isEmpty()) {
                    lv2 = int(i);
                    lv1 = row;
                    return true;
                }
            }
            return false;
        },
        10000));
    const QString name = TEigGraphLogic::DefaultName(t->Page.Rows.Lv1[size_t(lv1)].Caption);
    const QString unit = t->Page.Rows.Lv1[size_t(lv1)].Unit;
    ASSERT_FALSE(name.isEmpty());
    t->Lv2->setCurrentItem(t->Lv2->topLevelItem(lv2));

    TfPrintPage::SetUserFolder(r.w->State.Folders.UserFolder);
    auto *page = new TfPrintPage;
    r.w->MdiArea->addSubWindow(page)->show();
    page->PGridDragDrop(t->Lv2, 1, 1);
    TCellStatus *st = page->Page.status(1, 1);
    ASSERT_TRUE(st && st->Source == csController);
    ASSERT_TRUE(cvtest::waitFor([&] { return st->Kind != ckWaiting; }, 10000));
    page->PGridSelectCell(1, 1);
    ASSERT_TRUE(cvtest::waitFor([&] { return page->acGraph->isEnabled(); }, 5000));
    QString offeredName, offeredText;
    bool shown = false;
    WhenModal<TfEigGraph>(page, [&](TfEigGraph *d) {
        shown = true;
        offeredName = d->EbKopTekst->text();
        offeredText = d->EbYasTekst->text();
        d->BbAnnuleren->click();
    });
    page->acGraph->trigger();
    EXPECT_TRUE(shown);
    EXPECT_EQ(offeredName, name);
    EXPECT_EQ(offeredText, unit);
    page->Modified = false;
    page->parentWidget()->close();
    SetUserPageHost(nullptr);
    TfPrintPage::Session() = TPageSession{};
}

TEST_F(GraphGlue, MenuKeepsTheDataBufferSettings)
{
    GlueRun r;
    start(r);
    EXPECT_TRUE(r.w->action(QStringLiteral("EditGraphs1"))->isEnabled());
    ASSERT_TRUE(r.w->action(QStringLiteral("Databuffering1"))->isEnabled());
    WhenModal<TfDBSettings>(r.w.get(), [](TfDBSettings *d) {
        EXPECT_EQ(d->CbInterval->currentIndex(), 7);
        d->CbInterval->setCurrentIndex(2);
        d->SE_StartUren->setValue(1);
        d->SE_StartMinuten->setValue(30);
        d->OKBtn->click();
    });
    r.w->action(QStringLiteral("Databuffering1"))->trigger();
    EXPECT_EQ(r.w->State.Settings.Main.DataBufferTimeIndex, 2);
    EXPECT_EQ(r.w->State.Settings.Main.DataBufferStartTime, 90);
}

TEST_F(GraphGlue, ConnectionByHardwareIdSearchesTheNetwork)
{
    // The module in front of the simulator reports the controller's ID; the
    // stored address is wrong, so only the search finds the controller.
    const QByteArray controllerId = QByteArray::fromHex("0A1B2C3D4E5F");
    IdentityModule module(controllerId);
    ASSERT_TRUE(module.server.listen(QHostAddress(QStringLiteral("127.0.0.1"))));
    lan.port = module.server.serverPort();
    extraSettings = [](TMainShared &s) {
        s.Settings.Setup.IPAddress = QStringLiteral("127.0.0.99");
        s.Settings.Setup.UseKey = true;
        s.Settings.Setup.IDKey = QStringLiteral("0a.1b.2c.3d.4e.5f");
    };
    GlueRun r;
    start(r);
    EXPECT_EQ(r.session->Setup().Session().Link().wsAddress(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(r.session->Host().LocalAddressCount(), 1);
}

// "Draw Graph", Shift+Enter and a left click on a line's picture open the
// graph window of the line with its registered values; Print puts the
// picture on the print queue; a line without a graph beeps.
TEST_F(GraphGlue, TerminalDrawsTheLineGraph)
{
    GlueRun r;
    start(r);
    const QString pdfFolder = root.path() + QStringLiteral("/pdf/");
    cv::TPrintTarget target;
    target.ToPdf = true;
    target.PdfFolder = pdfFolder;
    cv::Printer().SetTarget(target);
    std::unique_ptr<TfPrintManager> queue(CreatePrintManager(r.w.get()));
    struct QueueEnd {
        ~QueueEnd() { SetGraphPrintQueue(nullptr); }
    } queueEnd;

    ASSERT_EQ(TfTerminal::Terminals().size(), 1);
    TfTerminal *t = TfTerminal::Terminals().first();
    const std::vector<int> live = LiveRows(t);
    ASSERT_GE(live.size(), 2u);
    const int withGraph = live[0], without = live[1];
    const int32_t id = LineKeyOfRow(t, withGraph);
    ASSERT_FALSE(FindGraphNode(LineKeyOfRow(t, without)));

    // The line's graph with a day of registered values, as sampling leaves it.
    TGraphNode *node = AddGraphDefinition(id);
    ASSERT_TRUE(node);
    node->Data->Name = TWString63::FromWide(u"Flow temperature");
    {
        cv::RegTable table;
        ASSERT_TRUE(table.open(GraphTablePath(id) + QStringLiteral(".db"), cv::RegTable::Mode::ReadWrite));
        std::vector<cv::RegRow> rows;
        for (int i = 0; i < 48; ++i)
            rows.push_back({{45000, i * 1800000}, 20.0 + (i % 12)});
        ASSERT_EQ(table.appendMany(rows, {}).stored, 48);
    }
    t->Page.Rows.UpdateLineIcon(node, withGraph + 1);
    t->SyncRows();
    // The page list shows the line's picture at once.
    const int shownAt = SelectListRow(t, withGraph);
    ASSERT_GE(shownAt, 0);
    EXPECT_EQ(t->Page.Rows.Lv2[size_t(shownAt)].Image, cv::LineIconIndex(node));
    const QString title = GraphIdText(id, true).left(5) + QStringLiteral(" - Flow temperature");

    struct Gesture {
        const char *name;
        std::function<void(int lv2Row)> run;
    };
    const std::vector<Gesture> gestures = {
        {"Shift+Enter", [&](int) { SendKey(t->Lv2, Qt::Key_Return, Qt::ShiftModifier); }},
        {"Draw Graph", [&](int) {
             t->Bestand1Click();
             ASSERT_TRUE(t->Tekengrafiek1->isEnabled());
             t->Tekengrafiek1->trigger();
         }},
        {"icon click", [&](int lv2Row) { ClickIcon(t, lv2Row); }},
    };
    bool printed = false;
    for (const Gesture &g : gestures) {
        SCOPED_TRACE(g.name);
        const int lv2Row = SelectListRow(t, withGraph);
        ASSERT_GE(lv2Row, 0);
        bool shown = false;
        WhenModal<TfGraphs>(t, [&](TfGraphs *d) {
            shown = true;
            EXPECT_EQ(d->windowTitle(), title);
            EXPECT_EQ(d->Model.Status(), GraphDrawable);
            EXPECT_GT(d->Model.View().PointCount, 10);
            if (!printed) {
                // CV_GRAPH_SHOT=<file.png>: a picture of the window as the terminal opened it.
                if (const QString shot = qEnvironmentVariable("CV_GRAPH_SHOT"); !shot.isEmpty()) {
                    cvtest::processEventsFor(200);
                    d->grab().save(shot);
                }
                printed = true;
                d->BbPrint->click();
                EXPECT_EQ(queue->JobCount(), 1);
            }
            d->BbOK->click();
        });
        g.run(lv2Row);
        EXPECT_TRUE(shown);
    }
    // The job printed the picture of the moment of the click.
    ASSERT_TRUE(cvtest::waitFor([&] { return queue->JobCount() == 0 && !cv::Printer().Printing(); }, 10000));
    EXPECT_EQ(QDir(pdfFolder).entryList({QStringLiteral("*.pdf")}, QDir::Files).size(), 1);

    // A line without a graph: a beep, no window.
    int beeps = 0;
    QObject::connect(t->SpinEdit, &TFSpinEdit::Beeped, t, [&] { ++beeps; });
    bool opened = false;
    WhenModal<TfGraphs>(t, [&](TfGraphs *d) {
        opened = true;
        d->BbOK->click();
    });
    const int lv2Row = SelectListRow(t, without);
    SendKey(t->Lv2, Qt::Key_Return, Qt::ShiftModifier);
    ClickIcon(t, lv2Row);
    EXPECT_EQ(beeps, 2);
    t->Bestand1Click();
    EXPECT_FALSE(t->Tekengrafiek1->isEnabled());
    // A user page's cell opens through the same opener.
    EXPECT_FALSE(ShowLineGraph(r.w.get(), t->CurAfd()->DeptNr, t->CurAfd()->SubDeptNr, t->CurPage()->PageNr,
                               t->Page.LineOfRow(without)->Item->Code, 1));
    EXPECT_FALSE(ShowLineGraph(r.w.get(), 100, 0, 0, 0, 1));
    cvtest::processEventsFor(20);
    EXPECT_FALSE(opened);
}

// Graph Settings opened with Ctrl+Enter on a terminal line, "Data-Buffering"
// ticked, OK: a controller that does not take the line's buffer settings is
// told in a box before the dialog closes, and the graph keeps data buffering
// off; one that takes them says nothing; one that has fallen silent is not
// said to have refused: the box says it did not answer.
TEST_F(GraphGlue, DataBufferingTheControllerRefusesIsTold)
{
    struct Case {
        const char *name;
        char bwStatus;
        QStringList told;
        int buffering;
        bool unreached = false; // the controller falls silent once the dialog is up
    };
    const Case cases[] = {
        {"refused", '1', {cv::LoadStr(50389)}, 0},
        {"taken", '0', {}, 1},
        {"not reached", '0', {cv::LoadStr(50391)}, 0, true},
    };
    ctl.buffers.pcNumber = 7; // this PC's
    GlueRun r;
    start(r);
    ASSERT_EQ(TfTerminal::Terminals().size(), 1);
    TfTerminal *t = TfTerminal::Terminals().first();
    const std::vector<int> live = LiveRows(t);
    ASSERT_GE(live.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        ctl.buffers.bwStatus = c.bwStatus;
        const int row = live[i];
        const int32_t id = LineKeyOfRow(t, row);
        ASSERT_FALSE(FindGraphNode(id));
        RealBoxes boxes;
        cv::ScopedMessageService real{&boxes};
        bool shown = false, ticked = false;
        WhenModal<TfEigGraph>(t, [&](TfEigGraph *d) {
            shown = true;
            ticked = d->CbExtern->isChecked();
            if (c.unreached)
                ctl.beSilent(600000);
            d->BbOk->click();
        });
        ASSERT_GE(SelectListRow(t, row), 0);
        SendKey(t->Lv2, Qt::Key_Return, Qt::ControlModifier);
        ASSERT_TRUE(cvtest::waitFor([&] { return shown && !QApplication::activeModalWidget(); }, 30000));
        EXPECT_TRUE(ticked);
        EXPECT_EQ(boxes.texts, c.told);
        TGraphNode *node = FindGraphNode(id);
        ASSERT_TRUE(node);
        EXPECT_EQ(node->Data->DataBuffering, c.buffering);
        EXPECT_EQ(ctl.buffers.find(cv::sim::SimBuffers::packKey(id)) != nullptr, c.buffering != 0);
        ctl.resume();
    }
}

// Graph Settings opened with Ctrl+Enter on a line that has no graph yet, OK,
// while the tables' folder refuses writes (a read-only mount in a mount
// namespace of the test's own): the new graph's table cannot be made, and
// the user is told, naming the table and why, instead of a graph that stores
// nothing and is gone at the next start. Once the folder takes writes again,
// the next minute makes the table.
TEST_F(GraphGlue, NewGraphWhoseTableCannotBeMadeIsToldAndMadeOnceThereIsRoom)
{
    CVTEST_IN_MOUNT_NAMESPACE();
    ctl.buffers.pcNumber = 7;
    ctl.buffers.bwStatus = '0';
    GlueRun r;
    start(r);
    ASSERT_EQ(TfTerminal::Terminals().size(), 1);
    TfTerminal *t = TfTerminal::Terminals().first();
    const std::vector<int> live = LiveRows(t);
    ASSERT_FALSE(live.empty());
    const int32_t id = LineKeyOfRow(t, live[0]);
    ASSERT_FALSE(FindGraphNode(id));
    const QString folder = r.w->State.Folders.DatabaseFolder;
    ASSERT_TRUE(QDir().mkpath(folder));
    QString why;
    ASSERT_TRUE(cvtest::MountReadOnly(folder, &why)) << why.toStdString();
    struct Unmount {
        QString folder;
        bool mounted = true;
        ~Unmount()
        {
            if (mounted)
                cvtest::Unmount(folder);
        }
    } unmount{folder};

    RealBoxes boxes;
    cv::ScopedMessageService real{&boxes};
    bool shown = false;
    WhenModal<TfEigGraph>(t, [&](TfEigGraph *d) {
        shown = true;
        d->BbOk->click();
    });
    ASSERT_GE(SelectListRow(t, live[0]), 0);
    SendKey(t->Lv2, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(cvtest::waitFor(
        [&] { return shown && !boxes.texts.isEmpty() && !QApplication::activeModalWidget(); }, 10000));
    ASSERT_EQ(boxes.texts.size(), 1) << boxes.texts.join(QStringLiteral("\n---\n")).toStdString();
    const QString &text = boxes.texts.front();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Registered values could not be stored."))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("read-only"))) << text.toStdString();
    EXPECT_TRUE(text.contains(cv::RegTable::fileName(id))) << text.toStdString();
    const QString table = folder + cv::RegTable::fileName(id);
    EXPECT_FALSE(cv::RegTable::exists(table));

    ASSERT_TRUE(cvtest::Unmount(folder, &why)) << why.toStdString();
    unmount.mounted = false;
    // The controller's clock held, seen by the session, then a minute on.
    const QDateTime now = ctl.clock();
    ctl.setClock(now);
    ASSERT_TRUE(cvtest::waitFor(
        [&] { return r.session->Setup().Session().State.LastClock.Minute == now.time().minute(); }, 5000));
    ctl.setClock(now.addSecs(60));
    EXPECT_TRUE(cvtest::waitFor([&] { return cv::RegTable::exists(table); }, 10000));
    ASSERT_TRUE(FindGraphNode(id));
    EXPECT_EQ(boxes.texts.size(), 1) << boxes.texts.join(QStringLiteral("\n---\n")).toStdString();
}

// The graph settings, data exchange, data-buffer settings and remove
// registrations dialogs: their logic driven directly with a scripted
// controller, and the forms on the offscreen platform.
#include "main/graphs/graphlist.h"
#include "main/graphs/regstore.h"
#include "main/graphs/ui/dbsettings.h"
#include "main/graphs/ui/eiggraph.h"
#include "main/graphs/ui/eiggraphlogic.h"
#include "main/graphs/ui/graphdialoghost.h"
#include "main/graphs/ui/graphedit.h"
#include "main/graphs/ui/graphwindow.h"
#include "main/graphs/ui/grapheditlogic.h"
#include "main/graphs/ui/opslctrl.h"
#include "main/link/codecs.h"
#include "platform/msgservice.h"
#include "platform/usermessages.h"
#include "tests/common/cuttexts.h"
#include "tests/common/testutil.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QShowEvent>
#include <QTimer>

#include <deque>
#include <limits>

using namespace cv;

namespace {

constexpr int32_t kId = 1020304; // 01.02-03.04

class FakeHost : public TGraphDialogHost {
public:
    uint8_t model = 4;
    bool local = false;
    TDateTime clock = 45000.5; // 13 March 2023 12:00
    uint8_t pc = 3;
    bool linkUp = true;
    int bufferReads = 0;
    // Replies of the link, in order; each request is answered on the event
    // loop as the link would. An empty entry leaves a request unanswered.
    std::deque<QByteArray> replies;
    QList<QByteArray> sent;

    bool SetOpslCtrl(CVTxString &request, HWND window, uint16_t runId) override
    {
        sent << TxBytes(request);
        const QByteArray reply = replies.empty() ? QByteArray() : replies.front();
        if (!replies.empty())
            replies.pop_front();
        if (!reply.isEmpty())
            QTimer::singleShot(0, [window, runId, reply] {
                CVRxString rx;
                SetRx(rx, reply);
                SendMessage(window, UM_OPSLCTRLREPLY, runId, reinterpret_cast<LPARAM>(&rx));
            });
        return true;
    }
    bool LinkUp() override { return linkUp; }
    uint8_t ControllerModel() override { return model; }
    bool LocalRegSupported() override { return local; }
    TDateTime ControllerTime() override { return clock; }
    uint8_t PCNumber() override { return pc; }
    int InitDaySamples() override { return 96; }
    void StartBufferRead() override { ++bufferReads; }
};

// The controller as the dialogs' exchanges meet it: a script of replies
// (std::nullopt: the user cancels that exchange).
struct Script {
    std::deque<std::optional<QByteArray>> replies;
    QList<QByteArray> requests;
    TEigGraphLogic::Exchange exchange()
    {
        return [this](CVTxString &r) {
            requests << TxBytes(r);
            if (replies.empty())
                return false;
            const std::optional<QByteArray> reply = replies.front();
            replies.pop_front();
            if (!reply)
                return false;
            SetTx(r, *reply);
            return true;
        };
    }
};

QByteArray Bytes(std::initializer_list<int> b)
{
    QByteArray out;
    for (int v : b)
        out.append(char(v));
    return out;
}

// "br" with a status, CalcFrom and SamplesPerDay, and the local flag where
// the status puts it.
QByteArray BrReply(char status, int calcFrom = 0, int samples = 0, char localFlag = '0')
{
    QByteArray r("br");
    r += status;
    r += QByteArray(4, '\0');
    r += char(calcFrom >> 8);
    r += char(calcFrom & 0xFF);
    r += char(samples >> 8);
    r += char(samples & 0xFF);
    r += QByteArray(6, '\0');
    if (status == '2')
        r[15] = localFlag;
    else if (status == '3')
        r[11] = localFlag;
    return r;
}

QByteArray Letters(const QByteArray &request) { return request.left(2); }

// Runs fn once the dialog is up (its show-time exchanges are over).
void WhenShown(QDialog &dialog, std::function<void()> fn)
{
    auto *poll = new QTimer(&dialog);
    QObject::connect(poll, &QTimer::timeout, &dialog, [poll, &dialog, fn] {
        if (!dialog.isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        fn();
    });
    poll->start(1);
}

class GraphDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        folder = dir.path() + QLatin1Char('/');
        GraphList().Free();
        SetGraphDefFile(folder + QStringLiteral("Graphics.def"));
        SetGraphDialogHost(&host);
    }
    void TearDown() override
    {
        SetGraphDialogHost(nullptr);
        GraphList().Free();
    }
    TGraphLine TerminalLine()
    {
        TGraphLine l;
        l.Department = 1;
        l.SubDepartment = 2;
        l.Page = 3;
        l.Line = 4;
        l.FromTerminal = true;
        l.RowCaption = QStringLiteral("04 Boiler    flow  temp");
        l.RowUnit = QStringLiteral("C");
        l.UpdateLineIcon = [this](const TGraphNode *node) { icons.push_back(node ? node->Data->Id : -1); };
        return l;
    }
    bool TableExists(int32_t id) const { return RegTable::exists(GraphTablePath(id) + QStringLiteral(".db")); }

    QTemporaryDir dir;
    QString folder;
    FakeHost host;
    std::vector<int32_t> icons;
    ScriptedMessageService msgs;
    ScopedMessageService scopedMsgs{&msgs};
};

} // namespace

TEST_F(GraphDialogs, RequestsCarryPcNumberAndPackedLineKey)
{
    CVTxString r;
    TEigGraphLogic::BuildRequest("BR", 3, kId, r);
    EXPECT_EQ(TxBytes(r), Bytes({'B', 'R', 3, 1, 2, 3, 4}));
    TEigGraphLogic::BuildSampling("BW", 3, kId, 90, 288, true, r);
    EXPECT_EQ(TxBytes(r), Bytes({'B', 'W', 3, 1, 2, 3, 4, 0, 90, 1, 32, '1'}));
    TEigGraphLogic::BuildSampling("SW", 3, kId, 90, 288, std::nullopt, r);
    EXPECT_EQ(TxBytes(r).size(), 11);

    EXPECT_EQ(TEigGraphLogic::GraphIdOf(1, 2, 3, 4), kId);
    EXPECT_EQ(TEigGraphLogic::GraphIdOf(99, 99, 99, 99), 99999999);
    EXPECT_EQ(TEigGraphLogic::GraphIdOf(150, 0, 1, 1), -1);
    EXPECT_EQ(TEigGraphLogic::DefaultName(QStringLiteral("04 Boiler    flow  temp")), QStringLiteral("Boiler flow temp"));
}

TEST_F(GraphDialogs, ShowTakesTheControllersBufferSettings)
{
    host.local = true;
    Script s;
    // The controller buffers the line (status 2, local buffer on); no
    // definition exists yet.
    s.replies = {BrReply('2', 90, 48, '1'), QByteArray("sr\0\0\0\0" "1", 7)};
    TEigGraphLogic logic(host, s.exchange());
    logic.Show(TerminalLine());
    EXPECT_EQ(s.requests.size(), 2);
    EXPECT_EQ(Letters(s.requests.value(1)), QByteArray("SR"));
    TGraphNode *node = logic.Node();
    ASSERT_TRUE(node);
    EXPECT_TRUE(TableExists(kId)); // an adopted buffer gets its table at once
    EXPECT_EQ(node->Data->DataBuffering, 1);
    EXPECT_EQ(node->Data->CalcFrom, 90);
    EXPECT_EQ(node->Data->SamplesPerDay, 48);
    EXPECT_TRUE(logic.LocalBufferOn);
    EXPECT_TRUE(logic.RemoveEnabled);
    EXPECT_EQ(logic.Controls.CalcHour, 1);
    EXPECT_EQ(logic.Controls.CalcMinute, 30);
    EXPECT_EQ(logic.Controls.SamplesPerDay, 48);
    EXPECT_TRUE(logic.Controls.DataBuffering);
    EXPECT_EQ(logic.Caption, QStringLiteral("Graph Settings: 01.02-03.04"));

    // The controller now keeps nothing for the line: the definition's
    // buffering goes off; the caption carries the graph's name.
    node->Data->Name = TWString63::FromWide(QStringLiteral("Flow"));
    s.replies = {QByteArray("br1")};
    logic.Show(TerminalLine());
    EXPECT_EQ(node->Data->DataBuffering, 0);
    EXPECT_FALSE(logic.Controls.DataBuffering);
    EXPECT_FALSE(logic.LocalBufferOn);
    EXPECT_EQ(logic.Caption, QStringLiteral("Graph Settings: 01.02 - Flow"));

    // A cancelled exchange, an error reply or a reply too short for its
    // fields change nothing.
    node->Data->DataBuffering = 2;
    for (std::optional<QByteArray> r : {std::optional<QByteArray>(), std::optional<QByteArray>(Bytes({0x18, 'B', 'R', '?', '?'})),
                                        std::optional<QByteArray>(QByteArray("br2\0\0\0", 6))}) {
        s.replies = {r};
        logic.Show(TerminalLine());
        EXPECT_EQ(node->Data->DataBuffering, 2);
        EXPECT_EQ(node->Data->SamplesPerDay, 48);
    }
}

TEST_F(GraphDialogs, OkStoresTheControlsAndTellsTheController)
{
    host.model = 0;
    Script s;
    s.replies = {QByteArray("br0"), QByteArray("bw0")};
    TEigGraphLogic logic(host, s.exchange());
    logic.Show(TerminalLine());
    EXPECT_FALSE(logic.Node());
    EXPECT_EQ(logic.Controls.Name, QStringLiteral("Boiler flow temp"));
    EXPECT_EQ(logic.Controls.YText, QStringLiteral("C"));
    EXPECT_EQ(logic.Controls.RefYear, 2023);
    EXPECT_EQ(logic.Controls.RefHour, 12);
    // Model 0 with data buffering: no sample controls, 288 a day from 0:00.
    EXPECT_FALSE(logic.SampleControlsVisible());
    logic.Controls.RefDay = 31;
    logic.Controls.RefMonth = 4;
    logic.Controls.SamplesPerDay = 24;
    logic.Controls.CalcHour = 5;
    ASSERT_TRUE(logic.Ok());
    TGraphNode *node = logic.Node();
    ASSERT_TRUE(node);
    const TGraphData &d = *node->Data;
    EXPECT_EQ(d.Name.ToWide(), QStringLiteral("Boiler flow temp"));
    EXPECT_EQ(d.SamplesPerDay, 288);
    EXPECT_EQ(d.CalcFrom, 0);
    EXPECT_EQ(d.DataBuffering, 1);
    EXPECT_EQ(d.LocalBuffering, 0);
    EXPECT_EQ(toQDateTime(d.Reference), QDateTime(QDate(2023, 4, 30), QTime(12, 0)));
    ASSERT_EQ(s.requests.size(), 2);
    EXPECT_EQ(s.requests[1], Bytes({'B', 'W', 3, 1, 2, 3, 4, 0, 0, 1, 32}));
    EXPECT_FALSE(logic.BufferingRefused);
    EXPECT_TRUE(TableExists(kId));
    EXPECT_EQ(icons, std::vector<int32_t>{kId});

    // A refused "bw" leaves the graph without data buffering.
    host.model = 4;
    s.requests.clear();
    s.replies = {QByteArray("br0"), QByteArray("bw1")};
    logic.Show(TerminalLine());
    logic.Controls.SamplesPerDay = 24;
    logic.Controls.CalcHour = 5;
    logic.Controls.DataBuffering = true;
    ASSERT_TRUE(logic.Ok());
    EXPECT_EQ(node->Data->DataBuffering, 0);
    EXPECT_EQ(node->Data->SamplesPerDay, 24);
    EXPECT_EQ(node->Data->CalcFrom, 300);
    EXPECT_EQ(host.bufferReads, 0); // it was off before (the "br0" reply)
    EXPECT_TRUE(logic.BufferingRefused);

    // Refused (a reply other than "bw0", an error code of the controller's)
    // is told as refused; the link's own error reply as not reached; an
    // exchange the user cancelled as neither.
    struct Outcome {
        std::optional<QByteArray> reply;
        bool refused, unanswered;
    };
    for (const Outcome &o : {Outcome{QByteArray("bw1"), true, false}, Outcome{Bytes({0x18, 'B', 'W', 3}), true, false},
                             Outcome{Bytes({0x18, 'B', 'W', 0xFF}), false, true}, Outcome{std::nullopt, false, false}}) {
        s.replies = {QByteArray("br0"), o.reply};
        logic.Show(TerminalLine());
        logic.Controls.DataBuffering = true;
        ASSERT_TRUE(logic.Ok());
        EXPECT_EQ(node->Data->DataBuffering, 0);
        EXPECT_EQ(logic.BufferingRefused, o.refused);
        EXPECT_EQ(logic.BufferingUnanswered, o.unanswered);
        EXPECT_FALSE(logic.LocalBufferingRefused);
    }
}

TEST_F(GraphDialogs, SwitchingBufferingOffReadsTheRestFirst)
{
    host.local = true;
    Script s;
    TEigGraphLogic logic(host, s.exchange());
    // A buffered graph with its local buffer on.
    s.replies = {BrReply('3', 0, 24, '1'), QByteArray("sr\0\0\0\0" "1", 7)};
    logic.Show(TerminalLine());
    ASSERT_TRUE(logic.Node());
    ASSERT_TRUE(logic.LocalBufferOn);
    s.requests.clear();
    logic.Controls.DataBuffering = false;
    s.replies = {QByteArray("sc")};
    ASSERT_TRUE(logic.Ok());
    EXPECT_EQ(logic.Node()->Data->DataBuffering, 3);
    EXPECT_EQ(host.bufferReads, 1);
    ASSERT_EQ(s.requests.size(), 1);
    EXPECT_EQ(Letters(s.requests[0]), QByteArray("SC"));

    // Checked again while the read-out has not ended: state 3 stays; a
    // refused local buffer goes off and "BW" says so.
    s.requests.clear();
    s.replies = {BrReply('1'), QByteArray("sw\0\0\0\0" "1", 7), QByteArray("bw0")};
    logic.Show(TerminalLine());
    logic.Node()->Data->DataBuffering = 3;
    logic.Controls.DataBuffering = true;
    logic.Controls.LocalBuffering = true;
    ASSERT_TRUE(logic.Ok());
    EXPECT_EQ(logic.Node()->Data->DataBuffering, 3);
    EXPECT_EQ(logic.Node()->Data->LocalBuffering, 0);
    EXPECT_TRUE(logic.LocalBufferingRefused);
    EXPECT_FALSE(logic.BufferingRefused);
    ASSERT_EQ(s.requests.size(), 3);
    EXPECT_EQ(Letters(s.requests[1]), QByteArray("SW"));
    EXPECT_EQ(s.requests[2].size(), 12);
    EXPECT_EQ(s.requests[2].at(11), '0');
}

TEST_F(GraphDialogs, RemoveDeletesOnlyWhatTheControllerLetsGo)
{
    host.local = true;
    Script s;
    TEigGraphLogic logic(host, s.exchange());
    s.replies = {BrReply('2', 0, 24, '1'), QByteArray("sr\0\0\0\0" "1", 7)};
    logic.Show(TerminalLine());
    ASSERT_TRUE(logic.Node());

    EXPECT_FALSE(logic.Remove(false)); // No: kept
    EXPECT_TRUE(logic.Node());
    s.requests.clear();
    s.replies = {Bytes({0x18, 'B', 'C', '?', '?'})}; // the link gave up: kept
    EXPECT_FALSE(logic.Remove(true));
    EXPECT_TRUE(logic.Node());
    EXPECT_TRUE(TableExists(kId));

    s.replies = {QByteArray("bc"), QByteArray("sc")};
    EXPECT_TRUE(logic.Remove(true));
    EXPECT_FALSE(logic.Node());
    EXPECT_FALSE(TableExists(kId));
    ASSERT_EQ(s.requests.size(), 3);
    EXPECT_EQ(Letters(s.requests[2]), QByteArray("SC"));
    EXPECT_EQ(icons.back(), -1);

    // Cancel keeps what show added and tells the row.
    icons.clear();
    s.replies = {BrReply('2', 0, 24)};
    logic.Show(TerminalLine());
    logic.Cancel();
    EXPECT_EQ(icons, std::vector<int32_t>{kId});

    // A line that is no line key never reaches the controller.
    s.requests.clear();
    TGraphLine bad = TerminalLine();
    bad.Department = 150;
    logic.Show(bad);
    EXPECT_FALSE(logic.Valid());
    EXPECT_FALSE(logic.Ok());
    EXPECT_TRUE(s.requests.isEmpty());
}

TEST_F(GraphDialogs, DataExchangeDialog)
{
    TfOpslCtrl dlg;
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Data-Buffering"));
    EXPECT_EQ(dlg.Request.Length, 0);

    // The reply comes back in Request, cut to 48 bytes.
    host.replies = {QByteArray("br2") + QByteArray(60, 'x')};
    TEigGraphLogic::BuildRequest("BR", 3, kId, dlg.Request);
    EXPECT_TRUE(dlg.Exchange());
    EXPECT_EQ(dlg.Request.Length, 48);
    EXPECT_EQ(TxBytes(dlg.Request).left(3), QByteArray("br2"));

    // Cancel before the reply: Request stays as sent; the late reply of that
    // exchange does not close the next one.
    host.replies = {QByteArray()};
    TEigGraphLogic::BuildRequest("SR", 3, kId, dlg.Request);
    QTimer::singleShot(20, &dlg, [&] { dlg.BbCancel->click(); });
    EXPECT_FALSE(dlg.Exchange());
    EXPECT_EQ(TxBytes(dlg.Request), Bytes({'S', 'R', 3, 1, 2, 3, 4}));
    const uint16_t cancelledRun = dlg.RunId();
    host.replies = {QByteArray("bw0")};
    TEigGraphLogic::BuildSampling("BW", 3, kId, 0, 24, std::nullopt, dlg.Request);
    QTimer::singleShot(0, &dlg, [&] {
        CVRxString late;
        SetRx(late, QByteArray("sr\0\0\0\0" "1", 7));
        EXPECT_EQ(SendMessage(dlg.Handle(), UM_OPSLCTRLREPLY, cancelledRun, reinterpret_cast<LPARAM>(&late)), 0);
    });
    EXPECT_TRUE(dlg.Exchange());
    EXPECT_EQ(TxBytes(dlg.Request), QByteArray("bw0"));

    // The link's own error reply after its retries is a reply too.
    host.replies = {Bytes({0x18, 'B', 'C', '?', '?'})};
    TEigGraphLogic::BuildRequest("BC", 3, kId, dlg.Request);
    EXPECT_TRUE(dlg.Exchange());
    EXPECT_EQ(uint8_t(dlg.Request.Data[0]), 0x18);

    // Without a link the request fails the same way instead of waiting.
    SetGraphDialogHost(nullptr);
    TEigGraphLogic::BuildRequest("BC", 3, kId, dlg.Request);
    EXPECT_TRUE(dlg.Exchange());
    EXPECT_EQ(TxBytes(dlg.Request), Bytes({0x18, 'B', 'C', '?', '?'}));
}

// The exchange ends with the link's error reply when there is no running
// link, and when the link stops while the dialog waits (the connection was
// lost, the session ended), instead of waiting for ever.
TEST_F(GraphDialogs, DataExchangeEndsWhenTheLinkStops)
{
    ManualTimerFactory time;
    ScopedTime scoped(&time);
    TfOpslCtrl dlg;
    const QByteArray gaveUp = Bytes({0x18, 'B', 'R', '?', '?'});

    host.linkUp = false;
    TEigGraphLogic::BuildRequest("BR", 3, kId, dlg.Request);
    EXPECT_TRUE(dlg.Exchange());
    EXPECT_EQ(TxBytes(dlg.Request), gaveUp);
    EXPECT_TRUE(host.sent.isEmpty());

    // Sent, never answered; the link stops a while later.
    host.linkUp = true;
    host.replies = {QByteArray()};
    TEigGraphLogic::BuildRequest("BR", 3, kId, dlg.Request);
    WhenShown(dlg, [&] {
        ASSERT_TRUE(cvtest::waitFor([&] { return host.sent.size() == 1; }, 2000));
        time.advance(5 * TfOpslCtrl::LinkCheckMs);
        EXPECT_TRUE(dlg.isVisible()); // a running link is waited for
        host.linkUp = false;
        time.advance(TfOpslCtrl::LinkCheckMs);
    });
    EXPECT_TRUE(dlg.Exchange());
    EXPECT_EQ(TxBytes(dlg.Request), gaveUp);
    EXPECT_EQ(time.activeCount(), 0);

    // The graph settings dialog takes it as a failed exchange: OK leaves
    // buffering off.
    host.linkUp = true;
    host.replies = {QByteArray("br0"), QByteArray()};
    TfEigGraph form;
    form.Line = TerminalLine();
    WhenShown(form, [&] {
        form.CbExtern->setChecked(true);
        QTimer::singleShot(0, &form, [&] {
            host.linkUp = false;
            time.advance(TfOpslCtrl::LinkCheckMs);
        });
        form.BbOk->click();
    });
    EXPECT_EQ(form.ShowModal(), QDialog::Accepted);
    ASSERT_TRUE(FindGraphNode(kId));
    EXPECT_EQ(FindGraphNode(kId)->Data->DataBuffering, 0);
}

TEST_F(GraphDialogs, DataBufferSettingsDialog)
{
    TfDBSettings dlg;
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Data-Buffer Settings"));
    EXPECT_EQ(dlg.CbInterval->count(), 8);
    EXPECT_EQ(dlg.CbInterval->itemText(7), QStringLiteral("24 hours"));
    dlg.SetValues(7, 90);
    EXPECT_EQ(dlg.SE_StartUren->value(), 1);
    EXPECT_EQ(dlg.SE_StartMinuten->value(), 30);
    dlg.CbInterval->setCurrentIndex(2);
    int index = 0, start = 0;
    dlg.GetValues(index, start);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(start, 90);
    // No entry selected: the interval stays.
    dlg.CbInterval->setCurrentIndex(-1);
    index = 5;
    dlg.GetValues(index, start);
    EXPECT_EQ(index, 5);
}

// Every page of the graph settings shows its texts whole; the month list
// holds "September" and "December" without cutting them.
TEST_F(GraphDialogs, GraphSettingsShowTheirTextsWhole)
{
    host.model = 0;
    host.replies = {QByteArray("br0")};
    TfEigGraph form;
    form.Line = TerminalLine();
    QStringList cut;
    WhenShown(form, [&] {
        for (int i = 0; i < form.Notebook->count(); ++i) {
            form.Notebook->setCurrentIndex(i);
            cvtest::processEventsFor(10);
            for (const QString &c : cvtest::TextsCutOff(&form))
                cut << QString::number(i) + QLatin1Char(' ') + c;
            form.grab().save(cvtest::binaryDir() + QStringLiteral("/graphsettings_%1.png").arg(i));
        }
        form.BbAnnuleren->click();
    });
    form.ShowModal();
    EXPECT_EQ(cut, QStringList());
}

TEST_F(GraphDialogs, GraphSettingsFormFollowsTheLogic)
{
    host.model = 0;
    host.replies = {QByteArray("br0"), QByteArray("bw0")};
    TfEigGraph form;
    form.Line = TerminalLine();
    bool checked = false;
    WhenShown(form, [&] {
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Graph Settings: 01.02-03.04"));
        EXPECT_EQ(form.EbKopTekst->text(), QStringLiteral("Boiler flow temp"));
        EXPECT_TRUE(form.CbExtern->isChecked());
        EXPECT_FALSE(form.EbPunten->isVisibleTo(&form));
        EXPECT_TRUE(form.CbLokaal->isHidden());
        EXPECT_FALSE(form.BbVerwijder->isEnabled());
        form.CbExtern->click(); // off: the sample controls come back
        EXPECT_TRUE(form.EbPunten->isVisibleTo(&form));
        form.EbPunten->setValue(12);
        form.CbExtern->click();
        checked = true;
        form.BbOk->click();
    });
    EXPECT_EQ(form.ShowModal(), QDialog::Accepted);
    EXPECT_TRUE(checked);
    TGraphNode *node = FindGraphNode(kId);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->Data->SamplesPerDay, 288);
    EXPECT_EQ(host.sent.size(), 2);

    // The Status tab shows the table and refreshes while it is the tab.
    {
        RegTable t;
        ASSERT_TRUE(t.open(GraphTablePath(kId) + QStringLiteral(".db"), RegTable::Mode::ReadWrite));
        RegInstant a{45000, 36000000}, b{45001, 37800000};
        ASSERT_EQ(t.append(a, 1.5, {}).outcome, AppendOutcome::Stored);
        ASSERT_EQ(t.append(b, 2.5, {}).outcome, AppendOutcome::Stored);
    }
    ManualTimerFactory time;
    ScopedTime scoped(&time);
    host.replies = {QByteArray("br0")};
    TfEigGraph again;
    again.Line = TerminalLine();
    WhenShown(again, [&] {
        EXPECT_TRUE(again.BbVerwijder->isEnabled());
        again.Notebook->setCurrentIndex(2);
        EXPECT_EQ(again.LbAantal->text(), QStringLiteral("2"));
        EXPECT_EQ(again.LbEerste->text(), QStringLiteral("10:00:00 AM  -  3/15/2023"));
        EXPECT_TRUE(again.Timer1Active());
        again.Notebook->setCurrentIndex(0);
        EXPECT_FALSE(again.Timer1Active());
        again.BbAnnuleren->click();
    });
    EXPECT_EQ(again.ShowModal(), QDialog::Rejected);
}

// OK on a line whose definition was lost keeps the rows its table still
// holds; a table the dialog makes takes the user's file mode, so another
// account of the profile can register into it.
TEST_F(GraphDialogs, OkKeepsTheRowsOfALostDefinitionAndMakesSharedTables)
{
    const QString lost = GraphTablePath(kId) + QStringLiteral(".db");
    ASSERT_TRUE(RegTable::create(lost));
    {
        RegTable t;
        ASSERT_TRUE(t.open(lost, RegTable::Mode::ReadWrite));
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(t.append(RegInstant{45000 + i, 36000000}, i, {}).outcome, AppendOutcome::Stored);
    }
    auto ok = [&](const TGraphLine &line) {
        host.model = 4;
        host.replies = {QByteArray("br0")};
        TfEigGraph form;
        form.Line = line;
        WhenShown(form, [&] {
            form.CbExtern->setChecked(false);
            form.BbOk->click();
        });
        return form.ShowModal();
    };
    ASSERT_FALSE(FindGraphNode(kId));
    EXPECT_EQ(ok(TerminalLine()), QDialog::Accepted);
    ASSERT_TRUE(FindGraphNode(kId));
    RegTable t;
    ASSERT_TRUE(t.open(lost, RegTable::Mode::ReadOnly));
    EXPECT_EQ(t.rowCount(), 3) << "the rows of the lost definition stay";
    t.close();

    const mode_t old = ::umask(002);
    TGraphLine other = TerminalLine();
    other.Line = 5;
    const int result = ok(other);
    ::umask(old);
    EXPECT_EQ(result, QDialog::Accepted);
    const int32_t otherId = 1020305;
    ASSERT_TRUE(FindGraphNode(otherId));
    struct stat st = {};
    ASSERT_EQ(::stat(QFile::encodeName(GraphTablePath(otherId) + QStringLiteral(".db")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0664u);
}

// The stored registration period survives Show -> OK unchanged, also where
// the field's range (1..9999) cannot hold it: 0 keeps every row.
TEST_F(GraphDialogs, RegistrationPeriodSurvivesOk)
{
    for (const int days : {0, 1, 9999, int(std::numeric_limits<int16_t>::max())}) {
        SCOPED_TRACE(days);
        GraphList().Free();
        SetGraphDefFile(folder + QStringLiteral("Graphics.def"));
        TGraphNode *node = AddGraphDefinition(kId);
        ASSERT_TRUE(node);
        node->Data->RegistrationDays = int16_t(days);
        node->Data->SamplesPerDay = 24;
        host.replies = {QByteArray("br0")};
        TfEigGraph form;
        form.Line = TerminalLine();
        WhenShown(form, [&] {
            EXPECT_EQ(form.EbDagen->value(), days);
            form.BbOk->click();
        });
        EXPECT_EQ(form.ShowModal(), QDialog::Accepted);
        ASSERT_TRUE(FindGraphNode(kId));
        EXPECT_EQ(FindGraphNode(kId)->Data->RegistrationDays, days);
    }
    // A period the user types is the field's.
    host.replies = {QByteArray("br0")};
    TfEigGraph form;
    form.Line = TerminalLine();
    WhenShown(form, [&] {
        form.EbDagen->setValue(30);
        form.BbOk->click();
    });
    form.ShowModal();
    EXPECT_EQ(FindGraphNode(kId)->Data->RegistrationDays, 30);
}

TEST_F(GraphDialogs, RemoveRegistrationsBeforeALimit)
{
    auto makeTable = [&](int32_t id, std::initializer_list<int> minutes) {
        const QString path = folder + RegTable::fileName(id);
        EXPECT_TRUE(RegTable::create(path));
        RegTable t;
        EXPECT_TRUE(t.open(path, RegTable::Mode::ReadWrite));
        for (int m : minutes)
            EXPECT_EQ(t.append(RegInstant{45000, m * 60000}, m, {}).outcome, AppendOutcome::Stored);
        return path;
    };
    auto rows = [](const QString &path) {
        RegTable t;
        std::vector<int> out;
        if (t.open(path, RegTable::Mode::ReadOnly))
            t.forEachRow([&](const RegRow &r) {
                out.push_back(r.at.timeMs / 60000);
                return true;
            });
        return out;
    };
    const RegInstant limit{45000, 605 * 60000}; // 10:05
    struct Case {
        std::initializer_list<int> minutes;
        int keep;
        std::vector<int> left;
        bool packed;
    } cases[] = {
        {{540, 545, 550}, 1, {550}, true},          // all older, keep the newest
        {{540, 545, 550}, 0, {}, true},             // all older, none kept
        {{540}, 1, {540}, false},                   // one row, kept
        {{600, 605, 610}, 1, {605, 610}, true},     // the row at the limit stays
        {{605, 610}, 0, {605, 610}, false},         // nothing older
    };
    int32_t id = 1000000;
    for (const Case &c : cases) {
        const QString path = makeTable(++id, c.minutes);
        const TGraphEditTableResult r = TGraphEditLogic::DeleteBefore(path, limit, c.keep);
        EXPECT_TRUE(r.error.isEmpty()) << qPrintable(r.error);
        EXPECT_EQ(rows(path), c.left) << id;
        EXPECT_EQ(r.packed, c.packed) << id;
    }

    // Entries name their tables; the list is sorted by id.
    TGraphNode *b = AddGraphDefinition(3040506);
    TGraphNode *a = AddGraphDefinition(kId);
    ASSERT_TRUE(a && b);
    a->Data->Name = TWString63::FromWide(QStringLiteral("Boiler"));
    const std::vector<TGraphEditEntry> entries = TGraphEditLogic::Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].Text, QStringLiteral("01.02-03.04 - Boiler"));
    EXPECT_EQ(entries[1].Text, QStringLiteral("03.04-05.06"));
    EXPECT_EQ(TGraphEditLogic::TableIdOfEntry(entries[0].Text), kId);
    EXPECT_EQ(TGraphEditLogic::TableIdOfEntry(QStringLiteral("01.0x-03.04")), -1);
}

TEST_F(GraphDialogs, RemoveRegistrationsFormStopsOnClose)
{
    for (int32_t id : {kId, 3040506}) {
        ASSERT_TRUE(AddGraphDefinition(id));
        RegTable t;
        ASSERT_TRUE(t.open(GraphTablePath(id) + QStringLiteral(".db"), RegTable::Mode::ReadWrite));
        for (int m : {540, 545, 550})
            ASSERT_EQ(t.append(RegInstant{45000, m * 60000}, m, {}).outcome, AppendOutcome::Stored);
    }
    host.clock = 45000 + 0.5; // 12:00, after every row
    TfGraphEdit form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Remove Registrations from Graphs"));
    form.show();
    ASSERT_EQ(form.clbGraphList->count(), 2);
    EXPECT_EQ(form.TimePicker->time(), QTime(12, 0));
    form.sbSelectClick();
    form.cbLastData->setChecked(false);
    // A close request while the first table is worked: refused once, and
    // the second table is left alone.
    QTimer::singleShot(0, &form, [&] { form.reject(); });
    form.bbStartClick();
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(form.bbStart->isEnabled());
    EXPECT_FALSE(form.StopRequest);
    auto count = [](int32_t id) {
        RegTable t;
        return t.open(GraphTablePath(id) + QStringLiteral(".db"), RegTable::Mode::ReadOnly) ? t.rowCount() : -1;
    };
    EXPECT_EQ(count(kId), 0);
    EXPECT_EQ(count(3040506), 3);
    // Not deleting: the next close closes.
    form.reject();
    EXPECT_FALSE(form.isVisible());
}

// A dialog that the window system shows again while it is open (restored
// from the task bar, its owner raised): Data Exchange sends its command only
// once, and Remove Registrations keeps the user's ticks.
TEST_F(GraphDialogs, DialogsShownAgainKeepWhatTheyHold)
{
    TfOpslCtrl dlg;
    host.replies = {QByteArray()}; // unanswered until the user cancels
    TEigGraphLogic::BuildRequest("BR", 3, kId, dlg.Request);
    QTimer::singleShot(20, &dlg, [&] {
        QShowEvent again;
        QCoreApplication::sendEvent(&dlg, &again);
        cvtest::processEventsFor(20);
        dlg.BbCancel->click();
    });
    EXPECT_FALSE(dlg.Exchange());
    EXPECT_EQ(host.sent.size(), 1);
    // The next exchange of the same dialog sends its own command.
    host.replies = {QByteArray("br0")};
    EXPECT_TRUE(dlg.Exchange());
    EXPECT_EQ(host.sent.size(), 2);

    ASSERT_TRUE(AddGraphDefinition(kId));
    ASSERT_TRUE(AddGraphDefinition(3040506));
    TfGraphEdit form;
    form.show();
    ASSERT_EQ(form.clbGraphList->count(), 2);
    form.clbGraphList->item(1)->setCheckState(Qt::Checked);
    form.cbLastData->setChecked(false);
    QShowEvent again;
    QCoreApplication::sendEvent(&form, &again);
    ASSERT_EQ(form.clbGraphList->count(), 2);
    EXPECT_EQ(form.clbGraphList->item(1)->checkState(), Qt::Checked);
    EXPECT_FALSE(form.cbLastData->isChecked());
    // Opened anew, it starts afresh.
    form.reject();
    form.show();
    EXPECT_EQ(form.clbGraphList->item(1)->checkState(), Qt::Unchecked);
    form.reject();
}

// The small graph dialogs and the graph window show their texts whole.
TEST_F(GraphDialogs, DialogsShowTheirTextsWhole)
{
    ASSERT_TRUE(AddGraphDefinition(kId));
    {
        RegTable t;
        ASSERT_TRUE(t.open(GraphTablePath(kId) + QStringLiteral(".db"), RegTable::Mode::ReadWrite));
        for (int m : {540, 545, 550})
            ASSERT_EQ(t.append(RegInstant{45000, m * 60000}, m, {}).outcome, AppendOutcome::Stored);
    }
    auto check = [](QWidget &w) {
        w.show();
        cvtest::processEventsFor(10);
        w.grab().save(cvtest::binaryDir() + QStringLiteral("/%1.png").arg(w.objectName()));
        const QStringList cut = cvtest::TextsCutOff(&w);
        w.hide();
        return cut;
    };
    TfGraphEdit edit;
    EXPECT_EQ(check(edit), QStringList());
    TfDBSettings settings;
    EXPECT_EQ(check(settings), QStringList());
    TfOpslCtrl exchange;
    host.linkUp = false; // answered at once; the dialog is looked at, not run
    exchange.setModal(false);
    EXPECT_EQ(check(exchange), QStringList());
    TfGraphs graph;
    graph.SetLine(1, 2, 3, 4, 1);
    EXPECT_EQ(check(graph), QStringList());
}

// The viewer's main window driven as a user drives it: spin edits, the
// refresh timer during a load, the mouse on the chart, the memo and the
// label commands of the series popup and the overview.
#include "main/controls/fspinedit.h"
#include "platform/clock.h"
#include "platform/localefmt.h"
#include "platform/msgservice.h"
#include "platform/process.h"
#include "tests/common/cuttexts.h"
#include "tests/common/testutil.h"
#include "tests/viewer/viewerfixture.h"
#include "viewer/ui/fdelay.h"
#include "viewer/ui/fmain.h"
#include "viewer/ui/viewerdialogs.h"
#include "viewer/ui/labelforms.h"
#include "viewer/ui/viewerchart.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontComboBox>
#include <QHeaderView>
#include <QScrollBar>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPrinterInfo>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSpinBox>
#include <QTableView>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <functional>

using namespace viewertest;

namespace {

// Runs a hook while a box is "open", then answers as scripted.
class HookedMessages : public cv::ScriptedMessageService {
public:
    std::function<void()> whileOpen;
    int show(const cv::MessageRequest &request) override
    {
        if (whileOpen)
            whileOpen();
        return ScriptedMessageService::show(request);
    }
};

class ViewerUse : public ::testing::Test {
protected:
    void SetUp() override
    {
        users = tmp.path() + QStringLiteral("/Users/");
        prof = users + QStringLiteral("Prof/");
        db = prof + QStringLiteral("Database/");
        WriteDefs(db, {Graph(1020304, QStringLiteral("Boiler"), QStringLiteral("degC")), Graph(2010101, {})});
        std::vector<std::pair<TDateTime, double>> rows;
        for (int h = 0; h < 48; ++h)
            rows.push_back({At(2017, 5, 1) + h / 24.0, 10 + (h % 7)});
        WriteTable(db, 1020304, rows);
        WriteTable(db, 2010101, {{At(2017, 5, 2, 6), 0.2}, {At(2017, 5, 2, 7), 0.9}});
        cv::SetDocumentOpener([](const QUrl &) { return true; });
    }
    void TearDown() override { cv::SetDocumentOpener(nullptr); }

    std::unique_ptr<TfMain> open()
    {
        auto m = std::make_unique<TfMain>(
            QStringList{QStringLiteral("-%"), QStringLiteral("-#") + users + QStringLiteral("Prof")});
        m->TntFormShow();
        // A hidden widget gets its resize event only when shown: the chart
        // is told its size here.
        m->DBChart1->resize(800, 500);
        m->DBChart1->setViewport(m->DBChart1->rect());
        m->DBChart1->replot();
        return m;
    }

    // Answers the next modal dialog (a text prompt or the labels overview)
    // once it runs.
    static void answerDialog(std::function<void(QWidget *)> fn)
    {
        QTimer::singleShot(0, [fn] {
            QWidget *w = QApplication::activeModalWidget();
            ASSERT_NE(w, nullptr);
            fn(w);
        });
    }

    QTemporaryDir tmp;
    QString users, prof, db;
    cv::ManualTimerFactory timers;
    cv::ScopedTime time{&timers};
    HookedMessages msgs;
    cv::ScopedMessageService scoped{&msgs};
};

void mouse(QWidget *w, QEvent::Type type, Qt::MouseButton button, QPoint at)
{
    QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), button,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button), Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

} // namespace

TEST_F(ViewerUse, TypedFixedRangeStaysThroughOtherChangesAndUndoOfTheZoom)
{
    auto m = open();
    m->GraphBox1->item(0)->setCheckState(Qt::Checked);
    m->ckFixedScaleY1->setChecked(true);
    ASSERT_EQ(m->DBChart1->yAxis->range().upper, 17);
    // Typed into the maximum, left; then the minimum changed and left.
    m->seY1Max->SetValue(2550);
    Q_EMIT m->seY1Max->OnExit();
    m->seY1Min->SetValue(-125);
    EXPECT_EQ(m->DBChart1->yAxis->range().upper, 25.5) << "the change of the other edit undid the typed maximum";
    Q_EMIT m->seY1Min->OnExit();
    EXPECT_DOUBLE_EQ(m->Cfg.CfgMinY1, -1.25);
    EXPECT_DOUBLE_EQ(m->Cfg.CfgMaxY1, 25.5);
    const std::vector<std::pair<const char *, std::function<void()>>> actions = {
        {"relative scale", [&] { m->ckScaleX1->click(); }},
        {"fat lines", [&] { m->ckUseFatX1->click(); }},
        {"same scale", [&] { m->ckSameScaleX1->click(); }},
        {"undo of the zoom", [&] { m->DBChart1->UndoZoom(); }},
        {"graph button", [&] { m->sbGraph->click(); }},
        {"another tick", [&] { m->GraphBox1->item(1)->setCheckState(Qt::Checked); }},
    };
    for (const auto &[name, act] : actions) {
        act();
        EXPECT_DOUBLE_EQ(m->DBChart1->yAxis->range().lower, m->Cfg.CfgMinY1) << name;
        EXPECT_DOUBLE_EQ(m->DBChart1->yAxis->range().upper, m->Cfg.CfgMaxY1) << name;
    }
    EXPECT_DOUBLE_EQ(m->Cfg.CfgMaxY1, 25.5);
}

TEST_F(ViewerUse, RefreshDueDuringALoadBoxWaitsForTheLoad)
{
    // X2 gets a folder whose definitions file ends in a cut record.
    const QString other = tmp.path() + QStringLiteral("/Other/");
    WriteDefs(other, {Graph(3010101, QStringLiteral("Pump")), Graph(3010102, QStringLiteral("Fan"))});
    WriteTable(other, 3010101, {{At(2017, 5, 3), 1.0}});
    WriteTable(other, 3010102, {{At(2017, 5, 3), 2.0}});
    {
        QFile f(other + QStringLiteral("Graphics.def"));
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(QByteArray(100, '\x01'));
    }
    auto m = open();
    m->GraphBox1->item(0)->setCheckState(Qt::Checked);
    m->lbRefreshIntv->setCurrentIndex(0); // 1 hour
    m->cbAutoRefresh->setChecked(true);
    const QString lastConfig = prof + QStringLiteral("GraphIni/_LastConfig.ini");
    ASSERT_FALSE(QFileInfo::exists(lastConfig));
    const QCPGraph *before = m->Slots.at(0).graph;
    const size_t nodes = m->SeriesMap.Nodes.size();

    int boxes = 0;
    msgs.whileOpen = [&] {
        ++boxes;
        timers.advance(61 * 60000); // the refresh falls due while the box is open
        EXPECT_FALSE(QFileInfo::exists(lastConfig));
        ASSERT_EQ(m->Slots.size(), 1u);
        EXPECT_EQ(m->Slots[0].graph, before);
        EXPECT_EQ(m->SeriesMap.Nodes.size(), nodes);
    };
    ASSERT_TRUE(m->SelectGroupFolder(2, other));
    msgs.whileOpen = nullptr;
    EXPECT_EQ(boxes, 1);
    ASSERT_FALSE(msgs.shown().isEmpty());
    EXPECT_EQ(msgs.shown().last().text, u"Error in Graph Definition-File");
    // The whole records are listed all the same.
    EXPECT_EQ(m->GraphBox2->count(), 2);
    EXPECT_FALSE(QFileInfo::exists(lastConfig));
    // The refresh that waited runs at the next tick.
    timers.advance(60000);
    EXPECT_TRUE(QFileInfo::exists(lastConfig));
    EXPECT_EQ(m->RefreshMinuteCount(), 0);
}

TEST_F(ViewerUse, MouseZoomsUndoesAndPans)
{
    struct Gesture {
        Qt::MouseButton button;
        QPointF from, to; // fractions of the plot rectangle
        enum { Smaller, Half, Home } range; // the time range afterwards
    };
    struct Case {
        const char *name;
        QToolButton *TfMain::*mode;
        QToolButton *TfMain::*motion;
        std::vector<Gesture> gestures;
    };
    const std::vector<Case> cases = {
        {"area: drag down-right zooms, up-left undoes", &TfMain::sbZoomArea, &TfMain::sbZoom,
         {{Qt::LeftButton, {0.1, 0.1}, {0.4, 0.4}, Gesture::Smaller},
          {Qt::LeftButton, {0.4, 0.4}, {0.1, 0.1}, Gesture::Home}}},
        {"zoom-X: a click halves, a right click undoes", &TfMain::sbZoomX, &TfMain::sbZoom,
         {{Qt::LeftButton, {0.3, 0.2}, {0.3, 0.2}, Gesture::Half},
          {Qt::RightButton, {0.3, 0.2}, {0.3, 0.2}, Gesture::Home}}},
        {"pan mode never zooms", &TfMain::sbZoomArea, &TfMain::sbMove,
         {{Qt::LeftButton, {0.1, 0.1}, {0.4, 0.4}, Gesture::Home},
          {Qt::LeftButton, {0.4, 0.4}, {0.1, 0.1}, Gesture::Home},
          {Qt::RightButton, {0.3, 0.2}, {0.3, 0.2}, Gesture::Home}}},
    };
    auto m = open();
    // The X1 graph of two points: a diagonal, clear of the gestures below.
    m->GraphBox1->item(1)->setCheckState(Qt::Checked);
    m->DBChart1->replot();
    const QCPRange home = m->DBChart1->xAxis->range();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        (m.get()->*c.mode)->click();
        (m.get()->*c.motion)->click();
        for (const Gesture &g : c.gestures) {
            const QRect plot = m->DBChart1->axisRect()->rect();
            auto at = [&](QPointF f) {
                return QPoint(plot.left() + int(f.x() * plot.width()), plot.top() + int(f.y() * plot.height()));
            };
            mouse(m->DBChart1, QEvent::MouseMove, Qt::NoButton, at(g.from));
            ASSERT_NE(m->pnlCoord1->text(), u"-");
            mouse(m->DBChart1, QEvent::MouseButtonPress, g.button, at(g.from));
            mouse(m->DBChart1, QEvent::MouseMove, Qt::NoButton, at(g.to));
            mouse(m->DBChart1, QEvent::MouseButtonRelease, g.button, at(g.to));
            const double size = m->DBChart1->xAxis->range().size();
            switch (g.range) {
            case Gesture::Smaller:
                EXPECT_LT(size, home.size() * 0.5);
                EXPECT_TRUE(m->DBChart1->Zoomed());
                break;
            case Gesture::Half:
                EXPECT_NEAR(size, home.size() / 2, home.size() * 0.01);
                break;
            case Gesture::Home:
                EXPECT_NEAR(size, home.size(), home.size() * 1e-6);
                EXPECT_FALSE(m->DBChart1->Zoomed());
                break;
            }
            EXPECT_EQ(m->ZoomOriginX, -1);
        }
        m->DBChart1->UndoZoom();
    }
}

TEST_F(ViewerUse, MemoOfTheOldViewerOpensFormattedAndIsSavedAsRichText)
{
    QDir().mkpath(prof + QStringLiteral("Memo"));
    const QString memoFile = prof + QStringLiteral("Memo/gr_LastConfig.txt");
    ASSERT_TRUE(QFile::copy(cvtest::sourceDir() + QStringLiteral("/tests/data/fuzz/rtf/memo_old.rtf"),
                            memoFile));
    {
        auto m = open();
        QTextDocument *doc = m->TntRichEdit1->document();
        EXPECT_EQ(doc->toPlainText(),
                  QStringLiteral("Boiler house\nPressure low after the service, see red marks.\nTemp \u00b0C \u20ac5 ok\n"
                                 "signed: M\u00fcller"));
        EXPECT_EQ(doc->begin().blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
        EXPECT_EQ(m->lbMemoStamp->text(), u"Last Modified: ") << "a memo never changed has no date";
        EXPECT_FALSE(doc->isModified());

        // The selection's size shows in the spinner; the spinner and the
        // font dialog's choice change the selection.
        QTextCursor c(doc->findBlockByNumber(1));
        c.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor, 8); // "Pressure"
        m->TntRichEdit1->setTextCursor(c);
        EXPECT_EQ(m->TntUpDown1->value(), 10);
        m->TntUpDown1->setValue(20);
        EXPECT_EQ(m->TntRichEdit1->textCursor().charFormat().fontPointSize(), 20);
        QTextCursor head(doc->begin());
        head.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        m->TntRichEdit1->setTextCursor(head);
        m->FontEdit1Accept(QFont(QStringLiteral("Courier New"), 16, QFont::Normal, true));
        EXPECT_EQ(m->TntUpDown1->value(), 16);
        EXPECT_NE(m->lbMemoStamp->text(), u"Last Modified: ");
        m->close();
    }
    QFile saved(memoFile);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.read(5) == "{\\rtf");
    saved.close();
    auto m = open();
    QTextDocument *doc = m->TntRichEdit1->document();
    EXPECT_TRUE(doc->toPlainText().startsWith(u"Boiler house\nPressure low"));
    const QTextCharFormat head = doc->begin().begin().fragment().charFormat();
    EXPECT_EQ(head.fontPointSize(), 16);
    EXPECT_TRUE(head.fontItalic());
    EXPECT_EQ(doc->begin().blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_EQ(doc->findBlockByNumber(1).begin().fragment().charFormat().fontPointSize(), 20);

    // A memo that cannot be written is reported, and nothing else is lost.
    QDir().mkpath(prof + QStringLiteral("Memo/grBlocked.txt"));
    m->TntRichEdit1->append(QStringLiteral("more"));
    m->ConfigName = QStringLiteral("Blocked");
    msgs.clear();
    m->mnuSaveClick();
    ASSERT_FALSE(msgs.shown().isEmpty());
    EXPECT_TRUE(msgs.shown().last().text.startsWith(u"The memo could not be saved"));
    EXPECT_TRUE(QFileInfo::exists(prof + QStringLiteral("GraphIni/Blocked.ini")));
    EXPECT_TRUE(QFileInfo(prof + QStringLiteral("Memo/grBlocked.txt")).isDir());
}

TEST_F(ViewerUse, LabelsAreSetEditedAndDeletedFromThePopupAndTheOverview)
{
    auto m = open();
    m->GraphBox1->item(0)->setCheckState(Qt::Checked);
    m->DBChart1->replot();
    QCPGraph *g = m->Slots.at(0).graph;
    auto pointAt = [&](int i) {
        const auto it = g->data()->constBegin() + i;
        return QPoint(int(g->keyAxis()->coordToPixel(it->key)), int(g->valueAxis()->coordToPixel(it->value)));
    };
    auto clickPoint = [&](int i) {
        mouse(m->DBChart1, QEvent::MouseMove, Qt::NoButton, pointAt(i));
        mouse(m->DBChart1, QEvent::MouseButtonPress, Qt::LeftButton, pointAt(i));
        mouse(m->DBChart1, QEvent::MouseButtonRelease, Qt::LeftButton, pointAt(i));
        m->pmnuSeries->hide();
    };
    clickPoint(10);
    EXPECT_TRUE(m->mnuSeriesTitle->text().startsWith(u"X1: 01.02-03.04 - Boiler  [ 01-05-2017 10:00 ]"));
    EXPECT_TRUE(m->mnuSetLabel->isEnabled());
    EXPECT_FALSE(m->mnuDeleteLabel->isEnabled());
    answerDialog([](QWidget *w) {
        auto *d = qobject_cast<QInputDialog *>(w);
        ASSERT_NE(d, nullptr);
        d->setTextValue(QStringLiteral("service"));
        d->accept();
    });
    m->mnuSetLabel->trigger();
    ASSERT_EQ(m->Labels.Count(), 1);

    // The next point finds the label as its neighbour; the labelled point
    // itself offers no new label.
    clickPoint(11);
    EXPECT_TRUE(m->mnuEditLabel->isEnabled());
    EXPECT_TRUE(m->mnuEditLabel->text().endsWith(u"[ 01-05-2017 10:00 ]"));
    clickPoint(10);
    EXPECT_FALSE(m->mnuSetLabel->isEnabled());
    answerDialog([](QWidget *w) {
        auto *d = qobject_cast<QInputDialog *>(w);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->textValue(), u"service");
        d->setTextValue(QStringLiteral("new pump"));
        d->accept();
    });
    m->mnuEditLabel->trigger();
    EXPECT_EQ(m->Labels.All().at(0).Label, u"new pump");

    msgs.queueAnswer(cv::Btn::Yes);
    m->mnuDeleteLabel->trigger();
    EXPECT_EQ(m->Labels.Count(), 0);

    // The overview: a label deleted there is gone after OK.
    m->Labels.AddLabel(QStringLiteral("01.02-03.04"), 1, QStringLiteral("a"), At(2017, 5, 1, 3));
    m->Labels.AddLabel(QStringLiteral("01.02-03.04"), 1, QStringLiteral("b"), At(2017, 5, 1, 4));
    answerDialog([](QWidget *w) {
        auto *f = qobject_cast<TLabelForm *>(w);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->sgLabels->rowCount(), 2);
        f->DeleteRow(0);
        f->btnOkClick();
    });
    m->mnuLabelOverview->trigger();
    ASSERT_EQ(m->Labels.Count(), 1);
    EXPECT_EQ(m->Labels.All().at(0).Label, u"b");
}

TEST_F(ViewerUse, PrintsTheMemoWithCtrlPAndNamesAWorkbookNoProgramOpened)
{
    // A memo of a configuration whose memo was never changed.
    QDir().mkpath(prof + QStringLiteral("Memo"));
    {
        QFile memo(prof + QStringLiteral("Memo/gr_LastConfig.txt"));
        ASSERT_TRUE(memo.open(QIODevice::WriteOnly));
        memo.write("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\pard Kept from before\\par}");
    }
    auto m = open();
    ASSERT_EQ(m->Cfg.MemoLastModified, 0);
    EXPECT_EQ(m->PrintDlg1->shortcut(), QKeySequence(QKeySequence::Print));
    const QString pdf = tmp.path() + QStringLiteral("/memo.pdf");
    auto printTo = [&](const QString &file) {
        answerDialog([&, file](QWidget *w) {
            if (auto *fd = qobject_cast<QFileDialog *>(w)) {
                fd->selectFile(file);
                static_cast<QDialog *>(fd)->accept();
            } else {
                w->close(); // a print dialog where a printer exists: nothing to check here
            }
        });
        m->PrintDlg1->trigger();
    };
    const QString unchanged = tmp.path() + QStringLiteral("/unchanged.pdf");
    printTo(unchanged);
    if (QPrinterInfo::availablePrinters().isEmpty() && cvtest::HavePdfToText()) {
        const QStringList pages = cvtest::PdfPages(unchanged);
        ASSERT_EQ(pages.size(), 1);
        const QString head = pages[0].section(u'\n', 0, 0).simplified();
        EXPECT_EQ(head, QStringLiteral("Last Modified: Corvalin Graphics Page <_LastConfig>"));
        EXPECT_TRUE(pages[0].contains(QStringLiteral("Kept from before")));
    }
    // Changed now, and longer than a page.
    QStringList lines;
    for (int i = 1; i <= 150; ++i)
        lines << QStringLiteral("Memo line %1").arg(i);
    m->TntRichEdit1->setPlainText(lines.join(u'\n'));
    ASSERT_NE(m->Cfg.MemoLastModified, 0);
    // No printer on a test machine: the user names a PDF file instead.
    answerDialog([&](QWidget *w) {
        if (auto *fd = qobject_cast<QFileDialog *>(w)) {
            fd->selectFile(pdf);
            static_cast<QDialog *>(fd)->accept();
        } else {
            w->close(); // a print dialog where a printer exists: nothing to check here
        }
    });
    m->TntPageControl1->setCurrentWidget(m->shMemo);
    m->PrintDlg1->trigger();
    // On the Graph tab the same key prints the memo too.
    const QString fromGraphTab = tmp.path() + QStringLiteral("/graphtab.pdf");
    m->TntPageControl1->setCurrentWidget(m->shGraph);
    printTo(fromGraphTab);
    if (QPrinterInfo::availablePrinters().isEmpty()) {
        for (const QString &file : {pdf, fromGraphTab}) {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
            EXPECT_TRUE(f.read(5) == "%PDF-");
            if (!cvtest::HavePdfToText())
                continue;
            // The head line on the first page only; every line printed once.
            const QStringList pages = cvtest::PdfPages(file);
            ASSERT_GE(pages.size(), 2) << file.toStdString();
            const QString head = pages[0].section(u'\n', 0, 0).simplified();
            EXPECT_EQ(head, QStringLiteral("Last Modified: ") + cv::FormatDateTime(m->Cfg.MemoLastModified) +
                                QStringLiteral(" Corvalin Graphics Page <_LastConfig>"));
            for (qsizetype p = 1; p < pages.size(); ++p) {
                EXPECT_FALSE(pages[p].contains(QStringLiteral("Last Modified"))) << p;
                EXPECT_FALSE(pages[p].contains(QStringLiteral("Corvalin Graphics Page"))) << p;
            }
            const QString all = pages.join(u'\n');
            for (int i : {1, 75, 150})
                EXPECT_EQ(all.count(QRegularExpression(QStringLiteral("Memo line %1\\b").arg(i))), 1) << i;
        }
    }

    // An export that no program opens is kept where the user chooses, and
    // the box tells where; it stays after the close.
    cv::SetDocumentOpener([](const QUrl &) { return false; });
    m->LoadRaw->click();
    m->SetExportFolder(tmp.path());
    m->GraphBox1->item(0)->setCheckState(Qt::Checked);
    msgs.clear();
    const QString chosen = tmp.path() + QStringLiteral("/kept/Boiler.xlsx");
    QDir().mkpath(tmp.path() + QStringLiteral("/kept"));
    answerDialog([&](QWidget *w) {
        auto *fd = qobject_cast<QFileDialog *>(w);
        ASSERT_NE(fd, nullptr);
        fd->selectFile(chosen);
        static_cast<QDialog *>(fd)->accept();
    });
    const QString path = m->ExportToSpreadsheet(false);
    EXPECT_EQ(path, chosen);
    ASSERT_FALSE(msgs.shown().isEmpty());
    EXPECT_TRUE(msgs.shown().last().text.contains(QDir::toNativeSeparators(path)));
    EXPECT_FALSE(m->ExcelStarted);
    EXPECT_TRUE(cvtest::readAll(chosen).startsWith("PK"));
    // Nothing of it is left in the temporary folder.
    EXPECT_EQ(QDir(tmp.path()).entryList({QStringLiteral("CV_Graph-*")}, QDir::Dirs).size(), 1);
    EXPECT_EQ(QDir(tmp.path() + u'/' + QDir(tmp.path()).entryList({QStringLiteral("CV_Graph-*")}, QDir::Dirs).value(0))
                  .entryList(QDir::Files)
                  .size(),
              0);
    // Ticking "Show Raw Data" filled the list of the graph loaded before.
    EXPECT_EQ(m->Slots.at(0).list->model()->rowCount(), 48);
    // Cancelled: nothing is kept anywhere.
    answerDialog([](QWidget *w) { static_cast<QDialog *>(w)->reject(); });
    EXPECT_TRUE(m->ExportToSpreadsheet(false).isEmpty());
    m->close();
    EXPECT_TRUE(QFileInfo::exists(chosen));
    EXPECT_TRUE(QDir(tmp.path()).entryList({QStringLiteral("CV_Graph-*")}, QDir::Dirs).isEmpty());
}

// CV_VIEWER_SHOTS=<folder> keeps pictures of the window's tabs, the about
// box and the progress window for a look.
TEST_F(ViewerUse, PicturesOnRequest)
{
    const QString dir = qEnvironmentVariable("CV_VIEWER_SHOTS");
    if (dir.isEmpty())
        GTEST_SKIP();
    QDir().mkpath(prof + QStringLiteral("Memo"));
    QFile::copy(cvtest::sourceDir() + QStringLiteral("/tests/data/fuzz/rtf/memo_old.rtf"),
                prof + QStringLiteral("Memo/gr_LastConfig.txt"));
    auto m = std::make_unique<TfMain>(
        QStringList{QStringLiteral("-%"), QStringLiteral("-#") + users + QStringLiteral("Prof")});
    m->resize(1000, 650);
    m->show();
    QApplication::processEvents();
    m->TntFormShow();
    m->GraphBox1->item(0)->setCheckState(Qt::Checked);
    m->GraphBox1->item(1)->setCheckState(Qt::Checked);
    m->LoadRaw->click();
    const char *tabs[] = {"graph", "settings", "values", "memo", "data"};
    for (int i = 0; i < 5; ++i) {
        m->TntPageControl1->setCurrentIndex(i);
        QApplication::processEvents();
        m->grab().save(dir + QStringLiteral("/viewer-%1.png").arg(QLatin1String(tabs[i])));
    }
    TAboutBox about(m->AppTitle(), true, m.get());
    about.show();
    QApplication::processEvents();
    about.grab().save(dir + QStringLiteral("/viewer-about.png"));
    TDelayForm delay(m.get());
    delay.setWindowTitle(QStringLiteral("Loading..."));
    delay.Step(QStringLiteral("Reading Tables X1: 01.02-03.04 - Boiler"));
    delay.SetProgress(40);
    delay.show();
    QApplication::processEvents();
    delay.grab().save(dir + QStringLiteral("/viewer-progress.png"));
}

TEST_F(ViewerUse, GroupPanelClosesOnTheSpacerAndTheReadOuts)
{
    auto m = open();
    for (QLabel *target : {m->panSpacing, m->pnlCoord1, m->pnlCoord2}) {
        SCOPED_TRACE(target->objectName().toStdString());
        m->sbGroup2->click();
        ASSERT_FALSE(m->pnlConfig2->isHidden());
        mouse(target, QEvent::MouseButtonPress, Qt::LeftButton, QPoint(2, 2));
        EXPECT_TRUE(m->pnlConfig2->isHidden());
        EXPECT_FALSE(m->sbGroup2->isChecked());
    }
}

// A labelled graph unticked takes its label boxes and arrows with its line;
// ticked again, they come back.
TEST_F(ViewerUse, LabelsGoAndComeWithTheirGraph)
{
    auto m = open();
    m->Labels.AddLabel(QStringLiteral("01.02-03.04"), 3, QStringLiteral("pump off"), At(2017, 5, 1, 10));
    m->GraphBox1->item(0)->setCheckState(Qt::Checked);
    m->DBChart1->replot();
    auto labelTexts = [&] {
        QStringList t;
        for (int i = 0; i < m->DBChart1->itemCount(); ++i)
            if (auto *text = qobject_cast<QCPItemText *>(m->DBChart1->item(i)); text && text->visible())
                t << text->text();
        return t;
    };
    auto arrows = [&] {
        int n = 0;
        for (int i = 0; i < m->DBChart1->itemCount(); ++i)
            n += qobject_cast<QCPItemLine *>(m->DBChart1->item(i)) && m->DBChart1->item(i)->visible();
        return n;
    };
    EXPECT_EQ(labelTexts(), QStringList{QStringLiteral("pump off")});
    EXPECT_EQ(arrows(), 1);
    m->GraphBox1->item(0)->setCheckState(Qt::Unchecked);
    m->DBChart1->replot();
    // CV_VIEWER_LABEL_SHOT=<file.png> keeps the chart with the graph unticked.
    if (const QString f = qEnvironmentVariable("CV_VIEWER_LABEL_SHOT"); !f.isEmpty())
        m->DBChart1->savePng(f, 800, 500);
    EXPECT_EQ(labelTexts(), QStringList());
    EXPECT_EQ(arrows(), 0);
    m->GraphBox1->item(0)->setCheckState(Qt::Checked);
    m->DBChart1->replot();
    EXPECT_EQ(labelTexts(), QStringList{QStringLiteral("pump off")});
    EXPECT_EQ(arrows(), 1);
    EXPECT_EQ(m->Labels.Count(), 1);
}

// Zoomed ever closer with the zoom-X clicks, the time axis never names the
// same minute twice.
TEST_F(ViewerUse, TimeAxisNamesEachMinuteOnce)
{
    auto m = open();
    m->GraphBox1->item(0)->setCheckState(Qt::Checked);
    m->DBChart1->replot();
    m->sbZoomX->click();
    m->sbZoom->click();
    for (int click = 0; click < 14; ++click) {
        const QRect plot = m->DBChart1->axisRect()->rect();
        const QPoint at(plot.left() + plot.width() / 3, plot.top() + plot.height() / 2);
        mouse(m->DBChart1, QEvent::MouseMove, Qt::NoButton, at);
        mouse(m->DBChart1, QEvent::MouseButtonPress, Qt::LeftButton, at);
        mouse(m->DBChart1, QEvent::MouseButtonRelease, Qt::LeftButton, at);
        m->DBChart1->replot();
        const QVector<QString> labels = m->DBChart1->xAxis->tickVectorLabels();
        SCOPED_TRACE(testing::Message() << m->DBChart1->xAxis->range().size() * 1440 << " minutes shown");
        for (qsizetype i = 1; i < labels.size(); ++i)
            EXPECT_NE(labels[i], labels[i - 1]) << labels[i].toStdString();
    }
    EXPECT_LT(m->DBChart1->xAxis->range().size() * 1440, 2.0);
}

// The window opens whole on the screen and centred on it, even on a screen
// smaller than its designed size.
TEST_F(ViewerUse, WindowOpensWholeAndCentredOnTheScreen)
{
    TfMain m(QStringList{QStringLiteral("-%"), QStringLiteral("-#") + users + QStringLiteral("Prof")});
    m.resize(807, 580);
    m.show();
    QApplication::processEvents();
    const QRect avail = m.screen()->availableGeometry();
    const QRect frame = m.frameGeometry();
    SCOPED_TRACE(testing::Message() << "screen " << avail.width() << "x" << avail.height() << ", window "
                                    << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                    << frame.height());
    EXPECT_TRUE(avail.contains(frame));
    EXPECT_LE(std::abs(frame.center().x() - avail.center().x()), 1);
    EXPECT_LE(std::abs(frame.center().y() - avail.center().y()), 1);
    EXPECT_GE(m.width(), std::min(807, avail.width() - (frame.width() - m.width())));
    m.close();
}

// Values around 3 x 10^7: the fixed-range edits show the axis' range (with
// the decimals their 32-bit value can hold) and a typed end reaches the axis.
TEST_F(ViewerUse, FixedRangeEditsShowLargeValues)
{
    ASSERT_TRUE(QFile::remove(db + cv::RegTable::fileName(2010101)));
    WriteTable(db, 2010101, {{At(2017, 5, 2, 6), -29999999.5}, {At(2017, 5, 2, 7), 30000400.25}});
    auto m = open();
    m->GraphBox1->item(1)->setCheckState(Qt::Checked);
    m->ckFixedScaleY1->click();
    ASSERT_TRUE(m->Cfg.CfgFixedScaleY1);
    const QCPRange r = m->DBChart1->yAxis->range();
    EXPECT_EQ(r.lower, -30000000);
    EXPECT_EQ(r.upper, 30000401);
    EXPECT_EQ(QLocale().toDouble(m->seY1Min->text()), r.lower) << m->seY1Min->text().toStdString();
    EXPECT_EQ(QLocale().toDouble(m->seY1Max->text()), r.upper) << m->seY1Max->text().toStdString();
    // Typed and left: the axis takes the number as typed.
    m->seY1Max->setFocus();
    m->seY1Max->setText(QString::number(30000500.5, 'f', 1).replace(u'.', QLocale().decimalPoint()));
    Q_EMIT m->seY1Max->OnExit();
    EXPECT_EQ(m->DBChart1->yAxis->range().upper, 30000500.5);
    EXPECT_EQ(m->Cfg.CfgMaxY1, 30000500.5);
    // Small values keep their two decimals.
    m->GraphBox1->item(1)->setCheckState(Qt::Unchecked);
    m->GraphBox1->item(0)->setCheckState(Qt::Checked);
    m->ckFixedScaleY1->click();
    m->ckFixedScaleY1->click();
    EXPECT_EQ(m->seY1Max->text(),
              QString::number(m->DBChart1->yAxis->range().upper, 'f', 2).replace(u'.', QLocale().decimalPoint()));
}

// The values grid keeps its title row and column in place while the values
// scroll, and the user widens a column by dragging its title's border.
TEST_F(ViewerUse, ValuesGridTitlesStayAndColumnsResize)
{
    auto m = open();
    m->show();
    QApplication::processEvents(); // the start sequence of the shown window
    m->GraphBox1->item(0)->setCheckState(Qt::Checked);
    m->GraphBox1->item(1)->setCheckState(Qt::Checked);
    m->TntPageControl1->setCurrentWidget(m->shValues);
    QTableWidget *g = m->ValuesGrid;
    g->setFixedSize(330, 220); // smaller than its content both ways
    QApplication::processEvents();
    ASSERT_EQ(g->columnCount(), 3);
    EXPECT_EQ(g->item(1, 0)->text(), u"Codename");
    QHeaderView *rows = g->verticalHeader(), *cols = g->horizontalHeader();
    ASSERT_TRUE(rows->isVisible() && cols->isVisible());
    // The titles are whole in their headers.
    const QFontMetrics fm(rows->font());
    EXPECT_GE(rows->width(), fm.horizontalAdvance(QStringLiteral("Number Of Registrations")));
    EXPECT_GE(cols->sectionSize(1), QFontMetrics(cols->font()).horizontalAdvance(g->item(0, 1)->text()));
    ASSERT_GT(g->horizontalScrollBar()->maximum(), 0);
    ASSERT_GT(g->verticalScrollBar()->maximum(), 0);
    auto strip = [&](QWidget *w) { return w->grab().toImage(); };
    const QImage left = strip(rows), top = strip(cols);
    const int rowsX = rows->mapTo(g, QPoint(0, 0)).x();
    g->horizontalScrollBar()->setValue(g->horizontalScrollBar()->maximum());
    QApplication::processEvents();
    EXPECT_EQ(rows->mapTo(g, QPoint(0, 0)).x(), rowsX);
    EXPECT_EQ(strip(rows), left) << "the row titles moved with the values";
    g->verticalScrollBar()->setValue(g->verticalScrollBar()->maximum());
    QApplication::processEvents();
    EXPECT_NE(strip(rows), left) << "the row titles follow the rows up and down";
    g->verticalScrollBar()->setValue(0);
    g->horizontalScrollBar()->setValue(0);
    QApplication::processEvents();
    EXPECT_EQ(strip(cols), top);

    // Dragging the right border of the first value column's title.
    const int before = g->columnWidth(1);
    const int edge = cols->sectionViewportPosition(1) + cols->sectionSize(1) - 1;
    const int y = cols->height() / 2;
    auto send = [&](QEvent::Type type, int x, Qt::MouseButtons buttons) {
        QMouseEvent e(type, QPointF(x, y), cols->viewport()->mapToGlobal(QPointF(x, y)),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(cols->viewport(), &e);
    };
    send(QEvent::MouseMove, edge, Qt::NoButton);
    send(QEvent::MouseButtonPress, edge, Qt::LeftButton);
    send(QEvent::MouseMove, edge + 40, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, edge + 40, Qt::NoButton);
    EXPECT_EQ(g->columnWidth(1), before + 40);
}

// The window's tabs and the label and configuration dialogs show their texts
// whole.
TEST_F(ViewerUse, WindowAndDialogsShowTheirTextsWhole)
{
    auto m = open();
    m->show();
    QApplication::processEvents();
    m->GraphBox1->item(0)->setCheckState(Qt::Checked);
    m->Labels.AddLabel(QStringLiteral("01.02-03.04"), 3, QStringLiteral("pump off"), At(2017, 5, 1, 10));
    QStringList cut;
    for (int i = 0; i < m->TntPageControl1->count(); ++i) {
        m->TntPageControl1->setCurrentIndex(i);
        QApplication::processEvents();
        for (const QString &c : cvtest::TextsCutOff(m.get()))
            cut << m->TntPageControl1->tabText(i) + QStringLiteral(" tab: ") + c;
    }
    auto look = [&](QDialog &d) {
        d.show();
        QApplication::processEvents();
        for (const QString &c : cvtest::TextsCutOff(&d))
            cut << d.windowTitle() + QStringLiteral(": ") + c;
        d.hide();
    };
    TLabelForm overview(m.get());
    look(overview);
    TLabelPropForm props(m.get(), &overview);
    props.IsNew = true;
    props.Prepare();
    look(props);
    TfIniSave save(m.get());
    look(save);
    TfIniOpen openDlg(m->GraphIniFolder, m->ConfigName, m.get());
    look(openDlg);
    TAboutBox about(m->AppTitle(), false, m.get());
    look(about);
    EXPECT_EQ(cut.join(QStringLiteral(" | ")).toStdString(), "");
}

// The chart printed from the Graph tab's tool button is the chart on screen
// scaled to the page: the legend names the shown graphs, the caption and the
// tick labels stand whole at a readable size, a label mark at its size.
TEST_F(ViewerUse, PrintedChartIsTheChartOnScreenScaledToThePage)
{
    if (!QPrinterInfo::availablePrinters().isEmpty())
        GTEST_SKIP() << "a printer is installed: the print goes to it, not to a PDF file";
    if (!cvtest::HavePdfToText())
        GTEST_FAIL() << "pdftotext (poppler-utils) is missing";
    auto m = open();
    m->show();
    QApplication::processEvents();
    m->Labels.AddLabel(QStringLiteral("01.02-03.04"), 3, QStringLiteral("Peak after"), At(2017, 5, 1, 3));
    m->GraphBox1->item(0)->setCheckState(Qt::Checked);
    m->GraphBox1->item(1)->setCheckState(Qt::Checked);
    m->TntPageControl1->setCurrentWidget(m->shGraph);
    QApplication::processEvents();
    const QString pdf = tmp.path() + QStringLiteral("/chart.pdf");
    answerDialog([&](QWidget *w) {
        auto *fd = qobject_cast<QFileDialog *>(w);
        ASSERT_NE(fd, nullptr);
        fd->selectFile(pdf);
        static_cast<QDialog *>(fd)->accept();
    });
    m->sbPrint->click();
    // CV_VIEWER_PRINT_PDF=<file.pdf> keeps the page.
    if (const QString keep = qEnvironmentVariable("CV_VIEWER_PRINT_PDF"); !keep.isEmpty()) {
        QFile::remove(keep);
        QFile::copy(pdf, keep);
    }
    const std::vector<cvtest::PdfWord> words = cvtest::PdfWords(pdf);
    ASSERT_FALSE(words.empty());
    QStringList all;
    for (const cvtest::PdfWord &w : words) {
        all << w.text;
        EXPECT_EQ(w.page, 0) << w.text.toStdString();
        // Whole on the page and no taller than a few per cent of it.
        EXPECT_GE(w.xMin, 0) << w.text.toStdString();
        EXPECT_LE(w.xMax, w.pageWidth) << w.text.toStdString();
        EXPECT_LE(w.yMax, w.pageHeight) << w.text.toStdString();
        EXPECT_LT(w.yMax - w.yMin, 0.03 * w.pageHeight) << w.text.toStdString();
    }
    const QString text = all.join(u' ');
    // The legend names both graphs; the time axis its caption.
    for (const char *expected : {"X1: 01.02-03.04 - Boiler", "X1: 02.01-01.01", "Date/Time", "Peak after"})
        EXPECT_TRUE(text.contains(QLatin1String(expected))) << expected << " in " << text.toStdString();
    // Tick labels: the value axis' numbers and the time axis' dates and times.
    const QRegularExpression tick(QStringLiteral("^(\\d+(\\.\\d+)?|\\d\\d-\\d\\d-\\d{4}|\\d\\d:\\d\\d)$"));
    double tickHeight = 0, peakHeight = 0, right = 0;
    int ticks = 0;
    for (const cvtest::PdfWord &w : words) {
        if (tick.match(w.text).hasMatch() && w.yMin > 0.03 * w.pageHeight) { // below the head line
            ++ticks;
            tickHeight = std::max(tickHeight, w.yMax - w.yMin);
        }
        if (w.text == u"Peak")
            peakHeight = w.yMax - w.yMin;
        right = std::max(right, w.xMax);
    }
    EXPECT_GE(ticks, 6) << text.toStdString();
    // The chart's texts stand in the proportion to its width they have on
    // screen, and a label mark no larger than the tick labels.
    const double onScreen = QFontMetricsF(m->DBChart1->xAxis->tickLabelFont()).height() / m->DBChart1->width();
    const double printed = tickHeight / words[0].pageWidth;
    EXPECT_GT(printed, 0.6 * onScreen);
    EXPECT_LT(printed, 1.2 * onScreen);
    EXPECT_GT(peakHeight, 0);
    EXPECT_LE(peakHeight, 1.5 * tickHeight);
    EXPECT_GT(right, 0.6 * words[0].pageWidth);
}

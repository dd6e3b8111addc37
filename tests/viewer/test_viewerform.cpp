// The viewer's main window on a temporary profile: start, ticked graphs,
// ranges, configuration at close, export and printing.
#include "platform/ansi.h"
#include "platform/msgservice.h"
#include "platform/process.h"
#include "tests/common/testutil.h"
#include "tests/viewer/viewerfixture.h"
#include "main/controls/customdatetimepicker.h"
#include "viewer/ui/fmain.h"
#include "viewer/ui/viewerchart.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QListWidget>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTime>
#include <cmath>

using namespace viewertest;

namespace {
class ViewerForm : public ::testing::Test {
protected:
    void SetUp() override
    {
        users = tmp.path() + QStringLiteral("/Users/");
        db = users + QStringLiteral("Prof/Database/");
        WriteDefs(db, {Graph(1020304, QStringLiteral("Boiler"), QStringLiteral("degC")), Graph(2010101, {})});
        std::vector<std::pair<TDateTime, double>> rows;
        for (int h = 0; h < 48; ++h)
            rows.push_back({At(2017, 5, 1) + h / 24.0, 10 + (h % 7)});
        WriteTable(db, 1020304, rows);
        WriteTable(db, 2010101, {{At(2017, 5, 2, 6), 0.2}, {At(2017, 5, 2, 7), 0.9}});
        cv::SetDocumentOpener([this](const QUrl &u) {
            opened << u.toLocalFile();
            return true;
        });
    }
    void TearDown() override { cv::SetDocumentOpener(nullptr); }

    std::unique_ptr<TfMain> open()
    {
        auto m = std::make_unique<TfMain>(QStringList{QStringLiteral("-%"), QStringLiteral("-#") + users + QStringLiteral("Prof")});
        m->TntFormShow();
        return m;
    }

    QTemporaryDir tmp;
    QString users, db;
    QStringList opened;
    cv::ScriptedMessageService msgs;
    cv::ScopedMessageService scoped{&msgs};
};
} // namespace

TEST_F(ViewerForm, TickedGraphsLoadAndSetTheRanges)
{
    auto m = open();
    ASSERT_EQ(m->GraphBox1->count(), 2);
    EXPECT_EQ(m->GraphBox1->item(0)->text(), u"01.02-03.04 - Boiler");
    EXPECT_EQ(m->sbGroup1->text(), u"X1-Graphics (0)");
    m->GraphBox1->item(0)->setCheckState(Qt::Checked); // the tick handler loads it
    ASSERT_EQ(m->Slots.size(), 1u);
    EXPECT_EQ(m->Slots[0].graph->name(), u"X1: 01.02-03.04 - Boiler");
    EXPECT_EQ(m->Slots[0].graph->data()->size(), 48);
    EXPECT_EQ(m->Slots[0].ext.RowCount, 48);
    EXPECT_EQ(m->sbGroup1->text(), u"X1-Graphics (1)");
    // Time axis: the data's first to last row; value axis widened to whole numbers.
    EXPECT_NEAR(m->DBChart1->xAxis->range().lower, At(2017, 5, 1), 1e-9);
    EXPECT_NEAR(m->DBChart1->xAxis->range().upper, At(2017, 5, 1) + 47 / 24.0, 1e-9);
    EXPECT_EQ(m->DBChart1->yAxis->range().lower, 10);
    EXPECT_EQ(m->DBChart1->yAxis->range().upper, 17);
    EXPECT_EQ(m->ValuesGrid->item(0, 1)->text(), u"X1: Boiler");
    EXPECT_EQ(m->ValuesGrid->item(4, 1)->text(), u"48");
    EXPECT_EQ(m->lbDurationX1->text(), u"1");

    // Unticking keeps the series (hidden); ticking again reuses it.
    m->GraphBox1->item(0)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(m->Slots[0].graph->visible());
    EXPECT_EQ(m->ValuesGrid->columnCount(), 2);
    m->GraphBox1->item(0)->setCheckState(Qt::Checked);
    EXPECT_EQ(m->Slots.size(), 1u);
    EXPECT_TRUE(m->Slots[0].graph->visible());

    // A fixed start after the last row: the end is the start + 0.001 day.
    m->StartDateX1->fWriteValue(At(2017, 6, 1));
    m->ckStartDateX1->setChecked(true);
    EXPECT_TRUE(m->Cfg.CfgIsStartDateX1);
    EXPECT_NEAR(m->DBChart1->xAxis->range().lower, At(2017, 6, 1), 1e-6);
    EXPECT_NEAR(m->DBChart1->xAxis->range().size(), 0.001, 1e-6);
}

TEST_F(ViewerForm, DateEditsTakeARangeAndRefuseOneThatEndsBeforeItStarts)
{
    auto m = open();
    m->GraphBox1->item(0)->setCheckState(Qt::Checked);
    m->StartDateX1->fWriteValue(At(2017, 5, 1));
    m->EndDateX1->fWriteValue(At(2017, 5, 2));
    m->ckStartDateX1->setChecked(true);
    m->ckEndDateX1->setChecked(true);
    const double startTime = m->DBChart1->xAxis->range().lower - At(2017, 5, 1);
    const double endTime = m->DBChart1->xAxis->range().upper - At(2017, 5, 2);
    struct Case {
        bool start;
        double date;
        bool refused;
    };
    const Case cases[] = {
        {true, At(2017, 5, 3), true},   // start after the end
        {true, At(2017, 4, 30), false},
        {false, At(2017, 4, 29), true}, // end before the start
        {false, At(2017, 5, 3), false},
    };
    double lower = At(2017, 5, 1) + startTime, upper = At(2017, 5, 2) + endTime;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.start ? "start" : "end");
        TCustomDateTimePicker *edit = c.start ? m->StartDateX1 : m->EndDateX1;
        const double kept = edit->DateTime();
        const auto boxes = msgs.shown().size();
        edit->fWriteValue(c.date);
        Q_EMIT edit->OnChange();
        EXPECT_EQ(msgs.shown().size(), boxes + (c.refused ? 1 : 0));
        if (c.refused) {
            EXPECT_DOUBLE_EQ(edit->DateTime(), kept);
        } else {
            (c.start ? lower : upper) = c.date + (c.start ? startTime : endTime);
        }
        EXPECT_NEAR(m->DBChart1->xAxis->range().lower, lower, 1e-6);
        EXPECT_NEAR(m->DBChart1->xAxis->range().upper, upper, 1e-6);
    }
}

TEST_F(ViewerForm, ConfigurationSurvivesCloseAndRestart)
{
    {
        auto m = open();
        m->GraphBox1->item(0)->setCheckState(Qt::Checked);
        m->GraphBox2->item(1)->setCheckState(Qt::Checked);
        m->Labels.AddLabel(QStringLiteral("01.02-03.04"), 3, QStringLiteral("peak"), At(2017, 5, 1, 6));
        m->close();
    }
    const QString prof = users + QStringLiteral("Prof/");
    EXPECT_TRUE(QFileInfo::exists(prof + QStringLiteral("GraphIni/_LastConfig.ini")));
    auto m = open();
    ASSERT_EQ(m->Slots.size(), 2u);
    EXPECT_EQ(m->Slots[0].group, 1);
    EXPECT_EQ(m->Slots[1].group, 2);
    EXPECT_EQ(m->Slots[1].graph->name(), u"X2: 02.01-01.01");
    EXPECT_EQ(m->GraphBox2->item(1)->checkState(), Qt::Checked);
    EXPECT_EQ(m->Labels.Count(), 1);
    EXPECT_EQ(m->sbGroup2->text(), u"X2-Graphics (1)");
    // X2's value axis keeps a range of less than 1 exact.
    EXPECT_NEAR(m->DBChart1->yAxis2->range().lower, 0.2, 1e-9);
    EXPECT_NEAR(m->DBChart1->yAxis2->range().upper, 0.9, 1e-9);
}

// A profile in a folder of any script, and labels in it: the configuration
// written at close gives the same groups and texts at the next start. Text
// that Windows-1252 holds stays 8-bit; any other is written as UTF-8.
TEST_F(ViewerForm, ConfigurationKeepsEveryCharacterOfFoldersAndLabels)
{
    struct Case {
        const char16_t *name;
        bool eightBit;
    } cases[] = {{u"Plant", true}, {u"M\u00FCnch", true}, {u"\u0414\u0430\u043D\u043D\u044B\u0435", false},
                 {u"\u0142\u00F3d\u017A", false}, {u"\u6570\u636E", false}};
    for (const Case &c : cases) {
        const QString name = QString::fromUtf16(c.name);
        SCOPED_TRACE(name.toStdString());
        const QString folderUsers = tmp.path() + u'/' + name + QStringLiteral("/Users/");
        const QString prof = folderUsers + name + u'/';
        WriteDefs(prof + QStringLiteral("Database/"), {Graph(1020304, name)});
        WriteTable(prof + QStringLiteral("Database/"), 1020304, {{At(2017, 5, 1), 1}, {At(2017, 5, 1, 1), 2}});
        auto start = [&] {
            auto m = std::make_unique<TfMain>(QStringList{QStringLiteral("-%"), QStringLiteral("-#") + prof.chopped(1)});
            m->TntFormShow();
            return m;
        };
        {
            auto m = start();
            ASSERT_EQ(m->GraphBox1->count(), 1);
            m->GraphBox1->item(0)->setCheckState(Qt::Checked);
            m->Labels.AddLabel(QStringLiteral("01.02-03.04"), 3, name + QStringLiteral(" peak"), At(2017, 5, 1, 1));
            m->close();
        }
        const QByteArray bytes = cvtest::readAll(prof + QStringLiteral("GraphIni/_LastConfig.ini"));
        // The folder of the temporary files is part of the text too.
        const bool eightBit = c.eightBit && cv::fitsAnsi(tmp.path());
        EXPECT_EQ(bytes.startsWith("\xEF\xBB\xBF"), !eightBit);
        EXPECT_FALSE(bytes.contains('?'));
        auto m = start();
        ASSERT_EQ(m->Slots.size(), 1u);
        EXPECT_EQ(m->Cfg.Directory1, prof + QStringLiteral("Database/"));
        EXPECT_EQ(m->GraphBox1->item(0)->checkState(), Qt::Checked);
        EXPECT_EQ(m->Labels.FindLabelText(QStringLiteral("01.02-03.04"), 3, At(2017, 5, 1, 1)), name + QStringLiteral(" peak"));
    }
}

TEST_F(ViewerForm, HandEditedCountOfTickedGraphsEndsAtTheLastItem)
{
    // A count of two billion with one item behind it: start and Refresh Now
    // read the one item and go on at once.
    const QString graphIni = users + QStringLiteral("Prof/GraphIni/");
    ASSERT_TRUE(QDir().mkpath(graphIni));
    QFile f(graphIni + QStringLiteral("_LastConfig.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[GRAPH]\r\nCheckedSize1=2000000000\r\nChecked1Item1=1020304\r\nCheckedSize2=2147483647\r\n");
    f.close();
    auto m = open();
    ASSERT_EQ(m->Slots.size(), 1u);
    EXPECT_EQ(m->GraphBox1->item(0)->checkState(), Qt::Checked);
    m->btnRefreshNow->click();
    EXPECT_EQ(m->Slots.size(), 1u);
    EXPECT_EQ(m->sbGroup1->text(), u"X1-Graphics (1)");
}

TEST_F(ViewerForm, ExportWritesOneSheetPerShownGraph)
{
    auto m = open();
    m->LoadRaw->click();
    ASSERT_TRUE(m->Cfg.CfgLoadRawData);
    m->SetExportFolder(tmp.path());
    m->GraphBox1->item(0)->setCheckState(Qt::Checked);
    m->GraphBox1->item(1)->setCheckState(Qt::Checked);
    const QString path = m->ExportToSpreadsheet(false);
    ASSERT_FALSE(path.isEmpty());
    EXPECT_TRUE(path.startsWith(tmp.path()));
    EXPECT_EQ(opened, QStringList{path});
    EXPECT_TRUE(m->ExcelStarted);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.read(2) == "PK");
    EXPECT_GT(f.size(), 1000);

    // A second export asks first; No exports nothing.
    msgs.queueAnswer(cv::Btn::No);
    EXPECT_TRUE(m->ExportToSpreadsheet(false).isEmpty());

    // At close no question is asked that nothing answers, and the workbooks
    // opened for the user do not stay behind.
    msgs.clear();
    m->close();
    EXPECT_TRUE(msgs.shown().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(path).absolutePath()));
}

// A range export whose start lies after a graph's last row leaves that
// graph's sheet empty, as for a range with every row outside; the other
// graph's sheet holds its rows from the start on.
TEST_F(ViewerForm, RangeExportStartingAfterAGraphsRowsLeavesItsSheetEmpty)
{
    if (QStandardPaths::findExecutable(QStringLiteral("unzip")).isEmpty())
        GTEST_FAIL() << "unzip is not installed (scripts/deps.sh test installs it)";
    auto m = open();
    m->LoadRaw->click();
    m->SetExportFolder(tmp.path());
    m->GraphBox1->item(0)->setCheckState(Qt::Checked);
    m->GraphBox1->item(1)->setCheckState(Qt::Checked);
    // From 2 May 08:00, after the second graph's last row (07:00).
    m->ckStartDateX1->click();
    m->StartDateX1->fWriteValue(At(2017, 5, 2));
    m->StartTimeX1->setTime(QTime(8, 0));
    ASSERT_NEAR(m->DBChart1->xAxis->range().lower, At(2017, 5, 2, 8), 1e-6);
    ASSERT_TRUE(m->sbExportLimited->isEnabled());
    m->sbExportLimited->click();
    ASSERT_EQ(opened.size(), 1);
    auto part = [&](const QString &name) {
        QProcess unzip;
        unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), opened[0], name});
        EXPECT_TRUE(unzip.waitForFinished(10000));
        return QString::fromUtf8(unzip.readAllStandardOutput());
    };
    auto rowsOf = [](const QString &sheet) {
        QList<int> rows;
        for (const auto &mt : QRegularExpression(QStringLiteral("<c r=\"A(\\d+)\"")).globalMatch(sheet))
            rows << mt.captured(1).toInt();
        return rows;
    };
    // Boiler: its caption, then the rows of 08:00 to 23:00 (16), the first 14.
    const QString boiler = part(QStringLiteral("xl/worksheets/sheet1.xml"));
    const QList<int> rows = rowsOf(boiler);
    ASSERT_EQ(rows.size(), 17) << boiler.toStdString();
    EXPECT_EQ(rows.last(), 17);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("<c r=\"C2\"[^>]*><v>14</v>")).match(boiler).hasMatch())
        << boiler.toStdString();
    // The second graph's sheet is there under its name, without a cell.
    EXPECT_TRUE(part(QStringLiteral("xl/workbook.xml")).contains(QStringLiteral("&lt;X1&gt; 02.01-01.01")));
    const QString second = part(QStringLiteral("xl/worksheets/sheet2.xml"));
    EXPECT_FALSE(second.isEmpty());
    EXPECT_FALSE(second.contains(QStringLiteral("<c r="))) << second.toStdString();
}

TEST_F(ViewerForm, PrintsTheChartPageToPdf)
{
    auto m = open();
    m->GraphBox1->item(0)->setCheckState(Qt::Checked);
    QPrinter printer(QPrinter::ScreenResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString pdf = tmp.path() + QStringLiteral("/chart.pdf");
    printer.setOutputFileName(pdf);
    m->PrintChartPage(printer);
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.read(5) == "%PDF-");
    EXPECT_GT(f.size(), 1000);
    if (!cvtest::HavePdfToText())
        return;
    // One page: the date and time and the page title in its head line, then
    // the chart with its axis labels.
    const QStringList pages = cvtest::PdfPages(pdf);
    ASSERT_EQ(pages.size(), 1);
    const QString head = pages[0].section(u'\n', 0, 0).simplified();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+/\\d+/\\d{4} \\d+:\\d\\d:\\d\\d [AP]M Corvalin Graphics Page "
                                                   "<_LastConfig>$"))
                    .match(head)
                    .hasMatch())
        << head.toStdString();
    EXPECT_TRUE(pages[0].contains(QStringLiteral("01-05-2017"))) << pages[0].toStdString();
}

TEST_F(ViewerForm, FolderWithoutDefinitionsIsRefused)
{
    auto m = open();
    QTemporaryDir other;
    EXPECT_FALSE(m->SelectGroupFolder(2, other.path()));
    ASSERT_FALSE(msgs.shown().isEmpty());
    EXPECT_EQ(msgs.shown().last().text, u"No graph-definition files in selected directory");
    EXPECT_EQ(m->Cfg.Directory2, db);
}

// A graph whose table file holds a view under the table's name (its few
// rows joined with themselves would be millions of points) is refused with a
// message when ticked; nothing of it is kept and the other graphs load.
TEST_F(ViewerForm, TableThatIsAViewIsRefusedWhenTicked)
{
    WriteDefs(db, {Graph(1020304, QStringLiteral("Boiler"), QStringLiteral("degC")), Graph(2010101, {}),
                   Graph(3030303, QStringLiteral("Joined"))});
    {
        const QString name = QStringLiteral("maker");
        {
            QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            d.setDatabaseName(db + cv::RegTable::fileName(3030303));
            ASSERT_TRUE(d.open());
            QSqlQuery q(d);
            ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE r (d INTEGER, t INTEGER, v REAL)")));
            ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO r VALUES (42856, 0, 1), (42856, 1, 2), (42856, 2, 3)")));
            ASSERT_TRUE(q.exec(QStringLiteral("CREATE VIEW registration AS SELECT a.d AS Date, b.t AS Time, "
                                              "c.v AS value FROM r a, r b, r c, r d, r e, r f")));
        }
        QSqlDatabase::removeDatabase(name);
    }
    auto m = open();
    ASSERT_EQ(m->GraphBox1->count(), 3);
    ASSERT_EQ(m->GraphBox1->item(2)->text(), u"03.03-03.03 - Joined");
    const auto boxes = msgs.shown().size();
    m->GraphBox1->item(2)->setCheckState(Qt::Checked);
    ASSERT_EQ(msgs.shown().size(), boxes + 1);
    EXPECT_TRUE(msgs.shown().last().text.startsWith(u"X1: 03.03-03.03 - Joined\n"));
    EXPECT_TRUE(msgs.shown().last().text.contains(u"not a registration table")) << msgs.shown().last().text.toStdString();
    EXPECT_TRUE(m->Slots.empty());
    EXPECT_EQ(m->SeriesMap.GroupNodeCount(1), 0);
    m->GraphBox1->item(0)->setCheckState(Qt::Checked);
    ASSERT_EQ(m->Slots.size(), 1u);
    EXPECT_EQ(m->Slots[0].graph->data()->size(), 48);
}

// In a locale whose dates hold blanks of their own (Hungarian "2017. 05. 01.")
// the memo's stamp, a date and time in the configuration, is there again
// after a restart.
TEST_F(ViewerForm, MemoStampSurvivesARestartInALocaleWhoseDatesHoldBlanks)
{
    struct LocaleScope {
        QLocale before;
        LocaleScope() { QLocale::setDefault(QLocale(QLocale::Hungarian, QLocale::Hungary)); }
        ~LocaleScope() { QLocale::setDefault(before); }
    } hungarian;
    QString stamp;
    {
        auto m = open();
        m->TntRichEdit1->setPlainText(QStringLiteral("Burner serviced"));
        m->TntRichEdit1->insertPlainText(QStringLiteral("."));
        stamp = m->lbMemoStamp->text();
        ASSERT_TRUE(stamp.contains(QStringLiteral(". "))) << stamp.toStdString();
        m->close();
    }
    auto m = open();
    EXPECT_EQ(m->lbMemoStamp->text().toStdString(), stamp.toStdString());
}

// The user page print job through the print queue against the simulator's
// reply table: the values collected once each over the text-print queue,
// the printed text read back from the PDF, column bands, and a job closed
// while it collects.
#include "printfixture.h"

#include "main/printing/pageprint.h"
#include "tests/main/userpages/simqueue.h"

#include <QFile>
#include <QImage>
#include <QListWidget>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>

namespace {

cv::sim::Controller::Line L(int32_t v, uint8_t dec)
{
    cv::sim::Controller::Line l;
    l.value = v;
    l.decimals = dec;
    return l;
}

struct PagePrint : PrintTest {
    cv::sim::Controller ctl{cv::cv71};
    pagetest::SimHost pages{ctl};

    void SetUp() override
    {
        PrintTest::SetUp();
        pagetest::LoadBoilerAndPump();
        SetUserPageHost(&pages);
        SetUserPageJobFactory(MakeUserPageJob);
        pages.user = QStringLiteral("Operator");
        ctl.setLine(1, 0, 0, 2, L(215, 1));
    }
    void TearDown() override
    {
        PrintTest::TearDown();
        SetUserPageHost(nullptr);
        FreeAfdList();
    }
    static void Text(UserPageModel &p, int c, int r, const QString &t)
    {
        p.ensureStatus(c, r)->Kind = ckText;
        p.status(c, r)->Alignment = alLeftBit;
        p.setText(c, r, t);
    }
    static void Value(UserPageModel &p, int c, int r, uint8_t line)
    {
        TCellStatus *s = p.ensureStatus(c, r);
        s->Source = csController;
        s->Kind = ckWaiting;
        s->Alignment = alRightBit;
        s->Department = 1;
        s->Page = 0;
        s->Line = line;
        p.setText(c, r, QStringLiteral("."));
    }
    QString Save(const UserPageModel &p, const QString &name)
    {
        const QString path = file(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(upf::Encode(p, QPoint(8, 40)));
        return path;
    }
    static QString PdfText(const QString &pdf)
    {
        QProcess p;
        p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        p.waitForFinished(20000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }
};

} // namespace

TEST_F(PagePrint, PrintsHeaderCellsValuesAndFormulasIntoThePdf)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_FAIL() << "pdftotext is not installed (scripts/deps.sh test installs it)";
    UserPageModel p;
    p.setColCount(5);
    p.setRowCount(3);
    p.headerText = QStringLiteral("Boiler house");
    Text(p, 1, 1, QStringLiteral("Flow"));
    Value(p, 2, 1, 2);
    Text(p, 4, 1, QStringLiteral("2"));
    TCellStatus *f = p.ensureStatus(3, 1);
    f->Source = csFormula;
    f->Kind = ckFormula;
    f->Formula.Operator = '*';
    f->Formula.Count = 2;
    f->Formula.Refs[0] = {2, 1};
    f->Formula.Refs[1] = {4, 1};
    p.setText(3, 1, QStringLiteral("."));
    Text(p, 1, 2, QStringLiteral("Return"));
    Value(p, 2, 2, 9); // a line the controller refuses
    const QString path = Save(p, QStringLiteral("Boiler.upf"));

    manager->AddJob(nullptr, path, 0);
    ASSERT_TRUE(drain(15000));
    EXPECT_EQ(pages.print.Lines(), (QStringList{QStringLiteral("1.0.0.2"), QStringLiteral("1.0.0.9")}));
    EXPECT_TRUE(pages.read.sent.isEmpty());
    ASSERT_EQ(pdfs().size(), 1);
    const QString text = PdfText(pdfFolder + pdfs()[0]);
    for (const char *want : {"Boiler house", "Flow", "21.5", "43", "Return", "...", "Page: 1.1", "Operator"})
        EXPECT_TRUE(text.contains(QLatin1String(want))) << want << "\n" << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("[") + path + QStringLiteral("]"))) << text.toStdString();
    EXPECT_TRUE(msgs.shown().isEmpty());
}

TEST_F(PagePrint, CellFontColourPrints)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty())
        GTEST_FAIL() << "pdftoppm is not installed (scripts/deps.sh test installs it)";
    UserPageModel p;
    p.setColWidth(1, 200);
    p.setRowHeight(1, 40);
    Text(p, 1, 1, QStringLiteral("WWWWWW"));
    p.status(1, 1)->Font.Size = 20;
    p.status(1, 1)->Font.Style = fsBold;
    p.status(1, 1)->Font.Color = 0x0000FF; // red, as the page keeps it (blue, green, red from the high byte)
    manager->AddJob(nullptr, Save(p, QStringLiteral("Red.upf")), 0);
    ASSERT_TRUE(drain(15000));
    ASSERT_EQ(pdfs().size(), 1);
    QProcess ppm;
    ppm.start(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("40"),
                                            QStringLiteral("-singlefile"), pdfFolder + pdfs()[0], file(QStringLiteral("red"))});
    ASSERT_TRUE(ppm.waitForFinished(20000));
    const QImage img(file(QStringLiteral("red.png")));
    ASSERT_FALSE(img.isNull());
    int red = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            red += c.red() > 180 && c.green() < 90 && c.blue() < 90;
        }
    EXPECT_GT(red, 20);
}

TEST_F(PagePrint, WideGridPrintsInColumnBandsAndAbsentFileIsReported)
{
    UserPageModel p;
    p.setColCount(13);
    p.setRowCount(3);
    for (int c = 1; c < 13; ++c) {
        p.setColWidth(c, 300);
        Text(p, c, 1, QStringLiteral("C%1").arg(c));
    }
    const QString path = Save(p, QStringLiteral("Wide.upf"));
    manager->AddJob(nullptr, path, 0);
    ASSERT_TRUE(drain(15000));
    ASSERT_EQ(pdfs().size(), 1);
    const int pagesPrinted = PdfPageCount(cvtest::readAll(pdfFolder + pdfs()[0]));
    EXPECT_GE(pagesPrinted, 3);
    const bool havePdftotext = !QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty();
    EXPECT_TRUE(havePdftotext) << "pdftotext is not installed (scripts/deps.sh test installs it)";
    if (havePdftotext) {
        const QString text = PdfText(pdfFolder + pdfs()[0]);
        for (int i = 1; i <= pagesPrinted; ++i)
            EXPECT_TRUE(text.contains(QStringLiteral("Page: 1.%1").arg(i))) << i;
    }

    // A file that is gone: the message, no document.
    manager->AddJob(nullptr, file(QStringLiteral("Gone.upf")), 0);
    ASSERT_TRUE(drain(5000));
    ASSERT_EQ(msgs.shown().size(), 1);
    EXPECT_EQ(msgs.shown()[0].text, QStringLiteral("No UserPage-File found."));
    EXPECT_EQ(pdfs().size(), 1);
}

TEST_F(PagePrint, LayoutRoutines)
{
    // 2 columns of 100 screen pixels at 96 -> 600 ppi on a 1300 wide page:
    // (101 * 600 / 96) = 631 each, both fit; a third starts a new band.
    auto areas = pageprint::Paginate({100, 100, 100}, {20, 20}, 1300, 5000, 50, 600, 96);
    ASSERT_EQ(areas.size(), 2u);
    EXPECT_EQ(areas[0].Left, 0);
    EXPECT_EQ(areas[0].Right, 1261);
    EXPECT_EQ(areas[1].Left, 1262);
    EXPECT_EQ(areas[1].ColumnBand, 2);
    EXPECT_EQ(areas[0].Bottom, 50 + 2 * 131 - 1);
    // Rows beyond the usable height: a second row band below the first.
    areas = pageprint::Paginate({100}, {100, 100, 100}, 1300, 1300, 0, 600, 96);
    ASSERT_EQ(areas.size(), 2u);
    EXPECT_EQ(areas[1].RowBand, 2);
    EXPECT_EQ(areas[1].Top, areas[0].Bottom + 1);
    // A column wider than the page has a band of its own.
    areas = pageprint::Paginate({10, 1000, 10}, {10}, 1300, 5000, 0, 600, 96);
    EXPECT_EQ(areas.size(), 3u);
    const QRect r(0, 0, 100, 20);
    EXPECT_EQ(pageprint::AlignedX(r, alLeftBit, 30), 0);
    EXPECT_EQ(pageprint::AlignedX(r, alRightBit, 30), 70);
    EXPECT_EQ(pageprint::AlignedX(r, alCentreBit, 30), 35);
    EXPECT_EQ(pageprint::ScreenToPrinter(97, 600, 96), 606);
}

TEST_F(PagePrint, JobClosedWhileCollectingLeavesNoRequestBehind)
{
    UserPageModel p;
    p.setColCount(3);
    p.setRowCount(3);
    Value(p, 1, 1, 2);
    Value(p, 2, 1, 2);
    const QString path = Save(p, QStringLiteral("Slow.upf"));
    pages.print.hold = true;
    manager->AddJob(nullptr, path, 0);
    manager->AddJob(nullptr, path, 0);
    ASSERT_EQ(manager->JobCount(), 2);
    EXPECT_EQ(pages.print.stack->WaitingCount(), 1); // the second job's first request waits
    auto *first = dynamic_cast<TfPrintPrnt *>(manager->Jobs().front().Form);
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->ValuesCollected);
    if (const QByteArray shots = qgetenv("CV_SHOTS"); !shots.isEmpty()) {
        manager->ListBox1->setCurrentRow(0);
        manager->ListBox1Click(); // the user brings the job's window up
        cvtest::processEventsFor(100);
        first->grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/printjob.png"));
    }
    first->CancelBtnClick();
    pages.print.Release();
    ASSERT_TRUE(drain(15000));
    EXPECT_EQ(pdfs().size(), 1);
    EXPECT_EQ(pages.print.stack->WaitingCount(), 0);
    // The closed job's late reply was refused: the other job asked both of its cells.
    EXPECT_EQ(pages.print.Lines().size(), 3);
}

TEST_F(PagePrint, NotesOfAPageNeverSavedPrintAsText)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_FAIL() << "pdftotext is not installed (scripts/deps.sh test installs it)";
    // A new page's notes: rich text in "Default<n>.upf".
    const QString notes = file(QStringLiteral("Default4.upf"));
    QFile f(notes);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 Checked by \\b Anna\\b0\\par}");
    f.close();
    manager->AddJob(nullptr, notes, 3);
    ASSERT_TRUE(drain(15000));
    ASSERT_EQ(pdfs().size(), 1);
    const QString text = PdfText(pdfFolder + pdfs()[0]);
    EXPECT_TRUE(text.contains(QStringLiteral("Checked by Anna"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("rtf1"))) << text.toStdString();
}

TEST_F(PagePrint, ClosingWhilePrintingAsksNoKeepsPrintingYesAborts)
{
    UserPageModel p;
    p.setColCount(11);
    p.setRowCount(41);
    for (int r = 1; r < 41; ++r)
        for (int c = 1; c < 11; ++c)
            Text(p, c, r, QStringLiteral("R%1C%2").arg(r).arg(c));
    const QString path = Save(p, QStringLiteral("Big.upf"));
    for (int answer : {int(cv::Btn::No), int(cv::Btn::Yes)}) {
        msgs.clear();
        msgs.queueAnswer(answer);
        const int before = int(pdfs().size());
        manager->AddJob(nullptr, path, 0);
        auto *job = dynamic_cast<TfPrintPrnt *>(manager->Jobs().back().Form);
        ASSERT_NE(job, nullptr);
        QPointer<TfPrintPrnt> guard(job);
        // The user closes the job's window while it prints its first heading.
        pages.onUserName = [&] {
            pages.onUserName = nullptr;
            if (guard && guard->Printing)
                guard->close();
        };
        ASSERT_TRUE(drain(30000));
        ASSERT_EQ(msgs.shown().size(), 1);
        EXPECT_EQ(msgs.shown()[0].text, QStringLiteral("Aborting Printjob?"));
        EXPECT_EQ(int(pdfs().size()), answer == int(cv::Btn::No) ? before + 1 : before) << answer;
        EXPECT_TRUE(partFiles().isEmpty());
    }
}

// Printed while no controller session runs: a value cell cannot be read, so
// it prints "..." as a value the controller did not give, never the value
// the page held when it was saved. A page file cut short is reported with
// the editor's read error and nothing is printed from it.
TEST_F(PagePrint, WithoutASessionValuesPrintNotReadAndACutShortFileIsAnError)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_FAIL() << "pdftotext is not installed (scripts/deps.sh test installs it)";
    UserPageModel p;
    p.setColCount(3);
    p.setRowCount(3);
    Text(p, 1, 1, QStringLiteral("Flow"));
    Value(p, 2, 1, 2);
    p.status(2, 1)->Kind = ckValue; // the value of the last save: 98.7
    p.setText(2, 1, QStringLiteral("98710") + QChar(char16_t(1)));
    Text(p, 1, 2, QStringLiteral("Return"));
    const QString path = Save(p, QStringLiteral("Stale.upf"));
    pages.session = false;
    manager->AddJob(nullptr, path, 0);
    ASSERT_TRUE(drain(15000));
    EXPECT_TRUE(pages.print.sent.isEmpty());
    ASSERT_EQ(pdfs().size(), 1);
    const QString text = PdfText(pdfFolder + pdfs()[0]);
    EXPECT_TRUE(text.contains(QStringLiteral("Flow")) && text.contains(QStringLiteral("..."))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("98"))) << text.toStdString();
    EXPECT_TRUE(msgs.shown().isEmpty());

    // The same page cut short inside its last cell record.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.resize(f.size() - 100));
    f.close();
    manager->AddJob(nullptr, path, 0);
    ASSERT_TRUE(drain(15000));
    ASSERT_EQ(msgs.shown().size(), 1);
    EXPECT_EQ(msgs.shown()[0].text, QStringLiteral("Error in UserPage-File"));
    EXPECT_EQ(msgs.shown()[0].caption, QStringLiteral("Error"));
    EXPECT_EQ(pdfs().size(), 1);
}

/*
 * Prints notes, terminal tables and graphs through the print queue and checks the PDFs that come
 * out, by page count or by text read back. The routines beneath the jobs, such as rich-text
 * reading, text fitting, wrapping and scaling, are also called directly with exact expected
 * results. Page-limit tests first open and drop a document to measure the page, then print a full
 * page and one line more. Where a job has to be examined while it waits, the test occupies the
 * shared printer with a document of its own and aborts that afterwards. The PDF helpers drain the
 * queue and delete what they read, so several jobs in one test are checked one by one.
 */
#include "printfixture.h"

#include "main/graphs/graphlist.h"
#include "main/graphs/regstore.h"
#include "main/printing/graphprint.h"
#include "main/printing/memoprint.h"
#include "main/printing/printroutines.h"
#include "platform/rtf.h"
#include "main/printing/termprint.h"
#include "platform/fontnames.h"

#include <QFile>
#include <QImage>
#include <QListWidget>
#include <QPainter>
#include <QTimer>

namespace {

// ASSERT_TRUE needs a function returning void, and a failure here leaves only this helper, not the
// calling test. The QFile destructor closes the file, so the bytes are written out before a job
// reads them.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray utf16Lines(int count)
{
    QString text;
    for (int i = 1; i <= count; ++i)
        text += QStringLiteral("Line %1\r\n").arg(i);
    QByteArray out("\xFF\xFE");
    out.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    return out;
}

// The measures of a page of the PDF printer, from a document begun and dropped.
struct PageMeasures {
    int height = 0, dpiY = 0;
};
// The page is measured with a document open, and Abort then drops that document, so a later check
// for exactly one PDF does not find it.
PageMeasures measurePage()
{
    PageMeasures m;
    EXPECT_TRUE(cv::Printer().BeginDoc(QStringLiteral("measure")));
    m.height = cv::Printer().PageHeight();
    m.dpiY = cv::Printer().DpiY();
    cv::Printer().Abort();
    return m;
}

class PrintJobs : public PrintTest {
protected:
    // Returns -1 when nothing was printed, which matches no expected count. EXPECT is used because
    // ASSERT cannot stand in a function that returns a value. All PDFs are removed, even after a
    // wrong count, so the next call sees only its own job's output.
    int onePdfPages()
    {
        EXPECT_TRUE(drain());
        const QStringList files = pdfs();
        EXPECT_EQ(files.size(), 1) << files.join(u',').toStdString();
        if (files.isEmpty())
            return -1;
        const int pages = PdfPageCount(cvtest::readAll(pdfFolder + files.first()));
        for (const QString &f : files)
            QFile::remove(pdfFolder + f);
        return pages;
    }
    // The pages' texts of the one document printed (read back with
    // pdftotext), which is then removed.
    QStringList onePdfText()
    {
        EXPECT_TRUE(drain());
        const QStringList files = pdfs();
        EXPECT_EQ(files.size(), 1) << files.join(u',').toStdString();
        if (files.isEmpty())
            return {};
        // The text must be read before the loop below deletes the file.
        const QStringList pages = cvtest::PdfPages(pdfFolder + files.first());
        for (const QString &f : files)
            QFile::remove(pdfFolder + f);
        return pages;
    }
};

} // namespace

TEST(Rtf, BodyTextWithoutTablesGroupsOrEscapesInTheWay)
{
    const QByteArray rtf =
        "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}{\\colortbl ;\\red255\\green0\\blue0;}"
        "{\\*\\generator Writer;}\\viewkind4\\uc1\\pard\\f0\\fs20 Boiler \\b hot\\b0\\par\n"
        "Caf\\'e9 \\{x\\}\\tab 5\\u8364?\\par\n"
        "{\\field{\\*\\fldinst HYPERLINK \"x\"}{\\fldrslt link}}\\line end\\par\n}";
    EXPECT_EQ(cv::RtfToPlainLines(rtf), (QStringList{QStringLiteral("Boiler hot"),
                                                     QString::fromUtf8("Caf\xc3\xa9 {x}\t5\xe2\x82\xac"),
                                                     QStringLiteral("link"), QStringLiteral("end")}));
    EXPECT_TRUE(cv::LooksLikeRtf(rtf));
    // Cut or malformed input gives what could be read.
    EXPECT_EQ(cv::RtfToPlainText("{\\rtf1 abc\\'4"), QStringLiteral("abc"));
    EXPECT_EQ(cv::RtfToPlainText("}}}{\\u-4064 x"), QString(QChar(0xF020)));
    EXPECT_TRUE(cv::RtfToPlainLines({}).isEmpty());
    // Nesting this deep would exhaust the stack of a reader that called itself for each group; the
    // text inside must still come out.
    EXPECT_EQ(cv::RtfToPlainText(QByteArray(100000, '{') + "deep"), QStringLiteral("deep"));
}

TEST(PrintRoutines, FitTextCutsFillsAndAlignsDecimals)
{
    // An image's painter gives the canvas real font measures without any printer document.
    QImage img(10, 10, QImage::Format_RGB32);
    QPainter p(&img);
    cv::TCanvas c(&p, 96, 96);
    cv::TFontSpec f;
    f.Name = QStringLiteral("Sans Serif");
    f.Size = 10;
    c.SetFont(f);
    QString rest;

    // A name whose fill was inserted: the part before and the suffix.
    // "Temp" + fill "....." (5 at position 6) + "set".
    const int fill = 6 * 256 + 5;
    // The fill code holds the position in its high byte and the length in its low byte. Position 6
    // counts from 1, so the dots are characters 6 to 10 and "set" starts at 11; the blank before
    // the dots is dropped from the first part.
    EXPECT_EQ(cv::FitText(c, QStringLiteral("Temp .....set"), fill, 500, 0, &rest), QStringLiteral("Temp"));
    EXPECT_EQ(rest, QStringLiteral("set"));

    // A value of 12 with two decimals gets blanks as wide as ".00"; one with
    // more decimals than the row's is left as it is.
    const QString padded = cv::FitText(c, QStringLiteral("12"), 0, 500, 2, &rest);
    ASSERT_TRUE(padded.startsWith(QStringLiteral("12 ")));
    const int blanks = int(padded.size()) - 2;
    const double want = double(c.TextWidth(QStringLiteral(".00"))) / c.TextWidth(QStringLiteral(" "));
    // Only whole blanks can be added, so their number is the width of ".00" in blanks rounded to
    // the nearest, at most a half away. The tiny extra allows for floating-point error at exactly
    // a half.
    EXPECT_NEAR(blanks, want, 0.5 + 1e-9);
    EXPECT_EQ(cv::FitText(c, QStringLiteral("12.345 bar"), 0, 500, 2, &rest), QStringLiteral("12.345"));
    EXPECT_EQ(cv::FitText(c, QStringLiteral("12.34"), 0, 500, 2, &rest), QStringLiteral("12.34"));

    // Too wide: cut with "...", and in very narrow columns shorter marks.
    const QString wide = QStringLiteral("A rather long name for a column");
    // Widths are taken from the canvas itself, so the expected cuts do not depend on which font
    // the machine supplies.
    const int w = c.TextWidth(QStringLiteral("A rather..."));
    const QString cut = cv::FitText(c, wide, 0, w, 0, &rest);
    EXPECT_TRUE(cut.endsWith(QStringLiteral("...")));
    EXPECT_LE(c.TextWidth(cut), w);
    EXPECT_EQ(cv::FitText(c, wide, 0, c.TextWidth(QStringLiteral("A..")), 0, &rest), QStringLiteral("A.."));
    EXPECT_EQ(cv::FitText(c, wide, 0, c.TextWidth(QStringLiteral("A.")), 0, &rest), QStringLiteral("A."));
    EXPECT_EQ(cv::FitText(c, wide, 0, c.TextWidth(QStringLiteral("A")), 0, &rest), QStringLiteral("A"));
    // With no width at all even the single first letter is left out.
    EXPECT_EQ(cv::FitText(c, QStringLiteral("AB"), 0, 0, 0, &rest), QString());

    EXPECT_EQ(cv::PageText(2, 3), QStringLiteral("Page: 2.3"));
    EXPECT_EQ(cv::HeadingTitle(QStringLiteral("x"), {}), QStringLiteral("[x]"));
    EXPECT_EQ(cv::HeadingTitle(QStringLiteral("x"), QStringLiteral("Ann")), QStringLiteral("[x]     Ann"));
}

// Prints exactly one page of lines and then one line more, so an error of one in the page limit
// shows as a wrong page count. A missing file must still give a one-page document and leave no
// partial file.
TEST_F(PrintJobs, MemoPagesHoldTheirLinesAndAMissingFilePrintsOneHeadingPage)
{
    const PageMeasures m = measurePage();
    // Converts the font size from points to printer pixels, rounded to nearest in whole numbers:
    // the comparison adds 1 when the remainder is at least half of 72. Size 10 at 1200 dpi gives
    // 12000 / 72 = 166 remainder 48, so 167; at 600 dpi it is 83 remainder 24, so 83.
    const int n = TfMemoPrint::LinesPerPage(m.height, cv::DefaultPrinterFont().Size * m.dpiY / 72 +
                                                          ((cv::DefaultPrinterFont().Size * m.dpiY) % 72 * 2 >= 72));
    ASSERT_GT(n, 10);

    writeFile(file(QStringLiteral("exact.txt")), utf16Lines(n));
    manager->AddJob(nullptr, file(QStringLiteral("exact.txt")), PrintJobNotes);
    EXPECT_EQ(onePdfPages(), 1);

    writeFile(file(QStringLiteral("more.txt")), utf16Lines(n + 1));
    manager->AddJob(nullptr, file(QStringLiteral("more.txt")), PrintJobNotes);
    EXPECT_EQ(onePdfPages(), 2);

    manager->AddJob(nullptr, file(QStringLiteral("missing.txt")), PrintJobNotes);
    EXPECT_EQ(onePdfPages(), 1);
    EXPECT_TRUE(partFiles().isEmpty());
}

// Both names get the same bytes, so only the case of the extension can make the difference, and
// the test also holds where the file system treats the two names as one.
TEST_F(PrintJobs, MemoReadsRichTextOnlyByItsLowerCaseExtension)
{
    const QByteArray rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\pard First\\par Second\\par}";
    writeFile(file(QStringLiteral("n.rtf")), rtf);
    writeFile(file(QStringLiteral("N.RTF")), rtf);
    writeFile(file(QStringLiteral("plain.txt")), "one\r\ntwo\xe9\r\n");
    cv::ScopedMessageService quiet(&msgs);
    // Hold the printer so the jobs stay queued for a look.
    ASSERT_TRUE(cv::Printer().BeginDoc(QStringLiteral("hold")));
    TfMemoPrint rich(manager, file(QStringLiteral("n.rtf")), nullptr);
    rich.Prepare();
    EXPECT_TRUE(rich.RichText);
    EXPECT_EQ(rich.Lines(), (QStringList{QStringLiteral("First"), QStringLiteral("Second")}));
    TfMemoPrint upper(manager, file(QStringLiteral("N.RTF")), nullptr);
    upper.Prepare();
    EXPECT_FALSE(upper.RichText);
    // Read as plain text, the markup is kept as it stands; the bytes hold no line break, so it is
    // a single line.
    EXPECT_EQ(upper.Lines().size(), 1);
    EXPECT_TRUE(upper.Lines().first().startsWith(QStringLiteral("{\\rtf1")));
    TfMemoPrint plain(manager, file(QStringLiteral("plain.txt")), nullptr);
    plain.Prepare();
    // The lone byte e9 is not valid UTF-8, yet it must come out as an accented e, so such a file
    // is read in a single-byte character set.
    EXPECT_EQ(plain.Lines(), (QStringList{QStringLiteral("one"), QString::fromUtf8("two\xc3\xa9")}));
    cv::Printer().Abort();
}

// Notes saved as UTF-8 without a byte-order mark print as the terminal
// shows them; every page carries the heading with its page text.
TEST_F(PrintJobs, MemoPrintsUtf8NotesAsTheTerminalReadsThem)
{
    if (!cvtest::HavePdfToText())
        GTEST_SKIP() << "pdftotext is not installed";
    host.user = QStringLiteral("Ann");
    const QString notes = file(QStringLiteral("notes.txt"));
    writeFile(notes, QStringLiteral("Boiler 25 \u00B0C\r\nPump \u00BD open\r\n").toUtf8());
    manager->AddJob(nullptr, notes, PrintJobNotes);
    const QStringList pages = onePdfText();
    ASSERT_EQ(pages.size(), 1);
    EXPECT_TRUE(pages[0].contains(QStringLiteral("Boiler 25 \u00B0C"))) << pages[0].toStdString();
    EXPECT_TRUE(pages[0].contains(QStringLiteral("Pump \u00BD open"))) << pages[0].toStdString();
    // The degree sign is C2 B0 in UTF-8. Read one byte at a time, it would print with this stray
    // letter in front.
    EXPECT_FALSE(pages[0].contains(QStringLiteral("\u00C2"))) << pages[0].toStdString();
    // The heading puts five blanks between the title and the user; simplified() reduces them, and
    // any spacing from pdftotext, to one.
    const QString head = pages[0].section(u'\n', 0, 0).simplified();
    EXPECT_TRUE(head.contains(QStringLiteral("[") + notes + QStringLiteral("] Ann"))) << head.toStdString();
    EXPECT_TRUE(pages[0].contains(QStringLiteral("Page: 1.1")));

    // A longer file: the heading on every page, numbered of the total.
    const PageMeasures m = measurePage();
    const int n = TfMemoPrint::LinesPerPage(m.height, cv::DefaultPrinterFont().Size * m.dpiY / 72 +
                                                          ((cv::DefaultPrinterFont().Size * m.dpiY) % 72 * 2 >= 72));
    writeFile(file(QStringLiteral("long.txt")), utf16Lines(n + 1));
    manager->AddJob(nullptr, file(QStringLiteral("long.txt")), PrintJobNotes);
    const QStringList two = onePdfText();
    ASSERT_EQ(two.size(), 2);
    // For notes the first number is the page and the second the total, so the total must be known
    // before the first heading is printed.
    EXPECT_TRUE(two[0].contains(QStringLiteral("Page: 1.2")));
    EXPECT_TRUE(two[1].contains(QStringLiteral("Page: 2.2")));
    EXPECT_TRUE(two[1].contains(QStringLiteral("Line %1").arg(n + 1)));
    EXPECT_FALSE(two[0].contains(QStringLiteral("Line %1\n").arg(n + 1)));
}

// The width measure is passed in as a function, so wrapping can be checked with plain character
// counts instead of a font.
TEST(MemoWrap, ParagraphsBreakAtBlanksAndLoseNothing)
{
    // Width counted in characters.
    const auto chars = [](const QString &s) { return int(s.size()); };
    struct Case {
        const char *text;
        int width;
        std::vector<const char *> lines;
    };
    // "boiler flow" is 11 characters against 10, so it breaks after the blank, while the 11
    // letters of "temperature" offer no blank and are cut at 10. Blanks at a break stay on the
    // line they end, even past the width: "b   " is 4 wide in a width of 3. An empty paragraph
    // still gives one line.
    const std::vector<Case> cases = {
        {"short", 10, {"short"}},
        {"", 10, {""}},
        {"boiler flow temperature", 10, {"boiler ", "flow ", "temperatur", "e"}},
        {"one two three four", 9, {"one two ", "three ", "four"}},
        {"a  b   c", 3, {"a  ", "b   ", "c"}},
        {"abcdefghij", 4, {"abcd", "efgh", "ij"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const QStringList got = TfMemoPrint::WrapParagraph(QString::fromLatin1(c.text), c.width, chars);
        QStringList want;
        for (const char *l : c.lines)
            want << QString::fromLatin1(l);
        EXPECT_EQ(got, want);
        // Joining the lines must give back the paragraph exactly, so no blank may be trimmed at a
        // break.
        EXPECT_EQ(got.join(QString()), QString::fromLatin1(c.text));
    }
}

TEST_F(PrintJobs, MemoWrapsRichTextParagraphsAtThePage)
{
    // One long paragraph: printed unwrapped it is one line on one page, most
    // of it past the page's edge.
    QByteArray rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\pard ";
    // The numbered words make one paragraph of over 100,000 characters without a single break. The
    // page count below is only a lower bound because it depends on the font.
    for (int i = 0; i < 12000; ++i)
        rtf += "word" + QByteArray::number(i) + ' ';
    rtf += "\\par}";
    writeFile(file(QStringLiteral("long.rtf")), rtf);
    manager->AddJob(nullptr, file(QStringLiteral("long.rtf")), PrintJobNotes);
    EXPECT_GE(onePdfPages(), 3);
}

TEST_F(PrintJobs, AbortAllWhilePrintingAMemoStopsAtTheNextLine)
{
    writeFile(file(QStringLiteral("long.txt")), utf16Lines(3000));
    manager->AddJob(nullptr, file(QStringLiteral("long.txt")), PrintJobNotes);
    bool sawPrinting = false;
    int countAfterAbort = -1;
    QTimer poll;
    // An interval of 0 fires on each pass of the event loop, so the abort can only strike if
    // control returns to the loop while the document is still open.
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, manager, [&] {
        if (cv::Printer().Printing() && !sawPrinting) {
            // Set before AbortAll, so a further tick during that call cannot abort a second time.
            sawPrinting = true;
            manager->AbortAll();
            countAfterAbort = manager->JobCount();
        }
    });
    poll.start();
    ASSERT_TRUE(drain());
    poll.stop();
    EXPECT_TRUE(sawPrinting);
    EXPECT_EQ(countAfterAbort, 0); // left the list at once
    EXPECT_TRUE(pdfs().isEmpty()); // the document was discarded
    EXPECT_TRUE(partFiles().isEmpty());
    EXPECT_TRUE(msgs.shown().isEmpty());
}

namespace {

// Builds a caption row and then the given number of value rows, so the table holds one row more
// than asked for. The picture numbers of rows 1 to 8 run 1, 2, -1, 4, 5, -1, 7, 0, which mixes
// rows with and without a picture. The caller owns the data until it moves it into AddJob.
std::unique_ptr<CTermData> termData(int rows)
{
    auto d = std::make_unique<CTermData>();
    d->SetTitle(QStringLiteral("Terminal 01.00 - BOILER"));
    d->SetNameWidth(200);
    d->SetValueWidth(80);
    d->SetUnitWidth(40);
    QFont f(QStringLiteral("Sans Serif"));
    f.setPointSize(9);
    d->SetFont(f);
    d->SetPixelsPerInch(96);
    d->AddRow(QStringLiteral("Name"), QStringLiteral("Value"), QStringLiteral("Unit"), -1, 0);
    for (int i = 1; i <= rows; ++i)
        d->AddRow(QStringLiteral("Line %1").arg(i), QStringLiteral("12.3"), QStringLiteral("C"), i % 3 == 0 ? -1 : i % 8,
                  1);
    return d;
}

} // namespace

TEST_F(PrintJobs, TerminalPagesHoldTheirRowsUnderTheCaptionRow)
{
    host.user = QStringLiteral("Ann");
    ASSERT_TRUE(cv::Printer().BeginDoc(QStringLiteral("measure")));
    const int pageHeight = cv::Printer().PageHeight();
    // The layout is measured on the printer's canvas, so it is taken before Abort. It comes from a
    // one-row table but is used for n rows: the rows per page must not depend on the number of
    // rows, and the caption row is not counted among them.
    const TfTermPrnt::Layout lay = TfTermPrnt::PageLayout(cv::Printer().Canvas(), pageHeight, *termData(1), {});
    cv::Printer().Abort();
    const int n = lay.RowsPerPage;
    ASSERT_GT(n, 5);
    // A step smaller than the text height would make rows overlap.
    EXPECT_GE(lay.Step, lay.TextHeight);

    manager->AddJob(termData(n), QStringLiteral("Terminal-010001"), PrintJobTerminal);
    EXPECT_EQ(onePdfPages(), 1);
    manager->AddJob(termData(n + 1), QStringLiteral("Terminal-010001"), PrintJobTerminal);
    EXPECT_EQ(onePdfPages(), 2);
    EXPECT_TRUE(msgs.shown().isEmpty());
}

TEST_F(PrintJobs, TerminalFontsNamedAfterThePlatformsFontsPrintWithoutAMissingFontBox)
{
    // Terminal forms carry the Windows font names of files written on Windows; the program maps
    // them to installed families at start, so printing does not call them missing.
    cv::InstallFontSubstitutes();
    for (const char *family : {"Microsoft Sans Serif", "Courier New", "Times New Roman"}) {
        SCOPED_TRACE(family);
        auto d = termData(3);
        QFont f(QString::fromLatin1(family));
        f.setPointSize(9);
        d->SetFont(f);
        manager->AddJob(std::move(d), QStringLiteral("Terminal-010001"), PrintJobTerminal);
        EXPECT_EQ(onePdfPages(), 1);
        EXPECT_TRUE(msgs.shown().isEmpty());
    }
    // Shows that the font check can answer no.
    EXPECT_FALSE(cv::FontFamilyInstalled(QStringLiteral("No Such Family Here")));
}

TEST_F(PrintJobs, TerminalPicturesComeFromTheSystemFolderOrTheTerminalsOwn)
{
    QImage pic(8, 12, QImage::Format_RGB32);
    pic.fill(Qt::red);
    ASSERT_TRUE(pic.save(file(QStringLiteral("Graph3.BMP")), "BMP"));
    // The unusual size of 8 by 12 shows that the picture came from the file just saved.
    EXPECT_EQ(TfTermPrnt::RowPicture(dir.path(), 3).size(), QSize(8, 12));
    EXPECT_FALSE(TfTermPrnt::RowPicture(dir.path(), 2).isNull()); // not delivered: the terminal's own
    EXPECT_TRUE(TfTermPrnt::RowPicture(dir.path(), -1).isNull());
    // Screen pixels are scaled by the ratio of the resolutions: 100 * 1200 / 96 = 1250.
    EXPECT_EQ(TfTermPrnt::Scaled(100, 1200, 96), 1250);
}

TEST(GraphPrintLayout, TheGraphKeepsItsShapeAndFillsThePageOneWay)
{
    TGraphView v;
    v.Width = 800;
    v.Height = 200;
    v.PlotRect = {40, 20, 780, 150};
    v.Font.PixelsPerInch = 96;
    // The two points lie in the lower left and upper right corners of the plot, so after scaling
    // they must lie in the same corners of the new plot.
    v.Points.emplace(std::vector<QPoint>{QPoint(40, 150), QPoint(780, 20)});
    v.PointCount = 2;
    // A wide, low window: the page's full width, a reduced height.
    TGraphView p = TfGraphPrnt::ScaleToPage(v, 9600, 12000, 1200, 1200, 500);
    // 800 pixels become 9600, a factor of 12, so the height of 200 becomes 2400, plus 500 for the
    // heading. Filling the height instead would make the graph far wider than the page.
    EXPECT_EQ(p.Width, 9600);
    EXPECT_EQ(p.Height, 2400 + 500);
    // The margins around the plot follow the resolution, 1200 / 96 = 12.5, and not the factor of
    // 12: left 40 gives 500, top and right 20 give 250, bottom 50 gives 625. The plot takes what
    // is left between them.
    EXPECT_EQ(p.PlotRect.Left, 500);
    EXPECT_EQ(p.PlotRect.Top, 250 + 500);
    EXPECT_EQ(p.PlotRect.Right, 9600 - 250);
    EXPECT_EQ(p.PlotRect.Bottom, 2400 - 625 + 500);
    EXPECT_EQ((*p.Points)[0], QPoint(p.PlotRect.Left, p.PlotRect.Bottom));
    EXPECT_EQ((*p.Points)[1], QPoint(p.PlotRect.Right, p.PlotRect.Top));
    // A tall, narrow one: the full height below the heading, aligned left.
    v.Width = 200;
    v.Height = 800;
    v.PlotRect = {40, 20, 180, 700};
    // Below the heading 12000 remain for a height of 800, a factor of 15, so the width is 200 * 15
    // = 3000. Filling the width of 9600 would need a height of 38400.
    p = TfGraphPrnt::ScaleToPage(v, 9600, 12500, 1200, 1200, 500);
    EXPECT_EQ(p.Height, 12500);
    EXPECT_EQ(p.Width, 3000);
}

TEST_F(PrintJobs, GraphJobPrintsThePictureOfTheClickEvenAfterTheWindowCloses)
{
    const QString db = dir.path() + QStringLiteral("/db/");
    QDir().mkpath(db);
    // The graph list is shared by the whole program, so it is emptied before and after the test to
    // keep definitions from passing between tests.
    GraphList().Free();
    SetGraphDefFile(db + QStringLiteral("Graphics.def"));
    TGraphNode *node = AddGraphDefinition(1020304);
    ASSERT_TRUE(node);
    {
        cv::RegTable t;
        ASSERT_TRUE(t.open(db + cv::RegTable::fileName(1020304), cv::RegTable::Mode::ReadWrite));
        // Fifty values one minute apart, a day having 1440 minutes. The table's block ends before
        // the window opens, so the window does not meet a table still open for writing.
        for (int i = 0; i < 50; ++i) {
            cv::RegInstant at;
            ASSERT_TRUE(cv::RegInstant::fromDateTime(45000 + i / 1440.0, at));
            t.append(at, i % 7, {0, false});
        }
    }
    node->Data->Name = TWString63::FromWide(u"Boiler");
    host.user = QStringLiteral("Ann");
    QString title;
    // Hold the printer, so the job waits with its copy.
    ASSERT_TRUE(cv::Printer().BeginDoc(QStringLiteral("hold")));
    {
        TfGraphs w;
        w.SetLine(1, 2, 3, 4, 0);
        w.show();
        // The click has to wait for the plot, since the job is compared with the points the window
        // shows at that moment.
        ASSERT_TRUE(cvtest::waitFor([&] { return w.Model.HasPlot(); }, 2000));
        w.BbPrintClick();
        ASSERT_EQ(manager->JobCount(), 1);
        EXPECT_EQ(manager->ListBox1->item(0)->text(), QStringLiteral("Graph-01020304"));
        auto *job = dynamic_cast<TfGraphPrnt *>(manager->Jobs().front().Form);
        ASSERT_TRUE(job);
        EXPECT_EQ(job->View().PointCount, w.Model.View().PointCount);
        EXPECT_GT(job->View().PointCount, 1);
        // Copied here because the window and its model are destroyed at the end of this block,
        // while the printed page is checked later.
        title = w.Model.Title();
        w.done(QDialog::Accepted);
    }
    cvtest::processEventsFor(10);
    ASSERT_EQ(manager->JobCount(), 1);
    cv::Printer().Abort();
    // The held document did not come from the queue, so after dropping it the test itself tells
    // the manager to go on to the waiting job.
    manager->UMPrintJobNext();
    if (!cvtest::HavePdfToText()) {
        EXPECT_EQ(onePdfPages(), 1);
    } else {
        // One page: the user and the controller's clock, the window's title,
        // then the graph with its value axis caption and time labels.
        const QStringList pages = onePdfText();
        ASSERT_EQ(pages.size(), 1);
        const QStringList lines = pages[0].split(u'\n', Qt::SkipEmptyParts);
        ASSERT_GE(lines.size(), 3);
        // The fake clock stands at 45000.5: day 45000 counted from 30 December 1899 is 15 March
        // 2023, and the half day is noon.
        EXPECT_EQ(lines[0].simplified(), QStringLiteral("Ann 3/15/2023 12:00:00 PM"));
        EXPECT_TRUE(lines[1].contains(title)) << lines[1].toStdString();
        EXPECT_EQ(title, QStringLiteral("01.02 - Boiler"));
        EXPECT_TRUE(pages[0].contains(QStringLiteral("Time [Time/Date]"))) << pages[0].toStdString();
        EXPECT_TRUE(pages[0].contains(QStringLiteral("3/15/2023"))) << pages[0].toStdString();
    }
    GraphList().Free();
}

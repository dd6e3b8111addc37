// The page window's commands that lead out of the grid, driven through its
// actions: print (page or notes), notes mode with rich-text notes that
// survive saving and reopening, the graph commands of a value cell, and the
// automatic export of a page opened by the scheduler.
#include "simqueue.h"

#include "main/printing/outputreport.h"
#include "main/userpages/formulas.h"
#include "main/userpages/ui/printdialogs.h"
#include "main/userpages/ui/printpage.h"
#include "platform/msgservice.h"
#include "platform/rtf.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QTabWidget>
#include <QTest>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextEdit>
#include <gtest/gtest.h>

namespace {

struct Window : ::testing::Test {
    QTemporaryDir dir;
    QString root;
    cv::sim::Controller ctl{cv::cv71};
    pagetest::SimHost host{ctl};
    cv::ScriptedMessageService msgs;
    cv::ScopedMessageService scope{&msgs};

    void SetUp() override
    {
        root = dir.path() + QLatin1Char('/');
        QDir().mkpath(root + QStringLiteral("UserPage"));
        QDir().mkpath(root + QStringLiteral("Memo"));
        TfPrintPage::SetUserFolder(root);
        pagetest::LoadBoilerAndPump();
        SetUserPageHost(&host);
    }
    void TearDown() override
    {
        SetUserPageHost(nullptr);
        FreeAfdList();
    }
    static void ValueCell(TfPrintPage *p, int c, int r, uint8_t line)
    {
        TCellStatus *s = p->Page.ensureStatus(c, r);
        s->Source = csController;
        s->Kind = ckWaiting;
        s->Department = 1;
        s->Line = line;
        p->Page.setText(c, r, QStringLiteral("."));
    }
    // Types a bold word into the notes.
    static void TypeNotes(TfPrintPage *p)
    {
        QTextCursor cur(p->Memo->document());
        cur.movePosition(QTextCursor::End);
        cur.insertText(QStringLiteral("Checked by "));
        QTextCharFormat bold;
        bold.setFontWeight(QFont::Bold);
        cur.insertText(QStringLiteral("Anna"), bold);
    }
    static bool HasBoldAnna(QTextEdit *memo)
    {
        const QString text = memo->toPlainText();
        const int at = text.indexOf(QStringLiteral("Anna"));
        if (at < 0)
            return false;
        QTextCursor c(memo->document());
        c.setPosition(at + 1);
        return c.charFormat().fontWeight() >= QFont::Bold;
    }
};

} // namespace

TEST_F(Window, PrintQueuesThePageOrItsNotes)
{
    auto *page = new TfPrintPage;
    page->PageFile = QStringLiteral("Untitled4.upf");
    page->UpdateToolState();
    // A page never saved offers no page print; in notes mode the notes print.
    EXPECT_FALSE(page->acPrint->isEnabled());
    page->acNotes->trigger();
    EXPECT_TRUE(page->NotesMode() || !page->Memo->isHidden());
    EXPECT_TRUE(page->acPrint->isEnabled());
    EXPECT_FALSE(page->EbKopRegel->isEnabled());
    EXPECT_TRUE(page->Notities1->isChecked());
    TypeNotes(page);
    page->acPrint->trigger();
    ASSERT_EQ(host.queued.size(), 1);
    EXPECT_EQ(host.queued[0], QStringLiteral("3 ") + root + QStringLiteral("Memo/Default4.upf"));
    EXPECT_TRUE(cv::LooksLikeRtf(cvtest::readAll(root + QStringLiteral("Memo/Default4.upf"))));

    // Back to the grid; the page saved, F7's action queues the page file.
    page->Notities1->trigger();
    EXPECT_TRUE(page->Memo->isHidden());
    EXPECT_TRUE(page->EbKopRegel->isEnabled());
    const QString file = root + QStringLiteral("UserPage/Oven.upf");
    page->AskFileName = [&](const QString &, const QString &, const QString &) { return file; };
    ASSERT_TRUE(page->SavePage(false));
    EXPECT_TRUE(page->acPrint->isEnabled());
    EXPECT_EQ(page->acPrint->shortcut(), QKeySequence(Qt::Key_F7));
    page->acPrint->trigger();
    ASSERT_EQ(host.queued.size(), 2);
    EXPECT_EQ(host.queued[1], QStringLiteral("0 ") + file);
    page->PrintAll1->trigger();
    EXPECT_EQ(host.printAll, 1);
    delete page;
}

TEST_F(Window, NotesSurviveTheFirstSaveAndReopen)
{
    auto *page = new TfPrintPage;
    page->PageFile = QStringLiteral("Untitled1.upf");
    page->acNotes->trigger();
    TypeNotes(page);
    // Saved under the suggested name: the notes typed so far go with it and
    // the file just written is not deleted.
    const QString file = root + QStringLiteral("UserPage/Untitled1.upf");
    page->AskFileName = [&](const QString &, const QString &, const QString &) { return file; };
    ASSERT_TRUE(page->SavePage(false));
    const QString notes = page->NotesPath();
    EXPECT_EQ(notes, root + QStringLiteral("Memo/Untitled1.rtf"));
    ASSERT_TRUE(QFile::exists(notes));
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("Memo/Default1.upf")));
    delete page;

    auto *again = new TfPrintPage;
    again->PageFile = file;
    ASSERT_TRUE(again->LoadPage(false, false, false));
    again->acNotes->trigger();
    EXPECT_EQ(again->Memo->toPlainText(), QStringLiteral("Checked by Anna"));
    EXPECT_TRUE(HasBoldAnna(again->Memo));
    delete again;

    // Notes of the old kind (rich text another editor wrote) open formatted.
    QFile old(root + QStringLiteral("Memo/Boiler.rtf"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\viewkind4\\uc1\\pard\\f0\\fs20 Checked by "
              "\\b Anna\\b0\\par\r\nsecond line\\par\r\n}\r\n");
    old.close();
    auto *boiler = new TfPrintPage;
    boiler->PageFile = root + QStringLiteral("UserPage/Boiler.upf");
    boiler->LoadNotes();
    EXPECT_EQ(boiler->Memo->toPlainText(), QStringLiteral("Checked by Anna\nsecond line"));
    EXPECT_TRUE(HasBoldAnna(boiler->Memo));
    delete boiler;

    // Pages of one name in two other folders keep notes of their own.
    EXPECT_NE(NotesPathFor(QStringLiteral("/a/Boiler.upf"), root), NotesPathFor(QStringLiteral("/b/Boiler.upf"), root));
    EXPECT_EQ(NotesPathFor(root + QStringLiteral("UserPage/Boiler.upf"), root), root + QStringLiteral("Memo/Boiler.rtf"));
}

TEST_F(Window, GraphCommandsOfAValueCell)
{
    cv::sim::Controller::Line flow;
    flow.value = 215;
    flow.decimals = 1;
    ctl.setLine(1, 0, 0, 2, flow);
    auto *page = new TfPrintPage;
    ValueCell(page, 1, 1, 2);
    page->PGridSelectCell(1, 1);
    page->UpdateToolState();
    EXPECT_FALSE(page->acGraph->isEnabled()); // still waiting
    page->RequestNextValue();
    ASSERT_TRUE(cvtest::waitFor([&] { return page->acGraph->isEnabled(); }, 5000));
    EXPECT_FALSE(page->acShowGraph->isEnabled()); // no registering graph yet
    page->acGraph->trigger();
    EXPECT_EQ(host.graphs, QStringList{QStringLiteral("create 1.0.0.2")});
    EXPECT_EQ(page->Page.status(1, 1)->MarkerIndex, 0);
    EXPECT_TRUE(page->acShowGraph->isEnabled());
    page->acShowGraph->trigger();
    EXPECT_EQ(host.graphs.last(), QStringLiteral("show 1.0.0.2 2"));
    delete page;
}

TEST_F(Window, PageOpenedForAutomaticExportWritesItAndCloses)
{
    cv::sim::Controller::Line flow;
    flow.value = 215;
    flow.decimals = 1;
    ctl.setLine(1, 0, 0, 2, flow);
    const QString file = root + QStringLiteral("UserPage/AutoPrint1.upf");
    {
        auto *maker = new TfPrintPage;
        ValueCell(maker, 1, 1, 2);
        ValueCell(maker, 2, 1, 2);
        maker->AskFileName = [&](const QString &, const QString &, const QString &) { return file; };
        maker->PageFile = QStringLiteral("Untitled9.upf");
        ASSERT_TRUE(maker->SavePage(false));
        delete maker;
    }
    QList<TPageOutputResult> results;
    SetPageOutputListener([&](const TPageOutputResult &r) { results << r; });
    QPointer<TfPrintPage> page = new TfPrintPage;
    page->PageFile = file;
    ASSERT_TRUE(page->LoadPage(false, false, true));
    EXPECT_TRUE(page->Timer4->isActive());
    page->Timer4Timer(); // values still coming: nothing
    EXPECT_EQ(page->Timer4->interval(), 100);
    // The test ticks by itself: the window's own tick, due while the values
    // come in, would take the first step in its place.
    page->Timer4->stop();
    ASSERT_TRUE(cvtest::waitFor([&] { return page && page->PendingValues < 0; }, 5000));
    page->Timer4Timer();
    EXPECT_EQ(page->Timer4->interval(), 5000);
    page->Timer4Timer();
    cvtest::processEventsFor(50);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(page.isNull()); // closed
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results[0].Kind, TPageOutputKind::Export);
    EXPECT_TRUE(results[0].Ok);
    const QByteArray bytes = cvtest::readAll(root + QStringLiteral("UserPage/AutoPrint1.csv")).mid(2);
    const QString csv =
        QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2);
    EXPECT_TRUE(csv.contains(QStringLiteral("21.5"))) << csv.toStdString();
    SetPageOutputListener({});
    EXPECT_TRUE(msgs.shown().isEmpty());
}

TEST_F(Window, GraphCommandsFollowTheSelectionHoweverItIsMade)
{
    cv::sim::Controller::Line flow;
    flow.value = 215;
    flow.decimals = 1;
    ctl.setLine(1, 0, 0, 2, flow);
    TfPrintPage page;
    page.resize(700, 500);
    page.show();
    ValueCell(&page, 2, 2, 2);
    page.Page.ensureStatus(3, 2)->Kind = ckText;
    page.Page.setText(3, 2, QStringLiteral("label"));
    page.RequestNextValue();
    ASSERT_TRUE(cvtest::waitFor([&] { return page.Page.status(2, 2)->Kind == ckValue; }, 5000));
    QWidget *vp = page.PGrid->viewport();
    const auto at = [&](int c, int r) { return page.PGrid->CellRect(c, r).center(); };
    struct Step {
        const char *how;
        std::function<void()> act;
        int col, row;
        bool graph;
    } steps[] = {
        {"left click on the value", [&] { QTest::mouseClick(vp, Qt::LeftButton, {}, at(2, 2)); }, 2, 2, true},
        {"key right to the text", [&] { QTest::keyClick(page.PGrid, Qt::Key_Right); }, 3, 2, false},
        {"key left to the value", [&] { QTest::keyClick(page.PGrid, Qt::Key_Left); }, 2, 2, true},
        {"left click on an empty cell", [&] { QTest::mouseClick(vp, Qt::LeftButton, {}, at(1, 1)); }, 1, 1, false},
        {"right click on the value", [&] { QTest::mouseClick(vp, Qt::RightButton, {}, at(2, 2)); }, 2, 2, true},
        {"right click on an empty cell", [&] { QTest::mouseClick(vp, Qt::RightButton, {}, at(1, 3)); }, 1, 3, false},
        {"key up to the value", [&] { QTest::keyClick(page.PGrid, Qt::Key_Up); QTest::keyClick(page.PGrid, Qt::Key_Right); }, 2, 2, true},
    };
    for (const Step &s : steps) {
        s.act();
        EXPECT_EQ(page.PGrid->Col, s.col) << s.how;
        EXPECT_EQ(page.PGrid->Row, s.row) << s.how;
        EXPECT_EQ(page.acGraph->isEnabled(), s.graph) << s.how;
    }
    // A value cell still waiting offers no graph; its first value does.
    host.read.hold = true;
    cvtest::processEventsFor(50);
    ValueCell(&page, 1, 4, 2);
    QTest::mouseClick(vp, Qt::LeftButton, {}, at(1, 4));
    EXPECT_FALSE(page.acGraph->isEnabled());
    host.read.Release();
    ASSERT_TRUE(cvtest::waitFor([&] { return page.acGraph->isEnabled(); }, 5000));
}

TEST_F(Window, FormulaOverAWaitingValueCellIsKeptAndAFormulaThatCannotBeStaysInTheEditor)
{
    cv::sim::Controller::Line flow;
    flow.value = 215;
    flow.decimals = 1;
    ctl.setLine(1, 0, 0, 2, flow);
    SetPageDialogHook({});
    QList<std::function<int(QDialog *)>> steps;
    SetPageDialogHook([&](QDialog *d) { return steps.isEmpty() ? int(QDialog::Rejected) : steps.takeFirst()(d); });
    TfPrintPage page;
    page.resize(700, 500);
    page.show();
    // Both value cells wait: the controller has not answered yet.
    host.read.hold = true;
    ValueCell(&page, 1, 1, 2);
    ValueCell(&page, 2, 1, 2);
    page.RequestNextValue();
    QStringList said;
    const auto formula = [&](const QString &text) {
        return [&said, text](QDialog *d) {
            auto *e = qobject_cast<TfPrintEdit *>(d);
            if (!e)
                return int(QDialog::Rejected);
            e->Notebook->setCurrentIndex(2);
            e->ebFormula->setText(text);
            QTest::keyClick(e->ebFormula, Qt::Key_Return);
            said << (e->result() == QDialog::Accepted ? QStringLiteral("closed") : QStringLiteral("open"));
            return e->result();
        };
    };
    // Over the second value cell, still showing "...": taken, waiting.
    steps = {formula(QStringLiteral("C1R1"))};
    QTest::mouseDClick(page.PGrid->viewport(), Qt::LeftButton, {}, page.PGrid->CellRect(2, 1).center());
    const TCellStatus *f = page.Page.status(2, 1);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Source, csFormula);
    EXPECT_EQ(f->Kind, ckWaiting);
    EXPECT_EQ(FormulaToText(f->Formula), QStringLiteral("C1R1"));
    EXPECT_TRUE(page.Modified);
    EXPECT_TRUE(msgs.shown().isEmpty());
    // Once the value is there the formula shows it.
    host.read.Release();
    ASSERT_TRUE(cvtest::waitFor([&] { return page.Page.status(2, 1)->Kind == ckFormula; }, 5000));
    EXPECT_EQ(ValueTextNumber(page.Page.text(2, 1), u'.'), QStringLiteral("21.5"));

    // A formula that refers to its own cell: the editor stays open and says
    // why; corrected, it is taken.
    steps = {[&](QDialog *d) {
        formula(QStringLiteral("C3R1+C1R1"))(d);
        if (d->result() == QDialog::Accepted)
            return d->result();
        return formula(QStringLiteral("C1R1+C2R1"))(d);
    }};
    QTest::mouseDClick(page.PGrid->viewport(), Qt::LeftButton, {}, page.PGrid->CellRect(3, 1).center());
    EXPECT_EQ(said.mid(1), (QStringList{QStringLiteral("open"), QStringLiteral("closed")}));
    ASSERT_EQ(msgs.shown().size(), 1);
    EXPECT_EQ(msgs.shown()[0].text, QStringLiteral("The formula contains the current cell."));
    EXPECT_EQ(msgs.shown()[0].caption, QStringLiteral("Error in col 3, row 1"));
    ASSERT_TRUE(page.Page.status(3, 1));
    EXPECT_EQ(page.Page.status(3, 1)->Kind, ckFormula);
    EXPECT_EQ(ValueTextNumber(page.Page.text(3, 1), u'.'), QStringLiteral("43"));
    SetPageDialogHook({});
}

TEST_F(Window, ValueCellPastedOrDroppedOntoAPageWithoutValuesIsRead)
{
    cv::sim::Controller::Line flow;
    flow.value = 215;
    flow.decimals = 1;
    ctl.setLine(1, 0, 0, 2, flow);
    const auto shows = [](TfPrintPage &p, int c, int r) { return ValueTextNumber(p.Page.text(c, r), u'.'); };
    // The page's only value cell is cut: its reading stops.
    TfPrintPage page;
    ValueCell(&page, 1, 1, 2);
    page.RequestNextValue();
    ASSERT_TRUE(cvtest::waitFor([&] { return shows(page, 1, 1) == QStringLiteral("21.5"); }, 5000));
    page.PGrid->SelectCell(1, 1);
    page.UpdateToolState();
    page.acCut->trigger();
    ASSERT_FALSE(page.Page.status(1, 1));
    ASSERT_TRUE(cvtest::waitFor([&] { return !page.Values().ReadPending; }, 5000));
    // Pasted elsewhere it is read again and follows the controller.
    flow.value = 230;
    ctl.setLine(1, 0, 0, 2, flow);
    page.PGrid->SelectCell(3, 3);
    ASSERT_TRUE(page.acPaste->isEnabled());
    page.acPaste->trigger();
    ASSERT_TRUE(cvtest::waitFor([&] { return shows(page, 3, 3) == QStringLiteral("23.0"); }, 5000))
        << qPrintable(shows(page, 3, 3));
    // Dropped onto a page without value cells, likewise.
    TfPrintPage other;
    ASSERT_TRUE(other.PGridDragOver(page.PGrid, 2, 2));
    other.PGridDragDrop(page.PGrid, 2, 2);
    flow.value = 245;
    ctl.setLine(1, 0, 0, 2, flow);
    ASSERT_TRUE(cvtest::waitFor([&] { return shows(other, 2, 2) == QStringLiteral("24.5"); }, 5000))
        << qPrintable(shows(other, 2, 2));
}

TEST_F(Window, NotesOfPagesKeptElsewhereOpenOnEveryBuildAndAfterAMove)
{
    // The folder's mark is the same on every computer and Qt version.
    EXPECT_EQ(NotesPathFor(QStringLiteral("/srv/pages/Boiler.upf"), root), root + QStringLiteral("Memo/Boiler-ad8491d0.rtf"));

    // A page kept elsewhere gets notes, which follow it to another folder.
    const QString a = root + QStringLiteral("A/"), b = root + QStringLiteral("B/");
    QDir().mkpath(a);
    QDir().mkpath(b);
    {
        TfPrintPage page;
        page.PageFile = QStringLiteral("Untitled1.upf");
        page.AskFileName = [&](const QString &, const QString &, const QString &) { return a + QStringLiteral("Oven.upf"); };
        page.acNotes->trigger();
        TypeNotes(&page);
        page.acNotes->trigger();
        ASSERT_TRUE(page.SavePage(false));
    }
    ASSERT_TRUE(QFile::rename(a + QStringLiteral("Oven.upf"), b + QStringLiteral("Oven.upf")));
    {
        TfPrintPage page;
        page.PageFile = b + QStringLiteral("Oven.upf");
        ASSERT_TRUE(page.LoadPage(false, false, false));
        page.acNotes->trigger();
        EXPECT_EQ(page.Memo->toPlainText(), QStringLiteral("Checked by Anna"));
        EXPECT_TRUE(HasBoldAnna(page.Memo));
        // Leaving the notes keeps them under the page's name from now on.
        page.acNotes->trigger();
        EXPECT_TRUE(QFile::exists(page.NotesPath()));
    }

    // Notes an earlier build kept under its own mark of the folder are found.
    const QString folder = QDir::cleanPath(b);
    const QString earlier = root + QStringLiteral("Memo/Kiln-") +
                            QString::number(qHash(folder, 0x5EED) & 0xFFFFFFFFu, 16).rightJustified(8, u'0') +
                            QStringLiteral(".rtf");
    QFile old(earlier);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\pard\\f0 kiln notes\\par}");
    old.close();
    TfPrintPage kiln;
    kiln.PageFile = b + QStringLiteral("Kiln.upf");
    kiln.acNotes->trigger();
    EXPECT_EQ(kiln.Memo->toPlainText(), QStringLiteral("kiln notes"));
}

// Pages of one name: "Boiler" in the page folder with notes, and pages of
// that name kept in other folders. A page outside the page folder opens
// without the other pages' notes and saves no copy of them; after it moved
// from a folder it left, its own notes follow it.
TEST_F(Window, APageOutsideThePageFolderShowsOnlyItsOwnNotes)
{
    const QString x = root + QStringLiteral("X/"), y = root + QStringLiteral("Y/"), z = root + QStringLiteral("Z/");
    for (const QString &f : {x, y, z})
        QDir().mkpath(f);
    // A new page saved under name, its notes typed before the save.
    auto saved = [&](const QString &name, const QString &notes) {
        TfPrintPage page;
        page.PageFile = QStringLiteral("Untitled1.upf");
        page.AskFileName = [&](const QString &, const QString &, const QString &) { return name; };
        page.acNotes->trigger();
        page.Memo->setPlainText(notes);
        page.acNotes->trigger();
        ASSERT_TRUE(page.SavePage(false));
    };
    // The notes the page window shows for a page file, and whether leaving
    // them wrote a file.
    auto shown = [&](const QString &file) {
        const QStringList before = QDir(root + QStringLiteral("Memo")).entryList(QDir::Files);
        TfPrintPage page;
        page.PageFile = file;
        EXPECT_TRUE(page.LoadPage(false, false, false));
        page.acNotes->trigger();
        const QString text = page.Memo->toPlainText();
        page.acNotes->trigger();
        EXPECT_TRUE(page.AskSaveChanges());
        return std::make_pair(text, QDir(root + QStringLiteral("Memo")).entryList(QDir::Files) != before);
    };
    saved(root + QStringLiteral("UserPage/Boiler.upf"), QStringLiteral("notes of the page folder's boiler"));
    saved(y + QStringLiteral("Boiler.upf"), QStringLiteral("notes of Y's boiler"));
    ASSERT_TRUE(QFile::copy(y + QStringLiteral("Boiler.upf"), x + QStringLiteral("Boiler.upf")));

    // X's page has no notes: neither the page folder's nor Y's, and no copy.
    const auto atX = shown(x + QStringLiteral("Boiler.upf"));
    EXPECT_EQ(atX.first, QString());
    EXPECT_FALSE(atX.second) << "a notes file was written for X's page";
    // The page folder's and Y's pages keep their own.
    EXPECT_EQ(shown(root + QStringLiteral("UserPage/Boiler.upf")).first,
              QStringLiteral("notes of the page folder's boiler"));
    EXPECT_EQ(shown(y + QStringLiteral("Boiler.upf")).first, QStringLiteral("notes of Y's boiler"));

    // Y's page moved to Z: its notes go with it and stay with it.
    ASSERT_TRUE(QFile::rename(y + QStringLiteral("Boiler.upf"), z + QStringLiteral("Boiler.upf")));
    EXPECT_EQ(shown(z + QStringLiteral("Boiler.upf")).first, QStringLiteral("notes of Y's boiler"));
    EXPECT_EQ(shown(z + QStringLiteral("Boiler.upf")).first, QStringLiteral("notes of Y's boiler"));
    // X's page still has none: the notes that followed Z's page are Z's.
    EXPECT_EQ(shown(x + QStringLiteral("Boiler.upf")).first, QString());
}

TEST_F(Window, FontColourOfCellsAndNotesIsChosenBesideTheFontAndKept)
{
    // The font dialog as the user answers it: a colour from the list.
    QString colour;
    SetPageDialogHook([&](QDialog *d) {
        auto *f = qobject_cast<TPageFontDialog *>(d);
        if (!f || !f->SelectColor(colour))
            return int(QDialog::Rejected);
        return int(QDialog::Accepted);
    });
    const QString file = root + QStringLiteral("UserPage/Colours.upf");
    {
        TfPrintPage page;
        page.PageFile = file;
        page.resize(600, 400);
        page.show();
        page.Page.ensureStatus(1, 1)->Kind = ckText;
        page.Page.status(1, 1)->Font.Size = 20;
        page.Page.setText(1, 1, QStringLiteral("WWWW"));
        page.PGrid->SelectCell(1, 1);
        page.UpdateToolState();
        colour = QStringLiteral("Red");
        ASSERT_TRUE(page.acFont->isEnabled());
        page.acFont->trigger();
        EXPECT_EQ(page.Page.status(1, 1)->Font.Color, 0x0000FF); // stored blue, green, red from the high byte
        EXPECT_TRUE(page.Modified);
        // The grid shows it (away from the selection's highlight).
        page.PGrid->SelectCell(3, 3);
        const QImage img = page.PGrid->viewport()->grab().toImage();
        const QRect cell = page.PGrid->CellRect(1, 1);
        bool red = false;
        for (int y = cell.top(); y <= cell.bottom() && !red; ++y)
            for (int x = cell.left(); x <= cell.right() && !red; ++x) {
                const QColor px = img.pixelColor(x, y);
                red = px.red() > 200 && px.green() < 60 && px.blue() < 60;
            }
        EXPECT_TRUE(red);
        // The notes take a colour the same way.
        page.acNotes->trigger();
        TypeNotes(&page);
        page.Memo->selectAll();
        colour = QStringLiteral("Blue");
        page.acFont->trigger();
        page.acNotes->trigger();
        ASSERT_TRUE(page.SavePage(false));
    }
    TfPrintPage page;
    page.PageFile = file;
    ASSERT_TRUE(page.LoadPage(false, false, false));
    EXPECT_EQ(page.Page.status(1, 1)->Font.Color, 0x0000FF);
    // The e-mail names it.
    const QByteArray html = page.BuildMailDocument(true, {}).join();
    EXPECT_TRUE(html.contains("<font color=\"red\"")) << html.toStdString();
    page.acNotes->trigger();
    QTextCursor c(page.Memo->document());
    c.setPosition(3);
    EXPECT_EQ(c.charFormat().foreground().color(), QColor(0, 0, 255));
    SetPageDialogHook({});
}

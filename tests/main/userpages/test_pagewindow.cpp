// The page window's commands that lead out of the grid, driven through its
// actions: print (page or notes), notes mode with rich-text notes that
// survive saving and reopening, the graph commands of a value cell, and the
// automatic export of a page opened by the scheduler.
#include "simqueue.h"

#include "main/printing/outputreport.h"
#include "main/userpages/ui/printpage.h"
#include "platform/msgservice.h"
#include "platform/rtf.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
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
    ASSERT_TRUE(cvtest::waitFor([&] { return page && page->PendingValues < 0; }, 5000));
    page->Timer4->stop(); // the test ticks by itself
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

#include "main/settings/settings.h"
#include "main/terminal/termdata.h"
#include "main/terminal/terminal.h"
#include "main/terminal/terminaltree.h"
#include "main/devicedesc/lookups.h"
#include "pagetesthost.h"
#include "platform/msgservice.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <deque>

namespace {

struct Job {
    std::unique_ptr<PrintJobData> data;
    QString text;
    uint8_t kind;
};

// The session's queues in front of a link that the test answers, and the
// main window's state.
class FormHost : public TerminalHost, public PrintQueue {
public:
    FormHost()
        : read(UM_DATAREADREPLY,
               [this](CVTxString &r, cv::TTranslateOptions o, HWND h, uint16_t id) {
                   pending.push_back({r, o, id, h, UM_DATAREADREPLY});
               }),
          write(UM_DATAWRITEREPLY, [this](CVTxString &r, cv::TTranslateOptions o, HWND h, uint16_t id) {
              pending.push_back({r, o, id, h, UM_DATAWRITEREPLY});
          })
    {
        root.SetLevel(-1);
    }
    // The set-up slot of the get-data dialog: the department answers and
    // the reply comes back to the dialog as its message.
    void SetInit(CVTxString &r, cv::TTranslateOptions, HWND window, uint16_t runId) override
    {
        initReplies.push_back(initSim ? initSim->Answer(r) : ErrorReply("GE", 1));
        cv::PostMessage(window, UM_INCREMENTREPLY, runId, reinterpret_cast<LPARAM>(&initReplies.back()));
    }
    cv::TRWStack *DataReadStack() override { return &read; }
    cv::TRWStack *DataWriteStack() override { return &write; }
    uint8_t ControllerModel() override { return 4; }
    QString UserFolder() override { return folder; }
    QString SystemFolder() override { return QStringLiteral("/sys/"); }
    CTree *PageDataTree() override { return &root; }
    TerminalOptions Options() override { return options; }
    void MainCommand(TerminalMainCommand c) override { commands.push_back(c); }
    PrintQueue *Printing() override { return this; }
    void AddJob(std::unique_ptr<PrintJobData> data, const QString &text, uint8_t kind) override
    {
        jobs.push_back({std::move(data), text, kind});
    }

    // The link answers what the queues issued, one at a time.
    void Serve(SimDepartment &sim, int replies)
    {
        for (int i = 0; i < replies; ++i) {
            PageTestHost::Pump();
            if (pending.empty())
                break;
            Pending p = pending.front();
            pending.erase(pending.begin());
            const CVRxString r = sim.Answer(p.request);
            (p.message == UM_DATAREADREPLY ? read : write).Reply(r, p.window, p.runId);
        }
        PageTestHost::Pump();
    }

    struct Pending {
        CVTxString request;
        cv::TTranslateOptions options;
        uint16_t runId;
        HWND window;
        UINT message;
    };
    std::vector<Pending> pending;
    SimDepartment *initSim = nullptr;
    std::deque<CVRxString> initReplies;
    cv::TRWStack read, write;
    CTree root;
    QString folder;
    TerminalOptions options;
    std::vector<TerminalMainCommand> commands;
    std::vector<Job> jobs;
};

class TerminalForm : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        host.folder = tmp.path() + u'/';
        SetTerminalHost(&host);
        boiler = LoadSample(QStringLiteral("boiler.adf8"), 5, 3);
        sim.Dept = 5;
        sim.Sub = 3;
        sim.Status = 0;
        sim.Pages[1] = {{1, {215, 1}}, {2, {50, 1, 0, 0, 0, 0x0001}}, {3, {1, 0, 0, 0, 1, 0x0007}}};
        cv::SetMessageService(&messages);
    }
    void TearDown() override
    {
        SetTerminalHost(nullptr);
        SetTermDefault(nullptr);
        FreeAfdList();
        cv::SetMessageService(nullptr);
    }

    // The boiler as the session loaded it, and a window's department tree
    // showing its page 1, as a department click leaves it.
    TAfd *BoilerInRing()
    {
        host.initSim = &sim;
        AppendAfd(boiler.release());
        return FindAfd(5, 3);
    }
    void ShowSettingsPage(TfTerminal &t)
    {
        const QString dept = QStringLiteral("05.03 - Boiler house");
        CTree *data = host.root.FirstChild();
        if (!data)
            data = host.root.AddChild(dept, {}, {}, {}, 0, {}, -1);
        TDirItem *node = t.Tree->View.AddChild(nullptr, dept, data, 0, 0);
        TDirItem *page = t.Tree->View.AddChild(node, QStringLiteral("01 - Settings"),
                                               data->AddChild(QStringLiteral("01 - Settings"), {}, {}, {}, 0, {}, 1), 1, 2);
        t.Tree->View.Select(page);
        t.Tree->Nav.DirViewClick(false);
    }

    QTemporaryDir tmp;
    FormHost host;
    std::unique_ptr<TAfd> boiler;
    SimDepartment sim;
    cv::ScriptedMessageService messages;
};

TEST_F(TerminalForm, ALivePageShowsAlignedValuesUnitsAndColours)
{
    QMdiArea area;
    area.resize(900, 500);
    auto *t = new TfTerminal;
    QMdiSubWindow *sub = area.addSubWindow(t);
    sub->resize(740, 300);
    area.show();
    sub->show();
    const int before = TfTerminal::OpenTerminalCount;
    t->Page.Rows.RowToSelect = 1; // as the department click asks
    t->OpenPage(boiler.get(), PageOf(boiler.get(), 1), 1);
    host.Serve(sim, 12);

    ASSERT_EQ(t->Lv2->topLevelItemCount(), 3);
    QTreeWidgetItem *setp = t->Lv2->topLevelItem(0);
    EXPECT_EQ(setp->text(0), QStringLiteral("01 Flow set point"));
    EXPECT_TRUE(setp->text(1).startsWith(QStringLiteral("21.5")));
    EXPECT_EQ(setp->text(2), QStringLiteral("°C"));
    EXPECT_EQ(t->Lv2->topLevelItem(2)->text(1), QStringLiteral("Auto"));
    EXPECT_TRUE(t->Caption().startsWith(QStringLiteral("DEP: 05.03 <Boiler house>   PAGE: 01 <Settings>")))
        << t->Caption().toStdString();
    EXPECT_EQ(t->Lv2->currentItem(), setp);

    // The page seen: the read-only value is drawn red, the others black.
    const QImage shot = t->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    // Set CV_TERMINAL_SHOT to a file name to look at the page.
    if (qEnvironmentVariableIsSet("CV_TERMINAL_SHOT"))
        shot.save(qEnvironmentVariable("CV_TERMINAL_SHOT"));
    const QRect hyst = t->Lv2->visualItemRect(t->Lv2->topLevelItem(1));
    const QPoint off = t->Lv2->viewport()->mapTo(t, QPoint(0, 0));
    int red = 0, dark = 0;
    for (int x = t->Lv2->columnWidth(0); x < t->Lv2->columnWidth(0) + t->Lv2->columnWidth(1); ++x)
        for (int y = hyst.top(); y <= hyst.bottom(); ++y) {
            const QColor c = shot.pixelColor(off + QPoint(x, y));
            red += c.red() > 150 && c.green() < 100 && c.blue() < 100;
        }
    const QRect first = t->Lv2->visualItemRect(setp);
    for (int x = t->Lv2->columnWidth(0); x < t->Lv2->columnWidth(0) + t->Lv2->columnWidth(1); ++x)
        for (int y = first.top(); y <= first.bottom(); ++y) {
            const QColor c = shot.pixelColor(off + QPoint(x, y));
            dark += c.red() < 100 && c.green() < 100 && c.blue() < 100;
        }
    EXPECT_GT(red, 5);
    EXPECT_GT(dark, 5);

    // A write goes out on the write queue and its reply shows the value.
    t->WriteValue(230, t->Page.LineList());
    ASSERT_FALSE(host.pending.empty());
    host.Serve(sim, 8);
    EXPECT_TRUE(t->Lv2->topLevelItem(0)->text(1).startsWith(QStringLiteral("23.0")));

    sub->close();
    PageTestHost::Pump();
    EXPECT_EQ(TfTerminal::OpenTerminalCount, before - 1);
    // The closed window's last request is refused and nothing more is sent.
    host.Serve(sim, 4);
    EXPECT_TRUE(host.pending.empty());
}

TEST_F(TerminalForm, PrintHandsThePageOrTheNotesToThePrintQueue)
{
    TfTerminal t;
    t.show();
    t.SbShowBlank->setChecked(true);
    t.SbShowBlankClick();
    t.OpenPage(boiler.get(), PageOf(boiler.get(), 0), 0);
    sim.Pages[0] = {{1, {1, 0, 0, 0, 0, 0x0005}}, {2, {215, 1}}, {3, {300, 1}}, {5, {uint32_t(-45), 1}}};
    host.Serve(sim, 12);
    t.SpdPrintClick();
    ASSERT_EQ(host.jobs.size(), 1u);
    EXPECT_EQ(host.jobs[0].kind, PrintJobTerminal);
    EXPECT_EQ(host.jobs[0].text, QStringLiteral("Terminal-050300"));
    auto *data = dynamic_cast<CTermData *>(host.jobs[0].data.get());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->Folder(), QStringLiteral("/sys/"));
    // The names print in the Name column's full width (the pictures lie left of it).
    EXPECT_EQ(data->NameWidth(), t.Lv2->columnWidth(0));
    // Header without image and number 0, then every shown row, blank rows too.
    ASSERT_EQ(data->LastRow(), 5);
    EXPECT_EQ(data->Row(0).Name, QStringLiteral("Name"));
    EXPECT_EQ(data->Row(0).Image, -1);
    EXPECT_EQ(data->Row(0).Number, 0u);
    EXPECT_TRUE(data->Row(4).Name.isEmpty()); // the blank row in front of line 5
    EXPECT_EQ(data->Row(5).Name, QStringLiteral("05 Outside temperature"));
    EXPECT_EQ(data->Row(5).Image, cv::NoGraphImage);
    EXPECT_EQ(data->Row(5).Number, 2u); // alignment 2

    // With the notes shown the notes file is printed.
    t.SbNotitie->setChecked(true);
    t.acNotesExecute();
    t.Memo->setPlainText(QStringLiteral("note"));
    t.SpdPrintClick();
    ASSERT_EQ(host.jobs.size(), 2u);
    EXPECT_EQ(host.jobs[1].kind, PrintJobNotes);
    EXPECT_EQ(host.jobs[1].data, nullptr);
    EXPECT_EQ(host.jobs[1].text, tmp.path() + QStringLiteral("/Memo/0503.txt"));
    EXPECT_TRUE(QFile::exists(host.jobs[1].text));
}

TEST_F(TerminalForm, OneWindowShowsNotesAtATime)
{
    TfTerminal a, b, none;
    a.Page.CurAfd = boiler.get();
    b.Page.CurAfd = boiler.get();
    EXPECT_EQ(none.NotesFileName(), tmp.path() + QStringLiteral("/Memo/temp.txt"));
    a.SbNotitie->setChecked(true);
    a.acNotesExecute();
    EXPECT_TRUE(a.Page.TreeBusy);
    EXPECT_FALSE(a.DirView->isEnabled());
    a.Memo->setPlainText(QStringLiteral("line one\nline two"));
    // b shows the notes: a's button rises, a saves, and b reads what a saved.
    b.SbNotitie->setChecked(true);
    b.acNotesExecute();
    EXPECT_FALSE(a.SbNotitie->isChecked());
    EXPECT_FALSE(a.Page.TreeBusy);
    EXPECT_EQ(b.Memo->toPlainText(), QStringLiteral("line one\nline two"));
    QFile f(a.NotesFileName());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.startsWith("\xFF\xFE"));
    EXPECT_TRUE(bytes.endsWith(QByteArray("\r\0\n\0", 4)));
    // A file that cannot be decoded leaves an empty memo.
    f.close();
    QFile bad(a.NotesFileName());
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("\xEF\xBB\xBF\xFF\xFE\xFD");
    bad.close();
    b.SbNotitie->setChecked(false);
    b.acNotesExecute();
    a.SbNotitie->setChecked(true);
    a.acNotesExecute();
    EXPECT_TRUE(a.Memo->toPlainText().isEmpty());
    // ... and cannot be typed into, so the file is never written over.
    EXPECT_TRUE(a.Memo->isReadOnly());
    QTest::keyClicks(a.Memo, QStringLiteral("x"));
    a.SbNotitie->setChecked(false);
    a.acNotesExecute();
    EXPECT_EQ(cvtest::readAll(a.NotesFileName()), QByteArray("\xEF\xBB\xBF\xFF\xFE\xFD"));
    // A file that reads again can be edited again.
    QFile::remove(a.NotesFileName());
    a.SbNotitie->setChecked(true);
    a.acNotesExecute();
    EXPECT_FALSE(a.Memo->isReadOnly());
}

// Notes written by older programs: without a byte-order mark and no UTF-8,
// they are ANSI text; they are shown and kept, and saved as UTF-16 once
// changed.
TEST_F(TerminalForm, NotesWithoutByteOrderMarkAreShownAndKept)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        QString shown;
    };
    const Case cases[] = {
        {"ANSI", QByteArray("Kessel \xFC" "ber 80 \xB0" "C\r\nPumpe \x80 5"), QStringLiteral("Kessel über 80 °C\nPumpe € 5")},
        {"UTF-8 without mark", QByteArray("Kessel \xC3\xBC" "ber 80 \xC2\xB0" "C"), QStringLiteral("Kessel über 80 °C")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TfTerminal t;
        t.Page.CurAfd = boiler.get();
        QDir().mkpath(QFileInfo(t.NotesFileName()).absolutePath());
        {
            QFile f(t.NotesFileName());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.bytes);
        }
        t.SbNotitie->setChecked(true);
        t.acNotesExecute();
        EXPECT_EQ(t.Memo->toPlainText(), c.shown);
        t.Memo->moveCursor(QTextCursor::End);
        t.Memo->insertPlainText(QStringLiteral("!"));
        t.SbNotitie->setChecked(false);
        t.acNotesExecute();
        t.SbNotitie->setChecked(true);
        t.acNotesExecute();
        EXPECT_EQ(t.Memo->toPlainText(), c.shown + u'!');
        QFile f(t.NotesFileName());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_TRUE(f.readAll().startsWith("\xFF\xFE"));
        t.SbNotitie->setChecked(false);
        t.acNotesExecute();
    }
}

TEST_F(TerminalForm, MenuStateDefaultsAndForwardedCommands)
{
    TfTerminal t;
    t.resize(600, 400);
    t.show();
    // Notes shown: navigation and "Make Default" are off, print stays on.
    t.SbNotitie->setChecked(true);
    t.acNotesExecute();
    EXPECT_FALSE(t.MaakStandaard->isEnabled());
    EXPECT_FALSE(t.SBPageDown->isEnabled());
    EXPECT_TRUE(t.SpdPrint->isEnabled());
    EXPECT_TRUE(t.Printen2->isEnabled());
    t.SbNotitie->setChecked(false);
    t.acNotesExecute();
    EXPECT_TRUE(t.MaakStandaard->isEnabled());

    // "Make Default": a window made later takes the size and the toggles.
    t.SbShowBlank->setChecked(true);
    t.sbDirView->setChecked(false);
    t.MaakStandaardClick();
    ASSERT_NE(GetTermDefault(), nullptr);
    EXPECT_EQ(GetTermDefault()->Width, 600);
    TfTerminal later;
    later.show();
    EXPECT_EQ(later.size(), QSize(600, 400));
    EXPECT_TRUE(later.SbShowBlank->isChecked());
    EXPECT_FALSE(later.TntPanel2->isVisible());

    // Check marks follow the main window; the menu only forwards.
    host.options.NoDispDec = true;
    TfTerminal third;
    third.show();
    EXPECT_TRUE(third.NoDispDec1->isChecked());
    third.NoDispDec1->trigger();
    third.Open1->trigger();
    EXPECT_EQ(host.commands, (std::vector<TerminalMainCommand>{TerminalMainCommand::NoDispDec,
                                                                 TerminalMainCommand::Open}));
    // Graph commands need a live line selected.
    third.Bestand1Click();
    EXPECT_FALSE(third.Grafiekinstellingen1->isEnabled());
}

TEST_F(TerminalForm, AnInactivePageAsksAboutAReload)
{
    cv::ManualTimerFactory timers;
    cv::ScopedTime scoped(&timers);
    TfTerminal t;
    t.show();
    sim.PageStatus = 0;
    BoilerInRing();
    ShowSettingsPage(t);
    host.Serve(sim, 4);
    EXPECT_TRUE(t.Page.Closing);
    messages.queueAnswer(cv::Btn::Yes);
    sim.PageStatus = 1;
    timers.advance(200);
    ASSERT_EQ(messages.shown().size(), 1);
    EXPECT_EQ(messages.shown()[0].text, QStringLiteral("Page is no longer active.\nDo you wish to Reload?"));
    // Yes reads the page again.
    host.Serve(sim, 8);
    EXPECT_FALSE(t.Page.Closing);
    EXPECT_EQ(t.Lv2->topLevelItemCount(), 3);
}

TEST_F(TerminalForm, AWriteThatReloadsOthersStopsThemAndReadsAgain)
{
    cv::ManualTimerFactory timers;
    cv::ScopedTime scoped(&timers);
    TfTerminal a, b;
    a.show();
    b.show();
    BoilerInRing();
    ShowSettingsPage(a);
    ShowSettingsPage(b);
    host.Serve(sim, 12);
    ASSERT_EQ(b.Lv2->topLevelItemCount(), 3);
    const uint16_t runB = b.Page.RunId;
    // Line 1 of the settings page reloads the others when written.
    a.WriteValue(250, a.Page.LineList());
    EXPECT_TRUE(b.Page.Suspended);
    EXPECT_FALSE(a.Page.Suspended);
    host.Serve(sim, 12);
    // b refused its replies and went silent meanwhile.
    EXPECT_EQ(b.Page.RunId, runB);
    timers.advance(200);
    EXPECT_FALSE(b.Page.Suspended);
    EXPECT_NE(b.Page.RunId, runB);
    host.Serve(sim, 20);
    EXPECT_TRUE(b.Lv2->topLevelItem(0)->text(1).startsWith(QStringLiteral("25.0")));
    EXPECT_TRUE(a.Lv2->topLevelItem(0)->text(1).startsWith(QStringLiteral("25.0")));
}

} // namespace

// In-place value editing in a terminal window's page list: the spin edit's
// precision and range in two locales, Esc and unchanged confirms, the
// choice list, read-only and blank rows, graph commands, and edits that the
// navigation or a page reopening drops.
#include "main/controls/fspinedit.h"
#include "main/terminal/terminal.h"
#include "main/terminal/terminaleditor.h"
#include "main/terminal/valueedit.h"
#include "pagetesthost.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

// The session's queues in front of a link that the test answers from a
// simulated department; writes are recorded as they go out.
class EditHost : public TerminalHost {
public:
    EditHost()
        : read(UM_DATAREADREPLY,
               [this](CVTxString &r, cv::TTranslateOptions, HWND h, uint16_t id) { pending.push_back({r, h, id}); }),
          write(UM_DATAWRITEREPLY, [this](CVTxString &r, cv::TTranslateOptions, HWND h, uint16_t id) {
              writes.push_back(int32_t(cv::getBe32(r.Data + 6)));
              write.Reply(sim->Answer(r), h, id);
          })
    {
    }
    cv::TRWStack *DataReadStack() override { return &read; }
    cv::TRWStack *DataWriteStack() override { return &write; }
    void ShowGraphWindow(TfTerminal *) override { ++graphWindows; }
    void ShowGraphSettings(TfTerminal *) override { ++graphSettings; }

    void Serve(int replies)
    {
        for (int i = 0; i < replies; ++i) {
            PageTestHost::Pump();
            if (pending.empty())
                break;
            const Pending p = pending.front();
            pending.erase(pending.begin());
            read.Reply(sim->Answer(p.request), p.window, p.runId);
        }
        PageTestHost::Pump();
    }

    struct Pending {
        CVTxString request;
        HWND window;
        uint16_t runId;
    };
    std::vector<Pending> pending;
    std::vector<int32_t> writes;
    SimDepartment *sim = nullptr;
    int graphWindows = 0, graphSettings = 0;
    cv::TRWStack read, write;
};

void Key(QWidget *w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods);
    QApplication::sendEvent(w, &release);
}

class ValueEdit : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.sim = &sim;
        SetTerminalHost(&host);
        boiler = LoadSample(QStringLiteral("boiler.adf8"), 5, 3);
        sim.Dept = 5;
        sim.Sub = 3;
        // Settings page: a writable number, a read-only number, a choice.
        sim.Pages[1] = {{1, {215, 1}}, {2, {50, 1, 0, 0, 0, 0x0001}}, {3, {1, 0, 0, 0, 1, 0x0007}}};
    }
    void TearDown() override { SetTerminalHost(nullptr); }

    // A window showing the settings page, read once; the row selected.
    std::unique_ptr<TfTerminal> Window(const QLocale &locale)
    {
        auto t = std::make_unique<TfTerminal>();
        t->SpinEdit->setLocale(locale);
        t->setLocale(locale);
        t->show();
        t->OpenPage(boiler.get(), PageOf(boiler.get(), 1), 1);
        host.Serve(12);
        return t;
    }
    void SelectRow(TfTerminal &t, int row)
    {
        t.Page.Rows.Select(row);
        t.SyncRows();
    }

    EditHost host;
    std::unique_ptr<TAfd> boiler;
    SimDepartment sim;
};

} // namespace

TEST_F(ValueEdit, SpinEditTable)
{
    // dec: the line's decimals; typed: the text entered (a "." stands for
    // the locale's separator), empty for none; key: how it ends.
    struct Case {
        const char *name;
        uint32_t value;
        uint8_t dec;
        const char *shown;
        const char *typed;
        int key;
        std::vector<int32_t> writes;
    };
    const Case cases[] = {
        {"unchanged confirm", 215, 1, "21.5", "", Qt::Key_Return, {}},
        {"new value", 215, 1, "21.5", "30.2", Qt::Key_Return, {302}},
        {"Esc after a change", 215, 1, "21.5", "30.2", Qt::Key_Escape, {}},
        {"Esc after an unreadable entry", 215, 1, "21.5", "-", Qt::Key_Escape, {}},
        {"unreadable entry shows the last value again", 215, 1, "21.5", "-", Qt::Key_Return, {}},
        {"surplus decimals are cut", 215, 1, "21.5", "12.345", Qt::Key_Return, {123}},
        {"missing decimals are padded", 1234, 2, "12.34", "5", Qt::Key_Return, {500}},
        {"negative", 1234, 2, "12.34", "-0.05", Qt::Key_Return, {-5}},
        {"a value beyond the range, unchanged", 99999999, 2, "799999.99", "", Qt::Key_Return, {}},
        {"a value beyond the range, entered", 1234, 2, "12.34", "900000", Qt::Key_Return, {79999999}},
        {"double click confirms", 7, 0, "7", "8", 0, {8}},
    };
    for (const QLocale &locale : {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::German, QLocale::Germany)}) {
        const QString sep = locale.decimalPoint();
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + " " + locale.name().toStdString());
            sim.Pages[1][1] = {c.value, c.dec};
            auto t = Window(locale);
            SelectRow(*t, 0);
            host.writes.clear();
            Key(t->Lv2, Qt::Key_Return);
            TFSpinEdit *spin = t->SpinEdit;
            ASSERT_TRUE(spin->isVisible());
            EXPECT_EQ(t->Editor->SpinTag, 1);
            EXPECT_TRUE(t->Page.TreeBusy);
            EXPECT_EQ(spin->text(), QString::fromLatin1(c.shown).replace(u'.', sep));
            if (*c.typed)
                spin->setText(QString::fromLatin1(c.typed).replace(u'.', sep));
            // The page is read on meanwhile; the editor stays as it is.
            host.Serve(4);
            if (c.key)
                Key(spin, c.key);
            else
                t->Editor->SpinEditDblClick();
            host.Serve(2);
            EXPECT_EQ(host.writes, c.writes);
            EXPECT_FALSE(spin->isVisible());
            EXPECT_EQ(t->Editor->SpinTag, 0);
            EXPECT_FALSE(t->Page.TreeBusy);
            EXPECT_FALSE(t->Editor->Editing);
            // A second exit (focus leaving the hidden editor) writes nothing more.
            t->Editor->SpinEditExit();
            EXPECT_EQ(host.writes, c.writes);
        }
    }
}

TEST_F(ValueEdit, ChoicesRowsAndGraphCommands)
{
    auto t = Window(QLocale(QLocale::English, QLocale::UnitedStates));
    int beeps = 0;
    QObject::connect(t->SpinEdit, &TCSpinEdit::Beeped, t.get(), [&] { ++beeps; });

    // The choice line opens the list at its value; choosing another writes it.
    SelectRow(*t, 2);
    Key(t->Lv2, Qt::Key_Return);
    QComboBox *combo = t->Combo;
    ASSERT_TRUE(combo->isVisible());
    EXPECT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->itemText(1), QStringLiteral("Auto"));
    EXPECT_EQ(combo->currentIndex(), 1);
    combo->setCurrentIndex(2);
    EXPECT_TRUE(host.writes.empty()); // choosing alone writes nothing
    t->Editor->ComboCloseUp();
    EXPECT_EQ(host.writes, std::vector<int32_t>{2});
    EXPECT_FALSE(combo->isVisible());
    EXPECT_FALSE(t->Page.TreeBusy);

    // A value beyond the list selects nothing; closing writes nothing.
    host.writes.clear();
    sim.Pages[1][3].Value = 9;
    host.Serve(8);
    SelectRow(*t, 2);
    Key(t->Lv2, Qt::Key_Return);
    EXPECT_EQ(combo->currentIndex(), -1);
    t->Editor->ComboCloseUp();
    EXPECT_TRUE(host.writes.empty());

    // A read-only line opens nothing; no row selected beeps.
    SelectRow(*t, 1);
    Key(t->Lv2, Qt::Key_Return);
    EXPECT_FALSE(t->SpinEdit->isVisible());
    EXPECT_FALSE(combo->isVisible());
    EXPECT_EQ(beeps, 0);
    SelectRow(*t, -1);
    Key(t->Lv2, Qt::Key_Return);
    EXPECT_EQ(beeps, 1);

    // Shift+Enter on a line without a graph beeps; Ctrl+Enter opens the
    // graph settings; the menu commands act the same.
    SelectRow(*t, 0);
    Key(t->Lv2, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(beeps, 2);
    EXPECT_EQ(host.graphWindows, 0);
    Key(t->Lv2, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(host.graphSettings, 1);
    EXPECT_EQ(t->Editor->CurRow, 0);
    t->Grafiekinstellingen1->trigger();
    EXPECT_EQ(host.graphSettings, 2);
    t->Page.Rows.Lv1[0].Image = 0; // a graph is defined now
    t->Tekengrafiek1->trigger();
    EXPECT_EQ(host.graphWindows, 1);
}

TEST_F(ValueEdit, DroppedEdits)
{
    auto t = Window(QLocale(QLocale::English, QLocale::UnitedStates));
    // The navigation hides the editor: the edit is gone, also when the
    // window loses activation afterwards.
    SelectRow(*t, 0);
    Key(t->Lv2, Qt::Key_Return);
    t->SpinEdit->setText(QStringLiteral("44.4"));
    t->HideEditor();
    EXPECT_FALSE(t->Page.TreeBusy);
    t->TntFormDeactivate();
    EXPECT_TRUE(host.writes.empty());

    // Leaving the window with an open editor commits it.
    Key(t->Lv2, Qt::Key_Return);
    t->SpinEdit->setText(QStringLiteral("44.4"));
    t->TntFormDeactivate();
    EXPECT_EQ(host.writes, std::vector<int32_t>{444});

    // A page opened again under an open editor (a reload) leaves its line
    // behind: the edit writes nothing.
    host.writes.clear();
    host.Serve(8);
    SelectRow(*t, 0);
    Key(t->Lv2, Qt::Key_Return);
    t->SpinEdit->setText(QStringLiteral("55.5"));
    t->OpenPage(boiler.get(), PageOf(boiler.get(), 1), 1);
    host.Serve(12);
    Key(t->SpinEdit, Qt::Key_Return);
    EXPECT_TRUE(host.writes.empty());
}

TEST(ValueEditPlain, ListColumnAt)
{
    struct Case {
        int item, x;
        bool images;
        int column, row;
    };
    // Columns 250, 100, 100; the borders belong to no area.
    const Case cases[] = {
        {-1, 50, true, -1, -1}, {3, 10, true, 0, 3},   {3, 19, true, -1, 3},  {3, 20, true, 1, 3},
        {3, 10, false, 1, 3},   {3, 250, true, -1, 3}, {3, 251, true, 2, 3},  {3, 349, true, 2, 3},
        {3, 350, true, -1, 3},  {3, 449, true, 3, 3},  {3, 450, true, -1, 3}, {3, 0, false, -1, 3},
    };
    for (const Case &c : cases) {
        int column = 99, row = 99;
        EXPECT_EQ(ListColumnAt(c.item, c.x, c.images, 250, 100, 100, column, row), c.item >= 0);
        EXPECT_EQ(column, c.column) << c.x;
        EXPECT_EQ(row, c.row) << c.x;
    }
}

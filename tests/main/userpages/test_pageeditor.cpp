// The editor window as a user drives it: the cell editor, the row and
// column commands with their dialogs, the clipboard cell, fonts, grid
// lines, drops between pages, the small dialogs, and what the grid paints.
#include "main/userpages/formulas.h"
#include "main/userpages/ui/printdialogs.h"
#include "main/userpages/ui/printpage.h"
#include "platform/msgservice.h"
#include "tests/common/testutil.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {
// Plays the user in the next dialogs, one step per dialog.
struct DialogScript {
    // Steps are used up from the front, so their order must match the order in which the test
    // opens dialogs. Steps that are left over show that a dialog did not open.
    QList<std::function<int(QDialog *)>> steps;
    DialogScript()
    {
        // The hook holds a pointer to this object. It must therefore stay in place while the hook
        // is set, and the destructor takes the hook out again.
        SetPageDialogHook([this](QDialog *d) {
            // A dialog that no step was written for is closed as rejected, so the test does not
            // hang in it.
            if (steps.isEmpty())
                return int(QDialog::Rejected);
            // The step leaves the list before it runs, so a dialog opened from within a step would
            // get the following one.
            return steps.takeFirst()(d);
        });
    }
    ~DialogScript() { SetPageDialogHook({}); }
};

// The cell editor on tab mode with the given text; OK through its button.
std::function<int(QDialog *)> edit(int mode, const QString &text, bool right = false,
                                   std::array<int, 4> line = {0, 0, 1, 1})
{
    // Everything is captured by value, because the step runs long after edit has returned.
    return [=](QDialog *d) {
        auto *e = qobject_cast<TfPrintEdit *>(d);
        if (!e)
            return int(QDialog::Rejected);
        // The tab decides which fields count: 0 is the text, 1 the controller line and 2 the
        // formula. The line array holds department, sub-department, page and line in that order.
        e->Notebook->setCurrentIndex(mode);
        if (mode == 0) {
            e->EBTekst->setText(text);
            e->SbRight->setChecked(right);
        } else if (mode == 1) {
            e->WAfd1->setValue(line[0]);
            e->WAfd2->setValue(line[1]);
            e->WPag->setValue(line[2]);
            e->WNum->setValue(line[3]);
        } else {
            e->ebFormula->setText(text);
        }
        // The editor checks its input itself. If it refuses, the result stays other than Accepted
        // and the page sees a cancelled dialog.
        e->BtnOkClick();
        return e->result() == QDialog::Accepted ? int(QDialog::Accepted) : int(QDialog::Rejected);
    };
}

std::function<int(QDialog *)> insert(int n, bool first)
{
    return [=](QDialog *d) {
        auto *ins = qobject_cast<TfPrintIns *>(d);
        if (!ins)
            return int(QDialog::Rejected);
        // RB1 places the new rows or columns before the selected cell, RB2 after it.
        ins->Sp1->setValue(n);
        (first ? ins->RB1 : ins->RB2)->setChecked(true);
        return int(QDialog::Accepted);
    };
}

// Gives a test its own user folder and answers message boxes from a script. The guard is declared
// after msgs and so is destroyed first, while the service it installed still exists.
struct Fixture {
    QTemporaryDir dir;
    QString root;
    cv::ScriptedMessageService msgs;
    std::unique_ptr<cv::ScopedMessageService> guard;
    Fixture()
    {
        // The slash at the end is needed, as the tests build file names by appending to root.
        root = dir.path() + QLatin1Char('/');
        QDir().mkpath(root + QStringLiteral("UserPage"));
        TfPrintPage::SetUserFolder(root);
        guard = std::make_unique<cv::ScopedMessageService>(&msgs);
    }
};

void dblClick(TfPrintPage &p, int c, int r)
{
    // PGridDblClick gets no position and works on the selected cell, so the selection has to come
    // first.
    p.PGrid->SelectCell(c, r);
    p.PGridDblClick();
}
} // namespace

TEST(PageEditor, CellsOfEveryKindSaveAndLoadIdentical)
{
    Fixture fx;
    TfPrintPage::Session().Context = [] {
        upf::LoadContext c;
        c.registeredGraph = [](int32_t key) { return key == 3000000 + 20000 + 400 + 5; };
        return c;
    };
    DialogScript script;
    auto a = std::make_unique<TfPrintPage>();
    a->resize(700, 500);
    a->PageFile = QStringLiteral("Untitled1.upf");
    a->EbKopRegel->setText(QStringLiteral("Boiler house"));
    // The steps follow the four double-clicks below. The formula comes last because it adds the
    // two typed cells, 12.5 + 7 = 19.5.
    script.steps = {edit(0, QStringLiteral("12.5"), true), edit(0, QStringLiteral("7")),
                    edit(1, {}, false, {3, 2, 4, 5}), edit(2, QStringLiteral("C001R001+C002R001"))};
    dblClick(*a, 1, 1);
    dblClick(*a, 2, 1);
    dblClick(*a, 1, 2);
    dblClick(*a, 3, 1);
    ASSERT_TRUE(a->Page.status(1, 1));
    EXPECT_EQ(a->Page.status(1, 1)->Kind, ckText);
    EXPECT_EQ(a->Page.status(1, 1)->Alignment, alRightBit);
    EXPECT_EQ(a->Page.status(2, 1)->Alignment, alLeftBit);
    const TCellStatus *v = a->Page.status(1, 2);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->Source, csController);
    EXPECT_EQ(v->Kind, ckWaiting);
    EXPECT_EQ(v->LineKey(), 3020405);
    // The graph named in the session context is found by the key of the line, which gives marker 0
    // and not -1.
    EXPECT_EQ(v->MarkerIndex, 0); // the registered graph
    const TCellStatus *f = a->Page.status(3, 1);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Kind, ckFormula);
    EXPECT_EQ(FormulaToText(f->Formula), QStringLiteral("C1R1+C2R1"));
    EXPECT_EQ(ValueTextNumber(a->Page.text(3, 1), u'.'), QStringLiteral("19.5"));
    EXPECT_TRUE(a->Modified);
    EXPECT_TRUE(a->SkipMouseDown);
    // The first press after the editor neither selects nor drags.
    EXPECT_FALSE(a->PGridMouseDown(Qt::LeftButton, {}));
    // The flag is used up by the first press, so the second one works normally again.
    EXPECT_TRUE(a->PGridMouseDown(Qt::LeftButton, {}));

    // Fonts of a cell: bold, one size up, then the header keeps its bold face.
    a->PGrid->SelectCell(2, 1);
    a->acBold->setChecked(true);
    // The handler is called directly, with the button set beforehand as a click would leave it.
    a->acStyleExecute(fsBold, true);
    const int before = a->Page.status(2, 1)->Font.Size;
    a->ebfSizeClick(1);
    EXPECT_EQ(a->Page.status(2, 1)->Font.Size, before + 1);
    // Sizes unlike the defaults, so that equal sizes after loading prove that they went through
    // the file.
    a->Page.setColWidth(2, 90);
    a->Page.setRowHeight(2, 31);

    const QString file = fx.root + QStringLiteral("UserPage/Boiler.upf");
    // Answers the question for a file name in place of the file dialog.
    a->AskFileName = [&](const QString &, const QString &, const QString &) { return file; };
    ASSERT_TRUE(a->SavePage(false));

    auto b = std::make_unique<TfPrintPage>();
    b->PageFile = file;
    ASSERT_TRUE(b->LoadPage(false, false, false));
    EXPECT_TRUE(b->EbKopRegel->font().bold());
    EXPECT_TRUE(a->Page.headerFont.Style & fsBold);
    EXPECT_GT(a->Page.headerFont.Size, 0);
    EXPECT_EQ(b->Page.headerFont, a->Page.headerFont);
    EXPECT_EQ(b->EbKopRegel->text(), QStringLiteral("Boiler house"));
    // The records of both pages are the same, the window bounds aside.
    b->Page.windowBounds = a->Page.windowBounds;
    b->Page.headerHeight = a->Page.headerHeight;
    // Both pages are encoded and decoded again, so the comparison covers what the file format
    // carries and not the state of the windows.
    const QByteArray ea = upf::Encode(a->Page, {}), eb = upf::Encode(b->Page, {});
    EXPECT_EQ(ea.size(), eb.size());
    const upf::DecodeResult da = upf::Decode(ea), db = upf::Decode(eb);
    ASSERT_EQ(da.records.size(), db.records.size());
    for (size_t i = 0; i < da.records.size(); ++i) {
        // The records are of several types and get_if gives null for the others, so just the pairs
        // of cell records are compared here.
        const auto *ca = std::get_if<upf::CellRec>(&da.records[i]);
        const auto *cb = std::get_if<upf::CellRec>(&db.records[i]);
        if (!ca || !cb)
            continue;
        EXPECT_EQ(ca->Status, cb->Status) << "cell " << ca->Column << "," << ca->Row;
        // The text of a controller cell is a live value and may differ after loading, so it is
        // compared for the other sources alone.
        if (ca->Status.Source != csController) {
            EXPECT_EQ(ca->Text, cb->Text);
        }
    }
    EXPECT_EQ(b->Page.colWidth(2), 90);
    EXPECT_EQ(b->Page.rowHeight(2), 31);
    EXPECT_TRUE(b->Page.status(2, 1)->Font.Style & fsBold);
    // The session outlives the test. Without this the next test would still find the registered
    // graph.
    TfPrintPage::Session() = {};
}

TEST(PageEditor, EditorFormulaCheck)
{
    Fixture fx;
    // The editor joins both steps of the formula check. "C1R2+" and the empty text pass
    // CheckFormulaText but fail the parse, and must be refused here just like mixed operators or
    // small letters.
    struct Case {
        const char *formula;
        bool accepted;
    } cases[] = {
        {"C1R2+C3R4", true},  {"C1R2", true},   {"C001R02", true},       {"C1R2+C3R4*C5R6", false},
        {"", false},          {"c1r2", false},  {"C1R2+", false},        {"C1 R2", false},
        {"C99999999999R1", false},
    };
    for (const Case &c : cases) {
        TfPrintEdit dlg(nullptr);
        // The mode is set before TntFormShow, which prepares the dialog from it.
        dlg.Mode = 2;
        dlg.TntFormShow();
        dlg.ebFormula->setText(QString::fromLatin1(c.formula));
        // Messages and result are reset, so what is counted below comes from this one click on OK.
        fx.msgs.clear();
        dlg.setResult(0);
        dlg.BtnOkClick();
        EXPECT_EQ(dlg.result() == QDialog::Accepted, c.accepted) << c.formula;
        if (!c.accepted) {
            ASSERT_EQ(fx.msgs.shown().size(), 1) << c.formula;
            // Compares the beginning alone, which leaves room for more text after the example.
            EXPECT_TRUE(fx.msgs.shown()[0].text.startsWith(
                QStringLiteral("Please enter a correct formula.\nExample: C1R2+C2R3+C5R12+C9R125")));
            EXPECT_EQ(fx.msgs.shown()[0].caption, QStringLiteral("Error"));
        }
    }
    // Department fields by controller model.
    struct Model {
        uint8_t model;
        uint16_t impl;
        bool afd1Enabled, afd2Enabled;
        const char *afd1Hint;
    } models[] = {{0, 0, true, true, "Department Number"},
                  {101, 0, true, true, "Network Number"},
                  {10, 0, false, true, "Network Number"},
                  {5, 2, false, true, "Network Number"},
                  {5, 0, true, false, "Department Number"}};
    for (const Model &m : models) {
        TfPrintEdit dlg(nullptr);
        dlg.ControllerModel = m.model;
        dlg.ImplementationNumber = m.impl;
        dlg.Mode = 1;
        dlg.TntFormShow();
        EXPECT_EQ(dlg.WAfd1->isEnabled(), m.afd1Enabled) << int(m.model);
        EXPECT_EQ(dlg.WAfd2->isEnabled(), m.afd2Enabled) << int(m.model);
        EXPECT_EQ(dlg.WAfd1->toolTip(), QString::fromLatin1(m.afd1Hint)) << int(m.model);
    }
    // An empty cell opens on the Text tab with the button up; Enter in the
    // sub-department field does not close the dialog.
    TfPrintEdit dlg(nullptr);
    dlg.TntFormShow();
    EXPECT_EQ(dlg.Notebook->currentIndex(), 0);
    EXPECT_FALSE(dlg.SbRight->isChecked());
    EXPECT_EQ(dlg.WNum->value(), 1);
    dlg.Notebook->setCurrentIndex(1);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // The event is sent straight to the field, so the dialog need not be visible or have the
    // focus.
    QCoreApplication::sendEvent(dlg.WAfd2, &enter);
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    // The same key in the page field does accept the dialog, which shows that the sub-department
    // field is a real exception and that the key event works.
    QCoreApplication::sendEvent(dlg.WPag, &enter);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

TEST(PageEditor, RowsAndColumnsMoveFormulas)
{
    Fixture fx;
    DialogScript script;
    TfPrintPage p;
    // The count includes the fixed row 0, which is why 5 rows hold 4 rows of data.
    p.Page.setRowCount(5); // 4 data rows
    for (int r = 1; r <= 4; ++r) {
        p.Page.ensureStatus(1, r)->Kind = ckText;
        // Each text is the number of its row, so a row can be recognised after it has moved.
        p.Page.setText(1, r, QString::number(r));
    }
    TFormulaRec f;
    f.Operator = '+';
    f.Count = 2;
    f.Refs[0] = {1, 1};
    f.Refs[1] = {1, 3};
    // The formula is C1R1+C1R3, that is 1 + 3, and the text stores its value 4 directly.
    SetFormulaCell(p.Page, QStringLiteral("403\x03"), 2, 1, {}, f);

    // 3 rows above row 2: old rows 2..4 are 5..7, the reference to row 3 is 6.
    p.PGrid->SelectCell(1, 2);
    script.steps = {insert(3, true)};
    p.acInsertRowExecute();
    EXPECT_EQ(p.Page.rowCount(), 8);
    EXPECT_EQ(p.Page.text(1, 5), QStringLiteral("2"));
    EXPECT_EQ(p.PGrid->Row, 5); // still on the same content
    EXPECT_EQ(FormulaToText(p.Page.status(2, 1)->Formula), QStringLiteral("C1R1+C1R6"));

    // Below the last row: appended, references unchanged.
    p.PGrid->SelectCell(1, 7);
    script.steps = {insert(1, false)};
    p.acInsertRowExecute();
    EXPECT_EQ(p.Page.rowCount(), 9);
    EXPECT_EQ(FormulaToText(p.Page.status(2, 1)->Formula), QStringLiteral("C1R1+C1R6"));

    // A column left of column 1 moves the formula cell and its references.
    p.PGrid->SelectCell(1, 1);
    script.steps = {insert(1, true)};
    p.acInsertColsExecute();
    EXPECT_EQ(FormulaToText(p.Page.status(3, 1)->Formula), QStringLiteral("C2R1+C2R6"));

    // Removing a referenced row drops the reference; "No" removes nothing.
    p.PGrid->SelectCell(2, 6);
    // Answers are queued before the command, because the question is asked and answered while the
    // command runs. The count must stay 9 after No and fall to 8 after Yes.
    fx.msgs.queueAnswer(cv::Btn::No);
    p.acRemoveRowExecute();
    EXPECT_EQ(p.Page.rowCount(), 9);
    fx.msgs.queueAnswer(cv::Btn::Yes);
    p.acRemoveRowExecute();
    EXPECT_EQ(p.Page.rowCount(), 8);
    EXPECT_EQ(FormulaToText(p.Page.status(3, 1)->Formula), QStringLiteral("C2R1"));
    EXPECT_EQ(fx.msgs.shown().last().text, QStringLiteral("Remove Row?"));
    fx.msgs.queueAnswer(cv::Btn::Yes);
    // Column 1 is the empty one inserted above. Removing it takes the formula cell and its
    // reference back by one column, without dropping the reference.
    p.PGrid->SelectCell(1, 1);
    p.acRemoveColExecute();
    EXPECT_EQ(FormulaToText(p.Page.status(2, 1)->Formula), QStringLiteral("C1R1"));

    // With one data row left, the command asks and removes nothing.
    TfPrintPage q;
    // Two rows are the fixed one and a single row of data. Yes is queued on purpose, so that it is
    // the command and not the answer that keeps the row.
    q.Page.setRowCount(2);
    fx.msgs.queueAnswer(cv::Btn::Yes);
    q.acRemoveRowExecute();
    EXPECT_EQ(q.Page.rowCount(), 2);

    // Cut, paste, paste again: the clipboard cell stays.
    p.PGrid->SelectCell(1, 1);
    p.acCutExecute();
    EXPECT_FALSE(p.Page.status(1, 1));
    p.PGrid->SelectCell(3, 3);
    p.acPasteExecute();
    p.PGrid->SelectCell(3, 4);
    p.acPasteExecute();
    EXPECT_EQ(p.Page.text(3, 3), QStringLiteral("1"));
    EXPECT_EQ(p.Page.text(3, 4), QStringLiteral("1"));
    EXPECT_EQ(p.Page.status(3, 4)->Kind, ckText);
    // The tooltip follows the selection and names the column first, then the row.
    EXPECT_EQ(p.PGrid->toolTip(), QStringLiteral("Selected Cell: C3R4"));

    // Grid lines off and on again restore every size.
    const int w = p.Page.colWidth(2), h = p.Page.rowHeight(3);
    p.acGridExecute(false);
    EXPECT_EQ(p.Page.colWidth(2), w + 1);
    p.acGridExecute(true);
    EXPECT_EQ(p.Page.colWidth(2), w);
    EXPECT_EQ(p.Page.rowHeight(3), h);

    // Protected: no editor, no row commands.
    p.BeveiligdClick(true);
    // The actions take their enabled state from this call, so it is needed before they are tested.
    p.UpdateToolState();
    EXPECT_FALSE(p.acInsertRow->isEnabled());
    EXPECT_FALSE(p.acBold->isEnabled());
    script.steps = {edit(0, QStringLiteral("x"))};
    dblClick(p, 4, 4);
    // The step is still in the list, which proves that no editor was opened at all, rather than
    // opened and refused.
    EXPECT_EQ(script.steps.size(), 1);
    EXPECT_FALSE(p.Page.status(4, 4));

    // Remove All asks first.
    fx.msgs.queueAnswer(cv::Btn::Yes);
    p.acRemAllExecute();
    // The page is back to 5 rows, the size of an empty page, and the copied cell is dropped with
    // the rest.
    EXPECT_EQ(p.Page.rowCount(), 5);
    EXPECT_FALSE(p.CellClipboard);
}

TEST(PageEditor, DropsCopyCellsAndTerminalLines)
{
    Fixture fx;
    TfPrintPage a, b;
    a.Page.ensureStatus(2, 2)->Kind = ckText;
    a.Page.setText(2, 2, QStringLiteral("north"));
    // A drop carries no cell position of its own. The source is the grid, and the cell taken is
    // the one selected there.
    a.PGrid->SelectCell(2, 2);
    ASSERT_TRUE(b.PGridDragOver(a.PGrid, 1, 1));
    b.PGridDragDrop(a.PGrid, 1, 1);
    EXPECT_EQ(b.Page.text(1, 1), QStringLiteral("north"));
    EXPECT_EQ(a.Page.text(2, 2), QStringLiteral("north")); // a drop copies
    // An empty source cell clears the target.
    a.PGrid->SelectCell(3, 3);
    // The target is overwritten even by nothing: an empty source leaves no status and no text
    // behind.
    b.PGridDragDrop(a.PGrid, 1, 1);
    EXPECT_FALSE(b.Page.status(1, 1));
    EXPECT_TRUE(b.Page.text(1, 1).isEmpty());

    // A terminal's line lands as a waiting value cell.
    QObject terminalList;
    // The session is asked whether an object is a source of lines. It returns false for a
    // stranger, and DragOver then refuses the drop. For a known one it fills in department,
    // sub-department, page and line.
    TfPrintPage::Session().TerminalLine = [&](QObject *s, std::array<uint8_t, 4> &line) {
        if (s != &terminalList)
            return false;
        line = {1, 0, 2, 7};
        return true;
    };
    QObject other;
    EXPECT_FALSE(b.PGridDragOver(&other, 1, 1));
    ASSERT_TRUE(b.PGridDragOver(&terminalList, 2, 3));
    b.PGridDragDrop(&terminalList, 2, 3);
    const TCellStatus *st = b.Page.status(2, 3);
    ASSERT_TRUE(st);
    EXPECT_EQ(st->LineKey(), 1000207);
    EXPECT_EQ(st->Kind, ckWaiting);
    // No graph is registered for this line, so the cell has no marker.
    EXPECT_EQ(st->MarkerIndex, -1);
    EXPECT_EQ(b.Page.text(2, 3), QStringLiteral("."));
    // Protected pages take no drop.
    b.BeveiligdClick(true);
    EXPECT_FALSE(b.PGridDragOver(&terminalList, 2, 3));
    // The callback refers to local variables of this test, so it must be gone before they are.
    TfPrintPage::Session() = {};
}

TEST(PageEditor, MarkerOnlyOnValueAndFormulaCells)
{
    // A marker needs an index of 0 or more, but the index alone is not enough. A typed text and a
    // cell that still waits show none, while a text that came from the controller does.
    struct Case {
        uint8_t kind, source;
        int marker;
        bool drawn;
    } cases[] = {
        {ckValue, csController, 0, true},   {ckValue, csController, -1, false}, {ckFormula, csFormula, 5, true},
        {ckText, csTyped, 0, false},        {ckText, csController, 0, true},    {ckWaiting, csController, 0, false},
    };
    for (const Case &c : cases) {
        TfPrintPage p;
        p.resize(400, 300);
        // The page is not shown in this test, so the grid is sized and laid out by hand before
        // CellRect is used.
        p.PGrid->resize(380, 240);
        p.PGrid->Relayout();
        TCellStatus *st = p.Page.ensureStatus(2, 2);
        st->Kind = c.kind;
        st->Source = c.source;
        st->MarkerIndex = c.marker;
        // A text cell holds its text as it is. The other kinds hold the stored form of a value,
        // here 12 with no decimals.
        p.Page.setText(2, 2, c.kind == ckText ? QStringLiteral("ab") : QStringLiteral("1200\x03"));
        // The selection is moved away, so that its painting does not touch the cell under test.
        p.PGrid->SelectCell(1, 1);
        const QImage img = p.PGrid->viewport()->grab().toImage();
        const QRect r = p.PGrid->CellRect(2, 2);
        // Samples one pixel near the upper right corner of the cell, where the marker is expected.
        const QColor px = img.pixelColor(r.left() + r.width() - 3, r.top() + 2);
        // The limits are wide, so that a slightly different shade still counts. Either colour
        // means that a marker was drawn.
        const bool red = px.red() > 150 && px.green() < 80;
        const bool green = px.green() > 100 && px.red() < 60 && px.blue() < 60;
        EXPECT_EQ(red || green, c.drawn) << int(c.kind) << "/" << int(c.source) << "/" << c.marker;
    }
}

TEST(PageEditor, SmallDialogs)
{
    Fixture fx;
    TfPrintFormOp op(nullptr);
    // Values out of range are moved to the nearest limit and not refused: 1 becomes 2 and 33
    // becomes 32 for rows and columns. The field below runs from 5 to 128 in the same way.
    for (QSpinBox *s : {op.RowNo, op.ColNo}) {
        s->setValue(1);
        EXPECT_EQ(s->value(), 2);
        s->setValue(33);
        EXPECT_EQ(s->value(), 32);
    }
    op.DefCol->setValue(4);
    EXPECT_EQ(op.DefCol->value(), 5);
    op.DefCol->setValue(129);
    EXPECT_EQ(op.DefCol->value(), 128);
    EXPECT_TRUE(op.UseHeader->isChecked());

    TfPrintIns ins(nullptr);
    ins.SetTexts(true);
    EXPECT_EQ(ins.windowTitle(), QStringLiteral("Insert Columns"));
    EXPECT_EQ(ins.RB1->text(), QStringLiteral("Insert Columns Left"));
    EXPECT_TRUE(ins.RB2->isChecked());

    // A deleted picture: "No picture", the error once; Clear then OK empties.
    TfSetBack back(nullptr, fx.root);
    back.SetFileName(fx.root + QStringLiteral("gone.jpg"));
    back.FormShow();
    EXPECT_EQ(back.Panel1->text(), QStringLiteral("No picture"));
    // The missing picture is reported when the dialog is activated. A second activation, as after
    // switching windows, must not report it again.
    back.FormActivate();
    ASSERT_EQ(fx.msgs.shown().size(), 1);
    EXPECT_EQ(fx.msgs.shown()[0].text, QStringLiteral("Cannot load background picture %1.").arg(fx.root + QStringLiteral("gone.jpg")));
    back.FormActivate();
    EXPECT_EQ(fx.msgs.shown().size(), 1);
    // Clearing takes the name away at once, which is also why an empty name is the old name in the
    // next step.
    back.btnClearClick();
    EXPECT_TRUE(back.GetFileName().isEmpty());
    // A file that is no picture keeps the old name.
    QFile junk(fx.root + QStringLiteral("junk.jpg"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // The file exists and can be read, so it is its content that must make the load fail.
    junk.write("not a picture");
    junk.close();
    back.AskPicture = [&] { return junk.fileName(); };
    back.btnLoadClick();
    EXPECT_TRUE(back.GetFileName().isEmpty());
    EXPECT_TRUE(back.LoadFailed() || fx.msgs.shown().size() == 2);

    // Addresses: closed without "Set" keeps the page's lists.
    DialogScript script;
    TfPrintPage p;
    p.Page.mailTo = QStringLiteral("a@x");
    // The address is typed but the dialog is left without the button, so nothing may reach the
    // page.
    script.steps = {[](QDialog *d) {
        static_cast<TfPrintMailAddress *>(d)->ebMailAdr->setText(QStringLiteral("typed@x"));
        return int(QDialog::Rejected);
    }};
    p.ToolButton32Click();
    EXPECT_EQ(p.Page.mailTo, QStringLiteral("a@x"));
    script.steps = {[](QDialog *d) {
        auto *m = static_cast<TfPrintMailAddress *>(d);
        m->ebMailCc->setText(QStringLiteral("c@x"));
        // The button hands the fields over to the page, which then counts as modified.
        m->btnSetAdr->click();
        return int(QDialog::Accepted);
    }};
    p.ToolButton32Click();
    EXPECT_EQ(p.Page.mailCc, QStringLiteral("c@x"));
    EXPECT_TRUE(p.Modified);

    QStringList rcpt;
    // Split at the semicolons, this gives four parts. Two of them are empty and are dropped, and
    // the other two lose the spaces around them.
    TfPrintPage::AddAddresses(QStringLiteral("  one@x.org ;; two@y.org;"), rcpt);
    EXPECT_EQ(rcpt, (QStringList{QStringLiteral("one@x.org"), QStringLiteral("two@y.org")}));
}

TEST(PageEditor, GridMouseAndKeys)
{
    Fixture fx;
    DialogScript script;
    TfPrintPage p;
    p.resize(700, 500);
    // The page is really shown and its events are run, so that the cell positions used below come
    // from a finished layout.
    p.show();
    QCoreApplication::processEvents();
    QWidget *vp = p.PGrid->viewport();
    // The held buttons are given apart from the one that caused the event: a press names its
    // button in both places, a release leaves held empty, and a move names no button of its own.
    const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButton b, Qt::MouseButtons held) {
        QMouseEvent e(type, QPointF(at), vp->mapToGlobal(QPointF(at)), b, held, Qt::NoModifier);
        QCoreApplication::sendEvent(vp, &e);
    };
    // A double-click on a cell opens the editor on that cell.
    const QPoint c23 = p.PGrid->CellRect(2, 3).center();
    script.steps = {edit(0, QStringLiteral("by mouse"))};
    // The full sequence a window system delivers for a double-click. The press before it already
    // selects the cell that the editor then works on.
    send(QEvent::MouseButtonPress, c23, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, c23, Qt::LeftButton, Qt::NoButton);
    send(QEvent::MouseButtonDblClick, c23, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(p.Page.text(2, 3), QStringLiteral("by mouse"));
    // Keys move the cell; Enter edits it.
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QCoreApplication::sendEvent(p.PGrid, &right);
    // The editor left the selection on column 2, so one step to the right gives 3.
    EXPECT_EQ(p.PGrid->Col, 3);
    script.steps = {edit(0, QStringLiteral("by key"))};
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(p.PGrid, &enter);
    EXPECT_EQ(p.Page.text(3, 3), QStringLiteral("by key"));
    // The right button selects and opens the grid's menu, also right after
    // an editor that Enter opened.
    send(QEvent::MouseButtonPress, p.PGrid->CellRect(1, 1).center(), Qt::RightButton, Qt::RightButton);
    EXPECT_EQ(p.PGrid->Col, 1);
    EXPECT_EQ(p.PGrid->Row, 1);
    EXPECT_TRUE(p.TntPopupMenu1->isVisible());
    // The menu is closed, so that it does not stay open over the mouse steps that follow.
    p.TntPopupMenu1->close();

    // Sizing a column in the fixed row, then moving it.
    p.Modified = false;
    const QRect h2 = p.PGrid->CellRect(2, 0);
    // This is the border between columns 2 and 3. A press there starts sizing, while a press in
    // the middle of a heading starts moving the column.
    const QPoint edge(h2.left() + h2.width(), h2.center().y());
    const int w2 = p.Page.colWidth(2);
    send(QEvent::MouseButtonPress, edge, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, edge + QPoint(25, 0), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, edge + QPoint(25, 0), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(p.Page.colWidth(2), w2 + 25);
    EXPECT_TRUE(p.Modified);
    // The positions are read after the sizing, since column 3 has moved 25 pixels to the right.
    const QPoint head1 = p.PGrid->CellRect(1, 0).center();
    const QPoint head3 = p.PGrid->CellRect(3, 0).center();
    send(QEvent::MouseButtonPress, head1, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, head3, Qt::LeftButton, Qt::NoButton);
    // Column 1 went to the place of column 3; the two after it closed up.
    EXPECT_EQ(p.Page.text(1, 3), QStringLiteral("by mouse"));
    EXPECT_EQ(p.Page.text(2, 3), QStringLiteral("by key"));
    // The width travels with the content. The widened column 2 is column 1 now.
    EXPECT_EQ(p.Page.colWidth(1), w2 + 25);
    // Protected: no sizing.
    p.BeveiligdClick(true);
    // The same movement as before, now on column 1, must leave its width unchanged.
    const int w1 = p.Page.colWidth(1);
    const QRect h1 = p.PGrid->CellRect(1, 0);
    const QPoint edge1(h1.left() + h1.width(), h1.center().y());
    send(QEvent::MouseButtonPress, edge1, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, edge1 + QPoint(25, 0), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(p.Page.colWidth(1), w1);
}

// Enter opens the real cell editor and Escape closes it: every right click
// after it selects its cell and opens the grid's menu with the cell's
// commands.
TEST(PageEditor, ARightClickAfterTheEditorOpenedByEnterOpensTheMenu)
{
    Fixture fx;
    // No dialog script is set here, so Enter opens the real editor as a modal window.
    TfPrintPage p;
    p.resize(700, 500);
    p.show();
    // Key events need an active window and a focused grid.
    QApplication::setActiveWindow(&p);
    p.PGrid->setFocus();
    QCoreApplication::processEvents();
    p.PGrid->SelectCell(2, 2);
    bool editorShown = false;
    // The watcher has to be in place before the key is pressed, because the key click does not
    // return while the modal editor is open.
    cvtest::When(
        &p, [] { return qobject_cast<TfPrintEdit *>(QApplication::activeModalWidget()) != nullptr; },
        [&] {
            editorShown = true;
            QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Escape);
        });
    QTest::keyClick(p.PGrid, Qt::Key_Return);
    // Without this the test could pass though Enter had opened nothing.
    ASSERT_TRUE(editorShown);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // The three cells differ from the selected (2, 2) and from one another, so each click has to
    // move the selection.
    for (const QPoint cell : {QPoint(1, 1), QPoint(3, 2), QPoint(1, 3)}) {
        QTest::mouseClick(p.PGrid->viewport(), Qt::RightButton, {}, p.PGrid->CellRect(cell.x(), cell.y()).center());
        EXPECT_EQ(QPoint(p.PGrid->Col, p.PGrid->Row), cell);
        // The menu may appear a little after the click, so its visibility is waited for. It is
        // closed at the end of each round, or the next one would find the old menu still open.
        ASSERT_TRUE(cvtest::waitFor([&] { return p.TntPopupMenu1->isVisible(); }, 2000))
            << "no menu at " << cell.x() << "," << cell.y();
        QStringList items;
        for (QAction *a : p.TntPopupMenu1->actions())
            if (!a->isSeparator())
                items << a->text();
        EXPECT_EQ(items, (QStringList{QStringLiteral("Cut"), QStringLiteral("Copy"), QStringLiteral("Paste"),
                                      QStringLiteral("Create Graph"), QStringLiteral("Show Graph")}));
        p.TntPopupMenu1->close();
    }
}

TEST(PageEditor, SizeRecordsFor4096LinesLoadAndScrollToTheLastCell)
{
    Fixture fx;
    TfPrintPage p;
    p.resize(600, 400);
    // The sizes in this file go up to the largest number of lines a page can have. Rows and
    // columns count from 0, so the last cell is (4095, 4095).
    p.PageFile = cvtest::dataPath(QStringLiteral("fuzz/upf/huge_grid.upf"));
    ASSERT_TRUE(p.LoadPage(false, false, false));
    EXPECT_EQ(p.Page.rowCount(), UserPageModel::MaxLines);
    EXPECT_EQ(p.Page.colCount(), UserPageModel::MaxLines);
    EXPECT_EQ(p.Page.text(4095, 4095), QStringLiteral("last"));
    // Ctrl+End goes to the last cell and scrolls it into view.
    p.show();
    QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
    // The selection moves and the view follows it, so CellRect must be asked after this event.
    QCoreApplication::sendEvent(p.PGrid, &end);
    EXPECT_EQ(p.PGrid->Col, 4095);
    const QRect r = p.PGrid->CellRect(4095, 4095);
    EXPECT_TRUE(p.PGrid->viewport()->rect().contains(r.center()));
    int c = 0, row = 0;
    // Leads back from the point to the cell, which must agree with CellRect even when the grid is
    // scrolled to its far end.
    ASSERT_TRUE(p.PGrid->GridCellAt(r.center(), c, row));
    EXPECT_EQ(c, 4095);
    EXPECT_EQ(row, 4095);
    // Taking the picture makes the grid paint itself at this position.
    EXPECT_FALSE(p.PGrid->viewport()->grab().isNull());
}

TEST(PageEditor, AlignTextLeftSettingReachesEveryPage)
{
    Fixture fx;
    DialogScript script;
    bool left = true;
    // The setting is read through a function, so a change of the local variable takes effect
    // without telling the pages.
    TfPrintPage::Session().VarTextLeft = [&] { return left; };
    TfPrintPage a, b;
    for (TfPrintPage *p : {&a, &b}) {
        p->Page.ensureStatus(1, 1)->Kind = ckText;
        p->Page.setText(1, 1, QStringLiteral("4"));
        // A single reference just passes the 4 on. The expected text is thus the digit 4, the
        // decimals 0, the alignment digit 2 and the end character.
        script.steps = {edit(2, QStringLiteral("C1R1"))};
        dblClick(*p, 2, 1);
        // The alignment digit of the result: 2 with the setting on.
        EXPECT_TRUE(p->Page.text(2, 1).endsWith(QStringLiteral("02\x03"))) << qPrintable(p->Page.text(2, 1));
    }
    left = false;
    // The timer is what makes an open page notice the changed setting. It is called directly, and
    // the formula result is written anew with 0 as its alignment digit.
    b.Timer1Timer();
    EXPECT_TRUE(b.Page.text(2, 1).endsWith(QStringLiteral("00\x03"))) << qPrintable(b.Page.text(2, 1));
    // The function refers to the local variable of this test and must not outlive it.
    TfPrintPage::Session() = {};
}

TEST(PageEditor, BackgroundPictureChosenInTheDialogShowsBehindTheCells)
{
    Fixture fx;
    DialogScript script;
    const QString pic = fx.root + QStringLiteral("UserPage/red.bmp");
    QImage red(300, 200, QImage::Format_RGB32);
    // One plain colour in a format without loss, so that the painted pixels can be compared
    // exactly.
    red.fill(QColor(255, 0, 0));
    ASSERT_TRUE(red.save(pic));
    TfPrintPage p;
    p.resize(600, 400);
    p.show();
    script.steps = {[&](QDialog *d) {
        auto *back = qobject_cast<TfSetBack *>(d);
        if (!back)
            return int(QDialog::Rejected);
        // The hook stands in for showing the dialog, so the step calls the handler that would run
        // on showing.
        back->FormShow();
        back->AskPicture = [&] { return pic; };
        back->btnLoadClick();
        // A failed load is turned into Rejected, so the page below would stay without a background
        // and the test would fail there.
        return back->LoadFailed() ? int(QDialog::Rejected) : int(QDialog::Accepted);
    }};
    p.Backgroundpicture1Click();
    EXPECT_EQ(p.Page.backgroundFile, pic);
    EXPECT_TRUE(p.Modified);
    ASSERT_TRUE(p.PGrid->HasBackground());
    // Moves the selection off cell (1, 1), whose centre is compared with the colour of the
    // picture.
    p.PGrid->SelectCell(3, 3);
    const QImage img = p.PGrid->viewport()->grab().toImage();
    const QRect c11 = p.PGrid->CellRect(1, 1);
    EXPECT_EQ(img.pixelColor(c11.center()), QColor(255, 0, 0));
    // The fixed row never shows the picture.
    EXPECT_NE(img.pixelColor(p.PGrid->CellRect(1, 0).center()), QColor(255, 0, 0));
    // Clear and OK remove it again.
    script.steps = {[](QDialog *d) {
        // Clearing changes the dialog alone. It is the accepted result that makes the page drop
        // the file name and the grid its background.
        static_cast<TfSetBack *>(d)->btnClearClick();
        return int(QDialog::Accepted);
    }};
    p.Backgroundpicture1Click();
    EXPECT_TRUE(p.Page.backgroundFile.isEmpty());
    EXPECT_FALSE(p.PGrid->HasBackground());
}

TEST(PageEditor, EveryEditLandsInTheCellDoubleClicked)
{
    Fixture fx;
    DialogScript script;
    auto page = std::make_unique<TfPrintPage>();
    page->PageFile = QStringLiteral("Untitled1.upf");
    page->resize(700, 500);
    page->show();
    QCoreApplication::processEvents();
    QWidget *vp = page->PGrid->viewport();
    // The user types into the editor and presses Enter; the editor must
    // have opened on the cell clicked (it shows that cell's text).
    QStringList opened;
    const auto typeAndEnter = [&](const QString &text) {
        return [&opened, text](QDialog *d) {
            auto *e = qobject_cast<TfPrintEdit *>(d);
            if (!e)
                return int(QDialog::Rejected);
            // Read before the field is cleared, or it would say nothing about the cell the editor
            // belongs to.
            opened << e->EBTekst->text();
            e->EBTekst->clear();
            QTest::keyClicks(e->EBTekst, text);
            // Return in the text field works like OK, so the result handed back is the one the
            // dialog set itself.
            QTest::keyClick(e->EBTekst, Qt::Key_Return);
            return e->result();
        };
    };
    // Computed at the moment of use, so that it fits the layout of that time.
    const auto center = [&](int c, int r) { return page->PGrid->CellRect(c, r).center(); };
    script.steps = {typeAndEnter(QStringLiteral("north")), typeAndEnter(QStringLiteral("south")),
                    typeAndEnter(QStringLiteral("north again"))};
    QTest::mouseDClick(vp, Qt::LeftButton, {}, center(1, 1));
    QTest::mouseDClick(vp, Qt::LeftButton, {}, center(2, 2));
    EXPECT_EQ(page->Page.text(1, 1), QStringLiteral("north"));
    EXPECT_EQ(page->Page.text(2, 2), QStringLiteral("south"));
    // A single click after the editor closed selects, and a double click
    // on the first cell again opens it with its own text.
    QTest::mouseClick(vp, Qt::LeftButton, {}, center(3, 3));
    EXPECT_EQ(page->PGrid->Col, 3);
    EXPECT_EQ(page->PGrid->Row, 3);
    QTest::mouseDClick(vp, Qt::LeftButton, {}, center(1, 1));
    // The first two cells were empty. The third entry shows that the editor came back to cell (1,
    // 1) and not to the cell clicked just before.
    EXPECT_EQ(opened, (QStringList{QString(), QString(), QStringLiteral("north")}));
    EXPECT_EQ(page->Page.text(1, 1), QStringLiteral("north again"));
    EXPECT_EQ(page->Page.text(2, 2), QStringLiteral("south"));
    // A single click selects and must not create a cell.
    EXPECT_FALSE(page->Page.status(3, 3));

    // The same in the saved file.
    const QString file = fx.root + QStringLiteral("UserPage/Cells.upf");
    page->AskFileName = [&](const QString &, const QString &, const QString &) { return file; };
    // Saves through the action of the window, the way the menu or toolbar does.
    page->acSave->trigger();
    TfPrintPage again;
    again.PageFile = file;
    ASSERT_TRUE(again.LoadPage(false, false, false));
    EXPECT_EQ(again.Page.text(1, 1), QStringLiteral("north again"));
    EXPECT_EQ(again.Page.text(2, 2), QStringLiteral("south"));
    // Exactly the two edited cells are in the file, so no edit left a second trace in another
    // cell.
    EXPECT_EQ(again.Page.statusCells().size(), 2u);
}

TEST(PageEditor, NumbersTypedIntoTheLayoutAndEditorFieldsStayWithinTheirRange)
{
    // As a user types them: the field's text selected, the digits typed,
    // then the focus moves on.
    struct Case {
        const char *field;
        const char *typed;
        int value;
    } cases[] = {
        {"DefCol", "150", 128}, {"DefCol", "100", 100}, {"DefCol", "3", 5},  {"DefCol", "15", 15},
        {"ColNo", "40", 32},    {"RowNo", "1", 2},      {"RowNo", "12", 12}, {"DefCol", "9999999999999", 128},
    };
    for (const Case &c : cases) {
        TfPrintFormOp op(nullptr);
        op.show();
        // The focus works only in an active window, and leaving the field is part of what is
        // tested here.
        QApplication::setActiveWindow(&op);
        auto *box = op.findChild<QSpinBox *>(QString::fromLatin1(c.field));
        ASSERT_TRUE(box) << c.field;
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, QString::fromLatin1(c.typed));
        // Tab takes the focus away, which completes the input.
        QTest::keyClick(box, Qt::Key_Tab);
        EXPECT_EQ(box->value(), c.value) << c.field << " " << c.typed;
        // The shown text is compared too, since during typing it can differ from the value behind
        // it.
        EXPECT_EQ(box->text(), QString::number(c.value)) << c.field << " " << c.typed;
    }
    // The cell editor's line number likewise.
    TfPrintEdit e(nullptr);
    e.Mode = 1;
    e.TntFormShow();
    e.WNum->selectAll();
    QTest::keyClicks(e.WNum, QStringLiteral("150"));
    // OK is pressed with the number still as typed. The last entry of LineKey is the line number,
    // and 150 must arrive there as 99.
    e.BtnOkClick();
    EXPECT_EQ(e.LineKey[3], 99);
}

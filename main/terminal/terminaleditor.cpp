/*
 * Turns mouse and key events of the page list into a row and column, lays a spin edit or combo box
 * over the value cell, and passes the result to the window's WriteValue. A press sets CurRow and
 * EditColumn; OpenEditor then asks PlanEditor what to show for the selected row, and SpinEditExit
 * or ComboCloseUp commits. While an editor is open, Editing and the page's TreeBusy are set, and
 * each way of closing it must clear both. Presses in column 0 and Enter with Shift or Ctrl lead to
 * the graph commands instead.
 */
#include "main/terminal/terminaleditor.h"

#include "main/controls/fspinedit.h"
#include "main/devicedesc/afd.h"
#include "main/terminal/termhost.h"
#include "main/terminal/terminal.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDrag>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QTreeWidget>

// The form's list, spin edit, combo box and the two graph actions must exist before this runs,
// since all of them are connected here.
TTerminalEditor::TTerminalEditor(TfTerminal *t) : QObject(t), t_(t)
{
    QTreeWidget *lv2 = t->Lv2;
    lv2->installEventFilter(this);
    lv2->viewport()->installEventFilter(this);
    // The signal carries neither button nor position. Both come from eventFilter, which sees the
    // viewport's press before the list does.
    connect(lv2, &QTreeWidget::itemPressed, this, [this](QTreeWidgetItem *, int) {
        Lv2MouseDown(pressButton_, pressPos_.x());
    });
    // Opened at once, the list would take the double click's own release
    // as a choice and close again.
    connect(lv2, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *, int) { openOnRelease_ = true; });
    // There is no current item once the list is emptied; Lv2Tag then keeps the last row.
    connect(lv2, &QTreeWidget::currentItemChanged, this, [this, lv2](QTreeWidgetItem *cur, QTreeWidgetItem *) {
        if (cur)
            Lv2SelectItem(lv2->indexOfTopLevelItem(cur));
    });

    TFSpinEdit *spin = t->SpinEdit;
    connect(spin, &TCSpinEdit::OnEnter, this, [this] { SpinEditEnter(); });
    connect(spin, &TCSpinEdit::OnExit, this, [this] { SpinEditExit(); });
    connect(spin, &TCSpinEdit::OnKeyDown, this,
            [this](int &key, Qt::KeyboardModifiers shift) { SpinEditKeyDown(key, shift); });
    connect(spin, &TCSpinEdit::OnDblClick, this, [this] { SpinEditDblClick(); });

    // The list's close-up: its popup goes away, chosen or not.
    t->Combo->view()->window()->installEventFilter(this);
    connect(t->Combo, &QComboBox::currentIndexChanged, this, [this](int) { ComboChange(); });

    // "Graph Settings" acts as Ctrl+Enter, "Draw Graph" as Shift+Enter.
    auto graph = [this](bool shift) {
        return [this, shift] {
            // A menu command has no click to take a row from, so CurRow comes from the selection,
            // or is -1 without a valid one.
            const int sel = t_->Page.Rows.Lv2Selected;
            const auto &lv2rows = t_->Page.Rows.Lv2;
            CurRow = sel >= 0 && sel < int(lv2rows.size()) ? lv2rows[size_t(sel)].Info.ListRow : -1;
            OpenGraphCommand(shift);
        };
    };
    connect(t->Grafiekinstellingen1, &QAction::triggered, this, graph(false));
    connect(t->Tekengrafiek1, &QAction::triggered, this, graph(true));
}

TTerminalEditor::~TTerminalEditor() = default;

void TTerminalEditor::Beep()
{
    QApplication::beep();
    // Sent through the spin edit's signal even when the list caused the beep, so one connection
    // hears both.
    Q_EMIT t_->SpinEdit->Beeped();
}

// --- the page list -------------------------------------------------------------------

bool TTerminalEditor::eventFilter(QObject *watched, QEvent *event)
{
    QTreeWidget *lv2 = t_->Lv2;
    if (watched == lv2 && event->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(event);
        int key = k->key();
        // The mask drops the keypad flag, so that Shift with the keypad's Enter still equals plain
        // Shift in Lv2KeyDown. The key goes by reference and comes back as 0 when it was used up,
        // which keeps it from the list.
        Lv2KeyDown(key, k->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier));
        if (key == 0)
            return true;
    } else if (watched == lv2 && event->type() == QEvent::KeyRelease) {
        Lv2KeyUp(static_cast<QKeyEvent *>(event)->key());
    } else if (watched == lv2->viewport()) {
        if (event->type() == QEvent::MouseButtonPress) {
            auto *m = static_cast<QMouseEvent *>(event);
            pressPos_ = m->position().toPoint();
            pressButton_ = m->button();
            dragCandidate_ = false;
            // A press beside every row selects nothing: handled here, as the
            // list reports only presses on a row.
            if (!lv2->itemAt(pressPos_)) {
                Lv2MouseDown(pressButton_, pressPos_.x());
                return true;
            }
        } else if (event->type() == QEvent::MouseMove && dragCandidate_) {
            auto *m = static_cast<QMouseEvent *>(event);
            // Both directions add up: with a start distance of 10, a move of 6 across and 4 down
            // begins the drag.
            if ((m->buttons() & Qt::LeftButton) &&
                (m->position().toPoint() - pressPos_).manhattanLength() >= QApplication::startDragDistance()) {
                // Cleared first, because the drag runs its own event loop and must not be started
                // again from there.
                dragCandidate_ = false;
                StartDrag();
                return true;
            }
        } else if (event->type() == QEvent::MouseButtonRelease) {
            dragCandidate_ = false;
            if (openOnRelease_) {
                openOnRelease_ = false;
                Lv2DblClick();
            }
        }
    } else if (watched == t_->Combo->view()->window() && event->type() == QEvent::Hide) {
        // The list hides before the combo box takes the chosen entry: read
        // the choice once that has happened.
        QTimer::singleShot(0, this, [this] {
            // If Hide closed the combo box in the meantime, the choice is dropped here and nothing
            // is written.
            if (t_->Combo->isVisible())
                ComboCloseUp();
        });
    }
    return QObject::eventFilter(watched, event);
}

void TTerminalEditor::Lv2KeyDown(int &key, Qt::KeyboardModifiers shift)
{
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return;
    key = 0;
    // Compared exactly: Enter with both Shift and Ctrl, or with Alt, goes on to the value editor.
    if (shift == Qt::ShiftModifier || shift == Qt::ControlModifier) {
        const int sel = t_->Page.Rows.Lv2Selected;
        const auto &rows = t_->Page.Rows.Lv2;
        CurRow = sel >= 0 && sel < int(rows.size()) ? rows[size_t(sel)].Info.ListRow : -1;
        OpenGraphCommand(shift == Qt::ShiftModifier);
        return;
    }
    // A key press has no position to derive a column from, so a fixed one is given to PlanEditor.
    EditColumn = 2;
    OpenEditor();
}

void TTerminalEditor::Lv2KeyUp(int key)
{
    if (key != Qt::Key_F11 || t_->Page.Rows.Lv2.empty())
        return;
    t_->Page.Rows.Select(0);
    t_->SyncRows();
}

void TTerminalEditor::Lv2SelectItem(int row)
{
    // Remembers the last valid row, which Lv2MouseDown selects again after a press that hits no
    // column.
    if (row >= 0)
        Lv2Tag = row;
}

void TTerminalEditor::Lv2MouseDown(Qt::MouseButton button, int x)
{
    QTreeWidget *lv2 = t_->Lv2;
    const auto &rows = t_->Page.Rows.Lv2;
    const int sel = lv2->currentItem() ? lv2->indexOfTopLevelItem(lv2->currentItem()) : -1;
    // Two numberings meet here: sel is the position in the shown list, ListRow the row number that
    // CurRow and RowKeys use.
    const int row = sel >= 0 && sel < int(rows.size()) ? rows[size_t(sel)].Info.ListRow : -1;
    int column = -1, unused = -1;
    // Makes x relative to the row rather than the viewport, so horizontal scrolling does not shift
    // the columns: with left at -40, a press at 10 counts as 50.
    const int left = lv2->topLevelItemCount() > 0 ? lv2->visualItemRect(lv2->topLevelItem(0)).left() : 0;
    const bool small = !t_->Lv2->iconSize().isEmpty();
    if (row < 0 || !ListColumnAt(row, x - left, small, lv2->columnWidth(0), lv2->columnWidth(1), lv2->columnWidth(2),
                                 column, unused)) {
        EditColumn = CurRow = -1;
        if (Lv2Tag >= 0 && Lv2Tag < int(rows.size())) {
            t_->Page.Rows.Select(Lv2Tag);
            t_->SyncRows();
        }
        Beep();
        return;
    }
    EditColumn = column;
    CurRow = row;
    if (column != 0) {
        const QStringList &keys = t_->Page.Rows.RowKeys;
        // A press while Editing is still set arms no drag; it only clears the flag below.
        if (!Editing && CurRow < keys.size() && keys.at(CurRow).size() > 3 && button == Qt::LeftButton)
            dragCandidate_ = true; // the drag starts once the mouse has moved far enough
        Editing = false;
        return;
    }
    // In column 0 the left button acts like Shift+Enter and the right one like Ctrl+Enter.
    if (button == Qt::LeftButton)
        OpenGraphCommand(true);
    else if (button == Qt::RightButton)
        OpenGraphCommand(false);
    else
        Beep();
}

void TTerminalEditor::Lv2DblClick()
{
    const int sel = t_->Page.Rows.Lv2Selected;
    const auto &rows = t_->Page.Rows.Lv2;
    if (sel >= 0 && sel < int(rows.size()) && rows[size_t(sel)].Image != -1)
        OpenEditor();
}

void TTerminalEditor::StartDrag()
{
    TTerminalPage &p = t_->Page;
    if (!p.CurAfd || !p.CurPage)
        return;
    auto *mime = new QMimeData;
    // The numbers are separated by blanks and their order is the format a drop target has to read:
    // window handle, department, subdepartment, page, row. Page 5 and row 7 of department 2,
    // subdepartment 0 give the handle followed by "2 0 5 7".
    mime->setData(QString::fromLatin1(TerminalLineMimeType),
                  QStringLiteral("%1 %2 %3 %4 %5")
                      .arg(t_->Handle())
                      .arg(p.CurAfd->DeptNr)
                      .arg(p.CurAfd->SubDeptNr)
                      .arg(p.CurPage->PageNr)
                      .arg(CurRow)
                      .toLatin1());
    auto *drag = new QDrag(t_->Lv2);
    // The drag object takes ownership of the data, and Qt disposes of the drag itself, so neither
    // is deleted here.
    drag->setMimeData(mime);
    drag->exec(Qt::CopyAction);
}

// --- opening ----------------------------------------------------------------------------

void TTerminalEditor::OpenEditor()
{
    const TEditorPlan plan = PlanEditor(t_->Page, t_->Page.Rows.Lv2Selected, EditColumn);
    if (plan.kind == TEditorPlan::Beep) {
        Beep();
        return;
    }
    if (plan.kind == TEditorPlan::Nothing)
        return;
    EditLineNode = plan.Line;
    // Item, page and run number together identify the line later, when the node itself may have
    // been replaced; CurrentLine compares all three.
    editItem_ = plan.Line->Item;
    editPage_ = t_->Page.CurPage;
    editRun_ = t_->Page.RunId;
    EditValue = plan.Value;

    QTreeWidget *lv2 = t_->Lv2;
    QTreeWidgetItem *item = lv2->topLevelItem(t_->Page.Rows.Lv2Selected);
    const QRect r = item ? lv2->visualItemRect(item) : QRect();
    // Places the editor over the second column: with the row at 0 and columns of 200 and 80, it
    // starts at 202 and is 81 wide.
    const int left = r.left() + lv2->columnWidth(0) + 2;
    const int width = lv2->columnWidth(1) + 1;

    if (plan.kind == TEditorPlan::Choice) {
        QComboBox *combo = t_->Combo;
        // Keeps filling and preselecting the list from reaching ComboChange as if the user had
        // chosen.
        const QSignalBlocker block(combo);
        combo->clear();
        combo->addItems(plan.Choices);
        // A value beyond the list selects nothing.
        combo->setCurrentIndex(EditValue >= 0 && EditValue < combo->count() ? EditValue : -1);
        combo->setGeometry(left, r.top(), width, combo->sizeHint().height());
        combo->show();
        combo->setFocus();
        combo->showPopup();
    } else {
        TFSpinEdit *spin = t_->SpinEdit;
        // Limited before the narrowing cast, as -1 would otherwise turn into 255.
        spin->SetPrecision(uint8_t(std::clamp(plan.Precision, 0, 9)));
        spin->SetValue(EditValue);
        // Taken after precision and value are set, so it holds the text as the control formats it;
        // SpinEditExit compares the final text with it.
        openedText_ = spin->text();
        spin->setGeometry(left, r.top(), width, spin->sizeHint().height());
        spin->show();
        spin->setSelection(0, 0);
        spin->setFocus();
        // Marks the spin edit as open; SpinEditExit writes only while this is not 0.
        SpinTag = 1;
    }
    t_->Page.TreeBusy = true;
    Editing = true;
}

// --- committing -------------------------------------------------------------------------

TPageLine *TTerminalEditor::CurrentLine() const
{
    // The line list is built anew when a page opens; the line being edited
    // counts only while its page has not been opened again.
    const TTerminalPage &p = t_->Page;
    if (p.CurPage != editPage_ || p.RunId != editRun_)
        return nullptr;
    // Searches by Item instead of using EditLineNode, which may belong to an earlier list. Without
    // a match the callers write nothing.
    for (TPageLine *l = p.LineList(); l; l = l->Next)
        if (l->Item == editItem_)
            return l;
    return nullptr;
}

void TTerminalEditor::Finish()
{
    // The state is reset before hiding, because hiding a focused control can raise its exit event;
    // SpinEditExit then finds SpinTag at 0 and does not write again.
    t_->Page.TreeBusy = false;
    Editing = false;
    SpinTag = 0;
    EditLineNode = nullptr;
    if (t_->SpinEdit->isVisible()) {
        t_->SpinEdit->hide();
        // Focus moves to the list only if the spin edit was showing, so a repeated call does not
        // pull it away from another control.
        t_->Lv2->setFocus();
    }
}

// The common commit for Enter, double click, loss of focus and Deactivate. An empty text closes
// the editor without writing.
void TTerminalEditor::SpinEditExit()
{
    TFSpinEdit *spin = t_->SpinEdit;
    if (SpinTag != 0 && !spin->text().isEmpty()) {
        SpinTag = 0; // a second exit while this one writes finds the editor closed
        const int v = spin->GetData();
        if (SpinEditWrites(v, EditValue, spin->text(), openedText_)) {
            const int shown = spin->GetData();
            if (TPageLine *line = CurrentLine())
                t_->WriteValue(shown, line);
        }
    }
    Finish();
}

void TTerminalEditor::SpinEditKeyDown(int &key, Qt::KeyboardModifiers)
{
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        key = 0;
        SpinEditExit();
    } else if (key == Qt::Key_Escape) {
        // Esc leaves the value as it is, whatever was typed.
        key = 0;
        SpinTag = 0;
        Finish();
    }
}

void TTerminalEditor::SpinEditDblClick() { SpinEditExit(); }

// A selection of length 0 at the cursor removes any selected text, so the first key typed does not
// replace the whole value.
void TTerminalEditor::SpinEditEnter() { t_->SpinEdit->setSelection(t_->SpinEdit->cursorPosition(), 0); }

void TTerminalEditor::ComboCloseUp()
{
    QComboBox *combo = t_->Combo;
    const int index = combo->currentIndex();
    // The index itself is the value. Opened at 2, choosing 2 again writes nothing and choosing 0
    // writes 0; -1 means no choice was made.
    if (index >= 0 && index != EditValue)
        if (TPageLine *line = CurrentLine())
            t_->WriteValue(index, line);
    combo->hide();
    t_->Page.TreeBusy = false;
    Editing = false;
    EditLineNode = nullptr;
    t_->Lv2->setFocus();
}

// Closes either editor without writing: SpinTag is cleared before the spin edit is hidden, and the
// combo box is already hidden when its delayed close-up runs.
void TTerminalEditor::Hide()
{
    // Read before anything is hidden; if no editor was open, TreeBusy is left as it is.
    const bool open = SpinTag != 0 || t_->SpinEdit->isVisible() || t_->Combo->isVisible();
    SpinTag = 0;
    t_->SpinEdit->hide();
    if (t_->Combo->isVisible()) {
        t_->Combo->hidePopup();
        t_->Combo->hide();
    }
    if (open) {
        t_->Page.TreeBusy = false;
        Editing = false;
        EditLineNode = nullptr;
    }
}

void TTerminalEditor::Deactivate()
{
    // Unlike Hide, this commits what was typed in the spin edit; an open combo box is not touched.
    if (SpinTag != 0)
        SpinEditExit();
}

// --- graph commands ------------------------------------------------------------------------

void TTerminalEditor::OpenGraphCommand(bool shift)
{
    // Works on CurRow, not on the selection, so callers must set it first.
    switch (PlanGraphCommand(t_->Page, CurRow, shift)) {
    case TGraphCommand::Beep:
        Beep();
        break;
    case TGraphCommand::GraphWindow:
        GetTerminalHost().ShowGraphWindow(t_);
        break;
    case TGraphCommand::GraphSettings:
        GetTerminalHost().ShowGraphSettings(t_);
        break;
    }
}

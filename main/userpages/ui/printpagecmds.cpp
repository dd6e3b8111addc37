// The commands of the user page window that edit the page, and their
// enabling: the menu and tool bar, the cell editor, drag and drop, rows and
// columns, the clipboard cell, fonts, grid lines, protection, background
// picture and e-mail addresses.
#include "main/userpages/ui/printpage.h"

#include "main/userpages/formulas.h"
#include "main/userpages/pageexport.h"
#include "main/userpages/ui/printdialogs.h"
#include "platform/localefmt.h"
#include "platform/msgservice.h"
#include "platform/process.h"
#include "platform/wholefile.h"

#include <QAction>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QStyle>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QPointer>
#include <QTimer>
#include <QToolBar>
#include <algorithm>

namespace {
// The size box: its arrows step the cell's font size through the command;
// the box itself only shows the size.
class TSizeUpDown : public QSpinBox {
public:
    using QSpinBox::QSpinBox;
    // Called with 1 or -1. While it is empty the arrows do nothing.
    std::function<void(int)> Stepped;
    // Opens the protected lineEdit() of the base class, so that buildCommands can make the text
    // read-only and name it.
    QLineEdit *Edit() const { return lineEdit(); }
    // The base stepBy is not called, so the number in the box does not move here. A call for
    // several steps, as a Page Up key makes, still counts as one: stepBy(10) calls Stepped(1).
    void stepBy(int steps) override
    {
        if (Stepped)
            Stepped(steps > 0 ? 1 : -1);
    }

protected:
    // The base would switch an arrow off at the end of the range. The box shows 6 to 72 while a
    // cell's size may lie outside that, so both arrows stay on: a cell of size 72 can still be
    // stepped to 73.
    StepEnabled stepEnabled() const override { return isEnabled() ? (StepUpEnabled | StepDownEnabled) : StepNone; }
};

// True only for Yes. Another result, such as No, counts as a refusal.
bool confirm(const QString &text)
{
    return cv::ShowMessage(cv::MsgKind::Confirmation, text, cv::Btn::Yes | cv::Btn::No, 0,
                           QStringLiteral("Confirmation")) == cv::Btn::Yes;
}
} // namespace

// Creates the actions first, then puts them in the menu and tool bar, then connects them. ToolBar1
// must exist before the call. The actions, the menu bar and the size box are owned by Qt parents,
// so nothing here is deleted by hand.
void TfPrintPage::buildCommands()
{
    TntMainMenu1 = new QMenuBar(this);
    TntMainMenu1->setObjectName(QStringLiteral("TntMainMenu1"));
    TntMainMenu1->hide(); // the main window shows it while this window is active
    PrintPagina1 = TntMainMenu1->addMenu(QStringLiteral("&UserPage"));
    PrintPagina1->setObjectName(QStringLiteral("PrintPagina1"));
    PrintPagina1->menuAction()->setProperty("helpContext", 40);
    // Makes one action owned by the window. An empty hint, help number 0 or an empty key means
    // that the property is not set.
    auto act = [this](const char *name, const QString &caption, const QString &hint, int help,
                      const QKeySequence &key = {}) {
        auto *a = new QAction(caption, this);
        a->setObjectName(QLatin1StringView(name));
        if (!hint.isEmpty())
            a->setToolTip(hint);
        if (help)
            a->setProperty("helpContext", help);
        if (!key.isEmpty()) {
            a->setShortcut(key);
            // With Qt's default window-wide context, two open pages in one main window would both
            // claim Ctrl+S, and Qt would treat the key as ambiguous. This context limits it to the
            // page that has the focus.
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            addAction(a); // the keys work wherever the focus is inside the window
        }
        return a;
    };
    const auto icon = [this](QStyle::StandardPixmap p) { return style()->standardIcon(p); };
    acNew = act("Openen1", QStringLiteral("&New"), QStringLiteral("New UserPage"), 41);
    acOpen = act("LaadOpmaak1", QStringLiteral("&Open"), QStringLiteral("Open UserPage"), 42,
                 QKeySequence(QStringLiteral("Ctrl+P")));
    acSave = act("BewaarOpmaak1", QStringLiteral("&Save"), QStringLiteral("Save User Page"), 47,
                 QKeySequence(QStringLiteral("Ctrl+S")));
    acSaveAs = act("SaveAs1", QStringLiteral("S&ave As"), QStringLiteral("Save User Page as..."), 48,
                   QKeySequence(QStringLiteral("Ctrl+A")));
    acInsertRow = act("RijInvoegen1", QStringLiteral("Insert Rows"), QStringLiteral("Insert rows"), 49);
    acRemoveRow = act("Rijwissen1", QStringLiteral("Remove Row"), QStringLiteral("Remove current row"), 50);
    acInsertCols = act("KolomInvoegen1", QStringLiteral("Insert Columns"), QStringLiteral("Insert columns"), 51);
    acRemoveCol = act("KolomWissen1", QStringLiteral("Remove Column"), QStringLiteral("Remove current column"), 52);
    acRemAll = act("AllesWissen1", QStringLiteral("Remove All"), QStringLiteral("Remove all data"), 53);
    Beveiligd = act("Beveiligd", QStringLiteral("Protected"), {}, 54, QKeySequence(QStringLiteral("Ctrl+B")));
    Beveiligd->setCheckable(true);
    acDataExport = act("ExportData1", QStringLiteral("Export Data"), QStringLiteral("Export Data from UserPage"), 55);
    Backgroundpicture1 = act("Backgroundpicture1", QStringLiteral("Background picture"),
                             QStringLiteral("Background picture"), 45);
    Backgroundpicture1->setIconText(QStringLiteral("Background"));
    ToolButton32 = act("ToolButton32", QStringLiteral("E-mail addresses..."), QStringLiteral("E-mail addresses"), 0);
    ToolButton32->setIconText(QStringLiteral("E-mail"));
    Sluiten1 = act("Sluiten1", QStringLiteral("Close"), {}, 44);
    acCut = act("acCut", QStringLiteral("Cut"), QStringLiteral("Cut current cell"), 0);
    acCopy = act("acCopy", QStringLiteral("Copy"), QStringLiteral("Copy current cell"), 0);
    acPaste = act("acPaste", QStringLiteral("Paste"), QStringLiteral("Paste to current cell"), 0);
    acBold = act("acBold", QStringLiteral("Bold"), QStringLiteral("Make current cell's font bold"), 0);
    acItalic = act("acItalic", QStringLiteral("Italic"), QStringLiteral("Make current cell's font italic"), 0);
    acUnderline = act("acUnderline", QStringLiteral("Underline"), QStringLiteral("Make current cell's font underlined"), 0);
    for (QAction *a : {acBold, acItalic, acUnderline})
        a->setCheckable(true);
    acFont = act("acFont", QStringLiteral("Choose Font ..."), QStringLiteral("Choose Font"), 0);
    acGrid = act("acGrid", QStringLiteral("Show Grid"), QStringLiteral("Show Gridlines"), 0);
    acGrid->setCheckable(true);
    // Set before the connections are made, and setChecked does not emit triggered anyway, so
    // acGridExecute does not run and the cell sizes stay as they are.
    acGrid->setChecked(true);
    acNew->setIcon(icon(QStyle::SP_FileIcon));
    acOpen->setIcon(icon(QStyle::SP_DialogOpenButton));
    acSave->setIcon(icon(QStyle::SP_DialogSaveButton));

    PrintPagina1->addAction(acNew);
    PrintPagina1->addAction(acOpen);
    PrintPagina1->addAction(acSave);
    PrintPagina1->addAction(acSaveAs);
    PrintPagina1->addSeparator();
    PrintPagina1->addAction(acInsertRow);
    PrintPagina1->addAction(acRemoveRow);
    PrintPagina1->addAction(acInsertCols);
    PrintPagina1->addAction(acRemoveCol);
    PrintPagina1->addAction(acRemAll);
    PrintPagina1->addSeparator();
    PrintPagina1->addAction(Backgroundpicture1);
    PrintPagina1->addAction(Beveiligd);
    PrintPagina1->addAction(acDataExport);
    PrintPagina1->addSeparator();
    PrintPagina1->addAction(Sluiten1);

    ToolBar1->addAction(acNew);
    ToolBar1->addAction(acOpen);
    ToolBar1->addAction(acSave);
    ToolBar1->addSeparator();
    ToolBar1->addAction(acCut);
    ToolBar1->addAction(acCopy);
    ToolBar1->addAction(acPaste);
    ToolBar1->addSeparator();
    ToolBar1->addAction(acBold);
    ToolBar1->addAction(acItalic);
    ToolBar1->addAction(acUnderline);
    ebfName = new QLineEdit(ToolBar1);
    ebfName->setObjectName(QStringLiteral("ebfName"));
    ebfName->setReadOnly(true);
    ebfName->setMaximumWidth(140);
    ToolBar1->addWidget(ebfName);
    auto *size = new TSizeUpDown(ToolBar1);
    size->setObjectName(QStringLiteral("ebfSize"));
    // The range limits what the box can show, not what a cell can store. PGridSelectCell clamps to
    // these same bounds before it sets the value.
    size->setRange(6, 72);
    size->setValue(6);
    // Typed digits would change the box without reaching the cell, so the text is read-only and
    // the arrows are the way to change a size.
    size->Edit()->setReadOnly(true);
    size->Edit()->setObjectName(QStringLiteral("ebfSize1"));
    size->Stepped = [this](int step) { ebfSizeClick(step); };
    ebfSize = size;
    ToolBar1->addWidget(ebfSize);
    ToolBar1->addAction(acFont);
    ToolBar1->addSeparator();
    ToolBar1->addAction(acGrid);
    ToolBar1->addAction(Backgroundpicture1);
    ToolBar1->addAction(ToolButton32);

    // The shell may not have filled in the session yet, and calling an empty std::function throws,
    // hence the test.
    connect(acNew, &QAction::triggered, this, [] {
        if (Session().NewPage)
            Session().NewPage();
    });
    connect(acOpen, &QAction::triggered, this, [this] { acOpenExecute(true); });
    connect(acSave, &QAction::triggered, this, [this] { SavePage(false); });
    connect(acSaveAs, &QAction::triggered, this, [this] { SavePage(true); });
    connect(acDataExport, &QAction::triggered, this, [this] { acDataExportExecute(true); });
    connect(acInsertRow, &QAction::triggered, this, [this] { acInsertRowExecute(); });
    connect(acInsertCols, &QAction::triggered, this, [this] { acInsertColsExecute(); });
    connect(acRemoveRow, &QAction::triggered, this, [this] { acRemoveRowExecute(); });
    connect(acRemoveCol, &QAction::triggered, this, [this] { acRemoveColExecute(); });
    connect(acRemAll, &QAction::triggered, this, [this] { acRemAllExecute(); });
    connect(acCut, &QAction::triggered, this, [this] { acCutExecute(); });
    connect(acCopy, &QAction::triggered, this, [this] { acCopyExecute(); });
    connect(acPaste, &QAction::triggered, this, [this] { acPasteExecute(); });
    // The commands hang on triggered, not on toggled. UpdateToolState and PGridSelectCell set the
    // check marks from the page, and with toggled each such update would run the command and
    // change the cell or the protection.
    connect(acBold, &QAction::triggered, this, [this](bool on) { acStyleExecute(fsBold, on); });
    connect(acItalic, &QAction::triggered, this, [this](bool on) { acStyleExecute(fsItalic, on); });
    connect(acUnderline, &QAction::triggered, this, [this](bool on) { acStyleExecute(fsUnderline, on); });
    connect(acFont, &QAction::triggered, this, [this] { acFontExecute(); });
    connect(acGrid, &QAction::triggered, this, [this](bool on) { acGridExecute(on); });
    connect(Beveiligd, &QAction::triggered, this, [this](bool on) { BeveiligdClick(on); });
    connect(Backgroundpicture1, &QAction::triggered, this, [this] { Backgroundpicture1Click(); });
    connect(ToolButton32, &QAction::triggered, this, [this] { ToolButton32Click(); });
    // Closes the frame the user sees. For an MDI child that is the sub-window, which would stay
    // behind empty if just the page were closed.
    connect(Sluiten1, &QAction::triggered, this, [this] { Frame()->close(); });
}

// A child widget reports isVisible() false while its window is not shown, even if it was not
// hidden itself. The second half covers that case: with the page not visible, notes that are not
// explicitly hidden still count as notes mode.
bool TfPrintPage::NotesMode() const
{
    return Memo->isVisible() || (!Memo->isHidden() && !isVisible());
}

// Shows the page's protection flag in the header panel, the header edit and the grid. The colours
// are taken from the window's own palette each time, so lifting the protection brings the normal
// ones back. The commands themselves are switched in UpdateToolState and PGridSelectCell.
void TfPrintPage::applyProtection()
{
    const bool prot = Page.isProtected;
    QPalette panel = PaKopRegel->palette();
    panel.setColor(QPalette::Window, palette().color(prot ? QPalette::Dark : QPalette::Button));
    PaKopRegel->setPalette(panel);
    QPalette edit = EbKopRegel->palette();
    edit.setColor(QPalette::Base, palette().color(prot ? QPalette::Button : QPalette::Base));
    EbKopRegel->setPalette(edit);
    EbKopRegel->setReadOnly(prot);
    PGrid->SetLocked(prot);
}

// Brings the caption, commands and protection look in line with the page. The commands that depend
// on the page come first, then those that depend on the selected cell, through PGridSelectCell.
// Call it after a change of mode, protection, selection or file.
void TfPrintPage::UpdateToolState()
{
    UpdateCaption();
    const bool minimized = Frame()->isMinimized();
    const bool notes = NotesMode();
    const bool prot = Page.isProtected;
    // The grid is not in view when the window is minimized or shows the notes, so the commands
    // that work on the whole page are off, Save and protection included.
    if (minimized || notes) {
        for (QAction *a : {acInsertRow, acRemoveRow, acInsertCols, acRemoveCol, acRemAll, acSave, acGrid, acDataExport,
                           Beveiligd})
            a->setEnabled(false);
    } else {
        // The export file is named after the page file, so the command waits until that file
        // exists on disk.
        acDataExport->setEnabled(QFileInfo(PageFile).isFile());
        // Stays on for a protected page too, otherwise the protection could not be taken off
        // again.
        Beveiligd->setEnabled(true);
        for (QAction *a : {acGrid, acInsertRow, acRemoveRow, acInsertCols, acRemoveCol, acRemAll})
            a->setEnabled(!prot);
        acSave->setEnabled(Modified);
    }
    Beveiligd->setChecked(prot);
    applyProtection();
    // Run again for the unchanged selection, because the cell commands also depend on the
    // protection and the mode set above.
    PGridSelectCell(PGrid->Col, PGrid->Row);
    UpdateOutputCommands();
}

// Sets the commands that depend on the selected cell and shows its font in the tool bar. It
// changes only the controls, not the page, and ends in one of three states: the font at the notes'
// cursor, no font, or the cell's font.
void TfPrintPage::PGridSelectCell(int col, int row)
{
    const bool prot = Page.isProtected;
    const bool notes = NotesMode();
    // Row 0 and column 0 are headers, so a selection there counts as no cell. C2R3 is a cell, C0R3
    // is not.
    const bool inside = Page.inGrid(col, row) && col > 0 && row > 0;
    // Null for a cell without a status record as well as for a position outside the cells. The
    // code below tests st before it reads a font.
    const TCellStatus *st = inside ? Page.status(col, row) : nullptr;
    PGrid->setToolTip(inside ? QStringLiteral("Selected Cell: C%1R%2").arg(col).arg(row) : QString());
    // The mouse is over the viewport, not the grid's outer frame, so the tip is set on both.
    PGrid->viewport()->setToolTip(PGrid->toolTip());
    const bool notesSel = notes && Memo->textCursor().hasSelection();
    const bool cellText = inside && !Page.text(col, row).isEmpty();
    UpdateGraphCommands(col, row);
    // In the grid a cell with text is enough. In the notes some text must be selected. Protection
    // blocks both.
    acCut->setEnabled((cellText && !prot && !notes) || (notes && !prot && notesSel));
    // Copy follows Cut, so it is off on a protected page as well.
    acCopy->setEnabled(acCut->isEnabled());
    // The cell clipboard is a member of this window, so a cell copied on another page does not
    // enable Paste here. In notes mode the system clipboard is used and its content is not
    // checked.
    acPaste->setEnabled((inside && CellClipboard && !prot && !notes) || (notes && !prot));
    if (notes && !st) {
        const QTextCharFormat f = Memo->currentCharFormat();
        for (QAction *a : {acBold, acItalic, acUnderline})
            a->setEnabled(!prot);
        acBold->setChecked(f.fontWeight() >= QFont::Bold);
        acItalic->setChecked(f.fontItalic());
        acUnderline->setChecked(f.fontUnderline());
        ebfName->setText(f.font().family());
        ebfName->setCursorPosition(0);
        // pointSize() is -1 for a font whose size is given in pixels. The clamp turns that into 6.
        ebfSize->setValue(std::clamp(f.font().pointSize(), 6, 72));
        for (QWidget *w : {static_cast<QWidget *>(ebfName), static_cast<QWidget *>(ebfSize)})
            w->setEnabled(!prot);
        acFont->setEnabled(!prot);
        return;
    }
    // A cell without a record has no font to change, and the style, size and font commands return
    // without doing anything for it. The controls are therefore cleared and switched off.
    if (!st) {
        for (QAction *a : {acBold, acItalic, acUnderline}) {
            a->setEnabled(false);
            a->setChecked(false);
        }
        ebfName->clear();
        ebfName->setEnabled(false);
        ebfSize->setValue(6);
        ebfSize->setEnabled(false);
        acFont->setEnabled(false);
        return;
    }
    for (QAction *a : {acBold, acItalic, acUnderline})
        a->setEnabled(!prot);
    acBold->setChecked(st->Font.Style & fsBold);
    acItalic->setChecked(st->Font.Style & fsItalic);
    acUnderline->setChecked(st->Font.Style & fsUnderline);
    ebfName->setText(RecToFont(st->Font, PGrid->font()).family());
    ebfName->setCursorPosition(0);
    // A size outside the range is shown as the nearest bound: 100 reads as 72. The record keeps
    // 100, and a step up from there gives 101, because ebfSizeClick starts from the record.
    ebfSize->setValue(std::clamp(int(st->Font.Size), 6, 72));
    ebfName->setEnabled(!prot);
    ebfSize->setEnabled(!prot);
    acFont->setEnabled(!prot);
}

// Takes the text colour from the grid's palette, because a QFont carries none.
TFontRec TfPrintPage::gridFontRec() const
{
    TFontRec rec;
    FontToRec(rec, PGrid->font(), PGrid->palette().color(QPalette::Text));
    return rec;
}

// Returns false for the one press that is swallowed after the cell editor closed, true for the
// others.
bool TfPrintPage::PGridMouseDown(Qt::MouseButton button, QPoint p)
{
    const bool skip = SkipMouseDown;
    // Cleared before the test below, so the flag swallows exactly one press.
    SkipMouseDown = false;
    if (skip)
        return false;
    int c = 0, r = 0;
    // GridCellAt fills c and r, so it must stand before the tests on them. The headers get no
    // pop-up menu.
    if (button == Qt::RightButton && PGrid->GridCellAt(p, c, r) && c > 0 && r > 0) {
        // The menu's commands work on PGrid->Col and PGrid->Row. The clicked cell is selected
        // first, or they would act on the cell selected before.
        PGrid->SelectCell(c, r);
        // Done before the menu opens, so that its items are enabled for the new cell.
        UpdateToolState();
        TntPopupMenu1->popup(PGrid->viewport()->mapToGlobal(p));
    }
    return true;
}

// Turns the cell into a controller value cell. line holds department, sub-department, page and
// line in that order. It does not mark the page as changed; both callers do that themselves.
void TfPrintPage::storeValueCell(int col, int row, const std::array<uint8_t, 4> &line)
{
    // Only a cell without a record gets the grid's font. One that has a record keeps its own font
    // when its content is replaced.
    if (!Page.status(col, row))
        Page.ensureStatus(col, row)->Font = gridFontRec();
    TCellStatus *st = Page.status(col, row);
    st->Source = csController;
    st->Department = line[0];
    st->SubDepartment = line[1];
    st->Page = line[2];
    st->Line = line[3];
    st->Kind = ckWaiting;
    st->Alignment = alRightBit;
    // Comes after the four numbers are stored, because the lookup uses the cell's line key. The
    // index is 0 for a line that has a registered graph, and -1 when it has none or no lookup is
    // set.
    st->MarkerIndex = LoadContext.registeredGraph && LoadContext.registeredGraph(st->LineKey()) ? 0 : -1;
    // A point stands in the cell until its value is read. Since the text is not empty, Cut and
    // Copy work on the cell meanwhile.
    Page.setText(col, row, QStringLiteral("."));
    // The new cell joins the page's value cycle (it starts when idle).
    RequestNextValue();
}

// Opens the cell editor with the cell's present content and stores the result by the mode the user
// leaves it in: 0 for typed text, 1 for a controller value, 2 for a formula. Cancel, or a formula
// that cannot be taken, leaves the cell as it was.
void TfPrintPage::PGridDblClick()
{
    const int c = PGrid->Col, r = PGrid->Row;
    if (!Page.isProtected && Page.inGrid(c, r) && c > 0 && r > 0) {
        TfPrintEdit dlg(this);
        // The session is asked afresh, as its numbering may have changed since the page was
        // loaded. Without a session the context from loading is used.
        const upf::LoadContext ctx = Session().Context ? Session().Context() : LoadContext;
        dlg.ControllerModel = ctx.controllerModel;
        dlg.ImplementationNumber = ctx.implementationNumber;
        if (const TCellStatus *st = Page.status(c, r)) {
            // The cell's source doubles as the editor's mode. A source above 2 is limited to 2 and
            // opens as a formula, which matches the last branch below.
            dlg.Mode = std::min<uint8_t>(st->Source, 2);
            if (st->Source == csTyped) {
                dlg.CellText = Page.text(c, r);
                dlg.RightAligned = st->Alignment & alRightBit;
            } else if (st->Source == csController) {
                dlg.LineKey = {st->Department, st->SubDepartment, st->Page, st->Line};
            } else {
                dlg.FormulaText = FormulaToText(st->Formula);
            }
        }
        // Over the cell, kept inside the screen.
        dlg.adjustSize();
        QPoint pos = PGrid->viewport()->mapToGlobal(PGrid->CellRect(c, r).topLeft());
        if (const QScreen *screen = PGrid->screen()) {
            const QRect avail = screen->availableGeometry();
            // Example: with a right edge of 1919, a dialog 400 wide and a cell at 1700, the sum
            // 2100 is too far, so x becomes 1519.
            if (pos.x() + dlg.width() > avail.right())
                pos.setX(avail.right() - dlg.width());
            if (pos.y() + Page.rowHeight(r) > avail.bottom())
                pos.setY(avail.bottom() - Page.rowHeight(r));
            // The last word on the height: the whole dialog must fit above the bottom edge. With a
            // bottom of 1079 and a height of 300, y is at most 779.
            pos.setY(std::min(pos.y(), avail.bottom() - dlg.height()));
        }
        dlg.move(pos);
        // Used by AcceptFormula while the dialog runs and again when the formula is stored, so
        // both judge by the same settings. The callback holds it by reference, so it must not be
        // called after this block.
        const FormulaEnv env = SystemFormulaEnv(VarTextLeft());
        // A formula that can never be computed here keeps the editor open
        // with the reason; one whose values are still awaited is taken.
        dlg.AcceptFormula = [&](const TFormulaRec &f) {
            const FormulaEval e = EvaluateFormula(Page, c, r, f, env);
            // Not every failed evaluation is refused. FormulaErrorShown picks out the errors that
            // are worth a message; a result that is merely missing passes.
            if (!FormulaErrorShown(e.error))
                return true;
            cv::ShowMessage(cv::MsgKind::Error, FormulaErrorText(e.error), cv::Btn::Ok, 0, FormulaErrorCaption(c, r));
            return false;
        };
        dlg.TntFormShow();
        if (ExecPageDialog(&dlg) == QDialog::Accepted) {
            bool stored = true;
            if (dlg.Mode == 1) {
                storeValueCell(c, r, dlg.LineKey);
            } else if (dlg.Mode == 0) {
                // An empty text clears the cell, rather than leaving a text cell with nothing in
                // it.
                if (dlg.CellText.isEmpty()) {
                    ClearCell(c, r);
                } else {
                    if (!Page.status(c, r))
                        Page.ensureStatus(c, r)->Font = gridFontRec();
                    TCellStatus *st = Page.status(c, r);
                    st->Source = csTyped;
                    st->Alignment = dlg.RightAligned ? alRightBit : alLeftBit;
                    st->Kind = ckText;
                    Page.setText(c, r, dlg.CellText);
                }
            } else {
                const FormulaCheck check = CheckFormulaText(dlg.FormulaText);
                TFormulaRec f;
                // ParseFormulaText needs the operation that CheckFormulaText found, so it runs
                // only after a valid check. If either fails, stored is false and nothing below
                // touches the cell.
                stored = check.valid && ParseFormulaText(dlg.FormulaText, check.op, f) == FormulaParseError::None;
                if (stored) {
                    // Values may have come and gone while the editor was open.
                    const FormulaEval e = EvaluateFormula(Page, c, r, f, env);
                    stored = !FormulaErrorShown(e.error);
                    if (stored) {
                        // The font is copied out before ClearCell, because old points into the
                        // record of the cell that is about to be cleared.
                        const TCellStatus *old = Page.status(c, r);
                        const TFontRec font = old ? old->Font : gridFontRec();
                        ClearCell(c, r);
                        // Without a result yet the cell waits ("...") and the
                        // recalculation shows it once its values are there.
                        SetFormulaCell(Page, e.ok ? e.valueText : QStringLiteral("."), c, r, font, f);
                        // Set last, on the finished cell, since SetFormulaCell is not told that
                        // the result is missing.
                        if (!e.ok)
                            Page.status(c, r)->Kind = ckWaiting;
                    } else {
                        cv::ShowMessage(cv::MsgKind::Error, FormulaErrorText(e.error), cv::Btn::Ok, 0,
                                        FormulaErrorCaption(c, r));
                    }
                }
            }
            if (stored) {
                PGrid->viewport()->update();
                setModified();
            }
        }
        // Set after Cancel too. PGridMouseDown uses it up at the next press.
        SkipMouseDown = true;
    }
    // Reached also when no editor was opened. Starting a running QTimer would begin its interval
    // anew and put the recalculation off, hence the test.
    if (!Timer1->isActive())
        Timer1->start();
}

// Says whether a drop is allowed, without changing anything. Grids of any page window are
// accepted, this one's included, and so are terminal lists with a controller line behind the
// selected row.
bool TfPrintPage::PGridDragOver(QObject *source, int col, int row)
{
    if (Page.isProtected || col < 1 || row < 1 || !source)
        return false;
    if (qobject_cast<TTntCVPGrid *>(source))
        return true;
    // Needed only for the call. The result is thrown away, and PGridDragDrop asks for the line
    // again.
    std::array<uint8_t, 4> line{};
    return Session().TerminalLine && Session().TerminalLine(source, line);
}

// Copies a cell from a page grid, or makes a value cell from a terminal line. The dragged cell is
// the source grid's selected cell; the cell under the pointer when the drag began is not looked
// at.
void TfPrintPage::PGridDragDrop(QObject *source, int col, int row)
{
    // The same test as during the drag, so a drop cannot get past protection or land on a header.
    if (!PGridDragOver(source, col, row))
        return;
    if (auto *grid = qobject_cast<TTntCVPGrid *>(source)) {
        TfPrintPage *from = nullptr;
        // The source is only a grid. Its page, and with it the cell data, is found by going
        // through the open windows.
        for (TfPrintPage *p : Pages())
            if (p->PGrid == grid)
                from = p;
        if (!from)
            return;
        const TCellStatus *src = from->Page.status(grid->Col, grid->Row);
        if (from == this && grid->Col == col && grid->Row == row)
            return; // onto itself: nothing to copy
        // Dropping an empty cell empties the target. The page counts as changed only if there was
        // text to lose.
        if (!src) {
            const bool hadText = !Page.text(col, row).isEmpty();
            ClearCell(col, row);
            if (hadText)
                setModified();
        } else {
            // Status and text are copied before the target is written. Source and target may be on
            // the same page, where ensureStatus can add a record, so src should not be relied on
            // after it.
            const TCellStatus copy = *src;
            const QString text = from->Page.text(grid->Col, grid->Row);
            CopyCellStatus(*Page.ensureStatus(col, row), copy);
            Page.setText(col, row, text);
            setModified();
            // A value cell is read here like every other, also when it is
            // the page's first.
            if (copy.Source == csController)
                RequestNextValue();
        }
    } else {
        std::array<uint8_t, 4> line{};
        if (!Session().TerminalLine || !Session().TerminalLine(source, line))
            return;
        storeValueCell(col, row, line);
        setModified();
    }
    PGrid->viewport()->update();
    if (!Timer1->isActive())
        Timer1->start();
}

// Example with row 3 selected and 2 rows to insert: above gives p = 3 and moves the selection to
// row 5, so it stays on the same content; below gives p = 4 and leaves it on row 3.
void TfPrintPage::acInsertRowExecute()
{
    TfPrintIns dlg(this);
    dlg.SetTexts(false);
    if (ExecPageDialog(&dlg) != QDialog::Accepted)
        return;
    const int n = dlg.Sp1->value();
    const bool above = dlg.RB1->isChecked();
    const int p = above ? PGrid->Row : PGrid->Row + 1;
    const int before = Page.rowCount();
    Page.insertRows(p, n);
    // Counted from the page rather than taken from n, so the selection and the formulas move by
    // what was really inserted.
    const int added = Page.rowCount() - before;
    if (above)
        PGrid->Row += added;
    // Comes after the rows are in place, so that formulas keep referring to the same cells at
    // their new positions.
    AdjustFormulas(Page, amRowsInserted, p, added, SystemFormulaEnv(VarTextLeft()));
    PGrid->Relayout();
    setModified();
}

// Works as acInsertRowExecute, with columns: left of the selected one when RB1 is checked, else
// right of it.
void TfPrintPage::acInsertColsExecute()
{
    TfPrintIns dlg(this);
    dlg.SetTexts(true);
    if (ExecPageDialog(&dlg) != QDialog::Accepted)
        return;
    const int n = dlg.Sp1->value();
    const bool left = dlg.RB1->isChecked();
    const int p = left ? PGrid->Col : PGrid->Col + 1;
    const int before = Page.colCount();
    Page.insertCols(p, n);
    const int added = Page.colCount() - before;
    if (left)
        PGrid->Col += added;
    AdjustFormulas(Page, amColsInserted, p, added, SystemFormulaEnv(VarTextLeft()));
    PGrid->Relayout();
    setModified();
}

// Row 0 is the header, so a count of 2 means one row of cells, and that one is kept. With a count
// of 3 a row can go.
void TfPrintPage::acRemoveRowExecute()
{
    if (!confirm(QStringLiteral("Remove Row?")))
        return;
    const int r = PGrid->Row;
    if (Page.rowCount() > 2) {
        Page.removeRows(r, 1);
        // Gets the index the row had before it was removed. The two calls belong together: without
        // this one, formulas would still use the old row numbers.
        AdjustFormulas(Page, amRowsRemoved, r, 1, SystemFormulaEnv(VarTextLeft()));
    }
    PGrid->Relayout();
    setModified();
}

void TfPrintPage::acRemoveColExecute()
{
    if (!confirm(QStringLiteral("Remove Column?")))
        return;
    const int c = PGrid->Col;
    // The same limit as for rows: the header column and one column of cells remain.
    if (Page.colCount() > 2) {
        Page.removeCols(c, 1);
        AdjustFormulas(Page, amColsRemoved, c, 1, SystemFormulaEnv(VarTextLeft()));
    }
    PGrid->Relayout();
    setModified();
}

void TfPrintPage::acRemAllExecute()
{
    if (!confirm(QStringLiteral("Remove All?")))
        return;
    ClearPage();
    setModified();
}

// In the grid this fills the page's own cell clipboard, not the system one. The notes use the
// system clipboard through the text edit.
void TfPrintPage::acCopyExecute()
{
    if (NotesMode()) {
        Memo->copy();
        return;
    }
    const int c = PGrid->Col, r = PGrid->Row;
    // Created at the first copy and reused afterwards. CopyCellStatus needs an existing record to
    // copy into.
    if (!CellClipboard)
        CellClipboard.emplace();
    CellClipboard->Text = Page.text(c, r);
    // A cell without a record resets the status to its default, or the clipboard would pair the
    // new text with the status of an earlier copy.
    if (const TCellStatus *st = Page.status(c, r))
        CopyCellStatus(CellClipboard->Status, *st);
    else
        CellClipboard->Status = TCellStatus();
    // Paste depends on CellClipboard, so the commands are refreshed once it is filled.
    UpdateToolState();
}

void TfPrintPage::acCutExecute()
{
    if (NotesMode()) {
        Memo->cut();
        // Notes have their own changed flag, apart from the page's Modified, because they are
        // saved in a file of their own.
        NotesChanged = true;
        return;
    }
    // The copy must come before ClearCell, or there would be nothing left to put on the clipboard.
    acCopyExecute();
    ClearCell(PGrid->Col, PGrid->Row);
    PGrid->viewport()->update();
    setModified();
}

void TfPrintPage::acPasteExecute()
{
    if (NotesMode()) {
        Memo->paste();
        NotesChanged = true;
        return;
    }
    if (!CellClipboard)
        return;
    const int c = PGrid->Col, r = PGrid->Row;
    // Replaces the whole status, font included, and gives the cell a record if it had none. The
    // clipboard stays filled, so the same cell can be pasted again.
    CopyCellStatus(*Page.ensureStatus(c, r), CellClipboard->Status);
    Page.setText(c, r, CellClipboard->Text);
    PGrid->viewport()->update();
    setModified();
    if (CellClipboard->Status.Source == csController)
        RequestNextValue(); // read like every value cell, also the page's first
    if (!Timer1->isActive())
        Timer1->start();
}

// Sets or clears one style bit of the selected cell, or of the notes text. bit is one of fsBold,
// fsItalic and fsUnderline; in the notes anything but the first two counts as underline.
void TfPrintPage::acStyleExecute(uint8_t bit, bool on)
{
    if (NotesMode()) {
        QTextCharFormat f;
        if (bit == fsBold)
            f.setFontWeight(on ? QFont::Bold : QFont::Normal);
        else if (bit == fsItalic)
            f.setFontItalic(on);
        else
            f.setFontUnderline(on);
        // Merging changes just the property set in f. Font family, size and the other styles of
        // the text stay.
        Memo->mergeCurrentCharFormat(f);
        NotesChanged = true;
        return;
    }
    TCellStatus *st = Page.status(PGrid->Col, PGrid->Row);
    if (!st)
        return;
    // The other bits stay as they were: style 5 with bit 4 switched off becomes 1. The casts bring
    // the int results back to one byte.
    st->Font.Style = on ? uint8_t(st->Font.Style | bit) : uint8_t(st->Font.Style & ~bit);
    setModified();
    PGrid->viewport()->update();
}

void TfPrintPage::ebfSizeClick(int step)
{
    if (NotesMode()) {
        QTextCharFormat f;
        // Steps from the size at the cursor, so 10.5 becomes 11.5. It stops at 1, because Qt does
        // not accept a point size of 0 or less.
        f.setFontPointSize(std::max(1.0, Memo->currentCharFormat().font().pointSizeF() + step));
        Memo->mergeCurrentCharFormat(f);
        NotesChanged = true;
        return;
    }
    TCellStatus *st = Page.status(PGrid->Col, PGrid->Row);
    if (!st)
        return;
    // The record keeps any size; painting takes what a font can show.
    st->Font.Size = std::clamp(st->Font.Size + step, 1, 499);
    setModified();
    PGrid->viewport()->update();
}

// Asks for a font and colour, starting from the present ones, for the notes text or the selected
// cell.
void TfPrintPage::acFontExecute()
{
    if (NotesMode()) {
        QFont font = Memo->currentCharFormat().font();
        QColor color = Memo->currentCharFormat().foreground().color();
        // No dialog set counts as Cancel. Nothing is written to the text before the dialog was
        // accepted.
        if (!AskFont || !AskFont(font, color))
            return;
        QTextCharFormat f;
        f.setFont(font);
        f.setForeground(color);
        Memo->mergeCurrentCharFormat(f);
        NotesChanged = true;
        return;
    }
    TCellStatus *st = Page.status(PGrid->Col, PGrid->Row);
    if (!st)
        return;
    QFont font = RecToFont(st->Font, PGrid->font());
    QColor color = RecToColor(st->Font);
    if (!AskFont || !AskFont(font, color))
        return;
    // Saved here because FontToRec writes the record from the chosen font.
    const uint8_t pitch = st->Font.Pitch;
    FontToRec(st->Font, font, color);
    st->Font.Pitch = pitch; // the pitch stays the cell's
    setModified();
    PGrid->viewport()->update();
}

void TfPrintPage::acGridExecute(bool on)
{
    // Each cell plus its line keeps its pitch.
    const int delta = on ? -1 : 1;
    for (int r = 0; r < Page.rowCount(); ++r)
        Page.setRowHeight(r, Page.rowHeight(r) + delta);
    for (int c = 0; c < Page.colCount(); ++c)
        Page.setColWidth(c, Page.colWidth(c) + delta);
    // Set before Relayout, so that the grid is laid out with the new sizes and the new line
    // setting together.
    Page.gridLines = on;
    PGrid->Relayout();
    setModified();
}

void TfPrintPage::BeveiligdClick(bool on)
{
    // Only the flag is changed here. The locked grid, the colours and the disabled commands follow
    // from it in UpdateToolState.
    Page.isProtected = on;
    setModified();
}

void TfPrintPage::Backgroundpicture1Click()
{
    TfSetBack dlg(this, UserFolder());
    dlg.SetFileName(Page.backgroundFile);
    if (ExecPageDialog(&dlg) != QDialog::Accepted)
        return;
    Page.backgroundFile = dlg.GetFileName();
    // The chosen name is kept in the page even if no such file exists, but then the grid is not
    // given it. An empty name is passed on, so that the grid learns there is no picture.
    if (Page.backgroundFile.isEmpty() || QFileInfo(Page.backgroundFile).isFile())
        PGrid->fWriteFileName(Page.backgroundFile);
    setModified();
}

void TfPrintPage::ToolButton32Click()
{
    TfPrintMailAddress dlg(this);
    dlg.SetAddress(0, Page.mailTo);
    dlg.SetAddress(1, Page.mailCc);
    dlg.SetAddress(2, Page.mailBcc);
    ExecPageDialog(&dlg);
    // The dialog's result is not looked at. WasSet decides whether the three address lists are
    // taken over.
    if (!dlg.WasSet())
        return;
    Page.mailTo = dlg.GetAddress(0);
    Page.mailCc = dlg.GetAddress(1);
    Page.mailBcc = dlg.GetAddress(2);
    setModified();
}

// Adds to what recipients already holds and does not remove doubles. Example: "x ; ;y" gives x and
// y.
void TfPrintPage::AddAddresses(const QString &listText, QStringList &recipients)
{
    // Blanks and control characters around a piece go; empty pieces give
    // no recipient.
    const auto trimmed = [](QString s) {
        qsizetype a = 0, b = s.size();
        // Everything up to the blank counts, so tabs and line ends go too. A non-breaking space is
        // above that limit and stays. For a piece of blanks only, a reaches b and the result is
        // empty.
        while (a < b && s.at(a).unicode() <= 0x20)
            ++a;
        while (b > a && s.at(b - 1).unicode() <= 0x20)
            --b;
        return s.mid(a, b - a);
    };
    for (const QString &piece : listText.split(QLatin1Char(';'))) {
        const QString p = trimmed(piece);
        if (!p.isEmpty())
            recipients << p;
    }
}

// Writes the page's data next to no question or message when userAsked is false; the return value
// then tells the outcome. It exports the model as it is in memory, including edits that are not
// saved.
bool TfPrintPage::acDataExportExecute(bool userAsked)
{
    if (userAsked)
        AskSaveChanges();
    const QString csv = ExportPathFor(PageFile);
    QString why;
    if (!WriteExportFile(csv, BuildExportData(Page, cv::DecimalSeparator()), &why)) {
        if (userAsked)
            cv::ShowMessage(cv::MsgKind::Error,
                            QStringLiteral("Cannot Create Data Export File!") + QLatin1Char('\n') +
                                cv::WholeFileError(csv, why),
                            cv::Btn::Ok, 0, QStringLiteral("Error"));
        return false;
    }
    if (userAsked) {
        // An empty name means there is no workbook to open, and the user is told where the export
        // file is instead.
        const QString book = ExportWorkbookFor(csv);
        if (!book.isEmpty())
            cv::OpenDocument(book);
        else
            cv::ShowMessage(cv::MsgKind::Information, QStringLiteral("Data Export File saved!\n\n") + csv,
                            cv::Btn::Ok, 0, QStringLiteral("Information"));
    }
    return true;
}

void TfPrintPage::Timer1Timer()
{
    // Stopped until the end of the method, so the timer does not fire again by itself while a
    // message box below is waiting.
    Timer1->stop();
    const FormulaEnv env = SystemFormulaEnv(VarTextLeft());
    // The boxes come after the walk over the cells: each runs a loop of
    // its own, in which value replies change the cells.
    struct Failed {
        FormulaError error;
        int col, row;
    };
    QList<Failed> failed;
    // The errors are collected as plain values, not as pointers to cells, because the cells can
    // change before their message is shown. The return value tells whether a repaint is needed.
    const bool changed =
        RecalcFormulas(Page, env, [&failed](FormulaError e, int c, int r) { failed.append({e, c, r}); });
    if (changed)
        PGrid->viewport()->update();
    // The page can be closed and deleted while a box is open. The QPointer then turns null, and
    // the loop must leave without touching a member, the timer included.
    QPointer<TfPrintPage> self(this);
    for (const Failed &f : failed) {
        cv::ShowMessage(cv::MsgKind::Error, FormulaErrorText(f.error), cv::Btn::Ok, 0,
                        FormulaErrorCaption(f.col, f.row));
        if (!self)
            return;
    }
    // Started after the last box is closed, so the next recalculation comes a full interval later.
    Timer1->start();
}

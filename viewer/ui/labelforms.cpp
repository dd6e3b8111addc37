/*
 * Lets the user add, change and delete chart labels in a grid, with a second dialog for the
 * properties of one label. The grid cells hold the working state as text: the constructor fills
 * them from the main form's labels, edits and deletions touch cells alone, and btnOkClick rebuilds
 * the label list from them. btnEditClick passes a row through the public fields of TLabelPropForm,
 * calling Prepare before exec and reading the fields back after acceptance. Meanwhile EditingRow
 * tells RowExists which row to leave out of the duplicate check.
 */
#include "viewer/ui/labelforms.h"

#include "platform/msgservice.h"
#include "platform/resstrings.h"
#include "platform/ui/localizerui.h"
#include "viewer/labels.h"
#include "viewer/viewerstrings.h"
#include "viewer/ui/fmain.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {
// Column numbers of the grid. The width, header and row text arrays in the constructor follow the
// same order, so a change here has to be made there too.
enum Col { CNr, CAxis, CName, CDate, CTime, CLabel };

// A cell that was never filled has no item and reads as an empty string, so callers need no null
// check.
QString cell(const QTableWidget *g, int r, int c)
{
    const QTableWidgetItem *it = g->item(r, c);
    return it ? it->text() : QString();
}

// The check-list item that begins with the key; the key itself when none.
QString GraphItemOfKey(const TfMain *m, const QString &key, int group)
{
    // Axis 3 (both axes) falls to GraphBox1, matching Prepare, which also looks up such a label in
    // the X1 list.
    const QListWidget *box = group == 2 ? m->GraphBox2 : m->GraphBox1;
    for (int i = 0; i < box->count(); ++i)
        if (box->item(i)->text().startsWith(key))
            return box->item(i)->text();
    return key;
}
} // namespace

// The texts for 1 and 2 are fixed because btnOkClick and btnEditClick compare against them. The
// text for 3 is a loaded string, so those methods recognise it by exclusion.
QString TLabelForm::AxisText(int axis)
{
    switch (axis) {
    case 1: return QStringLiteral("X1");
    case 2: return QStringLiteral("X2");
    case 3: return cv::LoadStr(vstr::BothAxes);
    default: return {};
    }
}

TLabelForm::TLabelForm(TfMain *owner) : QDialog(owner), main_(owner)
{
    setObjectName(QStringLiteral("LabelForm"));
    setWindowTitle(QStringLiteral("Labels"));
    setMinimumHeight(223);
    auto *v = new QVBoxLayout(this);
    sgLabels = new QTableWidget(2, 6, this);
    sgLabels->setObjectName(QStringLiteral("sgLabels"));
    sgLabels->setSelectionBehavior(QAbstractItemView::SelectRows);
    sgLabels->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sgLabels->verticalHeader()->setVisible(false);
    const int widths[] = {32, 40, 185, 70, 70, 255};
    for (int c = 0; c < 6; ++c)
        sgLabels->setColumnWidth(c, widths[c]);
    sgLabels->setHorizontalHeaderLabels({cv::LoadStr(vstr::ColNr), cv::LoadStr(vstr::AxisTitle), cv::LoadStr(vstr::ColName),
                                         cv::LoadStr(vstr::ColDate), cv::LoadStr(vstr::ColTime), cv::LoadStr(vstr::ColLabel)});
    // One row stays even without labels. Its number cell is then empty, which is how btnOkClick
    // and btnEditClick recognise an empty grid.
    sgLabels->setRowCount(1);
    int row = 0;
    for (const LBL_STRUCT &l : main_->Labels.All()) {
        if (row >= sgLabels->rowCount())
            sgLabels->setRowCount(row + 1);
        // The text is cut by position: ten characters of date, one separator, five of time.
        // "05-03-2024 14:30" gives "05-03-2024" and "14:30".
        const QString date = LabelDateText(l.DateTime);
        const QString texts[] = {QString::number(row + 1), AxisText(l.Axis), GraphItemOfKey(main_, l.Name, l.Axis),
                                 date.left(10), date.mid(11, 5), l.Label};
        for (int c = 0; c < 6; ++c)
            sgLabels->setItem(row, c, new QTableWidgetItem(texts[c]));
        ++row;
    }
    // Gives the buttons a current row from the start.
    sgLabels->setCurrentCell(0, CLabel);
    v->addWidget(sgLabels);
    auto *buttons = new QHBoxLayout;
    btnEditLabel = new QPushButton(QStringLiteral("Edit Label"), this);
    btnNewLabel = new QPushButton(QStringLiteral("New Label"), this);
    btnDelLabel = new QPushButton(QStringLiteral("Erase Label"), this);
    btnOk = new QPushButton(QStringLiteral("OK"), this);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    for (QPushButton *b : {btnEditLabel, btnNewLabel, btnDelLabel, btnOk, btnCancel})
        buttons->addWidget(b);
    v->addLayout(buttons);
    connect(btnOk, &QPushButton::clicked, this, &TLabelForm::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnEditLabel, &QPushButton::clicked, this, [this] { btnEditClick(false); });
    connect(btnNewLabel, &QPushButton::clicked, this, [this] { btnEditClick(true); });
    connect(sgLabels, &QTableWidget::cellDoubleClicked, this, [this] { btnEditClick(false); });
    connect(btnDelLabel, &QPushButton::clicked, this, [this] {
        const int r = sgLabels->currentRow();
        // Without a current row there is nothing to ask about.
        if (r < 0)
            return;
        const QString q = cv::LoadStr(vstr::DeleteLabelQ) + cell(sgLabels, r, CName) + cv::LoadStr(vstr::DeleteLabelAt) +
                          cell(sgLabels, r, CDate) + u' ' + cell(sgLabels, r, CTime) + QStringLiteral("\n\n") +
                          cell(sgLabels, r, CLabel);
        if (cv::ShowMessage(cv::MsgKind::Confirmation, q, cv::Btn::Yes | cv::Btn::No) == cv::Btn::Yes)
            DeleteRow(r);
    });
    cv::LocalizeForm(this);
}

// Moves the contents of the following rows up by one and cuts off the last row. Column 0 is not
// moved, because the number belongs to the position: deleting the first of A, B, C leaves 1 B and
// 2 C.
void TLabelForm::DeleteRow(int row)
{
    const int rows = sgLabels->rowCount();
    for (int r = row; r < rows - 1; ++r)
        for (int c = 1; c < 6; ++c)
            sgLabels->setItem(r, c, new QTableWidgetItem(cell(sgLabels, r + 1, c)));
    // Clears the number as well. When the deleted row was the sole one, it stays in the grid and
    // now counts as empty.
    for (int c = 0; c < 6; ++c)
        sgLabels->setItem(rows - 1, c, new QTableWidgetItem(QString()));
    if (rows > 1)
        sgLabels->setRowCount(rows - 1);
    // Keeps the current row inside the shortened grid, so the next edit or deletion works on an
    // existing row.
    if (sgLabels->currentRow() >= sgLabels->rowCount())
        sgLabels->setCurrentCell(sgLabels->rowCount() - 1, CLabel);
}

// Empties the label list and fills it again from the grid, so row order becomes the order in which
// labels are added. Cancel goes to reject and leaves the list as it was.
void TLabelForm::btnOkClick()
{
    main_->Labels.FreeLabels();
    if (!cell(sgLabels, 0, CNr).isEmpty()) {
        for (int r = 0; r < sgLabels->rowCount(); ++r) {
            const QString ax = cell(sgLabels, r, CAxis);
            // Anything other than the two fixed texts is taken as both axes, whatever the language
            // of that text.
            const int axis = ax == u"X1" ? 1 : ax == u"X2" ? 2 : 3;
            TDateTime dt = 0;
            // A row whose date or time cannot be parsed is not added to the list.
            if (!ParseLabelDate(cell(sgLabels, r, CDate), cell(sgLabels, r, CTime), dt))
                continue;
            // The grid shows the whole list item, so the name goes through LabelGraphKey before it
            // is stored; GraphItemOfKey did the opposite when the grid was filled.
            main_->Labels.AddLabel(LabelGraphKey(cell(sgLabels, r, CName)), axis, cell(sgLabels, r, CLabel), dt);
        }
    }
    accept();
}

// Two labels clash when axis, graph, date and time all match as displayed; the label text does not
// count. Times are compared as hours and minutes, so date and time must be passed in the grid's
// own format.
bool TLabelForm::RowExists(const QString &graph, int axis, const QString &date, const QString &time) const
{
    for (int r = 0; r < sgLabels->rowCount(); ++r) {
        // The row being edited would otherwise clash with itself when just its text changes. For a
        // new label EditingRow is -1 and every row is compared.
        if (EditingRow >= 0 && r == EditingRow)
            continue;
        if (cell(sgLabels, r, CAxis) == AxisText(axis) && cell(sgLabels, r, CName) == graph &&
            cell(sgLabels, r, CDate) == date && cell(sgLabels, r, CTime) == time)
            return true;
    }
    return false;
}

// Serves both editing and adding. A new label takes graph, axis, date and time from the current
// row as a starting point, but not its text.
void TLabelForm::btnEditClick(bool isNew)
{
    const int r = std::max(0, sgLabels->currentRow());
    TLabelPropForm f(main_, this);
    f.GraphText = cell(sgLabels, r, CName);
    const QString ax = cell(sgLabels, r, CAxis);
    // An empty axis cell means there is no row to copy from, and the dialog then starts on X1.
    f.Axis = ax == u"X1" ? 1 : ax == u"X2" ? 2 : ax.isEmpty() ? 1 : 3;
    f.DateText = cell(sgLabels, r, CDate);
    f.TimeText = cell(sgLabels, r, CTime);
    f.LabelText = isNew ? QString() : cell(sgLabels, r, CLabel);
    f.IsNew = isNew;
    // Has to be set before exec, since the dialog calls RowExists while it is open. Both ways out
    // of this method set it back to -1.
    EditingRow = isNew ? -1 : r;
    f.Prepare();
    if (f.exec() != QDialog::Accepted) {
        EditingRow = -1;
        return;
    }
    int row = r;
    if (isNew) {
        // The first label goes into the empty row that is kept; later ones are appended. With
        // three rows filled, the new one gets index 3 and number 4.
        if (cell(sgLabels, 0, CNr).isEmpty()) {
            row = 0;
        } else {
            row = sgLabels->rowCount();
            sgLabels->setRowCount(row + 1);
        }
        sgLabels->setItem(row, CNr, new QTableWidgetItem(QString::number(row + 1)));
        sgLabels->setCurrentCell(row, CLabel);
    }
    sgLabels->setItem(row, CAxis, new QTableWidgetItem(AxisText(f.Axis)));
    sgLabels->setItem(row, CName, new QTableWidgetItem(f.GraphText));
    sgLabels->setItem(row, CDate, new QTableWidgetItem(f.DateText));
    sgLabels->setItem(row, CTime, new QTableWidgetItem(f.TimeText));
    sgLabels->setItem(row, CLabel, new QTableWidgetItem(f.LabelText));
    EditingRow = -1;
}

TLabelPropForm::TLabelPropForm(TfMain *owner, TLabelForm *overview) : QDialog(owner), Overview(overview), main_(owner)
{
    setObjectName(QStringLiteral("LabelPropForm"));
    setWindowTitle(QStringLiteral("Label Properties"));
    auto *v = new QVBoxLayout(this);
    GroupBox = new QGroupBox(QStringLiteral("Edit Label Properties: "), this);
    auto *g = new QGridLayout(GroupBox);
    rbX1Graphics = new QRadioButton(QStringLiteral("X1 - Graphics"), GroupBox);
    rbX2Graphics = new QRadioButton(QStringLiteral("X2 - Graphics"), GroupBox);
    cbxX1Graphics = new QComboBox(GroupBox);
    cbxX2Graphics = new QComboBox(GroupBox);
    dtDateLabel = new QDateEdit(GroupBox);
    dtDateLabel->setDisplayFormat(QStringLiteral("dd-MM-yyyy"));
    dtTimeLabel = new QTimeEdit(GroupBox);
    dtTimeLabel->setDisplayFormat(QStringLiteral("HH:mm"));
    edLabel = new QLineEdit(GroupBox);
    edLabel->setMaxLength(kMaxLabelText);
    g->addWidget(rbX1Graphics, 0, 0);
    g->addWidget(cbxX1Graphics, 1, 0);
    g->addWidget(rbX2Graphics, 2, 0);
    g->addWidget(cbxX2Graphics, 3, 0);
    g->addWidget(dtDateLabel, 4, 0);
    g->addWidget(dtTimeLabel, 4, 1);
    g->addWidget(edLabel, 5, 0, 1, 2);
    v->addWidget(GroupBox);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    v->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &TLabelPropForm::btnOKClick);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The buttons exclude each other, so a click toggles both and leaves just the chosen group's
    // list enabled.
    auto follow = [this] {
        cbxX1Graphics->setEnabled(rbX1Graphics->isChecked());
        cbxX2Graphics->setEnabled(rbX2Graphics->isChecked());
    };
    connect(rbX1Graphics, &QRadioButton::toggled, this, follow);
    connect(rbX2Graphics, &QRadioButton::toggled, this, follow);
    cv::LocalizeForm(this);
}

// Fills the widgets from the public fields, so the caller sets those first. Call it once per
// dialog: the items are appended to the lists without clearing them, and a second call would
// double them.
void TLabelPropForm::Prepare()
{
    if (IsNew)
        GroupBox->setTitle(cv::LoadStr(vstr::NewLabelProps));
    for (int i = 0; i < main_->GraphBox1->count(); ++i)
        cbxX1Graphics->addItem(main_->GraphBox1->item(i)->text());
    for (int i = 0; i < main_->GraphBox2->count(); ++i)
        cbxX2Graphics->addItem(main_->GraphBox2->item(i)->text());
    if (Axis == 2) {
        rbX2Graphics->setChecked(true);
        // A graph that is not in the list gives index -1, thus no selection, and btnOKClick then
        // refuses to accept until one is chosen.
        cbxX2Graphics->setCurrentIndex(cbxX2Graphics->findText(GraphText));
    } else {
        rbX1Graphics->setChecked(true);
        cbxX1Graphics->setCurrentIndex(cbxX1Graphics->findText(GraphText));
        if (Axis == 3) {
            // The disabled X2 button also serves as the mark for axis 3, which btnOKClick reads
            // back. A label on both axes therefore stays on both axes when edited.
            rbX2Graphics->setEnabled(false);
            rbX1Graphics->setText(cv::LoadStr(vstr::BothGraphics));
        }
    }
    cbxX1Graphics->setEnabled(rbX1Graphics->isChecked());
    cbxX2Graphics->setEnabled(rbX2Graphics->isChecked());
    TDateTime dt = 0;
    // A new label without a row to start from starts at the present minute.
    if (ParseLabelDate(DateText, TimeText, dt) && !DateText.isEmpty()) {
        const QDateTime q = cv::toQDateTime(dt);
        dtDateLabel->setDate(q.date());
        dtTimeLabel->setTime(q.time());
    } else {
        dtDateLabel->setDate(QDate::currentDate());
        dtTimeLabel->setTime(QTime(QTime::currentTime().hour(), QTime::currentTime().minute()));
    }
    edLabel->setText(LabelText);
}

// Checks the input first and writes the public fields last, so a refused input leaves the dialog
// open and the fields unchanged.
void TLabelPropForm::btnOKClick()
{
    QComboBox *list = rbX2Graphics->isChecked() ? cbxX2Graphics : cbxX1Graphics;
    if (list->currentIndex() < 0) {
        cv::ShowMessage(cv::MsgKind::Warning, cv::LoadStr(vstr::NoGraphicSelected));
        return;
    }
    if (edLabel->text().isEmpty()) {
        cv::ShowMessage(cv::MsgKind::Warning, cv::LoadStr(vstr::NoTextEntered));
        return;
    }
    // The enabled state is tested first: with axis 3 the X1 button is checked, and the label would
    // otherwise come out as axis 1.
    const int axis = !rbX2Graphics->isEnabled() ? 3 : rbX2Graphics->isChecked() ? 2 : 1;
    // Same formats as the grid cells, because RowExists compares strings and btnEditClick copies
    // these into the grid.
    const QString date = dtDateLabel->date().toString(QStringLiteral("dd-MM-yyyy"));
    const QString time = dtTimeLabel->time().toString(QStringLiteral("HH:mm"));
    if (Overview && Overview->RowExists(list->currentText(), axis, date, time)) {
        cv::ShowMessage(cv::MsgKind::Warning, cv::LoadStr(vstr::LabelExists));
        return;
    }
    GraphText = list->currentText();
    Axis = axis;
    DateText = date;
    TimeText = time;
    LabelText = edLabel->text().left(kMaxLabelText);
    accept();
}

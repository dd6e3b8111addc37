/*
 * Builds the dialogs a user page needs for editing a cell, setting the page size, inserting rows
 * or columns, choosing a background picture, entering mail addresses and picking a font. The
 * constructors create the widgets in code and give them object names. The cell dialog copies its
 * public fields into the widgets in TntFormShow and copies the chosen tab back in BtnOkClick; the
 * simpler ones leave their values in the widgets to be read after closing. Two variables shared by
 * the whole process steer them: a hook that ExecPageDialog calls in place of exec(), and the
 * handler that ShowPageHelp passes help numbers to.
 */
#include "main/userpages/ui/printdialogs.h"

#include "main/userpages/formulas.h"
#include "platform/msgservice.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QPainter>
#include <QPixmap>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {
// Empty until SetPageDialogHook is called; while it is empty, ExecPageDialog runs dialogs the
// normal way.
PageDialogHook g_hook;
std::function<void(int)> g_help;

// A spin box that takes any number typed and keeps the value within its
// range: "150" in a field of 5 to 128 is 128, never the "15" that refusing
// the last key would leave.
class TClampSpin : public QSpinBox {
public:
    using QSpinBox::QSpinBox;

    // Checks only the form of the text, not its range, because the range is applied later in
    // valueFromText. Rejecting 150 here would bring back the refused last key.
    QValidator::State validate(QString &input, int &) const override
    {
        const QString t = input.trimmed();
        // An empty field, or a lone minus where negatives are allowed, is a state on the way to a
        // number. It must stay Intermediate or the user could not clear the field before typing.
        if (t.isEmpty() || (minimum() < 0 && t == QStringLiteral("-")))
            return QValidator::Intermediate;
        qsizetype i = minimum() < 0 && t.startsWith(QLatin1Char('-')) ? 1 : 0;
        for (; i < t.size(); ++i)
            if (!t.at(i).isDigit())
                return QValidator::Invalid;
        // Eleven characters hold any 32-bit number with its sign and stay far below the limit of a
        // qlonglong. The conversion in valueFromText therefore cannot overflow, which would give 0
        // instead of the nearest limit.
        return t.size() > 11 ? QValidator::Invalid : QValidator::Acceptable;
    }
    // Clamps while the number is still 64 bits wide and narrows afterwards. In a field of 5 to
    // 128, "3" gives 5 and "99999999999" gives 128; narrowing first would wrap the large one to an
    // unrelated value.
    int valueFromText(const QString &text) const override
    {
        const qlonglong v = text.trimmed().toLongLong();
        return int(std::clamp<qlonglong>(v, minimum(), maximum()));
    }
    // Qt calls this when editing ends on text that is not Acceptable, such as an empty field; the
    // last valid value is put back.
    void fixup(QString &input) const override { input = QString::number(value()); }
};

QSpinBox *spin(QWidget *parent, const char *name, int lo, int hi, int value, const QString &hint = {})
{
    auto *s = new TClampSpin(parent);
    s->setObjectName(QLatin1StringView(name));
    // The range has to come before the value, since setValue clamps to whatever range is in force
    // at that moment.
    s->setRange(lo, hi);
    s->setValue(value);
    if (!hint.isEmpty())
        s->setToolTip(hint);
    return s;
}

QPushButton *button(QWidget *parent, const char *name, const QString &caption)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1StringView(name));
    return b;
}
} // namespace

// Replaces the previous hook; passing an empty one brings back the plain exec().
void SetPageDialogHook(PageDialogHook hook)
{
    g_hook = std::move(hook);
}

int ExecPageDialog(QDialog *dialog)
{
    // With a hook set, exec() is not called here and the hook's return value stands as the dialog
    // result, so it should use the QDialog codes that callers compare with.
    return g_hook ? g_hook(dialog) : dialog->exec();
}

void SetPageHelpHandler(std::function<void(int)> handler)
{
    g_help = std::move(handler);
}

void ShowPageHelp(int context)
{
    // Calling an empty std::function throws, so without a handler the help buttons do nothing.
    if (g_help)
        g_help(context);
}

// Returns an empty string when the user cancels, so callers must test for that before saving.
QString AskUserPageSaveName(QWidget *parent, const QString &title, const QString &file, const QString &folder)
{
    QFileDialog dlg(parent, title, folder, QStringLiteral("UserPage Files (*.upf)"));
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setDefaultSuffix(QStringLiteral("upf"));
    // Only the name part is preselected. A full path would make the dialog move to that file's
    // directory instead of staying in the given folder.
    dlg.selectFile(QFileInfo(file).fileName());
    return dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty() ? dlg.selectedFiles().first() : QString();
}

// Returns a null image when the file is missing, unreadable or too large; callers test isNull().
QImage ReadPagePicture(const QString &file)
{
    QImageReader reader(file);
    // A picture that would take more memory than this once decoded is refused, whatever its size
    // on disk. In Qt 6 the limit is a static setting, so it applies to every QImageReader in the
    // process, not just this one.
    reader.setAllocationLimit(256); // megabytes
    return reader.read();
}

// ---- TfPrintEdit ----

TfPrintEdit::TfPrintEdit(QWidget *owner) : QDialog(owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("fPrintEdit"));
    setWindowTitle(QStringLiteral("Cell"));
    auto *lay = new QHBoxLayout(this);
    lay->setContentsMargins(4, 4, 4, 4);
    // The order in which the tabs are added is part of the logic: index 0 is text, 1 is value and
    // 2 is formula. Mode, the switch in BtnOkClick and the help numbers all use these indexes, so
    // a new tab may not be put in between.
    Notebook = new QTabWidget(this);
    Notebook->setObjectName(QStringLiteral("Notebook"));
    lay->addWidget(Notebook, 1);

    auto *text = new QWidget;
    text->setObjectName(QStringLiteral("Text"));
    auto *tl = new QHBoxLayout(text);
    SbRight = new QToolButton(text);
    SbRight->setObjectName(QStringLiteral("SbRight"));
    SbRight->setToolTip(QStringLiteral("Align Right"));
    SbRight->setIcon(style()->standardIcon(QStyle::SP_ArrowRight));
    SbRight->setCheckable(true);
    EBTekst = new QLineEdit(text);
    EBTekst->setObjectName(QStringLiteral("EBTekst"));
    EBTekst->setMaxLength(255);
    tl->addWidget(SbRight);
    tl->addWidget(EBTekst, 1);
    Notebook->addTab(text, QStringLiteral("&Text"));

    auto *value = new QWidget;
    value->setObjectName(QStringLiteral("Value"));
    auto *vl = new QHBoxLayout(value);
    // The four numbers form LineKey in the order they are shown here. Their upper limit of 99 is
    // what lets BtnOkClick store them as uint8_t without loss.
    WAfd1 = spin(value, "WAfd1", 0, 99, 0, QStringLiteral("Department Number"));
    WAfd2 = spin(value, "WAfd2", 0, 99, 0, QStringLiteral("Sub-department Number"));
    // Disabled by default; TntFormShow enables it for the controllers that use this part of the
    // key.
    WAfd2->setEnabled(false);
    WPag = spin(value, "WPag", 0, 99, 1, QStringLiteral("Page Number"));
    WNum = spin(value, "WNum", 1, 99, 1, QStringLiteral("Line Number"));
    vl->addWidget(WAfd1);
    vl->addWidget(new QLabel(QStringLiteral(":"), value));
    vl->addWidget(WAfd2);
    vl->addWidget(new QLabel(QStringLiteral("-"), value));
    vl->addWidget(WPag);
    vl->addWidget(new QLabel(QStringLiteral(":"), value));
    vl->addWidget(WNum);
    Notebook->addTab(value, QStringLiteral("&Value"));

    auto *formula = new QWidget;
    formula->setObjectName(QStringLiteral("Formula"));
    auto *fl = new QHBoxLayout(formula);
    ebFormula = new QLineEdit(formula);
    ebFormula->setObjectName(QStringLiteral("ebFormula"));
    fl->addWidget(ebFormula);
    Notebook->addTab(formula, QStringLiteral("&Formula"));

    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("ButtonPanel"));
    auto *bl = new QVBoxLayout(panel);
    bl->setContentsMargins(0, 0, 0, 0);
    auto tool = [&](const char *name, const QString &hint, QStyle::StandardPixmap icon) {
        auto *b = new QToolButton(panel);
        b->setObjectName(QLatin1StringView(name));
        b->setToolTip(hint);
        b->setAutoRaise(true);
        b->setIcon(style()->standardIcon(icon));
        bl->addWidget(b);
        return b;
    };
    BtnOk = tool("BtnOk", QStringLiteral("Accept"), QStyle::SP_DialogOkButton);
    BtnCancel = tool("BtnCancel", QStringLiteral("Cancel"), QStyle::SP_DialogCancelButton);
    SbHelp = tool("SbHelp", QStringLiteral("Help"), QStyle::SP_CustomBase);
    // SP_CustomBase is only a starting number for custom pixmaps, not a picture, so the icon is
    // cleared and the button shows its text instead.
    SbHelp->setIcon(QIcon());
    SbHelp->setText(QStringLiteral("?"));
    lay->addWidget(panel);

    // Lets eventFilter see the keys of these fields before the fields handle them. The casts give
    // the braced list a single element type.
    for (QWidget *w : {static_cast<QWidget *>(EBTekst), static_cast<QWidget *>(WAfd1), static_cast<QWidget *>(WPag),
                       static_cast<QWidget *>(WNum), static_cast<QWidget *>(ebFormula)})
        w->installEventFilter(this);
    connect(BtnOk, &QToolButton::clicked, this, [this] { BtnOkClick(); });
    connect(BtnCancel, &QToolButton::clicked, this, [this] { reject(); });
    // The help number is read at the moment of the click, so it follows the tab that is open then.
    connect(SbHelp, &QToolButton::clicked, this, [this] { ShowPageHelp(property("helpContext").toInt()); });
    connect(Notebook, &QTabWidget::currentChanged, this, [this] { NotebookChange(); });
}

// Fills the widgets from the public fields, so the caller must have set Mode, the contents and the
// controller data before this runs.
void TfPrintEdit::TntFormShow()
{
    // The second part of the key is in use for three controller models, or for others when the bit
    // of value 2 is set in ImplementationNumber: 6 has it, 5 does not.
    const bool subDepartments = ControllerModel == 10 || ControllerModel == 100 || ControllerModel == 101 ||
                                (ImplementationNumber & 2) != 0;
    // Tested first, so for model 0 the bit in ImplementationNumber plays no part: both fields are
    // enabled and keep the hints from the constructor.
    if (ControllerModel == 0) {
        WAfd2->setEnabled(true);
    } else if (subDepartments) {
        WAfd2->setEnabled(true);
        // Must come before the next line: the second field takes over the department hint while
        // the first still has it, and only then is the first renamed.
        WAfd2->setToolTip(WAfd1->toolTip());
        WAfd1->setToolTip(QStringLiteral("Network Number"));
        // Of these controllers only 101 lets the user enter the first number; for the rest it is
        // shown but cannot be edited.
        WAfd1->setEnabled(ControllerModel == 101);
    }
    // Any mode above 2 opens as a formula, in line with the default branch in BtnOkClick.
    const int mode = std::min<int>(Mode, 2);
    // Only the tab that matches the mode gets the stored content. The others start empty, so
    // switching tabs does not show leftovers from another kind of cell.
    EBTekst->setText(mode == 0 ? CellText : QString());
    SbRight->setChecked(mode == 0 && RightAligned);
    ebFormula->setText(mode == 2 ? FormulaText : QString());
    const std::array<uint8_t, 4> key = mode == 1 ? LineKey : std::array<uint8_t, 4>{0, 0, 0, 0};
    WAfd1->setValue(key[0]);
    WAfd2->setValue(key[1]);
    WPag->setValue(key[2]);
    WNum->setValue(key[3]); // clamps: 0 shows 1
    Notebook->setCurrentIndex(mode);
    // Called directly because setCurrentIndex sends no signal when the index stays the same.
    // Opening on tab 0 would otherwise leave the help number unset.
    NotebookChange();
    // A disabled widget cannot take the focus, so in value mode it goes to the second field when
    // the first is locked.
    QWidget *focus = mode == 0 ? static_cast<QWidget *>(EBTekst)
                     : mode == 2 ? static_cast<QWidget *>(ebFormula)
                     : WAfd1->isEnabled() ? static_cast<QWidget *>(WAfd1)
                                          : static_cast<QWidget *>(WAfd2);
    focus->setFocus();
}

void TfPrintEdit::NotebookChange()
{
    // Gives 380 for text, 381 for value and 382 for formula.
    setProperty("helpContext", 380 + Notebook->currentIndex());
}

// Writes back only the field of the open tab and leaves the other contents as they were. Mode and
// FormulaText are already changed when a formula is refused and the dialog stays open, so callers
// should use the fields only after the dialog was accepted.
void TfPrintEdit::BtnOkClick()
{
    Mode = uint8_t(Notebook->currentIndex());
    switch (Mode) {
    case 0:
        CellText = EBTekst->text();
        RightAligned = SbRight->isChecked();
        break;
    case 1:
        LineKey = {uint8_t(WAfd1->value()), uint8_t(WAfd2->value()), uint8_t(WPag->value()), uint8_t(WNum->value())};
        break;
    default: {
        FormulaText = ebFormula->text();
        const FormulaCheck check = CheckFormulaText(FormulaText);
        TFormulaRec f;
        // The text is parsed only if the first check passed, because the parser needs the operator
        // that check found. Otherwise the error is Syntax and f stays unused.
        const FormulaParseError e = check.valid ? ParseFormulaText(FormulaText, check.op, f) : FormulaParseError::Syntax;
        if (e != FormulaParseError::None) {
            // A formula of too many cells or too large a number gets its own
            // reason after the usual hint.
            QString text = QStringLiteral("Please enter a correct formula.\nExample: C1R2+C2R3+C5R12+C9R125");
            // A plain syntax error is covered by the hint and its example, so nothing is added for
            // it.
            if (e != FormulaParseError::Syntax)
                text += QStringLiteral("\n\n") + ParseFormulaMessage(e);
            cv::ShowMessage(cv::MsgKind::Error, text, cv::Btn::Ok, 0, QStringLiteral("Error"));
            return;
        }
        // The page's own check (its cells); it has said why when it refuses.
        if (AcceptFormula && !AcceptFormula(f))
            return;
        break;
    }
    }
    // Reached only when the content was taken over; a refused formula has returned above with the
    // dialog still open.
    accept();
}

// Makes Return and Enter accept, and Escape cancel, from the watched fields. Returning true ends
// the event there, so neither the field nor QDialog handles the same key a second time.
bool TfPrintEdit::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            BtnOkClick();
            return true;
        }
        if (key == Qt::Key_Escape) {
            reject();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// ---- TfPrintFormOp ----

TfPrintFormOp::TfPrintFormOp(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("fPrintFormOp"));
    setWindowTitle(QStringLiteral("UserPage Settings"));
    setProperty("helpContext", 202);
    auto *lay = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    // RowNo and ColNo run from 2 to 32 and start at 4. The dialog applies nothing itself; the
    // values stay in the widgets after OK.
    RowNo = spin(this, "RowNo", 2, 32, 4);
    ColNo = spin(this, "ColNo", 2, 32, 4);
    UseHeader = new QCheckBox(this);
    UseHeader->setObjectName(QStringLiteral("UseHeader"));
    UseHeader->setChecked(true);
    DefCol = spin(this, "DefCol", 5, 128, 64);
    form->addRow(QStringLiteral("Number of Rows:"), RowNo);
    form->addRow(QStringLiteral("Number of Columns:"), ColNo);
    form->addRow(QStringLiteral("Use Header:"), UseHeader);
    form->addRow(QStringLiteral("Default Column Width:"), DefCol);
    lay->addLayout(form);
    auto *bl = new QHBoxLayout;
    TntBitBtn1 = button(this, "TntBitBtn1", QStringLiteral("&OK"));
    TntBitBtn1->setDefault(true);
    TntBitBtn2 = button(this, "TntBitBtn2", QStringLiteral("&Cancel"));
    TntBitBtn3 = button(this, "TntBitBtn3", QStringLiteral("&Help"));
    bl->addStretch();
    bl->addWidget(TntBitBtn1);
    bl->addWidget(TntBitBtn2);
    bl->addWidget(TntBitBtn3);
    lay->addLayout(bl);
    connect(TntBitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    connect(TntBitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    connect(TntBitBtn3, &QPushButton::clicked, this, [] { ShowPageHelp(202); });
}

// ---- TfPrintIns ----

TfPrintIns::TfPrintIns(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("fPrintIns"));
    auto *lay = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Sp1 = spin(this, "Sp1", 1, 32, 1);
    top->addWidget(Label1);
    top->addWidget(Sp1);
    lay->addLayout(top);
    RB1 = new QRadioButton(this);
    RB1->setObjectName(QStringLiteral("RB1"));
    RB2 = new QRadioButton(this);
    RB2->setObjectName(QStringLiteral("RB2"));
    // Inserting below or to the right is the default. The two buttons share a parent, so Qt keeps
    // just one of them checked.
    RB2->setChecked(true);
    lay->addWidget(RB1);
    lay->addWidget(RB2);
    auto *bl = new QHBoxLayout;
    TntBitBtn1 = button(this, "TntBitBtn1", QStringLiteral("&OK"));
    TntBitBtn1->setDefault(true);
    TntBitBtn2 = button(this, "TntBitBtn2", QStringLiteral("&Cancel"));
    bl->addStretch();
    bl->addWidget(TntBitBtn1);
    bl->addWidget(TntBitBtn2);
    lay->addLayout(bl);
    connect(TntBitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    connect(TntBitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    // Starts with the wording for rows, so the labels are never blank; for columns the caller
    // switches with SetTexts(true).
    SetTexts(false);
}

// Changes the wording only; the number and the chosen side stay as they are.
void TfPrintIns::SetTexts(bool columns)
{
    setWindowTitle(columns ? QStringLiteral("Insert Columns") : QStringLiteral("Insert Rows"));
    RB1->setText(columns ? QStringLiteral("Insert Columns Left") : QStringLiteral("Insert Rows Above"));
    RB2->setText(columns ? QStringLiteral("Insert Columns Right") : QStringLiteral("Insert Rows Below"));
    Label1->setText(columns ? QStringLiteral("Number of Columns") : QStringLiteral("Number of Rows"));
}

// ---- TfSetBack ----

TfSetBack::TfSetBack(QWidget *owner, const QString &userFolder) : QDialog(owner), userFolder_(userFolder)
{
    setObjectName(QStringLiteral("fSetBack"));
    setWindowTitle(QStringLiteral("UserPage - Background picture"));
    auto *lay = new QVBoxLayout(this);
    Panel1 = new QLabel(QStringLiteral("No picture"), this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setAlignment(Qt::AlignCenter);
    Panel1->setMinimumSize(320, 240);
    // Without this the label would not paint its own background, and the white set in the palette
    // below would not show.
    Panel1->setAutoFillBackground(true);
    QPalette pal = Panel1->palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::WindowText, Qt::black);
    Panel1->setPalette(pal);
    Panel1->setFrameShape(QFrame::Panel);
    Panel1->setFrameShadow(QFrame::Sunken);
    lay->addWidget(Panel1, 1);
    auto *bl = new QHBoxLayout;
    btnLoad = button(this, "btnLoad", QStringLiteral("&Load"));
    btnClear = button(this, "btnClear", QStringLiteral("Clea&r"));
    btnOk = button(this, "btnOk", QStringLiteral("&OK"));
    btnOk->setDefault(true);
    btnCancel = button(this, "btnCancel", QStringLiteral("&Cancel"));
    bl->addWidget(btnLoad);
    bl->addWidget(btnClear);
    bl->addStretch();
    bl->addWidget(btnOk);
    bl->addWidget(btnCancel);
    lay->addLayout(bl);
    connect(btnLoad, &QPushButton::clicked, this, [this] { btnLoadClick(); });
    connect(btnClear, &QPushButton::clicked, this, [this] { btnClearClick(); });
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Kept as a replaceable function, so a picture can be supplied without opening a file dialog.
    // The folder is joined without a separator, so userFolder_ must end in one: "data/" gives
    // "data/UserPage".
    AskPicture = [this] {
        return QFileDialog::getOpenFileName(this, QStringLiteral("Load background picture"),
                                            userFolder_ + QStringLiteral("UserPage"),
                                            QStringLiteral("Images  (*.bmp *.jpg *.jpeg)"));
    };
}

// Shows the picture scaled down or up to the panel, or the "No picture" text if it cannot be read.
// It leaves fileName_ and loadFailed_ alone; the callers set those from the result.
bool TfSetBack::loadPreview(const QString &file)
{
    const QImage img = ReadPagePicture(file);
    if (img.isNull()) {
        Panel1->setPixmap(QPixmap());
        Panel1->setText(QStringLiteral("No picture"));
        return false;
    }
    // Leaves a few pixels for the frame and caps the size at 4096. A panel of 320 by 240 gives a
    // box of 316 by 236, in which a picture of 640 by 480 becomes 314 by 236. The minimum of 1 by
    // 1 below keeps the target valid for a tiny panel.
    const QSize box = Panel1->size().boundedTo(QSize(4096, 4096)) - QSize(4, 4);
    Panel1->setPixmap(QPixmap::fromImage(img.scaled(box.expandedTo(QSize(1, 1)), Qt::KeepAspectRatio,
                                                    Qt::SmoothTransformation)));
    return true;
}

// Only notes a failure here; the message waits for FormActivate, when the window is already on
// screen. An empty name also sets the flag, but FormActivate stays silent for it, so a page
// without a picture opens with no error.
void TfSetBack::FormShow()
{
    if (QFileInfo(fileName_).isFile()) {
        loadFailed_ = !loadPreview(fileName_);
    } else {
        Panel1->setPixmap(QPixmap());
        Panel1->setText(QStringLiteral("No picture"));
        loadFailed_ = true;
    }
}

void TfSetBack::FormActivate()
{
    if (loadFailed_ && !fileName_.isEmpty()) {
        QApplication::beep();
        cv::ShowMessage(cv::MsgKind::Error, QStringLiteral("Cannot load background picture %1.").arg(fileName_),
                        cv::Btn::Ok, 0, QStringLiteral("Error"));
        loadFailed_ = false; // reported once, not at every activation after the message
    }
}

void TfSetBack::btnLoadClick()
{
    const QString file = AskPicture ? AskPicture() : QString();
    // A cancelled choice or a path that is not a file changes nothing, so the current picture
    // stays.
    if (file.isEmpty() || !QFileInfo(file).isFile())
        return;
    if (loadPreview(file)) {
        // The name is taken over only once the picture has really been read.
        fileName_ = file;
        loadFailed_ = false;
    } else {
        loadFailed_ = true;
        FormActivate();
    }
}

// Forgets the name and empties the preview; the file on disk is not touched. Resetting the flag
// drops any failure not yet reported.
void TfSetBack::btnClearClick()
{
    fileName_.clear();
    Panel1->setPixmap(QPixmap());
    Panel1->setText(QStringLiteral("No picture"));
    loadFailed_ = false;
}

void TfSetBack::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // Runs at every show, so reopening the dialog reads the file again and picks up changes to it.
    FormShow();
}

bool TfSetBack::event(QEvent *e)
{
    // The base class handles the event first, and its result is kept because FormActivate may open
    // a message before this returns.
    const bool r = QDialog::event(e);
    if (e->type() == QEvent::WindowActivate)
        FormActivate();
    return r;
}

// ---- TfPrintMailAddress ----

TfPrintMailAddress::TfPrintMailAddress(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("fPrintMailAddress"));
    setWindowTitle(QStringLiteral("E-mail addresses"));
    setProperty("helpContext", 540);
    auto *lay = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    auto edit = [&](const char *name) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QLatin1StringView(name));
        e->setMaxLength(255);
        e->setMinimumWidth(360);
        return e;
    };
    ebMailAdr = edit("ebMailAdr");
    ebMailCc = edit("ebMailCc");
    ebMailBcc = edit("ebMailBcc");
    form->addRow(QStringLiteral("To:"), ebMailAdr);
    form->addRow(QStringLiteral("CC:"), ebMailCc);
    form->addRow(QStringLiteral("BCC:"), ebMailBcc);
    lay->addLayout(form);
    auto *bl = new QHBoxLayout;
    btnSetAdr = button(this, "btnSetAdr", QStringLiteral("Set"));
    btnSetAdr->setDefault(true);
    bl->addStretch();
    bl->addWidget(btnSetAdr);
    lay->addLayout(bl);
    connect(btnSetAdr, &QPushButton::clicked, this, [this] {
        // Only the Set button raises this flag, so it tells a confirmed entry from a window that
        // was just closed.
        set_ = true;
        accept();
    });
}

void TfPrintMailAddress::SetAddress(int index, const QString &text)
{
    // 0 is To, 1 is CC and 2 is BCC; any other index is ignored. GetAddress uses the same
    // numbering, so the two must change together.
    QLineEdit *e = index == 0 ? ebMailAdr : index == 1 ? ebMailCc : index == 2 ? ebMailBcc : nullptr;
    if (e)
        e->setText(text);
}

QString TfPrintMailAddress::GetAddress(int index) const
{
    const QLineEdit *e = index == 0 ? ebMailAdr : index == 1 ? ebMailCc : index == 2 ? ebMailBcc : nullptr;
    // An unknown index gives an empty string, the same as an empty field.
    return e ? e->text() : QString();
}

// ---- TPageFontDialog ----

namespace {
// The values carry no alpha. QColor built from a QRgb ignores it and is opaque, so 0x000000
// becomes solid black and not a transparent colour.
struct NamedColor {
    const char *name;
    QRgb rgb;
};
// The colours of the platform's classic font dialog, in its order.
constexpr NamedColor PageColors[] = {
    {"Black", 0x000000},  {"Maroon", 0x800000}, {"Green", 0x008000}, {"Olive", 0x808000},
    {"Navy", 0x000080},   {"Purple", 0x800080}, {"Teal", 0x008080},  {"Gray", 0x808080},
    {"Silver", 0xC0C0C0}, {"Red", 0xFF0000},    {"Lime", 0x00FF00},  {"Yellow", 0xFFFF00},
    {"Blue", 0x0000FF},   {"Fuchsia", 0xFF00FF}, {"Aqua", 0x00FFFF},  {"White", 0xFFFFFF},
};

QIcon swatch(const QColor &c)
{
    QPixmap pm(16, 12);
    pm.fill(c);
    QPainter p(&pm);
    p.setPen(Qt::gray);
    // The grey outline keeps the white swatch visible on a white list. An outline reaches one
    // pixel past the given width and height, hence the minus 1: it ends at column 15 and row 11 of
    // the 16 by 12 picture.
    p.drawRect(0, 0, pm.width() - 1, pm.height() - 1);
    return QIcon(pm);
}
} // namespace

TPageFontDialog::TPageFontDialog(QWidget *owner, const QFont &font, const QColor &color) : QDialog(owner)
{
    setObjectName(QStringLiteral("FontDialog"));
    setWindowTitle(QStringLiteral("Font"));
    auto *lay = new QVBoxLayout(this);
    FontDialog1 = new QFontDialog(this);
    FontDialog1->setObjectName(QStringLiteral("FontDialog1"));
    // The embedded dialog must be Qt's own, as a native one cannot be placed in a layout, and it
    // gives up its buttons because this window has its own OK and Cancel.
    FontDialog1->setOptions(QFontDialog::NoButtons | QFontDialog::DontUseNativeDialog);
    // A QDialog is a separate window even when it has a parent; this flag turns it into an
    // ordinary child that the layout can hold.
    FontDialog1->setWindowFlags(Qt::Widget);
    FontDialog1->setSizeGripEnabled(false);
    FontDialog1->setCurrentFont(font);
    lay->addWidget(FontDialog1);
    auto *row = new QHBoxLayout;
    auto *label = new QLabel(QStringLiteral("&Color:"), this);
    ColorBox = new QComboBox(this);
    ColorBox->setObjectName(QStringLiteral("ColorBox"));
    label->setBuddy(ColorBox);
    for (const NamedColor &c : PageColors)
        ColorBox->addItem(swatch(QColor(c.rgb)), QString::fromLatin1(c.name), QColor(c.rgb));
    // Going through rgb() gives the colour the same form as the list data, plain opaque RGB. A red
    // stored as HSV would otherwise compare as different; this way it finds entry 9.
    int at = ColorBox->findData(QColor(color.rgb()));
    if (at < 0) {
        // A colour the list lacks (from an older page) is kept as it is.
        ColorBox->addItem(swatch(color), QStringLiteral("Custom"), QColor(color.rgb()));
        // The added entry is the last one: after the 16 named colours it gets index 16.
        at = ColorBox->count() - 1;
    }
    ColorBox->setCurrentIndex(at);
    row->addWidget(label);
    row->addWidget(ColorBox);
    row->addStretch();
    lay->addLayout(row);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    BtnOk = buttons->button(QDialogButtonBox::Ok);
    BtnCancel = buttons->button(QDialogButtonBox::Cancel);
    lay->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Limits the size to 6 to 72 points: 4 gives 6 and 100 gives 72. A font set in pixels reports -1
// and so also becomes 6.
QFont TPageFontDialog::SelectedFont() const
{
    QFont f = FontDialog1->currentFont();
    f.setPointSize(std::clamp(f.pointSize(), 6, 72));
    return f;
}

QColor TPageFontDialog::SelectedColor() const
{
    // Reads the stored colour and not the entry's name, so a Custom entry returns the colour the
    // dialog was opened with.
    return ColorBox->currentData().value<QColor>();
}

// The name must match an entry exactly, including case: "Red" is found, "red" is not. An unknown
// name returns false and leaves the choice as it was.
bool TPageFontDialog::SelectColor(const QString &name)
{
    const int at = ColorBox->findText(name);
    if (at >= 0)
        ColorBox->setCurrentIndex(at);
    return at >= 0;
}

/*
 * Runs a window that shows one page of a department as a list of captions, values and units, with
 * the department tree on the left and a notes editor that can take the list's place. Reads and
 * writes go to the host's queues under this window's handle; the replies come back through
 * WndProc, which hands them to Page. Page.Rows holds the rows with bits for what changed, and
 * SyncRows carries those changes into the Lv2 widget, with HoldListPaint limiting how often they
 * are drawn. The tree object does the navigation and the editor object the in-place editing, while
 * this code owns their widgets, the menu, the fonts and the timers. Closing stops the timers and
 * withdraws the queued reads, and works once however it is reached.
 */
#include "main/terminal/terminal.h"
#include "main/terminal/terminaleditor.h"
#include "main/terminal/terminaltree.h"

#include "main/controls/fspinedit.h"
#include "main/devicedesc/afd.h"
#include "main/devicedesc/lookups.h"
#include "main/graphs/graphlist.h"
#include "main/link/convert.h"
#include "main/link/rwstack.h"
#include "main/settings/settings.h"
#include "main/settings/sidefiles.h"
#include "main/settings/tree.h"
#include "main/terminal/termdata.h"
#include "platform/ansi.h"
#include "platform/localefmt.h"
#include "platform/msgservice.h"
#include "platform/resstrings.h"
#include "platform/usermessages.h"
#include "platform/wholefile.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPaintEngine>
#include <QPainter>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStringDecoder>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The window as designed: the tree panel and the Name, Value and Unit
// columns side by side.
const QSize kDesignSize(738, 487);

// Texts by the number LoadStr is called with. 49822 takes the line number that StartUnlistedTimer
// keeps for Timer3Timer, and 49886 is the Yes/No question of Timer1Timer. The order and the kind
// of the % fields must stay as the callers pass their arguments.
const cv::StringTableRegistrar kStrings{
    {49822, u"The current page has unlisted data (line %d).\nPlease update your Adf files."},
    {49886, u"Page is no longer active.\nDo you wish to Reload?"},
    {49887, u"DEP: %.2d.%.2d <%s>   PAGE: %.2d <%s>"},
    {49940, u"Warning"},
    {49991, u"Error"},
};

// The list is built at the first call, so it does not depend on the order in which static objects
// of other sources start. The constructor appends and the destructor removes, which keeps the
// windows in order of creation.
QList<TfTerminal *> &Registry()
{
    static QList<TfTerminal *> list;
    return list;
}

// Stands in while g_host is null, so callers of GetTerminalHost need no null test: the default
// functions answer with null, empty or false values, or do nothing.
TerminalHost &DefaultHost()
{
    static TerminalHost host;
    return host;
}
// Not owned: nothing here deletes it. Whoever installs a host has to keep it alive, or install
// null before it goes, because menu entries and queue calls reach for it at any later moment.
TerminalHost *g_host = nullptr;


// Lv2 draws its cells in the colours the rows say: green for saved values,
// red for values that cannot be written, green winning.
class RowColourDelegate : public QStyledItemDelegate {
public:
    // The window is passed as the Qt parent, so the delegate is freed with it. setItemDelegate
    // does not take ownership.
    RowColourDelegate(TfTerminal *t) : QStyledItemDelegate(t), t_(t) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The view draws every cell of a row that needs drawing; a cell
        // outside the region being painted would be clipped away whole, so
        // its text is not laid out at all (a changed value redraws its cell,
        // not the caption beside it).
        if (const QPaintEngine *e = painter->paintEngine()) {
            // The clip is in device coordinates, so the cell's rectangle is mapped with the device
            // transform before the two are compared. An empty clip means that none is set, and
            // then the cell is drawn.
            const QRegion clip = e->systemClip();
            if (!clip.isEmpty() && !clip.intersects(painter->deviceTransform().mapRect(option.rect)))
                return;
        }
        QStyledItemDelegate::paint(painter, option, index);
    }

protected:
    // Called by the base paint for the cell about to be drawn. The colour is looked up in
    // Page.Rows at that moment and not stored in the item, so a change of a row's record shows
    // only after its cells are drawn again; SyncRows sees to that through CellRecord.
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        const TPageRows &rows = t_->Page.Rows;
        const int r = index.row();
        // The widget and Page.Rows.Lv2 have the same number of rows only after SyncRows. A row
        // without a record keeps the style's own colours instead of reading past the end of the
        // vector.
        if (r < 0 || r >= int(rows.Lv2.size()) || index.parent().isValid())
            return;
        const TViewRowInfo &info = rows.Lv2[size_t(r)].Info;
        QColor colour = Qt::black;
        switch (RowCellColour(rows.ShowingSavedData, info.Saved, info.ReadOnly, index.column())) {
        case CellColour::Green:
            colour = QColor(0, 128, 0);
            break;
        case CellColour::Red:
            colour = Qt::red;
            break;
        case CellColour::Black:
            break;
        }
        // Both roles get the colour, because a selected row draws its text with HighlightedText;
        // with Text alone a green or red value would lose its colour on selection.
        option->palette.setColor(QPalette::Text, colour);
        option->palette.setColor(QPalette::HighlightedText, colour);
    }

private:
    TfTerminal *t_;
};

QTreeWidget *MakeList(QWidget *parent)
{
    auto *lv = new QTreeWidget(parent);
    lv->setColumnCount(3);
    lv->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Value"), QStringLiteral("Unit")});
    lv->setColumnWidth(0, 250);
    lv->setColumnWidth(1, 100);
    lv->setColumnWidth(2, 100);
    lv->headerItem()->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    lv->setRootIsDecorated(false);
    // Qt then measures one row and uses its height for the rest, which spares a layout of each row
    // when texts change.
    lv->setUniformRowHeights(true);
    lv->setSelectionBehavior(QAbstractItemView::SelectRows);
    lv->setSelectionMode(QAbstractItemView::SingleSelection);
    lv->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lv->header()->setSectionsClickable(false);
    // Keeps the Unit column at the width it was given. With a stretched last section, the width
    // that MaakStandaardClick stores would depend on the window's size and not on the user's
    // choice.
    lv->header()->setStretchLastSection(false);
    lv->setIconSize(QSize(16, 16));
    return lv;
}

// Reads a notes file into the editor's form of line ends. ok turns false when the file cannot be
// opened or its bytes cannot be decoded, and the text is then empty; an empty file gives an empty
// text with ok left to the decoder. SaveNotes ends each line with CR LF, so "a\r\nb\r\n" becomes
// "a\nb\n" and then "a\nb", and repeated saving and loading adds no blank lines.
QString ReadNotesFile(const QString &path, bool &ok)
{
    QFile f(path);
    ok = f.open(QIODevice::ReadOnly);
    if (!ok)
        return {};
    QString text = cv::DecodePlainText(f.readAll(), &ok);
    if (!ok)
        return {};
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (text.endsWith(u'\n'))
        text.chop(1); // the last line's end starts no new line
    return text;
}

} // namespace

TerminalHost &GetTerminalHost()
{
    return g_host ? *g_host : DefaultHost();
}

void SetTerminalHost(TerminalHost *host)
{
    g_host = host;
}

// Counts windows constructed and not yet destroyed. A window that has been closed still counts
// until Qt deletes it.
int TfTerminal::OpenTerminalCount = 0;

// Returns a copy, so a caller may loop over it while windows are made or destroyed and the
// registry changes. The pointers in it are not kept alive by the copy.
QList<TfTerminal *> TfTerminal::Terminals()
{
    return Registry();
}

// Draws the picture for an index of LineIconIndex; anything outside 0 to 7 gives an empty icon.
// Index 6 gives a blue line with a filled bar, 3 a grey line with an outlined bar, 5 a grey line
// under the red cross, and 4 returns early with the bare frame.
QIcon TerminalLineIcon(int index)
{
    if (index < 0 || index > 7)
        return {};
    // A small chart: the line's colour tells registering (blue) or not
    // (grey); a buffer adds a box below, a local buffer fills it, a fetch
    // that closes the buffer is a red cross; no graph is an empty frame.
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QColor(96, 96, 96));
    p.drawRect(1, 1, 13, 13);
    if (index == cv::NoGraphImage)
        return QIcon(pm);
    const bool registering = index == 0 || index == 2 || index == 6;
    p.setPen(QPen(registering ? QColor(0, 64, 200) : QColor(140, 140, 140), 2));
    p.drawPolyline(QPolygon({QPoint(3, 11), QPoint(6, 6), QPoint(9, 9), QPoint(12, 3)}));
    if (index == 2 || index == 3 || index == 6 || index == 7) {
        p.setPen(QColor(0, 128, 0));
        if (index >= 6)
            p.fillRect(3, 12, 10, 2, QColor(0, 128, 0));
        else
            p.drawRect(3, 12, 9, 1);
    }
    if (index == cv::CloseBufferImage) {
        p.setPen(QPen(Qt::red, 2));
        p.drawLine(3, 3, 12, 12);
        p.drawLine(12, 3, 3, 12);
    }
    return QIcon(pm);
}

// Style is a set of bits: 1 bold, 2 italic, 4 underline, 8 strike-out, so 5 gives a bold
// underlined font. An empty name or a size of 0 or less leaves Qt's default family or size in
// place, so a blank record still gives a usable font.
QFont FontFromDesktop(const TDesktopFont &f)
{
    QFont font;
    if (!f.Name.isEmpty())
        font.setFamily(f.Name);
    if (f.Size > 0)
        font.setPointSize(f.Size);
    font.setBold(f.Style & 1);
    font.setItalic(f.Style & 2);
    font.setUnderline(f.Style & 4);
    font.setStrikeOut(f.Style & 8);
    if (f.Pitch == 2)
        font.setFixedPitch(true);
    return font;
}

// The same conversion for the stored defaults, which hold the styles as separate flags. It has to
// stay the reverse of SettingFromFont.
QFont FontFromSetting(const TFontSetting &f)
{
    QFont font;
    if (!f.Name.isEmpty())
        font.setFamily(f.Name);
    if (f.Size > 0)
        font.setPointSize(f.Size);
    font.setBold(f.Bold);
    font.setItalic(f.Italic);
    font.setUnderline(f.UnderLine);
    font.setStrikeOut(f.StrikeOut);
    if (f.Pitch == 2)
        font.setFixedPitch(true);
    return font;
}

TFontSetting SettingFromFont(const QFont &f)
{
    TFontSetting s;
    s.Name = f.family();
    // Qt reports a point size of -1 for a font whose size was set in pixels. Storing 8 then keeps
    // the saved size positive, as FontFromSetting ignores sizes of 0 and below.
    s.Size = f.pointSize() > 0 ? f.pointSize() : 8;
    s.Bold = f.bold();
    s.Italic = f.italic();
    s.UnderLine = f.underline();
    s.StrikeOut = f.strikeOut();
    s.Pitch = f.fixedPitch() ? 2 : 0;
    return s;
}

// Page and handle_ get this window before it has any child widget, so they can do no more than
// keep the reference at that point. The form comes before the menu and the timers, and Tree and
// Editor are made last, when the widgets they work on exist. Until then Editor is null, which is
// why HideEditor and TntFormDeactivate test it.
TfTerminal::TfTerminal(QWidget *parent) : QWidget(parent), Page(*this), handle_(this)
{
    setObjectName(QStringLiteral("fTerminal"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(kDesignSize);
    BuildForm();
    BuildMenu();
    timer1_ = cv::MakeTimer([this] { Timer1Timer(); }, true);
    timer2_ = cv::MakeTimer([this] { Timer2Timer(); }, true);
    timer3_ = cv::MakeTimer([this] { Timer3Timer(); }, true);
    timer4_ = cv::MakeTimer([this] { Timer4Timer(); }, true);
    // TntFormCreate
    ++OpenTerminalCount;
    Registry().append(this);
    Page.Closing = false;
    Page.NewDepartment = true;
    Tree = std::make_unique<TTerminalTree>(this);
    Editor = std::make_unique<TTerminalEditor>(this);
}

// A window deleted without a close event still stops its timers and withdraws its reads here;
// after a normal close closed_ is set and that part is skipped. The registry entry goes last, so
// no loop over Terminals() made later finds a destroyed window.
TfTerminal::~TfTerminal()
{
    if (!closed_)
        TntFormClose();
    Registry().removeAll(this);
    --OpenTerminalCount; // TntFormDestroy
}

// Needs TntPanel1 with its layout already set, and places the buttons in the order of the calls.
// Only a toggle button keeps a checked state, which its click handler then reads.
QToolButton *TfTerminal::Button(const QString &name, const QString &hint, bool toggle)
{
    auto *b = new QToolButton(TntPanel1);
    b->setObjectName(name);
    b->setToolTip(hint);
    b->setAutoRaise(true);
    b->setCheckable(toggle);
    b->setFixedSize(23, 22);
    TntPanel1->layout()->addWidget(b);
    return b;
}

// Builds the widgets and connects the buttons. Lv2 and Memo share one layout with Memo hidden, and
// acNotesExecute swaps them. The handlers connected here use Page, Editor and the menu actions, so
// none of them may fire before the constructor has finished.
void TfTerminal::BuildForm()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    TntPanel1 = new QFrame(this);
    TntPanel1->setObjectName(QStringLiteral("TntPanel1"));
    TntPanel1->setFrameShape(QFrame::StyledPanel);
    TntPanel1->setFixedHeight(31);
    auto *bar = new QHBoxLayout(TntPanel1);
    bar->setContentsMargins(4, 2, 4, 2);
    bar->setSpacing(1);
    sbDirView = Button(QStringLiteral("sbDirView"), QStringLiteral("Show/hide Department View"), true);
    sbDirView->setChecked(true);
    SBDepUp = Button(QStringLiteral("SBDepUp"), QStringLiteral("Previous Department"));
    SBDepDown = Button(QStringLiteral("SBDepDown"), QStringLiteral("Next Department"));
    SBPageUp = Button(QStringLiteral("SBPageUp"), QStringLiteral("Previous Page"));
    SBPageDown = Button(QStringLiteral("SBPageDown"), QStringLiteral("Next Page"));
    SpdChainLast = Button(QStringLiteral("SpdChainLast"), QStringLiteral("Previous Equal Page"));
    SpdChainNext = Button(QStringLiteral("SpdChainNext"), QStringLiteral("Next Equal Page"));
    TntSpeedButton1 = Button(QStringLiteral("TntSpeedButton1"), QString());
    TntSpeedButton1->setText(QStringLiteral("&Reload"));
    TntSpeedButton1->setFixedWidth(99);
    DepFont = Button(QStringLiteral("DepFont"), QStringLiteral("Department View Font"));
    Speedfont = Button(QStringLiteral("Speedfont"), QStringLiteral("Change Font"));
    SbNotitie = Button(QStringLiteral("SbNotitie"), QStringLiteral("Notes"), true);
    SpdPrint = Button(QStringLiteral("SpdPrint"), QStringLiteral("Print"));
    SbShowBlank = Button(QStringLiteral("SbShowBlank"), QStringLiteral("Show/hide blank lines"), true);
    SbHelp = Button(QStringLiteral("SbHelp"), QStringLiteral("Help"));
    const struct {
        QToolButton *b;
        const char16_t *glyph;
    } glyphs[] = {{sbDirView, u"\u2630"}, {SBDepUp, u"\u21d1"},    {SBDepDown, u"\u21d3"}, {SBPageUp, u"\u2191"},
                  {SBPageDown, u"\u2193"}, {SpdChainLast, u"\u2190"}, {SpdChainNext, u"\u2192"}, {DepFont, u"F"},
                  {Speedfont, u"A"},       {SbNotitie, u"N"},     {SpdPrint, u"P"},       {SbShowBlank, u"\u00b6"},
                  {SbHelp, u"?"}};
    for (const auto &g : glyphs)
        g.b->setText(QString::fromUtf16(g.glyph));
    bar->addStretch(1);
    root->addWidget(TntPanel1);

    Splitter1 = new QSplitter(Qt::Horizontal, this);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setHandleWidth(2);
    Splitter1->setChildrenCollapsible(false);
    TntPanel2 = new QWidget(Splitter1);
    TntPanel2->setObjectName(QStringLiteral("TntPanel2"));
    auto *treeLayout = new QVBoxLayout(TntPanel2);
    treeLayout->setContentsMargins(0, 0, 0, 0);
    DirView = new QTreeWidget(TntPanel2);
    DirView->setObjectName(QStringLiteral("DirView"));
    DirView->setHeaderHidden(true);
    DirView->setIndentation(19);
    DirView->setRootIsDecorated(false);
    DirView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    treeLayout->addWidget(DirView);

    auto *pageArea = new QWidget(Splitter1);
    auto *pageLayout = new QVBoxLayout(pageArea);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    Lv2 = MakeList(pageArea);
    Lv2->setObjectName(QStringLiteral("Lv2"));
    Lv2->setItemDelegate(new RowColourDelegate(this));
    // A line dragged onto a user page becomes a value cell there.
    Lv2->setDragEnabled(true);
    Lv2->setDragDropMode(QAbstractItemView::DragOnly);
    pageLayout->addWidget(Lv2);
    Memo = new QPlainTextEdit(pageArea);
    Memo->setObjectName(QStringLiteral("Memo"));
    Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo->setTabChangesFocus(false);
    Memo->hide();
    pageLayout->addWidget(Memo);
    Splitter1->addWidget(TntPanel2);
    Splitter1->addWidget(pageArea);
    // 249 + 489 = 738, the design width. The stretch factor set next gives extra width to the page
    // side, so the tree keeps its width when the window grows.
    Splitter1->setSizes({249, 489});
    Splitter1->setStretchFactor(1, 1);
    root->addWidget(Splitter1, 1);

    // The two in-place editors are children of the list's viewport and not of the list, so their
    // positions use the same coordinates as visualItemRect and they are clipped to the cell area
    // below the header.
    SpinEdit = new TFSpinEdit(Lv2->viewport());
    SpinEdit->setObjectName(QStringLiteral("SpinEdit"));
    SpinEdit->SetMinValue(-79999999);
    SpinEdit->SetMaxValue(79999999);
    SpinEdit->setStyleSheet(QStringLiteral("background: #fffbf0"));
    SpinEdit->hide();
    Combo = new QComboBox(Lv2->viewport());
    Combo->setObjectName(QStringLiteral("Combo"));
    // Cream like the spin edit, through the palette: its list keeps the
    // highlight of the current entry.
    {
        QPalette cream = Combo->palette();
        for (QPalette::ColorRole role : {QPalette::Base, QPalette::Button, QPalette::Window})
            cream.setColor(role, QColor(0xff, 0xfb, 0xf0));
        Combo->setPalette(cream);
    }
    Combo->hide();

    connect(Memo, &QPlainTextEdit::textChanged, this, [this] { MemoChange(); });
    connect(sbDirView, &QToolButton::clicked, this, [this] { sbDirViewClick(); });
    connect(SbShowBlank, &QToolButton::clicked, this, [this] { SbShowBlankClick(); });
    connect(SbNotitie, &QToolButton::clicked, this, [this] { acNotesExecute(); });
    connect(SpdPrint, &QToolButton::clicked, this, [this] { SpdPrintClick(); });
    connect(Speedfont, &QToolButton::clicked, this, [this] { acFontExecute(); });
    connect(DepFont, &QToolButton::clicked, this, [this] { DepFontClick(); });
    connect(SbHelp, &QToolButton::clicked, this, [this] { acHelpExecute(); });
    connect(TntSpeedButton1, &QToolButton::clicked, this, [this] {
        HideEditor();
        ReloadDepartment(true, nullptr, false, nullptr);
    });
    // Copies the user's selection into Page.Rows, with -1 for no current row. SyncRows goes the
    // other way and blocks the list's signals while it does, so a selection set by the program
    // does not come back through here.
    connect(Lv2, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *cur, QTreeWidgetItem *) {
        const int r = cur ? Lv2->indexOfTopLevelItem(cur) : -1;
        Page.Rows.Lv2Selected = r;
        Page.Rows.Lv2Focused = r;
    });
}

// Builds the hidden menu bar and keeps its actions as members, so that UpdateMenuState,
// Bestand1Click and TntFormShow can enable or check them. An action made with none has no effect
// of its own when it is triggered.
void TfTerminal::BuildMenu()
{
    TntMainMenu1 = new QMenuBar(this);
    TntMainMenu1->setObjectName(QStringLiteral("TntMainMenu1"));
    TntMainMenu1->hide(); // the main window shows it while this window is active
    // Makes one menu entry; the menu owns the action. The shortcut holds for this window and its
    // children only, since with a wider scope two open terminals would both claim F7 and Qt would
    // treat the key as ambiguous. The action is also added to the window because the menu bar is
    // hidden.
    auto act = [this](QMenu *menu, const char *name, const QString &caption, const QKeySequence &key,
                      std::function<void()> fn) {
        auto *a = menu->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        if (!key.isEmpty()) {
            a->setShortcut(key);
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            addAction(a); // the keys work wherever the focus is inside the window
        }
        connect(a, &QAction::triggered, this, [fn] { fn(); });
        return a;
    };
    // The host is looked up when the entry is chosen and not while the menu is built, so a host
    // installed or replaced later still receives the command.
    auto forward = [](TerminalMainCommand c) { return [c] { GetTerminalHost().MainCommand(c); }; };
    auto none = [] {};

    Bestand1 = TntMainMenu1->addMenu(QStringLiteral("&Department"));
    Bestand1->setObjectName(QStringLiteral("Bestand1"));
    connect(Bestand1, &QMenu::aboutToShow, this, [this] { Bestand1Click(); });
    Open1 = act(Bestand1, "Open1", QStringLiteral("Open..."), QKeySequence(Qt::CTRL | Qt::Key_O),
                forward(TerminalMainCommand::Open));
    Sluiten1 = act(Bestand1, "Sluiten1", QStringLiteral("Close..."), {}, [this] { Sluiten1Click(); });
    Notities1 = act(Bestand1, "Notities1", QStringLiteral("Notes"), {}, [this] { Notities1Click(); });
    Notities1->setCheckable(true);
    EditDepNames1 = act(Bestand1, "EditDepNames1", QStringLiteral("Edit Department Names..."), {},
                        [this] { EditDepNames1Click(); });
    Bestand1->addSeparator();
    ChainNext = act(Bestand1, "ChainNext", QStringLiteral("Next Equal Page"), QKeySequence(Qt::Key_F4), none);
    ChainLast =
        act(Bestand1, "ChainLast", QStringLiteral("Previous Equal Page"), QKeySequence(Qt::SHIFT | Qt::Key_F4), none);
    Bestand1->addSeparator();
    VolgendePagina1 = act(Bestand1, "VolgendePagina1", QStringLiteral("Next Page"), QKeySequence(Qt::Key_F5), none);
    VorigePagina1 =
        act(Bestand1, "VorigePagina1", QStringLiteral("Previous Page"), QKeySequence(Qt::SHIFT | Qt::Key_F5), none);
    VolgendeAfdeling1 =
        act(Bestand1, "VolgendeAfdeling1", QStringLiteral("Next Department"), QKeySequence(Qt::Key_F6), none);
    VorigeAfdeling1 = act(Bestand1, "VorigeAfdeling1", QStringLiteral("Previous Department"),
                          QKeySequence(Qt::SHIFT | Qt::Key_F6), none);
    Bestand1->addSeparator();
    MaakStandaard = act(Bestand1, "MaakStandaard", QStringLiteral("Make Default"), {}, [this] { MaakStandaardClick(); });
    Bestand1->addSeparator();
    Grafiekinstellingen1 = act(Bestand1, "Grafiekinstellingen1", QStringLiteral("Graph Settings"), {}, none);
    Tekengrafiek1 = act(Bestand1, "Tekengrafiek1", QStringLiteral("Draw Graph"), {}, none);

    Instellingen1 = TntMainMenu1->addMenu(QStringLiteral("&Settings"));
    Instellingen1->setObjectName(QStringLiteral("Instellingen1"));
    Wachtwoord = act(Instellingen1, "Wachtwoord", QStringLiteral("Password..."), {},
                     forward(TerminalMainCommand::Password));
    Gebruikersnaam1 = act(Instellingen1, "Gebruikersnaam1", QStringLiteral("User &Name..."), {},
                          forward(TerminalMainCommand::UserName));
    Databuffering1 = act(Instellingen1, "Databuffering1", QStringLiteral("Data-Buffering..."), {},
                         forward(TerminalMainCommand::DataBuffering));
    Instellingen1->addSeparator();
    QMenu *font = Instellingen1->addMenu(QStringLiteral("Font..."));
    font->setObjectName(QStringLiteral("Lettertype1"));
    Ditvenster1 = act(font, "Ditvenster1", QStringLiteral("This Window..."), {}, [this] { acFontExecute(); });
    Allevensters1 = act(font, "Allevensters1", QStringLiteral("All Windows..."), {}, [this] { Allevensters1Click(); });
    QMenu *depFont = Instellingen1->addMenu(QStringLiteral("Department Font..."));
    depFont->setObjectName(QStringLiteral("DepartamentFont1"));
    ThisWindow1 = act(depFont, "ThisWindow1", QStringLiteral("This Window..."), {}, [this] { DepFontClick(); });
    AllWindows1 = act(depFont, "AllWindows1", QStringLiteral("All Windows..."), {}, [this] { AllWindows1Click(); });
    Instellingen1->addSeparator();
    Geenopstartpause1 = act(Instellingen1, "Geenopstartpause1", QStringLiteral("Skip Start Delay"), {},
                            forward(TerminalMainCommand::SkipStartDelay));
    Stilalarm1 = act(Instellingen1, "Stilalarm1", QStringLiteral("Silent Alarm"), {},
                     forward(TerminalMainCommand::SilentAlarm));
    BufferInfo1 = act(Instellingen1, "BufferInfo1", QStringLiteral("Data-Buffers Loading Progress"), {},
                      forward(TerminalMainCommand::BufferInfo));
    NoDispDec1 = act(Instellingen1, "NoDispDec1", QStringLiteral("Align Value Column Right"), {},
                     forward(TerminalMainCommand::NoDispDec));
    // Qt flips a checkable action's mark before its triggered signal runs. The marks get their
    // first state from the host's options in TntFormShow.
    for (QAction *a : {Geenopstartpause1, Stilalarm1, BufferInfo1, NoDispDec1})
        a->setCheckable(true);

    Printen1 = TntMainMenu1->addMenu(QStringLiteral("&Print"));
    Printen1->setObjectName(QStringLiteral("Printen1"));
    Printerinstellingen1 = act(Printen1, "Printerinstellingen1", QStringLiteral("Settings..."), {},
                               forward(TerminalMainCommand::PrinterSettings));
    PrinterTaken1 =
        act(Printen1, "PrinterTaken1", QStringLiteral("Tasks..."), {}, forward(TerminalMainCommand::PrintTasks));
    Printen1->addSeparator();
    Printen2 = act(Printen1, "Printen2", QStringLiteral("Print"), QKeySequence(Qt::Key_F7), [this] { SpdPrintClick(); });
}

// The widget that carries position, size and the minimized state: the sub-window inside a
// multiple-document area, else the terminal itself. Calls for geometry, minimizing or closing must
// go through it, because inside a sub-window the terminal is just the content.
QWidget *TfTerminal::Frame() const
{
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()))
        return sub;
    return const_cast<TfTerminal *>(this);
}

bool TfTerminal::Minimized() const
{
    return Frame()->isMinimized();
}

// The notes button's check state is the one record of whether the notes are open. Code that
// switches the notes sets the button first and then calls acNotesExecute.
bool TfTerminal::NotesShown() const
{
    return SbNotitie->isChecked();
}

// A width of 0 or less leaves that column as it is, so a record without widths keeps the 250, 100
// and 100 pixels set by MakeList.
void TfTerminal::ApplyColumnWidths(int name, int value, int unit)
{
    if (name > 0)
        Lv2->setColumnWidth(0, name);
    if (value > 0)
        Lv2->setColumnWidth(1, value);
    if (unit > 0)
        Lv2->setColumnWidth(2, unit);
}

void TfTerminal::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Qt sends a show event each time a hidden window appears again. The stored layout is applied
    // at the first one only; later ones would undo what the user has changed since.
    if (!shown_) {
        shown_ = true;
        TntFormShow();
    }
}

// Brings up the window from the first source that exists: the desktop record, which also restores
// position, maximized state and notes; else the stored defaults, which have a size but no
// position; else the design size inside a sub-window. The menu state is set last because it
// depends on whether the notes were opened on the way.
void TfTerminal::TntFormShow()
{
    Page.Suspended = false;
    Databuffering1->setEnabled(true);
    BufferInfo1->setEnabled(true);
    Printen2->setEnabled(true);
    const TerminalOptions o = GetTerminalHost().Options();
    Geenopstartpause1->setChecked(o.SkipStartDelay);
    Stilalarm1->setChecked(o.SilentAlarm);
    BufferInfo1->setChecked(o.BufferInfoTxt);
    NoDispDec1->setChecked(o.NoDispDec);

    if (const TDesktopRecord *rec = GetDesktopRecord()) {
        const TWindowPlacement &pl = rec->Placement;
        // An empty or reversed rectangle is ignored, so a record without a placement does not
        // shrink the window to nothing. The normal geometry is set before maximizing, so that
        // restoring the window returns to it.
        if (pl.Right > pl.Left && pl.Bottom > pl.Top)
            Frame()->setGeometry(pl.Left, pl.Top, pl.Right - pl.Left, pl.Bottom - pl.Top);
        if (rec->Maximized)
            Frame()->showMaximized();
        ApplyListFont(FontFromDesktop(rec->ListFont));
        ApplyColumnWidths(rec->ColWidthName, rec->ColWidthValue, rec->ColWidthUnit);
        // The page side gets what the tree leaves: a splitter of 738 with a tree of 249 gives 489.
        // A tree wider than the splitter would give a negative size, so the page side is held at 1
        // or more.
        if (rec->TreeWidth > 0)
            Splitter1->setSizes({rec->TreeWidth, std::max(1, Splitter1->width() - rec->TreeWidth)});
        DirView->setFont(FontFromDesktop(rec->TreeFont));
        // setChecked does not emit clicked, so after each button is set its handler is called by
        // hand to make the window follow.
        sbDirView->setChecked(rec->ShowTree);
        sbDirViewClick();
        SbShowBlank->setChecked(rec->ShowBlank);
        SbShowBlankClick();
        SbNotitie->setChecked(rec->NotesShown);
        acNotesExecute();
    } else if (const TDtDefault *d = GetTermDefault()) {
        DirView->setFont(FontFromSetting(d->TreeFont));
        ApplyListFont(FontFromSetting(d->ListFont));
        if (d->Width > 0 && d->Height > 0)
            Frame()->resize(d->Width, d->Height);
        ApplyColumnWidths(d->WidthCode, d->WidthData, d->WidthText);
        if (d->WidthTree > 0)
            Splitter1->setSizes({d->WidthTree, std::max(1, Splitter1->width() - d->WidthTree)});
        sbDirView->setChecked(d->ShowDirView);
        sbDirViewClick();
        SbShowBlank->setChecked(d->ShowBlankLines);
        SbShowBlankClick();
    } else if (Frame() != this) {
        // The design size: the multiple-document area would otherwise give
        // the window the size its layout asks for, too small for the
        // value and unit columns.
        Frame()->resize(kDesignSize);
    }
    UpdateMenuState();
}

// Stores this window's look as the default for later windows. An existing record is changed in
// place; a new one is filled completely before SetTermDefault gets it, and must not be deleted
// here afterwards.
void TfTerminal::MaakStandaardClick()
{
    TDtDefault *d = GetTermDefault();
    const bool created = !d;
    if (created)
        d = new TDtDefault;
    d->ListFont = SettingFromFont(Lv2->font());
    d->TreeFont = SettingFromFont(DirView->font());
    d->Width = Frame()->width();
    d->Height = Frame()->height();
    d->WidthCode = Lv2->columnWidth(0);
    d->WidthData = Lv2->columnWidth(1);
    d->WidthText = Lv2->columnWidth(2);
    d->WidthTree = TntPanel2->width();
    d->ShowDirView = sbDirView->isChecked();
    d->ShowBlankLines = SbShowBlank->isChecked();
    if (created)
        SetTermDefault(d);
}

// The in-place editors take the list's font too, so that a value looks the same while it is
// edited. RenderContext notices the new font by comparing it with the one it last used, so nothing
// has to be reset here.
void TfTerminal::ApplyListFont(const QFont &font)
{
    Lv2->setFont(font);
    SpinEdit->setFont(font);
    Combo->setFont(font);
}

void TfTerminal::acFontExecute()
{
    HideEditor();
    QFont f = Lv2->font();
    if (GetTerminalHost().ChooseFont(this, f))
        ApplyListFont(f);
}

// The dialog starts from this window's list font, and on OK the choice goes to every open
// terminal, this one included. On Cancel nothing changes anywhere.
void TfTerminal::Allevensters1Click()
{
    QFont f = Lv2->font();
    if (!GetTerminalHost().ChooseFont(this, f))
        return;
    const QList<TfTerminal *> all = Terminals();
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        (*it)->ApplyListFont(f);
}

void TfTerminal::DepFontClick()
{
    HideEditor();
    QFont f = DirView->font();
    if (GetTerminalHost().ChooseFont(this, f))
        DirView->setFont(f);
}

void TfTerminal::AllWindows1Click()
{
    QFont f = DirView->font();
    if (!GetTerminalHost().ChooseFont(this, f))
        return;
    const QList<TfTerminal *> all = Terminals();
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        (*it)->DirView->setFont(f);
}

// The name follows the current department: department 1, sub-department 2 gives "Memo/0102.txt"
// below the user folder, and no department gives "Memo/temp.txt". The folder is joined without a
// separator, so the host's UserFolder has to end with one.
QString TfTerminal::NotesFileName() const
{
    const TAfd *a = Page.CurAfd;
    return GetTerminalHost().UserFolder() + cv::NotesRelativeName(a != nullptr, a ? a->DeptNr : 0, a ? a->SubDeptNr : 0);
}

// Closes the notes of the other terminals before it reads the file. Their acNotesExecute saves
// what was typed there, so two windows on the same department do not overwrite each other's text
// and this one reads the latest. A file that does not exist yet gives an empty editor that can be
// typed in.
void TfTerminal::LoadNotes()
{
    NotesChanged = false;
    const QList<TfTerminal *> all = Terminals();
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        TfTerminal *t = *it;
        if (t != this && t->SbNotitie->isChecked()) {
            t->SbNotitie->setChecked(false);
            t->acNotesExecute();
        }
    }
    const QString path = NotesFileName();
    bool ok = false;
    const QString text = QFileInfo::exists(path) ? ReadNotesFile(path, ok) : QString();
    // Without the block, setPlainText would run MemoChange and mark the freshly loaded text as
    // changed, and closing the notes would write a file nobody edited.
    const QSignalBlocker block(Memo);
    Memo->setPlainText(ok ? text : QString());
    // A file that is there but cannot be read is not written over.
    Memo->setReadOnly(!ok && QFileInfo::exists(path));
}

// Writes the notes when they have changed. The file name is taken from the current department at
// this moment, which is still the one that was loaded because the tree and the department buttons
// are disabled while the notes are open.
void TfTerminal::SaveNotes()
{
    if (!NotesChanged)
        return;
    const QString path = NotesFileName();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QString text = Memo->toPlainText();
    QStringList lines = text.split(u'\n');
    // A text that ends with a line feed splits into one empty part too many: "a\n" gives "a" and
    // "". Dropping the last part avoids writing an extra blank line, since the loop below ends
    // each line itself.
    if (!text.isEmpty() && text.endsWith(u'\n'))
        lines.removeLast();
    // Byte order mark of little-endian UTF-16. The length is given so that exactly these two bytes
    // are taken.
    QByteArray out("\xFF\xFE", 2);
    for (const QString &l : std::as_const(lines)) {
        const QString line = l + QStringLiteral("\r\n");
        // size() counts 16-bit units, hence the doubling for bytes. The units are copied as they
        // lie in memory, which matches the mark above on a little-endian machine.
        out.append(reinterpret_cast<const char *>(line.utf16()), line.size() * 2);
    }
    QString why;
    if (!cv::SaveFileWhole(path, out, &why)) {
        // NotesChanged stays true after a failed write, so the next SaveNotes tries again.
        cv::ShowMessage(cv::MsgKind::Error, cv::WholeFileError(path, why), cv::Btn::Ok, 0, cv::LoadStr(49991));
        return;
    }
    NotesChanged = false;
}

void TfTerminal::MemoChange()
{
    NotesChanged = true;
}

// While the notes are open the tree is locked, which keeps the department, and with it the notes
// file name, from changing under the text. The menu's check mark is the opposite of enabled, and
// TreeBusy tells Page the same.
void TfTerminal::SetTreeEnabled(bool enabled)
{
    DirView->setEnabled(enabled);
    Notities1->setChecked(!enabled);
    Page.TreeBusy = !enabled;
}

// Makes the window follow the notes button, whose state must already be the new one. Opening loads
// the text before the editor is shown; closing brings back the list and then saves. The menu state
// is worked out again at the end, because most commands are disabled while the notes are open.
void TfTerminal::acNotesExecute()
{
    HideEditor();
    UpdateMenuState();
    if (SbNotitie->isChecked()) {
        LoadNotes();
        Lv2->hide();
        Memo->show();
        Memo->setFocus();
        SetTreeEnabled(false);
    } else {
        Memo->hide();
        Lv2->show();
        Lv2->setFocus();
        SetTreeEnabled(true);
        SaveNotes();
    }
    UpdateMenuState();
}

void TfTerminal::Notities1Click()
{
    SbNotitie->setChecked(!SbNotitie->isChecked());
    acNotesExecute();
}

void TfTerminal::acHelpExecute()
{
    HideEditor();
    GetTerminalHost().ShowHelp(201);
}

void TfTerminal::EditDepNames1Click()
{
    GetTerminalHost().EditDepartmentNames(this);
}

void TfTerminal::Sluiten1Click()
{
    Frame()->close();
}

// Prints what the window shows. With the notes open they are saved first, as the job gets a file
// name and not the text. Otherwise the list is copied into a CTermData of its own, so replies that
// arrive while the job waits do not change what is printed. Without a queue nothing is printed and
// the copy is freed on return.
void TfTerminal::SpdPrintClick()
{
    HideEditor();
    PrintQueue *queue = GetTerminalHost().Printing();
    if (NotesShown()) {
        SaveNotes();
        NotesPrintFile = NotesFileName();
        if (queue)
            queue->AddJob(nullptr, NotesPrintFile, PrintJobNotes);
        return;
    }
    auto data = std::make_unique<CTermData>();
    data->SetTitle(caption_);
    data->SetFolder(GetTerminalHost().SystemFolder());
    // The whole Name column: the print sets the row's picture left of the
    // table, so the names get the column's full width.
    data->SetNameWidth(Lv2->columnWidth(0));
    data->SetValueWidth(Lv2->columnWidth(1));
    data->SetUnitWidth(Lv2->columnWidth(2));
    data->SetFont(Lv2->font());
    data->SetPixelsPerInch(Lv2->logicalDpiY());
    QTreeWidgetItem *h = Lv2->headerItem();
    // The column headings go in as the first row, with -1 for no picture and 0 for no caption
    // fill.
    data->AddRow(h->text(0), h->text(1), h->text(2), -1, 0);
    const TPageRows &rows = Page.Rows;
    // AddRow can refuse a row. The loop stops at the first refusal, and the job holds the rows
    // taken up to there.
    for (const TLv2Row &r : rows.Lv2)
        if (!data->AddRow(r.Caption, r.Value, r.Unit, r.Image, r.Info.Fill))
            break;
    // Missing numbers become 0: department 1, sub-department 2, page 3 gives "Terminal-010203",
    // and without a department or page the name is "Terminal-000000".
    const TAfd *a = Page.CurAfd;
    const QString name =
        cv::TerminalJobName(a ? a->DeptNr : 0, a ? a->SubDeptNr : 0, Page.CurPage ? Page.CurPage->PageNr : 0);
    if (queue)
        queue->AddJob(std::move(data), name, PrintJobTerminal);
}

// Sets the wish and a change flag; no row is added or removed here. The list changes when
// Page.Rows is next worked through and SyncRows carries the result over.
void TfTerminal::SbShowBlankClick()
{
    HideEditor();
    Page.Rows.ShowBlankRows = SbShowBlank->isChecked();
    Page.Rows.BlankRowsChanged = true;
}

void TfTerminal::sbDirViewClick()
{
    HideEditor();
    TntPanel2->setVisible(sbDirView->isChecked());
}

// Runs just before the menu opens and decides whether the two graph commands apply to the selected
// row. Settings need a live line, and drawing also needs a picture other than NoGraphImage.
void TfTerminal::Bestand1Click()
{
    bool enable = false, draw = false;
    const int sel = Page.Rows.Lv2Selected;
    if (sel >= 0 && sel < int(Page.Rows.Lv2.size())) {
        const TLv2Row &row = Page.Rows.Lv2[size_t(sel)];
        // A row of the view is not the same index as a row of the page: ListRow leads from one to
        // the other, and -1 means the row has no line behind it. A key of 3 characters or fewer is
        // no live line either, the same limit ParseValueKey uses.
        const int l = row.Info.ListRow;
        if (l != -1 && l < Page.Rows.RowKeys.size() && Page.Rows.RowKeys[l].size() > 3 && !Notities1->isChecked() &&
            Notities1->isEnabled()) {
            enable = true;
            draw = row.Image != cv::NoGraphImage;
        }
    }
    Grafiekinstellingen1->setEnabled(enable);
    Tekengrafiek1->setEnabled(draw);
}

// Sets which commands are usable from two facts, minimized and notes open, so it must be called
// after either changes. Print and the notes button stay enabled with the notes open: the first
// prints the notes and the second is the way back to the list.
void TfTerminal::UpdateMenuState()
{
    const bool a = !Minimized() && !NotesShown();
    for (QAction *x : {MaakStandaard, ChainNext, ChainLast, VorigePagina1, VolgendePagina1, VorigeAfdeling1,
                       VolgendeAfdeling1, Ditvenster1, ThisWindow1})
        x->setEnabled(a);
    for (QToolButton *b : {Speedfont, SpdChainLast, SpdChainNext, SBDepUp, SBDepDown, SBPageUp, SBPageDown, DepFont,
                           TntSpeedButton1, SbShowBlank})
        b->setEnabled(a);
    SpdPrint->setEnabled(true);
    SbNotitie->setEnabled(true);
    Printen1->setEnabled(true);
    Printen2->setEnabled(!Minimized());
    Notities1->setEnabled(!Minimized());
}

void TfTerminal::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The menu state depends on Minimized(), and minimizing or restoring also changes the size, so
    // it is refreshed shortly after the resize. Qt holds back the event for the constructor's
    // resize() until the window is shown, and by then timer4_ exists.
    timer4_->start(100); // TntFormResize
}

void TfTerminal::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // This event comes both when the window gains and when it loses activation; only the loss ends
    // an edit.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        TntFormDeactivate();
}

void TfTerminal::TntFormDeactivate()
{
    // An open spin edit commits when the window loses activation.
    if (Editor)
        Editor->Deactivate();
}

// Called at the start of commands that change the font, the layout or what the list shows, because
// an editor lies over one cell and would be left at the wrong place. The widgets are hidden here
// as well, so the result is the same when Editor does not exist yet.
void TfTerminal::HideEditor()
{
    if (Editor)
        Editor->Hide();
    SpinEdit->hide();
    Combo->hide();
}

void TfTerminal::Timer4Timer()
{
    timer4_->stop();
    UpdateMenuState();
}

// The notes are saved first, while Page still has the department their file name comes from. Once
// the event is accepted, WA_DeleteOnClose lets Qt delete the window, and the destructor finds
// closed_ set.
void TfTerminal::closeEvent(QCloseEvent *event)
{
    TntFormCloseQuery();
    TntFormClose();
    event->accept();
}

void TfTerminal::TntFormCloseQuery()
{
    SaveNotes();
}

// Reached from closeEvent and from the destructor; closed_ makes the second call do nothing. The
// timers stop before the reads are withdrawn, so no reload can start and queue new ones.
void TfTerminal::TntFormClose()
{
    if (closed_)
        return;
    closed_ = true;
    // Replies already on their way find the window refusing them; messages
    // posted to it are dropped once its handle is gone.
    Page.Suspended = true;
    Page.Closing = true;
    for (auto *t : {timer1_.get(), timer2_.get(), timer3_.get(), timer4_.get()})
        t->stop();
    // Only reads are withdrawn. Writes already handed to the write queue stay there.
    CancelReads();
}

void TfTerminal::SetCaption(const QString &caption)
{
    // Kept apart from the window title because SpdPrintClick uses it as the title of the printed
    // page.
    caption_ = caption;
    setWindowTitle(caption);
}

void TfTerminal::UpdateTitles(int statusIndex)
{
    Tree->Nav.UpdateTitles(statusIndex);
}

void TfTerminal::ReloadDepartment(bool reloadSelected, TAfd *afd, bool fromWrite, TPagE *page)
{
    Tree->Nav.ReloadDepartment(reloadSelected, afd, fromWrite, page);
}

void TfTerminal::Timer1Timer()
{
    // Stopped before the box opens: the box runs its own event loop, and a timer still running
    // would fire in it and open a second box on top.
    timer1_->stop();
    Page.Closing = false;
    const int answer = cv::ShowMessage(cv::MsgKind::Error, cv::LoadStr(49886), cv::Btn::Yes | cv::Btn::No, 0,
                                       cv::LoadStr(49991));
    // The window may have closed while the box waited.
    if (answer == cv::Btn::Yes && !closed_)
        ReloadDepartment(true, nullptr, false, nullptr);
}

void TfTerminal::Timer2Timer()
{
    timer2_->stop();
    // The third argument marks this reload as one that follows a write; the Reload button and
    // Timer1Timer pass false there.
    ReloadDepartment(true, nullptr, true, nullptr);
}

void TfTerminal::Timer3Timer()
{
    timer3_->stop();
    cv::ShowMessage(cv::MsgKind::Warning, FormatResource(cv::LoadStr(49822), {timer3Tag_}), cv::Btn::Ok, 0,
                    cv::LoadStr(49940));
}

// Entry for messages sent to handle_. Read and write replies go on to Page, whose answer is
// returned; any other message is ignored with 0.
LRESULT TfTerminal::WndProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == UM_DATAREADREPLY)
        return Page.PageReply(wParam, cv::ReplyOf(lParam));
    if (msg == UM_DATAWRITEREPLY)
        return Page.WriteReply(wParam, cv::ReplyOf(lParam));
    return 0;
}

// Queues a read whose reply will come to handle_ as UM_DATAREADREPLY. Without a session there is
// no queue: the request is dropped and no reply follows, so callers must not count on one.
void TfTerminal::SubmitRead(cv::CVTxString &request, cv::TTranslateOptions options, uint16_t runId)
{
    if (cv::TRWStack *q = GetTerminalHost().DataReadStack())
        q->Submit(request, options, runId, handle_);
}

void TfTerminal::CancelReads()
{
    if (cv::TRWStack *q = GetTerminalHost().DataReadStack())
        q->CancelWindow(handle_);
}

void TfTerminal::SubmitWrite(cv::CVTxString &request, cv::TTranslateOptions options, uint16_t runId)
{
    if (cv::TRWStack *q = GetTerminalHost().DataWriteStack())
        q->Submit(request, options, runId, handle_);
}

int TfTerminal::PageAccess(cv::TTranslateOptions pageOptions)
{
    TerminalHost &h = GetTerminalHost();
    return cv::PageAccess(pageOptions, h.ControllerModel(), h.InstallerSettings());
}

bool TfTerminal::FactoryMode()
{
    return GetTerminalHost().FactoryMode();
}

CTree *TfTerminal::PageDataTree()
{
    return GetTerminalHost().PageDataTree();
}

// Width in pixels that the current style leaves for a caption in the Name column. The style itself
// is asked, through an option filled as the view would fill it for a left-aligned item with a
// picture, because its margins differ from style to style. The result is kept until the column
// width, the icon width or the font changes; anything else that comes to affect the option has to
// join that test.
int TfTerminal::NameTextWidth() const
{
    const int column = Lv2->columnWidth(0), icon = Lv2->iconSize().width();
    if (column == nameTextColumn_ && icon == nameTextIcon_ && Lv2->font() == nameTextFont_)
        return nameTextWidth_;
    nameTextColumn_ = column;
    nameTextIcon_ = icon;
    nameTextFont_ = Lv2->font();
    QStyleOptionViewItem opt;
    opt.initFrom(Lv2->viewport());
    opt.font = Lv2->font();
    opt.fontMetrics = QFontMetrics(opt.font);
    opt.features = QStyleOptionViewItem::HasDisplay;
    // Without this flag the style gives the picture's room to the text, and the width would come
    // out too large for a list that has pictures.
    if (Lv2->iconSize().width() > 0)
        opt.features |= QStyleOptionViewItem::HasDecoration;
    opt.decorationSize = Lv2->iconSize();
    opt.decorationPosition = QStyleOptionViewItem::Left;
    opt.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    // The text itself does not matter; it only makes the item count as one that has a text, and
    // just the width of the resulting rectangle is used.
    opt.text = QStringLiteral("x");
    opt.rect = QRect(0, 0, Lv2->columnWidth(0), opt.fontMetrics.height() + 4);
    nameTextWidth_ = Lv2->style()->subElementRect(QStyle::SE_ItemViewItemText, &opt, Lv2).width() - 1;
    return nameTextWidth_;
}

TRenderContext TfTerminal::RenderContext()
{
    // Asked for every line of every reply: built again, with a new
    // generation, only when something it holds has changed.
    TerminalHost &h = GetTerminalHost();
    TRenderContext next;
    next.DecimalSeparator = cv::DecimalSeparator();
    // FillCaption fills up to the Name width less its margin: that is the
    // room this style gives a row's text beside its picture, so a filled
    // caption ends at the column's edge instead of being cut with "...".
    next.HasSmallImages = Lv2->iconSize().width() > 0;
    // The margin is added here because FillCaption takes it off again. With a text width of 230
    // and no pictures, NameWidth is 230 + 6 = 236, and the fill stops at 236 - 6 = 230.
    next.NameWidth = NameTextWidth() + cv::FillMargin(next.HasSmallImages);
    next.HasSmallImages = Lv2->iconSize().width() > 0;
    const TAfd *a = Page.CurAfd;
    // No alignment when the host's option turns it off or when there is no department to take it
    // from.
    next.AlignDecimals = h.Options().NoDispDec || !a ? 0 : a->ValueAlign;
    next.NewerModel = !cv::IsOldModel(h.ControllerModel());
    if (a) {
        next.DeptNr = a->DeptNr;
        next.SubDeptNr = a->SubDeptNr;
    }
    if (Page.CurPage)
        next.PageNr = Page.CurPage->PageNr;
    TRenderContext &c = renderContext_;
    const QFont &font = Lv2->font();
    // The first call is caught by the empty Width function. A field added to the context has to be
    // compared here too, or a change of it would leave the old context and its generation in use.
    if (!c.Width || font != renderFont_ || next.DecimalSeparator != c.DecimalSeparator ||
        next.NameWidth != c.NameWidth || next.HasSmallImages != c.HasSmallImages ||
        next.AlignDecimals != c.AlignDecimals || next.NewerModel != c.NewerModel || next.DeptNr != c.DeptNr ||
        next.SubDeptNr != c.SubDeptNr || next.PageNr != c.PageNr) {
        renderFont_ = font;
        const QFontMetrics fm(font);
        // The font metrics are captured by value, so a context handed out earlier goes on
        // measuring with the font it was built for.
        next.Width = [fm](const QString &s) { return fm.horizontalAdvance(s); };
        next.FindGraph = [](int32_t key) -> const TGraphNode * { return FindGraphNode(key); };
        next.Generation = ++renderGeneration_;
        c = std::move(next);
    }
    return c;
}

// Closes the window from the event loop and not at once, so a caller that is still running inside
// Page or the tree returns before the window is deleted. Suspended is set right away, which covers
// the time in between. The guarded pointer turns null if the window goes first.
void TfTerminal::CloseWindow()
{
    Page.Suspended = true;
    QPointer<TfTerminal> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self)
                self->Frame()->close();
        },
        Qt::QueuedConnection);
}

// Timer1Timer opens a modal box. Going through the timer lets the caller finish before that box
// starts its own event loop.
void TfTerminal::StartInactiveTimer()
{
    timer1_->start(200);
}

void TfTerminal::StartReloadTimer()
{
    timer2_->start(200);
}

void TfTerminal::StartUnlistedTimer(int code)
{
    // One number is kept: a second call before the timer fires replaces it, and the message names
    // the later line.
    timer3Tag_ = code;
    timer3_->start(300);
}

// Sets a flag in the other windows and nothing more; reads they have already queued are not
// withdrawn here.
void TfTerminal::SuspendOtherTerminals()
{
    const QList<TfTerminal *> all = Terminals();
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if (*it != this)
            (*it)->Page.Suspended = true;
}

// Tells SyncRows whether to leave the drawing to the frame timer. Suppose the list was drawn at 0
// ms: a change at 5 ms starts the timer for the remaining 11 ms and is held, one at 10 ms is held
// because the timer is running, and at 16 ms both are drawn together. A change after a quiet spell
// is drawn immediately.
bool TfTerminal::HoldListPaint()
{
    // A page is re-read many times a second; drawing its changed cells at
    // every reply costs more than reading it. The items take every change
    // at once, but the list is drawn at most once a frame: changes that come
    // sooner are drawn together when the frame is due.
    constexpr int FrameMs = 16;
    if (listPaintHold_ && listPaintHold_->isActive())
        return true;
    if (!lastListPaint_.isValid() || lastListPaint_.elapsed() >= FrameMs) {
        lastListPaint_.start();
        return false;
    }
    if (!listPaintHold_) {
        listPaintHold_ = new QTimer(this);
        listPaintHold_->setSingleShot(true);
        connect(listPaintHold_, &QTimer::timeout, this, [this] {
            // The next 16 ms count from this drawing, so a steady stream of changes keeps to the
            // same pace.
            lastListPaint_.start();
            // The cells that changed meanwhile (a row whose record changed
            // is drawn whole, for its colours).
            QRegion dirty;
            // Rows may have been removed since their bits were noted, so the loop is bounded by
            // the items still there as well as by the bits.
            for (int i = 0; i < int(heldCells_.size()) && i < Lv2->topLevelItemCount(); ++i) {
                const uint8_t cells = heldCells_[size_t(i)];
                if (!cells)
                    continue;
                QTreeWidgetItem *it = Lv2->topLevelItem(i);
                // The colours and the picture concern the row as a whole, so its full rectangle is
                // added and the single cells need no look.
                if (cells & (CellRecord | CellImage)) {
                    dirty += Lv2->visualItemRect(it);
                    continue;
                }
                for (int c = 0; c < 3; ++c)
                    if (cells & (c == 0 ? CellCaption : c == 1 ? CellValue : CellUnit))
                        dirty += Lv2->visualRect(Lv2->indexFromItem(it, c));
            }
            heldCells_.clear();
            Lv2->viewport()->update(dirty);
        });
    }
    // Time may pass between the test above and this line and bring the rest down to 0 or below, so
    // the wait is held at 1 ms or more.
    listPaintHold_->start(int(std::max<qint64>(1, FrameMs - lastListPaint_.elapsed())));
    return true;
}

// Brings the list widget in line with Page.Rows: surplus items go, missing ones are added, and in
// the rest only the cells marked dirty are written. The marks are cleared at the end, so a second
// call without new changes writes nothing.
void TfTerminal::SyncRows()
{
    TPageRows &rows = Page.Rows;
    const int keep = int(rows.Lv2.size());
    // Rows added or removed, captions and pictures go to the view at once
    // (they may change a row's height); changed values and units of the
    // rows there may wait for the frame (their items hold them meanwhile,
    // so whatever draws the list draws them).
    bool onlyValues = Lv2->topLevelItemCount() == keep;
    for (int i = 0; onlyValues && i < keep; ++i)
        onlyValues = !(rows.Lv2[size_t(i)].Dirty & (CellCaption | CellImage));
    const bool held = onlyValues && HoldListPaint();
    // Writing an item's text makes the model report a change, which the view answers with a
    // repaint. For a held update the model is kept quiet and heldCells_ remembers the cells
    // instead; a blocker on null does nothing.
    const QSignalBlocker quiet(held ? Lv2->model() : nullptr);
    if (Lv2->topLevelItemCount() > keep) {
        Lv2->setUpdatesEnabled(false);
        // Taken from the end, so the items that stay keep their index. takeTopLevelItem hands the
        // item over, so it has to be deleted here.
        while (Lv2->topLevelItemCount() > keep)
            delete Lv2->takeTopLevelItem(Lv2->topLevelItemCount() - 1);
        Lv2->setUpdatesEnabled(true);
    }
    for (int i = 0; i < int(rows.Lv2.size()); ++i) {
        const TLv2Row &r = rows.Lv2[size_t(i)];
        QTreeWidgetItem *it = Lv2->topLevelItem(i);
        uint8_t dirty = r.Dirty;
        if (!it) {
            it = new QTreeWidgetItem(Lv2);
            it->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
            // A new item is empty, so everything is written whatever the row's own marks say. The
            // constructor appends it, and as the loop counts upwards its place is row i.
            dirty = CellAll;
        }
        if (dirty & CellCaption)
            it->setText(0, r.Caption);
        if (dirty & CellValue)
            it->setText(1, r.Value);
        if (dirty & CellUnit)
            it->setText(2, r.Unit);
        if (dirty & CellImage)
            it->setIcon(0, TerminalLineIcon(r.Image));
        if (held) {
            if (heldCells_.size() <= size_t(i))
                heldCells_.resize(size_t(i) + 1, 0);
            // Added to the bits already there, because several replies can fall into one frame: a
            // value changed by the first and a unit by the second must both be drawn when the
            // timer fires.
            heldCells_[size_t(i)] |= dirty;
        } else if (dirty & CellRecord) {
            // The colours come from the record; the row is drawn again. A
            // changed text alone redraws its own cell.
            Lv2->viewport()->update(Lv2->visualItemRect(it));
        }
    }
    if (rows.SelectionChanged) {
        const int sel = rows.Lv2Selected;
        // Keeps the currentItemChanged handler from writing this selection back into Page.Rows. A
        // selection of -1 clears the current item.
        const QSignalBlocker block(Lv2);
        Lv2->setCurrentItem(sel >= 0 ? Lv2->topLevelItem(sel) : nullptr);
    }
    // Must stay last, since the loop and the selection step above still read these marks.
    rows.ClearChanges();
}

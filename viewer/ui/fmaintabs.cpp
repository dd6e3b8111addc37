/*
 * Builds the Values, Memo and Data tabs and does their work: filling the grid, loading, saving and
 * printing the memo, and exporting rows to a workbook. The grid keeps its titles in hidden cells,
 * which TTitleHeader draws as headers. In the memo, MemoArmed and memoFontSync_ tell changes made
 * by the program from the user's own. An export goes from the shown boxes through sheets to a
 * temporary file, which is opened or, failing that, saved where the user chooses. Each build
 * method has to run before the methods that use its widgets.
 */
#include "viewer/ui/fmainparts.h"

using namespace viewerui;

namespace {

// The fixed title row and column of the values grid: row 0 and column 0 of
// the grid hold the titles (hidden there) and the headers show them, so they
// stay in place while the values scroll, and the column titles' borders
// resize the columns.
class TTitleHeader : public QHeaderView {
public:
    TTitleHeader(Qt::Orientation o, QWidget *parent) : QHeaderView(o, parent)
    {
        // Clicks are off, since the titles are no buttons; dragging a border still resizes where
        // the resize mode allows it.
        setSectionsClickable(false);
        setHighlightSections(false);
        setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }
    void setModel(QAbstractItemModel *m) override
    {
        // Must run before the base call, after which model() is the new one and the old link could
        // no longer be found.
        if (model())
            disconnect(model(), &QAbstractItemModel::dataChanged, this, nullptr);
        QHeaderView::setModel(m);
        if (m)
            connect(m, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex &tl, const QModelIndex &br) {
                // The horizontal header watches row 0 and the vertical one column 0. A change in
                // cell (0, 3) redraws section 3 of the horizontal header; the vertical one sees
                // column 3 and ignores it.
                const bool across = orientation() == Qt::Horizontal;
                if ((across ? tl.row() : tl.column()) != 0)
                    return;
                headerDataChanged(orientation(), across ? tl.column() : tl.row(), across ? br.column() : br.row());
                // A new title may need another header size, so the change is announced to the
                // view.
                Q_EMIT geometriesChanged();
            });
    }

protected:
    QString title(int logical) const
    {
        if (!model())
            return {};
        // A cell without an item gives an invalid value, which turns into an empty title.
        const QModelIndex i =
            orientation() == Qt::Horizontal ? model()->index(0, logical) : model()->index(logical, 0);
        return i.data().toString();
    }
    // Shared by painting and measuring, so a section is sized for the very text it shows. The text
    // comes from the title cell and not from headerData().
    void initOption(QStyleOptionHeader &opt, const QRect &rect, int logical) const
    {
        initStyleOption(&opt);
        opt.rect = rect;
        opt.section = logical;
        opt.text = title(logical);
        opt.textAlignment = defaultAlignment();
        opt.orientation = orientation();
    }
    void paintSection(QPainter *p, const QRect &rect, int logical) const override
    {
        if (!rect.isValid())
            return;
        QStyleOptionHeader opt;
        initOption(opt, rect, logical);
        style()->drawControl(QStyle::CE_Header, &opt, p, this);
    }
    QSize sectionSizeFromContents(int logical) const override
    {
        QStyleOptionHeader opt;
        initOption(opt, QRect(), logical);
        return style()->sizeFromContents(QStyle::CT_HeaderSection, &opt, QSize(), this);
    }
};

} // namespace

// ----------------------------------------------------------------- the tabs

void TfMain::buildValuesTab()
{
    shValues = new QWidget;
    shValues->setObjectName(QStringLiteral("shValues"));
    ValuesGrid = new QTableWidget(shValues);
    ValuesGrid->setObjectName(QStringLiteral("ValuesGrid"));
    // Installed before the settings below, which would otherwise go to the headers being replaced.
    ValuesGrid->setHorizontalHeader(new TTitleHeader(Qt::Horizontal, ValuesGrid));
    ValuesGrid->setVerticalHeader(new TTitleHeader(Qt::Vertical, ValuesGrid));
    ValuesGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    ValuesGrid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    ValuesGrid->setCornerButtonEnabled(false);
    ValuesGrid->horizontalHeader()->setDefaultSectionSize(128);
    ValuesGrid->verticalHeader()->setDefaultSectionSize(18);
    ValuesGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The hidden title column plus one value column, which is also the state ClearValuesGrid
    // returns to.
    ValuesGrid->setColumnCount(2);
    ValuesGrid->setColumnHidden(0, true);
    (new QVBoxLayout(shValues))->addWidget(ValuesGrid);
    TntPageControl1->addTab(shValues, QStringLiteral("Values"));
}

void TfMain::buildMemoTab()
{
    shMemo = new QWidget;
    shMemo->setObjectName(QStringLiteral("shMemo"));
    auto *memoLayout = new QVBoxLayout(shMemo);
    auto *memoBar = new QToolBar(shMemo);
    memoBar->setObjectName(QStringLiteral("MemoBar"));
    memoLayout->addWidget(memoBar);
    lbMemoStamp = new QLabel(shMemo);
    lbMemoStamp->setObjectName(QStringLiteral("lbMemoStamp"));
    memoLayout->addWidget(lbMemoStamp);
    TntRichEdit1 = new QTextEdit(shMemo);
    TntRichEdit1->setObjectName(QStringLiteral("TntRichEdit1"));
    // Pasted text keeps what the memo file can hold (no pictures, tables or links).
    TntRichEdit1->setAcceptRichText(true);
    memoLayout->addWidget(TntRichEdit1);
    // The memo tool bar's print action; its Ctrl+P works anywhere in the
    // window and prints the memo (the chart has its own tool button).
    PrintDlg1 = new QAction(QStringLiteral("Print"), this);
    PrintDlg1->setObjectName(QStringLiteral("PrintDlg1"));
    PrintDlg1->setShortcut(QKeySequence::Print);
    PrintDlg1->setShortcutContext(Qt::WindowShortcut);
    // Added to the window too, as a shortcut held just by the tool bar would not fire while
    // another tab hides it.
    addAction(PrintDlg1);
    connect(PrintDlg1, &QAction::triggered, this, [this] {
        QPrinter printer(QPrinter::HighResolution);
        printer.setDocName(PageTitle(ConfigName));
        if (ChoosePrinter(printer, QStringLiteral("Memo.pdf"))) {
            PrintMemoPage(printer);
            FinishPrint(printer);
        }
    });
    memoBar->addAction(PrintDlg1);
    memoBar->addAction(QStringLiteral("Cut"), TntRichEdit1, &QTextEdit::cut);
    memoBar->addAction(QStringLiteral("Copy"), TntRichEdit1, &QTextEdit::copy);
    memoBar->addAction(QStringLiteral("Paste"), TntRichEdit1, &QTextEdit::paste);
    memoBar->addSeparator();
    TntEdit1 = new QFontComboBox(memoBar);
    TntEdit1->setObjectName(QStringLiteral("TntEdit1"));
    memoBar->addWidget(TntEdit1);
    TntUpDown1 = new QSpinBox(memoBar);
    TntUpDown1->setObjectName(QStringLiteral("TntUpDown1"));
    // TntRichEdit1SelectionChange clamps to the same limits; keep them equal.
    TntUpDown1->setRange(8, 72);
    TntUpDown1->setValue(10);
    memoBar->addWidget(TntUpDown1);
    FontEdit1 = memoBar->addAction(QStringLiteral("Font..."), this, [this] {
        bool ok = false;
        const QFont f = QFontDialog::getFont(&ok, TntRichEdit1->currentFont(), this);
        if (ok)
            FontEdit1Accept(f);
    });
    FontEdit1->setObjectName(QStringLiteral("FontEdit1"));
    memoBar->addSeparator();
    memoBar->addAction(QStringLiteral("Bold"), this, [this] {
        // Any weight above normal counts as bold, so semi-bold text goes back to normal.
        TntRichEdit1->setFontWeight(TntRichEdit1->fontWeight() > QFont::Normal ? QFont::Normal : QFont::Bold);
    });
    memoBar->addAction(QStringLiteral("Italic"), this,
                       [this] { TntRichEdit1->setFontItalic(!TntRichEdit1->fontItalic()); });
    memoBar->addAction(QStringLiteral("Underline"), this,
                       [this] { TntRichEdit1->setFontUnderline(!TntRichEdit1->fontUnderline()); });
    memoBar->addAction(QStringLiteral("Left"), this, [this] { TntRichEdit1->setAlignment(Qt::AlignLeft); });
    memoBar->addAction(QStringLiteral("Center"), this, [this] { TntRichEdit1->setAlignment(Qt::AlignHCenter); });
    memoBar->addAction(QStringLiteral("Right"), this, [this] { TntRichEdit1->setAlignment(Qt::AlignRight); });
    connect(TntRichEdit1, &QTextEdit::textChanged, this, [this] {
        // A lowered MemoArmed marks a change made by the program: it sets no date and arms the
        // next one. Formatting raises textChanged as well and so counts as a change.
        if (MemoArmed) {
            Cfg.MemoLastModified = cv::CurrentClock().now();
            ShowMemoStamp();
        }
        MemoArmed = true;
    });
    connect(TntRichEdit1, &QTextEdit::currentCharFormatChanged, this, [this] { TntRichEdit1SelectionChange(); });
    connect(TntEdit1, &QFontComboBox::currentFontChanged, this, [this](const QFont &f) {
        // Without this test, moving the cursor would apply the font just shown to the text.
        if (memoFontSync_)
            return;
        TntRichEdit1->setFontFamily(f.family());
        TntRichEdit1->setFocus();
    });
    connect(TntUpDown1, &QSpinBox::valueChanged, this, [this] {
        if (!memoFontSync_)
            TntUpDown1Click();
    });
    TntPageControl1->addTab(shMemo, QStringLiteral("Memo"));
}

void TfMain::TntRichEdit1SelectionChange()
{
    const QFont f = TntRichEdit1->currentFont();
    // Raised while the two boxes are set, so their handlers do not format the text.
    memoFontSync_ = true;
    TntEdit1->setCurrentFont(f);
    // A font sized in pixels reports -1 points and is shown as 10. Clamping affects the box alone:
    // 6 point text shows 8 and stays 6.
    const int size = f.pointSize() > 0 ? f.pointSize() : 10;
    TntUpDown1->setValue(std::clamp(size, 8, 72));
    memoFontSync_ = false;
}

void TfMain::TntUpDown1Click()
{
    TntRichEdit1->setFontPointSize(TntUpDown1->value());
}

void TfMain::FontEdit1Accept(const QFont &font)
{
    // Merging a format that holds just these properties leaves others, such as the colour, as they
    // are.
    QTextCharFormat f;
    f.setFontFamilies({font.family()});
    if (font.pointSizeF() > 0)
        f.setFontPointSize(font.pointSizeF());
    f.setFontWeight(font.weight());
    f.setFontItalic(font.italic());
    f.setFontUnderline(font.underline());
    f.setFontStrikeOut(font.strikeOut());
    TntRichEdit1->mergeCurrentCharFormat(f);
    TntRichEdit1SelectionChange();
}

void TfMain::ShowMemoStamp()
{
    // A memo that was never changed has no date to show.
    lbMemoStamp->setText(cv::LoadStr(vstr::LastModified) +
                         (Cfg.MemoLastModified == 0 ? QString() : cv::FormatDateTime(Cfg.MemoLastModified)));
}

// Fills the memo from RTF, HTML or plain text, reading no more than kMaxMemoBytes. A file that is
// missing or cannot be opened leaves the present text.
void TfMain::LoadMemo(const QString &path)
{
    QFile memo(path);
    if (!memo.exists() || !memo.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = memo.read(kMaxMemoBytes);
    MemoArmed = false;
    if (cv::LooksLikeRtf(bytes)) {
        // The converter works on the document directly; silencing the editor keeps its handlers
        // out, which is why MemoArmed and the tool bar are set by hand at the end.
        QSignalBlocker block(TntRichEdit1);
        cv::RtfToDocument(bytes, TntRichEdit1->document());
    } else {
        // Memos kept as plain text, or as the HTML of an earlier version of
        // this program.
        QString text = QString::fromUtf8(bytes);
        // A replacement character normally means the bytes were not valid UTF-8, such as a lone
        // 0xE9, so they are read again as ANSI.
        if (text.contains(QChar::ReplacementCharacter))
            text = cv::fromAnsi(bytes);
        if (Qt::mightBeRichText(text))
            TntRichEdit1->setHtml(text);
        else
            TntRichEdit1->setPlainText(text);
    }
    MemoArmed = true;
    TntRichEdit1->document()->setModified(false);
    TntRichEdit1SelectionChange();
}

// The result tells the caller whether the text was written; on failure the user has already been
// told why.
bool TfMain::SaveMemo(const QString &path)
{
    // Saved whole, so a save that cannot be written leaves the old memo.
    QString why;
    if (cv::SaveFileWhole(path, cv::DocumentToRtf(*TntRichEdit1->document()), &why))
        return true;
    TellNotSaved(cv::LoadStr(vstr::MemoNotSaved) + QDir::toNativeSeparators(path) + QStringLiteral("\n") + why);
    return false;
}

void TfMain::buildDataTab()
{
    shData = new QWidget;
    shData->setObjectName(QStringLiteral("shData"));
    auto *dataLayout = new QVBoxLayout(shData);
    auto *dataBar = new QHBoxLayout;
    LoadRaw = new QCheckBox(QStringLiteral("Show Raw Data (this will take extra time at loading tables)"), shData);
    LoadRaw->setObjectName(QStringLiteral("LoadRaw"));
    sbExport = new QPushButton(QStringLiteral("Excel All Data"), shData);
    sbExport->setObjectName(QStringLiteral("sbExport"));
    sbExport->setToolTip(QStringLiteral("Export all the Data to Excel"));
    sbExportLimited = new QPushButton(QStringLiteral("Excel Start till End Range"), shData);
    sbExportLimited->setObjectName(QStringLiteral("sbExportLimited"));
    sbExportLimited->setToolTip(QStringLiteral("Only Export Data to Excel from Start to End Ranges"));
    sbSave = new QPushButton(QStringLiteral("Save"), shData);
    sbSave->setObjectName(QStringLiteral("sbSave"));
    sbSave->hide();
    dataBar->addWidget(LoadRaw);
    dataBar->addWidget(sbExport);
    dataBar->addWidget(sbExportLimited);
    dataBar->addWidget(sbSave);
    dataBar->addStretch();
    dataLayout->addLayout(dataBar);
    ScrollBox1 = new QScrollArea(shData);
    ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    ScrollBox1->setWidgetResizable(true);
    auto *boxes = new QWidget;
    boxLayout_ = new QHBoxLayout(boxes);
    boxLayout_->setSpacing(5);
    // The trailing stretch takes the spare width, so boxes inserted before it stay packed to the
    // left.
    boxLayout_->addStretch();
    ScrollBox1->setWidget(boxes);
    dataLayout->addWidget(ScrollBox1);
    TntPageControl1->addTab(shData, QStringLiteral("Data"));
    // clicked and not toggled: setting the box from code does not start LoadRawClick.
    connect(LoadRaw, &QCheckBox::clicked, this, [this] { LoadRawClick(); });
    connect(sbExport, &QPushButton::clicked, this, [this] { ExportToSpreadsheet(false); });
    connect(sbExportLimited, &QPushButton::clicked, this, [this] { ExportToSpreadsheet(true); });
}

// -------------------------------------------------------------- values grid

void TfMain::fitValuesColumn(int column)
{
    // Texts whole: at least the grid's default width, wider where a text needs it.
    ValuesGrid->resizeColumnToContents(column);
    if (ValuesGrid->columnWidth(column) < 128)
        ValuesGrid->setColumnWidth(column, 128);
}

void TfMain::FillValuesHeader()
{
    ValuesGrid->setRowCount(kValuesRows);
    ValuesGrid->setRowHidden(0, true);
    const QStringList t = ValuesHeaderTitles();
    // Starts at 1, as the title cells of column 0 begin below the corner. The grid owns the items
    // and deletes any it replaces.
    for (int r = 1; r < kValuesRows; ++r)
        ValuesGrid->setItem(r, 0, new QTableWidgetItem(t.at(r)));
    fitValuesColumn(0);
}

// Writes one graph's texts into a value column counted from 0. itemIndex picks the graph in the
// group's list and groupIndex its entry in the extremes; if either is out of range, nothing
// happens.
void TfMain::FillValuesColumn(int group, int groupIndex, int itemIndex, int column)
{
    const auto &list = GroupGraphList(group);
    const auto ext = ExtremesOfGroup(group);
    if (itemIndex < 0 || size_t(itemIndex) >= list.size() || groupIndex < 0 || size_t(groupIndex) >= ext.size())
        return;
    // Grid columns are one ahead because of the title column: column 2 is written to grid column 3
    // and needs 4 columns.
    if (ValuesGrid->columnCount() < column + 2)
        ValuesGrid->setColumnCount(column + 2);
    const QStringList t = ValuesColumnTexts(group, *list[size_t(itemIndex)], *ext[size_t(groupIndex)]);
    // A null text leaves the cell as it was, while an empty one that is not null overwrites it.
    for (int r = 0; r < kValuesRows; ++r)
        if (!t.at(r).isNull())
            ValuesGrid->setItem(r, column + 1, new QTableWidgetItem(t.at(r)));
    fitValuesColumn(column + 1);
}

void TfMain::ClearValuesGrid()
{
    // takeItem gives up ownership, hence the delete, which accepts the null of an unset cell.
    // Column 0 keeps its titles.
    for (int c = 1; c < ValuesGrid->columnCount(); ++c)
        for (int r = 0; r < ValuesGrid->rowCount(); ++r)
            delete ValuesGrid->takeItem(r, c);
    ValuesGrid->setColumnCount(2);
}

// --------------------------------------------------------------------- memo

void TfMain::PrintMemoPage(QPrinter &printer)
{
    QPainter p;
    if (!p.begin(&printer))
        return;
    const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
    // A memo never changed has no date, as on the tab.
    const QString left = cv::LoadStr(vstr::LastModified) +
                         (Cfg.MemoLastModified == 0 ? QString() : cv::FormatDateTime(Cfg.MemoLastModified));
    const QString title = PageTitle(ConfigName);
    // Measured against the printer, since screen metrics would give widths in the wrong pixels.
    const QFontMetrics fm(p.font(), &printer);
    // drawText takes the baseline, so the ascent puts the line at the top. It is drawn once, on
    // the first page.
    p.drawText(150, fm.ascent(), left);
    const int lw = fm.horizontalAdvance(left), tw = fm.horizontalAdvance(title);
    // Halves the width both texts leave free and adds the left text: 5000 wide with texts of 1000
    // and 800 gives 1600 + 1000 = 2600.
    p.drawText((page.width() - (lw + tw)) / 2 + lw, fm.ascent(), title);
    const QRect area(QPoint(150, fm.height() + 50), QPoint(page.width() - 150, page.height()));
    // A clone, so the printer's layout and page size do not touch the memo on screen. The paint
    // device is set before the pages are counted because line breaks depend on its resolution.
    std::unique_ptr<QTextDocument> doc(TntRichEdit1->document()->clone());
    doc->documentLayout()->setPaintDevice(&printer);
    doc->setPageSize(QSizeF(area.width(), area.height()));
    const int pages = doc->pageCount();
    for (int i = 0; i < pages; ++i) {
        if (i > 0)
            printer.newPage();
        p.save();
        // Shifts strip i of the long document to the top of the print area: with top 200 and
        // height 3000, page index 2 moves by -5800 and its content from 6000 lands at 200. save()
        // and restore() keep the shifts from adding up.
        p.translate(area.left(), area.top() - i * area.height());
        doc->drawContents(&p, QRectF(0, i * area.height(), area.width(), area.height()));
        p.restore();
    }
    p.end();
}

// ------------------------------------------------------------------- export

QStringList TfMain::BoxCaptions() const
{
    // Hidden boxes are included, so a caption's position is also the index into Slots, on which
    // BoxIndex in the export relies.
    QStringList c;
    for (const TSeriesSlot &s : Slots)
        c << s.box->title();
    return c;
}

// Writes one sheet per included box and returns the path of the workbook, or an empty text if
// nothing was exported, the user declined or a step failed.
QString TfMain::ExportToSpreadsheet(bool rangeOnly)
{
    std::vector<bool> shown;
    for (const TSeriesSlot &s : Slots)
        shown.push_back(!s.box->isHidden());
    const std::vector<TExportEntry> entries = BuildExportEntries(BoxCaptions(), shown);
    if (std::none_of(entries.begin(), entries.end(), [](const TExportEntry &e) { return e.Include; }))
        return {};
    // Asked while ExcelStarted is set, as a successful opening below does; any answer but Yes
    // stops the export.
    if (ExcelStarted && cv::ShowMessage(cv::MsgKind::Confirmation, cv::LoadStr(vstr::OtherExcel),
                                        cv::Btn::Yes | cv::Btn::No, 0, cv::LoadStr(vstr::Confirmation)) != cv::Btn::Yes)
        return {};
    std::vector<TExportSheet> sheets;
    for (const TExportEntry &e : entries) {
        if (!e.Include)
            continue;
        const TSeriesSlot &s = Slots[size_t(e.BoxIndex)];
        // An unfilled list reports 0 rows, so its sheet gets no data.
        const int rows = s.model->rowCount();
        std::vector<double> x(static_cast<size_t>(rows));
        for (int i = 0; i < rows; ++i)
            x[size_t(i)] = s.model->key(i);
        // A half-open range: end is one past the last row taken, and without bounds it covers
        // every row.
        size_t first = 0, end = x.size();
        if (rangeOnly) {
            // The second and third characters name the group; anything but X1 is taken as group 2.
            // The bounds are then read from that group's controls and not from Cfg.
            const int g = e.FullName.mid(1, 2) == u"X1" ? 1 : 2;
            TExportBounds b;
            b.IsStart = (g == 1 ? ckStartDateX1 : ckStartDateX2)->isChecked();
            b.IsEnd = (g == 1 ? ckEndDateX1 : ckEndDateX2)->isChecked();
            b.StartDate = std::trunc((g == 1 ? StartDateX1 : StartDateX2)->DateTime());
            b.StartTime = TimeOfDay((g == 1 ? StartTimeX1 : StartTimeX2)->time());
            b.EndDate = std::trunc((g == 1 ? EndDateX1 : EndDateX2)->DateTime());
            b.EndTime = TimeOfDay((g == 1 ? EndTimeX1 : EndTimeX2)->time());
            ExportRowRange(x, b, first, end);
        }
        TExportSheet sheet;
        sheet.SheetName = e.SheetName;
        sheet.FullName = e.FullName;
        for (size_t i = first; i < end; ++i) {
            sheet.Dates << s.model->text(int(i), 0);
            sheet.Times << s.model->text(int(i), 1);
            // The value as the list shows it (seven significant digits).
            sheet.Values.push_back(QString::asprintf("%.7g", s.model->value(int(i))).toDouble());
        }
        sheets.push_back(std::move(sheet));
    }
    // The folder is kept for later exports. QTemporaryDir deletes it with its contents on
    // destruction, so opened workbooks last as long as exportRun_; a failed one is dropped to let
    // the next export try again.
    if (!exportRun_ || !exportRun_->isValid()) {
        const QString folder = exportFolder_.isEmpty() ? QDir::tempPath() : exportFolder_;
        exportRun_ = std::make_unique<QTemporaryDir>(cv::WithSlash(folder) + QStringLiteral("CV_Graph-XXXXXX"));
        if (!exportRun_->isValid()) {
            cv::ShowMessage(cv::MsgKind::Error, exportRun_->errorString());
            exportRun_.reset();
            return {};
        }
    }
    QTemporaryFile tmp(cv::WithSlash(exportRun_->path()) + QStringLiteral("Export-XXXXXX.xlsx"));
    // The object just reserves a unique name; the file must outlive it for the program that opens
    // the workbook.
    tmp.setAutoRemove(false);
    if (!tmp.open()) {
        cv::ShowMessage(cv::MsgKind::Error, tmp.errorString());
        return {};
    }
    // The real name exists once the file is open. It is closed before WriteWorkbook writes to the
    // path.
    QString path = tmp.fileName();
    tmp.close();
    QString error;
    if (!WriteWorkbook(path, sheets, &error)) {
        QFile::remove(path);
        cv::ShowMessage(cv::MsgKind::Error, error);
        return {};
    }
    if (cv::OpenDocument(path)) {
        ExcelStarted = true;
        return path;
    }
    // No program to show it: the user keeps the workbook where they choose.
    const QString kept = QFileDialog::getSaveFileName(this, QStringLiteral("Save Workbook"),
                                                      cv::WithSlash(paths_.ProfileFolder) + ConfigName +
                                                          QStringLiteral(".xlsx"),
                                                      QStringLiteral("Workbook (*.xlsx)"));
    // Cancelling the dialog discards the workbook, and the caller gets an empty path.
    if (kept.isEmpty()) {
        QFile::remove(path);
        return {};
    }
    // Saved whole under the chosen name, so a file already there is
    // replaced only by a complete workbook.
    QFile made(path);
    QByteArray bytes;
    QString why;
    if (made.open(QIODevice::ReadOnly))
        bytes = made.readAll();
    // The copy starts only if the workbook was read without error and in full length; otherwise &&
    // stops before SaveFileWhole.
    const bool saved = made.error() == QFileDevice::NoError && bytes.size() == made.size() &&
                       cv::SaveFileWhole(kept, bytes, &why);
    // Without a reason from SaveFileWhole the read error is used, taken before close(), which
    // clears it.
    if (why.isEmpty() && !saved)
        why = made.errorString();
    made.close();
    QFile::remove(path);
    if (!saved) {
        cv::ShowMessage(cv::MsgKind::Error, QStringLiteral("The workbook could not be saved as:\n") +
                                                QDir::toNativeSeparators(kept) + QStringLiteral("\n") + why);
        return {};
    }
    // From here the result names the user's copy; the temporary one has been removed.
    path = kept;
    cv::ShowMessage(cv::MsgKind::Information, cv::LoadStr(vstr::WorkbookSavedAt) + QDir::toNativeSeparators(path));
    return path;
}

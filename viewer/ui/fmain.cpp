#include "viewer/ui/fmain.h"

#include "main/controls/customdatetimepicker.h"
#include "main/controls/fspinedit.h"
#include "platform/folders.h"
#include "platform/inifile.h"
#include "platform/localefmt.h"
#include "platform/localizer.h"
#include "platform/machinevalues.h"
#include "platform/msgservice.h"
#include "platform/process.h"
#include "platform/resstrings.h"
#include "platform/ui/localizerui.h"
#include "viewer/axisranges.h"
#include "viewer/spreadsheet.h"
#include "viewer/valuestexts.h"
#include "viewer/viewerstrings.h"
#include "viewer/ui/fdelay.h"
#include "viewer/ui/labelforms.h"
#include "viewer/ui/viewerchart.h"
#include "viewer/ui/viewerdialogs.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRubberBand>
#include <QScrollArea>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryFile>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimeEdit>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

TfMain *fMain = nullptr;

// The rows of one raw-data list, read from the series' own points so a
// million rows cost no second copy.
class RawListModel : public QAbstractTableModel {
public:
    RawListModel(QCPGraph *g, bool filled, QObject *parent)
        : QAbstractTableModel(parent), graph_(g), filled_(filled)
    {
    }
    int rowCount(const QModelIndex &p = {}) const override
    {
        return p.isValid() || !filled_ || !graph_ ? 0 : graph_->data()->size();
    }
    int columnCount(const QModelIndex &p = {}) const override { return p.isValid() ? 0 : 3; }
    double key(int row) const { return (graph_->data()->constBegin() + row)->key; }
    double value(int row) const { return (graph_->data()->constBegin() + row)->value; }
    QString text(int row, int col) const
    {
        switch (col) {
        case 0: return cv::FormatShortDate(key(row));
        case 1: return cv::FormatLongTime(key(row));
        default: return FormatG7(value(row));
        }
    }
    QVariant data(const QModelIndex &i, int role) const override
    {
        if (role != Qt::DisplayRole || !i.isValid())
            return {};
        return text(i.row(), i.column());
    }
    QVariant headerData(int s, Qt::Orientation o, int role) const override
    {
        if (o != Qt::Horizontal || role != Qt::DisplayRole)
            return QAbstractTableModel::headerData(s, o, role);
        static const int ids[] = {vstr::ColDate, vstr::ColTime, vstr::ColValue};
        return cv::LoadStr(ids[s % 3]);
    }
    void retitle() { Q_EMIT headerDataChanged(Qt::Horizontal, 0, 2); }

private:
    QPointer<QCPGraph> graph_;
    bool filled_;
};

namespace {
QString LastConfig() { return QString::fromUtf16(kLastConfigName); }
double TimeOfDay(const QTime &t) { return t.msecsSinceStartOfDay() / cv::kMsPerDay; }
QTime ToTime(double fraction)
{
    return QTime::fromMSecsSinceStartOfDay(int(std::llround(std::fabs(fraction - std::trunc(fraction)) * cv::kMsPerDay)) %
                                           int(cv::kMsPerDay));
}
QToolButton *toolButton(QWidget *parent, const char16_t *name, const QString &text, bool checkable)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QString::fromUtf16(name));
    b->setText(text);
    b->setCheckable(checkable);
    return b;
}
} // namespace

TfMain::TfMain(const QStringList &args, QWidget *parent) : QMainWindow(parent)
{
    fMain = this;
    RegisterViewerStrings();
    setObjectName(QStringLiteral("fMain"));
    // Command line and paths.
    const TViewerArgs a = ParseViewerArgs(args);
    paths_ = MakeViewerPaths(a, cv::ProgramFolder());
    ArgUsersFolder = a.ArgUsersFolder;
    ProfileName = a.ProfileName;
    UsersFolder = paths_.UsersFolder;
    GraphIniFolder = paths_.GraphIniFolder;
    MemoFolder = paths_.MemoFolder;
    MainIniFile = paths_.MainIniFile;
    ViewerIniFile = paths_.ViewerIniFile;
    Cfg.Directory1 = paths_.DatabaseFolder;
    Cfg.Directory2 = Cfg.Directory1;
    ConfigName = LastConfig();

    buildUi();
    refreshTimer_ = cv::MakeTimer([this] { RefreshTimerTimer(); });

    ReadLanguageSetting();
    localizerToken_ = cv::Localizer::instance().addListener([this] {
        QMetaObject::invokeMethod(this, [this] { LanguageSwitched(); }, Qt::QueuedConnection);
    });
    if (cv::Localizer::instance().languages().size() <= 1) {
        mnuLanguage->menuAction()->setVisible(false);
        mnuLanguageSep->setVisible(false);
    }
    QApplication::setApplicationDisplayName(QString());
    setWindowTitle(AppTitle());
    if (!EnsureProfileFolder(UsersFolder, ProfileName))
        ReportFolderError(ProfileName);
    else if (!EnsureProfileFolder(UsersFolder, ProfileName + QStringLiteral("/GraphIni")))
        ReportFolderError(ProfileName + QStringLiteral("/GraphIni"));
}

TfMain::~TfMain()
{
    cv::Localizer::instance().removeListener(localizerToken_);
    if (fMain == this)
        fMain = nullptr;
}

QString TfMain::AppTitle() const
{
    return ViewerAppTitle(ProfileName);
}

// ---------------------------------------------------------------- the form

void TfMain::buildUi()
{
    setMinimumSize(807, 580);
    mnuConfig = menuBar()->addMenu(QStringLiteral("Config"));
    mnuConfig->setObjectName(QStringLiteral("mnuConfig"));
    mnuOpen = mnuConfig->addAction(QStringLiteral("Open..."), this, [this] { mnuOpenClick(); });
    mnuSave = mnuConfig->addAction(QStringLiteral("Save..."), this, [this] { mnuSaveClick(); });
    mnuSaveAs = mnuConfig->addAction(QStringLiteral("Save As"), this, [this] { sbSaveAsClick(); });
    mnuDelete = mnuConfig->addAction(QStringLiteral("Delete"), this, [this] { sbDeleteConfigClick(); });
    mnuLanguageSep = mnuConfig->addSeparator();
    mnuLanguage = mnuConfig->addMenu(QStringLiteral("Language"));
    mnuLanguage->setObjectName(QStringLiteral("mnuLanguage"));
    mnuConfig->addSeparator();
    mnuExit = mnuConfig->addAction(QStringLiteral("Exit"), this, [this] { close(); });
    mnuHelp = menuBar()->addMenu(QStringLiteral("Help"));
    mnuHelp->setObjectName(QStringLiteral("mnuHelp"));
    mnuAbout = mnuHelp->addAction(QStringLiteral("About..."), this, [this] { mnuAboutClick(); });
    for (QMenu *m : {mnuConfig, mnuHelp})
        connect(m, &QMenu::aboutToShow, this, [this] { HideGroupPanels(); });
    mnuSave->setEnabled(false);

    pmnuSeries = new QMenu(this);
    pmnuSeries->setObjectName(QStringLiteral("pmnuSeries"));
    mnuSeriesTitle = pmnuSeries->addAction(QString());
    pmnuSeries->addSeparator();
    mnuSetLabel = pmnuSeries->addAction(QStringLiteral("Set New Label"), this, [this] { mnuSetLabelClick(false); });
    mnuEditLabel = pmnuSeries->addAction(QStringLiteral("Edit Label"), this, [this] { mnuSetLabelClick(true); });
    mnuDeleteLabel = pmnuSeries->addAction(QStringLiteral("Delete Label"), this, [this] { mnuDeleteLabelClick(); });
    mnuLabelOverview =
        pmnuSeries->addAction(QStringLiteral("Labels Overview"), this, [this] { mnuLabelOverviewClick(); });
    pmnuSeries->addSeparator();
    mnuChangeColor = pmnuSeries->addAction(QStringLiteral("Change Color"), this, [this] { mnuChangeColorClick(); });

    TntPageControl1 = new QTabWidget(this);
    TntPageControl1->setObjectName(QStringLiteral("TntPageControl1"));
    setCentralWidget(TntPageControl1);
    shGraph = buildGraphTab();
    shSettings = buildSettingsTab();
    TntPageControl1->addTab(shGraph, QStringLiteral("Graph"));
    TntPageControl1->addTab(shSettings, QStringLiteral("Settings"));

    shValues = new QWidget;
    shValues->setObjectName(QStringLiteral("shValues"));
    ValuesGrid = new QTableWidget(shValues);
    ValuesGrid->setObjectName(QStringLiteral("ValuesGrid"));
    ValuesGrid->horizontalHeader()->setVisible(false);
    ValuesGrid->verticalHeader()->setVisible(false);
    ValuesGrid->horizontalHeader()->setDefaultSectionSize(128);
    ValuesGrid->verticalHeader()->setDefaultSectionSize(18);
    ValuesGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ValuesGrid->setColumnCount(2);
    (new QVBoxLayout(shValues))->addWidget(ValuesGrid);
    TntPageControl1->addTab(shValues, QStringLiteral("Values"));

    shMemo = new QWidget;
    shMemo->setObjectName(QStringLiteral("shMemo"));
    auto *memoLayout = new QVBoxLayout(shMemo);
    auto *memoBar = new QToolBar(shMemo);
    memoLayout->addWidget(memoBar);
    lbMemoStamp = new QLabel(shMemo);
    lbMemoStamp->setObjectName(QStringLiteral("lbMemoStamp"));
    memoLayout->addWidget(lbMemoStamp);
    TntRichEdit1 = new QTextEdit(shMemo);
    TntRichEdit1->setObjectName(QStringLiteral("TntRichEdit1"));
    memoLayout->addWidget(TntRichEdit1);
    memoBar->addAction(QStringLiteral("Print"), this, [this] {
        QPrinter printer(QPrinter::HighResolution);
        QPrintDialog dlg(&printer, this);
        if (dlg.exec() == QDialog::Accepted)
            PrintMemoPage(printer);
    });
    memoBar->addAction(QStringLiteral("Cut"), TntRichEdit1, &QTextEdit::cut);
    memoBar->addAction(QStringLiteral("Copy"), TntRichEdit1, &QTextEdit::copy);
    memoBar->addAction(QStringLiteral("Paste"), TntRichEdit1, &QTextEdit::paste);
    memoBar->addAction(QStringLiteral("Bold"), this, [this] {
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
        if (MemoArmed) {
            Cfg.MemoLastModified = cv::CurrentClock().now();
            ShowMemoStamp();
        }
        MemoArmed = true;
    });
    TntPageControl1->addTab(shMemo, QStringLiteral("Memo"));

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
    boxLayout_->addStretch();
    ScrollBox1->setWidget(boxes);
    dataLayout->addWidget(ScrollBox1);
    TntPageControl1->addTab(shData, QStringLiteral("Data"));
    connect(LoadRaw, &QCheckBox::clicked, this, [this] { LoadRawClick(); });
    connect(sbExport, &QPushButton::clicked, this, [this] { ExportToSpreadsheet(false); });
    connect(sbExportLimited, &QPushButton::clicked, this, [this] { ExportToSpreadsheet(true); });
    connect(TntPageControl1, &QTabWidget::currentChanged, this, [this](int i) { TntPageControl1Change(i); });
    cv::LocalizeForm(this);
}

QWidget *TfMain::buildGraphTab()
{
    auto *tab = new QWidget;
    tab->setObjectName(QStringLiteral("shGraph"));
    shGraph = tab;
    auto *v = new QVBoxLayout(tab);
    ToolBar2 = new QToolBar(tab);
    ToolBar2->setObjectName(QStringLiteral("ToolBar2"));
    sbGraph = toolButton(tab, u"sbGraph", QStringLiteral("Graph"), false);
    sbZoomX = toolButton(tab, u"sbZoomX", QStringLiteral("Zoom X"), true);
    sbZoomArea = toolButton(tab, u"sbZoomArea", QStringLiteral("Zoom Area"), true);
    sbZoom = toolButton(tab, u"sbZoom", QStringLiteral("Zoom"), true);
    sbMove = toolButton(tab, u"sbMove", QStringLiteral("Move"), true);
    sbPrint = toolButton(tab, u"sbPrint", QStringLiteral("Print"), false);
    sbGroup1 = toolButton(tab, u"sbGroup1", QString(), true);
    sbGroup2 = toolButton(tab, u"sbGroup2", QString(), true);
    sbGroup1->setToolTip(QStringLiteral("Select X1 Graphics"));
    sbGroup2->setToolTip(QStringLiteral("Select X2 Graphics"));
    sbGroup1->setFixedWidth(139);
    sbGroup2->setFixedWidth(139);
    btnRefreshNow2 = new QPushButton(QStringLiteral("Refresh Now"), tab);
    btnRefreshNow2->setObjectName(QStringLiteral("btnRefreshNow2"));
    auto *zoomPair = new QButtonGroup(this);
    zoomPair->addButton(sbZoomX);
    zoomPair->addButton(sbZoomArea);
    sbZoomArea->setChecked(true);
    auto *movePair = new QButtonGroup(this);
    movePair->addButton(sbZoom);
    movePair->addButton(sbMove);
    sbZoom->setChecked(true);
    panSpacing = new QLabel(tab);
    panSpacing->setObjectName(QStringLiteral("panSpacing"));
    panSpacing->setMinimumWidth(20);
    pnlCoord1 = new QLabel(QStringLiteral("-"), tab);
    pnlCoord1->setObjectName(QStringLiteral("pnlCoord1"));
    pnlCoord2 = new QLabel(QStringLiteral("-"), tab);
    pnlCoord2->setObjectName(QStringLiteral("pnlCoord2"));
    for (QWidget *w : std::initializer_list<QWidget *>{sbGraph, sbZoomX, sbZoomArea, sbZoom, sbMove, sbPrint, sbGroup1,
                                                      sbGroup2, btnRefreshNow2, panSpacing})
        ToolBar2->addWidget(w);
    v->addWidget(ToolBar2);
    auto *coords = new QHBoxLayout;
    coords->addWidget(pnlCoord1);
    coords->addWidget(pnlCoord2);
    v->addLayout(coords);
    DBChart1 = new TViewerChart(tab);
    DBChart1->SetTimeLabelFunction([this](int group, double val) { return TimeLabelText(group, val); });
    v->addWidget(DBChart1, 1);
    rubber_ = new QRubberBand(QRubberBand::Rectangle, DBChart1);
    pnlConfig1 = buildGroupPanel(1);
    pnlConfig2 = buildGroupPanel(2);

    connect(sbGroup1, &QToolButton::clicked, this, [this] {
        if (sbGroup1->isChecked())
            sbGroup2->setChecked(false);
        sbGroup1Click();
    });
    connect(sbGroup2, &QToolButton::clicked, this, [this] {
        if (sbGroup2->isChecked())
            sbGroup1->setChecked(false);
        sbGroup1Click();
    });
    connect(sbGraph, &QToolButton::clicked, this, [this] {
        HideGroupPanels();
        UndoZoom();
        ApplyAxisRanges();
    });
    connect(sbPrint, &QToolButton::clicked, this, [this] { sbPrintxClick(); });
    connect(btnRefreshNow2, &QPushButton::clicked, this, [this] { btnRefreshNowClick(); });
    for (QToolButton *b : {sbZoomX, sbZoomArea})
        connect(b, &QToolButton::clicked, this, [this] { HideGroupPanels(); });
    for (QToolButton *b : {sbZoom, sbMove})
        connect(b, &QToolButton::clicked, this, [this] { HideGroupPanels(); });
    connect(DBChart1, &QCustomPlot::mousePress, this, [this](QMouseEvent *e) { chartMousePress(e); });
    connect(DBChart1, &QCustomPlot::mouseMove, this, [this](QMouseEvent *e) { chartMouseMove(e); });
    connect(DBChart1, &QCustomPlot::mouseRelease, this, [this](QMouseEvent *e) { chartMouseRelease(e); });
    return tab;
}

QFrame *TfMain::buildGroupPanel(int group)
{
    auto *p = new QFrame(shGraph);
    p->setObjectName(group == 1 ? QStringLiteral("pnlConfig1") : QStringLiteral("pnlConfig2"));
    p->setFrameShape(QFrame::Panel);
    p->setAutoFillBackground(true);
    p->resize(285, 247);
    p->hide();
    auto *g = new QGridLayout(p);
    auto *select = new QPushButton(group == 1 ? QStringLiteral("Select X1 Directory") : QStringLiteral("Select X2 Directory"), p);
    select->setObjectName(group == 1 ? QStringLiteral("sbSelect1") : QStringLiteral("sbSelect2"));
    auto *expand = toolButton(p, group == 1 ? u"sbExpand1" : u"sbExpand2", QStringLiteral(">>"), false);
    auto *dir = new QLabel(p);
    dir->setObjectName(group == 1 ? QStringLiteral("edDir1") : QStringLiteral("edDir2"));
    auto *box = new QListWidget(p);
    box->setObjectName(group == 1 ? QStringLiteral("GraphBox1") : QStringLiteral("GraphBox2"));
    auto *unselect = new QPushButton(QStringLiteral("Unselect All"), p);
    unselect->setObjectName(group == 1 ? QStringLiteral("sbUnselect1") : QStringLiteral("sbUnselect2"));
    g->addWidget(select, 0, 0);
    g->addWidget(expand, 0, 1);
    g->addWidget(dir, 1, 0, 1, 2);
    g->addWidget(box, 2, 0, 1, 2);
    g->addWidget(unselect, 3, 0, 1, 2);
    if (group == 1) {
        sbSelect1 = select; edDir1 = dir; GraphBox1 = box; sbUnselect1 = unselect; sbExpand1 = expand;
    } else {
        sbSelect2 = select; edDir2 = dir; GraphBox2 = box; sbUnselect2 = unselect; sbExpand2 = expand;
    }
    connect(select, &QPushButton::clicked, this, [this, group] { sbSelectClick(group); });
    connect(unselect, &QPushButton::clicked, this, [this, group] { sbUnselectClick(group); });
    connect(expand, &QToolButton::clicked, this, [this, group] { sbExpandClick(group); });
    connect(box, &QListWidget::itemChanged, this, [this, group] {
        GraphBox1ClickCheck();
        UpdateGroupCaptions();
    });
    return p;
}

QWidget *TfMain::buildGroupSettings(int group)
{
    const bool one = group == 1;
    const QString n = QString::number(group);
    auto *gb = new QGroupBox(one ? QStringLiteral("X1 graphics: ") : QStringLiteral("X2 graphics: "));
    gb->setObjectName(QStringLiteral("GroupBox") + n);
    auto *g = new QGridLayout(gb);
    auto *ckStart = new QCheckBox(QStringLiteral("Start date:"), gb);
    ckStart->setObjectName(QStringLiteral("ckStartDateX") + n);
    auto *startDate = new TCustomDateTimePicker(gb);
    startDate->setObjectName(QStringLiteral("StartDateX") + n);
    auto *startTime = new QTimeEdit(gb);
    startTime->setObjectName(QStringLiteral("StartTimeX") + n);
    startTime->setDisplayFormat(QStringLiteral("HH:mm"));
    auto *ckEnd = new QCheckBox(QStringLiteral("End date:"), gb);
    ckEnd->setObjectName(QStringLiteral("ckEndDateX") + n);
    auto *endDate = new TCustomDateTimePicker(gb);
    endDate->setObjectName(QStringLiteral("EndDateX") + n);
    auto *endTime = new QTimeEdit(gb);
    endTime->setObjectName(QStringLiteral("EndTimeX") + n);
    endTime->setDisplayFormat(QStringLiteral("HH:mm"));
    auto *duration = new QLabel(QStringLiteral("0"), gb);
    duration->setObjectName(QStringLiteral("lbDurationX") + n);
    auto *ckScale = new QCheckBox(QStringLiteral("Scale X%1 Relative").arg(group), gb);
    ckScale->setObjectName(QStringLiteral("ckScaleX") + n);
    auto *ckFat = new QCheckBox(QStringLiteral("Use Fat Lines"), gb);
    ckFat->setObjectName(QStringLiteral("ckUseFatX") + n);
    auto *ckSame = new QCheckBox(QStringLiteral("Scale X1 = X2"), gb);
    ckSame->setObjectName(QStringLiteral("ckSameScaleX") + n);
    auto *ckFixed = new QCheckBox(QStringLiteral("Use Fixed Scale Y%1").arg(group), gb);
    ckFixed->setObjectName(QStringLiteral("ckFixedScaleY") + n);
    auto *seMin = new TFSpinEdit(gb);
    seMin->setObjectName(QStringLiteral("seY%1Min").arg(group));
    auto *seMax = new TFSpinEdit(gb);
    seMax->setObjectName(QStringLiteral("seY%1Max").arg(group));
    for (TFSpinEdit *se : {seMin, seMax}) {
        se->SetPrecision(2);
        se->SetMinValue(-799999999);
        se->SetMaxValue(799999999);
        se->SetValue(0);
    }
    g->addWidget(ckStart, 0, 0);
    g->addWidget(startDate, 0, 1);
    g->addWidget(startTime, 0, 2);
    g->addWidget(ckEnd, 1, 0);
    g->addWidget(endDate, 1, 1);
    g->addWidget(endTime, 1, 2);
    g->addWidget(duration, 2, 1);
    g->addWidget(new QLabel(QStringLiteral("Days"), gb), 2, 2);
    g->addWidget(ckScale, 3, 0, 1, 3);
    g->addWidget(ckFat, 4, 0, 1, 3);
    g->addWidget(ckSame, 5, 0, 1, 3);
    g->addWidget(ckFixed, 6, 0, 1, 3);
    g->addWidget(new QLabel(QStringLiteral("Minimum:"), gb), 7, 0);
    g->addWidget(seMin, 7, 1);
    g->addWidget(new QLabel(QStringLiteral("Maximum:"), gb), 8, 0);
    g->addWidget(seMax, 8, 1);
    if (one) {
        GroupBox1 = gb; ckStartDateX1 = ckStart; StartDateX1 = startDate; StartTimeX1 = startTime;
        ckEndDateX1 = ckEnd; EndDateX1 = endDate; EndTimeX1 = endTime; lbDurationX1 = duration;
        ckScaleX1 = ckScale; ckUseFatX1 = ckFat; ckSameScaleX1 = ckSame; ckFixedScaleY1 = ckFixed;
        seY1Min = seMin; seY1Max = seMax;
    } else {
        GroupBox2 = gb; ckStartDateX2 = ckStart; StartDateX2 = startDate; StartTimeX2 = startTime;
        ckEndDateX2 = ckEnd; EndDateX2 = endDate; EndTimeX2 = endTime; lbDurationX2 = duration;
        ckScaleX2 = ckScale; ckUseFatX2 = ckFat; ckSameScaleX2 = ckSame; ckFixedScaleY2 = ckFixed;
        seY2Min = seMin; seY2Max = seMax;
    }
    const int base = one ? 0 : 2;
    connect(ckStart, &QCheckBox::toggled, this, [this, base] { ckSwitchClick(base); });
    connect(ckEnd, &QCheckBox::toggled, this, [this, base] { ckSwitchClick(base + 1); });
    connect(startDate, &TCustomDateTimePicker::OnChange, this, [this, group] { StartDateChange(group); });
    connect(startTime, &QTimeEdit::timeChanged, this, [this, group] { StartDateChange(group); });
    connect(endDate, &TCustomDateTimePicker::OnChange, this, [this, group] { EndDateChange(group); });
    connect(endTime, &QTimeEdit::timeChanged, this, [this, group] { EndDateChange(group); });
    connect(ckScale, &QCheckBox::toggled, this, [this, one](bool on) {
        (one ? Cfg.CfgScaleX1 : Cfg.CfgScaleX2) = on;
        UndoZoom();
    });
    connect(ckFat, &QCheckBox::toggled, this, [this, group] { ckUseFatClick(group); });
    connect(ckFixed, &QCheckBox::toggled, this, [this, one](bool on) {
        (one ? Cfg.CfgFixedScaleY1 : Cfg.CfgFixedScaleY2) = on;
        UpdateRangeControls();
        ApplyAxisRanges();
        UndoZoom();
    });
    connect(ckSame, &QCheckBox::toggled, this, [this, ckSame] { ckSameScaleClick(ckSame); });
    for (TFSpinEdit *se : {seMin, seMax}) {
        connect(se, &TCSpinEdit::OnChange, this, [this, se] { seSpinChange(se); });
        connect(se, &TCSpinEdit::OnExit, this, [this, se] { seSpinExit(se); });
    }
    return gb;
}

QWidget *TfMain::buildSettingsTab()
{
    auto *tab = new QWidget;
    tab->setObjectName(QStringLiteral("shSettings"));
    auto *v = new QVBoxLayout(tab);
    auto *groups = new QHBoxLayout;
    groups->addWidget(buildGroupSettings(1));
    groups->addWidget(buildGroupSettings(2));
    v->addLayout(groups);
    auto *refresh = new QHBoxLayout;
    cbAutoRefresh = new QCheckBox(QStringLiteral("Automaticly Refresh Data every:"), tab);
    cbAutoRefresh->setObjectName(QStringLiteral("cbAutoRefresh"));
    lbRefreshIntv = new QComboBox(tab);
    lbRefreshIntv->setObjectName(QStringLiteral("lbRefreshIntv"));
    lbRefreshIntv->addItems({QStringLiteral("1 hour"), QStringLiteral("2 hours"), QStringLiteral("3 hours"),
                             QStringLiteral("4 hours"), QStringLiteral("6 hours"), QStringLiteral("8 hours"),
                             QStringLiteral("12 hours"), QStringLiteral("24 hours")});
    lbRefreshIntv->setCurrentIndex(7);
    lbRefreshIntv->setEnabled(false);
    btnRefreshNow = new QPushButton(QStringLiteral("Refresh Now"), tab);
    btnRefreshNow->setObjectName(QStringLiteral("btnRefreshNow"));
    refresh->addWidget(cbAutoRefresh);
    refresh->addWidget(lbRefreshIntv);
    refresh->addWidget(btnRefreshNow);
    refresh->addStretch();
    v->addLayout(refresh);
    v->addStretch();
    connect(cbAutoRefresh, &QCheckBox::toggled, this, [this] { cbAutoRefreshClick(); });
    connect(lbRefreshIntv, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (i >= 0)
            Cfg.CfgRefreshIntv = i;
    });
    connect(btnRefreshNow, &QPushButton::clicked, this, [this] { btnRefreshNowClick(); });
    return tab;
}

// ------------------------------------------------------ start and shutdown

void TfMain::ReadLanguageSetting()
{
    cv::FillLanguageMenu(mnuLanguage);
    cv::IniFile ini(MainIniFile);
    const int wanted = ini.ReadInteger(QStringLiteral("LANG"), QStringLiteral("LangID"), cv::SystemLanguageId());
    cv::Localizer &loc = cv::Localizer::instance();
    bool known = false;
    for (const auto &l : loc.languages())
        known = known || l.id == wanted;
    loc.setLanguage(known ? wanted : loc.nativeLanguage());
    cv::FillLanguageMenu(mnuLanguage);
}

void TfMain::WriteLanguageSetting()
{
    // The main program's own file: only [LANG] LangID, in its own encoding.
    cv::IniFile ini(MainIniFile);
    if (!ini.ok())
        return;
    ini.WriteInteger(QStringLiteral("LANG"), QStringLiteral("LangID"), cv::Localizer::instance().currentLanguage());
    ini.UpdateFile();
}

void TfMain::LanguageSwitched()
{
    UpdateCaption();
    ShowDirs();
    UpdateGroupCaptions();
    DBChart1->xAxis->setLabel(cv::LoadStr(vstr::DateTimeTitle));
    DBChart1->xAxis2->setLabel(cv::LoadStr(vstr::DateTimeTitle));
    FillValuesHeader();
    ClearValuesGrid();
    ActivateGraphs();
    ShowMemoStamp();
    for (TSeriesSlot &s : Slots)
        s.model->retitle();
}

void TfMain::ReportFolderError(const QString &name)
{
    cv::ShowMessage(cv::MsgKind::Error,
                    cv::LoadStr(vstr::FolderPrefix) + name + cv::LoadStr(vstr::CouldNotCreate), cv::Btn::Ok, 0,
                    cv::LoadStr(vstr::Error));
    QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
}

void TfMain::UpdateCaption()
{
    setWindowTitle(ViewerWindowCaption(AppTitle(), ConfigName));
    mnuSave->setEnabled(ConfigName != LastConfig());
}

void TfMain::ShowDirs()
{
    edDir1->setText(Cfg.Directory1);
    edDir1->setToolTip(Cfg.Directory1);
    edDir2->setText(Cfg.Directory2);
    edDir2->setToolTip(Cfg.Directory2);
}

void TfMain::ShowMemoStamp()
{
    lbMemoStamp->setText(cv::LoadStr(vstr::LastModified) + cv::FormatDateTime(Cfg.MemoLastModified));
}

void TfMain::showEvent(QShowEvent *e)
{
    QMainWindow::showEvent(e);
    if (!shown_) {
        shown_ = true;
        QMetaObject::invokeMethod(this, [this] {
            if (!closed_)
                TntFormShow();
        }, Qt::QueuedConnection);
    }
}

void TfMain::TntFormShow()
{
    ShowInfo = cv::ReadMachineDword(QStringLiteral("Software\\Verant Electronics\\Corvalin"),
                                    QStringLiteral("ShowInfo")) != 0;
    LastConfName = ReadLastConfName(ViewerIniFile);
    TntPageControl1->setCurrentIndex(0);
    DBChart1->xAxis->setLabel(cv::LoadStr(vstr::DateTimeTitle));
    DBChart1->xAxis2->setLabel(cv::LoadStr(vstr::DateTimeTitle));
    TDelayForm w(this);
    w.setWindowTitle(cv::LoadStr(vstr::Loading));
    w.show();
    QCoreApplication::processEvents();
    RemoveGroupSeries(&w, 1);
    RemoveGroupSeries(&w, 2);
    SeriesMap.Clear();

    w.Step(cv::LoadStr(vstr::PopulateHeader));
    FillValuesHeader();
    w.SetProgress(100);
    ConfigName = LastConfName;
    QDir().mkpath(GraphIniFolder);
    w.Step(cv::LoadStr(vstr::ReadingIni));
    LoadConfiguration(ConfigName);
    w.SetProgress(100);
    for (int group = 1; group <= 2; ++group) {
        w.Step(cv::LoadStr(group == 1 ? vstr::ReadingDefX1 : vstr::ReadingDefX2));
        TGraphListRead r = ReadGraphDefinitions(group == 1 ? Cfg.Directory1 : Cfg.Directory2);
        if (r.error)
            cv::ShowMessage(cv::MsgKind::Error, QStringLiteral("Error in Graph Definition-File"));
        (group == 1 ? GraphListX1 : GraphListX2) = std::move(r.list);
        w.SetProgress(100);
    }
    for (int group = 1; group <= 2; ++group) {
        w.Step(cv::LoadStr(group == 1 ? vstr::PopulateX1 : vstr::PopulateX2));
        FillGraphBox(group);
        w.SetProgress(100);
    }
    w.SetOp(cv::LoadStr(vstr::ReadingTables));
    LoadConfiguredSeries(1, &w);
    LoadConfiguredSeries(2, &w);
    SetCheckedGraphs(1);
    SetCheckedGraphs(2);
    w.Step(cv::LoadStr(vstr::ActivatingGraphs));
    ActivateGraphs();
    ApplyAxisRanges();
    w.SetProgress(100);
    w.hide();
    UpdateGroupCaptions();
}

void TfMain::ReloadGroups(int which)
{
    const bool x1 = which == 1 || which == 3, x2 = which == 2 || which == 3;
    TDelayForm w(this);
    w.setWindowTitle(cv::LoadStr(vstr::Loading));
    w.show();
    QCoreApplication::processEvents();
    if (x1)
        RemoveGroupSeries(&w, 1);
    if (x2)
        RemoveGroupSeries(&w, 2);
    w.Step(cv::LoadStr(vstr::RemovingStructures));
    if (x1) {
        GraphListX1.clear();
        SeriesMap.RemoveGroupNodes(1);
    }
    if (x2) {
        GraphListX2.clear();
        SeriesMap.RemoveGroupNodes(2);
    }
    w.Step(cv::LoadStr(vstr::ReadingIni));
    if (x1 && x2)
        LoadConfiguration(ConfigName);
    for (int group = 1; group <= 2; ++group) {
        if (!(group == 1 ? x1 : x2))
            continue;
        w.Step(cv::LoadStr(group == 1 ? vstr::ReadingDefX1 : vstr::ReadingDefX2));
        TGraphListRead r = ReadGraphDefinitions(group == 1 ? Cfg.Directory1 : Cfg.Directory2);
        if (r.error)
            cv::ShowMessage(cv::MsgKind::Error, QStringLiteral("Error in Graph Definition-File"));
        (group == 1 ? GraphListX1 : GraphListX2) = std::move(r.list);
    }
    ShowDirs();
    for (int group = 1; group <= 2; ++group)
        if (group == 1 ? x1 : x2) {
            w.Step(cv::LoadStr(group == 1 ? vstr::PopulateX1 : vstr::PopulateX2));
            FillGraphBox(group);
        }
    w.SetOp(cv::LoadStr(vstr::ReadingTables));
    if (x1)
        LoadConfiguredSeries(1, &w);
    if (x2)
        LoadConfiguredSeries(2, &w);
    if (x1)
        SetCheckedGraphs(1);
    if (x2)
        SetCheckedGraphs(2);
    w.Step(cv::LoadStr(vstr::ActivatingGraphs));
    ApplyAxisRanges();
    ActivateGraphs();
    w.hide();
    UpdateGroupCaptions();
}

void TfMain::closeEvent(QCloseEvent *e)
{
    if (!closed_)
        TntFormClose();
    e->accept();
}

void TfMain::TntFormClose()
{
    closed_ = true;
    refreshTimer_->stop();
    const bool profileExists = QFileInfo(paths_.ProfileFolder).isDir();
    if (profileExists)
        WriteLanguageSetting();
    TDelayForm w(this);
    w.setWindowTitle(cv::LoadStr(vstr::Loading));
    w.show();
    QCoreApplication::processEvents();
    RemoveGroupSeries(&w, 1);
    RemoveGroupSeries(&w, 2);
    w.Step(cv::LoadStr(vstr::SavingSettings));
    SaveAndClear();
    w.SetProgress(100);
    Labels.FreeLabels();
    w.hide();
    LastConfName = LastConfig();
    WriteLastConfName(ViewerIniFile, LastConfName);
    if (ExcelStarted)
        cv::ShowMessage(cv::MsgKind::Confirmation, cv::LoadStr(vstr::CloseExcel), cv::Btn::Yes | cv::Btn::No, 0,
                        cv::LoadStr(vstr::Confirmation));
}

void TfMain::SaveAndClear()
{
    SaveConfiguration(LastConfig());
    GraphListX1.clear();
    GraphListX2.clear();
    SeriesMap.RemoveGroupNodes(1);
    SeriesMap.RemoveGroupNodes(2);
}

void TfMain::FatalMemoryError()
{
    QApplication::beep();
    cv::ShowMessage(cv::MsgKind::Error, cv::LoadStr(vstr::MemoryError), cv::Btn::Ok, 0, cv::LoadStr(vstr::Error));
    SaveAndClear();
    closed_ = true;
    QCoreApplication::exit(0);
}

void TfMain::HideGroupPanels()
{
    if (sbGroup1->isChecked() || sbGroup2->isChecked()) {
        sbGroup1->setChecked(false);
        sbGroup2->setChecked(false);
        sbGroup1Click();
    }
}

int TfMain::CheckedItemCount(int group) const
{
    const QListWidget *box = graphBox(group);
    int n = 0;
    for (int i = 0; i < box->count(); ++i)
        n += box->item(i)->checkState() == Qt::Checked;
    return n;
}

void TfMain::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape)
        HideGroupPanels();
    QMainWindow::keyPressEvent(e);
}

// ---------------------------------------------------------- configurations

void TfMain::LoadConfiguration(const QString &name)
{
    LoadConfigurationFile(ConfigFilePath(GraphIniFolder, name), Cfg, Labels, std::trunc(cv::CurrentClock().now()));
    for (int32_t id : Cfg.Checked1)
        SeriesMap.AppendConfigured(id, 1);
    for (int32_t id : Cfg.Checked2)
        SeriesMap.AppendConfigured(id, 2);
    sbZoomX->setChecked(Cfg.Zoom1Down);
    sbZoomArea->setChecked(!Cfg.Zoom1Down);
    ApplySwitches();
    LoadRaw->setChecked(Cfg.CfgLoadRawData);
    for (QWidget *wd : std::initializer_list<QWidget *>{sbExport, sbExportLimited, sbSave, ScrollBox1})
        wd->setEnabled(Cfg.CfgLoadRawData);
    cbAutoRefresh->setChecked(Cfg.CfgAutoRefresh);
    lbRefreshIntv->setCurrentIndex(Cfg.CfgRefreshIntv >= 0 && Cfg.CfgRefreshIntv < int(kRefreshMinutes.size())
                                       ? Cfg.CfgRefreshIntv
                                       : -1);
    lbRefreshIntv->setEnabled(Cfg.CfgAutoRefresh);
    UpdateRangeControls();
    ShowMemoStamp();
    QFile memo(MemoFilePath(MemoFolder, name));
    if (memo.exists() && memo.open(QIODevice::ReadOnly)) {
        MemoArmed = false;
        const QString text = QString::fromUtf8(memo.readAll());
        if (Qt::mightBeRichText(text))
            TntRichEdit1->setHtml(text);
        else
            TntRichEdit1->setPlainText(text);
        TntRichEdit1->document()->setModified(false);
    }
    ShowDirs();
}

bool TfMain::SaveConfiguration(const QString &name)
{
    if (!QFileInfo(UsersFolder + ProfileName + QStringLiteral("/GraphIni")).isDir())
        return false;
    std::vector<std::pair<int, int32_t>> shown;
    for (const TSeriesMapNode &n : SeriesMap.Nodes)
        if (n.Active)
            shown.emplace_back(n.Group, n.GraphId);
    Cfg.Zoom1Down = sbZoomX->isChecked();
    const bool ok = SaveConfigurationFile(ConfigFilePath(GraphIniFolder, name), Cfg, shown, Labels);
    if (TntRichEdit1->document()->isModified() && QDir().mkpath(MemoFolder)) {
        QFile memo(MemoFilePath(MemoFolder, name));
        if (memo.open(QIODevice::WriteOnly | QIODevice::Truncate))
            memo.write(TntRichEdit1->toHtml().toUtf8());
    }
    return ok;
}

void TfMain::ApplySwitches()
{
    struct ReactBox {
        QCheckBox *box;
        bool stored;
        bool *react;
    } reacts[] = {{ckStartDateX1, Cfg.CfgIsStartDateX1, &ReactStartDateX1},
                  {ckEndDateX1, Cfg.CfgIsEndDateX1, &ReactEndDateX1},
                  {ckStartDateX2, Cfg.CfgIsStartDateX2, &ReactStartDateX2},
                  {ckEndDateX2, Cfg.CfgIsEndDateX2, &ReactEndDateX2},
                  {ckUseFatX1, Cfg.CfgFatLinesX1, &ReactFatX1},
                  {ckUseFatX2, Cfg.CfgFatLinesX2, &ReactFatX2}};
    for (ReactBox &r : reacts) {
        *r.react = r.box->isChecked() == r.stored;
        r.box->setChecked(r.stored);
    }
    const bool scale1 = Cfg.CfgScaleX1, scale2 = Cfg.CfgScaleX2, fixed1 = Cfg.CfgFixedScaleY1,
               fixed2 = Cfg.CfgFixedScaleY2;
    ckScaleX1->setChecked(scale1);
    ckScaleX2->setChecked(scale2);
    ckFixedScaleY1->setChecked(fixed1);
    ckFixedScaleY2->setChecked(fixed2);
    ReactSameScale1 = ReactSameScale2 = ckSameScaleX1->isChecked() == Cfg.CfgSameScale;
    const bool same = Cfg.CfgSameScale;
    ckSameScaleX1->setChecked(same);
    ckSameScaleX2->setChecked(same);
    ReactSameScale1 = ReactSameScale2 = true;
    UpdateRangeControls();
}

void TfMain::mnuOpenClick()
{
    TfIniOpen dlg(GraphIniFolder, ConfigName, this);
    if (dlg.exec() != QDialog::Accepted)
        return;
    ConfigName = cv::SanitizeName(dlg.SelectedName);
    ReloadGroups(3);
}

void TfMain::sbSaveAsClick()
{
    TfIniSave dlg(this);
    if (dlg.exec() == QDialog::Accepted) {
        const QString name = ConfigFileName(dlg.ebIniName->text());
        if (!name.isEmpty()) {
            ConfigName = name;
            SaveConfiguration(ConfigName);
        }
    }
    UpdateCaption();
}

void TfMain::mnuSaveClick()
{
    SaveConfiguration(ConfigName);
    UpdateCaption();
}

void TfMain::sbDeleteConfigClick()
{
    TfIniOpen dlg(GraphIniFolder, ConfigName, this);
    dlg.setWindowTitle(cv::LoadStr(vstr::DeleteConfiguration));
    dlg.btnOk->setText(cv::LoadStr(vstr::DeleteBtn));
    if (dlg.exec() != QDialog::Accepted)
        return;
    QFile::remove(ConfigFilePath(GraphIniFolder, cv::SanitizeName(dlg.SelectedName)));
}

// --------------------------------------------------------------- chart data

const TViewerGraphList &TfMain::GroupGraphList(int group) const
{
    static const TViewerGraphList none;
    return group == 1 ? GraphListX1 : group == 2 ? GraphListX2 : none;
}

std::vector<const ExtremePoints *> TfMain::ExtremesOfGroup(int group) const
{
    std::vector<const ExtremePoints *> r;
    for (const TSeriesSlot &s : Slots)
        if (s.group == group)
            r.push_back(&s.ext);
    return r;
}

bool TfMain::LoadGraphSeries(const TGraphData &g, int group, TDelayForm *w, int palettePos)
{
    if (group != 1 && group != 2)
        return false;
    const QString folder = group == 1 ? Cfg.Directory1 : Cfg.Directory2;
    const QString prefix = cv::LoadStr(group == 1 ? vstr::PrefixX1 : vstr::PrefixX2);
    const QString title = ViewerGraphKeyText(g);
    if (w) {
        w->SetOp(cv::LoadStr(vstr::ReadingTables) + prefix + title);
        w->SetProgress(0);
    }
    TLoadedTable t = LoadRegistrationTable(ViewerGraphTablePath(folder, g.Id));
    if (!t.ok) {
        // Nothing of the graph is kept, so every sequence stays in step.
        cv::ShowMessage(cv::MsgKind::Error, prefix + title + QStringLiteral("\n") + t.error);
        return false;
    }
    TSeriesSlot s;
    s.group = group;
    s.ext = t.ext;
    s.hasRaw = Cfg.CfgLoadRawData;
    s.graph = DBChart1->AddSeries(group, prefix + title, SeriesPalette(palettePos), t.x, t.y);
    s.box = new QGroupBox(prefix + title);
    s.box->setFixedWidth(245);
    s.box->hide();
    s.list = new QTableView(s.box);
    s.model = new RawListModel(s.graph, s.hasRaw, s.list);
    s.list->setModel(s.model);
    s.list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    s.list->verticalHeader()->setVisible(false);
    s.list->setColumnWidth(0, 90);
    s.list->setColumnWidth(1, 75);
    s.list->setColumnWidth(2, 50);
    (new QVBoxLayout(s.box))->addWidget(s.list);
    boxLayout_->insertWidget(boxLayout_->count() - 1, s.box);
    Slots.push_back(s);
    if (w)
        w->SetProgress(100);
    RefreshLabelMarks();
    return true;
}

void TfMain::removeSlot(size_t pos)
{
    TSeriesSlot s = Slots[pos];
    Slots.erase(Slots.begin() + qsizetype(pos));
    delete s.box;
    DBChart1->RemoveSeries(s.graph);
}

void TfMain::RemoveGroupSeries(TDelayForm *w, int group)
{
    if (w)
        w->Step(cv::LoadStr(vstr::RemovingListBoxes));
    ClearValuesGrid();
    if (w)
        w->Step(cv::LoadStr(vstr::RemovingGraphs));
    for (size_t i = Slots.size(); i-- > 0;)
        if (Slots[i].group == group)
            removeSlot(i);
    RefreshLabelMarks();
    DBChart1->replot(QCustomPlot::rpQueuedReplot);
}

void TfMain::LoadConfiguredSeries(int group, TDelayForm *w)
{
    const TViewerGraphList &list = GroupGraphList(group);
    QListWidget *box = graphBox(group);
    QSignalBlocker block(box);
    for (size_t p = 0; p < SeriesMap.Nodes.size(); ++p) {
        TSeriesMapNode &n = SeriesMap.Nodes[p];
        if (n.Group != group)
            continue;
        for (size_t k = 0; k < list.size(); ++k) {
            if (list[k]->Id != n.GraphId)
                continue;
            if (LoadGraphSeries(*list[k], group, w, int(p))) {
                n.ItemIndex = int(k);
                n.Active = 1;
                box->item(int(k))->setCheckState(Qt::Checked);
            }
            break;
        }
    }
    SeriesMap.RemoveInactiveNodes(group);
}

void TfMain::SetCheckedGraphs(int group)
{
    QListWidget *box = graphBox(group);
    QSignalBlocker block(box);
    for (const TSeriesMapNode &n : SeriesMap.Nodes)
        if (n.Group == group && n.Active && n.ItemIndex >= 0 && n.ItemIndex < box->count())
            box->item(n.ItemIndex)->setCheckState(Qt::Checked);
}

void TfMain::ActivateGraphs()
{
    ClearValuesGrid();
    int ticked = 0;
    for (int group = 1; group <= 2; ++group) {
        QListWidget *box = graphBox(group);
        for (int i = 0; i < box->count(); ++i) {
            TSeriesMapNode *node = nullptr;
            SeriesMap.FindSeriesNode(i, group, false, false, &node);
            const bool on = box->item(i)->checkState() == Qt::Checked;
            if (node)
                node->Active = on;
            ticked += on;
        }
    }
    // The grid keeps at least one value column beside its titles.
    ValuesGrid->setColumnCount(std::max(2, ticked + 1));
    std::unique_ptr<TDelayForm> w;
    for (int group = 1; group <= 2; ++group) {
        QListWidget *box = graphBox(group);
        const bool fat = group == 1 ? Cfg.CfgFatLinesX1 : Cfg.CfgFatLinesX2;
        for (int i = 0; i < box->count(); ++i) {
            TSeriesMapNode *node = nullptr;
            int position = SeriesMap.FindSeriesNode(i, group, false, false, &node);
            int column = SeriesMap.FindSeriesNode(i, group, false, true);
            int groupIndex = SeriesMap.FindSeriesNode(i, group, true, false);
            const bool on = box->item(i)->checkState() == Qt::Checked;
            if (on) {
                if (position >= 0 && size_t(position) < Slots.size()) {
                    node->Active = 1;
                    Slots[size_t(position)].graph->setVisible(true);
                } else {
                    const auto &list = GroupGraphList(group);
                    if (size_t(i) >= list.size())
                        continue;
                    if (!w) {
                        w = std::make_unique<TDelayForm>(this);
                        w->setWindowTitle(cv::LoadStr(vstr::Loading));
                        w->show();
                    }
                    w->Step(cv::LoadStr(vstr::ReadingTables));
                    if (!LoadGraphSeries(*list[size_t(i)], group, w.get(), DBChart1->graphCount())) {
                        QSignalBlocker block(box);
                        box->item(i)->setCheckState(Qt::Unchecked);
                        ValuesGrid->setColumnCount(ValuesGrid->columnCount() - 1);
                        continue;
                    }
                    w->SetProgress(100);
                    position = int(Slots.size()) - 1;
                    groupIndex = SeriesMap.GroupNodeCount(group);
                    column = CheckedItemCount(1) + CheckedItemCount(2) - 1;
                    if (fat)
                        Slots.back().graph->setPen(QPen(Slots.back().graph->pen().color(), 3));
                    SeriesMap.AppendSeriesNode(i, list[size_t(i)]->Id, group);
                }
                // Boxes follow the series order, so the shown ones stand in column order.
                Slots[size_t(position)].box->show();
                FillValuesColumn(group, groupIndex, i, column);
            } else if (position >= 0 && size_t(position) < Slots.size() && Slots[size_t(position)].graph->visible()) {
                Slots[size_t(position)].graph->setVisible(false);
                node->Active = 0;
                Slots[size_t(position)].box->hide();
            }
        }
    }
    w.reset();
    if (!Cfg.CfgIsEndDateX1)
        ckEndDateX1->setChecked(false);
    if (!Cfg.CfgIsStartDateX1)
        ckStartDateX1->setChecked(false);
    if (!Cfg.CfgIsEndDateX2)
        ckEndDateX2->setChecked(false);
    if (!Cfg.CfgIsStartDateX2)
        ckStartDateX2->setChecked(false);
    RefreshLabelMarks();
    DBChart1->replot(QCustomPlot::rpQueuedReplot);
}

void TfMain::GraphBox1ClickCheck()
{
    ActivateGraphs();
    ApplyAxisRanges();
}

void TfMain::LoadRawClick()
{
    Cfg.CfgLoadRawData = LoadRaw->isChecked();
    for (QWidget *wd : std::initializer_list<QWidget *>{ScrollBox1, sbExport, sbExportLimited})
        wd->setEnabled(Cfg.CfgLoadRawData);
    UpdateRangeControls();
}

// ------------------------------------------------------------------- labels

int TfMain::SeriesAxisValue(const QCPGraph *g) const
{
    if (Cfg.Directory1 == Cfg.Directory2)
        return 3;
    return TViewerChart::GroupOf(g) == 2 ? 2 : 1;
}

void TfMain::RefreshLabelMarks()
{
    std::vector<TViewerChart::Mark> marks;
    for (const TSeriesSlot &s : Slots) {
        if (!s.graph)
            continue;
        const QString title = s.graph->name();
        const QString key = LabelGraphKey(title);
        const int axis = SeriesAxisValue(s.graph);
        for (const LBL_STRUCT &l : Labels.All()) {
            const bool axisOk = s.group == 2 ? (l.Axis == 2 || l.Axis == 3) : (l.Axis == 1 || l.Axis == 3);
            if (!axisOk || !title.contains(l.Name) || l.Name != key || l.Axis != axis)
                continue;
            auto data = s.graph->data();
            auto it = data->findBegin(l.DateTime, false);
            for (; it != data->constEnd() && it->key <= l.DateTime + 1e-6; ++it)
                if (SameInstant(it->key, l.DateTime)) {
                    marks.push_back({s.graph, it->key, it->value, l.Label});
                    break;
                }
        }
    }
    DBChart1->SetMarks(marks);
    DBChart1->replot(QCustomPlot::rpQueuedReplot);
}

void TfMain::DBChart1ClickSeries(QCPGraph *g, const QPoint &pos)
{
    ZoomOriginX = ZoomOriginY = -1;
    clickedSeries_ = g;
    mnuSeriesTitle->setText(g->name());
    mnuEditLabel->setEnabled(Labels.HasLabels());
    labelIndex_ = -1;
    auto data = g->data();
    if (clickedIndex_ >= 0 && clickedIndex_ < data->size()) {
        const int a = SeriesAxisValue(g);
        const QString key = LabelGraphKey(g->name());
        auto xAt = [&](int i) { return (data->constBegin() + i)->key; };
        if (Labels.LabelExists(key, a, xAt(clickedIndex_))) {
            labelIndex_ = clickedIndex_;
        } else if (data->size() >= 2) {
            const double spacing = clickedIndex_ > 0 ? xAt(clickedIndex_) - xAt(clickedIndex_ - 1) : xAt(1) - xAt(0);
            const double span = g->keyAxis()->range().size();
            const int n = spacing > 0 ? int(std::trunc(span / spacing * 0.01 + 1)) : 1;
            for (int k = 1; k <= n && labelIndex_ < 0; ++k) {
                if (clickedIndex_ + k < data->size() && Labels.LabelExists(key, a, xAt(clickedIndex_ + k)))
                    labelIndex_ = clickedIndex_ + k;
                else if (clickedIndex_ - k >= 0 && Labels.LabelExists(key, a, xAt(clickedIndex_ - k)))
                    labelIndex_ = clickedIndex_ - k;
            }
        }
        mnuSeriesTitle->setText(g->name() + QStringLiteral("  [ ") + LabelDateText(xAt(clickedIndex_)) +
                                QStringLiteral(" ]"));
        mnuSetLabel->setEnabled(labelIndex_ != clickedIndex_);
        mnuEditLabel->setEnabled(labelIndex_ != -1);
        QString edit = cv::LoadStr(vstr::EditLabelItem);
        if (labelIndex_ != -1)
            edit += QStringLiteral("  [ ") + LabelDateText(xAt(labelIndex_)) + QStringLiteral(" ]");
        mnuEditLabel->setText(edit);
        mnuDeleteLabel->setEnabled(labelIndex_ != -1);
    }
    pmnuSeries->popup(DBChart1->mapToGlobal(pos));
}

void TfMain::mnuSetLabelClick(bool edit)
{
    QCPGraph *g = clickedSeries_;
    const int index = edit ? labelIndex_ : clickedIndex_;
    if (!g || index < 0 || index >= g->data()->size())
        return;
    const double x = (g->data()->constBegin() + index)->key;
    const QString key = LabelGraphKey(g->name());
    const int axis = SeriesAxisValue(g);
    const QString point = LabelDateText(x);
    bool ok = false;
    const QString text = QInputDialog::getText(
        this, g->name() + QStringLiteral("  [ ") + point + QStringLiteral(" ]"),
        cv::LoadStr(edit ? vstr::EditLabelPrompt : vstr::EnterNewLabel), QLineEdit::Normal,
        edit ? Labels.FindLabelText(key, axis, x) : point, &ok);
    if (!ok)
        return;
    Labels.SetLabelText(key, axis, text.left(kMaxLabelText), x);
    RefreshLabelMarks();
}

void TfMain::mnuDeleteLabelClick()
{
    QCPGraph *g = clickedSeries_;
    if (!g || labelIndex_ < 0 || labelIndex_ >= g->data()->size())
        return;
    const double x = (g->data()->constBegin() + labelIndex_)->key;
    const QString key = LabelGraphKey(g->name());
    const int axis = SeriesAxisValue(g);
    const QString q = cv::LoadStr(vstr::DeleteLabelQ) + g->name() + cv::LoadStr(vstr::DeleteLabelAt) +
                      LabelDateText(x) + QStringLiteral("\n\n") + Labels.FindLabelText(key, axis, x);
    if (cv::ShowMessage(cv::MsgKind::Confirmation, q, cv::Btn::Yes | cv::Btn::No) != cv::Btn::Yes)
        return;
    Labels.DeleteLabel(key, axis, x);
    RefreshLabelMarks();
}

void TfMain::mnuLabelOverviewClick()
{
    TLabelForm f(this);
    f.exec();
    RefreshLabelMarks();
}

void TfMain::mnuChangeColorClick()
{
    QCPGraph *g = clickedSeries_;
    if (!g)
        return;
    const QColor c = QColorDialog::getColor(g->pen().color(), this);
    if (c.isValid()) {
        QPen p = g->pen();
        p.setColor(c);
        g->setPen(p);
        DBChart1->replot(QCustomPlot::rpQueuedReplot);
    }
}

// --------------------------------------------------- group panels, refresh

void TfMain::sbGroup1Click()
{
    for (int group = 1; group <= 2; ++group) {
        QFrame *p = group == 1 ? pnlConfig1 : pnlConfig2;
        QToolButton *b = group == 1 ? sbGroup1 : sbGroup2;
        QListWidget *box = graphBox(group);
        p->setVisible(b->isChecked());
        if (!p->isVisible())
            continue;
        const QFontMetrics fm(box->font());
        for (int i = 0; i < box->count(); ++i) {
            const int iw = fm.horizontalAdvance(box->item(i)->text());
            if (box->width() < iw + 35)
                p->resize(iw + p->width() - box->width() + 48, p->height());
        }
        p->move(b->mapTo(shGraph, QPoint(0, b->height())));
        p->raise();
    }
    QCoreApplication::processEvents();
}

void TfMain::UpdateGroupCaptions()
{
    sbGroup1->setText(cv::LoadStr(vstr::X1Graphics) + QString::number(CheckedItemCount(1)) + cv::LoadStr(vstr::CloseParen));
    sbGroup2->setText(cv::LoadStr(vstr::X2Graphics) + QString::number(CheckedItemCount(2)) + cv::LoadStr(vstr::CloseParen));
}

void TfMain::FillGraphBox(int group)
{
    QListWidget *box = graphBox(group);
    QSignalBlocker block(box);
    box->clear();
    for (const auto &g : GroupGraphList(group)) {
        auto *item = new QListWidgetItem(ViewerGraphKeyText(*g), box);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
}

void TfMain::sbUnselectClick(int group)
{
    QListWidget *box = graphBox(group);
    {
        QSignalBlocker block(box);
        for (int i = 0; i < box->count(); ++i)
            box->item(i)->setCheckState(Qt::Unchecked);
    }
    GraphBox1ClickCheck();
    UpdateGroupCaptions();
}

void TfMain::sbSelectClick(int group)
{
    const QString dir = QFileDialog::getExistingDirectory(
        this, cv::LoadStr(group == 1 ? vstr::SelectX1Dir : vstr::SelectX2Dir),
        group == 1 ? Cfg.Directory1 : Cfg.Directory2);
    if (!dir.isEmpty())
        SelectGroupFolder(group, dir);
}

bool TfMain::SelectGroupFolder(int group, const QString &folder)
{
    const QString dir = cv::WithSlash(folder);
    if (!QFileInfo::exists(cv::FindFileNoCase(dir, QStringLiteral("Graphics.def")))) {
        cv::ShowMessage(cv::MsgKind::Warning, cv::LoadStr(vstr::NoGraphDefs), cv::Btn::Ok, 0, cv::LoadStr(vstr::Warning));
        return false;
    }
    if (group == 1) {
        const bool changed = Cfg.Directory1 != dir;
        Cfg.Directory1 = dir;
        if (changed)
            Labels.RemapLabelAxis(3, 2);
        Labels.DeleteLabelsOfAxis(1);
        if (Cfg.Directory1 == Cfg.Directory2)
            Labels.RemapLabelAxis(2, 3);
    } else {
        const bool changed = Cfg.Directory2 != dir;
        Cfg.Directory2 = dir;
        if (changed)
            Labels.RemapLabelAxis(3, 1);
        Labels.DeleteLabelsOfAxis(2);
        if (Cfg.Directory1 == Cfg.Directory2)
            Labels.RemapLabelAxis(1, 3);
        Cfg.CfgIsStartDateX2 = Cfg.CfgIsEndDateX2 = Cfg.CfgFatLinesX2 = Cfg.CfgScaleX2 = Cfg.CfgFixedScaleY2 = false;
    }
    ReloadGroups(group);
    ApplySwitches();
    return true;
}

void TfMain::sbExpandClick(int group)
{
    QToolButton *b = group == 1 ? sbExpand1 : sbExpand2;
    QFrame *p = group == 1 ? pnlConfig1 : pnlConfig2;
    QLabel *dir = group == 1 ? edDir1 : edDir2;
    if (b->text() == u">>") {
        const int wanted = dir->fontMetrics().horizontalAdvance(dir->text()) + 2 * dir->x() + 10;
        if (p->width() < wanted) {
            p->resize(wanted, p->height());
            b->setText(QStringLiteral("<<"));
        }
    } else {
        p->resize(285, p->height());
        b->setText(QStringLiteral(">>"));
        sbGroup1Click();
    }
}

void TfMain::TntPageControl1Change(int index)
{
    if (index != 1 && (sbGroup1->isChecked() || sbGroup2->isChecked()))
        HideGroupPanels();
}

void TfMain::cbAutoRefreshClick()
{
    Cfg.CfgAutoRefresh = cbAutoRefresh->isChecked();
    lbRefreshIntv->setEnabled(Cfg.CfgAutoRefresh);
    if (Cfg.CfgAutoRefresh) {
        refreshTimer_->setSingleShot(false);
        refreshTimer_->start(60000);
    } else {
        refreshTimer_->stop();
    }
    minuteCount_ = 0;
}

void TfMain::RefreshTimerTimer()
{
    ++minuteCount_;
    const int idx = lbRefreshIntv->currentIndex();
    // Without a valid selection the longest interval applies.
    const int minutes = idx >= 0 && idx < int(kRefreshMinutes.size()) ? kRefreshMinutes[size_t(idx)] : kRefreshMinutes.back();
    if (minuteCount_ >= minutes) {
        minuteCount_ = 0;
        btnRefreshNowClick();
    }
}

void TfMain::btnRefreshNowClick()
{
    HideGroupPanels();
    SaveAndClear();
    TntFormShow();
}

void TfMain::mnuAboutClick()
{
    TAboutBox box(AppTitle(), ShowInfo, this);
    box.exec();
}

// --------------------------------------------------------------------- axes

TGroupRange TfMain::groupRange(int group) const
{
    TGroupRange r;
    if (group == 1) {
        r = {Cfg.CfgStartDateX1, Cfg.CfgStartTimeX1, Cfg.CfgEndDateX1, Cfg.CfgEndTimeX1, Cfg.CfgIsStartDateX1,
             Cfg.CfgIsEndDateX1};
    } else {
        r = {Cfg.CfgStartDateX2, Cfg.CfgStartTimeX2, Cfg.CfgEndDateX2, Cfg.CfgEndTimeX2, Cfg.CfgIsStartDateX2,
             Cfg.CfgIsEndDateX2};
    }
    return r;
}

void TfMain::setGroupRange(int group, const TGroupRange &r)
{
    if (group == 1) {
        Cfg.CfgStartDateX1 = r.StartDate; Cfg.CfgStartTimeX1 = r.StartTime;
        Cfg.CfgEndDateX1 = r.EndDate; Cfg.CfgEndTimeX1 = r.EndTime;
    } else {
        Cfg.CfgStartDateX2 = r.StartDate; Cfg.CfgStartTimeX2 = r.StartTime;
        Cfg.CfgEndDateX2 = r.EndDate; Cfg.CfgEndTimeX2 = r.EndTime;
    }
}

void TfMain::UndoZoom()
{
    DBChart1->UndoZoom();
}

void TfMain::showGroupRange(int group)
{
    const TGroupRange r = groupRange(group);
    TCustomDateTimePicker *sd = group == 1 ? StartDateX1 : StartDateX2, *ed = group == 1 ? EndDateX1 : EndDateX2;
    QTimeEdit *st = group == 1 ? StartTimeX1 : StartTimeX2, *et = group == 1 ? EndTimeX1 : EndTimeX2;
    ed->fWriteValue(r.EndDate);
    sd->fWriteValue(r.StartDate);
    {
        QSignalBlocker b1(st), b2(et);
        et->setTime(ToTime(r.EndTime));
        st->setTime(ToTime(r.StartTime));
    }
    (group == 1 ? lbDurationX1 : lbDurationX2)->setText(QString::number(qint64(std::trunc(r.EndDate - r.StartDate))));
}

void TfMain::applyValueAxis(int group, double minV, double maxV)
{
    bool fixed = group == 1 ? Cfg.CfgFixedScaleY1 : Cfg.CfgFixedScaleY2;
    double &lo = group == 1 ? Cfg.CfgMinY1 : Cfg.CfgMinY2;
    double &hi = group == 1 ? Cfg.CfgMaxY1 : Cfg.CfgMaxY2;
    if (!fixed || hi == 0) {
        hi = maxV;
        lo = minV;
    }
    TFSpinEdit *seMin = group == 1 ? seY1Min : seY2Min, *seMax = group == 1 ? seY1Max : seY2Max;
    {
        QSignalBlocker b1(seMin), b2(seMax);
        seMax->SetMinValue(int(std::trunc(lo * 100)));
        seMin->SetMaxValue(int(std::trunc(hi * 100)));
        seMax->SetValue(int(std::trunc(hi * 100)));
        seMin->SetValue(int(std::trunc(lo * 100)));
    }
    DBChart1->SetAxisRange(group == 1 ? DBChart1->yAxis : DBChart1->yAxis2, lo, hi);
}

void TfMain::ApplyAxisRanges()
{
    UpdateCaption();
    GroupBox1->setEnabled(GraphBox1->count() > 0);
    GroupBox2->setEnabled(GraphBox2->count() > 0);
    const TExtent b = DBChart1->KeyExtent(DBChart1->xAxis), t = DBChart1->KeyExtent(DBChart1->xAxis2);
    const TExtent l = WidenValueExtent(DBChart1->ValueExtent(DBChart1->yAxis));
    const TExtent r = WidenValueExtent(DBChart1->ValueExtent(DBChart1->yAxis2));
    const TDateTime today = std::trunc(cv::CurrentClock().now());
    for (int group = 1; group <= 2; ++group) {
        TGroupRange rg = groupRange(group);
        const TExtent &e = group == 1 ? b : t;
        ApplyGroupRange(rg, e.min, e.max, today);
        setGroupRange(group, rg);
        DBChart1->SetAxisRange(group == 1 ? DBChart1->xAxis : DBChart1->xAxis2, rg.start(), rg.end());
        showGroupRange(group);
    }
    if (Cfg.CfgSameScale) {
        ReactSameScale1 = ReactSameScale2 = true;
        ckSameScaleClick(nullptr);
    }
    for (TSeriesSlot &s : Slots) {
        if ((s.group == 1 && Cfg.CfgFatLinesX1) || (s.group == 2 && Cfg.CfgFatLinesX2))
            s.graph->setPen(QPen(s.graph->pen().color(), 3));
    }
    applyValueAxis(1, l.min, l.max);
    applyValueAxis(2, r.min, r.max);
    DBChart1->replot(QCustomPlot::rpQueuedReplot);
}

void TfMain::ckSameScaleClick(QObject *sender)
{
    if (ReactSameScale1 && ReactSameScale2) {
        if (sender == ckSameScaleX1) {
            Cfg.CfgSameScale = ckSameScaleX1->isChecked();
            ReactSameScale2 = false;
            ckSameScaleX2->setChecked(Cfg.CfgSameScale);
        } else if (sender == ckSameScaleX2) {
            Cfg.CfgSameScale = ckSameScaleX2->isChecked();
            ReactSameScale1 = false;
            ckSameScaleX1->setChecked(Cfg.CfgSameScale);
        }
        const TGroupRange r1 = groupRange(1), r2 = groupRange(2);
        if (Cfg.CfgSameScale) {
            const TExtent b = DBChart1->KeyExtent(DBChart1->xAxis), t = DBChart1->KeyExtent(DBChart1->xAxis2);
            const double span = SameScaleSpan(r1, b.min, b.max, r2, t.min, t.max);
            if (span >= 0) {
                for (QCPAxis *a : {DBChart1->xAxis, DBChart1->xAxis2})
                    DBChart1->SetAxisRange(a, a->range().lower, a->range().lower + span);
            }
        } else {
            DBChart1->SetAxisRange(DBChart1->xAxis, r1.start(), r1.end());
            DBChart1->SetAxisRange(DBChart1->xAxis2, r2.start(), r2.end());
        }
    }
    ReactSameScale1 = ReactSameScale2 = true;
    UndoZoom();
}

void TfMain::ckSwitchClick(int which)
{
    bool *react[] = {&ReactStartDateX1, &ReactEndDateX1, &ReactStartDateX2, &ReactEndDateX2};
    bool *field[] = {&Cfg.CfgIsStartDateX1, &Cfg.CfgIsEndDateX1, &Cfg.CfgIsStartDateX2, &Cfg.CfgIsEndDateX2};
    QCheckBox *box[] = {ckStartDateX1, ckEndDateX1, ckStartDateX2, ckEndDateX2};
    if (!*react[which]) {
        *react[which] = true;
        return;
    }
    *field[which] = box[which]->isChecked();
    UpdateRangeControls();
    if (box[which]->isChecked()) {
        const int group = which < 2 ? 1 : 2;
        const bool start = which % 2 == 0;
        TCustomDateTimePicker *d = start ? (group == 1 ? StartDateX1 : StartDateX2) : (group == 1 ? EndDateX1 : EndDateX2);
        QTimeEdit *t = start ? (group == 1 ? StartTimeX1 : StartTimeX2) : (group == 1 ? EndTimeX1 : EndTimeX2);
        TGroupRange r = groupRange(group);
        (start ? r.StartDate : r.EndDate) = std::trunc(d->DateTime());
        (start ? r.StartTime : r.EndTime) = TimeOfDay(t->time());
        setGroupRange(group, r);
    }
    ApplyAxisRanges();
    if (Cfg.CfgSameScale) {
        ReactSameScale1 = ReactSameScale2 = true;
        ckSameScaleClick(nullptr);
    }
    UndoZoom();
    *react[which] = true;
}

void TfMain::StartDateChange(int group)
{
    TCustomDateTimePicker *sd = group == 1 ? StartDateX1 : StartDateX2, *ed = group == 1 ? EndDateX1 : EndDateX2;
    QTimeEdit *st = group == 1 ? StartTimeX1 : StartTimeX2, *et = group == 1 ? EndTimeX1 : EndTimeX2;
    const double start = std::trunc(sd->DateTime()) + TimeOfDay(st->time());
    const double end = std::trunc(ed->DateTime()) + TimeOfDay(et->time());
    TGroupRange r = groupRange(group);
    if (start >= end) {
        cv::ShowMessage(cv::MsgKind::Warning, cv::LoadStr(vstr::InvalidMin));
        sd->fWriteValue(r.StartDate);
        QSignalBlocker b(st);
        st->setTime(ToTime(r.StartTime));
    } else {
        r.StartDate = std::trunc(sd->DateTime());
        r.StartTime = TimeOfDay(st->time());
        setGroupRange(group, r);
    }
    ApplyAxisRanges();
    if (Cfg.CfgSameScale) {
        ReactSameScale1 = ReactSameScale2 = true;
        ckSameScaleClick(nullptr);
    }
    UndoZoom();
}

void TfMain::EndDateChange(int group)
{
    TCustomDateTimePicker *sd = group == 1 ? StartDateX1 : StartDateX2, *ed = group == 1 ? EndDateX1 : EndDateX2;
    QTimeEdit *st = group == 1 ? StartTimeX1 : StartTimeX2, *et = group == 1 ? EndTimeX1 : EndTimeX2;
    const double start = std::trunc(sd->DateTime()) + TimeOfDay(st->time());
    const double end = std::trunc(ed->DateTime()) + TimeOfDay(et->time());
    TGroupRange r = groupRange(group);
    if (start >= end) {
        cv::ShowMessage(cv::MsgKind::Warning, cv::LoadStr(vstr::InvalidMax));
        ed->fWriteValue(r.EndDate);
        QSignalBlocker b(et);
        et->setTime(ToTime(r.EndTime));
    } else {
        r.EndDate = std::trunc(ed->DateTime());
        r.EndTime = TimeOfDay(et->time());
        setGroupRange(group, r);
    }
    ApplyAxisRanges();
    if (Cfg.CfgSameScale) {
        ReactSameScale1 = ReactSameScale2 = true;
        ckSameScaleClick(nullptr);
    }
    UndoZoom();
}

void TfMain::ckUseFatClick(int group)
{
    bool &react = group == 1 ? ReactFatX1 : ReactFatX2;
    if (!react) {
        react = true;
        UndoZoom();
        return;
    }
    const bool on = (group == 1 ? ckUseFatX1 : ckUseFatX2)->isChecked();
    (group == 1 ? Cfg.CfgFatLinesX1 : Cfg.CfgFatLinesX2) = on;
    for (TSeriesSlot &s : Slots)
        if (s.group == group)
            s.graph->setPen(QPen(s.graph->pen().color(), on ? 3 : 1));
    react = true;
    UndoZoom();
}

void TfMain::seSpinChange(TFSpinEdit *edit)
{
    if (edit == seY1Min)
        seY1Min->SetMaxValue(seY1Max->GetData());
    else if (edit == seY1Max)
        seY1Max->SetMinValue(seY1Min->GetData());
    else if (edit == seY2Min)
        seY2Min->SetMaxValue(seY2Max->GetData());
    else
        seY2Max->SetMinValue(seY2Min->GetData());
    if (edit == seY1Min || edit == seY1Max)
        UndoZoom();
}

void TfMain::seSpinExit(TFSpinEdit *edit)
{
    const double v = edit->GetData() * 0.01;
    QCPAxis *axis = (edit == seY1Min || edit == seY1Max) ? DBChart1->yAxis : DBChart1->yAxis2;
    if (edit == seY1Min)
        Cfg.CfgMinY1 = v;
    else if (edit == seY1Max)
        Cfg.CfgMaxY1 = v;
    else if (edit == seY2Min)
        Cfg.CfgMinY2 = v;
    else
        Cfg.CfgMaxY2 = v;
    const bool isMin = edit == seY1Min || edit == seY2Min;
    axis->setRange(isMin ? v : axis->range().lower, isMin ? axis->range().upper : v);
    DBChart1->replot(QCustomPlot::rpQueuedReplot);
}

void TfMain::UpdateRangeControls()
{
    StartDateX1->setEnabled(ckStartDateX1->isChecked());
    StartTimeX1->setEnabled(ckStartDateX1->isChecked());
    EndDateX1->setEnabled(ckEndDateX1->isChecked());
    EndTimeX1->setEnabled(ckEndDateX1->isChecked());
    StartDateX2->setEnabled(ckStartDateX2->isChecked());
    StartTimeX2->setEnabled(ckStartDateX2->isChecked());
    EndDateX2->setEnabled(ckEndDateX2->isChecked());
    EndTimeX2->setEnabled(ckEndDateX2->isChecked());
    seY1Min->setEnabled(ckFixedScaleY1->isChecked());
    seY1Max->setEnabled(ckFixedScaleY1->isChecked());
    seY2Min->setEnabled(ckFixedScaleY2->isChecked());
    seY2Max->setEnabled(ckFixedScaleY2->isChecked());
    sbExportLimited->setEnabled(sbExport->isEnabled() &&
                                (ckStartDateX1->isChecked() || ckEndDateX1->isChecked() ||
                                 ckStartDateX2->isChecked() || ckEndDateX2->isChecked()));
}

QString TfMain::TimeLabelText(int group, double v) const
{
    const bool relative = group == 1 ? Cfg.CfgScaleX1 : Cfg.CfgScaleX2;
    double origin = 0;
    if (relative) {
        const TGroupRange r = groupRange(group);
        origin = r.IsStart ? r.start() : DBChart1->KeyExtent(group == 1 ? DBChart1->xAxis : DBChart1->xAxis2).min;
    }
    return TimeAxisLabel(v, relative, origin);
}

// -------------------------------------------------------------- values grid

void TfMain::FillValuesHeader()
{
    ValuesGrid->setRowCount(kValuesRows);
    const QStringList t = ValuesHeaderTitles();
    for (int r = 1; r < kValuesRows; ++r)
        ValuesGrid->setItem(r, 0, new QTableWidgetItem(t.at(r)));
}

void TfMain::FillValuesColumn(int group, int groupIndex, int itemIndex, int column)
{
    const auto &list = GroupGraphList(group);
    const auto ext = ExtremesOfGroup(group);
    if (itemIndex < 0 || size_t(itemIndex) >= list.size() || groupIndex < 0 || size_t(groupIndex) >= ext.size())
        return;
    if (ValuesGrid->columnCount() < column + 2)
        ValuesGrid->setColumnCount(column + 2);
    const QStringList t = ValuesColumnTexts(group, *list[size_t(itemIndex)], *ext[size_t(groupIndex)]);
    for (int r = 0; r < kValuesRows; ++r)
        if (!t.at(r).isNull())
            ValuesGrid->setItem(r, column + 1, new QTableWidgetItem(t.at(r)));
}

void TfMain::ClearValuesGrid()
{
    for (int c = 1; c < ValuesGrid->columnCount(); ++c)
        for (int r = 0; r < ValuesGrid->rowCount(); ++r)
            delete ValuesGrid->takeItem(r, c);
    ValuesGrid->setColumnCount(2);
}

// ----------------------------------------------------------------- printing

namespace {
QString PageTitle(const QString &configName)
{
    return cv::LoadStr(vstr::GraphicsPage) + QStringLiteral(" <") + configName + u'>';
}
} // namespace

void TfMain::PrintChartPage(QPrinter &printer)
{
    QCPPainter p;
    if (!p.begin(&printer))
        return;
    p.setMode(QCPPainter::pmVectorized);
    p.setMode(QCPPainter::pmNoCaching);
    const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
    const int pageW = page.width();
    const QString left = cv::FormatShortDate(cv::CurrentClock().now()) + u' ' + cv::FormatLongTime(cv::CurrentClock().now());
    const QString title = PageTitle(ConfigName);
    const QFontMetrics fm(p.font(), &printer);
    p.drawText(0, fm.ascent(), left);
    const int lw = fm.horizontalAdvance(left), tw = fm.horizontalAdvance(title);
    p.drawText((pageW - (lw + tw)) / 2 + lw, fm.ascent(), title);
    const int cw = std::max(1, DBChart1->width()), ch = std::max(1, DBChart1->height());
    const QRect target(QPoint(10, fm.height() + 10), QPoint(pageW - 20, int(double(ch) / cw * (pageW - 20))));
    if (target.height() > 0) {
        p.translate(target.topLeft());
        p.scale(double(target.width()) / cw, double(target.height()) / ch);
        DBChart1->toPainter(&p, cw, ch);
    }
    p.end();
    DBChart1->replot();
}

void TfMain::sbPrintxClick()
{
    HideGroupPanels();
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(PageTitle(ConfigName));
    if (QPrinterInfo::availablePrinters().isEmpty()) {
        // No printer installed: the page goes to a PDF file the user names.
        const QString file = QFileDialog::getSaveFileName(this, QStringLiteral("Print to PDF"),
                                                          paths_.ProfileFolder + QStringLiteral("Graph.pdf"),
                                                          QStringLiteral("PDF (*.pdf)"));
        if (file.isEmpty())
            return;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file);
    } else {
        QPrintDialog dlg(&printer, this);
        if (dlg.exec() != QDialog::Accepted)
            return;
    }
    PrintChartPage(printer);
}

void TfMain::PrintMemoPage(QPrinter &printer)
{
    QPainter p;
    if (!p.begin(&printer))
        return;
    const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
    const QString left = cv::LoadStr(vstr::LastModified) + cv::FormatDateTime(Cfg.MemoLastModified);
    const QString title = PageTitle(ConfigName);
    const QFontMetrics fm(p.font(), &printer);
    p.drawText(150, fm.ascent(), left);
    const int lw = fm.horizontalAdvance(left), tw = fm.horizontalAdvance(title);
    p.drawText((page.width() - (lw + tw)) / 2 + lw, fm.ascent(), title);
    const QRect area(QPoint(150, fm.height() + 50), QPoint(page.width() - 150, page.height()));
    std::unique_ptr<QTextDocument> doc(TntRichEdit1->document()->clone());
    doc->documentLayout()->setPaintDevice(&printer);
    doc->setPageSize(QSizeF(area.width(), area.height()));
    const int pages = doc->pageCount();
    for (int i = 0; i < pages; ++i) {
        if (i > 0)
            printer.newPage();
        p.save();
        p.translate(area.left(), area.top() - i * area.height());
        doc->drawContents(&p, QRectF(0, i * area.height(), area.width(), area.height()));
        p.restore();
    }
    p.end();
}

// ------------------------------------------------------------------- export

QStringList TfMain::BoxCaptions() const
{
    QStringList c;
    for (const TSeriesSlot &s : Slots)
        c << s.box->title();
    return c;
}

QString TfMain::ExportToSpreadsheet(bool rangeOnly)
{
    std::vector<bool> shown;
    for (const TSeriesSlot &s : Slots)
        shown.push_back(!s.box->isHidden());
    const std::vector<TExportEntry> entries = BuildExportEntries(BoxCaptions(), shown);
    if (std::none_of(entries.begin(), entries.end(), [](const TExportEntry &e) { return e.Include; }))
        return {};
    if (ExcelStarted && cv::ShowMessage(cv::MsgKind::Confirmation, cv::LoadStr(vstr::OtherExcel),
                                        cv::Btn::Yes | cv::Btn::No, 0, cv::LoadStr(vstr::Confirmation)) != cv::Btn::Yes)
        return {};
    std::vector<TExportSheet> sheets;
    for (const TExportEntry &e : entries) {
        if (!e.Include)
            continue;
        const TSeriesSlot &s = Slots[size_t(e.BoxIndex)];
        const int rows = s.model->rowCount();
        std::vector<double> x(static_cast<size_t>(rows));
        for (int i = 0; i < rows; ++i)
            x[size_t(i)] = s.model->key(i);
        size_t first = 0, end = x.size();
        if (rangeOnly) {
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
    const QString folder = exportFolder_.isEmpty() ? QDir::tempPath() : exportFolder_;
    QTemporaryFile tmp(cv::WithSlash(folder) + QStringLiteral("CV_Graph-XXXXXX.xlsx"));
    tmp.setAutoRemove(false);
    if (!tmp.open()) {
        cv::ShowMessage(cv::MsgKind::Error, tmp.errorString());
        return {};
    }
    const QString path = tmp.fileName();
    tmp.close();
    QString error;
    if (!WriteWorkbook(path, sheets, &error)) {
        QFile::remove(path);
        cv::ShowMessage(cv::MsgKind::Error, error);
        return {};
    }
    if (cv::OpenDocument(path))
        ExcelStarted = true;
    return path;
}

// -------------------------------------------------------------------- mouse

QString TfMain::ReadoutText(int group, int x, int y) const
{
    const int pos = SeriesMap.FirstActiveOfGroup(group);
    if (pos < 0 || size_t(pos) >= Slots.size())
        return {};
    const QCPGraph *g = Slots[size_t(pos)].graph;
    const double yv = g->valueAxis()->pixelToCoord(y);
    const double xv = g->keyAxis()->pixelToCoord(x);
    const bool relative = group == 1 ? Cfg.CfgScaleX1 : Cfg.CfgScaleX2;
    QString xt;
    if (relative) {
        const TGroupRange r = groupRange(group);
        const double origin = r.IsStart ? r.start() : DBChart1->KeyExtent(g->keyAxis()).min;
        xt = RelativeTimeText(xv - origin);
    } else {
        xt = AbsoluteTimeText(xv);
    }
    return (group == 1 ? QStringLiteral("[X1:Y1] : [") : QStringLiteral("[X2:Y2] : [")) + xt + QStringLiteral("] ") +
           cv::FormatFloatF(yv, 3);
}

void TfMain::ZoomInAt(int x)
{
    DBChart1->ZoomToRect(ZoomInRect(DBChart1->axisRect()->rect(), x));
}

void TfMain::ZoomOutAt(int x)
{
    const TExtent e = DBChart1->KeyExtent(DBChart1->xAxis);
    const int span = int(DBChart1->xAxis->coordToPixel(e.max) - DBChart1->xAxis->coordToPixel(e.min));
    const QRect r = ZoomOutRect(DBChart1->axisRect()->rect(), x, span);
    if (r.isNull())
        DBChart1->UndoZoom();
    else
        DBChart1->ZoomToRect(r);
}

void TfMain::chartMousePress(QMouseEvent *e)
{
    HideGroupPanels();
    const bool ctrlRight = e->button() == Qt::RightButton && (e->modifiers() & Qt::ControlModifier);
    if (ctrlRight || (sbMove->isChecked() && e->button() == Qt::LeftButton)) {
        panning_ = true;
        panStart_ = e->pos();
        return;
    }
    if (sbMove->isChecked())
        return;
    const bool readout = pnlCoord1->text() != u"-" || pnlCoord2->text() != u"-";
    if (e->button() == Qt::LeftButton) {
        int index = -1;
        if (QCPGraph *g = DBChart1->SeriesAt(e->position(), &index)) {
            clickedIndex_ = index;
            seriesClicked_ = true;
            DBChart1ClickSeries(g, e->pos());
            return;
        }
    }
    if (sbZoomArea->isChecked() && readout) {
        ZoomOriginX = e->pos().x();
        ZoomOriginY = e->pos().y();
        ZoomCornerX = ZoomCornerY = -1;
    }
    if (readout && sbZoomArea->isChecked() && e->button() == Qt::RightButton)
        DBChart1->UndoZoom();
}

void TfMain::chartMouseMove(QMouseEvent *e)
{
    const QPoint pt = e->pos();
    if (panning_) {
        QCPAxis *axes[] = {DBChart1->xAxis, DBChart1->xAxis2, DBChart1->yAxis, DBChart1->yAxis2};
        for (int i = 0; i < 4; ++i) {
            // With zoom-X the chart pans only in the time direction.
            if (i >= 2 && sbZoomX->isChecked())
                break;
            QCPAxis *a = axes[i];
            a->moveRange(i < 2 ? a->pixelToCoord(panStart_.x()) - a->pixelToCoord(pt.x())
                               : a->pixelToCoord(panStart_.y()) - a->pixelToCoord(pt.y()));
        }
        panStart_ = pt;
        DBChart1->replot(QCustomPlot::rpQueuedReplot);
        return;
    }
    if (ZoomOriginX >= 0 && ZoomOriginY > 0) {
        rubber_->setGeometry(QRect(QPoint(ZoomOriginX, ZoomOriginY), pt).normalized());
        rubber_->show();
        ZoomCornerX = pt.x();
        ZoomCornerY = pt.y();
    }
    const QRect plot = DBChart1->axisRect()->rect();
    if (pt.x() > 0 && pt.y() > 0 && pt.x() > plot.left() && pt.x() < plot.right() && pt.y() > plot.top() &&
        pt.y() < plot.bottom()) {
        for (int group = 1; group <= 2; ++group) {
            if (CheckedItemCount(group) <= 0)
                continue;
            const QString t = ReadoutText(group, pt.x(), pt.y());
            if (!t.isEmpty())
                (group == 1 ? pnlCoord1 : pnlCoord2)->setText(t);
        }
    } else {
        pnlCoord1->setText(QStringLiteral("-"));
        pnlCoord2->setText(QStringLiteral("-"));
    }
}

void TfMain::chartMouseRelease(QMouseEvent *e)
{
    rubber_->hide();
    if (panning_) {
        panning_ = false;
        return;
    }
    if (seriesClicked_) {
        seriesClicked_ = false;
        ZoomOriginX = ZoomOriginY = -1;
        return;
    }
    const bool ctrlRight = e->button() == Qt::RightButton && (e->modifiers() & Qt::ControlModifier);
    if (ctrlRight || sbMove->isChecked())
        return;
    const bool readout = pnlCoord1->text() != u"-" || pnlCoord2->text() != u"-";
    const QPoint pt = e->pos();
    if (sbZoomX->isChecked()) {
        if (readout && e->button() == Qt::LeftButton)
            ZoomInAt(pt.x());
        else if (readout && e->button() == Qt::RightButton)
            ZoomOutAt(pt.x());
    } else if (ZoomOriginX > 0 && ZoomOriginY > 0 && pt.x() != ZoomOriginX && pt.y() != ZoomOriginY) {
        if (ZoomOriginX >= pt.x() || ZoomOriginY >= pt.y())
            DBChart1->UndoZoom();
        else
            DBChart1->ZoomToRect(QRect(QPoint(ZoomOriginX, ZoomOriginY), pt));
    }
    ZoomOriginX = ZoomOriginY = -1;
}

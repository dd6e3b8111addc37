/*
 * Builds the graph tab, loads registration tables as chart series, and handles the labels, folder
 * choice and printing that go with them. Ticking a graph in a group panel runs ActivateGraphs,
 * which shows, loads or hides its series and refills the values grid. Each loaded graph has one
 * entry in Slots holding its group, extremes, series and list box. ActivateGraphs uses the
 * position of a SeriesMap node as an index into Slots, so both sequences must grow and shrink in
 * the same order. Label marks are rebuilt from the visible series after changes, and a print job
 * must run through ChoosePrinter, PrintChartPage and FinishPrint in that order.
 */
#include "viewer/ui/fmainparts.h"

#include <QPicture>

using namespace viewerui;

// Creates the widgets first and connects them last. The widgets hang below the returned tab, so Qt
// deletes them with it, while the button groups belong to the main window.
QWidget *TfMain::buildGraphTab()
{
    auto *tab = new QWidget;
    tab->setObjectName(QStringLiteral("shGraph"));
    // Must be set before buildGroupPanel runs, which takes shGraph as the parent of its frame.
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
    // A QButtonGroup is exclusive by default, so one button of each pair is down at any time. The
    // two pairs are independent: Zoom X or Zoom Area combines freely with Zoom or Move.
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
    for (QLabel *l : {panSpacing, pnlCoord1, pnlCoord2})
        l->installEventFilter(this);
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
    // As a child of the chart, the band takes its geometry in chart coordinates.
    rubber_ = new QRubberBand(QRubberBand::Rectangle, DBChart1);
    pnlConfig1 = buildGroupPanel(1);
    pnlConfig2 = buildGroupPanel(2);

    // The two group buttons exclude each other by hand, because an exclusive QButtonGroup would
    // not let the pressed one be released, and both panels may be closed. Calling setChecked emits
    // no clicked signal, so the handlers do not set each other off.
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

// Builds the panel for group 1 or 2, hidden at first; sbGroup1Click shows and places it. The
// widgets are stored in the members of that group, and the handlers capture the group number so
// that one set of methods serves both panels.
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
    // itemChanged also fires when code changes a tick, not just on a user's click. Code that sets
    // ticks therefore blocks the box's signals first, or each change would run the whole
    // activation.
    connect(box, &QListWidget::itemChanged, this, [this, group] {
        GraphBox1ClickCheck();
        UpdateGroupCaptions();
    });
    return p;
}

// --------------------------------------------------------------- chart data

const TViewerGraphList &TfMain::GroupGraphList(int group) const
{
    // Static because the method returns a reference: a group other than 1 or 2 gets this empty
    // list, which must outlive the call.
    static const TViewerGraphList none;
    return group == 1 ? GraphListX1 : group == 2 ? GraphListX2 : none;
}

// The pointers lead into the Slots entries themselves. Use them at once and do not keep them
// across a load or removal, which can move or destroy the entries.
std::vector<const ExtremePoints *> TfMain::ExtremesOfGroup(int group) const
{
    std::vector<const ExtremePoints *> r;
    for (const TSeriesSlot &s : Slots)
        if (s.group == group)
            r.push_back(&s.ext);
    return r;
}

// Reads one graph's table and appends exactly one slot on success; on failure nothing is added and
// the result is false. The caller keeps SeriesMap in step. The progress form may be null, and
// palettePos only selects the series colour.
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
    // The designed widths, wider where the locale's date or time text needs
    // it (a 12-hour clock); one line per row.
    s.list->setWordWrap(false);
    s.list->verticalHeader()->setDefaultSectionSize(s.list->fontMetrics().height() + 4);
    const QFontMetrics fm = s.list->fontMetrics();
    const TDateTime widest = 43097 + 0.999; // 28-12-2017 23:59:59
    // The designed widths are lower limits. Taking half a day off the time leaves 0.499 of a day,
    // about 11:58 in the morning, which has a two-digit hour on both 12-hour and 24-hour clocks.
    const int widths[] = {std::max(90, fm.horizontalAdvance(cv::FormatShortDate(widest)) + 12),
                          std::max(75, fm.horizontalAdvance(cv::FormatLongTime(widest - 0.5)) + 12),
                          std::max(50, fm.horizontalAdvance(QStringLiteral("-1234.567")) + 12)};
    for (int c = 0; c < 3; ++c)
        s.list->setColumnWidth(c, widths[c]);
    // At the smallest column widths this gives 90 + 75 + 50 + 45 = 260, so the box ends wider than
    // the 245 it was created with.
    s.box->setFixedWidth(std::max(245, widths[0] + widths[1] + widths[2] + 45));
    (new QVBoxLayout(s.box))->addWidget(s.list);
    // Inserted before the layout's last item, which so stays at the end. The layout also gives the
    // box its parent, as it was created without one.
    boxLayout_->insertWidget(boxLayout_->count() - 1, s.box);
    Slots.push_back(s);
    if (w)
        w->SetProgress(100);
    // Comes after the push, since the marks are collected by walking Slots.
    RefreshLabelMarks();
    return true;
}

// Works on a copy of the slot, because erasing destroys the entry while its pointers are still
// needed. The box goes before the series: it owns the list and its model, and that model reads the
// points of the series.
void TfMain::removeSlot(size_t pos)
{
    TSeriesSlot s = Slots[pos];
    Slots.erase(Slots.begin() + qsizetype(pos));
    delete s.box;
    DBChart1->RemoveSeries(s.graph);
}

// Drops all series of one group along with their list boxes. It clears the whole values grid,
// including the other group's columns, and a null progress form is allowed.
void TfMain::RemoveGroupSeries(TDelayForm *w, int group)
{
    if (w)
        w->Step(cv::LoadStr(vstr::RemovingListBoxes));
    ClearValuesGrid();
    if (w)
        w->Step(cv::LoadStr(vstr::RemovingGraphs));
    // Runs from the end because each removal shifts the later entries down. With slots 0, 1 and 2,
    // removing 2 and then 1 leaves index 0 valid; a forward loop would skip an entry after each
    // removal.
    for (size_t i = Slots.size(); i-- > 0;)
        if (Slots[i].group == group)
            removeSlot(i);
    RefreshLabelMarks();
    DBChart1->replot(QCustomPlot::rpQueuedReplot);
}

// Loads the graphs named by the SeriesMap nodes of a group, in node order, so the slots are
// appended in the same order. The group's box must already be filled from the same graph list,
// because row k is used without a check.
void TfMain::LoadConfiguredSeries(int group, TDelayForm *w)
{
    const TViewerGraphList &list = GroupGraphList(group);
    QListWidget *box = graphBox(group);
    // Without the block, ticking a row would start ActivateGraphs in the middle of the load, while
    // nodes and slots are not yet level.
    QSignalBlocker block(box);
    for (size_t p = 0; p < SeriesMap.Nodes.size(); ++p) {
        TSeriesMapNode &n = SeriesMap.Nodes[p];
        if (n.Group != group)
            continue;
        for (size_t k = 0; k < list.size(); ++k) {
            if (list[k]->Id != n.GraphId)
                continue;
            if (LoadGraphSeries(*list[k], group, w, int(p))) {
                // Nodes are matched by graph Id, and the row is stored afresh because the graph
                // may stand at another place in the current list.
                n.ItemIndex = int(k);
                n.Active = 1;
                box->item(int(k))->setCheckState(Qt::Checked);
            }
            break;
        }
    }
    // Nodes left inactive, such as one whose table could not be read, have no slot; keeping them
    // would shift the positions of the nodes behind them.
    SeriesMap.RemoveInactiveNodes(group);
}

void TfMain::SetCheckedGraphs(int group)
{
    // Only sets ticks and clears none, so the box should come fresh from FillGraphBox. The range
    // check passes over nodes whose stored row does not exist in the box.
    QListWidget *box = graphBox(group);
    QSignalBlocker block(box);
    for (const TSeriesMapNode &n : SeriesMap.Nodes)
        if (n.Group == group && n.Active && n.ItemIndex >= 0 && n.ItemIndex < box->count())
            box->item(n.ItemIndex)->setCheckState(Qt::Checked);
}

// Brings series, list boxes and grid columns in line with the ticks of both groups. The first pass
// updates the nodes and counts the ticks, because the grid needs its width and the nodes their
// state before the second pass asks for columns and fills them.
void TfMain::ActivateGraphs()
{
    TBusyScope busy(this);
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
    // Created at the first graph that really has to be read, so that showing or hiding loaded
    // graphs opens no progress window.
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
                // A known position means the table was read earlier, so its series is just made
                // visible again.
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
                        // The tick is taken back and the column counted for it in the first pass
                        // is given up. Signals are blocked because itemChanged would call this
                        // method again from within its own loop.
                        QSignalBlocker block(box);
                        box->item(i)->setCheckState(Qt::Unchecked);
                        ValuesGrid->setColumnCount(ValuesGrid->columnCount() - 1);
                        continue;
                    }
                    w->SetProgress(100);
                    // The load has just appended the slot, so it is the last one. The group index
                    // must be taken before AppendSeriesNode: with two nodes in the group the new
                    // one gets index 2, counted from zero.
                    position = int(Slots.size()) - 1;
                    groupIndex = SeriesMap.GroupNodeCount(group);
                    // A newly loaded graph takes the last place among the ticked ones. With two
                    // ticked in X1 and one in X2 this is 2 + 1 - 1 = 2, counted from zero.
                    column = CheckedItemCount(1) + CheckedItemCount(2) - 1;
                    if (fat)
                        Slots.back().graph->setPen(QPen(Slots.back().graph->pen().color(), 3));
                    SeriesMap.AppendSeriesNode(i, list[size_t(i)]->Id, group);
                }
                // Boxes follow the series order, so the shown ones stand in column order.
                Slots[size_t(position)].box->show();
                FillValuesColumn(group, groupIndex, i, column);
            } else if (position >= 0 && size_t(position) < Slots.size() && Slots[size_t(position)].graph->visible()) {
                // An unticked graph is hidden and not removed. Its points stay in memory, its slot
                // keeps its position, and ticking it again needs no reading.
                Slots[size_t(position)].graph->setVisible(false);
                node->Active = 0;
                Slots[size_t(position)].box->hide();
            }
        }
    }
    w.reset();
    // These date boxes are only ever cleared here, where the configuration has the limit switched
    // off; none is ticked.
    if (!Cfg.CfgIsEndDateX1)
        ckEndDateX1->setChecked(false);
    if (!Cfg.CfgIsStartDateX1)
        ckStartDateX1->setChecked(false);
    if (!Cfg.CfgIsEndDateX2)
        ckEndDateX2->setChecked(false);
    if (!Cfg.CfgIsStartDateX2)
        ckStartDateX2->setChecked(false);
    // Needed after the loops because hidden series carry no marks, and the visibility may have
    // just changed.
    RefreshLabelMarks();
    DBChart1->replot(QCustomPlot::rpQueuedReplot);
}

void TfMain::GraphBox1ClickCheck()
{
    // Serves both groups, since ActivateGraphs walks both boxes. The ranges are applied
    // afterwards, when the set of visible series is settled.
    ActivateGraphs();
    ApplyAxisRanges();
}

void TfMain::LoadRawClick()
{
    // Switching raw data on fills the lists of the loaded graphs. Switching it off leaves filled
    // lists as they are and only disables the scroll box and the export buttons; graphs loaded
    // later start with empty lists.
    Cfg.CfgLoadRawData = LoadRaw->isChecked();
    // The lists read the series' own points, so the graphs already loaded
    // show their rows at once instead of after the next reload.
    if (Cfg.CfgLoadRawData)
        for (TSeriesSlot &s : Slots)
            if (!s.hasRaw) {
                s.hasRaw = true;
                s.model->SetFilled(true);
            }
    for (QWidget *wd : std::initializer_list<QWidget *>{ScrollBox1, sbExport, sbExportLimited})
        wd->setEnabled(Cfg.CfgLoadRawData);
    UpdateRangeControls();
}

// ------------------------------------------------------------------- labels

int TfMain::SeriesAxisValue(const QCPGraph *g) const
{
    // Axis value under which labels are stored: 3 when both groups show the same folder and so
    // share their labels, otherwise the number of the series' group.
    if (Cfg.Directory1 == Cfg.Directory2)
        return 3;
    return TViewerChart::GroupOf(g) == 2 ? 2 : 1;
}

void TfMain::RefreshLabelMarks()
{
    // Collects the marks from scratch and replaces the whole set, so it can be called after any
    // change to labels, slots or visibility without tracking what changed.
    std::vector<TViewerChart::Mark> marks;
    for (const TSeriesSlot &s : Slots) {
        // An unticked graph keeps its series hidden; its labels go with it.
        if (!s.graph || !s.graph->visible())
            continue;
        const QString title = s.graph->name();
        const QString key = LabelGraphKey(title);
        const int axis = SeriesAxisValue(s.graph);
        for (const LBL_STRUCT &l : Labels.All()) {
            // A label must carry the exact axis value of the series. With different folders a
            // series of group 2 takes labels of axis 2 only; with equal folders both groups take
            // those of axis 3.
            const bool axisOk = s.group == 2 ? (l.Axis == 2 || l.Axis == 3) : (l.Axis == 1 || l.Axis == 3);
            if (!axisOk || !title.contains(l.Name) || l.Name != key || l.Axis != axis)
                continue;
            auto data = s.graph->data();
            // Starts at the first point at or after the label's time and stops 1e-6 of a day,
            // about 0.09 seconds, behind it. The first matching point gets the mark, so a label
            // appears once per series even if points share a time.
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

// Prepares and opens the context menu for a clicked series. clickedIndex_ must be set beforehand.
// The method stores the series and finds labelIndex_, the point whose label Edit and Delete act
// on, or -1 if there is none near; the menu handlers read these members later.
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
            // The distance to the previous point stands for the spacing; the first point uses the
            // one after it.
            const double spacing = clickedIndex_ > 0 ? xAt(clickedIndex_) - xAt(clickedIndex_ - 1) : xAt(1) - xAt(0);
            const double span = g->keyAxis()->range().size();
            // The search reaches further on a screen that is wider than the window.
            const QScreen *scr = screen();
            const double ratio = scr && width() > 0 ? double(scr->geometry().width()) / width() : 1.0;
            // The reach is about one percent of the points that fit the visible range, plus one.
            // With 1050 spacings in view and a window as wide as the screen, 1050 * 0.01 + 1 =
            // 11.5 is cut to 11 points on each side. A spacing of zero would divide by zero, so it
            // falls back to 1.
            const double reach = spacing > 0 ? std::trunc(span / spacing * ratio * 0.01 + 1) : 1;
            const int n = int(std::clamp(reach, 1.0, double(data->size())));
            // Searches outward one step at a time, so the nearest label wins; at equal distance
            // the later point is preferred.
            for (int k = 1; k <= n && labelIndex_ < 0; ++k) {
                if (clickedIndex_ + k < data->size() && Labels.LabelExists(key, a, xAt(clickedIndex_ + k)))
                    labelIndex_ = clickedIndex_ + k;
                else if (clickedIndex_ - k >= 0 && Labels.LabelExists(key, a, xAt(clickedIndex_ - k)))
                    labelIndex_ = clickedIndex_ - k;
            }
        }
        mnuSeriesTitle->setText(g->name() + QStringLiteral("  [ ") + LabelDateText(xAt(clickedIndex_)) +
                                QStringLiteral(" ]"));
        // A new label is refused only where the clicked point already has one. With a label three
        // points away, all three commands are enabled: Set acts on the clicked point, Edit and
        // Delete on the labelled one.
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
    // Editing works on the label found nearby, setting on the clicked point itself. The index is
    // checked against the data again, which also catches the -1 for no label.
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
    // A cancelled dialog also returns an empty text, so only this flag tells cancelling from an
    // emptied field.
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
    // The label may belong to a neighbour of the clicked point, so the question names its date and
    // text before anything is deleted.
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
    // The marks are rebuilt however the dialog was closed, since labels may have changed while it
    // was open.
    RefreshLabelMarks();
}

void TfMain::mnuChangeColorClick()
{
    QCPGraph *g = clickedSeries_;
    if (!g)
        return;
    const QColor c = QColorDialog::getColor(g->pen().color(), this);
    if (c.isValid()) {
        // Changing a copy of the pen keeps its other properties, such as the width of 3 used for
        // fat lines. A cancelled colour dialog returns an invalid colour and changes nothing.
        QPen p = g->pen();
        p.setColor(c);
        g->setPen(p);
        DBChart1->replot(QCustomPlot::rpQueuedReplot);
    }
}

// --------------------------------------------------- group panels, refresh

void TfMain::sbGroup1Click()
{
    // Shows or hides each panel according to its button, then sizes and places the visible ones.
    // The panel is shown before measuring because its layout must have given the box a real width.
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
            // The second term keeps the space the panel needs around the box. With a text of 300,
            // a panel of 285 and a box of 263, the panel becomes 300 + 285 - 263 + 48 = 370, which
            // leaves the box 348 wide.
            if (box->width() < iw + 35)
                p->resize(iw + p->width() - box->width() + 48, p->height());
        }
        // Puts the panel directly below its button, in the coordinates of their common ancestor,
        // and above the chart.
        p->move(b->mapTo(shGraph, QPoint(0, b->height())));
        p->raise();
    }
    QCoreApplication::processEvents();
}

void TfMain::UpdateGroupCaptions()
{
    // Counts the ticks anew each time. Code that changes ticks with signals blocked has to call
    // this itself, as the itemChanged handler does not run then.
    sbGroup1->setText(cv::LoadStr(vstr::X1Graphics) + QString::number(CheckedItemCount(1)) + cv::LoadStr(vstr::CloseParen));
    sbGroup2->setText(cv::LoadStr(vstr::X2Graphics) + QString::number(CheckedItemCount(2)) + cv::LoadStr(vstr::CloseParen));
}

void TfMain::FillGraphBox(int group)
{
    // Row i of the box stands for entry i of the group's graph list; loading and activation rely
    // on this, so the rows must not be sorted or filtered. Everything starts unticked.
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
        // Blocked so that clearing many ticks leads to one activation below instead of one per
        // row.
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

// Switches a group to another folder and reloads it. A folder without Graphics.def is refused
// before anything is changed. The trailing slash is added first so that the folder comparisons see
// one form.
bool TfMain::SelectGroupFolder(int group, const QString &folder)
{
    const QString dir = cv::WithSlash(folder);
    if (!QFileInfo::exists(cv::FindFileNoCase(dir, QStringLiteral("Graphics.def")))) {
        cv::ShowMessage(cv::MsgKind::Warning, cv::LoadStr(vstr::NoGraphDefs), cv::Btn::Ok, 0, cv::LoadStr(vstr::Warning));
        return false;
    }
    // Labels of axis 3 belong to both groups. If X1 leaves the shared folder they pass to axis 2,
    // because X2 still shows it, and the labels of axis 1 are dropped. If X1 joins the folder of
    // X2, axis 2 becomes 3. So with both on folder A, moving X1 to B turns 3 into 2, and moving it
    // back turns 2 into 3. The other branch mirrors this.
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
        // Choosing a folder for X2 also switches off its date limits, fat lines and scaling; the
        // X1 branch leaves its own settings alone.
        Cfg.CfgIsStartDateX2 = Cfg.CfgIsEndDateX2 = Cfg.CfgFatLinesX2 = Cfg.CfgScaleX2 = Cfg.CfgFixedScaleY2 = false;
    }
    // Must follow the change of folder, since LoadGraphSeries takes the path from Cfg.
    ReloadGroups(group);
    ApplySwitches();
    return true;
}

void TfMain::sbExpandClick(int group)
{
    QToolButton *b = group == 1 ? sbExpand1 : sbExpand2;
    QFrame *p = group == 1 ? pnlConfig1 : pnlConfig2;
    QLabel *dir = group == 1 ? edDir1 : edDir2;
    // The button's text is the state: \">>\" offers to widen the panel. If the folder text already
    // fits, neither width nor button changes. A text of 400 at x = 11 needs 400 + 22 + 10 = 432,
    // so a panel of 285 grows.
    if (b->text() == u">>") {
        const int wanted = dir->fontMetrics().horizontalAdvance(dir->text()) + 2 * dir->x() + 10;
        if (p->width() < wanted) {
            p->resize(wanted, p->height());
            b->setText(QStringLiteral("<<"));
        }
    } else {
        p->resize(285, p->height());
        b->setText(QStringLiteral(">>"));
        // Goes back through the normal sizing, which widens the panel again if a graph title needs
        // more than 285.
        sbGroup1Click();
    }
}

void TfMain::TntPageControl1Change(int index)
{
    // Changing to any page other than index 1 closes an open panel.
    if (index != 1 && (sbGroup1->isChecked() || sbGroup2->isChecked()))
        HideGroupPanels();
}

// ----------------------------------------------------------------- printing

void TfMain::PrintChartPage(QPrinter &printer)
{
    // Draws a header line and the chart below it. If the painter cannot start, nothing is drawn
    // and no result is returned; for PDF output FinishPrint checks the file afterwards.
    QCPPainter p;
    if (!p.begin(&printer))
        return;
    // With a single argument setMode adds a flag, so both modes hold together.
    p.setMode(QCPPainter::pmVectorized);
    p.setMode(QCPPainter::pmNoCaching);
    const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
    const int pageW = page.width();
    const QString left = cv::FormatShortDate(cv::CurrentClock().now()) + u' ' + cv::FormatLongTime(cv::CurrentClock().now());
    const QString title = PageTitle(ConfigName);
    // Measured for the printer, since the header is drawn directly at its resolution.
    const QFontMetrics fm(p.font(), &printer);
    p.drawText(0, fm.ascent(), left);
    const int lw = fm.horizontalAdvance(left), tw = fm.horizontalAdvance(title);
    // Centres the title in the room to the right of the date. With a page of 1000, a date of 200
    // and a title of 300 it starts at 250 + 200 = 450, leaving 250 free on either side.
    p.drawText((pageW - (lw + tw)) / 2 + lw, fm.ascent(), title);
    const int cw = std::max(1, DBChart1->width()), ch = std::max(1, DBChart1->height());
    // The second point is the bottom right corner, not a size. For a page width of 1020, a chart
    // of 800 by 400 and a text height of 30, the corners are (10, 40) and (1000, 500), giving 991
    // by 461. A very flat chart can end above its own top, and then only the header is printed.
    const QRect target(QPoint(10, fm.height() + 10), QPoint(pageW - 20, int(double(ch) / cw * (pageW - 20))));
    if (target.height() > 0) {
        // The chart lays its texts out by the screen's font metrics; drawn
        // straight onto the printer its fonts would take the printer's
        // resolution and stand many times too large, cut off by the room
        // the layout gave them. Recorded at the screen's resolution first,
        // the whole chart scales as one picture. The picture plays itself
        // at the printer's resolution over its own, which the scale takes
        // back out.
        QPicture chart;
        QCPPainter cp;
        if (cp.begin(&chart)) {
            cp.setMode(QCPPainter::pmVectorized);
            cp.setMode(QCPPainter::pmNoCaching);
            DBChart1->toPainter(&cp, cw, ch);
            cp.end();
        }
        p.translate(target.topLeft());
        // Example: a picture recorded at 96 dpi and played at 1200 grows 12.5 times; the factor 96
        // / 1200 = 0.08 cancels that, and only the ratio of target to chart size remains.
        p.scale(double(target.width()) / cw * chart.logicalDpiX() / printer.logicalDpiX(),
                double(target.height()) / ch * chart.logicalDpiY() / printer.logicalDpiY());
        p.drawPicture(0, 0, chart);
    }
    p.end();
    DBChart1->replot();
}

// Lets the user choose the output and returns false on cancelling or if no temporary file can be
// made. For a PDF, the printer then points at the temporary file and pdfTarget_ holds the chosen
// name, so a successful call must be followed by FinishPrint.
bool TfMain::ChoosePrinter(QPrinter &printer, const QString &pdfName)
{
    if (QPrinterInfo::availablePrinters().isEmpty()) {
        // No printer installed: the page goes to a PDF file the user names.
        const QString file = QFileDialog::getSaveFileName(this, QStringLiteral("Print to PDF"),
                                                          paths_.ProfileFolder + pdfName, QStringLiteral("PDF (*.pdf)"));
        if (file.isEmpty())
            return false;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file);
    } else {
        QPrintDialog dlg(&printer, this);
        if (dlg.exec() != QDialog::Accepted)
            return false;
    }
    // Cleared so that a job to a real printer is not taken for a PDF left over from an earlier
    // one.
    pdfTarget_.clear();
    if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty()) {
        // The printer writes its file as it goes and tells no write error:
        // it gets a temporary file, checked whole before it is kept.
        pdfTarget_ = printer.outputFileName();
        // Placed in the folder of the target, so a folder that cannot be written to is reported
        // before any page is drawn.
        QTemporaryFile part(QFileInfo(pdfTarget_).absolutePath() + QStringLiteral("/.print-XXXXXX.pdf"));
        // The object ends with this block, and automatic removal would delete the file then.
        // FinishPrint removes it instead.
        part.setAutoRemove(false);
        if (!part.open()) {
            cv::ShowMessage(cv::MsgKind::Error, cv::WholeFileError(pdfTarget_, part.errorString()));
            pdfTarget_.clear();
            return false;
        }
        printer.setOutputFileName(part.fileName());
    }
    return true;
}

// Completes a job begun by ChoosePrinter; without a PDF target there is nothing to check and the
// result is true. The painter must have ended before, because the end of the document is written
// at that point.
bool TfMain::FinishPrint(QPrinter &printer)
{
    if (pdfTarget_.isEmpty())
        return true;
    // Takes the name and clears the member in one step, so a second call does nothing.
    const QString target = std::exchange(pdfTarget_, QString());
    const QString part = printer.outputFileName();
    printer.setOutputFileName(target);
    QFile made(part);
    QByteArray pdf;
    if (made.open(QIODevice::ReadOnly))
        pdf = made.readAll();
    made.close();
    // The content is in memory by now, so the temporary file goes whether or not the check below
    // succeeds.
    QFile::remove(part);
    // A document the printer ended ends in its end-of-file mark; one cut
    // short by the disk does not.
    QString why;
    // Trimmed because line ends may follow the mark. A file that could not be opened leaves the
    // data empty and fails here too, before the target is touched.
    if (!pdf.trimmed().endsWith("%%EOF"))
        why = QStringLiteral("The document could not be written completely");
    else if (cv::SaveFileWhole(target, pdf, &why))
        return true;
    cv::ShowMessage(cv::MsgKind::Error, cv::WholeFileError(QDir::toNativeSeparators(target), why), cv::Btn::Ok, 0,
                    cv::LoadStr(vstr::Error));
    return false;
}

void TfMain::sbPrintxClick()
{
    HideGroupPanels();
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(PageTitle(ConfigName));
    if (ChoosePrinter(printer, QStringLiteral("Graph.pdf"))) {
        PrintChartPage(printer);
        // The result is not needed, as FinishPrint shows its own error message.
        FinishPrint(printer);
    }
}

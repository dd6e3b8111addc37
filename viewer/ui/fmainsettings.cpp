/*
 * Builds the settings tab and keeps three things in step: the Cfg fields, the controls that edit
 * them and the ranges of the chart's axes. Most handlers write their Cfg field and run
 * ApplyAxisRanges, which works out the ranges from Cfg and the data's extents, gives them to the
 * chart, stores them back and shows them in the controls. Group 1 uses xAxis and yAxis, group 2
 * xAxis2 and yAxis2. The React flags tell toggles made by the program from a user's click. The
 * controls have to be built before the range methods run, as these use them untested.
 */
#include "viewer/ui/fmainparts.h"

using namespace viewerui;

// The controls are made as locals and stored in the group's members before signals are connected,
// because the handlers reach them through those members. Object names carry the group number, such
// as ckStartDateX2.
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
    // Wide outer limits; applyValueAxis later sets the inner ones, the minimum's upper and the
    // maximum's lower limit, to the axis bounds.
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
    // First index of the group in ckSwitchClick's tables: start and end are 0 and 1 for X1, 2 and
    // 3 for X2.
    const int base = one ? 0 : 2;
    connect(ckStart, &QCheckBox::toggled, this, [this, base] { ckSwitchClick(base); });
    connect(ckEnd, &QCheckBox::toggled, this, [this, base] { ckSwitchClick(base + 1); });
    connect(startDate, &TCustomDateTimePicker::OnChange, this, [this, group] { StartDateChange(group); });
    connect(startTime, &QTimeEdit::timeChanged, this, [this, group] { StartDateChange(group); });
    connect(endDate, &TCustomDateTimePicker::OnChange, this, [this, group] { EndDateChange(group); });
    connect(endTime, &QTimeEdit::timeChanged, this, [this, group] { EndDateChange(group); });
    // No range is computed here; TimeLabelText and ReadoutText read the flag when they write a
    // time.
    connect(ckScale, &QCheckBox::toggled, this, [this, one](bool on) {
        (one ? Cfg.CfgScaleX1 : Cfg.CfgScaleX2) = on;
        UndoZoom();
    });
    connect(ckFat, &QCheckBox::toggled, this, [this, group] { ckUseFatClick(group); });
    // The field must be written first: ApplyAxisRanges reads it through applyValueAxis and, once
    // it is off, takes the data's extent again.
    connect(ckFixed, &QCheckBox::toggled, this, [this, one](bool on) {
        (one ? Cfg.CfgFixedScaleY1 : Cfg.CfgFixedScaleY2) = on;
        UpdateRangeControls();
        ApplyAxisRanges();
        UndoZoom();
    });
    // Passes the box itself, so the handler knows which one was clicked and which one to bring in
    // line.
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
    // Entry 7 is "24 hours". It is set before the signal is connected, so building the tab does
    // not overwrite Cfg.CfgRefreshIntv, which holds the list index and not the hours.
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
        // The index is -1 while the list has no selection; the stored choice then stays.
        if (i >= 0)
            Cfg.CfgRefreshIntv = i;
    });
    connect(btnRefreshNow, &QPushButton::clicked, this, [this] { btnRefreshNowClick(); });
    return tab;
}

// --------------------------------------------------------------------- axes

TGroupRange TfMain::groupRange(int group) const
{
    // A copy: changes to it must be handed to setGroupRange to reach Cfg.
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

// Writes dates and times but not IsStart and IsEnd, so switching a bound on or off has to go
// through the Cfg fields, as ckSwitchClick does.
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

// Shows the stored range without acting on it. The duration counts dates and leaves out times, so
// from 23:00 to 01:00 the next day shows 1.
void TfMain::showGroupRange(int group)
{
    const TGroupRange r = groupRange(group);
    TCustomDateTimePicker *sd = group == 1 ? StartDateX1 : StartDateX2, *ed = group == 1 ? EndDateX1 : EndDateX2;
    QTimeEdit *st = group == 1 ? StartTimeX1 : StartTimeX2, *et = group == 1 ? EndTimeX1 : EndTimeX2;
    ed->fWriteValue(r.EndDate);
    sd->fWriteValue(r.StartDate);
    {
        // timeChanged leads to DateEditChanged and through ApplyAxisRanges back here, so the time
        // edits are silenced while they are set.
        QSignalBlocker b1(st), b2(et);
        et->setTime(ToTime(r.EndTime));
        st->setTime(ToTime(r.StartTime));
    }
    (group == 1 ? lbDurationX1 : lbDurationX2)->setText(QString::number(qint64(std::trunc(r.EndDate - r.StartDate))));
}

void TfMain::applyValueAxis(int group, double minV, double maxV)
{
    bool fixed = group == 1 ? Cfg.CfgFixedScaleY1 : Cfg.CfgFixedScaleY2;
    // References into Cfg, so the data's range, where it is taken, is also stored as the new
    // scale.
    double &lo = group == 1 ? Cfg.CfgMinY1 : Cfg.CfgMinY2;
    double &hi = group == 1 ? Cfg.CfgMaxY1 : Cfg.CfgMaxY2;
    // A fixed scale with a maximum of 0 counts as not yet set and takes the data's range.
    if (!fixed || hi == 0) {
        hi = maxV;
        lo = minV;
    }
    TFSpinEdit *seMin = group == 1 ? seY1Min : seY2Min, *seMax = group == 1 ? seY1Max : seY2Max;
    {
        QSignalBlocker b1(seMin), b2(seMax);
        // Both edits get the same number of decimals, as their integers limit each other in
        // seSpinChange and are converted back with that precision in seSpinExit.
        const int d = AxisSpinDecimals(lo, hi);
        seMin->SetPrecision(quint8(d));
        seMax->SetPrecision(quint8(d));
        // Limits go before values, so the new values are not held to the bounds of the previous
        // range.
        seMax->SetMinValue(AxisSpinInteger(lo, d));
        seMin->SetMaxValue(AxisSpinInteger(hi, d));
        seMax->SetValue(AxisSpinInteger(hi, d));
        seMin->SetValue(AxisSpinInteger(lo, d));
    }
    DBChart1->SetAxisRange(group == 1 ? DBChart1->yAxis : DBChart1->yAxis2, lo, hi);
}

// Brings axes, controls, pens and legend in line with Cfg and the loaded data. Time ranges come
// first, then the shared scale, which starts from their lower bounds, and last the value axes and
// what is visible.
void TfMain::ApplyAxisRanges()
{
    UpdateCaption();
    GroupBox1->setEnabled(GraphBox1->count() > 0);
    GroupBox2->setEnabled(GraphBox2->count() > 0);
    const TExtent b = DBChart1->KeyExtent(DBChart1->xAxis), t = DBChart1->KeyExtent(DBChart1->xAxis2);
    const TExtent l = WidenValueExtent(DBChart1->ValueExtent(DBChart1->yAxis));
    const TExtent r = WidenValueExtent(DBChart1->ValueExtent(DBChart1->yAxis2));
    // Whole part only, today at midnight: 45000.75 would be 18:00 on day 45000.
    const TDateTime today = std::trunc(cv::CurrentClock().now());
    for (int group = 1; group <= 2; ++group) {
        TGroupRange rg = groupRange(group);
        const TExtent &e = group == 1 ? b : t;
        ApplyGroupRange(rg, e.min, e.max, today);
        // The range goes back to Cfg before it is shown, since showGroupRange reads it from there.
        setGroupRange(group, rg);
        DBChart1->SetAxisRange(group == 1 ? DBChart1->xAxis : DBChart1->xAxis2, rg.start(), rg.end());
        showGroupRange(group);
    }
    if (Cfg.CfgSameScale) {
        // With both flags up and no sender, ckSameScaleClick leaves the boxes alone and just
        // recomputes the ranges.
        ReactSameScale1 = ReactSameScale2 = true;
        ckSameScaleClick(nullptr);
    }
    for (TSeriesSlot &s : Slots) {
        // Only widens lines; ckUseFatClick sets them back to 1.
        if ((s.group == 1 && Cfg.CfgFatLinesX1) || (s.group == 2 && Cfg.CfgFatLinesX2))
            s.graph->setPen(QPen(s.graph->pen().color(), 3));
    }
    applyValueAxis(1, l.min, l.max);
    applyValueAxis(2, r.min, r.max);
    // A group without a shown graph has no scale to show: its axes would only
    // carry a made-up date range and 0 .. 5. The X1 axes stay while nothing
    // is shown at all.
    bool shown1 = false, shown2 = false;
    for (const TSeriesSlot &s : Slots) {
        shown1 = shown1 || (s.group == 1 && s.graph->visible());
        shown2 = shown2 || (s.group == 2 && s.graph->visible());
    }
    for (QCPAxis *a : {DBChart1->xAxis, DBChart1->yAxis})
        a->setVisible(shown1 || !shown2);
    for (QCPAxis *a : {DBChart1->xAxis2, DBChart1->yAxis2})
        a->setVisible(shown2);
    // The legend names every shown line in its colour, so two graphs whose
    // lines lie on top of each other are still seen to be there.
    for (TSeriesSlot &s : Slots) {
        // QCustomPlot ignores adding a graph that is already in the legend or removing one that is
        // not, so this can run on every refresh.
        if (s.graph->visible())
            s.graph->addToLegend();
        else
            s.graph->removeFromLegend();
    }
    DBChart1->legend->setVisible(shown1 || shown2);
    // Queued, so several changes in one event are drawn once.
    DBChart1->replot(QCustomPlot::rpQueuedReplot);
}

// Runs for a click on either box and, with a null sender, to recompute the shared scale.
void TfMain::ckSameScaleClick(QObject *sender)
{
    if (ReactSameScale1 && ReactSameScale2) {
        if (sender == ckSameScaleX1) {
            Cfg.CfgSameScale = ckSameScaleX1->isChecked();
            // Lowering the other box's flag first keeps the copy from being handled as a click:
            // setChecked calls back here at once, and the nested call skips the body and raises
            // both flags. If the box already had that state there is no nested call, and the end
            // of this call raises them.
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
            // Each axis keeps its own start and takes the common length: starts 100 and 205 with a
            // span of 10 give 100 to 110 and 205 to 215. A negative span leaves both as they are.
            if (span >= 0) {
                for (QCPAxis *a : {DBChart1->xAxis, DBChart1->xAxis2})
                    DBChart1->SetAxisRange(a, a->range().lower, a->range().lower + span);
            }
        } else {
            // The scales part again: each axis returns to its group's stored range.
            DBChart1->SetAxisRange(DBChart1->xAxis, r1.start(), r1.end());
            DBChart1->SetAxisRange(DBChart1->xAxis2, r2.start(), r2.end());
        }
    }
    ReactSameScale1 = ReactSameScale2 = true;
    UndoZoom();
}

void TfMain::ckSwitchClick(int which)
{
    // The three tables share one order, from which group and bound are derived below: 3 is not
    // below 2 and is odd, so it is the end of group 2.
    bool *react[] = {&ReactStartDateX1, &ReactEndDateX1, &ReactStartDateX2, &ReactEndDateX2};
    bool *field[] = {&Cfg.CfgIsStartDateX1, &Cfg.CfgIsEndDateX1, &Cfg.CfgIsStartDateX2, &Cfg.CfgIsEndDateX2};
    QCheckBox *box[] = {ckStartDateX1, ckEndDateX1, ckStartDateX2, ckEndDateX2};
    // A lowered flag marks a change made by the program; it is used up here and the next toggle
    // counts again.
    if (!*react[which]) {
        *react[which] = true;
        return;
    }
    *field[which] = box[which]->isChecked();
    UpdateRangeControls();
    // Switching a bound on takes what its edits show; switching it off leaves the stored date to
    // ApplyAxisRanges.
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

// A start or end date/time edit of a group: a range that would end before
// it starts is refused and the edit shows the kept value again.
void TfMain::DateEditChanged(int group, bool start)
{
    TCustomDateTimePicker *sd = group == 1 ? StartDateX1 : StartDateX2, *ed = group == 1 ? EndDateX1 : EndDateX2;
    QTimeEdit *st = group == 1 ? StartTimeX1 : StartTimeX2, *et = group == 1 ? EndTimeX1 : EndTimeX2;
    // The picker's value is cut to its day and the time comes from the time edit: 45000.3 with
    // 18:00 gives 45000.75.
    const double from = std::trunc(sd->DateTime()) + TimeOfDay(st->time());
    const double to = std::trunc(ed->DateTime()) + TimeOfDay(et->time());
    TCustomDateTimePicker *d = start ? sd : ed;
    QTimeEdit *t = start ? st : et;
    TGroupRange r = groupRange(group);
    // References into the copy r. Until they are assigned they hold the kept values, which the
    // refusal writes back to the edit.
    TDateTime &date = start ? r.StartDate : r.EndDate;
    TDateTime &time = start ? r.StartTime : r.EndTime;
    // Equal ends are refused too, as the axis would have no length.
    if (from >= to) {
        cv::ShowMessage(cv::MsgKind::Warning, cv::LoadStr(start ? vstr::InvalidMin : vstr::InvalidMax));
        d->fWriteValue(date);
        QSignalBlocker b(t);
        t->setTime(ToTime(time));
    } else {
        date = std::trunc(d->DateTime());
        time = TimeOfDay(t->time());
        setGroupRange(group, r);
    }
    // Runs after a refusal as well, and showGroupRange then rewrites the group's edits from Cfg.
    ApplyAxisRanges();
    if (Cfg.CfgSameScale) {
        ReactSameScale1 = ReactSameScale2 = true;
        ckSameScaleClick(nullptr);
    }
    UndoZoom();
}

void TfMain::StartDateChange(int group)
{
    DateEditChanged(group, true);
}

void TfMain::EndDateChange(int group)
{
    DateEditChanged(group, false);
}

void TfMain::ckUseFatClick(int group)
{
    bool &react = group == 1 ? ReactFatX1 : ReactFatX2;
    // Works like the flags in ckSwitchClick: a toggle made by the program is used up without
    // changing pens or Cfg.
    if (!react) {
        react = true;
        UndoZoom();
        return;
    }
    const bool on = (group == 1 ? ckUseFatX1 : ckUseFatX2)->isChecked();
    (group == 1 ? Cfg.CfgFatLinesX1 : Cfg.CfgFatLinesX2) = on;
    // The new pen takes over the colour alone; a dash style would not survive.
    for (TSeriesSlot &s : Slots)
        if (s.group == group)
            s.graph->setPen(QPen(s.graph->pen().color(), on ? 3 : 1));
    react = true;
    UndoZoom();
}

// Keeps each minimum at or below its maximum by renewing the changed edit's inner limit from its
// partner. The value reaches Cfg and the axis later, in seSpinExit.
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
    const double v = AxisSpinValue(edit->GetData(), edit->Precision());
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
    // Through the chart's own ranges, so that a later undo of the zoom (a
    // switch, another spin edit) returns to the typed value.
    const QCPRange now = axis->range();
    // Replaces one bound and keeps the other: 0 to 50 with a minimum of 10 becomes 10 to 50.
    DBChart1->SetAxisRange(axis, isMin ? v : now.lower, isMin ? now.upper : v);
    DBChart1->replot(QCustomPlot::rpQueuedReplot);
}

// Needs the Data tab built as well as the settings, because the export buttons are made there.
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
    // A limited export needs at least one bound switched on, and is barred whenever the full
    // export is.
    sbExportLimited->setEnabled(sbExport->isEnabled() &&
                                (ckStartDateX1->isChecked() || ckEndDateX1->isChecked() ||
                                 ckStartDateX2->isChecked() || ckEndDateX2->isChecked()));
}

QString TfMain::TimeLabelText(int group, double v) const
{
    const bool relative = group == 1 ? Cfg.CfgScaleX1 : Cfg.CfgScaleX2;
    double origin = 0;
    // Without a start switched on, relative time counts from the earliest key on the group's time
    // axis; absolute labels get origin 0.
    if (relative) {
        const TGroupRange r = groupRange(group);
        origin = r.IsStart ? r.start() : DBChart1->KeyExtent(group == 1 ? DBChart1->xAxis : DBChart1->xAxis2).min;
    }
    return TimeAxisLabel(v, relative, origin);
}

/*
 * Runs the main window from command line to shutdown: it builds the form, loads a configuration
 * with its graphs, reloads them on request or by timer, and saves the state at close. The first
 * show queues TntFormShow, which fills Cfg, SeriesMap and the two graph lists in that order, since
 * the later steps read what the earlier ones set. A reload repeats those steps for one or both
 * groups. SaveConfiguration takes the shown graphs from SeriesMap, so saving must come before the
 * map is cleared. Busy() and closed_ keep the timer, a late load and a second close from
 * interfering.
 */
#include "viewer/ui/fmainparts.h"

#include "platform/ui/stopunwind.h"

#include <QTimer>

using namespace viewerui;

TfMain *fMain = nullptr;

// The paths come first because the ini files are found through them, and buildUi comes before
// ReadLanguageSetting, which fills a menu made there. No graph is loaded here; that waits for the
// first show.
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
    // The listener is added after the stored language is set, so that first setLanguage does not
    // reach it. A later switch is queued, so the form is retitled from the event loop and not from
    // inside the localizer's call.
    localizerToken_ = cv::Localizer::instance().addListener([this] {
        QMetaObject::invokeMethod(this, [this] { LanguageSwitched(); }, Qt::QueuedConnection);
    });
    if (cv::Localizer::instance().languages().size() <= 1) {
        mnuLanguage->menuAction()->setVisible(false);
        mnuLanguageSep->setVisible(false);
    }
    // On some platforms Qt appends the application display name to window titles; an empty one
    // leaves them as they are set here.
    QApplication::setApplicationDisplayName(QString());
    setWindowTitle(AppTitle());
    // The parent folder comes first. When it fails, GraphIni inside it is not tried, so the user
    // gets one message, not two.
    if (!EnsureProfileFolder(UsersFolder, ProfileName))
        ReportFolderError(ProfileName);
    else if (!EnsureProfileFolder(UsersFolder, ProfileName + QStringLiteral("/GraphIni")))
        ReportFolderError(ProfileName + QStringLiteral("/GraphIni"));
}

TfMain::~TfMain()
{
    // The listener holds this window's pointer and must be gone before the window is. fMain is
    // cleared below just when it still points here, so a window created later keeps its entry.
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
    // Stays off until UpdateCaption finds a configuration name other than LastConfig().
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

    buildValuesTab();

    buildMemoTab();

    buildDataTab();
    // Connected after the tabs are in place: adding the first tab to an empty QTabWidget already
    // emits currentChanged, which would run the handler on a half-built form.
    connect(TntPageControl1, &QTabWidget::currentChanged, this, [this](int i) { TntPageControl1Change(i); });
    cv::LocalizeForm(this);
}
// ------------------------------------------------------ start and shutdown

void TfMain::ReadLanguageSetting()
{
    cv::FillLanguageMenu(mnuLanguage);
    cv::IniFile ini(MainIniFile);
    // Without a stored LangID the system's language is wanted. The id is used just when the
    // localizer lists it; if the file holds 1031 and no listed language has that id,
    // nativeLanguage() is taken instead.
    const int wanted = ini.ReadInteger(QStringLiteral("LANG"), QStringLiteral("LangID"), cv::SystemLanguageId());
    cv::Localizer &loc = cv::Localizer::instance();
    bool known = false;
    for (const auto &l : loc.languages())
        known = known || l.id == wanted;
    loc.setLanguage(known ? wanted : loc.nativeLanguage());
    // Filled a second time because the language may have changed since the first call.
    cv::FillLanguageMenu(mnuLanguage);
}

void TfMain::WriteLanguageSetting()
{
    // The main program's own file: only [LANG] LangID, in its own encoding.
    cv::IniFile ini(MainIniFile);
    if (!ini.ok())
        return;
    ini.WriteInteger(QStringLiteral("LANG"), QStringLiteral("LangID"), cv::Localizer::instance().currentLanguage());
    if (!ini.UpdateFile())
        TellNotSaved(ini.errorString());
}

void TfMain::TellNotSaved(const QString &text)
{
    if (collectNotSaved_) {
        notSaved_ << text;
        return;
    }
    cv::ShowMessage(cv::MsgKind::Error, text, cv::Btn::Ok, 0, cv::LoadStr(vstr::Error));
}

// Renews the texts this class sets from code: caption, axis titles, values header, memo stamp and
// raw-data lists. The values grid is cleared and the graphs are activated again as part of it.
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
    // Queued because the constructor calls this: the window is fully built before it closes. The
    // close sets closed_, and a load queued by showEvent then does nothing.
    QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
}

void TfMain::UpdateCaption()
{
    setWindowTitle(ViewerWindowCaption(AppTitle(), ConfigName));
    // LastConfig() is the name the closing window saves under by itself, so Save is offered just
    // for a configuration the user has named; Save As gives it a name.
    mnuSave->setEnabled(ConfigName != LastConfig());
}

void TfMain::ShowDirs()
{
    edDir1->setText(Cfg.Directory1);
    edDir1->setToolTip(Cfg.Directory1);
    edDir2->setText(Cfg.Directory2);
    edDir2->setToolTip(Cfg.Directory2);
}

void TfMain::PlaceOnScreen()
{
    const QScreen *scr = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!scr)
        return;
    const QRect avail = scr->availableGeometry();
    // The frame the window manager adds; before it has framed the window,
    // room for a title bar and thin borders.
    QMargins frame(frameGeometry().left() - geometry().left(), frameGeometry().top() - geometry().top(),
                   frameGeometry().right() - geometry().right(), frameGeometry().bottom() - geometry().bottom());
    // The differences above are negative at the left and top, where the frame lies outside the
    // client area, so these two change sign: -8, -31, 8, 8 becomes 8, 31, 8, 8.
    frame = QMargins(-frame.left(), -frame.top(), frame.right(), frame.bottom());
    if (frame.isNull()) {
        const int border = style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, this);
        frame = QMargins(border, style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this) + border, border,
                         border);
    }
    // Free area less the frame, and at least 1 pixel each way so the sizes stay valid. With the
    // margins 8, 31, 8, 8, a free area of 1920 x 1040 leaves 1904 x 1001.
    const QSize room(std::max(1, avail.width() - frame.left() - frame.right()),
                     std::max(1, avail.height() - frame.top() - frame.bottom()));
    const QSize want = size().expandedTo(QSize(807, 580)).boundedTo(room);
    // The minimum must drop first, since resize cannot go below it. With room for just 800 x 560,
    // the minimum of 807 x 580 would push the window off the screen.
    setMinimumSize(minimumSize().boundedTo(want));
    resize(want);
    const QSize outer(want.width() + frame.left() + frame.right(), want.height() + frame.top() + frame.bottom());
    // move places the outer frame, so the frame is part of the centring. A client size of 807 x
    // 580 with the margins 8, 31, 8, 8 is 823 x 619 outside; in 1920 x 1040 at the origin it goes
    // to 548, 210.
    move(avail.left() + (avail.width() - outer.width()) / 2, avail.top() + (avail.height() - outer.height()) / 2);
}

void TfMain::showEvent(QShowEvent *e)
{
    if (!shown_)
        PlaceOnScreen();
    QMainWindow::showEvent(e);
    if (!shown_) {
        shown_ = true;
        // Show events come again when the window is hidden and shown, so shown_ limits the load to
        // the first. It is queued so the window can appear before the long work, and closed_ is
        // checked because a close may have run in between.
        QMetaObject::invokeMethod(this, [this] {
            if (!closed_)
                TntFormShow();
        }, Qt::QueuedConnection);
    }
}

// The full load, run at the first show and again by each refresh, so it must cope with a window
// that already holds graphs. TBusyScope covers the whole of it, message boxes included, which
// makes the refresh timer wait.
void TfMain::TntFormShow()
{
    TBusyScope busy(this);
    ShowInfo = cv::ReadMachineDword(QStringLiteral("Software\\Verant Electronics\\Corvalin"),
                                    QStringLiteral("ShowInfo")) != 0;
    LastConfName = ReadLastConfName(ViewerIniFile);
    TntPageControl1->setCurrentIndex(0);
    DBChart1->xAxis->setLabel(cv::LoadStr(vstr::DateTimeTitle));
    DBChart1->xAxis2->setLabel(cv::LoadStr(vstr::DateTimeTitle));
    TDelayForm w(this);
    w.setWindowTitle(cv::LoadStr(vstr::Loading));
    w.show();
    // Lets the progress window appear before the loading blocks the event loop.
    QCoreApplication::processEvents();
    // On a refresh the previous load's series are still in the chart; without this the new ones
    // would be added beside them.
    RemoveGroupSeries(&w, 1);
    RemoveGroupSeries(&w, 2);
    SeriesMap.Clear();

    w.Step(cv::LoadStr(vstr::PopulateHeader));
    FillValuesHeader();
    w.SetProgress(100);
    // The name comes from the viewer's ini file on a refresh too, whatever configuration was open
    // before.
    ConfigName = LastConfName;
    QDir().mkpath(GraphIniFolder);
    w.Step(cv::LoadStr(vstr::ReadingIni));
    LoadConfiguration(ConfigName);
    TntRichEdit1SelectionChange();
    w.SetProgress(100);
    for (int group = 1; group <= 2; ++group) {
        w.Step(cv::LoadStr(group == 1 ? vstr::ReadingDefX1 : vstr::ReadingDefX2));
        // Read after LoadConfiguration, which can change both folders in Cfg. An error is
        // reported, but whatever list was returned is still used and the load goes on.
        TGraphListRead r = ReadGraphDefinitions(group == 1 ? Cfg.Directory1 : Cfg.Directory2);
        if (r.error)
            cv::ShowMessage(cv::MsgKind::Error, QStringLiteral("Error in Graph Definition-File"), cv::Btn::Ok, 0,
                            cv::LoadStr(vstr::Error));
        (group == 1 ? GraphListX1 : GraphListX2) = std::move(r.list);
        w.SetProgress(100);
    }
    for (int group = 1; group <= 2; ++group) {
        w.Step(cv::LoadStr(group == 1 ? vstr::PopulateX1 : vstr::PopulateX2));
        FillGraphBox(group);
        w.SetProgress(100);
    }
    // SetOp, not Step: the bar is left to LoadConfiguredSeries, which receives the window.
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

// which is 1 or 2 for one group and 3 for both. With 2, x1 is false and x2 true, so the series,
// list and map nodes of group 1 stay untouched.
void TfMain::ReloadGroups(int which)
{
    TBusyScope busy(this);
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
    // The configuration covers both groups, so it is read again just when both are reloaded. A
    // reload of one group works with the Cfg in memory and does not overwrite the other group's
    // settings.
    if (x1 && x2)
        LoadConfiguration(ConfigName);
    TntRichEdit1SelectionChange();
    for (int group = 1; group <= 2; ++group) {
        if (!(group == 1 ? x1 : x2))
            continue;
        w.Step(cv::LoadStr(group == 1 ? vstr::ReadingDefX1 : vstr::ReadingDefX2));
        TGraphListRead r = ReadGraphDefinitions(group == 1 ? Cfg.Directory1 : Cfg.Directory2);
        if (r.error)
            cv::ShowMessage(cv::MsgKind::Error, QStringLiteral("Error in Graph Definition-File"), cv::Btn::Ok, 0,
                            cv::LoadStr(vstr::Error));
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
    // A close event can arrive again after the first; closed_ makes the saving run once.
    if (!closed_)
        TntFormClose();
    e->accept();
}

void TfMain::TntFormClose()
{
    TBusyScope busy(this);
    // Set before processEvents below, which can deliver a queued load or another close event; both
    // check this flag. The timer is stopped for the same reason.
    closed_ = true;
    refreshTimer_->stop();
    collectNotSaved_ = true;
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
    // Freed after SaveAndClear, because SaveConfiguration still writes the labels.
    Labels.FreeLabels();
    w.hide();
    // The next start thus opens the state just saved under LastConfig(), even when a named
    // configuration was open.
    LastConfName = LastConfig();
    QString why;
    if (!WriteLastConfName(ViewerIniFile, LastConfName, &why) && !why.isEmpty())
        TellNotSaved(why);
    // Must be reset before the call below, or TellNotSaved would put the joined text back into the
    // list and show no box. For two failed files the user sees one box with both texts, separated
    // by a blank line.
    collectNotSaved_ = false;
    if (!notSaved_.isEmpty())
        TellNotSaved(std::exchange(notSaved_, {}).join(QStringLiteral("\n\n")));
    // The exported workbooks were only opened for the user, as new unsaved
    // workbooks are: they go with the run (what the user saved from the
    // spreadsheet program is elsewhere). No question is asked, since the
    // program the desktop started is not ours to close.
    exportRun_.reset();
}

void TfMain::SaveAndClear()
{
    // Saved before the nodes go, since the shown graphs are read from the Active nodes of
    // SeriesMap. After this call the map holds no nodes for either group, so a second save would
    // store a configuration without graphs.
    SaveConfiguration(LastConfig());
    GraphListX1.clear();
    GraphListX2.clear();
    SeriesMap.RemoveGroupNodes(1);
    SeriesMap.RemoveGroupNodes(2);
}

void TfMain::StopFromOutside(int signalNumber)
{
    // A repeated signal is ignored while the first one is still being carried out.
    if (stopping_)
        return;
    stopping_ = true;
    // A load, a reload or the close itself runs to its end first.
    new cv::StopUnwind(this, signalNumber, [this] { return Busy(); }, [this] {
        // The user may have closed the window while the stop was waiting; the program has to end
        // in that case as well.
        if (!closed_)
            close();
        QCoreApplication::exit(0);
    });
}

void TfMain::FatalMemoryError()
{
    QApplication::beep();
    cv::ShowMessage(cv::MsgKind::Error, cv::LoadStr(vstr::MemoryError), cv::Btn::Ok, 0, cv::LoadStr(vstr::Error));
    SaveAndClear();
    // Keeps a later close event from running TntFormClose, which would save again from the map
    // just emptied and overwrite the graphs stored a line above.
    closed_ = true;
    QCoreApplication::exit(0);
}

void TfMain::HideGroupPanels()
{
    if (sbGroup1->isChecked() || sbGroup2->isChecked()) {
        sbGroup1->setChecked(false);
        sbGroup2->setChecked(false);
        // setChecked does not emit clicked, so the handler is called directly, once, after both
        // buttons are up.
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

bool TfMain::eventFilter(QObject *watched, QEvent *event)
{
    // The tool bar's spacer and the read-out panels close the group panels.
    if (event->type() == QEvent::MouseButtonPress && (watched == panSpacing || watched == pnlCoord1 || watched == pnlCoord2))
        HideGroupPanels();
    // The press is passed on, so the clicked widget still receives it.
    return QMainWindow::eventFilter(watched, event);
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
    // trunc drops the time of day from the current instant: 45000.75, which is 18:00, is passed as
    // 45000. The loops below add nodes without looking for existing ones, so callers empty the map
    // before loading.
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
    // An index outside the list selects nothing (-1); RefreshTimerTimer then falls back to the
    // last interval.
    lbRefreshIntv->setCurrentIndex(Cfg.CfgRefreshIntv >= 0 && Cfg.CfgRefreshIntv < int(kRefreshMinutes.size())
                                       ? Cfg.CfgRefreshIntv
                                       : -1);
    lbRefreshIntv->setEnabled(Cfg.CfgAutoRefresh);
    UpdateRangeControls();
    ShowMemoStamp();
    LoadMemo(MemoFilePath(MemoFolder, name));
    ShowDirs();
}

bool TfMain::SaveConfiguration(const QString &name)
{
    // Without the profile's GraphIni folder nothing is written and no message appears; the caller
    // just gets false.
    if (!QFileInfo(UsersFolder + ProfileName + QStringLiteral("/GraphIni")).isDir())
        return false;
    std::vector<std::pair<int, int32_t>> shown;
    for (const TSeriesMapNode &n : SeriesMap.Nodes)
        if (n.Active)
            shown.emplace_back(n.Group, n.GraphId);
    // The zoom mode is copied from its button at this point, so Cfg.Zoom1Down may be out of date
    // between saves.
    Cfg.Zoom1Down = sbZoomX->isChecked();
    QString why;
    const bool ok = SaveConfigurationFile(ConfigFilePath(GraphIniFolder, name), Cfg, shown, Labels, &why);
    if (!ok && !why.isEmpty())
        TellNotSaved(why);
    // An unchanged memo is not rewritten. The result returned below is that of the configuration
    // file alone; a memo failure does not alter it.
    if (TntRichEdit1->document()->isModified() && QDir().mkpath(MemoFolder))
        SaveMemo(MemoFilePath(MemoFolder, name));
    return ok;
}

// Puts the stored switches into the check boxes while the React flags mark changes that do not
// come from the user.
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
    // The flag becomes false just when setChecked will really change the box. Unchecked with true
    // stored gives false; checked with true stored gives true, because Qt then emits no signal and
    // a false flag would be left over for the user's next click. These six flags are not set back
    // here.
    for (ReactBox &r : reacts) {
        *r.react = r.box->isChecked() == r.stored;
        r.box->setChecked(r.stored);
    }
    // Copied first, since a handler started by one setChecked could write to Cfg before the
    // remaining boxes are set.
    const bool scale1 = Cfg.CfgScaleX1, scale2 = Cfg.CfgScaleX2, fixed1 = Cfg.CfgFixedScaleY1,
               fixed2 = Cfg.CfgFixedScaleY2;
    ckScaleX1->setChecked(scale1);
    ckScaleX2->setChecked(scale2);
    ckFixedScaleY1->setChecked(fixed1);
    ckFixedScaleY2->setChecked(fixed2);
    // Both boxes show one setting, so comparing the first is enough. Unlike the six flags above,
    // these two are set back to true after both boxes are done.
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
    // Both groups are reloaded, since this is the case in which ReloadGroups reads the
    // configuration named by ConfigName.
    ReloadGroups(3);
}

void TfMain::sbSaveAsClick()
{
    TfIniSave dlg(this);
    if (dlg.exec() == QDialog::Accepted) {
        const QString name = ConfigFileName(dlg.ebIniName->text());
        // A name that ConfigFileName turns into an empty string saves nothing and keeps the
        // current configuration name.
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
    // Just the configuration file goes. ConfigName and the loaded graphs stay, so if the open
    // configuration was chosen, Save would create its file again.
    QFile::remove(ConfigFilePath(GraphIniFolder, cv::SanitizeName(dlg.SelectedName)));
}

// ----------------------------------------------------------------- refresh

void TfMain::cbAutoRefreshClick()
{
    Cfg.CfgAutoRefresh = cbAutoRefresh->isChecked();
    lbRefreshIntv->setEnabled(Cfg.CfgAutoRefresh);
    if (Cfg.CfgAutoRefresh) {
        refreshTimer_->setSingleShot(false);
        // The timer ticks once a minute whatever the interval; RefreshTimerTimer counts the ticks.
        // Resetting the count below makes a newly switched-on refresh wait a full interval.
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
        // Not inside a load or one of its boxes: the refresh would pull the
        // lists from under it. It runs at the first tick after.
        if (Busy() || QApplication::activeModalWidget()) {
            // Holds the count at the limit so the next tick tries again. With 5 minutes, a busy
            // fifth tick leaves 5; the sixth makes it 6, which still passes the test, and the
            // refresh runs and the count returns to 0.
            minuteCount_ = minutes;
            return;
        }
        minuteCount_ = 0;
        btnRefreshNowClick();
    }
}

void TfMain::btnRefreshNowClick()
{
    HideGroupPanels();
    // Stores the current state under LastConfig() and empties the lists and the map before
    // TntFormShow builds them anew.
    SaveAndClear();
    TntFormShow();
}

void TfMain::mnuAboutClick()
{
    TAboutBox box(AppTitle(), ShowInfo, this);
    box.exec();
}

#pragma once
// The viewer's main window: the chart of the two graph groups with their
// drop-down panels, the Settings tab with the time ranges and switches, the
// values grid, the memo and the raw-data lists with the spreadsheet export.
// The decisions that need no widget live in the plain classes of viewer/.

#include "platform/clock.h"
#include "viewer/axisranges.h"
#include "viewer/chartdata.h"
#include "viewer/graphlists.h"
#include "viewer/labels.h"
#include "viewer/viewerconfig.h"
#include "viewer/viewerpaths.h"

#include <QMainWindow>
#include <QPointer>
#include <memory>

class QTemporaryDir;

class QAction;
class QCheckBox;
class QComboBox;
class QFont;
class QFontComboBox;
class QFrame;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QListWidget;
class QMenu;
class QPrinter;
class QPushButton;
class QRubberBand;
class QScrollArea;
class QSpinBox;
class QTabWidget;
class QTableView;
class QTableWidget;
class QTextEdit;
class QTimeEdit;
class QTimer;
class QToolBar;
class QToolButton;
class QCPGraph;
class TCustomDateTimePicker;
class TDelayForm;
class TFSpinEdit;
class TViewerChart;
class RawListModel;

class TfMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfMain(const QStringList &args, QWidget *parent = nullptr);
    ~TfMain() override;

    // Private state (public for the forms and tests of the viewer).
    QString ProfileName, ArgUsersFolder, MemoFolder, MainIniFile, ViewerIniFile, LastConfName;
    QString GraphIniFolder, ConfigName, UsersFolder;
    TSeriesMap SeriesMap;
    bool MemoArmed = false;
    bool ExcelStarted = false;
    bool ShowInfo = false;
    TViewerConfig Cfg; // Directory1/2, the Cfg... fields, MemoLastModified
    int ZoomOriginX = 0, ZoomOriginY = 0, ZoomCornerX = -1, ZoomCornerY = -1;
    bool ReactStartDateX1 = true, ReactEndDateX1 = true, ReactStartDateX2 = true, ReactEndDateX2 = true;
    bool ReactFatX1 = true, ReactFatX2 = true, ReactSameScale1 = true, ReactSameScale2 = true;
    TLabelList Labels;
    TViewerGraphList GraphListX1, GraphListX2;

    // One loaded graph, in chart series order (= SeriesMap order).
    struct TSeriesSlot {
        QCPGraph *graph = nullptr;
        QGroupBox *box = nullptr;
        QTableView *list = nullptr;
        RawListModel *model = nullptr;
        ExtremePoints ext;
        int group = 0;
        bool hasRaw = false;
    };
    std::vector<TSeriesSlot> Slots;

    // Controls.
    QTabWidget *TntPageControl1;
    QWidget *shGraph, *shSettings, *shValues, *shMemo, *shData;
    TViewerChart *DBChart1;
    QToolBar *ToolBar2;
    QToolButton *sbGraph, *sbZoomX, *sbZoomArea, *sbZoom, *sbMove, *sbPrint, *sbGroup1, *sbGroup2;
    QPushButton *btnRefreshNow, *btnRefreshNow2;
    QLabel *pnlCoord1, *pnlCoord2, *panSpacing;
    QFrame *pnlConfig1, *pnlConfig2;
    QLabel *edDir1, *edDir2;
    QPushButton *sbSelect1, *sbSelect2, *sbUnselect1, *sbUnselect2;
    QListWidget *GraphBox1, *GraphBox2;
    QGroupBox *GroupBox1, *GroupBox2;
    QCheckBox *ckStartDateX1, *ckEndDateX1, *ckStartDateX2, *ckEndDateX2;
    TCustomDateTimePicker *StartDateX1, *EndDateX1, *StartDateX2, *EndDateX2;
    QTimeEdit *StartTimeX1, *EndTimeX1, *StartTimeX2, *EndTimeX2;
    QLabel *lbDurationX1, *lbDurationX2;
    QCheckBox *ckScaleX1, *ckScaleX2, *ckUseFatX1, *ckUseFatX2, *ckSameScaleX1, *ckSameScaleX2;
    QCheckBox *ckFixedScaleY1, *ckFixedScaleY2;
    TFSpinEdit *seY1Min, *seY1Max, *seY2Min, *seY2Max;
    QCheckBox *cbAutoRefresh;
    QComboBox *lbRefreshIntv;
    QTableWidget *ValuesGrid;
    QTextEdit *TntRichEdit1;
    QFontComboBox *TntEdit1;
    QSpinBox *TntUpDown1;
    QAction *FontEdit1, *PrintDlg1;
    QLabel *lbMemoStamp;
    QCheckBox *LoadRaw;
    QPushButton *sbExport, *sbExportLimited, *sbSave;
    QScrollArea *ScrollBox1;
    QMenu *mnuConfig, *mnuHelp, *mnuLanguage, *pmnuSeries;
    QAction *mnuOpen, *mnuSave, *mnuSaveAs, *mnuDelete, *mnuExit, *mnuAbout, *mnuLanguageSep;
    QAction *mnuSeriesTitle, *mnuSetLabel, *mnuEditLabel, *mnuDeleteLabel, *mnuLabelOverview, *mnuChangeColor;

    // Start, reload and close.
    void TntFormShow();
    void ReloadGroups(int which);
    void TntFormClose();
    void SaveAndClear();
    void HideGroupPanels();
    int CheckedItemCount(int group) const;
    void FatalMemoryError();
    QString AppTitle() const;
    // A stop from outside (SIGTERM, SIGHUP, SIGINT): the open dialogs are
    // closed unanswered and a running load or close is let finish; then the
    // window closes as Exit closes it ("_LastConfig", [FILES] LastConf, the
    // language) and the program ends.
    void StopFromOutside(int signalNumber);

    // Configurations.
    void LoadConfiguration(const QString &name);
    bool SaveConfiguration(const QString &name);
    void ApplySwitches();
    void mnuOpenClick();
    void sbSaveAsClick();
    void mnuSaveClick();
    void sbDeleteConfigClick();

    // Memo: loaded as rich text (or the plain or HTML text of earlier
    // memos), saved as rich text; a failed save is reported and the memo
    // file on disk stays as it was.
    void LoadMemo(const QString &path);
    bool SaveMemo(const QString &path);
    // A file of the viewer's that could not be written: told at once, or,
    // while the window closes, in one box with the others at the end.
    void TellNotSaved(const QString &text);
    void TntRichEdit1SelectionChange();
    void TntUpDown1Click();
    void FontEdit1Accept(const QFont &font);

    // Chart data.
    bool LoadGraphSeries(const TGraphData &g, int group, TDelayForm *w, int palettePos);
    void RemoveGroupSeries(TDelayForm *w, int group);
    void LoadConfiguredSeries(int group, TDelayForm *w);
    void SetCheckedGraphs(int group);
    void ActivateGraphs();
    void GraphBox1ClickCheck();
    void LoadRawClick();
    const TViewerGraphList &GroupGraphList(int group) const;
    std::vector<const ExtremePoints *> ExtremesOfGroup(int group) const;

    // Labels.
    void RefreshLabelMarks();
    int SeriesAxisValue(const QCPGraph *g) const;

    // Group panels, refresh.
    void sbGroup1Click();
    void UpdateGroupCaptions();
    void FillGraphBox(int group);
    void sbUnselectClick(int group);
    // The folder choice after the browser: false (and a warning) when the
    // folder holds no "Graphics.def".
    bool SelectGroupFolder(int group, const QString &folder);
    void btnRefreshNowClick();
    void RefreshTimerTimer();
    void cbAutoRefreshClick();
    int RefreshMinuteCount() const { return minuteCount_; }
    // A load, reload, activation or close is running (its message boxes
    // included); the refresh timer waits for its end.
    bool Busy() const { return busy_ > 0; }

    // Axes.
    void ApplyAxisRanges();
    void UpdateRangeControls();
    void ckSameScaleClick(QObject *sender);
    void StartDateChange(int group);
    void EndDateChange(int group);
    void DateEditChanged(int group, bool start);
    QString TimeLabelText(int group, double v) const;

    // Values grid.
    void FillValuesHeader();
    void FillValuesColumn(int group, int groupIndex, int itemIndex, int column);
    void ClearValuesGrid();

    // Printing: the chart page onto a printer that is set up already.
    // ChoosePrinter: the print dialog, or a PDF file name where no printer
    // is installed; false when the user cancels. A PDF file is drawn into a
    // temporary file; FinishPrint saves it whole under the chosen name (the
    // user is told when it cannot be written, and a file already there keeps
    // its bytes).
    bool ChoosePrinter(QPrinter &printer, const QString &pdfName);
    bool FinishPrint(QPrinter &printer);
    void PrintChartPage(QPrinter &printer);
    void sbPrintxClick();
    void PrintMemoPage(QPrinter &printer);

    // Export; returns the workbook written (empty when none). The workbooks
    // a program opens stay in a folder of this run, removed at close (the
    // user keeps one by saving it from that program); where no program opens
    // the workbook, the user chooses where it is kept.
    QString ExportToSpreadsheet(bool rangeOnly);
    // Where the run's folder of workbooks is made (default: the system's
    // temporary folder).
    void SetExportFolder(const QString &folder) { exportFolder_ = folder; }

    // Mouse.
    QString ReadoutText(int group, int x, int y) const;
    void ZoomInAt(int x);
    void ZoomOutAt(int x);

    // Whole on its screen and centred on it: the size it has (at least the
    // designed 807 x 580), never more than the screen's free area.
    void PlaceOnScreen();

protected:
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString pdfTarget_;
    bool collectNotSaved_ = false;
    QStringList notSaved_;
    void buildUi();
    void buildValuesTab();
    void buildMemoTab();
    void buildDataTab();
    QWidget *buildGraphTab();
    QWidget *buildSettingsTab();
    QWidget *buildGroupSettings(int group);
    QFrame *buildGroupPanel(int group);
    void LanguageSwitched();
    void ReadLanguageSetting();
    void WriteLanguageSetting();
    void ReportFolderError(const QString &name);
    void UpdateCaption();
    void ShowDirs();
    void ShowMemoStamp();
    void UndoZoom();
    void showGroupRange(int group);
    void applyValueAxis(int group, double minV, double maxV);
    void fitValuesColumn(int column);
    void removeSlot(size_t pos);
    QListWidget *graphBox(int group) const { return group == 2 ? GraphBox2 : GraphBox1; }
    TGroupRange groupRange(int group) const;
    void setGroupRange(int group, const TGroupRange &r);
    void ckSwitchClick(int which);
    void ckUseFatClick(int group);
    void seSpinChange(TFSpinEdit *edit);
    void seSpinExit(TFSpinEdit *edit);
    void DBChart1ClickSeries(QCPGraph *g, const QPoint &pos);
    void chartMousePress(QMouseEvent *e);
    void chartMouseMove(QMouseEvent *e);
    void chartMouseRelease(QMouseEvent *e);
    void mnuSetLabelClick(bool edit);
    void mnuDeleteLabelClick();
    void mnuLabelOverviewClick();
    void mnuChangeColorClick();
    void mnuAboutClick();
    void sbSelectClick(int group);
    void sbExpandClick(int group);
    void TntPageControl1Change(int index);
    QStringList BoxCaptions() const;

    TViewerPaths paths_;
    std::unique_ptr<cv::ITimer> refreshTimer_;
    int minuteCount_ = 0;
    bool shown_ = false;
    bool closed_ = false;
    bool stopping_ = false;
    QString exportFolder_;
    std::unique_ptr<QTemporaryDir> exportRun_; // the workbooks of this run
    QPointer<QCPGraph> clickedSeries_;
    int clickedIndex_ = -1;
    int labelIndex_ = -1;
    QRubberBand *rubber_ = nullptr;
    bool panning_ = false;
    bool seriesClicked_ = false;
    QPoint panStart_;
    QHBoxLayout *boxLayout_ = nullptr;
    QToolButton *sbExpand1 = nullptr, *sbExpand2 = nullptr;
    int localizerToken_ = 0;
    int busy_ = 0;
    bool memoFontSync_ = false;
    friend class TBusyScope;
};

extern TfMain *fMain;

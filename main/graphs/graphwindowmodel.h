#pragma once
// What the graph window decides without a widget: which line it shows and
// its title, the work copy of the registration table, the zoom levels and
// the ranges read from the copy, the polyline, the two time cursors, and the
// texts of the read-outs. The form TfGraphs shows what this decides; tests
// drive it directly over a table of their own.

#include "main/graphs/graphdata.h"
#include "main/graphs/graphview.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// One zoom level.
struct TGraphZoom {
    TDateTime StartTime = 0;
    TDateTime EndTime = 0;
    float MinValue = 0;
    float MaxValue = 0;
};

enum TGraphStatus : uint8_t {
    GraphDrawable = 0,
    GraphWorkTableMissing = 1,
    GraphTooFewPoints = 2,
    GraphZoomRefused = 3,
};

class TGraphWindowModel {
public:
    TGraphWindowModel();
    ~TGraphWindowModel();
    TGraphWindowModel(const TGraphWindowModel &) = delete;
    TGraphWindowModel &operator=(const TGraphWindowModel &) = delete;

    // The opener's line.
    void SetLine(int department, int subDepartment, int page, int line, int decimals);

    // Showing the window: deletes an old work copy, copies the line's table
    // to "Work" in the database folder, finds the definition (a copy is
    // kept), sets the title, job name, margins from the text height of "X",
    // the axis texts and the reproduction items.
    void Show(const QString &databaseFolder, const std::optional<TGraphData> &definition, int textHeight);

    // Deletes the work copy (also done by the destructor).
    void DeleteWorkFiles();

    // The paint box has a new size: cursors keep their relative place, the
    // plot follows the margins, and the points are computed anew (the first
    // time the whole range is read).
    void Resize(int width, int height);

    // Zoom and reproduction; false (with nothing changed) when the zoom
    // would not change the range.
    bool ZoomIn();
    void ZoomOut();
    void NoZoom();
    bool CanZoomOut() const { return zoom_.size() > 1; }
    void SetReproduction(int item);

    // Cursors (0 = not placed).
    void ResetCursors();
    int LeftCursor() const { return leftCursor_; }
    int RightCursor() const { return rightCursor_; }
    // Moves a cursor within its range; true when it moved.
    bool MoveLeftCursor(int x);
    bool MoveRightCursor(int x);
    bool HasPlot() const { return view_.Points.has_value(); }

    // Read-outs.
    TDateTime TimeAt(int x) const;
    float ValueAt(int y) const;
    QString TimeText(TDateTime t) const;
    // The caption for a mouse position.
    QString CaptionAt(int x, int y) const;
    bool InPlot(int x, int y) const;

    // State.
    uint8_t Status() const { return status_; }
    // The view with the top zoom level's range, as it is drawn.
    const TGraphView &View();
    const TGraphView &RawView() const { return view_; }
    const QString &Title() const { return view_.Title; }
    const QString &JobName() const { return jobName_; }
    int32_t LineKey() const { return lineKey_; }
    const QStringList &ReproductionItems() const { return items_; }
    int Reproduction() const { return reproduction_; }
    const std::optional<TGraphData> &Definition() const { return def_; }
    QString WorkPath() const { return workPath_; }
    int LeftMargin() const { return leftMargin_; }
    int TopMargin() const { return topMargin_; }
    int RightMargin() const { return rightMargin_; }
    int BottomMargin() const { return bottomMargin_; }
    int ZoomDepth() const { return int(zoom_.size()); }
    const TGraphZoom *TopZoom() const { return zoom_.empty() ? nullptr : &zoom_.back(); }

    // The view's font (the paint box's).
    void SetFont(const cv::TFontSpec &f) { view_.Font = f; }

    // Copies the view into another: every field, its own font and points.
    void CopyViewTo(TGraphView &target);

private:
    bool workFilesExist() const;
    void readRange(bool whole);
    void reloadPoints();
    void computePoints(const std::vector<struct RegRowLite> &rows);
    void rescaleCursors(int oldRight);
    void applyTopLevel();

    int dept_ = 0, sub_ = 0, page_ = 0, line_ = 0, decimals_ = 0;
    int32_t lineKey_ = 0;
    QString workPath_; // without extension
    QString jobName_;
    std::optional<TGraphData> def_;
    TGraphView view_;
    std::vector<TGraphZoom> zoom_;
    uint8_t status_ = GraphDrawable;
    int leftMargin_ = 0, topMargin_ = 0, rightMargin_ = 0, bottomMargin_ = 0;
    int leftCursor_ = 0, rightCursor_ = 0;
    QStringList items_;
    int reproduction_ = 0;
};

// "Work" copy of a registration table in the database folder, without extension.
QString GraphWorkPath(const QString &databaseFolder);

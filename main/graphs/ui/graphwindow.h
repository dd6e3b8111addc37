#pragma once
// TfGraphs: the modal graph window of one line. It shows the line's
// registration as a curve between two movable time cursors, zooms into the
// span between them, offers the three reproductions, reads out value and
// time under the mouse, and hands its picture to the print queue. It reads
// only a work copy of the table made when it is shown; the decisions live in
// TGraphWindowModel (main/graphs/graphwindowmodel.h).
//
// Openers (a terminal window, a user page) call OpenGraphWindow, or create
// the window themselves, SetLine, exec() and delete it.

#include "main/graphs/graphwindowmodel.h"
#include "platform/clock.h"

#include <QDialog>
#include <QPointer>
#include <functional>
#include <memory>

class QComboBox;
class QFrame;
class QLabel;
class QToolButton;
class QPushButton;
class TfGraphs;

// Where the Print button sends the window's picture (the print queue).
class GraphPrintQueue {
public:
    virtual ~GraphPrintQueue() = default;
    // Queues a graph print job; the job copies the window's view at once.
    virtual void AddGraphJob(TfGraphs *source, const QString &jobName) = 0;
};
void SetGraphPrintQueue(GraphPrintQueue *queue);
GraphPrintQueue *GetGraphPrintQueue();

// What the window needs of the program; defaults when not installed.
struct GraphWindowHooks {
    // The database folder (default: the graph list's).
    std::function<QString()> DatabaseFolder;
    // Opens a help topic.
    std::function<void(int context)> ShowHelp;
};
void SetGraphWindowHooks(const GraphWindowHooks &hooks);

// The paint box.
class TGraphPaintBox : public QWidget {
    Q_OBJECT
public:
    explicit TGraphPaintBox(TfGraphs *owner);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    TfGraphs *owner_;
};

class TfGraphs : public QDialog {
    Q_OBJECT
public:
    static constexpr int HelpContext = 320;

    explicit TfGraphs(QWidget *owner = nullptr);
    ~TfGraphs() override;

    // The line to show (the opener's five values).
    void SetLine(int department, int subDepartment, int page, int line, int decimals);

    // --- controls (named as the form's) ---
    QFrame *Panel1 = nullptr;
    QComboBox *CbWeergave = nullptr;
    QToolButton *BbMoveLeft = nullptr, *BbMoveRight = nullptr, *BbNormal = nullptr, *BbPlusZoom = nullptr,
                *BbMinZoom = nullptr, *BbPrint = nullptr, *SbHelp = nullptr;
    QPushButton *BbOK = nullptr;
    TGraphPaintBox *TekenBox = nullptr;
    QFrame *PnPos = nullptr;
    QLabel *Pos1 = nullptr, *Pos2 = nullptr;

    // --- handlers ---
    void TntFormShow();
    void TntFormResize();
    void TntFormCloseQuery();
    void TekenBoxPaint(QPainter &painter);
    void TekenBoxMouseMove(Qt::MouseButtons buttons, int x, int y);
    void BbMoveLeftMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift);
    void BbMoveLeftMouseUp();
    void BbMoveRightMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift);
    void BbMoveRightMouseUp();
    void BbNormalClick();
    void BbPlusZoomClick();
    void BbMinZoomClick();
    void BbPrintClick();
    void SbHelpClick();
    void CbWeergaveChange();
    void Timer1Timer();
    // A key pressed while a control of the window has the focus; true when
    // the window took it.
    bool ChildKey(int key, Qt::KeyboardModifiers shift);

    // The picture of the moment, for the graph print job.
    void CopyViewTo(TGraphView &target) { Model.CopyViewTo(target); }
    const QString &JobName() const { return Model.JobName(); }

    TGraphWindowModel Model;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

public:
    void done(int r) override;

private:
    void updateZoomButtons();
    void refreshReadouts();
    void checkStatus();
    void moveStep();

    std::unique_ptr<cv::ITimer> timer1_;
    int stepButton_ = 0; // 1 left, 2 right
    bool stepShift_ = false;
    bool nearLeft_ = false, nearRight_ = false;
    bool shown_ = false;
    bool failing_ = false;
};

// Creates the window with the owner, shows the line modally and frees it.
// Returns the dialog's result.
int OpenGraphWindow(QWidget *owner, int department, int subDepartment, int page, int line, int decimals);

#pragma once
// TTntCVPGrid: the grid of a user page. It paints the page model itself
// (fixed row and column, cells, corner markers, the background picture),
// lets the user size and move rows and columns in the fixed row and column,
// moves the current cell by mouse and keyboard, and hands drags and drops
// to its window. Only the rows and columns in view are painted; positions
// come from the model's prefix sums, so a grid of thousands of lines costs
// no more per paint or click than a small one.

#include "main/userpages/pagemodel.h"

#include <QAbstractScrollArea>
#include <QImage>
#include <functional>

// The stored font record of a cell or the header as a font (name, size,
// style, pitch over base) and its colour; and back.
QFont RecToFont(const TFontRec &rec, const QFont &base);
QColor RecToColor(const TFontRec &rec);
void FontToRec(TFontRec &rec, const QFont &font, const QColor &color);

// The mime type of a cell dragged out of a page grid; the drop reads the
// source grid's current cell.
inline constexpr const char *PageCellMime = "application/x-corvalin-pagecell";

class TTntCVPGrid : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TTntCVPGrid(UserPageModel *page, QWidget *parent = nullptr);

    int Free_Xspace = 2;
    int Free_Yspace = 2;
    QString BackgroundPic;
    // Loads the background picture; a missing or unreadable file leaves none.
    void fWriteFileName(const QString &value);
    bool HasBackground() const { return !background_.isNull(); }

    // The current cell (the selection is always this one cell).
    int Col = 1, Row = 1;
    void SelectCell(int col, int row);
    // Cell under a point of the viewport; false outside the grid.
    bool GridCellAt(QPoint p, int &col, int &row) const;
    // Rectangle of a cell in viewport coordinates (the fixed row and column
    // stay in place, the others scroll).
    QRect CellRect(int col, int row) const;
    // Sizes changed in the model: new scroll ranges, repaint.
    void Relayout();

    // Protection: the user may not size or move rows and columns.
    void SetLocked(bool locked);
    bool Locked() const { return locked_; }

    // The window's mouse-down handler: every press reaches it (a left press
    // after the grid has selected the cell under it, a double click after
    // CellDoubleClicked); false keeps the press from starting a drag.
    std::function<bool(Qt::MouseButton, QPoint)> OnMouseDown;
    // Drops: whether a drag from source may land on a cell, and the drop.
    std::function<bool(QObject *source, int col, int row)> OnDragOver;
    std::function<void(QObject *source, int col, int row)> OnDragDrop;

    void ensureCellVisible(int col, int row);

Q_SIGNALS:
    void CellDoubleClicked();
    void EnterPressed();
    void SelectionChanged(int col, int row);
    // OnColReSized / OnRowReSized: a column width or row height changed.
    void ColReSized();
    void RowReSized();
    void ColumnMoved(int from, int to);
    void RowMoved(int from, int to);

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void dragEnterEvent(QDragEnterEvent *e) override;
    void dragMoveEvent(QDragMoveEvent *e) override;
    void dropEvent(QDropEvent *e) override;
    void scrollContentsBy(int dx, int dy) override;
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;

private:
    void DrawCell(QPainter &p, int col, int row, QRect r);
    // Content coordinate of a viewport point (the fixed lines do not scroll).
    QPoint toContent(QPoint v) const;
    int fixedRight() const;
    int fixedBottom() const;
    // The boundary of a column (row) whose right (bottom) edge lies near x
    // (y) in the fixed row (column); -1 when none.
    int sizingCol(QPoint v) const;
    int sizingRow(QPoint v) const;

    enum class Track { None, Press, SizeCol, SizeRow, MoveCol, MoveRow };
    UserPageModel *page_;
    QImage background_;
    bool locked_ = false;
    Track track_ = Track::None;
    int trackIndex_ = 0;
    int trackStart_ = 0;
    int trackOrigSize_ = 0;
    QPoint pressPos_;
};

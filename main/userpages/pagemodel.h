#pragma once
// The content of one user page without any widget: grid size, row heights
// and column widths, cell texts with their attributes, header line, notes
// addresses and page flags. The editor window shows it; the file format,
// formulas, export and editing commands work on it.

#include "main/userpages/cellstatus.h"

#include <QRect>
#include <QSize>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

// A rectangle by its four edges, right and bottom exclusive as stored.
struct EdgeRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const EdgeRect &o) const = default;
};

struct PageCell {
    QString text;
    std::unique_ptr<TCellStatus> status;
};

class UserPageModel {
public:
    static constexpr int DefaultColWidth = 64;
    static constexpr int DefaultRowHeight = 24;
    static constexpr int FixedSize = 8;
    // Rows and columns, the fixed ones included, that a page may have; a
    // file or command asking for more is cut there.
    static constexpr int MaxLines = 4096;

    UserPageModel();

    int rowCount() const { return rowCount_; }
    int colCount() const { return colCount_; }
    // Counts include the fixed row / column 0; at least 2, at most MaxLines.
    void setRowCount(int n);
    void setColCount(int n);

    int rowHeight(int row) const;
    int colWidth(int col) const;
    void setRowHeight(int row, int h);
    void setColWidth(int col, int w);
    int defaultColWidth() const { return defaultColWidth_; }
    void setDefaultColWidth(int w) { defaultColWidth_ = w; }

    bool inGrid(int col, int row) const { return col >= 0 && row >= 0 && col < colCount_ && row < rowCount_; }
    // Text of a cell; empty outside the grid.
    QString text(int col, int row) const;
    void setText(int col, int row, const QString &text);
    TCellStatus *status(int col, int row) const;
    // Gives the cell an attribute object when it has none and returns it.
    TCellStatus *ensureStatus(int col, int row);
    void setStatus(int col, int row, std::unique_ptr<TCellStatus> st);
    // Frees the attributes and empties the text.
    void clearCell(int col, int row);

    // Row/column insertion and removal for the editing commands; cells
    // move with their rows and columns. Index counts from 1.
    void insertRows(int index, int count);
    void removeRows(int index, int count);
    void insertCols(int index, int count);
    void removeCols(int index, int count);
    // The user drags row (column) from to the place of to (both from 1):
    // the lines between close up, cells and sizes move along.
    void moveRow(int from, int to);
    void moveCol(int from, int to);

    // Header text empty, every cell cleared, 5 x 5 grid of default sizes.
    void clearPage();

    int gridLineWidth() const { return gridLines ? 1 : 0; }
    // Text area of a cell in unscrolled client coordinates as the page
    // file keeps it (left, top, right, bottom).
    EdgeRect textRect(int col, int row) const;
    // Left/top of a cell in unscrolled client coordinates (each row and
    // column takes its size plus the grid line width).
    QPoint cellOrigin(int col, int row) const;
    // Column / row whose area holds x / y (unscrolled); -1 past the last.
    int colAt(int x) const;
    int rowAt(int y) const;
    // Width and height of the whole grid, lines included.
    QSize extent() const;

    // The cells that have a text or attributes, rows ascending and within
    // a row columns ascending. A page keeps only these, so a large grid
    // costs what its content costs.
    template <class F> void forEachCell(F &&f) const
    {
        for (const auto &[key, cell] : cells_)
            f(key.second, key.first, cell);
    }
    // The next data cell after (col, row), rows ascending and within a row
    // columns ascending, round to (col, row) itself (looked at last), whose
    // attributes pass pick; false when none does. Only the cells that have
    // attributes are looked at, never the empty grid between them.
    bool nextStatusCell(int &col, int &row, const std::function<bool(const TCellStatus &)> &pick) const;
    // Positions (column, row) of the cells that have attributes, in the
    // order of forEachCell.
    std::vector<std::pair<int, int>> statusCells() const;

    // Page fields.
    QString headerText;
    TFontRec headerFont;
    int headerHeight = 32;
    bool headerVisible = true;
    QString backgroundFile;
    QString mailTo, mailCc, mailBcc;
    bool isProtected = false;
    bool gridLines = true;
    QRect windowBounds; // x, y, width, height
    int freeXspace = 2;
    int freeYspace = 2;

private:
    PageCell *cell(int col, int row);
    const PageCell *cell(int col, int row) const;

    void dropEmpty(int col, int row);
    void edgesValid() const;
    // Moves every cell whose row (column) is at least from by delta; cells
    // landing below from + delta (a removal) are dropped first.
    void shiftCells(bool rows, int from, int delta);
    void moveLine(bool rows, int from, int to);

    int rowCount_ = 0;
    int colCount_ = 0;
    int defaultColWidth_ = DefaultColWidth;
    std::vector<int> heights_;
    std::vector<int> widths_;
    std::map<std::pair<int, int>, PageCell> cells_; // by (row, column)
    // Prefix sums of size + line width: xEdge_[c] is the left of column c.
    mutable std::vector<int> xEdge_, yEdge_;
    mutable bool edgesDirty_ = true;
    mutable int edgesLine_ = -1;
};

#include "main/userpages/pagemodel.h"

#include <algorithm>

UserPageModel::UserPageModel()
{
    clearPage();
    widths_[0] = FixedSize;
    heights_[0] = FixedSize;
}

void UserPageModel::setRowCount(int n)
{
    // Two is the least: the fixed row and one data row.
    n = std::clamp(n, 2, MaxLines);
    heights_.resize(static_cast<size_t>(n), DefaultRowHeight);
    // Keys sort by row first, so everything from {n, 0} on is exactly the cells of the rows cut
    // off. Going from 5 rows to 3 drops rows 3 and 4.
    if (n < rowCount_)
        cells_.erase(cells_.lower_bound({n, 0}), cells_.end());
    rowCount_ = n;
    edgesDirty_ = true;
}

void UserPageModel::setColCount(int n)
{
    n = std::clamp(n, 2, MaxLines);
    widths_.resize(static_cast<size_t>(n), defaultColWidth_);
    // Columns are the second half of the key and lie scattered over the map, so every cell has to
    // be looked at.
    if (n < colCount_)
        std::erase_if(cells_, [n](const auto &kv) { return kv.first.second >= n; });
    colCount_ = n;
    edgesDirty_ = true;
}

int UserPageModel::rowHeight(int row) const
{
    return row >= 0 && row < rowCount_ ? heights_[static_cast<size_t>(row)] : 0;
}

int UserPageModel::colWidth(int col) const
{
    return col >= 0 && col < colCount_ ? widths_[static_cast<size_t>(col)] : 0;
}

void UserPageModel::setRowHeight(int row, int h)
{
    if (row >= 0 && row < rowCount_) {
        heights_[static_cast<size_t>(row)] = std::clamp(h, 0, 10000);
        edgesDirty_ = true;
    }
}

void UserPageModel::setColWidth(int col, int w)
{
    if (col >= 0 && col < colCount_) {
        widths_[static_cast<size_t>(col)] = std::clamp(w, 0, 10000);
        edgesDirty_ = true;
    }
}

PageCell *UserPageModel::cell(int col, int row)
{
    if (!inGrid(col, row))
        return nullptr;
    const auto it = cells_.find({row, col});
    return it == cells_.end() ? nullptr : &it->second;
}

const PageCell *UserPageModel::cell(int col, int row) const
{
    if (!inGrid(col, row))
        return nullptr;
    const auto it = cells_.find({row, col});
    return it == cells_.end() ? nullptr : &it->second;
}

// Keeps the map sparse: an entry with neither text nor status is removed. Pointers obtained from
// cell() for that entry are invalid afterwards.
void UserPageModel::dropEmpty(int col, int row)
{
    const auto it = cells_.find({row, col});
    if (it != cells_.end() && !it->second.status && it->second.text.isEmpty())
        cells_.erase(it);
}

QString UserPageModel::text(int col, int row) const
{
    const PageCell *c = cell(col, row);
    return c ? c->text : QString();
}

void UserPageModel::setText(int col, int row, const QString &text)
{
    if (!inGrid(col, row))
        return;
    // The index operator creates a missing entry, and dropEmpty takes it away again if the text is
    // empty.
    cells_[{row, col}].text = text;
    dropEmpty(col, row);
}

// Const covers only the model here: the returned status can be changed through the pointer, which
// the cell still owns.
TCellStatus *UserPageModel::status(int col, int row) const
{
    const PageCell *c = cell(col, row);
    return c ? c->status.get() : nullptr;
}

TCellStatus *UserPageModel::ensureStatus(int col, int row)
{
    if (!inGrid(col, row))
        return nullptr;
    PageCell &c = cells_[{row, col}];
    if (!c.status) {
        c.status = std::make_unique<TCellStatus>();
        // A cell that gains its first status shows "." as a placeholder, replacing any plain text
        // it had.
        c.text = QStringLiteral(".");
    }
    return c.status.get();
}

// Takes ownership of st. Null removes the status; the cell then survives only if it has text.
void UserPageModel::setStatus(int col, int row, std::unique_ptr<TCellStatus> st)
{
    if (!inGrid(col, row))
        return;
    cells_[{row, col}].status = std::move(st);
    dropEmpty(col, row);
}

void UserPageModel::clearCell(int col, int row)
{
    cells_.erase({row, col});
}

// Searches row by row from the cell after {row, col}, wraps round at the end and tries the
// starting cell last. If only that cell matches, it is found again. col and row change only when
// the result is true.
bool UserPageModel::nextStatusCell(int &col, int &row, const std::function<bool(const TCellStatus &)> &pick) const
{
    const auto found = [&](const auto &it) {
        if (it->first.first < 1 || it->first.second < 1 || !it->second.status || !pick(*it->second.status))
            return false;
        row = it->first.first;
        col = it->first.second;
        return true;
    };
    const auto after = cells_.upper_bound({row, col});
    for (auto it = after; it != cells_.end(); ++it)
        if (found(it))
            return true;
    for (auto it = cells_.begin(); it != after; ++it)
        if (found(it))
            return true;
    return false;
}

std::vector<std::pair<int, int>> UserPageModel::statusCells() const
{
    std::vector<std::pair<int, int>> out;
    // The key is turned round, so the pairs come out as column and row, though still in row order.
    for (const auto &[key, c] : cells_)
        if (c.status)
            out.emplace_back(key.second, key.first);
    return out;
}

// Moves the cells from line "from" on by delta; a negative delta first deletes the lines it
// covers. Moved cells wait in a map of their own, because a shifted key could otherwise meet a
// cell not yet visited.
void UserPageModel::shiftCells(bool rows, int from, int delta)
{
    std::map<std::pair<int, int>, PageCell> moved;
    for (auto it = cells_.begin(); it != cells_.end();) {
        int r = it->first.first, c = it->first.second;
        int &v = rows ? r : c;
        if (v < from) {
            ++it;
            continue;
        }
        if (delta < 0 && v < from - delta) { // the removed lines
            it = cells_.erase(it);
            continue;
        }
        v += delta;
        moved.emplace(std::make_pair(r, c), std::move(it->second));
        it = cells_.erase(it);
    }
    cells_.merge(moved);
}

void UserPageModel::insertRows(int index, int count)
{
    // An index equal to the row count appends; index 0 is raised to 1 so that the fixed row stays
    // first.
    index = std::clamp(index, 1, rowCount_);
    count = std::clamp(count, 0, MaxLines - rowCount_);
    if (count <= 0)
        return;
    shiftCells(true, index, count);
    heights_.insert(heights_.begin() + index, static_cast<size_t>(count), DefaultRowHeight);
    rowCount_ += count;
    edgesDirty_ = true;
}

void UserPageModel::removeRows(int index, int count)
{
    if (index < 1 || index >= rowCount_)
        return;
    // The second limit keeps the fixed row and one data row. With 5 rows, removing 9 from index 1
    // takes min(4, 3) = 3 and leaves 2.
    count = std::clamp(count, 0, std::min(rowCount_ - index, rowCount_ - 2));
    if (count <= 0)
        return;
    shiftCells(true, index, -count);
    heights_.erase(heights_.begin() + index, heights_.begin() + index + count);
    rowCount_ -= count;
    edgesDirty_ = true;
}

void UserPageModel::insertCols(int index, int count)
{
    index = std::clamp(index, 1, colCount_);
    count = std::clamp(count, 0, MaxLines - colCount_);
    if (count <= 0)
        return;
    shiftCells(false, index, count);
    widths_.insert(widths_.begin() + index, static_cast<size_t>(count), defaultColWidth_);
    colCount_ += count;
    edgesDirty_ = true;
}

void UserPageModel::removeCols(int index, int count)
{
    if (index < 1 || index >= colCount_)
        return;
    count = std::clamp(count, 0, std::min(colCount_ - index, colCount_ - 2));
    if (count <= 0)
        return;
    shiftCells(false, index, -count);
    widths_.erase(widths_.begin() + index, widths_.begin() + index + count);
    colCount_ -= count;
    edgesDirty_ = true;
}

void UserPageModel::moveLine(bool rows, int from, int to)
{
    const int count = rows ? rowCount_ : colCount_;
    if (from < 1 || to < 1 || from >= count || to >= count || from == to)
        return;
    // Moving 2 to 4 maps 2 to 4, 3 to 2 and 4 to 3. The mapping is one to one, so no two cells get
    // the same new key.
    const auto remap = [from, to](int v) {
        if (v == from)
            return to;
        if (from < to && v > from && v <= to)
            return v - 1;
        if (to < from && v >= to && v < from)
            return v + 1;
        return v;
    };
    std::map<std::pair<int, int>, PageCell> out;
    for (auto &[key, cell] : cells_) {
        auto k = key;
        (rows ? k.first : k.second) = remap(rows ? k.first : k.second);
        out.emplace(k, std::move(cell));
    }
    cells_ = std::move(out);
    std::vector<int> &sizes = rows ? heights_ : widths_;
    const int size = sizes[static_cast<size_t>(from)];
    // After the erase, inserting at "to" puts the size at its final index in either direction,
    // matching remap.
    sizes.erase(sizes.begin() + from);
    sizes.insert(sizes.begin() + to, size);
    edgesDirty_ = true;
}

void UserPageModel::moveRow(int from, int to)
{
    moveLine(true, from, to);
}

void UserPageModel::moveCol(int from, int to)
{
    moveLine(false, from, to);
}

void UserPageModel::clearPage()
{
    headerText.clear();
    cells_.clear();
    const int fixedW = widths_.empty() ? FixedSize : widths_[0];
    const int fixedH = heights_.empty() ? FixedSize : heights_[0];
    heights_.clear();
    widths_.clear();
    rowCount_ = 0;
    colCount_ = 0;
    setColCount(5);
    setRowCount(5);
    for (int c = 1; c < 5; ++c)
        widths_[static_cast<size_t>(c)] = defaultColWidth_;
    for (int r = 1; r < 5; ++r)
        heights_[static_cast<size_t>(r)] = DefaultRowHeight;
    widths_[0] = fixedW;
    heights_[0] = fixedH;
    edgesDirty_ = true;
}

void UserPageModel::edgesValid() const
{
    const int w = gridLineWidth();
    // The grid line width can change without marking the edges dirty, so the width they were built
    // with is compared too.
    if (!edgesDirty_ && edgesLine_ == w)
        return;
    // One entry more than there are columns: each holds a column's left edge and the last the
    // total width. Widths 20, 50, 50 with a line of 1 give 0, 21, 72, 123.
    xEdge_.assign(static_cast<size_t>(colCount_) + 1, 0);
    for (int c = 0; c < colCount_; ++c)
        xEdge_[static_cast<size_t>(c) + 1] = xEdge_[static_cast<size_t>(c)] + widths_[static_cast<size_t>(c)] + w;
    yEdge_.assign(static_cast<size_t>(rowCount_) + 1, 0);
    for (int r = 0; r < rowCount_; ++r)
        yEdge_[static_cast<size_t>(r) + 1] = yEdge_[static_cast<size_t>(r)] + heights_[static_cast<size_t>(r)] + w;
    edgesDirty_ = false;
    edgesLine_ = w;
}

QPoint UserPageModel::cellOrigin(int col, int row) const
{
    edgesValid();
    // The count itself is allowed and gives the far edge of the last line.
    col = std::clamp(col, 0, colCount_);
    row = std::clamp(row, 0, rowCount_);
    return {xEdge_[static_cast<size_t>(col)], yEdge_[static_cast<size_t>(row)]};
}

static int lineAt(const std::vector<int> &edges, int v)
{
    if (edges.size() < 2 || v < 0 || v >= edges.back())
        return -1;
    // The last edge at or before v starts the line holding it.
    const auto it = std::upper_bound(edges.begin(), edges.end(), v);
    return static_cast<int>(it - edges.begin()) - 1;
}

int UserPageModel::colAt(int x) const
{
    edgesValid();
    return lineAt(xEdge_, x);
}

int UserPageModel::rowAt(int y) const
{
    edgesValid();
    return lineAt(yEdge_, y);
}

QSize UserPageModel::extent() const
{
    edgesValid();
    return {xEdge_.back(), yEdge_.back()};
}

// Nothing is clamped, so a column or row smaller than the margins can give a right edge before the
// left or a bottom above the top.
EdgeRect UserPageModel::textRect(int col, int row) const
{
    const int w = gridLineWidth();
    const QPoint o = cellOrigin(col, row);
    const int left = o.x() + freeXspace;
    const int top = o.y() + freeYspace;
    const int right = o.x() + colWidth(col) + w - freeXspace - 5;
    const int bottom = o.y() + rowHeight(row) + w - freeYspace - 2;
    return {left, top, right, bottom};
}

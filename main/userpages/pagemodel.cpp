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
    n = std::clamp(n, 2, MaxLines);
    const int old = rowCount_;
    heights_.resize(static_cast<size_t>(n), DefaultRowHeight);
    rows_.resize(static_cast<size_t>(n));
    for (int r = old; r < n; ++r)
        rows_[static_cast<size_t>(r)].resize(static_cast<size_t>(colCount_));
    rowCount_ = n;
}

void UserPageModel::setColCount(int n)
{
    n = std::clamp(n, 2, MaxLines);
    widths_.resize(static_cast<size_t>(n), defaultColWidth_);
    for (auto &row : rows_)
        row.resize(static_cast<size_t>(n));
    colCount_ = n;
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
    if (row >= 0 && row < rowCount_)
        heights_[static_cast<size_t>(row)] = std::clamp(h, 0, 10000);
}

void UserPageModel::setColWidth(int col, int w)
{
    if (col >= 0 && col < colCount_)
        widths_[static_cast<size_t>(col)] = std::clamp(w, 0, 10000);
}

PageCell *UserPageModel::cell(int col, int row)
{
    return inGrid(col, row) ? &rows_[static_cast<size_t>(row)][static_cast<size_t>(col)] : nullptr;
}

const PageCell *UserPageModel::cell(int col, int row) const
{
    return inGrid(col, row) ? &rows_[static_cast<size_t>(row)][static_cast<size_t>(col)] : nullptr;
}

QString UserPageModel::text(int col, int row) const
{
    const PageCell *c = cell(col, row);
    return c ? c->text : QString();
}

void UserPageModel::setText(int col, int row, const QString &text)
{
    if (PageCell *c = cell(col, row))
        c->text = text;
}

TCellStatus *UserPageModel::status(int col, int row) const
{
    const PageCell *c = cell(col, row);
    return c ? c->status.get() : nullptr;
}

TCellStatus *UserPageModel::ensureStatus(int col, int row)
{
    PageCell *c = cell(col, row);
    if (!c)
        return nullptr;
    if (!c->status) {
        c->status = std::make_unique<TCellStatus>();
        c->text = QStringLiteral(".");
    }
    return c->status.get();
}

void UserPageModel::setStatus(int col, int row, std::unique_ptr<TCellStatus> st)
{
    if (PageCell *c = cell(col, row))
        c->status = std::move(st);
}

void UserPageModel::clearCell(int col, int row)
{
    if (PageCell *c = cell(col, row)) {
        c->status.reset();
        c->text.clear();
    }
}

void UserPageModel::insertRows(int index, int count)
{
    index = std::clamp(index, 1, rowCount_);
    count = std::clamp(count, 0, MaxLines - rowCount_);
    if (count <= 0)
        return;
    std::vector<std::vector<PageCell>> fresh(static_cast<size_t>(count));
    for (auto &r : fresh)
        r.resize(static_cast<size_t>(colCount_));
    rows_.insert(rows_.begin() + index, std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
    heights_.insert(heights_.begin() + index, static_cast<size_t>(count), DefaultRowHeight);
    rowCount_ += count;
}

void UserPageModel::removeRows(int index, int count)
{
    if (index < 1 || index >= rowCount_)
        return;
    count = std::clamp(count, 0, std::min(rowCount_ - index, rowCount_ - 2));
    if (count <= 0)
        return;
    rows_.erase(rows_.begin() + index, rows_.begin() + index + count);
    heights_.erase(heights_.begin() + index, heights_.begin() + index + count);
    rowCount_ -= count;
}

void UserPageModel::insertCols(int index, int count)
{
    index = std::clamp(index, 1, colCount_);
    count = std::clamp(count, 0, MaxLines - colCount_);
    if (count <= 0)
        return;
    for (auto &row : rows_) {
        std::vector<PageCell> fresh(static_cast<size_t>(count));
        row.insert(row.begin() + index, std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
    }
    widths_.insert(widths_.begin() + index, static_cast<size_t>(count), defaultColWidth_);
    colCount_ += count;
}

void UserPageModel::removeCols(int index, int count)
{
    if (index < 1 || index >= colCount_)
        return;
    count = std::clamp(count, 0, std::min(colCount_ - index, colCount_ - 2));
    if (count <= 0)
        return;
    for (auto &row : rows_)
        row.erase(row.begin() + index, row.begin() + index + count);
    widths_.erase(widths_.begin() + index, widths_.begin() + index + count);
    colCount_ -= count;
}

void UserPageModel::clearPage()
{
    headerText.clear();
    for (auto &row : rows_)
        for (auto &c : row) {
            c.status.reset();
            c.text.clear();
        }
    const int fixedW = widths_.empty() ? FixedSize : widths_[0];
    const int fixedH = heights_.empty() ? FixedSize : heights_[0];
    rows_.clear();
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
}

QPoint UserPageModel::cellOrigin(int col, int row) const
{
    const int w = gridLineWidth();
    int x = 0;
    for (int c = 0; c < col && c < colCount_; ++c)
        x += colWidth(c) + w;
    int y = 0;
    for (int r = 0; r < row && r < rowCount_; ++r)
        y += rowHeight(r) + w;
    return {x, y};
}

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

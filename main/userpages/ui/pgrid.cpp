/*
 * Shows a UserPageModel as a scrolling grid and turns mouse, key and drag input into selecting,
 * sizing and moving; the font functions translate between stored records and Qt fonts. toContent
 * and CellRect convert between viewport and unscrolled page positions, with row 0 and column 0
 * staying in place. Col and Row hold the current cell: SelectCell changes them and Relayout brings
 * them back into range, so Relayout must follow a change of the model's sizes or counts. A press
 * records its purpose in track_, which later move and release events act on. Signals and the
 * OnMouseDown, OnDragOver and OnDragDrop hooks leave further decisions to the window.
 */
#include "main/userpages/ui/pgrid.h"

#include "platform/ansi.h"
#include "platform/localefmt.h"

#include <QApplication>
#include <QDrag>
#include <QImageReader>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyleOptionFocusRect>
#include <algorithm>

// Starts from base and replaces its family and size only when the record holds usable ones: an
// empty name or a size outside 1 to 499 keeps the base value. The four style flags are taken from
// the record in any case.
QFont RecToFont(const TFontRec &rec, const QFont &base)
{
    QFont f = base;
    if (rec.Name.Length() > 0)
        f.setFamily(cv::fromAnsi(SmallToAnsi(rec.Name)));
    if (rec.Size > 0 && rec.Size < 500)
        f.setPointSize(rec.Size);
    f.setBold(rec.Style & fsBold);
    f.setItalic(rec.Style & fsItalic);
    f.setUnderline(rec.Style & fsUnderline);
    f.setStrikeOut(rec.Style & fsStrikeOut);
    if (rec.Pitch == 2)
        f.setFixedPitch(true);
    return f;
}

// Red is in the lowest byte. 0x0080FF gives red 255, green 128 and blue 0.
QColor RecToColor(const TFontRec &rec)
{
    if (rec.Color < 0)
        return Qt::black; // a system colour: the window text colour
    return QColor(rec.Color & 0xFF, (rec.Color >> 8) & 0xFF, (rec.Color >> 16) & 0xFF);
}

void FontToRec(TFontRec &rec, const QFont &font, const QColor &color)
{
    rec.Name = AnsiToSmall(cv::toAnsi(font.family().left(255)));
    // Qt gives -1 here for a font set in pixels. Adding 48 before dividing by 96 rounds to the
    // nearest point: 13 pixels give (936 + 48) / 96 = 10, where plain division would give 9.
    int size = font.pointSize();
    if (size <= 0 && font.pixelSize() > 0)
        size = (font.pixelSize() * 72 + 48) / 96; // a pixel font at the usual 96 dots per inch
    rec.Size = size;
    rec.Style = uint8_t((font.bold() ? fsBold : 0) | (font.italic() ? fsItalic : 0) |
                        (font.underline() ? fsUnderline : 0) | (font.strikeOut() ? fsStrikeOut : 0));
    rec.Pitch = font.fixedPitch() ? 2 : 0;
    // The same byte order as RecToColor reads. The top byte stays 0, so the stored value is never
    // negative and is not taken for a system colour.
    rec.Color = int32_t(uint32_t(color.red()) | uint32_t(color.green()) << 8 | uint32_t(color.blue()) << 16);
}

TTntCVPGrid::TTntCVPGrid(UserPageModel *page, QWidget *parent) : QAbstractScrollArea(parent), page_(page)
{
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    // Without tracking, moves arrive only while a button is down, and the sizing cursor over the
    // fixed row and column would not appear.
    viewport()->setMouseTracking(true);
    horizontalScrollBar()->setSingleStep(16);
    verticalScrollBar()->setSingleStep(16);
}

void TTntCVPGrid::fWriteFileName(const QString &value)
{
    BackgroundPic = value;
    // The old picture goes first. If the new one cannot be read, the image stays null and
    // paintEvent draws none.
    background_ = QImage();
    if (!value.isEmpty()) {
        QImageReader reader(value);
        reader.setAllocationLimit(256); // megabytes: a hostile picture cannot exhaust memory
        background_ = reader.read();
    }
    viewport()->update();
}

// The x where the scrolling cells begin: with a fixed column of 8 pixels and grid lines on, this
// is 9. fixedBottom is its counterpart for rows.
int TTntCVPGrid::fixedRight() const
{
    return page_->colWidth(0) + page_->gridLineWidth();
}

int TTntCVPGrid::fixedBottom() const
{
    return page_->rowHeight(0) + page_->gridLineWidth();
}

// Fits the scroll ranges and the current cell to the model and the viewport. A grid 400 wide in a
// viewport of 300 scrolls from 0 to 100, and one that fits does not scroll. A page step leaves out
// the fixed part, which covers some of the view.
void TTntCVPGrid::Relayout()
{
    const QSize ext = page_->extent();
    const QSize vp = viewport()->size();
    horizontalScrollBar()->setRange(0, std::max(0, ext.width() - vp.width()));
    horizontalScrollBar()->setPageStep(std::max(1, vp.width() - fixedRight()));
    verticalScrollBar()->setRange(0, std::max(0, ext.height() - vp.height()));
    verticalScrollBar()->setPageStep(std::max(1, vp.height() - fixedBottom()));
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires. No SelectionChanged is sent when the cell is moved by this.
    Col = std::clamp(Col, 1, std::max(1, page_->colCount() - 1));
    Row = std::clamp(Row, 1, std::max(1, page_->rowCount() - 1));
    viewport()->update();
}

void TTntCVPGrid::resizeEvent(QResizeEvent *e)
{
    QAbstractScrollArea::resizeEvent(e);
    Relayout();
}

// The base class would shift the viewport's pixels, and the fixed row and column with them. They
// must stay put, so everything is painted anew.
void TTntCVPGrid::scrollContentsBy(int, int)
{
    viewport()->update();
}

// Locking changes the colours and stops sizing and moving lines with the mouse. Cells can still be
// selected, and the hooks decide about drag and drop.
void TTntCVPGrid::SetLocked(bool locked)
{
    locked_ = locked;
    viewport()->update();
}

// Each axis is treated by itself. With fixedRight at 9 and a scroll position of 100, x = 5 stays 5
// in the fixed column and x = 20 becomes 120.
QPoint TTntCVPGrid::toContent(QPoint v) const
{
    const int x = v.x() < fixedRight() ? v.x() : v.x() + horizontalScrollBar()->value();
    const int y = v.y() < fixedBottom() ? v.y() : v.y() + verticalScrollBar()->value();
    return {x, y};
}

// The reverse of toContent for a whole cell: row 0 and column 0 are not scrolled. The size leaves
// out the grid line that follows the cell.
QRect TTntCVPGrid::CellRect(int col, int row) const
{
    QPoint o = page_->cellOrigin(col, row);
    if (col > 0)
        o.rx() -= horizontalScrollBar()->value();
    if (row > 0)
        o.ry() -= verticalScrollBar()->value();
    return QRect(o.x(), o.y(), page_->colWidth(col), page_->rowHeight(row));
}

// Also finds cells of the fixed row and column, so callers that want a data cell must test for 0.
// On false col and row keep their old values.
bool TTntCVPGrid::GridCellAt(QPoint p, int &col, int &row) const
{
    // Positions can be negative while a button is held and the mouse is outside the grid.
    if (p.x() < 0 || p.y() < 0)
        return false;
    const QPoint c = toContent(p);
    const int cc = page_->colAt(c.x());
    const int rr = page_->rowAt(c.y());
    if (cc < 0 || rr < 0)
        return false;
    col = cc;
    row = rr;
    return true;
}

// Requests for a fixed cell or one outside the grid are ignored. Selecting the current cell again
// still scrolls it into view but sends no signal. The signal goes out last, when Col, Row and the
// scroll position already agree.
void TTntCVPGrid::SelectCell(int col, int row)
{
    if (col < 1 || row < 1 || col >= page_->colCount() || row >= page_->rowCount())
        return;
    const bool changed = col != Col || row != Row;
    Col = col;
    Row = row;
    ensureCellVisible(col, row);
    viewport()->update();
    if (changed)
        Q_EMIT SelectionChanged(col, row);
}

void TTntCVPGrid::ensureCellVisible(int col, int row)
{
    const QPoint o = page_->cellOrigin(col, row);
    const QSize vp = viewport()->size();
    QScrollBar *h = horizontalScrollBar();
    QScrollBar *v = verticalScrollBar();
    // left is the scroll value that puts the cell against the fixed column, right the one that
    // puts it against the viewport's far edge. For a cell at 209, 64 wide, with fixedRight 9 and a
    // viewport of 200, these are 200 and 73: from 0 the grid scrolls to 73, from 250 back to 200.
    const int left = o.x() - fixedRight();
    const int right = o.x() + page_->colWidth(col) - vp.width();
    // For a cell wider than the free space right is larger than left. The smaller value is then
    // taken, so that its beginning is seen and not its end. Rows work the same way below.
    if (left < h->value())
        h->setValue(left);
    else if (right > h->value())
        h->setValue(std::min(right, left));
    const int top = o.y() - fixedBottom();
    const int bottom = o.y() + page_->rowHeight(row) - vp.height();
    if (top < v->value())
        v->setValue(top);
    else if (bottom > v->value())
        v->setValue(std::min(bottom, top));
}

// Paints from back to front: ground colour, picture, data cells, fixed row, fixed column and the
// corner. The clip areas keep scrolled cells out of the fixed ones, which do not scroll along.
void TTntCVPGrid::paintEvent(QPaintEvent *)
{
    QPainter p(viewport());
    const QColor gridColour = palette().color(locked_ ? QPalette::Button : QPalette::Base);
    const QRect area = viewport()->rect();
    p.fillRect(area, gridColour);
    const int fr = fixedRight(), fb = fixedBottom();
    const int sx = horizontalScrollBar()->value(), sy = verticalScrollBar()->value();
    // Begins one pixel before the cells because DrawCell puts their upper and left border there,
    // and it would otherwise be cut off.
    const QRect cellsArea(fr - 1, fb - 1, area.width(), area.height());
    if (!background_.isNull()) {
        p.save();
        p.setClipRect(cellsArea);
        const QPoint o = page_->cellOrigin(1, 1);
        // Tied to the origin of cell (1, 1), so the picture scrolls with the cells.
        p.drawImage(QPoint(o.x() - sx, o.y() - sy), background_);
        p.restore();
    }
    // Only the lines in view: the first and last column / row whose area
    // reaches into the viewport.
    const int c0 = std::max(1, page_->colAt(fr + sx));
    // -1 means the view reaches past the last column, which is then the last one to draw. Rows are
    // treated likewise.
    int c1 = page_->colAt(sx + area.width() - 1);
    if (c1 < 0)
        c1 = page_->colCount() - 1;
    const int r0 = std::max(1, page_->rowAt(fb + sy));
    int r1 = page_->rowAt(sy + area.height() - 1);
    if (r1 < 0)
        r1 = page_->rowCount() - 1;
    // Needed because c0 and r0 hide the case: when nothing lies at the start of the view, colAt
    // gives -1 and max turns it into 1, and the loops would run over the grid from its first line.
    const bool anyCol = page_->colAt(fr + sx) >= 0;
    const bool anyRow = page_->rowAt(fb + sy) >= 0;
    if (anyCol && anyRow) {
        p.save();
        p.setClipRect(cellsArea);
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c)
                DrawCell(p, c, r, CellRect(c, r));
        p.restore();
    }
    p.save();
    p.setClipRect(QRect(fr, 0, area.width(), fb));
    if (anyCol)
        for (int c = c0; c <= c1; ++c)
            DrawCell(p, c, 0, CellRect(c, 0));
    p.restore();
    p.save();
    p.setClipRect(QRect(0, fb, fr, area.height()));
    if (anyRow)
        for (int r = r0; r <= r1; ++r)
            DrawCell(p, 0, r, CellRect(0, r));
    p.restore();
    DrawCell(p, 0, 0, CellRect(0, 0));
}

// Draws one cell, whose rectangle has the scrolling worked in already. Fixed cells get a plain
// face with two grey edges and are done. Data cells get border, highlight and focus frame first,
// then the text and last the corner marker.
void TTntCVPGrid::DrawCell(QPainter &p, int col, int row, QRect cell)
{
    const QColor grey(128, 128, 128);
    const int lw = page_->gridLineWidth();
    // Edges as the page file keeps them: right and bottom exclusive.
    int left = cell.left(), top = cell.top(), right = cell.left() + cell.width(), bottom = cell.top() + cell.height();
    if (col == 0 || row == 0) {
        // With grid lines the grey edge lies in the line's own pixel behind the cell: left 9 and
        // width 64 put it at 73. Without lines there is no such pixel, so the edge moves inside
        // the cell.
        if (lw == 0) {
            bottom -= 1;
            right -= 1;
        }
        p.fillRect(QRect(left, top, right - left + 1, bottom - top + 1),
                   palette().color(locked_ ? QPalette::Dark : QPalette::Button));
        p.setPen(grey);
        p.drawLine(left, bottom, right + 1, bottom);
        p.drawLine(right, top, right, bottom);
        return;
    }
    if (lw == 1) {
        p.setPen(grey);
        p.setBrush(Qt::NoBrush);
        // drawRect covers one pixel more than the width given, so this frame runs from left - 1 to
        // right. Neighbouring cells share that line: the next one begins at right + 1 and draws
        // its left border at right.
        p.drawRect(QRect(left - 1, top - 1, right - left + 1, bottom - top + 1));
    }
    const bool current = col == Col && row == Row;
    if (current)
        p.fillRect(cell, palette().highlight());
    if (current && hasFocus()) {
        p.save();
        QPen dots(palette().color(QPalette::HighlightedText));
        dots.setStyle(Qt::DotLine);
        p.setPen(dots);
        p.drawRect(cell.adjusted(0, 0, -1, -1));
        p.restore();
    }
    const TCellStatus *st = page_->status(col, row);
    // A cell without an attribute object shows no text, even if the model holds one for it.
    if (!st || top <= 0 || left <= 0)
        return;
    if (lw == 0) {
        bottom -= 1;
        right -= 1;
    }
    // QRect takes its second point as inclusive, hence the final - 1. With left 9, right 73 and
    // Free_Xspace 2 the text area runs from 11 to 66.
    const QRect t(QPoint(left + Free_Xspace, top + Free_Yspace),
                  QPoint(right - (Free_Xspace + 4) - 1, bottom - (Free_Yspace + 1) - 1));
    QFont font = RecToFont(st->Font, this->font());
    p.setFont(font);
    const QColor textColour = st->Kind == ckWaiting ? grey : RecToColor(st->Font);
    // Must match what was painted under the cell, since each text gets a patch of this colour
    // behind it that covers the picture there.
    const QColor behind = current ? palette().color(QPalette::Highlight) : palette().color(locked_ ? QPalette::Button : QPalette::Base);
    const QFontMetrics fm(font);
    p.save();
    // Intersecting keeps the clip set by paintEvent. Replacing it would let the text of a partly
    // scrolled cell run over the fixed row or column.
    p.setClipRect(t, Qt::IntersectClip);
    // rightShift moves the right edge of the text inwards by that many pixels. The patch is
    // limited to the text area, so a long text does not paint over the border.
    auto draw = [&](const QString &s, Qt::Alignment side, int rightShift) {
        const QRect box = t.adjusted(0, 0, -rightShift, 0);
        const QRect bounds = fm.boundingRect(box, side | Qt::AlignTop | Qt::TextSingleLine, s);
        p.fillRect(bounds & t, behind); // the text stands on the grid's colour
        p.setPen(textColour);
        p.drawText(box, side | Qt::AlignTop | Qt::TextSingleLine, s);
    };
    const Qt::Alignment side = (st->Alignment & alLeftBit) ? Qt::AlignLeft : Qt::AlignRight;
    bool marker = false;
    switch (st->Kind) {
    case ckWaiting: draw(QStringLiteral("..."), side, 0); break;
    case ckText:
        draw(page_->text(col, row), side, 0);
        marker = st->Source == csController;
        break;
    case ckValue:
    case ckFormula: {
        // Only the part before the # is drawn, but it stands where it would if the whole text were
        // right aligned. At 7 pixels a character, 12.5#00 is 49 wide and 12.5# is 35, so the
        // number ends 14 pixels before the edge. The alignment of the cell is not used here.
        const QString s = FormatValueText(page_->text(col, row), cv::DecimalSeparator());
        const QString num = s.left(s.indexOf(QLatin1Char('#')));
        const int shift = fm.horizontalAdvance(s) - fm.horizontalAdvance(num + QLatin1Char('#'));
        draw(num, Qt::AlignRight, shift);
        marker = true;
        break;
    }
    default: break;
    }
    // Ends the text clip before the marker is drawn, because the marker sits in the corner outside
    // the text area. Index -1 draws none, 5 a green one and any other a red one.
    p.restore();
    // The corner marker belongs to value and formula cells only: typed texts
    // of older files carry index 0 without meaning it.
    if (marker && st->MarkerIndex != -1 && right - left >= 5 && bottom - top >= 5)
        p.fillRect(QRect(right - 5, top, 5, 5), st->MarkerIndex == 5 ? QColor(0, 128, 0) : QColor(200, 0, 0));
}

// Finds the column whose right edge is within 3 pixels of the mouse in the fixed row, or -1. With
// column 1 from 9 to 73, x = 76 is already in column 2, so the column before the one found is
// tried as well, and 1 is returned. Column 0 cannot be sized.
int TTntCVPGrid::sizingCol(QPoint v) const
{
    if (v.y() >= fixedBottom())
        return -1;
    const QPoint c = toContent(v);
    const int col = page_->colAt(c.x() + 3);
    for (int cand : {col - 1, col}) {
        if (cand < 1)
            continue;
        const int edge = CellRect(cand, 0).left() + page_->colWidth(cand);
        // The second test leaves out edges that have scrolled under the fixed column and cannot be
        // seen.
        if (std::abs(v.x() - edge) <= 3 && v.x() >= fixedRight())
            return cand;
    }
    return -1;
}

// The counterpart of sizingCol for row edges, active only over the fixed column.
int TTntCVPGrid::sizingRow(QPoint v) const
{
    if (v.x() >= fixedRight())
        return -1;
    const QPoint c = toContent(v);
    const int row = page_->rowAt(c.y() + 3);
    for (int cand : {row - 1, row}) {
        if (cand < 1)
            continue;
        const int edge = CellRect(0, cand).top() + page_->rowHeight(cand);
        if (std::abs(v.y() - edge) <= 3 && v.y() >= fixedBottom())
            return cand;
    }
    return -1;
}

// A left press on the fixed row or column sizes or moves lines and does not reach OnMouseDown;
// when locked it does nothing. Any other press goes to that hook, and a left press on a data cell
// selects the cell before.
void TTntCVPGrid::mousePressEvent(QMouseEvent *e)
{
    const QPoint v = e->position().toPoint();
    track_ = Track::None;
    int c = 0, r = 0;
    const bool onCell = GridCellAt(v, c, r);
    if (e->button() == Qt::LeftButton && (v.x() < fixedRight() || v.y() < fixedBottom())) {
        if (locked_)
            return;
        // Sizing is tested before moving because the pixels that grab an edge also belong to a
        // header cell, where a press would otherwise start a move.
        if (const int sc = sizingCol(v); sc > 0) {
            track_ = Track::SizeCol;
            trackIndex_ = sc;
            // The start position and the original size are kept so that each move computes the
            // size from the press. Adding up single steps would drift once the size has been
            // stopped at 0.
            trackStart_ = v.x();
            trackOrigSize_ = page_->colWidth(sc);
        } else if (const int sr = sizingRow(v); sr > 0) {
            track_ = Track::SizeRow;
            trackIndex_ = sr;
            trackStart_ = v.y();
            trackOrigSize_ = page_->rowHeight(sr);
        } else if (onCell && r == 0 && c > 0) {
            track_ = Track::MoveCol;
            trackIndex_ = c;
        } else if (onCell && c == 0 && r > 0) {
            track_ = Track::MoveRow;
            trackIndex_ = r;
        }
        return;
    }
    const bool leftOnCell = e->button() == Qt::LeftButton && onCell && c > 0 && r > 0;
    // The grid selects the cell under a left press itself; the window only
    // decides whether the press may start a drag.
    if (leftOnCell)
        SelectCell(c, r);
    // A hook that returns false keeps the press from becoming a drag. Without a hook every left
    // press on a data cell may become one.
    if (OnMouseDown && !OnMouseDown(e->button(), v))
        return;
    if (leftOnCell) {
        track_ = Track::Press;
        pressPos_ = v;
    }
}

void TTntCVPGrid::mouseMoveEvent(QMouseEvent *e)
{
    const QPoint v = e->position().toPoint();
    switch (track_) {
    case Track::SizeCol:
        // A column of 64 pulled 100 pixels to the left would come to -36 and is held at 0. The
        // model changes during the drag and the signal is sent with each move, not once at the
        // end.
        page_->setColWidth(trackIndex_, std::max(0, trackOrigSize_ + v.x() - trackStart_));
        Relayout();
        Q_EMIT ColReSized();
        return;
    case Track::SizeRow:
        page_->setRowHeight(trackIndex_, std::max(0, trackOrigSize_ + v.y() - trackStart_));
        Relayout();
        Q_EMIT RowReSized();
        return;
    case Track::Press:
        if ((e->buttons() & Qt::LeftButton) &&
            (v - pressPos_).manhattanLength() >= QApplication::startDragDistance()) {
            // Reset before exec, which runs its own loop and takes the button's release. Left at
            // Press, the next move with the button down could start another drag.
            track_ = Track::None;
            auto *drag = new QDrag(this);
            auto *mime = new QMimeData;
            // The payload is column and row as decimal text: column 3, row 7 becomes 3,7. It is
            // the current cell, which the press has just selected.
            mime->setData(QString::fromLatin1(PageCellMime), QByteArray::number(Col) + ',' + QByteArray::number(Row));
            drag->setMimeData(mime);
            drag->exec(Qt::CopyAction);
        }
        return;
    case Track::None:
        // Only without a button held, so the cursor does not change in the middle of an action.
        if (!locked_ && !e->buttons())
            viewport()->setCursor(sizingCol(v) > 0   ? Qt::SplitHCursor
                                  : sizingRow(v) > 0 ? Qt::SplitVCursor
                                                     : Qt::ArrowCursor);
        return;
    default: return;
    }
}

void TTntCVPGrid::mouseReleaseEvent(QMouseEvent *e)
{
    // Read and reset first, so that tracking ends on each way out, also when the button is
    // released outside the grid. In that case, or on the line where it began, nothing moves.
    const Track was = track_;
    track_ = Track::None;
    int c = 0, r = 0;
    if (!GridCellAt(e->position().toPoint(), c, r))
        return;
    // Only the column of the release counts, so letting go over a data cell moves the line too.
    // The model is changed and the layout refreshed before the signal, so receivers see the new
    // order.
    if (was == Track::MoveCol && c > 0 && c != trackIndex_) {
        page_->moveCol(trackIndex_, c);
        Relayout();
        Q_EMIT ColumnMoved(trackIndex_, c);
    } else if (was == Track::MoveRow && r > 0 && r != trackIndex_) {
        page_->moveRow(trackIndex_, r);
        Relayout();
        Q_EMIT RowMoved(trackIndex_, r);
    }
}

void TTntCVPGrid::mouseDoubleClickEvent(QMouseEvent *e)
{
    const QPoint v = e->position().toPoint();
    int c = 0, r = 0;
    if (e->button() != Qt::LeftButton || !GridCellAt(v, c, r) || c < 1 || r < 1)
        return;
    track_ = Track::None;
    // The editor opens on the cell double-clicked, whatever the presses
    // before did.
    SelectCell(c, r);
    // Handlers of the signal may open an editor and run an event loop in which the grid is
    // deleted. The pointer shows that before members are used again.
    QPointer<TTntCVPGrid> self(this);
    Q_EMIT CellDoubleClicked();
    // The double click's own press follows it to the window (and is the one
    // the window skips after its editor closed); it never starts a drag.
    if (self && OnMouseDown)
        OnMouseDown(Qt::LeftButton, v);
}

void TTntCVPGrid::keyPressEvent(QKeyEvent *e)
{
    const int lastCol = page_->colCount() - 1, lastRow = page_->rowCount() - 1;
    // Counts how many rows of the current row's height fit below the fixed row: a viewport of 320
    // with fixedBottom 9 and height 24 gives 311 / 25 = 12. The outer max makes the keys move at
    // least one row in a very low window.
    const int pageRows = std::max(1, (viewport()->height() - fixedBottom()) / std::max(1, page_->rowHeight(Row) + 1));
    int c = Col, r = Row;
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    switch (e->key()) {
    case Qt::Key_Left: --c; break;
    case Qt::Key_Right: ++c; break;
    case Qt::Key_Up: --r; break;
    case Qt::Key_Down: ++r; break;
    case Qt::Key_Home:
        c = 1;
        if (ctrl)
            r = 1;
        break;
    case Qt::Key_End:
        c = lastCol;
        if (ctrl)
            r = lastRow;
        break;
    case Qt::Key_PageUp: r -= pageRows; break;
    case Qt::Key_PageDown: r += pageRows; break;
    case Qt::Key_Return:
    // Leaves the selection as it is; what Enter does is up to the receiver of the signal.
    case Qt::Key_Enter: Q_EMIT EnterPressed(); return;
    default: QAbstractScrollArea::keyPressEvent(e); return;
    }
    // Steps past an edge stop there, so Left in column 1 stays and Page Down near the end goes to
    // the last row. SelectCell by itself would ignore such a target, and the key would do nothing.
    SelectCell(std::clamp(c, 1, std::max(1, lastCol)), std::clamp(r, 1, std::max(1, lastRow)));
}

void TTntCVPGrid::dragEnterEvent(QDragEnterEvent *e)
{
    e->acceptProposedAction(); // the cell decides in dragMoveEvent
}

// A data cell takes a drop only if OnDragOver agrees; without that hook none is taken. The action
// is set to copy whatever the source proposes.
void TTntCVPGrid::dragMoveEvent(QDragMoveEvent *e)
{
    int c = 0, r = 0;
    if (GridCellAt(e->position().toPoint(), c, r) && c > 0 && r > 0 && OnDragOver && OnDragOver(e->source(), c, r)) {
        e->setDropAction(Qt::CopyAction);
        e->accept();
    } else {
        e->ignore();
    }
}

// Asks OnDragOver again for the cell under the release instead of relying on the last move. The
// drop is accepted before OnDragDrop runs, and the source widget is passed along so that the
// window can tell where the data comes from.
void TTntCVPGrid::dropEvent(QDropEvent *e)
{
    int c = 0, r = 0;
    if (!GridCellAt(e->position().toPoint(), c, r) || c < 1 || r < 1 || !OnDragOver ||
        !OnDragOver(e->source(), c, r)) {
        e->ignore();
        return;
    }
    e->setDropAction(Qt::CopyAction);
    e->accept();
    if (OnDragDrop)
        OnDragDrop(e->source(), c, r);
}

// The focus rectangle of the current cell follows the focus.
void TTntCVPGrid::focusInEvent(QFocusEvent *e)
{
    QAbstractScrollArea::focusInEvent(e);
    viewport()->update();
}

void TTntCVPGrid::focusOutEvent(QFocusEvent *e)
{
    QAbstractScrollArea::focusOutEvent(e);
    viewport()->update();
}

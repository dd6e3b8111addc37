#include "main/userpages/ui/pgrid.h"

#include "platform/ansi.h"
#include "platform/localefmt.h"

#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>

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
    return f;
}

QColor RecToColor(const TFontRec &rec)
{
    if (rec.Color < 0)
        return Qt::black; // a system colour: the window text colour
    return QColor(rec.Color & 0xFF, (rec.Color >> 8) & 0xFF, (rec.Color >> 16) & 0xFF);
}


TTntCVPGrid::TTntCVPGrid(UserPageModel *page, QWidget *parent) : QWidget(parent), page_(page)
{
    setFocusPolicy(Qt::StrongFocus);
}

void TTntCVPGrid::fWriteFileName(const QString &value)
{
    BackgroundPic = value;
    background_ = QImage();
    if (!value.isEmpty()) {
        QImageReader reader(value);
        reader.setAllocationLimit(256); // megabytes: a hostile picture cannot exhaust memory
        background_ = reader.read();
    }
    update();
}

QSize TTntCVPGrid::sizeHint() const
{
    const QPoint end = page_->cellOrigin(page_->colCount(), page_->rowCount());
    return {end.x() + 1, end.y() + 1};
}

void TTntCVPGrid::Relayout()
{
    resize(sizeHint());
    update();
}

QRect TTntCVPGrid::CellRect(int col, int row) const
{
    const QPoint o = page_->cellOrigin(col, row);
    return QRect(o.x(), o.y(), page_->colWidth(col), page_->rowHeight(row));
}

bool TTntCVPGrid::GridCellAt(QPoint p, int &col, int &row) const
{
    for (int r = 0; r < page_->rowCount(); ++r)
        for (int c = 0; c < page_->colCount(); ++c)
            if (CellRect(c, r).contains(p)) {
                col = c;
                row = r;
                return true;
            }
    return false;
}

void TTntCVPGrid::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().base());
    if (!background_.isNull()) {
        const QPoint o = page_->cellOrigin(1, 1);
        p.drawImage(o, background_);
    }
    for (int r = 0; r < page_->rowCount(); ++r)
        for (int c = 0; c < page_->colCount(); ++c)
            DrawCell(p, c, r, CellRect(c, r));
}

void TTntCVPGrid::DrawCell(QPainter &p, int col, int row, QRect r)
{
    const QColor grey(128, 128, 128);
    if (col == 0 || row == 0) {
        p.fillRect(r, palette().button());
        p.setPen(grey);
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomRight());
        return;
    }
    if (page_->gridLineWidth() == 1) {
        p.setPen(grey);
        p.setBrush(Qt::NoBrush);
        p.drawRect(r.adjusted(-1, -1, 0, 0));
    }
    const bool selected = col == Col && row == Row;
    if (selected)
        p.fillRect(r, palette().highlight());
    const TCellStatus *st = page_->status(col, row);
    if (!st)
        return;
    const QRect t(r.left() + Free_Xspace, r.top() + Free_Yspace, r.width() - 2 * Free_Xspace - 4,
                  r.height() - 2 * Free_Yspace - 1);
    p.setFont(RecToFont(st->Font, font()));
    p.setPen(selected ? palette().highlightedText().color() : RecToColor(st->Font));
    const QString text = page_->text(col, row);
    const Qt::Alignment side = (st->Alignment & alLeftBit) ? Qt::AlignLeft : Qt::AlignRight;
    switch (st->Kind) {
    case ckWaiting:
        if (!selected)
            p.setPen(grey);
        p.drawText(t, side | Qt::AlignTop | Qt::TextSingleLine, QStringLiteral("..."));
        break;
    case ckText: p.drawText(t, side | Qt::AlignTop | Qt::TextSingleLine, text); break;
    case ckValue:
    case ckFormula: {
        const QString s = FormatValueText(text, cv::DecimalSeparator());
        const QString num = s.left(s.indexOf(QLatin1Char('#')));
        const QFontMetrics fm(p.font());
        const int shift = fm.horizontalAdvance(s) - fm.horizontalAdvance(num + QLatin1Char('#'));
        p.drawText(t.adjusted(0, 0, -shift, 0), Qt::AlignRight | Qt::AlignTop | Qt::TextSingleLine, num);
        break;
    }
    default: break;
    }
    if (st->MarkerIndex != -1 && (st->Kind == ckValue || st->Kind == ckFormula || st->Kind == ckText) &&
        r.width() >= 5 && r.height() >= 5)
        p.fillRect(QRect(r.right() - 5, r.top(), 5, 5), st->MarkerIndex == 5 ? QColor(0, 128, 0) : QColor(200, 0, 0));
}

void TTntCVPGrid::mousePressEvent(QMouseEvent *e)
{
    int c = 0, r = 0;
    if (GridCellAt(e->position().toPoint(), c, r) && c > 0 && r > 0) {
        Col = c;
        Row = r;
        update();
        Q_EMIT SelectionChanged();
    }
}

void TTntCVPGrid::mouseDoubleClickEvent(QMouseEvent *e)
{
    mousePressEvent(e);
    Q_EMIT CellDoubleClicked();
}

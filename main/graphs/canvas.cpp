/*
 * Draws text, lines and shapes through a QPainter while keeping its own font, pen, brush and
 * current position. The pen and brush setters only store values; applyPen and applyBrush hand them
 * to the painter just before a shape is drawn. TextOut and LineTo move the current position, and
 * LineTo starts from it. Methods that use the pen set the composition mode back to SourceOver
 * afterwards, so an inverting pen does not affect later fills and images.
 */
#include "main/graphs/canvas.h"

#include <QFontMetrics>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <cmath>

namespace cv {

int TFontSpec::PixelHeight() const
{
    // A point is 1/72 inch: size 10 at 96 pixels per inch is 13.33, rounded to 13.
    return int(std::lround(double(Size) * PixelsPerInch / 72.0));
}

QFont TFontSpec::ToQFont(int pixelsPerInch) const
{
    QFont f(Name);
    TFontSpec s = *this;
    // The resolution passed in replaces the spec's own, on a copy, so this spec stays unchanged.
    s.PixelsPerInch = pixelsPerInch;
    // Qt rejects pixel sizes of zero or less, so tiny fonts become one pixel high.
    f.setPixelSize(qMax(1, s.PixelHeight()));
    f.setBold(Bold);
    f.setItalic(Italic);
    f.setUnderline(Underline);
    f.setStrikeOut(StrikeOut);
    f.setFixedPitch(FixedPitch);
    if (FixedPitch)
        f.setStyleHint(QFont::Monospace);
    return f;
}

TFontSpec TFontSpec::FromQFont(const QFont &f, int pixelsPerInch, QColor color)
{
    TFontSpec s;
    s.Name = f.family();
    s.PixelsPerInch = pixelsPerInch > 0 ? pixelsPerInch : 96;
    // A QFont holds either a point size or a pixel size and reports -1 for the other. 16 pixels at
    // 96 per inch become size 12.
    if (f.pointSizeF() > 0)
        s.Size = int(std::lround(f.pointSizeF()));
    else if (f.pixelSize() > 0)
        s.Size = int(std::lround(f.pixelSize() * 72.0 / s.PixelsPerInch));
    s.Bold = f.bold();
    s.Italic = f.italic();
    s.Underline = f.underline();
    s.StrikeOut = f.strikeOut();
    s.FixedPitch = f.fixedPitch();
    s.Color = color;
    return s;
}

TCanvas::TCanvas(QPainter *painter, int dpiX, int dpiY)
    : p_(painter), dpiX_(dpiX > 0 ? dpiX : 96), dpiY_(dpiY > 0 ? dpiY : 96)
{
    font_.Name = QFont().family();
    SetFont(font_);
}

void TCanvas::SetFont(const TFontSpec &font)
{
    font_ = font;
    // The canvas resolution overrides the one in the given spec, so stored font and qfont_ agree.
    font_.PixelsPerInch = dpiY_;
    qfont_ = font_.ToQFont(dpiY_);
}

void TCanvas::SetPen(QColor color, int width, Qt::PenStyle style)
{
    penColor_ = color;
    penWidth_ = width;
    penStyle_ = style;
}

void TCanvas::SetPenColor(QColor color)
{
    penColor_ = color;
}

void TCanvas::SetPenWidth(int width)
{
    penWidth_ = width;
}

void TCanvas::SetPenStyle(Qt::PenStyle style)
{
    penStyle_ = style;
}

void TCanvas::SetBrush(QColor color, TBrushStyle style)
{
    brushColor_ = color;
    brushStyle_ = style;
}

void TCanvas::applyPen()
{
    QPen pen(penColor_);
    // Width 0 would be a cosmetic pen in Qt, which ignores scaling.
    pen.setWidth(qMax(1, penWidth_));
    pen.setStyle(penStyle_);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    p_->setPen(pen);
    // NotDestination inverts the pixels already there whatever the pen colour, so drawing the same
    // shape twice restores them.
    p_->setCompositionMode(penMode_ == TPenMode::Not ? QPainter::RasterOp_NotDestination
                                                     : QPainter::CompositionMode_SourceOver);
}

void TCanvas::applyBrush()
{
    if (brushStyle_ == TBrushStyle::Clear)
        p_->setBrush(Qt::NoBrush);
    else
        p_->setBrush(brushColor_);
}

int TCanvas::TextWidth(const QString &s) const
{
    return QFontMetrics(qfont_, p_->device()).horizontalAdvance(s);
}

int TCanvas::TextHeight(const QString &s) const
{
    (void)s;
    return QFontMetrics(qfont_, p_->device()).height();
}

void TCanvas::TextOut(int x, int y, const QString &s)
{
    const QFontMetrics fm(qfont_, p_->device());
    const int w = fm.horizontalAdvance(s);
    const int h = fm.height();
    p_->save();
    p_->setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Moving the origin before turning makes (x, y) the pivot; rotated text then runs upwards from
    // it.
    p_->translate(x, y);
    if (rotated_)
        p_->rotate(-90);
    if (brushStyle_ == TBrushStyle::Solid)
        p_->fillRect(QRect(0, 0, w, h), brushColor_);
    p_->setFont(qfont_);
    p_->setPen(font_.Color);
    // drawText wants the baseline, so the ascent is added to make y the top of the text.
    p_->drawText(0, fm.ascent(), s);
    p_->restore();
    // Text 40 wide at (100, 200) leaves the position at (140, 200), or at (100, 160) when rotated.
    pos_ = QPoint(x + (rotated_ ? 0 : w), y - (rotated_ ? w : 0));
}

void TCanvas::TextRect(const QRect &clip, int x, int y, const QString &s, bool opaque)
{
    p_->save();
    p_->setClipRect(clip, Qt::IntersectClip);
    if (opaque)
        p_->fillRect(clip, brushColor_);
    // With a solid brush TextOut would paint its own background even when opaque is false, so the
    // style is Clear during the call.
    const TBrushStyle was = brushStyle_;
    brushStyle_ = TBrushStyle::Clear;
    TextOut(x, y, s);
    brushStyle_ = was;
    p_->restore();
}

void TCanvas::LineTo(int x, int y)
{
    applyPen();
    p_->drawLine(pos_, QPoint(x, y));
    pos_ = QPoint(x, y);
    p_->setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void TCanvas::Polyline(std::span<const QPoint> points)
{
    if (points.empty())
        return;
    applyPen();
    p_->drawPolyline(points.data(), int(points.size()));
    p_->setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void TCanvas::Ellipse(int left, int top, int right, int bottom)
{
    applyPen();
    applyBrush();
    p_->drawEllipse(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)));
    p_->setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void TCanvas::Rectangle(int left, int top, int right, int bottom)
{
    applyPen();
    applyBrush();
    // Qt's outline reaches one pixel past the given size with a 1-pixel pen. Taking one off makes
    // 0 to 10 cover pixels 0 to 9.
    p_->drawRect(left, top, right - left - 1, bottom - top - 1);
    p_->setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void TCanvas::FillRect(const QRect &r, QColor color)
{
    p_->fillRect(r, color);
}

QRect TCanvas::ClipRect() const
{
    // The clip bounds may be fractional and are widened to whole pixels; without clipping the
    // whole device counts.
    if (p_->hasClipping())
        return p_->clipBoundingRect().toAlignedRect();
    const QPaintDevice *d = p_->device();
    return d ? QRect(0, 0, d->width(), d->height()) : QRect();
}

void TCanvas::StretchDraw(const QRect &target, const QImage &image)
{
    if (image.isNull() || target.isEmpty())
        return;
    p_->drawImage(target, image);
}

} // namespace cv

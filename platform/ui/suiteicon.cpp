/*
 * Draws the icons as vector shapes whose measures are all fractions of the tile's side, so one
 * routine serves every size. PaintProgramIcon lays down a gradient tile, then the open ring, then
 * the sign chosen by the program. ProgramIcon and SuiteLogo run it on transparent images and
 * convert those to pixmaps, which needs the application object to exist already.
 */
#include "platform/ui/suiteicon.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace {

struct Colours {
    QColor top, bottom;
};

Colours coloursOf(cv::SuiteProgram program)
{
    switch (program) {
    case cv::SuiteProgram::Corvalin: return {QColor(0x2b, 0x7a, 0xb8), QColor(0x14, 0x3f, 0x66)};
    case cv::SuiteProgram::Graph: return {QColor(0x3a, 0x9a, 0x5c), QColor(0x1c, 0x55, 0x33)};
    case cv::SuiteProgram::Config: return {QColor(0xd0, 0x84, 0x2c), QColor(0x80, 0x4a, 0x10)};
    case cv::SuiteProgram::ServerLink: return {QColor(0x7b, 0x52, 0xb3), QColor(0x3f, 0x25, 0x66)};
    case cv::SuiteProgram::Start: return {QColor(0x5d, 0x6d, 0x7e), QColor(0x2c, 0x36, 0x40)};
    }
    // Reached only by a value outside the enumeration; it still gets a tile and ring, but no sign.
    return {Qt::darkGray, Qt::black};
}

} // namespace

void cv::PaintProgramIcon(QPainter &p, const QRectF &area, SuiteProgram program)
{
    // A rounded tile with a ring open to the right (the suite's "C"), and a
    // sign of the program inside it.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The shorter side sets the scale and the tile is centred: an area 200 wide and 100 high gives
    // a 100 tile starting at x 50.
    const qreal s = std::min(area.width(), area.height());
    const QRectF tile(area.center().x() - s / 2, area.center().y() - s / 2, s, s);
    const Colours c = coloursOf(program);
    QLinearGradient fill(tile.topLeft(), tile.bottomLeft());
    fill.setColorAt(0, c.top);
    fill.setColorAt(1, c.bottom);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    // A margin of 3 percent on each side, about half a pixel at size 16, keeps the smoothed edge
    // off the border of the area.
    const QRectF inner = tile.adjusted(s * 0.03, s * 0.03, -s * 0.03, -s * 0.03);
    p.drawRoundedRect(inner, s * 0.2, s * 0.2);

    const QPointF mid = tile.center();
    const qreal r = s * 0.3;
    QPen ring(Qt::white, s * 0.1, Qt::SolidLine, Qt::RoundCap);
    p.setPen(ring);
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. The arc
    // runs from 40 to 320 degrees, which leaves an 80 degree gap centred on the right.
    p.drawArc(QRectF(mid.x() - r, mid.y() - r, 2 * r, 2 * r), 40 * 16, 280 * 16);

    const QColor sign(0xff, 0xd2, 0x4a);
    p.setPen(Qt::NoPen);
    p.setBrush(sign);
    // Base unit for the signs' strokes and dots: 6 on a tile of 100, where the single dot gets a
    // radius of 8.4.
    const qreal u = s * 0.06;
    switch (program) {
    case SuiteProgram::Corvalin:
        // The controller's pulse: one dot in the ring.
        p.drawEllipse(mid, u * 1.4, u * 1.4);
        break;
    case SuiteProgram::Graph: {
        QPen line(sign, u * 0.9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(line);
        // Offsets are in ring radii to stay inside the ring; y grows downwards, so the subtracted
        // steps are the peaks of the curve.
        QPainterPath path(QPointF(mid.x() - r * 0.6, mid.y() + r * 0.35));
        path.lineTo(mid.x() - r * 0.2, mid.y() - r * 0.15);
        path.lineTo(mid.x() + r * 0.15, mid.y() + r * 0.2);
        path.lineTo(mid.x() + r * 0.6, mid.y() - r * 0.4);
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
        break;
    }
    case SuiteProgram::Config:
        // Two sliders.
        p.drawRoundedRect(QRectF(mid.x() - r * 0.6, mid.y() - r * 0.35 - u / 2, r * 1.2, u), u / 2, u / 2);
        p.drawRoundedRect(QRectF(mid.x() - r * 0.6, mid.y() + r * 0.35 - u / 2, r * 1.2, u), u / 2, u / 2);
        // The knobs sit on opposite sides of the middle, each centred on its own bar.
        p.drawEllipse(QPointF(mid.x() + r * 0.25, mid.y() - r * 0.35), u * 1.1, u * 1.1);
        p.drawEllipse(QPointF(mid.x() - r * 0.25, mid.y() + r * 0.35), u * 1.1, u * 1.1);
        break;
    case SuiteProgram::ServerLink: {
        // Two stations and the line between them.
        const QPointF a(mid.x() - r * 0.45, mid.y() + r * 0.3), b(mid.x() + r * 0.45, mid.y() - r * 0.3);
        p.setPen(QPen(sign, u * 0.8, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(a, b);
        // Back to no pen, or the line's stroke would be added around both dots and enlarge them.
        p.setPen(Qt::NoPen);
        p.drawEllipse(a, u * 1.1, u * 1.1);
        p.drawEllipse(b, u * 1.1, u * 1.1);
        break;
    }
    case SuiteProgram::Start: {
        // An arrow into the ring.
        QPainterPath arrow;
        arrow.moveTo(mid.x() - r * 0.3, mid.y() - r * 0.45);
        arrow.lineTo(mid.x() + r * 0.5, mid.y());
        arrow.lineTo(mid.x() - r * 0.3, mid.y() + r * 0.45);
        arrow.closeSubpath();
        p.drawPath(arrow);
        break;
    }
    }
    // Gives the caller its own pen, brush and render hints back; every case must break out to here
    // rather than return.
    p.restore();
}

QIcon cv::ProgramIcon(SuiteProgram program)
{
    QIcon icon;
    // Each size is painted afresh instead of being scaled from a larger picture, so strokes are
    // smoothed for the pixels they land on.
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised memory, and the corners outside the tile are never
        // painted, so it is cleared first.
        img.fill(Qt::transparent);
        QPainter p(&img);
        PaintProgramIcon(p, QRectF(0, 0, size, size), program);
        p.end();
        icon.addPixmap(QPixmap::fromImage(img));
    }
    return icon;
}

QPixmap cv::SuiteLogo(int size)
{
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    PaintProgramIcon(p, QRectF(0, 0, size, size), SuiteProgram::Corvalin);
    // The painter has to be finished before the image it draws on is read.
    p.end();
    return QPixmap::fromImage(img);
}

void cv::SetProgramIcon(SuiteProgram program)
{
    QApplication::setWindowIcon(ProgramIcon(program));
}

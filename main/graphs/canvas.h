#pragma once
// TCanvas: the small drawing surface that graphs and printouts are drawn on,
// the same for a window, an image and a printer page. It keeps the state a
// drawing routine sets step by step (font with its colour, pen, brush, text
// background) and draws with the conventions those routines are written
// for: a text position is the top-left corner of the text cell, a rotated
// font runs its text upward from that corner, and sizes in points become
// pixels through the device's resolution.
//
// It wraps a QPainter that the caller has begun on its device; the painter
// stays the caller's.

#include <QColor>
#include <QFont>
#include <QPoint>
#include <QRect>
#include <QString>
#include <span>

class QPainter;

namespace cv {

// A font as the drawing routines hold it: family, style, size in points and
// colour, with the resolution its pixel height was made for.
struct TFontSpec {
    QString Name;
    int Size = 8;          // points
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool StrikeOut = false;
    bool FixedPitch = false;
    QColor Color = Qt::black;
    int PixelsPerInch = 96;

    // Pixel height of the font at its resolution (size x ppi / 72, rounded).
    int PixelHeight() const;
    // A QFont of the font spec at the given resolution.
    QFont ToQFont(int pixelsPerInch) const;
    static TFontSpec FromQFont(const QFont &f, int pixelsPerInch, QColor color = Qt::black);
};

enum class TPenMode { Copy, Not };
enum class TBrushStyle { Solid, Clear };

class TCanvas {
public:
    // dpiX/dpiY: the device's resolution.
    TCanvas(QPainter *painter, int dpiX, int dpiY);

    QPainter *Painter() const { return p_; }
    int DpiX() const { return dpiX_; }
    int DpiY() const { return dpiY_; }

    // Font: the font spec is made for the canvas' vertical resolution.
    void SetFont(const TFontSpec &font);
    const TFontSpec &Font() const { return font_; }
    void SetFontColor(QColor c) { font_.Color = c; }
    // Rotated text runs upward (a quarter turn counter-clockwise).
    void SetRotated(bool on) { rotated_ = on; }
    bool Rotated() const { return rotated_; }
    QFont CurrentQFont() const { return qfont_; }

    // Pen and brush.
    void SetPen(QColor color, int width = 1, Qt::PenStyle style = Qt::SolidLine);
    void SetPenColor(QColor color);
    void SetPenWidth(int width);
    void SetPenStyle(Qt::PenStyle style);
    void SetPenMode(TPenMode mode) { penMode_ = mode; }
    QColor PenColor() const { return penColor_; }
    int PenWidth() const { return penWidth_; }
    void SetBrush(QColor color, TBrushStyle style = TBrushStyle::Solid);
    void SetBrushStyle(TBrushStyle style) { brushStyle_ = style; }
    void SetBrushColor(QColor c) { brushColor_ = c; }
    QColor BrushColor() const { return brushColor_; }
    TBrushStyle BrushStyle() const { return brushStyle_; }

    // Text measures in device pixels (along the text for a rotated font).
    int TextWidth(const QString &s) const;
    int TextHeight(const QString &s) const;

    // Text with its cell's top-left corner at (x, y); its background is
    // filled with the brush colour while the brush is solid.
    void TextOut(int x, int y, const QString &s);
    // Text clipped to the rectangle, the background filled with the brush
    // colour when opaque.
    void TextRect(const QRect &clip, int x, int y, const QString &s, bool opaque = false);

    void MoveTo(int x, int y) { pos_ = QPoint(x, y); }
    // A line from the current position to (x, y), which becomes the current
    // position.
    void LineTo(int x, int y);
    void Line(int x1, int y1, int x2, int y2)
    {
        MoveTo(x1, y1);
        LineTo(x2, y2);
    }
    void Polyline(std::span<const QPoint> points);
    // Shapes inside the bounding box (left, top) .. (right, bottom), outlined
    // with the pen and filled with the brush unless it is clear.
    void Ellipse(int left, int top, int right, int bottom);
    void Rectangle(int left, int top, int right, int bottom);
    void FillRect(const QRect &r, QColor color);
    // The drawable area of the device.
    QRect ClipRect() const;
    // An image stretched into the rectangle.
    void StretchDraw(const QRect &target, const QImage &image);

private:
    void applyPen();
    void applyBrush();

    QPainter *p_;
    int dpiX_, dpiY_;
    TFontSpec font_;
    QFont qfont_;
    bool rotated_ = false;
    QColor penColor_ = Qt::black;
    int penWidth_ = 1;
    Qt::PenStyle penStyle_ = Qt::SolidLine;
    TPenMode penMode_ = TPenMode::Copy;
    QColor brushColor_ = Qt::white;
    TBrushStyle brushStyle_ = TBrushStyle::Solid;
    QPoint pos_;
};

} // namespace cv

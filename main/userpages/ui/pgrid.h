#pragma once
// TTntCVPGrid: the grid of a user page. It paints the page model itself
// (fixed row and column, cells, corner markers, the background picture)
// and reports the user's clicks to its window.

#include "main/userpages/pagemodel.h"

#include <QImage>
#include <QWidget>

// The stored font record of a cell or the header as a font (size and face
// over base) and its colour; and back.
QFont RecToFont(const TFontRec &rec, const QFont &base);
QColor RecToColor(const TFontRec &rec);

// The page grid: draws every cell itself from the page's attributes over
// the background picture, anchored at cell (1, 1).
class TTntCVPGrid : public QWidget {
    Q_OBJECT
public:
    explicit TTntCVPGrid(UserPageModel *page, QWidget *parent = nullptr);

    int Free_Xspace = 2;
    int Free_Yspace = 2;
    QString BackgroundPic;
    // Loads the background picture; a missing or unreadable file leaves none.
    void fWriteFileName(const QString &value);
    int Col = 1, Row = 1; // the selected cell
    QSize sizeHint() const override;
    // Cell under a point of the widget; false outside the grid.
    bool GridCellAt(QPoint p, int &col, int &row) const;
    QRect CellRect(int col, int row) const;
    void Relayout();

Q_SIGNALS:
    void CellDoubleClicked();
    void SelectionChanged();

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;

private:
    void DrawCell(QPainter &p, int col, int row, QRect r);
    UserPageModel *page_;
    QImage background_;
};

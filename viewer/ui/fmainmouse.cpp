/*
 * Turns mouse presses, moves and releases over the chart into panning, zooming, series clicks and
 * coordinate readouts. The press picks the gesture and records it in panning_, seriesClicked_ or
 * the ZoomOrigin fields, the move feeds it, and the release finishes it. The two readout panels
 * double as state: a zoom starts only while one of them shows something other than "-", the text
 * they get when the pointer leaves the plot.
 */
#include "viewer/ui/fmainparts.h"

using namespace viewerui;

// -------------------------------------------------------------------- mouse

QString TfMain::ReadoutText(int group, int x, int y) const
{
    // With no active graph in the group the text stays empty, and chartMouseMove then leaves the
    // panel as it is.
    const int pos = SeriesMap.FirstActiveOfGroup(group);
    if (pos < 0 || size_t(pos) >= Slots.size())
        return {};
    const QCPGraph *g = Slots[size_t(pos)].graph;
    const double yv = g->valueAxis()->pixelToCoord(y);
    const double xv = g->keyAxis()->pixelToCoord(x);
    const bool relative = group == 1 ? Cfg.CfgScaleX1 : Cfg.CfgScaleX2;
    QString xt;
    if (relative) {
        const TGroupRange r = groupRange(group);
        // TimeLabelText counts from the same origin, so change both together or readout and axis
        // labels disagree.
        const double origin = r.IsStart ? r.start() : DBChart1->KeyExtent(g->keyAxis()).min;
        xt = RelativeTimeText(xv - origin);
    } else {
        xt = AbsoluteTimeText(xv);
    }
    return (group == 1 ? QStringLiteral("[X1:Y1] : [") : QStringLiteral("[X2:Y2] : [")) + xt + QStringLiteral("] ") +
           cv::FormatFloatF(yv, 3);
}

void TfMain::ZoomInAt(int x)
{
    DBChart1->ZoomToRect(ZoomInRect(DBChart1->axisRect()->rect(), x));
}

void TfMain::ZoomOutAt(int x)
{
    // The span is the width in pixels the whole data takes at the present zoom: keys 10 to 20 at
    // 50 pixels per unit give 500.
    const TExtent e = DBChart1->KeyExtent(DBChart1->xAxis);
    const int span = int(DBChart1->xAxis->coordToPixel(e.max) - DBChart1->xAxis->coordToPixel(e.min));
    const QRect r = ZoomOutRect(DBChart1->axisRect()->rect(), x, span);
    if (r.isNull())
        DBChart1->UndoZoom();
    else
        DBChart1->ZoomToRect(r);
}

void TfMain::chartMousePress(QMouseEvent *e)
{
    HideGroupPanels();
    const bool ctrlRight = e->button() == Qt::RightButton && (e->modifiers() & Qt::ControlModifier);
    if (ctrlRight || (sbMove->isChecked() && e->button() == Qt::LeftButton)) {
        panning_ = true;
        panStart_ = e->pos();
        return;
    }
    if (sbMove->isChecked())
        return;
    const bool readout = pnlCoord1->text() != u"-" || pnlCoord2->text() != u"-";
    if (e->button() == Qt::LeftButton) {
        int index = -1;
        // A hit on a line returns before a zoom origin is set, and seriesClicked_ makes the
        // release skip zooming as well.
        if (QCPGraph *g = DBChart1->SeriesAt(e->position(), &index)) {
            clickedIndex_ = index;
            seriesClicked_ = true;
            DBChart1ClickSeries(g, e->pos());
            return;
        }
    }
    if (sbZoomArea->isChecked() && readout) {
        ZoomOriginX = e->pos().x();
        ZoomOriginY = e->pos().y();
        ZoomCornerX = ZoomCornerY = -1;
    }
    if (readout && sbZoomArea->isChecked() && e->button() == Qt::RightButton)
        DBChart1->UndoZoom();
}

void TfMain::chartMouseMove(QMouseEvent *e)
{
    const QPoint pt = e->pos();
    if (panning_) {
        QCPAxis *axes[] = {DBChart1->xAxis, DBChart1->xAxis2, DBChart1->yAxis, DBChart1->yAxis2};
        for (int i = 0; i < 4; ++i) {
            // With zoom-X the chart pans only in the time direction.
            if (i >= 2 && sbZoomX->isChecked())
                break;
            QCPAxis *a = axes[i];
            // Moves the range by the distance between the two points in axis units, so the chart
            // follows the pointer: 10 pixels right at 2 pixels per unit lowers both ends by 5.
            a->moveRange(i < 2 ? a->pixelToCoord(panStart_.x()) - a->pixelToCoord(pt.x())
                               : a->pixelToCoord(panStart_.y()) - a->pixelToCoord(pt.y()));
        }
        // Each move counts from the last one; keeping the old start would add the same distance
        // again.
        panStart_ = pt;
        DBChart1->replot(QCustomPlot::rpQueuedReplot);
        return;
    }
    if (ZoomOriginX >= 0 && ZoomOriginY > 0) {
        rubber_->setGeometry(QRect(QPoint(ZoomOriginX, ZoomOriginY), pt).normalized());
        rubber_->show();
        ZoomCornerX = pt.x();
        ZoomCornerY = pt.y();
    }
    const QRect plot = DBChart1->axisRect()->rect();
    if (pt.x() > 0 && pt.y() > 0 && pt.x() > plot.left() && pt.x() < plot.right() && pt.y() > plot.top() &&
        pt.y() < plot.bottom()) {
        for (int group = 1; group <= 2; ++group) {
            if (CheckedItemCount(group) <= 0)
                continue;
            const QString t = ReadoutText(group, pt.x(), pt.y());
            if (!t.isEmpty())
                (group == 1 ? pnlCoord1 : pnlCoord2)->setText(t);
        }
    } else {
        pnlCoord1->setText(QStringLiteral("-"));
        pnlCoord2->setText(QStringLiteral("-"));
    }
}

void TfMain::chartMouseRelease(QMouseEvent *e)
{
    rubber_->hide();
    if (panning_) {
        panning_ = false;
        return;
    }
    if (seriesClicked_) {
        seriesClicked_ = false;
        ZoomOriginX = ZoomOriginY = -1;
        return;
    }
    const bool ctrlRight = e->button() == Qt::RightButton && (e->modifiers() & Qt::ControlModifier);
    if (ctrlRight || sbMove->isChecked())
        return;
    const bool readout = pnlCoord1->text() != u"-" || pnlCoord2->text() != u"-";
    const QPoint pt = e->pos();
    if (sbZoomX->isChecked()) {
        if (readout && e->button() == Qt::LeftButton)
            ZoomInAt(pt.x());
        else if (readout && e->button() == Qt::RightButton)
            ZoomOutAt(pt.x());
    } else if (ZoomOriginX > 0 && ZoomOriginY > 0 && pt.x() != ZoomOriginX && pt.y() != ZoomOriginY) {
        // Dragging left or up undoes the zoom. From (100, 100), a release at (300, 200) zooms in
        // and one at (80, 200) undoes.
        if (ZoomOriginX >= pt.x() || ZoomOriginY >= pt.y())
            DBChart1->UndoZoom();
        else
            DBChart1->ZoomToRect(QRect(QPoint(ZoomOriginX, ZoomOriginY), pt));
    }
    // -1 marks no origin, so later moves draw no rubber band.
    ZoomOriginX = ZoomOriginY = -1;
}


#pragma once
// TfGraphPrnt: the print job of a graph window (kind 2). It copies the
// window's drawing input when it is queued, so the window may change or
// close afterwards, and prints that picture on one page: scaled from screen
// pixels to the page with the graph's shape kept, under a heading with the
// user name, the controller clock and the graph's title. It prints in one
// go without letting window messages run.

#include "main/graphs/graphview.h"
#include "main/printing/printmanager.h"

#include <QPointer>

class TfGraphPrnt : public TPrintJobForm {
    Q_OBJECT
public:
    TfGraphPrnt(TfPrintManager *owner, TfGraphs *source, const QString &jobName, HWND *windowSlot);

    void Prepare() override;
    void PrintJob() override;
    void AbortJob() override;
    void Close() override;
    void TntFormClose();

    const TGraphView &View() const { return view_; }

    // The view laid out on a page of the given size and resolution below a
    // heading of headerHeight pixels (steps 5 to 9 of the print).
    static TGraphView ScaleToPage(const TGraphView &screen, int pageWidth, int pageHeight, int dpiX, int dpiY,
                                  int headerHeight);

    bool NoNextJob = false;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QPointer<TfGraphs> source_;
    TGraphView view_;
    QString jobName_;
};

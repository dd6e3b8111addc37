#pragma once
// TfTermPrnt: the print job of a terminal page (kind 4). It takes over the
// CTermData the terminal window built and prints the page as a table of
// name, value and unit with each row's graph picture, the terminal list's
// column widths and font, a heading on every page and the caption row under
// it, letting window messages run after every row.

#include "main/printing/printmanager.h"

#include <QImage>
#include <memory>

class TfTermPrnt : public TPagedPrintJob {
    Q_OBJECT
public:
    TfTermPrnt(TfPrintManager *owner, std::unique_ptr<CTermData> data, const QString &jobName, HWND *windowSlot);
    ~TfTermPrnt() override;

    void Prepare() override;
    void PrintJob() override;
    void Close() override;
    void FormClose();

    const CTermData *Data() const { return data_.get(); }
    QString JobName() const { return jobName_; }

    // The page's measures: the data font's text height, the icon height, the
    // row step, the heading font's height and the rows a page holds. Leaves
    // the heading font on the canvas.
    struct Layout {
        int TextHeight = 0, IconHeight = 0, Step = 0, HeadingHeight = 0, RowsPerPage = 1;
    };
    static Layout PageLayout(cv::TCanvas &canvas, int pageHeight, const CTermData &data, const QString &systemFolder);

    // Column width in printer pixels: width x printer ppi / screen ppi.
    static int Scaled(int width, int printerPpi, int screenPpi);
    // The row picture: "graph" + index + ".bmp" in the system folder, else
    // the terminal's own picture of that state.
    static QImage RowPicture(const QString &systemFolder, int index);


protected:
    void closeEvent(QCloseEvent *event) override;

private:
    std::unique_ptr<CTermData> data_;
    QString jobName_;
};

#pragma once
// TfPrintPrnt: the print job of a user page file (kind 0). It reads the
// page file with a reader of its own, fetches the value of every
// controller-value cell once, one after the other, through the text-print
// queue, reports ready, and when the queue starts it prints the page cut
// into column and row bands: a heading line on every printed page, the
// header text on the first row of pages, the background picture when the
// print settings ask for it, then the cells, one step of the print loop at
// a time with window messages running between the steps.
//
// Formulas are evaluated over the file's cell records (a formula operand
// is evaluated itself, at most 30 deep). Cells keep the stored department
// numbers. A value that could not be read prints as "..."; without a
// session no value can be read, so no value of the last save is printed
// as if it were current. A file cut short is a read error, not a page.

#include "main/printing/printmanager.h"
#include "main/userpages/upffile.h"

#include <QImage>
#include <QRect>
#include <vector>

class QLabel;
class QPushButton;
namespace cv {
class TCanvas;
}

// An area of the laid-out page that one printed page shows.
struct PrintArea {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    int ColumnBand = 1, RowBand = 1;
};

// Printer routines of the page job (shared with the layout tests).
namespace pageprint {
// v * printer pixels per inch / screen pixels per inch, truncated.
int ScreenToPrinter(int v, int printerPpi, int screenPpi);
QRect ScaleRect(const EdgeRect &r, int dx, int dy, int printerPpi, int screenPpi);
// Left, centre (member 2) or right of the rectangle for a text of the width.
int AlignedX(const QRect &r, uint8_t alignment, int width);
// The areas of a page of the given column widths and row heights (screen
// pixels) in printer pixels: column bands across, then row bands down.
std::vector<PrintArea> Paginate(const std::vector<int> &widths, const std::vector<int> &heights, int pageW,
                                int usableH, int firstRowOffset, int printerPpi, int screenPpi);
} // namespace pageprint

class TfPrintPrnt : public TPagedPrintJob {
    Q_OBJECT
public:
    TfPrintPrnt(TfPrintManager *owner, const QString &pageFile, HWND *windowSlot);
    ~TfPrintPrnt() override;

    void Prepare() override;
    void PrintJob() override;
    void Close() override;
    bool HasWindow() const override { return true; }

    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    LRESULT OnTextPrintReply(WPARAM runId, LPARAM reply);

    void TntFormClose();
    void CancelBtnClick() { TntFormClose(); }

    QLabel *Info = nullptr;
    QPushButton *CancelBtn = nullptr;

    QString PageFile;
    QString BackgroundFile;
    bool ValuesCollected = false;

    // The page's records (tags 1 to 4) as the job holds them.
    struct PageRecord {
        upf::Tag tag = upf::TagCell;
        upf::HeaderRec header;
        upf::SizesRec sizes;
        upf::CellRec cell;
        QRect rect; // the cell's rectangle on the laid-out page (printer pixels)
    };
    const std::vector<PageRecord> &Records() const { return records_; }
    const std::vector<PrintArea> &Areas() const { return areas_; }
    // Evaluates a formula over the cell records; the encoded value text.
    bool EvaluateFormula(const TFormulaRec &f, int nesting, QString &valueText) const;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    bool LoadFile();
    void ReportFileError();
    // Cursor to the next controller-value cell; false at the end or after
    // a file error (fileError set).
    bool NextValueCell(bool &fileError);
    // Requests the value of the cell under the cursor; false without a session.
    bool RequestValue();
    // From the cursor on: requests the next value (true), or, when no value
    // is left to ask, finishes collecting or reports a file error.
    bool CollectValues();
    void FinishCollecting();
    static void MarkNotRead(PageRecord &r);
    void PlaceCells(int lineH, int usableH);
    bool BuildAreas(int pageW, int usableH, int firstRowOffset);
    bool NextPage();
    void StepHeading();
    void StepHeader();
    void StepBackground();
    void StepNextCell();
    void DrawTextCell(const QString &text, uint8_t alignment, int hoff, int voff, const TFontRec &font, QRect r);
    void DrawValueCell(const QString &text, uint8_t alignment, int hoff, int voff, const TFontRec &font, QRect r);
    void SetCellFont(const TFontRec &font);

    std::vector<PageRecord> records_;
    size_t cursor_ = 0;
    std::vector<PrintArea> areas_;
    int area_ = -1;
    int state_ = 0;
    int lineH_ = 0, headerH_ = 0, pageW_ = 0, usableH_ = 0;
    int printerPpi_ = 600, screenPpi_ = 96;
    QString dateText_;
    QImage picture_;
    uint16_t runId_ = 0;
    bool fileErrorWhilePrinting_ = false;
};

// The factory the program registers with SetUserPageJobFactory.
TPrintJobForm *MakeUserPageJob(TfPrintManager *owner, const QString &file, HWND *windowSlot);

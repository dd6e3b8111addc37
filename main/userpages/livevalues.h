#pragma once
// Live controller values of a user page. A page keeps at most one value
// request outstanding and walks its controller-value cells in a ring: each
// reply stores the value and asks for the next cell, so the values are
// refreshed as fast as the controller answers, without a timer. The print
// job reads its cells once each with the same decoding.
//
// A reply that is an error, does not fit the cell's line or comes for a
// cell that was changed meanwhile leaves the cell waiting ("...") and the
// walk goes on.

#include "main/link/records.h"
#include "main/userpages/pagemodel.h"
#include "platform/winmsg.h"

#include <QHash>
#include <QString>
#include <functional>

namespace cv {
class TRWStack;
}

// Decodes a value reply for a controller-value cell into its Kind and
// Alignment and the cell text (a value text for numbers, the selected text
// for text items). Kind stays 1 (waiting) when the reply does not fit.
// varTextLeft: the main window's "Align Available Text Left".
void DecodeValueReply(const cv::CVRxString &reply, TCellStatus &cell, QString &text, bool varTextLeft);

// The text and unit that a value reply selects for the cell's line, as a
// terminal row shows them (a line whose value is a text has no unit). False
// when the reply gives no valid value for that line.
struct LineTexts {
    QString Text;
    QString Unit;
};
bool DecodeLineTexts(const cv::CVRxString &reply, const TCellStatus &cell, LineTexts &out);

// The request of a controller-value cell: "RE" and its four line bytes.
void BuildValueRequest(const TCellStatus &cell, cv::CVTxString &request);
// The option set of the cell's line (empty when not described).
cv::TTranslateOptions ValueRequestOptions(const TCellStatus &cell);

// The value cycle of one page window.
class PageValueReader {
public:
    // page: the page whose cells are read; window: the handle replies come to.
    PageValueReader(UserPageModel &page, HWND window) : page_(page), window_(window) {}

    int ReadRow = 1, ReadCol = 1;
    bool ReadPending = false;
    cv::CVTxString ReadRequest;
    // Lowered by one for every reply (the automatic output waits until it
    // is below 0).
    int *PendingValues = nullptr;

    // Where requests go (null: no session, nothing is asked).
    std::function<cv::TRWStack *()> Queue;
    std::function<bool()> VarTextLeft;
    // True when a graph definition with this line key registers.
    std::function<bool(int32_t)> RegisteredGraph;
    // A cell's text or marker changed: the grid repaints.
    std::function<void(int col, int row)> CellChanged;
    // Text and unit of each line (by line key) as its last valid reply gave
    // them: a graph made from a cell is named after its line.
    QHash<int32_t, LineTexts> LineTextsOf;

    // Asks for the next controller-value cell after (ReadCol, ReadRow),
    // unless a request is outstanding.
    void RequestNextValue();
    // The UM_DATAREADREPLY of the queue: stores the value and asks for the
    // next one; returns 1 when it has submitted its next request itself.
    LRESULT DataReadReply(WPARAM runId, LPARAM reply);
    void StoreReplyValue(const cv::CVRxString &reply);
    // The page closes or is cleared: its waiting requests are removed and
    // a reply still on its way is ignored.
    void Cancel();

private:
    UserPageModel &page_;
    HWND window_;
    bool cancelled_ = false;
    uint16_t runId_ = 0;
};

#include "main/userpages/livevalues.h"

#include "main/devicedesc/afd.h"
#include "main/devicedesc/lookups.h"
#include "main/link/replychecks.h"
#include "main/link/rwstack.h"

#include <algorithm>

namespace {

// The text list at an index, the last one when the lists end first.
TForma *FormaAt(TForma *first, int index)
{
    TForma *f = first;
    for (int i = 0; f && i < index && f->Next; ++i)
        f = f->Next;
    return f;
}

// The described item of the cell's line when the reply is a valid value of
// that line, else null.
TData *ReplyItem(const cv::CVRxString &reply, const TCellStatus &cell, cv::LineReply &line, TAfd *&afd)
{
    uint8_t code = 0;
    if (cv::IsErrorReply(reply, QStringLiteral("RE"), code))
        return nullptr;
    if (!cv::DecodeLineReply(reply, line))
        return nullptr;
    afd = FindAfd(cell.Department, cell.SubDepartment);
    TPagE *page = FindPageNr(afd, cell.Page);
    TData *item = FindItemCode(page, cell.Line);
    if (!item)
        return nullptr;
    if (!cv::ReplyMatchesLine(reply, QStringLiteral("re"), afd->DeptNr, afd->SubDeptNr, page->PageNr, item->Code))
        return nullptr;
    if (!(line.Flags & 0x0001))
        return nullptr; // no valid value
    return item;
}

} // namespace

void DecodeValueReply(const cv::CVRxString &reply, TCellStatus &cell, QString &text, bool varTextLeft)
{
    cell.Kind = ckWaiting;
    cell.Alignment = alRightBit;
    cv::LineReply line;
    TAfd *afd = nullptr;
    TData *item = ReplyItem(reply, cell, line, afd);
    if (!item)
        return;
    if (line.Flags & 0x0004) {
        cell.Kind = ckText;
        cell.Alignment = varTextLeft ? alLeftBit : alRightBit;
        TForma *list = FormaAt(item->Formats, line.B12);
        text = list ? TextViewAt(list->Texts, line.B13).toString() : QString();
        if (text.isEmpty())
            cell.Kind = ckNothing;
        return;
    }
    cell.Kind = ckValue;
    cell.Alignment = alRightBit;
    // The value text keeps each count in one digit.
    const int decimals = std::min<int>(line.B10, 9);
    const int align = varTextLeft ? std::min<int>(afd->ValueAlign, 7) : 0;
    text = QString::number(int32_t(line.Value)) + QChar(u'0' + decimals) + QChar(u'0' + align) +
           QChar(char16_t(line.Flags & 0xFF));
}

bool DecodeLineTexts(const cv::CVRxString &reply, const TCellStatus &cell, LineTexts &out)
{
    cv::LineReply line;
    TAfd *afd = nullptr;
    TData *item = ReplyItem(reply, cell, line, afd);
    if (!item)
        return false;
    out.Text = TextViewAt(item->Texts, line.B11).toString();
    out.Unit.clear();
    // A value shown as a text (one of a list, across or not) has no unit.
    if (!(line.Flags & 0x000C)) {
        TForma *list = FormaAt(item->Formats, line.B12);
        out.Unit = list ? TextViewAt(list->Texts, line.B13).toString() : QString();
    }
    return true;
}

void BuildValueRequest(const TCellStatus &cell, cv::CVTxString &request)
{
    request = cv::CVTxString{};
    request.Data[0] = 'R';
    request.Data[1] = 'E';
    request.Data[2] = cell.Department;
    request.Data[3] = cell.SubDepartment;
    request.Data[4] = cell.Page;
    request.Data[5] = cell.Line;
    request.Length = 6;
}

cv::TTranslateOptions ValueRequestOptions(const TCellStatus &cell)
{
    return GetDataOptions(FindAfd(cell.Department, cell.SubDepartment), cell.Page, cell.Line);
}

void PageValueReader::RequestNextValue()
{
    if (ReadPending)
        return;
    cv::TRWStack *queue = Queue ? Queue() : nullptr;
    const int rows = page_.rowCount(), cols = page_.colCount();
    if (!queue || rows < 2 || cols < 2)
        return;
    cancelled_ = false;
    ReadRow = std::clamp(ReadRow, 1, rows - 1);
    ReadCol = std::clamp(ReadCol, 1, cols - 1);
    // Row by row from the cell after the last one read, round to it again
    // (which is checked last). Only cells with content are visited, so a
    // reply costs the same on a page of thousands of empty lines.
    int c = ReadCol, r = ReadRow;
    if (!page_.nextStatusCell(c, r, [](const TCellStatus &s) { return s.Source == csController; })) {
        ReadPending = false;
        return;
    }
    const TCellStatus *st = page_.status(c, r);
    ReadCol = c;
    ReadRow = r;
    ReadPending = true;
    BuildValueRequest(*st, ReadRequest);
    // Each request has its own run id, so a late reply to an earlier
    // request (of a page cleared meanwhile) is told apart.
    ++runId_;
    queue->Submit(ReadRequest, ValueRequestOptions(*st), runId_, window_);
}

LRESULT PageValueReader::DataReadReply(WPARAM wParam, LPARAM lParam)
{
    const cv::CVRxString *reply = cv::ReplyOf(lParam);
    if (cancelled_ || !ReadPending || !reply || !cv::IsCurrentRun(wParam, runId_))
        return 0; // a closed page, or no request of ours outstanding
    ReadPending = false;
    StoreReplyValue(*reply);
    RequestNextValue();
    if (PendingValues)
        --*PendingValues;
    return ReadPending ? 1 : 0;
}

void PageValueReader::StoreReplyValue(const cv::CVRxString &reply)
{
    TCellStatus *st = page_.status(ReadCol, ReadRow);
    if (!st || st->Source != csController)
        return; // the cell was changed meanwhile
    const uint8_t alignment = st->Alignment;
    QString text;
    DecodeValueReply(reply, *st, text, VarTextLeft && VarTextLeft());
    if (LineTexts t; DecodeLineTexts(reply, *st, t))
        LineTextsOf.insert(st->LineKey(), t);
    if (st->Kind == ckNothing || st->Kind == ckWaiting) {
        page_.setText(ReadCol, ReadRow, QStringLiteral("."));
        if (CellChanged)
            CellChanged(ReadCol, ReadRow);
        return;
    }
    const int32_t marker = RegisteredGraph && RegisteredGraph(st->LineKey()) ? 0 : -1;
    const bool markerChanged = st->MarkerIndex != marker;
    st->MarkerIndex = marker;
    if (page_.text(ReadCol, ReadRow) != text || alignment != st->Alignment) {
        page_.setText(ReadCol, ReadRow, text);
        if (CellChanged)
            CellChanged(ReadCol, ReadRow);
    } else if (markerChanged && CellChanged) {
        CellChanged(ReadCol, ReadRow);
    }
}

void PageValueReader::Cancel()
{
    cancelled_ = true;
    if (cv::TRWStack *queue = Queue ? Queue() : nullptr)
        queue->CancelWindow(window_);
    ReadPending = false;
}

/*
 * Decides what a press or key on the page list leads to, and changes nothing itself. ListColumnAt
 * turns a position into a column, and PlanEditor takes such a column with an Lv2 row and describes
 * the editor to open. The planners judge a line by its value key in RowKeys, which is empty for
 * blank, hidden and not yet read rows.
 */
#include "main/terminal/valueedit.h"

#include "main/devicedesc/afd.h"
#include "main/devicedesc/lookups.h"
#include "main/terminal/termformat.h"
#include "main/terminal/termpage.h"

namespace {

// Width of the icon column of the page list's small images.
constexpr int IconWidth = 19;

} // namespace

bool ListColumnAt(int itemIndex, int x, bool smallImages, int nameWidth, int valueWidth, int unitWidth,
                  int &column, int &row)
{
    if (itemIndex < 0) {
        column = row = -1;
        return false;
    }
    row = itemIndex;
    const int i = smallImages ? IconWidth : 0;
    // The name width includes the icon. With images and widths 250 and 80, x 19 is a border, 20 to
    // 249 is the name, 250 a border and 251 to 329 the value.
    const int w0 = nameWidth, w1 = nameWidth + valueWidth, w2 = w1 + unitWidth;
    if (smallImages && x > 0 && x < IconWidth)
        column = 0;
    else if (x > i && x < w0)
        column = 1;
    else if (x > w0 && x < w1)
        column = 2;
    else if (x > w1 && x < w2)
        column = 3;
    else
        column = -1;
    return true;
}

TEditorPlan PlanEditor(const TTerminalPage &page, int lv2Row, int editColumn)
{
    TEditorPlan plan;
    const TPageRows &rows = page.Rows;
    const int row = lv2Row >= 0 && lv2Row < int(rows.Lv2.size()) ? rows.Lv2[size_t(lv2Row)].Info.ListRow : -1;
    if (row < 0 || editColumn < 1 || editColumn > 3) {
        plan.kind = TEditorPlan::Beep;
        return plan;
    }
    // Value, decimals and flags come from the key, so the editor opens on what the row was last
    // rendered with.
    const QString key = row < rows.RowKeys.size() ? rows.RowKeys.at(row) : QString();
    cv::ValueKeyParts parts;
    if (key.size() <= 3 || !cv::ParseValueKey(key, parts))
        return plan;
    TPageLine *line = page.LineOfRow(row);
    if (!line || !(parts.Flags & 0x02))
        return plan;
    plan.Line = line;
    plan.Precision = parts.Decimals;
    plan.Value = parts.Value;
    if (!(parts.Flags & (0x04 | 0x08))) {
        plan.kind = TEditorPlan::Number;
        return plan;
    }
    plan.kind = TEditorPlan::Choice;
    TForma *formats = line->Item ? line->Item->Formats : nullptr;
    // This bit is tested first and wins when both choice bits are set.
    if (parts.Flags & 0x08) {
        // One choice per format: its text at the line's text index.
        for (TForma *f = formats; f; f = f->Next)
            plan.Choices << TextViewAt(f->Texts, line->FormatTextIndex).toString();
    } else if (formats) {
        // Every text of the line's format (past the end: the last format).
        TForma *f = formats;
        for (int i = 0; i < line->FormatIndex && f->Next; ++i)
            f = f->Next;
        for (TText *t = f->Texts; t; t = t->Next)
            plan.Choices << TextViewAt(t, 0).toString();
    }
    return plan;
}

// curRow is an Lv1 index, unlike the Lv2 row PlanEditor takes.
TGraphCommand PlanGraphCommand(const TTerminalPage &page, int curRow, bool shift)
{
    const TPageRows &rows = page.Rows;
    if (curRow < 0 || curRow >= int(rows.Lv1.size()) || curRow >= rows.RowKeys.size() ||
        rows.RowKeys.at(curRow).size() <= 3 || rows.Lv1[size_t(curRow)].Image == cv::CloseBufferImage)
        return TGraphCommand::Beep;
    if (shift)
        return rows.Lv1[size_t(curRow)].Image == cv::NoGraphImage ? TGraphCommand::Beep : TGraphCommand::GraphWindow;
    return TGraphCommand::GraphSettings;
}

bool SpinEditWrites(int32_t valueRead, int32_t editValue, const QString &textNow, const QString &textOpened)
{
    // With a value of 500 held at 100, the numbers differ but the text is unchanged, so nothing is
    // written. Retyping the same number in another form also writes nothing, as the values are
    // equal.
    return valueRead != editValue && textNow != textOpened;
}

/*
 * Builds and updates the two row lists of a page. AddItemRows appends to Lv1 item by item,
 * RenderLine turns a decoded line into the texts of one Lv1 row, and Layout then projects the
 * whole of Lv1 onto Lv2 through CopyRow. Writes to Lv2 cells are compared first, and the Dirty
 * bits of real changes pile up until ClearChanges. ViewRow and ListRow link the lists as plain
 * indices that Layout renews. Rows are only ever appended, so a new page needs Clear before
 * AddItemRows.
 */
#include "main/terminal/termrows.h"

#include "main/devicedesc/afd.h"
#include "main/devicedesc/lookups.h"
#include "main/settings/tree.h"

// Saved state is tested first, so a read-only line taken from saved data is green in its value
// too. Red is limited to column 1; the other cells of a read-only line stay black.
CellColour RowCellColour(bool showingSavedData, bool saved, bool readOnly, int column)
{
    if (showingSavedData || saved)
        return CellColour::Green;
    if (column == 1 && readOnly)
        return CellColour::Red;
    return CellColour::Black;
}

namespace {

QString TextOf(TText *first, int index)
{
    return TextViewAt(first, index).toString();
}

// The format entry at an index, the last one when the list ends first.
TForma *FormaAt(TForma *first, int index)
{
    // Null comes back only for an empty list; a negative index gives the first entry.
    TForma *f = first;
    for (int i = 0; f && i < index && f->Next; ++i)
        f = f->Next;
    return f;
}

// Steps a walk can go from the first text before it reaches the last.
int LastTextIndex(TText *first)
{
    // Counts links, not texts: three texts give 2, while one text and an empty list both give 0.
    int n = 0;
    for (TText *t = first; t && t->Next; t = t->Next)
        ++n;
    return n;
}

// The result tells callers whether to set a Dirty bit.
template <class T> bool SetIfDiffers(T &field, const T &value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

} // namespace

void TPageRows::Clear()
{
    // An already empty Lv2 leaves DeletedFrom alone, so a deletion the window has not yet taken
    // stays recorded.
    if (!Lv2.empty())
        DeletedFrom = 0;
    Lv1.clear();
    RowKeys.clear();
    Lv2.clear();
    Lv2Selected = -1;
    Lv2Focused = -1;
    SelectionChanged = true;
}

// Counts down so that the item's own row comes last: ExtraRows 2 adds two spacers and then the
// line. The returned count is therefore the 1-based number of the item's own row, the form
// RenderLine expects in TPageLine::Row. A null item adds one plain row.
int TPageRows::AddItemRows(const TData *item, CTree *&saved)
{
    const int extra = item ? item->ExtraRows : 0;
    for (int n = extra; n >= 0; --n) {
        TLv1Row row;
        row.Info.Spacer = n > 0;
        // saved advances only on a match, so the saved lines must come in item order. One whose
        // code fits no item holds back those behind it.
        if (n == 0 && saved && item && cv::SavedLineCode(saved->GetName()) == item->Code) {
            row.Caption = saved->GetName();
            row.Value = saved->GetValue();
            row.Unit = saved->GetUnit();
            row.Info.Saved = true;
            CTree *parent = saved->GetParent();
            saved = parent ? parent->NextChild(saved) : nullptr;
        }
        Lv1.push_back(row);
        // RowKeys grows together with Lv1; RenderLine indexes both with the same row number.
        RowKeys.append(QString());
    }
    return int(Lv1.size());
}

void TPageRows::UpdateLineIcon(const TGraphNode *node, int row)
{
    const int image = cv::LineIconIndex(node);
    if (row <= 0 || row > int(Lv1.size()))
        return;
    TLv1Row &r = Lv1[row - 1];
    SetIfDiffers(r.Image, image);
    // The page list shows it at once (and "Draw Graph" follows it), not only
    // after the page was read again.
    const int v = r.Info.ViewRow;
    // ViewRow can be out of date until the next Layout, so the Lv2 row must also point back to
    // this row before its picture is touched.
    if (v >= 0 && v < int(Lv2.size()) && Lv2[size_t(v)].Info.ListRow == row - 1 &&
        SetIfDiffers(Lv2[size_t(v)].Image, image))
        Lv2[size_t(v)].Dirty |= CellImage;
}

bool TPageRows::RenderLine(const TPageLine &line, const TRenderContext &ctx)
{
    LastRenderChanged = false;
    const int r = line.Row - 1;
    if (r < 0 || r >= int(Lv1.size()) || !line.Item)
        return false;
    TLv1Row &R = Lv1[r];
    TRowInfo &I = R.Info;
    const uint8_t f = uint8_t(line.Flags & 0xFF);
    const TData &item = *line.Item;
    const TGraphNode *node = (f & LineShown) && ctx.FindGraph
                                 ? ctx.FindGraph(cv::LineKey(ctx.DeptNr, ctx.SubDeptNr, ctx.PageNr, item.Code))
                                 : nullptr;
    TRenderInput in{line.Item,
                    (f & LineShown) ? cv::LineIconIndex(node) : -1,
                    line.Value,
                    line.Decimals,
                    line.TextIndex,
                    line.FormatIndex,
                    line.FormatTextIndex,
                    line.Flags,
                    ctx.Generation,
                    false};
    // The page is re-read for as long as it is shown: an unchanged line
    // costs no formatting, measuring or layout.
    if (ctx.Generation != 0 && !ShowingSavedData && !I.Saved && !BlankRowsChanged) {
        // Unlisted is a result, not an input. Copying it first keeps it out of the comparison and
        // lets a skipped line still report its unlisted data.
        in.Unlisted = R.Rendered.Unlisted;
        if (R.Rendered == in)
            return in.Unlisted;
    }
    LastRenderChanged = true;
    UnsavedChanges = true;
    // The first live line ends the saved display for the page as a whole. Rows not read yet stay
    // green through their own Saved flag.
    ShowingSavedData = false;
    I.Saved = false;
    bool unlisted = false;

    if (f & LineShown) {
        UpdateLineIcon(node, line.Row);
        // Filling a caption measures it again and again; the caption of a
        // line whose text and context stayed is the one it already has.
        const TRenderInput &was = R.Rendered;
        // was still describes the previous render here, because R.Rendered is replaced only at the
        // end. A line that was hidden has lost its caption, hence the test of its old LineShown
        // bit.
        if (!(ctx.Generation != 0 && was.Context == ctx.Generation && was.Item == line.Item &&
              was.TextIndex == line.TextIndex && (was.Flags & LineShown))) {
            QString caption = cv::LineCaption(item.Code, TextOf(item.Texts, line.TextIndex));
            R.CaptionFill = cv::FillCaption(caption, ctx.Width, ctx.NameWidth, cv::FillMargin(ctx.HasSmallImages));
            SetIfDiffers(R.Caption, caption);
        }
        // Starts again from the bare caption code, since the alignment decimals are added below
        // and would otherwise add up with every render.
        I.Fill = R.CaptionFill;

        const QString k = cv::ValueKey(int32_t(line.Value), line.Decimals, ctx.AlignDecimals, line.Flags);
        QString v, p;
        const bool ro = cv::FormatValue(k, ctx.DecimalSeparator, p, v);
        I.ReadOnly = ro;
        if (RowKeys[r] != k)
            RowKeys[r] = k;

        TForma *e = FormaAt(item.Formats, line.FormatIndex);
        const QString u = e ? TextOf(e->Texts, line.FormatTextIndex) : QString();
        // With three texts, index 2 is listed and 3 is not. Without a format, any index above 0
        // counts as unlisted.
        if (line.FormatTextIndex > LastTextIndex(e ? e->Texts : nullptr))
            unlisted = true;

        // A number shows its value with the format text as unit. A choice shows the format text
        // itself as the value and has no unit.
        if (!(f & (LineChoice | LineChoiceAcross))) {
            I.Fill += uint32_t(ctx.AlignDecimals);
            if (line.Value == cv::DashesValue && item.TransOpts.contains(cv::toDashes) && ctx.NewerModel)
                v = cv::DashesText(ctx.DecimalSeparator);
            if (!p.isEmpty() && ctx.Width) {
                const int n = PadBlanks(p, ctx);
                v += QString(n, u' ');
            }
            SetIfDiffers(R.Value, v);
            SetIfDiffers(R.Unit, u);
        } else {
            SetIfDiffers(R.Value, u);
            SetIfDiffers(R.Unit, QString());
        }
    } else {
        // Emptying the caption is what hides the line, as Layout goes by captions. The empty key
        // keeps PlanEditor from opening an editor on it.
        if (!RowKeys[r].isEmpty())
            RowKeys[r].clear();
        SetIfDiffers(R.Caption, QString());
        SetIfDiffers(R.Value, QString());
        SetIfDiffers(R.Unit, QString());
        SetIfDiffers(R.Image, -1);
        I.Fill = 0;
    }
    in.Unlisted = unlisted;
    R.Rendered = in;
    Layout();
    return unlisted;
}

int TPageRows::PadBlanks(const QString &pad, const TRenderContext &ctx)
{
    // A page has a handful of pad texts; each is measured once per context.
    if (ctx.Generation == 0)
        return cv::PadBlankCount(ctx.Width(pad), ctx.Width(QStringLiteral(" ")));
    // A new generation may mean another font, so the blank width and all pad counts are dropped
    // together.
    if (padContext_ != ctx.Generation) {
        padContext_ = ctx.Generation;
        pads_.clear();
        blankWidth_ = ctx.Width(QStringLiteral(" "));
    }
    for (const auto &[text, n] : pads_)
        if (text == pad)
            return n;
    const int n = cv::PadBlankCount(ctx.Width(pad), blankWidth_);
    pads_.emplace_back(pad, n);
    return n;
}

// Grows the list as needed. New rows start with every Dirty bit set, so the window draws them in
// full. Growing may move the rows, so a reference from an earlier call must not be kept.
TLv2Row &TPageRows::Lv2At(int target)
{
    while (int(Lv2.size()) <= target)
        Lv2.push_back(TLv2Row{});
    return Lv2[target];
}

void TPageRows::CopyRow(int l, int target)
{
    TLv1Row &src = Lv1[l];
    TRowInfo &I = src.Info;
    TLv2Row &dst = Lv2At(target);
    TViewRowInfo &J = dst.Info;
    // Taken before the record is overwritten. Saved colours every text cell and ReadOnly only the
    // value, so those cells are marked even when their texts stay equal.
    const bool a = J.Saved != I.Saved;
    const bool b = J.ReadOnly != I.ReadOnly;
    TViewRowInfo nj = J;
    // A row without a caption is shown as a blank: neither list links to the other.
    if (!src.Caption.isEmpty()) {
        I.ViewRow = target;
        nj.ListRow = l;
    } else {
        I.ViewRow = -1;
        nj.ListRow = -1;
    }
    nj.ReadOnly = I.ReadOnly;
    nj.Saved = I.Saved;
    nj.Fill = I.Fill;
    if (SetIfDiffers(J, nj))
        dst.Dirty |= CellRecord;
    if (SetIfDiffers(dst.Image, src.Image))
        dst.Dirty |= CellImage;
    if (SetIfDiffers(dst.Caption, src.Caption) || a)
        dst.Dirty |= CellCaption;
    if (SetIfDiffers(dst.Value, src.Value) || a || b)
        dst.Dirty |= CellValue;
    if (SetIfDiffers(dst.Unit, src.Unit) || a)
        dst.Dirty |= CellUnit;
}

// Without ShowBlankRows, spacers are held in pending and written only once a captioned row
// follows, so blanks after the last shown line never appear. For spacer, spacer, hidden line,
// spacer, shown line, the third spacer resets the count and one blank precedes the shown line.
void TPageRows::Layout()
{
    int count = 0;
    int pending = 0;
    bool dropped = false;
    if (Lv2Selected < 0 && Lv2Focused >= 0 && Lv2Focused < int(Lv2.size())) {
        Lv2Selected = Lv2Focused;
        SelectionChanged = true;
    }
    // Remembers the selection as an Lv1 row, because Lv2 indices shift when blank rows come or go.
    const int sel = (Lv2Selected >= 0 && Lv2Selected < int(Lv2.size())) ? Lv2[Lv2Selected].Info.ListRow : -1;

    for (int l = 0; l < int(Lv1.size()); ++l) {
        TLv1Row &row = Lv1[l];
        if (ShowBlankRows) {
            CopyRow(l, count);
            ++count;
            continue;
        }
        if (row.Caption.isEmpty()) {
            if (row.Info.Spacer) {
                if (dropped) {
                    // The blanks of a hidden item give way to those of the next item. If the next
                    // item has none, they stay and separate it instead.
                    pending = 0;
                    dropped = false;
                }
                ++pending;
            } else {
                dropped = true;
            }
            row.Info.ViewRow = -1;
            continue;
        }
        for (; pending > 0; --pending, ++count) {
            TLv2Row &blank = Lv2At(count);
            if (SetIfDiffers(blank.Info, TViewRowInfo{}))
                blank.Dirty |= CellRecord;
            if (!blank.Caption.isEmpty()) {
                if (SetIfDiffers(blank.Image, -1))
                    blank.Dirty |= CellImage;
                blank.Caption.clear();
                blank.Dirty |= CellCaption;
                if (SetIfDiffers(blank.Value, QString()))
                    blank.Dirty |= CellValue;
                if (SetIfDiffers(blank.Unit, QString()))
                    blank.Dirty |= CellUnit;
            }
        }
        CopyRow(l, count);
        ++count;
        pending = 0;
        dropped = false;
    }

    if (count < int(Lv2.size())) {
        Lv2.resize(size_t(count));
        // Keeps the lowest index reached since ClearChanges: shrinking to 9, growing and shrinking
        // to 10 leaves 9.
        if (DeletedFrom < 0 || count < DeletedFrom)
            DeletedFrom = count;
        if (Lv2Selected >= count) {
            Lv2Selected = -1;
            SelectionChanged = true;
        }
        if (Lv2Focused >= count) {
            Lv2Focused = -1;
            SelectionChanged = true;
        }
    }

    if (BlankRowsChanged) {
        // Must follow the loop, which has just renewed ViewRow. A row no longer shown falls back
        // to the first one, and an empty list selects nothing.
        int r = sel != -1 && sel < int(Lv1.size()) ? Lv1[sel].Info.ViewRow : -1;
        if (r == -1)
            r = 0;
        r = std::min(r + 1, int(Lv2.size()));
        if (r > 0)
            Select(r - 1);
        BlankRowsChanged = false;
    }
    // Lv2 grows as lines are rendered, so with RowToSelect 5 row index 4 is selected when the list
    // is exactly five long, unless something already has the focus.
    if (Lv2Focused < 0 && RowToSelect > 0 && int(Lv2.size()) == RowToSelect)
        Select(RowToSelect - 1);
}

void TPageRows::Select(int row)
{
    // A row past the end clears selection and focus instead.
    if (row >= int(Lv2.size()))
        row = -1;
    if (Lv2Selected != row || Lv2Focused != row)
        SelectionChanged = true;
    Lv2Selected = row;
    Lv2Focused = row;
}

void TPageRows::SavePageLines(CTree *node) const
{
    if (!node)
        return;
    // Replaces the earlier children. The caption is stored as the name, from which AddItemRows
    // later reads the item code.
    node->ClearChildren();
    for (const TLv1Row &row : Lv1) {
        if (row.Caption.isEmpty())
            continue;
        node->AddChild(QString(), row.Caption, row.Unit, row.Value, row.Info.ViewRow, QString(), -1);
    }
}

void TPageRows::ClearChanges()
{
    for (TLv2Row &r : Lv2)
        r.Dirty = 0;
    DeletedFrom = -1;
    SelectionChanged = false;
}

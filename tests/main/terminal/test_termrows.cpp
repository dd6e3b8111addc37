#include "main/devicedesc/afd.h"
#include "main/graphs/graphdata.h"
#include "main/settings/tree.h"
#include "main/terminal/termrows.h"
#include "termfixture.h"

#include <gtest/gtest.h>

namespace {

TRenderContext Context()
{
    TRenderContext ctx;
    ctx.DecimalSeparator = u'.';
    ctx.Width = CharWidth();
    ctx.NameWidth = 250;
    ctx.HasSmallImages = true;
    ctx.AlignDecimals = 2;
    ctx.NewerModel = true;
    ctx.DeptNr = 5;
    ctx.SubDeptNr = 3;
    ctx.PageNr = 1;
    return ctx;
}

// Rows for items, as a page open builds them.
std::vector<TPageLine> Build(TPageRows &rows, std::initializer_list<TData *> items, CTree *saved = nullptr)
{
    std::vector<TPageLine> lines;
    for (TData *item : items) {
        TPageLine l;
        l.Item = item;
        l.Row = rows.AddItemRows(item, saved);
        lines.push_back(l);
    }
    rows.Layout();
    return lines;
}

TPageLine &Set(TPageLine &l, uint32_t value, uint8_t decimals, uint16_t flags, uint8_t text = 0, uint8_t format = 0,
               uint8_t formatText = 0)
{
    l.Value = value;
    l.Decimals = decimals;
    l.Flags = flags;
    l.TextIndex = text;
    l.FormatIndex = format;
    l.FormatTextIndex = formatText;
    return l;
}

std::vector<QString> Captions(const TPageRows &rows)
{
    std::vector<QString> v;
    for (const TLv2Row &r : rows.Lv2)
        v.push_back(r.Caption);
    return v;
}

class TermRows : public ::testing::Test {
protected:
    ItemStore store;
    TText *unitDeg = store.Texts({u"°C"});
    TForma *temp = store.Formats({unitDeg});
    TForma *onOff = store.Formats({store.Texts({u"Off", u"On"})});
    TForma *twoFormats = store.Formats({store.Texts({u"Off", u"On"}), store.Texts({u"Idle", u"Heat", u"Fault"})});
};

TEST_F(TermRows, NumbersShowAlignedWithUnitDashesAndColours)
{
    TData *flow = store.Item(2, store.Texts({u"Flow"}), temp, 0, {cv::toDashes});
    TData *hyst = store.Item(3, store.Texts({u"Hysteresis"}), temp);
    TPageRows rows;
    auto lines = Build(rows, {flow, hyst});
    TRenderContext ctx = Context();

    // 21.5 against two alignment decimals: one pad "0" becomes one blank.
    EXPECT_FALSE(rows.RenderLine(Set(lines[0], 215, 1, 0x0003), ctx));
    EXPECT_EQ(rows.Lv1[0].Caption, QStringLiteral("02 Flow"));
    EXPECT_EQ(rows.Lv1[0].Value, QStringLiteral("21.5 "));
    EXPECT_EQ(rows.Lv1[0].Unit, QStringLiteral("°C"));
    EXPECT_EQ(rows.Lv1[0].Info.Fill, 2u); // no fill, alignment 2
    EXPECT_EQ(rows.RowKeys[0], cv::ValueKey(215, 1, 2, 0x03));
    EXPECT_FALSE(rows.Lv1[0].Info.ReadOnly);
    // A whole number gets the separator and both decimals as blanks.
    rows.RenderLine(Set(lines[1], 4, 0, 0x0001), ctx);
    EXPECT_EQ(rows.Lv1[1].Value, QStringLiteral("4   "));
    EXPECT_TRUE(rows.Lv1[1].Info.ReadOnly);
    EXPECT_EQ(RowCellColour(false, false, true, 1), CellColour::Red);
    EXPECT_EQ(RowCellColour(false, false, true, 0), CellColour::Black);
    EXPECT_EQ(RowCellColour(false, true, true, 1), CellColour::Green);
    EXPECT_EQ(RowCellColour(true, false, false, 2), CellColour::Green);

    // 2400 with dashes on a newer controller: dashes, padded like a number.
    rows.RenderLine(Set(lines[0], 2400, 1, 0x0003), ctx);
    EXPECT_EQ(rows.Lv1[0].Value, QStringLiteral("--.-- "));
    // On the oldest family it stays a number.
    ctx.NewerModel = false;
    rows.RenderLine(Set(lines[0], 2400, 1, 0x0003), ctx);
    EXPECT_EQ(rows.Lv1[0].Value, QStringLiteral("240.0 "));
    // Without dashes 2400 is a number everywhere.
    ctx.NewerModel = true;
    rows.RenderLine(Set(lines[1], 2400, 0, 0x0003), ctx);
    EXPECT_EQ(rows.Lv1[1].Value, QStringLiteral("2400   "));
    // "Align Value Column Right": no pad at all.
    ctx.AlignDecimals = 0;
    rows.RenderLine(Set(lines[1], 2400, 0, 0x0003), ctx);
    EXPECT_EQ(rows.Lv1[1].Value, QStringLiteral("2400"));
}

TEST_F(TermRows, ChoicesIndexesPastTheEndAndHiddenLines)
{
    TData *mode = store.Item(3, store.Texts({u"Mode", u"Mode B"}), twoFormats);
    TPageRows rows;
    auto lines = Build(rows, {mode});
    TRenderContext ctx = Context();

    // A choice shows its text in the Value column and no unit.
    EXPECT_FALSE(rows.RenderLine(Set(lines[0], 1, 0, 0x0007, 0, 1, 1), ctx));
    EXPECT_EQ(rows.Lv1[0].Value, QStringLiteral("Heat"));
    EXPECT_TRUE(rows.Lv1[0].Unit.isEmpty());
    EXPECT_EQ(rows.Lv1[0].Info.Fill, 0u);
    // Text index past the end: the last text. Format past the end: the
    // last format; its text index past the end: the last text and a warning.
    EXPECT_TRUE(rows.RenderLine(Set(lines[0], 1, 0, 0x0005, 9, 7, 5), ctx));
    EXPECT_EQ(rows.Lv1[0].Caption, QStringLiteral("03 Mode B"));
    EXPECT_EQ(rows.Lv1[0].Value, QStringLiteral("Fault"));
    // The line is no longer shown: its row is blank and leaves the view.
    rows.RenderLine(Set(lines[0], 1, 0, 0x0006), ctx);
    EXPECT_TRUE(rows.Lv1[0].Caption.isEmpty());
    EXPECT_TRUE(rows.RowKeys[0].isEmpty());
    EXPECT_EQ(rows.Lv1[0].Image, -1);
    EXPECT_TRUE(rows.Lv2.empty());
}

TEST_F(TermRows, GraphPictureFollowsTheLinesGraphDefinition)
{
    TData *flow = store.Item(2, store.Texts({u"Flow"}), temp);
    TPageRows rows;
    auto lines = Build(rows, {flow});
    TGraphNode node;
    node.Data = std::make_unique<TGraphData>();
    node.Data->Registration = 1;
    int32_t asked = 0;
    TRenderContext ctx = Context();
    ctx.FindGraph = [&](int32_t key) -> const TGraphNode * {
        asked = key;
        return key == cv::LineKey(5, 3, 1, 2) ? &node : nullptr;
    };
    rows.RenderLine(Set(lines[0], 1, 0, 0x0003), ctx);
    EXPECT_EQ(asked, 5030102);
    EXPECT_EQ(rows.Lv1[0].Image, 0);
    EXPECT_EQ(rows.Lv2[0].Image, 0);
    ctx.FindGraph = {};
    rows.RenderLine(lines[0], ctx);
    EXPECT_EQ(rows.Lv2[0].Image, cv::NoGraphImage);
}

TEST_F(TermRows, SpacersShowOnlyWithTheirLine)
{
    // Item 1 with two blank rows in front, item 2 with one, item 3 with none.
    TData *a = store.Item(1, store.Texts({u"A"}), temp, 2);
    TData *b = store.Item(2, store.Texts({u"B"}), temp, 1);
    TData *c = store.Item(3, store.Texts({u"C"}), temp, 0);
    TPageRows rows;
    auto lines = Build(rows, {a, b, c});
    ASSERT_EQ(rows.Lv1.size(), 6u);
    EXPECT_EQ(lines[0].Row, 3);
    EXPECT_EQ(lines[1].Row, 5);
    TRenderContext ctx = Context();
    for (auto &l : lines)
        rows.RenderLine(Set(l, 1, 0, 0x0003), ctx);
    const QString blank;
    EXPECT_EQ(Captions(rows), (std::vector<QString>{blank, blank, QStringLiteral("01 A"), blank,
                                                    QStringLiteral("02 B"), QStringLiteral("03 C")}));
    // Line A leaves: its two spacers go with it, as a further spacer follows.
    rows.RenderLine(Set(lines[0], 1, 0, 0x0002), ctx);
    EXPECT_EQ(Captions(rows), (std::vector<QString>{blank, QStringLiteral("02 B"), QStringLiteral("03 C")}));
    EXPECT_EQ(rows.Lv2[1].Info.ListRow, 4);
    EXPECT_EQ(rows.Lv1[4].Info.ViewRow, 1);
    EXPECT_EQ(rows.Lv2[0].Info, TViewRowInfo{});
    // With blank rows shown every Lv1 row has its row; the selection stays on B.
    rows.Select(1);
    rows.ShowBlankRows = true;
    rows.BlankRowsChanged = true;
    rows.Layout();
    EXPECT_EQ(rows.Lv2.size(), 6u);
    EXPECT_EQ(rows.Lv2Selected, 4);
    // Back again: B is still selected.
    rows.ShowBlankRows = false;
    rows.BlankRowsChanged = true;
    rows.Layout();
    EXPECT_EQ(rows.Lv2Selected, 1);
    // A selected row that disappears: the first row is selected.
    rows.Select(2); // C
    rows.RenderLine(Set(lines[2], 1, 0, 0x0000), ctx);
    rows.ShowBlankRows = true;
    rows.BlankRowsChanged = true;
    rows.Layout();
    EXPECT_EQ(rows.Lv2Selected, 0);
}

TEST_F(TermRows, RowToSelectIsTakenOnceTheListHasGrown)
{
    std::vector<TData *> items;
    for (int i = 1; i <= 30; ++i)
        items.push_back(store.Item(uint8_t(i), store.Texts({u"L"}), temp));
    TPageRows rows;
    std::vector<TPageLine> lines;
    CTree *none = nullptr;
    for (TData *it : items) {
        TPageLine l;
        l.Item = it;
        l.Row = rows.AddItemRows(it, none);
        lines.push_back(l);
    }
    rows.RowToSelect = 12;
    TRenderContext ctx = Context();
    for (int i = 0; i < 11; ++i)
        rows.RenderLine(Set(lines[size_t(i)], 1, 0, 0x0003), ctx);
    EXPECT_EQ(rows.Lv2Focused, -1);
    rows.RenderLine(Set(lines[11], 1, 0, 0x0003), ctx);
    EXPECT_EQ(rows.Lv2Focused, 11);
    EXPECT_EQ(rows.Lv2Selected, 11);
}

TEST_F(TermRows, ARereadWithoutChangesTouchesNoCell)
{
    TData *flow = store.Item(2, store.Texts({u"Flow"}), temp, 1);
    TData *mode = store.Item(3, store.Texts({u"Mode"}), onOff);
    TPageRows rows;
    auto lines = Build(rows, {flow, mode});
    TRenderContext ctx = Context();
    rows.RenderLine(Set(lines[0], 215, 1, 0x0003), ctx);
    rows.RenderLine(Set(lines[1], 1, 0, 0x0007), ctx);
    for (TLv2Row &r : rows.Lv2)
        EXPECT_NE(r.Dirty, 0);
    rows.ClearChanges();
    rows.RenderLine(lines[0], ctx);
    rows.RenderLine(lines[1], ctx);
    for (const TLv2Row &r : rows.Lv2)
        EXPECT_EQ(r.Dirty, 0);
    EXPECT_EQ(rows.DeletedFrom, -1);
    // A change of value touches that cell only; read-only also the value.
    rows.RenderLine(Set(lines[0], 216, 1, 0x0003), ctx);
    EXPECT_EQ(rows.Lv2[1].Dirty, CellValue);
    rows.ClearChanges();
    rows.RenderLine(Set(lines[0], 216, 1, 0x0001), ctx);
    EXPECT_EQ(rows.Lv2[1].Dirty, CellValue | CellRecord);
    EXPECT_TRUE(rows.Lv2[1].Info.ReadOnly);
}

TEST_F(TermRows, SavedLinesPrefillGreenUntilReadAndAreStoredBack)
{
    TData *flow = store.Item(2, store.Texts({u"Flow"}), temp);
    TData *hyst = store.Item(3, store.Texts({u"Hyst"}), temp);
    TData *big = store.Item(100, store.Texts({u"Big"}), temp);
    CTree saved;
    saved.AddChild({}, QStringLiteral("02 Flow"), QStringLiteral("°C"), QStringLiteral("20.0"), 0, {}, -1);
    // A damaged name does not pre-fill its row.
    saved.AddChild({}, QStringLiteral("xx"), QStringLiteral("K"), QStringLiteral("1"), 1, {}, -1);
    TPageRows rows;
    CTree *s = saved.FirstChild();
    TPageLine l1{flow};
    l1.Row = rows.AddItemRows(flow, s);
    rows.AddItemRows(hyst, s);
    CTree extra;
    extra.AddChild({}, QStringLiteral("100 Big"), {}, QStringLiteral("7"), 2, {}, -1);
    CTree *e = extra.FirstChild();
    rows.AddItemRows(big, e);
    rows.Layout();
    EXPECT_EQ(rows.Lv1[0].Caption, QStringLiteral("02 Flow"));
    EXPECT_TRUE(rows.Lv1[0].Info.Saved);
    EXPECT_TRUE(rows.Lv1[1].Caption.isEmpty());
    EXPECT_TRUE(rows.Lv1[2].Info.Saved); // code 100 matched whole
    EXPECT_TRUE(rows.Lv2[0].Info.Saved);
    EXPECT_EQ(RowCellColour(false, rows.Lv2[0].Info.Saved, false, 0), CellColour::Green);

    rows.RenderLine(Set(l1, 215, 1, 0x0003), Context());
    EXPECT_FALSE(rows.Lv1[0].Info.Saved);
    EXPECT_FALSE(rows.Lv2[0].Info.Saved);

    CTree page;
    page.AddChild({}, QStringLiteral("old"), {}, {}, 0, {}, -1);
    rows.SavePageLines(&page);
    std::vector<QString> names;
    for (CTree *c = page.FirstChild(); c; c = page.NextChild(c))
        names.push_back(c->GetName() + u'|' + c->GetValue() + u'|' + c->GetUnit() + u'|' +
                        QString::number(c->GetIndex()));
    EXPECT_EQ(names, (std::vector<QString>{QStringLiteral("02 Flow|21.5 |°C|0"), QStringLiteral("100 Big|7||1")}));
}

} // namespace

// A page is re-read for as long as it is shown: a line read again with the
// same values in the same context renders nothing; a change of the line or of
// the context (another generation), saved data on show or switched blank
// rows render it again.
TEST_F(TermRows, UnchangedLinesAreSkippedChangedOnesRender)
{
    TData *flow = store.Item(2, store.Texts({u"Flow"}), temp);
    TPageRows rows;
    auto lines = Build(rows, {flow});
    TRenderContext ctx = Context();
    ctx.Generation = 1;
    rows.RenderLine(Set(lines[0], 215, 1, 0x0003), ctx);
    EXPECT_TRUE(rows.LastRenderChanged);
    EXPECT_EQ(rows.Lv2[0].Value, QStringLiteral("21.5 "));
    rows.ClearChanges();
    rows.UnsavedChanges = false;

    rows.RenderLine(lines[0], ctx);
    EXPECT_FALSE(rows.LastRenderChanged);
    EXPECT_FALSE(rows.UnsavedChanges);
    EXPECT_EQ(rows.Lv2[0].Dirty, 0);

    struct Case {
        const char *what;
        std::function<void()> change;
        QString value;
    } cases[] = {
        {"value", [&] { Set(lines[0], 216, 1, 0x0003); }, QStringLiteral("21.6 ")},
        {"flags", [&] { Set(lines[0], 216, 1, 0x0001); }, QStringLiteral("21.6 ")},
        {"context", [&] { ctx.Generation = 2, ctx.AlignDecimals = 0; }, QStringLiteral("21.6")},
        {"saved data shown", [&] { rows.ShowingSavedData = true; }, QStringLiteral("21.6")},
        {"blank rows switched", [&] { rows.BlankRowsChanged = true; }, QStringLiteral("21.6")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        rows.RenderLine(lines[0], ctx);
        EXPECT_TRUE(rows.LastRenderChanged);
        EXPECT_TRUE(rows.UnsavedChanges);
        EXPECT_EQ(rows.Lv1[0].Value, c.value);
        EXPECT_FALSE(rows.ShowingSavedData);
        rows.ClearChanges();
        rows.UnsavedChanges = false;
        rows.RenderLine(lines[0], ctx);
        EXPECT_FALSE(rows.LastRenderChanged) << "the same again";
    }
    // Without a known context every render is done in full.
    ctx.Generation = 0;
    rows.RenderLine(lines[0], ctx);
    EXPECT_TRUE(rows.LastRenderChanged);
}

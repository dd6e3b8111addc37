/*
 * Exercises the user page file format in both directions: single records to bytes and back, and a
 * page model to a record stream and back. EncodeRecord gives a tag byte followed by a block of
 * fixed size, Encode writes a whole model, Decode turns bytes into a list of records, and Apply
 * puts that list into a model. Decode reports stray and cut-off input in its result, while Apply
 * reports dropped cells and a missing background, so the two stages are checked separately. The
 * font and status helpers supply filled-in values for the layout tests.
 */
#include "main/userpages/upffile.h"
#include "platform/bytes.h"

#include <gtest/gtest.h>

using namespace upf;

namespace {

// Uses values other than zero, so a font field that is skipped on the way out or in does not pass
// as a default.
TFontRec font(const char *name, int size)
{
    TFontRec f;
    f.Color = 0x00123456;
    f.Name = AnsiToSmall(QByteArray(name));
    f.Size = size;
    f.Style = fsBold | fsUnderline;
    f.Pitch = 2;
    return f;
}

// The four address bytes count 1 to 4 and the reserved bytes differ, so two swapped neighbours
// show up in the comparison.
TCellStatus fullStatus()
{
    TCellStatus s;
    s.Font = font("Arial", 10);
    s.Alignment = alRightBit;
    s.Kind = ckFormula;
    s.Source = csFormula;
    s.ReservedSet1 = 0x11;
    s.ReservedSet2 = 0x22;
    s.Department = 1;
    s.SubDepartment = 2;
    s.Page = 3;
    s.Line = 4;
    s.Formula.Operator = '*';
    s.Formula.Count = 2;
    s.Formula.Refs[0] = {1, 2};
    s.Formula.Refs[1] = {3, 4};
    s.Formula.Refs[31] = {-7, 99}; // stored unchanged even past Count
    s.MarkerIndex = 5;
    return s;
}

} // namespace

// Every record tag survives encode/decode, and each block has its fixed size.
TEST(UpfFile, EveryTagRoundTripsWithItsBlockSize)
{
    HeaderRec h;
    h.Font = font("Tahoma", 12);
    h.Alignment = alLeftBit;
    h.EditHeight = 29;
    h.Text = QStringLiteral("Boiler \u00e9\u4e2d");
    h.Background = QStringLiteral("/p/pic.jpg");
    h.CellLeft = 9;
    h.CellTop = -3;
    // The second member is the count as stored in the block. Only three sizes are given here, yet
    // the encoded block still has the full SizesSize.
    SizesRec rows{true, 3, {10, 20, 30}};
    SizesRec cols{false, 2, {64, 70}};
    CellRec cell;
    cell.Row = 2;
    cell.Column = 3;
    cell.TextRect = {1, 2, 3, 4};
    cell.Text = QStringLiteral("12341\u0003");
    cell.Status = fullStatus();
    const std::vector<std::pair<Record, int>> table = {
        {SettingsRec{true, false, 640, 480, -5, 7}, SettingsSize},
        {h, HeaderSize},
        {rows, SizesSize},
        {cols, SizesSize},
        {cell, CellSize},
        {OldAddressRec{QStringLiteral("a@b.c;d@e.f")}, OldAddressSize},
        {AddressRec{QStringLiteral("to@x"), QStringLiteral("cc@x"), QStringLiteral("bcc@x")}, AddressSize},
    };
    for (const auto &[rec, size] : table) {
        // The extra byte is the tag in front of the block; the size constants do not include it.
        const QByteArray bytes = EncodeRecord(rec);
        ASSERT_EQ(bytes.size(), 1 + size) << "tag " << int(uint8_t(bytes[0]));
        const DecodeResult d = Decode(bytes);
        ASSERT_EQ(d.records.size(), 1u);
        EXPECT_FALSE(d.truncated);
        EXPECT_EQ(d.strayBytes, 0);
        EXPECT_TRUE(d.records[0] == rec) << "tag " << int(uint8_t(bytes[0]));
        // Comparing the bytes as well catches a difference that the records' own equality would
        // not see.
        EXPECT_EQ(EncodeRecord(d.records[0]), bytes);
    }
}

// Field offsets inside the blocks, checked on the raw bytes.
TEST(UpfFile, FieldOffsets)
{
    CellRec cell;
    cell.Row = 0x01020304;
    cell.Column = 7;
    cell.Text = QStringLiteral("AB");
    cell.Status = fullStatus();
    // Drops the tag byte, so the offsets below count from the start of the block.
    const QByteArray b = EncodeRecord(cell).mid(1);
    cv::LeReader r(b);
    EXPECT_EQ(r.i32(), 0x01020304);
    // Row, column and the four edges of the text rectangle take 6 * 4 = 24 bytes.
    r.seek(24);
    EXPECT_EQ(r.u16(), 2); // text length
    EXPECT_EQ(r.u16(), u'A');
    r.seek(24 + 4 + 2);
    EXPECT_EQ(r.u16(), 0); // unused characters are zero
    // The status follows the text field: a 2-byte length at 24, then room for 255 two-byte
    // characters, 26 + 510 = 536.
    const int st = 536;
    r.seek(st);
    EXPECT_EQ(r.i32(), 0x00123456);        // font colour
    EXPECT_EQ(r.u8(), 5);                  // font name length
    // A 4-byte colour, then a name field of one length byte and 255 characters, give 4 + 256 =
    // 260.
    r.seek(st + 260);
    EXPECT_EQ(r.i32(), 10);                // size
    EXPECT_EQ(r.u8(), fsBold | fsUnderline);
    EXPECT_EQ(r.u8(), 2);                  // pitch
    r.seek(st + 268);
    EXPECT_EQ(r.u8(), alRightBit);
    EXPECT_EQ(r.u8(), ckFormula);
    EXPECT_EQ(r.u8(), csFormula);
    r.seek(st + 273);
    EXPECT_EQ(r.u8(), 1);
    EXPECT_EQ(r.u8(), 2);
    EXPECT_EQ(r.u8(), 3);
    EXPECT_EQ(r.u8(), 4);
    r.seek(st + 280);
    EXPECT_EQ(r.i32(), '*');
    EXPECT_EQ(r.i32(), 2);
    EXPECT_EQ(r.i32(), 1);
    EXPECT_EQ(r.i32(), 2);
    // The formula's operator and count end at 288, and its 32 references of 8 bytes each end at
    // 288 + 256 = 544.
    r.seek(st + 544);
    EXPECT_EQ(r.i32(), 5);
    EXPECT_TRUE(r.ok());

    HeaderRec h;
    h.Text = QStringLiteral("T");
    h.Background = QStringLiteral("P");
    h.EditHeight = 33;
    h.CellLeft = 11;
    h.CellTop = 12;
    const QByteArray hb = EncodeRecord(h).mid(1);
    cv::LeReader hr(hb);
    hr.seek(268);
    EXPECT_EQ(hr.u8(), 1);
    hr.seek(272);
    EXPECT_EQ(hr.i32(), 33);
    EXPECT_EQ(hr.u16(), 1);
    EXPECT_EQ(hr.u16(), u'T');
    // The header text starts at 276 with the same 512-byte form, so the background's length is at
    // 788 and its first character 2 bytes later.
    hr.seek(788 + 2);
    EXPECT_EQ(hr.u16(), u'P');
    hr.seek(1300);
    EXPECT_EQ(hr.i32(), 11);
    EXPECT_EQ(hr.i32(), 12);
}

// Runs on both sides of the limit of 64 sizes in a record: 64 columns fit in one, while the 65th
// needs a second record holding a single size. Column 0 is fixed and has no size in the file,
// hence the column count of dataCols + 1.
TEST(UpfFile, WriterOrderAndSizeRecordsOf64)
{
    for (int dataCols : {64, 65}) {
        UserPageModel p;
        p.setColCount(dataCols + 1);
        p.setRowCount(3);
        for (int c = 1; c <= dataCols; ++c)
            p.setColWidth(c, 10 + c);
        // Model calls take the column first, then the row. This cell is created before the one in
        // row 2, and lies in a higher column.
        p.ensureStatus(2, 1)->Kind = ckText;
        p.setText(2, 1, QStringLiteral("b"));
        p.ensureStatus(1, 2)->Kind = ckText;
        p.setText(1, 2, QStringLiteral("c"));
        p.setText(1, 1, QStringLiteral("no attributes, not written"));
        const DecodeResult d = Decode(Encode(p, {0, 0}));
        std::vector<int> tags;
        for (const Record &r : d.records)
            tags.push_back(std::visit(
                [](const auto &x) {
                    using T = std::decay_t<decltype(x)>;
                    if constexpr (std::is_same_v<T, SizesRec>)
                        return x.Rows ? 2 : 3;
                    else if constexpr (std::is_same_v<T, SettingsRec>)
                        return 0;
                    else if constexpr (std::is_same_v<T, HeaderRec>)
                        return 1;
                    else if constexpr (std::is_same_v<T, CellRec>)
                        return 4;
                    else if constexpr (std::is_same_v<T, OldAddressRec>)
                        return 5;
                    else
                        return 6;
                },
                r));
        // The numbers are the visitor's own labels: settings, addresses, header, column sizes,
        // then row sizes and the two cells.
        std::vector<int> want = {0, 6, 1, 3};
        if (dataCols == 65)
            want.push_back(3);
        want.insert(want.end(), {2, 4, 4});
        EXPECT_EQ(tags, want) << dataCols;
        EXPECT_EQ(std::get<SizesRec>(d.records[3]).RawCount, 64);
        if (dataCols == 65) {
            EXPECT_EQ(std::get<SizesRec>(d.records[4]).RawCount, 1);
        }
        // The first cell written is the one in row 1, so cells go out row by row; column order
        // would have put row 2 first.
        EXPECT_EQ(std::get<CellRec>(d.records[tags.size() - 2]).Row, 1);

        UserPageModel back;
        Apply(back, d.records, {}, {});
        EXPECT_EQ(back.colCount(), dataCols + 1);
        for (int c = 1; c <= dataCols; ++c)
            EXPECT_EQ(back.colWidth(c), 10 + c);
        EXPECT_EQ(back.text(2, 1), QStringLiteral("b"));
        EXPECT_EQ(back.text(1, 1), QString());
        // Holds although the text at column 1, row 1 was lost, because neither encoding contains a
        // cell without a status.
        EXPECT_EQ(Encode(back, {0, 0}), Encode(p, {0, 0}));
    }
}

TEST(UpfFile, TextRectangleFromSizesAndLineWidth)
{
    UserPageModel p; // column 0 and row 0 are 8 pixels, others 64 x 24
    p.gridLines = true;
    // Left is 8 + 1 + 64 + 1 = 74 plus an inset of 2, giving 76; right is 74 + 64 + 1 - 7 = 132.
    // Each column or row passed adds its grid line of one pixel. Top and bottom come to 11 and 30.
    EXPECT_EQ(p.textRect(2, 1), (EdgeRect{8 + 1 + 64 + 1 + 2, 8 + 1 + 2, 74 + 64 + 1 - 2 - 5, 9 + 24 + 1 - 2 - 2}));
    p.gridLines = false;
    // Without lines the extra pixels vanish: the rectangle is 10, 10, 65, 28.
    EXPECT_EQ(p.textRect(1, 1), (EdgeRect{10, 10, 8 + 64 - 7, 8 + 24 - 4}));
}

TEST(UpfFile, StrayBytesTruncationAndOldAddresses)
{
    QByteArray f = EncodeRecord(OldAddressRec{QStringLiteral("first@x")});
    // A byte that starts no record is counted and skipped, and decoding resumes at the next byte,
    // so the record behind it is still found.
    f += char(9);
    f += EncodeRecord(OldAddressRec{QStringLiteral("last@x")});
    f += EncodeRecord(SettingsRec{}).left(10); // cut short
    const DecodeResult d = Decode(f);
    EXPECT_EQ(d.strayBytes, 1);
    // The first record takes bytes 0 to OldAddressSize, so the stray byte has the index just after
    // that.
    EXPECT_EQ(d.firstStray, 1 + OldAddressSize);
    EXPECT_TRUE(d.truncated);
    ASSERT_EQ(d.records.size(), 2u);
    UserPageModel p;
    Apply(p, d.records, {}, {});
    // Records are applied in file order, and a later address replaces an earlier one.
    EXPECT_EQ(p.mailTo, QStringLiteral("last@x"));
}

TEST(UpfFile, SettingsOnlyGivesDefaultGridAndFlags)
{
    UserPageModel p;
    // Set to false beforehand, so that a value of true after Apply could only come from Apply
    // itself.
    p.headerVisible = false;
    const DecodeResult d = Decode(EncodeRecord(SettingsRec{true, true, 1, 2, 3, 4}));
    const ApplyResult a = Apply(p, d.records, {}, {});
    EXPECT_EQ(p.rowCount(), 5);
    EXPECT_EQ(p.colCount(), 5);
    EXPECT_TRUE(p.isProtected);
    EXPECT_TRUE(p.gridLines);
    EXPECT_FALSE(p.headerVisible); // no header record: visibility stays
    EXPECT_EQ(a.settings.Width, 1);
}

TEST(UpfFile, HeaderMarkerHidesHeaderAndMissingBackgroundIsReported)
{
    // Only the marker text hides the header; an empty text is still a visible header.
    for (const auto &[text, visible] : std::vector<std::pair<QString, bool>>{
             {NoHeaderMarker(), false}, {QString(), true}, {QStringLiteral("x"), true}}) {
        UserPageModel p;
        HeaderRec h;
        h.Text = text;
        h.Background = QStringLiteral("/nowhere/pic.bmp");
        // The last argument answers whether the background file exists. Saying no sets the flag,
        // but the name stays in the model.
        const ApplyResult a = Apply(p, Decode(EncodeRecord(h)).records, {}, [](const QString &) { return false; });
        EXPECT_EQ(p.headerVisible, visible);
        EXPECT_TRUE(a.backgroundMissing);
        EXPECT_EQ(p.backgroundFile, QStringLiteral("/nowhere/pic.bmp"));
    }
}

TEST(UpfFile, ControllerCellsWaitAndAdaptDepartments)
{
    struct Case {
        uint8_t model;
        uint16_t impl;
        uint8_t dep, sub, wantDep, wantSub;
    };
    // The first four cases swap department and sub-department, depending on model and
    // implementation number. The next two keep them as stored, and the last shows that a pair with
    // both parts set is not swapped even for a model that otherwise swaps.
    const Case cases[] = {
        {10, 0, 3, 0, 0, 3}, {100, 0, 3, 0, 0, 3}, {5, 2, 3, 0, 0, 3}, {5, 0, 0, 3, 3, 0},
        {0, 0, 0, 3, 0, 3},  {101, 2, 3, 0, 3, 0}, {10, 0, 3, 4, 3, 4},
    };
    for (const Case &c : cases) {
        CellRec cell;
        cell.Row = 1;
        cell.Column = 1;
        cell.Text = QStringLiteral("old value");
        cell.Status.Source = csController;
        cell.Status.Kind = ckValue;
        cell.Status.Department = c.dep;
        cell.Status.SubDepartment = c.sub;
        cell.Status.Page = 2;
        cell.Status.Line = 7;
        LoadContext ctx;
        ctx.controllerKnown = true;
        ctx.controllerModel = c.model;
        ctx.implementationNumber = c.impl;
        // No expected key is negative, so -1 left here would mean the graph lookup was never
        // called.
        int32_t asked = -1;
        ctx.registeredGraph = [&asked](int32_t key) {
            asked = key;
            return true;
        };
        UserPageModel p;
        const ApplyResult a = Apply(p, Decode(EncodeRecord(cell)).records, ctx, {});
        const TCellStatus *st = p.status(1, 1);
        ASSERT_TRUE(st);
        EXPECT_EQ(a.controllerCells, 1);
        EXPECT_EQ(st->Department, c.wantDep) << int(c.model);
        EXPECT_EQ(st->SubDepartment, c.wantSub) << int(c.model);
        EXPECT_EQ(st->Kind, ckWaiting);
        EXPECT_EQ(st->Alignment, alRightBit);
        EXPECT_EQ(p.text(1, 1), QStringLiteral("."));
        EXPECT_EQ(st->MarkerIndex, 0);
        EXPECT_EQ(asked, c.wantDep * 1000000 + c.wantSub * 10000 + 207);
    }
}

TEST(UpfFile, CellsOutsideTheGridAreLeftOutAndSizeCountsAreBounded)
{
    CellRec far;
    far.Row = 1000000;
    far.Column = 1;
    CellRec fixed;
    fixed.Row = 0;
    fixed.Column = 1;
    // Row 7 is outside the default grid of 5 rows, so this passes only if the sizes take effect
    // before cells are judged, whatever their order in the file.
    CellRec late; // before the size record that makes room for it
    late.Row = 7;
    late.Column = 1;
    late.Text = QStringLiteral("late");
    late.Status.Kind = ckText;
    SizesRec rows{true, 200, std::vector<int32_t>(64, 5)}; // count byte beyond 64
    QByteArray f = EncodeRecord(far) + EncodeRecord(fixed) + EncodeRecord(late) + EncodeRecord(rows);
    const DecodeResult d = Decode(f);
    ASSERT_EQ(d.records.size(), 4u);
    EXPECT_EQ(std::get<SizesRec>(d.records[3]).Sizes.size(), 64u);
    UserPageModel p;
    const ApplyResult a = Apply(p, d.records, {}, {});
    EXPECT_EQ(a.droppedCells, 2);
    // 64 sized rows plus the fixed row 0. The stored count of 200 is not believed.
    EXPECT_EQ(p.rowCount(), 65);
    EXPECT_EQ(p.text(1, 7), QStringLiteral("late"));
}

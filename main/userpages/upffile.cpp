/*
 * Converts a user page to and from a flat sequence of tagged, fixed-size records. Saving goes
 * through Encode, which builds record structs from the page and passes each one to EncodeRecord
 * for its tag byte and block. Loading takes two steps: Decode turns bytes into a vector of records
 * and notes damage, then Apply puts them onto the page in file order. The block writers and
 * readers come in pairs that must list the same fields in the same order and fill exactly the size
 * BlockSize gives, because Decode finds the next tag by that size alone.
 */
#include "main/userpages/upffile.h"

#include "platform/ansi.h"
#include "platform/bytes.h"

#include <algorithm>

namespace upf {

// Decode steps by these sizes and EncodeRecord does not check them, so a change to a block's
// layout must change its constant too. The header block, for example, is 268 (font) + 4 + 4 + 512
// + 512 + 8 = 1308 bytes.
int BlockSize(uint8_t tag)
{
    switch (tag) {
    case TagSettings: return SettingsSize;
    case TagHeader: return HeaderSize;
    case TagRowHeights:
    case TagColWidths: return SizesSize;
    case TagCell: return CellSize;
    case TagOldAddress: return OldAddressSize;
    case TagAddress: return AddressSize;
    default: return -1;
    }
}

namespace {

// WSmallString image: 16-bit length, 255 code units, unused ones zero.
void writeWide(cv::LeWriter &w, const QString &text)
{
    // Longer text is cut to 255 code units without notice. The image takes 2 + 510 = 512 bytes
    // whatever the length: "AB" gives a length of 2, two units and 506 zero bytes.
    const int n = static_cast<int>(std::min<qsizetype>(text.size(), 255));
    w.u16(static_cast<uint16_t>(n));
    for (int i = 0; i < n; ++i)
        w.u16(text.at(i).unicode());
    w.zeros(2 * (255 - n));
}

QString readWide(cv::LeReader &r)
{
    // Only the low byte of the length counts, so n cannot exceed the 255 units stored.
    const int n = r.u16() & 0xFF;
    QString s;
    s.reserve(n);
    // All 255 units are read even when the text is shorter, which leaves the reader at the field
    // that follows.
    for (int i = 0; i < 255; ++i) {
        const char16_t c = r.u16();
        if (i < n)
            s.append(QChar(c));
    }
    return s;
}

// Takes 256 bytes in total: the length byte, n characters starting at index 1, and zeros for the
// rest.
void writeSmall(cv::LeWriter &w, const SmallString &s)
{
    const int n = s.Length();
    w.u8(static_cast<uint8_t>(n));
    w.write(s.At(1), n);
    w.zeros(255 - n);
}

// Copies only the characters within the length into a zero-filled string, so bytes stored after
// the text are not carried over.
SmallString readSmall(cv::LeReader &r)
{
    const SmallString raw = SmallString::readFrom(r);
    SmallString s;
    s.ZeroFill();
    s.SetLength(raw.Length());
    std::copy(raw.At(1), raw.At(1) + raw.Length(), s.At(1));
    return s;
}

void writeSettings(cv::LeWriter &w, const SettingsRec &s)
{
    w.u8(s.Protected ? 1 : 0);
    w.u8(s.GridLines ? 1 : 0);
    // Two filler bytes bring the flags to four, so the block is 4 + 4 * 4 = 20 bytes.
    w.zeros(2);
    w.i32(s.Width);
    w.i32(s.Height);
    w.i32(s.Left);
    w.i32(s.Top);
}

SettingsRec readSettings(cv::LeReader &r)
{
    SettingsRec s;
    // A nonzero flag byte of whatever value reads as true, and is written back as 1.
    s.Protected = r.u8() != 0;
    s.GridLines = r.u8() != 0;
    r.skip(2);
    s.Width = r.i32();
    s.Height = r.i32();
    s.Left = r.i32();
    s.Top = r.i32();
    return s;
}

void writeHeader(cv::LeWriter &w, const HeaderRec &h)
{
    WriteFontRec(w, h.Font);
    w.u8(h.Alignment);
    w.zeros(3);
    w.i32(h.EditHeight);
    writeWide(w, h.Text);
    writeWide(w, h.Background);
    w.i32(h.CellLeft);
    w.i32(h.CellTop);
}

HeaderRec readHeader(cv::LeReader &r)
{
    HeaderRec h;
    h.Font = ReadFontRec(r);
    h.Alignment = r.u8();
    r.skip(3);
    h.EditHeight = r.i32();
    h.Text = readWide(r);
    h.Background = readWide(r);
    h.CellLeft = r.i32();
    h.CellTop = r.i32();
    return h;
}

// The count byte comes from RawCount, not from the length of Sizes, so whoever builds the record
// must set both. Unused slots are written as 0 to keep the block at 4 + 64 * 4 = 260 bytes.
void writeSizes(cv::LeWriter &w, const SizesRec &s)
{
    w.u8(s.RawCount);
    w.zeros(3);
    for (int i = 0; i < SizesPerRecord; ++i)
        w.i32(i < static_cast<int>(s.Sizes.size()) ? s.Sizes[static_cast<size_t>(i)] : 0);
}

SizesRec readSizes(cv::LeReader &r, bool rows)
{
    SizesRec s;
    s.Rows = rows;
    s.RawCount = r.u8();
    r.skip(3);
    // A count above 64 would point past the record; only 64 sizes exist.
    const int used = std::min<int>(s.RawCount, SizesPerRecord);
    // With a stored count of 200 all 64 sizes are kept and RawCount stays 200; with a count of 3
    // the other 61 are read and discarded.
    for (int i = 0; i < SizesPerRecord; ++i) {
        const int32_t v = r.i32();
        if (i < used)
            s.Sizes.push_back(v);
    }
    return s;
}

void writeCell(cv::LeWriter &w, const CellRec &c)
{
    w.i32(c.Row);
    w.i32(c.Column);
    w.i32(c.TextRect.left);
    w.i32(c.TextRect.top);
    w.i32(c.TextRect.right);
    w.i32(c.TextRect.bottom);
    writeWide(w, c.Text);
    WriteCellStatus(w, c.Status);
}

CellRec readCell(cv::LeReader &r)
{
    CellRec c;
    c.Row = r.i32();
    c.Column = r.i32();
    c.TextRect.left = r.i32();
    c.TextRect.top = r.i32();
    c.TextRect.right = r.i32();
    c.TextRect.bottom = r.i32();
    c.Text = readWide(r);
    c.Status = ReadCellStatus(r);
    return c;
}

void writeOldAddress(cv::LeWriter &w, const OldAddressRec &a)
{
    // Keeping at most 99 bytes leaves room for at least one terminating zero in the 100-byte
    // field. The text also ends at its first zero byte, as readOldAddress would end it there
    // anyway.
    QByteArray b = cv::toAnsi(a.To).left(OldAddressSize - 1);
    const int nul = static_cast<int>(b.indexOf('\0'));
    if (nul >= 0)
        b.truncate(nul);
    w.bytes(b);
    w.zeros(OldAddressSize - b.size());
}

OldAddressRec readOldAddress(cv::LeReader &r)
{
    // A field without a zero byte is taken whole, as 100 characters.
    QByteArray b = r.bytes(OldAddressSize);
    const qsizetype nul = b.indexOf('\0');
    if (nul >= 0)
        b.truncate(nul);
    return {cv::fromAnsi(b)};
}

void writeAddress(cv::LeWriter &w, const AddressRec &a)
{
    writeWide(w, a.To);
    writeWide(w, a.Cc);
    writeWide(w, a.Bcc);
}

AddressRec readAddress(cv::LeReader &r)
{
    AddressRec a;
    a.To = readWide(r);
    a.Cc = readWide(r);
    a.Bcc = readWide(r);
    return a;
}

} // namespace

// The block is 4 + 256 + 4 + 1 + 1 + 2 = 268 bytes. It is embedded in both the header block and
// the cell status, so a change here alters the size of both.
void WriteFontRec(cv::LeWriter &w, const TFontRec &f)
{
    w.i32(f.Color);
    writeSmall(w, f.Name);
    w.i32(f.Size);
    w.u8(f.Style);
    w.u8(f.Pitch);
    w.zeros(2);
}

TFontRec ReadFontRec(cv::LeReader &r)
{
    TFontRec f;
    f.Color = r.i32();
    f.Name = readSmall(r);
    f.Size = r.i32();
    f.Style = r.u8();
    f.Pitch = r.u8();
    r.skip(2);
    return f;
}

void WriteCellStatus(cv::LeWriter &w, const TCellStatus &s)
{
    WriteFontRec(w, s.Font);
    w.u8(s.Alignment);
    w.u8(s.Kind);
    w.u8(s.Source);
    w.u8(s.ReservedSet1);
    w.u8(s.ReservedSet2);
    w.u8(s.Department);
    w.u8(s.SubDepartment);
    w.u8(s.Page);
    w.u8(s.Line);
    // The font's 268 bytes and nine single bytes make 277; three more bring the next 32-bit field
    // to offset 280.
    w.zeros(3);
    w.i32(s.Formula.Operator);
    w.i32(s.Formula.Count);
    // Every reference slot is written, whatever Count says, so the status keeps its fixed 548
    // bytes.
    for (const TFormulaRef &ref : s.Formula.Refs) {
        w.i32(ref.Column);
        w.i32(ref.Row);
    }
    w.i32(s.MarkerIndex);
}

TCellStatus ReadCellStatus(cv::LeReader &r)
{
    TCellStatus s;
    s.Font = ReadFontRec(r);
    s.Alignment = r.u8();
    s.Kind = r.u8();
    s.Source = r.u8();
    s.ReservedSet1 = r.u8();
    s.ReservedSet2 = r.u8();
    s.Department = r.u8();
    s.SubDepartment = r.u8();
    s.Page = r.u8();
    s.Line = r.u8();
    r.skip(3);
    s.Formula.Operator = r.i32();
    // Kept as stored so that a page saved again is unchanged; every user of
    // the count clamps it to 0..32.
    s.Formula.Count = r.i32();
    for (TFormulaRef &ref : s.Formula.Refs) {
        ref.Column = r.i32();
        ref.Row = r.i32();
    }
    s.MarkerIndex = r.i32();
    return s;
}

QByteArray EncodeRecord(const Record &rec)
{
    cv::LeWriter w;
    // The branch is chosen at compile time from the record's type. SizesRec alone serves two tags,
    // with Rows deciding between them, and the final else takes AddressRec, so a new record type
    // needs a branch of its own before it.
    std::visit(
        [&w](const auto &r) {
            using T = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<T, SettingsRec>) {
                w.u8(TagSettings);
                writeSettings(w, r);
            } else if constexpr (std::is_same_v<T, HeaderRec>) {
                w.u8(TagHeader);
                writeHeader(w, r);
            } else if constexpr (std::is_same_v<T, SizesRec>) {
                w.u8(r.Rows ? TagRowHeights : TagColWidths);
                writeSizes(w, r);
            } else if constexpr (std::is_same_v<T, CellRec>) {
                w.u8(TagCell);
                writeCell(w, r);
            } else if constexpr (std::is_same_v<T, OldAddressRec>) {
                w.u8(TagOldAddress);
                writeOldAddress(w, r);
            } else {
                w.u8(TagAddress);
                writeAddress(w, r);
            }
        },
        rec);
    return w.take();
}

DecodeResult Decode(const QByteArray &file)
{
    DecodeResult out;
    cv::LeReader r(file);
    while (!r.atEnd()) {
        const qsizetype at = r.pos();
        const uint8_t tag = r.u8();
        const int size = BlockSize(tag);
        if (size < 0) {
            // Only this one byte is passed over, and the next is tried as a tag. If a file starts
            // with 7 and then 0, strayBytes becomes 1, firstStray 0, and a settings block is
            // expected from offset 2.
            if (out.strayBytes++ == 0)
                out.firstStray = at;
            continue;
        }
        // A tag 0 followed by only 19 bytes ends here: no record is added for it, and those
        // decoded earlier are kept.
        if (r.remaining() < size) {
            out.truncated = true;
            break;
        }
        // Each block gets its own reader, so a block reader cannot run into the next record, and
        // the outer position moves by the full size however much is consumed.
        cv::LeReader b(file.mid(r.pos(), size));
        r.skip(size);
        // There is no default because BlockSize has already rejected other values. A tag added
        // there needs a case here as well, or its blocks are skipped without a trace.
        switch (tag) {
        case TagSettings: out.records.emplace_back(readSettings(b)); break;
        case TagHeader: out.records.emplace_back(readHeader(b)); break;
        case TagRowHeights: out.records.emplace_back(readSizes(b, true)); break;
        case TagColWidths: out.records.emplace_back(readSizes(b, false)); break;
        case TagCell: out.records.emplace_back(readCell(b)); break;
        case TagOldAddress: out.records.emplace_back(readOldAddress(b)); break;
        case TagAddress: out.records.emplace_back(readAddress(b)); break;
        }
    }
    return out;
}

QByteArray Encode(const UserPageModel &page, QPoint cell11)
{
    QByteArray out;
    SettingsRec s;
    s.Protected = page.isProtected;
    s.GridLines = page.gridLines;
    s.Width = page.windowBounds.width();
    s.Height = page.windowBounds.height();
    s.Left = page.windowBounds.x();
    s.Top = page.windowBounds.y();
    out += EncodeRecord(s);
    out += EncodeRecord(AddressRec{page.mailTo, page.mailCc, page.mailBcc});
    HeaderRec h;
    h.Font = page.headerFont;
    h.Alignment = alLeftBit;
    h.EditHeight = page.headerHeight;
    h.Text = page.headerText;
    h.Background = page.backgroundFile;
    h.CellLeft = cell11.x();
    h.CellTop = cell11.y();
    out += EncodeRecord(h);
    // Splits the sizes from index 1 up to count - 1 into records of at most 64. A count of 131
    // means 130 sizes, written as records of 64, 64 and 2; a count of 1 writes none. The rest
    // record is only written when not empty, so an exact multiple of 64 leaves no empty record
    // behind.
    const auto sizes = [&out](bool rows, int count, const auto &sizeOf) {
        SizesRec rec;
        rec.Rows = rows;
        for (int i = 1; i < count; ++i) {
            rec.Sizes.push_back(sizeOf(i));
            if (rec.Sizes.size() == SizesPerRecord) {
                rec.RawCount = SizesPerRecord;
                out += EncodeRecord(rec);
                rec.Sizes.clear();
            }
        }
        if (!rec.Sizes.empty()) {
            rec.RawCount = static_cast<uint8_t>(rec.Sizes.size());
            out += EncodeRecord(rec);
        }
    };
    sizes(false, page.colCount(), [&page](int c) { return page.colWidth(c); });
    sizes(true, page.rowCount(), [&page](int r) { return page.rowHeight(r); });
    // The pairs are column first, then row, while the record stores the row first. Cells in row or
    // column 0 are left out, matching the lower bound Apply checks.
    for (const auto &[c, r] : page.statusCells()) {
        if (c < 1 || r < 1)
            continue;
        {
            const TCellStatus *st = page.status(c, r);
            CellRec cell;
            cell.Row = r;
            cell.Column = c;
            cell.TextRect = page.textRect(c, r);
            cell.Text = page.text(c, r).left(255);
            cell.Status = *st;
            out += EncodeRecord(cell);
        }
    }
    return out;
}

void AdaptDepartments(TCellStatus &st, uint8_t model, uint16_t implementation)
{
    if (model == 0 || model == 101)
        return;
    // Here the number belongs in SubDepartment: Department 3 with SubDepartment 0 becomes 0 and 3.
    // If SubDepartment is already set, both stay as they are.
    if (model == 10 || model == 100 || (implementation & 2) != 0) {
        if (st.Department > 0 && st.SubDepartment == 0) {
            st.SubDepartment = st.Department;
            st.Department = 0;
        }
    } else if (st.SubDepartment > 0) {
        // The opposite move: SubDepartment 3 becomes Department 3, replacing what Department held.
        // Running either direction twice gives the same result as once.
        st.Department = st.SubDepartment;
        st.SubDepartment = 0;
    }
}

ApplyResult Apply(UserPageModel &page, const std::vector<Record> &records, const LoadContext &ctx,
                  const std::function<bool(const QString &)> &fileExists)
{
    ApplyResult res;
    // Index of the next row or column to size, carried across records so that consecutive size
    // records continue one another.
    int nextRow = 1;
    int nextCol = 1;
    std::vector<const CellRec *> deferred;
    // Returns false before changing the page or the counters, which is why a cell can be tried
    // again later without being counted twice.
    const auto place = [&](const CellRec &c) {
        if (c.Row < 1 || c.Column < 1 || !page.inGrid(c.Column, c.Row))
            return false;
        auto st = std::make_unique<TCellStatus>(c.Status);
        QString text = c.Text;
        if (st->Source == csController) {
            ++res.controllerCells;
            if (ctx.controllerKnown)
                AdaptDepartments(*st, ctx.controllerModel, ctx.implementationNumber);
            st->Kind = ckWaiting;
            st->Alignment = alRightBit;
            text = QStringLiteral(".");
            // The stored marker index is replaced by 0 or -1. The line key is taken after
            // AdaptDepartments, so it comes from the adapted status; without a callback the result
            // is -1.
            st->MarkerIndex = ctx.registeredGraph && ctx.registeredGraph(st->LineKey()) ? 0 : -1;
        }
        page.setStatus(c.Column, c.Row, std::move(st));
        page.setText(c.Column, c.Row, text);
        return true;
    };
    for (const Record &rec : records) {
        if (const auto *s = std::get_if<SettingsRec>(&rec)) {
            res.haveSettings = true;
            res.settings = *s;
            page.isProtected = s->Protected;
            page.gridLines = s->GridLines;
        } else if (const auto *h = std::get_if<HeaderRec>(&rec)) {
            page.headerText = h->Text;
            page.backgroundFile = h->Background;
            // With no fileExists callback, a named background counts as missing. An empty name
            // never does.
            res.backgroundMissing = !h->Background.isEmpty() && !(fileExists && fileExists(h->Background));
            page.headerVisible = h->Text != NoHeaderMarker();
            page.headerFont = h->Font;
        } else if (const auto *z = std::get_if<SizesRec>(&rec)) {
            const int n = static_cast<int>(z->Sizes.size());
            // If the first row record holds 64 sizes, the row count is set to 65 and rows 1 to 64
            // are sized; a second with 10 sets it to 75 and sizes rows 65 to 74.
            int &next = z->Rows ? nextRow : nextCol;
            if (z->Rows)
                page.setRowCount(n + next);
            else
                page.setColCount(n + next);
            for (int i = 0; i < n; ++i) {
                if (z->Rows)
                    page.setRowHeight(next + i, z->Sizes[static_cast<size_t>(i)]);
                else
                    page.setColWidth(next + i, z->Sizes[static_cast<size_t>(i)]);
            }
            next = std::min(next + n, UserPageModel::MaxLines);
        } else if (const auto *c = std::get_if<CellRec>(&rec)) {
            // A cell may come before the size records that make room for it.
            if (!place(*c))
                deferred.push_back(c);
        } else if (const auto *o = std::get_if<OldAddressRec>(&rec)) {
            // Sets only the To field, whereas an AddressRec replaces all three. Whichever comes
            // later in the file wins.
            page.mailTo = o->To;
        } else if (const auto *a = std::get_if<AddressRec>(&rec)) {
            page.mailTo = a->To;
            page.mailCc = a->Cc;
            page.mailBcc = a->Bcc;
        }
    }
    // By now all size records have been applied, so a cell still outside the grid is dropped and
    // counted. The pointers refer into records, which must stay unchanged during the call.
    for (const CellRec *c : deferred)
        if (!place(*c))
            ++res.droppedCells;
    return res;
}

} // namespace upf

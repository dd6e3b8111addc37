/*
 * Turns the bytes of a definition file into range-checked definitions, and definitions back into
 * bytes. Decoding first settles the layout, which fixes where records start and how long they are;
 * each record is then cut out, read by the field order of its layout, filtered by its id and
 * finally passed through CheckGraphData. A structural failure ends decoding with an error, while
 * bad values only add notes. Both encoders end in the same loop, so a linked list and a vector
 * with the same definitions give identical bytes.
 */
#include "main/graphs/graphdeffile.h"

#include "platform/ansi.h"
#include "platform/bytes.h"

#include <algorithm>

bool IsOldGraphDefLayout(GraphDefLayout layout)
{
    // There is no default label, so a compiler can warn here when a layout is added to the enum.
    switch (layout) {
    case GraphDefLayout::HeaderlessShort:
    case GraphDefLayout::HeaderlessLong:
    case GraphDefLayout::Version2:
    case GraphDefLayout::Version3:
        return true;
    case GraphDefLayout::Empty:
    case GraphDefLayout::Version4:
        break;
    }
    return false;
}

QString GraphDefLayoutName(GraphDefLayout layout)
{
    switch (layout) {
    case GraphDefLayout::Empty:
        return QStringLiteral("empty");
    case GraphDefLayout::HeaderlessShort:
        return QStringLiteral("headerless 75-byte records");
    case GraphDefLayout::HeaderlessLong:
        return QStringLiteral("headerless 87-byte records");
    case GraphDefLayout::Version2:
        return QStringLiteral("version 2");
    case GraphDefLayout::Version3:
        return QStringLiteral("version 3");
    case GraphDefLayout::Version4:
        return QStringLiteral("version 4");
    }
    return {};
}

bool DetectGraphDefLayout(const QByteArray &bytes, GraphDefLayout &layout, QString *error)
{
    // An empty file counts as valid and has to be tested first, or the header check below would
    // reject it.
    if (bytes.isEmpty()) {
        layout = GraphDefLayout::Empty;
        return true;
    }
    if (bytes.size() < kGraphDefHeaderSize) {
        if (error)
            *error = QStringLiteral("the file is %1 bytes long, shorter than its header").arg(bytes.size());
        return false;
    }
    cv::LeReader r(bytes);
    const int32_t marker = r.i32();
    const int16_t version = r.i16();
    // Without a header the first four bytes are the first record's Id, and -1 is no valid line
    // key, so it can serve as the marker. Only the size is left to tell the two headerless layouts
    // apart: 150 bytes are two short records, 174 bytes two long ones.
    if (marker != -1) {
        layout = bytes.size() % kShortRecordSize == 0 ? GraphDefLayout::HeaderlessShort
                                                      : GraphDefLayout::HeaderlessLong;
        return true;
    }
    switch (version) {
    case 2:
        layout = GraphDefLayout::Version2;
        return true;
    case 3:
        layout = GraphDefLayout::Version3;
        return true;
    case 4:
        layout = GraphDefLayout::Version4;
        return true;
    default:
        if (error)
            *error = QStringLiteral("unknown file version %1").arg(version);
        return false;
    }
}

namespace {

// Byte string with a length byte and the given capacity, system code page.
QString readOldString(cv::LeReader &r, int capacity)
{
    // The field takes 1 + capacity bytes in the file whatever the text length, so all of them are
    // read. The length is then limited twice, to the capacity and to the bytes actually obtained,
    // so that first() stays within raw.
    const int n = std::min<int>(r.u8(), capacity);
    const QByteArray raw = r.bytes(capacity);
    return cv::fromAnsi(QByteArrayView(raw).first(std::min<qsizetype>(n, raw.size())));
}

// The 72-byte part that every old layout begins with.
void readOldHead(cv::LeReader &r, TGraphData &d)
{
    // The sizes add up to 4 + 41 + 21 + 3 x 2 = 72 bytes; each string counts its length byte.
    d.Id = r.i32();
    d.Name = TWString63::FromWide(readOldString(r, 40));
    d.YText = TWString63::FromWide(readOldString(r, 20));
    d.RegistrationDays = r.i16();
    d.SamplesPerDay = r.i16();
    d.CalcFrom = r.i16();
}

bool readRecord(cv::LeReader &r, GraphDefLayout layout, TGraphData &d, TDateTime fallbackReference)
{
    // Starting from a fresh definition gives the fields that a layout lacks their defaults.
    // Reference is preset for the short layout, which stores none; the other layouts overwrite it.
    d = TGraphData{};
    d.CurrentDays = 7;
    d.DefaultView = 0;
    d.RelativeX = 0;
    d.LocalBuffering = 0;
    d.Reference = fallbackReference;
    switch (layout) {
    case GraphDefLayout::Version4:
    case GraphDefLayout::Version3:
        if (!TGraphData::readRecord(r, d))
            return false;
        // The byte belongs to the shared 288-byte record, so it is read with the rest and cleared
        // afterwards.
        if (layout == GraphDefLayout::Version3)
            d.LocalBuffering = 0;
        return true;
    case GraphDefLayout::HeaderlessShort:
        readOldHead(r, d);
        // Three flag bytes after the 72-byte head make up the 75 bytes of a short record.
        d.AutoStop = r.u8();
        d.DataBuffering = r.u8();
        d.Registration = r.u8();
        return r.ok();
    case GraphDefLayout::HeaderlessLong:
        readOldHead(r, d);
        d.AutoStop = r.u8();
        d.DataBuffering = r.u8();
        d.Registration = r.u8();
        // One byte holds the view here, and any non-zero value selects view 1. With the 2-byte day
        // count, RelativeX and the 8-byte Reference the record comes to 87 bytes.
        d.DefaultView = r.u8() ? 1 : 0;
        d.CurrentDays = r.i16();
        d.RelativeX = r.u8();
        // The stored value counts days from year 1, and subtracting a whole number of days keeps
        // the time of day: 738000.5 becomes 44406.5.
        d.Reference = r.f64() - kOldReferenceOffset;
        return r.ok();
    case GraphDefLayout::Version2:
        readOldHead(r, d);
        d.AutoStop = r.u8();
        d.DataBuffering = r.u8();
        d.Registration = r.u8();
        // Two bytes wide here, which accounts for the one byte more than in the long headerless
        // record. The value is taken as it is and left to CheckGraphData.
        d.DefaultView = r.i16();
        d.CurrentDays = r.i16();
        d.RelativeX = r.u8();
        d.Reference = r.f64() - kOldReferenceOffset;
        return r.ok();
    case GraphDefLayout::Empty:
        break;
    }
    return false;
}

// Gives 0 for an empty file, so the caller has to return before it divides by the result.
int recordSize(GraphDefLayout layout)
{
    switch (layout) {
    case GraphDefLayout::HeaderlessShort:
        return kShortRecordSize;
    case GraphDefLayout::HeaderlessLong:
        return kLongRecordSize;
    case GraphDefLayout::Version2:
        return kV2RecordSize;
    case GraphDefLayout::Version3:
    case GraphDefLayout::Version4:
        return TGraphData::RecordSize;
    case GraphDefLayout::Empty:
        break;
    }
    return 0;
}

} // namespace

GraphDefDecode DecodeGraphDefFile(const QByteArray &bytes, TDateTime fallbackReference)
{
    GraphDefDecode out;
    if (!DetectGraphDefLayout(bytes, out.layout, &out.error))
        return out;
    out.ok = true;
    if (out.layout == GraphDefLayout::Empty)
        return out;

    const bool versioned = out.layout == GraphDefLayout::Version3 || out.layout == GraphDefLayout::Version4;
    // Version 2 starts at 0 because its header fills a whole record, which the loop then drops by
    // its Id.
    const qsizetype start = versioned ? kGraphDefHeaderSize : 0;
    const int size = recordSize(out.layout);
    // A version 4 file of 600 bytes has 592 after the header: two whole records and 16 trailing
    // bytes.
    const qsizetype whole = (bytes.size() - start) / size;
    const qsizetype trailing = (bytes.size() - start) % size;
    out.records.reserve(static_cast<size_t>(whole));

    for (qsizetype i = 0; i < whole; ++i) {
        // Each record gets its own window, so a layout reader can never run
        // into its neighbour.
        cv::LeReader r(QByteArrayView(bytes).sliced(start + i * size, size));
        TGraphData d;
        if (!readRecord(r, out.layout, d, fallbackReference)) {
            // Decoding is all or nothing: records already read are dropped, so a caller never gets
            // part of a file as if it were complete.
            out.ok = false;
            out.error = QStringLiteral("record %1 cannot be read").arg(i + 1);
            out.records.clear();
            return out;
        }
        // Tested ahead of the id check, so that these records go without a note. Record numbers in
        // notes still count them.
        if (d.Id == -1)
            continue; // the header record of version 2, or a placeholder
        if (!IsValidGraphId(d.Id)) {
            out.notes.append(QStringLiteral("Record %1: graph id %2 is not a line key, the record is skipped")
                                 .arg(i + 1)
                                 .arg(d.Id));
            continue;
        }
        CheckGraphData(d, &out.notes, fallbackReference);
        out.records.push_back(d);
    }
    if (trailing)
        out.notes.append(QStringLiteral("%1 bytes after the last whole record are ignored").arg(trailing));
    return out;
}

QByteArray EncodeGraphDefFile(const std::vector<const TGraphData *> &records)
{
    // The pointers must not be null. An empty vector gives just the 8-byte header, which decodes
    // as a version 4 file without records.
    cv::LeWriter w;
    w.i32(-1);
    w.i16(kGraphDefVersion);
    w.zeros(2);
    for (const TGraphData *d : records)
        d->writeRecord(w);
    return w.take();
}

QByteArray EncodeGraphDefFile(const TGraphNode *head)
{
    // The pointers are borrowed from the nodes, so the list must stay unchanged during the call.
    // Nodes without data are passed over, and a null head gives a file with only the header.
    std::vector<const TGraphData *> records;
    for (const TGraphNode *n = head; n; n = n->Next)
        if (n->Data)
            records.push_back(n->Data.get());
    return EncodeGraphDefFile(records);
}

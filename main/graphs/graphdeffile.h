#pragma once
// The "Graphics.def" file format: decoding every layout that was ever
// written and encoding the current one. Pure functions on bytes, shared by
// Corvalin's definition list and by the viewer's reader; neither touches
// the disk here.
//
// Layouts:
//   version 4 (written): header int32 -1, int16 4, 2 spare bytes; 288-byte records
//   version 3: same, but the LocalBuffering byte is not taken
//   version 2: 88-byte records from the start of the file; the first one is
//              the header (Id -1)
//   headerless long: 87-byte records; headerless short: 75-byte records
//              (a size divisible by 75 is short, any other long)

#include "main/graphs/graphdata.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

enum class GraphDefLayout {
    Empty,           // a file of zero bytes
    HeaderlessShort, // 75-byte records
    HeaderlessLong,  // 87-byte records
    Version2,        // 88-byte records
    Version3,        // 288-byte records, LocalBuffering not taken
    Version4,        // 288-byte records, current
};

inline constexpr int16_t kGraphDefVersion = 4;
inline constexpr int kGraphDefHeaderSize = 8;
inline constexpr int kShortRecordSize = 75;
inline constexpr int kLongRecordSize = 87;
inline constexpr int kV2RecordSize = 88;
// Days from 1 January of year 1 (day 1) to 30 December 1899.
inline constexpr double kOldReferenceOffset = 693594.0;

// True for the layouts that the program asks about before it reads them
// (they are rewritten as version 4 at the next save).
bool IsOldGraphDefLayout(GraphDefLayout layout);
QString GraphDefLayoutName(GraphDefLayout layout);

struct GraphDefDecode {
    bool ok = false;
    QString error;        // why the file cannot be read (ok is false)
    GraphDefLayout layout = GraphDefLayout::Empty;
    std::vector<TGraphData> records; // in file order, range-checked
    QStringList notes;    // records skipped, fields clamped, trailing bytes
};

// Works out the layout from the header and the size; false with a reason
// for a file that is shorter than its header or has an unknown version.
bool DetectGraphDefLayout(const QByteArray &bytes, GraphDefLayout &layout, QString *error);

// Decodes the whole file. Records with Id -1 or an id outside 0..99999999
// are skipped; fields are range-checked (CheckGraphData); layouts that lack
// Reference take fallbackReference. Never reads past the data.
GraphDefDecode DecodeGraphDefFile(const QByteArray &bytes, TDateTime fallbackReference);

// The version 4 file of the given records, in order.
QByteArray EncodeGraphDefFile(const std::vector<const TGraphData *> &records);
QByteArray EncodeGraphDefFile(const TGraphNode *head);

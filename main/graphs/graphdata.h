#pragma once
// One graph definition (TGraphData) as it lies in memory and in
// "Graphics.def", the list node that links the definitions, and the two
// forms of a line key.
//
// The stored record is 288 bytes, little-endian, without padding except the
// five unused bytes before Reference. It is read and written field by field
// (readRecord/writeRecord); the static_asserts only document that the
// in-memory struct happens to have the same shape.

#include "platform/datetime.h"

#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace cv {
class LeReader;
class LeWriter;
} // namespace cv

// Wide short string of capacity 63: element 0 the length, 63 UTF-16 units.
struct TWString63 {
    static constexpr int Capacity = 63;
    char16_t el[64] = {};

    int Length() const { return el[0] > Capacity ? Capacity : el[0]; }
    QString ToWide() const;
    // Keeps the first 63 units; units past the length are zeroed.
    static TWString63 FromWide(QStringView s);
    bool operator==(const TWString63 &o) const;
    bool operator!=(const TWString63 &o) const { return !(*this == o); }

    void writeTo(cv::LeWriter &w) const;
    // A stored length above 63 is taken as 63.
    static TWString63 readFrom(cv::LeReader &r);
};
static_assert(sizeof(TWString63) == 128);

struct TGraphData {
    int32_t Id = 0;               // line key dd ss pp ll
    TWString63 Name;              // graph title
    TWString63 YText;             // value-axis caption
    int16_t CurrentDays = 7;      // days of the "last day(s)" view
    int16_t DefaultView = 0;      // 0 whole, 1 last CurrentDays days, 2 from Reference
    int16_t RegistrationDays = 1000;
    int16_t SamplesPerDay = 0;    // 1..1440 once set
    int16_t CalcFrom = 0;         // minute of the day 0..1439
    uint8_t AutoStop = 0;
    uint8_t DataBuffering = 0;    // 0 off, 1 on, 2 fetch due, 3 fetch then close
    uint8_t LocalBuffering = 0;
    uint8_t Registration = 1;
    uint8_t RelativeX = 0;
    uint8_t Unused[5] = {};
    TDateTime Reference = 0;

    static constexpr int RecordSize = 288;

    void writeRecord(cv::LeWriter &w) const;
    // Reads one stored record; false when fewer than 288 bytes remain.
    static bool readRecord(cv::LeReader &r, TGraphData &out);

    bool operator==(const TGraphData &o) const;
};
static_assert(offsetof(TGraphData, Name) == 4);
static_assert(offsetof(TGraphData, YText) == 132);
static_assert(offsetof(TGraphData, CurrentDays) == 260);
static_assert(offsetof(TGraphData, AutoStop) == 270);
static_assert(offsetof(TGraphData, RelativeX) == 274);
static_assert(offsetof(TGraphData, Reference) == 280);
static_assert(sizeof(TGraphData) == 288);

// Limits of the values that sampling, the read-out and the graph window use
// as divisors or indexes.
namespace graphlimits {
constexpr int kMaxSamplesPerDay = 1440;
constexpr int kMinutesPerDay = 1440;
constexpr int kMaxDefaultView = 2;
constexpr int kMaxDataBuffering = 3;
constexpr int kDefaultRegistrationDays = 1000;
constexpr int32_t kMaxId = 99999999;
} // namespace graphlimits

// Brings every field into the range its users rely on (samples per day
// 1..1440, CalcFrom 0..1439, DefaultView 0..2, DataBuffering 0..3,
// RegistrationDays 0 (keep every row) or above, flags 0 or 1, a finite
// Reference). Each change
// adds a note naming the graph and the field. Returns true when nothing had
// to change.
bool CheckGraphData(TGraphData &d, QStringList *notes, TDateTime fallbackReference);

// Sets the sampling grid as a controller reports it; out-of-range values are
// clamped with a note.
void SetGraphSampling(TGraphData &d, int samplesPerDay, int calcFrom, QStringList *notes);

// A line key is valid when it is 0..99999999 (four parts of 0..99).
inline bool IsValidGraphId(int32_t id) { return id >= 0 && id <= graphlimits::kMaxId; }

struct TGraphNode {
    std::unique_ptr<TGraphData> Data;
    uint8_t Active = 0;       // listed by the controller's data-buffer settings
    uint8_t Due = 0;          // a sample is due in this controller minute
    uint8_t RowsDeleted = 0;  // a writer dropped old rows
    uint8_t StatePending = 0; // the local-buffer state must still be asked
    uint8_t FaultsTold = 0;   // causes of failed stores the user was told of (storenotices.h)
    TGraphNode *Next = nullptr;
};

// department << 24 | sub-department << 16 | page << 8 | line
int32_t PackLineKey(int32_t id);
int32_t UnpackLineKey(int32_t packed);
// Eight digits with leading zeros; with separators dd.ss-pp.ll.
QString GraphIdText(int32_t id, bool separators);

#pragma once
// Writes "Graphics.def" files in every layout that was ever used, field by
// field, so the reader is tested against files it did not write itself.

#include "main/graphs/graphdata.h"
#include "platform/bytes.h"

#include <QByteArray>
#include <vector>

namespace graphdef_test {

// One record of the old layouts (names in the system code page).
struct OldRecord {
    int32_t id = 0;
    QByteArray name;  // up to 40 bytes
    QByteArray yText; // up to 20 bytes
    int16_t registrationDays = 1000;
    int16_t samplesPerDay = 24;
    int16_t calcFrom = 0;
    uint8_t autoStop = 0;
    uint8_t dataBuffering = 0;
    uint8_t registration = 1;
    int16_t defaultView = 0; // a flag byte in the headerless long layout
    int16_t currentDays = 7;
    uint8_t relativeX = 0;
    double referenceDayNumber = 0; // days with 1 January of year 1 as day 1
    int nameLengthByte = -1;       // when >= 0, written as the name's length byte
};

enum class OldLayout { Short, Long, V2 };

inline void oldString(cv::LeWriter &w, const QByteArray &s, int capacity, int lengthByte)
{
    w.u8(static_cast<uint8_t>(lengthByte >= 0 ? lengthByte : s.size()));
    QByteArray body = s.left(capacity);
    body.append(capacity - body.size(), '\x5a'); // bytes past the length carry no meaning
    w.bytes(body);
}

inline void oldRecord(cv::LeWriter &w, const OldRecord &r, OldLayout layout)
{
    w.i32(r.id);
    oldString(w, r.name, 40, r.nameLengthByte);
    oldString(w, r.yText, 20, -1);
    w.i16(r.registrationDays);
    w.i16(r.samplesPerDay);
    w.i16(r.calcFrom);
    w.u8(r.autoStop);
    w.u8(r.dataBuffering);
    w.u8(r.registration);
    if (layout == OldLayout::Short)
        return;
    if (layout == OldLayout::Long)
        w.u8(static_cast<uint8_t>(r.defaultView));
    else
        w.i16(r.defaultView);
    w.i16(r.currentDays);
    w.u8(r.relativeX);
    w.f64(r.referenceDayNumber);
}

// Headerless files: 75-byte (short) or 87-byte (long) records.
inline QByteArray headerless(const std::vector<OldRecord> &records, bool longLayout, const QByteArray &trailing = {})
{
    cv::LeWriter w;
    for (const OldRecord &r : records)
        oldRecord(w, r, longLayout ? OldLayout::Long : OldLayout::Short);
    w.bytes(trailing);
    return w.take();
}

// Version 2: 88-byte records from the start; the first is the header record.
inline QByteArray version2(const std::vector<OldRecord> &records, const QByteArray &trailing = {})
{
    cv::LeWriter w;
    w.i32(-1);
    w.i16(2);
    w.zeros(88 - 6);
    for (const OldRecord &r : records)
        oldRecord(w, r, OldLayout::V2);
    w.bytes(trailing);
    return w.take();
}

// Versions 3 and 4: 8-byte header, 288-byte records. Written field by field
// here, independent of TGraphData::writeRecord.
inline QByteArray versioned(int16_t version, const std::vector<TGraphData> &records, const QByteArray &trailing = {})
{
    cv::LeWriter w;
    w.i32(-1);
    w.i16(version);
    w.u16(0xBEEF); // spare bytes carry no meaning
    for (const TGraphData &d : records) {
        w.i32(d.Id);
        for (const TWString63 *s : {&d.Name, &d.YText}) {
            w.u16(s->el[0]);
            for (int i = 1; i <= 63; ++i)
                w.u16(i <= s->Length() ? s->el[i] : 0x3F);
        }
        w.i16(d.CurrentDays);
        w.i16(d.DefaultView);
        w.i16(d.RegistrationDays);
        w.i16(d.SamplesPerDay);
        w.i16(d.CalcFrom);
        w.u8(d.AutoStop);
        w.u8(d.DataBuffering);
        w.u8(d.LocalBuffering);
        w.u8(d.Registration);
        w.u8(d.RelativeX);
        w.bytes(QByteArray(5, '\x77'));
        w.f64(d.Reference);
    }
    w.bytes(trailing);
    return w.take();
}

} // namespace graphdef_test

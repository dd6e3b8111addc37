#pragma once
// TDateTime: a double counting days since 1899-12-30 (local time), the
// integer part the date and the fraction the time of day.

#include <QDateTime>
#include <cstdint>

using TDateTime = double;

namespace cv {

constexpr double kMsPerDay = 86400000.0;

bool isLeapYear(int year);
int daysInMonth(int year, int month);
// False (and out untouched) when the date does not exist; years 1..9999.
bool tryEncodeDate(int year, int month, int day, TDateTime &out);
// False when hour > 23, minute > 59, second > 59 or ms > 999.
bool tryEncodeTime(int hour, int minute, int second, int ms, TDateTime &out);
void decodeDate(TDateTime dt, int &year, int &month, int &day);
void decodeTime(TDateTime dt, int &hour, int &minute, int &second, int &ms);

// Whole days (date part) and milliseconds since midnight (time part).
int32_t datePart(TDateTime dt);
int32_t timePartMs(TDateTime dt);
TDateTime fromDateAndMs(int32_t days, int32_t ms);

QDateTime toQDateTime(TDateTime dt);
TDateTime fromQDateTime(const QDateTime &dt);
TDateTime fromQDate(QDate d);
QDate toQDate(TDateTime dt);
TDateTime now();

} // namespace cv

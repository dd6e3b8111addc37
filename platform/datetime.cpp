/*
 * Converts between a day count held in a double and calendar dates, clock times and Qt's date
 * types. datePart and timePartMs split the number, and the decoders and toQDateTime build on that
 * split; fromDateAndMs joins the halves again for fromQDateTime and now. The only shared data is
 * the constant epoch.
 */
#include "platform/datetime.h"

#include <cmath>

namespace cv {

namespace {
const QDate kEpoch(1899, 12, 30);
}

bool isLeapYear(int year) { return (year % 4 == 0) && (year % 100 != 0 || year % 400 == 0); }

int daysInMonth(int year, int month)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 0;
    return (month == 2 && isLeapYear(year)) ? 29 : days[month - 1];
}

bool tryEncodeDate(int year, int month, int day, TDateTime &out)
{
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month))
        return false;
    out = static_cast<double>(kEpoch.daysTo(QDate(year, month, day)));
    return true;
}

bool tryEncodeTime(int hour, int minute, int second, int ms, TDateTime &out)
{
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || ms < 0 || ms > 999)
        return false;
    // The 1000.0 moves the sum into floating point before the division: 18:00 gives 64800000 /
    // 86400000 = 0.75.
    out = (((hour * 60 + minute) * 60 + second) * 1000.0 + ms) / kMsPerDay;
    return true;
}

int32_t datePart(TDateTime dt) { return static_cast<int32_t>(std::trunc(dt)); }

int32_t timePartMs(TDateTime dt)
{
    // The sign belongs to the date alone, so -1.25 yields 0.25, which is 06:00 on the day before
    // the epoch.
    double frac = std::fabs(dt - std::trunc(dt));
    auto ms = static_cast<int32_t>(std::llround(frac * kMsPerDay));
    // Rounding can reach a full day, which decodeTime would show as hour 24, so the last
    // millisecond is the ceiling.
    return ms >= 86400000 ? 86399999 : ms;
}

TDateTime fromDateAndMs(int32_t days, int32_t ms)
{
    double t = ms / kMsPerDay;
    // Before the epoch the time is subtracted, matching timePartMs: day -1 at 06:00 becomes -1.25,
    // not -0.75.
    return days >= 0 ? days + t : days - t;
}

void decodeDate(TDateTime dt, int &year, int &month, int &day)
{
    QDate d = kEpoch.addDays(datePart(dt));
    year = d.year();
    month = d.month();
    day = d.day();
}

void decodeTime(TDateTime dt, int &hour, int &minute, int &second, int &ms)
{
    int32_t t = timePartMs(dt);
    ms = t % 1000;
    t /= 1000;
    second = t % 60;
    t /= 60;
    minute = t % 60;
    hour = t / 60;
}

QDate toQDate(TDateTime dt) { return kEpoch.addDays(datePart(dt)); }

TDateTime fromQDate(QDate d) { return static_cast<double>(kEpoch.daysTo(d)); }

QDateTime toQDateTime(TDateTime dt)
{
    return QDateTime(toQDate(dt), QTime::fromMSecsSinceStartOfDay(timePartMs(dt)));
}

TDateTime fromQDateTime(const QDateTime &dt)
{
    QDateTime local = dt.toLocalTime();
    return fromDateAndMs(static_cast<int32_t>(kEpoch.daysTo(local.date())), local.time().msecsSinceStartOfDay());
}

TDateTime now() { return fromQDateTime(QDateTime::currentDateTime()); }

} // namespace cv

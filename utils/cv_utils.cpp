/*
 * Checks typed text, edits and checks file names, and converts between dates and a 32-bit count of
 * minutes. The number checks bring their short string to ANSI before parsing. Both stamp
 * directions go through one pair of helpers, stampOf and splitStamp, which rest on the same month
 * table, so a change to one needs the matching change in the other. Only the path from a stamp to
 * a TDateTime tests whether the date exists.
 */
#include "utils/cv_utils.h"

#include "platform/ansi.h"
#include "platform/datetime.h"

#include <QLocale>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Day slots count from 0 and February has 29 in every year, so 1 March is slot 60 in leap and
// common years alike. December ends at slot 365, which leaves slot 366 spare.
constexpr int kMonthStart[12] = {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335};

// The class library's integer conversion: leading blanks, a sign, decimal
// digits or "$"/"0x" hex, nothing after.
bool parseInt(const QByteArray &text, int32_t &out)
{
    qsizetype i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool neg = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        neg = text[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // An empty text, a lone sign or a bare hex prefix has no digits and fails here.
    if (i >= text.size())
        return false;
    int64_t v = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        // Stopping above the unsigned 32-bit maximum keeps v from overflowing, however many digits
        // follow. $FFFFFFFF passes and becomes -1; 4294967295 passes here but fails the signed
        // range test below.
        v = v * base + d;
        if (v > int64_t(std::numeric_limits<uint32_t>::max()))
            return false;
    }
    if (base == 16) {
        // Hex texts name the bit pattern.
        out = static_cast<int32_t>(static_cast<uint32_t>(v));
        if (neg)
            out = -out;
        return true;
    }
    if (neg)
        v = -v;
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        return false;
    out = static_cast<int32_t>(v);
    return true;
}

void splitStamp(int32_t stamp, int &year, int &month, int &day, int &hour, int &minute)
{
    year = stamp / kMinutesPerStampYear;
    const int r = stamp % kMinutesPerStampYear;
    const int slot = r / 1440;
    const int m = r % 1440;
    hour = m / 60;
    minute = m % 60;
    // b counts from 1, so the last month starting below it is the right one: slot 59 gives b = 60,
    // hence 29 February, and slot 60 gives 1 March.
    const int b = slot + 1;
    month = 1;
    for (int i = 11; i >= 1; --i)
        if (b > kMonthStart[i]) {
            month = i + 1;
            break;
        }
    day = b - kMonthStart[month - 1];
    // Only slot 366 comes out as day 32 of December; it reads as the 31st, like slot 365.
    if (day >= 32)
        day = 31;
}

int32_t stampOf(int year, int month, int day, int hour, int minute)
{
    // From the year 4063 on a stamp no longer fits 32 bits: it stays at the
    // highest stamp (and the lowest below) instead of wrapping round.
    const int64_t stamp = int64_t(year) * kMinutesPerStampYear
                          + (int64_t(cvutils::monthStart(month)) + day - 1) * 1440 + int64_t(hour) * 60 + minute;
    return int32_t(std::clamp<int64_t>(stamp, std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max()));
}

} // namespace

int cvutils::monthStart(int month)
{
    if (month < 1)
        return 0;
    // A record's month can be any byte value, so both ends are held within the table.
    if (month > 12)
        return 335;
    return kMonthStart[month - 1];
}

TDateTime cvutils::GetDateTime(int32_t stamp)
{
    TDateTime dt = 0;
    if (::Get_DateTime(stamp, &dt) != 0)
        throw EConvertError("Invalid argument to date encode");
    return dt;
}

extern "C" {

void CV_Util_Versie(uint8_t *major, uint8_t *minor)
{
    if (major)
        *major = 2;
    if (minor)
        *minor = 1;
}

bool TstInt(int32_t min, int32_t max, WSmallString text, int32_t *value, CvErrorCallback onError, void *context)
{
    int32_t v = 0;
    if (!parseInt(cv::toAnsi(WSmallToWide(text)), v) || v > max || v < min) {
        if (onError)
            onError(context);
        return false;
    }
    // Reached only when both tests passed: on failure the caller's value stays as it was.
    if (value)
        *value = v;
    return true;
}

bool TstFloat(float min, float max, WSmallString text, float *value, CvErrorCallback onError, void *context)
{
    const QString ansi = cv::fromAnsi(cv::toAnsi(WSmallToWide(text))).trimmed();
    bool ok = false;
    // The default locale decides which decimal separator is accepted.
    const double d = QLocale().toDouble(ansi, &ok);
    if (!ok || !std::isfinite(d)) {
        if (onError)
            onError(context);
        return false;
    }
    // Compared as float because the limits are floats: 0.1 as a double lies just below 0.1f and
    // would fail a minimum of 0.1f.
    const float v = static_cast<float>(d);
    if (v > max || v < min)
        return false;
    if (value)
        *value = v;
    return true;
}

bool TstString(int minLen, int maxLen, WSmallString text, CvErrorCallback, void *)
{
    return minLen <= text.Length() && text.Length() <= maxLen;
}

WSmallString AddBackSlash(const WSmallString text)
{
    WSmallString r = text;
    const int len = r.Length();
    // At 255 characters there is no element left for the backslash, so the text comes back
    // unchanged.
    if (len >= WSmallString::Capacity)
        return r;
    r.el[len + 1] = u'\\';
    r.SetLength(len + 1);
    return r;
}

WSmallString StripBackSlash(const WSmallString text)
{
    WSmallString r = text;
    const int len = r.Length();
    if (len > 0 && r.el[len] == u'\\')
        r.SetLength(len - 1);
    return r;
}

bool TstFileName(WSmallString text)
{
    const int len = text.Length();
    const int p = text.Pos(u'.');
    if (p > 0) {
        // The dot's 1-based position gives both lengths: README.TXT has p = 7 and len = 10, so a
        // base of 6 and an extension of 3.
        if (p == 1 || p > 9 || len - p > 3)
            return false;
    } else if (len > 8) {
        return false;
    }
    static const char16_t kExtra[] = u"_-@{}~!#()&";
    for (int i = 1; i <= len; ++i) {
        char16_t c = text.el[i];
        // Only the first dot is let through as an allowed character; a second one fails the test
        // below.
        if (i == p)
            c = u'_';
        const bool ok = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
                        std::char_traits<char16_t>::find(kExtra, 11, c) != nullptr;
        if (!ok)
            return false;
    }
    return true;
}

int32_t Get_TimeStamp(TDateTime dt)
{
    int y, mo, d, h, mi, s, ms;
    cv::decodeDate(dt, y, mo, d);
    cv::decodeTime(dt, h, mi, s, ms);
    // Seconds and milliseconds are dropped, not rounded.
    return stampOf(y, mo, d, h, mi);
}

int Get_DateTime(int32_t stamp, TDateTime *result)
{
    int y, mo, d, h, mi;
    splitStamp(stamp, y, mo, d, h, mi);
    TDateTime date = 0, time = 0;
    if (!cv::tryEncodeDate(y, mo, d, date) || !cv::tryEncodeTime(h, mi, 0, 0, time)) {
        if (result)
            *result = 0;
        return -1;
    }
    // Below zero the time of day counts away from zero: date -1 with time 0.25 is -1.25, not
    // -0.75.
    if (result)
        *result = date >= 0 ? date + time : date - time;
    return 0;
}

int32_t ToTimeStamp(const TTijdRec *rec)
{
    if (!rec)
        return 0;
    return stampOf(rec->year, rec->month, rec->day, rec->hour, rec->minute);
}

void ToTimeRecord(int32_t stamp, TTijdRec *rec)
{
    if (!rec)
        return;
    int y, mo, d, h, mi;
    splitStamp(stamp, y, mo, d, h, mi);
    rec->year = static_cast<uint16_t>(y);
    rec->month = static_cast<uint8_t>(mo);
    rec->day = static_cast<uint8_t>(d);
    rec->hour = static_cast<uint8_t>(h);
    rec->minute = static_cast<uint8_t>(mi);
}

WSmallString WordToBin(uint16_t value)
{
    WSmallString r;
    int n = 0;
    for (int bit = 15; bit >= 0; --bit) {
        // Element 0 holds the length, so n is raised before each write. The dot after the eighth
        // digit makes 17 characters: 0x8001 gives 10000000.00000001.
        r.el[++n] = (value >> bit) & 1 ? u'1' : u'0';
        if (n == 8)
            r.el[++n] = u'.';
    }
    r.SetLength(n);
    return r;
}

} // extern "C"

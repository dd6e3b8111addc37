#pragma once
// CV_Utils: the shared utility library. It holds no state: version query,
// checks of numbers, texts and 8.3 names, trailing backslash helpers, minute
// time stamps and the binary text of a 16-bit word.
//
// Exports (C names, versioned by utils/cv_utils.map); the ordinals of the
// library's first platform are kept here for reference:
//    1 CV_Util_Versie    2 TstInt       3 TstFloat      4 TstString
//    5 AddBackSlash      6 StripBackSlash               7 TstFileName
//   10 Get_TimeStamp    11 Get_DateTime 12 ToTimeStamp  13 ToTimeRecord
//   14 WordToBin

#include "utils/shortstring.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <type_traits>

using TDateTime = double;

// Date-time record of the controller calendar.
struct TTijdRec {
    uint16_t year;
    uint8_t month;
    uint8_t day;
    uint8_t hour;
    uint8_t minute;
};
static_assert(sizeof(TTijdRec) == 6);

// Called by the checks on failure; the caller always supplies one.
typedef void (*CvErrorCallback)(void *context);

struct CvUtilsOrdinal {
    int ordinal;
    const char *name;
};
inline constexpr CvUtilsOrdinal kCvUtilsOrdinals[] = {
    {1, "CV_Util_Versie"}, {2, "TstInt"},         {3, "TstFloat"},      {4, "TstString"},
    {5, "AddBackSlash"},   {6, "StripBackSlash"}, {7, "TstFileName"},   {10, "Get_TimeStamp"},
    {11, "Get_DateTime"},  {12, "ToTimeStamp"},   {13, "ToTimeRecord"}, {14, "WordToBin"},
};

// Minutes per controller year: every year has 367 day slots.
inline constexpr int32_t kMinutesPerStampYear = 367 * 1440;

// Three exports return a WSmallString by value. A C caller can rely on that
// only while it is a plain record: 256 UTF-16 units, no hidden members, copied
// as bytes. With that held here, clang's warning about returning a C++ type
// from a C function says nothing new and is silenced for these declarations.
static_assert(std::is_standard_layout_v<WSmallString>, "WSmallString crosses the C boundary");
static_assert(std::is_trivially_copyable_v<WSmallString>, "WSmallString crosses the C boundary");
static_assert(sizeof(WSmallString) == 256 * sizeof(char16_t) && offsetof(WSmallString, el) == 0,
              "WSmallString crosses the C boundary");

#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wreturn-type-c-linkage"
#endif
extern "C" {
void CV_Util_Versie(uint8_t *major, uint8_t *minor);
bool TstInt(int32_t min, int32_t max, WSmallString text, int32_t *value, CvErrorCallback onError, void *context);
bool TstFloat(float min, float max, WSmallString text, float *value, CvErrorCallback onError, void *context);
bool TstString(int minLen, int maxLen, WSmallString text, CvErrorCallback onError, void *context);
WSmallString AddBackSlash(const WSmallString text);
WSmallString StripBackSlash(const WSmallString text);
bool TstFileName(WSmallString text);
int32_t Get_TimeStamp(TDateTime dt);
// 0 on success; -1 when the stamp names no real date (the date-time is then 0).
int Get_DateTime(int32_t stamp, TDateTime *result);
int32_t ToTimeStamp(const TTijdRec *rec);
void ToTimeRecord(int32_t stamp, TTijdRec *rec);
WSmallString WordToBin(uint16_t value);
}
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

namespace cvutils {

// The date conversion error of Get_DateTime.
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Get_DateTime that throws EConvertError for a stamp without a real date.
TDateTime GetDateTime(int32_t stamp);
// First day slot of a month in the 367-day year (0 below 1, 335 above 12).
int monthStart(int month);

} // namespace cvutils

/*
 * Checks the conversion between dates and 32-bit stamps that count minutes. Every year takes
 * 528480 minutes, 367 days of 1440, and each month starts at a fixed slot, leap year or not, so a
 * record turns into a stamp and back even if its day does not exist. Only the step to a real date,
 * in Get_DateTime and GetDateTime, refuses such a stamp.
 */
#include "platform/datetime.h"
#include "utils/cv_utils.h"

#include <gtest/gtest.h>

namespace {
TDateTime dt(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    TDateTime date = 0, time = 0;
    EXPECT_TRUE(cv::tryEncodeDate(y, mo, d, date));
    EXPECT_TRUE(cv::tryEncodeTime(h, mi, s, 0, time));
    return date + time;
}
} // namespace

TEST(TimeStamp, MonthStartsIn367DayYear)
{
    // Days before each month when February has 29: March starts at 31 + 29 = 60.
    const int starts[] = {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335};
    for (int m = 1; m <= 12; ++m) {
        TTijdRec r{2023, uint8_t(m), 1, 0, 0};
        EXPECT_EQ(ToTimeStamp(&r), 2023 * 528480 + starts[m - 1] * 1440) << m;
        TTijdRec back{};
        ToTimeRecord(ToTimeStamp(&r), &back);
        EXPECT_EQ(back.month, m);
        EXPECT_EQ(back.day, 1);
    }
    // 0 and 13 lie outside the year and give the start of January and of December.
    EXPECT_EQ(cvutils::monthStart(0), 0);
    EXPECT_EQ(cvutils::monthStart(13), 335);
}

TEST(TimeStamp, FebruaryAlwaysHas29Slots)
{
    // 1 March and 29 February are one slot apart even in a common year;
    // 28 February and 1 March of a common year two.
    TTijdRec feb29{2023, 2, 29, 0, 0}, mar1{2023, 3, 1, 0, 0};
    EXPECT_EQ(ToTimeStamp(&mar1) - ToTimeStamp(&feb29), 1440);
    // Counted from 0, 28 February is day 31 + 27 = 58 and 1 March is day 60; slot 59 stays empty
    // in a common year.
    EXPECT_EQ(Get_TimeStamp(dt(2023, 3, 1)) - Get_TimeStamp(dt(2023, 2, 28)), 2 * 1440);
    // Such a record fills without complaint, but names no real date.
    TTijdRec back{};
    ToTimeRecord(ToTimeStamp(&feb29), &back);
    EXPECT_EQ(back.day, 29);
    TDateTime out = 1;
    EXPECT_NE(Get_DateTime(ToTimeStamp(&feb29), &out), 0);
    EXPECT_THROW(cvutils::GetDateTime(ToTimeStamp(&feb29)), cvutils::EConvertError);
    EXPECT_THROW(cvutils::GetDateTime(5), cvutils::EConvertError); // year 0
    TTijdRec leap{2024, 2, 29, 6, 30};
    EXPECT_EQ(cvutils::GetDateTime(ToTimeStamp(&leap)), dt(2024, 2, 29, 6, 30));
}

TEST(TimeStamp, SecondsVanish)
{
    const int32_t s = Get_TimeStamp(dt(2026, 12, 31, 23, 59, 59));
    // 31 December lies 335 + 30 = 365 days into the year.
    EXPECT_EQ(s, 2026 * 528480 + 365 * 1440 + 23 * 60 + 59);
    EXPECT_EQ(cvutils::GetDateTime(s), dt(2026, 12, 31, 23, 59, 0));
}

TEST(TimeStamp, LastDecemberSlotClampsTo31)
{
    // December starts at 335, so day 366 would be 32 December; the record gets 31 instead and
    // keeps the minutes.
    const int32_t s = 2025 * 528480 + 366 * 1440 + 5;
    TTijdRec r{};
    ToTimeRecord(s, &r);
    EXPECT_EQ(r.month, 12);
    EXPECT_EQ(r.day, 31);
    EXPECT_EQ(r.minute, 5);
}

TEST(TimeStamp, RoundTripsEveryDayOfTwoYears)
{
    for (int y : {2023, 2024})
        for (int m = 1; m <= 12; ++m)
            for (int d = 1; d <= cv::daysInMonth(y, m); ++d) {
                const TDateTime v = dt(y, m, d, d % 24, (m * d) % 60);
                const int32_t s = Get_TimeStamp(v);
                ASSERT_EQ(cvutils::GetDateTime(s), v) << y << "-" << m << "-" << d;
                TTijdRec r{};
                ToTimeRecord(s, &r);
                ASSERT_EQ(ToTimeStamp(&r), s);
                ASSERT_EQ(r.year, y);
                ASSERT_EQ(r.month, m);
                ASSERT_EQ(r.day, d);
            }
}

// Years beyond what 32 bits hold give the highest stamp instead of a stamp
// that wrapped round into the past.
TEST(TimeStamp, YearsBeyondTheRangeStayAtTheHighestStamp)
{
    struct Case {
        uint16_t year;
        uint8_t month, day, hour, minute;
        // 64 bits, so that the expected value itself cannot overflow.
        int64_t expect;
    };
    // The end of 4062 gives 2147212799, just under the highest stamp of 2147483647; the end of
    // 4063 would give 2147741279.
    const Case cases[] = {
        {4062, 12, 31, 23, 59, 4062LL * 528480 + 365 * 1440 + 23 * 60 + 59},
        {4063, 12, 31, 23, 59, std::numeric_limits<int32_t>::max()},
        {65535, 255, 255, 255, 255, std::numeric_limits<int32_t>::max()},
    };
    for (const Case &c : cases) {
        const TTijdRec r{c.year, c.month, c.day, c.hour, c.minute};
        EXPECT_EQ(ToTimeStamp(&r), c.expect) << c.year;
    }
    EXPECT_EQ(Get_TimeStamp(dt(9999, 12, 31, 23, 59)), std::numeric_limits<int32_t>::max());
}

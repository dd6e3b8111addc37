/*
 * Checks the conversion between calendar values and TDateTime, a count of days since 30 December
 * 1899 whose fraction is the time of day, including refused dates and times and a QDateTime round
 * trip.
 */
#include "platform/datetime.h"

#include <gtest/gtest.h>

TEST(TDateTimeCodec, KnownValues)
{
    TDateTime d = -1;
    ASSERT_TRUE(cv::tryEncodeDate(1899, 12, 30, d));
    EXPECT_EQ(d, 0.0);
    ASSERT_TRUE(cv::tryEncodeDate(2000, 1, 1, d));
    EXPECT_EQ(d, 36526.0);
    EXPECT_FALSE(cv::tryEncodeDate(2023, 2, 29, d));
    EXPECT_FALSE(cv::tryEncodeDate(0, 1, 1, d));
    EXPECT_TRUE(cv::tryEncodeDate(2024, 2, 29, d));
    TDateTime t = 0;
    EXPECT_FALSE(cv::tryEncodeTime(24, 0, 0, 0, t));
    ASSERT_TRUE(cv::tryEncodeTime(12, 0, 0, 0, t));
    EXPECT_EQ(t, 0.5);
}

TEST(TDateTimeCodec, QDateTimeRoundTripKeepsMilliseconds)
{
    const QDateTime q(QDate(2026, 12, 31), QTime(23, 59, 59, 123));
    const TDateTime dt = cv::fromQDateTime(q);
    EXPECT_EQ(cv::datePart(dt), 46387);
    EXPECT_EQ(cv::toQDateTime(dt), q);
    int h, m, s, ms;
    cv::decodeTime(dt, h, m, s, ms);
    // Packs the parts as hhmmsszzz, so one comparison checks all four.
    EXPECT_EQ(h * 10000000 + m * 100000 + s * 1000 + ms, 235959123);
}

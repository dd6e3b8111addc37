/*
 * Checks the little-endian writer and reader against each other and against fixed bytes, then the
 * big-endian helpers on a plain buffer.
 */
#include "platform/bytes.h"

#include <gtest/gtest.h>

TEST(LeCodec, RoundTripAllWidths)
{
    cv::LeWriter w;
    w.u8(0xAB);
    w.i16(-2);
    w.u32(0x12345678);
    w.i64(-5);
    w.f32(1.5f);
    w.f64(-2.25);
    w.padTo(40);
    const QByteArray b = w.data();
    ASSERT_EQ(b.size(), 40);
    // The u32 follows one byte and an i16, so it starts at offset 3, lowest byte first.
    EXPECT_EQ(b.mid(3, 4), QByteArray::fromHex("78563412"));

    cv::LeReader r(b);
    EXPECT_EQ(r.u8(), 0xAB);
    EXPECT_EQ(r.i16(), -2);
    EXPECT_EQ(r.u32(), 0x12345678u);
    EXPECT_EQ(r.i64(), -5);
    EXPECT_EQ(r.f32(), 1.5f);
    EXPECT_EQ(r.f64(), -2.25);
    EXPECT_TRUE(r.ok());
    // The values take 1 + 2 + 4 + 8 + 4 + 8 = 27 bytes; the rest is padding.
    EXPECT_EQ(r.remaining(), 40 - 27);
}

TEST(LeCodec, ShortDataSetsStickyErrorAndNeverReadsPast)
{
    const QByteArray b = QByteArray::fromHex("010203");
    cv::LeReader r(b);
    EXPECT_EQ(r.u16(), 0x0201);
    EXPECT_EQ(r.u32(), 0u); // only one byte left
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.u8(), 0); // stays failed
    char buf[4] = {1, 1, 1, 1};
    cv::LeReader r2(b);
    EXPECT_FALSE(r2.read(buf, 4));
    // A failed read clears the caller's buffer.
    EXPECT_EQ(buf[0], 0);
    cv::LeReader r3(b);
    // Even a seek beyond the 3 bytes is an error.
    r3.seek(4);
    EXPECT_FALSE(r3.ok());
    cv::LeReader r4(b);
    EXPECT_TRUE(r4.bytes(-1).isEmpty());
    EXPECT_FALSE(r4.ok());
}

TEST(BeCodec, Fields)
{
    uint8_t buf[4];
    cv::putBe16(buf, 0x1234);
    EXPECT_EQ(buf[0], 0x12);
    EXPECT_EQ(cv::getBe16(buf), 0x1234);
    cv::putBe32(buf, 0xDEADBEEF);
    EXPECT_EQ(buf[0], 0xDE);
    EXPECT_EQ(cv::getBe32(buf), 0xDEADBEEFu);
    cv::putBeF32(buf, 20.5f);
    EXPECT_EQ(buf[0], 0x41); // IEEE 20.5 = 0x41A40000
    EXPECT_EQ(buf[1], 0xA4);
    EXPECT_EQ(cv::getBeF32(buf), 20.5f);
}

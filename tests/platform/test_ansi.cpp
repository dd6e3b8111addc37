/*
 * Checks the Windows-1252 conversion in both directions, for single characters and for strings.
 */
#include "platform/ansi.h"

#include <gtest/gtest.h>

TEST(Ansi, Windows1252Table)
{
    EXPECT_EQ(cv::ansiToUnicode(0x80).unicode(), 0x20AC);
    EXPECT_EQ(cv::ansiToUnicode(0xE9).unicode(), 0x00E9);
    // A byte without a character keeps its own number, so the loop over 256 bytes can round-trip.
    EXPECT_EQ(cv::ansiToUnicode(0x81).unicode(), 0x0081);
    EXPECT_EQ(cv::unicodeToAnsi(QChar(0x20AC)), 0x80);
    EXPECT_EQ(cv::unicodeToAnsi(QChar(0x0394)), '?'); // Greek delta has no byte
    for (int b = 0; b < 256; ++b)
        EXPECT_EQ(cv::unicodeToAnsi(cv::ansiToUnicode(static_cast<unsigned char>(b))), b) << b;
    EXPECT_EQ(cv::fromAnsi("caf\xE9"), QStringLiteral(u"café"));
    EXPECT_EQ(cv::toAnsi(u"\u20AC5"), QByteArray("\x80" "5"));
}

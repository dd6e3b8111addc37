/*
 * Checks that dates, times and floats are written in the form of the default locale and can be
 * parsed back. Each round installs a locale through InLocale, since the functions under test take
 * no locale argument and follow QLocale's process-wide default. Text made in one locale is then
 * compared with fixed strings and given to the matching parser, and text in a foreign or broken
 * form must be refused.
 */
#include "platform/localefmt.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace {

// Sets the default locale for one test and restores en_US after it.
struct InLocale {
    explicit InLocale(const char *name) { QLocale::setDefault(QLocale(QString::fromLatin1(name))); }
    // The default locale outlives the test, so without this the next test would run in the last
    // locale tried.
    ~InLocale() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
};

TDateTime at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    // A date is a whole number of days and a time a fraction of one, so their sum holds both.
    // Results are not checked: the callers must pass valid parts.
    TDateTime date = 0, time = 0;
    cv::tryEncodeDate(y, mo, d, date);
    cv::tryEncodeTime(h, mi, s, 0, time);
    return date + time;
}

} // namespace

TEST(LocaleFmt, DatesAndTimesInFourLocales)
{
    const struct {
        const char *locale;
        const char16_t *date, *longTime, *dateTime, *midnight;
    } cases[] = {
        {"en_US", u"3/4/2026", u"1:05:09 PM", u"3/4/2026 1:05:09 PM", u"12/31/1999"},
        {"nl_NL", u"04-03-2026", u"13:05:09", u"04-03-2026 13:05:09", u"31-12-1999"},
        // Dates with blanks of their own: the time begins after them.
        {"hu_HU", u"2026. 03. 04.", u"13:05:09", u"2026. 03. 04. 13:05:09", u"1999. 12. 31."},
        {"ko_KR", u"2026. 3. 4.", u"오후 1시 5분 9초", u"2026. 3. 4. 오후 1시 5분 9초", u"1999. 12. 31."},
    };
    for (const auto &c : cases) {
        InLocale l(c.locale);
        const TDateTime dt = at(2026, 3, 4, 13, 5, 9);
        EXPECT_EQ(cv::FormatShortDate(dt), QString::fromUtf16(c.date)) << c.locale;
        EXPECT_EQ(cv::FormatLongTime(dt), QString::fromUtf16(c.longTime)) << c.locale;
        EXPECT_EQ(cv::FormatDateTime(dt), QString::fromUtf16(c.dateTime)) << c.locale;
        // A value at exactly midnight is written as a date alone, with no time behind it.
        EXPECT_EQ(cv::FormatDateTime(at(1999, 12, 31)), QString::fromUtf16(c.midnight)) << c.locale;

        // What is written is read back, century included.
        TDateTime back = -1;
        ASSERT_TRUE(cv::TryParseDateTime(cv::FormatDateTime(dt), back)) << c.locale;
        // Allows for rounding in the last bits, because date and time are added up again. Values
        // of whole days are exact and use EXPECT_EQ.
        EXPECT_DOUBLE_EQ(back, dt);
        ASSERT_TRUE(cv::TryParseDateTime(QString::fromUtf16(c.midnight), back));
        EXPECT_EQ(back, at(1999, 12, 31));
        ASSERT_TRUE(cv::TryParseShortDate(QString::fromUtf16(c.date), back));
        EXPECT_EQ(back, at(2026, 3, 4));
        ASSERT_TRUE(cv::TryParseLongTime(QString::fromUtf16(c.longTime), back));
        // Compares milliseconds instead of doubles: dt carries 46085 days before its fraction, so
        // fewer bits are left for the time than in back, which has no date.
        EXPECT_EQ(cv::timePartMs(back), cv::timePartMs(dt));
        EXPECT_EQ(cv::datePart(back), 0);
        // The 30th of February is given in both orders, so that in en_US and nl_NL one of them has
        // the right form and fails only because the day does not exist.
        for (const QString &bad : {QStringLiteral("2/30/2026"), QStringLiteral("30-02-2026"), QStringLiteral("x"),
                                   QString()})
            EXPECT_FALSE(cv::TryParseShortDate(bad, back)) << c.locale << bad.toStdString();
    }
}

TEST(LocaleFmt, GeneralFloats)
{
    // The precision counts significant digits, and trailing zeros are dropped: 99.99999 at 4
    // digits rounds to 100. With 15 digits, 1e14 still fits in plain notation and 1e15 needs an
    // exponent; on the small side the change comes between 0.00001 and 1E-6. 0.1 + 0.2 hides its
    // binary error by rounding to 0.3.
    const struct {
        double v;
        int precision;
        const char16_t *en, *nl;
    } cases[] = {
        {0, 15, u"0", u"0"},
        {1234.5, 15, u"1234.5", u"1234,5"},
        {-0.25, 15, u"-0.25", u"-0,25"},
        {0.1 + 0.2, 15, u"0.3", u"0,3"},
        {1e14, 15, u"100000000000000", u"100000000000000"},
        {1e15, 15, u"1E15", u"1E15"},
        {0.00001, 15, u"0.00001", u"0,00001"},
        {0.000001, 15, u"1E-6", u"1E-6"},
        {-1.5e-7, 15, u"-1.5E-7", u"-1,5E-7"},
        {123456789012345678.0, 15, u"1.23456789012346E17", u"1,23456789012346E17"},
        {3.14159265, 7, u"3.141593", u"3,141593"},
        {99.99999, 4, u"100", u"100"},
        {20.5, 15, u"20.5", u"20,5"},
        // Rounded to 15 digits the largest double would leave the range.
        {-1.7976931348623157e308, 15, u"-1.7976931348623157E308", u"-1,7976931348623157E308"},
    };
    for (const char *loc : {"en_US", "nl_NL"}) {
        InLocale l(loc);
        const bool en = loc[0] == 'e';
        EXPECT_EQ(cv::DecimalSeparator(), en ? QLatin1Char('.') : QLatin1Char(','));
        for (const auto &c : cases) {
            const QString text = cv::FormatFloatG(c.v, c.precision);
            EXPECT_EQ(text, QString::fromUtf16(en ? c.en : c.nl)) << loc << " " << c.v;
            double back = 0;
            // Checks only that the text is accepted, exponents included; rounding may have changed
            // the value.
            EXPECT_TRUE(cv::TryParseFloat(text, back)) << text.toStdString();
        }
        // Here the second argument counts decimals, not significant digits, and thousands are not
        // grouped.
        EXPECT_EQ(cv::FormatFloatF(1234.5678, 3), en ? QStringLiteral("1234.568") : QStringLiteral("1234,568"));
        double d = 0;
        // Blanks around the number are accepted.
        EXPECT_TRUE(cv::TryParseFloat(en ? QStringLiteral(" 2.5 ") : QStringLiteral(" 2,5 "), d));
        EXPECT_EQ(d, 2.5);
        // The other locale's separator, grouping and junk are no numbers.
        for (const QString &bad : {en ? QStringLiteral("2,5") : QStringLiteral("2.5"), QStringLiteral("1,234.5"),
                                   QStringLiteral("1.234,5"), QStringLiteral("12abc"), QString(), QStringLiteral("inf")})
            EXPECT_FALSE(cv::TryParseFloat(bad, d)) << loc << " " << bad.toStdString();
    }
}

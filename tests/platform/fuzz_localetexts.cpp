// The locale's number, date and time readers on any text, in a choice of
// locales (the first byte), and the writers they pair with. Whatever a
// reader takes, written back in the same locale reads as the same value;
// and a value made from the input's bytes (a number, a date of years 1 to
// 9999, a time of day) reads back from its own text, as every setting file
// written in one locale is read in it again.
#include "platform/datetime.h"
#include "platform/localefmt.h"

#include <QLocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// The long time shows whole seconds: a time read back from it is the
// written time's second.
bool SameSecond(TDateTime back, TDateTime written)
{
    return cv::timePartMs(back) == cv::timePartMs(written) / 1000 * 1000;
}

void RoundTrip(double v, TDateTime date, TDateTime dateTime)
{
    double back = 0;
    if (std::isfinite(v)) {
        if (!cv::TryParseFloat(cv::FormatFloatG(v, 17), back) || back != v)
            std::abort();
        if (!cv::TryParseFloat(cv::FormatFloatG(v, 15), back) ||
            std::fabs(back - v) > std::fabs(v) * 1e-14)
            std::abort();
    }
    TDateTime d = 0;
    if (!cv::TryParseShortDate(cv::FormatShortDate(date), d) || d != std::trunc(date))
        std::abort();
    TDateTime t = 0;
    const TDateTime time = std::fabs(dateTime - std::trunc(dateTime));
    if (!cv::TryParseLongTime(cv::FormatLongTime(time), t) || !SameSecond(t, time))
        std::abort();
    TDateTime dt = 0;
    if (!cv::TryParseDateTime(cv::FormatDateTime(dateTime), dt) || cv::datePart(dt) != cv::datePart(dateTime) ||
        !SameSecond(dt, dateTime))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QLocale locales[] = {
        QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::English, QLocale::UnitedKingdom),
        QLocale(QLocale::Dutch, QLocale::Netherlands),    QLocale(QLocale::German, QLocale::Germany),
        QLocale(QLocale::French, QLocale::France),        QLocale(QLocale::Hungarian, QLocale::Hungary),
        QLocale(QLocale::Korean, QLocale::SouthKorea),    QLocale(QLocale::Arabic, QLocale::Egypt),
        QLocale(QLocale::Persian, QLocale::Iran),         QLocale(QLocale::Chinese, QLocale::China),
        QLocale(QLocale::Bulgarian, QLocale::Bulgaria),   QLocale(QLocale::Finnish, QLocale::Finland),
    };
    constexpr size_t kLocales = sizeof locales / sizeof locales[0];
    if (size < 1)
        return 0;
    QLocale::setDefault(locales[data[0] % kLocales]);
    ++data;
    --size;

    // A value of each kind from the first bytes.
    if (size >= 16) {
        double v;
        std::memcpy(&v, data, 8);
        uint32_t day, ms;
        std::memcpy(&day, data + 8, 4);
        std::memcpy(&ms, data + 12, 4);
        // 1 January 1 to 31 December 9999.
        const double date = -693593.0 + double(day % 3652059u);
        RoundTrip(v, date, cv::fromDateAndMs(int32_t(date), int32_t(ms % 86400000u)));
    }

    // The text as each reader takes it.
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    double v = 0;
    if (cv::TryParseFloat(text, v)) {
        double back = 0;
        if (!cv::TryParseFloat(cv::FormatFloatG(v, 17), back) || back != v)
            std::abort();
    }
    TDateTime d = 0;
    if (cv::TryParseShortDate(text, d)) {
        TDateTime back = 0;
        if (!cv::TryParseShortDate(cv::FormatShortDate(d), back) || back != d)
            std::abort();
    }
    TDateTime t = 0;
    if (cv::TryParseLongTime(text, t)) {
        TDateTime back = 0;
        if (!cv::TryParseLongTime(cv::FormatLongTime(t), back) || !SameSecond(back, t))
            std::abort();
    }
    TDateTime dt = 0;
    if (cv::TryParseDateTime(text, dt)) {
        TDateTime back = 0;
        if (!cv::TryParseDateTime(cv::FormatDateTime(dt), back) || cv::datePart(back) != cv::datePart(dt) ||
            !SameSecond(back, dt))
            std::abort();
    }
    return 0;
}

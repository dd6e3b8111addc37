/*
 * Turns dates, times and numbers into text of the default locale and reads such text back. The
 * formatters and the strict readers share the patterns built by ShortDateFormat() and
 * LongTimeFormat(), so a text is read with the pattern that wrote it. Nothing is cached: the
 * patterns come from QLocale() on each call, so a changed default locale takes effect at the next
 * one. The combined date-time functions are built from the separate date and time ones.
 */
#include "platform/localefmt.h"

#include <QDate>
#include <QLocale>
#include <QTime>

#include <cmath>
#include <cstdlib>
#include <cstdio>

namespace {

// Removes the unquoted letters ch (with the blanks before them) from a format.
QString dropField(const QString &fmt, QChar ch)
{
    // Letters inside quotes are literal text and stay. Dropping "t" from "h:mm:ss AP t" also takes
    // the blank before it and gives "h:mm:ss AP"; a longer run such as "tttt" goes letter by
    // letter.
    QString out;
    bool quoted = false;
    for (QChar c : fmt) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (!quoted && c == ch) {
            while (out.endsWith(QLatin1Char(' ')))
                out.chop(1);
            continue;
        }
        out += c;
    }
    return out.trimmed();
}

QTime toTime(TDateTime dt)
{
    int h, m, s, ms;
    cv::decodeTime(dt, h, m, s, ms);
    return QTime(h, m, s, ms);
}

} // namespace

QString cv::ShortDateFormat()
{
    const QString f = QLocale().dateFormat(QLocale::ShortFormat);
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < f.size();) {
        const QChar c = f[i];
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        // A run of "y" of whatever length becomes one "yyyy", so "dd-MM-yy" turns into
        // "dd-MM-yyyy". A "y" inside quotes is literal text and is copied.
        if (!quoted && c == QLatin1Char('y')) {
            while (i < f.size() && f[i] == QLatin1Char('y'))
                ++i;
            out += QStringLiteral("yyyy");
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

QString cv::LongTimeFormat() { return dropField(QLocale().timeFormat(QLocale::LongFormat), QLatin1Char('t')); }
QString cv::ShortTimeFormat() { return dropField(QLocale().timeFormat(QLocale::ShortFormat), QLatin1Char('t')); }

QString cv::FormatShortDate(TDateTime dt) { return QLocale().toString(toQDate(dt), ShortDateFormat()); }
QString cv::FormatLongTime(TDateTime dt) { return QLocale().toString(toTime(dt), LongTimeFormat()); }
QString cv::FormatShortTime(TDateTime dt) { return QLocale().toString(toTime(dt), ShortTimeFormat()); }

QString cv::FormatDateTime(TDateTime dt)
{
    // TryParseDateTime() accepts a date alone, so a midnight value written without its time can
    // still be read.
    if (timePartMs(dt) == 0)
        return FormatShortDate(dt);
    return FormatShortDate(dt) + QLatin1Char(' ') + FormatLongTime(dt);
}

QChar cv::DecimalSeparator()
{
    const QString s = QLocale().decimalPoint();
    return s.isEmpty() ? QLatin1Char('.') : s.at(0);
}

QString cv::FormatFloatG(double v, int precision)
{
    if (std::isnan(v))
        return QStringLiteral("NAN");
    if (std::isinf(v))
        return v < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    if (precision < 1)
        precision = 1;
    if (precision > 17)
        precision = 17;
    // This also catches negative zero, which would otherwise come out with a minus sign.
    if (v == 0)
        return QStringLiteral("0");
    // Digits and exponent after rounding to precision significant digits.
    char buf[64];
    // "%e" puts one digit before the point, hence precision - 1 decimals: 1234.5 with precision 5
    // gives "1.2345e+03", from which the digits "12345" and the exponent 3 are taken below.
    std::snprintf(buf, sizeof buf, "%.*e", precision - 1, v);
    // Near the largest double, rounding up can leave the range: such a text
    // would read back as no number at all, so it gets the digits it needs.
    while (precision < 17 && !std::isfinite(std::strtod(buf, nullptr)))
        std::snprintf(buf, sizeof buf, "%.*e", ++precision - 1, v);
    const QString s = QString::fromLatin1(buf);
    const qsizetype e = s.indexOf(QLatin1Char('e'));
    const int exp = s.mid(e + 1).toInt();
    const bool neg = s.startsWith(QLatin1Char('-'));
    QString digits = s.left(e).remove(QLatin1Char('-')).remove(QLatin1Char('.'));
    while (digits.size() > 1 && digits.endsWith(QLatin1Char('0')))
        digits.chop(1);
    const QChar sep = DecimalSeparator();
    QString out;
    // exp + 1 is the count of integer digits after rounding. With precision 3, 999.9 has become
    // "1.00e+03", so 4 digits exceed 3 and the result is "1E3".
    if (exp + 1 <= precision && std::fabs(v) >= 0.00001) {
        if (exp >= 0) {
            // Trailing zeros were chopped above and those before the decimal point must come back:
            // 1200 has digits "12" and exponent 3, so two zeros are added.
            if (digits.size() <= exp + 1)
                out = digits + QString(exp + 1 - digits.size(), QLatin1Char('0'));
            else
                out = digits.left(exp + 1) + sep + digits.mid(exp + 1);
        } else {
            // 0.00123 has exponent -3 and digits "123": two zeros follow the separator, then the
            // digits.
            out = QLatin1Char('0') + QString(sep) + QString(-exp - 1, QLatin1Char('0')) + digits;
        }
    } else {
        out = digits.left(1);
        if (digits.size() > 1)
            out += sep + digits.mid(1);
        out += QLatin1Char('E') + QString::number(exp);
    }
    return neg ? QLatin1Char('-') + out : out;
}

QString cv::FormatFloatF(double v, int decimals)
{
    QLocale l;
    // Grouping must stay off, because TryParseFloat() rejects group separators.
    l.setNumberOptions(QLocale::OmitGroupSeparator);
    return l.toString(v, 'f', decimals < 0 ? 0 : decimals);
}

bool cv::TryParseFloat(const QString &text, double &out)
{
    QLocale l;
    l.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double d = l.toDouble(text.trimmed(), &ok);
    // out keeps its old value on failure. The finite check means that "NAN" and "INF" from
    // FormatFloatG() do not read back.
    if (ok && std::isfinite(d))
        out = d;
    return ok && std::isfinite(d);
}

bool cv::TryParseShortDate(const QString &text, TDateTime &out)
{
    const QDate d = QLocale().toDate(text.trimmed(), ShortDateFormat());
    if (!d.isValid() || d.year() < 1 || d.year() > 9999)
        return false;
    out = fromQDate(d);
    return true;
}

bool cv::TryParseLongTime(const QString &text, TDateTime &out)
{
    const QTime t = QLocale().toTime(text.trimmed(), LongTimeFormat());
    if (!t.isValid())
        return false;
    return tryEncodeTime(t.hour(), t.minute(), t.second(), t.msec(), out);
}

bool cv::TryParseDateTime(const QString &text, TDateTime &out)
{
    const QString t = text.trimmed();
    TDateTime date = 0;
    if (TryParseShortDate(t, date)) {
        out = date;
        return true;
    }
    // The date and the time are parted by the blank after those of the date
    // format itself ("yyyy. MM. dd." has two); the time may hold more.
    const qsizetype dateBlanks = ShortDateFormat().count(QLatin1Char(' '));
    qsizetype blank = -1;
    // For a date pattern with two blanks the loop runs three times and stops at the third blank,
    // so "2024. 03. 05. 14:30:00" is split before "14:30:00". Blanks further on, such as the one
    // before AM or PM, stay in the time part.
    for (qsizetype n = 0; n <= dateBlanks; ++n) {
        blank = t.indexOf(QLatin1Char(' '), blank + 1);
        if (blank < 0)
            break;
    }
    TDateTime time = 0;
    if (blank < 0 || !TryParseShortDate(t.left(blank), date) || !TryParseLongTime(t.mid(blank + 1), time))
        return false;
    out = fromDateAndMs(datePart(date), timePartMs(time));
    return true;
}

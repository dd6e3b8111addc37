#pragma once
// Date, time and number texts in the user's locale (QLocale(), the default
// locale), the way the programs show them and read them back.
// - Short date: the locale's short date with a four-digit year, so a date
//   written and read back keeps its century (en_US "M/d/yyyy", nl_NL "dd-MM-yyyy").
// - Long time: the locale's long time without the time zone ("h:mm:ss AP", "HH:mm:ss").
// - Date-time: short date, a blank and the long time; the time is left out
//   when the value is exactly midnight.
// - General float: up to precision significant digits, no trailing zeros,
//   fixed notation while the integer digits fit and the magnitude is at least
//   0.00001, else "1.5E-7" style; the locale's decimal separator, no grouping.

#include "platform/datetime.h"

#include <QChar>
#include <QString>

namespace cv {

QString ShortDateFormat();
QString LongTimeFormat();
QString ShortTimeFormat();

QString FormatShortDate(TDateTime dt);
QString FormatLongTime(TDateTime dt);
QString FormatShortTime(TDateTime dt);
QString FormatDateTime(TDateTime dt);
QString FormatFloatG(double v, int precision = 15);
// Fixed decimals ("%.3f" style) with the locale's decimal separator.
QString FormatFloatF(double v, int decimals);
QChar DecimalSeparator();

// Strict readers: the whole text (blanks around it aside) must match.
bool TryParseFloat(const QString &text, double &out);
bool TryParseShortDate(const QString &text, TDateTime &out);
bool TryParseLongTime(const QString &text, TDateTime &out);
// A date, optionally followed by a blank and a long time.
bool TryParseDateTime(const QString &text, TDateTime &out);

} // namespace cv

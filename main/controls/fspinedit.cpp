/*
 * Converts between the integer the control holds and the fixed-point text it shows, working on
 * strings so that no floating-point rounding enters. SetValue limits a number and writes it as
 * text; GetValue parses the text back and records in valid_ whether that worked. GetData runs
 * both, so the field ends up showing a limited, normalized value.
 */
#include "main/controls/fspinedit.h"

#include "main/controls/spinmath.h"

#include <QLocale>
#include <algorithm>

TFSpinEdit::TFSpinEdit(QWidget *parent) : TCSpinEdit(parent)
{
    setText(QStringLiteral("0"));
    SetIncrement(1);
    SetEditorEnabled(true);
}

QString TFSpinEdit::decimalPoint() const
{
    return locale().decimalPoint();
}

QString TFSpinEdit::SetPrecision(const QString &intText, int precision, const QString &decimalPoint)
{
    if (precision <= 0)
        return intText;
    const bool negative = intText.startsWith(u'-');
    QString digits = negative ? intText.mid(1) : intText;
    // With precision 2, "5" becomes "005" and then "0.05"; the sign is already off, so the zeros
    // land behind it.
    if (digits.size() < precision + 1)
        digits.prepend(QString(precision + 1 - digits.size(), u'0'));
    digits.insert(digits.size() - precision, decimalPoint);
    return negative ? QStringLiteral("-") + digits : digits;
}

QString TFSpinEdit::RemovePrecision(const QString &text, int precision, const QString &decimalPoint)
{
    QString t = text;
    int d = 0;
    const qsizetype at = decimalPoint.isEmpty() ? -1 : t.indexOf(decimalPoint);
    if (at >= 0) {
        t.remove(at, decimalPoint.size());
        d = static_cast<int>(t.size() - at);
    }
    // Stops at a non-digit so that a bad character stays in the text and the parse fails: "1.2x5"
    // with precision 1 gives "12x".
    while (d > precision) {
        if (t.isEmpty() || t.back() < u'0' || t.back() > u'9')
            break;
        t.chop(1);
        --d;
    }
    if (d < precision)
        t.append(QString(precision - d, u'0'));
    return t;
}

int TFSpinEdit::GetValue()
{
    const QString shown = text().trimmed();
    int32_t v = 0;
    // Checked before the padding, which would turn an empty text into "00" at precision 2 and make
    // it read as 0.
    const bool hasDigit = std::any_of(shown.begin(), shown.end(),
                                      [](QChar c) { return c >= u'0' && c <= u'9'; });
    if (hasDigit && cv::controls::parseIntSaturated(RemovePrecision(shown, precision_, decimalPoint()), v)) {
        valid_ = true;
        return v;
    }
    valid_ = false;
    return lastValue_;
}

void TFSpinEdit::SetValue(int v)
{
    lastValue_ = CheckValue(v);
    const QString t = SetPrecision(QString::number(lastValue_), precision_, decimalPoint());
    if (t != text())
        setText(t);
}

int TFSpinEdit::GetData()
{
    SetValue(GetValue());
    // SetValue leaves valid_ alone, so this is still the result of GetValue.
    if (valid_)
        return lastValue_;
    Beep();
    return cv::controls::addSaturated(MinValue(), -1);
}

bool TFSpinEdit::IsValidChar(QChar c) const
{
    if (EditorEnabled()) {
        const QString dp = decimalPoint();
        if (dp.size() == 1 && c == dp[0])
            return true;
    }
    return TCSpinEdit::IsValidChar(c);
}

#pragma once
// TFSpinEdit: a spin edit that holds a 32-bit integer and shows it as a
// fixed-point number with Precision decimals: 12345 with precision 2 reads
// "123.45" (with the locale's decimal separator). The buttons and the Up/Down
// keys step by Increment units of the last decimal.
//
// Reading the text back (GetValue, GetData) pads or cuts the decimals to
// Precision (surplus decimals are cut, not rounded). A number beyond the
// 32-bit range reads as the nearest 32-bit value and is then limited as usual.
// A text with no digit, or with other characters, is not a number.

#include "main/controls/cspinedit.h"

#include <cstdint>

class TFSpinEdit : public TCSpinEdit {
    Q_OBJECT

public:
    explicit TFSpinEdit(QWidget *parent = nullptr);

    // Number of decimals shown. Takes effect at the next SetValue.
    quint8 Precision() const { return precision_; }
    void SetPrecision(quint8 p) { precision_ = p; }

    // The integer the text reads as; the last value set when it is no number.
    int Value() { return GetValue(); }
    int Data() { return GetData(); }

    int GetValue() override;
    // Limits v (CheckValue), keeps it as the last value and shows it; the text
    // is written only when it differs, so OnChange fires only on a real change.
    void SetValue(int v) override;
    // Reads the text, shows the result again through SetValue and returns the
    // value as shown (so within the limits). When the text is no number: a
    // beep, the last value is shown again, and MinValue - 1 is returned (the
    // callers' mark for an invalid entry; at the lowest 32-bit MinValue it
    // stays at that bound, so check IsValidValue there).
    int GetData();
    // Whether the last reading of the text (GetValue, GetData) was a number.
    bool IsValidValue() const { return valid_; }

    bool IsValidChar(QChar c) const override;

    // The shown text of an integer text: the decimal separator inserted before
    // the last `precision` digits, with leading zeros so at least one digit
    // stands before it; a leading "-" stays in front. Precision 0: unchanged.
    static QString SetPrecision(const QString &intText, int precision, const QString &decimalPoint);
    // The integer text of a shown text: the first separator removed and the
    // digits behind it padded with "0" or cut to `precision`.
    static QString RemovePrecision(const QString &text, int precision, const QString &decimalPoint);

private:
    QString decimalPoint() const;

    quint8 precision_ = 0;
    int lastValue_ = 0;
    bool valid_ = true;
};

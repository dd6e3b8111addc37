/*
 * Compares fonts and cell attributes field by field, and turns the stored value text of a number
 * into something to show. A value text ends in a decimals digit, an alignment digit and a flags
 * character. FormatValueText uses the two digits to place the separator and the '#', and
 * ValueTextNumber keeps what stands before the '#'.
 */
#include "main/userpages/cellstatus.h"

#include <cstring>

bool TFontRec::operator==(const TFontRec &o) const
{
    return Color == o.Color && Name == o.Name && Size == o.Size && Style == o.Style && Pitch == o.Pitch;
}

bool TCellStatus::operator==(const TCellStatus &o) const
{
    return Font == o.Font && Alignment == o.Alignment && Kind == o.Kind && Source == o.Source &&
           ReservedSet1 == o.ReservedSet1 && ReservedSet2 == o.ReservedSet2 && Department == o.Department &&
           SubDepartment == o.SubDepartment && Page == o.Page && Line == o.Line && Formula == o.Formula &&
           MarkerIndex == o.MarkerIndex;
}

void CopyCellStatus(TCellStatus &dest, const TCellStatus &src)
{
    dest = src;
}

QString FormatValueText(const QString &text, QChar sep)
{
    // Three characters or fewer hold no mantissa, so the number part is empty.
    if (text.size() <= 3)
        return QStringLiteral("#");
    const int n = text.size();
    const int d1 = static_cast<uint8_t>(text.at(n - 3).unicode() - u'0');
    const int d2 = static_cast<uint8_t>(text.at(n - 2).unicode() - u'0');
    QString m = text.left(n - 3);
    if (d1 == 0) {
        m += QLatin1Char('#');
        if (d2 > 0)
            m += sep;
    } else {
        int len = m.size();
        int p = 0; // 0-based insert position
        // A sign is not counted as a digit, and zeros go in behind it: "-5" with two decimals
        // becomes "-005", then "-0.05#".
        if (m.isEmpty() || m.at(0) < u'0' || m.at(0) > u'9') {
            len -= 1;
            p = 1;
        }
        // At least one digit before the separator. A bogus decimals digit
        // (a stray character) could ask for up to 255 zeros: harmless.
        while (len <= d1) {
            m.insert(p, QLatin1Char('0'));
            ++len;
        }
        m.insert(m.size() - d1, sep);
        m += QLatin1Char('#');
    }
    // "15" with one decimal and alignment 3 gives "1.5#00".
    if (d1 < d2)
        m += QString(d2 - d1, QLatin1Char('0'));
    return m;
}

QString ValueTextNumber(const QString &text, QChar sep)
{
    const QString s = FormatValueText(text, sep);
    return s.left(s.indexOf(QLatin1Char('#')));
}

QString NoHeaderMarker()
{
    return QString(QChar(u'x')) + QChar(char16_t(0x14));
}

#pragma once
// Attributes of one user page cell, the font record they carry, and the
// value text that value and formula cells store. Plain values: the page
// model owns one TCellStatus per cell that has content.

#include "utils/shortstring.h"

#include <QString>
#include <array>
#include <cstdint>

// Font of a cell or of the header line as it is kept in page files.
struct TFontRec {
    int32_t Color = 0;    // colour value (0x00BBGGRR, system colours negative)
    SmallString Name;     // ANSI, at most 255 characters
    int32_t Size = 0;     // points
    uint8_t Style = 0;    // bits: 0 bold, 1 italic, 2 underline, 3 strike-out
    uint8_t Pitch = 0;    // 0 default, 1 variable, 2 fixed

    bool operator==(const TFontRec &o) const;
};

enum FontStyleBit : uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

struct TFormulaRef {
    int32_t Column = 0;
    int32_t Row = 0;
    bool operator==(const TFormulaRef &o) const = default;
};

// A formula: one operator over up to 32 cell references.
struct TFormulaRec {
    static constexpr int MaxRefs = 32;
    int32_t Operator = 0; // character code of '+', '-', '*' or '/'
    int32_t Count = 0;    // references in use, 0 .. 32
    std::array<TFormulaRef, MaxRefs> Refs{};
    bool operator==(const TFormulaRec &o) const = default;
};

// Alignment set members.
enum AlignBit : uint8_t { alLeftBit = 1, alRightBit = 2, alCentreBit = 4 };

enum CellKind : uint8_t { ckNothing = 0, ckWaiting = 1, ckText = 2, ckValue = 3, ckFormula = 4 };
enum CellSource : uint8_t { csTyped = 0, csController = 1, csFormula = 2 };

class TCellStatus {
public:
    TFontRec Font;
    uint8_t Alignment = 0;
    uint8_t Kind = 0;
    uint8_t Source = 0;
    uint8_t ReservedSet1 = 0;
    uint8_t ReservedSet2 = 0;
    uint8_t Department = 0;
    uint8_t SubDepartment = 0;
    uint8_t Page = 0;
    uint8_t Line = 0;
    TFormulaRec Formula;
    int32_t MarkerIndex = 0;

    int32_t LineKey() const
    {
        return Department * 1000000 + SubDepartment * 10000 + Page * 100 + Line;
    }
    bool operator==(const TCellStatus &o) const;
};

// Copies every attribute (not the cell text) of src into dest.
void CopyCellStatus(TCellStatus &dest, const TCellStatus &src);

// Rewrites a value text ("mantissa, value decimals, alignment decimals,
// flags") into "number#zeros": the part before '#' is the number to show,
// the part after it the invisible alignment zeros. Never fails.
QString FormatValueText(const QString &text, QChar decimalSeparator);
// The part before the first '#' of FormatValueText.
QString ValueTextNumber(const QString &text, QChar decimalSeparator);

// The text that marks a page without header line.
QString NoHeaderMarker();

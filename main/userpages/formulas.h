#pragma once
// Cell formulas: one operator over cell references ("C1R2+C2R3"), parsed by
// a small state machine of our own into a TFormulaRec and evaluated over
// the page's cells without recursion (a formula reads the shown result of
// another formula cell, never evaluates it again).

#include "main/userpages/pagemodel.h"

#include <QString>
#include <functional>

struct FormulaCheck {
    bool valid = false;
    char16_t op = u'+';
};
// The first of + - / * is the operator ('+' when none); valid when every
// character is 'R', 'C', a digit or that operator.
FormulaCheck CheckFormulaText(const QString &text);

enum class FormulaParseError { None, Syntax, NumberTooLarge, TooManyRefs };
FormulaParseError ParseFormulaText(const QString &text, char16_t op, TFormulaRec &out);
// Check and parse in one; the message for a refused text, empty when taken.
QString ParseFormulaMessage(FormulaParseError e);

QString FormulaToText(const TFormulaRec &f);

enum FormulaError {
    feNone = 0,
    feColumn = 1,  // column beyond the grid
    feRow = 2,     // row beyond the grid
    feSelf = 3,    // the formula's own cell
    feEmpty = 4,   // no attributes in the cell
    feText = 5,    // text that is no number
    feWaiting = 6, // a referenced value is still awaited: no message
    feRange = 7,   // the result does not fit a value text: no message
};

struct FormulaEval {
    bool ok = false;
    FormulaError error = feNone;
    int errorColumn = 0, errorRow = 0; // the formula's own cell
    QString valueText;
};

struct FormulaEnv {
    QChar decimalSeparator = u'.';
    bool varTextLeft = false;
    // Locale conversion of a cell text to a number; false when it is none.
    std::function<bool(const QString &, double &)> toNumber;
};
// The program's locale (cv::DecimalSeparator, cv::TryParseFloat).
FormulaEnv SystemFormulaEnv(bool varTextLeft);

FormulaEval EvaluateFormula(const UserPageModel &page, int cellCol, int cellRow, const TFormulaRec &f,
                            const FormulaEnv &env);
// Number and decimals of a value or formula cell; false when its text is none.
bool CellNumber(const UserPageModel &page, int col, int row, const FormulaEnv &env, double &value, int &decimals);

// The value text of a formula result with at most d decimals: the digits
// without point, one digit of decimals, the alignment digit ("2" when text
// is aligned left, else "0") and the end mark. False when the result does
// not fit (not finite, or too large once scaled).
bool EncodeFormulaResult(double v, int d, bool varTextLeft, QString &out);

// True for errors that are shown to the user.
bool FormulaErrorShown(FormulaError e);
QString FormulaErrorCaption(int cellCol, int cellRow);
QString FormulaErrorText(FormulaError e);

void SetFormulaCell(UserPageModel &page, const QString &text, int col, int row, const TFontRec &font,
                    const TFormulaRec &f);

// One tick of the recalculation: every formula cell, column by column.
// report is called for a shown error of a cell that showed a result.
// Returns true when any cell changed.
bool RecalcFormulas(UserPageModel &page, const FormulaEnv &env,
                    const std::function<void(FormulaError, int col, int row)> &report);

enum AdjustMode { amRowsInserted = 1, amColsInserted = 2, amRowsRemoved = 3, amColsRemoved = 4 };
// Moves the references of every formula cell after rows or columns were
// inserted or removed (call after the grid changed).
void AdjustFormulas(UserPageModel &page, AdjustMode mode, int index, int count, const FormulaEnv &env);

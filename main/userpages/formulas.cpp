/*
 * Checks, parses, evaluates and moves the formulas of a user page. CheckFormulaText finds the
 * operator that ParseFormulaText needs to fill a TFormulaRec. EvaluateFormula reads the referenced
 * cells through a FormulaEnv and has EncodeFormulaResult pack the result into a value text, the
 * form CellNumber reads, so formulas can build on each other. RecalcFormulas and AdjustFormulas
 * write results back; a formula that fails becomes a waiting cell showing "." but keeps its
 * record, so a later tick can try again.
 */
#include "main/userpages/formulas.h"

#include "platform/localefmt.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

bool isOp(QChar c)
{
    return c == u'+' || c == u'-' || c == u'/' || c == u'*';
}

// Count is a plain field that may hold a number outside 0 .. 32, so loops that read Refs take
// their bound from here to stay inside the array.
int clampedCount(const TFormulaRec &f)
{
    return std::clamp<int32_t>(f.Count, 0, TFormulaRec::MaxRefs);
}

bool toInt32(const QString &digits, int32_t &out)
{
    int64_t v = 0;
    for (QChar c : digits) {
        v = v * 10 + (c.unicode() - u'0');
        // Tested after each digit, so v stays far below the int64_t limit however long the digit
        // string is.
        if (v > std::numeric_limits<int32_t>::max())
            return false;
    }
    out = static_cast<int32_t>(v);
    return true;
}

} // namespace

FormulaCheck CheckFormulaText(const QString &text)
{
    FormulaCheck r;
    for (QChar c : text)
        if (isOp(c)) {
            r.op = c.unicode();
            break;
        }
    // Only the characters are checked here, not their order: an empty text or "RC" is valid and is
    // refused by ParseFormulaText. "C1R1+C1R2-C1R3" fails, since '+' is the operator and '-' is
    // then a stray character.
    r.valid = true;
    for (QChar c : text)
        if (!(c == u'R' || c == u'C' || (c >= u'0' && c <= u'9') || c == QChar(r.op))) {
            r.valid = false;
            break;
        }
    return r;
}

FormulaParseError ParseFormulaText(const QString &text, char16_t op, TFormulaRec &out)
{
    // Filled aside and copied to out at the end, so a refused text leaves the caller's record as
    // it was.
    TFormulaRec f;
    // The added operator closes the last reference like the others, so state 4 is the one place
    // that stores. "C1R2+C2R3" gives (1,2) and (2,3); a text that already ends in the operator
    // fails in state 0.
    const QString s = text + QChar(op);
    int state = 0;
    QString col, row;
    for (QChar c : s) {
        const bool digit = c >= u'0' && c <= u'9';
        switch (state) {
        case 0:
            if (c != u'C')
                return FormulaParseError::Syntax;
            col.clear();
            state = 1;
            break;
        case 1:
            if (!digit)
                return FormulaParseError::Syntax;
            col = c;
            state = 2;
            break;
        case 2:
            if (digit) {
                col += c;
            } else if (c == u'R') {
                state = 3;
            } else {
                return FormulaParseError::Syntax;
            }
            break;
        case 3:
            if (!digit)
                return FormulaParseError::Syntax;
            row = c;
            state = 4;
            break;
        case 4:
            if (digit) {
                row += c;
            } else if (c == QChar(op)) {
                if (f.Count >= TFormulaRec::MaxRefs)
                    return FormulaParseError::TooManyRefs;
                TFormulaRef ref;
                if (!toInt32(col, ref.Column) || !toInt32(row, ref.Row))
                    return FormulaParseError::NumberTooLarge;
                f.Refs[static_cast<size_t>(f.Count++)] = ref;
                state = 0;
            } else {
                return FormulaParseError::Syntax;
            }
            break;
        }
    }
    if (state != 0)
        return FormulaParseError::Syntax;
    f.Operator = op;
    out = f;
    return FormulaParseError::None;
}

QString ParseFormulaMessage(FormulaParseError e)
{
    switch (e) {
    case FormulaParseError::None: return {};
    case FormulaParseError::Syntax: return QStringLiteral("Invalid formula.");
    case FormulaParseError::NumberTooLarge: return QStringLiteral("A column or row number of the formula is too large.");
    case FormulaParseError::TooManyRefs: return QStringLiteral("A formula can hold at most 32 cells.");
    }
    return {};
}

QString FormulaToText(const TFormulaRec &f)
{
    QString s;
    const int n = clampedCount(f);
    const QChar op = (f.Operator > 0 && f.Operator < 0x10000) ? QChar(char16_t(f.Operator)) : QChar(u'+');
    for (int i = 0; i < n; ++i) {
        const TFormulaRef &r = f.Refs[static_cast<size_t>(i)];
        if (i > 0)
            s += op;
        s += QLatin1Char('C') + QString::number(r.Column) + QLatin1Char('R') + QString::number(r.Row);
    }
    return s;
}

FormulaEnv SystemFormulaEnv(bool varTextLeft)
{
    FormulaEnv env;
    env.decimalSeparator = cv::DecimalSeparator();
    env.varTextLeft = varTextLeft;
    env.toNumber = [](const QString &t, double &v) { return cv::TryParseFloat(t, v); };
    return env;
}

bool CellNumber(const UserPageModel &page, int col, int row, const FormulaEnv &env, double &value, int &decimals)
{
    const QString t = page.text(col, row);
    decimals = t.size() >= 3 ? static_cast<uint8_t>(t.at(t.size() - 3).unicode() - u'0') : 0;
    const QString num = ValueTextNumber(t, env.decimalSeparator);
    return env.toNumber && env.toNumber(num, value);
}

FormulaEval EvaluateFormula(const UserPageModel &page, int cc, int cr, const TFormulaRec &f, const FormulaEnv &env)
{
    FormulaEval res;
    res.errorColumn = cc;
    res.errorRow = cr;
    const auto fail = [&res](FormulaError e) {
        res.ok = false;
        res.error = e;
        return res;
    };
    double v = 0;
    int d = 0;
    switch (f.Operator) {
    case '*': v = 1; break;
    // A quotient gets at least two decimals, so 10 / 3 from whole numbers gives 3.33 and not 3.
    case '/': v = 1; d = 2; break;
    default: break;
    }
    const int n = clampedCount(f);
    for (int i = 0; i < n; ++i) {
        const TFormulaRef &ref = f.Refs[static_cast<size_t>(i)];
        if (ref.Column >= page.colCount())
            return fail(feColumn);
        if (ref.Row >= page.rowCount())
            return fail(feRow);
        if (ref.Column == cc && ref.Row == cr)
            return fail(feSelf);
        // Negative indexes pass the two upper bound checks above, so they are caught here and
        // count as an empty cell.
        const TCellStatus *st = ref.Column >= 0 && ref.Row >= 0 ? page.status(ref.Column, ref.Row) : nullptr;
        if (!st)
            return fail(feEmpty);
        double x = 0;
        int dx = 0;
        if (st->Kind == ckValue || st->Kind == ckFormula) {
            if (!CellNumber(page, ref.Column, ref.Row, env, x, dx))
                return fail(feText);
        } else if (st->Kind == ckWaiting) {
            return fail(feWaiting);
        } else {
            const QString t = page.text(ref.Column, ref.Row);
            const qsizetype sep = t.indexOf(env.decimalSeparator);
            dx = sep < 0 ? 0 : static_cast<int>(t.size() - sep - 1);
            if (!env.toNumber || !env.toNumber(t, x))
                return fail(feText);
        }
        switch (f.Operator) {
        case '*': v *= x; break;
        case '-': v = i == 0 ? x : v - x; break;
        // The first cell is the dividend; a zero divisor leaves the quotient unchanged, so 6 / 0 /
        // 2 gives 3.
        case '/':
            if (i == 0)
                v = x;
            else if (x != 0)
                v /= x;
            break;
        default: v += x; break;
        }
        // The result may carry as many decimals as its most precise input: 1.5 * 2.25 = 3.375 is
        // stored as 3.38.
        d = std::max(d, dx);
    }
    if (!EncodeFormulaResult(v, d, env.varTextLeft, res.valueText))
        return fail(feRange);
    res.ok = true;
    return res;
}

bool EncodeFormulaResult(double v, int d, bool varTextLeft, QString &out)
{
    // The value text keeps its decimals in one digit.
    constexpr int MaxDecimals = 9;
    d = std::min(d, MaxDecimals);
    if (!std::isfinite(v))
        return false;
    int k = 0;
    // Until the first significant digit is reached, each step allows one more decimal, so small
    // results keep their digits: 1 / 3 with d = 2 goes to d = 3 and is stored as 333 with 3
    // decimals, shown as 0.333.
    bool leading = true;
    while (k < MaxDecimals) {
        double ip = 0;
        // A whole number needs no further scaling, so d is an upper limit: 2.5 with d = 2 stops at
        // 25 with one decimal.
        if (std::modf(v, &ip) == 0)
            break;
        if (ip != 0)
            leading = false;
        if (leading)
            d = std::min(d + 1, MaxDecimals);
        if (d <= k)
            break;
        v *= 10;
        ++k;
    }
    const double rounded = v > 0 ? v + 0.5 : v - 0.5;
    // 9.2e18 lies just under the int64_t limit; beyond that limit the conversion below would be
    // undefined.
    if (!std::isfinite(rounded) || std::fabs(rounded) >= 9.2e18)
        return false;
    out = QString::number(int64_t(std::trunc(rounded))) + QString::number(k) +
          (varTextLeft ? QLatin1Char('2') : QLatin1Char('0')) + QChar(char16_t(3));
    return true;
}

bool FormulaErrorShown(FormulaError e)
{
    // Relies on the enum order: feWaiting and feRange come after feText and stay silent, so a new
    // error's place in the enum decides whether it is shown.
    return e >= feColumn && e <= feText;
}

QString FormulaErrorCaption(int cellCol, int cellRow)
{
    return QStringLiteral("Error in col %1, row %2").arg(cellCol).arg(cellRow);
}

QString FormulaErrorText(FormulaError e)
{
    switch (e) {
    case feColumn: return QStringLiteral("The column index exceeds the number of columns.");
    case feRow: return QStringLiteral("The row index exceeds the number of rows.");
    case feSelf: return QStringLiteral("The formula contains the current cell.");
    case feEmpty: return QStringLiteral("The formula contains an empty cell.");
    case feText: return QStringLiteral("The formula contains a cell with text.");
    default: return {};
    }
}

void SetFormulaCell(UserPageModel &page, const QString &text, int col, int row, const TFontRec &font,
                    const TFormulaRec &f)
{
    auto st = std::make_unique<TCellStatus>();
    st->Font = font;
    st->Kind = ckFormula;
    st->Source = csFormula;
    st->Formula = f;
    st->MarkerIndex = 5;
    page.setStatus(col, row, std::move(st));
    page.setText(col, row, text);
}

bool RecalcFormulas(UserPageModel &page, const FormulaEnv &env,
                    const std::function<void(FormulaError, int, int)> &report)
{
    bool changed = false;
    // Column by column, within a column row by row: a formula reads the
    // results of the formulas before it in this order from this tick.
    std::vector<std::pair<int, int>> order = page.statusCells();
    // Only columns are compared; the stable sort keeps the order statusCells gave within a column,
    // so row order rests on that list. A formula in column 1 that reads one in column 2 gets its
    // result from the tick before.
    std::stable_sort(order.begin(), order.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &[c, r] : order) {
        if (c < 1 || r < 1)
            continue;
        {
            const TCellStatus *st = page.status(c, r);
            // Source tells a waiting formula from a waiting controller value.
            if (!st || !(st->Kind == ckFormula || (st->Kind == ckWaiting && st->Source == csFormula)))
                continue;
            const bool wasShowing = st->Kind == ckFormula;
            const FormulaEval e = EvaluateFormula(page, c, r, st->Formula, env);
            if (e.ok) {
                // A waiting cell is rewritten even when its text is the same, since its Kind has
                // to go back to ckFormula.
                if (e.valueText != page.text(c, r) || !wasShowing) {
                    // Copied first, because st must not be read once the cell is cleared.
                    const TFontRec font = st->Font;
                    const TFormulaRec f = st->Formula;
                    page.clearCell(c, r);
                    SetFormulaCell(page, e.valueText, c, r, font, f);
                    changed = true;
                }
            } else {
                TCellStatus *w = page.status(c, r);
                if (w->Kind != ckWaiting || page.text(c, r) != QStringLiteral(".")) {
                    w->Kind = ckWaiting;
                    page.setText(c, r, QStringLiteral("."));
                    changed = true;
                }
                // Reported only when a shown result is lost; a cell that was already waiting would
                // otherwise report on every tick.
                if (wasShowing && report && FormulaErrorShown(e.error))
                    report(e.error, c, r);
            }
        }
    }
    return changed;
}

void AdjustFormulas(UserPageModel &page, AdjustMode mode, int index, int count, const FormulaEnv &env)
{
    if (count <= 0)
        return;
    const bool cols = mode == amColsInserted || mode == amColsRemoved;
    const bool removed = mode == amRowsRemoved || mode == amColsRemoved;
    for (const auto &[c, r] : page.statusCells()) {
        if (c < 1 || r < 1)
            continue;
        {
            const TCellStatus *st = page.status(c, r);
            // Waiting formula cells move too, or they would point at the
            // wrong cells once their inputs arrive.
            if (!st || st->Source != csFormula || !(st->Kind == ckFormula || st->Kind == ckWaiting))
                continue;
            TFormulaRec f = st->Formula;
            TFormulaRec adj = f;
            adj.Count = 0;
            bool any = false;
            for (int i = 0; i < clampedCount(f); ++i) {
                TFormulaRef ref = f.Refs[static_cast<size_t>(i)];
                int32_t &v = cols ? ref.Column : ref.Row;
                // With rows 3 and 4 removed (index 3, count 2), references to them are dropped,
                // row 5 becomes 3 and row 2 stays; with two rows inserted at 3, row 3 becomes 5.
                if (v >= index) {
                    any = true;
                    if (removed && v < static_cast<int64_t>(index) + count)
                        continue; // the referenced line is gone
                    v = removed ? v - count : v + count;
                }
                adj.Refs[static_cast<size_t>(adj.Count++)] = ref;
            }
            if (!any)
                continue;
            // adj began as a copy of f, and operator== compares all 32 slots, so leftovers would
            // make equal formulas differ.
            for (int i = adj.Count; i < TFormulaRec::MaxRefs; ++i)
                adj.Refs[static_cast<size_t>(i)] = {};
            const TFontRec font = st->Font;
            const FormulaEval e = EvaluateFormula(page, c, r, adj, env);
            page.clearCell(c, r);
            SetFormulaCell(page, e.ok ? e.valueText : QStringLiteral("."), c, r, font, adj);
            // SetFormulaCell marks the cell as ckFormula; left so, its "." would be taken for a
            // value text by other formulas.
            if (!e.ok)
                page.status(c, r)->Kind = ckWaiting;
        }
    }
}

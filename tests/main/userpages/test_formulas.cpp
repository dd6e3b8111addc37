/*
 * Checks cell formulas from typed text to shown result. The text first passes CheckFormulaText,
 * which also yields the operator that ParseFormulaText needs to fill a TFormulaRec, and
 * EvaluateFormula then computes that record against the cells of a UserPageModel. The later tests
 * store such records in cells with SetFormulaCell and check how RecalcFormulas and AdjustFormulas
 * keep them up to date when inputs change or rows and columns move. The tests share no state,
 * since each one builds its own page.
 */
#include "main/userpages/formulas.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace {

FormulaEnv env()
{
    // The point and the C locale are fixed here, so the expected texts do not depend on the locale
    // of the machine that runs the tests.
    FormulaEnv e;
    e.decimalSeparator = u'.';
    // Failure is told by the return value and not by v: "abc" returns false, and the evaluation
    // below is expected to turn that into feText.
    e.toNumber = [](const QString &t, double &v) {
        bool ok = false;
        v = QLocale::c().toDouble(t, &ok);
        return ok;
    };
    return e;
}

void textCell(UserPageModel &p, int c, int r, const QString &t)
{
    // The kind must be set as well as the text, because evaluation goes by the kind of the cell. A
    // second call for the same cell replaces its text, which the test of extreme values uses.
    p.ensureStatus(c, r)->Kind = ckText;
    p.setText(c, r, t);
}

TFormulaRec parse(const QString &t)
{
    const FormulaCheck chk = CheckFormulaText(t);
    // These are EXPECT and not ASSERT because a fatal gtest assertion can only stand in a function
    // that returns void.
    EXPECT_TRUE(chk.valid) << t.toStdString();
    TFormulaRec f;
    EXPECT_EQ(ParseFormulaText(t, chk.op, f), FormulaParseError::None) << t.toStdString();
    return f;
}

QString shown(const QString &valueText)
{
    // Turns the stored form into the readable one: digits, one digit for the decimals, an
    // alignment digit and an end character. "1234", "2", "2" and the end character read as 12.34.
    return ValueTextNumber(valueText, u'.');
}

} // namespace

TEST(Formulas, CheckAndParseTable)
{
    struct Case {
        const char *text;
        bool valid;
        FormulaParseError parse;
        int count;
    };
    // The check and the parse refuse different things. Mixed operators, small letters and spaces
    // fail the check, while incomplete text such as "C1R2+" or an empty string passes it and fails
    // in the parse with Syntax.
    const Case cases[] = {
        {"C1R2+C2R3+C5R12+C9R125", true, FormulaParseError::None, 4},
        {"C1R2", true, FormulaParseError::None, 1},
        {"C001R02", true, FormulaParseError::None, 1},
        {"C1R2+C3R4-C5R6", false, FormulaParseError::None, 0},
        {"c1r2", false, FormulaParseError::None, 0},
        {"C1 R2", false, FormulaParseError::None, 0},
        {"C1R2+", true, FormulaParseError::Syntax, 0},
        {"", true, FormulaParseError::Syntax, 0},
        {"C1", true, FormulaParseError::Syntax, 0},
        {"CR1", true, FormulaParseError::Syntax, 0},
        {"C1RR2", true, FormulaParseError::Syntax, 0},
        {"C99999999999R1", true, FormulaParseError::NumberTooLarge, 0},
    };
    for (const Case &c : cases) {
        const QString t = QString::fromLatin1(c.text);
        const FormulaCheck chk = CheckFormulaText(t);
        EXPECT_EQ(chk.valid, c.valid) << c.text;
        // A text that fails the check is not parsed, so the parse and count columns of those rows
        // are not used.
        if (!chk.valid)
            continue;
        TFormulaRec f;
        EXPECT_EQ(ParseFormulaText(t, chk.op, f), c.parse) << c.text;
        if (c.parse == FormulaParseError::None) {
            EXPECT_EQ(f.Count, c.count) << c.text;
        }
    }
    // Leading zeros are dropped, so C001R02 is column 1, row 2. A single reference has no operator
    // in its text and is expected to get '+'.
    const TFormulaRec f = parse(QStringLiteral("C001R02"));
    EXPECT_EQ(f.Refs[0], (TFormulaRef{1, 2}));
    EXPECT_EQ(f.Operator, '+');
    EXPECT_EQ(FormulaToText(parse(QStringLiteral("C1R2*C03R4"))), QStringLiteral("C1R2*C3R4"));
    EXPECT_EQ(FormulaToText(TFormulaRec{}), QString());

    QString many = QStringLiteral("C1R1");
    // One reference plus 32 more makes 33, which must be refused. The text skips the check, so the
    // operator is passed by hand.
    for (int i = 0; i < 32; ++i)
        many += QStringLiteral("+C1R1");
    TFormulaRec big;
    EXPECT_EQ(ParseFormulaText(many, u'+', big), FormulaParseError::TooManyRefs);
}

TEST(Formulas, EvaluationDecimalsAndRounding)
{
    struct Case {
        const char *a, *b, *formula, *want;
    };
    // The decimals of a quotient depend on its size: 1/3 gives 0.333 and 10/3 gives 3.33. Zeros at
    // the end are dropped, as in 2.5*4 = 10, and a division by zero leaves the dividend, so 10/0
    // gives 10.
    const Case cases[] = {
        {"1.5", "2.25", "C1R1+C2R1", "3.75"}, {"1", "3", "C1R1/C2R1", "0.333"}, {"10", "3", "C1R1/C2R1", "3.33"},
        {"10", "4", "C1R1/C2R1", "2.5"},      {"10", "0", "C1R1/C2R1", "10"},   {"5", "7", "C1R1-C2R1", "-2"},
        {"2.5", "4", "C1R1*C2R1", "10"},      {"-1.25", "0", "C1R1+C2R1", "-1.25"},
    };
    for (const Case &c : cases) {
        UserPageModel p;
        textCell(p, 1, 1, QString::fromLatin1(c.a));
        textCell(p, 2, 1, QString::fromLatin1(c.b));
        // The result cell (3, 3) must not be one of the references, or the evaluation would end
        // with feSelf.
        const FormulaEval e = EvaluateFormula(p, 3, 3, parse(QString::fromLatin1(c.formula)), env());
        ASSERT_TRUE(e.ok) << c.formula;
        EXPECT_EQ(shown(e.valueText), QString::fromLatin1(c.want)) << c.formula << " " << c.a << " " << c.b;
        EXPECT_EQ(e.valueText.back(), QChar(char16_t(3)));
    }
    // A value cell counts with its own decimals; alignment digit follows the setting.
    UserPageModel p;
    p.ensureStatus(1, 1)->Kind = ckValue;
    // The digits 1234 with 2 decimals are 12.34. The result keeps both, but gets its own alignment
    // digit, 2 with the setting on, and the end character 3 in place of 1.
    p.setText(1, 1, QStringLiteral("1234") + QStringLiteral("23") + QChar(char16_t(1)));
    FormulaEnv left = env();
    left.varTextLeft = true;
    const FormulaEval e = EvaluateFormula(p, 2, 2, parse(QStringLiteral("C1R1")), left);
    ASSERT_TRUE(e.ok);
    EXPECT_EQ(e.valueText, QStringLiteral("123422") + QChar(char16_t(3)));
}

TEST(Formulas, ErrorsInOrderAndWaiting)
{
    UserPageModel p; // 5 x 5
    textCell(p, 1, 1, QStringLiteral("1"));
    textCell(p, 1, 2, QStringLiteral("abc"));
    p.ensureStatus(1, 3)->Kind = ckWaiting;
    struct Case {
        const char *formula;
        FormulaError err;
    };
    // The formulas are evaluated for cell (2, 2), which makes C2R2 the cell itself. C9R9 is
    // outside both ways and reports the column, so the column is tested before the row. C0R0
    // counts as empty, not as outside. In the last row the first bad reference decides.
    const Case cases[] = {
        {"C9R9", feColumn}, {"C1R9", feRow},     {"C2R2", feSelf},    {"C0R0", feEmpty},
        {"C3R3", feEmpty},  {"C1R2", feText},    {"C1R3", feWaiting}, {"C1R1+C9R1+C1R9", feColumn},
    };
    for (const Case &c : cases) {
        const FormulaEval e = EvaluateFormula(p, 2, 2, parse(QString::fromLatin1(c.formula)), env());
        EXPECT_FALSE(e.ok);
        EXPECT_EQ(e.error, c.err) << c.formula;
    }
    EXPECT_FALSE(FormulaErrorShown(feWaiting));
    EXPECT_EQ(FormulaErrorText(feSelf), QStringLiteral("The formula contains the current cell."));
    EXPECT_EQ(FormulaErrorCaption(2, 3), QStringLiteral("Error in col 2, row 3"));
}

TEST(Formulas, ExtremeValuesFailQuietlyInsteadOfOverflowing)
{
    UserPageModel p;
    textCell(p, 1, 1, QStringLiteral("1e300"));
    textCell(p, 2, 1, QStringLiteral("1e300"));
    // The product would be 1e600, beyond the range of a double, so it must end as feRange and not
    // as a text made from infinity.
    EXPECT_EQ(EvaluateFormula(p, 3, 3, parse(QStringLiteral("C1R1*C2R1")), env()).error, feRange);
    textCell(p, 1, 1, QStringLiteral("0.0000000000001"));
    const FormulaEval tiny = EvaluateFormula(p, 3, 3, parse(QStringLiteral("C1R1")), env());
    ASSERT_TRUE(tiny.ok);
    // Counted from the end of the text: the end character, the alignment digit, then the decimals.
    // The value 1e-13 would need 13 decimals, but that place holds one digit, so 9 is the most it
    // can say.
    EXPECT_EQ(tiny.valueText.at(tiny.valueText.size() - 3), u'9'); // decimals capped at one digit
}

TEST(Formulas, RecalcReportsOnceThenWaitsAndRecovers)
{
    UserPageModel p;
    textCell(p, 1, 1, QStringLiteral("2"));
    SetFormulaCell(p, QStringLiteral("."), 2, 1, TFontRec{}, parse(QStringLiteral("C1R1*C1R1")));
    // Set back to waiting by hand, so that the change to ckFormula below must come from
    // RecalcFormulas.
    p.status(2, 1)->Kind = ckWaiting;
    int reports = 0;
    const auto report = [&reports](FormulaError, int, int) { ++reports; };
    EXPECT_TRUE(RecalcFormulas(p, env(), report));
    EXPECT_EQ(p.status(2, 1)->Kind, ckFormula);
    EXPECT_EQ(shown(p.text(2, 1)), QStringLiteral("4"));
    EXPECT_EQ(p.status(2, 1)->MarkerIndex, 5);
    // With no input changed the second run returns false, which tells the caller that there is
    // nothing new to show.
    EXPECT_FALSE(RecalcFormulas(p, env(), report));
    p.setText(1, 1, QStringLiteral("x"));
    // The input is no number now. The first run reports it, the second finds the same error and
    // stays silent, so the count ends at 1.
    RecalcFormulas(p, env(), report);
    RecalcFormulas(p, env(), report);
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(p.text(2, 1), QStringLiteral("."));
    p.setText(1, 1, QStringLiteral("3"));
    // A cell in error is computed again once its input is good: 3 * 3 gives 9 without the formula
    // being set anew.
    RecalcFormulas(p, env(), report);
    EXPECT_EQ(shown(p.text(2, 1)), QStringLiteral("9"));
}

TEST(Formulas, AdjustOnInsertAndRemove)
{
    UserPageModel p;
    p.setRowCount(8);
    textCell(p, 1, 2, QStringLiteral("1"));
    textCell(p, 1, 4, QStringLiteral("10"));
    SetFormulaCell(p, QStringLiteral("."), 2, 1, TFontRec{}, parse(QStringLiteral("C1R2+C1R4")));
    p.insertRows(3, 2);
    // The model moves the cells first, then the references follow with the same position and
    // count. Two rows before row 3 move row 4 to row 6, while row 2 stays, and the sum remains 1 +
    // 10 = 11.
    AdjustFormulas(p, amRowsInserted, 3, 2, env());
    EXPECT_EQ(FormulaToText(p.status(2, 1)->Formula), QStringLiteral("C1R2+C1R6"));
    EXPECT_EQ(shown(p.text(2, 1)), QStringLiteral("11"));
    p.removeRows(6, 1);
    AdjustFormulas(p, amRowsRemoved, 6, 1, env());
    // A reference to a removed row is dropped from the formula instead of becoming an error. When
    // the last one goes, the count is 0 and the cell shows 0.
    EXPECT_EQ(FormulaToText(p.status(2, 1)->Formula), QStringLiteral("C1R2"));
    p.removeRows(2, 1);
    AdjustFormulas(p, amRowsRemoved, 2, 1, env());
    EXPECT_EQ(p.status(2, 1)->Formula.Count, 0);
    EXPECT_EQ(shown(p.text(2, 1)), QStringLiteral("0"));

    // A waiting formula moves with its inputs too.
    UserPageModel q;
    q.ensureStatus(3, 1)->Kind = ckWaiting;
    SetFormulaCell(q, QStringLiteral("."), 1, 1, TFontRec{}, parse(QStringLiteral("C3R1")));
    q.status(1, 1)->Kind = ckWaiting;
    // The new column 2 pushes the input from column 3 to 4. The formula in column 1 stays where it
    // is, and still waits because its input has no value yet.
    q.insertCols(2, 1);
    AdjustFormulas(q, amColsInserted, 2, 1, env());
    EXPECT_EQ(FormulaToText(q.status(1, 1)->Formula), QStringLiteral("C4R1"));
    EXPECT_EQ(q.status(1, 1)->Kind, ckWaiting);
}

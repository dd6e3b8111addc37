// Fixed-point spin edit: text conversion both ways, limits, large values,
// keys, buttons and focus, in a locale with a decimal point and one with a
// decimal comma.
#include "main/controls/fspinedit.h"

#include <QApplication>
#include <QClipboard>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <limits>

// Readable failure messages for texts.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// Checks a spin edit that holds a whole number and shows it with a separator placed by its
// precision, so 1234 at precision 2 reads 12.34. The static text conversions run over tables, and
// the fixture then runs its widget tests once for each entry of kLocales. Expected texts are
// written with a point and go through loc, which puts in the separator under test. GetValue reads
// the text without applying the limits, while GetData also limits the value and rewrites the text,
// so tests that use both call GetValue first.
constexpr int kIntMin = std::numeric_limits<int>::min();
constexpr int kIntMax = std::numeric_limits<int>::max();

// One locale under test. The name ends up in the test names and failure messages, and the
// separators are written out by hand so that the expected texts do not come from QLocale.
struct Loc {
    const char *name;
    QLocale locale;
    QString sep; // the locale's decimal separator
    QString other; // the separator of the other locale
};

// The entries mirror each other: what is the decimal separator in one is the foreign separator in
// the other. Both must differ from each other, or the tests that enter the wrong separator would
// enter a good one.
const Loc kLocales[] = {
    {"en_US", QLocale(QLocale::English, QLocale::UnitedStates), QStringLiteral("."), QStringLiteral(",")},
    {"nl_NL", QLocale(QLocale::Dutch, QLocale::Netherlands), QStringLiteral(","), QStringLiteral(".")},
};

// Must stay in the namespace of Loc, because GoogleTest finds it by argument-dependent lookup.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const Loc &l, std::ostream *os) { *os << l.name; }

// Writes a number given with "." as it reads in the locale under test.
QString loc(const QString &s, const QString &sep)
{
    // QString::replace changes the string in place, so a copy is needed. Every point is replaced:
    // 1.2.3 becomes 1,2,3 with a comma.
    QString t = s;
    return t.replace(u'.', sep);
}

TEST(FSpinEditText, SetPrecisionAndRemovePrecision)
{
    struct Shown {
        int precision;
        QString integer, shown;
    };
    // The number goes in as text without a separator. Short numbers are padded with zeros behind
    // the sign, so -5 at precision 2 becomes -0.05, and precision 0 adds no separator. The last
    // row is the lowest int, whose positive counterpart does not fit in an int.
    const Shown shown[] = {
        {2, QStringLiteral("5"), QStringLiteral("0.05")},
        {2, QStringLiteral("-5"), QStringLiteral("-0.05")},
        {2, QStringLiteral("12345"), QStringLiteral("123.45")},
        {2, QStringLiteral("0"), QStringLiteral("0.00")},
        {3, QStringLiteral("-1000"), QStringLiteral("-1.000")},
        {0, QStringLiteral("-42"), QStringLiteral("-42")},
        {2, QStringLiteral("-2147483648"), QStringLiteral("-21474836.48")},
    };
    for (const Loc &l : kLocales) {
        for (const Shown &c : shown)
            EXPECT_EQ(TFSpinEdit::SetPrecision(c.integer, c.precision, l.sep), loc(c.shown, l.sep))
                << l.name << " " << c.integer.toStdString();
    }

    struct Removed {
        int precision;
        QString text, integer;
    };
    // The reverse only edits text and does not tidy it, so -0.5 keeps its leading zero and becomes
    // -050. In 1.2.3 only the first separator goes; the rest, 2.3, is cut to two characters, which
    // leaves 12 and a separator.
    const Removed removed[] = {
        {2, QStringLiteral("1.5"), QStringLiteral("150")},
        {2, QStringLiteral("1.234"), QStringLiteral("123")}, // cut, not rounded
        {2, QStringLiteral("1.239"), QStringLiteral("123")},
        {2, QStringLiteral("12"), QStringLiteral("1200")},
        {2, QStringLiteral("-0.5"), QStringLiteral("-050")},
        {3, QStringLiteral("7"), QStringLiteral("7000")},
        {0, QStringLiteral("3.7"), QStringLiteral("3")},
        {2, QStringLiteral("1.23x"), QStringLiteral("123x")}, // cutting stops at a non-digit
        {2, QStringLiteral("1.2.3"), QStringLiteral("12.")},
    };
    // The expected text goes through loc as well, since the last row still has a separator in its
    // result.
    for (const Loc &l : kLocales) {
        for (const Removed &c : removed)
            EXPECT_EQ(TFSpinEdit::RemovePrecision(loc(c.text, l.sep), c.precision, l.sep), loc(c.integer, l.sep))
                << l.name << " " << c.text.toStdString();
    }
}

// GoogleTest builds a new fixture for each test and locale, so every test starts with an untouched
// edit: text 0, no decimals and no limits.
class FSpinEditLocale : public ::testing::TestWithParam<Loc> {
protected:
    void SetUp() override
    {
        edit.setLocale(GetParam().locale);
        // The spy counts from here to the end of the test. Tests that want the beeps of one step
        // alone clear it first.
        beeps = std::make_unique<QSignalSpy>(&edit, &TCSpinEdit::Beeped);
    }
    QString sep() const { return GetParam().sep; }
    QString L(const char *s) const { return loc(QString::fromLatin1(s), sep()); }

    TFSpinEdit edit;
    // Declared after edit, so it is destroyed before the widget it listens to.
    std::unique_ptr<QSignalSpy> beeps;
};

TEST_P(FSpinEditLocale, ShowsAndReadsFixedPoint)
{
    EXPECT_EQ(edit.text(), QStringLiteral("0"));
    edit.SetPrecision(2);
    edit.SetValue(1234);
    EXPECT_EQ(edit.text(), L("12.34"));
    EXPECT_EQ(edit.Value(), 1234);

    struct Read {
        int precision;
        const char *text;
        int value;
    };
    // Precision decides what a text means: 7 at precision 3 is 7000, and 12 at precision 2 is
    // 1200. Surplus decimals are dropped, so 1.234 gives 123.
    const Read reads[] = {
        {2, "1.5", 150}, {2, "1.234", 123}, {2, "12", 1200}, {2, "-0.5", -50},
        {2, "+3.1", 310}, {3, "7", 7000},   {0, "-17", -17},
    };
    for (const Read &r : reads) {
        edit.SetPrecision(r.precision);
        edit.setText(L(r.text));
        EXPECT_EQ(edit.GetValue(), r.value) << r.text;
        EXPECT_TRUE(edit.IsValidValue()) << r.text;
    }

    // The other locale's separator is not a decimal separator here.
    edit.SetPrecision(2);
    // Gives the edit a last good value to fall back on. The text below is then unreadable, and the
    // result is 500 rather than 15 or 150.
    edit.SetValue(500);
    edit.setText(QStringLiteral("1") + GetParam().other + QStringLiteral("5"));
    EXPECT_EQ(edit.GetValue(), 500);
    EXPECT_FALSE(edit.IsValidValue());
}

TEST_P(FSpinEditLocale, LimitsOnExitAndDataRead)
{
    // Limits are in units of the stored number, not of the shown text. The same -100 that is shown
    // as -100 here is shown as -1.00 once the precision is 2.
    edit.SetMinValue(-100);
    edit.SetMaxValue(100);
    edit.setText(QStringLiteral("250"));
    EXPECT_EQ(edit.GetValue(), 250); // the raw reading is not limited
    EXPECT_EQ(edit.GetData(), 100);  // the data read returns what it shows
    EXPECT_EQ(edit.text(), QStringLiteral("100"));

    edit.SetPrecision(2);
    // Reads as -350, which is below -100, so the data read returns the limit and shows it.
    edit.setText(L("-3.5"));
    EXPECT_EQ(edit.GetData(), -100);
    EXPECT_EQ(edit.text(), L("-1.00"));

    // Equal limits: no limit at all.
    TFSpinEdit free;
    free.setLocale(GetParam().locale);
    free.SetPrecision(2);
    free.SetValue(-79999999);
    EXPECT_EQ(free.text(), L("-799999.99"));
    free.SetValue(799999999);
    EXPECT_EQ(free.GetData(), 799999999);
    EXPECT_EQ(free.text(), L("7999999.99"));

    // Limits set later do not touch the shown value; the next write is limited.
    free.SetMaxValue(1000);
    free.SetMinValue(-1000);
    EXPECT_EQ(free.text(), L("7999999.99"));
    free.SetValue(5000);
    EXPECT_EQ(free.text(), L("10.00"));
}

TEST_P(FSpinEditLocale, LargeValuesSaturateInsteadOfWrapping)
{
    // Viewer bounds with two decimals; the text is far beyond 32 bits.
    edit.SetPrecision(2);
    edit.SetMinValue(-799999999);
    edit.SetMaxValue(799999999);
    // With two decimals this means 9999999999900. The reading stops at the highest int and still
    // counts as valid; only GetData brings it down to the maximum.
    edit.setText(QStringLiteral("99999999999"));
    EXPECT_EQ(edit.GetValue(), kIntMax);
    EXPECT_TRUE(edit.IsValidValue());
    EXPECT_EQ(edit.GetData(), 799999999);
    edit.setText(L("-123456789012345678901234567890.5"));
    EXPECT_EQ(edit.GetData(), -799999999);
    EXPECT_EQ(edit.text(), L("-7999999.99"));

    // Terminal bounds: 79999999 with 2 decimals shown as 799999.99; typing
    // 99999999 means 9999999900, beyond 32 bits.
    TFSpinEdit term;
    term.setLocale(GetParam().locale);
    term.SetMinValue(-79999999);
    term.SetMaxValue(79999999);
    term.SetPrecision(2);
    term.setText(QStringLiteral("99999999"));
    EXPECT_EQ(term.GetData(), 79999999);

    // Without limits the 32-bit range is the limit.
    TFSpinEdit free;
    free.setLocale(GetParam().locale);
    // One below the lowest int, and further down one above the highest.
    free.setText(QStringLiteral("-2147483649"));
    EXPECT_EQ(free.GetData(), kIntMin);
    free.setText(QStringLiteral("2147483648"));
    EXPECT_EQ(free.GetData(), kIntMax);

    // Stepping at the ends of the range stays there.
    free.SetIncrement(kIntMax);
    free.UpClick();
    EXPECT_EQ(free.GetData(), kIntMax);
    // Five above the lowest int, so a step down of this size has to be held at the end of the
    // range.
    free.SetValue(kIntMin + 5);
    free.DownClick();
    EXPECT_EQ(free.GetData(), kIntMin);

    // The invalid mark MinValue - 1 cannot go below the range.
    free.SetMinValue(kIntMin);
    free.SetMaxValue(0);
    // Here the mark for unreadable text equals the lowest legal value, so the returned number
    // alone cannot tell the two apart. IsValidValue still can, even after GetData.
    free.setText(QStringLiteral("x"));
    EXPECT_EQ(free.GetData(), kIntMin);
    EXPECT_FALSE(free.IsValidValue());
}

TEST_P(FSpinEditLocale, UnreadableTextKeepsLastValue)
{
    edit.SetMinValue(-50);
    edit.SetMaxValue(50);
    edit.SetPrecision(2);
    edit.SetValue(25);
    // Neither a lone sign or separator nor an empty text counts as zero, and exponents are not
    // read.
    const char *bad[] = {"abc", "-", "", "1-2", ".", "--1", "1e3"};
    for (const char *t : bad) {
        // The data read of the previous round beeped, so each round starts from zero.
        beeps->clear();
        edit.setText(L(t));
        EXPECT_EQ(edit.GetValue(), 25) << t;
        EXPECT_FALSE(edit.IsValidValue()) << t;
        EXPECT_EQ(beeps->count(), 0) << t;
        // The mark is one below the minimum: -50 - 1 = -51. Only this call beeps and puts the last
        // good value back on show; GetValue and IsValidValue above stay silent.
        EXPECT_EQ(edit.GetData(), -51) << t;
        EXPECT_EQ(beeps->count(), 1) << t;
        EXPECT_EQ(edit.text(), L("0.25")) << t;
    }
}

TEST_P(FSpinEditLocale, OnChangeOnlyOnRealChange)
{
    edit.SetPrecision(1);
    QSignalSpy changes(&edit, &TCSpinEdit::OnChange);
    edit.SetValue(15);
    EXPECT_EQ(changes.count(), 1);
    edit.SetValue(15);
    EXPECT_EQ(changes.count(), 1);
    // The text already shows the value in its normal form, so the data read writes nothing new.
    edit.GetData();
    EXPECT_EQ(changes.count(), 1);
    edit.setText(L("1.50")); // same value, other text: a change of the text
    EXPECT_EQ(changes.count(), 2);
}

TEST_P(FSpinEditLocale, TypingAcceptsOnlyNumberCharacters)
{
    edit.SetPrecision(2);
    edit.clear();
    // Key events pass the character filter, which setText goes around in the other tests.
    QTest::keyClicks(&edit, L("-1.5"));
    EXPECT_EQ(edit.text(), L("-1.5"));
    EXPECT_EQ(beeps->count(), 0);
    EXPECT_EQ(edit.GetValue(), -150);

    // A letter, a blank and the other locale's separator beep and change nothing.
    for (const QString &c : {QStringLiteral("a"), QStringLiteral(" "), GetParam().other}) {
        // Each refused character must give exactly one beep, so the count starts anew.
        beeps->clear();
        QTest::keyClicks(&edit, c);
        EXPECT_EQ(edit.text(), L("-1.5")) << c.toStdString();
        EXPECT_EQ(beeps->count(), 1) << c.toStdString();
    }

    // Enter changes nothing and does not beep; editing keys work.
    beeps->clear();
    QTest::keyClick(&edit, Qt::Key_Return);
    QTest::keyClick(&edit, Qt::Key_Enter);
    EXPECT_EQ(edit.text(), L("-1.5"));
    // Backspace takes the 5, Home goes to the front and Delete takes the minus sign, which leaves
    // 1 and the separator.
    QTest::keyClick(&edit, Qt::Key_Backspace);
    QTest::keyClick(&edit, Qt::Key_Home);
    QTest::keyClick(&edit, Qt::Key_Delete);
    EXPECT_EQ(edit.text(), L("1."));
    EXPECT_EQ(beeps->count(), 0);
}

TEST_P(FSpinEditLocale, ArrowKeysAndButtonsStepOnce)
{
    edit.SetPrecision(2);
    edit.SetMinValue(-200);
    edit.SetMaxValue(200);
    // One below the maximum, so the first step up reaches 200 and the second has no room.
    edit.SetValue(199);
    int keyDowns = 0;
    // Counts key presses, including the one that is held at the limit and changes nothing.
    QObject::connect(&edit, &TCSpinEdit::OnKeyDown, &edit, [&](int &, Qt::KeyboardModifiers) { ++keyDowns; });
    QTest::keyClick(&edit, Qt::Key_Up);
    EXPECT_EQ(edit.text(), L("2.00"));
    QTest::keyClick(&edit, Qt::Key_Up); // held at the limit
    EXPECT_EQ(edit.Value(), 200);
    QTest::keyClick(&edit, Qt::Key_Down);
    QTest::keyClick(&edit, Qt::Key_Down);
    EXPECT_EQ(edit.text(), L("1.98"));
    EXPECT_EQ(keyDowns, 4); // the key still reaches OnKeyDown

    edit.SetIncrement(50);
    edit.resize(120, 24);
    auto buttons = edit.findChildren<QToolButton *>();
    ASSERT_EQ(buttons.size(), 2);
    // The order in which findChildren returns the buttons is not relied on; the arrow tells them
    // apart.
    QToolButton *up = buttons[0]->arrowType() == Qt::UpArrow ? buttons[0] : buttons[1];
    QToolButton *down = up == buttons[0] ? buttons[1] : buttons[0];
    // 198 - 50 = 148. The two clicks up then give 198 and, as 248 is too high, 200.
    QTest::mouseClick(down, Qt::LeftButton);
    EXPECT_EQ(edit.Value(), 148);
    QTest::mouseClick(up, Qt::LeftButton);
    QTest::mouseClick(up, Qt::LeftButton);
    EXPECT_EQ(edit.Value(), 200);

    // Read-only: buttons and keys beep and the value stays.
    edit.SetReadOnly(true);
    QTest::mouseClick(down, Qt::LeftButton);
    QTest::keyClick(&edit, Qt::Key_Down);
    QTest::keyClicks(&edit, QStringLiteral("5"));
    EXPECT_EQ(edit.Value(), 200);
    // The spy was not cleared in this test, so this is the total from its start.
    EXPECT_EQ(beeps->count(), 2);
}

TEST_P(FSpinEditLocale, EditorDisabledAllowsOnlyStepping)
{
    edit.SetPrecision(1);
    edit.SetValue(10);
    edit.SetEditorEnabled(false);
    // With everything selected, a key that got through would replace or remove the whole text and
    // show at once.
    edit.selectAll();
    QTest::keyClicks(&edit, L("7."));
    QTest::keyClick(&edit, Qt::Key_Backspace);
    // Two characters and Backspace make three beeps. The count is taken before Delete, paste and
    // cut, whose beeps are not checked.
    EXPECT_EQ(beeps->count(), 3);
    QTest::keyClick(&edit, Qt::Key_Delete);
    QApplication::clipboard()->setText(QStringLiteral("99"));
    QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(&edit, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(edit.text(), L("1.0"));
    QTest::keyClick(&edit, Qt::Key_Up);
    EXPECT_EQ(edit.text(), L("1.1"));

    edit.SetEditorEnabled(true);
    edit.selectAll();
    // The pasted 99 also shows that the refused cut above left the clipboard alone. The text is
    // taken as it is, without added decimals.
    QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit.text(), QStringLiteral("99"));
}

TEST_P(FSpinEditLocale, KeyDownHandlerCanConsumeKeys)
{
    // The terminal's editor commits on Enter and Esc through OnKeyDown.
    QList<int> seen;
    // The key comes by reference, and setting it to 0 consumes it. That is why 5 is seen by the
    // handler but does not reach the text.
    QObject::connect(&edit, &TCSpinEdit::OnKeyDown, &edit, [&](int &key, Qt::KeyboardModifiers) {
        seen.append(key);
        if (key == Qt::Key_5)
            key = 0;
    });
    edit.clear();
    QTest::keyClicks(&edit, QStringLiteral("456"));
    QTest::keyClick(&edit, Qt::Key_Escape);
    EXPECT_EQ(edit.text(), QStringLiteral("46"));
    EXPECT_EQ(seen, (QList<int>{Qt::Key_4, Qt::Key_5, Qt::Key_6, Qt::Key_Escape}));
}

TEST_P(FSpinEditLocale, LeavingLimitsTheValueBeforeOnExit)
{
    QWidget window;
    // Child widgets take over the locale of their parent, so the spin edit needs no call of its
    // own.
    window.setLocale(GetParam().locale);
    auto *layout = new QVBoxLayout(&window);
    auto *spin = new TFSpinEdit(&window);
    auto *other = new QLineEdit(&window);
    layout->addWidget(spin);
    layout->addWidget(other);
    spin->SetPrecision(2);
    spin->SetMinValue(-10000);
    spin->SetMaxValue(10000);
    spin->SetValue(1234);
    window.show();
    window.activateWindow();
    // Focus changes reach widgets only in an active window, so the rest would mean nothing without
    // it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Moves the focus away before the handlers are connected, so that the first recorded event is
    // a real entry into the spin edit.
    other->setFocus(Qt::OtherFocusReason);

    QStringList events;
    QObject::connect(spin, &TCSpinEdit::OnEnter, spin, [&] {
        // The selected text shows that automatic selection has already happened when OnEnter is
        // emitted.
        events << QStringLiteral("enter:") + spin->selectedText();
    });
    QObject::connect(spin, &TCSpinEdit::OnExit, spin, [&] { events << QStringLiteral("exit:") + spin->text(); });

    spin->setFocus(Qt::TabFocusReason);
    // Reads as 25050, above the limit of 10000. The exit handler must already see 100.00.
    spin->setText(L("250.5"));
    other->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(events, (QStringList{QStringLiteral("enter:") + L("12.34"), QStringLiteral("exit:") + L("100.00")}));

    // Leaving with an unreadable text leaves it for the data read to handle.
    events.clear();
    // Without automatic selection the enter event records an empty selection.
    spin->SetAutoSelect(false);
    spin->setFocus(Qt::OtherFocusReason);
    spin->setText(QStringLiteral("-"));
    other->setFocus(Qt::OtherFocusReason);
    EXPECT_EQ(events, (QStringList{QStringLiteral("enter:"), QStringLiteral("exit:-")}));
}

// The name generator may return only letters, digits and underscores, and each name must be
// unique, so the names in kLocales have to keep to that.
INSTANTIATE_TEST_SUITE_P(Locales, FSpinEditLocale, ::testing::ValuesIn(kLocales),
                         [](const ::testing::TestParamInfo<Loc> &i) { return std::string(i.param.name); });

} // namespace

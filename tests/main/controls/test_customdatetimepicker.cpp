// Delayed-change date picker: one change report a second after the last
// edit, at once when the calendar closes, none for writes from code. Time is
// driven by a manual timer factory, so nothing sleeps.
#include "main/controls/customdatetimepicker.h"

#include <QCalendarWidget>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

TDateTime dt(int y, int mo, int d, int h = 0, int mi = 0)
{
    TDateTime date = 0, time = 0;
    EXPECT_TRUE(cv::tryEncodeDate(y, mo, d, date));
    EXPECT_TRUE(cv::tryEncodeTime(h, mi, 0, 0, time));
    return date + time;
}

class DatePicker : public ::testing::Test {
protected:
    DatePicker() : scoped(&time) {}

    // Opens the drop-down calendar as a click on the picker's arrow does.
    void dropDown(TCustomDateTimePicker &p)
    {
        p.resize(160, 24);
        QTest::mouseClick(&p, Qt::LeftButton, {}, QPoint(p.width() - 6, p.height() / 2));
        ASSERT_TRUE(p.DroppedDown());
    }
    QWidget *calendarView(TCustomDateTimePicker &p)
    {
        QCalendarWidget *c = p.calendarWidget();
        return c->focusProxy() ? c->focusProxy() : c;
    }

    cv::ManualTimerFactory time{dt(2024, 3, 5, 9, 30)};
    cv::ScopedTime scoped;
};

TEST_F(DatePicker, StartsAtTheClockAndWritesSilently)
{
    TCustomDateTimePicker p;
    QSignalSpy changes(&p, &TCustomDateTimePicker::OnChange);
    EXPECT_DOUBLE_EQ(p.DateTime(), dt(2024, 3, 5, 9, 30));

    p.fWriteValue(dt(2023, 12, 31, 23, 15));
    EXPECT_DOUBLE_EQ(p.DateTime(), dt(2023, 12, 31, 23, 15));
    EXPECT_EQ(p.date(), QDate(2023, 12, 31));
    EXPECT_EQ(time.activeCount(), 0);
    time.advance(5000);
    EXPECT_EQ(changes.count(), 0);
}

TEST_F(DatePicker, EditsReportOnceASecondAfterTheLast)
{
    TCustomDateTimePicker p;
    p.fWriteValue(dt(2024, 1, 10, 14, 45));
    QSignalSpy changes(&p, &TCustomDateTimePicker::OnChange);
    p.setFocus();
    p.setCurrentSection(QDateTimeEdit::DaySection);

    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(&p, Qt::Key_Up);
        EXPECT_DOUBLE_EQ(p.DateTime(), dt(2024, 1, 10, 14, 45)) << "edit " << i;
        time.advance(400);
    }
    EXPECT_EQ(changes.count(), 0);
    time.advance(599); // 999 ms after the last edit
    EXPECT_EQ(changes.count(), 0);
    time.advance(1);
    EXPECT_EQ(changes.count(), 1);
    // The date changed; the time of day is kept.
    EXPECT_DOUBLE_EQ(p.DateTime(), dt(2024, 1, 13, 14, 45));
    time.advance(10000);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(time.activeCount(), 0);
}

TEST_F(DatePicker, ClosingTheCalendarReportsAtOnce)
{
    TCustomDateTimePicker p;
    p.fWriteValue(dt(2024, 6, 1, 8, 0));
    QSignalSpy changes(&p, &TCustomDateTimePicker::OnChange);
    p.setFocus();
    p.setCurrentSection(QDateTimeEdit::DaySection);

    // Browsing in the open calendar reports nothing and starts no tick;
    // choosing a day closes it and reports at once.
    dropDown(p);
    QTest::keyClick(calendarView(p), Qt::Key_Right);
    QTest::keyClick(calendarView(p), Qt::Key_Right);
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(time.activeCount(), 0);
    EXPECT_DOUBLE_EQ(p.DateTime(), dt(2024, 6, 1, 8, 0));
    QTest::keyClick(calendarView(p), Qt::Key_Return);
    EXPECT_FALSE(p.DroppedDown());
    EXPECT_EQ(changes.count(), 1);
    EXPECT_DOUBLE_EQ(p.DateTime(), dt(2024, 6, 3, 8, 0)); // the chosen day, time kept

    // A pending typed change is taken by a close-up without choosing, and its
    // tick is cancelled.
    QTest::keyClick(&p, Qt::Key_Up);
    EXPECT_EQ(time.activeCount(), 1);
    dropDown(p);
    QTest::keyClick(calendarView(p), Qt::Key_Escape);
    EXPECT_FALSE(p.DroppedDown());
    EXPECT_EQ(changes.count(), 2);
    EXPECT_DOUBLE_EQ(p.DateTime(), dt(2024, 6, 4, 8, 0));
    EXPECT_EQ(time.activeCount(), 0);
    time.advance(5000);
    EXPECT_EQ(changes.count(), 2);

    // Closing with nothing changed still reports.
    dropDown(p);
    QTest::keyClick(calendarView(p), Qt::Key_Escape);
    EXPECT_EQ(changes.count(), 3);
    EXPECT_DOUBLE_EQ(p.DateTime(), dt(2024, 6, 4, 8, 0));
}

TEST_F(DatePicker, WithoutHandlerTakesTheValueSilently)
{
    TCustomDateTimePicker p;
    p.fWriteValue(dt(2024, 2, 28));
    p.setDate(QDate(2024, 2, 29)); // as an edit would
    EXPECT_DOUBLE_EQ(p.DateTime(), dt(2024, 2, 28));
    time.advance(1000);
    EXPECT_DOUBLE_EQ(p.DateTime(), dt(2024, 2, 29));
}

TEST_F(DatePicker, ShowsTheShortDateWithFourDigitYears)
{
    TCustomDateTimePicker p;
    p.fWriteValue(dt(2031, 7, 4));
    EXPECT_EQ(p.text(), QStringLiteral("7/4/2031"));
    p.setLocale(QLocale(QLocale::Dutch, QLocale::Netherlands));
    EXPECT_EQ(p.text(), QStringLiteral("04-07-2031"));
    EXPECT_EQ(time.activeCount(), 0); // a new format is no change
    EXPECT_DOUBLE_EQ(p.DateTime(), dt(2031, 7, 4));
}

} // namespace

// The automatic closing dialog, driven by an injected tick source.
#include "main/shell/autoclose.h"

#include "platform/clock.h"
#include "platform/usermessages.h"
#include "tests/common/testutil.h"

#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <gtest/gtest.h>

using Side = TAutoCloseLogic::SideText;

// Tick takes the output side's state at that moment and returns true once the gauge is full; the
// data side is reported through BuffersRead.
TEST(AutoCloseLogic, CountsOnlyWhenBothSidesAreDone)
{
    TAutoCloseLogic nothing;
    nothing.Show(true, true);
    EXPECT_EQ(nothing.DataText(), Side::Dash);
    EXPECT_EQ(nothing.OutputText(), Side::Dash);
    for (int i = 1; i < TAutoCloseLogic::GaugeMax; ++i)
        ASSERT_FALSE(nothing.Tick(true)) << i;
    EXPECT_TRUE(nothing.Tick(true)); // 600 ticks of 100 ms: 60 s

    TAutoCloseLogic busy;
    busy.Show(false, false);
    EXPECT_EQ(busy.DataText(), Side::Busy);
    EXPECT_EQ(busy.OutputText(), Side::Busy);
    // Fifty ticks with neither side done must leave the gauge at 0, as it counts from the moment
    // both are done, not from Show.
    for (int i = 0; i < 50; ++i)
        busy.Tick(false);
    EXPECT_EQ(busy.Progress(), 0);
    busy.Tick(true); // the output side is polled
    EXPECT_EQ(busy.OutputText(), Side::Ready);
    EXPECT_EQ(busy.Progress(), 0);
    busy.BuffersRead();
    EXPECT_EQ(busy.DataText(), Side::Ready);
    // The false does not turn the output side back to Busy, so this is the first tick that finds
    // both sides done.
    busy.Tick(false); // a side once done stays done
    EXPECT_EQ(busy.Progress(), 1);
    EXPECT_TRUE(busy.OutputDone());
}

namespace {
struct AutoCloseForm : ::testing::Test {
    cv::ManualTimerFactory time;
    // Member order matters: the scope has to stand before dlg, so that the dialog is built while
    // the manual factory is in force and is destroyed before the scope ends.
    cv::ScopedTime scoped{&time};
    TfAutoClose dlg{nullptr};
    // Stays -1 until finished delivers a result code, so -1 means the dialog is still open.
    int result = -1;
    bool outputDone = true;
    void SetUp() override
    {
        QObject::connect(&dlg, &QDialog::finished, &dlg, [this](int r) { result = r; });
        // Reads the member at each call, so a test can let the output finish while the dialog is
        // open.
        dlg.AutoOutputDone = [this] { return outputDone; };
    }
};
} // namespace

TEST_F(AutoCloseForm, NothingToWaitForClosesWithOkAfterSixtySeconds)
{
    dlg.BuffersReady = true;
    dlg.open();
    EXPECT_EQ(dlg.lbDataStat->text(), QStringLiteral("-"));
    EXPECT_EQ(dlg.lbAutoStat->text(), QStringLiteral("-"));
    time.advance(59900);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(dlg.Gauge->value(), 599);
    time.advance(100);
    EXPECT_EQ(result, TfAutoClose::ResultOk);
    EXPECT_EQ(time.activeCount(), 0);
}

TEST_F(AutoCloseForm, BusySidesTurnReadyAndButtonsEndIt)
{
    outputDone = false;
    dlg.CbShutDown->setChecked(true);
    dlg.open();
    EXPECT_EQ(dlg.lbDataStat->text(), QStringLiteral("Busy"));
    EXPECT_EQ(dlg.lbAutoStat->text(), QStringLiteral("Busy"));
    EXPECT_TRUE(dlg.lbDataStat->styleSheet().contains(QStringLiteral("red")));
    // The read-out reports through the dialog's window handle.
    ASSERT_TRUE(cv::PostMessage(dlg.Handle(), UM_BUFFERSREAD, 0, 0));
    // The message is only posted, so the label changes once the event loop runs; manual time
    // stands still meanwhile and no tick comes in.
    ASSERT_TRUE(cvtest::waitFor([&] { return dlg.lbDataStat->text() == QStringLiteral("Ready"); }, 2000));
    EXPECT_TRUE(dlg.lbDataStat->styleSheet().contains(QStringLiteral("green")));
    time.advance(1000);
    EXPECT_EQ(dlg.Gauge->value(), 0);
    outputDone = true;
    time.advance(100);
    EXPECT_EQ(dlg.lbAutoStat->text(), QStringLiteral("Ready"));
    time.advance(1000);
    EXPECT_EQ(dlg.Gauge->value(), 11); // the tick that saw the output done counts too
    dlg.BbExit->click();
    EXPECT_EQ(result, TfAutoClose::ResultAbort);
    EXPECT_TRUE(dlg.CbShutDown->isChecked());
}

TEST_F(AutoCloseForm, CancelKeepsTheProgram)
{
    dlg.BuffersReady = true;
    dlg.open();
    dlg.btStop->click();
    EXPECT_EQ(result, TfAutoClose::ResultCancel);
}

/*
 * Tests timers made through MakeTimer, first on a manual clock that moves only when told to, then
 * on the real event loop. ScopedTime decides which kind MakeTimer gives, so it must be in place
 * before the timers are made.
 */
#include "platform/clock.h"

#include "tests/common/testutil.h"

#include <QStringList>
#include <gtest/gtest.h>

TEST(ManualTimers, FireInDueOrderOnlyWhenTimeAdvances)
{
    cv::ManualTimerFactory time(45000.5);
    cv::ScopedTime use(&time);
    QStringList log;
    auto keepAlive = cv::MakeTimer([&] { log << QStringLiteral("keep@%1").arg(time.msecsSinceStart()); });
    auto answer = cv::MakeTimer([&] { log << QStringLiteral("answer@%1").arg(cv::CurrentClock().msecsSinceStart()); },
                                true);
    keepAlive->start(15000);
    answer->start(6000);
    EXPECT_EQ(time.advance(5999), 0);
    EXPECT_TRUE(log.isEmpty());
    // The clock goes from 5999 to 36000, passing 6000 once for the single shot and 15000 and 30000
    // for the repeating timer.
    EXPECT_EQ(time.advance(30001), 3);
    EXPECT_EQ(log, (QStringList{QStringLiteral("answer@6000"), QStringLiteral("keep@15000"),
                                QStringLiteral("keep@30000")}));
    EXPECT_FALSE(answer->isActive());
    EXPECT_TRUE(keepAlive->isActive());
    EXPECT_EQ(time.msecsSinceStart(), 36000);
    EXPECT_DOUBLE_EQ(cv::CurrentClock().now(), 45000.5 + 36000.0 / cv::kMsPerDay);
}

TEST(ManualTimers, CallbacksMayRestartStopOrDestroyTimers)
{
    cv::ManualTimerFactory time;
    cv::ScopedTime use(&time);
    int countdown = 0;
    // Declared before it is assigned, because the callback refers to the pointer it will destroy.
    std::unique_ptr<cv::ITimer> t;
    t = cv::MakeTimer([&] {
        if (++countdown == 3)
            t.reset(); // destroyed inside its own callback
    });
    t->start(1000);
    std::unique_ptr<cv::ITimer> restart;
    int restarts = 0;
    // Starting a single-shot timer from its own callback arms it again, so it fires twice in all.
    restart = cv::MakeTimer([&] { if (++restarts < 2) restart->start(10); }, true);
    restart->start(10);
    time.advance(10000);
    EXPECT_EQ(countdown, 3);
    EXPECT_EQ(restarts, 2);
    EXPECT_EQ(time.activeCount(), 0);
    EXPECT_FALSE(time.fireNext());

    auto zero = cv::MakeTimer([] {});
    zero->start(0); // repeating with no interval: bounded, never spins
    EXPECT_EQ(time.advance(5), 6);
    zero->stop();
    EXPECT_EQ(time.advance(5), 0);
}

TEST(QtTimers, RealTimerFiresOnTheEventLoop)
{
    int fired = 0;
    auto t = cv::MakeTimer([&] { ++fired; }, true);
    // No manual time is installed here, so waitFor has to run the event loop.
    t->start(1);
    EXPECT_TRUE(t->isSingleShot());
    ASSERT_TRUE(cvtest::waitFor([&] { return fired == 1; }, 5000));
    EXPECT_FALSE(t->isActive());
}

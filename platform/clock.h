#pragma once
// Injectable clock and timers. Behaviour that depends on time (answer
// time-outs, set-up steps, schedules, keep-alives) asks these, so tests drive
// time by hand instead of sleeping.

#include "platform/datetime.h"

#include <QList>

#include <functional>
#include <memory>

namespace cv {

class Clock {
public:
    virtual ~Clock() = default;
    // Local date and time.
    virtual TDateTime now() = 0;
    // Monotonic milliseconds since an arbitrary start.
    virtual qint64 msecsSinceStart() = 0;
};

// The system clock (the default).
Clock &SystemClock();
// nullptr restores the system clock. The clock stays owned by the caller.
void SetClock(Clock *clock);
Clock &CurrentClock();

// A clock that moves only when told.
class ManualClock : public Clock {
public:
    explicit ManualClock(TDateTime start = 45000.0) : start_(start) {}
    TDateTime now() override { return start_ + static_cast<double>(ms_) / kMsPerDay; }
    qint64 msecsSinceStart() override { return ms_; }
    void advance(qint64 ms) { ms_ += ms; }
    void setNow(TDateTime t) { start_ = t - static_cast<double>(ms_) / kMsPerDay; }

private:
    TDateTime start_;
    qint64 ms_ = 0;
};

class ITimer {
public:
    virtual ~ITimer() = default;
    // (Re)starts with the interval; the callback runs on expiry.
    virtual void start(int ms) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    virtual int interval() const = 0;
    virtual void setSingleShot(bool on) = 0;
    virtual bool isSingleShot() const = 0;
    virtual void setCallback(std::function<void()> fn) = 0;
};

class TimerFactory {
public:
    virtual ~TimerFactory() = default;
    virtual std::unique_ptr<ITimer> create() = 0;
};

// Real timers on the thread's event loop (the default factory).
class QtTimerFactory : public TimerFactory {
public:
    std::unique_ptr<ITimer> create() override;
};

TimerFactory &DefaultTimerFactory();
// nullptr restores the real factory. The factory stays owned by the caller.
void SetTimerFactory(TimerFactory *factory);
TimerFactory &CurrentTimerFactory();
// Shorthand: a new timer from the current factory.
std::unique_ptr<ITimer> MakeTimer(std::function<void()> callback, bool singleShot = false);

// For tests: timers fire only when advance() moves time past their due time,
// in due order (equal times in start order). It is a clock as well, so one
// object drives both.
class ManualTimerFactory : public TimerFactory, public Clock {
public:
    explicit ManualTimerFactory(TDateTime start = 45000.0) : start_(start) {}
    ~ManualTimerFactory() override;

    std::unique_ptr<ITimer> create() override;
    TDateTime now() override { return start_ + static_cast<double>(ms_) / kMsPerDay; }
    qint64 msecsSinceStart() override { return ms_; }

    // Moves time forward by ms, firing every timer that falls due on the way
    // (a repeating timer as often as it falls due). Returns the number fired.
    int advance(qint64 ms);
    // Fires the next due timer, whenever it is; false when none is active.
    bool fireNext();
    int activeCount() const;

private:
    class Timer;
    friend class Timer;
    bool fireOne(qint64 limit);

    TDateTime start_;
    qint64 ms_ = 0;
    quint64 seq_ = 0;
    QList<Timer *> timers_;
};

// Installs a clock and/or timer factory for a scope (tests).
class ScopedTime {
public:
    ScopedTime(Clock *clock, TimerFactory *factory);
    explicit ScopedTime(ManualTimerFactory *both) : ScopedTime(both, both) {}
    ~ScopedTime();
    ScopedTime(const ScopedTime &) = delete;
    ScopedTime &operator=(const ScopedTime &) = delete;

private:
    Clock *prevClock_;
    TimerFactory *prevFactory_;
};

} // namespace cv

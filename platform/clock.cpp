/*
 * Routes each request for time or a timer through two process-wide pointers, g_clock and
 * g_factory, which fall back to the real clock and QTimer-based timers while null. The hand-driven
 * factory keeps a list of its living timers and its own millisecond count. Both advance() and
 * fireNext() go through fireOne(), which picks the earliest active timer, moves the count to its
 * due time and runs its callback on the caller's stack. ScopedTime swaps both pointers and puts
 * the former ones back.
 */
#include "platform/clock.h"

#include <QElapsedTimer>
#include <QTimer>

#include <limits>

namespace {

class RealClock : public cv::Clock {
public:
    RealClock() { t_.start(); }
    TDateTime now() override { return cv::now(); }
    qint64 msecsSinceStart() override { return t_.elapsed(); }

private:
    QElapsedTimer t_;
};

class QtTimer : public cv::ITimer {
public:
    QtTimer()
    {
        QObject::connect(&t_, &QTimer::timeout, &t_, [this] {
            auto fn = fn_; // the callback may destroy this timer
            if (fn)
                fn();
        });
    }
    void start(int ms) override { t_.start(ms < 0 ? 0 : ms); }
    void stop() override { t_.stop(); }
    bool isActive() const override { return t_.isActive(); }
    int interval() const override { return t_.interval(); }
    void setSingleShot(bool on) override { t_.setSingleShot(on); }
    bool isSingleShot() const override { return t_.isSingleShot(); }
    void setCallback(std::function<void()> fn) override { fn_ = std::move(fn); }

private:
    QTimer t_;
    std::function<void()> fn_;
};

cv::Clock *g_clock = nullptr;
cv::TimerFactory *g_factory = nullptr;

} // namespace

cv::Clock &cv::SystemClock()
{
    // Built on the first call, so msecsSinceStart() counts from then.
    static RealClock c;
    return c;
}

void cv::SetClock(Clock *clock) { g_clock = clock; }
cv::Clock &cv::CurrentClock() { return g_clock ? *g_clock : SystemClock(); }

std::unique_ptr<cv::ITimer> cv::QtTimerFactory::create() { return std::make_unique<QtTimer>(); }

cv::TimerFactory &cv::DefaultTimerFactory()
{
    static QtTimerFactory f;
    return f;
}

void cv::SetTimerFactory(TimerFactory *factory) { g_factory = factory; }
cv::TimerFactory &cv::CurrentTimerFactory() { return g_factory ? *g_factory : DefaultTimerFactory(); }

std::unique_ptr<cv::ITimer> cv::MakeTimer(std::function<void()> callback, bool singleShot)
{
    auto t = CurrentTimerFactory().create();
    t->setSingleShot(singleShot);
    t->setCallback(std::move(callback));
    return t;
}

class cv::ManualTimerFactory::Timer : public cv::ITimer {
public:
    // The timer enters the factory's list here and leaves it in its destructor; the list holds
    // plain pointers and owns nothing.
    explicit Timer(ManualTimerFactory *f) : f_(f) { f_->timers_.append(this); }
    ~Timer() override
    {
        if (f_)
            f_->timers_.removeOne(this);
    }
    void start(int ms) override
    {
        interval_ = ms < 0 ? 0 : ms;
        active_ = true;
        if (f_) {
            due_ = f_->ms_ + interval_;
            // Each start takes a new number, so a restarted timer goes behind those already
            // waiting for the same due time.
            seq_ = ++f_->seq_;
        }
    }
    void stop() override { active_ = false; }
    bool isActive() const override { return active_; }
    int interval() const override { return interval_; }
    void setSingleShot(bool on) override { single_ = on; }
    bool isSingleShot() const override { return single_; }
    void setCallback(std::function<void()> fn) override { fn_ = std::move(fn); }

    ManualTimerFactory *f_;
    std::function<void()> fn_;
    qint64 due_ = 0;
    quint64 seq_ = 0;
    int interval_ = 0;
    bool active_ = false;
    bool single_ = false;
};

cv::ManualTimerFactory::~ManualTimerFactory()
{
    // Timers belong to their callers and may outlive the factory. Clearing f_ keeps their
    // destructors and start() away from the dead object.
    for (Timer *t : std::as_const(timers_)) {
        t->f_ = nullptr;
        t->active_ = false;
    }
}

std::unique_ptr<cv::ITimer> cv::ManualTimerFactory::create() { return std::make_unique<Timer>(this); }

int cv::ManualTimerFactory::activeCount() const
{
    int n = 0;
    for (const Timer *t : timers_)
        n += t->active_ ? 1 : 0;
    return n;
}

bool cv::ManualTimerFactory::fireOne(qint64 limit)
{
    Timer *next = nullptr;
    for (Timer *t : std::as_const(timers_)) {
        if (!t->active_ || t->due_ > limit)
            continue;
        if (!next || t->due_ < next->due_ || (t->due_ == next->due_ && t->seq_ < next->seq_))
            next = t;
    }
    if (!next)
        return false;
    // Time moves before the callback runs, so the callback reads the moment of expiry and timers
    // it starts count from there.
    if (next->due_ > ms_)
        ms_ = next->due_;
    // State is settled before the callback, which may then stop or restart this timer. A repeating
    // 100 ms timer started at 0 fires at 100 and 200 during advance(250) and is next due at 300.
    if (next->single_) {
        next->active_ = false;
    } else {
        // A zero interval still moves on, so a repeating zero timer cannot spin forever.
        next->due_ = ms_ + (next->interval_ > 0 ? next->interval_ : 1);
        next->seq_ = ++seq_;
    }
    auto fn = next->fn_; // the callback may destroy its timer
    if (fn)
        fn();
    return true;
}

int cv::ManualTimerFactory::advance(qint64 ms)
{
    // A negative step counts as zero, which still fires timers already due.
    const qint64 target = ms_ + (ms > 0 ? ms : 0);
    int fired = 0;
    while (fireOne(target))
        ++fired;
    ms_ = target;
    return fired;
}

bool cv::ManualTimerFactory::fireNext()
{
    return fireOne(std::numeric_limits<qint64>::max());
}

// The old pointers are saved before the body replaces them, so nested scopes unwind in reverse
// order.
cv::ScopedTime::ScopedTime(Clock *clock, TimerFactory *factory) : prevClock_(g_clock), prevFactory_(g_factory)
{
    SetClock(clock);
    SetTimerFactory(factory);
}

cv::ScopedTime::~ScopedTime()
{
    g_clock = prevClock_;
    g_factory = prevFactory_;
}

/*
 * Hands out timers that run on a simulated millisecond clock, which moves only inside advance(). A
 * handle and the factory's list share one entry; the list holds it weakly, so destroying the
 * handle removes the timer. Handles refer back to the factory, which has to outlive them.
 */
#pragma once
// Manual clock for the relay machine's timers: advance() fires every timer
// that falls due, in time order, without sleeping.

#include "serverlink/relaytimer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace cvtest {

class ManualRelayTimers : public cv::slink::IRelayTimerFactory {
public:
    struct Entry {
        int interval = 0;
        bool single = false;
        bool active = false;
        int64_t due = 0;
        std::function<void()> fn;
    };
    class Timer : public cv::slink::IRelayTimer {
    public:
        Timer(ManualRelayTimers &owner, std::shared_ptr<Entry> e) : owner_(owner), e_(std::move(e)) {}
        void start() override
        {
            // Starting a running timer keeps its due time; a caller that wants a full new interval
            // calls stop() first.
            if (!e_->active) {
                e_->active = true;
                e_->due = owner_.now_ + e_->interval;
            }
        }
        void stop() override { e_->active = false; }
        bool isActive() const override { return e_->active; }

    private:
        ManualRelayTimers &owner_;
        std::shared_ptr<Entry> e_;
    };

    std::unique_ptr<cv::slink::IRelayTimer> create(int intervalMs, bool singleShot, std::function<void()> fn) override
    {
        auto e = std::make_shared<Entry>();
        e->interval = intervalMs;
        e->single = singleShot;
        e->fn = std::move(fn);
        entries_.push_back(e);
        return std::make_unique<Timer>(*this, e);
    }

    // Moves the clock forward by ms, firing due timers in order.
    void advance(int64_t ms)
    {
        const int64_t end = now_ + ms;
        for (;;) {
            std::shared_ptr<Entry> next;
            // Searched afresh after each callback, since callbacks may start, stop or destroy
            // timers. At equal due times the one created first wins.
            for (auto &w : entries_)
                if (auto e = w.lock(); e && e->active && e->due <= end && (!next || e->due < next->due))
                    next = e;
            if (!next)
                break;
            // Clock and state are settled before the callback, so it sees its own due time and may
            // restart a single shot. A repeating 750 ms timer started at 0 fires at 750 and 1500
            // under advance(1700).
            now_ = next->due;
            if (next->single)
                next->active = false;
            else
                next->due = now_ + next->interval;
            next->fn();
        }
        now_ = end;
    }
    int64_t now() const { return now_; }

private:
    int64_t now_ = 0;
    std::vector<std::weak_ptr<Entry>> entries_;
};

} // namespace cvtest

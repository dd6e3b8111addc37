#pragma once
// The timers that drive the relay machine come from a factory, so the program
// uses Qt timers and the tests a manual clock.

#include <functional>
#include <memory>

namespace cv::slink {

class IRelayTimer {
public:
    virtual ~IRelayTimer() = default;
    // Enables the timer; a timer that runs already keeps its phase.
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

class IRelayTimerFactory {
public:
    virtual ~IRelayTimerFactory() = default;
    // A repeating timer unless singleShot; onTimeout runs on each expiry (a
    // single-shot timer is already inactive then).
    virtual std::unique_ptr<IRelayTimer> create(int intervalMs, bool singleShot, std::function<void()> onTimeout) = 0;
};

// Qt timers on the calling thread's event loop.
class QtRelayTimerFactory : public IRelayTimerFactory {
public:
    std::unique_ptr<IRelayTimer> create(int intervalMs, bool singleShot, std::function<void()> onTimeout) override;
};

} // namespace cv::slink

/*
 * Puts a QTimer behind the relay's timer interface and passes each expiry to the callback given at
 * creation.
 */
#include "serverlink/relaytimer.h"

#include <QObject>
#include <QTimer>

namespace cv::slink {

namespace {
class QtRelayTimer : public IRelayTimer {
public:
    QtRelayTimer(int intervalMs, bool singleShot, std::function<void()> onTimeout) : fn_(std::move(onTimeout))
    {
        t_.setInterval(intervalMs);
        t_.setSingleShot(singleShot);
        t_.setTimerType(Qt::PreciseTimer);
        // With the timer as context, the connection ends when the timer is destroyed.
        QObject::connect(&t_, &QTimer::timeout, &t_, [this] { fn_(); });
    }
    void start() override
    {
        // QTimer::start() restarts a running interval, so repeated calls could keep putting off
        // the expiry.
        if (!t_.isActive())
            t_.start();
    }
    void stop() override { t_.stop(); }
    bool isActive() const override { return t_.isActive(); }

private:
    QTimer t_;
    std::function<void()> fn_;
};
} // namespace

std::unique_ptr<IRelayTimer> QtRelayTimerFactory::create(int intervalMs, bool singleShot, std::function<void()> onTimeout)
{
    return std::make_unique<QtRelayTimer>(intervalMs, singleShot, std::move(onTimeout));
}

} // namespace cv::slink

#pragma once
// The way a window program ends after a stop from outside: no box waits for
// an answer any more, every wait of the program's own (platform/innerloop.h)
// ends and tells its caller so, every popup and modal dialog is answered
// "no" so that its caller goes on and returns, and once the program is back
// in its main loop (and not busy) `finish` saves and ends as the program's
// own Exit does. The innermost loop is ended first, one step at a time, so a
// dialog is answered only once its own loop runs. After three seconds it
// finishes wherever it waits; the waits of the program's own still end then
// and report a failure.

#include <QElapsedTimer>
#include <QObject>

#include <functional>

class QTimer;

namespace cv {

class StopUnwind : public QObject {
public:
    // Starts at once; `owner` keeps the object. `busy` (may be empty) names
    // work that runs to its end first.
    StopUnwind(QObject *owner, int signalNumber, std::function<bool()> busy, std::function<void()> finish);
    ~StopUnwind() override;

private:
    void step();

    std::function<bool()> busy_;
    std::function<void()> finish_;
    QTimer *timer_;
    QElapsedTimer since_;
};

} // namespace cv

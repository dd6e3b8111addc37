#pragma once
// A stop from outside the program: SIGTERM (shut-down, log-out), SIGHUP (the
// terminal that started the program closed) and SIGINT (Ctrl+C). The handler
// only writes the signal's number into a pipe; the event loop that runs at
// the time (a modal dialog's included) reads it and emits stopRequested on
// the thread that made the object, where the program saves and ends as its
// own Exit does.
//
// One object per process. While it lives the three signals no longer end the
// program by themselves; a signal that comes while a stop is running is
// counted but not announced again.

#include <QObject>

class QSocketNotifier;

namespace cv {

class StopSignals : public QObject {
    Q_OBJECT
public:
    explicit StopSignals(QObject *parent = nullptr);
    ~StopSignals() override;

    // The handlers are in place.
    bool ok() const { return notifier_ != nullptr; }
    // Signals received so far.
    int received() const { return received_; }

Q_SIGNALS:
    // Once, for the first stop signal.
    void stopRequested(int signalNumber);

private:
    void readPipe();

    QSocketNotifier *notifier_ = nullptr;
    int received_ = 0;
};

// "SIGTERM", "SIGHUP", "SIGINT" or the number.
QString StopSignalName(int signalNumber);

} // namespace cv

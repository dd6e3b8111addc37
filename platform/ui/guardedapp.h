#pragma once
// The application object of the GUI programs: an exception that reaches the
// message loop is shown and the program goes on; a failed allocation is
// handed to the program's own orderly stop.

#include <QApplication>

#include <functional>

namespace cv {

class GuardedApplication : public QApplication {
public:
    GuardedApplication(int &argc, char **argv);
    // Called on a failed allocation; without one the event loop ends.
    std::function<void()> OnOutOfMemory;
    bool notify(QObject *receiver, QEvent *event) override;
};

} // namespace cv

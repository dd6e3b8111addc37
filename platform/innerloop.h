#pragma once
// A nested event loop that waits for one thing (a transfer, a search on the
// network, the end of a child process) and that a stop from outside the
// program ends. Once the stop has begun, every inner loop that runs is told
// to end and one started later ends at once; its exec() then says false,
// and its caller reports that the wait did not get what it waited for, never
// a success. Only the user-interface thread runs inner loops.
//
// The stop (ui/stopunwind.h) begins with BeginStop() and, step by step, lets
// the innermost loop end before it answers the window that loop runs in, so
// that a dialog whose show handler waits is answered only once its own loop
// runs.

#include <QEventLoop>

namespace cv {

class InnerLoop {
public:
    InnerLoop();
    ~InnerLoop();
    InnerLoop(const InnerLoop &) = delete;
    InnerLoop &operator=(const InnerLoop &) = delete;

    // Runs until quit(). True when quit() ended it (also when quit() came
    // first); false when the stop, or the end of the program, did.
    bool exec(QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents);
    void quit();
    bool running() const { return running_; }

private:
    friend void BeginStop();
    friend bool InnermostIsInnerLoop();
    QEventLoop loop_;
    bool quit_ = false;
    bool running_ = false;
    int level_ = 0; // the thread's loop level while this loop runs
};

// The program is stopped from outside: the inner loops running now end,
// later ones end at once. For the rest of the run, until EndStop().
void BeginStop();
bool StopBegun();
// The stop's object goes (the end of a run of the program in a test).
void EndStop();
// The loop that delivers the current event is an inner loop.
bool InnermostIsInnerLoop();

} // namespace cv

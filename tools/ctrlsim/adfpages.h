#pragma once
// The simulator's menu lines taken from a device description: every item of
// every page becomes a line of the department, so that a terminal window
// sees the pages the description names. Measured values (items the
// description marks read-only) drift over time; the others keep what the
// PC writes.

#include "tools/ctrlsim/ctrlsim.h"
#include "platform/clock.h"

#include <QList>
#include <memory>

struct TAfd;

namespace cv::sim {

// Adds a line per described item of the department (its numbers from the
// description): a choice line (an item whose first format has more than
// one text) starts at its first text, a number at a value from the seeded
// generator with one decimal; read-only items are not writable. The status
// point's line is 0 (the department's first name). Lines already in the
// table are left as they are.
void AddDescribedLines(Controller &c, const TAfd &afd, quint32 seed = 1);

// Changes the values of the lines that cannot be written, a small step each
// tick (timers from the platform's timer factory, so tests drive it).
class ValueDrift {
public:
    ValueDrift(Controller &c, quint32 seed = 1);
    void start(int ms);
    void stop();
    // One tick: every drifting line moves by -3 .. +3, kept within 0 .. 999.
    void step();

private:
    Controller &c_;
    std::mt19937 rng_;
    std::unique_ptr<ITimer> timer_;
};

} // namespace cv::sim

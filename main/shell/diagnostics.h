#pragma once
// The link counters of the diagnostics panel and the status texts.

#include "main/link/records.h"

#include <QString>
#include <array>
#include <cstdint>

class TDiagnosticsCounters {
public:
    enum Counter {
        Transmits,
        Timeouts,
        Inits,
        Aborts,
        NakTimeouts,
        RxOverflows,
        CrcErrors,
        ParityErrors,
        OverrunErrors,
        FramingErrors,
        Count
    };
    // Line-error codes of a receiver error (the data word of the status).
    enum : int { LineOverrun = 2, LineParity = 3, LineFraming = 4 };

    // Counts one status change: the counter that status stands for (for a
    // receiver error the one its line-error code names), if any. A counter
    // that passes the largest 32-bit value starts again at 0.
    void count(cv::TStatus status, int data);
    int32_t value(Counter c) const { return values_[c]; }
    void set(Counter c, int32_t v) { values_[c] = v; }

private:
    void step(Counter c);
    std::array<int32_t, Count> values_{};
};

// Text of the status panel in the current language; a null string for a
// value outside the twelve states (the panel then keeps its text).
QString LinkStatusText(int status);
// Try count as shown: empty for 0.
QString TryCountText(int tryCount);

/*
 * Turns link status changes into counters for the diagnostics panel and status numbers into text;
 * a status with no counter of its own changes nothing.
 */
#include "main/shell/diagnostics.h"

#include "main/shell/shellstrings.h"
#include "platform/resstrings.h"

#include <limits>

void TDiagnosticsCounters::step(Counter c)
{
    int32_t &v = values_[c];
    // The limit is tested before adding because overflow of a signed integer is undefined:
    // 2147483647 is followed by 0.
    v = v == std::numeric_limits<int32_t>::max() ? 0 : v + 1;
}

void TDiagnosticsCounters::count(cv::TStatus status, int data)
{
    switch (status) {
    case cv::csInit:
        step(Inits);
        break;
    case cv::csTimeout:
        step(Timeouts);
        break;
    case cv::csNakTimeout:
        step(NakTimeouts);
        break;
    case cv::csRxError:
        // A receiver error with any other line code is not counted at all.
        if (data == LineOverrun)
            step(OverrunErrors);
        else if (data == LineParity)
            step(ParityErrors);
        else if (data == LineFraming)
            step(FramingErrors);
        break;
    case cv::csCrcError:
        step(CrcErrors);
        break;
    case cv::csRxOverflow:
        step(RxOverflows);
        break;
    case cv::csAbortRequest:
        step(Aborts);
        break;
    case cv::csSending:
        step(Transmits);
        break;
    default:
        break;
    }
}

QString LinkStatusText(int status)
{
    // Indexed by the status value, so the entries must keep the order of cv::TStatus.
    static constexpr int ids[cv::TStatusCount] = {
        shellstr::StatusInit,       shellstr::StatusIdle,       shellstr::StatusTimeout,
        shellstr::StatusNakTimeout, shellstr::StatusRxError,    shellstr::StatusCrcError,
        shellstr::StatusRxOverflow, shellstr::StatusAbort,      shellstr::StatusSending,
        shellstr::StatusWaitReceive, shellstr::StatusWaitInit, shellstr::StatusReceiving,
    };
    // Keeps a value such as -1 from reading outside the table.
    if (status < 0 || status >= cv::TStatusCount)
        return {};
    return cv::LoadStr(ids[status]);
}

QString TryCountText(int tryCount)
{
    return tryCount == 0 ? QString() : QString::number(tryCount);
}

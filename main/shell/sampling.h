#pragma once
// Graph sampling on the controller minute: which graphs are due, one "RE"
// request at a time through the link's graph-data slot, one row per answer
// in the graph's registration table, and the data-buffer fetch times.

#include "main/graphs/graphdata.h"
#include "main/graphs/storenotices.h"
#include "main/link/records.h"
#include "platform/winmsg.h"

#include <QString>

class TGraphListAccess;
class TSessionHost;

namespace sampling {

// Minutes between data-buffer fetches for the settings index 0..7 (1 hour
// to 24 hours); an index outside that range takes the default, 24 hours.
int FetchIntervalMinutes(int timeIndex);
// True when minute m of the day is a fetch minute: start + j * interval for
// some j >= 0, staying below 1440 (not wrapped past midnight).
bool IsFetchDue(int m, int timeIndex, int startTime);

// True when minute m is a sampling slot of a graph with samplesPerDay
// samples counted from calcFrom. Samples per day outside 1..1440 are never
// due. The slots are calcFrom + k * (1440 / samplesPerDay) rounded to the
// nearest minute (halves to even), k = 0 .. samplesPerDay - 1, reduced
// below 1440.
bool IsSlotMinute(int m, int samplesPerDay, int calcFrom);

// Divisor of a reply's decimals byte; 0 for a byte above 7 (the sample is
// rejected).
int32_t DecimalsDivisor(uint8_t decimals);

} // namespace sampling

class TGraphSampler {
public:
    TGraphSampler(TSessionHost &session, TGraphListAccess &graphs);

    // Folder of the registration tables, ending in "/".
    void SetDatabaseFolder(const QString &folder) { databaseFolder_ = folder; }
    // Window that receives UM_GRAPHDATAREPLY.
    void SetReplyWindow(HWND wnd) { replyWnd_ = wnd; }
    void SetFetchSchedule(int timeIndex, int startTime)
    {
        timeIndex_ = timeIndex;
        startTime_ = startTime;
    }

    // UM_MINUTETICK: marks the due graphs, starts a request chain unless one
    // runs, and starts the data-buffer read-out at a fetch minute.
    void MinuteTick();
    // UM_GRAPHDATAREPLY: stores the sample when the reply is a 16-byte "re"
    // for a graph with a table, then asks the next due graph. A table that
    // cannot be written is told once the minute's chain ends
    // (main/graphs/storenotices.h).
    void StoreReply(const cv::CVRxString &reply);
    // The link dropped its outstanding requests (closed or reconnected): a
    // request in flight will never be answered, so the chain ends here and
    // the next minute starts a new one.
    void LinkLost()
    {
        samplePending_ = false;
        cv::ShowStoreFailures();
    }

    bool SamplePending() const { return samplePending_; }
    QString TablePath(int32_t id) const;

    // Steps of MinuteTick, public for the main window's menu and for tests.
    void Schedule(TGraphNode &node, int m, bool fetchDue);
    void RequestNext();

private:
    TSessionHost &session_;
    TGraphListAccess &graphs_;
    QString databaseFolder_;
    HWND replyWnd_ = 0;
    int timeIndex_ = 7;
    int startTime_ = 0;
    bool samplePending_ = false;
};

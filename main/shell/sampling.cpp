/*
 * Samples the graphs one request at a time. The minute tick marks every graph that is due, a
 * request goes out for the first marked one, and its reply stores a row and asks for the next
 * until no mark is left. The nodes' Due marks are the whole queue, so requests follow list order.
 * samplePending_ stays set while a chain runs, which keeps the next tick from starting a second
 * one beside it. Minutes and row times both come from the controller's clock.
 */
#include "main/shell/sampling.h"

#include "main/graphs/regstore.h"
#include "main/graphs/storenotices.h"
#include "main/shell/graphaccess.h"
#include "main/shell/sessionhost.h"
#include "platform/bytes.h"

#include <QDebug>
#include <cmath>

namespace {
constexpr int kMinutesPerDay = 1440;
constexpr int kIntervals[8] = {60, 120, 180, 240, 360, 480, 720, 1440};

int minuteOfDay(TDateTime t)
{
    int h = 0, m = 0, s = 0, ms = 0;
    cv::decodeTime(t, h, m, s, ms);
    return h * 60 + m;
}

// The slot of step k, as a minute of the day.
int slotOf(int calcFrom, int k, float step)
{
    const float offset = static_cast<float>(k) * step;
    // With the default rounding mode a half goes to the even minute: 64 samples a day give a step
    // of 22.5, so from 0 step 1 falls on 22 and step 3 (67.5) on 68.
    int slot = static_cast<int>(std::nearbyint(static_cast<double>(calcFrom) + static_cast<double>(offset)));
    // One subtraction is enough, because calcFrom and the offset are each below 1440.
    if (slot >= kMinutesPerDay)
        slot -= kMinutesPerDay;
    return slot;
}
} // namespace

int sampling::FetchIntervalMinutes(int timeIndex)
{
    return timeIndex >= 0 && timeIndex < 8 ? kIntervals[timeIndex] : kIntervals[7];
}

bool sampling::IsFetchDue(int m, int timeIndex, int startTime)
{
    const int interval = FetchIntervalMinutes(timeIndex);
    const int d = m - startTime;
    // d >= 0 is needed because a negative multiple also leaves remainder 0. With start 600 and
    // index 3 (240 minutes) the fetches fall on 600, 840, 1080 and 1320; minute 120 gives -480 and
    // is refused.
    return d >= 0 && d < kMinutesPerDay && d % interval == 0;
}

bool sampling::IsSlotMinute(int m, int samplesPerDay, int calcFrom)
{
    if (samplesPerDay < 1 || samplesPerDay > kMinutesPerDay || m < 0 || m >= kMinutesPerDay)
        return false;
    // The remainder of a negative number is negative in C++, hence the second step: -60 becomes
    // 1380.
    calcFrom = ((calcFrom % kMinutesPerDay) + kMinutesPerDay) % kMinutesPerDay;
    int d = m - calcFrom;
    if (d < 0)
        d += kMinutesPerDay;
    const float step = static_cast<float>(kMinutesPerDay) / static_cast<float>(samplesPerDay);
    // The slot nearest below d, and the one after it: a slot rounded up
    // (617.14 -> 617 for 7 a day) lies just below its step boundary, so
    // truncating d / step alone would never reach it.
    const int k = static_cast<int>(static_cast<float>(d) / step);
    // For minute 617 at 7 a day from 0, k is 2; slot 2 is 411, and only slot 3 gives the match.
    for (int c = k; c <= k + 1; ++c)
        if (c < samplesPerDay && slotOf(calcFrom, c, step) == m)
            return true;
    return false;
}

int32_t sampling::DecimalsDivisor(uint8_t decimals)
{
    static constexpr int32_t divisors[8] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};
    return decimals < 8 ? divisors[decimals] : 0;
}

TGraphSampler::TGraphSampler(TSessionHost &session, TGraphListAccess &graphs) : session_(session), graphs_(graphs) {}

QString TGraphSampler::TablePath(int32_t id) const
{
    return databaseFolder_ + cv::RegTable::fileName(id);
}

void TGraphSampler::MinuteTick()
{
    const int m = minuteOfDay(session_.ControllerTime());
    const bool fetchDue = sampling::IsFetchDue(m, timeIndex_, startTime_);
    // All graphs are marked before the first request. A chain still running from an earlier minute
    // finds the new marks by itself, since RequestNext() searches from the head of the list each
    // time.
    for (TGraphNode *n = graphs_.First(); n; n = n->Next)
        Schedule(*n, m, fetchDue);
    if (!samplePending_)
        RequestNext();
    if (fetchDue)
        session_.StartBufferRead();
}

void TGraphSampler::Schedule(TGraphNode &node, int m, bool fetchDue)
{
    if (!node.Data)
        return;
    TGraphData &d = *node.Data;
    if (!IsValidGraphId(d.Id) || !d.Registration || !graphs_.TableReady(node, TablePath(d.Id)))
        return;
    const auto dev0 = static_cast<uint8_t>(d.Id / 1000000);
    const auto dev1 = static_cast<uint8_t>((d.Id / 10000) % 100);
    if (!session_.AfdExists(dev0, dev1))
        return;
    // Graphs with DataBuffering set stay out of the request chain. State 1 moves to 2 here, before
    // MinuteTick() starts the read-out.
    if (d.DataBuffering != 0) {
        node.Due = 0;
        if (fetchDue && d.DataBuffering == 1)
            d.DataBuffering = 2;
        return;
    }
    // The mark is set but not cleared on other minutes, so a graph still waiting keeps its turn,
    // and falling due twice costs one request.
    if (sampling::IsSlotMinute(m, d.SamplesPerDay, d.CalcFrom))
        node.Due = 1;
}

void TGraphSampler::RequestNext()
{
    TGraphNode *node = graphs_.First();
    while (node && !(node->Due && node->Data))
        node = node->Next;
    samplePending_ = node != nullptr;
    if (!node) {
        // The minute's samples are done: the tables that refused one are
        // told together.
        cv::ShowStoreFailures();
        return;
    }
    const int32_t id = node->Data->Id;
    const auto line = static_cast<uint8_t>(id % 100);
    const auto page = static_cast<uint8_t>((id / 100) % 100);
    const auto dev1 = static_cast<uint8_t>((id / 10000) % 100);
    const auto dev0 = static_cast<uint8_t>(id / 1000000);
    cv::CVTxString req;
    req.Data[0] = 'R';
    req.Data[1] = 'E';
    req.Data[2] = dev0;
    req.Data[3] = dev1;
    req.Data[4] = page;
    req.Data[5] = line;
    req.Length = 6;
    const cv::TTranslateOptions options = session_.GetDataOptions(dev0, dev1, page, line);
    // Cleared before the request goes out, so a reply that arrives at once
    // cannot ask for the same graph again.
    node->Due = 0;
    session_.SetGraphData(req, options, replyWnd_, 0);
}

void TGraphSampler::StoreReply(const cv::CVRxString &reply)
{
    const uint8_t *p = reply.Data;
    if (reply.Length == 16 && p[0] == 'r' && p[1] == 'e') {
        // The graph is found from the reply's own bytes, not from a remembered request, so a node
        // removed in the meantime is simply not found.
        const int32_t key = p[2] * 1000000 + p[3] * 10000 + p[4] * 100 + p[5];
        TGraphNode *node = graphs_.Find(key);
        const int32_t divisor = sampling::DecimalsDivisor(p[10]);
        if (node && node->Data && divisor != 0 && cv::RegTable::exists(TablePath(key))) {
            TGraphData &d = *node->Data;
            cv::RegInstant at;
            cv::RegTable table;
            QString error;
            // The row carries the controller's time at the reply, which can be later than the slot
            // minute.
            if (!cv::RegInstant::fromDateTime(session_.ControllerTime(), at)) {
                qWarning("graph %08d: controller time is no valid date, sample not stored", key);
            } else if (!table.open(TablePath(key), cv::RegTable::Mode::ReadWrite, &error)) {
                qWarning("graph %08d: %s", key, qUtf8Printable(error));
                cv::TellStoreFailure(*node, table.lastFault(), TablePath(key), error);
            } else {
                const auto raw = static_cast<int32_t>(cv::getBe32(p + 6));
                // The raw value is signed: -1234 with 2 decimals is stored as -12.34.
                const float value = static_cast<float>(raw) / static_cast<float>(divisor);
                const cv::AppendResult r =
                    table.append(at, value, cv::RetentionRule{d.RegistrationDays, d.AutoStop != 0});
                if (r.rowsDeleted > 0)
                    node->RowsDeleted = 1;
                if (r.outcome == cv::AppendOutcome::Stored) {
                    cv::NoteStoredValue(*node);
                } else if (r.outcome == cv::AppendOutcome::Stopped) {
                    // Schedule() passes over the graph from now on.
                    d.Registration = 0;
                } else if (r.outcome == cv::AppendOutcome::Failed) {
                    qWarning("graph %08d: %s", key, qUtf8Printable(table.lastError()));
                    cv::TellStoreFailure(*node, table.lastFault(), TablePath(key), table.lastError());
                }
                table.close();
            }
        }
    }
    // This runs for rejected replies too; otherwise samplePending_ would stay set and later ticks
    // would start no chain.
    RequestNext();
}

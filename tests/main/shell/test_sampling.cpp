// Graph sampling: the schedule, the request chain and the stored rows.
#include "fakes.h"

#include "main/graphs/regstore.h"
#include "main/shell/sampling.h"
#include "platform/bytes.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cmath>

namespace {

// Tries each minute of the day in turn, so the result is in time order and a slot that wrapped
// past midnight comes first.
QList<int> dueMinutes(int samplesPerDay, int calcFrom)
{
    QList<int> out;
    for (int m = 0; m < 1440; ++m)
        if (sampling::IsSlotMinute(m, samplesPerDay, calcFrom))
            out << m;
    return out;
}

// A TDateTime counts days, with the time as a fraction: at(45000, 23, 15) is 45000 + 1395 / 1440 =
// 45000.96875.
TDateTime at(int day, int hour, int minute)
{
    return day + (hour * 60 + minute) / 1440.0;
}

// Packs the key as decimal pairs: 1020304 gives the bytes 1, 2, 3, 4. The length is separate from
// the bytes filled in, so a test can pass a reply that is too short.
cv::CVRxString reReply(int32_t id, int32_t raw, uint8_t decimals, int length = 16)
{
    cv::CVRxString r;
    r.Data[0] = 'r';
    r.Data[1] = 'e';
    r.Data[2] = uint8_t(id / 1000000);
    r.Data[3] = uint8_t((id / 10000) % 100);
    r.Data[4] = uint8_t((id / 100) % 100);
    r.Data[5] = uint8_t(id % 100);
    // The cast keeps the two's complement bits, so a negative raw value survives the big-endian
    // transfer.
    cv::putBe32(r.Data + 6, uint32_t(raw));
    r.Data[10] = decimals;
    r.Length = length;
    return r;
}

// The member order matters: the fakes hold the log and the sampler works on the fakes, so each is
// built after what it uses and destroyed before it.
struct SamplerTest : ::testing::Test {
    CallLog log;
    FakeSession session{log};
    FakeGraphs graphs{log};
    QTemporaryDir dir;
    TGraphSampler sampler{session, graphs};

    void SetUp() override { sampler.SetDatabaseFolder(dir.path() + QLatin1Char('/')); }
    // The flags leave out one precondition of sampling at a time: the registration table, or the
    // description of the graph's department.
    TGraphNode &graph(int32_t id, int samplesPerDay, int calcFrom = 0, bool table = true, bool described = true)
    {
        TGraphNode &n = graphs.add(id, int16_t(samplesPerDay), int16_t(calcFrom));
        if (table) {
            EXPECT_TRUE(cv::RegTable::create(sampler.TablePath(id)));
        }
        if (described)
            session.describedDepartments.insert(id / 1000000 * 100 + (id / 10000) % 100);
        return n;
    }
    // Opens the table anew on each call, so the tests see what is stored in the file and not the
    // sampler's own state.
    std::vector<cv::RegRow> rows(int32_t id)
    {
        cv::RegTable t;
        EXPECT_TRUE(t.open(sampler.TablePath(id), cv::RegTable::Mode::ReadOnly));
        std::vector<cv::RegRow> out;
        t.forEachRow([&](const cv::RegRow &r) {
            out.push_back(r);
            return true;
        });
        return out;
    }
    // The link's answer to the last request, as the set-up form routes it.
    void answer(int32_t raw, uint8_t decimals)
    {
        ASSERT_FALSE(session.graphRequests.empty());
        const cv::CVTxString &q = session.graphRequests.back();
        // The reverse of the packing in reReply, so the answer always carries the key that was
        // asked for last.
        const int32_t id = q.Data[2] * 1000000 + q.Data[3] * 10000 + q.Data[4] * 100 + q.Data[5];
        sampler.StoreReply(reReply(id, raw, decimals));
    }
};

} // namespace

TEST(SamplingSchedule, SlotsOfTheDay)
{
    QList<int> hourly;
    for (int h = 0; h < 24; ++h)
        hourly << h * 60 + 30;
    EXPECT_EQ(dueMinutes(24, 30), hourly);
    // Every seventh of a day, each slot rounded to the nearest minute.
    EXPECT_EQ(dueMinutes(7, 0), QList<int>({0, 206, 411, 617, 823, 1029, 1234}));
    // The distance wraps past midnight and the slot is reduced below 1440.
    EXPECT_EQ(dueMinutes(4, 1380), QList<int>({300, 660, 1020, 1380}));
    EXPECT_EQ(dueMinutes(1440, 0).size(), 1440);
    // Slots are 1.44 minutes apart, more than one minute, so no two of them round to the same
    // minute.
    EXPECT_EQ(dueMinutes(1000, 17).size(), 1000);
    // Samples per day outside 1..1440 are never due.
    for (int spd : {0, -5, 1441, 32767})
        EXPECT_TRUE(dueMinutes(spd, 0).isEmpty()) << spd;
    EXPECT_EQ(dueMinutes(1, 600), QList<int>({600}));
}

TEST(SamplingSchedule, FetchMinutesStayWithinTheDay)
{
    QList<int> evening, morning;
    for (int m = 0; m < 1440; ++m) {
        if (sampling::IsFetchDue(m, 5, 1200))
            evening << m;
        if (sampling::IsFetchDue(m, 5, 360))
            morning << m;
    }
    // Interval 5 is 480 minutes; 1200 + 480 = 1680 lies past the end of the day and is not wrapped
    // round.
    EXPECT_EQ(evening, QList<int>({1200}));            // 20:00 every 8 hours: not 04:00 and 12:00
    EXPECT_EQ(morning, QList<int>({360, 840, 1320})); // 06:00, 14:00, 22:00
    const int intervals[] = {60, 120, 180, 240, 360, 480, 720, 1440};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(sampling::FetchIntervalMinutes(i), intervals[i]);
    // An index outside the table, on either side, falls back to once a day.
    EXPECT_EQ(sampling::FetchIntervalMinutes(8), 1440);
    EXPECT_EQ(sampling::FetchIntervalMinutes(-1), 1440);
    EXPECT_EQ(sampling::DecimalsDivisor(0), 1);
    EXPECT_EQ(sampling::DecimalsDivisor(7), 10000000);
    // A divisor of 0 marks a decimals count that is not supported; a reply with 8 decimals is
    // rejected further down.
    EXPECT_EQ(sampling::DecimalsDivisor(8), 0);
}

TEST_F(SamplerTest, OneRowPerControllerMinute)
{
    graph(1020304, 1440);
    const int minutes = 90;
    for (int i = 0; i < minutes; ++i) {
        // Across midnight: 23:15 .. 00:44.
        session.controllerTime = at(45000, 23, 15) + i / 1440.0;
        // The tick only sends the request; the row is written when the reply is stored, which also
        // clears the pending state.
        sampler.MinuteTick();
        ASSERT_TRUE(sampler.SamplePending());
        answer(1000 + i, 1);
        ASSERT_FALSE(sampler.SamplePending());
    }
    const auto r = rows(1020304);
    ASSERT_EQ(int(r.size()), minutes);
    EXPECT_EQ(r.front().at.date, 45000);
    EXPECT_EQ(r.front().at.timeMs, (23 * 60 + 15) * 60000);
    // The last of the 90 samples is 89 minutes after 23:15, which is 00:44 on the next day.
    EXPECT_EQ(r.back().at.date, 45001);
    // The last raw value is 1000 + 89 with one decimal. The division is done in float and then
    // widened; a plain double 108.9 would not compare equal.
    EXPECT_EQ(r.back().value, double(float(1089) / 10.0f));
    // The request: "RE" and the four parts of the line key.
    const cv::CVTxString &q = session.graphRequests.front();
    EXPECT_EQ(q.Length, 6);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(q.Data), 6), QByteArray("RE\x01\x02\x03\x04", 6));
}

TEST_F(SamplerTest, DueGraphsAreAskedOneAfterTheOther)
{
    // Due at 10:00, since 24 samples a day from minute 0 fall on the whole hours, but not at
    // 10:01.
    graph(1000101, 24);
    graph(1000102, 1440);
    graph(2000101, 1440, 0, true, false); // department not described: never due
    graph(1000103, 1440, 0, false);       // no table: never due
    graph(1000104, 0);                    // no samples per day: never due
    session.controllerTime = at(45000, 10, 0);
    sampler.MinuteTick();
    // Two graphs are due, but only one request may be outstanding; the second waits for the reply
    // to the first.
    ASSERT_EQ(session.graphRequests.size(), 1u);
    EXPECT_EQ(session.graphRequests[0].Data[5], 1);
    // The next minute comes while the chain runs: no second chain.
    session.controllerTime = at(45000, 10, 1);
    sampler.MinuteTick();
    EXPECT_EQ(session.graphRequests.size(), 1u);
    // An error reply (CAN) goes on with the next graph.
    cv::CVRxString err;
    err.Data[0] = 0x18;
    err.Data[1] = 'R';
    err.Data[2] = 'E';
    err.Data[3] = 0xFF;
    err.Length = 4;
    sampler.StoreReply(err);
    ASSERT_EQ(session.graphRequests.size(), 2u);
    EXPECT_EQ(session.graphRequests[1].Data[5], 2);
    answer(5, 0);
    EXPECT_FALSE(sampler.SamplePending());
    // The chain ends here: the three graphs that are never due were skipped, and the tick at 10:01
    // was not queued for later.
    EXPECT_EQ(session.graphRequests.size(), 2u);
    EXPECT_EQ(rows(1000101).size(), 0u);
    EXPECT_EQ(rows(1000102).size(), 1u);
}

TEST_F(SamplerTest, ValuesDecimalsAndRejectedReplies)
{
    graph(1000101, 1440);
    session.controllerTime = at(45000, 8, 0);
    sampler.MinuteTick();
    answer(-12345, 2);
    auto r = rows(1000101);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].value, double(-123.45f));

    const struct {
        cv::CVRxString reply;
        const char *why;
    } rejected[] = {
        {reReply(1000101, 7, 8), "decimals byte above 7"},
        {reReply(1000101, 7, 0, 15), "15 bytes"},
        {reReply(1000199, 7, 0), "no graph for the key"},
    };
    for (const auto &c : rejected) {
        // Each case gets a later minute, so that the reply is refused for its own fault and not
        // because its time is no later than the last row.
        session.controllerTime += 1.0 / 1440;
        sampler.StoreReply(c.reply);
        EXPECT_EQ(rows(1000101).size(), 1u) << c.why;
    }
    // A controller clock set back: not later than the last row, not stored.
    session.controllerTime = at(45000, 7, 0);
    sampler.StoreReply(reReply(1000101, 1, 0));
    EXPECT_EQ(rows(1000101).size(), 1u);
}

TEST_F(SamplerTest, RegistrationPeriodAndAutoStop)
{
    TGraphNode &keep = graph(1000101, 1440);
    keep.Data->RegistrationDays = 2;
    // The reference to the first graph is still used after this second add, so the fake's nodes
    // must stay where they are.
    TGraphNode &stop = graph(1000102, 1440);
    stop.Data->RegistrationDays = 2;
    stop.Data->AutoStop = 1;
    for (int day = 0; day < 3; ++day) {
        session.controllerTime = at(45000 + day, 12, 0);
        // The raw value is the day number, so the values left in the table tell which rows were
        // kept.
        sampler.StoreReply(reReply(1000101, day, 0));
        sampler.StoreReply(reReply(1000102, day, 0));
    }
    const auto kept = rows(1000101);
    ASSERT_EQ(kept.size(), 2u); // the first row was two days old: dropped
    // On day 2 the row of day 0 has reached the limit of two days; the rows with values 1 and 2
    // remain.
    EXPECT_EQ(kept.front().value, 1.0);
    EXPECT_TRUE(keep.RowsDeleted);
    EXPECT_EQ(rows(1000102).size(), 2u); // full: registration stops instead
    // With AutoStop the third value is not stored and the graph's registration is switched off,
    // while the two older rows stay.
    EXPECT_EQ(stop.Data->Registration, 0);
    EXPECT_EQ(keep.Data->Registration, 1);
}

TEST_F(SamplerTest, FetchMinuteMarksBufferedGraphsAndStartsTheReadOut)
{
    TGraphNode &buffered = graph(1000101, 1440);
    buffered.Data->DataBuffering = 1;
    // Set beforehand, so that the check after the tick shows the sampler clearing it.
    buffered.Due = 1;
    sampler.SetFetchSchedule(0, 0); // every hour on the hour
    session.controllerTime = at(45000, 9, 30);
    sampler.MinuteTick();
    EXPECT_EQ(buffered.Data->DataBuffering, 1);
    EXPECT_FALSE(buffered.Due);
    EXPECT_FALSE(log.has(QStringLiteral("StartBufferRead")));
    EXPECT_TRUE(session.graphRequests.empty()); // a buffered graph is never sampled
    session.controllerTime = at(45000, 10, 0);
    sampler.MinuteTick();
    // The fetch minute moves the mark from 1 to 2; at 9:30, outside the hourly schedule, it stayed
    // at 1.
    EXPECT_EQ(buffered.Data->DataBuffering, 2);
    EXPECT_TRUE(log.has(QStringLiteral("StartBufferRead")));
}

TEST_F(SamplerTest, LostRequestDoesNotStopSampling)
{
    graph(1000101, 1440);
    session.controllerTime = at(45000, 10, 0);
    sampler.MinuteTick();
    ASSERT_EQ(session.graphRequests.size(), 1u);
    // The link closed before it answered: the reply never comes.
    sampler.LinkLost();
    session.controllerTime = at(45000, 10, 1);
    // Without LinkLost the unanswered request would still count as pending, and this tick would
    // send nothing.
    sampler.MinuteTick();
    EXPECT_EQ(session.graphRequests.size(), 2u);
}

// The data buffers: the reply decoders, the settings walk and the read-out
// driven reply by reply, and both against the controller simulator through
// a whole session set-up (loopback TCP in cv71, a pseudo-terminal in cv70;
// the extended and the classic commands).
#include "main/session/databuffer.h"
#include "main/session/sessionbuffers.h"

#include "main/devicedesc/afd.h"
#include "main/devicedesc/loader.h"
#include "main/graphs/graphlist.h"
#include "main/link/codecs.h"
#include "platform/msgservice.h"
#include "tests/common/testutil.h"
#include "tools/ctrlsim/ctrlsim.h"
#include "tools/ctrlsim/simtransport.h"
#include "utils/cv_utils.h"

#include <gtest/gtest.h>
#include <mutex>
#include <condition_variable>
#include <QTimer>
#include <QElapsedTimer>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstring>
#include <limits>

using namespace cv;

namespace {

const QByteArray kId = QByteArray::fromHex("00a0b1c2d3e4");

QByteArray Be16(uint16_t v)
{
    const char b[2] = {char(v >> 8), char(v & 0xFF)};
    return QByteArray(b, 2);
}
QByteArray Be32(uint32_t v)
{
    const char b[4] = {char(v >> 24), char((v >> 16) & 0xFF), char((v >> 8) & 0xFF), char(v & 0xFF)};
    return QByteArray(b, 4);
}
QByteArray Rec(int32_t stamp, float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    return Be32(uint32_t(stamp)) + Be32(bits);
}
CVRxString Rx(const QByteArray &b)
{
    CVRxString r;
    SetRx(r, b);
    return r;
}
QByteArray Key(int32_t id) { return Be32(uint32_t(PackLineKey(id))); }
// Minute stamp of day 45000 (2023-03-15) plus minutes.
int32_t Stamp(int minutes) { return Get_TimeStamp(45000.0 + minutes / 1440.0); }
RegInstant At(int minutes)
{
    RegInstant a;
    TDateTime t = 0;
    Get_DateTime(Stamp(minutes), &t);
    RegInstant::fromDateTime(t, a);
    return a;
}
// A stamp that names no date (a day slot the calendar does not have).
int32_t InvalidStamp()
{
    for (int32_t s = Stamp(0); s < Stamp(0) + 1500 * 1440; s += 1440) {
        TDateTime t;
        if (Get_DateTime(s, &t) != 0)
            return s;
    }
    return std::numeric_limits<int32_t>::min();
}
QByteArray Xbe(uint8_t status, int32_t id, uint16_t declared, const QByteArray &records, uint8_t pc = 1)
{
    return QByteArray("xbe") + kId + char(pc) + char(status) + Key(id) + Be16(declared) + Be16(0) + records;
}
QByteArray Refusal(const char *letters, uint8_t code) { return QByteArray(1, '\x18') + letters + char(code); }

std::vector<int64_t> Keys(const QString &tablePath)
{
    std::vector<int64_t> out;
    RegTable t;
    if (!t.open(tablePath + QStringLiteral(".db"), RegTable::Mode::ReadOnly))
        return out;
    t.forEachRow([&](const RegRow &r) {
        out.push_back(r.at.key());
        return true;
    });
    return out;
}

struct FakeHost : DataBufferHost {
    uint8_t id[6] = {0x00, 0xa0, 0xb1, 0xc2, 0xd3, 0xe4};
    uint8_t model = 4;
    bool localReg = true;
    TDateTime clock = 0, from = 0;
    QList<QByteArray> sent;
    QList<uint16_t> runs;
    int buffersRead = 0;
    QStringList captions;

    const uint8_t *ControllerId() const override { return id; }
    uint8_t ControllerModel() const override { return model; }
    TDateTime ControllerTime() const override { return clock; }
    bool LocalRegSupported() const override { return localReg; }
    TDateTime DataFromDate() const override { return from; }
    void SetCaption(const QString &t) override { captions << t; }
    void SendOpslData(CVTxString &request, uint16_t runId) override
    {
        sent << TxBytes(request);
        runs << runId;
    }
    void BuffersRead() override { ++buffersRead; }
};

class DataBuffers : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        list.SetGraphDefFile(tmp.path() + QStringLiteral("/Graphics.def"));
        b = std::make_unique<TDataBuffers>(host, &list, false);
    }
    TGraphNode *Graph(int32_t id, uint8_t dataBuffering)
    {
        TGraphNode *n = list.AddGraphDefinition(id);
        n->Data->DataBuffering = dataBuffering;
        return n;
    }
    void Reply(const QByteArray &bytes) { b->LinkOpslDataReady(Rx(bytes), host.runs.last()); }
    QString Path(int32_t id) const { return list.GraphTablePath(id); }
    QByteArray FirstBd(int32_t id, int32_t stamp) const { return QByteArray("BD\x01", 3) + Key(id) + Be32(uint32_t(stamp)); }
    QByteArray NextBd(int32_t id) const { return QByteArray("BD\x01", 3) + Key(id); }

    QTemporaryDir tmp;
    TGraphList list;
    FakeHost host;
    std::unique_ptr<TDataBuffers> b;
};

constexpr int32_t kA = 1010101, kB = 1010102, kC = 2000305;

} // namespace

// Record counts are taken from what lies inside the reply, never read past it.
TEST(DataBufferDecoders, CountsAreCheckedAgainstTheLength)
{
    const int32_t bad = InvalidStamp();
    ASSERT_NE(bad, std::numeric_limits<int32_t>::min());
    const QByteArray two = Rec(Stamp(0), 1.5f) + Rec(Stamp(15), 2.5f);
    struct Case {
        const char *name;
        QByteArray reply;
        int stride;
        bool ok;
        BufferBlock::Status status;
        int declared, taken, rows, invalid;
    };
    const Case cases[] = {
        {"bd, a cut record at the end is none", QByteArray("bd0") + two + "12345", 8, true, BufferBlock::More, 2, 2, 2, 0},
        {"bd of three bytes", QByteArray("bd2"), 8, true, BufferBlock::Last, 0, 0, 0, 0},
        {"bd no data", QByteArray("bd1"), 8, true, BufferBlock::NoData, 0, 0, 0, 0},
        {"bd with 16-byte entries", QByteArray("bd2") + Rec(Stamp(0), 1) + QByteArray(8, 'x') + Rec(Stamp(1), 2) +
                                        QByteArray(8, 'y'),
         16, true, BufferBlock::Last, 2, 2, 2, 0},
        {"bd with a stamp without a date and a value that is no number",
         QByteArray("bd0") + Rec(bad, 1) + Rec(Stamp(3), std::numeric_limits<float>::quiet_NaN()) + Rec(Stamp(4), 4), 8,
         true, BufferBlock::More, 3, 3, 1, 2},
        {"xbe holding fewer records than it states", Xbe(0, kA, 5, two + "abc"), 8, true, BufferBlock::More, 5, 2, 2, 0},
        {"xbe stating fewer than it holds", Xbe(2, kA, 1, two), 8, true, BufferBlock::Last, 1, 1, 1, 0},
        {"xbe stating 65535 records in a short reply", Xbe(0, kA, 65535, two), 8, true, BufferBlock::More, 65535, 2, 2, 0},
        {"xbe too short for its head", Xbe(0, kA, 0, {}).left(16), 8, false, BufferBlock::More, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BufferBlock out;
        bool ok;
        if (c.reply.startsWith("xbe")) {
            XbeHead h;
            ok = DecodeXbeReply(Rx(c.reply), h, out);
            if (ok) {
                EXPECT_EQ(h.key, uint32_t(PackLineKey(kA)));
                EXPECT_EQ(h.pc, 1);
            }
        } else {
            ok = DecodeBdReply(Rx(c.reply), c.stride, out);
        }
        EXPECT_EQ(ok, c.ok);
        if (!ok)
            continue;
        EXPECT_EQ(out.status, c.status);
        EXPECT_EQ(out.declared, c.declared);
        EXPECT_EQ(out.taken, c.taken);
        EXPECT_EQ(int(out.rows.size()), c.rows);
        EXPECT_EQ(out.invalid, c.invalid);
    }
    EXPECT_EQ(BufferInfoText(1020304, QString(), false, 0), QStringLiteral("01.02-03.04"));
    EXPECT_EQ(BufferInfoText(1020304, QStringLiteral("Flow"), false, 0), QStringLiteral("01.02 - Flow"));
}

// The extended settings list: another controller changes nothing; buffers
// are adopted (new definitions with their tables), continued by key, cut to
// what the reply holds; then the local state of the local ones is asked.
TEST_F(DataBuffers, ExtendedSettingsWalk)
{
    CVTxString req;
    b->FirstRequest(req);
    EXPECT_EQ(TxBytes(req), QByteArray("XBH") + kId + Be16(225) + char(1));

    QByteArray other = QByteArray("xbh") + QByteArray::fromHex("00a0b1c2d3e5") + char(1) + char(3) + Be16(1) +
                       Be16(0) + Key(kA) + Be16(0) + Be16(96) + char(0);
    EXPECT_TRUE(b->ReadXBufferReply(Rx(other), req));
    EXPECT_EQ(list.Count(), 0);

    Graph(kB, 0)->Data->LocalBuffering = 1; // known already
    const QByteArray first = QByteArray("xbh") + kId + char(1) + char(2) + Be16(2) + Be16(0) + Key(kA) + Be16(30) +
                             Be16(24) + char(1) + Key(kB) + Be16(0) + Be16(1440) + char(0) + Key(kB);
    EXPECT_FALSE(b->ReadXBufferReply(Rx(first), req));
    EXPECT_EQ(TxBytes(req), QByteArray("XBH") + kId + Be16(225) + char(1) + Key(kB));
    EXPECT_TRUE(b->XbMode());
    TGraphNode *a = list.FindGraphNode(kA);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Data->DataBuffering, 1);
    EXPECT_EQ(a->Data->CalcFrom, 30);
    EXPECT_EQ(a->Data->SamplesPerDay, 24);
    EXPECT_EQ(a->Active, 1);
    EXPECT_EQ(a->StatePending, 1);
    EXPECT_TRUE(GraphTableFilesExist(Path(kA)));
    TGraphNode *bn = list.FindGraphNode(kB);
    EXPECT_EQ(bn->Data->DataBuffering, 0);
    EXPECT_EQ(bn->Data->LocalBuffering, 0);
    EXPECT_EQ(bn->StatePending, 0);
    EXPECT_TRUE(host.captions.contains(QStringLiteral("Checking Data-Buffer Settings.....01010101")));

    // States three records, holds one: the one is taken, the walk goes on to "SR".
    const QByteArray last = QByteArray("xbh") + kId + char(1) + char(3) + Be16(3) + Be16(0) + Key(kC) + Be16(0) +
                            Be16(0) + char(1);
    EXPECT_FALSE(b->ReadXBufferReply(Rx(last), req));
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.FindGraphNode(kC)->Data->SamplesPerDay, 1); // 0 is no grid
    EXPECT_FALSE(b->Warnings().isEmpty());
    EXPECT_EQ(TxBytes(req), QByteArray("SR\x01", 3) + Key(kA));
    EXPECT_EQ(host.captions.last(), QStringLiteral("Checking Data-Buffer Settings.....[01010101]"));

    // "sr" with "1": local; a refusal with code 1 counts as local too.
    EXPECT_FALSE(b->ReadBufferStateReply(Rx(QByteArray("sr") + Key(kA) + "1"), req));
    EXPECT_EQ(a->Data->LocalBuffering, 1);
    EXPECT_EQ(TxBytes(req), QByteArray("SR\x01", 3) + Key(kC));
    EXPECT_TRUE(b->ReadBufferStateReply(Rx(Refusal("SR", 1)), req));
    EXPECT_EQ(list.FindGraphNode(kC)->Data->LocalBuffering, 1);
    EXPECT_EQ(list.FindGraphNode(kC)->StatePending, 0);
}

TEST_F(DataBuffers, ClassicSettingsWalk)
{
    CVTxString req;
    b->ClassicRequest(req);
    EXPECT_EQ(TxBytes(req), QByteArray("BR\x01", 3));
    EXPECT_TRUE(b->ReadBufferReply(Rx("br1"), req));
    EXPECT_EQ(list.Count(), 0);

    b->SetXbMode(true);
    // Kind "2": continued with the key from bytes 11..14; flag at 15.
    const QByteArray more = QByteArray("br2") + Key(kA) + Be16(0) + Be16(96) + Key(kA) + "1";
    EXPECT_FALSE(b->ReadBufferReply(Rx(more), req));
    EXPECT_EQ(TxBytes(req), QByteArray("BR\x01", 3) + Key(kA));
    EXPECT_FALSE(b->XbMode());
    EXPECT_EQ(list.FindGraphNode(kA)->StatePending, 1);
    // Kind "3": flag at 11, then the "SR" walk.
    const QByteArray lastOne = QByteArray("br3") + Key(kB) + Be16(60) + Be16(48) + "0";
    EXPECT_FALSE(b->ReadBufferReply(Rx(lastOne), req));
    EXPECT_EQ(list.FindGraphNode(kB)->StatePending, 0);
    EXPECT_EQ(TxBytes(req), QByteArray("SR\x01", 3) + Key(kA));
    // A reply too short for its state counts as "off"; a short "br" is asked again.
    EXPECT_TRUE(b->ReadBufferStateReply(Rx("sr"), req));
    EXPECT_EQ(list.FindGraphNode(kA)->Data->LocalBuffering, 0);
    EXPECT_FALSE(b->ReadBufferReply(Rx("br2\x01"), req));
}

// Block after block into the table; the end of a buffer finishes the graph;
// the end of the round is told.
TEST_F(DataBuffers, ReadOutBlocks)
{
    Graph(kA, 2);
    Graph(kB, 2);
    b->StartBufferRead();
    ASSERT_EQ(host.sent.size(), 1);
    EXPECT_EQ(host.sent[0], FirstBd(kA, -1));
    EXPECT_TRUE(b->BufferReadBusy());
    EXPECT_FALSE(b->ReadNextBuffer()); // one request at a time

    Reply(QByteArray("bd0") + Rec(Stamp(0), 1) + Rec(Stamp(15), 2));
    EXPECT_EQ(Keys(Path(kA)), (std::vector<int64_t>{At(0).key(), At(15).key()}));
    ASSERT_EQ(host.sent.size(), 2);
    EXPECT_EQ(host.sent[1], NextBd(kA));
    // A last block of three bytes stores nothing and finishes the graph.
    Reply("bd2");
    EXPECT_EQ(list.FindGraphNode(kA)->Data->DataBuffering, 1);
    EXPECT_EQ(host.sent[2], FirstBd(kB, -1));
    Reply("bd1");
    EXPECT_EQ(list.FindGraphNode(kB)->Data->DataBuffering, 1);
    EXPECT_EQ(host.sent.size(), 3);
    EXPECT_EQ(host.buffersRead, 1);
    EXPECT_FALSE(b->BufferReadBusy());

    // The next read-out asks from the last stored row; an equal record is not stored twice.
    list.FindGraphNode(kA)->Data->DataBuffering = 2;
    b->StartBufferRead();
    EXPECT_EQ(host.sent.last(), FirstBd(kA, Stamp(15)));
    Reply(QByteArray("bd2") + Rec(Stamp(15), 9) + Rec(Stamp(30), 3));
    EXPECT_EQ(Keys(Path(kA)), (std::vector<int64_t>{At(0).key(), At(15).key(), At(30).key()}));
    EXPECT_EQ(host.buffersRead, 2);

    // Not registering: nothing stored, finished.
    list.FindGraphNode(kA)->Data->DataBuffering = 2;
    list.FindGraphNode(kA)->Data->Registration = 0;
    b->StartBufferRead();
    Reply(QByteArray("bd2") + Rec(Stamp(45), 4));
    EXPECT_EQ(Keys(Path(kA)).size(), 3u);
    EXPECT_EQ(list.FindGraphNode(kA)->Data->DataBuffering, 1);
}

// The registration period applies to buffered records by their own stamps:
// old rows go, or with AutoStop the registration stops and the graph is done.
TEST_F(DataBuffers, RegistrationPeriodOfBufferedRecords)
{
    TGraphNode *a = Graph(kA, 2);
    a->Data->RegistrationDays = 1;
    TGraphNode *c = Graph(kC, 2);
    c->Data->RegistrationDays = 1;
    c->Data->AutoStop = 1;
    b->StartBufferRead();
    Reply(QByteArray("bd2") + Rec(Stamp(0), 1) + Rec(Stamp(60), 2) + Rec(Stamp(1440), 3));
    EXPECT_EQ(Keys(Path(kA)), (std::vector<int64_t>{At(60).key(), At(1440).key()}));
    EXPECT_EQ(a->RowsDeleted, 1);
    EXPECT_EQ(host.sent.last(), FirstBd(kC, -1));
    Reply(QByteArray("bd0") + Rec(Stamp(0), 1) + Rec(Stamp(1440), 3) + Rec(Stamp(1500), 4));
    EXPECT_EQ(Keys(Path(kC)), (std::vector<int64_t>{At(0).key()}));
    EXPECT_EQ(c->Data->Registration, 0);
    EXPECT_EQ(c->Data->DataBuffering, 1);
    EXPECT_EQ(host.buffersRead, 1);
}

// "-B" with a date later than the controller's clock asks from the clock.
TEST_F(DataBuffers, FromStampWithADate)
{
    Graph(kA, 2);
    host.clock = 45000.0 + 600 / 1440.0;
    host.from = 45001.0;
    b->StartBufferRead();
    EXPECT_EQ(host.sent.last(), FirstBd(kA, Stamp(600)));
    Reply(QByteArray("bd2") + Rec(Stamp(700), 1));
    // A date earlier than the last row does not move the start back.
    host.from = 45000.0;
    list.FindGraphNode(kA)->Data->DataBuffering = 2;
    b->StartBufferRead();
    EXPECT_EQ(host.sent.last(), FirstBd(kA, Stamp(700)));
}

// Extended replies must belong to the controller, PC and line; a refused
// "XBE" with code 0 goes over to the classic form; a graph that keeps being
// refused is given up so the read-out ends.
TEST_F(DataBuffers, RefusalsAndForeignReplies)
{
    Graph(kA, 2);
    Graph(kB, 2);
    b->SetXbMode(true);
    b->StartBufferRead();
    EXPECT_EQ(host.sent.last(), QByteArray("XBE") + kId + Be16(250) + char(1) + Key(kA) + Be32(uint32_t(-1)));
    Reply(Xbe(0, kA, 1, Rec(Stamp(0), 1), 2)); // another PC
    EXPECT_TRUE(Keys(Path(kA)).empty());
    EXPECT_EQ(host.sent.size(), 2); // the same request again
    EXPECT_EQ(host.sent[1], host.sent[0]);
    Reply(Refusal("XB", 0));
    EXPECT_FALSE(b->XbMode());
    EXPECT_EQ(host.sent.last(), FirstBd(kA, -1));
    for (int i = 0; i < TDataBuffers::MaxFailures - 2; ++i) {
        EXPECT_EQ(host.sent.last(), FirstBd(kA, -1));
        Reply(Refusal("BD", 3));
    }
    EXPECT_EQ(list.FindGraphNode(kA)->Data->DataBuffering, 1);
    ASSERT_FALSE(b->Warnings().isEmpty());
    EXPECT_TRUE(b->Warnings().last().contains(QStringLiteral("given up"))) << b->Warnings().last().toStdString();
    // The walk goes on with the next graph and ends.
    EXPECT_EQ(host.sent.last(), FirstBd(kB, -1));
    Reply("bd1");
    EXPECT_EQ(host.buffersRead, 1);
}

// A block that states more records than it holds: what fits is stored and
// the graph is asked again from its last stored row.
TEST_F(DataBuffers, TruncatedBlockIsAskedAgain)
{
    Graph(kA, 2);
    b->SetXbMode(true);
    b->StartBufferRead();
    Reply(Xbe(0, kA, 4, Rec(Stamp(0), 1) + Rec(Stamp(15), 2) + "xyz"));
    EXPECT_EQ(Keys(Path(kA)).size(), 2u);
    EXPECT_EQ(host.sent.last(), QByteArray("XBE") + kId + Be16(250) + char(1) + Key(kA) + Be32(uint32_t(Stamp(15))));
    Reply(Xbe(2, kA, 3, Rec(Stamp(15), 2) + Rec(Stamp(30), 3) + Rec(Stamp(45), 4)));
    EXPECT_EQ(Keys(Path(kA)).size(), 4u);
    EXPECT_EQ(list.FindGraphNode(kA)->Data->DataBuffering, 1);
}

// The graph being read is removed: its late reply is not stored and the
// read-out goes on; a reply after the list emptied clears the busy flag.
TEST_F(DataBuffers, RemovedGraphsAndAnEmptyList)
{
    Graph(kA, 2);
    Graph(kB, 2);
    b->StartBufferRead();
    const uint16_t run = host.runs.last();
    b->SkipBufferNode(list.FindGraphNode(kA));
    list.RemoveGraphDefinition(kA);
    EXPECT_NE(b->ReadRunId(), run);
    b->LinkOpslDataReady(Rx(QByteArray("bd2") + Rec(Stamp(0), 1)), run);
    EXPECT_TRUE(Keys(Path(kA)).empty());
    EXPECT_EQ(host.sent.last(), FirstBd(kB, -1));

    b->SkipBufferNode(list.FindGraphNode(kB));
    list.RemoveGraphDefinition(kB);
    ASSERT_EQ(list.Count(), 0);
    b->LinkOpslDataReady(Rx("bd1"), host.runs.last());
    EXPECT_FALSE(b->BufferReadBusy());
    EXPECT_EQ(host.buffersRead, 1);
    const int sent = int(host.sent.size());
    Graph(kC, 2);
    b->StartBufferRead();
    ASSERT_EQ(host.sent.size(), sent + 1);
    EXPECT_EQ(host.sent.last(), FirstBd(kC, -1));
}

// A switched-off buffer is read once more, then closed; a close that keeps
// being refused leaves the buffer on.
TEST_F(DataBuffers, CloseAfterTheLastBlock)
{
    Graph(kA, 3);
    Graph(kB, 3);
    b->StartBufferRead();
    Reply(QByteArray("bd2") + Rec(Stamp(0), 1));
    EXPECT_EQ(b->ReadState(), 2);
    EXPECT_EQ(host.sent.last(), QByteArray("BC\x01", 3) + Key(kA));
    Reply("bc");
    EXPECT_EQ(list.FindGraphNode(kA)->Data->DataBuffering, 0);
    Reply("bd1");
    for (int i = 0; i < TDataBuffers::MaxFailures; ++i) {
        EXPECT_EQ(host.sent.last(), QByteArray("BC\x01", 3) + Key(kB));
        Reply(Refusal("BC", 3));
    }
    EXPECT_EQ(list.FindGraphNode(kB)->Data->DataBuffering, 1);
    EXPECT_TRUE(b->Warnings().last().contains(QStringLiteral("stays on")));
    EXPECT_EQ(host.buffersRead, 1);
}

// Storing runs beside the interface: a read-out that must wait until its
// blocks are stored (before "BC", before a graph's first block, at the end
// of a round) waits without holding the event loop, and goes on by itself.
TEST_F(DataBuffers, WaitingForTheStoreKeepsTheInterfaceRunning)
{
    b = std::make_unique<TDataBuffers>(host, &list, true);
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    b->Writer().BeforeStore = [&](int32_t) {
        std::unique_lock<std::mutex> lock(m);
        cv.wait_for(lock, std::chrono::seconds(3), [&] { return release; });
    };
    Graph(kA, 3);
    Graph(kB, 3);
    b->StartBufferRead();
    ASSERT_EQ(host.sent.size(), 1);
    QElapsedTimer took;
    took.start();
    Reply(QByteArray("bd2") + Rec(Stamp(0), 1) + Rec(Stamp(1), 2));
    EXPECT_LT(took.elapsed(), 1000);
    EXPECT_EQ(host.sent.size(), 1); // "BC" waits for the block to be stored
    EXPECT_TRUE(b->BufferReadBusy());
    bool ticked = false;
    QTimer::singleShot(0, [&] { ticked = true; });
    ASSERT_TRUE(cvtest::waitFor([&] { return ticked; }, 500));
    EXPECT_EQ(host.sent.size(), 1);
    {
        std::lock_guard<std::mutex> lock(m);
        release = true;
    }
    cv.notify_all();
    ASSERT_TRUE(cvtest::waitFor([&] { return host.sent.size() == 2; }, 3000));
    EXPECT_EQ(host.sent.last(), QByteArray("BC\x01", 3) + Key(kA));
    EXPECT_EQ(Keys(Path(kA)).size(), 2u);
    Reply("bc");
    Reply(QByteArray("bd2") + Rec(Stamp(5), 3));
    ASSERT_TRUE(cvtest::waitFor([&] { return host.sent.size() == 4; }, 3000));
    EXPECT_EQ(host.sent.last(), QByteArray("BC\x01", 3) + Key(kB));
    Reply("bc");
    ASSERT_TRUE(cvtest::waitFor([&] { return host.buffersRead == 1; }, 3000));
    EXPECT_FALSE(b->BufferReadBusy());
    EXPECT_EQ(Keys(Path(kB)).size(), 1u);
}

// A block that cannot be stored is never skipped: the graph starts again
// from its last stored row once its table can be written.
TEST_F(DataBuffers, UnstorableBlockIsAskedAgain)
{
    Graph(kA, 2);
    b->StartBufferRead();
    Reply(QByteArray("bd0") + Rec(Stamp(0), 1));
    const QString file = Path(kA) + QStringLiteral(".db");
    const QByteArray good = cvtest::readAll(file);
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("not a table");
    }
    Reply(QByteArray("bd0") + Rec(Stamp(15), 2));
    // The table cannot be read either: the graph waits, the read-out ends.
    EXPECT_EQ(host.buffersRead, 1);
    EXPECT_EQ(list.FindGraphNode(kA)->Data->DataBuffering, 2);
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(good);
    }
    b->StartBufferRead();
    EXPECT_EQ(host.sent.last(), FirstBd(kA, Stamp(0)));
}

// With the storing thread the failure may be told after the graph has
// finished: it is read again in the same read-out from its last stored row.
TEST_F(DataBuffers, FailureToldAfterTheGraphFinished)
{
    b = std::make_unique<TDataBuffers>(host, &list, true);
    Graph(kA, 2);
    b->StartBufferRead();
    const QString file = Path(kA) + QStringLiteral(".db");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("not a table");
    }
    Reply(QByteArray("bd2") + Rec(Stamp(0), 1) + Rec(Stamp(15), 2));
    // The end of the round waited for the store (from the event loop), saw
    // it fail and asked again; the table cannot be read either, so the
    // graph waits.
    ASSERT_TRUE(cvtest::waitFor([&] { return host.buffersRead == 1; }, 3000));
    EXPECT_EQ(host.buffersRead, 1);
    EXPECT_EQ(list.FindGraphNode(kA)->Data->DataBuffering, 2);
    EXPECT_EQ(host.sent.size(), 1);
    ASSERT_TRUE(RegTable::create(file));
    b->StartBufferRead();
    EXPECT_EQ(host.sent.last(), FirstBd(kA, -1));
    Reply(QByteArray("bd2") + Rec(Stamp(0), 1) + Rec(Stamp(15), 2));
    ASSERT_TRUE(cvtest::waitFor([&] { return host.buffersRead == 2; }, 3000));
    EXPECT_EQ(host.buffersRead, 2);
    EXPECT_EQ(Keys(Path(kA)).size(), 2u);
    EXPECT_EQ(list.FindGraphNode(kA)->Data->DataBuffering, 1);
}

// With the writer's thread the records go over in batches, and the writer
// keeps the table open for the read-out; a table replaced meanwhile (removed
// and made anew) gets the records that follow, not the file that was removed.
TEST_F(DataBuffers, BatchesGoToATableReplacedDuringTheReadOut)
{
    b = std::make_unique<TDataBuffers>(host, &list, true);
    Graph(kA, 2);
    b->StartBufferRead();
    ASSERT_EQ(host.sent.size(), 1);
    constexpr int kPerBlock = 500;
    int minute = 0;
    auto block = [&](char status) {
        QByteArray r = QByteArray("bd") + status;
        for (int i = 0; i < kPerBlock; ++i)
            r += Rec(Stamp(minute++), 1.0f);
        return r;
    };
    const int blocks = int(TDataBuffers::kBatchRows) / kPerBlock + 1;
    for (int i = 0; i < blocks; ++i)
        Reply(block('0'));
    // A batch went over while the read-out goes on.
    EXPECT_EQ(host.sent.size(), blocks + 1);
    ASSERT_TRUE(cvtest::waitFor([&] { return Keys(Path(kA)).size() == size_t(blocks * kPerBlock); }, 5000));
    const QString file = Path(kA) + QStringLiteral(".db");
    ASSERT_TRUE(RegTable::remove(file));
    ASSERT_TRUE(RegTable::create(file));
    const int first = minute;
    Reply(block('2'));
    ASSERT_TRUE(cvtest::waitFor([&] { return host.buffersRead == 1; }, 5000));
    const std::vector<int64_t> keys = Keys(Path(kA));
    ASSERT_EQ(keys.size(), size_t(kPerBlock));
    RegInstant at;
    ASSERT_TRUE(RegInstant::fromDateTime(45000.0 + first / 1440.0, at));
    EXPECT_EQ(keys.front(), at.key());
    EXPECT_EQ(list.FindGraphNode(kA)->Data->DataBuffering, 1);
}

// --- against the simulator ---------------------------------------------------------

namespace {

struct SimUi : SetupSessionUi {
    int finished = -1;
    QStringList captions;
    void SetCaption(const QString &t) override { captions << t; }
    void SetupFinished(bool ok) override { finished = ok ? 1 : 0; }
};

struct Counter : MessageTarget {
    int buffersRead = 0;
    LRESULT WndProc(UINT msg, WPARAM, LPARAM) override
    {
        if (msg == UM_BUFFERSREAD)
            ++buffersRead;
        return 0;
    }
};

struct SimCase {
    TProtocol protocol;
    bool extended;
};

class DataBuffersOverSimulator : public ::testing::TestWithParam<SimCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        QDir(tmp.path()).mkpath(QStringLiteral("Adf"));
        GraphList().Free();
        SetGraphDefFile(tmp.path() + QStringLiteral("/Graphics.def"));
        main.UserFolder = tmp.path() + QLatin1Char('/');
        ctl.departments = {{1, 0, "BOILER"}, {2, 0, "PUMP"}};
        ctl.buffers.extendedSupported = GetParam().extended;
    }
    void TearDown() override
    {
        SetGraphHost(nullptr);
        GraphList().Free();
        FreeAfdList();
    }

    // A whole set-up over the line of the parameter's framing.
    void SetUpSession(SetupSession &s, SimUi &ui, TDescriptionLoader &loader)
    {
        s.SetUi(&ui);
        s.SetDescriptionLoader(&loader);
        s.Settings().Main.SkipStartDelay = true;
        s.Settings().Main.ComMode = GetParam().protocol == cv71 ? 2 : 0;
        if (GetParam().protocol == cv71) {
            ASSERT_TRUE(tcp.listen());
            s.Link().setWsAddress(QStringLiteral("127.0.0.1"));
            s.Link().setWsPort(QString::number(tcp.port()));
        } else {
            QString err;
            ASSERT_TRUE(pty.open(&err)) << err.toStdString();
            s.Link().setDevicePath(pty.devicePath());
        }
        s.FormShow();
        ASSERT_TRUE(cvtest::waitFor([&] { return ui.finished != -1; }, 15000)) << ui.captions.join(u'|').toStdString();
        ASSERT_EQ(ui.finished, 1);
    }

    QTemporaryDir tmp;
    TMainWindowState main;
    sim::Controller ctl{GetParam().protocol};
    sim::TcpServer tcp{&ctl};
    sim::PtyPort pty{&ctl};
};

} // namespace

// The settings walk adopts the simulator's buffers; the read-out then fills
// every table with exactly the buffered records and closes the switched-off
// buffer; UM_BUFFERSREAD ends it.
TEST_P(DataBuffersOverSimulator, SettingsAndReadOut)
{
    ManualTimerFactory time;
    ScopedTime scoped(&time);
    ScriptedMessageService msgs;
    ScopedMessageService msgGuard(&msgs);
    sim::SimBuffer &a = ctl.buffers.add(1000101, 300);
    a.localFlag = a.localState = true;
    a.calcFrom = 15;
    ctl.buffers.add(2000305, 70, 45010.5, 1);
    ctl.buffers.add(1000102, 0);
    ctl.buffers.settingsPerReply = 2;

    SetupSession s(main);
    SimUi ui;
    SessionDataBuffers buffers(s, &ui);
    SessionGraphHost graphHost(s, &buffers);
    SetGraphHost(&graphHost);
    Counter counter;
    WindowHandle dialog(&counter);
    buffers.AutoCloseDialog = dialog;
    TDescriptionLoader loader(
        DescriptionFolders{main.UserFolder + QStringLiteral("Adf/"), cvtest::dataPath(QStringLiteral("adf/"))},
        TLanguageCodes{QStringLiteral("GB"), QString(), QString()}, s.Messages());
    SetUpSession(s, ui, loader);

    ASSERT_EQ(GraphList().Count(), 3);
    TGraphNode *na = FindGraphNode(1000101), *nb = FindGraphNode(2000305), *nc = FindGraphNode(1000102);
    ASSERT_TRUE(na && nb && nc);
    EXPECT_EQ(buffers.Buffers().XbMode(), GetParam().extended);
    EXPECT_EQ(na->Data->CalcFrom, 15);
    EXPECT_EQ(na->Data->LocalBuffering, 1);
    EXPECT_EQ(nb->Data->LocalBuffering, 0);
    EXPECT_TRUE(na->Active && nb->Active && nc->Active);

    na->Data->DataBuffering = 2;
    nb->Data->DataBuffering = 3;
    nc->Data->DataBuffering = 2;
    buffers.Buffers().StartBufferRead();
    ASSERT_TRUE(cvtest::waitFor([&] { return counter.buffersRead > 0; }, 20000));
    EXPECT_FALSE(buffers.Buffers().BufferReadBusy());
    for (const auto &[id, n] : {std::pair{1000101, 300}, {2000305, 70}, {1000102, 0}}) {
        SCOPED_TRACE(id);
        const std::vector<int64_t> keys = Keys(GraphTablePath(id));
        ASSERT_EQ(int(keys.size()), n);
        const sim::SimBuffer buf = [&] {
            sim::SimBuffer x;
            x.count = n;
            x.start = id == 2000305 ? 45010.5 : 45000.0;
            x.stepMinutes = id == 2000305 ? 1 : 15;
            return x;
        }();
        for (int i = 0; i < n; i += 37) {
            TDateTime t;
            ASSERT_EQ(Get_DateTime(buf.at(i).stamp, &t), 0);
            RegInstant at;
            RegInstant::fromDateTime(t, at);
            EXPECT_EQ(keys[size_t(i)], at.key());
        }
    }
    EXPECT_EQ(na->Data->DataBuffering, 1);
    EXPECT_EQ(nb->Data->DataBuffering, 0);
    EXPECT_EQ(nc->Data->DataBuffering, 1);
    EXPECT_EQ(ctl.buffers.closes, 1);
    EXPECT_TRUE(buffers.Buffers().Warnings().isEmpty()) << buffers.Buffers().Warnings().join(u'\n').toStdString();
    s.Disconnect();
}

// Truncated blocks, a line the controller keeps refusing and a graph removed
// while its block is on the way: every record that reaches the PC is
// stored once, and the read-out ends.
TEST_P(DataBuffersOverSimulator, FaultsDuringTheReadOut)
{
    ManualTimerFactory time;
    ScopedTime scoped(&time);
    ScriptedMessageService msgs;
    ScopedMessageService msgGuard(&msgs);
    ctl.buffers.add(1000101, 400);
    ctl.buffers.add(1000102, 200);
    ctl.buffers.add(2000305, 100);
    ctl.buffers.refusedKeys.insert(sim::SimBuffers::packKey(1000102));

    SetupSession s(main);
    SimUi ui;
    SessionDataBuffers buffers(s, &ui);
    SessionGraphHost graphHost(s, &buffers);
    SetGraphHost(&graphHost);
    Counter counter;
    WindowHandle dialog(&counter);
    buffers.AutoCloseDialog = dialog;
    TDescriptionLoader loader(
        DescriptionFolders{main.UserFolder + QStringLiteral("Adf/"), cvtest::dataPath(QStringLiteral("adf/"))},
        TLanguageCodes{QStringLiteral("GB"), QString(), QString()}, s.Messages());
    SetUpSession(s, ui, loader);
    ASSERT_EQ(GraphList().Count(), 3);

    // Every third extended block of the first line loses its tail; the last
    // line is removed while its second block is on the way.
    int blocks = 0;
    bool removed = false;
    ctl.setHandler("XB", [&](const QByteArray &req) {
        QByteArray r = ctl.buffers.answer(req, ctl.id);
        if (req.startsWith("XBE") && req.mid(12, 4) == Key(1000101) && ++blocks % 3 == 0 && r.size() > 40)
            r.chop(20);
        return r;
    });
    int restarts = 0;
    QObject::connect(&ctl, &sim::Controller::requestSeen, &ctl, [&](const QByteArray &req) {
        if (req.startsWith("XBE") && req.size() == 20 && req.mid(12, 4) == Key(1000101))
            ++restarts;
        const bool next = (req.startsWith("XBE") && req.size() == 16 && req.mid(12, 4) == Key(2000305)) ||
                          (req.startsWith("BD") && req.size() == 7 && req.mid(3, 4) == Key(2000305));
        if (!removed && next) {
            removed = true;
            RemoveGraphDefinition(2000305);
        }
    });
    for (TGraphNode *n = GetGraphList(); n; n = n->Next)
        n->Data->DataBuffering = 2;
    buffers.Buffers().StartBufferRead();
    ASSERT_TRUE(cvtest::waitFor([&] { return counter.buffersRead > 0; }, 30000));
    EXPECT_FALSE(buffers.Buffers().BufferReadBusy());

    // Cut blocks are asked again from the last stored row: all 400 records, none twice.
    const std::vector<int64_t> first = Keys(GraphTablePath(1000101));
    EXPECT_EQ(first.size(), 400u);
    if (GetParam().extended) {
        EXPECT_GT(restarts, 1);
    }
    EXPECT_TRUE(std::is_sorted(first.begin(), first.end()));
    EXPECT_EQ(std::adjacent_find(first.begin(), first.end()), first.end());
    EXPECT_TRUE(Keys(GraphTablePath(1000102)).empty());
    EXPECT_EQ(FindGraphNode(1000102)->Data->DataBuffering, 1);
    EXPECT_TRUE(removed);
    EXPECT_EQ(FindGraphNode(2000305), nullptr);
    // Only its first block was stored; the late one was not.
    EXPECT_EQ(Keys(GraphTablePath(2000305)).size(), 64u);
    bool gaveUp = false;
    for (const QString &w : buffers.Buffers().Warnings())
        gaveUp |= w.contains(QStringLiteral("given up"));
    EXPECT_TRUE(gaveUp);
    s.Disconnect();
}

INSTANTIATE_TEST_SUITE_P(Lines, DataBuffersOverSimulator,
                         ::testing::Values(SimCase{cv71, true}, SimCase{cv71, false}, SimCase{cv70, true},
                                           SimCase{cv70, false}),
                         [](const testing::TestParamInfo<SimCase> &i) {
                             return std::string(i.param.protocol == cv71 ? "TcpCv71" : "PtyCv70") +
                                    (i.param.extended ? "Extended" : "Classic");
                         });

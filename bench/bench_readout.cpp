// Data-buffer read-out of 100,000 buffered samples from the controller
// simulator over TCP on 127.0.0.1 into the registration store, next to the
// link alone running the same requests ("XBE" first and next blocks, the
// replies only looked at for their status). The simulator runs on a thread
// of its own. Rounds interleave the two; prints the median rates in samples
// per second, the CPU time per block of this thread (the link's), and, as
// the last line, the median of the rounds' "ratio <read-out/link-only>".
#include "main/graphs/graphlist.h"
#include "main/link/codecs.h"
#include "main/link/corvcomm.h"
#include "main/session/databuffer.h"
#include "tools/ctrlsim/simtransport.h"
#include "bench/benchutil.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

using namespace cv;

namespace {

// Four buffers of 25000 make the 100,000 samples that both runs must account for exactly before
// they report a rate.
constexpr int kBuffers = 4;
constexpr int kPerBuffer = 25000;
constexpr int kSamples = kBuffers * kPerBuffer;
// The buffers have consecutive ids, 1000101 to 1000104. The simulator's buffers, the graph tables
// and the link-only requests all derive theirs from this one, so they have to stay in step.
constexpr int32_t kFirstId = 1000101;

// A default Result, with its rate of 0, is what a failed run returns; main drops the round on it.
struct Result {
    double rate = 0, cpuPerBlock = 0;
    int timeouts = 0, resends = 0;
};

// A link set up for the simulator, with its trouble counter. The counter is built from the link
// and so must be declared after it. The connect handler captures this, so a Line has to stay where
// it was constructed.
struct Line {
    TCorvComm link;
    bench::LinkTrouble trouble{link};
    explicit Line(quint16 port)
    {
        link.setDeviceLayer(dlWinsock);
        link.setProtocol(cv71);
        link.setAutoOpen(false);
        link.setWsAddress(QStringLiteral("127.0.0.1"));
        link.setWsPort(QString::number(port));
        link.OnWsConnect = [this](TCorvComm *) { link.Aktive(); };
        link.setOpen(true);
    }
    bool ready() { return bench::waitFor([&] { return link.IsActive() && link.Status() == csIdle; }, 5000); }
};

// Ties the buffer reader to the link: requests go out with the reader's run id, and BuffersRead
// ends the wait in readOutRate. The id and the link pointer must be filled in before
// StartBufferRead, as SendOpslData uses the pointer unchecked.
struct Host : DataBufferHost {
    uint8_t id[6] = {};
    TCorvComm *link = nullptr;
    bool done = false;
    const uint8_t *ControllerId() const override { return id; }
    void SendOpslData(CVTxString &request, uint16_t runId) override { link->SetOpslData(request, {}, 0, runId); }
    void BuffersRead() override { done = true; }
};

// The read-out into fresh tables; samples per second, 0 on failure.
Result readOutRate(quint16 port, const QByteArray &id, const QString &folder)
{
    TGraphList list;
    list.SetGraphDefFile(folder + QStringLiteral("/Graphics.def"));
    for (int i = 0; i < kBuffers; ++i) {
        list.CreateGraphTable(kFirstId + i);
        list.AddGraphDefinition(kFirstId + i)->Data->DataBuffering = 2;
    }
    Line line(port);
    if (!line.ready())
        return {};
    Host host;
    // Copies at most the six bytes the array holds; a shorter id leaves zeros at the end.
    std::memcpy(host.id, id.constData(), size_t(std::min<qsizetype>(id.size(), 6)));
    host.link = &line.link;
    TDataBuffers buffers(host, &list);
    buffers.SetXbMode(true);
    int blocks = 0;
    // Closes the loop: the reply goes to the buffer reader with its run id, and the reader's
    // requests come back through Host::SendOpslData. Must be set before the read-out starts.
    line.link.OnOpslDataReady = [&](TCorvComm *, const CVRxString &r, HWND, uint16_t run) {
        ++blocks;
        buffers.LinkOpslDataReady(r, run);
    };
    // Counts this thread only, so the simulator's work on its own thread stays out of the cost per
    // block.
    const double cpu0 = bench::threadCpuSeconds();
    QElapsedTimer t;
    t.start();
    buffers.StartBufferRead();
    if (!bench::waitFor([&] { return host.done; }, 120000))
        return {};
    const double s = double(t.nsecsElapsed()) / 1e9;
    Result res;
    res.cpuPerBlock = blocks > 0 ? (bench::threadCpuSeconds() - cpu0) / blocks : 0;
    res.timeouts = line.trouble.timeouts;
    res.resends = line.trouble.resends;
    line.link.UnAktive();
    // Counts what really reached the tables, after the clock has stopped. A table that can't be
    // opened adds no rows, so the total falls short and the run fails. Setting CV_NOSTORE lifts
    // the check, so that a run without stored rows still gives a rate.
    int64_t rows = 0;
    for (int i = 0; i < kBuffers; ++i) {
        RegTable table;
        if (table.open(list.GraphTablePath(kFirstId + i) + QStringLiteral(".db"), RegTable::Mode::ReadOnly))
            rows += table.rowCount();
    }
    if (rows != kSamples && !qEnvironmentVariableIsSet("CV_NOSTORE")) {
        std::fprintf(stderr, "read-out stored %lld of %d samples\n", static_cast<long long>(rows), kSamples);
        return {};
    }
    res.rate = kSamples / s;
    return res;
}

// The same requests through the link alone.
Result linkOnlyRate(quint16 port, const QByteArray &id)
{
    Line line(port);
    if (!line.ready())
        return {};
    int blocks = 0;
    int buffer = 0;
    int64_t samples = 0;
    bool first = true;
    // Asks for one block of the current buffer. Only the first request for a buffer carries the
    // trailing -1; those for its next blocks leave it out.
    auto send = [&] {
        CVTxString req;
        RequestWriter w(req);
        w.letters("XBE").bytes(id).word(250).byte(1).i32(PackLineKey(kFirstId + buffer));
        if (first)
            w.i32(-1);
        line.link.SetOpslData(req, {}, 0, 0);
    };
    line.link.OnOpslDataReady = [&](TCorvComm *, const CVRxString &r, HWND, uint16_t) {
        ++blocks;
        ReplyReader rd(r);
        const uint8_t status = rd.byte(10);
        // A reply has 19 bytes besides its samples of 8 bytes each: a length of 419 gives (419 -
        // 19) / 8 = 50. The max keeps a very short reply from counting below zero.
        samples += std::max(0, (r.Length - 19) / 8);
        // Cleared before the status is looked at, because the end of a buffer sets it again for
        // the next one.
        first = false;
        if (status == 1 || status == 2) {
            ++buffer;
            first = true;
        }
        // After the last buffer nothing more is sent, and the same count ends the wait below.
        if (buffer < kBuffers)
            send();
    };
    const double cpu0 = bench::threadCpuSeconds();
    QElapsedTimer t;
    t.start();
    send();
    if (!bench::waitFor([&] { return buffer >= kBuffers; }, 120000))
        return {};
    const double s = double(t.nsecsElapsed()) / 1e9;
    Result res;
    res.cpuPerBlock = blocks > 0 ? (bench::threadCpuSeconds() - cpu0) / blocks : 0;
    res.timeouts = line.trouble.timeouts;
    res.resends = line.trouble.resends;
    line.link.UnAktive();
    // A buffer that ended too soon or a block counted twice shows here, so a rate is given only
    // for the full amount of work.
    if (samples != kSamples) {
        std::fprintf(stderr, "link carried %lld of %d samples\n", static_cast<long long>(samples), kSamples);
        return {};
    }
    res.rate = kSamples / s;
    return res;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int perBlock = 0;
    // Fills the simulator's controller with the buffers that both runs read, and notes its block
    // size for the printout. perBlock is captured by reference, so it is declared before the
    // thread object.
    bench::SimThread sim([&perBlock](sim::Controller &c) {
        for (int i = 0; i < kBuffers; ++i)
            c.buffers.add(kFirstId + i, kPerBuffer, 45000.0, 1);
        perBlock = c.buffers.recordsPerBlock;
    });
    if (!sim.port) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1\n");
        return 1;
    }
    const int rounds = std::max(7, qEnvironmentVariableIntValue("CV_BENCH_ROUNDS"));
    std::vector<double> reads, links, ratios, readCpu, linkCpu;
    int timeouts = 0, resends = 0;
    for (int round = 0; round < rounds; ++round) {
        // A new folder each round, removed with its tables at the round's end, so the row count
        // can't include samples of an earlier round.
        QTemporaryDir dir;
        const Result l = linkOnlyRate(sim.port, sim.id);
        const Result r = readOutRate(sim.port, sim.id, dir.path());
        timeouts += l.timeouts + r.timeouts;
        resends += l.resends + r.resends;
        if (l.rate <= 0 || r.rate <= 0) {
            std::fprintf(stderr, "round %d failed\n", round);
            continue;
        }
        // The five lists grow together, one entry per good round. Each ratio pairs two runs of the
        // same round: 40000/s against 50000/s gives 0.8.
        reads.push_back(r.rate);
        links.push_back(l.rate);
        ratios.push_back(r.rate / l.rate);
        readCpu.push_back(r.cpuPerBlock);
        linkCpu.push_back(l.cpuPerBlock);
        std::printf("round %d: read-out %.0f/s, link only %.0f/s, ratio %.3f\n", round, r.rate, l.rate,
                    r.rate / l.rate);
    }
    if (ratios.empty())
        return 1;
    std::printf("records per block: %d\n", perBlock);
    std::printf("medians of %zu rounds:\n", ratios.size());
    std::printf("read-out:  %.0f samples/s, %.1f us CPU per block on the link's thread\n", bench::median(reads),
                bench::median(readCpu) * 1e6);
    std::printf("link only: %.0f samples/s, %.1f us CPU per block\n", bench::median(links),
                bench::median(linkCpu) * 1e6);
    std::printf("time-outs %d, resends %d\n", timeouts, resends);
    std::printf("ratio %.3f\n", bench::median(ratios));
    return 0;
}

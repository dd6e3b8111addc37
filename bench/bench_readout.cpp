// Data-buffer read-out of 100,000 buffered samples from the controller
// simulator over TCP on 127.0.0.1 into the registration store, next to the
// link alone running the same requests ("XBE" first and next blocks, the
// replies only looked at for their status). Prints both rates in samples
// per second and, as the last line, "ratio <read-out/link-only>".
#include "main/graphs/graphlist.h"
#include "main/link/codecs.h"
#include "main/link/corvcomm.h"
#include "main/session/databuffer.h"
#include "tools/ctrlsim/simtransport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

using namespace cv;

namespace {

constexpr int kBuffers = 4;
constexpr int kPerBuffer = 25000;
constexpr int kSamples = kBuffers * kPerBuffer;
constexpr int32_t kFirstId = 1000101;

bool spin(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

struct Line {
    TCorvComm link;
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
    bool ready() { return spin([&] { return link.IsActive() && link.Status() == csIdle; }, 5000); }
};

struct Host : DataBufferHost {
    uint8_t id[6] = {};
    TCorvComm *link = nullptr;
    bool done = false;
    const uint8_t *ControllerId() const override { return id; }
    void SendOpslData(CVTxString &request, uint16_t runId) override { link->SetOpslData(request, {}, 0, runId); }
    void BuffersRead() override { done = true; }
};

// The read-out into fresh tables; samples per second, 0 on failure.
double readOutRate(quint16 port, const QByteArray &id, const QString &folder)
{
    TGraphList list;
    list.SetGraphDefFile(folder + QStringLiteral("/Graphics.def"));
    for (int i = 0; i < kBuffers; ++i) {
        list.CreateGraphTable(kFirstId + i);
        list.AddGraphDefinition(kFirstId + i)->Data->DataBuffering = 2;
    }
    Line line(port);
    if (!line.ready())
        return 0;
    Host host;
    std::memcpy(host.id, id.constData(), size_t(std::min<qsizetype>(id.size(), 6)));
    host.link = &line.link;
    TDataBuffers buffers(host, &list);
    buffers.SetXbMode(true);
    line.link.OnOpslDataReady = [&](TCorvComm *, const CVRxString &r, HWND, uint16_t run) {
        buffers.LinkOpslDataReady(r, run);
    };
    QElapsedTimer t;
    t.start();
    buffers.StartBufferRead();
    if (!spin([&] { return host.done; }, 120000))
        return 0;
    const double s = double(t.nsecsElapsed()) / 1e9;
    line.link.UnAktive();
    int64_t rows = 0;
    for (int i = 0; i < kBuffers; ++i) {
        RegTable table;
        if (table.open(list.GraphTablePath(kFirstId + i) + QStringLiteral(".db"), RegTable::Mode::ReadOnly))
            rows += table.rowCount();
    }
    if (rows != kSamples && !qEnvironmentVariableIsSet("CV_NOSTORE")) {
        std::fprintf(stderr, "read-out stored %lld of %d samples\n", static_cast<long long>(rows), kSamples);
        return 0;
    }
    return kSamples / s;
}

// The same requests through the link alone.
double linkOnlyRate(quint16 port, const QByteArray &id)
{
    Line line(port);
    if (!line.ready())
        return 0;
    int buffer = 0;
    int64_t samples = 0;
    bool first = true;
    auto send = [&] {
        CVTxString req;
        RequestWriter w(req);
        w.letters("XBE").bytes(id).word(250).byte(1).i32(PackLineKey(kFirstId + buffer));
        if (first)
            w.i32(-1);
        line.link.SetOpslData(req, {}, 0, 0);
    };
    line.link.OnOpslDataReady = [&](TCorvComm *, const CVRxString &r, HWND, uint16_t) {
        ReplyReader rd(r);
        const uint8_t status = rd.byte(10);
        samples += std::max(0, (r.Length - 19) / 8);
        first = false;
        if (status == 1 || status == 2) {
            ++buffer;
            first = true;
        }
        if (buffer < kBuffers)
            send();
    };
    QElapsedTimer t;
    t.start();
    send();
    if (!spin([&] { return buffer >= kBuffers; }, 120000))
        return 0;
    const double s = double(t.nsecsElapsed()) / 1e9;
    line.link.UnAktive();
    if (samples != kSamples) {
        std::fprintf(stderr, "link carried %lld of %d samples\n", static_cast<long long>(samples), kSamples);
        return 0;
    }
    return kSamples / s;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    sim::Controller c(cv71);
    for (int i = 0; i < kBuffers; ++i)
        c.buffers.add(kFirstId + i, kPerBuffer, 45000.0, 1);
    sim::TcpServer server(&c);
    if (!server.listen(0)) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1\n");
        return 1;
    }
    double bestRead = 0, bestLink = 0;
    for (int round = 0; round < 3; ++round) {
        QTemporaryDir dir;
        bestLink = std::max(bestLink, linkOnlyRate(server.port(), c.id));
        bestRead = std::max(bestRead, readOutRate(server.port(), c.id, dir.path()));
    }
    std::printf("records per block: %d\n", c.buffers.recordsPerBlock);
    std::printf("read-out:  %.0f samples/s\n", bestRead);
    std::printf("link only: %.0f samples/s\n", bestLink);
    std::printf("ratio %.3f\n", bestLink > 0 ? bestRead / bestLink : 0.0);
    return bestRead > 0 && bestLink > 0 ? 0 : 1;
}

// A terminal window (offscreen) showing a page of 20 lines, re-read against
// the controller simulator over TCP on 127.0.0.1, next to the bare link
// exchanging the same page request over the same line. The simulator runs on
// a thread of its own, so the CPU time counted is the window's side alone.
// Each round measures the link, the page with steady values and the page
// while the simulator's measured values drift at every whole-page request
// (the ten read-only lines change each cycle); rounds interleave and the
// ratios printed are their medians. The last line, "ratio <terminal/link>",
// is the one with changing values.
#include "main/devicedesc/adfparser.h"
#include "main/devicedesc/afd.h"
#include "main/link/corvcomm.h"
#include "main/session/setupsession.h"
#include "main/terminal/termhost.h"
#include "main/terminal/terminal.h"
#include "tools/ctrlsim/adfpages.h"
#include "tools/ctrlsim/ctrlsim.h"
#include "tools/ctrlsim/simbuffers.h"
#include "tools/ctrlsim/simtransport.h"
#include "bench/benchutil.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <memory>

using namespace cv;

namespace {

constexpr uint8_t kDept = 7, kSub = 1, kPage = 0;

QByteArray Description()
{
    QByteArray d("\xEF\xBB\xBF#TXT #TGB\nDNAME 'Bench house'\nPMAIN 'Values'\nUDEG '\xC2\xB0" "C'\n");
    QByteArray ary("#ARY\nA_DEPT DNAME\nA_MAIN PMAIN\nV_DEG UDEG\n");
    QByteArray page("#DEP A_DEPT\n#P0 A_MAIN\n");
    for (int i = 1; i <= 20; ++i) {
        const QByteArray n = QByteArray::number(i).rightJustified(2, '0');
        d += "L" + n + " 'Temperature sensor " + n + " [.]'\n";
        ary += "A_L" + n + " L" + n + "\n";
        page += "#C" + QByteArray::number(i) + " A_L" + n + " F_DEG" + (i % 2 ? " #R" : "") + "\n";
    }
    return d + ary + "#FRM\nF_DEG V_DEG\n" + page;
}

class Quiet : public DescriptionMessages {
public:
    bool ShowTranslateError(uint8_t code, const WSmallString &, const WSmallString &, int, int) override
    {
        if (code)
            std::fprintf(stderr, "description error %d\n", int(code));
        return code != 0 && !adf::IsWarning(code);
    }
};

struct Ui : SetupSessionUi {
    int finished = -1;
    void SetupFinished(bool ok) override { finished = ok ? 1 : 0; }
};

class Host : public TerminalHost {
public:
    explicit Host(SetupSession &s) : s_(s) {}
    TRWStack *DataReadStack() override { return &s_.DataReadStack(); }
    TRWStack *DataWriteStack() override { return &s_.DataWriteStack(); }
    uint8_t ControllerModel() override { return s_.State.ControllerModel; }

private:
    SetupSession &s_;
};

// The simulator's side: its page requests, counted on its own thread, and
// the drift of its measured values, stepped at every whole-page request
// while on, so every page cycle brings changed lines.
struct SimCounters {
    std::atomic<int> pages{0};      // exchanges of the page read
    std::atomic<int> wholePages{0}; // of them, whole-page replies
    std::atomic<bool> drift{false};
};

struct TerminalResult {
    double rate = 0, cpuPerExchange = 0;
    int timeouts = 0, resends = 0;
};

TerminalResult terminalRate(quint16 port, SimCounters &sim, TAfd &afd, bool drift, double seconds)
{
    TMainWindowState main;
    SetupSession s(main);
    s.Settings().Main.SkipStartDelay = true;
    s.Settings().Main.ComMode = 2;
    Ui ui;
    s.SetUi(&ui);
    s.Link().setWsAddress(QStringLiteral("127.0.0.1"));
    s.Link().setWsPort(QString::number(port));
    bench::LinkTrouble trouble(s.Link());
    s.FormShow();
    if (!bench::waitFor([&] { return ui.finished >= 0; }, 10000) || ui.finished != 1)
        return {};
    Host host(s);
    SetTerminalHost(&host);
    TerminalResult r;
    {
        QMdiArea area;
        area.resize(800, 600);
        auto *t = new TfTerminal;
        QMdiSubWindow *sub = area.addSubWindow(t);
        sub->resize(760, 560);
        area.show();
        TPagE *page = afd.Pages;
        sim.drift = drift;
        t->OpenPage(&afd, page, 1);
        // Warm up: the page is shown and read a few times.
        const int start = sim.pages.load();
        if (bench::waitFor([&] { return sim.pages.load() > start + 20; }, 10000)) {
            const int first = sim.pages.load();
            const int t0 = trouble.timeouts, s0 = trouble.resends;
            const double cpu0 = bench::threadCpuSeconds();
            QElapsedTimer clock;
            clock.start();
            bench::runFor(int(seconds * 1000));
            const int n = sim.pages.load() - first;
            const double elapsed = double(clock.nsecsElapsed()) / 1e9;
            r.rate = n / elapsed;
            r.cpuPerExchange = n > 0 ? (bench::threadCpuSeconds() - cpu0) / n : 0;
            r.timeouts = trouble.timeouts - t0;
            r.resends = trouble.resends - s0;
        }
        sim.drift = false;
        sub->close();
        QCoreApplication::sendPostedEvents();
    }
    SetTerminalHost(nullptr);
    s.Disconnect();
    return r;
}

struct LinkResult {
    double rate = 0, cpuPerExchange = 0;
    int timeouts = 0, resends = 0;
};

// The bare link asking for the same page over the same line.
LinkResult linkRate(quint16 port, double seconds)
{
    TCorvComm link;
    link.setDeviceLayer(dlWinsock);
    link.setProtocol(cv71);
    link.setAutoOpen(false);
    link.setWsAddress(QStringLiteral("127.0.0.1"));
    link.setWsPort(QString::number(port));
    bench::LinkTrouble trouble(link);
    link.OnWsConnect = [&](TCorvComm *) { link.Aktive(); };
    link.setOpen(true);
    if (!bench::waitFor([&] { return link.IsActive() && link.Status() == csIdle; }, 5000))
        return {};
    int done = 0;
    bool stop = false;
    CVTxString req;
    auto send = [&] {
        req.Length = 5;
        req.Data[0] = 'R';
        req.Data[1] = 'P';
        req.Data[2] = kDept;
        req.Data[3] = kSub;
        req.Data[4] = kPage;
        link.SetAlarm(req, {}, 1, uint16_t(done));
    };
    link.OnAlarmReady = [&](TCorvComm *, const CVRxString &, HWND, uint16_t) {
        ++done;
        if (!stop)
            send();
    };
    const double cpu0 = bench::threadCpuSeconds();
    QElapsedTimer t;
    t.start();
    send();
    bench::runFor(int(seconds * 1000));
    stop = true;
    LinkResult r;
    r.rate = done / (double(t.nsecsElapsed()) / 1e9);
    r.cpuPerExchange = done > 0 ? (bench::threadCpuSeconds() - cpu0) / done : 0;
    r.timeouts = trouble.timeouts;
    r.resends = trouble.resends;
    bench::waitFor([&] { return link.Status() == csIdle; }, 2000);
    link.UnAktive();
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TAfd afd;
    Quiet quiet;
    ParseDescription(Description(), WideToWSmall(QStringLiteral("bench.adf8")), &afd, {QStringLiteral("GB"), {}, {}},
                     quiet);
    afd.DeptNr = kDept;
    afd.SubDeptNr = kSub;
    if (!afd.Pages) {
        std::fprintf(stderr, "the bench description has no page\n");
        return 1;
    }
    SimCounters counters;
    bench::SimThread sim([&](sim::Controller &ctl) {
        ctl.setHandler("XB", cv::sim::NoBuffersReply);
        sim::AddDescribedLines(ctl, afd);
        auto drift = std::make_shared<sim::ValueDrift>(ctl);
        // Every exchange of the page read: page status, whole page, lines.
        QObject::connect(&ctl, &sim::Controller::requestSeen, &ctl, [&counters, drift](const QByteArray &r) {
            if (r.startsWith("GR") || r.startsWith("RP") || r.startsWith("RS") || r.startsWith("RE"))
                counters.pages.fetch_add(1);
            if (r.startsWith("RP")) {
                counters.wholePages.fetch_add(1);
                if (counters.drift)
                    drift->step();
            }
        });
    });
    if (!sim.port) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1\n");
        return 1;
    }
    const int rounds = std::max(7, qEnvironmentVariableIntValue("CV_BENCH_ROUNDS"));
    std::vector<double> steady, changing, links, linkCpu, steadyCpu, changingCpu;
    int timeouts = 0, resends = 0;
    for (int round = 0; round < rounds; ++round) {
        const LinkResult l = linkRate(sim.port, 1.0);
        const TerminalResult a = terminalRate(sim.port, counters, afd, false, 1.0);
        const TerminalResult b = terminalRate(sim.port, counters, afd, true, 1.0);
        timeouts += l.timeouts + a.timeouts + b.timeouts;
        resends += l.resends + a.resends + b.resends;
        if (l.rate <= 0 || a.rate <= 0 || b.rate <= 0) {
            std::fprintf(stderr, "round %d failed\n", round);
            continue;
        }
        links.push_back(l.rate);
        linkCpu.push_back(l.cpuPerExchange);
        steady.push_back(a.rate / l.rate);
        changing.push_back(b.rate / l.rate);
        steadyCpu.push_back(a.cpuPerExchange);
        changingCpu.push_back(b.cpuPerExchange);
        std::printf("round %d: link %.0f/s, steady %.3f, changing %.3f\n", round, l.rate, a.rate / l.rate,
                    b.rate / l.rate);
    }
    if (links.empty())
        return 1;
    std::printf("medians of %zu rounds:\n", links.size());
    std::printf("bare link:      %.0f page exchanges/s, %.1f us CPU per exchange\n", bench::median(links),
                bench::median(linkCpu) * 1e6);
    std::printf("terminal CPU:   %.1f us per exchange steady, %.1f us changing (20 lines)\n",
                bench::median(steadyCpu) * 1e6, bench::median(changingCpu) * 1e6);
    std::printf("time-outs %d, resends %d\n", timeouts, resends);
    std::printf("ratio steady %.3f\n", bench::median(steady));
    std::printf("ratio %.3f\n", bench::median(changing));
    return 0;
}

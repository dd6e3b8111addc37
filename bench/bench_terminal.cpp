// A terminal window (offscreen) showing a page of 20 lines, re-read against
// the controller simulator over TCP on 127.0.0.1, next to the bare link
// exchanging the same page request over the same line. The simulator runs on
// a thread of its own, so the CPU time counted is the window's side alone.
// Prints the page exchanges per second, the CPU time per exchange and, as
// the last line, "ratio <terminal/link>".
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

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The simulator on its own thread: the controller, its TCP server and a
// count of the page requests it answered.
class SimThread {
public:
    explicit SimThread(const TAfd &afd)
    {
        thread_.reset(QThread::create([this, &afd] {
            sim::Controller ctl(cv71);
            ctl.setHandler("XB", cv::sim::NoBuffersReply);
            sim::AddDescribedLines(ctl, afd);
            // Every exchange of the page read: page status, whole page, lines.
            QObject::connect(&ctl, &sim::Controller::requestSeen, &ctl, [this](const QByteArray &r) {
                if (r.startsWith("GR") || r.startsWith("RP") || r.startsWith("RS") || r.startsWith("RE"))
                    pages.fetch_add(1);
                if (r.startsWith("RP"))
                    wholePages.fetch_add(1);
            });
            sim::TcpServer tcp(&ctl);
            QEventLoop loop;
            loop_ = &loop;
            port = tcp.listen() ? tcp.port() : 0;
            ready = true;
            loop.exec();
        }));
        thread_->start();
        while (!ready)
            QThread::msleep(5);
    }
    ~SimThread()
    {
        QMetaObject::invokeMethod(loop_, &QEventLoop::quit, Qt::QueuedConnection);
        thread_->wait();
    }
    std::atomic<int> pages{0};      // exchanges of the page read
    std::atomic<int> wholePages{0}; // of them, whole-page replies
    std::atomic<bool> ready{false};
    quint16 port = 0;

private:
    std::unique_ptr<QThread> thread_;
    QEventLoop *loop_ = nullptr;
};

struct TerminalResult {
    double rate = 0, cpuPerExchange = 0;
};

TerminalResult terminalRate(SimThread &sim, TAfd &afd, double seconds)
{
    TMainWindowState main;
    main.SkipStartDelay = true;
    SetupSession s(main);
    s.Settings().Main.ComMode = 2;
    Ui ui;
    s.SetUi(&ui);
    s.Link().setWsAddress(QStringLiteral("127.0.0.1"));
    s.Link().setWsPort(QString::number(sim.port));
    s.FormShow();
    if (!spin([&] { return ui.finished >= 0; }, 10000) || ui.finished != 1)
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
        t->OpenPage(&afd, page, 1);
        // Warm up: the page is shown and read a few times.
        const int start = sim.pages.load();
        if (spin([&] { return sim.pages.load() > start + 20; }, 10000)) {
            const int first = sim.pages.load();
            const double cpu0 = threadCpuSeconds();
            QElapsedTimer clock;
            clock.start();
            while (clock.elapsed() < qint64(seconds * 1000))
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            const int n = sim.pages.load() - first;
            const double elapsed = double(clock.nsecsElapsed()) / 1e9;
            r.rate = n / elapsed;
            r.cpuPerExchange = n > 0 ? (threadCpuSeconds() - cpu0) / n : 0;
        }
        sub->close();
        QCoreApplication::sendPostedEvents();
    }
    SetTerminalHost(nullptr);
    s.Disconnect();
    return r;
}

// The bare link asking for the same page over the same line.
double linkRate(quint16 port, double seconds)
{
    TCorvComm link;
    link.setDeviceLayer(dlWinsock);
    link.setProtocol(cv71);
    link.setAutoOpen(false);
    link.setWsAddress(QStringLiteral("127.0.0.1"));
    link.setWsPort(QString::number(port));
    link.OnWsConnect = [&](TCorvComm *) { link.Aktive(); };
    link.setOpen(true);
    if (!spin([&] { return link.IsActive() && link.Status() == csIdle; }, 5000))
        return 0;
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
    QElapsedTimer t;
    t.start();
    send();
    while (t.elapsed() < qint64(seconds * 1000))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    stop = true;
    const double rate = done / (double(t.nsecsElapsed()) / 1e9);
    spin([&] { return link.Status() == csIdle; }, 2000);
    link.UnAktive();
    return rate;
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
    SimThread sim(afd);
    if (!sim.port) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1\n");
        return 1;
    }
    double bestLink = 0;
    TerminalResult best;
    for (int round = 0; round < 3; ++round) {
        bestLink = std::max(bestLink, linkRate(sim.port, 1.0));
        const TerminalResult r = terminalRate(sim, afd, 2.0);
        if (r.rate > best.rate)
            best = r;
    }
    std::printf("bare link:      %.0f page exchanges/s\n", bestLink);
    std::printf("terminal page:  %.0f page exchanges/s (20 lines)\n", best.rate);
    std::printf("terminal CPU:   %.1f us per exchange\n", best.cpuPerExchange * 1e6);
    std::printf("ratio %.3f\n", bestLink > 0 ? best.rate / bestLink : 0.0);
    return best.rate > 0 && bestLink > 0 ? 0 : 1;
}

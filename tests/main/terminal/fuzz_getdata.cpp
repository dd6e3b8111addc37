// Runs the get-data walk of every mode over the sample descriptions and
// answers each request it sends with replies taken from the input. The first
// three bytes choose the mode, the start department and page, factory mode,
// the installer setting and the number of terminal windows. Then each reply
// is a selector byte, a length byte and that many bytes: the bytes as the
// controller's reply (converted as the link converts it, or as they stand),
// behind the echo of the request's letters, department and page, as an error
// reply with the byte as code, or carrying the run id of an earlier run.
// The walk must never crash, must ask or end within a bounded number of its
// own steps, and a walk that ends OK stands on a page of its department.
#include "main/devicedesc/afd.h"
#include "main/devicedesc/loader.h"
#include "main/devicedesc/lookups.h"
#include "main/link/codecs.h"
#include "main/link/convert.h"
#include "main/link/protocol.h"
#include "main/settings/tree.h"
#include "main/terminal/dirview.h"
#include "main/terminal/getdata.h"

#include <cstdlib>
#include <deque>
#include <memory>

namespace {

class Quiet : public DescriptionMessages {
public:
    bool ShowTranslateError(uint8_t code, const WSmallString &, const WSmallString &, int, int) override
    {
        return code != 0;
    }
};

struct Dept {
    uint8_t nr, sub;
    const char *name;
};

// Two departments of the same description share its pages, as set-up loads them.
constexpr Dept kDepts[] = {{1, 0, "BOILER"}, {2, 0, "PUMP"}, {3, 1, "MIXER"}, {4, 0, "BOILER"}};

void LoadRing()
{
    FreeAfdList();
    Quiet quiet;
    TDescriptionLoader loader(DescriptionFolders{QStringLiteral("/nonexistent/Adf/"),
                                                 QStringLiteral(CV_SOURCE_DIR "/tests/data/adf/")},
                              TLanguageCodes{QStringLiteral("GB"), QString(), QString()}, quiet);
    for (const Dept &d : kDepts) {
        SmallString shortName, fullName;
        DescriptionNames(QByteArrayView(d.name), shortName, fullName);
        loader.LoadDescription(shortName, fullName, d.nr, d.sub);
    }
}

int RingSize(TPagE *first)
{
    int n = 0;
    for (TPagE *p = first; p && (n == 0 || p != first); p = p->Next)
        ++n;
    return n;
}

bool InRing(TPagE *first, TPagE *page)
{
    int n = 0;
    for (TPagE *p = first; p && (n == 0 || p != first); p = p->Next, ++n)
        if (p == page)
            return true;
    return false;
}

struct Input {
    const uint8_t *data;
    size_t size;
    size_t pos = 0;
    bool more() const { return pos < size; }
    uint8_t byte() { return pos < size ? data[pos++] : 0; }
};

class Host : public TGetDataHost {
public:
    struct Msg {
        uint16_t runId = 0;
        const cv::CVRxString *reply = nullptr;
        std::shared_ptr<cv::CVRxString> own;
    };

    explicit Host(Input &in) : in_(in), walk(*this) {}

    void SendInit(cv::CVTxString &request, cv::TTranslateOptions options, uint16_t runId) override
    {
        if (pending)
            std::abort(); // the link's set-up slot holds one request at a time
        pending = true;
        stepsSinceSend = 0;
        lastRequest = QByteArray(reinterpret_cast<const char *>(request.Data), request.Length);
        lastOptions = options;
        lastRun = runId;
    }
    void PostStep(uint16_t runId, const cv::CVRxString *reply) override
    {
        // Every page of a department can be re-read from a held reply; more
        // steps than that without a request is a walk that never ends.
        if (++stepsSinceSend > 4096)
            std::abort();
        queue.push_back(Msg{runId, reply, {}});
    }
    int PageAccess(cv::TTranslateOptions o) override { return cv::PageAccess(o, model, installer); }
    bool FactoryMode() override { return factory; }
    CTree *PageDataTree() override { return pageData; }
    int OpenTerminalCount() override { return terminals; }

    // The reply to the pending request, made from the input.
    Msg Answer()
    {
        pending = false;
        const uint8_t selector = in_.byte();
        const int len = in_.byte();
        QByteArray body;
        for (int i = 0; i < len && in_.more(); ++i)
            body += char(in_.byte());
        QByteArray bytes;
        uint16_t runId = lastRun;
        switch (selector & 3) {
        case 0:
            bytes = body;
            break;
        case 1: { // the echo of the request, the rest from the input
            bytes = lastRequest.left(lastRequest.startsWith("GR") ? 5 : 4);
            for (int i = 0; i < 2 && i < bytes.size(); ++i)
                if (bytes[i] >= 'A' && bytes[i] <= 'Z')
                    bytes[i] = char(bytes[i] + ('a' - 'A'));
            bytes += body;
            break;
        }
        case 2: // an error reply to the request
            bytes = QByteArray(1, char(cv::ctl::CAN)) + lastRequest.left(2) + body.left(1);
            break;
        default: // a reply of an earlier run
            bytes = body;
            runId = uint16_t(lastRun - 1 - (selector >> 2));
            break;
        }
        auto rx = std::make_shared<cv::CVRxString>();
        cv::SetRx(*rx, bytes);
        if (selector & 4)
            cv::ConvertReply(*rx, cv::cv71, lastOptions, cv::ConvertContext{model, factory});
        return Msg{runId, rx.get(), rx};
    }

    Input &in_;
    TGetDataWalk walk;
    std::deque<Msg> queue;
    bool pending = false;
    int stepsSinceSend = 0;
    QByteArray lastRequest;
    cv::TTranslateOptions lastOptions{};
    uint16_t lastRun = 0;
    bool factory = false;
    int installer = 0;
    uint8_t model = 0;
    int terminals = 1;
    CTree *pageData = nullptr;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool loaded = [] {
        LoadRing();
        return GetAfdList() != nullptr;
    }();
    if (!loaded)
        std::abort(); // the samples are part of the source tree

    Input in{data, size};
    const uint8_t mode = in.byte() % 9;
    const uint8_t flags = in.byte();
    const uint8_t where = in.byte();

    TAfd *afd = GetAfdList();
    for (int i = 0; i < (flags >> 4) % 4; ++i)
        afd = afd->Next;
    TPagE *page = afd->Pages;
    const int pages = RingSize(afd->Pages);
    for (int i = 0; i < where % (pages + 1); ++i)
        page = page->Next;
    if (where % (pages + 1) == pages && mode == fmAllPages)
        page = nullptr; // mode 5 may run without a page shown

    // The asking window's department tree and the saved page data, as the
    // department tree build makes them.
    CTree deptTree, pageData;
    deptTree.SetLevel(-1);
    pageData.SetLevel(-1);
    TPlainDirView view;
    TDirItem *selected = nullptr;
    for (TAfd *a = GetAfdList(); a;) {
        const QString key = QStringLiteral("%1.%2 - dept").arg(a->DeptNr, 2, 10, QLatin1Char('0')).arg(a->SubDeptNr, 2, 10, QLatin1Char('0'));
        CTree *d = deptTree.AddChild(key, {}, {}, {}, 0, {}, -1);
        CTree *saved = pageData.AddChild(key, {}, {}, {}, 0, {}, -1);
        saved->AddChild(QStringLiteral("01 - Old"), {}, {}, {}, 0, {}, 1);
        TDirItem *n = view.AddChild(nullptr, key, d, 0, 0);
        if (a == afd)
            selected = n;
        a = a->Next;
        if (a == GetAfdList())
            break;
    }
    view.Select(selected);

    Host host(in);
    host.factory = flags & 1;
    host.installer = (flags >> 1) % 3;
    host.terminals = (flags & 8) ? 2 : 1;
    host.pageData = (where & 0x80) ? nullptr : &pageData;
    TGetDataWalk &w = host.walk;
    w.FetchMode = mode;
    w.ResultAfd = afd;
    w.ResultPage = page;
    w.FetchTree = &view;
    w.Start();

    TGetDataWalk::Outcome outcome = TGetDataWalk::Wait;
    for (int rounds = 0; rounds < 100000; ++rounds) {
        if (host.queue.empty()) {
            if (!host.pending || !in.more())
                break;
            host.queue.push_back(host.Answer());
        }
        const Host::Msg m = host.queue.front();
        host.queue.pop_front();
        outcome = w.WalkReply(m.runId, m.reply);
        if (outcome == TGetDataWalk::Ok || outcome == TGetDataWalk::Cancel)
            break;
    }
    if (outcome == TGetDataWalk::Wait)
        w.Abort();

    if (outcome == TGetDataWalk::Ok && mode != fmAllPages && mode != fmAllDepts) {
        if (!w.ResultAfd || !w.ResultPage || !InRing(w.ResultAfd->Pages, w.ResultPage))
            std::abort();
    }
    if (mode == fmAllPages && w.FoundCount > pages)
        std::abort();
    return 0;
}

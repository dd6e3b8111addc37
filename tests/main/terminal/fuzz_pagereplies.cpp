// Feeds a stream of arbitrary replies to a terminal page of the sample
// descriptions: each step is a selector byte, a length byte and that many
// bytes of reply. The selector picks the description and page when the page
// opens, whether the page is read without asking its status, whether the
// reply answers the request (or carries a stale run id), and whether a value
// is written first so that the reply answers the write. No reply may crash
// the page, and every row it shows stands for a line of the page.
#include "main/devicedesc/adfparser.h"
#include "main/link/codecs.h"
#include "main/settings/tree.h"
#include "main/terminal/termpage.h"

#include <QFile>
#include <cstdlib>
#include <memory>

namespace {

class Quiet : public DescriptionMessages {
public:
    bool ShowTranslateError(uint8_t, const WSmallString &, const WSmallString &, int, int) override { return false; }
};

struct Description {
    TAfd afd;
    int pages = 0;
};

// The sample descriptions, parsed once.
const std::vector<std::unique_ptr<Description>> &descriptions()
{
    static std::vector<std::unique_ptr<Description>> all = [] {
        std::vector<std::unique_ptr<Description>> out;
        for (const char *name : {"boiler.adf8", "mixer.adf8", "pump.adf8"}) {
            QFile f(QStringLiteral(CV_SOURCE_DIR "/tests/data/adf/") + QString::fromLatin1(name));
            if (!f.open(QIODevice::ReadOnly))
                std::abort(); // the samples are part of the source tree
            auto d = std::make_unique<Description>();
            Quiet quiet;
            ParseDescription(f.readAll(), WideToWSmall(QString::fromLatin1(name)), &d->afd,
                             {QStringLiteral("GB"), {}, {}}, quiet);
            for (const TPagE *p = d->afd.Pages; p && (d->pages == 0 || p != d->afd.Pages); p = p->Next)
                ++d->pages;
            if (d->pages > 0)
                out.push_back(std::move(d));
        }
        return out;
    }();
    return all;
}

struct Host : TTerminalPageHost {
    int access = 0;
    uint16_t lastRun = 0;
    CTree saved;
    Host() { saved.SetLevel(-1); }

    void SubmitRead(cv::CVTxString &, cv::TTranslateOptions, uint16_t runId) override { lastRun = runId; }
    void CancelReads() override {}
    void SubmitWrite(cv::CVTxString &, cv::TTranslateOptions, uint16_t runId) override { lastRun = runId; }
    int PageAccess(cv::TTranslateOptions) override { return access; }
    bool FactoryMode() override { return false; }
    void SetCaption(const QString &) override {}
    void UpdateTitles(int) override {}
    TRenderContext RenderContext() override
    {
        TRenderContext c;
        c.Width = [](const QString &s) { return int(s.size()); };
        return c;
    }
    void RowsChanged() override {}
    CTree *PageDataTree() override { return &saved; }
    void CloseWindow() override {}
    void StartInactiveTimer() override {}
    void StartReloadTimer() override {}
    void StartUnlistedTimer(int) override {}
    void SuspendOtherTerminals() override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto &all = descriptions();
    if (all.empty() || size < 1)
        return 0;
    const Description &d = *all[data[0] % all.size()];
    TPagE *page = d.afd.Pages;
    for (int k = (data[0] >> 2) % d.pages; k > 0; --k)
        page = page->Next;

    Host host;
    host.access = (data[0] >> 6) & 1;
    TTerminalPage tp(host);
    tp.OpenPage(const_cast<TAfd *>(&d.afd), page, 1);

    size_t i = 1;
    while (i + 2 <= size) {
        const uint8_t sel = data[i], len = data[i + 1];
        i += 2;
        const size_t n = std::min<size_t>(len, size - i);
        cv::CVRxString r;
        cv::SetRx(r, QByteArrayView(reinterpret_cast<const char *>(data + i), qsizetype(n)));
        i += n;
        const uint16_t run = sel & 0x01 ? uint16_t(host.lastRun + 1) : host.lastRun;
        if (sel & 0x02) {
            if (TPageLine *line = tp.LineOfRow(sel >> 4)) {
                tp.WriteValue(int32_t(n) - 64, line);
                tp.WriteReply(host.lastRun, &r);
                continue;
            }
        }
        tp.PageReply(run, &r);
    }
    for (const TLv2Row &row : tp.Rows.Lv2)
        if (row.Info.ListRow >= int(tp.Rows.Lv1.size()))
            std::abort();
    return 0;
}

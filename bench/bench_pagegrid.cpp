// A user page whose size records ask for 4096 rows and 4096 columns, next
// to a 4 x 4 page, in the same run: loading the file into the editor window,
// painting its grid at 50 scroll positions and finding the cell under 20000
// points. The large page should cost about what the small one does; the
// last line is "ratio <large/small>".
//
// Before it, the value replies of a page window with one value cell on a
// 2000 x 2000 grid next to one on a 20 x 20 grid: each reply stores the
// value and asks for the next one through the data-read queue. Goal: a reply
// on the large page costs at most 10 times one on the small page ("value
// reply ratio").
#include "main/link/rwstack.h"
#include "main/userpages/pagehost.h"
#include "main/userpages/ui/printpage.h"
#include "platform/msgservice.h"
#include "platform/usermessages.h"

#include <QApplication>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtEndian>

#include <chrono>
#include <cstdio>

namespace {

QByteArray sizes(uint8_t tag, int records)
{
    QByteArray out;
    for (int i = 0; i < records; ++i) {
        out += char(tag);
        out += char(64);
        out += QByteArray(3, '\0');
        for (int k = 0; k < 64; ++k) {
            char v[4];
            qToLittleEndian<int32_t>(40, v);
            out += QByteArray(v, 4);
        }
    }
    return out;
}

QByteArray pageFile(int sizeRecords, int cells, int span)
{
    UserPageModel m;
    m.setRowCount(sizeRecords ? 2 : 5);
    QByteArray out = sizeRecords ? sizes(3, sizeRecords) + sizes(2, sizeRecords) : QByteArray();
    UserPageModel cellsPage;
    cellsPage.setRowCount(span + 1);
    cellsPage.setColCount(span + 1);
    for (int i = 0; i < cells; ++i) {
        const int c = 1 + (i * 37) % span, r = 1 + (i * 61) % span;
        cellsPage.ensureStatus(c, r)->Kind = ckText;
        cellsPage.setText(c, r, QStringLiteral("cell %1").arg(i));
    }
    // The cell records of that page, without its own size records.
    for (const upf::Record &rec : upf::Decode(upf::Encode(cellsPage, {})).records)
        if (std::holds_alternative<upf::CellRec>(rec))
            out += upf::EncodeRecord(rec);
    return out;
}

double run(const QString &file, int reps)
{
    using clock = std::chrono::steady_clock;
    const auto t0 = clock::now();
    for (int rep = 0; rep < reps; ++rep) {
        TfPrintPage page;
        page.resize(900, 700);
        page.PageFile = file;
        page.LoadPage(false, false, false);
        page.PGrid->resize(880, 600);
        QScrollBar *h = page.PGrid->horizontalScrollBar();
        QScrollBar *v = page.PGrid->verticalScrollBar();
        for (int i = 0; i < 50; ++i) {
            h->setValue(h->maximum() * i / 49);
            v->setValue(v->maximum() * i / 49);
            page.PGrid->viewport()->grab();
        }
        int hits = 0;
        for (int i = 0; i < 20000; ++i) {
            int c = 0, r = 0;
            hits += page.PGrid->GridCellAt(QPoint(i % 880, (i * 7) % 600), c, r);
        }
        if (hits == 0)
            std::printf("no cell found\n");
    }
    return std::chrono::duration<double>(clock::now() - t0).count() / reps;
}

// The session's data-read queue, answered at once by the caller.
class ReplyHost : public UserPageHost {
public:
    ReplyHost()
        : stack(UM_DATAREADREPLY, [this](cv::CVTxString &, cv::TTranslateOptions, HWND h, uint16_t id) {
              window = h;
              runId = id;
              ++requests;
          })
    {
    }
    cv::TRWStack *DataReadStack() override { return &stack; }
    cv::TRWStack stack;
    HWND window = 0;
    uint16_t runId = 0;
    long requests = 0;
};

// Seconds per value reply on a page of lines x lines with one value cell.
double replies(ReplyHost &host, int lines, int count)
{
    TfPrintPage page;
    page.Page.setRowCount(lines + 1);
    page.Page.setColCount(lines + 1);
    TCellStatus *st = page.Page.ensureStatus(lines / 2, lines / 2);
    st->Source = csController;
    st->Kind = ckWaiting;
    st->Department = 1;
    st->Line = 1;
    page.RequestNextValue();
    cv::CVRxString reply; // no description is loaded: the cell stays waiting
    reply.Length = 16;
    using clock = std::chrono::steady_clock;
    const long before = host.requests;
    const auto t0 = clock::now();
    for (int i = 0; i < count; ++i)
        host.stack.Reply(reply, host.window, host.runId);
    const double s = std::chrono::duration<double>(clock::now() - t0).count() / count;
    if (host.requests - before != count)
        std::printf("a reply asked for no next value\n");
    page.Values().Cancel();
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    cv::ScriptedMessageService quiet;
    cv::ScopedMessageService guard(&quiet);
    {
        ReplyHost host;
        SetUserPageHost(&host);
        replies(host, 20, 200); // warm up
        const double small = replies(host, 20, 2000);
        const double large = replies(host, 2000, 2000);
        SetUserPageHost(nullptr);
        std::printf("value reply, 20 x 20 page: %.2f us\n", small * 1e6);
        std::printf("value reply, 2000 x 2000 page: %.2f us\n", large * 1e6);
        std::printf("value reply ratio %.2f (goal <= 10)\n", large / small);
    }
    QTemporaryDir dir;
    const QString small = dir.filePath(QStringLiteral("small.upf"));
    const QString large = dir.filePath(QStringLiteral("large.upf"));
    for (const auto &[path, bytes] : {std::pair{small, pageFile(0, 12, 4)}, std::pair{large, pageFile(64, 400, 4000)}}) {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return 1;
    }
    run(small, 1); // warm up fonts and caches
    const double s = run(small, 5);
    const double l = run(large, 5);
    std::printf("small page: %.2f ms per load, 50 paints and 20000 look-ups\n", s * 1000);
    std::printf("4096 x 4096 page: %.2f ms\n", l * 1000);
    std::printf("ratio %.2f\n", l / s);
    return 0;
}

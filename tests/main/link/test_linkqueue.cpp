// End to end over the link component: windows submit line requests to the
// data-read queue, the link converts and frames them, a scripted controller
// answers in the framing variant (or refuses, or stays silent), the link
// converts the reply back and the queue hands it to the window, which checks
// it with the reply checks. Both framings, an old and a newer model.
#include "main/link/codecs.h"
#include "main/link/convert.h"
#include "main/link/corvcomm.h"
#include "main/link/peerconvert.h"
#include "main/link/replychecks.h"
#include "main/link/rwstack.h"
#include "platform/clock.h"
#include "tests/main/link/fakedevice.h"

#include <QPointer>
#include <gtest/gtest.h>

#include <deque>
#include <memory>

using namespace cv;
using cvtest::FakeDevice;

namespace {

constexpr uint8_t kDept = 3, kSub = 1, kPage = 2;
constexpr uint8_t kRefusedLine = 99, kSilentLine = 98;

// Plays the controller: reads request frames from what the link wrote and
// answers each in the framing variant and the layout of its model.
class Controller {
public:
    Controller(TProtocol p, uint8_t model) : proto_(p), model_(model), scan_(LinkFrameScanner::Side::Requests, p) {}

    std::vector<QByteArray> seen; // requests as the program built them

    // A reply frame for the bytes the link has written since last time, or
    // nothing when no complete request has arrived.
    QByteArray takeWrites(const QList<QByteArray> &writes, qsizetype &consumed)
    {
        QByteArray out;
        for (; consumed < writes.size(); ++consumed) {
            for (char c : writes[consumed]) {
                LinkFrameScanner::Item it;
                if (scan_.feed(uint8_t(c), it) && it.kind == LinkFrameScanner::Item::Frame) {
                    const QByteArray req = RequestFromWireForm(scan_.payload(), proto_);
                    seen.push_back(req);
                    const QByteArray reply = answer(req);
                    if (!reply.isEmpty())
                        out += BuildReplyFrame(proto_, ReplyToWireForm(reply, proto_));
                }
            }
        }
        return out;
    }

private:
    QByteArray answer(const QByteArray &req)
    {
        if (req.size() != 6 || !req.startsWith("RE"))
            return {};
        const uint8_t line = uint8_t(req[5]);
        if (line == kSilentLine)
            return {};
        if (line == kRefusedLine)
            return QByteArray("\x18RE\x02", 4);
        QByteArray r = "re" + req.mid(2, 4);
        uint8_t v[4];
        PackLong(uint32_t(line) * 100, v);
        r.append(reinterpret_cast<const char *>(v), 4);
        r.append(char(1)); // decimals
        if (IsOldModel(model_))
            return r.append(char(0x55)); // extra byte: 12 bytes in all
        r.append(QByteArray::fromHex("000000" "0013")); // texts, shown + writable + factory line
        return r;
    }

    TProtocol proto_;
    uint8_t model_;
    LinkFrameScanner scan_;
};

// A terminal-like window: asks for its lines one after another, each time
// from inside the reply message, and writes down what it understood.
class LineWindow : public MessageTarget {
public:
    LineWindow(TRWStack &q, std::vector<uint8_t> lines, TTranslateOptions opts)
        : q_(q), lines_(lines.begin(), lines.end()), opts_(opts), hwnd_(this)
    {
    }
    void start() { next(); }
    HWND handle() const { return hwnd_; }
    std::vector<QString> results;
    bool done() const { return lines_.empty() && !pending_; }

    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        if (msg != UM_DATAREADREPLY || !IsCurrentRun(wParam, runId_))
            return 0;
        const CVRxString &r = *ReplyOf(lParam);
        uint8_t code = 0;
        LineReply v;
        if (IsErrorReply(r, QStringLiteral("RE"), code))
            results.push_back(QStringLiteral("E%1").arg(code, 2, 16, QLatin1Char('0')));
        else if (ReplyMatchesLine(r, QStringLiteral("re"), kDept, kSub, kPage, pending_) && DecodeLineReply(r, v))
            results.push_back(QStringLiteral("%1/%2/%3").arg(v.Value).arg(v.B10).arg(v.Flags, 4, 16, QLatin1Char('0')));
        else
            results.push_back(QStringLiteral("?"));
        pending_ = 0;
        next();
        return 1;
    }

private:
    void next()
    {
        if (lines_.empty())
            return;
        pending_ = lines_.front();
        lines_.pop_front();
        CVTxString req;
        RequestWriter(req).letters("RE").byte(kDept).byte(kSub).byte(kPage).byte(pending_);
        q_.Submit(req, opts_, runId_, hwnd_);
    }

    TRWStack &q_;
    std::deque<uint8_t> lines_;
    TTranslateOptions opts_;
    uint16_t runId_ = 1;
    uint8_t pending_ = 0;
    WindowHandle hwnd_;
};

struct Case {
    TProtocol proto;
    uint8_t model;
};

class LinkQueue : public ::testing::TestWithParam<Case> {};

} // namespace

TEST_P(LinkQueue, ThreeWindowsThroughTheLinkWithRefusalFailureAndAClosedWindow)
{
    const Case c = GetParam();
    const ConvertContext ctx{c.model, false};

    ManualTimerFactory timers;
    TCorvComm link{nullptr, &timers};
    QList<QByteArray> writes;
    QPointer<FakeDevice> dev;
    link.setProtocol(c.proto);
    link.setDeviceMaker([&] {
        auto d = std::make_unique<FakeDevice>(&writes);
        dev = d.get();
        return d;
    });
    link.OnStringTransmit = [&](TCorvComm *, CVTxString &s, TProtocol p, TTranslateOptions) {
        ConvertRequest(s, p, ctx);
    };
    link.OnStringRecieved = [&](TCorvComm *, CVRxString &s, TProtocol p, TTranslateOptions o) {
        ConvertReply(s, p, o, ctx);
    };
    std::unique_ptr<TRWStack> queue = MakeDataReadStack(link);
    link.OnDataReadReady = [&](TCorvComm *, const CVRxString &s, HWND h, uint16_t id) { queue->Reply(s, h, id); };

    link.Aktive();
    ASSERT_TRUE(dev);
    dev->inject(ControlBytes(c.proto, ctl::ACK));

    Controller ctrl(c.proto, c.model);
    LineWindow a(*queue, {1, 2, kRefusedLine}, {toReadOnly});
    LineWindow b(*queue, {3, kSilentLine, 4}, {});
    LineWindow cc(*queue, {5, 6}, {toByteValue});
    auto closing = std::make_unique<LineWindow>(*queue, std::vector<uint8_t>{7, 8}, TTranslateOptions{});
    a.start();
    b.start();
    cc.start();
    closing->start();
    closing.reset(); // closed with its request waiting in the queue

    qsizetype consumed = 0;
    for (int step = 0; step < 200 && !(a.done() && b.done() && cc.done() && !queue->Busy()); ++step) {
        const QByteArray reply = ctrl.takeWrites(writes, consumed);
        if (!reply.isEmpty())
            dev->inject(reply);
        else
            ASSERT_TRUE(timers.fireNext()) << "the link waits for nothing";
    }
    ASSERT_TRUE(a.done() && b.done() && cc.done());
    EXPECT_FALSE(queue->Busy());
    EXPECT_EQ(queue->WaitingCount(), 0);

    // Newer models: the factory line loses "shown" outside factory mode, and
    // read-only loses "writable". The oldest model's 12-byte reply becomes
    // the 16-byte one with flags 3, less read-only, plus the byte-value bit.
    const bool old = IsOldModel(c.model);
    const QString ro = old ? QStringLiteral("0001") : QStringLiteral("0010");
    const QString plain = old ? QStringLiteral("0003") : QStringLiteral("0012");
    const QString byteValue = old ? QStringLiteral("0007") : QStringLiteral("0012");
    EXPECT_EQ(a.results, (std::vector<QString>{QStringLiteral("100/1/") + ro, QStringLiteral("200/1/") + ro, QStringLiteral("E02")}));
    EXPECT_EQ(b.results, (std::vector<QString>{QStringLiteral("300/1/") + plain, QStringLiteral("Eff"), QStringLiteral("400/1/") + plain}));
    EXPECT_EQ(cc.results, (std::vector<QString>{QStringLiteral("500/1/") + byteValue, QStringLiteral("600/1/") + byteValue}));

    // The closed window's request still went out once; its reply found no
    // window and the queue went on. The silent line was tried TimeOutCount times.
    int silent = 0, closed = 0;
    for (const QByteArray &r : ctrl.seen) {
        silent += uint8_t(r[5]) == kSilentLine;
        closed += uint8_t(r[5]) == 7 || uint8_t(r[5]) == 8;
    }
    EXPECT_EQ(silent, link.TimeOutCount());
    EXPECT_EQ(closed, 1);
}

INSTANTIATE_TEST_SUITE_P(Variants, LinkQueue,
                         ::testing::Values(Case{cv70, 0}, Case{cv71, 0}, Case{cv70, 7}, Case{cv71, 7}),
                         [](const auto &info) {
                             return std::string(info.param.proto == cv70 ? "cv70" : "cv71") + "_model" +
                                    std::to_string(info.param.model);
                         });

TEST(PeerConvert, RoundTripsWithTheProgramsConversion)
{
    const ConvertContext newer{7, true};
    const QByteArray replies[] = {
        QByteArray("\x18GR\x02", 4),
        "ar" + QByteArray::fromHex("0102") + "30" + QByteArray::fromHex("01"),
        QByteArray("ar"),
        "ae" + QByteArray::fromHex("05010241420304") + "zw",
        "cr" + QByteArray::fromHex("0102") + "BOILER",
        "ce" + QByteArray::fromHex("0102") + "NAME-ONE      " + QByteArray::fromHex("0304") + "NAME-TWO      ",
        "bi" + QByteArray::fromHex("4142"),
        "br2" + QByteArray::fromHex("0102030400100060a1a2a3a4") + "1",
        "br3" + QByteArray::fromHex("0102030400100060") + "0",
        QByteArray("br1"),
        "bd2" + QByteArray::fromHex("0102030441200000"),
        "pr" + QByteArray::fromHex("01020304") + "secret",
        "pr" + QByteArray::fromHex("0102"),
        "sr" + QByteArray::fromHex("01020304") + "1",
        "xbe" + QByteArray::fromHex("0a0b0c0d0e0f01"),
        "tr" + QByteArray::fromHex("0c1e0f1f0c07e7"),
        "re" + QByteArray::fromHex("010203040000000a010000000013"),
        "rp" + QByteArray::fromHex("010203") + QByteArray::fromHex("0100000064010000000003"),
    };
    for (const QByteArray &r : replies) {
        for (TProtocol p : {cv70, cv71}) {
            CVRxString rx;
            ASSERT_TRUE(SetRx(rx, ReplyToWireForm(r, p)));
            ConvertReply(rx, p, {}, newer);
            EXPECT_EQ(RxBytes(rx).toHex(), r.toHex()) << int(p) << " " << r.left(2).constData();
        }
    }
    const QByteArray requests[] = {
        "TR", "CE", "CR" + QByteArray::fromHex("05") + "L",
        "RE" + QByteArray::fromHex("03010205"),
        "WE" + QByteArray::fromHex("0301020500000abc01"),
        "BD" + QByteArray::fromHex("0701020304ffffffff"),
        "BW" + QByteArray::fromHex("010203040506070809") + "Z",
        "BC" + QByteArray::fromHex("0701020304"),
        "XBH" + QByteArray::fromHex("0a0b0c0d0e0f00e107"),
        "SR" + QByteArray::fromHex("0701020304"),
    };
    for (const QByteArray &q : requests) {
        for (TProtocol p : {cv70, cv71}) {
            CVTxString tx;
            ASSERT_TRUE(SetTx(tx, q));
            ASSERT_TRUE(ConvertRequest(tx, p, newer));
            EXPECT_EQ(RequestFromWireForm(TxBytes(tx), p).toHex(), q.toHex()) << int(p) << " " << q.left(2).constData();
        }
    }
}

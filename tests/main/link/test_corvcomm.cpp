// The link component driven through a scripted port device and a manual
// answer timer: exchange, retries, local error replies, round robin,
// fall-back, overflow and line errors.
#include "main/link/corvcomm.h"
#include "platform/clock.h"
#include "tests/common/testutil.h"
#include "tests/main/link/fakedevice.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace cv;
using cvtest::FakeDevice;

namespace {

QByteArray hex(const char *h) { return QByteArray::fromHex(h); }

// Copies without a bounds check, so the caller must keep b within the record's 48 bytes.
CVTxString tx(const QByteArray &b)
{
    CVTxString s;
    s.Length = int32_t(b.size());
    memcpy(s.Data, b.constData(), size_t(b.size()));
    return s;
}

// Makes its own copy of Length bytes. Replies may contain zeros, and the copy stays valid after
// the event handler has returned.
QByteArray payload(const CVRxString &r) { return QByteArray(reinterpret_cast<const char *>(r.Data), r.Length); }

// What a ready event delivered. The window handle and run number are those given to SetSlot, which
// is how a test tells which of several requests was answered.
struct Reply {
    int slot;
    QByteArray data;
    HWND hnd;
    uint16_t run;
};

// Puts a TCorvComm between a FakeDevice and timers fired by hand, and records what comes out:
// writes, replies, statuses and one combined log. Tests drive the exchange by injecting bytes and
// firing time-outs. The handlers capture this, so a Harness must stay at its address and may not
// be copied or moved.
struct Harness {
    explicit Harness(TProtocol p)
    {
        link.setProtocol(p);
        // The maker hands the device over to the link, and dev keeps only an observing pointer. If
        // the maker is called again, dev follows the new device while writes goes on collecting in
        // the same list.
        link.setDeviceMaker([this] {
            auto d = std::make_unique<FakeDevice>(&writes);
            dev = d.get();
            return d;
        });
        // The position in this array is taken as the slot number, so the order must match the slot
        // constants. A swapped pair would record replies under the wrong slot.
        TCorvComm::TReadyEvent *evs[] = {&link.OnInitReady,     &link.OnAlarmReady,   &link.OnRTClockReady,
                                         &link.OnPaswordReady,  &link.OnDataReadReady, &link.OnDataWriteReady,
                                         &link.OnPageReady,     &link.OnNameReady,    &link.OnTextPrintReady,
                                         &link.OnGraphDataReady, &link.OnOpslDataReady, &link.OnOpslCtrlReady};
        for (int i = 0; i < TCorvComm::SlotCount; ++i) {
            *evs[i] = [this, i](TCorvComm *, const CVRxString &s, HWND h, uint16_t r) {
                // The reply is stored before onReady runs, so a hook already finds its own reply
                // in the list; ReadyHandlerMaySetTheNextRequest counts on that.
                replies.append({i, payload(s), h, r});
                log << QStringLiteral("ready%1").arg(i);
                if (onReady)
                    onReady(i);
            };
        }
        // Statuses go both into their own list, with tries and data, and into the log by text. The
        // log is what lets a test compare their order with the reply events.
        link.OnStatus = [this](TCorvComm *, TStatus s, uint8_t tries, uint16_t data) {
            statuses.append({s, tries, data});
            log << StatusText(s);
        };
        // Logs the payload as it is at this event, which comes before the ready event of the slot.
        link.OnStringRecieved = [this](TCorvComm *, CVRxString &s, TProtocol, TTranslateOptions o) {
            log << QStringLiteral("rx:") + QString::fromLatin1(payload(s).toHex());
            rxOptions = o;
        };
    }

    // Active, NAK answered, idle.
    void start()
    {
        // Opens the device and sends the NAK. The ACK on the next line brings the link to idle,
        // and the lists are then cleared so that a test counts its own traffic from zero.
        link.Aktive();
        ack();
        writes.clear();
        statuses.clear();
        log.clear();
    }
    // Asked from the link each time, so injected frames follow the framing if the link falls back
    // to cv70.
    TProtocol proto() const { return link.Protocol(); }
    void ack() { dev->inject(ControlBytes(proto(), ctl::ACK)); }
    // Delivers a complete frame as one batch. It does not check that a request is waiting for it.
    void reply(const QByteArray &p) { dev->inject(BuildReplyFrame(proto(), p)); }
    void set(int slot, const QByteArray &req, HWND h = 7, uint16_t run = 1, TTranslateOptions o = {})
    {
        // SetSlot takes the record by reference and the transmit handler may change it, so a named
        // copy is needed.
        CVTxString s = tx(req);
        link.SetSlot(slot, s, o, h, run);
    }
    bool timeout() { return timers.fireNext(); }
    QByteArray frame(const QByteArray &req) const { return BuildRequestFrame(link.Protocol(), req); }

    // Declared before link, which receives its address. Members are destroyed in reverse order, so
    // the timers outlive the link that uses them.
    ManualTimerFactory timers;
    TCorvComm link{nullptr, &timers};
    // Becomes null by itself when the link destroys the device, for example on closing.
    QPointer<FakeDevice> dev;
    QList<QByteArray> writes;
    QList<Reply> replies;
    struct St {
        TStatus s;
        uint8_t tries;
        uint16_t data;
    };
    QList<St> statuses;
    QStringList log;
    TTranslateOptions rxOptions;
    // Optional hook that runs inside the ready event, after the reply has been recorded. Setting a
    // request from it tests re-entry into the link.
    std::function<void(int)> onReady;
};

// Each TEST_P on this class runs once per framing, through the instantiation at the end.
class LinkBoth : public ::testing::TestWithParam<TProtocol> {};

} // namespace

TEST(CorvComm, DefaultsAndAnswerTimeout)
{
    // Built without a timer factory or device maker, and nothing is opened.
    TCorvComm l;
    EXPECT_TRUE(l.autoOpen());
    EXPECT_EQ(l.baud(), 38400);
    EXPECT_EQ(l.comNumber(), 1);
    EXPECT_EQ(l.deviceLayer(), dlWin32);
    EXPECT_EQ(l.wsPort(), QStringLiteral("51122"));
    EXPECT_EQ(l.TimeOutTime(), 1000);
    EXPECT_EQ(l.TimeOutCount(), 5);
    EXPECT_EQ(l.Protocol(), cv70);
    EXPECT_EQ(l.parity(), pEven);
    EXPECT_EQ(l.dataBits(), 7);
    EXPECT_FALSE(l.isOpen());
    // 19 ticks of 92/1675 s for the default; one tick at least.
    EXPECT_EQ(TCorvComm::AnswerTimeoutMs(1000), 1044);
    EXPECT_EQ(TCorvComm::AnswerTimeoutMs(0), 55);
    EXPECT_EQ(TCorvComm::AnswerTimeoutMs(54), 55);
    // A tick lasts about 54.93 ms. 54 ms fits in one tick, which is reported as 55, but 55 ms is
    // already more than one and needs two: 109.85, reported as 110. The default of 1000 ms is 18.2
    // ticks and so takes 19.
    EXPECT_EQ(TCorvComm::AnswerTimeoutMs(55), 110);
    EXPECT_EQ(TCorvComm::AnswerTimeoutMs(65535), 65581); // 1194 ticks
    EXPECT_EQ(StatusText(csWaitReceive), QStringLiteral("Waiting for Recieve"));
}

TEST_P(LinkBoth, ActivationExchangeAndEventOrder)
{
    Harness h(GetParam());
    h.link.Aktive();
    ASSERT_TRUE(h.link.isOpen()); // AutoOpen
    EXPECT_EQ(h.link.Status(), csInit);
    ASSERT_EQ(h.writes.size(), 1);
    EXPECT_EQ(h.writes[0], ControlBytes(GetParam(), ctl::NAK));
    // Old bytes are discarded in both directions, so leftovers from before the opening cannot pass
    // for an answer.
    EXPECT_GE(h.dev->flushIn, 1);
    EXPECT_GE(h.dev->flushOut, 1);
    // No ACK yet: NAK again after each answer time-out, no limit, no tries.
    for (int i = 0; i < 7; ++i)
        ASSERT_TRUE(h.timeout());
    // The NAK sent on activation plus seven repeats.
    EXPECT_EQ(h.writes.size(), 8);
    EXPECT_EQ(h.link.Status(), csNakTimeout);
    // Tries count request frames. The NAKs of the start-up leave the count at 0, so they cannot
    // use up the tries of the first request.
    EXPECT_EQ(h.link.TryCount(), 0);
    h.ack();
    EXPECT_EQ(h.link.Status(), csIdle);
    h.writes.clear();
    h.log.clear();

    h.set(TCorvComm::slRTClock, "TR", 42, 9, TTranslateOptions{toReadOnly});
    ASSERT_EQ(h.writes.size(), 1); // the whole frame in one write
    // Both frames carry the same checksum, d6ac. cv70 writes it as the four characters 3d 36 3a 3c
    // between single STX and ETX bytes; cv71 writes the two bytes raw and puts ESC before STX and
    // ETX.
    EXPECT_EQ(h.writes[0], GetParam() == cv70 ? hex("0254523d363a3c03") : hex("1b025452d6ac1b03"));
    EXPECT_EQ(h.link.Status(), csSending);
    // The length is given because the payload contains a zero byte, at which a plain string would
    // end.
    h.reply(QByteArray("tr\x0c\x1e\x00\x05\x06\x07\xe8", 9));
    ASSERT_EQ(h.replies.size(), 1);
    EXPECT_EQ(h.replies[0].slot, TCorvComm::slRTClock);
    EXPECT_EQ(h.replies[0].data, QByteArray("tr\x0c\x1e\x00\x05\x06\x07\xe8", 9));
    EXPECT_EQ(h.replies[0].hnd, HWND(42));
    EXPECT_EQ(h.replies[0].run, 9);
    EXPECT_EQ(h.rxOptions, TTranslateOptions{toReadOnly});
    // Idle is reported before the reply is handed over. A ready handler therefore finds the link
    // free and can start the next request at once.
    EXPECT_EQ(h.log, (QStringList{QStringLiteral("Sending"), QStringLiteral("Recieving"), QStringLiteral("Idle"),
                                  QStringLiteral("rx:74720c1e00050607e8"), QStringLiteral("ready2")}));
    EXPECT_EQ(h.link.Status(), csIdle);
    // The answer timer must be gone after the reply; one left running would report a time-out on
    // an idle link.
    EXPECT_EQ(h.timers.activeCount(), 0);
}

TEST_P(LinkBoth, ControllerWorkingAndInitialising)
{
    Harness h(GetParam());
    h.start();
    h.set(TCorvComm::slInit, "IR");
    // NUL tells that the controller is still working on the request. It changes the status but
    // does not complete the exchange.
    h.dev->inject(ControlBytes(GetParam(), ctl::NUL));
    EXPECT_EQ(h.link.Status(), csWaitReceive);
    // Two SYNs arrive in one batch, and the link must take both without treating the second as the
    // start of a reply.
    h.dev->inject(ControlBytes(GetParam(), ctl::SYN) + ControlBytes(GetParam(), ctl::SYN));
    EXPECT_EQ(h.link.Status(), csWaitInit);
    // Every batch re-arms the answer timer; the reply still comes through.
    EXPECT_EQ(h.timers.activeCount(), 1);
    h.reply(QByteArray("ir\x00\x00\x00\x00\x21\x22\x23\x24\x25\x26", 12));
    ASSERT_EQ(h.replies.size(), 1);
    EXPECT_EQ(h.replies[0].data.size(), 12);
    // Neither control made the link repeat the request.
    EXPECT_EQ(h.writes.size(), 1);
}

TEST_P(LinkBoth, TimeoutsEndInLocalErrorReplyAfterTimeOutCount)
{
    Harness h(GetParam());
    h.start();
    h.set(TCorvComm::slDataRead, "GR\x01\x02", 5, 77);
    h.set(TCorvComm::slDataWrite, "WE", 5, 78); // waits behind it
    // The first send plus four repeats give five frames, the default TimeOutCount.
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(h.timeout());
    EXPECT_EQ(h.writes.size(), 5);
    for (const auto &w : h.writes)
        EXPECT_EQ(w, h.frame("GR\x01\x02"));
    // The second send: Timeout then Sending, both with TryCount 1.
    ASSERT_GE(h.statuses.size(), 3);
    // TryCount goes up after a frame is sent, and Sending is reported before that. So the first
    // time-out and the second Sending both show 1.
    EXPECT_EQ(h.statuses[1].s, csTimeout);
    EXPECT_EQ(h.statuses[1].tries, 1);
    EXPECT_EQ(h.statuses[2].s, csSending);
    EXPECT_EQ(h.statuses[2].tries, 1);
    h.log.clear();
    ASSERT_TRUE(h.timeout()); // fifth time-out: no sixth frame
    ASSERT_EQ(h.replies.size(), 1);
    EXPECT_EQ(h.replies[0].slot, TCorvComm::slDataRead);
    EXPECT_EQ(h.replies[0].run, 77);
    EXPECT_EQ(h.replies[0].data, GetParam() == cv70 ? hex("1847523f3f") : hex("184752ff"));
    // Local error reply first, then Idle, then the next slot goes out.
    EXPECT_EQ(h.log.mid(0, 4), (QStringList{QStringLiteral("Timeout"),
                                            QStringLiteral("rx:") + QString::fromLatin1(h.replies[0].data.toHex()),
                                            QStringLiteral("ready4"), QStringLiteral("Idle")}));
    // Five frames of the failed request and one of the next. A request that gives up does not hold
    // back the slots behind it.
    ASSERT_EQ(h.writes.size(), 6);
    EXPECT_EQ(h.writes[5], h.frame("WE"));
}

TEST_P(LinkBoth, ResendOnNakAndCrcErrorCountsTries)
{
    Harness h(GetParam());
    // Lowered to 3 so that one NAK, one damaged reply and another NAK use up the tries.
    h.link.setTimeOutCount(3);
    h.start();
    h.set(TCorvComm::slNaam, "NR");
    h.dev->inject(ControlBytes(GetParam(), ctl::NAK));
    EXPECT_EQ(h.statuses.last().s, csSending);
    EXPECT_TRUE(std::any_of(h.statuses.begin(), h.statuses.end(), [](auto &s) { return s.s == csAbortRequest; }));
    QByteArray bad = BuildReplyFrame(GetParam(), "nr-ok");
    // Hits the '-' of the payload in both framings: a cv71 frame starts with two bytes, ESC and a
    // control, a cv70 frame with one. The checksum then no longer matches, while the frame itself
    // stays complete.
    bad[GetParam() == cv71 ? 4 : 3] = 'X';
    h.dev->inject(bad);
    EXPECT_TRUE(std::any_of(h.statuses.begin(), h.statuses.end(), [](auto &s) { return s.s == csCrcError; }));
    // The first send, the repeat after the NAK and the repeat after the checksum error.
    EXPECT_EQ(h.writes.size(), 3);
    EXPECT_EQ(h.link.TryCount(), 3);
    EXPECT_TRUE(h.replies.isEmpty());
    // TryCount has reached the limit of 3, so this failure brings the local error reply and no
    // fourth frame. NAKs, checksum errors and time-outs share the one count.
    h.dev->inject(ControlBytes(GetParam(), ctl::NAK)); // third failure: given up
    ASSERT_EQ(h.replies.size(), 1);
    EXPECT_EQ(uint8_t(h.replies[0].data[0]), ctl::CAN);
    EXPECT_EQ(h.writes.size(), 3);
    EXPECT_EQ(h.link.Status(), csIdle);
}

TEST_P(LinkBoth, RoundRobinAndOneRequestPerSlot)
{
    Harness h(GetParam());
    h.start();
    h.set(TCorvComm::slPasword, "PR", 1, 30);
    // While slot 3 is out: slot 2, and slot 4 twice (the second replaces the first).
    h.set(TCorvComm::slRTClock, "TR", 1, 20);
    h.set(TCorvComm::slDataRead, "GR\x01", 1, 40);
    // Run 41 takes the place of run 40, whose request is never sent and never answered. A slot
    // holds one waiting request, the latest.
    h.set(TCorvComm::slDataRead, "GR\x02", 1, 41);
    EXPECT_TRUE(h.link.SlotPending(TCorvComm::slDataRead));
    ASSERT_EQ(h.writes.size(), 1);
    // The search for the next request starts after the slot just served. After slot 3 comes slot
    // 4, then the search wraps round to slot 2, although slot 2 was set earlier.
    h.reply("pr");
    h.reply("gr");
    h.reply("tr");
    ASSERT_EQ(h.writes.size(), 3);
    EXPECT_EQ(h.writes[1], h.frame("GR\x02"));
    EXPECT_EQ(h.writes[2], h.frame("TR"));
    ASSERT_EQ(h.replies.size(), 3);
    EXPECT_EQ(h.replies[0].run, 30);
    EXPECT_EQ(h.replies[1].run, 41);
    EXPECT_EQ(h.replies[2].run, 20);
    EXPECT_FALSE(h.link.Busy());
}

TEST(CorvComm, RoundRobinIsFairUnderLoad)
{
    // Every slot keeps a request waiting; each is served once per round.
    Harness h(cv71);
    h.start();
    QList<int> served;
    // Refills the slot from inside its own ready event, the hardest case for fairness: if the
    // search began at the served slot or at slot 0, one slot could take all the turns.
    h.onReady = [&](int slot) {
        served << slot;
        if (served.size() < 36)
            h.set(slot, "XX");
    };
    for (int s = 0; s < TCorvComm::SlotCount; ++s)
        h.set(s, "XX");
    // Thirty-six replies over twelve slots make three full rounds.
    for (int i = 0; i < 36; ++i)
        h.reply("xx");
    ASSERT_EQ(served.size(), 36);
    // Slot 0 was set first while idle and went out at once; then 1..11, 0..11, ...
    for (int i = 0; i < 36; ++i)
        EXPECT_EQ(served[i], i % TCorvComm::SlotCount) << i;
}

TEST_P(LinkBoth, ReadyHandlerMaySetTheNextRequest)
{
    Harness h(GetParam());
    h.start();
    // The reply to AR is the first and the reply to IR the second, so the condition holds once and
    // the VR request is set a single time.
    h.onReady = [&](int slot) {
        if (slot == TCorvComm::slInit && h.replies.size() == 2) {
            h.set(TCorvComm::slInit, "VR");
            EXPECT_EQ(h.writes.size(), 3); // started inside the handler
        }
    };
    h.set(TCorvComm::slAlarm, "AR");
    h.set(TCorvComm::slInit, "IR"); // waits
    h.reply("ar");
    // IR goes out as soon as AR is answered, without another call.
    EXPECT_EQ(h.writes.last(), h.frame("IR"));
    h.reply("ir");
    ASSERT_EQ(h.writes.size(), 3);
    EXPECT_EQ(h.writes[2], h.frame("VR"));
}

TEST_P(LinkBoth, RequestSetWhileInactiveGoesAfterActivationAndAck)
{
    Harness h(GetParam());
    int transmits = 0;
    // This handler runs inside SetInit, while the link is still inactive, and not when the frame
    // is sent. The slot therefore stores the converted request.
    h.link.OnStringTransmit = [&](TCorvComm *, CVTxString &s, TProtocol, TTranslateOptions) {
        ++transmits;
        s.Data[1] = 'R'; // converted in place, the caller's record too
    };
    CVTxString req = tx("TX");
    h.link.SetInit(req, {}, 3, 4);
    EXPECT_EQ(transmits, 1);
    EXPECT_EQ(req.Data[1], 'R');
    EXPECT_TRUE(h.link.SlotPending(TCorvComm::slInit));
    EXPECT_TRUE(h.writes.isEmpty());
    h.link.Aktive();
    // Activation does not send the waiting request. Until the ACK arrives only the NAK may be on
    // the line.
    ASSERT_EQ(h.writes.size(), 1); // only the NAK
    h.ack();
    ASSERT_EQ(h.writes.size(), 2);
    EXPECT_EQ(h.writes[1], h.frame("TR"));
}

TEST_P(LinkBoth, BytesAfterAHandledFrameAreDropped)
{
    Harness h(GetParam());
    h.start();
    h.set(TCorvComm::slAlarm, "AR");
    // A reply, then a NAK and half of another frame in the same batch.
    h.dev->inject(BuildReplyFrame(GetParam(), "ar") + ControlBytes(GetParam(), ctl::NAK) +
                  BuildReplyFrame(GetParam(), "zz").left(3));
    // Handling the reply ends the batch. The NAK after it would otherwise count against a request
    // that is already finished.
    EXPECT_EQ(h.replies.size(), 1);
    EXPECT_EQ(h.writes.size(), 1); // no resend for the dropped NAK
    EXPECT_EQ(h.link.Status(), csIdle);
    // A frame split over many batches still arrives.
    h.set(TCorvComm::slAlarm, "AR");
    // The payload contains the values of STX, ESC and ETX, which must arrive as data. Fed byte by
    // byte, a two-byte control of cv71 is split over batches as well, so the decoder has to keep
    // its state between them.
    const QByteArray f = BuildReplyFrame(GetParam(), QByteArray("ar\x02\x1b\x03", 5));
    for (char c : f)
        h.dev->inject(QByteArray(1, c));
    ASSERT_EQ(h.replies.size(), 2);
    EXPECT_EQ(h.replies[1].data, QByteArray("ar\x02\x1b\x03", 5));
}

TEST_P(LinkBoth, ReplyLimitAndOverflow)
{
    Harness h(GetParam());
    h.start();
    // 4096 bytes is the longest reply accepted, and this one must come through whole.
    QByteArray big(4096, 'a');
    big[0] = 'r';
    big[1] = 'p';
    h.set(TCorvComm::slDataRead, "RP");
    h.dev->inject(BuildReplyFrame(GetParam(), big));
    ASSERT_EQ(h.replies.size(), 1);
    EXPECT_EQ(h.replies[0].data, big);

    h.set(TCorvComm::slDataRead, "RP", 1, 2);
    h.writes.clear();
    // One byte more overflows. The request is not repeated: the requester gets the local error
    // reply and the link sends a NAK to get back in step with the controller.
    h.dev->inject(BuildReplyFrame(GetParam(), big + 'x'));
    EXPECT_TRUE(std::any_of(h.statuses.begin(), h.statuses.end(), [](auto &s) { return s.s == csRxOverflow; }));
    ASSERT_EQ(h.replies.size(), 2);
    EXPECT_EQ(uint8_t(h.replies[1].data[0]), ctl::CAN);
    ASSERT_EQ(h.writes.size(), 1);
    EXPECT_EQ(h.writes[0], ControlBytes(GetParam(), ctl::NAK));
    // The overflow status stays until the controller acknowledges the NAK; only then is the link
    // idle again.
    EXPECT_EQ(h.link.Status(), csRxOverflow);
    h.ack();
    EXPECT_EQ(h.link.Status(), csIdle);
}

TEST(CorvComm, Cv71ControlsAndDataZero)
{
    Harness h(cv71);
    h.start();
    h.set(TCorvComm::slAlarm, "AR");
    // ESC NUL, the cv71 form of the working signal. The zero byte acts as a control only because
    // ESC stands before it.
    h.dev->inject(hex("1b00"));
    EXPECT_EQ(h.link.Status(), csWaitReceive);
    h.reply(QByteArray("ar\x00\x06\x15\x16", 6)); // bare controls are data
    ASSERT_EQ(h.replies.size(), 1);
    EXPECT_EQ(h.replies[0].data, QByteArray("ar\x00\x06\x15\x16", 6));
}

TEST(CorvComm, Cv70NakInsideReplyResends)
{
    Harness h(cv70);
    h.start();
    h.set(TCorvComm::slAlarm, "AR");
    // SOH, the letters "ar" and a NAK. In cv70 a bare NAK counts even inside a reply, so the half
    // reply is dropped and the request goes out again.
    h.dev->inject(hex("01617215"));
    EXPECT_EQ(h.writes.size(), 2);
    EXPECT_EQ(h.writes[1], h.frame("AR"));
    EXPECT_TRUE(h.replies.isEmpty());
}

TEST(CorvComm, FallBackToCv70OnlyForShortBatches)
{
    for (int batch : {1, 3, 4}) {
        Harness h(cv71);
        h.link.Aktive();
        // The request is set before the ACK and waits, which makes it visible which framing the
        // link uses once the controller has answered.
        h.set(TCorvComm::slInit, "TR");
        h.writes.clear();
        // A bare ACK with no ESC before it, padded with other bytes up to the batch length under
        // test.
        QByteArray b(1, char(ctl::ACK));
        b += QByteArray(batch - 1, 'x');
        h.dev->inject(b);
        // Up to three bytes are accepted as the answer of a cv70 controller, and the waiting
        // request leaves at once in the cv70 form. With four bytes the link stays in its start-up
        // state and sends nothing.
        if (batch <= 3) {
            EXPECT_EQ(h.link.Protocol(), cv70) << batch;
            ASSERT_EQ(h.writes.size(), 1) << batch;
            EXPECT_EQ(h.writes[0], hex("0254523d363a3c03")) << batch;
        } else {
            EXPECT_EQ(h.link.Protocol(), cv71);
            EXPECT_TRUE(h.writes.isEmpty());
            EXPECT_EQ(h.link.Status(), csInit);
        }
    }
    // A cv71 controller answers ESC ACK: the framing stays.
    Harness h(cv71);
    h.link.Aktive();
    h.set(TCorvComm::slInit, "TR");
    // ESC ACK is only two bytes, so it is within the short length too. The leading ESC is what
    // keeps the framing.
    h.ack();
    EXPECT_EQ(h.link.Protocol(), cv71);
    EXPECT_EQ(h.writes.last(), hex("1b025452d6ac1b03"));
}

TEST_P(LinkBoth, LineErrorsResynchroniseAndStayArmed)
{
    Harness h(GetParam());
    h.start();
    // While idle a line error is ignored ...
    h.dev->raiseLineError(lsParity);
    // With no exchange running there is nothing to repair, so neither a status nor a NAK follows.
    EXPECT_EQ(h.link.Status(), csIdle);
    EXPECT_TRUE(h.writes.isEmpty());
    // ... and a later one during an exchange is still reported.
    h.set(TCorvComm::slGraphData, "RE\x01\x02\x03\x04");
    h.dev->raiseLineError(lsFraming);
    ASSERT_FALSE(h.statuses.isEmpty());
    EXPECT_EQ(h.statuses.last().s, csRxError);
    // The data of the status carries the line error itself, so a handler can tell framing from
    // parity or overrun.
    EXPECT_EQ(h.statuses.last().data, lsFraming);
    EXPECT_EQ(h.writes.last(), ControlBytes(GetParam(), ctl::NAK));
    EXPECT_TRUE(h.link.RequestPending()); // stays current
    EXPECT_TRUE(h.replies.isEmpty());
    h.dev->raiseLineError(lsOverrun); // re-armed after each report
    // One request frame and two NAKs. The request is not repeated while the line is still being
    // brought back in step.
    EXPECT_EQ(h.writes.size(), 3);
    h.ack();
    // The ACK releases the request that stayed current, and it is sent again without the caller
    // setting it anew.
    EXPECT_EQ(h.writes.last(), h.frame("RE\x01\x02\x03\x04"));
    h.reply("re");
    EXPECT_EQ(h.replies.size(), 1);
}

TEST_P(LinkBoth, OverlongRequestIsRefusedNotCut)
{
    Harness h(GetParam());
    h.start();
    // 48 bytes is the full size of a request record, and it goes out as long as no byte needs
    // doubling.
    QByteArray fits(48, 'a');
    fits[0] = 'W';
    fits[1] = 'E';
    h.set(TCorvComm::slDataWrite, fits);
    ASSERT_EQ(h.writes.size(), 1);
    h.reply("we");
    h.writes.clear();
    QByteArray tooLong = fits;
    // The length of the record is unchanged, so only counting the doubled ESC reveals that this
    // request does not fit.
    tooLong[47] = char(ctl::ESC); // doubled it needs 49 bytes
    h.set(TCorvComm::slDataWrite, tooLong, 9, 99);
    EXPECT_TRUE(h.writes.isEmpty());
    EXPECT_EQ(h.replies.size(), 1); // not from inside the call
    // The refusal is delivered later, so a caller is not answered in the middle of its own SetSlot
    // call. The test waits up to two seconds for it.
    ASSERT_TRUE(cvtest::waitFor([&] { return h.replies.size() == 2; }, 2000));
    EXPECT_EQ(h.replies[1].slot, TCorvComm::slDataWrite);
    EXPECT_EQ(h.replies[1].run, 99);
    // Only CAN and the letters are compared, since the code after them differs between the
    // framings.
    EXPECT_EQ(h.replies[1].data.left(3), hex("185745"));
    EXPECT_TRUE(h.writes.isEmpty());
    EXPECT_EQ(h.link.Status(), csIdle);
}

TEST_P(LinkBoth, RepeatedStatusIsNotRaisedAndKeepAliveArmsNothing)
{
    Harness h(GetParam());
    h.start();
    h.set(TCorvComm::slAlarm, "AR");
    h.dev->inject(ControlBytes(GetParam(), ctl::NUL));
    h.dev->inject(ControlBytes(GetParam(), ctl::NUL));
    // The second NUL leaves the status as it is, and an unchanged status raises no event.
    EXPECT_EQ(std::count_if(h.statuses.begin(), h.statuses.end(), [](auto &s) { return s.s == csWaitReceive; }), 1);
    h.reply("ar");
    ASSERT_EQ(h.timers.activeCount(), 0);
    // A keep-alive expects no answer. A timer started for it would run out on an idle link.
    h.link.KeepAlive();
    EXPECT_EQ(h.writes.last(), ControlBytes(GetParam(), ctl::NUL));
    EXPECT_EQ(h.timers.activeCount(), 0);
}

// The keep-alive timer runs beside the polls: a keep-alive while an
// exchange runs (between a frame's write and its drain, or while its answer
// is awaited) is not sent, so the exchange keeps its answer timer.
TEST_P(LinkBoth, KeepAliveOnlyOnAnIdleLink)
{
    Harness h(GetParam());
    h.start();
    // Holds back the drained signal, so the test can stop between writing a frame and its leaving
    // the device.
    h.dev->autoDrain = false;
    h.set(TCorvComm::slRTClock, "TR");
    ASSERT_EQ(h.writes.size(), 1);
    h.link.KeepAlive(); // the frame has not drained yet
    EXPECT_EQ(h.writes.size(), 1);
    // The answer timer starts when the frame has drained, not when it is written, so sending time
    // does not shorten the wait.
    Q_EMIT h.dev->drained();
    EXPECT_EQ(h.timers.activeCount(), 1); // the answer timer runs
    h.link.KeepAlive();                   // waiting for the answer
    EXPECT_EQ(h.writes.size(), 1);
    EXPECT_EQ(h.timers.activeCount(), 1);
    // Unanswered, the request is sent again on the time-out.
    ASSERT_TRUE(h.timeout());
    EXPECT_EQ(h.writes.size(), 2);
    EXPECT_EQ(h.writes.last(), h.frame("TR"));
    // The repeated frame gets no drained signal from the test, and its reply is accepted all the
    // same.
    h.dev->autoDrain = true;
    h.reply("tr");
    ASSERT_EQ(h.replies.size(), 1);
    h.link.KeepAlive(); // idle again
    EXPECT_EQ(h.writes.last(), ControlBytes(GetParam(), ctl::NUL));
}

TEST_P(LinkBoth, UnAktiveKeepsStateAndCurrentRequestFailsOnReactivation)
{
    Harness h(GetParam());
    h.start();
    h.set(TCorvComm::slAlarm, "AR", 1, 5);
    // Closing the device leaves the request current and the status at Sending. The requester hears
    // nothing until the link is activated again.
    h.link.UnAktive();
    EXPECT_FALSE(h.link.IsActive());
    EXPECT_FALSE(h.link.isOpen());
    EXPECT_TRUE(h.link.RequestPending());
    EXPECT_EQ(h.link.Status(), csSending);
    h.link.Aktive(); // the exchange in flight is lost: its requester is answered
    ASSERT_EQ(h.replies.size(), 1);
    EXPECT_EQ(uint8_t(h.replies[0].data[0]), ctl::CAN);
    // After the error reply the link starts over as on a first activation, waiting for the ACK.
    EXPECT_EQ(h.link.Status(), csInit);
}

TEST(CorvComm, TraceAndLogHidePasswords)
{
    QTemporaryDir dir;
    Harness h(cv71);
    // Names are set before start(), because activation opens the link.
    h.link.setTraceName(dir.filePath(QStringLiteral("APRO.TRC")));
    h.link.setLogName(dir.filePath(QStringLiteral("APRO.LOG")));
    h.link.setTracing(tlOn);
    h.link.setLogging(tlOn);
    h.start();
    h.set(TCorvComm::slInit, "PR");
    h.reply(QByteArray("pr\x00\x00\x00\x00Geheim42", 14));
    // Here the request itself carries the password, so the transmit side has to be masked as well
    // as the reply.
    h.set(TCorvComm::slPasword, "PWnieuw99");
    h.reply(QByteArray("pw\x00\x00\x00\x00nieuw99", 13));
    ASSERT_EQ(h.replies.size(), 2);
    EXPECT_TRUE(h.replies[0].data.endsWith("Geheim42")); // the requester still gets it
    h.link.UnAktive();                                   // closing writes both files
    const QByteArray trc = cvtest::readAll(dir.filePath(QStringLiteral("APRO.TRC")));
    const QByteArray log = cvtest::readAll(dir.filePath(QStringLiteral("APRO.LOG")));
    // A missing or empty file would pass the checks for absent text below, so both must have
    // content first.
    ASSERT_FALSE(trc.isEmpty());
    ASSERT_FALSE(log.isEmpty());
    for (const QByteArray &f : {trc, log}) {
        EXPECT_FALSE(f.contains("Geheim42"));
        EXPECT_FALSE(f.contains("nieuw99"));
        // The letters of the reply remain readable, so the mask hides the password and not the
        // exchange.
        EXPECT_TRUE(f.contains("pr"));
    }
    EXPECT_TRUE(trc.contains("Transmit: "));
    EXPECT_TRUE(trc.contains("Receive: "));
}

// While neither trace nor log is on the masks see nothing; a trace switched
// on in the middle of a password reply starts masked, so the rest of the
// secret never shows, and the frames after it are traced as they are.
TEST(CorvComm, TraceSwitchedOnInsideAPasswordReplyStartsMasked)
{
    for (TProtocol p : {cv70, cv71}) {
        SCOPED_TRACE(p == cv70 ? "cv70" : "cv71");
        QTemporaryDir dir;
        Harness h(p);
        h.link.setTraceName(dir.filePath(QStringLiteral("APRO.TRC")));
        h.start();
        h.set(TCorvComm::slInit, "PR");
        const QByteArray frame = BuildReplyFrame(p, QByteArray("pr\x00\x00\x00\x00Geheim42", 14));
        // The text appears unchanged in the frame of both framings, so the cut can be found by
        // searching for it.
        const qsizetype cut = frame.indexOf("Geh");
        // A search without result gives -1, which would make the two halves below meaningless.
        ASSERT_GT(cut, 0);
        // Ends three letters into the password, while tracing is still off.
        h.dev->inject(frame.left(cut + 3));
        h.link.setTracing(tlOn);
        h.dev->inject(frame.mid(cut + 3));
        h.set(TCorvComm::slAlarm, "AR");
        h.reply("arPlain7");
        ASSERT_EQ(h.replies.size(), 2);
        EXPECT_TRUE(h.replies[0].data.endsWith("Geheim42"));
        h.link.UnAktive();
        const QByteArray trc = cvtest::readAll(dir.filePath(QStringLiteral("APRO.TRC")));
        ASSERT_FALSE(trc.isEmpty());
        // The rest of the password arrived after tracing was switched on, so only masking can keep
        // it out of the file.
        EXPECT_FALSE(trc.contains("im42"));
        // The mask must end with the password frame; the next reply shows in full.
        EXPECT_TRUE(trc.contains("arPlain7"));
    }
}

// The lambda names the two runs by framing. The test library requires such names to be unique and
// free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Variants, LinkBoth, ::testing::Values(cv70, cv71),
                         [](const auto &i) { return i.param == cv70 ? std::string("cv70") : std::string("cv71"); });

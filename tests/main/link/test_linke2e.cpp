// The link against the controller simulator, over a TCP connection on
// 127.0.0.1 and over a pseudo-terminal opened as a serial port, in both
// framings, with each fault the simulator can inject; and a soak run.
// Answer time-outs are real but short (165 ms; 55 ms in the soak run);
// every wait is bounded.
#include "main/link/convert.h"
#include "main/link/corvcomm.h"
#include "tests/common/testutil.h"
#include "tools/ctrlsim/simtransport.h"

#include <QHash>
#include <gtest/gtest.h>

using namespace cv;

namespace {

// Drives a TCorvComm with requests and checks its answers, its status changes and how many frames
// the simulated controller saw. EndToEnd joins the two ends: a request enters through a slot of
// the link, the simulator replies under whatever fault was queued beforehand, and the link's
// callbacks collect the outcome in lists. The tests wait with a time limit until those lists or
// the link reach the expected state, so start() has to succeed before ask() is of use. The last
// test needs no line and checks the character forms in both directions.
enum class Line { Tcp, Pty };

// An answer as the callback delivered it; slot -1 marks that none came in time.
struct Answer {
    int slot;
    QByteArray data;
    uint16_t run;
};

// Copies exactly Length bytes, so zero bytes inside a reply survive and the stored answer does not
// depend on the link's receive buffer.
QByteArray payload(const CVRxString &r) { return QByteArray(reinterpret_cast<const char *>(r.Data), r.Length); }

struct EndToEnd {
    // Both transports are built on the same simulator, but only the one chosen by line is opened.
    EndToEnd(TProtocol linkProto, TProtocol simProto, Line line) : sim(simProto), tcp(&sim), pty(&sim), line(line)
    {
        link.setProtocol(linkProto);
        link.setTimeOutTime(150); // three ticks: room for a loaded machine
        TCorvComm::TReadyEvent *evs[] = {&link.OnInitReady,     &link.OnAlarmReady,   &link.OnRTClockReady,
                                         &link.OnPaswordReady,  &link.OnDataReadReady, &link.OnDataWriteReady,
                                         &link.OnPageReady,     &link.OnNameReady,    &link.OnTextPrintReady,
                                         &link.OnGraphDataReady, &link.OnOpslDataReady, &link.OnOpslCtrlReady};
        // The position in evs becomes Answer::slot, so the table has to follow the order of the
        // slot constants. The soak run relies on this when it refills the slot that answered.
        for (int i = 0; i < TCorvComm::SlotCount; ++i)
            *evs[i] = [this, i](TCorvComm *, const CVRxString &s, HWND, uint16_t run) {
                // The answer is stored before onAnswer runs, so a handler that sends the next
                // request already finds this one counted.
                answers.append({i, payload(s), run});
                if (onAnswer)
                    onAnswer(answers.last());
            };
        link.OnStatus = [this](TCorvComm *, TStatus s, uint8_t, uint16_t) { statuses.append(s); };
        QObject::connect(&link, &CommPort::settingRefused, &link, [this](const QString &w) { refused << w; });
        if (line == Line::Tcp) {
            // Port 0 lets the system pick a free port, which is why the link's port is read back
            // from the server after listening.
            EXPECT_TRUE(tcp.listen(0));
            link.setDeviceLayer(dlWinsock);
            link.setWsAddress(QStringLiteral("127.0.0.1"));
            link.setWsPort(QString::number(tcp.port()));
            link.setAutoOpen(false);
            // Activation has to wait for the connection. onConnect runs after Aktive(), so a
            // request made there meets an active link.
            link.OnWsConnect = [this](TCorvComm *) {
                link.Aktive();
                if (onConnect)
                    onConnect();
            };
            // As the session does: a lost connection is opened again.
            link.OnWsDisconnect = [this](TCorvComm *) {
                ++disconnects;
                // Deactivates before reopening; the new connection then activates the link again
                // through OnWsConnect.
                link.UnAktive();
                link.setOpen(true);
            };
        } else {
            QString err;
            EXPECT_TRUE(pty.open(&err)) << err.toStdString();
            // The path is taken only after open() has created the pseudo-terminal.
            link.setDevicePath(pty.devicePath());
        }
    }

    // Over TCP this only opens the connection, and OnWsConnect activates the link; the serial port
    // is activated directly. Returns false if the link is not active and idle within 5 seconds.
    bool start()
    {
        if (line == Line::Tcp)
            link.setOpen(true);
        else
            link.Aktive();
        return cvtest::waitFor([&] { return link.IsActive() && link.Status() == csIdle; }, 5000);
    }

    // Sends one request and waits for its answer.
    Answer ask(int slot, const QByteArray &req, uint16_t run)
    {
        CVTxString s;
        s.Length = int32_t(req.size());
        memcpy(s.Data, req.constData(), size_t(req.size()));
        // Counted before sending, so an answer that arrives during SetSlot is not missed. Since
        // the last answer is returned, only one request may be outstanding.
        const auto before = answers.size();
        link.SetSlot(slot, s, {}, 1, run);
        if (!cvtest::waitFor([&] { return answers.size() > before; }, 5000))
            return {-1, {}, 0};
        return answers.last();
    }

    bool saw(TStatus s) const { return statuses.contains(s); }

    // Declared before the transports because they are constructed with its address, and so also
    // destroyed after them.
    sim::Controller sim;
    sim::TcpServer tcp;
    sim::PtyPort pty;
    Line line;
    TCorvComm link;
    QList<Answer> answers;
    QList<TStatus> statuses;
    QStringList refused;
    int disconnects = 0;
    std::function<void(const Answer &)> onAnswer;
    std::function<void()> onConnect;
};

struct Variant {
    TProtocol proto;
    Line line;
};

// Builds names such as cv71_pty, using only characters that a test name may contain.
std::string variantName(const ::testing::TestParamInfo<Variant> &i)
{
    return std::string(i.param.proto == cv70 ? "cv70" : "cv71") + (i.param.line == Line::Tcp ? "_tcp" : "_pty");
}

class LinkE2E : public ::testing::TestWithParam<Variant> {};

} // namespace

TEST_P(LinkE2E, SetUpCommandsAndEveryFault)
{
    const Variant v = GetParam();
    EndToEnd e(v.proto, v.proto, v.line);
    e.sim.setClock(QDateTime(QDate(2024, 2, 29), QTime(13, 45, 7)));
    e.sim.password = "abc";
    ASSERT_TRUE(e.start());
    if (v.line == Line::Pty) { // a pseudo-terminal refuses some line settings; the port goes on
        EXPECT_FALSE(e.refused.isEmpty());
    }

    // Plain answers, in the form the variant carries (cv70: character form).
    const QByteArray tr = e.ask(TCorvComm::slInit, "TR", 1).data;
    // After "tr" come hour 13 (0d), minute 45 (2d), second 7, day 29 (1d), month 2 and year 2024
    // as 07 e8, high byte first: nine bytes, matching the clock set above.
    const QByteArray trBinary("tr\x0d\x2d\x07\x1d\x02\x07\xe8", 9);
    EXPECT_EQ(tr, v.proto == cv70 ? sim::CharFormReply(trBinary) : trBinary);
    EXPECT_EQ(e.ask(TCorvComm::slInit, "VR", 2).data.left(2), QByteArray("vr"));
    const QByteArray pr = e.ask(TCorvComm::slInit, "PR", 3).data;
    EXPECT_TRUE(pr.startsWith("pr") && pr.endsWith("abc"));
    // The index 1 travels as the two characters "01" in cv70 and as one raw byte in cv71.
    const QByteArray cr = e.ask(TCorvComm::slInit, v.proto == cv70 ? QByteArray("CR01L") : QByteArray("CR\x01L", 4), 4).data;
    EXPECT_TRUE(cr.endsWith("PUMP")) << cr.toHex().constData();

    struct Case {
        const char *name;
        sim::Fault fault;
        int sends;      // request frames the simulator saw
        TStatus status; // a status passed on the way (csIdle: none in particular)
    };
    // Two sends mean that the first reply was unusable and the repeat succeeded. Delayed, working
    // and initialising controllers must be waited for without a repeat, hence one send.
    const Case cases[] = {
        {"corrupt", {sim::Fault::CorruptByte}, 2, csCrcError},
        {"drop", {sim::Fault::DropReply}, 2, csTimeout},
        {"nak", {sim::Fault::AnswerNak}, 2, csAbortRequest},
        {"delay", {sim::Fault::Delay, 15}, 1, csIdle},
        {"working", {sim::Fault::None, 0, 0, 2, 0}, 1, csWaitReceive},
        {"initialising", {sim::Fault::None, 0, 0, 0, 3}, 1, csWaitInit},
    };
    uint16_t run = 100;
    for (const Case &c : cases) {
        e.sim.pushFault(c.fault);
        // Cleared for each case, so that a status left by an earlier fault cannot satisfy saw().
        e.statuses.clear();
        const int before = e.sim.requests;
        const Answer a = e.ask(TCorvComm::slAlarm, "AR", ++run);
        EXPECT_EQ(a.run, run) << c.name;
        EXPECT_EQ(a.data, QByteArray("ar")) << c.name;
        EXPECT_EQ(e.sim.requests - before, c.sends) << c.name;
        if (c.status != csIdle) {
            EXPECT_TRUE(e.saw(c.status)) << c.name;
        }
    }

    // Refused by the controller: its error reply is the answer.
    // (The payload conversion is not part of this layer: cv70 requests are given in character form.)
    const QByteArray gr = v.proto == cv70 ? QByteArray("GR0102") : QByteArray("GR\x01\x02");
    e.sim.pushFault({sim::Fault::Refuse, 0, 0x05});
    const QByteArray refused = e.ask(TCorvComm::slDataRead, gr, ++run).data;
    // The error reply is CAN (18), the command letters and the code: 05 as two characters in cv70,
    // as one byte in cv71.
    EXPECT_EQ(refused, v.proto == cv70 ? QByteArray("\x18GR05") : QByteArray("\x18GR\x05"));

    // A silent controller: after TimeOutCount sends the local error reply.
    e.link.setTimeOutCount(2);
    e.sim.pushFault({sim::Fault::StaySilent});
    const int before = e.sim.requests;
    const QByteArray local = e.ask(TCorvComm::slDataRead, gr, ++run).data;
    EXPECT_EQ(local, v.proto == cv70 ? QByteArray("\x18GR??") : QByteArray("\x18GR\xff"));
    EXPECT_EQ(e.sim.requests - before, 1); // the second send went unheard
    // The simulator stays silent until told to resume; without this the next request would fail
    // too.
    e.sim.resume();
    e.link.setTimeOutCount(5);
    EXPECT_EQ(e.ask(TCorvComm::slAlarm, "AR", ++run).data, QByteArray("ar"));

    if (v.line == Line::Tcp) {
        // The controller drops the line: the request in flight is answered
        // locally, the link reconnects and goes on.
        e.sim.pushFault({sim::Fault::CloseConnection});
        const QByteArray lost = e.ask(TCorvComm::slAlarm, "AR", ++run).data;
        EXPECT_EQ(uint8_t(lost[0]), ctl::CAN);
        EXPECT_EQ(e.disconnects, 1);
        // The link reopens by itself from OnWsDisconnect, but the next request has to wait until
        // it is active and idle again.
        ASSERT_TRUE(cvtest::waitFor([&] { return e.link.IsActive() && e.link.Status() == csIdle; }, 5000));
        EXPECT_EQ(e.ask(TCorvComm::slAlarm, "AR", ++run).data, QByteArray("ar"));
    }
    EXPECT_EQ(e.link.Status(), csIdle);
    EXPECT_FALSE(e.link.Busy());
}

class LinkFallBack : public ::testing::TestWithParam<Line> {};

// The request made before the framing is settled must survive the change of protocol and be
// answered under its own run number.
TEST_P(LinkFallBack, Cv71LinkFallsBackToCv70Controller)
{
    const Variant v{cv71, GetParam()};
    EndToEnd e(cv71, cv70, v.line);
    // As the set-up does: activation, then "TR" at once, before the ACK.
    auto firstRequest = [&] {
        // Calls SetInit directly, since ask() would wait for the answer inside the connect
        // callback.
        CVTxString s;
        s.Length = 2;
        s.Data[0] = 'T';
        s.Data[1] = 'R';
        e.link.SetInit(s, {}, 1, 7);
    };
    if (v.line == Line::Tcp) {
        e.onConnect = firstRequest;
        e.link.setOpen(true);
    } else {
        e.link.Aktive();
        firstRequest();
    }
    ASSERT_TRUE(cvtest::waitFor([&] { return !e.answers.isEmpty(); }, 5000));
    EXPECT_EQ(e.link.Protocol(), cv70);
    // No clock is set here, so only the reply letters can be compared.
    EXPECT_TRUE(e.answers[0].data.startsWith("tr"));
    EXPECT_EQ(e.answers[0].run, 7);
    EXPECT_EQ(e.ask(TCorvComm::slAlarm, "AR", 8).data, QByteArray("ar"));
}

INSTANTIATE_TEST_SUITE_P(Lines, LinkFallBack, ::testing::Values(Line::Tcp, Line::Pty),
                         [](const auto &i) { return std::string(i.param == Line::Tcp ? "tcp" : "pty"); });

INSTANTIATE_TEST_SUITE_P(Lines, LinkE2E,
                         ::testing::Values(Variant{cv70, Line::Tcp}, Variant{cv71, Line::Tcp}, Variant{cv70, Line::Pty},
                                           Variant{cv71, Line::Pty}),
                         variantName);

// 2,000 requests through four slots at once, 10% of them meeting a fault:
// every request is answered exactly once and the link ends idle.
TEST(LinkSoak, EveryRequestAnsweredOnce)
{
    EndToEnd e(cv71, cv71, Line::Tcp);
    e.link.setTimeOutTime(20); // one tick
    // A refusal still counts as an answer, and a closed connection takes the run through the
    // reconnect path as well.
    e.sim.setRandomFaults(10, 20240229,
                          {sim::Fault{sim::Fault::CorruptByte}, sim::Fault{sim::Fault::DropReply},
                           sim::Fault{sim::Fault::AnswerNak}, sim::Fault{sim::Fault::Delay, 5},
                           sim::Fault{sim::Fault::Refuse, 0, 0x03}, sim::Fault{sim::Fault::CloseConnection},
                           sim::Fault{sim::Fault::None, 0, 0, 1, 1}});
    ASSERT_TRUE(e.start());
    constexpr int total = 2000;
    const int slots[] = {TCorvComm::slAlarm, TCorvComm::slRTClock, TCorvComm::slDataRead, TCorvComm::slGraphData};
    QHash<uint16_t, int> answered;
    int issued = 0;
    // Run numbers go from 1 to 2000, which fits uint16_t, so each request has its own key in
    // answered. The counter moves before SetSlot, so an answer arriving during that call could not
    // reuse the number.
    auto issue = [&](int slot) {
        if (issued >= total)
            return;
        CVTxString s;
        s.Length = 2;
        s.Data[0] = 'A';
        s.Data[1] = 'R';
        ++issued;
        e.link.SetSlot(slot, s, {}, 1, uint16_t(issued));
    };
    e.onAnswer = [&](const Answer &a) {
        ++answered[a.run];
        // Refills the slot that has just answered, which keeps all four in use until 2000 requests
        // are issued.
        issue(a.slot);
    };
    // Only the first four requests start here; the others follow from onAnswer.
    for (int s : slots)
        issue(s);
    ASSERT_TRUE(cvtest::waitFor([&] { return e.answers.size() >= total && !e.link.Busy(); }, 120000))
        << e.answers.size() << " answers";
    cvtest::processEventsFor(100); // nothing more may come
    EXPECT_EQ(e.answers.size(), total);
    // 2000 answers under 2000 different run numbers leave no room for a lost or doubled one; the
    // loop below names the run if the counts differ.
    EXPECT_EQ(answered.size(), total);
    for (auto it = answered.cbegin(); it != answered.cend(); ++it)
        EXPECT_EQ(it.value(), 1) << "run " << it.key();
    // At 10% about 200 faults are expected, so 100 is a wide lower bound that still proves the run
    // was disturbed.
    EXPECT_GT(e.sim.faultsInjected, 100);
    EXPECT_EQ(e.link.Status(), csIdle);
    EXPECT_FALSE(e.link.Busy());
}

// The simulator's cv70 character forms are what the program's conversion
// writes and reads.
TEST(SimCharForm, MatchesTheProgramsConversion)
{
    const ConvertContext ctx{4, false};
    // Lengths are given where a request holds raw bytes; the zero in the "RE" request would
    // otherwise end the string early.
    const QByteArray requests[] = {"TR", "IR", "VR", "PR", "CE", "AR", QByteArray("CR\x05L", 4),
                                   QByteArray("GR\x01\x02\x03", 5), QByteArray("RE\x01\x00\x05\x03", 6),
                                   QByteArray("XBH\x01\x02", 5)};
    // The program writes the cv70 form and the simulator reads it back, which must restore the
    // original bytes.
    for (const QByteArray &r : requests) {
        CVTxString s;
        s.Length = int32_t(r.size());
        memcpy(s.Data, r.constData(), size_t(r.size()));
        ASSERT_TRUE(ConvertRequest(s, cv70, ctx));
        const QByteArray wire(reinterpret_cast<const char *>(s.Data), s.Length);
        EXPECT_EQ(sim::CharFormRequest(wire), r) << r.toHex().constData();
    }
    sim::Controller c(cv70);
    c.password = "pw1";
    c.passwordInputs = QByteArray("\x12\x34\x56\x78", 4);
    QList<QByteArray> replies;
    for (const char *cmd : {"TR", "IR", "VR", "PR", "CE", "AR"})
        replies << c.answer(cmd);
    replies << c.answer(QByteArray("CR\x02L", 4)) << c.answer(QByteArray("CR\x09L", 4))
            << QByteArray("ar\x02\x01\x33\x30\x01", 7) << sim::Controller::errorReply("GR", 0x05)
            << QByteArray("gr\x01\x02\x00\x10\x02\x00", 8);
    // The opposite direction: the simulator writes the character form and the program's
    // ConvertReply must return the binary reply.
    for (const QByteArray &b : replies) {
        const QByteArray wire = sim::CharFormReply(b);
        CVRxString r;
        r.Length = int32_t(wire.size());
        memcpy(r.Data, wire.constData(), size_t(wire.size()));
        ConvertReply(r, cv70, {}, ctx);
        EXPECT_EQ(payload(r), b) << b.toHex().constData();
    }
}

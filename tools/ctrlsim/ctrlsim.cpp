/*
 * Simulates the controller's end of the link. A Session gets raw bytes from its transport, has the
 * scanner cut them into frames and passes each request to the Controller, which holds the tables,
 * counters and faults that its sessions share. The reply is built in binary, turned into character
 * form for cv70, framed and handed to the writer. Faults are drawn once per request, before the
 * answer is made, so they can replace, delay or damage it.
 */
#include "tools/ctrlsim/ctrlsim.h"

#include "main/link/codecs.h"
#include "main/link/convert.h"
#include "main/link/peerconvert.h"

#include <QTimer>

namespace cv::sim {

namespace {

// The result is exactly n bytes, cut or filled with spaces, which keeps the records of the CE list
// the same length.
QByteArray padName(const QByteArray &name, int n)
{
    QByteArray b = name.left(n);
    b.append(QByteArray(n - b.size(), ' '));
    return b;
}

} // namespace

// The controller's side of the program's conversion, so both ends follow
// one set of rules.
QByteArray CharFormRequest(const QByteArray &sent) { return RequestFromWireForm(sent, cv70); }
// Used for cv70 only; cv71 payloads stay binary both ways.
QByteArray CharFormReply(const QByteArray &reply) { return ReplyToWireForm(reply, cv70); }

Controller::Controller(TProtocol protocol, QObject *parent) : QObject(parent), protocol_(protocol)
{
    // The order counts: CR picks by position, so index 2 is "PUMP.B".
    departments = {{1, 0, "BOILER"}, {2, 0, "PUMP"}, {2, 1, "PUMP.B"}, {3, 0, "MIXER"}};
}

QDateTime Controller::clock() const { return clock_.isValid() ? clock_ : QDateTime::currentDateTime(); }

void Controller::setReply(const QByteArray &letters, const QByteArray &reply)
{
    setHandler(letters, [reply](const QByteArray &) { return reply; });
}

// Four bytes whatever the request: CAN, its two letters and the code. Missing letters become
// spaces, so "X" refused with 1 gives CAN, 'X', ' ', 1.
QByteArray Controller::errorReply(const QByteArray &request, uint8_t code)
{
    QByteArray r(1, char(ctl::CAN));
    r += request.left(2);
    r.append(QByteArray(2 - qMin<qsizetype>(2, request.size()), ' '));
    r.append(char(code));
    return r;
}

// A handler set for the two letters wins over the built-in answer. It may return nothing, and
// onFrame then sends no reply.
QByteArray Controller::answer(const QByteArray &request)
{
    const QByteArray letters = request.left(2);
    auto it = table_.constFind(letters);
    if (it != table_.constEnd())
        return (*it)(request);
    return builtIn(request);
}

QByteArray Controller::builtIn(const QByteArray &req)
{
    const QByteArray letters = req.left(2);
    if (letters == "TR") {
        const QDateTime t = clock();
        QByteArray r("tr");
        // Hour 25 cannot be a time, so the PC's handling of a bad clock can be tried.
        r.append(char(invalidClock ? 25 : t.time().hour())).append(char(t.time().minute()));
        r.append(char(t.time().second())).append(char(t.date().day())).append(char(t.date().month()));
        const int y = t.date().year();
        // High byte first: 2017 is 0x07E1 and goes out as 07 E1.
        r.append(char(y >> 8)).append(char(y & 0xFF));
        return r;
    }
    if (letters == "IR")
        return QByteArray("ir") + QByteArray(4, '\0') + id.left(6).leftJustified(6, '\0');
    if (letters == "VR") {
        QByteArray r("vr");
        r.append(char(model)).append(char(versionMajor)).append(char(versionMinor));
        r.append(char(implementation >> 8)).append(char(implementation & 0xFF));
        return r;
    }
    if (letters == "PR")
        return QByteArray("pr") + passwordInputs.left(4).leftJustified(4, '\0') + password;
    if (letters == "PW") {
        if (pwRefuseCode)
            return errorReply(req, pwRefuseCode);
        // All that follows the letters is kept unchecked and comes back in later PR replies.
        password = req.mid(2);
        return QByteArray("pw") + passwordInputs.left(4).leftJustified(4, '\0') + password;
    }
    if (letters == "CE") {
        if (!ceSupported)
            return errorReply(req, 0x01);
        QByteArray r("ce");
        for (const Department &d : std::as_const(departments))
            r.append(char(d.number)).append(char(d.sub)).append(padName(d.name, 14));
        return r;
    }
    if (letters == "CR") {
        // A request without an index asks for the first department. An index past the list gets a
        // bare "cr", not a refusal.
        const int idx = req.size() > 2 ? uint8_t(req[2]) : 0;
        QByteArray r("cr");
        if (idx < departments.size()) {
            const Department &d = departments[idx];
            r.append(char(d.number)).append(char(d.sub)).append(d.name);
        }
        return r;
    }
    if (letters == "AR") {
        QByteArray r("ar");
        if (alarm.active)
            r.append(char(alarm.dept)).append(char(alarm.sub)).append(alarm.alarm).append(alarm.timeout).append(
                char(alarm.flags));
        return r;
    }
    if (letters == "GR" || letters == "GE" || letters == "RS" || letters == "RE" || letters == "RP" ||
        letters == "WE")
        return pageCommand(req);
    if (SimBuffers::handles(req))
        return buffers.answer(req, id);
    return errorReply(req, 0x01);
}

// Requests hold department, sub-department, page and line in bytes 2 to 5. The reply starts with
// the letters in lower case and that address, without the line for GR and RP, and the lambdas
// below append to it.
QByteArray Controller::pageCommand(const QByteArray &req)
{
    const QByteArray letters = req.left(2);
    const bool old = IsOldModel(model);
    // Bytes missing from a short request read as 0.
    auto u8 = [&](int i) { return i < req.size() ? uint8_t(req[i]) : uint8_t(0); };
    const uint8_t dept = u8(2), sub = u8(3), page = u8(4), line = u8(5);
    const QByteArray echo = letters.toLower() + req.mid(2, letters == "GR" || letters == "RP" ? 3 : 4);
    QByteArray r = echo;
    auto be = [&r](uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i)
            r.append(char(v >> (8 * i)));
    };
    // After the six address bytes this adds six for an old model, 12 in all, or ten for a newer
    // one, 16 in all. RP calls it once per line, each time adding to the same reply.
    auto lineReply = [&](const Line &l) {
        be(uint32_t(l.value), 4);
        r.append(char(l.decimals));
        if (old)
            return r.append(char(l.extra)); // 12 bytes
        r.append(char(l.text)).append(char(l.format)).append(char(l.formatText));
        be(l.flags, 2);
        return r;
    };
    auto pageLines = [&] {
        return std::make_pair(lines.lowerBound(lineKey(dept, sub, page, 0)),
                              lines.upperBound(lineKey(dept, sub, page, 0xFF)));
    };

    if (letters == "GE") {
        // Every page of the department, in page order: number, status,
        // title and sub-title index.
        if (!geSupported)
            return errorReply(req, 0x02);
        QByteArray g = QByteArray("ge") + req.mid(2, 2);
        // Pages known only from their lines enter first with default data; entries of the page
        // table then replace them. A page in both is thus listed once, with its real title and
        // status.
        QMap<uint8_t, Page> found;
        for (auto it = lines.lowerBound(lineKey(dept, sub, 0, 0)); it != lines.end() &&
                                                                   (it.key() >> 16) == (quint32(dept) << 8 | sub);
             ++it)
            found.insert(uint8_t(it.key() >> 8), Page{});
        for (auto it = pages.lowerBound(lineKey(dept, sub, 0, 0)); it != pages.end() &&
                                                                   (it.key() >> 16) == (quint32(dept) << 8 | sub);
             ++it)
            found.insert(uint8_t(it.key() >> 8), *it);
        for (auto it = found.cbegin(); it != found.cend(); ++it) {
            g.append(char(it.key())).append(char(it->status >> 8)).append(char(it->status & 0xFF));
            g.append(char(it->title)).append(char(it->subTitle));
        }
        return g;
    }
    if (letters == "GR") {
        const auto [from, to] = pageLines();
        const auto p = pages.constFind(lineKey(dept, sub, page, 0));
        // A page exists if it has an entry of its own or at least one line.
        if (p == pages.constEnd() && from == to)
            return errorReply(req, 0x02);
        const Page pg = p != pages.constEnd() ? *p : Page{};
        be(pg.status, 2);
        return r.append(char(pg.title)).append(char(pg.subTitle));
    }
    if (letters == "RP") {
        const auto [from, to] = pageLines();
        if (old || from == to)
            return errorReply(req, 0x02);
        for (auto it = from; it != to; ++it) {
            r.append(char(it.key() & 0xFF));
            lineReply(*it);
        }
        return r;
    }
    // RS, RE and WE need an existing line. RE has no branch of its own and goes straight to the
    // reply at the end.
    auto it = lines.find(lineKey(dept, sub, page, line));
    if (it == lines.end())
        return errorReply(req, 0x02);
    if (letters == "RS") {
        if (old) {
            be(uint32_t(it->value), 4);
            return r.append(char(it->decimals));
        }
        uint8_t f[4];
        PackSingle(float(double(it->value) / DecimalDivisor(it->decimals)), f);
        return r.append(reinterpret_cast<const char *>(f), 4);
    }
    if (letters == "WE") {
        // Six address bytes, four of value and one of decimals make 11. A shorter request is
        // refused before the line is touched.
        if (req.size() < 11)
            return errorReply(req, 0x02);
        if (!(it->flags & 0x0002))
            return errorReply(req, 0x04);
        it->value = int32_t(UnpackLong(reinterpret_cast<const uint8_t *>(req.constData()) + 6));
        it->decimals = u8(10);
        // A choice shows the text its new value picks: within its format
        // (0x0004) or the format itself (0x0008).
        if (it->flags & 0x0004)
            it->formatText = uint8_t(it->value);
        else if (it->flags & 0x0008)
            it->format = uint8_t(it->value);
    }
    // For WE the line has been changed by now, so the PC reads back the value as stored.
    return lineReply(*it);
}

// Without kinds the percentage is forced to 0, since nextFault could not pick from an empty list.
void Controller::setRandomFaults(int percent, quint32 seed, const QList<Fault> &kinds)
{
    randomPercent_ = kinds.isEmpty() ? 0 : percent;
    randomKinds_ = kinds;
    rng_.seed(seed);
}

// Queued faults go first, one per request, and random ones are drawn only when the queue is empty.
// The draw runs from 0 to 99, so 30 percent means the draws 0 to 29.
Fault Controller::nextFault()
{
    if (!faults_.isEmpty())
        return faults_.takeFirst();
    if (randomPercent_ > 0) {
        std::uniform_int_distribution<int> pct(0, 99);
        if (pct(rng_) < randomPercent_) {
            std::uniform_int_distribution<int> pick(0, int(randomKinds_.size()) - 1);
            return randomKinds_[pick(rng_)];
        }
    }
    return Fault{};
}

// Each silence gets its own number, so only the latest can end itself. After beSilent(100) and
// then beSilent(500), the first timer finds a newer number and does nothing. With 0 or less the
// silence lasts until resume().
void Controller::beSilent(int ms)
{
    silent_ = true;
    const quint64 id = ++silenceId_;
    if (ms > 0)
        QTimer::singleShot(ms, this, [this, id] {
            if (id == silenceId_)
                silent_ = false;
        });
}

void Controller::resume()
{
    ++silenceId_;
    silent_ = false;
}

// Either callback may be empty: without a writer the output is dropped, and without a closer a
// CloseConnection fault just leaves the request unanswered.
Session::Session(Controller *c, Writer write, Closer close, QObject *parent)
    : QObject(parent), c_(c), write_(std::move(write)), close_(std::move(close)),
      scanner_(LinkFrameScanner::Side::Requests, c->protocol())
{
}

void Session::send(const QByteArray &bytes)
{
    if (write_)
        write_(bytes);
}

// Chunks may split or join frames at will, as the scanner keeps its state between calls. The
// protocol is read again for each byte, so a change made while handling one frame holds for the
// next bytes of the same chunk.
void Session::feed(QByteArrayView bytes)
{
    if (!c_)
        return;
    for (char ch : bytes) {
        if (!c_)
            return;
        scanner_.setProtocol(c_->protocol());
        LinkFrameScanner::Item it;
        if (!scanner_.feed(uint8_t(ch), it))
            continue;
        switch (it.kind) {
        case LinkFrameScanner::Item::Control:
            // The PC's NAK is met with an ACK; the last reply is not sent again.
            if (it.control == ctl::NAK && !c_->silent()) {
                ++c_->naksAnswered;
                send(ControlBytes(c_->protocol(), ctl::ACK));
            }
            break;
        case LinkFrameScanner::Item::Frame:
            onFrame(scanner_.payload());
            break;
        case LinkFrameScanner::Item::CrcError:
        case LinkFrameScanner::Item::Overflow:
            // Damaged frames are counted even during a silence, but only answered outside one.
            ++c_->badFrames;
            if (!c_->silent())
                send(ControlBytes(c_->protocol(), ctl::NAK));
            break;
        }
    }
}

// The silence test comes first, so a request that falls into a silence uses up no queued fault and
// is not counted.
void Session::onFrame(const QByteArray &sent)
{
    if (c_->silent())
        return;
    const Fault f = c_->nextFault();
    const QByteArray req = c_->protocol() == cv70 ? CharFormRequest(sent) : sent;
    ++c_->requests;
    Q_EMIT c_->requestSeen(req);
    if (f.kind != Fault::None)
        ++c_->faultsInjected;
    QByteArray reply;
    switch (f.kind) {
    case Fault::DropReply:
        return;
    case Fault::AnswerNak:
        send(ControlBytes(c_->protocol(), ctl::NAK));
        return;
    case Fault::StaySilent:
        c_->beSilent(f.ms);
        return;
    case Fault::CloseConnection:
        if (close_)
            close_();
        return;
    case Fault::Refuse:
        reply = Controller::errorReply(req, f.code);
        break;
    // Only this branch runs answer(). A WE hit by a fault above therefore leaves its line
    // unchanged, while a delayed or corrupted one has already written it.
    default:
        reply = c_->answer(req);
    }
    if (reply.isEmpty())
        return;
    QByteArray pre;
    // The larger of the two counts applies, not their sum.
    for (int i = 0; i < qMax(f.nul, c_->preambleNul()); ++i)
        pre += ControlBytes(c_->protocol(), ctl::NUL);
    for (int i = 0; i < qMax(f.syn, c_->preambleSyn()); ++i)
        pre += ControlBytes(c_->protocol(), ctl::SYN);
    if (!pre.isEmpty())
        send(pre);
    // The answer was made when the request came, so later changes do not show in it. The preamble
    // has already gone out, and a silence begun meanwhile drops the reply.
    if (f.kind == Fault::Delay && f.ms > 0) {
        QTimer::singleShot(f.ms, this, [this, reply, f] {
            if (c_ && !c_->silent())
                sendReply(reply, f);
        });
        return;
    }
    sendReply(reply, f);
}

void Session::sendReply(const QByteArray &binary, const Fault &f)
{
    const TProtocol p = c_->protocol();
    QByteArray frame = BuildReplyFrame(p, p == cv70 ? CharFormReply(binary) : binary);
    if (f.kind == Fault::CorruptByte) {
        // One payload byte changed to another plain letter: the CRC no
        // longer matches and the framing stays intact.
        const qsizetype i = p == cv71 ? 2 : 1;
        // Swapping 'Z' for 'Y' makes sure that the byte really changes, even if it was a 'Z'.
        frame[i] = frame[i] == 'Z' ? 'Y' : 'Z';
    }
    ++c_->replies;
    send(frame);
}

} // namespace cv::sim

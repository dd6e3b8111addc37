#include "tools/ctrlsim/ctrlsim.h"

#include <QTimer>

namespace cv::sim {

namespace {

void appendNibbles(QByteArray &out, uint8_t b)
{
    out.append(char(0x30 | (b >> 4)));
    out.append(char(0x30 | (b & 0x0F)));
}

// Bytes [from, to) as character pairs; the rest copied.
QByteArray nibblesBetween(const QByteArray &in, qsizetype from, qsizetype to)
{
    QByteArray out = in.left(from);
    for (qsizetype i = from; i < to && i < in.size(); ++i)
        appendNibbles(out, uint8_t(in[i]));
    if (to < in.size())
        out += in.mid(to);
    return out;
}

// Character pairs from a raw prefix on; an odd byte left at the end is raw.
QByteArray pairsFrom(const QByteArray &in, qsizetype prefix)
{
    QByteArray out = in.left(prefix);
    qsizetype i = prefix;
    for (; i + 1 < in.size(); i += 2)
        out.append(char(((in[i] & 0x0F) << 4) | (in[i + 1] & 0x0F)));
    if (i < in.size())
        out.append(in[i]);
    return out;
}

QByteArray padName(const QByteArray &name, int n)
{
    QByteArray b = name.left(n);
    b.append(QByteArray(n - b.size(), ' '));
    return b;
}

} // namespace

// Which requests the PC sends in character form, and from where.
QByteArray CharFormRequest(const QByteArray &sent)
{
    if (sent.size() < 2)
        return sent;
    const char a = sent[0];
    if (a == 'G' || a == 'R' || a == 'S' || a == 'W')
        return pairsFrom(sent, 2);
    if (a == 'B' && sent.size() > 2)
        return pairsFrom(sent, 2);
    if (sent.startsWith("CR"))
        return pairsFrom(sent, 2);
    if (a == 'X')
        return pairsFrom(sent, 3);
    return sent;
}

// The character form of each reply, as the PC decodes it.
QByteArray CharFormReply(const QByteArray &r)
{
    const qsizetype n = r.size();
    if (n < 2)
        return r;
    const char a = r[0], b = r[1];
    if (uint8_t(a) == ctl::CAN)
        return nibblesBetween(r, 3, 4);
    if (a == 'a' && b == 'r') {
        if (n < 7)
            return r;
        QByteArray out = r.left(2);
        appendNibbles(out, uint8_t(r[2]));
        appendNibbles(out, uint8_t(r[3]));
        out += r.mid(4, 2);
        appendNibbles(out, uint8_t(r[6]));
        return out + r.mid(7);
    }
    if (a == 'a' && b == 'e' && n > 2) {
        QByteArray out = r.left(2);
        appendNibbles(out, uint8_t(r[2]));
        for (qsizetype i = 3; i < n; i += 4) {
            appendNibbles(out, uint8_t(r[i]));
            if (i + 1 < n)
                appendNibbles(out, uint8_t(r[i + 1]));
            out += r.mid(i + 2, 2);
        }
        return out;
    }
    if (a == 'c' && b == 'r' && n > 2)
        return nibblesBetween(r, 2, 4);
    if (a == 'c' && b == 'e' && n > 2) {
        QByteArray out = r.left(2);
        for (qsizetype i = 2; i < n; i += 16) {
            appendNibbles(out, uint8_t(r[i]));
            if (i + 1 < n)
                appendNibbles(out, uint8_t(r[i + 1]));
            out += r.mid(i + 2, 14);
        }
        return out;
    }
    if (a == 'a' || a == 'c')
        return r;
    if (a == 'b' && b == 'i')
        return nibblesBetween(r, 2, n);
    if (a == 'b')
        return n > 3 ? nibblesBetween(r, 3, n) : r;
    if (a == 'p')
        return nibblesBetween(r, 2, n > 6 ? 6 : n);
    if (a == 's')
        return nibblesBetween(r, 2, n - 1);
    if (a == 'x')
        return nibblesBetween(r, 3, n);
    return nibblesBetween(r, 2, n);
}

Controller::Controller(TProtocol protocol, QObject *parent) : QObject(parent), protocol_(protocol)
{
    departments = {{1, 0, "BOILER"}, {2, 0, "PUMP"}, {2, 1, "PUMP.B"}, {3, 0, "MIXER"}};
}

QDateTime Controller::clock() const { return clock_.isValid() ? clock_ : QDateTime::currentDateTime(); }

void Controller::setReply(const QByteArray &letters, const QByteArray &reply)
{
    setHandler(letters, [reply](const QByteArray &) { return reply; });
}

QByteArray Controller::errorReply(const QByteArray &request, uint8_t code)
{
    QByteArray r(1, char(ctl::CAN));
    r += request.left(2);
    r.append(QByteArray(2 - qMin<qsizetype>(2, request.size()), ' '));
    r.append(char(code));
    return r;
}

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
        r.append(char(t.time().hour())).append(char(t.time().minute())).append(char(t.time().second()));
        r.append(char(t.date().day())).append(char(t.date().month()));
        const int y = t.date().year();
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
    if (letters == "CE") {
        if (!ceSupported)
            return errorReply(req, 0x01);
        QByteArray r("ce");
        for (const Department &d : std::as_const(departments))
            r.append(char(d.number)).append(char(d.sub)).append(padName(d.name, 14));
        return r;
    }
    if (letters == "CR") {
        const int idx = req.size() > 2 ? uint8_t(req[2]) : 0;
        QByteArray r("cr");
        if (idx < departments.size()) {
            const Department &d = departments[idx];
            r.append(char(d.number)).append(char(d.sub)).append(d.name);
        }
        return r;
    }
    if (letters == "AR")
        return QByteArray("ar");
    return errorReply(req, 0x01);
}

void Controller::setRandomFaults(int percent, quint32 seed, const QList<Fault> &kinds)
{
    randomPercent_ = kinds.isEmpty() ? 0 : percent;
    randomKinds_ = kinds;
    rng_.seed(seed);
}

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
            ++c_->badFrames;
            if (!c_->silent())
                send(ControlBytes(c_->protocol(), ctl::NAK));
            break;
        }
    }
}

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
    default:
        reply = c_->answer(req);
    }
    if (reply.isEmpty())
        return;
    QByteArray pre;
    for (int i = 0; i < qMax(f.nul, c_->preambleNul()); ++i)
        pre += ControlBytes(c_->protocol(), ctl::NUL);
    for (int i = 0; i < qMax(f.syn, c_->preambleSyn()); ++i)
        pre += ControlBytes(c_->protocol(), ctl::SYN);
    if (!pre.isEmpty())
        send(pre);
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
        frame[i] = frame[i] == 'Z' ? 'Y' : 'Z';
    }
    ++c_->replies;
    send(frame);
}

} // namespace cv::sim

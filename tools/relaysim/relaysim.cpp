/*
 * Plays both stages of a relay server. A client greets the first listener and is told the port of
 * the second, where it logs in and sends requests. Each request takes a reaction from a queue,
 * which may delay it, drop the connection or return a code; otherwise it goes to a controller link
 * or gets an echo. One login at a time is the session, held in session_, and generation_ changes
 * with it so that delayed work for an earlier session is discarded. Steps are recorded through
 * note().
 */
#include "tools/relaysim/relaysim.h"

#include "main/link/protocol.h"
#include "platform/ansi.h"

#include <QTimer>

#include <memory>

using namespace cv::slink;

namespace cvtools {

// Every byte goes out with 0x80 added modulo 256. A code with bit 0x40 set travels alone and its
// body is ignored; other codes are followed by a two-byte length, high byte first. A body of 300
// bytes has length 01 2C, sent as 81 AC.
QByteArray RelayFrame(uint8_t code, QByteArrayView body)
{
    QByteArray out;
    const auto put = [&](int v) { out.append(static_cast<char>((v + 0x80) & 0xFF)); };
    put(code);
    if (code & 0x40)
        return out;
    put(static_cast<int>(body.size() >> 8));
    put(static_cast<int>(body.size() & 0xFF));
    for (char c : body)
        put(static_cast<uint8_t>(c));
    return out;
}

namespace {
// Needs at least six bytes, which both callers check first; further bytes are ignored.
QString idText(QByteArrayView b)
{
    QStringList parts;
    for (char c : b.first(6))
        parts << QStringLiteral("%1").arg(static_cast<uint8_t>(c), 2, 16, QLatin1Char('0')).toUpper();
    return parts.join(QLatin1Char('.'));
}

// Reads relay frames from a socket for a handler.
template <typename F> void readFrames(QObject *ctx, QTcpSocket *s, F handler)
{
    // The handler's connection shares ownership of the parser, so a frame split over several reads
    // is continued and each socket has its own state.
    auto parser = std::make_shared<SrvFrameParser>();
    QObject::connect(s, &QTcpSocket::readyRead, ctx, [s, parser, handler] {
        const QByteArray block = s->readAll();
        for (char c : block)
            if (parser->feed(static_cast<uint8_t>(c)))
                handler(parser->code(), parser->body().toByteArray());
    });
}
} // namespace

RelaySim::RelaySim(QObject *parent) : QObject(parent)
{
    connect(&first_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *s = first_.nextPendingConnection()) {
            readFrames(this, s, [this, s](uint8_t code, const QByteArray &body) { onGreeting(s, code, body); });
            connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        }
    });
    connect(&second_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *s = second_.nextPendingConnection()) {
            readFrames(this, s, [this, s](uint8_t code, const QByteArray &body) { onSecond(s, code, body); });
            connect(s, &QTcpSocket::disconnected, this, [this, s] {
                // Only a close from the client's side or a network error gets here with session_
                // still set; a disconnect request and dropNow() clear it first, so they leave no
                // "closed" event.
                if (s == session_) {
                    session_ = nullptr;
                    ++generation_;
                    note(QStringLiteral("closed"));
                    if (ctrl_)
                        ctrl_->abort();
                }
                s->deleteLater();
            });
        }
    });
}

RelaySim::~RelaySim()
{
    // The sockets go first, without their signals reaching a half-destroyed simulator.
    first_.disconnect();
    second_.disconnect();
    // Accepted sockets belong to their listener and the controller link to the simulator, hence
    // the three searches. All are disconnected before the first is deleted, because deleting an
    // open socket can emit disconnected.
    const auto sockets = findChildren<QTcpSocket *>() + first_.findChildren<QTcpSocket *>() + second_.findChildren<QTcpSocket *>();
    for (QTcpSocket *s : sockets)
        s->disconnect();
    for (QTcpSocket *s : sockets)
        delete s;
}

bool RelaySim::start(uint16_t firstPort)
{
    // The second port is always picked by the system, since clients learn it from the greeting
    // reply.
    return first_.listen(QHostAddress::LocalHost, firstPort) && second_.listen(QHostAddress::LocalHost, 0);
}

void RelaySim::setExpectedLogin(const DeviceId &id, const QString &user, const QString &password)
{
    // Having an ID here is what turns the login check on.
    wantId_ = id;
    wantUser_ = user;
    wantPassword_ = password;
}

int RelaySim::count(const QString &prefix) const
{
    int n = 0;
    // Matches by prefix, so "code 1" also counts "code 12", and an empty prefix counts all events.
    for (const QString &e : events_)
        n += e.startsWith(prefix) ? 1 : 0;
    return n;
}

void RelaySim::note(const QString &text)
{
    // Stored before the signal, so a slot that calls count() already finds the event.
    events_ << text;
    Q_EMIT event(text);
}

void RelaySim::sendFrame(QTcpSocket *s, uint8_t code, QByteArrayView body)
{
    if (s && s->state() == QAbstractSocket::ConnectedState)
        s->write(RelayFrame(code, body));
}

void RelaySim::onGreeting(QTcpSocket *s, uint8_t code, QByteArrayView body)
{
    if (code == CV_HELLO_NEW && body.size() == 8)
        note(QStringLiteral("hello ") + idText(body));
    else if (code == CV_HELLO)
        note(QStringLiteral("hello"));
    else
        return;
    if (greetingReply_ >= 0) {
        note(QStringLiteral("code %1").arg(greetingReply_));
        sendFrame(s, static_cast<uint8_t>(greetingReply_));
        return;
    }
    const uint16_t p = second_.serverPort();
    QByteArray b;
    // High byte first: port 40000 is 9C 40.
    b.append(static_cast<char>(p >> 8)).append(static_cast<char>(p & 0xFF));
    switch (portXForm_) {
    case PortXForm::IPv4:
        // The explicit lengths keep the zero bytes, which would otherwise end the string; the host
        // name below includes its closing zero.
        b.append(QByteArray("\x00\x01\x7F\x00\x00\x01", 6));
        break;
    case PortXForm::HostName:
        b.append(QByteArray("\x00\x04", 2)).append(QByteArray("localhost\0", 10));
        break;
    case PortXForm::PortOnly:
        break;
    }
    sendFrame(s, CV_PORT_X, b);
}

void RelaySim::onSecond(QTcpSocket *s, uint8_t code, QByteArrayView body)
{
    switch (code) {
    case CV_CONNECT: {
        if (body.size() < 7)
            return;
        // After the six ID bytes come the user, a zero and the password. For "ann\0pw" the zero is
        // at 3, so the password starts at 4. Without a zero the whole rest is the user and the
        // password is empty.
        const QByteArrayView rest = body.sliced(6);
        const qsizetype zero = rest.indexOf('\0');
        const QString user = cv::fromAnsi(zero < 0 ? rest : rest.first(zero));
        QString password = zero < 0 ? QString() : cv::fromAnsi(rest.sliced(zero + 1));
        DeviceId id{};
        for (int i = 0; i < 6; ++i)
            id[static_cast<size_t>(i)] = static_cast<uint8_t>(body[i]);
        const bool ok = !wantId_ || (id == *wantId_ && user == wantUser_ && password == wantPassword_);
        // Overwritten once compared; the event below names only the ID, the user and the outcome.
        password.fill(QLatin1Char('*'));
        note(QStringLiteral("login %1 %2 %3").arg(idText(body), user, ok ? QStringLiteral("accepted") : QStringLiteral("refused")));
        if (!ok) {
            note(QStringLiteral("code %1").arg(int(CV_WRONG_CRED)));
            sendFrame(s, CV_WRONG_CRED);
            return;
        }
        // Applies to a login that passed the check, so the events show "accepted" followed by the
        // code.
        if (loginReply_ != CV_CONNECTED) {
            note(QStringLiteral("code %1").arg(loginReply_));
            sendFrame(s, static_cast<uint8_t>(loginReply_));
            return;
        }
        session_ = s;
        ++generation_;
        if (ctrlPort_) {
            if (ctrl_)
                ctrl_->deleteLater();
            auto *c = new QTcpSocket(this);
            ctrl_ = c;
            auto scan = std::make_shared<cv::LinkFrameScanner>(cv::LinkFrameScanner::Side::Replies, cv::cv71);
            connect(c, &QTcpSocket::readyRead, this, [this, c, scan] {
                // Cut the controller's stream into whole replies (and single
                // controls), each passed on raw as one answer.
                for (char ch : c->readAll()) {
                    const auto b = static_cast<uint8_t>(ch);
                    const bool was = scan->inFrame();
                    cv::LinkFrameScanner::Item item;
                    const bool done = scan->feed(b, item);
                    // The scanner reports a frame only after the leading 0x1B of cv71 has gone by,
                    // so that byte is put back in front; cv70 frames have none to restore.
                    if (!was && scan->inFrame())
                        ctrlRaw_ = scan->protocol() == cv::cv71 ? QByteArray("\x1B", 1) : QByteArray();
                    if (was || scan->inFrame() || done)
                        ctrlRaw_.append(ch);
                    if (!done)
                        continue;
                    // A control outside a frame was not collected in ctrlRaw_, so its bytes are
                    // built anew.
                    if (item.kind == cv::LinkFrameScanner::Item::Control && !was)
                        answer(cv::ControlBytes(scan->protocol(), item.control));
                    else
                        answer(ctrlRaw_);
                    ctrlRaw_.clear();
                }
            });
            // The login is answered without waiting for this connection; toController() holds back
            // requests until it is up.
            c->connectToHost(QHostAddress::LocalHost, ctrlPort_);
        }
        note(QStringLiteral("connected"));
        sendFrame(s, CV_CONNECTED);
        return;
    }
    case CV_REQUEST:
        if (s != session_)
            return;
        note(QStringLiteral("request ") + HexBytesText(body));
        react(body.toByteArray());
        return;
    case CV_DISCONNECT:
        note(QStringLiteral("disconnect"));
        if (s == session_) {
            session_ = nullptr;
            ++generation_;
        }
        if (bye_) {
            sendFrame(s, CV_BYE);
            s->flush();
            s->disconnectFromHost();
        }
        return;
    default:
        note(QStringLiteral("unexpected %1").arg(code));
        return;
    }
}

void RelaySim::react(const QByteArray &request)
{
    // One reaction per request, in queue order; an empty queue gives the default one.
    const Reaction r = reactions_.isEmpty() ? Reaction{} : reactions_.takeFirst();
    switch (r.kind) {
    case Kind::Drop:
        dropNow();
        return;
    case Kind::Silent:
        note(QStringLiteral("silent"));
        return;
    case Kind::Answer:
    case Kind::Code:
        break;
    }
    if (r.delayMs <= 0) {
        deliver(request, r);
        return;
    }
    // The generation is remembered so that a delayed answer is not sent to a session that began in
    // the meantime.
    const int gen = generation_;
    QTcpSocket *s = session_;
    QTimer *hold = nullptr;
    if (r.holdEveryMs > 0) {
        // The timer is a child of the session's socket and may be deleted with it, hence the
        // QPointer below. With a delay of 1000 ms and an interval of 300 ms, holds go out at about
        // 300, 600 and 900 ms before the answer.
        hold = new QTimer(s);
        hold->setInterval(r.holdEveryMs);
        connect(hold, &QTimer::timeout, this, [this, s, gen] {
            if (gen == generation_ && s == session_) {
                note(QStringLiteral("hold"));
                sendFrame(s, CV_ANSWER, QByteArrayView("\0", 1));
            }
        });
        hold->start();
    }
    QPointer<QTimer> holdP(hold);
    QTimer::singleShot(r.delayMs, this, [this, request, r, gen, holdP] {
        if (holdP)
            holdP->deleteLater();
        if (gen == generation_ && session_)
            deliver(request, r);
    });
}

void RelaySim::deliver(const QByteArray &request, const Reaction &r)
{
    if (r.kind == Kind::Code) {
        sendCode(r.code);
        return;
    }
    if (ctrlPort_)
        toController(request);
    else
        answer(echoReply(request));
}

void RelaySim::toController(const QByteArray &request)
{
    if (!ctrl_)
        return;
    if (auto *c = ctrl_.data(); c->state() == QAbstractSocket::ConnectedState) {
        c->write(request);
    } else {
        // Written once the link is up; several waiting requests keep their order, and they are
        // forgotten if the socket is deleted first.
        connect(c, &QTcpSocket::connected, c, [c, request] { c->write(request); }, Qt::SingleShotConnection);
    }
}

QByteArray RelaySim::echoReply(const QByteArray &request) const
{
    // A first byte of 0x1B selects cv71, anything else cv70, and the reply is framed the same way.
    const cv::TProtocol proto = !request.isEmpty() && static_cast<uint8_t>(request[0]) == 0x1B ? cv::cv71 : cv::cv70;
    cv::LinkFrameScanner scan(cv::LinkFrameScanner::Side::Requests, proto);
    cv::LinkFrameScanner::Item item;
    for (char c : request) {
        if (!scan.feed(static_cast<uint8_t>(c), item))
            continue;
        if (item.kind == cv::LinkFrameScanner::Item::Control)
            return cv::ControlBytes(proto, cv::ctl::ACK);
        QByteArray payload = scan.payload();
        // The first two payload letters are lowered to mark a reply, so "XBH" comes back as "xbH".
        // A request without a complete item gives an empty reply, which is still sent as an
        // answer.
        for (int i = 0; i < 2 && i < payload.size(); ++i)
            payload[i] = static_cast<char>(QChar::toLower(static_cast<uint8_t>(payload[i])));
        return cv::BuildReplyFrame(proto, payload);
    }
    return {};
}

void RelaySim::answer(const QByteArray &reply)
{
    if (!session_)
        return;
    note(QStringLiteral("answer ") + HexBytesText(reply));
    sendFrame(session_, CV_ANSWER, reply);
}

void RelaySim::sendCode(int code)
{
    if (!session_)
        return;
    note(QStringLiteral("code %1").arg(code));
    sendFrame(session_, static_cast<uint8_t>(code));
}

void RelaySim::dropNow()
{
    if (!session_)
        return;
    note(QStringLiteral("drop"));
    QTcpSocket *s = session_;
    // Cleared before abort(), which emits disconnected at once; the handler would otherwise add a
    // "closed" event to the "drop".
    session_ = nullptr;
    ++generation_;
    s->abort();
}

} // namespace cvtools

/*
 * Carries frames between one local client and a relay server, driven by socket events and timers.
 * Accepting a client opens a first relay connection, whose greeting reply names the port, and
 * maybe the host, of a second one where the login is sent. From then on one request is out at a
 * time, and its answer frees the way for a frame held in pending_. server_ and local_ decide what
 * an event may do, so a state is set before the close that depends on it. Except for the planned
 * switch, losing the relay also ends the local side and schedules the listener to reopen.
 */
#include "serverlink/relaymachine.h"

#include <cstring>

namespace cv::slink {

// Turns a state number into its ServerState name by table index, so the table must keep the enum's
// order. 6 gives "DataWait"; 9 fails the range check and gives "Unknown: 9".
QString ServerStateText(int state)
{
    static const char *const names[] = {"None", "ConnCVS", "GetPortX", "DisConnCVS", "ConnDVX",
                                        "LoginDVX", "DataWait", "DataRequest", "Disconnect"};
    if (state >= 0 && state < 9)
        return QLatin1String(names[state]);
    return QStringLiteral("Unknown: %1").arg(state);
}

QString LocalStateText(int state)
{
    static const char *const names[] = {"None", "Init", "Data"};
    if (state >= 0 && state < 3)
        return QLatin1String(names[state]);
    return QStringLiteral("Unknown: %1").arg(state);
}

QString ErrorBoxText(int code)
{
    switch (code) {
    case CV_NO_DVX_RIGHTS:
        return QStringLiteral("You have no rights to access the selected Device!\r"
                              "Check your 'Device Settings' or contact your supplier to grant you access.");
    case CV_QUEUE_FULL:
        return QStringLiteral("The Device you are trying to connect to is currently used by another user!\r"
                              "Try again at a later time.");
    case CV_NO_PORT_AV:
        return QStringLiteral("There are no available port free on the Server!\r, Try again at a later time.");
    case CV_WRONG_CRED:
        return QStringLiteral("You have the wrong credentials to access the Server!\r"
                              "Check your 'User Settings' or contact your supplier to grant you access.");
    case CV_DVX_OFFLINE:
        return QStringLiteral("The Device you are trying to connect to is currently offline!\r"
                              "Check your 'Device Settings', maybe you entered the wrong Device-ID.");
    // Also reached when the greeting reply is unusable, since handleServerFrame() passes on
    // whatever code came, even CV_PORT_X with a body under two bytes.
    default:
        return QStringLiteral("An unknown command received!");
    }
}

RelayMachine::Tick RelayMachine::makeTick(cv::TimerFactory &f, int ms, bool single, void (RelayMachine::*fn)())
{
    Tick t;
    t.t = f.create();
    t.ms = ms;
    t.t->setSingleShot(single);
    t.t->setCallback([this, fn] { (this->*fn)(); });
    return t;
}

RelayMachine::RelayMachine(RelayConfig cfg, IRelayPorts &ports, IRelayHost &host, cv::TimerFactory &timers,
                           IRelayMirror *mirror)
    : cfg_(std::move(cfg)), ports_(ports), host_(host), mirror_(mirror)
{
    // Until a greeting reply names another host, the second connection goes to the first host too.
    secondHost_ = cfg_.firstHost;
    aimFirst();
    connectTimer_ = makeTick(timers, 100, true, &RelayMachine::connectTimerTimer);
    corvalinOpenTimer_ = makeTick(timers, 1000, true, &RelayMachine::corvalinOpenTimerTimer);
    holdTimer_ = makeTick(timers, kHoldTickMs, false, &RelayMachine::holdTimerTimer);
    msgTimer_ = makeTick(timers, 100, true, &RelayMachine::msgTimerTimer);
    disconnectTimer_ = makeTick(timers, 5000, true, &RelayMachine::disconnectTimerTimer);
    appCloseTimer_ = makeTick(timers, 150, false, &RelayMachine::appCloseTimerTimer);
    connectGuard_ = makeTick(timers, cfg_.connectTimeoutMs, true, &RelayMachine::connectGuardTimer);
}

RelayMachine::~RelayMachine() = default;

bool RelayMachine::holdActive() const { return holdTimer_.isActive(); }

bool RelayMachine::start()
{
    listening_ = ports_.localListen();
    return listening_;
}

// closeLocal() writes the goodbye while the relay connection is still up, and closeServer() then
// ends it without waiting for CV_BYE. The final loop also stops the reopen timer that
// handleServerGone() may just have started.
void RelayMachine::shutdown()
{
    holdTimer_.stop();
    closeLocal();
    closeServer();
    terminating_ = true;
    for (Tick *t : {&connectTimer_, &corvalinOpenTimer_, &holdTimer_, &msgTimer_, &disconnectTimer_, &appCloseTimer_,
                    &connectGuard_})
        t->stop();
}

// Ends both sides without a goodbye: by the time the local side closes, serverActive_ is false, so
// handleLocalGone() sends nothing. A connect timer still running finds None and opens nothing.
void RelayMachine::handOver()
{
    handOverPending_ = true;
    setServerState(ServerState::None);
    closeServer();
    setLocalState(LocalState::None);
    holdTimer_.stop();
    closeLocal();
    corvalinOpenTimer_.start();
}

// ---- state and helpers ----

void RelayMachine::setServerState(ServerState s)
{
    server_ = s;
    host_.statesChanged(server_, local_);
}

void RelayMachine::setLocalState(LocalState s)
{
    local_ = s;
    host_.statesChanged(server_, local_);
}

bool RelayMachine::loggedIn() const
{
    return local_ == LocalState::Data && (server_ == ServerState::DataWait || server_ == ServerState::DataRequest);
}

void RelayMachine::aimFirst()
{
    curHost_ = cfg_.firstHost;
    curPort_ = cfg_.relayPort;
}

void RelayMachine::mirrorLocal(const QString &text, QByteArrayView bytes)
{
    if (terminating_ || !mirror_ || !mirror_->localWanted())
        return;
    if (!text.isEmpty())
        mirror_->localText(text);
    if (!bytes.isEmpty())
        mirror_->localBytes(bytes);
}

void RelayMachine::mirrorServer(const QString &text)
{
    if (terminating_ || !mirror_ || !mirror_->serverWanted() || text.isEmpty())
        return;
    mirror_->serverText(text);
}

void RelayMachine::openServer()
{
    if (serverActive_)
        ports_.serverClose();   // a left-over connection is replaced without its disconnect handling
    serverActive_ = true;
    serverConnected_ = false;
    srvParser_.reset();          // a frame cut off by an earlier connection must not run on
    // Tick::start() leaves a running timer alone, so the stop is what gives this attempt the full
    // connectTimeoutMs.
    connectGuard_.stop();
    connectGuard_.start();
    ports_.serverOpen(curHost_, curPort_);
}

// The flags drop before the close is handled: handleServerGone() can lead back here through
// closeLocal() and handleLocalGone(), and the cleared serverActive_ ends that loop.
void RelayMachine::closeServer()
{
    if (!serverActive_)
        return;
    serverActive_ = false;
    serverConnected_ = false;
    connectGuard_.stop();
    ports_.serverClose();
    handleServerGone();
}

void RelayMachine::closeLocal()
{
    const bool wasOpen = listening_ || localClient_;
    if (!wasOpen)
        return;   // closing what is closed does nothing
    listening_ = false;
    localClient_ = false;
    ports_.localClose();
    handleLocalGone();
}

void RelayMachine::writeLocal(QByteArrayView bytes)
{
    if (localClient_ && !bytes.isEmpty())
        ports_.localWrite(bytes);
}

// The host hears of the refusal now, the box follows after 100 ms. A second code within that time
// replaces msgCode_ without moving the timer, so one box shows the later code.
void RelayMachine::scheduleBox(int code)
{
    host_.refused(code);
    msgCode_ = code;
    msgTimer_.start();
}

// ---- senders ----

void RelayMachine::sendFrame(size_t len, bool withBytes)
{
    ports_.serverWrite(QByteArrayView(reinterpret_cast<const char *>(sendBuf_.data()), static_cast<qsizetype>(len)));
    if (terminating_ || !mirror_ || !mirror_->serverWanted())
        return;
    // sendBuf_ holds coded bytes, so the XOR undoes the coding for display: a coded 0x85 appears
    // as 05. Callers set withBytes only for greetings, which keeps credentials out of this text.
    QString text = QStringLiteral(">") + SrvCommandText(static_cast<uint8_t>(sendBuf_[0] ^ 0x80));
    if (withBytes)
        for (size_t i = 1; i < len; ++i)
            text += QStringLiteral(",%1").arg(sendBuf_[i] ^ 0x80, 2, 16, QLatin1Char('0')).toUpper();
    mirrorServer(text);
}

void RelayMachine::sendHello()
{
    if (cfg_.helloNew)
        sendFrame(BuildHelloNew(sendBuf_, host_.loginData().id), true);
    else
        sendFrame(BuildHello(sendBuf_), true);
}

bool RelayMachine::sendConnect()
{
    // The login data is read again here and may differ from what onLocalAccept() checked; if it no
    // longer fits, onServerConnected() closes the connection.
    const LoginData d = host_.loginData();
    const size_t n = BuildConnect(sendBuf_, d.id, d.user, d.password);
    if (n == 0)
        return false;
    sendFrame(n, false);
    std::memset(sendBuf_.data(), 0, n);   // the coded password does not linger
    return true;
}

void RelayMachine::sendRequest(QByteArrayView frame)
{
    const size_t n = BuildRequest(sendBuf_, reinterpret_cast<const uint8_t *>(frame.data()), static_cast<size_t>(frame.size()));
    if (n)
        sendFrame(n, false);
}

void RelayMachine::sendDisconnect()
{
    sendFrame(BuildDisconnect(sendBuf_), false);
    // Whatever asked for the goodbye, the wait for it is bounded.
    disconnectTimer_.start();
}

void RelayMachine::sendPendingHeld()
{
    if (pendingLen_ == 0)
        return;
    setServerState(ServerState::DataRequest);
    sendRequest(QByteArrayView(reinterpret_cast<const char *>(pending_.data()), static_cast<qsizetype>(pendingLen_)));
    pendingLen_ = 0;
    // The link waits for this answer too, so it gets its keep-alives.
    holdCount_ = 0;
    holdTimer_.start();
}

// ---- local side ----

bool RelayMachine::onLocalAccept(const QString &peerIPv4, bool sameUser)
{
    mirrorLocal(QStringLiteral("Accept: ") + peerIPv4);
    // One client at a time, as local_ leaves None on accept. A new client can come while the old
    // relay connection still awaits CV_BYE; openServer() then replaces that connection.
    if (!listening_ || local_ != LocalState::None || !sameUser)
        return false;
    const LoginData d = host_.loginData();
    if (d.user.isEmpty() || d.password.isEmpty() || d.idText == QLatin1String("00.00.00.00.00.00")
        || !ConnectFits(d.user, d.password))
        return false;
    localClient_ = true;
    pendingLen_ = 0;               // nothing of an earlier client goes to the new session
    localParser_.dropPartial();
    setLocalState(LocalState::Init);
    setServerState(ServerState::ConnCVS);
    aimFirst();
    handOverPending_ = false;
    openServer();
    return true;
}

void RelayMachine::onLocalData(QByteArrayView block)
{
    for (char c : block) {
        if (!localClient_)
            return;
        if (localParser_.feed(static_cast<uint8_t>(c))) {
            const QByteArrayView frame = localParser_.frame();
            mirrorLocal(QStringLiteral("> "), MaskedLinkFrame(frame));
            handleLocalFrame(frame);
        }
    }
}

// There is one slot and the newest frame wins. With request A out, B is stored and C then
// overwrites B, so the answer to A is followed by C. Frames that come before the login is done are
// stored the same way, and CV_CONNECTED sends the last one.
void RelayMachine::handleLocalFrame(QByteArrayView frame)
{
    holdCount_ = 0;
    holdTimer_.start();
    const auto store = [&] {
        std::memcpy(pending_.data(), frame.data(), static_cast<size_t>(frame.size()));
        pendingLen_ = static_cast<size_t>(frame.size());
    };
    if (local_ == LocalState::Data) {
        pendingLen_ = 0;
        if (server_ == ServerState::DataWait) {
            setServerState(ServerState::DataRequest);
            sendRequest(frame);
        } else if (server_ == ServerState::DataRequest) {
            store();
        }
    } else {
        store();
    }
}

void RelayMachine::onLocalDisconnected()
{
    if (!localClient_)
        return;
    localClient_ = false;
    handleLocalGone();
}

void RelayMachine::handleLocalGone()
{
    mirrorLocal(QStringLiteral("Disconnect:") + QString::number(cfg_.localPort));
    setLocalState(LocalState::None);
    // An active relay connection is told goodbye, and CV_BYE or disconnectTimer_ then closes it.
    // In the pause before the second connect there is none, so the state just returns to None.
    if (serverActive_ && server_ != ServerState::None) {
        setServerState(ServerState::Disconnect);
        sendDisconnect();
    } else {
        setServerState(ServerState::None);
        closeServer();
    }
}

void RelayMachine::onLocalError(int code, const QString &text)
{
    mirrorLocal(QStringLiteral("Error: %1 : ").arg(code) + text);
}

// ---- relay side ----

void RelayMachine::onServerConnected()
{
    if (!serverActive_ || serverConnected_)
        return;
    serverConnected_ = true;
    connectGuard_.stop();
    mirrorServer(QStringLiteral("Connect:") + QString::number(curPort_));
    // The same event serves both connections, and the state tells which one came up.
    if (server_ == ServerState::ConnCVS) {
        setServerState(ServerState::GetPortX);
        sendHello();
    } else if (server_ == ServerState::ConnDVX) {
        setServerState(ServerState::LoginDVX);
        if (!sendConnect())
            closeServer();
    }
}

void RelayMachine::onServerData(QByteArrayView block)
{
    if (!serverActive_)
        return;
    mirrorServer(QStringLiteral("DataAvail: ") + QString::number(block.size()));
    for (char c : block) {
        if (!serverActive_)
            return;   // a frame closed the connection; what followed it is dropped
        if (!srvParser_.feed(static_cast<uint8_t>(c)))
            continue;
        const uint8_t code = srvParser_.code();
        const QByteArrayView body = srvParser_.body();
        if (!terminating_ && mirror_ && mirror_->serverWanted()) {
            mirrorServer(QStringLiteral("<") + SrvCommandText(code) + QStringLiteral(" "));
            mirrorServer(code == CV_ANSWER ? HexBytesText(MaskedLinkFrame(body)) : HexBytesText(body));
        }
        handleServerFrame(code, body);
    }
}

void RelayMachine::handleServerFrame(uint8_t code, QByteArrayView body)
{
    switch (server_) {
    case ServerState::GetPortX:
        // A refusal sets None, so closeServer() ends the whole session. A usable reply sets
        // DisConnCVS first, because handleServerGone() runs inside closeServer() and takes that
        // state as the sign to go on to the second server.
        if (code != CV_PORT_X || body.size() < 2) {
            setServerState(ServerState::None);
            scheduleBox(code);
        } else {
            setServerState(ServerState::DisConnCVS);
            const PortXInfo info = DecodePortX(body, cfg_.firstHost);
            portX_ = info.port;
            if (info.hostSet)
                secondHost_ = info.host;
            mirrorServer(QStringLiteral("PortX=") + QString::number(portX_));
            host_.secondServerChanged(secondHost_, portX_);
        }
        closeServer();
        return;
    case ServerState::LoginDVX:
    case ServerState::DataWait:
    case ServerState::DataRequest:
    case ServerState::Disconnect:
        break;
    default:
        return;
    }

    switch (code) {
    case CV_ANSWER:
        // A lone zero is a hold signal only while the hold timer runs; it restarts the count and
        // is not passed on. With the timer idle it goes to the client as an answer.
        if (body.size() == 1 && body[0] == 0 && holdTimer_.isActive()) {
            holdCount_ = 0;   // the server's hold signal
            return;
        }
        mirrorLocal(QStringLiteral("< "), MaskedLinkFrame(body));
        writeLocal(body);
        // Before the login is done (or while saying goodbye) the state stays
        // and nothing goes to the relay.
        if (!loggedIn())
            return;
        setServerState(ServerState::DataWait);
        holdTimer_.stop();
        sendPendingHeld();
        return;
    case CV_CONNECTED:
        if (server_ == ServerState::Disconnect)
            return;   // the local client is gone; keep waiting for the goodbye
        setServerState(ServerState::DataWait);
        setLocalState(LocalState::Data);
        sendPendingHeld();
        return;
    case CV_BYE:
        setServerState(ServerState::None);
        closeServer();
        // A hand-over in progress uses up this goodbye, so the program stays open even with
        // closeAfterBye set.
        if (handOverPending_)
            handOverPending_ = false;
        else if (cfg_.closeAfterBye)
            appCloseTimer_.start();
        return;
    case CV_DVX_OFFLINE:
        // While a request is out, an offline device ends just that request and raises no box. The
        // hold timer goes on, so a frame in pending_ is sent when its count runs out. In the other
        // states the code is a refusal.
        if (server_ == ServerState::DataRequest) {
            setServerState(ServerState::DataWait);
            return;
        }
        [[fallthrough]];
    case CV_NO_DVX_RIGHTS:
    case CV_QUEUE_FULL:
    case CV_WRONG_CRED:
        scheduleBox(code);
        setServerState(ServerState::Disconnect);
        sendDisconnect();
        return;
    case CV_REQ_TIMEOUT:
        if (!loggedIn())
            return;
        if (pendingLen_) {
            sendPendingHeld();
        } else {
            setServerState(ServerState::DataWait);
            holdTimer_.stop();
        }
        return;
    default:
        setServerState(ServerState::Disconnect);
        sendDisconnect();
        return;
    }
}

void RelayMachine::onServerDisconnected()
{
    if (!serverActive_)
        return;
    serverActive_ = false;
    serverConnected_ = false;
    connectGuard_.stop();
    handleServerGone();
}

void RelayMachine::handleServerGone()
{
    mirrorServer(QStringLiteral("Disconnect:") + QString::number(curPort_));
    if (server_ == ServerState::DisConnCVS) {
        // The planned switch: the local client stays connected, and connectTimer_ opens the second
        // connection 100 ms later.
        curHost_ = secondHost_;
        curPort_ = portX_;
        setServerState(ServerState::ConnDVX);
        connectTimer_.start();
        return;
    }
    // A refused connect and a drop in mid-session both end here. The next session starts at the
    // first server again, so the aim is reset along with the states.
    setServerState(ServerState::None);
    aimFirst();
    setLocalState(LocalState::None);
    holdTimer_.stop();
    closeLocal();
    if (!terminating_)
        corvalinOpenTimer_.start();
}

void RelayMachine::onServerError(int code, const QString &text)
{
    mirrorServer(QStringLiteral("Error: %1 : ").arg(code) + text);
}

// ---- timers ----

void RelayMachine::connectTimerTimer()
{
    if (server_ == ServerState::ConnDVX)
        openServer();
}

void RelayMachine::corvalinOpenTimerTimer()
{
    setLocalState(LocalState::None);
    if (terminating_)
        return;
    listening_ = ports_.localListen();
    if (!listening_)
        host_.listenFailed();
}

void RelayMachine::holdTimerTimer()
{
    // With holdTimeMs 5000 and a 750 ms tick the quotient is 6: six ticks each send a keep-alive
    // and the seventh, after about 5.25 s, gives up. A new local frame or a hold signal sets the
    // count back to 0.
    if (holdCount_ < static_cast<int64_t>(cfg_.holdTimeMs / kHoldTickMs)) {
        ++holdCount_;
        static const char escNul[2] = {0x1B, 0x00};
        // When the local parser reports escaped framing the zero goes out as 1B 00, otherwise as a
        // single 00.
        writeLocal(QByteArrayView(localParser_.escaped() ? escNul : escNul + 1, localParser_.escaped() ? 2 : 1));
        mirrorLocal(QStringLiteral("< \\0"));
        return;
    }
    holdTimer_.stop();
    // Giving up unblocks the link: a waiting frame is sent and starts a new wait, or DataWait lets
    // the next frame go straight out.
    if (pendingLen_ && loggedIn()) {
        sendPendingHeld();
    } else if (server_ == ServerState::DataRequest) {
        setServerState(ServerState::DataWait);
    }
}

void RelayMachine::msgTimerTimer()
{
    // Set before the call, so that a host which calls errorBoxClosed() from within showErrorBox()
    // leaves the flag cleared.
    boxShowing_ = true;
    host_.showErrorBox(msgCode_);
}

void RelayMachine::disconnectTimerTimer()
{
    // CV_BYE does not stop this timer, so a late tick must find Disconnect before it acts.
    if (server_ != ServerState::Disconnect)
        return;
    setServerState(ServerState::None);
    closeServer();
    if (cfg_.closeAfterBye)
        appCloseTimer_.start();
}

void RelayMachine::appCloseTimerTimer()
{
    // Asks again every 150 ms until no box is due or open, so the program does not close over an
    // error text.
    if (msgTimer_.isActive() || boxShowing_)
        return;
    appCloseTimer_.stop();
    host_.closeProgram();
}

void RelayMachine::connectGuardTimer()
{
    if (serverActive_ && !serverConnected_)
        closeServer();   // a connect that never completes ends like a refused one
}

} // namespace cv::slink

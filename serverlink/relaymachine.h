#pragma once
// The relay machine: the main program's link connects to the local listener,
// the machine logs in at the relay server over two connections (greeting on
// the first, login on the one the server names), wraps each local link frame
// in a CV_REQUEST, passes every CV_ANSWER back unchanged and keeps the link
// waiting with keep-alive bytes while an answer is due.
//
// The machine owns no socket: it drives IRelayPorts and is told of socket
// events through the on...() calls, so tests run it against a recorder and a
// manual clock (cv::TimerFactory). A close it asks for raises the matching disconnect handling
// in the same call, as the state transitions rely on.

#include "serverlink/localframe.h"
#include "serverlink/relayprotocol.h"
#include "platform/clock.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>

namespace cv::slink {

enum class ServerState : uint8_t { None = 0, ConnCVS, GetPortX, DisConnCVS, ConnDVX, LoginDVX, DataWait, DataRequest, Disconnect };
enum class LocalState : uint8_t { None = 0, Init, Data };
QString ServerStateText(int state);
QString LocalStateText(int state);

// The two error-box lines for a relay error code ("An unknown command
// received!" for codes outside the table); lines joined by '\r'.
QString ErrorBoxText(int code);

constexpr int kHoldTickMs = 750;
constexpr uint16_t kDefaultRelayPort = 8100;
constexpr uint16_t kDefaultLocalPort = 54917;

// Login values as the window shows them.
struct LoginData {
    DeviceId id{};       // bytes of the six ID edits (an invalid edit gives 0)
    QString idText;      // the edit texts joined by '.'
    QString user;
    QString password;
};

class IRelayPorts {
public:
    virtual ~IRelayPorts() = default;
    // Starts a connection; its outcome comes back as onServerConnected() or
    // onServerDisconnected() (also for a refused connect or an unknown host).
    virtual void serverOpen(const QString &host, uint16_t port) = 0;
    // Ends the connection or the attempt, sending what was written, without
    // calling back.
    virtual void serverClose() = 0;
    virtual void serverWrite(QByteArrayView data) = 0;
    // Opens the listener on the loopback interface; false when it cannot.
    virtual bool localListen() = 0;
    // Closes the listener and drops the client, without calling back.
    virtual void localClose() = 0;
    virtual void localWrite(QByteArrayView data) = 0;
};

class IRelayHost {
public:
    virtual ~IRelayHost() = default;
    virtual LoginData loginData() const = 0;
    virtual void statesChanged(ServerState, LocalState) {}
    virtual void secondServerChanged(const QString & /*host*/, uint16_t /*portX*/) {}
    // Shows the box without blocking; RelayMachine::errorBoxClosed() when dismissed.
    virtual void showErrorBox(int code) = 0;
    // The relay server refused the greeting or the login with this code (its
    // box follows); said at once, before the connections close.
    virtual void refused(int /*code*/) {}
    virtual void closeProgram() = 0;
    virtual void listenFailed() {}
};

// Debug mirror sink; every call may be dropped (no client, paused).
class IRelayMirror {
public:
    virtual ~IRelayMirror() = default;
    virtual bool localWanted() const = 0;
    virtual bool serverWanted() const = 0;
    virtual void localText(const QString &text) = 0;
    virtual void localBytes(QByteArrayView bytes) = 0;
    virtual void serverText(const QString &text) = 0;
};

struct RelayConfig {
    QString firstHost;                   // [Settings] ServName
    uint16_t relayPort = kDefaultRelayPort;
    uint16_t localPort = kDefaultLocalPort;   // only for the mirror texts
    bool helloNew = true;
    uint32_t holdTimeMs = 5000;
    bool closeAfterBye = false;
    int connectTimeoutMs = 15000;        // a relay connect that never completes
};

class RelayMachine {
public:
    RelayMachine(RelayConfig cfg, IRelayPorts &ports, IRelayHost &host, cv::TimerFactory &timers,
                 IRelayMirror *mirror = nullptr);
    ~RelayMachine();
    RelayMachine(const RelayMachine &) = delete;
    RelayMachine &operator=(const RelayMachine &) = delete;

    // Opens the local listener (window creation). False when the port is taken.
    bool start();
    // Closing the window: hold stopped, then the local side and the relay
    // connection closed in that order (a logged-in relay gets CV_DISCONNECT).
    void shutdown();
    // A second start handed over new values: both connections end and the
    // listener reopens after 1 s.
    void handOver();
    void setCloseAfterBye(bool on) { cfg_.closeAfterBye = on; }
    void errorBoxClosed() { boxShowing_ = false; }
    // "Close" from the icon's menu: a box that is open no longer holds the close.
    void clearBoxShowing() { boxShowing_ = false; }

    // Socket events.
    // A client connects to the listener; sameUser: its owner is our user.
    // Returns whether it is accepted (refused clients are closed by the caller).
    bool onLocalAccept(const QString &peerIPv4, bool sameUser);
    void onLocalData(QByteArrayView block);
    void onLocalDisconnected();
    void onLocalError(int code, const QString &text);
    void onServerConnected();
    void onServerData(QByteArrayView block);
    void onServerDisconnected();
    void onServerError(int code, const QString &text);

    ServerState serverState() const { return server_; }
    LocalState localState() const { return local_; }
    uint16_t portX() const { return portX_; }
    const QString &secondHost() const { return secondHost_; }
    const QString &currentHost() const { return curHost_; }
    uint16_t currentPort() const { return curPort_; }
    bool handOverPending() const { return handOverPending_; }
    bool holdActive() const;
    int holdCount() const { return holdCount_; }
    QByteArray pendingFrame() const { return QByteArray(reinterpret_cast<const char *>(pending_.data()), static_cast<qsizetype>(pendingLen_)); }
    bool relayOpen() const { return serverActive_; }
    bool listening() const { return listening_; }

private:
    void setServerState(ServerState s);
    void setLocalState(LocalState s);
    void closeServer();
    void closeLocal();
    void aimFirst();
    void scheduleBox(int code);
    void handleLocalFrame(QByteArrayView frame);
    void handleServerFrame(uint8_t code, QByteArrayView body);
    void openServer();
    void handleServerGone();
    void handleLocalGone();
    bool loggedIn() const;
    void mirrorLocal(const QString &text, QByteArrayView bytes = {});
    void mirrorServer(const QString &text);
    void sendFrame(size_t len, bool withBytes);
    void sendHello();
    bool sendConnect();
    void sendRequest(QByteArrayView frame);
    void sendDisconnect();
    void sendPendingHeld();
    void writeLocal(QByteArrayView bytes);

    void connectTimerTimer();
    void corvalinOpenTimerTimer();
    void holdTimerTimer();
    void msgTimerTimer();
    void disconnectTimerTimer();
    void appCloseTimerTimer();
    void connectGuardTimer();

    RelayConfig cfg_;
    IRelayPorts &ports_;
    IRelayHost &host_;
    IRelayMirror *mirror_;

    ServerState server_ = ServerState::None;
    LocalState local_ = LocalState::None;
    bool serverActive_ = false;    // a relay connection or attempt exists
    bool serverConnected_ = false; // ... and it is up
    bool listening_ = false;
    bool localClient_ = false;
    bool terminating_ = false;
    bool handOverPending_ = false;
    bool boxShowing_ = false;
    int msgCode_ = 0;
    int holdCount_ = 0;
    QString curHost_;
    uint16_t curPort_ = 0;
    QString secondHost_;
    uint16_t portX_ = 0;
    std::array<uint8_t, kMaxLocalFrame> pending_{};   // one waiting local frame
    size_t pendingLen_ = 0;
    SendBuffer sendBuf_{};
    SrvFrameParser srvParser_;
    LocalFrameParser localParser_;

    // A timer that is enabled while it runs already keeps its phase.
    struct Tick {
        std::unique_ptr<cv::ITimer> t;
        int ms = 0;
        void start()
        {
            if (!t->isActive())
                t->start(ms);
        }
        void stop() { t->stop(); }
        bool isActive() const { return t->isActive(); }
    };
    Tick makeTick(cv::TimerFactory &f, int ms, bool single, void (RelayMachine::*fn)());
    Tick connectTimer_, corvalinOpenTimer_, holdTimer_, msgTimer_, disconnectTimer_, appCloseTimer_, connectGuard_;
};

} // namespace cv::slink

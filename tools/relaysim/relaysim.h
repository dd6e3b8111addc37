#pragma once
// Relay-server simulator (test fixture). Plays the relay server on 127.0.0.1:
// answers the greeting on its first port with CV_PORT_X naming its second
// port, logs the client in there, and answers each CV_REQUEST: by passing the
// frame to a controller simulator on 127.0.0.1 and returning its reply, or by
// echoing a reply made from the request (command letters in lower case).
// Scripted reactions inject every error code, slow answers with or without
// hold signals, silence and dropped connections. It never logs a password.

#include "serverlink/relayprotocol.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

#include <optional>

namespace cvtools {

class RelaySim : public QObject {
    Q_OBJECT
public:
    enum class PortXForm { IPv4, HostName, PortOnly };
    enum class Kind {
        Answer,   // the reply, after delayMs
        Code,     // the single-byte code, after delayMs
        Drop,     // the connection is cut
        Silent,   // nothing at all
    };
    struct Reaction {
        Kind kind = Kind::Answer;
        int code = 0;
        int delayMs = 0;
        int holdEveryMs = 0;   // while delaying: CV_ANSWER with the one byte 0
    };

    explicit RelaySim(QObject *parent = nullptr);
    ~RelaySim() override;

    // Opens both listeners on 127.0.0.1 (0: any free port for the first).
    bool start(uint16_t firstPort = 0);
    uint16_t port() const { return first_.serverPort(); }
    uint16_t secondPort() const { return second_.serverPort(); }

    // Script. Without an expected login every login is accepted.
    void setExpectedLogin(const cv::slink::DeviceId &id, const QString &user, const QString &password);
    void setGreetingReply(int code) { greetingReply_ = code; }   // -1: CV_PORT_X
    void setPortXForm(PortXForm f) { portXForm_ = f; }
    void setLoginReply(int code) { loginReply_ = code; }         // CV_CONNECTED unless set
    void setByeOnDisconnect(bool on) { bye_ = on; }
    void setController(uint16_t port) { ctrlPort_ = port; }      // 0: echo
    void queueReaction(const Reaction &r) { reactions_.append(r); }
    // On the logged-in connection: a single-byte frame now, or the cut.
    void sendCode(int code);
    void dropNow();

    // What happened, in order: "hello 01.02.03.04.05.06", "hello", "login
    // 01.02.03.04.05.06 user accepted|refused", "request <hex>", "answer
    // <hex>", "code <n>", "hold", "disconnect", "drop", "closed".
    QStringList events() const { return events_; }
    int count(const QString &prefix) const;
    bool loggedIn() const { return session_ != nullptr; }

Q_SIGNALS:
    void event(const QString &text);

private:
    void note(const QString &text);
    void onGreeting(QTcpSocket *s, uint8_t code, QByteArrayView body);
    void onSecond(QTcpSocket *s, uint8_t code, QByteArrayView body);
    void react(const QByteArray &request);
    void deliver(const QByteArray &request, const Reaction &r);
    void answer(const QByteArray &reply);
    QByteArray echoReply(const QByteArray &request) const;
    void toController(const QByteArray &request);
    void sendFrame(QTcpSocket *s, uint8_t code, QByteArrayView body = {});

    QTcpServer first_, second_;
    QPointer<QTcpSocket> session_;   // the logged-in second connection
    QPointer<QTcpSocket> ctrl_;
    QByteArray ctrlRaw_;
    std::optional<cv::slink::DeviceId> wantId_;
    QString wantUser_, wantPassword_;
    int greetingReply_ = -1;
    PortXForm portXForm_ = PortXForm::IPv4;
    int loginReply_ = cv::slink::CV_CONNECTED;
    bool bye_ = true;
    uint16_t ctrlPort_ = 0;
    QList<Reaction> reactions_;
    QStringList events_;
    int generation_ = 0;   // outdates timers of a request that was dropped
};

// A whole relay frame, coded, as the server sends it.
QByteArray RelayFrame(uint8_t code, QByteArrayView body = {});

} // namespace cvtools

#pragma once
// The two debug mirrors: listening ports on 127.0.0.1 where a developer
// watches the local side and the relay side as text and raw bytes. One client
// each, of our own user only; what a client sends is ignored.

#include "serverlink/relaymachine.h"

#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace cv::slink {

class DebugMirrors : public QObject, public IRelayMirror {
    Q_OBJECT
public:
    explicit DebugMirrors(QObject *parent = nullptr);
    ~DebugMirrors() override;

    // Opens both ports; false and *error when one cannot be opened.
    bool open(uint16_t localPort, uint16_t serverPort, QString *error);
    void close();
    // The "Enable" box: unticked pauses both mirrors and refuses new clients.
    void setEnabled(bool on) { enabled_ = on; }
    bool enabled() const { return enabled_; }
    void setTerminating() { terminating_ = true; }
    bool localConnected() const { return local_.client != nullptr; }
    bool serverConnected() const { return server_.client != nullptr; }

    bool localWanted() const override { return wanted(local_); }
    bool serverWanted() const override { return wanted(server_); }
    void localText(const QString &text) override;
    void localBytes(QByteArrayView bytes) override;
    void serverText(const QString &text) override;

private:
    struct Port {
        QTcpServer server;
        QPointer<QTcpSocket> client;   // set while a client is connected (the port's Tag)
    };
    bool wanted(const Port &p) const { return enabled_ && !terminating_ && p.client; }
    void onNewConnection(Port &p);
    static void write(Port &p, QByteArrayView bytes);

    Port local_, server_;
    bool enabled_ = true;
    bool terminating_ = false;
};

} // namespace cv::slink

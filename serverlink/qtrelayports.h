#pragma once
// The relay machine's sockets over Qt: the local listener on 127.0.0.1 (one
// client, of our own user only) and one client socket to the relay server,
// made afresh for every connection.

#include "serverlink/relaymachine.h"

#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace cv::slink {

class QtRelayPorts : public QObject, public IRelayPorts {
    Q_OBJECT
public:
    explicit QtRelayPorts(uint16_t localPort, QObject *parent = nullptr);
    ~QtRelayPorts() override;
    void setMachine(RelayMachine *m) { m_ = m; }
    QString listenError() const { return listener_.errorString(); }

    void serverOpen(const QString &host, uint16_t port) override;
    void serverClose() override;
    void serverWrite(QByteArrayView data) override;
    bool localListen() override;
    void localClose() override;
    void localWrite(QByteArrayView data) override;

private:
    void onNewConnection();
    void onServerGone(QTcpSocket *s);
    void onClientGone(QTcpSocket *s);
    static void retire(QTcpSocket *s);

    uint16_t localPort_;
    RelayMachine *m_ = nullptr;
    QTcpServer listener_;
    QPointer<QTcpSocket> client_;
    QPointer<QTcpSocket> server_;
    bool opening_ = false;
};

} // namespace cv::slink

#pragma once
// The simulator's lines: a TCP listener on 127.0.0.1 (each connection a
// session of its own) and a pseudo-terminal whose device path the PC opens
// as a serial port.

#include "tools/ctrlsim/ctrlsim.h"

#include <QSocketNotifier>
#include <QTcpServer>

namespace cv::sim {

class TcpServer : public QObject {
    Q_OBJECT
public:
    explicit TcpServer(Controller *c, QObject *parent = nullptr);
    // Listens on 127.0.0.1 only; port 0 picks a free one.
    bool listen(quint16 port = 0);
    quint16 port() const { return server_.serverPort(); }
    int connections() const { return open_; }
    int accepted() const { return accepted_; }
    // Drops every connection (the PC sees the peer go away).
    void closeAll();

private:
    Controller *c_;
    QTcpServer server_;
    int open_ = 0;
    int accepted_ = 0;
};

class PtyPort : public QObject {
    Q_OBJECT
public:
    explicit PtyPort(Controller *c, QObject *parent = nullptr);
    ~PtyPort() override;
    bool open(QString *error = nullptr);
    // The path the PC opens, e.g. /dev/pts/3.
    QString devicePath() const { return path_; }
    // The line speed (baud) the PC set on the line; 0 when unknown.
    int lineSpeed() const;

private:
    void onReadable();
    void writeAll(const QByteArray &b);

    Controller *c_;
    int master_ = -1;
    int slave_ = -1; // held open so the line stays up between the PC's opens
    QString path_;
    QSocketNotifier *notifier_ = nullptr;
    Session *session_ = nullptr;
};

} // namespace cv::sim

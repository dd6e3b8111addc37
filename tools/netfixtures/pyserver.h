#pragma once
// Starts one of the Python test servers of this folder on 127.0.0.1 with an
// ephemeral port and ends it when the object goes. The servers also end by
// themselves after their lifetime, so nothing outlives a crashed test.

#include <QProcess>
#include <QString>
#include <QStringList>

namespace cvtest {

class PyServer {
public:
    enum class Kind { Ftp, Https, Smtp };
    PyServer() = default;
    ~PyServer();
    PyServer(const PyServer &) = delete;
    PyServer &operator=(const PyServer &) = delete;

    // args: the script's options (--root, --user, ...). False, with the
    // reason in error(), when the server did not report its port in time.
    bool start(Kind kind, const QStringList &args, int lifetimeSecs = 120);
    void stop();
    quint16 port() const { return port_; }
    QString error() const { return error_; }

    // /usr/bin/python3 can import the module.
    static bool PythonHas(const QString &module);
    // Certificates of tests/data/net: "ca.pem", "server.pem", "server.key", ...
    static QString CertPath(const QString &name);

private:
    QProcess process_;
    quint16 port_ = 0;
    QString error_;
};

} // namespace cvtest

/*
 * Starts local FTP and HTTPS test servers and writes the settings that lead the program to them.
 * Both file helpers and the fixture work in one temporary folder: SetUp points the process-wide
 * secret key and machine values paths into it, a start helper launches a server and then records
 * its address and CA through SetMachine, and TearDown clears the paths. Settings must therefore be
 * read after the start helper has returned. Messages shown meanwhile are collected for Texts.
 */
#pragma once
// Test servers on 127.0.0.1 and the installation settings that point the
// program at them (machine values file, protected password, test CA).

#include "main/settings/netsettings.h"
#include "platform/inifile.h"
#include "platform/machinevalues.h"
#include "platform/msgservice.h"
#include "platform/secrets.h"
#include "tools/netfixtures/pyserver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace nettest {

// Creates the parent folders first, so a test can name a nested path at once. The ASSERT leaves
// only this function: after a failed open the caller runs on.
inline void WriteFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(data);
}

// Gives an empty array for a file that cannot be opened as well as for an empty one.
inline QByteArray ReadFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class NetFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must precede ProtectSecret in StartFtp, so that the password is protected under a key of
        // this test's own folder.
        cv::SetSecretKeyFile(dir.filePath(QStringLiteral("secret.key")));
        machine = dir.filePath(QStringLiteral("Machine.ini"));
        cv::SetMachineValuesFile(machine);
        messages = std::make_unique<cv::ScopedMessageService>(&shown);
    }
    void TearDown() override
    {
        // Ends the scope while the service it points at still exists.
        messages.reset();
        cv::SetMachineValuesFile({});
        cv::SetSecretKeyFile({});
    }

    // True means that both Python modules are present, so the test can go on.
    bool NeedFtp()
    {
        return cvtest::PyServer::PythonHas(QStringLiteral("pyftpdlib"))
               && cvtest::PyServer::PythonHas(QStringLiteral("OpenSSL"));
    }

    // The FTP server over TLS on the folder srvRoot, and the machine values for it.
    bool StartFtp(const QString &srvRoot)
    {
        QDir().mkpath(srvRoot);
        if (!ftp.start(cvtest::PyServer::Kind::Ftp,
                       {QStringLiteral("--root"), srvRoot, QStringLiteral("--user"), QStringLiteral("cv7update"),
                        QStringLiteral("--password"), QStringLiteral("ftp pass"), QStringLiteral("--cert"),
                        cvtest::PyServer::CertPath(QStringLiteral("server.pem")), QStringLiteral("--key"),
                        cvtest::PyServer::CertPath(QStringLiteral("server.key"))})) {
            ADD_FAILURE() << ftp.error().toStdString();
            return false;
        }
        SetMachine(QStringLiteral("FileServer"), QStringLiteral("127.0.0.1"));
        // The port is read from the running server, so this can be written only after the start.
        SetMachine(QStringLiteral("FileServerPort"), QString::number(ftp.port()));
        SetMachine(QStringLiteral("FileServerPassword"), cv::ProtectSecret(QStringLiteral("ftp pass")));
        SetMachine(QStringLiteral("TrustedCertificates"), cvtest::PyServer::CertPath(QStringLiteral("ca.pem")));
        SetMachine(QStringLiteral("ConnectTimeout"), QStringLiteral("5"));
        return true;
    }

    // cert is a base name: "server" gives server.pem and server.key. The trusted CA stays ca.pem
    // whatever the name.
    bool StartHttps(const QString &srvRoot, const QString &cert = QStringLiteral("server"))
    {
        QDir().mkpath(srvRoot);
        if (!https.start(cvtest::PyServer::Kind::Https,
                         {QStringLiteral("--root"), srvRoot, QStringLiteral("--user"), QStringLiteral("site user"),
                          QStringLiteral("--password"), QStringLiteral("site pass"), QStringLiteral("--cert"),
                          cvtest::PyServer::CertPath(cert + QStringLiteral(".pem")), QStringLiteral("--key"),
                          cvtest::PyServer::CertPath(cert + QStringLiteral(".key"))})) {
            ADD_FAILURE() << https.error().toStdString();
            return false;
        }
        SetMachine(QStringLiteral("WebService"), QStringLiteral("https://127.0.0.1:%1/").arg(https.port()));
        SetMachine(QStringLiteral("TrustedCertificates"), cvtest::PyServer::CertPath(QStringLiteral("ca.pem")));
        return true;
    }

    // Changes one key and keeps the others, which the start helpers rely on when they call it
    // repeatedly.
    void SetMachine(const QString &key, const QString &value)
    {
        cv::IniFile ini(machine);
        ini.WriteString(NetSettingsKey(), key, value);
        ASSERT_TRUE(ini.UpdateFile());
    }

    QStringList Texts() const
    {
        QStringList out;
        for (const auto &s : shown.shown())
            out << s.caption + QStringLiteral("|") + s.text;
        return out;
    }

    // Declared first and so destroyed last, after both server objects that use folders in it.
    QTemporaryDir dir;
    QString machine;
    cvtest::PyServer ftp;
    cvtest::PyServer https;
    cv::ScriptedMessageService shown;
    std::unique_ptr<cv::ScopedMessageService> messages;
};

} // namespace nettest

#pragma once
// The server-link path around a run of the program, set up alike by every
// such test: CVServerLink's runtime folder, the relay simulator in front of
// the controller simulator, CVServerLink's own settings, and a profile that
// connects through it with the one account the relay knows (device
// 00.A0.B1.C2.D3.E4, user Customer-001, password s3cret). Call the helpers
// under ASSERT_NO_FATAL_FAILURE.
#include "main/settings/settings.h"
#include "tools/relaysim/relaysim.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

// CVServerLink is one instance per user: a runtime folder (XDG_RUNTIME_DIR)
// of the test's own, made below folder (ending in '/').
inline void UseOwnRuntimeFolder(const QString &folder)
{
    const QString rt = folder + QStringLiteral("rt");
    ASSERT_TRUE(QDir().mkpath(rt));
    QFile::setPermissions(rt, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", rt.toLocal8Bit());
}

// The relay simulator started, passing frames to the controller simulator
// on controllerPort, and expecting the account's login.
inline void StartRelay(cvtools::RelaySim &relay, quint16 controllerPort)
{
    ASSERT_TRUE(relay.start());
    relay.setController(controllerPort);
    relay.setExpectedLogin({0x00, 0xA0, 0xB1, 0xC2, 0xD3, 0xE4}, QStringLiteral("Customer-001"),
                           QStringLiteral("s3cret"));
}

// CVServerLink's own settings in file ini (named to it in CVSERVERLINK_INI):
// the relay server on 127.0.0.1 and the local port, to which Corvalin's link
// connects as well.
inline void PointServerLinkAt(const QString &ini, quint16 relayPort, quint16 localPort)
{
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << ini.toStdString();
    f.write("[Settings]\r\nServName=127.0.0.1\r\nServPort=" + QByteArray::number(relayPort) +
            "\r\nCorvPort=" + QByteArray::number(localPort) + "\r\n");
    qputenv("CVSERVERLINK_INI", ini.toLocal8Bit());
}

// profile/Corvalin.ini of a user in server-link mode with the account and
// password (stored encoded), without the start delay; applicationKeys
// (CR LF lines) join its [APPLICATION] section.
inline void WriteServerLinkProfile(const QString &profile, const QString &password,
                                   const QString &applicationKeys = {})
{
    const QString stored = EncodeStoredPassword(password);
    ASSERT_FALSE(stored.isEmpty());
    QFile f(profile + QStringLiteral("Corvalin.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << f.fileName().toStdString();
    f.write(QStringLiteral("[SYSTEM]\r\nComMode=3\r\n[CVSERVER]\r\nDevide-ID=00.A0.B1.C2.D3.E4\r\n"
                           "Username=Customer-001\r\nPassword=%1\r\n[APPLICATION]\r\nSkipStartDelay=1\r\n")
                .arg(stored)
                .toUtf8() +
            applicationKeys.toUtf8());
}

#pragma once
// Stand-ins for the CVServerLink program that the session starts, written
// into a folder of the test's own (the session's server link folder).
#include "tests/common/testutil.h"

#include <QFile>
#include <gtest/gtest.h>

// A server link program in folder is installed with the relay server named
// beside it (without one, nothing is started).
inline void NameRelayServer(const QString &folder)
{
    QFile ini(folder + QStringLiteral("CVServerLink.Ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Settings]\r\nServName=127.0.0.1\r\n");
}

// A CVServerLink in folder that adds the password it reads on standard input
// to starts.txt beside it and stays running, the relay server named.
inline void InstallPasswordRecorder(const QString &folder)
{
    ASSERT_TRUE(cvtest::WriteScript(folder + QStringLiteral("CVServerLink"),
                                    "d=$(dirname \"$0\")\n"
                                    "IFS= read -r line\n"
                                    "printf '%s\\n' \"$line\" >> \"$d/starts.txt\"\n"
                                    "exec sleep 30\n"));
    ASSERT_NO_FATAL_FAILURE(NameRelayServer(folder));
}

// Nothing a user made is lost when Corvalin meets what it cannot read: one
// run of the program through its entry point against the controller
// simulator, over a profile that holds an unreadable "Graphics.def" beside a
// good "Graphics.bak", the table of a line whose definition was lost (with
// rows), a system settings file over the size limit and a server password
// protected under another user's key. The run takes the backup, the user
// gives the lost line its graph settings again, and exits. Afterwards every
// one of those files still holds its bytes.
#include "programrun.h"

#include "main/graphs/graphdeffile.h"
#include "main/graphs/regstore.h"
#include "main/shell/mainwindow.h"
#include "main/shell/program.h"
#include "platform/folders.h"
#include "platform/inifile.h"
#include "platform/msgservice.h"
#include "platform/secrets.h"
#include "tests/common/testutil.h"
#include "tools/ctrlsim/ctrlsim.h"
#include "tools/ctrlsim/simbuffers.h"
#include "tools/ctrlsim/simtransport.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

void write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

int64_t rows(const QString &table)
{
    cv::RegTable t;
    return t.open(table, cv::RegTable::Mode::ReadOnly) ? t.rowCount() : -1;
}

} // namespace

TEST(KeepFiles, WhatCannotBeReadOrWasLostKeepsItsBytes)
{
    cv::sim::Controller ctl{cv::cv71};
    ctl.setHandler("XB", cv::sim::NoBuffersReply);
    cv::sim::TcpServer tcp{&ctl};
    ASSERT_TRUE(tcp.listen());
    ASSERT_TRUE(cvtest::CopyDescriptions(cv::DataRoot() + QStringLiteral("Adf/")));
    const QString prof = cv::DataRoot() + QStringLiteral("KeepUsers/Prof/");
    const QString db = prof + QStringLiteral("Database/");
    const QString sys = cv::DataRoot() + QStringLiteral("KeepSystem/");
    ASSERT_TRUE(QDir().mkpath(db));
    ASSERT_TRUE(QDir().mkpath(sys));

    // The definitions file cannot be read; its backup holds line 01.00-01.01.
    const TGraphData kept = RegisteredLineDef(1000101, QStringLiteral("Flow"));
    const QByteArray broken = QByteArray("\xff\xff\xff\xff\x09\x00\x00\x00", 8);
    const QByteArray backup = EncodeGraphDefFile(std::vector<const TGraphData *>{&kept});
    write(db + QStringLiteral("Graphics.def"), broken);
    write(db + QStringLiteral("Graphics.bak"), backup);
    ASSERT_TRUE(cv::RegTable::create(db + cv::RegTable::fileName(1000101)));
    // Line 01.00-01.02 lost its definition; its table holds three rows.
    const QString lost = db + cv::RegTable::fileName(1000102);
    ASSERT_TRUE(cv::RegTable::create(lost));
    {
        cv::RegTable t;
        ASSERT_TRUE(t.open(lost, cv::RegTable::Mode::ReadWrite));
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(t.append(cv::RegInstant{45000 + i, 36000000}, i, {}).outcome, cv::AppendOutcome::Stored);
    }
    // The system settings file is over the size limit.
    {
        QFile big(sys + QStringLiteral("Corvalin.ini"));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        big.write("\xFF\xFE[\0S\0Y\0S\0T\0E\0M\0]\0", 18);
        ASSERT_TRUE(big.resize(65 * 1024 * 1024));
    }
    const QByteArray systemHead = cvtest::readAll(sys + QStringLiteral("Corvalin.ini")).left(4096);
    // The server password was protected on another account.
    cv::SetSecretKeyFile(cv::DataRoot() + QStringLiteral("other-account.key"));
    const QString foreign = cv::ProtectSecret(QStringLiteral("relay pass"));
    cv::SetSecretKeyFile(QString());
    ASSERT_FALSE(foreign.isEmpty());
    write(prof + QStringLiteral("Corvalin.ini"),
          QStringLiteral("[SYSTEM]\r\nComMode=2\r\n[TCP/IP]\r\nIP-Address=127.0.0.1\r\nIP-Port=%1\r\n"
                         "[CVSERVER]\r\nUsername=farmer\r\nPassword=%2\r\n[APPLICATION]\r\nSkipStartDelay=1\r\n")
              .arg(tcp.port())
              .arg(foreign)
              .toLatin1());

    cv::ScriptedMessageService msgs;
    cv::ScopedMessageService scope{&msgs};
    msgs.setDefaultAnswer(cv::Btn::Yes); // the backup's definitions, "Exit Corvalin?"
    bool graphSet = false;
    RunWatchdog watchdog(30000);
    RunCorvalin({QStringLiteral("-#") + prof.chopped(1), QStringLiteral("-$") + sys + QStringLiteral("x")},
                [&](TfMain &m) {
                    cvtest::When(
                        &m, [&m] { return m.State.SessionStarted; },
                        [&] {
                            // Graph settings of the lost line, as its terminal row opens them; OK.
                            graphSet = AcceptGraphSettings(&m, 1, 1, 2);
                            m.action(QStringLiteral("Afsluiten1"))->trigger();
                        });
                });
    watchdog.stop();
    ASSERT_FALSE(watchdog.fired) << "the run did not end";
    EXPECT_TRUE(graphSet);

    // The backup, the unreadable file set aside, the lost line's rows, the
    // system settings file and the password: all as they were.
    EXPECT_EQ(cvtest::readAll(db + QStringLiteral("Graphics.bak")), backup);
    const QStringList aside = QDir(db).entryList({QStringLiteral("Graphics-unreadable-*")});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(cvtest::readAll(db + aside[0]), broken);
    // (A sample of the run may follow them when the controller's hour turns.)
    EXPECT_GE(rows(lost), 3);
    EXPECT_EQ(QFileInfo(sys + QStringLiteral("Corvalin.ini")).size(), 65 * 1024 * 1024);
    EXPECT_EQ(cvtest::readAll(sys + QStringLiteral("Corvalin.ini")).left(4096), systemHead);
    const cv::IniFile ini(prof + QStringLiteral("Corvalin.ini"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("CVSERVER"), QStringLiteral("Password"), {}), foreign);
    EXPECT_TRUE(ini.ValueExists(QStringLiteral("USER_SETTINGS"), QStringLiteral("Tracing"))) << "the profile is saved";
    // The definitions of the run: the backup's and the lost line's again.
    std::vector<int32_t> ids;
    for (const TGraphData &g : DecodeGraphDefFile(cvtest::readAll(db + QStringLiteral("Graphics.def")), 0).records)
        ids.push_back(g.Id);
    EXPECT_EQ(ids, (std::vector<int32_t>{1000101, 1000102}));
}

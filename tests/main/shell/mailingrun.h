#pragma once
// What a run of the program that mails its pages needs around it, set up
// alike by every such test: an SMTP server on 127.0.0.1 that waits before it
// greets each connection (the mails land in spool), the controller
// simulator over TCP, its departments' descriptions, and a TCP profile with
// a page folder.
#include "ownporthost.h"

#include "main/userpages/pagehost.h"
#include "platform/folders.h"
#include "tests/common/testutil.h"
#include "tools/ctrlsim/ctrlsim.h"
#include "tools/ctrlsim/simbuffers.h"
#include "tools/ctrlsim/simtransport.h"
#include "tools/netfixtures/pyserver.h"

#include <QDir>
#include <gtest/gtest.h>

#include <memory>

struct MailingRun {
    const QString spool = cv::DataRoot() + QStringLiteral("spool");
    cvtest::PyServer smtp;
    cv::sim::Controller ctl{cv::cv71};
    cv::sim::TcpServer tcp{&ctl};
    std::unique_ptr<OwnPortHost> host;

    // Under ASSERT_NO_FATAL_FAILURE. profile: the profile's folder (ending
    // in '/'); extraSections: what its settings hold beside the connection.
    void SetUp(int greetDelaySecs, const QString &profile, const QString &extraSections)
    {
        if (!cvtest::PyServer::PythonHas(QStringLiteral("aiosmtpd")))
            GTEST_FAIL() << "python3-aiosmtpd is needed (scripts/deps.sh)";
        ASSERT_TRUE(QDir().mkpath(spool));
        ASSERT_TRUE(smtp.start(cvtest::PyServer::Kind::Smtp,
                               {QStringLiteral("--root"), spool, QStringLiteral("--mode"), QStringLiteral("plain"),
                                QStringLiteral("--greet-delay"), QString::number(greetDelaySecs)},
                               300))
            << smtp.error().toStdString();

        ctl.setHandler("XB", cv::sim::NoBuffersReply);
        ASSERT_TRUE(tcp.listen());
        ASSERT_TRUE(cvtest::CopyDescriptions(cv::DataRoot() + QStringLiteral("Adf/")));
        ASSERT_TRUE(QDir().mkpath(profile + QStringLiteral("UserPage")));
        ASSERT_TRUE(cvtest::WriteTcpProfile(profile, tcp.port(), extraSections));
    }

    // Once the program runs: its page host, with this server's port (the
    // settings only know the standard ones).
    void MailHere()
    {
        host = std::make_unique<OwnPortHost>(GetUserPageHost(), smtp.port());
        SetUserPageHost(host.get());
    }

    // Whom the mails that arrived went to (their envelopes' second line), sorted.
    QStringList Recipients() const
    {
        QStringList to;
        for (const QString &e : QDir(spool).entryList({QStringLiteral("*.env")}, QDir::Files))
            to << QString::fromLatin1(cvtest::readAll(spool + QLatin1Char('/') + e)).split(u'\n').value(1);
        to.sort();
        return to;
    }
};

// CVServerLink's window as a user meets it: a second start's hand-over
// brings it forward, and where the desktop has no notification area (the
// test platform has none) the window's own menu closes it.
#include "platform/msgservice.h"
#include "serverlink/handover.h"
#include "serverlink/linksettings.h"
#include "serverlink/mainform.h"
#include "serverlink/params.h"
#include "tests/common/testutil.h"
#include "tools/relaysim/relaysim.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>

TEST(LinkForm, HandOverBringsTheWindowForwardAndItsOwnMenuClosesIt)
{
    cv::ScriptedMessageService msgs;
    cv::ScopedMessageService scoped(&msgs);
    cv::slink::LinkSettings settings;
    settings.localPort = 0; // any free port on the loopback interface
    settings.servName = QStringLiteral("127.0.0.1");
    TMainForm form(cv::slink::ParamList({QStringLiteral("CVServerLink"), QStringLiteral("ID:00a1b2c3d4e5"),
                                         QStringLiteral("U:anna")}),
                   QStringLiteral("secret"), settings, nullptr);
    form.start();
    ASSERT_FALSE(form.HasTrayIcon());
    EXPECT_TRUE(form.isVisible()); // no icon to stand in for it

    form.showMinimized();
    ASSERT_TRUE(form.isMinimized());
    // Data of another sender changes nothing.
    form.CopyDataReceived(cv::slink::SelfTokenMessage() + 1, cv::slink::EncodeHandOver({QStringLiteral("x")}));
    EXPECT_TRUE(form.isMinimized());
    form.CopyDataReceived(cv::slink::SelfTokenMessage(),
                          cv::slink::EncodeHandOver({QStringLiteral("CVServerLink"), QStringLiteral("ID:0.A1.B2.C3.D4.E5"),
                                                     QStringLiteral("U:bert"), QStringLiteral("P:other")}));
    EXPECT_FALSE(form.isMinimized());
    EXPECT_TRUE(form.isVisible());
    auto *user = form.findChild<QLineEdit *>(QStringLiteral("edUserName"));
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->text(), u"bert");

    auto *close = form.findChild<QAction *>(QStringLiteral("mnuWindowClose"));
    ASSERT_NE(close, nullptr);
    EXPECT_TRUE(form.actions().contains(close));
    EXPECT_EQ(form.contextMenuPolicy(), Qt::ActionsContextMenu);
    // ... and in the menu bar a user sees.
    auto *bar = form.findChild<QMenuBar *>();
    ASSERT_NE(bar, nullptr);
    ASSERT_FALSE(bar->actions().isEmpty());
    EXPECT_TRUE(bar->actions().first()->menu()->actions().contains(close));
    close->trigger();
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(msgs.shown().isEmpty());
}

// Started with an ID that is no device ID, the window says so and asks for
// the ID in its edits: they stay open, and once the user has typed it there
// the next client of the main program is served.
TEST(LinkForm, AnInvalidIdIsTypedInTheWindow)
{
    cv::ScriptedMessageService msgs;
    cv::ScopedMessageService scoped(&msgs);
    cvtools::RelaySim sim;
    ASSERT_TRUE(sim.start());
    cv::slink::LinkSettings settings;
    settings.servName = QStringLiteral("127.0.0.1");
    settings.relayPort = sim.port();
    {
        QTcpServer probe; // a free port the OS chose
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        settings.localPort = probe.serverPort();
    }
    TMainForm form(cv::slink::ParamList({QStringLiteral("CVServerLink"), QStringLiteral("ID:1.2.3"),
                                         QStringLiteral("U:anna")}),
                   QStringLiteral("secret"), settings, nullptr);
    form.start();
    ASSERT_TRUE(cvtest::waitFor([&] { return !msgs.shown().isEmpty(); }, 2000));
    EXPECT_TRUE(msgs.shown()[0].text.contains(QStringLiteral("\"1.2.3\" is not valid")));
    for (int i = 1; i <= 6; ++i) {
        auto *e = form.findChild<QLineEdit *>(QStringLiteral("edID%1").arg(i));
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->text(), u"00");
        EXPECT_TRUE(e->isEnabled()) << i;
        e->setFocus();
        e->selectAll();
        QTest::keyClicks(e, QString::number(i));
        QTest::keyClick(e, Qt::Key_Tab);
        EXPECT_EQ(e->text(), QStringLiteral("0%1").arg(i));
    }
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, settings.localPort);
    ASSERT_TRUE(client.waitForConnected(5000));
    EXPECT_TRUE(cvtest::waitFor([&] { return sim.count(QStringLiteral("hello 01.02.03.04.05.06")) > 0; }, 5000))
        << "the typed ID lets the client through to the relay";
    client.abort();
}

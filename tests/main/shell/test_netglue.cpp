// The network services in the shell: the terminal tree's node kinds as the
// names editor takes them, and the commands that exist once the services do.
#include "main/shell/netglue.h"
#include "main/shell/programwindows.h"

#include "main/devicedesc/loader.h"
#include "main/settings/ui/ftplogin.h"
#include "platform/machinevalues.h"
#include "platform/msgservice.h"
#include "platform/secrets.h"
#include "platform/serversettings.h"
#include "tests/common/testutil.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
#include <QVariant>
#include <gtest/gtest.h>

namespace {

TEST(NetGlue, TerminalNodeKinds)
{
    EXPECT_EQ(TerminalNodeImage(QString(), {}), SpacerImageIndex);
    EXPECT_EQ(TerminalNodeImage(QStringLiteral("01.02 - Hall"), {}), 0);
    EXPECT_EQ(TerminalNodeImage(QStringLiteral("100.02 - Hall"), {}), 0);
    EXPECT_EQ(TerminalNodeImage(QStringLiteral("North site"), {}), SiteImageIndex);
    EXPECT_EQ(TerminalNodeImage(QStringLiteral("01.02 - Hall"), QVariant(SiteImageIndex)), SiteImageIndex);
}

TEST(NetGlue, CommandsFollowTheServices)
{
    TProgramWindows windows;
    EXPECT_FALSE(windows.Provides(TShellCommand::CheckForUpdates));
    {
        TShellNetServices net(nullptr);
        NetServicesInstance() = &net;
        EXPECT_TRUE(windows.Provides(TShellCommand::CheckForUpdates));
        EXPECT_TRUE(windows.Provides(TShellCommand::UpdateAppFiles));
        EXPECT_NE(net.Downloader(), nullptr);
    }
    EXPECT_EQ(NetServicesInstance(), nullptr); // gone with the services
    EXPECT_FALSE(windows.Provides(TShellCommand::UpdateAppFiles));
}

// "Check for Updates Now" without a stored file server password opens the
// login dialog of the services; cancelled, the check ends with its message.
TEST(NetGlue, UpdateCheckAsksForTheFileServerPassword)
{
    QTemporaryDir dir;
    cv::SetMachineValuesFile(dir.filePath(QStringLiteral("Machine.ini")));
    {
        QFile machine(cv::MachineValuesFile());
        ASSERT_TRUE(machine.open(QIODevice::WriteOnly));
        machine.write("[Software\\Verant Electronics\\Corvalin\\Servers]\r\nFileServer=files.example.net\r\n");
    }
    cv::SetSecretKeyFile(dir.filePath(QStringLiteral("secret.key")));
    cv::ScriptedMessageService msgs;
    cv::ScopedMessageService guard(&msgs);
    QString shownServer;
    QTimer cancel;
    QObject::connect(&cancel, &QTimer::timeout, &cancel, [&] {
        if (auto *dlg = qobject_cast<TfFtpLogin *>(QApplication::activeModalWidget())) {
            shownServer = dlg->lbServer->text();
            dlg->reject();
        }
    });
    cancel.start(10);
    {
        TShellNetServices net(nullptr);
        net.CheckForUpdates(true);
        ASSERT_TRUE(cvtest::waitFor([&] { return !msgs.shown().isEmpty(); }, 5000));
    }
    EXPECT_EQ(shownServer, QStringLiteral("files.example.net"));
    EXPECT_EQ(msgs.shown()[0].text, QStringLiteral("Unable to read version information from server (1)."));
    cv::SetMachineValuesFile({});
    cv::SetSecretKeyFile({});
}

// A fresh installation names no file server: two missing descriptions and
// "Check for Updates Now" tell the user once which setting names it, and no
// login dialog asks for the password of a server that is not there.
TEST(NetGlue, FileServerNobodyNamedIsToldOnceWithoutALoginDialog)
{
    QTemporaryDir dir;
    cv::SetMachineValuesFile(dir.filePath(QStringLiteral("Machine.ini")));
    cv::ResetUnsetServerNotes();
    cv::ScriptedMessageService msgs;
    cv::ScopedMessageService guard(&msgs);
    int logins = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &watch, [&] {
        if (auto *dlg = qobject_cast<TfFtpLogin *>(QApplication::activeModalWidget())) {
            ++logins;
            dlg->reject();
        }
    });
    watch.start(10);
    {
        TShellNetServices net(nullptr);
        net.Downloader()->DownloadDescription(QStringLiteral("BOILER.adf8"));
        net.Downloader()->DownloadDescription(QStringLiteral("PUMP.adf8"));
        net.CheckForUpdates(true);
        ASSERT_TRUE(cvtest::waitFor([&] { return msgs.shown().size() >= 2; }, 5000));
    }
    EXPECT_EQ(logins, 0);
    ASSERT_EQ(msgs.shown().size(), 2);
    EXPECT_EQ(msgs.shown()[0].text, cv::UnsetServerText(cv::ServerKind::FileServer));
    EXPECT_EQ(msgs.shown()[1].text, QStringLiteral("Unable to read version information from server (1)."));
    cv::SetMachineValuesFile({});
}

} // namespace

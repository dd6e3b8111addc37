// The network services in the shell: the terminal tree's node kinds as the
// names editor takes them, and the commands that exist once the services do.
#include "main/shell/netglue.h"
#include "main/shell/programwindows.h"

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

} // namespace

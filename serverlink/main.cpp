// CVServerLink: relays the main program's link frames between the local
// socket and the relay server. One instance per user; a second start hands
// its values (the password included) to the running one and ends.
#include "platform/singleinstance.h"
#include "platform/stopsignals.h"
#include "platform/ui/guardedapp.h"
#include "platform/ui/qtmessageservice.h"
#include "platform/ui/suiteicon.h"
#include "serverlink/handover.h"
#include "serverlink/linksettings.h"
#include "serverlink/mainform.h"
#include "serverlink/params.h"
#include "serverlink/stdinpassword.h"

#include <QApplication>

#include <cstring>
#include <unistd.h>

int main(int argc, char **argv)
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    // A password given with "P:" works, but is blanked in the process's own
    // argument memory so that process listings do not show it.
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "P:", 2) == 0 || std::strncmp(argv[i], "p:", 2) == 0)
            std::memset(argv[i] + 2, 'x', std::strlen(argv[i] + 2));

    const cv::slink::ParamList params(args);
    // Without "P:" the main program hands the password over as one line.
    const QString stdinPassword = params.ParamPresent(u"P:") ? QString() : cv::slink::ReadPasswordLine(STDIN_FILENO);

    // An exception that reaches the message loop is shown in a box and the
    // program goes on.
    cv::GuardedApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("CVServerLink"));
    cv::SetProgramIcon(cv::SuiteProgram::ServerLink);
    QApplication::setQuitOnLastWindowClosed(false);

    cv::SingleInstance instance(QStringLiteral("CVSLink"));
    if (!instance.tryAcquire()) {
        // Second instance: hand over and end, whether or not anyone listened.
        instance.sendToRunning(cv::slink::SelfTokenMessage(),
                               cv::slink::EncodeHandOver(cv::slink::HandOverArgs(args, stdinPassword)));
        return 0;
    }
    instance.listen();
    cv::InstallQtMessageService();

    const cv::slink::LinkSettings settings =
        cv::slink::ReadLinkSettings(cv::slink::IniFileName(QCoreApplication::applicationFilePath()));
    TMainForm fMain(params, stdinPassword, settings, &instance);
    fMain.start();
    // Corvalin ending the link, a shut-down or the closed terminal closes as
    // the Close item does.
    cv::StopSignals stopSignals;
    QObject::connect(&stopSignals, &cv::StopSignals::stopRequested, &fMain,
                     [&fMain](int sig) { fMain.StopFromOutside(sig); });
    return app.exec();
}

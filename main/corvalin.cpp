// Corvalin's entry point: one instance per user, then the program until its
// main window closes.

#include "main/shell/mainwindow.h"
#include "main/shell/program.h"
#include "main/shell/startup.h"
#include "platform/singleinstance.h"
#include "platform/ui/guardedapp.h"
#include "platform/ui/qtmessageservice.h"
#include "platform/ui/suiteicon.h"

#include <QApplication>

int main(int argc, char **argv)
{
    cv::GuardedApplication app(argc, argv);
    app.OnOutOfMemory = [] {
        if (fMain)
            fMain->FatalMemoryError();
        else
            QCoreApplication::exit(0);
    };
    app.setApplicationName(QStringLiteral("Corvalin"));
    cv::SetProgramIcon(cv::SuiteProgram::Corvalin);
    app.setQuitOnLastWindowClosed(true);
    cv::InstallQtMessageService();
    // The first argument is the program itself; only those behind it are passed on.
    const QStringList args = app.arguments().mid(1);

    // A local of main, so it lives until RunCorvalin has returned and is destroyed before app.
    cv::SingleInstance instance(ProgramInstanceName());
    // Without the instance the process ends here with exit code 0, and RunCorvalin is not reached.
    if (!AcquireProgramInstance(instance, args))
        return 0;
    return RunCorvalin(args);
}

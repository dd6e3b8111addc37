// Corvalin's entry point: one instance per user, the language files, the
// main window, then the message loop until the main window closes.

#include "main/printing/pageprint.h"
#include "main/printing/printmanager.h"
#include "main/shell/desktop.h"
#include "main/shell/graphglue.h"
#include "main/shell/mainwindow.h"
#include "main/shell/netglue.h"
#include "main/shell/printglue.h"
#include "main/shell/programwindows.h"
#include "main/shell/sessionbridge.h"
#include "main/shell/startup.h"
#include "main/shell/terminalglue.h"
#include "main/shell/pagehostglue.h"
#include "main/shell/userpageglue.h"
#include "platform/localizer.h"
#include "platform/msgservice.h"
#include "platform/singleinstance.h"
#include "platform/ui/guardedapp.h"
#include "platform/ui/qtmessageservice.h"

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
    app.setQuitOnLastWindowClosed(true);
    cv::InstallQtMessageService();
    const QStringList args = app.arguments().mid(1);

    cv::SingleInstance instance(ProgramInstanceName());
    if (!AcquireProgramInstance(instance, args))
        return 0;

    // Language files come from the program folder's "Lang" (the localizer's default).
    cv::Localizer::instance();

    TProgramHooks hooks;
    TUserPageDesktop userPageDesktop;
    hooks.UserPages = &userPageDesktop;
    TCorvalinSession session;
    TShellNetServices net(&session);
    NetServicesInstance() = &net;
    session.Host().SetDescriptionDownloader(net.Downloader());
    TShellTerminalHost terminalHost(&session);
    SetTerminalHost(&terminalHost);
    TShellOpenWindowHost openWindowHost(&session);
    SetOpenWindowHost(&openWindowHost);
    TProgramWindows windows(&session);
    TShellGraphDialogHost graphDialogHost(&session);
    SetGraphDialogHost(&graphDialogHost);
    TShellUserPageHost userPageHost(&session);
    SetUserPageHost(&userPageHost);
    SetUserPageJobFactory(MakeUserPageJob);
    TMainServices services;
    services.Hooks = &hooks;
    services.Session = &session.Host();
    services.Windows = &windows;
    TShellPrinting printing(&session.Host());
    TfMain main(args, services);
    InstallUserPageSession(main, &session);
    // The forms that live for the whole run.
    windows.About(main);
    OpenWindowDialog(&main);
    printing.Create(main);
    CreatePrintManager(&main);
    printing.AttachPrintQueue();
    main.show();
    app.exec();
    // Deleting the queue aborts the jobs still in it.
    delete fPrintManager;
    // An automatic run whose output failed ends with a failure status.
    const int status = AutoOutputExitStatus(main.State);
    SetOpenWindowHost(nullptr);
    SetTerminalHost(nullptr);
    SetGraphDialogHost(nullptr);
    SetUserPageJobFactory(nullptr);
    SetUserPageHost(nullptr);
    NetServicesInstance() = nullptr;
    return status;
}

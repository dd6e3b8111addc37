#include "main/shell/program.h"

#include "main/printing/pageprint.h"
#include "main/printing/printmanager.h"
#include "main/shell/desktop.h"
#include "main/shell/graphglue.h"
#include "main/shell/mainwindow.h"
#include "main/shell/netglue.h"
#include "main/shell/pagehostglue.h"
#include "main/shell/printglue.h"
#include "main/shell/programwindows.h"
#include "main/shell/sessionbridge.h"
#include "main/shell/startup.h"
#include "main/shell/terminalglue.h"
#include "main/shell/userpageglue.h"
#include "platform/localizer.h"
#include "platform/stopsignals.h"
#include "platform/ui/modalloops.h"
#include "platform/wholefile.h"

#include <QApplication>
#include <QTimer>

int RunCorvalin(const QStringList &args, const std::function<void(TfMain &)> &started)
{
    // Language files come from the program folder's "Lang" (the localizer's default).
    cv::Localizer::instance();
    // No window goes while a box or prompt runs above a frame that uses it.
    cv::InstallWindowDeleteHold();
    cv::LetWritesFailPastTheSizeLimit();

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
    // The program ends with its main window, whatever other window (the
    // print queue, a job form) is still open or refuses to close: those go
    // with it below.
    QObject::connect(&main, &TfMain::Closed, qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    // A shut-down, a log-out or the closed terminal saves the run as Exit does.
    cv::StopSignals stopSignals;
    QObject::connect(&stopSignals, &cv::StopSignals::stopRequested, &main,
                     [&main](int sig) { main.StopFromOutside(sig); });
    // The forms that live for the whole run.
    windows.About(main);
    OpenWindowDialog(&main);
    printing.Create(main);
    CreatePrintManager(&main);
    printing.AttachPrintQueue();
    main.show();
    if (started)
        QTimer::singleShot(0, &main, [&main, started] { started(main); });
    QApplication::exec();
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

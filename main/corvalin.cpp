// Corvalin's entry point: one instance per user, the language files, the
// main window, then the message loop until the main window closes.

#include "main/shell/commands.h"
#include "main/shell/mainwindow.h"
#include "main/shell/sessionbridge.h"
#include "main/shell/startup.h"
#include "platform/localizer.h"
#include "platform/msgservice.h"
#include "platform/singleinstance.h"
#include "platform/ui/qtmessageservice.h"

#include <QApplication>
#include <new>

namespace {

// Exceptions that reach the message loop are shown and the program goes on;
// a failed allocation ends it through the main window's orderly stop.
class CorvalinApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::bad_alloc &) {
            if (fMain)
                fMain->FatalMemoryError();
            else
                QCoreApplication::exit(0);
        } catch (const std::exception &e) {
            cv::ShowMessage(cv::MsgKind::Error, QString::fromLocal8Bit(e.what()));
        }
        return false;
    }
};

// The system's own services of the shell.
class SystemHooks : public TShellHooks {
public:
    void LogOff() override { StartLogOff(); }
};

} // namespace

int main(int argc, char **argv)
{
    CorvalinApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Corvalin"));
    app.setQuitOnLastWindowClosed(true);
    cv::InstallQtMessageService();
    const QStringList args = app.arguments().mid(1);

    cv::SingleInstance instance(ProgramInstanceName());
    if (!AcquireProgramInstance(instance, args))
        return 0;

    // Language files come from the program folder's "Lang" (the localizer's default).
    cv::Localizer::instance();

    SystemHooks hooks;
    TCorvalinSession session;
    TMainServices services;
    services.Hooks = &hooks;
    services.Session = &session.Host();
    TfMain main(args, services);
    main.show();
    app.exec();
    return 0;
}

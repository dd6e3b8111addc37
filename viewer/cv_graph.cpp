// CV_Graph's entry point: one viewer per user unless "-%" is given, the
// language files, the main window, then the message loop.

#include "platform/localizer.h"
#include "platform/msgservice.h"
#include "platform/resstrings.h"
#include "platform/singleinstance.h"
#include "platform/stopsignals.h"
#include "platform/ui/guardedapp.h"
#include "platform/ui/qtmessageservice.h"
#include "platform/ui/suiteicon.h"
#include "platform/wholefile.h"
#include "viewer/ui/fmain.h"
#include "viewer/viewerpaths.h"
#include "viewer/viewerstrings.h"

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
    app.setApplicationName(QStringLiteral("CV_Graph"));
    cv::LetWritesFailPastTheSizeLimit();
    cv::SetProgramIcon(cv::SuiteProgram::Graph);
    cv::InstallQtMessageService();
    RegisterViewerStrings();
    const QStringList args = app.arguments().mid(1);
    cv::SingleInstance instance(QString::fromUtf16(kViewerInstanceName));
    if (!instance.tryAcquire() && !ParseViewerArgs(args).AllowSecond) {
        cv::ShowMessage(cv::MsgKind::Information, cv::LoadStr(vstr::AlreadyActive), cv::Btn::Ok, 0,
                        cv::LoadStr(vstr::ViewerCaption));
        return 0;
    }
    cv::Localizer::instance();
    TfMain main(args);
    main.resize(807, 580);
    main.show();
    // A shut-down, a log-out or the closed terminal closes as Exit does.
    cv::StopSignals stopSignals;
    QObject::connect(&stopSignals, &cv::StopSignals::stopRequested, &main,
                     [&main](int sig) { main.StopFromOutside(sig); });
    return app.exec();
}

// CVConfig: edits a few settings of the user profiles of Corvalin.
#include "config/profilescan.h"
#include "config/ui/configform.h"
#include "platform/folders.h"
#include "platform/ui/qtmessageservice.h"
#include "platform/ui/suiteicon.h"
#include "platform/wholefile.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvalin for Linux - Configuration Utility"));
    cv::SetProgramIcon(cv::SuiteProgram::Config);
    cv::LetWritesFailPastTheSizeLimit();
    cv::InstallQtMessageService();
    const QString dataRoot = cv::DataRoot();
    // Constructing the dialog already runs the whole profile search behind a splash that processes
    // events, so the application object must exist by now. show() is reached once that search has
    // ended or been stopped.
    TConfig config(cv::config::ProfileSearchRoots(dataRoot), dataRoot);
    config.show();
    return app.exec();
}

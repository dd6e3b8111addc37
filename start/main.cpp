// CV7_Start: shows the version text of the installation medium and starts
// its setup program. One instance per user; a second start brings the
// running one to the front and ends.
#include "platform/singleinstance.h"
#include "platform/ui/qtmessageservice.h"
#include "platform/ui/suiteicon.h"
#include "start/medium.h"
#include "start/ui/startform.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    cv::SingleInstance instance(QStringLiteral("CV7_Install"));
    if (!instance.tryAcquire()) {
        instance.sendToRunning(TMain::ActivateTag, {});
        return 0;
    }
    instance.listen();
    QApplication::setApplicationName(cv::start::ApplicationTitle());
    cv::SetProgramIcon(cv::SuiteProgram::Start);
    cv::InstallQtMessageService();

    TMain form(QCoreApplication::applicationDirPath());
    form.AttachInstance(&instance);
    form.show();
    return app.exec();
}

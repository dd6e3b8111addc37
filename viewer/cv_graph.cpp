// CV_Graph's entry point: one viewer per user unless "-%" is given, the
// language files, the main window, then the message loop.

#include "platform/localizer.h"
#include "platform/msgservice.h"
#include "platform/resstrings.h"
#include "platform/singleinstance.h"
#include "platform/ui/qtmessageservice.h"
#include "viewer/ui/fmain.h"
#include "viewer/viewerpaths.h"
#include "viewer/viewerstrings.h"

#include <QApplication>
#include <new>

namespace {
class ViewerApplication : public QApplication {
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
} // namespace

int main(int argc, char **argv)
{
    ViewerApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("CV_Graph"));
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
    return app.exec();
}

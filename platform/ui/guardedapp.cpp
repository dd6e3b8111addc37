/*
 * Catches exceptions at event delivery, so a throwing handler costs only its own event: notify
 * returns false for it and the loop continues.
 */
#include "platform/ui/guardedapp.h"

#include "platform/fontnames.h"
#include "platform/msgservice.h"

#include <new>

cv::GuardedApplication::GuardedApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    InstallFontSubstitutes();
}

bool cv::GuardedApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::bad_alloc &) {
        // bad_alloc is caught ahead of std::exception, its base class, so a failed allocation does
        // not go on to build a message box.
        if (OnOutOfMemory)
            OnOutOfMemory();
        else
            QCoreApplication::exit(0);
    } catch (const std::exception &e) {
        cv::ShowMessage(cv::MsgKind::Error, QString::fromLocal8Bit(e.what()));
    }
    return false;
}

#include "platform/ui/stopunwind.h"

#include "platform/msgservice.h"
#include "platform/stopsignals.h"

#include <QApplication>
#include <QDialog>
#include <QThread>
#include <QTimer>
#include <QWidget>

namespace cv {

namespace {
constexpr int kStepMs = 20;
constexpr int kUnwindMs = 3000;
} // namespace

StopUnwind::StopUnwind(QObject *owner, int signalNumber, std::function<bool()> busy, std::function<void()> finish)
    : QObject(owner), busy_(std::move(busy)), finish_(std::move(finish)), timer_(new QTimer(this))
{
    qInfo("%s: saving and ending", qUtf8Printable(StopSignalName(signalNumber)));
    SetUnattended(true);
    since_.start();
    connect(timer_, &QTimer::timeout, this, [this] { step(); });
    timer_->start(kStepMs);
    // The first step from the loop, so that a finish that takes the owner
    // down never runs inside this constructor.
    QTimer::singleShot(0, this, [this] { step(); });
}

void StopUnwind::step()
{
    if (!timer_->isActive())
        return;
    const bool late = since_.elapsed() >= kUnwindMs;
    if (QWidget *popup = QApplication::activePopupWidget()) {
        popup->close();
        if (!late)
            return;
    }
    if (QWidget *modal = QApplication::activeModalWidget()) {
        if (auto *dlg = qobject_cast<QDialog *>(modal))
            dlg->reject();
        else
            modal->close();
        if (!late)
            return;
    }
    if (((busy_ && busy_()) || QThread::currentThread()->loopLevel() > 1) && !late)
        return;
    timer_->stop();
    finish_();
}

} // namespace cv

#include "platform/ui/stopunwind.h"

#include "platform/innerloop.h"
#include "platform/msgservice.h"
#include "platform/stopsignals.h"

#include <QApplication>
#include <QDialog>
#include <QDrag>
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
    // The waits of the program's own end as soon as they get control back,
    // and one begun from here on ends at once.
    BeginStop();
    since_.start();
    connect(timer_, &QTimer::timeout, this, [this] { step(); });
    timer_->start(kStepMs);
    // The first step from the loop, so that a finish that takes the owner
    // down never runs inside this constructor.
    QTimer::singleShot(0, this, [this] { step(); });
}

StopUnwind::~StopUnwind() { EndStop(); }

void StopUnwind::step()
{
    if (!timer_->isActive())
        return;
    const bool late = since_.elapsed() >= kUnwindMs;
    // A wait of the program's own delivers this step: it has been told to
    // end and does so once the step returns. What opened it goes on before
    // the window it may run in (a dialog waiting in its show handler) is
    // answered.
    if (InnermostIsInnerLoop() && !late)
        return;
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
    if (QThread::currentThread()->loopLevel() > 1) {
        // A drag runs a loop of its own.
        QDrag::cancel();
        if (!late)
            return;
    }
    if (busy_ && busy_() && !late)
        return;
    timer_->stop();
    finish_();
}

} // namespace cv

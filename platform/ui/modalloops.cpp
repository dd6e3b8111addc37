#include "platform/ui/modalloops.h"

#include <QApplication>
#include <QEvent>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

int g_depth = 0;

class DeleteHold : public QObject {
public:
    DeleteHold() : QObject(qApp)
    {
        // Releases what the dialogs of a window held once their exec() has
        // returned; boxes release as their loop ends.
        backstop_.setInterval(50);
        connect(&backstop_, &QTimer::timeout, this, [this] { release(false); });
        qApp->installEventFilter(this);
    }

    // endOfLoop: the last ModalLoop has just returned, in the frame that
    // opened it. Otherwise (the backstop) a window freed by its dialogs goes
    // only when it was free at two ticks in a row, so that the exec() of a
    // dialog that has just been hidden has returned to its caller first.
    void release(bool endOfLoop)
    {
        if (g_depth > 0)
            return;
        QList<Held> still;
        const QList<Held> held = std::exchange(held_, {});
        for (Held h : held) {
            if (!h.object)
                continue;
            if (runsOwnDialog(h.object)) {
                h.freeTicks = 0;
                still.append(h);
            } else if (endOfLoop || ++h.freeTicks >= 2) {
                h.object->deleteLater();
            } else {
                still.append(h);
            }
        }
        held_ += still;
        if (held_.isEmpty())
            backstop_.stop();
    }

    int held() const
    {
        int n = 0;
        for (const Held &h : held_)
            n += h.object ? 1 : 0;
        return n;
    }

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() != QEvent::DeferredDelete)
            return false;
        auto *w = qobject_cast<QWidget *>(o);
        // Windows, sub-windows and what a sub-window shows (a page or a
        // terminal deletes itself on close).
        if (!w || !(w->isWindow() || qobject_cast<QMdiSubWindow *>(w) ||
                    qobject_cast<QMdiSubWindow *>(w->parentWidget())))
            return false;
        if (g_depth == 0 && !runsOwnDialog(w))
            return false;
        if (std::none_of(held_.begin(), held_.end(), [w](const Held &h) { return h.object == w; }))
            held_.append({w, 0});
        if (!backstop_.isActive())
            backstop_.start();
        return true;
    }

private:
    // A modal dialog of the window (or the window itself) is open.
    static bool runsOwnDialog(QObject *o)
    {
        auto *w = qobject_cast<QWidget *>(o);
        if (!w)
            return false;
        const auto modal = [](const QWidget *d) { return d->isVisible() && d->testAttribute(Qt::WA_ShowModal); };
        if (qobject_cast<QDialog *>(w) && modal(w))
            return true;
        const QList<QDialog *> dialogs = w->findChildren<QDialog *>();
        return std::any_of(dialogs.begin(), dialogs.end(), modal);
    }

    struct Held {
        QPointer<QObject> object;
        int freeTicks = 0;
    };
    QList<Held> held_;
    QTimer backstop_;
};

QPointer<DeleteHold> g_hold;

} // namespace

void cv::InstallWindowDeleteHold()
{
    if (!g_hold && qApp)
        g_hold = new DeleteHold;
}

cv::ModalLoop::ModalLoop()
{
    ++g_depth;
}

cv::ModalLoop::~ModalLoop()
{
    // Posted from here, a held delete runs once this frame has returned to
    // the loop that called it, not inside it.
    if (--g_depth == 0 && g_hold)
        g_hold->release(true);
}

int cv::HeldWindowDeletes()
{
    return g_hold ? g_hold->held() : 0;
}

int cv::ExecModal(QDialog &dialog)
{
    ModalLoop loop;
    return dialog.exec();
}

#pragma once
// Drives a modal dialog from inside its own event loop: fn runs once the
// dialog of type D is the active modal widget.
#include <QApplication>
#include <QTimer>
#include <functional>

template <class D> void WhenModal(std::function<void(D *)> fn, int tries = 500)
{
    QTimer::singleShot(5, qApp, [fn, tries] {
        if (auto *d = qobject_cast<D *>(QApplication::activeModalWidget()); d && d->isVisible())
            fn(d);
        else if (tries > 0)
            WhenModal<D>(fn, tries - 1);
    });
}

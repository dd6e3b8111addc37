#include "platform/ui/qtmessageservice.h"

#include "platform/ui/modalloops.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPointer>
#include <QShowEvent>
#include <QSpacerItem>
#include <QWindow>

#include <algorithm>

namespace {

QMessageBox::Icon iconFor(cv::MsgKind kind)
{
    switch (kind) {
    case cv::MsgKind::Error: return QMessageBox::Critical;
    case cv::MsgKind::Warning: return QMessageBox::Warning;
    case cv::MsgKind::Confirmation: return QMessageBox::Question;
    case cv::MsgKind::Information: return QMessageBox::Information;
    }
    return QMessageBox::NoIcon;
}

struct Map {
    int ours;
    QMessageBox::StandardButton qt;
};
constexpr Map kButtons[] = {{cv::Btn::Yes, QMessageBox::Yes},
                            {cv::Btn::No, QMessageBox::No},
                            {cv::Btn::Ok, QMessageBox::Ok},
                            {cv::Btn::Cancel, QMessageBox::Cancel}};

// A box stands above its owner and in its middle, yet is no child of it:
// the owner (a progress box, a page, a dialog) may be deleted while the box
// waits for its answer, and would take a child with it.
class OwnedBox : public QMessageBox {
public:
    OwnedBox(QWidget *owner, QMessageBox::Icon icon, const QString &caption, const QString &text)
        : QMessageBox(icon, caption, text, QMessageBox::NoButton), owner_(owner)
    {
    }

protected:
    void showEvent(QShowEvent *e) override
    {
        QMessageBox::showEvent(e);
        if (e->spontaneous() || !owner_)
            return;
        QWidget *top = owner_->window();
        if (windowHandle() && top->windowHandle())
            windowHandle()->setTransientParent(top->windowHandle());
        adjustPosition(top);
    }

private:
    QPointer<QWidget> owner_;
};

} // namespace

QWidget *cv::MessageBoxOwner()
{
    // The modal dialog on top, when there is one: a box owned by a window
    // below it could open under the dialog.
    if (QWidget *modal = QApplication::activeModalWidget())
        return modal;
    return QApplication::activeWindow();
}

int cv::QtMessageService::show(const MessageRequest &request)
{
    // On the heap and watched: only this frame deletes the box, and a box
    // that went meanwhile (a stop) answers as Escape would.
    QPointer<QMessageBox> guard = new OwnedBox(MessageBoxOwner(), iconFor(request.kind), request.caption, request.text);
    QMessageBox &box = *guard;
    QMessageBox::StandardButtons qtButtons;
    for (const Map &m : kButtons)
        if (request.buttons & m.ours)
            qtButtons |= m.qt;
    box.setStandardButtons(qtButtons);
    // A short question makes a narrow box whose title bar cuts the caption:
    // the box keeps room for the caption in the title font (window managers
    // often draw it a size larger) beside the window's icon and its title
    // buttons (each about two lines square).
    if (auto *grid = qobject_cast<QGridLayout *>(box.layout())) {
        QFont titleFont = QApplication::font("QMdiSubWindowTitleBar");
        titleFont.setBold(true);
        const QFontMetrics fm(titleFont);
        const int room = fm.horizontalAdvance(request.caption) * 5 / 4 + 10 * fm.height();
        const QMargins m = grid->contentsMargins();
        grid->addItem(new QSpacerItem(std::max(0, room - m.left() - m.right()), 0, QSizePolicy::Minimum,
                                      QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
    for (const Map &m : kButtons)
        if (request.defaultButton == m.ours)
            box.setDefaultButton(m.qt);
    // Closing the box with Escape or the title bar answers Cancel or No when
    // the box has one, else its default.
    if (request.buttons & Btn::Cancel)
        box.setEscapeButton(QMessageBox::Cancel);
    else if (request.buttons & Btn::No)
        box.setEscapeButton(QMessageBox::No);
    int pressed = -1;
    {
        ModalLoop loop;
        pressed = box.exec();
    }
    if (!guard)
        pressed = -1;
    delete guard.data();
    for (const Map &m : kButtons)
        if (pressed == m.qt)
            return m.ours;
    return (request.buttons & Btn::Cancel) ? Btn::Cancel
           : (request.buttons & Btn::No)   ? Btn::No
                                           : request.defaultButton;
}

void cv::InstallQtMessageService()
{
    static QtMessageService service;
    SetMessageService(&service);
    InstallWindowDeleteHold();
}

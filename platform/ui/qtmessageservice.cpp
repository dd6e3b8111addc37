#include "platform/ui/qtmessageservice.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>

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
    QMessageBox box(iconFor(request.kind), request.caption, request.text, QMessageBox::NoButton,
                    MessageBoxOwner());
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
    const int pressed = box.exec();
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
}

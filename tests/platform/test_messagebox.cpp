// The program's message boxes as a user meets them.
#include "platform/ui/modalloops.h"
#include "platform/ui/qtmessageservice.h"
#include "tests/common/testutil.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QWindow>
#include <QFontMetrics>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

// A short question keeps its caption whole in the title bar: the box leaves
// room for the caption in the title font beside the window's icon and its
// title buttons.
TEST(MessageBox, CaptionStaysWholeOverAShortQuestion)
{
    cv::QtMessageService service;
    struct Case {
        const char *caption, *text;
        int buttons;
    };
    for (const Case c : {Case{"Confirmation", "Aborting Printjob?", cv::Btn::Yes | cv::Btn::No},
                         Case{"Confirmation", "Remove All?", cv::Btn::Yes | cv::Btn::No},
                         Case{"Error", "Work-File not found.", cv::Btn::Ok}}) {
        SCOPED_TRACE(c.text);
        int width = 0;
        QString title;
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            width = box->width();
            title = box->windowTitle();
            // CV_MSGBOX_SHOT=<folder> keeps the boxes' pictures for a look.
            if (const QString dir = qEnvironmentVariable("CV_MSGBOX_SHOT"); !dir.isEmpty())
                box->grab().save(dir + QStringLiteral("/box-%1.png").arg(width));
            box->reject();
        });
        cv::MessageRequest r;
        r.kind = cv::MsgKind::Confirmation;
        r.caption = QString::fromLatin1(c.caption);
        r.text = QString::fromLatin1(c.text);
        r.buttons = c.buttons;
        r.defaultButton = cv::ResolveDefaultButton(c.buttons, 0);
        service.show(r);
        EXPECT_EQ(title, r.caption);
        QFont bold = QApplication::font("QMdiSubWindowTitleBar");
        bold.setBold(true);
        const QFontMetrics fm(bold);
        // Icon and three title buttons, each about two text lines square.
        EXPECT_GE(width, fm.horizontalAdvance(r.caption) + 4 * 2 * fm.height());
    }
}

namespace {
cv::MessageRequest Question(const QString &text)
{
    cv::MessageRequest r;
    r.kind = cv::MsgKind::Confirmation;
    r.caption = QStringLiteral("Confirmation");
    r.text = text;
    r.buttons = cv::Btn::Yes | cv::Btn::No;
    r.defaultButton = cv::Btn::No;
    return r;
}

QMessageBox *OpenBox()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
            return box;
    return nullptr;
}
} // namespace

// The window a box stands over goes while the box waits: closed (deleted
// later, as a progress box or a page closes) or deleted outright. The box
// stood above it and in its middle, stays open, and answers what the user
// pressed; the closed window is deleted once the box has returned.
TEST(MessageBox, TheWindowUnderABoxGoesAndTheBoxStaysWhole)
{
    cv::QtMessageService service;
    cv::InstallWindowDeleteHold();
    for (const bool outright : {false, true}) {
        SCOPED_TRACE(outright ? "deleted outright" : "closed");
        QWidget main;
        main.setGeometry(100, 100, 600, 400);
        main.show();
        // A non-modal window of the main window (a mail's progress box).
        QPointer<QDialog> owner = new QDialog(&main);
        owner->setAttribute(Qt::WA_DeleteOnClose);
        owner->setGeometry(400, 300, 300, 200);
        owner->show();
        owner->activateWindow();
        QApplication::setActiveWindow(owner);
        ASSERT_EQ(cv::MessageBoxOwner(), owner.data());
        bool above = false, centred = false, stillOpen = false, ownerKept = false;
        QTimer::singleShot(0, [&] {
            QMessageBox *box = OpenBox();
            ASSERT_NE(box, nullptr);
            above = box->windowHandle()->transientParent() == owner->windowHandle();
            centred = (box->geometry().center() - owner->geometry().center()).manhattanLength() < 40;
            if (outright)
                delete owner.data();
            else
                owner->close();
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            ownerKept = !outright && owner;
            stillOpen = OpenBox() == box && box->isVisible();
            box->button(QMessageBox::Yes)->click();
        });
        EXPECT_EQ(service.show(Question(QStringLiteral("Remove All?"))), cv::Btn::Yes);
        EXPECT_TRUE(above) << "the box stands above the window it was opened over";
        EXPECT_TRUE(centred);
        EXPECT_TRUE(stillOpen) << "the box went with the window";
        if (!outright) {
            EXPECT_TRUE(ownerKept) << "a closed window is not deleted under a box";
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_FALSE(owner) << "and is deleted once the box has returned";
        }
        EXPECT_EQ(OpenBox(), nullptr);
    }
}

// A stack dialog of a window that closes itself while the dialog waits (a
// terminal whose page failed under its graph settings): the window is
// deleted only after the dialog's exec() has returned to its caller.
TEST(MessageBox, AWindowIsNotDeletedUnderItsOwnDialog)
{
    cv::InstallWindowDeleteHold();
    QPointer<QWidget> window = new QWidget;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    bool aliveAfterExec = false;
    {
        QDialog dialog(window);
        QTimer::singleShot(0, window, [&] {
            window->close();
            QTimer::singleShot(200, &dialog, [&dialog] { dialog.accept(); });
        });
        EXPECT_EQ(dialog.exec(), QDialog::Accepted);
        aliveAfterExec = window;
    }
    EXPECT_TRUE(aliveAfterExec);
    EXPECT_TRUE(cvtest::waitFor([&] { return !window; }, 3000)) << "the window goes once its dialog returned";
    EXPECT_EQ(cv::HeldWindowDeletes(), 0);
}

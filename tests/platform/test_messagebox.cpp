// The program's message boxes as a user meets them.
#include "platform/ui/qtmessageservice.h"

#include <QApplication>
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

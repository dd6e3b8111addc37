#pragma once
// The program's real message boxes (QMessageBox through the program's own
// message service), each answered with its default button once it is up,
// so its nested event loop runs as it does for a user. texts: what the
// boxes said, in order.
#include "platform/ui/qtmessageservice.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

class RealBoxes : public cv::MessageService {
public:
    QStringList texts;

    RealBoxes()
    {
        QObject::connect(&answer_, &QTimer::timeout, &answer_, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || box == last_)
                return;
            last_ = box;
            texts << box->text();
            // CV_MSGBOX_SHOT=<folder> keeps the boxes' pictures for a look.
            if (const QString dir = qEnvironmentVariable("CV_MSGBOX_SHOT"); !dir.isEmpty())
                box->grab().save(dir + QStringLiteral("/box-%1.png").arg(texts.size()));
            if (QAbstractButton *b = box->defaultButton())
                b->click();
            else
                box->accept();
        });
        answer_.start(20);
    }
    int show(const cv::MessageRequest &request) override { return real_.show(request); }

private:
    cv::QtMessageService real_;
    QTimer answer_;
    QPointer<QMessageBox> last_;
};

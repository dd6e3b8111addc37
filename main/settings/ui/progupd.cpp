#include "main/settings/ui/progupd.h"

#include "platform/clock.h"
#include "platform/datetime.h"
#include "platform/folders.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

TfProgUpd::TfProgUpd(QWidget *parent)
    : QDialog(parent), check_(*this, [this] { return Settings ? Settings() : TNetSettings(); })
{
    setObjectName(QStringLiteral("fProgUpd"));
    setWindowTitle(QStringLiteral("Update Found"));
    setFixedSize(353, 139);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto *layout = new QVBoxLayout(this);
    auto *panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setStyleSheet(QStringLiteral("QFrame#Panel1 { background: #FFFBF0; }"));
    auto *grid = new QHBoxLayout(panel);
    auto *picture = new QLabel(panel);
    picture->setPixmap(style()->standardIcon(QStyle::SP_ArrowDown).pixmap(32, 32));
    grid->addWidget(picture, 0, Qt::AlignTop);
    auto *texts = new QWidget(panel);
    grid->addWidget(texts, 1);
    Label1 = new QLabel(QStringLiteral("New version of Corvalin is available!"), texts);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont f = Label1->font();
    f.setPointSize(f.pointSize() + 2);
    Label1->setFont(f);
    Label1->setStyleSheet(QStringLiteral("color: blue;"));
    Label1->move(0, 0);
    Label2 = new QLabel(QStringLiteral("Your version:"), texts);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->move(0, 28);
    Label3 = new QLabel(QStringLiteral("Latest version:"), texts);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->move(0, 46);
    Label4 = new QLabel(QStringLiteral("?"), texts);
    Label4->setObjectName(QStringLiteral("Label4"));
    Label5 = new QLabel(QStringLiteral("?"), texts);
    Label5->setObjectName(QStringLiteral("Label5"));
    for (QLabel *l : {Label1, Label2, Label3, Label4, Label5})
        l->adjustSize();
    layout->addWidget(panel, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    Button1 = new QPushButton(QStringLiteral("&Download Now"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button2 = new QPushButton(QStringLiteral("&Cancel"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    layout->addLayout(buttons);

    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
}

void TfProgUpd::CheckForUpdates(bool userAsked)
{
    if (userAsked)
        check_.Check(true);
    else
        QTimer::singleShot(0, this, [this] { check_.Check(false); });
}

void TfProgUpd::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TfProgUpd::FormShow()
{
    const int left = qMax(Label2->x() + Label2->width(), Label3->x() + Label3->width()) + 10;
    Label4->setText(check_.OwnVersion);
    Label5->setText(check_.ServerVersion);
    Label4->adjustSize();
    Label5->adjustSize();
    Label4->move(left, Label2->y());
    Label5->move(left, Label3->y());
    if (parentWidget())
        move(parentWidget()->geometry().center() - rect().center());
    Button1->setFocus();
}

void TfProgUpd::Button1Click()
{
    // The server's path is only offered as a name; the user chooses where it goes.
    const QString suggested = cv::SanitizeName(QFileInfo(updatePath_).fileName());
    chosen_ = ChooseSaveFile ? ChooseSaveFile(this, suggested)
                             : QFileDialog::getSaveFileName(this, QStringLiteral("Save File as"), suggested);
    done(QDialog::Accepted);
}

void TfProgUpd::Button2Click()
{
    chosen_.clear();
    done(QDialog::Accepted); // the form's modal result is OK either way
}

QString TfProgUpd::OwnFileVersion()
{
    return FileVersion ? FileVersion() : QString();
}

QString TfProgUpd::ShowUpdateFound(const QString &, const QString &, const QString &updatePath)
{
    updatePath_ = updatePath;
    chosen_.clear();
    exec();
    return chosen_;
}

void TfProgUpd::EndCheck()
{
    if (OnEndCheck)
        OnEndCheck();
}

void TfProgUpd::SetLastAutoCheckDate(int32_t day)
{
    if (OnLastAutoCheckDate)
        OnLastAutoCheckDate(day);
}

int32_t TfProgUpd::Today()
{
    return TodayNumber ? TodayNumber() : cv::datePart(cv::CurrentClock().now());
}

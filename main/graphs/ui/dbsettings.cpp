/*
 * Lets the user edit the fetch interval and the start time, which callers hold as a list index and
 * a minute of the day. RunDataBufferSettings puts the caller's values into the controls, runs the
 * dialog modally and reads them back after OK. The constructor places the controls at fixed
 * positions, then widens the dialog if the button texts need more room.
 */
#include "main/graphs/ui/dbsettings.h"

#include "main/graphs/ui/graphdialoghost.h"
#include "platform/ui/localizerui.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include <algorithm>

TfDBSettings::TfDBSettings(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("fDBSettings"));
    setWindowTitle(QStringLiteral("Data-Buffer Settings"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(289, 129);
    QFont f(QStringLiteral("Microsoft Sans Serif"));
    f.setPixelSize(11);
    setFont(f);

    auto *l1 = new QLabel(QStringLiteral("Get Data-Buffers every:"), this);
    l1->setObjectName(QStringLiteral("Label1"));
    l1->setGeometry(8, 16, 140, 16);
    CbInterval = new QComboBox(this);
    CbInterval->setObjectName(QStringLiteral("CbInterval"));
    CbInterval->setGeometry(152, 12, 129, 21);
    // The position in this list is the value callers exchange, so the order has to match
    // kDataBufferIntervals: index 4 is "6 hours" here and 6 there.
    CbInterval->addItems({QStringLiteral("1 hour"), QStringLiteral("2 hours"), QStringLiteral("3 hours"),
                          QStringLiteral("4 hours"), QStringLiteral("6 hours"), QStringLiteral("8 hours"),
                          QStringLiteral("12 hours"), QStringLiteral("24 hours")});
    CbInterval->setCurrentIndex(7);

    auto *l2 = new QLabel(QStringLiteral("From Reference-point:"), this);
    l2->setObjectName(QStringLiteral("Label2"));
    l2->setGeometry(8, 52, 140, 16);
    SE_StartUren = new QSpinBox(this);
    SE_StartUren->setObjectName(QStringLiteral("SE_StartUren"));
    // Together with the minutes' 0 to 59 this limits the result to 23 * 60 + 59 = 1439, the last
    // minute of a day.
    SE_StartUren->setRange(0, 23);
    SE_StartUren->setGeometry(152, 48, 41, 22);
    auto *colon = new QLabel(QStringLiteral(":"), this);
    colon->setObjectName(QStringLiteral("Label3"));
    colon->setGeometry(196, 52, 6, 16);
    SE_StartMinuten = new QSpinBox(this);
    SE_StartMinuten->setObjectName(QStringLiteral("SE_StartMinuten"));
    SE_StartMinuten->setRange(0, 59);
    SE_StartMinuten->setGeometry(204, 48, 41, 22);
    auto *hour = new QLabel(QStringLiteral("hour"), this);
    hour->setObjectName(QStringLiteral("Label4"));
    hour->setGeometry(250, 52, 34, 16);

    OKBtn = new QPushButton(QStringLiteral("&OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    OKBtn->setGeometry(48, 92, 75, 25);
    CancelBtn = new QPushButton(QStringLiteral("&Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CancelBtn->setGeometry(128, 92, 75, 25);
    HelpBtn = new QPushButton(QStringLiteral("&Help"), this);
    HelpBtn->setObjectName(QStringLiteral("HelpBtn"));
    HelpBtn->setGeometry(208, 92, 75, 25);
    {
        // The designed row of buttons, right-aligned, each as wide as the
        // style needs for its text.
        const int bw = std::max({75, OKBtn->sizeHint().width(), CancelBtn->sizeHint().width(),
                                 HelpBtn->sizeHint().width()});
        // Three buttons, two gaps of 5 and a margin of 6 at each side. At 75 wide they need 247,
        // so a dialog of 289 keeps its width; at 100 they need 322 and it grows.
        const int w = std::max(width(), 3 * bw + 2 * 5 + 2 * 6);
        setFixedSize(w, height());
        // Laid out from the right: with a width of 289 and buttons of 75, Help lands at 208,
        // Cancel at 128 and OK at 48.
        int x = w - 6 - bw;
        for (QPushButton *b : {HelpBtn, CancelBtn, OKBtn}) {
            b->setGeometry(x, 92, bw, 25);
            x -= bw + 5;
        }
    }
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(HelpBtn, &QPushButton::clicked, this, [this] { HelpBtnClick(); });
    TntFormCreate();
    cv::LocalizeForm(this);
}

void TfDBSettings::TntFormCreate() { setProperty("HelpContext", HelpContext); }

void TfDBSettings::HelpBtnClick() { GetGraphDialogHost().ShowHelp(HelpContext); }

void TfDBSettings::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // Centred over the top-level window that holds the parent; without a parent the placing is
    // left to Qt.
    if (parentWidget())
        move(parentWidget()->window()->geometry().center() - rect().center());
    OKBtn->setFocus();
}

void TfDBSettings::SetValues(int timeIndex, int startTime)
{
    // An index outside the list becomes "no selection", which GetValues recognises and answers by
    // leaving the caller's index alone.
    CbInterval->setCurrentIndex(timeIndex >= 0 && timeIndex < CbInterval->count() ? timeIndex : -1);
    // Clamped first so that both fields get a valid part: 510 gives 8 and 30, while 1500 becomes
    // 1439 and shows 23:59.
    const int start = std::clamp(startTime, 0, 1439);
    SE_StartUren->setValue(start / 60);
    SE_StartMinuten->setValue(start % 60);
}

void TfDBSettings::GetValues(int &timeIndex, int &startTime) const
{
    // timeIndex is written only when something is selected, so the caller must pass in a
    // meaningful value.
    if (CbInterval->currentIndex() >= 0)
        timeIndex = CbInterval->currentIndex();
    startTime = SE_StartUren->value() * 60 + SE_StartMinuten->value();
}

bool RunDataBufferSettings(QWidget *owner, int &timeIndex, int &startTime)
{
    TfDBSettings dialog(owner);
    dialog.SetValues(timeIndex, startTime);
    // On Cancel or close, both references keep the values they came with.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    dialog.GetValues(timeIndex, startTime);
    return true;
}

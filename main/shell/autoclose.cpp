/*
 * Runs the countdown that ends an automatic run, with TAutoCloseLogic holding the state and
 * TfAutoClose displaying it. The first show passes the state of both sides to the logic and starts
 * SDTimer. After that a UM_BUFFERSREAD message finishes the data side, while each timer tick polls
 * AutoOutputDone for the output side. With both finished the gauge climbs, and at GaugeMax the
 * dialog closes with ResultOk, unless a button has closed it earlier with its own result.
 */
#include "main/shell/autoclose.h"

#include "main/shell/help.h"
#include "main/shell/shellstrings.h"
#include "platform/resstrings.h"
#include "platform/usermessages.h"
#include "platform/ui/localizerui.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

// Sets both sides but leaves progress_ alone, so one logic object serves one countdown.
void TAutoCloseLogic::Show(bool buffersReady, bool autoOutputDone)
{
    dataDone_ = buffersReady;
    dataText_ = buffersReady ? SideText::Dash : SideText::Busy;
    outputDone_ = autoOutputDone;
    outputText_ = autoOutputDone ? SideText::Dash : SideText::Busy;
}

void TAutoCloseLogic::BuffersRead()
{
    dataDone_ = true;
    dataText_ = SideText::Ready;
}

// Finished output is remembered: a later false from the caller does not undo it or halt the gauge.
// The tick that sees the last side finish already counts, so with both sides done at the start the
// 600th call returns true, and so does each call after it.
bool TAutoCloseLogic::Tick(bool autoOutputDone)
{
    if (!outputDone_ && autoOutputDone) {
        outputDone_ = true;
        outputText_ = SideText::Ready;
    }
    if (dataDone_ && outputDone_ && progress_ < GaugeMax)
        ++progress_;
    return progress_ >= GaugeMax;
}

namespace {
// Each case sets the style sheet as well as the text, so no colour of an earlier state remains.
void showSide(QLabel *label, TAutoCloseLogic::SideText t)
{
    switch (t) {
    case TAutoCloseLogic::SideText::Dash:
        label->setText(QStringLiteral("-"));
        label->setStyleSheet(QString());
        break;
    case TAutoCloseLogic::SideText::Busy:
        label->setText(cv::LoadStr(shellstr::Busy));
        label->setStyleSheet(QStringLiteral("color: red;"));
        break;
    case TAutoCloseLogic::SideText::Ready:
        label->setText(cv::LoadStr(shellstr::Ready));
        label->setStyleSheet(QStringLiteral("color: green;"));
        break;
    }
}
} // namespace

TfAutoClose::TfAutoClose(QWidget *owner) : QDialog(owner), handle_(this)
{
    // Comes first because showSide later loads the Busy and Ready texts by their identifiers.
    cvshell::RegisterShellStrings();
    setObjectName(QStringLiteral("fAutoClose"));
    setWindowTitle(QStringLiteral("Automatic Closing"));
    setModal(true);

    lbDataBuffers = new QLabel(QStringLiteral("Updating Data-Buffers:"), this);
    lbDataBuffers->setObjectName(QStringLiteral("lbDataBuffers"));
    lbAutoPrint = new QLabel(QStringLiteral("Auto-Print/Mail/Export:"), this);
    lbAutoPrint->setObjectName(QStringLiteral("lbAutoPrint"));
    lbDataStat = new QLabel(QStringLiteral("-"), this);
    lbDataStat->setObjectName(QStringLiteral("lbDataStat"));
    lbAutoStat = new QLabel(QStringLiteral("-"), this);
    lbAutoStat->setObjectName(QStringLiteral("lbAutoStat"));
    Gauge = new QProgressBar(this);
    Gauge->setObjectName(QStringLiteral("Gauge"));
    Gauge->setRange(0, TAutoCloseLogic::GaugeMax);
    Gauge->setValue(0);
    Gauge->setTextVisible(false);
    lbFailures = new QLabel(this);
    lbFailures->setObjectName(QStringLiteral("lbFailures"));
    lbFailures->setWordWrap(true);
    lbFailures->setStyleSheet(QStringLiteral("color: red;"));
    lbFailures->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lbFailures->hide();
    CbShutDown = new QCheckBox(QStringLiteral("Log Off"), this);
    CbShutDown->setObjectName(QStringLiteral("CbShutDown"));
    btStop = new QPushButton(QStringLiteral("&Cancel"), this);
    btStop->setObjectName(QStringLiteral("btStop"));
    btStop->setToolTip(QStringLiteral("Do Not Close Corvalin"));
    BbExit = new QPushButton(QStringLiteral("&Abort"), this);
    BbExit->setObjectName(QStringLiteral("BbExit"));
    BbExit->setToolTip(QStringLiteral("Exit Corvalin"));
    SbHelp = new QPushButton(QStringLiteral("&Help"), this);
    SbHelp->setObjectName(QStringLiteral("SbHelp"));
    // Buttons in a QDialog are auto-default, so Enter could press Cancel or Abort by accident
    // during the unattended wait.
    for (QPushButton *b : {btStop, BbExit, SbHelp})
        b->setAutoDefault(false);

    auto *grid = new QGridLayout;
    grid->addWidget(lbDataBuffers, 0, 0);
    grid->addWidget(lbDataStat, 0, 1);
    grid->addWidget(lbAutoPrint, 1, 0);
    grid->addWidget(lbAutoStat, 1, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btStop);
    buttons->addWidget(BbExit);
    buttons->addWidget(SbHelp);
    auto *top = new QVBoxLayout(this);
    top->addLayout(grid);
    top->addWidget(lbFailures);
    top->addWidget(Gauge);
    top->addWidget(CbShutDown);
    top->addLayout(buttons);

    // Escape rejects the dialog, which is the Cancel result.
    connect(btStop, &QPushButton::clicked, this, [this] { done(ResultCancel); });
    // The value 2 differs from QDialog's own Rejected (0) and Accepted (1), so the caller can tell
    // Abort from the other two endings.
    connect(BbExit, &QPushButton::clicked, this, [this] { done(ResultAbort); });
    connect(SbHelp, &QPushButton::clicked, this, [this] { SbHelpClick(); });

    // The timer is only created here; TntFormShow starts it.
    SDTimer = cv::MakeTimer([this] { SDTimerTimer(); });
    cv::LocalizeForm(this);
}

TfAutoClose::~TfAutoClose() = default;

// 1 tells the sender that the message was handled, 0 that it was not.
LRESULT TfAutoClose::WndProc(UINT msg, WPARAM, LPARAM)
{
    if (msg == UM_BUFFERSREAD) {
        BuffersRead();
        return 1;
    }
    return 0;
}

void TfAutoClose::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Only the first show starts the countdown. BuffersRead() does not update BuffersReady, so a
    // second logic_.Show could put a finished data side back to Busy.
    if (!shown_) {
        shown_ = true;
        TntFormShow();
    }
}

void TfAutoClose::TntFormShow()
{
    // AutoOutputDone is called untested, here and in each tick, so it must not be set to an empty
    // function. AutoOutputFailures may be empty.
    logic_.Show(BuffersReady, AutoOutputDone());
    showSides();
    SDTimer->start(100);
}

void TfAutoClose::BuffersRead()
{
    logic_.BuffersRead();
    showSides();
}

void TfAutoClose::SDTimerTimer()
{
    const bool finished = logic_.Tick(AutoOutputDone());
    showSides();
    Gauge->setValue(logic_.Progress());
    if (finished) {
        // Stopped before done() so that no further tick arrives for a closed dialog.
        SDTimer->stop();
        done(ResultOk);
    }
}

void TfAutoClose::SbHelpClick()
{
    cvshell::ShowHelpContext(helpContext_);
}

// Runs on each tick: showSide first writes the normal state, then a failure overrides it. Failure
// lines are listed even while output is still busy, but "Failed" appears only when it has
// finished. Failures do not hold up the countdown.
void TfAutoClose::showSides()
{
    showSide(lbDataStat, logic_.DataText());
    showSide(lbAutoStat, logic_.OutputText());
    // Output that failed is never shown as done.
    const QStringList failures = AutoOutputFailures ? AutoOutputFailures() : QStringList();
    if (!failures.isEmpty()) {
        if (logic_.OutputDone()) {
            lbAutoStat->setText(QStringLiteral("Failed"));
            lbAutoStat->setStyleSheet(QStringLiteral("color: red;"));
        }
        const QString text = failures.join(u'\n');
        // The dialog is resized only when the list has changed, not ten times a second.
        if (lbFailures->text() != text) {
            lbFailures->setText(text);
            lbFailures->show();
            adjustSize();
        }
    }
}

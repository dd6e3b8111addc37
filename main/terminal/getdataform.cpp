/*
 * Runs a modal progress dialog around a TGetDataWalk, which does the reading itself. Run writes
 * the caller's values into the walk and blocks in cv::ExecModal; showing the dialog starts the
 * walk, and a UM_INCREMENTREPLY passes through WndProc to WalkReply, whose outcome closes the
 * dialog as accepted or rejected. The walk calls back through the host methods to send requests,
 * post steps and update the bar and titles. GetDataDialog hands out one shared dialog, which is
 * why Run refuses while Busy.
 */
#include "main/terminal/getdataform.h"

#include "main/link/convert.h"
#include "main/terminal/termhost.h"
#include "main/terminal/terminal.h"
#include "platform/usermessages.h"
#include "platform/ui/modalloops.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// A QPointer turns null when its dialog is destroyed, for example along with its parent, so the
// next GetDataDialog call builds a new one.
QPointer<TfOphalen> g_dialog;
}

TfOphalen *GetDataDialog(QWidget *ownerIfNew)
{
    if (!g_dialog)
        g_dialog = new TfOphalen(ownerIfNew);
    return g_dialog;
}

TfOphalen::TfOphalen(QWidget *parent) : QDialog(parent), Walk(*this), handle_(this)
{
    setObjectName(QStringLiteral("fOphalen"));
    setWindowTitle(QStringLiteral("Get Data"));
    setModal(true);
    setFixedSize(290, 101);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    TntPanel1 = new QFrame(this);
    TntPanel1->setObjectName(QStringLiteral("TntPanel1"));
    TntPanel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    auto *panel = new QVBoxLayout(TntPanel1);
    Titel2 = new QLabel(TntPanel1);
    Titel2->setObjectName(QStringLiteral("Titel2"));
    QFont bold = Titel2->font();
    bold.setBold(true);
    Titel2->setFont(bold);
    Titel = new QLabel(TntPanel1);
    Titel->setObjectName(QStringLiteral("Titel"));
    voortgang = new QProgressBar(TntPanel1);
    voortgang->setObjectName(QStringLiteral("voortgang"));
    voortgang->setTextVisible(false);
    panel->addWidget(Titel2);
    panel->addWidget(Titel);
    panel->addWidget(voortgang);
    layout->addWidget(TntPanel1);
    TntBitBtn1 = new QPushButton(QStringLiteral("&Cancel"), this);
    TntBitBtn1->setObjectName(QStringLiteral("TntBitBtn1"));
    layout->addWidget(TntBitBtn1, 0, Qt::AlignHCenter);
    connect(TntBitBtn1, &QPushButton::clicked, this, [this] { TntBitBtn1Click(); });
}

TfOphalen::~TfOphalen() = default;

bool TfOphalen::Run(uint8_t mode, TAfd *afd, TPagE *page, TfTerminal *terminal, TDirView *tree)
{
    // One walk at a time: another window asking while a walk runs (its page
    // read goes on meanwhile) does not take over the running walk's fields.
    if (Busy())
        return false;
    // FetchMode, ResultAfd and ResultPage are references into Walk, so these assignments must come
    // before ExecModal shows the dialog and thereby starts the walk.
    FetchMode = mode;
    ResultAfd = afd;
    ResultPage = page;
    FetchTerminal = terminal;
    Walk.FetchTree = tree;
    // With rect() at 290 by 101 its centre is (144, 50); an owner centred on (800, 500) puts the
    // top left corner at (656, 450).
    if (QWidget *owner = terminal ? terminal->window() : nullptr; owner && owner != this)
        move(owner->geometry().center() - rect().center());
    // The asking terminal may close during the walk (its page failed): it
    // stays until the walk has returned to it.
    return cv::ExecModal(*this) == QDialog::Accepted;
}

void TfOphalen::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    TntFormShow();
}

void TfOphalen::TntFormShow()
{
    Walk.Start();
}

void TfOphalen::TntBitBtn1Click()
{
    reject();
}

void TfOphalen::reject()
{
    // The run ends here; a reply still on its way is refused when it comes.
    Walk.Abort();
    QDialog::reject();
}

LRESULT TfOphalen::WndProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg != UM_INCREMENTREPLY)
        return 0;
    // A hidden dialog has no run going on; the walk refuses the message.
    const TGetDataWalk::Outcome o = isVisible() ? Walk.WalkReply(wParam, reinterpret_cast<const cv::CVRxString *>(lParam))
                                                : TGetDataWalk::Ignored;
    // A Cancel outcome comes from the walk itself, so it goes straight to QDialog::reject and
    // skips the Walk.Abort that the override makes for the button.
    if (o == TGetDataWalk::Ok)
        accept();
    else if (o == TGetDataWalk::Cancel)
        QDialog::reject();
    return o == TGetDataWalk::Ignored ? 0 : 1;
}

void TfOphalen::SendInit(cv::CVTxString &request, cv::TTranslateOptions options, uint16_t runId)
{
    GetTerminalHost().SetInit(request, options, handle_, runId);
}

void TfOphalen::PostStep(uint16_t runId, const cv::CVRxString *reply)
{
    // The reply travels as a bare pointer in lParam and WndProc casts it back, so it has to live
    // until the message is delivered.
    cv::PostMessage(handle_, UM_INCREMENTREPLY, runId, reinterpret_cast<LPARAM>(reply));
}

int TfOphalen::PageAccess(cv::TTranslateOptions pageOptions)
{
    TerminalHost &h = GetTerminalHost();
    return cv::PageAccess(pageOptions, h.ControllerModel(), h.InstallerSettings());
}

bool TfOphalen::FactoryMode() { return GetTerminalHost().FactoryMode(); }
CTree *TfOphalen::PageDataTree() { return GetTerminalHost().PageDataTree(); }
int TfOphalen::OpenTerminalCount() { return TfTerminal::OpenTerminalCount; }

void TfOphalen::ShowProgress(int position, int maximum)
{
    // A maximum of 0 would turn the bar into Qt's busy indicator, hence the floor of 1. setValue
    // ignores a value outside the range, hence the clamp: position 7 of 5 shows as 5.
    voortgang->setMaximum(std::max(1, maximum));
    voortgang->setValue(std::clamp(position, 0, voortgang->maximum()));
}

void TfOphalen::ShowTitles(const QString &title, const QString &title2, bool allPages)
{
    Titel->setText(title);
    Titel->setAlignment(allPages ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
    Titel2->setText(title2);
    Titel2->setVisible(allPages);
}

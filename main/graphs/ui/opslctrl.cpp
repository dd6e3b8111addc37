#include "main/graphs/ui/opslctrl.h"

#include "main/graphs/ui/graphdialoghost.h"
#include "platform/ui/localizerui.h"
#include "platform/usermessages.h"

#include <QHideEvent>
#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <cstring>

TfOpslCtrl::TfOpslCtrl(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("fOpslCtrl"));
    setWindowTitle(QStringLiteral("Data-Buffering"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    setFixedSize(217, 97);
    QFont f(QStringLiteral("Microsoft Sans Serif"));
    f.setPixelSize(11);
    setFont(f);
    Label1 = new QLabel(QStringLiteral("Data Exchange"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setGeometry(8, 16, 201, 16);
    BbCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    BbCancel->setObjectName(QStringLiteral("BbCancel"));
    const int bw = std::max(75, BbCancel->sizeHint().width());
    BbCancel->setGeometry((width() - bw) / 2, 56, bw, 25);
    connect(BbCancel, &QPushButton::clicked, this, &QDialog::reject);
    cv::LocalizeForm(this);
    linkCheck_ = cv::MakeTimer([this] { CheckLink(); });
}

TfOpslCtrl::~TfOpslCtrl() = default;

bool TfOpslCtrl::Exchange()
{
    if (parentWidget())
        move(parentWidget()->window()->geometry().center() - rect().center());
    const bool ok = exec() == QDialog::Accepted;
    waiting_ = false;
    linkCheck_->stop();
    return ok;
}

void TfOpslCtrl::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // A window shown again while it waits (restored from the task bar, its
    // owner raised) sends nothing more: one request per exchange.
    if (opened_)
        return;
    opened_ = true;
    TntFormShow();
}

void TfOpslCtrl::hideEvent(QHideEvent *e)
{
    QDialog::hideEvent(e);
    if (!e->spontaneous())
        opened_ = false;
}

void TfOpslCtrl::TntFormShow()
{
    // Each exchange has its own run id, so a late reply of a cancelled one
    // never closes the next.
    runId_ = uint16_t(runId_ + 1 == 0 ? 1 : runId_ + 1);
    waiting_ = true;
    // Sent once the dialog's loop runs, so that a reply made at once still
    // finds the dialog waiting.
    QMetaObject::invokeMethod(this, [this] { Send(); }, Qt::QueuedConnection);
}

void TfOpslCtrl::Send()
{
    if (!waiting_ || !isVisible())
        return;
    cv::CVTxString request = Request;
    TGraphDialogHost &host = GetGraphDialogHost();
    if (host.LinkUp() && host.SetOpslCtrl(request, handle_, runId_)) {
        if (waiting_)
            linkCheck_->start(LinkCheckMs);
        return;
    }
    AnswerLocally();
}

void TfOpslCtrl::CheckLink()
{
    if (!waiting_) {
        linkCheck_->stop();
        return;
    }
    if (!GetGraphDialogHost().LinkUp())
        AnswerLocally();
}

void TfOpslCtrl::AnswerLocally()
{
    linkCheck_->stop();
    cv::CVRxString reply;
    reply.Data[0] = 0x18; // CAN
    reply.Data[1] = Request.Length > 0 ? Request.Data[0] : 0;
    reply.Data[2] = Request.Length > 1 ? Request.Data[1] : 0;
    reply.Data[3] = reply.Data[4] = '?';
    reply.Length = 5;
    WndProc(UM_OPSLCTRLREPLY, runId_, reinterpret_cast<LPARAM>(&reply));
}

LRESULT TfOpslCtrl::WndProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg != UM_OPSLCTRLREPLY)
        return 0;
    if (!waiting_ || wParam != runId_ || !lParam)
        return 0;
    const auto *reply = reinterpret_cast<const cv::CVRxString *>(lParam);
    const int n = std::clamp(reply->Length, 0, cv::CVTxString::Capacity);
    Request.Length = n;
    std::memcpy(Request.Data, reply->Data, size_t(n));
    waiting_ = false;
    linkCheck_->stop();
    accept();
    return 1;
}

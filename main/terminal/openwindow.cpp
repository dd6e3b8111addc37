/*
 * Lists the controller's departments while a modal dialog shows progress, pausing wherever a name
 * depends on a live status value. WalkDepartments either adds nodes or sends a request and
 * returns; the reply, routed from WndProc through StatusReply, re-enters it at the same
 * department. RunId ties replies to their run, and WalkAfd and WalkDone hold the place between
 * messages. The form's timer watches WalkDone and ends the dialog, which copies new nodes into the
 * saved page data before the view is released.
 */
#include "main/terminal/openwindow.h"

#include "main/devicedesc/afd.h"
#include "main/devicedesc/lookups.h"
#include "main/link/codecs.h"
#include "main/link/replychecks.h"
#include "main/link/rwstack.h"
#include "main/settings/tree.h"
#include "main/terminal/dirviewqt.h"
#include "main/terminal/terminal.h"
#include "main/terminal/terminaltree.h"
#include "main/terminal/termpage.h"
#include "platform/inifile.h"
#include "platform/resstrings.h"
#include "platform/usermessages.h"
#include "platform/ui/localizerui.h"
#include "platform/ui/modalloops.h"
#include "utils/shortstring.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QTreeWidget>

namespace {

TOpenWindowHost g_defaultHost;
TOpenWindowHost *g_host = nullptr;
QPointer<TfMyKeuze> g_dialog;

constexpr int kTimerMs = 100;
constexpr int kOpenNewWindowString = 49987;
// Bytes of a status reply up to the end of its value.
constexpr int kStatusReplyBytes = 10;

bool HasStatusPoint(const TAfd *a)
{
    return a->StatusPage != 255 || a->StatusLine != 255;
}

} // namespace

TOpenWindowHost &GetOpenWindowHost()
{
    return g_host ? *g_host : g_defaultHost;
}

// The host is not owned, and null brings the default back. A dialog takes its host once, in its
// constructor, so a host set later does not reach an existing dialog.
void SetOpenWindowHost(TOpenWindowHost *host)
{
    g_host = host;
}

// --- the walk -----------------------------------------------------------------

QString TOpenWindowWalk::ReadDeptName(const TAfd *afd, bool site) const
{
    if (!afd || NamesFile.isEmpty())
        return {};
    const QString section = host_.ControllerModel() == SiteSystemModel
                                ? QString::asprintf("SITE%.2d", int(afd->DeptNr))
                                : QStringLiteral("ROOT");
    const QString key = site ? QStringLiteral("t_name")
                             : QString::asprintf("t_%.2d.%.2d", int(afd->DeptNr), int(afd->SubDeptNr));
    // One read per name: the file may change while the program runs.
    const cv::IniFile ini(NamesFile);
    return ini.ReadString(section, key, QString());
}

void TOpenWindowWalk::Start()
{
    // A new number makes StatusReply turn away replies still under way from the run before.
    ++RunId;
    WalkAfd = GetAfdList();
    position_ = 0;
    if (Progress)
        Progress(0, AfdCount());
    if (CTree *tree = host_.DeptTree()) {
        // Runs before ClearChildren because view items hold pointers to these nodes as their data.
        TDirView::ForgetData(tree, false);
        tree->ClearChildren();
    }
    WalkDone = false;
    host_.SynchroniseSites();
    NamesFile = host_.DeviceIniName();
    WalkDepartments(-1);
}

void TOpenWindowWalk::SendStatus()
{
    cv::CVTxString request;
    cv::RequestWriter(request).letters("RS").byte(WalkAfd->DeptNr).byte(WalkAfd->SubDeptNr).byte(WalkAfd->StatusPage).byte(
        WalkAfd->StatusLine);
    host_.SendName(request, GetDataOptions(WalkAfd, WalkAfd->StatusPage, WalkAfd->StatusLine), Window, RunId);
}

void TOpenWindowWalk::SiteHeading()
{
    if (!View || View->TopCount() == 0)
        return;
    TDirItem *last = View->Top(View->TopCount() - 1);
    // The number the last department caption starts with.
    bool ok = false;
    // With "03.01 - Store" last, department 5 opens a new site and gets a heading, while 3.02 does
    // not. The first site gets none, since the view is still empty then.
    const int n = View->Text(last).left(2).toInt(&ok);
    if (!ok || n >= WalkAfd->DeptNr)
        return;
    if (SetShowRoot)
        SetShowRoot(false);
    CTree *tree = host_.DeptTree();
    const QString none;
    CTree *sep = tree ? tree->AddChild(QStringLiteral("S"), none, none, none, 0, none, -1) : nullptr;
    View->AddChild(nullptr, none, sep, -1, -1);
    CTree *site = tree ? tree->AddChild(QStringLiteral("S"), none, none, none, 0, none, -1) : nullptr;
    View->AddChild(nullptr, ReadDeptName(WalkAfd, true), site, SiteImage, SiteImage);
}

// A negative index means the value of WalkAfd's status point is unknown. The loop runs on until a
// department needs that value or the list ends, either by null or by coming back to its first
// entry; with an empty list the walk is done at once.
void TOpenWindowWalk::WalkDepartments(int index)
{
    TAfd *first = GetAfdList();
    while (WalkAfd) {
        if (HasStatusPoint(WalkAfd) && index < 0) {
            SendStatus();
            return;
        }
        const QString text = WSmallToWide(TextAtString(WalkAfd->DeptTexts, std::max(0, index)));
        if (host_.ControllerModel() == SiteSystemModel)
            SiteHeading();
        QString name = ReadDeptName(WalkAfd, false).left(255);
        // DeptName takes only the name from the names file, before the fallback below, so it stays
        // empty when the caption uses the description's text.
        WalkAfd->DeptName = WideToWSmall(name);
        if (name.isEmpty())
            name = text;
        const QString caption =
            QString::asprintf("%.2d.%.2d - ", int(WalkAfd->DeptNr), int(WalkAfd->SubDeptNr)) + name;
        const QString none;
        CTree *tree = host_.DeptTree();
        CTree *node = tree ? tree->AddChild(caption, none, none, none, 0, WSmallToWide(WalkAfd->ShortName), -1)
                           : nullptr;
        if (View)
            View->AddChild(nullptr, caption, node, DepartmentImage, DepartmentImage);
        if (!ChosenAfd)
            ChosenAfd = WalkAfd;
        WalkAfd = WalkAfd->Next;
        // The value belonged to the department just listed; the next one with a status point must
        // ask for its own.
        index = -1;
        ++position_;
        if (Progress)
            Progress(position_, AfdCount());
        if (WalkAfd == first)
            break;
    }
    WalkDone = true;
}

// Turns a reply into the text index for WalkAfd and continues the walk. A reply with error code
// 0xFF, or one for another status point, leaves value at -1, the mark for not known, on which
// WalkDepartments asks again. Other errors give 0, the index also used without a status point.
bool TOpenWindowWalk::StatusReply(uintptr_t wParam, const cv::CVRxString *reply)
{
    if (!cv::IsCurrentRun(wParam, RunId) || !reply || !WalkAfd || WalkDone)
        return false;
    float value = -1;
    uint8_t code = 0;
    if (IsErrorReply(*reply, QStringLiteral("RS"), code)) {
        if (code != 0xFF)
            value = 0;
    } else if (reply->Length >= kStatusReplyBytes && reply->Data[0] == 'r' && reply->Data[1] == 's' &&
               reply->Data[2] == WalkAfd->DeptNr && reply->Data[3] == WalkAfd->SubDeptNr &&
               reply->Data[4] == WalkAfd->StatusPage && reply->Data[5] == WalkAfd->StatusLine) {
        // The oldest controllers' converted reply runs past the value; the
        // value itself stands at the same place.
        value = cv::UnpackSingle(reply->Data + 6);
    }
    WalkDepartments(RoundStatusValue(value));
    return true;
}

bool TOpenWindowWalk::Finish()
{
    if (!View || View->TopCount() == 0)
        return false;
    WalkAfd = ChosenAfd = GetAfdList();
    ChosenPage = ChosenAfd ? ChosenAfd->Pages : nullptr;
    return true;
}

void TOpenWindowWalk::Close()
{
    CTree *saved = host_.PageDataTree();
    if (!View || !saved)
        return;
    for (int i = 0; i < View->TopCount(); ++i) {
        CTree *node = View->Data(View->Top(i));
        if (!node || node->GetLevel() != 0)
            continue;
        bool known = false;
        // Whole captions are compared, so a renamed department counts as new, and an entry already
        // saved is left as it stands.
        for (CTree *c = saved->FirstChild(); c && !known; c = saved->NextChild(c))
            known = c->GetKey() == node->GetKey();
        if (!known)
            saved->AddChild(node->GetKey(), node->GetName(), node->GetUnit(), node->GetValue(), node->GetIndex(),
                            node->GetExtra(), node->GetNumber());
    }
}

// --- the form -----------------------------------------------------------------

TfMyKeuze *OpenWindowDialog(QWidget *ownerIfNew)
{
    if (!g_dialog)
        g_dialog = new TfMyKeuze(ownerIfNew);
    return g_dialog;
}

TfMyKeuze::TfMyKeuze(QWidget *parent) : QDialog(parent), Walk(GetOpenWindowHost()), handle_(this)
{
    setObjectName(QStringLiteral("fMyKeuze"));
    setWindowTitle(QStringLiteral("Open New Window..."));
    setModal(true);
    setFixedSize(257, 89);
    TntLabel1 = new QLabel(QStringLiteral("Loading...."), this);
    TntLabel1->setObjectName(QStringLiteral("TntLabel1"));
    TntLabel1->setGeometry(8, 8, 241, 16);
    TntLabel2 = new QLabel(QStringLiteral("Departments:"), this);
    TntLabel2->setObjectName(QStringLiteral("TntLabel2"));
    TntLabel2->setGeometry(8, 32, 241, 16);
    VGAfd = new QProgressBar(this);
    VGAfd->setObjectName(QStringLiteral("VGAfd"));
    VGAfd->setGeometry(8, 56, 241, 21);
    timer1_ = cv::MakeTimer([this] { Timer1Timer(); });
    Walk.Window = handle_;
    Walk.Progress = [this](int position, int maximum) {
        // A QProgressBar whose minimum and maximum are both 0 shows a busy indicator, so an empty
        // list still gets a maximum of 1.
        VGAfd->setMaximum(std::max(1, maximum));
        VGAfd->setValue(std::clamp(position, 0, VGAfd->maximum()));
    };
    Walk.SetShowRoot = [this](bool on) {
        if (TargetTerminal)
            TargetTerminal->DirView->setRootIsDecorated(on);
    };
    cv::LocalizeForm(this);
    if (!fMyKeuze)
        fMyKeuze = this;
}

TfMyKeuze::~TfMyKeuze()
{
    if (fMyKeuze == this)
        fMyKeuze = nullptr;
}

// The result decides whether the choice counts: a dialog closed halfway returns false but can
// leave ChosenAfd set by the walk, with ChosenPage still null.
bool TfMyKeuze::Run(TfTerminal *target, QWidget *owner)
{
    setWindowTitle(cv::LoadStr(kOpenNewWindowString));
    ChosenAfd = nullptr;
    ChosenPage = nullptr;
    TargetTerminal = target;
    if (owner && owner != this)
        move(owner->geometry().center() - rect().center());
    // The restore that asks goes on with its new window afterwards.
    const bool ok = cv::ExecModal(*this) == QDialog::Accepted;
    TargetTerminal = nullptr;
    return ok;
}

void TfMyKeuze::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    TntFormShow();
}

void TfMyKeuze::TntFormShow()
{
    closing_ = false;
    timer1_->start(kTimerMs);
    view_.reset();
    if (TargetTerminal) {
        // The window's node handles go with the items.
        if (TargetTerminal->Tree)
            TargetTerminal->Tree->Nav.ForgetNodes();
        TargetTerminal->DirView->clear();
        view_ = std::make_unique<TQtDirView>(TargetTerminal->DirView);
    }
    Walk.View = view_.get();
    Walk.Start();
}

// Ends the dialog from the timer and not from the walk, which can finish inside Start while the
// dialog is still being shown.
void TfMyKeuze::Timer1Timer()
{
    // Replies come in through the message loop of the modal dialog itself.
    if (Walk.WalkDone) {
        timer1_->stop();
        Finish();
    }
}

void TfMyKeuze::Finish()
{
    if (Walk.Finish())
        accept();
    else
        reject();
}

// Accept, reject and the window's close button all end here. closing_ lets the cleanup run once
// per showing, and it is set before QDialog::done so that late replies are already refused.
void TfMyKeuze::done(int result)
{
    if (!closing_) {
        closing_ = true;
        timer1_->stop();
        TntFormClose();
    }
    QDialog::done(result);
}

void TfMyKeuze::TntFormClose()
{
    // Reads the nodes through the view, so it must come before the view is released; Walk.View is
    // a bare pointer and would dangle.
    Walk.Close();
    Walk.View = nullptr;
    view_.reset();
}

intptr_t TfMyKeuze::StatusReply(uintptr_t wParam, intptr_t lParam)
{
    // A reply that arrives after the dialog closed is not looked at.
    if (!isVisible() || closing_)
        return 0;
    return Walk.StatusReply(wParam, cv::ReplyOf(lParam)) ? 1 : 0;
}

LRESULT TfMyKeuze::WndProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == UM_NAMEREPLY)
        return StatusReply(wParam, lParam);
    return 0;
}

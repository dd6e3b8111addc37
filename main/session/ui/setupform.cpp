/*
 * Draws the borderless start window and joins the session to the rest of the program. The
 * constructor builds the controls and registers the form as the session's interface; the first
 * show then starts the session, which reports back through the SetupSessionUi methods. Some of
 * these change this form or run the communication or password dialog; the others pass the call on
 * to the main window's interface and do nothing while that is not set.
 */
#include "main/session/ui/setupform.h"

#include "main/session/sessionstrings.h"
#include "main/session/ui/passworddlg.h"
#include "main/session/ui/portset.h"
#include "main/session/ui/sessionhelp.h"
#include "platform/folders.h"
#include "platform/resstrings.h"
#include "platform/ui/localizerui.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QStyle>
#include <QToolButton>

TfSetup *fSetup = nullptr;

namespace {

QLabel *MakeLabel(QWidget *parent, const char16_t *name, const QRect &r)
{
    // The Qt parent owns the label and deletes it; the pointers kept in the form are for access
    // only.
    auto *l = new QLabel(parent);
    l->setObjectName(QString::fromUtf16(name));
    l->setGeometry(r);
    return l;
}

QToolButton *MakeButton(QWidget *parent, const char16_t *name, QStyle::StandardPixmap icon, const QRect &r)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QString::fromUtf16(name));
    b->setIcon(parent->style()->standardIcon(icon));
    b->setAutoRaise(true);
    b->setIconSize(QSize(20, 20));
    b->setGeometry(r);
    return b;
}

} // namespace

TfSetup::TfSetup(cv::TMainWindowState &main, QWidget *parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::Dialog), main_(main), session_(main)
{
    setObjectName(QStringLiteral("fSetup"));
    setFixedSize(412, 342);
    QFont f(QStringLiteral("Microsoft Sans Serif"));
    f.setPixelSize(11);
    setFont(f);

    Panel = new QFrame(this);
    Panel->setObjectName(QStringLiteral("Panel1"));
    Panel->setFrameShape(QFrame::Panel);
    Panel->setFrameShadow(QFrame::Raised);
    Panel->setGeometry(0, 0, 412, 342);

    TntLabel1 = MakeLabel(Panel, u"TntLabel1", QRect(16, 12, 380, 32));
    QFont title = f;
    title.setPixelSize(24);
    title.setBold(true);
    TntLabel1->setFont(title);
    TntLabel1->setText(QStringLiteral("CORVALIN"));
    TntLabel1->setAlignment(Qt::AlignCenter);
    TntLabel2 = MakeLabel(Panel, u"TntLabel2", QRect(16, 44, 380, 22));
    QFont sub = f;
    sub.setPixelSize(16);
    TntLabel2->setFont(sub);
    TntLabel2->setText(QStringLiteral("for Linux"));
    TntLabel2->setAlignment(Qt::AlignCenter);

    SetupLogo = MakeLabel(Panel, u"SetupLogo", QRect(116, 70, 180, 180));
    SetupLogo->setAlignment(Qt::AlignCenter);
    Label8 = MakeLabel(Panel, u"Label8", QRect(16, 252, 380, 16));
    Label8->setText(QStringLiteral("Version: "));
    Label8->setAlignment(Qt::AlignCenter);

    TntPanel2 = new QFrame(Panel);
    TntPanel2->setObjectName(QStringLiteral("TntPanel2"));
    TntPanel2->setFrameShape(QFrame::Panel);
    TntPanel2->setFrameShadow(QFrame::Sunken);
    TntPanel2->setGeometry(16, 272, 380, 22);
    Voortgang = MakeLabel(TntPanel2, u"Voortgang", QRect(2, 2, 376, 18));
    Voortgang->setAlignment(Qt::AlignCenter);

    SbInstelling = MakeButton(Panel, u"SbInstelling", QStyle::SP_FileDialogDetailedView, QRect(16, 300, 28, 28));
    SbSkip = MakeButton(Panel, u"SbSkip", QStyle::SP_MediaSkipForward, QRect(48, 300, 28, 28));
    SbExit = MakeButton(Panel, u"SbExit", QStyle::SP_DialogCloseButton, QRect(336, 300, 28, 28));
    SbHelp = MakeButton(Panel, u"SbHelp", QStyle::SP_DialogHelpButton, QRect(368, 300, 28, 28));

    TntImage1 = MakeLabel(Panel, u"TntImage1", QRect(88, 298, 32, 32));
    TntImage1->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(28, 28));
    Label2 = MakeLabel(Panel, u"Label2", QRect(124, 298, 208, 11));
    TntLabel3 = MakeLabel(Panel, u"TntLabel3", QRect(124, 309, 208, 11));
    TntLabel3->setText(QStringLiteral("Verant Electronics"));
    TntLabel5 = MakeLabel(Panel, u"TntLabel5", QRect(124, 320, 208, 11));
    TntLabel5->setText(QStringLiteral("Controllers for climate and process"));
    for (QLabel *l : {Label2, TntLabel3, TntLabel5}) {
        QFont small = f;
        small.setPixelSize(9);
        l->setFont(small);
    }

    connect(SbInstelling, &QToolButton::clicked, this, &TfSetup::SbInstellingClick);
    connect(SbSkip, &QToolButton::clicked, this, &TfSetup::SbSkipClick);
    connect(SbExit, &QToolButton::clicked, this, &TfSetup::SbExitClick);
    connect(SbHelp, &QToolButton::clicked, this, &TfSetup::SbHelpClick);

    // Must come before the form can be shown, since the session reports its progress through this
    // pointer.
    session_.SetUi(this);
    FormCreate();
    cv::LocalizeForm(this);
    // The switch puts the labels back to their (translated) design texts.
    connect(&cv::LocalizerNotifier::instance(), &cv::LocalizerNotifier::languageChanged, this, [this] {
        SetHints();
        AppendVersionTexts();
    });
}

// session_ is a member and is destroyed after this body. Clearing its pointer first keeps it from
// calling a form that is already being taken down.
TfSetup::~TfSetup() { session_.SetUi(nullptr); }

// Runs from the constructor and, while no logo is loaded, once more at the first show. It
// therefore has to be repeatable, and has to come before FormShow() starts the session, because it
// resets ModemRun.
void TfSetup::FormCreate()
{
    cv::RegisterSessionStrings();
    session_.ModemRun = {};
    SetHints();
    // The picture is optional: a missing or unreadable file leaves it empty.
    QPixmap logo;
    const QString file = cv::FindFileNoCase(main_.SystemFolder, QStringLiteral("Setup180.bmp"));
    // Scaling keeps the proportions: a picture of 360 by 240 becomes 180 by 120 and is centred by
    // the label's alignment.
    if (!main_.SystemFolder.isEmpty() && logo.load(file))
        SetupLogo->setPixmap(logo.scaled(180, 180, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void TfSetup::SetHints()
{
    SbInstelling->setToolTip(cv::LoadStr(49899));
    SbSkip->setToolTip(cv::LoadStr(49898));
    SbExit->setToolTip(cv::LoadStr(49897));
    SbHelp->setToolTip(cv::LoadStr(49896));
}

void TfSetup::SetVersionTexts(const QString &version, const QString &yearRange)
{
    version_ = version;
    yearRange_ = yearRange;
    AppendVersionTexts();
}

void TfSetup::AppendVersionTexts()
{
    // Label8 holds "Version: " in the language shown (a translated text
    // loses its trailing blank in the language file); the version follows.
    QString text = Label8->text();
    // The endsWith test keeps a repeated call from adding the version twice. With version "2.5",
    // "Version:" becomes "Version: 2.5", and the next call leaves it alone. After a language
    // switch the label is back to its bare text and gets the version again.
    if (!version_.isEmpty() && !text.endsWith(version_)) {
        if (!text.isEmpty() && !text.endsWith(QLatin1Char(' ')))
            text += QLatin1Char(' ');
        Label8->setText(text + version_);
    }
    if (!yearRange_.isEmpty())
        Label2->setText(yearRange_);
}

void TfSetup::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    if (!shownOnce_) {
        // Set before the work below, so that a further show event, even one arriving while
        // FormShow() still runs, does not start the session a second time.
        shownOnce_ = true;
        // The logo may have been placed only now that the folders are known.
        if (SetupLogo->pixmap().isNull())
            FormCreate();
        FormShow();
    }
}

void TfSetup::FormShow()
{
    if (!main_.ShowInfo) {
        Label2->hide();
        TntImage1->hide();
        TntLabel5->hide();
        TntLabel3->setText(cv::LoadStr(49785));
    }
    // Makes the two centres meet. This form's own centre is (205, 170); a parent at (100, 50) of
    // 1000 by 700 has its centre at (599, 399), so the form moves to (394, 229). The parent has to
    // be a top-level window, whose geometry is in screen coordinates.
    if (parentWidget())
        move(parentWidget()->geometry().center() - rect().center());
    session_.FormShow();
}

void TfSetup::SbExitClick()
{
    // The session hears of it before done() lets exec() return to the caller.
    session_.SbExitClick();
    done(QDialog::Rejected);
}

void TfSetup::keyPressEvent(QKeyEvent *e)
{
    // No button of the splash answers Escape: leaving is the Exit button's.
    if (e->key() == Qt::Key_Escape) {
        // Returning without the base call is what matters: QDialog turns Escape into reject(),
        // which would close the splash without the session's SbExitClick().
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

void TfSetup::SbHelpClick() { cv::ShowHelpTopic(HelpContext); }
void TfSetup::SbSkipClick() { session_.SbSkipClick(); }
void TfSetup::SbInstellingClick() { session_.SbInstellingClick(true); }

void TfSetup::SetCaption(const QString &text) { Voortgang->setText(text); }
void TfSetup::Repaint() { repaint(); }
void TfSetup::SetSkipVisible(bool visible) { SbSkip->setVisible(visible); }
void TfSetup::HideSettingsButton() { SbInstelling->hide(); }

// A visible form is closed, which ends exec(). A hidden one only stores the result, so no
// finished() signal goes out for a dialog nobody sees.
void TfSetup::SetupFinished(bool ok)
{
    if (isVisible())
        done(ok ? QDialog::Accepted : QDialog::Rejected);
    else
        setResult(ok ? QDialog::Accepted : QDialog::Rejected);
}

// True only when the user accepted and the settings were applied; without a dialog, or when it is
// cancelled, nothing is applied.
bool TfSetup::ShowCommunicationSettings(bool showError)
{
    if (!portSet_)
        return false;
    portSet_->ShowErrorOnActivate = showError;
    portSet_->ShowFailureReason(session_.FailureReason());
    // Owned by the splash while shown, so that it (and its error box) opens
    // above the splash, never below where the user cannot reach it.
    QWidget *const owner = portSet_->parentWidget();
    // The flags are passed along with each change of parent, because setParent() without them
    // clears the window type and the dialog would be drawn as a child inside the splash.
    const Qt::WindowFlags flags = portSet_->windowFlags();
    if (isVisible())
        portSet_->setParent(this, flags);
    const int result = portSet_->exec();
    // The owner is compared instead of asking isVisible() again, since the splash may be hidden
    // while the dialog runs. Left under the splash, the dialog would be deleted together with it.
    if (portSet_->parentWidget() != owner)
        portSet_->setParent(owner, flags);
    if (result != QDialog::Accepted)
        return false;
    portSet_->ApplySettings();
    return true;
}

void TfSetup::ApplyConnectionSettings(bool applyModem)
{
    if (mainUi_)
        mainUi_->ApplyConnectionSettings(applyModem);
}

bool TfSetup::ShowPasswordDialog(const QString &prompt, QString &text)
{
    // The dialog set for this form comes first, then the global one. With neither the answer is
    // false and text is untouched.
    TPasswordDlg *dlg = passwordDlg_ ? passwordDlg_ : PasswordDlg;
    return dlg && dlg->Ask(prompt, text);
}

void TfSetup::ShowControllerTime(TDateTime t)
{
    if (mainUi_)
        mainUi_->ShowControllerTime(t);
}

void TfSetup::ShowAlarms(const cv::TAlarmPanel &alarm, const cv::TAlarmPanel &timeout)
{
    if (mainUi_)
        mainUi_->ShowAlarms(alarm, timeout);
}

void TfSetup::ShowLinkStatus(cv::TStatus status, uint8_t tryCount, uint16_t data)
{
    if (mainUi_)
        mainUi_->ShowLinkStatus(status, tryCount, data);
}

void TfSetup::SetVersionText(const QString &text)
{
    if (mainUi_)
        mainUi_->SetVersionText(text);
}

void TfSetup::Beep() { QApplication::beep(); }
// Without a main window both handles are 0.
HWND TfSetup::MainWindowHandle() const { return mainUi_ ? mainUi_->MainWindowHandle() : 0; }
HWND TfSetup::PrintSetHandle() const { return mainUi_ ? mainUi_->PrintSetHandle() : 0; }

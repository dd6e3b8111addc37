/*
 * Builds the start window, fills in the version text when it is first shown, and starts the setup
 * program on request. The constructor only creates and places the widgets; the first show event
 * runs FormShow, which sets the BaseFolder that BtInstallClick relies on. Messages from a second
 * start arrive through the attached instance and bring the window forward.
 */
#include "start/ui/startform.h"

#include "platform/msgservice.h"
#include "platform/resstrings.h"
#include "platform/singleinstance.h"
#include "start/medium.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

QTextEdit *centredMemo(QWidget *parent, const char *name)
{
    auto *memo = new QTextEdit(parent);
    memo->setObjectName(QString::fromLatin1(name));
    memo->setReadOnly(true);
    memo->setAcceptRichText(false);
    memo->setFrameShape(QFrame::NoFrame);
    // Lines are centred in the memo's width. Without wrapping, text set once
    // the memo is on screen (the version text) is laid out in the width of
    // its own longest line and so stands at the left; a long line wraps.
    memo->setLineWrapMode(QTextEdit::WidgetWidth);
    return memo;
}

// Each line becomes a text block of its own. The alignment is merged in after the text is set and
// over the whole document, so that it reaches every new block.
void setCentredLines(QTextEdit *memo, const QStringList &lines)
{
    memo->setPlainText(lines.join(QLatin1Char('\n')));
    QTextCursor c(memo->document());
    c.select(QTextCursor::Document);
    QTextBlockFormat f;
    f.setAlignment(Qt::AlignHCenter);
    c.mergeBlockFormat(f);
}

} // namespace

TMain::TMain(const QString &programFolder, QWidget *parent) : QDialog(parent), programFolder_(programFolder)
{
    setObjectName(QStringLiteral("Main"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                   | Qt::WindowMinimizeButtonHint);
    setWindowTitle(cv::start::ApplicationTitle());
    // The form takes the background colour of text fields, so the frameless memos blend into it.
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);

    TitleLabel = new QLabel(QStringLiteral("Corvalin 7"), this);
    TitleLabel->setObjectName(QStringLiteral("TitleLabel"));
    QFont big = TitleLabel->font();
    big.setPointSize(big.pointSize() * 3);
    big.setBold(true);
    TitleLabel->setFont(big);
    TitleLabel->setAlignment(Qt::AlignCenter);

    MemoSystems = centredMemo(this, "MemoSystems");
    setCentredLines(MemoSystems, {QStringLiteral("Only compatible with:"), QStringLiteral("Linux systems"),
                                  QStringLiteral("with Qt 6.4 or later")});
    // Three lines get the height of four, which leaves room for the document's margins.
    MemoSystems->setFixedHeight(MemoSystems->fontMetrics().lineSpacing() * 4);
    MemoVersion = centredMemo(this, "MemoVersion");
    MemoVersion->setMinimumSize(320, MemoVersion->fontMetrics().lineSpacing() * 6);

    BtInstall = new QPushButton(QStringLiteral("&Install"), this);
    BtInstall->setObjectName(QStringLiteral("BtInstall"));
    BtInstall->setDefault(true);
    BtCancel = new QPushButton(QStringLiteral("&Close"), this);
    BtCancel->setObjectName(QStringLiteral("BtCancel"));
    // Without this, Close would become the default button on gaining focus and Enter would press
    // it; now Enter stays with Install.
    BtCancel->setAutoDefault(false);
    connect(BtInstall, &QPushButton::clicked, this, [this] { BtInstallClick(); });
    connect(BtCancel, &QPushButton::clicked, this, [this] { BtCancelClick(); });

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BtInstall);
    buttons->addWidget(BtCancel);
    buttons->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(TitleLabel);
    layout->addWidget(MemoSystems);
    layout->addWidget(MemoVersion);
    layout->addLayout(buttons);
    // Ties the dialog to its layout's size hint, so the user cannot resize it and it follows
    // changes of its contents.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        // The size must be settled before centring. With an available area of 1920 x 1040 at the
        // origin and a form of 400 x 300, the centres (959, 519) and (199, 149) put the form at
        // (760, 370).
        adjustSize();
        move(screen->availableGeometry().center() - rect().center());
    }
}

void TMain::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // Show events can come again, for example on restoring a minimised window; the flag keeps the
    // medium from being read a second time.
    if (!shownOnce_) {
        shownOnce_ = true;
        FormShow();
    }
}

// Looks up the base folder before reading from it, and extends the caption to "Corvalin 7 Install
// Utility 1.08" when the default title is loaded.
void TMain::FormShow()
{
    setWindowTitle(cv::start::ApplicationTitle() + QString::fromUtf16(cv::start::VersionSuffix));
    BaseFolder = cv::start::BaseFolderFor(programFolder_);
    QStringList lines = cv::start::ReadVersionLines(BaseFolder);
    if (lines.isEmpty())
        lines << cv::LoadStr(cv::start::StrNoVersionInfo);
    setCentredLines(MemoVersion, lines);
}

// Only a successful start closes the form. After an error it stays open, so the user can try
// again; a missing program is reported with the folder searched, a failed start with the program's
// path.
void TMain::BtInstallClick()
{
    QString program;
    switch (cv::start::StartSetup(BaseFolder, &program)) {
    case cv::start::SetupStart::Started:
        close();
        return;
    case cv::start::SetupStart::Missing:
        cv::ShowMessage(cv::MsgKind::Error, cv::LoadStr(cv::start::StrSetupMissing).arg(BaseFolder), cv::Btn::Ok);
        return;
    case cv::start::SetupStart::Failed:
        cv::ShowMessage(cv::MsgKind::Error, cv::LoadStr(cv::start::StrSetupFailed).arg(program), cv::Btn::Ok);
        return;
    }
}

void TMain::BtCancelClick() { close(); }

void TMain::BringToFront()
{
    // Clears the minimised bit alone, so other states such as maximised survive the restore.
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
    // The box is raised after the form, otherwise the form could cover the very window that blocks
    // its input.
    if (QWidget *modal = QApplication::activeModalWidget(); modal && modal != this) {
        modal->raise();
        modal->activateWindow();
    }
}

void TMain::AttachInstance(cv::SingleInstance *instance)
{
    // With the form as context, the connection ends when the form is destroyed. Messages with
    // other tags are ignored, and the payload is not used.
    connect(instance, &cv::SingleInstance::received, this, [this](quint32 tag, const QByteArray &) {
        if (tag == ActivateTag)
            BringToFront();
    });
}

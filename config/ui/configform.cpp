/*
 * Runs the profile search behind a splash, then shows and edits the settings of the profile
 * selected in the list. The constructor builds the controls, scans and fills the language lists;
 * the first show event queues FormShow, which selects and loads the first profile. Each list
 * item's text is the profile folder itself, used for loading and for saving. The Save button
 * doubles as the mark of unsaved changes: a changed control enables it, a load or a successful
 * save disables it. The splash ends a search through the ScanStopped flag, which the scan polls.
 */
#include "config/ui/configform.h"

#include "config/languagetable.h"
#include "config/profilescan.h"
#include "config/profilesettings.h"
#include "platform/msgservice.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const char16_t kVersion[] = u"2.03";

// The size is settled first because the position depends on it. For a free area of 1920 by 1040 at
// the origin and a 400 by 300 window, the centres are (959, 519) and (199, 149), which puts the
// top left corner at (760, 370).
void centreOnScreen(QWidget *w)
{
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        w->adjustSize();
        w->move(area.center() - w->rect().center());
    }
}

} // namespace

TSplashScreen::TSplashScreen(TConfig *config) : QDialog(nullptr, Qt::FramelessWindowHint | Qt::Dialog), config_(config)
{
    setObjectName(QStringLiteral("SplashScreen"));
    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(QStringLiteral("CORVALIN for Linux"), this);
    QFont big = title->font();
    big.setPointSize(big.pointSize() * 2);
    big.setBold(true);
    title->setFont(big);
    title->setAlignment(Qt::AlignCenter);
    auto *version = new QLabel(QStringLiteral("Configuration Utility %1").arg(QString::fromUtf16(kVersion)), this);
    version->setAlignment(Qt::AlignCenter);
    Info = new QLabel(QStringLiteral("Scanning for configurationfiles......."), this);
    Info->setObjectName(QStringLiteral("Info"));
    Info->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Info->setMinimumWidth(420);
    // Folder names are shown as they are; a name that looks like markup must not be rendered as
    // rich text.
    Info->setTextFormat(Qt::PlainText);
    BtStop = new QPushButton(QStringLiteral("&Stop Scanning"), this);
    BtStop->setObjectName(QStringLiteral("BtStop"));
    layout->addWidget(title);
    layout->addWidget(version);
    layout->addWidget(Info);
    layout->addWidget(BtStop, 0, Qt::AlignCenter);
    connect(BtStop, &QPushButton::clicked, this, [this] { BtStopClick(); });
    centreOnScreen(this);
}

// Just raises the flag. The click gets here while the scan's entry hook processes events, and the
// scan then unwinds by itself.
void TSplashScreen::BtStopClick() { config_->ScanStopped = true; }

void TSplashScreen::ShowFolder(const QString &folder)
{
    // The scan reports once per entry, so the same folder arrives many times in a row; the text is
    // measured and set again only when the folder changes.
    if (folder == folder_)
        return;
    folder_ = folder;
    // A framed label indents its text by half an "x".
    const QFontMetrics fm = Info->fontMetrics();
    const int room = Info->contentsRect().width() - 2 * Info->margin() - fm.horizontalAdvance(QLatin1Char('x'));
    Info->setText(fm.elidedText(folder, Qt::ElideLeft, room));
}

QString TConfig::Caption()
{
    return QStringLiteral("Corvalin for Linux - Configuration Utility %1").arg(QString::fromUtf16(kVersion));
}

TConfig::TConfig(const QStringList &searchRoots, const QString &dataRoot, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Config"));
    // The controls must exist before FormCreate, which puts the found folders and the languages
    // into them.
    buildForm();
    FormCreate(searchRoots, dataRoot);
}

TConfig::~TConfig() = default;

void TConfig::buildForm()
{
    setWindowTitle(Caption());
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    LbIniFile = new QListWidget(this);
    LbIniFile->setObjectName(QStringLiteral("LbIniFile"));
    LbIniFile->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    LbIniFile->setMinimumHeight(90);

    auto check = [this](const char *name, const char *text) {
        auto *c = new QCheckBox(QString::fromLatin1(text), this);
        c->setObjectName(QString::fromLatin1(name));
        // toggled also fires when the program sets the box, so loading a profile can enable Save
        // too; LbIniFileClick disables it again at its end.
        connect(c, &QCheckBox::toggled, this, [this] { EnableSaveBtn(); });
        return c;
    };
    auto combo = [this](const char *name) {
        auto *c = new QComboBox(this);
        c->setObjectName(QString::fromLatin1(name));
        connect(c, &QComboBox::currentIndexChanged, this, [this] { EnableSaveBtn(); });
        return c;
    };

    auto *gbProperties = new QGroupBox(QStringLiteral("Properties"), this);
    CbSkipStartDelay = check("CbSkipStartDelay", "Skip Start Delay");
    (new QVBoxLayout(gbProperties))->addWidget(CbSkipStartDelay);

    auto *gbDiagnostic = new QGroupBox(QStringLiteral("Diagnostic"), this);
    auto *diag = new QVBoxLayout(gbDiagnostic);
    CbTraceFile = check("CbTraceFile", "Generate Trace-File");
    CbLogFile = check("CbLogFile", "Generate Log-File");
    CbDiagWin = check("CbDiagWin", "Enable Diagnostic Window");
    CbIdStrWin = check("CbIdStrWin", "Enable Id-Strings Window");
    for (QCheckBox *c : {CbTraceFile, CbLogFile, CbDiagWin, CbIdStrWin})
        diag->addWidget(c);

    auto *gbInstaller = new QGroupBox(QStringLiteral("CVC-35 Installer Settings"), this);
    CbCVInstall = combo("CbCVInstall");
    // The order is the stored number: position 0, 1 or 2 is written to the file as it stands. The
    // first item added also changes the current index, which calls EnableSaveBtn before BtSave has
    // been created.
    CbCVInstall->addItems({QStringLiteral("No"), QStringLiteral("Yes - Corvalin for Windows style"),
                           QStringLiteral("Yes - Corvalin for Dos style")});
    (new QVBoxLayout(gbInstaller))->addWidget(CbCVInstall);

    auto *gbLanguage = new QGroupBox(QStringLiteral("Preferred Application Language"), this);
    auto *lang = new QGridLayout(gbLanguage);
    CbLevel1 = combo("CbLevel1");
    CbLevel2 = combo("CbLevel2");
    CbLevel3 = combo("CbLevel3");
    int row = 0;
    for (QComboBox *c : {CbLevel1, CbLevel2, CbLevel3}) {
        lang->addWidget(new QLabel(QStringLiteral("Level %1").arg(row + 1), gbLanguage), row, 0);
        lang->addWidget(c, row, 1);
        ++row;
    }

    BtSave = new QPushButton(QStringLiteral("&Save"), this);
    BtSave->setObjectName(QStringLiteral("BtSave"));
    BtSave->setDefault(true);
    BtReady = new QPushButton(QStringLiteral("&Ready"), this);
    BtReady->setObjectName(QStringLiteral("BtReady"));
    // Without this the button would become the default one on getting the focus, and Enter would
    // close the dialog instead of saving.
    BtReady->setAutoDefault(false);
    connect(BtSave, &QPushButton::clicked, this, [this] { BtSaveClick(); });
    connect(BtReady, &QPushButton::clicked, this, [this] { BtReadyClick(); });
    connect(LbIniFile, &QListWidget::itemClicked, this, [this] { LbIniFileClick(); });
    // Covers moves by keyboard, which give no click. A click on the row that is already current
    // comes through itemClicked alone and reads the profile from its file again. Row -1 means that
    // no row is current.
    connect(LbIniFile, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0)
            LbIniFileClick();
    });

    auto *grid = new QGridLayout;
    grid->addWidget(gbProperties, 0, 0);
    grid->addWidget(gbInstaller, 1, 0);
    grid->addWidget(gbDiagnostic, 0, 1, 2, 1);
    grid->addWidget(gbLanguage, 2, 0, 1, 2);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BtSave);
    buttons->addWidget(BtReady);
    auto *main = new QVBoxLayout(this);
    main->addWidget(LbIniFile);
    main->addLayout(grid);
    main->addLayout(buttons);
    // The window takes the size its layout asks for and cannot be resized by the user.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void TConfig::FormCreate(const QStringList &searchRoots, const QString &dataRoot)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    splash_ = new TSplashScreen(this);
    splash_->show();
    // The main event loop has not started yet, so the splash is painted at once instead of waiting
    // for a paint event.
    splash_->repaint();
    ScanDrives(searchRoots, dataRoot);
    QApplication::restoreOverrideCursor();
    FillLanguageCombo(CbLevel1);
    FillLanguageCombo(CbLevel2);
    FillLanguageCombo(CbLevel3);
    // The splash was created without a parent, so it is deleted by hand. The pointer is cleared
    // because the scan hook tests it.
    delete splash_;
    splash_ = nullptr;
    BtSave->setEnabled(false);
    centreOnScreen(this);
}

void TConfig::ScanDrives(const QStringList &searchRoots, const QString &dataRoot)
{
    cv::config::TProfileScan scan(searchRoots, dataRoot);
    scan.setEntryHook([this](const QString &folder) {
        if (splash_)
            splash_->ShowFolder(folder);
        // Lets a click on the stop button and the splash's repainting through during the scan,
        // which otherwise keeps this thread busy. ScanStopped is asked right after the hook, so a
        // click takes effect at the current entry.
        QCoreApplication::processEvents();
    });
    scan.setStopQuery([this] { return ScanStopped; });
    const QStringList folders = scan.ScanDrives();
    // Keeps the list from starting a load while it is filled: the language lists are still empty
    // at this point, so no language could be selected.
    const QSignalBlocker block(LbIniFile);
    LbIniFile->addItems(folders);
}

void TConfig::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // Show events come again when the window is hidden and shown; the first selection must not be
    // repeated then, as it would replace what the user is editing.
    if (shownOnce_)
        return;
    shownOnce_ = true;
    // After the window is up: a box from here would otherwise open before it.
    QTimer::singleShot(0, this, [this] { FormShow(); });
}

void TConfig::FormShow()
{
    if (LbIniFile->count() > 0) {
        {
            // Silences the row change, so that the explicit call below loads the profile once,
            // whether or not row 0 was current already.
            const QSignalBlocker block(LbIniFile);
            LbIniFile->setCurrentRow(0);
        }
        LbIniFileClick();
        return;
    }
    // With no profile there is nothing to edit, so the dialog closes after the message. This is
    // also the outcome of a search stopped before its first find.
    QApplication::beep();
    cv::ShowMessage(cv::MsgKind::Error, QStringLiteral("No Configuration File found."), cv::Btn::Ok);
    close();
}

void TConfig::LbIniFileClick()
{
    const QListWidgetItem *item = LbIniFile->currentItem();
    if (!item)
        return;
    const QString folder = item->text();
    cv::config::TProfileSettings s;
    QString error;
    // After a failed read the struct holds the defaults, and these are shown below, so the
    // controls do not keep the values of the profile selected before.
    if (!cv::config::ReadProfileSettings(folder, s, &error))
        cv::ShowMessage(cv::MsgKind::Error, error, cv::Btn::Ok);
    CbSkipStartDelay->setChecked(s.SkipStartDelay);
    CbTraceFile->setChecked(s.Tracing);
    CbLogFile->setChecked(s.Logging);
    CbDiagWin->setChecked(s.Diagnose);
    CbIdStrWin->setChecked(s.IdStrings);
    // A stored style outside the list leaves no selection.
    CbCVInstall->setCurrentIndex(s.InstallerStyle >= 0 && s.InstallerStyle < CbCVInstall->count() ? s.InstallerStyle
                                                                                                 : -1);
    SelectLanguageCode(s.Language[0], CbLevel1);
    SelectLanguageCode(s.Language[1], CbLevel2);
    SelectLanguageCode(s.Language[2], CbLevel3);
    // Has to come last: the setters above fire change signals that enable the button, though the
    // controls now just mirror the file.
    BtSave->setEnabled(false);
}

void TConfig::BtSaveClick()
{
    const QListWidgetItem *item = LbIniFile->currentItem();
    if (!item)
        return;
    cv::config::TProfileSettings s;
    s.SkipStartDelay = CbSkipStartDelay->isChecked();
    s.Tracing = CbTraceFile->isChecked();
    s.Logging = CbLogFile->isChecked();
    s.Diagnose = CbDiagWin->isChecked();
    s.IdStrings = CbIdStrWin->isChecked();
    // The list position is the stored number, for example 1 for the second entry. With nothing
    // selected it is -1, and that is what gets written.
    s.InstallerStyle = CbCVInstall->currentIndex();
    s.Language[0] = LanguageCodeOf(CbLevel1);
    s.Language[1] = LanguageCodeOf(CbLevel2);
    s.Language[2] = LanguageCodeOf(CbLevel3);
    QString error;
    if (!cv::config::WriteProfileSettings(item->text(), s, &error)) {
        // Not saved: the button stays enabled so that the user can try again.
        cv::ShowMessage(cv::MsgKind::Error, error, cv::Btn::Ok);
        return;
    }
    BtSave->setEnabled(false);
    // The button was just disabled and cannot keep the focus; in the list the arrow keys lead
    // straight on to the next profile.
    LbIniFile->setFocus();
}

void TConfig::BtReadyClick() { close(); }

void TConfig::EnableSaveBtn()
{
    if (BtSave) // filling the lists while the form is built
        BtSave->setEnabled(true);
}

void TConfig::FillLanguageCombo(QComboBox *combo)
{
    // The first item added to an empty list becomes the current one, and that signal would enable
    // Save without a change by the user.
    const QSignalBlocker block(combo);
    combo->addItems(cv::config::LanguageNames());
}

// A list with no selection has index -1, which lies outside the table and so gives the empty code.
QString TConfig::LanguageCodeOf(const QComboBox *combo) { return cv::config::LanguageCodeAt(combo->currentIndex()); }

void TConfig::SelectLanguageCode(const QString &code, QComboBox *combo)
{
    combo->setCurrentIndex(0);
    // A code the table does not hold gives index 0, so the list shows the empty choice. The match
    // is exact, so a code that differs in case ends there too.
    combo->setCurrentIndex(cv::config::LanguageIndexOf(code));
}

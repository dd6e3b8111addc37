/*
 * Builds the window, fills the model from the command line and the password line, then creates and
 * starts the relay machine with this window as its host and ports_ as its sockets. Typed text
 * flows from the fields into model_, from where loginData() hands it to the machine; states,
 * errors and refusals come back through the IRelayHost callbacks into labels, boxes and standard
 * output. A second start's arguments arrive in CopyDataReceived and go through the same model. The
 * menus, the machine and a stop from outside all close through closeEvent, which shuts the machine
 * down before the debug mirrors and then ends the event loop.
 */
#include "serverlink/mainform.h"

#include "platform/msgservice.h"
#include "platform/singleinstance.h"
#include "platform/stopsignals.h"
#include "platform/ui/suiteicon.h"
#include "serverlink/handover.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

using namespace cv::slink;

namespace {
const QString kCaption = QStringLiteral("CVServerLink");
// How long a stop from outside waits for the close to end the program.
constexpr int kStopGraceMs = 3000;

QLabel *noneLabel(QWidget *parent) { return new QLabel(QStringLiteral("none"), parent); }
} // namespace

// The window flags name a title and a minimise button but no close button, so closing goes through
// a menu. ports_ and mirrors_ are declared before machine_, so they outlive the machine that uses
// them.
TMainForm::TMainForm(const ParamList &params, const QString &stdinPassword, const LinkSettings &settings,
                     cv::SingleInstance *instance)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint),
      params_(params), stdinPassword_(stdinPassword), settings_(settings), instance_(instance),
      ports_(settings.localPort), mirrors_()
{
    FormCreate();
}

TMainForm::~TMainForm()
{
    // After a normal close this is the second shutdown() call, so the machine has to accept being
    // stopped twice. It runs here, in the destructor body, while the labels and sockets it may
    // call back into still exist.
    if (machine_)
        machine_->shutdown();
    RemoveTrayIcon();
}

// The order matters: the widgets come first because the machine's callbacks write to them, then
// the model, whose values go into the machine's configuration, and the machine is started last.
void TMainForm::FormCreate()
{
    setWindowTitle(kCaption);
    setWindowIcon(cv::ProgramIcon(cv::SuiteProgram::ServerLink));
    auto *top = new QVBoxLayout(this);

    gbxDeviceSett = new QGroupBox(QStringLiteral("Device Settings:"), this);
    auto *idRow = new QHBoxLayout(gbxDeviceSett);
    idRow->addWidget(new QLabel(QStringLiteral("Device ID:"), gbxDeviceSett));
    // One validator serves all six fields. The lower bound of 0 lets a field be emptied or hold a
    // single digit while it is being edited; edIDXExit pads it afterwards.
    const auto *hex = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9A-Fa-f]{0,2}")), this);
    for (int i = 0; i < 6; ++i) {
        auto *e = new QLineEdit(gbxDeviceSett);
        e->setObjectName(QStringLiteral("edID%1").arg(i + 1));
        e->setMaxLength(2);
        e->setValidator(hex);   // the key filter: hexadecimal digits and editing keys only
        e->setFixedWidth(e->fontMetrics().horizontalAdvance(QStringLiteral("WWW")));
        // textEdited fires for typing but not for setText(), so writing the upper-case text back
        // does not call this handler again. Typing "a" shows "A" and stores "A".
        connect(e, &QLineEdit::textEdited, this, [this, i, e](const QString &t) {
            const QString up = t.toUpper();
            if (up != t)
                e->setText(up);
            model_.idEdits[i] = up;
        });
        connect(e, &QLineEdit::editingFinished, this, [this, i] { edIDXExit(i); });
        edID[static_cast<size_t>(i)] = e;
        idRow->addWidget(e);
    }
    top->addWidget(gbxDeviceSett);

    gbxUserSett = new QGroupBox(QStringLiteral("User Settings:"), this);
    auto *userForm = new QFormLayout(gbxUserSett);
    edUserName = new QLineEdit(gbxUserSett);
    edUserName->setObjectName(QStringLiteral("edUserName"));
    edUserPassw = new QLineEdit(gbxUserSett);
    edUserPassw->setEchoMode(QLineEdit::Password);
    userForm->addRow(QStringLiteral("User Name:"), edUserName);
    userForm->addRow(QStringLiteral("Password:"), edUserPassw);
    connect(edUserName, &QLineEdit::textEdited, this, [this](const QString &t) { model_.user = t; });
    connect(edUserPassw, &QLineEdit::textEdited, this, [this](const QString &t) { model_.password = t; });
    top->addWidget(gbxUserSett);

    gbxSettings = new QGroupBox(QStringLiteral("Server Settings:"), this);
    auto *srvForm = new QFormLayout(gbxSettings);
    lbServStatus = noneLabel(gbxSettings);
    srvForm->addRow(QStringLiteral("Server Status:"), lbServStatus);
    // The label pointer is taken by reference, so the call fills the member itself. Caption and
    // label both go into detailRows_, which is hidden when debugging is off; the status row above
    // is added without this helper and therefore stays visible.
    const auto detail = [&](const QString &caption, QLabel *&label) {
        label = noneLabel(gbxSettings);
        auto *cap = new QLabel(caption, gbxSettings);
        srvForm->addRow(cap, label);
        detailRows_ << cap << label;
    };
    detail(QStringLiteral("Server Name 1:"), lbServName);
    detail(QStringLiteral("Server Port:"), lbServPort);
    detail(QStringLiteral("Server Name 2:"), lbServName2);
    detail(QStringLiteral("Server Port Y:"), lbAltServPort);
    detail(QStringLiteral("Corvalin Port:"), lbCorvPort);
    detail(QStringLiteral("Corvalin Status:"), lbCorvStatus);
    top->addWidget(gbxSettings);

    gbxDebug = new QGroupBox(QStringLiteral("Debug:"), this);
    auto *dbgLayout = new QVBoxLayout(gbxDebug);
    cbEnableDebug = new QCheckBox(QStringLiteral("Enable"), gbxDebug);
    dbgLayout->addWidget(cbEnableDebug);
    auto *dbgForm = new QFormLayout();
    lbCorvDebugPort = noneLabel(gbxDebug);
    lbServDebugPort = noneLabel(gbxDebug);
    dbgForm->addRow(QStringLiteral("Corvalin Debug Port:"), lbCorvDebugPort);
    dbgForm->addRow(QStringLiteral("Server Debug Port:"), lbServDebugPort);
    dbgLayout->addLayout(dbgForm);
    connect(cbEnableDebug, &QCheckBox::toggled, this, [this](bool on) { mirrors_.setEnabled(on); });
    top->addWidget(gbxDebug);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->addAction(QStringLiteral("&Restore"), this, &TMainForm::mnuRestoreClick);
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(QStringLiteral("&Close"), this, &TMainForm::mnuCloseClick);
    // The window's own menu: the window system gives no access to its system
    // menu here, so "About..." is the window's context menu.
    auto *about = new QAction(QStringLiteral("&About..."), this);
    connect(about, &QAction::triggered, this, &TMainForm::AboutCommand);
    addAction(about);
    // Qt builds the context menu from the window's own actions, in the order in which addAction()
    // received them.
    setContextMenuPolicy(Qt::ActionsContextMenu);
    // Without a notification area there is no icon menu, and the window has
    // no close box: its own menu closes it.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        auto *sep = new QAction(this);
        sep->setSeparator(true);
        addAction(sep);
        auto *closeItem = new QAction(QStringLiteral("&Close"), this);
        closeItem->setObjectName(QStringLiteral("mnuWindowClose"));
        connect(closeItem, &QAction::triggered, this, &TMainForm::mnuCloseClick);
        addAction(closeItem);
        // The same items in a menu bar, where a user sees them.
        auto *bar = new QMenuBar(this);
        QMenu *menu = bar->addMenu(kCaption);
        menu->addAction(about);
        menu->addSeparator();
        menu->addAction(closeItem);
        top->setMenuBar(bar);
    }

    // Values from the command line and the password line.
    model_.init(params_, stdinPassword_, settings_.debug);
    showModel();

    // Both name labels begin with the configured host; secondServerChanged replaces the second
    // once the machine reports another server.
    lbServName->setText(settings_.servName);
    lbServName2->setText(settings_.servName);
    lbServPort->setText(QString::number(settings_.relayPort));
    lbCorvPort->setText(QString::number(settings_.localPort));

    // The configuration is a snapshot, so model_.init() must have run before the hold time and the
    // close switch are copied. A later change of the switch reaches the machine through
    // setCloseAfterBye().
    RelayConfig cfg;
    cfg.firstHost = settings_.servName;
    cfg.relayPort = settings_.relayPort;
    cfg.localPort = settings_.localPort;
    cfg.helloNew = settings_.helloNew;
    cfg.holdTimeMs = model_.holdTimeMs;
    cfg.closeAfterBye = model_.closeAfterBye;
    // IRelayHost is a private base, so the conversion has to be made here inside the class;
    // make_unique could not do it. Without debugging the machine gets a null mirror pointer.
    machine_ = std::make_unique<RelayMachine>(cfg, ports_, static_cast<IRelayHost &>(*this), cv::CurrentTimerFactory(),
                                              settings_.debug ? &mirrors_ : nullptr);
    // ports_ existed before the machine and knows it only from here on. This must precede start(),
    // because a port without a machine turns every local client away.
    ports_.setMachine(machine_.get());
    statesChanged(ServerState::None, LocalState::None);

    QStringList errors;
    // A relay server nobody named is said plainly, with where to name it.
    if (cv::IsPlaceholderHost(settings_.servName))
        errors << cv::UnsetServerText(cv::ServerKind::Relay, IniFileName(QCoreApplication::applicationFilePath()));
    // A port that cannot be opened does not end the program; the message is collected and the
    // window stays. The carriage return marks a line break, which showError turns into a newline
    // and the standard error output into a blank.
    if (!machine_->start())
        errors << QStringLiteral("Unable to open the local port %1:\r%2").arg(settings_.localPort).arg(ports_.listenError());

    if (settings_.debug) {
        lbCorvDebugPort->setText(settings_.corvDebug);
        lbServDebugPort->setText(settings_.servDebug);
        cbEnableDebug->setChecked(true);
        mirrors_.setEnabled(true);
        // Both texts must parse before either value is used or a mirror is opened; one bad port
        // gives a single message that names both.
        const auto lp = ParsePort(settings_.corvDebug), sp = ParsePort(settings_.servDebug);
        QString err;
        if (!lp || !sp)
            errors << QStringLiteral("The debug ports \"%1\" and \"%2\" are not valid ports.").arg(settings_.corvDebug, settings_.servDebug);
        else if (!mirrors_.open(*lp, *sp, &err))
            errors << err;
    } else {
        mirrors_.setEnabled(false);
        // Only the device ID, the user and the server status show.
        for (QWidget *w : std::as_const(detailRows_))
            w->hide();
        gbxDebug->hide();
    }

    // Without an instance object nothing is connected, and no arguments from a second start are
    // received.
    if (instance_)
        connect(instance_, &cv::SingleInstance::received, this, &TMainForm::CopyDataReceived);

    // The size is fixed only after the unused rows are hidden, so that sizeHint() leaves no room
    // for them.
    setFixedSize(sizeHint());
    // Subtracting the window's own centre gives its top left corner: in a free area of 1920 x 1040
    // at 0,0 the centre is 959,519, and a 300 x 400 window with centre 149,199 goes to 810,320.
    if (const QScreen *scr = QGuiApplication::primaryScreen())
        move(scr->availableGeometry().center() - rect().center());

    // Start-up problems are shown once the event loop runs, never blocking the creation.
    errors << model_.startMessages;
    // Each message goes to standard error at once, while its box waits in the event queue. The
    // lambda holds its own copy of the text, since the list is gone by then.
    for (const QString &m : std::as_const(errors)) {
        std::fprintf(stderr, "CVServerLink: %s\n", qPrintable(QString(m).replace(QLatin1Char('\r'), QLatin1Char(' '))));
        QTimer::singleShot(0, this, [this, m] { showError(m); });
    }
}

void TMainForm::start()
{
    // tray_ stays null when no notification area was found, which is what the next test relies on.
    AddTrayIcon();
    if (!tray_)
        show();   // no notification area: the plain window stands in for the icon
}

// Copies the model into the fields. setText() does not raise textEdited, so nothing is written
// back to the model on the way.
void TMainForm::showModel()
{
    for (int i = 0; i < 6; ++i) {
        edID[static_cast<size_t>(i)]->setText(model_.idEdits.value(i));
        edID[static_cast<size_t>(i)]->setEnabled(model_.idEnabled);
    }
    edUserName->setText(model_.user);
    edUserName->setEnabled(model_.userEnabled);
    edUserPassw->setText(model_.password);
    edUserPassw->setEnabled(model_.passwordEnabled);
}

void TMainForm::edIDXExit(int index)
{
    QLineEdit *e = edID[static_cast<size_t>(index)];
    const QString padded = PadIdEdit(e->text());
    if (padded != e->text())
        e->setText(padded);
    // setText() above does not reach the typing handler, so the padded text has to be stored here;
    // otherwise the login data would keep the short form.
    model_.idEdits[index] = padded;
}

// Takes over the arguments of a second start. A message with another tag, or one that cannot be
// decoded, is dropped before the window or the model changes.
void TMainForm::CopyDataReceived(quint32 tag, const QByteArray &data)
{
    if (tag != SelfTokenMessage())
        return;
    const auto args = DecodeHandOver(data);
    if (!args)
        return;
    BringForward();
    params_ = ParamList(*args);   // from now on the switches are read from the handed-over text
    if (model_.applyHandOver(params_))
        showModel();
    // The new close switch is set before handOver(), so that the machine already works with it
    // when it acts on the handed-over data.
    machine_->setCloseAfterBye(model_.closeAfterBye);
    machine_->handOver();
}

// FormCreate calls this once itself to replace the initial "none" texts, and the machine calls it
// afterwards.
void TMainForm::statesChanged(ServerState s, LocalState l)
{
    lbServStatus->setText(ServerStateText(static_cast<int>(s)));
    lbCorvStatus->setText(LocalStateText(static_cast<int>(l)));
}

void TMainForm::secondServerChanged(const QString &host, uint16_t portX)
{
    lbServName2->setText(host);
    lbAltServPort->setText(QString::number(portX));
}

void TMainForm::showError(const QString &text)
{
    cv::ShowMessage(cv::MsgKind::Error, QString(text).replace(QLatin1Char('\r'), QLatin1Char('\n')), cv::Btn::Ok, 0,
                    kCaption);
}

// The window is brought up first, so that the box does not appear over a hidden window. The
// machine is told that the box is closed only after showError() has returned.
void TMainForm::showErrorBox(int code)
{
    ShowMainWindow();
    showError(ErrorBoxText(code));
    if (machine_)
        machine_->errorBoxClosed();
}

void TMainForm::refused(int code)
{
    // The program that started this one reads why on standard output.
    const QByteArray line = cv::RelayRefusalLine(code);
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    // Standard output is buffered when it leads into a pipe; without the flush the reader might
    // get the line only when this program ends.
    std::fflush(stdout);
}

// Called by the machine, and closeEvent calls the machine's shutdown() before close() returns, so
// shutdown() can run nested inside the machine's own code.
void TMainForm::closeProgram() { close(); }

void TMainForm::listenFailed()
{
    showError(QStringLiteral("Unable to open the local port %1:\r%2").arg(settings_.localPort).arg(ports_.listenError()));
}

void TMainForm::mnuRestoreClick() { ShowMainWindow(); }

void TMainForm::mnuCloseClick()
{
    // The mark for an open box is cleared first, so that the shutdown does not run with a box
    // still counted as showing.
    machine_->clearBoxShowing();
    close();
}

// Boxes are switched off before anything is closed, so that the close cannot raise a new one that
// waits for an answer. The final timer belongs to qApp and not to the window, so it still fires if
// the window is gone, after 3000 ms at the latest once the event loop is running.
void TMainForm::StopFromOutside(int signalNumber)
{
    std::fprintf(stderr, "CVServerLink: %s, closing\n", qUtf8Printable(cv::StopSignalName(signalNumber)));
    // No box waits for an answer any more; one that is open goes with the
    // close, whose own quit ends every loop.
    cv::SetUnattended(true);
    if (machine_)
        machine_->clearBoxShowing();
    if (QWidget *modal = QApplication::activeModalWidget())
        modal->close();
    close();
    // The goodbye has had its chance; nothing keeps the program beyond this.
    QTimer::singleShot(kStopGraceMs, qApp, [] { QCoreApplication::exit(0); });
}

// Can be called repeatedly: an icon already shown is left alone, and one hidden by RemoveTrayIcon
// is shown again without making a second object or connection.
void TMainForm::AddTrayIcon()
{
    if (TrayIconShown || !QSystemTrayIcon::isSystemTrayAvailable())
        return;
    if (!tray_) {
        tray_ = new QSystemTrayIcon(windowIcon(), this);
        tray_->setToolTip(kCaption);
        tray_->setContextMenu(PopupMenu1);
        connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
            if (r == QSystemTrayIcon::DoubleClick)
                ShowMainWindow();
        });
    }
    tray_->show();
    TrayIconShown = true;
}

void TMainForm::RemoveTrayIcon()
{
    // The icon is only hidden, not deleted; the object stays a child of the window and can be
    // reused.
    if (!TrayIconShown)
        return;
    if (tray_)
        tray_->hide();
    TrayIconShown = false;
}

void TMainForm::ShowMainWindow()
{
    // Only the minimised bit is cleared, other state bits stay. Without this, a window that was
    // hidden while minimised would come back minimised.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void TMainForm::BringForward()
{
    // A window left behind the icon stays there; a shown or minimised one
    // comes to the front.
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    // Qt counts a minimised window as visible, so this is false only for one that was really
    // hidden, such as behind the icon.
    if (isVisible()) {
        show();
        raise();
        activateWindow();
    }
}

void TMainForm::AppMinimize()
{
    // Tried again at each minimise, because a notification area may have appeared since the start.
    AddTrayIcon();
    if (TrayIconShown)
        QTimer::singleShot(0, this, &QWidget::hide);   // only where the icon can bring it back
}

void TMainForm::changeEvent(QEvent *e)
{
    QWidget::changeEvent(e);
    // The event also arrives when the window is restored, hence the second test.
    if (e->type() == QEvent::WindowStateChange && isMinimized())
        AppMinimize();
}

void TMainForm::AboutCommand()
{
    QString version = QStringLiteral(CV_SERVERLINK_VERSION);
    const qsizetype dot = version.lastIndexOf(QLatin1Char('.'));
    if (dot > 0)
        version.truncate(dot);
    // __DATE__ pads a one-digit day with a second blank, which simplified() removes. It is the day
    // this source was compiled.
    const QString date = QString::fromLatin1(__DATE__).simplified();
    const QString text = QStringLiteral("Application: ") + QStringLiteral("Server link of the Corvalin suite") +
                         QStringLiteral("\n\nVersion: ") + version + QStringLiteral("\n\nDate: ") + date;
    cv::ShowMessage(cv::MsgKind::Information, text, cv::Btn::Ok, 0, QStringLiteral("About..."));
}

void TMainForm::closeEvent(QCloseEvent *e)
{
    // The flag lets the shutdown sequence run once, even if close() is called again before the
    // program has ended.
    if (!closing_) {
        closing_ = true;
        // Stops the hold, then the local side (a logged-in relay gets its
        // goodbye) and the relay connection, then the debug ports.
        machine_->shutdown();
        mirrors_.setTerminating();
        mirrors_.close();
        RemoveTrayIcon();
        // The quit is queued so that this close can finish first. It is explicit because the
        // window may be hidden behind the icon.
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    }
    // The close is never refused, whether first or repeated.
    e->accept();
}

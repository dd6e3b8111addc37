/*
 * Lets the user choose how to reach the controller (serial, modem, LAN or server) and edits the
 * settings for each way. Each showing fills the widgets from the session's settings, picks the
 * visible pages and the one to open, and sets the OK button; ApplySettings writes the widgets
 * back. While filling, the page-change handlers are switched off and their work is done at the
 * end. Port choice and page rules come from helpers, and the modem is reached through a telephony
 * device that may be absent.
 */
#include "main/session/ui/portset.h"

#include "main/link/corvcomm.h"
#include "main/session/sessionstrings.h"
#include "main/session/ui/sessionhelp.h"
#include "platform/msgservice.h"
#include "platform/resstrings.h"
#include "platform/ui/localizerui.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

// Null until a dialog is assigned to it; the constructor does not do so.
TfPortSet *fPortSet = nullptr;

using namespace cv;

namespace {
// Same order as the speed buttons: index 3 is 57600 here and RB57600 in SpeedButtons. A new rate
// needs an entry in both, in the constructor's tables and in the loops that count to 7.
const int kBauds[] = {9600, 19200, 38400, 57600, 115200, 230400, 460800};
}

// Finds out by opening the port for a moment and closing it again. Only a permission or resource
// error counts as in use; a device that fails for another reason, such as not existing, gives
// false.
bool SerialDeviceInUse(const QString &path)
{
    QSerialPort p;
    p.setPortName(path);
    if (p.open(QIODevice::ReadWrite)) {
        p.close();
        return false;
    }
    return p.error() == QSerialPort::PermissionError || p.error() == QSerialPort::ResourceError;
}

// Gives each device a port number from 1 to 50. A ttyS device gets its own number plus one, and
// the others fill the gaps in a second pass, so they cannot take a number that a ttyS device
// needs. With ttyS0, ttyUSB0 and ttyS2 the result is 1, 3 and then 2 for ttyUSB0.
QList<SerialPortEntry> MachineSerialPorts(bool testInUse)
{
    QList<SerialPortEntry> out;
    QList<QSerialPortInfo> others;
    // Indexed by port number directly, hence 51 entries with entry 0 unused.
    bool taken[51] = {};
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        const QString name = info.portName();
        bool ok = false;
        // The ok flag decides, not the number: a name like ttySAC0 fails to convert, and the plus
        // one would turn that into port 1.
        const int n = name.startsWith(QStringLiteral("ttyS")) ? name.mid(4).toInt(&ok) + 1 : 0;
        if (ok && n >= 1 && n <= 50 && !taken[n]) {
            taken[n] = true;
            out.append(SerialPortEntry{uint16_t(n), info.systemLocation(), false});
        } else {
            // Also takes ttyS devices whose number is above 50 or already given, so they can still
            // get a free one.
            others.append(info);
        }
    }
    int next = 1;
    for (const QSerialPortInfo &info : std::as_const(others)) {
        while (next <= 50 && taken[next])
            ++next;
        // Once all 50 numbers are used, the remaining devices are left out of the list.
        if (next > 50)
            break;
        taken[next] = true;
        out.append(SerialPortEntry{uint16_t(next), info.systemLocation(), false});
    }
    // Testing opens every device in the list, so it is done only on request.
    if (testInUse)
        for (SerialPortEntry &e : out)
            e.inUse = SerialDeviceInUse(e.path);
    return out;
}

// Keeps references to the session, its main window state and its link, so the session must outlive
// the dialog.
TfPortSet::TfPortSet(SetupSession &session, QWidget *parent)
    : QDialog(parent), session_(session), main_(session.Main()), link_(session.Link())
{
    RegisterSessionStrings();
    setObjectName(QStringLiteral("fPortSet"));
    setWindowTitle(QStringLiteral("Communication Settings / Options"));
    resize(321, 355);
    QFont f(QStringLiteral("Microsoft Sans Serif"));
    f.setPixelSize(11);
    setFont(f);
    // The default port list; it can be replaced, and FillComPorts treats an empty function as no
    // ports.
    ListPorts = [](bool testInUse) { return MachineSerialPorts(testInUse); };

    auto *top = new QVBoxLayout(this);
    lbReason = new QLabel(this);
    lbReason->setObjectName(QStringLiteral("lbReason"));
    lbReason->setWordWrap(true);
    lbReason->setStyleSheet(QStringLiteral("color: #b00000;"));
    lbReason->hide();
    top->addWidget(lbReason);
    TntPageControl0 = new QTabWidget(this);
    TntPageControl0->setObjectName(QStringLiteral("TntPageControl0"));
    top->addWidget(TntPageControl0, 1);
    Direct = new QWidget;
    Direct->setObjectName(QStringLiteral("Direct"));
    Server = new QWidget;
    Server->setObjectName(QStringLiteral("Server"));
    // The order of these two tabs is used by number when TntFormShow hides pages: 0 is direct, 1
    // is server.
    TntPageControl0->addTab(Direct, QStringLiteral("&Direct access"));
    TntPageControl0->addTab(Server, QStringLiteral("&Server access"));

    auto *directLayout = new QVBoxLayout(Direct);
    TntPageControl1 = new QTabWidget(Direct);
    TntPageControl1->setObjectName(QStringLiteral("TntPageControl1"));
    TntPageControl1->setTabPosition(QTabWidget::South);
    directLayout->addWidget(TntPageControl1);
    Serial = new QWidget;
    Serial->setObjectName(QStringLiteral("Serial"));
    Modem = new QWidget;
    Modem->setObjectName(QStringLiteral("Modem"));
    Lan = new QWidget;
    Lan->setObjectName(QStringLiteral("Lan"));
    // ActivePage casts this tab's index straight to PortPage, and ApplySettings stores that value
    // as the mode. Reordering the tabs would change the meaning of settings already stored.
    TntPageControl1->addTab(Serial, QStringLiteral("Se&rial"));
    TntPageControl1->addTab(Modem, QStringLiteral("&Modem"));
    TntPageControl1->addTab(Lan, QStringLiteral("&LAN"));

    // Serial page: speed and port.
    auto *serialLayout = new QHBoxLayout(Serial);
    auto *speed = new QGroupBox(QStringLiteral("Speed"), Serial);
    auto *speedLayout = new QVBoxLayout(speed);
    const char16_t *speedNames[] = {u"RB9600", u"RB19200", u"RB38400", u"RB57600", u"RB115200", u"RB230400",
                                    u"RB460800"};
    const char16_t *speedTexts[] = {u"    9600 Baud", u"  19200 Baud", u"  38400 Baud", u"  57600 Baud",
                                    u"115200 Baud",   u"230400 Baud",  u"460800 Baud"};
    // Addresses of the member pointers, so the loop can fill the named members. The three tables
    // must keep the same order.
    QRadioButton **speedButtons[] = {&RB9600, &RB19200, &RB38400, &RB57600, &RB115200, &RB230400, &RB460800};
    for (int i = 0; i < 7; ++i) {
        *speedButtons[i] = new QRadioButton(QString::fromUtf16(speedTexts[i]), speed);
        (*speedButtons[i])->setObjectName(QString::fromUtf16(speedNames[i]));
        speedLayout->addWidget(*speedButtons[i]);
    }
    serialLayout->addWidget(speed);
    auto *portBox = new QGroupBox(QStringLiteral("COM port"), Serial);
    auto *portLayout = new QVBoxLayout(portBox);
    cbCom = new QComboBox(portBox);
    cbCom->setObjectName(QStringLiteral("cbCom"));
    cbCom->setMaxVisibleItems(7);
    portLayout->addWidget(cbCom);
    portLayout->addStretch();
    serialLayout->addWidget(portBox);

    // Modem page.
    auto *modemLayout = new QFormLayout(Modem);
    PhoneNumber = new QLineEdit(Modem);
    PhoneNumber->setObjectName(QStringLiteral("PhoneNumber"));
    modemLayout->addRow(QStringLiteral("Dial Number "), PhoneNumber);
    ERedial = new QSpinBox(Modem);
    ERedial->setObjectName(QStringLiteral("ERedial"));
    // The limit matches the 16-bit field in which the redial count is stored; the wait below has
    // the same one.
    ERedial->setRange(0, 65535);
    modemLayout->addRow(QStringLiteral("Redial Attempts"), ERedial);
    ETime = new QSpinBox(Modem);
    ETime->setObjectName(QStringLiteral("ETime"));
    ETime->setRange(0, 65535);
    ETime->setSuffix(QStringLiteral(" Seconds"));
    modemLayout->addRow(QStringLiteral("Wait Before Redial "), ETime);
    TermWindow = new QCheckBox(QStringLiteral("Info Terminal"), Modem);
    TermWindow->setObjectName(QStringLiteral("TermWindow"));
    TermWindow->setLayoutDirection(Qt::RightToLeft);
    modemLayout->addRow(TermWindow);
    ChModem = new QPushButton(QStringLiteral("Choose Modem"), Modem);
    ChModem->setObjectName(QStringLiteral("ChModem"));
    ChOptions = new QPushButton(QStringLiteral("Configure Modem"), Modem);
    ChOptions->setObjectName(QStringLiteral("ChOptions"));
    modemLayout->addRow(ChModem, ChOptions);

    // LAN page.
    auto *lanLayout = new QGridLayout(Lan);
    rbIpAddress = new QRadioButton(QStringLiteral("IP-Address"), Lan);
    rbIpAddress->setObjectName(QStringLiteral("rbIpAddress"));
    edIpAddress = new QLineEdit(Lan);
    edIpAddress->setObjectName(QStringLiteral("edIpAddress"));
    edIpAddress->setToolTip(QStringLiteral("eg: 192.168.10.32"));
    edIpAddress->setEnabled(false);
    sbIpSelect = new QToolButton(Lan);
    sbIpSelect->setObjectName(QStringLiteral("sbIpSelect"));
    sbIpSelect->setText(QStringLiteral("..."));
    sbIpSelect->setToolTip(QStringLiteral("Select the IP-address from the list of found IP-addresses"));
    sbIpSelect->setEnabled(false);
    rbIdKey = new QRadioButton(QStringLiteral("Hardware Key"), Lan);
    rbIdKey->setObjectName(QStringLiteral("rbIdKey"));
    edIdKey = new QLineEdit(Lan);
    edIdKey->setObjectName(QStringLiteral("edIdKey"));
    edIdKey->setToolTip(QStringLiteral("eg: 00.10.07.4A.DC.7F"));
    edIdKey->setEnabled(false);
    lanLayout->addWidget(rbIpAddress, 0, 0, 1, 2);
    lanLayout->addWidget(edIpAddress, 1, 0);
    lanLayout->addWidget(sbIpSelect, 1, 1);
    lanLayout->addWidget(rbIdKey, 2, 0, 1, 2);
    lanLayout->addWidget(edIdKey, 3, 0);
    lanLayout->setRowStretch(4, 1);

    // Server page.
    auto *serverLayout = new QFormLayout(Server);
    edDeviceID = new QLineEdit(Server);
    edDeviceID->setObjectName(QStringLiteral("edDeviceID"));
    edDeviceID->setToolTip(QStringLiteral("eg: 00.00.12.F0.D2.A5"));
    serverLayout->addRow(QStringLiteral("Device ID"), edDeviceID);
    edUsername = new QLineEdit(Server);
    edUsername->setObjectName(QStringLiteral("edUsername"));
    edUsername->setToolTip(QStringLiteral("eg: Customer-001"));
    serverLayout->addRow(QStringLiteral("Username"), edUsername);
    edPassword = new QLineEdit(Server);
    edPassword->setObjectName(QStringLiteral("edPassword"));
    edPassword->setEchoMode(QLineEdit::Password);
    serverLayout->addRow(QStringLiteral("Password"), edPassword);
    // Turns typed letters into capitals. setText does not emit textEdited, so this does not call
    // itself, but it moves the cursor to the end; without putting it back, typing in the middle of
    // an ID would jump.
    for (QLineEdit *e : {edIdKey, edDeviceID})
        connect(e, &QLineEdit::textEdited, e, [e](const QString &t) {
            const int pos = e->cursorPosition();
            e->setText(t.toUpper());
            e->setCursorPosition(pos);
        });

    // Start options and buttons.
    gbStartOptions = new QGroupBox(QStringLiteral("Options"), this);
    gbStartOptions->setObjectName(QStringLiteral("gbStartOptions"));
    auto *optLayout = new QVBoxLayout(gbStartOptions);
    cbLoadSavedData = new QCheckBox(QStringLiteral("Load saved \"dep/page\" data on start up"), gbStartOptions);
    cbLoadSavedData->setObjectName(QStringLiteral("cbLoadSavedData"));
    cbSynchronConfig =
        new QCheckBox(QStringLiteral("Synchronize \"site/dep\" configuration with RozORE"), gbStartOptions);
    cbSynchronConfig->setObjectName(QStringLiteral("cbSynchronConfig"));
    optLayout->addWidget(cbLoadSavedData);
    optLayout->addWidget(cbSynchronConfig);
    top->addWidget(gbStartOptions);
    auto *buttons = new QHBoxLayout;
    OkBtn = new QPushButton(QStringLiteral("&OK"), this);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    OkBtn->setDefault(true);
    TntBitBtn2 = new QPushButton(QStringLiteral("&Cancel"), this);
    TntBitBtn2->setObjectName(QStringLiteral("TntBitBtn2"));
    TntBitBtn3 = new QPushButton(QStringLiteral("&Help"), this);
    TntBitBtn3->setObjectName(QStringLiteral("TntBitBtn3"));
    buttons->addWidget(OkBtn);
    buttons->addWidget(TntBitBtn2);
    buttons->addWidget(TntBitBtn3);
    top->addLayout(buttons);

    connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(TntBitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    connect(TntBitBtn3, &QPushButton::clicked, this, &TfPortSet::TntBitBtn3Click);
    // Connected only after the tabs are added, because adding the first tab changes the current
    // page and the handlers use widgets made later.
    connect(TntPageControl0, &QTabWidget::currentChanged, this, &TfPortSet::TntPageControl0Change);
    connect(TntPageControl1, &QTabWidget::currentChanged, this, &TfPortSet::TntPageControl1Change);
    connect(ChModem, &QPushButton::clicked, this, &TfPortSet::ChModemClick);
    connect(ChOptions, &QPushButton::clicked, this, &TfPortSet::ChOptionsClick);
    // activated reports only the user's picks, so the setCurrentIndex calls in the port handlers
    // do not come back here.
    connect(cbCom, &QComboBox::activated, this, &TfPortSet::cbComSelect);
    // clicked is not emitted by setChecked, which is why TntFormShow calls rbIPClick itself.
    connect(rbIpAddress, &QRadioButton::clicked, this, &TfPortSet::rbIPClick);
    connect(rbIdKey, &QRadioButton::clicked, this, &TfPortSet::rbIPClick);
    connect(sbIpSelect, &QToolButton::clicked, this, &TfPortSet::sbIpSelectClick);
    // The view is stored before the filters go in, since eventFilter compares against it to tell
    // the list from the combo.
    comView_ = cbCom->view();
    cbCom->installEventFilter(this);
    comView_->installEventFilter(this);
    LocalizeForm(this);
}

// Only watches: every event is passed on to the base class, so the combo behaves as usual. Keys
// are noted on the closed combo, and showing or hiding the view marks the list opening and
// closing.
bool TfPortSet::eventFilter(QObject *o, QEvent *e)
{
    if (!comView_)
        return QDialog::eventFilter(o, e);
    if (o == cbCom && e->type() == QEvent::KeyPress)
        cbComKeyDown(static_cast<QKeyEvent *>(e)->key());
    else if (o == comView_ && e->type() == QEvent::Show)
        cbComDropDown();
    else if (o == comView_ && e->type() == QEvent::Hide)
        QTimer::singleShot(0, this, [this] { cbComCloseUp(); });
    return QDialog::eventFilter(o, e);
}

// The index must be 0 to 6; it is not checked.
QRadioButton *TfPortSet::SpeedButtons(int i) const
{
    QRadioButton *const b[] = {RB9600, RB19200, RB38400, RB57600, RB115200, RB230400, RB460800};
    return b[i];
}

// The widgets are filled before the window appears. The activation step waits for the event loop,
// so its error message comes up over a dialog that is already shown.
void TfPortSet::showEvent(QShowEvent *e)
{
    TntFormShow();
    QDialog::showEvent(e);
    activatePending_ = true;
    QTimer::singleShot(0, this, [this] { TntFormActivate(); });
}

// The outer tab decides first: on the server tab the inner tab's index has no meaning.
PortPage TfPortSet::ActivePage() const
{
    if (TntPageControl0->currentWidget() == Server)
        return PortPage::Server;
    return PortPage(TntPageControl1->currentIndex());
}

// Reloads everything from the settings, so edits left from an earlier showing are dropped. The
// order counts: the modem is applied before its buttons are set, and the OK rule comes last
// because it needs the active page and the modem state.
void TfPortSet::TntFormShow()
{
    for (int i = 0; i < 7; ++i) {
        // An exclusive button cannot be unchecked directly, so the exclusion is lifted while each
        // one is set. A stored rate outside the table, such as 4800, then leaves all seven off
        // instead of keeping the previous mark.
        SpeedButtons(i)->setAutoExclusive(false);
        SpeedButtons(i)->setChecked(kBauds[i] == MainSettings().BaudRate);
        SpeedButtons(i)->setAutoExclusive(true);
    }
    FillComPorts();
    PhoneNumber->setText(Conn().PhoneNumber);
    TermWindow->setChecked(MainSettings().TerminalWindow);
    // Without a telephony device both fields show 0, and ApplySettings does not write them back.
    ERedial->setValue(tapi_ ? tapi_->MaxAttempts() : 0);
    ETime->setValue(tapi_ ? tapi_->RetryWait() : 0);
    // May select the stored modem, so it has to run before the next line reads ModemSelected.
    ApplyModemDevice();
    ChOptions->setEnabled(session_.ModemRun.ModemSelected);
    // Setting both is needed: unchecking the only checked button of an exclusive pair has no
    // effect, and checking the other one is what clears it.
    rbIdKey->setChecked(Conn().UseKey);
    rbIpAddress->setChecked(!Conn().UseKey);
    rbIPClick();
    edIpAddress->setText(Conn().IPAddress);
    edIdKey->setText(Conn().IDKey);
    edDeviceID->setText(Conn().ServerDeviceID);
    edUsername->setText(Conn().ServerUserName);
    edPassword->setText(Conn().ServerPassword);

    const PortPageVisibility v = VisiblePortPages(MainSettings().ComPort, tapi_ ? tapi_->DeviceCount() : 0,
                                                  NetworkAddress(link_.wsLocalAddresses()), main_.SwitchE);
    // From here until it is cleared, page changes made by the code do not run the change handlers,
    // which would otherwise act on a half-set page.
    filling_ = true;
    // The page to show is made current before any tab is hidden, so the tab
    // bar never moves onto a page other than the one the stack shows.
    const PortPage page = OpeningPortPage(MainSettings().ComMode, v);
    // Tabs hidden at an earlier showing are brought back first, so that any page can be made
    // current.
    for (int i = 0; i < 3; ++i)
        TntPageControl1->setTabVisible(i, true);
    for (int i = 0; i < 2; ++i)
        TntPageControl0->setTabVisible(i, true);
    SelectPage(page);
    TntPageControl1->setTabVisible(0, v.Serial);
    TntPageControl1->setTabVisible(1, v.Modem);
    TntPageControl1->setTabVisible(2, v.Lan);
    TntPageControl0->setTabVisible(0, v.Direct);
    TntPageControl0->setTabVisible(1, v.Server);
    filling_ = false;
    // This and the lines below do what the muted change handlers would have done for the opening
    // page.
    helpContext_ = PortPageHelpContext(page);

    // The box is locked without SwitchO but still shows the stored value, so ApplySettings writes
    // that value back unchanged.
    cbLoadSavedData->setEnabled(main_.SwitchO);
    cbLoadSavedData->setChecked(MainSettings().LoadSavedData);
    cbSynchronConfig->setVisible(ActivePage() == PortPage::Server);
    cbSynchronConfig->setChecked(MainSettings().SynchronConfig);
    // A working copy for the address search; the settings get it only in ApplySettings.
    SearchLocalAddress = Conn().LocalIP;
    ApplyOkRule();
}

// For the server page the inner tab is set to LAN as well, so a user who goes back to direct
// access lands on that page.
void TfPortSet::SelectPage(PortPage page)
{
    if (page == PortPage::Server) {
        TntPageControl0->setCurrentWidget(Server);
        TntPageControl1->setCurrentWidget(Lan);
    } else {
        TntPageControl0->setCurrentWidget(Direct);
        TntPageControl1->setCurrentIndex(int(page));
    }
}

// Runs at most once per showing, because the pending mark is cleared first.
void TfPortSet::TntFormActivate()
{
    if (!activatePending_)
        return;
    activatePending_ = false;
    if (!ShowErrorOnActivate)
        return;
    // Cleared before the message opens, so a refused connection is reported once and not again at
    // the next showing.
    ShowErrorOnActivate = 0;
    const PortPage page = ActivePage();
    // The message depends on the page, on address or key, and on the link's address; 0 means there
    // is nothing to report.
    const int id = RefusedConnectionMessage(page, Conn().UseKey, link_.wsAddress());
    if (id == 0)
        return;
    ShowMessage(MsgKind::Error, LoadStr(id), Btn::Ok, 0, LoadStr(49991));
    // Puts the cursor in the field that holds the refused value. The stored UseKey agrees with the
    // radio buttons here, as the form has just been filled from it.
    if (page == PortPage::Server)
        edDeviceID->setFocus();
    else if (Conn().UseKey)
        edIdKey->setFocus();
    else
        edIpAddress->setFocus();
}

// The rule takes the page and whether a modem was configured in this run, so it must be applied
// again whenever the page changes.
void TfPortSet::ApplyOkRule()
{
    OkBtn->setEnabled(PortSettingsOkEnabled(ActivePage(), session_.ModemRun.ModemConfigured));
}

void TfPortSet::TntPageControl0Change()
{
    if (filling_)
        return;
    // The synchronize option is offered on the server page only.
    cbSynchronConfig->setVisible(ActivePage() == PortPage::Server);
    ApplyOkRule();
    helpContext_ = PortPageHelpContext(ActivePage());
}

// Needs no update of the synchronize box: changing the inner tab does not move between direct and
// server access.
void TfPortSet::TntPageControl1Change()
{
    if (filling_)
        return;
    ApplyOkRule();
    helpContext_ = PortPageHelpContext(ActivePage());
}

void TfPortSet::TntBitBtn3Click() { ShowHelpTopic(360); }

// Builds the port list, lets ports_ choose the row, and then copies rows and selection to the
// combo. The combo's rows must stay in the order of ports_, as indexes are passed between the two.
void TfPortSet::FillComPorts()
{
    // With SwitchP the in-use test is skipped, so no device is opened just to fill the list.
    const bool testInUse = !main_.SwitchP;
    QList<SerialPortEntry> present = ListPorts ? ListPorts(testInUse) : QList<SerialPortEntry>{};
    // The device of the settings is offered even when the system does not
    // list it (a device it does not know as serial, one written by hand).
    const QString stored = MainSettings().ComPortDevice;
    if (!stored.isEmpty() && std::none_of(present.cbegin(), present.cend(),
                                          [&stored](const SerialPortEntry &e) { return e.path == stored; })) {
        // Looks for the lowest free number for the stored device: with 1, 2 and 4 present it
        // becomes port 3. When all 50 are taken it is not added.
        uint16_t n = 1;
        while (n <= 50 && std::any_of(present.cbegin(), present.cend(),
                                      [n](const SerialPortEntry &e) { return e.number == n; }))
            ++n;
        if (n <= 50)
            present.append(SerialPortEntry{n, stored, testInUse && SerialDeviceInUse(stored)});
    }
    ports_.Fill(present, main_.SwitchP, MainSettings().ComPort, stored);
    cbCom->clear();
    for (const ComPortChoice::Row &r : ports_.Rows())
        cbCom->addItem(r.text() + QStringLiteral("   ") + r.path);
    // Taken from ports_ because filling the combo would by itself select the first row.
    cbCom->setCurrentIndex(ports_.Selected());
    ComPortNumber = int16_t(ports_.ComPortNumber());
}

// An empty text hides the label, so it takes no room when there is no failure to show.
void TfPortSet::ShowFailureReason(const QString &text)
{
    lbReason->setText(text);
    lbReason->setVisible(!text.isEmpty());
}

// Opening the list starts a new choice; an earlier pick must not count when it closes.
void TfPortSet::cbComDropDown() { SelectDone = false; }

// Remembers whether the last key was one that moves the selection. Any other key clears the mark,
// and cbComSelect passes it on with the pick.
void TfPortSet::cbComKeyDown(int key)
{
    ArrowKeyUsed = key == Qt::Key_Home || key == Qt::Key_End || key == Qt::Key_Left || key == Qt::Key_Up
                   || key == Qt::Key_Right || key == Qt::Key_Down;
}

// ports_ decides which row is really selected, which need not be the one picked, so the combo is
// set from its answer. The arrow mark is cleared afterwards so that a later pick with the mouse is
// not taken for a key.
void TfPortSet::cbComSelect(int index)
{
    ports_.Select(index, ArrowKeyUsed);
    cbCom->setCurrentIndex(ports_.Selected());
    ComPortNumber = int16_t(ports_.ComPortNumber());
    SelectDone = true;
    ArrowKeyUsed = false;
}

// Without a pick since the list opened, the selection is left alone.
void TfPortSet::cbComCloseUp()
{
    if (SelectDone)
        cbCom->setCurrentIndex(ports_.CloseUp());
}

// Takes up the modem of the settings. It does nothing once a modem is selected in this run, so
// showing the dialog again does not replace the user's choice; it also needs a telephony device,
// at least one modem and a stored name.
void TfPortSet::ApplyModemDevice()
{
    if (!tapi_ || session_.ModemRun.ModemSelected || tapi_->DeviceCount() == 0 || Conn().ModemDevice.isEmpty())
        return;
    if (tapi_->SelectDevice(Conn().ModemDevice))
        session_.ModemRun.ModemSelected = true;
    // The stored configuration is applied once per run, so that it does not overwrite what the
    // user configured since.
    if (!session_.ModemRun.ModemConfigured && Conn().HasModemConfig) {
        tapi_->ApplyStoredConfig();
        Conn().ModemDevice = tapi_->SelectedDevice();
        session_.ModemRun.ModemConfigured = true;
    }
}

// A cancelled or refused choice changes nothing. Choosing the stored modem again brings back its
// stored configuration and enables OK at once; for another modem OK stays as it was.
void TfPortSet::ChModemClick()
{
    if (!tapi_ || !tapi_->ChooseDialog())
        return;
    session_.ModemRun.ModemSelected = true;
    ChOptions->setEnabled(true);
    if (tapi_->SelectedDevice() == Conn().ModemDevice && Conn().HasModemConfig) {
        tapi_->ApplyStoredConfig();
        OkBtn->setEnabled(true);
    }
}

// ConfigureDialog reports no outcome, so having opened it counts as configured, also after Cancel.
void TfPortSet::ChOptionsClick()
{
    if (!tapi_)
        return;
    tapi_->ConfigureDialog();
    session_.ModemRun.ModemConfigured = true;
    OkBtn->setEnabled(true);
}

// Only the field of the chosen way can be edited. Both texts are kept, so switching back and forth
// loses nothing.
void TfPortSet::rbIPClick()
{
    edIpAddress->setEnabled(rbIpAddress->isChecked());
    sbIpSelect->setEnabled(rbIpAddress->isChecked());
    edIdKey->setEnabled(rbIdKey->isChecked());
}

void TfPortSet::sbIpSelectClick()
{
    if (!SearchLan)
        return;
    // The search works on copies, so when it gives false both the local address and the entry stay
    // as they were.
    QString local = SearchLocalAddress, address;
    if (SearchLan(local, address)) {
        SearchLocalAddress = local;
        edIpAddress->setText(address);
    }
}

// Writes the widgets to the settings. No button is connected to it in the constructor, so it has
// to be called separately. It relies on the port number and the modem state that the handlers kept
// up to date.
void TfPortSet::ApplySettings()
{
    // With no speed button checked the stored rate is kept, so an unusual rate survives an OK.
    for (int i = 0; i < 7; ++i)
        if (SpeedButtons(i)->isChecked())
            MainSettings().BaudRate = kBauds[i];
    MainSettings().ComPort = uint16_t(ComPortNumber);
    // Port number 0 means there is no path to take; the stored device name is then kept.
    if (ComPortNumber != 0)
        MainSettings().ComPortDevice = ports_.SelectedPath();
    if (tapi_) {
        tapi_->SetMaxAttempts(ERedial->value());
        tapi_->SetRetryWait(ETime->value());
    }
    Conn().PhoneNumber = PhoneNumber->text();
    MainSettings().TerminalWindow = TermWindow->isChecked();
    // The visible page is the choice of connection: whichever page is open at this moment becomes
    // the mode.
    MainSettings().ComMode = uint8_t(ActivePage());
    Conn().HasModemConfig = session_.ModemRun.ModemSelected;
    if (tapi_) {
        Conn().ModemDevice = tapi_->SelectedDevice();
        // Encodes the modem's present settings into the stored block. Without it, changes from the
        // configuration dialog would last only for this run.
        if (session_.ModemRun.ModemSelected)
            tapi_->ReadCurrentConfig();
    }
    // An open link still runs on the old settings, so it is closed before the new address and
    // account are written.
    if (link_.isOpen())
        link_.setOpen(false);
    Conn().UseKey = rbIdKey->isChecked();
    // Keeps the local address of the last successful search, so the next one starts from it.
    Conn().LocalIP = SearchLocalAddress;
    Conn().IPAddress = edIpAddress->text();
    Conn().IDKey = edIdKey->text();
    Conn().ServerDeviceID = edDeviceID->text();
    Conn().ServerUserName = edUsername->text();
    Conn().ServerPassword = edPassword->text();
    MainSettings().LoadSavedData = cbLoadSavedData->isChecked();
    MainSettings().SynchronConfig = cbSynchronConfig->isChecked();
}

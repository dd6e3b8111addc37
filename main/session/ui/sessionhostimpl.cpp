/*
 * Forwards the main window's requests to the set-up form's session and link, the port dialog and
 * the loaded descriptions, and keeps no copy of their state. Port and network choices go through
 * the session's settings, which later calls read back. The LAN search form is optional, and the
 * two calls that use it have an answer ready for its absence.
 */
#include "main/session/ui/sessionhostimpl.h"

#include "main/devicedesc/afd.h"
#include "main/devicedesc/lookups.h"
#include "main/link/replychecks.h"
#include "main/session/ui/portset.h"
#include "main/session/ui/searchip.h"
#include "main/session/ui/setupform.h"

using namespace cv;

// The number and the test switch are stored before the port dialog fills its list, as that call
// gets no arguments. The result is the number the dialog settled on and may differ from comPort;
// when it is 0, the stored device path stays as it was.
uint16_t TSetupSessionHost::FillComPorts(uint16_t comPort, bool noInUseTest)
{
    TMainSettings &m = setup_.Session().Settings().Main;
    m.ComPort = comPort;
    setup_.Session().Main().SwitchP = noInUseTest;
    portSet_.FillComPorts();
    // The number and the device path name one port.
    if (portSet_.ComPortNumber != 0)
        m.ComPortDevice = portSet_.Ports().SelectedPath();
    return uint16_t(portSet_.ComPortNumber);
}

bool TSetupSessionHost::TelephonyDevicePresent()
{
    return portSet_.Telephony() && portSet_.Telephony()->DeviceCount() > 0;
}

void TSetupSessionHost::LinkUnAktive() { setup_.Session().Link().UnAktive(); }

void TSetupSessionHost::UseSerialPort(uint16_t comPort, int32_t baudRate)
{
    TCorvComm &l = setup_.Session().Link();
    l.setComNumber(comPort);
    l.setBaud(baudRate);
    // Linux names the port by its device path: the one of the settings, else
    // the listed port of that number.
    QString path = setup_.Session().Settings().Main.ComPortDevice;
    // A stored path wins whatever comPort is. Only an empty one is looked up: the first row with
    // this number and a path settles it, and without a match it stays empty.
    for (const ComPortChoice::Row &r : portSet_.Ports().Rows())
        if (path.isEmpty() && r.number == comPort)
            path = r.path;
    l.setDevicePath(path);
}

void TSetupSessionHost::ApplyModemDevice() { portSet_.ApplyModemDevice(); }
bool TSetupSessionHost::UseKey() { return setup_.Session().Settings().Setup.UseKey; }
QString TSetupSessionHost::IDKey() { return setup_.Session().Settings().Setup.IDKey; }
QString TSetupSessionHost::IPAddress() { return setup_.Session().Settings().Setup.IPAddress; }
QString TSetupSessionHost::IPPort() { return setup_.Session().Settings().Setup.IPPort; }
// The cv:: prefix is needed: the bare name would find this member, which would then call itself
// without end.
bool TSetupSessionHost::IsDeviceIdText(const QString &text) { return cv::IsDeviceIdText(text); }
int TSetupSessionHost::LocalAddressCount() { return search_ ? int(search_->Search().LocalAddresses().size()) : 0; }

std::optional<QString> TSetupSessionHost::FindDeviceById(const QString &idKey, int localAddressIndex)
{
    if (!search_)
        return std::nullopt;
    // Runs an event loop until the search is over, so other handlers can run before this returns.
    // The index counts into the list that LocalAddressCount() measures.
    return search_->RunFindDeviceById(idKey, localAddressIndex);
}

void TSetupSessionHost::SetNetworkTarget(const QString &address, const QString &port)
{
    setup_.Session().Link().setWsAddress(address);
    setup_.Session().Link().setWsPort(port);
}

// Blocks until the form ends: SetupFinished(true) gives true here, the Exit button false.
bool TSetupSessionHost::RunSetup() { return setup_.exec() == QDialog::Accepted; }
void TSetupSessionHost::Disconnect() { setup_.Session().Disconnect(); }
void TSetupSessionHost::FreeDescriptions() { FreeAfdList(); }
TDateTime TSetupSessionHost::ControllerTime() { return setup_.Session().State.ControllerTime; }
bool TSetupSessionHost::SessionActive() { return setup_.Session().State.SessionActive; }
bool TSetupSessionHost::StartBufferRead() { return BufferRead ? BufferRead() : true; }
bool TSetupSessionHost::AfdExists(uint8_t dev0, uint8_t dev1) { return ::AfdExists(dev0, dev1); }

TTranslateOptions TSetupSessionHost::GetDataOptions(uint8_t dev0, uint8_t dev1, uint8_t page, uint8_t line)
{
    return ::GetDataOptions(FindAfd(dev0, dev1), page, line);
}

void TSetupSessionHost::SetGraphData(const CVTxString &request, TTranslateOptions options, HWND wnd, uint16_t runId)
{
    // The link gets a local copy, not the caller's const request itself.
    CVTxString copy = request;
    setup_.Session().Link().SetGraphData(copy, options, wnd, runId);
}

void TSetupSessionHost::SetPassword(const CVTxString &request, TTranslateOptions options, HWND wnd, uint16_t runId)
{
    CVTxString copy = request;
    setup_.Session().Link().SetPasword(copy, options, wnd, runId);
}

QString TSetupSessionHost::DevicePassword() { return setup_.Session().State.DevicePassword; }
QString TSetupSessionHost::AltPassword() { return setup_.Session().Settings().Setup.AltPassword; }

bool TSetupSessionHost::AskPassword(const QString &prompt, QString &text)
{
    return setup_.Session().AskPassword(prompt, text);
}

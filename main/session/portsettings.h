#pragma once
// The decisions of the communication settings dialog that need no widget:
// the COM port list with its choice rules, which pages are shown, the help
// context of a page and the error told when the dialog opens after a refused
// connection.

#include <QList>
#include <QString>
#include <cstdint>

namespace cv {

// "Com-" + number, followed by "  (in use)" for a port in use.
QString PortItemText(int number, bool inUse);

// A serial port present on this machine. Linux names ports by device path;
// the number is what the settings keep beside the path.
struct SerialPortEntry {
    uint16_t number = 0;
    QString path;
    bool inUse = false;
};

// The rows of the COM port list and the choice in it (cbCom).
class ComPortChoice {
public:
    struct Row {
        uint16_t number = 0;
        QString path;
        bool inUse = false;
        QString text() const { return PortItemText(number, inUse); }
    };

    // Rebuilds the list from the present ports (numbers 1 to 50, in order;
    // with switchP no port is shown in use) and selects the stored port when
    // it is free, else the first free port. The stored port is its device
    // path when one is stored (a path names a device for good; numbers of
    // devices other than ttyS follow the order the system lists them in),
    // else its number. ComPortNumber: the selected port, 0 when none.
    void Fill(const QList<SerialPortEntry> &ports, bool switchP, uint16_t storedPort,
              const QString &storedPath = QString());
    // The user chose a row. A port in use is not taken: after Home, End or
    // an arrow key the choice moves on to the next free row in that
    // direction (and stays where it was when there is none); after a mouse
    // choice it goes back to the last accepted row.
    void Select(int index, bool byKey);
    // The list closed: the accepted row is shown again.
    int CloseUp() const { return tag_; }

    const QList<Row> &Rows() const { return rows_; }
    int Selected() const { return selected_; }
    uint16_t ComPortNumber() const { return comPortNumber_; }
    QString SelectedPath() const { return selected_ >= 0 ? rows_[selected_].path : QString(); }

private:
    QList<Row> rows_;
    int selected_ = -1;
    int tag_ = -1;
    uint16_t comPortNumber_ = 0;
};

// Pages of the dialog.
enum class PortPage { Serial = 0, Modem = 1, Lan = 2, Server = 3 };

struct PortPageVisibility {
    bool Serial = false, Modem = false, Lan = false, Direct = false, Server = false;
};

// localAddress: the machine's network address (NetworkAddress); empty or
// loopback: no network, so neither the LAN nor the server page.
PortPageVisibility VisiblePortPages(uint16_t comPort, int modemDevices, const QString &localAddress, bool switchE);
// The first of the machine's addresses that is not loopback (127.0.0.0/8);
// empty when there is none. Linux lists loopback first, so the first
// address alone never tells whether there is a network.
QString NetworkAddress(const QStringList &localAddresses);
// Page the dialog opens on for a connection kind (0 serial, 1 modem,
// 2 LAN, 3 server; anything else serial).
PortPage PageForComMode(uint8_t comMode);
// The kind's page when it is shown, else the first page shown (serial,
// modem, LAN, server): a hidden page is never made current.
PortPage OpeningPortPage(uint8_t comMode, const PortPageVisibility &visible);
// Help context of a page: 361 serial, 362 modem, 363 LAN, 364 server.
int PortPageHelpContext(PortPage page);
// OK is refused while the modem page shows no configured modem.
bool PortSettingsOkEnabled(PortPage page, bool modemConfigured);
// The message shown when the dialog opens after a refused connection:
// 49755 "Invalid ID-number", 49756 "ID-number not found", 49784 the
// allowed address ranges, 0 nothing.
int RefusedConnectionMessage(PortPage page, bool useKey, const QString &linkAddress);

} // namespace cv

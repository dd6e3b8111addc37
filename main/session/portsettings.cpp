/*
 * Works out what the port settings dialog offers and preselects, from plain values and without
 * widgets. ComPortChoice keeps the list and, in tag_, the last accepted row, which Select falls
 * back on when a row in use is picked. VisiblePortPages decides which pages appear, and
 * OpeningPortPage uses that result to pick the one to open on.
 */
#include "main/session/portsettings.h"

namespace cv {

QString PortItemText(int number, bool inUse)
{
    QString t = QStringLiteral("Com-") + QString::number(number);
    if (inUse)
        t += QStringLiteral("  (in use)");
    return t;
}

void ComPortChoice::Fill(const QList<SerialPortEntry> &ports, bool switchP, uint16_t storedPort,
                         const QString &storedPath)
{
    rows_.clear();
    // Going through the numbers sorts the rows; of two entries with the same number only the first
    // gets a row.
    for (int n = 1; n <= 50; ++n)
        for (const SerialPortEntry &p : ports)
            if (p.number == n) {
                rows_.append(Row{p.number, p.path, switchP ? false : p.inUse});
                break;
            }
    selected_ = -1;
    comPortNumber_ = 0;
    for (int i = 0; i < rows_.size(); ++i)
        if ((storedPath.isEmpty() ? rows_[i].number == storedPort : rows_[i].path == storedPath) && !rows_[i].inUse) {
            selected_ = i;
            comPortNumber_ = rows_[i].number;
            break;
        }
    // A stored port that is missing or in use gives way to the first free row; with none free the
    // selection stays -1 and the number 0.
    if (selected_ < 0)
        for (int i = 0; i < rows_.size(); ++i)
            if (!rows_[i].inUse) {
                selected_ = i;
                comPortNumber_ = rows_[i].number;
                break;
            }
    tag_ = selected_;
}

void ComPortChoice::Select(int index, bool byKey)
{
    if (index < 0 || index >= rows_.size()) {
        selected_ = -1;
    } else if (rows_[index].inUse) {
        int chosen = tag_;
        if (byKey) {
            // The search runs away from the accepted row: with row 0 accepted and row 1 in use,
            // arrow down lands on row 2 if that is free. If the list ends first, tag_ remains the
            // choice.
            const int step = index > tag_ ? 1 : -1;
            for (int i = index; i >= 0 && i < rows_.size(); i += step)
                if (!rows_[i].inUse) {
                    chosen = i;
                    break;
                }
        }
        selected_ = chosen;
    } else {
        selected_ = index;
    }
    comPortNumber_ = selected_ >= 0 ? rows_[selected_].number : 0;
    tag_ = selected_;
}

PortPageVisibility VisiblePortPages(uint16_t comPort, int modemDevices, const QString &localAddress, bool switchE)
{
    PortPageVisibility v;
    v.Serial = comPort != 0;
    v.Modem = modemDevices > 0;
    v.Lan = !NetworkAddress({localAddress}).isEmpty();
    v.Direct = v.Serial || v.Modem || v.Lan;
    v.Server = !switchE && v.Lan;
    return v;
}

QString NetworkAddress(const QStringList &localAddresses)
{
    for (const QString &a : localAddresses)
        if (!a.isEmpty() && !a.startsWith(QStringLiteral("127.")))
            return a;
    return {};
}

PortPage OpeningPortPage(uint8_t comMode, const PortPageVisibility &v)
{
    const auto shown = [&v](PortPage p) {
        switch (p) {
        case PortPage::Serial: return v.Serial;
        case PortPage::Modem: return v.Modem;
        case PortPage::Lan: return v.Lan;
        case PortPage::Server: return v.Server;
        }
        return false;
    };
    const PortPage wanted = PageForComMode(comMode);
    if (shown(wanted))
        return wanted;
    for (PortPage p : {PortPage::Serial, PortPage::Modem, PortPage::Lan, PortPage::Server})
        if (shown(p))
            return p;
    // With no page shown at all, the kind's own page is returned although it is hidden.
    return wanted;
}

PortPage PageForComMode(uint8_t comMode)
{
    switch (comMode) {
    case 1: return PortPage::Modem;
    case 2: return PortPage::Lan;
    case 3: return PortPage::Server;
    default: return PortPage::Serial;
    }
}

// Relies on the values of PortPage: Lan is 2 and gives 363, so reordering the enum would shift the
// help contexts.
int PortPageHelpContext(PortPage page) { return 361 + int(page); }

bool PortSettingsOkEnabled(PortPage page, bool modemConfigured) { return page != PortPage::Modem || modemConfigured; }

int RefusedConnectionMessage(PortPage page, bool useKey, const QString &linkAddress)
{
    if (page == PortPage::Server)
        return 49755;
    if (page != PortPage::Lan)
        return 0;
    // Without a key linkAddress is not looked at; with one, only "0" and "1" bring a message.
    if (!useKey)
        return 49784;
    if (linkAddress == QStringLiteral("0"))
        return 49755;
    if (linkAddress == QStringLiteral("1"))
        return 49756;
    return 0;
}

} // namespace cv

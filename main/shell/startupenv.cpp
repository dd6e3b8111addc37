/*
 * Answers start-up's two questions about the machine through Qt, asking the system again on each
 * call and keeping nothing.
 */
#include "main/shell/startupenv.h"

#include <QNetworkInterface>
#include <QSerialPortInfo>

QStringList TStartupEnvironment::SerialDevices()
{
    QStringList devices;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        devices << info.systemLocation();
    return devices;
}

bool TStartupEnvironment::NetworkPresent()
{
    for (const QNetworkInterface &ifc : QNetworkInterface::allInterfaces()) {
        const auto flags = ifc.flags();
        // Being enabled is not enough: an interface can be up without being operational, and then
        // it lacks IsRunning and is skipped.
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning) ||
            (flags & QNetworkInterface::IsLoopBack))
            continue;
        // One IPv4 address suffices; an interface with only IPv6 addresses does not count.
        for (const QNetworkAddressEntry &e : ifc.addressEntries())
            if (e.ip().protocol() == QAbstractSocket::IPv4Protocol && !e.ip().isLoopback())
                return true;
    }
    return false;
}

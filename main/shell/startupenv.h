#pragma once
// What start-up asks of the machine: serial devices and a network. Tests
// install their own answers.

#include <QStringList>

class TStartupEnvironment {
public:
    virtual ~TStartupEnvironment() = default;
    // Serial devices listed by the system ("a port exists" when not empty).
    virtual QStringList SerialDevices();
    // A network is present when an IPv4 interface other than loopback is up.
    virtual bool NetworkPresent();
};

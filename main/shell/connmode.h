#pragma once
// Settling the connection kind against what the machine offers.

#include <cstdint>

enum : uint8_t { ComSerial = 0, ComModem = 1, ComNetwork = 2, ComServerLink = 3 };

// One pass over the rules, no second one:
//   modem without a telephony device      -> serial when a port is set, else network
//   network or server link without network -> serial when a port is set, else modem
//   server link with network and "-E"      -> network (direct TCP)
//   anything else without a serial port    -> modem when a telephony device exists, else network
uint8_t SettleComMode(uint8_t comMode, uint16_t comPort, bool telephonyDevice, bool network, bool switchE);

// True when start-up can go on: a serial port, a telephony device or a network.
inline bool AnyConnectionAvailable(uint16_t comPort, bool telephonyDevice, bool network)
{
    return comPort != 0 || telephonyDevice || network;
}

/*
 * Settles the configured connection kind in one switch.
 */
#include "main/shell/connmode.h"

uint8_t SettleComMode(uint8_t comMode, uint16_t comPort, bool telephonyDevice, bool network, bool switchE)
{
    // The outcome is not tested again: a modem setting with no telephony device and port 0 becomes
    // ComNetwork even when network is false.
    switch (comMode) {
    case ComModem:
        if (!telephonyDevice)
            return comPort != 0 ? ComSerial : ComNetwork;
        return comMode;
    case ComNetwork:
        if (!network)
            return comPort != 0 ? ComSerial : ComModem;
        return comMode;
    case ComServerLink:
        if (!network)
            return comPort != 0 ? ComSerial : ComModem;
        return switchE ? uint8_t(ComNetwork) : comMode;
    default:
        if (comPort == 0)
            return telephonyDevice ? ComModem : ComNetwork;
        return comMode;
    }
}

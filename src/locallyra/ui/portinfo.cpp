/*
 * Converts between TpxAdmin's link settings, the rows of the Port Info lists, and the session's
 * PortSettings.
 */
#include "locallyra/ui/portinfo.h"

#include <algorithm>

namespace tpx::local {

PortChoice portChoiceFrom(const admin::LinkSettings& s) {
    PortChoice c;
    const auto rate = std::find(kBaudRates.begin(), kBaudRates.end(), s.baudRate);
    // A rate of 19200 gives row 5; a rate not in the list keeps row 4 (9600).
    if (rate != kBaudRates.end()) c.baud = static_cast<int>(rate - kBaudRates.begin());
    if (s.parity >= 0 && s.parity <= 2) c.parity = s.parity;
    if (s.dataBits == 7 || s.dataBits == 8) c.dataBits = s.dataBits - 7;
    c.stopBits = s.stopBits == 2 ? 1 : 0;
    if (s.portIndex >= 0 && s.portIndex < kComPorts) c.port = s.portIndex;
    return c;
}

PortSettings portSettingsOf(const PortChoice& c) {
    PortSettings p;
    p.port = c.port + 1;
    // A row outside the list falls back to 9600.
    p.baud = c.baud >= 0 && c.baud < static_cast<int>(kBaudRates.size()) ? kBaudRates[static_cast<std::size_t>(c.baud)]
                                                                          : 9600;
    p.parity = c.parity;
    p.dataBits = 7 + c.dataBits;
    // Row 1 ("2") gives code 2; every other row gives 0.
    p.stopCode = c.stopBits == 1 ? 2 : 0;
    return p;
}

}  // namespace tpx::local

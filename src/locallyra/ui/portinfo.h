// LocalLyra's Port Info lists and how TpxAdmin's link settings preset them: the rows chosen
// in each list, and the port settings of the session made from them.
#pragma once

#include <array>

#include "locallyra/port.h"
#include "tpxadmin/link/linksettings.h"

namespace tpx::local {

inline constexpr std::array<int, 7> kBaudRates = {300, 600, 1200, 2400, 9600, 19200, 38400};
inline constexpr int kComPorts = 4;

// The row of each list: "COM1".."COM4", the baud rates, "None"/"Odd"/"Even", "7"/"8",
// "1"/"2" (flow control is always "None"). Defaults: COM1, 9600, None, 8, 1.
struct PortChoice {
    int port = 0;
    int baud = 4;
    int parity = 0;
    int dataBits = 1;
    int stopBits = 0;
    bool operator==(const PortChoice&) const = default;
};

// TpxAdmin's settings as LocalLyra shows them: a baud rate not in the list shows 9600, a
// value a list cannot show (COM5, the TELNET device, mark or space parity, 5 or 6 data bits)
// shows that list's default.
PortChoice portChoiceFrom(const admin::LinkSettings& s);
// The session's port settings: "COM%d", the rate, parity, 7 + row data bits, stop-bit code
// 0 or 2.
PortSettings portSettingsOf(const PortChoice& c);

}  // namespace tpx::local

/*
 * Moves the serial port settings between the "SerialPort" profile section, the line parameters
 * used to open the port, and the list positions of the configuration dialog. fromProfile and write
 * copy the integers as stored, and toSerialParams validates them. shownFor and chosen map values
 * to list positions and back, falling back to each list's default when a value or position has no
 * match.
 */
#include "tpxdiag/link/serialsettings.h"

#include <algorithm>

namespace tpx::diag {

namespace {
constexpr const char* kPort = "CommPort";
constexpr const char* kBaud = "BaudRate";
constexpr const char* kData = "DataBits";
constexpr const char* kStop = "StopBits";
constexpr const char* kParity = "Parity";
constexpr const char* kFlow = "Flow";
constexpr const char* kReconnect = "Reconnect";

// Returns the position of value in list, else def: 19200 in kBaudRates gives 8, and 12345 gives
// def.
template <std::size_t N>
int indexIn(const std::array<int, N>& list, int value, int def) {
    auto it = std::find(list.begin(), list.end(), value);
    return it == list.end() ? def : static_cast<int>(it - list.begin());
}

int inRange(int value, int count, int def) { return value >= 0 && value < count ? value : def; }

// Does the reverse of indexIn: position 11 of kBaudRates gives 115200, and -1 gives def.
template <std::size_t N>
int valueAt(const std::array<int, N>& list, int index, int def) {
    return index >= 0 && index < static_cast<int>(N) ? list[static_cast<std::size_t>(index)] : def;
}
}  // namespace

SerialSettings SerialSettings::fromProfile(const Profile& p) {
    SerialSettings s;
    s.port = p.readInt(kSection, kPort, -1);
    s.baudRate = p.readInt(kSection, kBaud, -1);
    s.dataBits = p.readInt(kSection, kData, -1);
    s.stopBits = p.readInt(kSection, kStop, -1);
    s.parity = p.readInt(kSection, kParity, -1);
    s.flow = p.readInt(kSection, kFlow, -1);
    // Only a stored 1 turns reconnect on.
    s.reconnect = p.readInt(kSection, kReconnect, 0) == 1;
    return s;
}

void SerialSettings::write(Profile& p) const {
    p.writeInt(kSection, kPort, port);
    p.writeInt(kSection, kBaud, baudRate);
    p.writeInt(kSection, kData, dataBits);
    p.writeInt(kSection, kStop, stopBits);
    p.writeInt(kSection, kParity, parity);
    p.writeInt(kSection, kFlow, flow);
    p.writeInt(kSection, kReconnect, reconnect ? 1 : 0);
}

bool SerialSettings::configured(const Profile& p) { return p.readInt(kSection, kPort, -1) != -1; }

bool SerialSettings::toSerialParams(SerialParams& out) const {
    // These bounds keep parity and stopBits inside the tables below. Port is not checked here, and
    // flow bits other than RTS/CTS and XON/XOFF are ignored.
    if (baudRate <= 0 || dataBits < 5 || dataBits > 8 || stopBits < 0 || stopBits > 2 || parity < 0 ||
        parity > 4 || flow < 0)
        return false;
    static constexpr Parity kParities[] = {Parity::None, Parity::Odd, Parity::Even, Parity::Mark, Parity::Space};
    static constexpr StopBits kStops[] = {StopBits::One, StopBits::OnePointFive, StopBits::Two};
    // Resets out first, so fields not set below keep SerialParams' defaults.
    out = SerialParams{};
    out.baud = baudRate;
    out.dataBits = dataBits;
    out.parity = kParities[parity];
    out.stopBits = kStops[stopBits];
    out.rtsCts = (flow & kFlowRtsCts) != 0;
    out.xonXoff = (flow & kFlowXonXoff) != 0;
    out.xonChar = 0x11;
    out.xoffChar = 0x13;
    return true;
}

SerialDialogValues SerialDialogValues::shownFor(const SerialSettings& link, bool configured) {
    SerialDialogValues v;
    if (!configured) return v;
    v.port = inRange(link.port, 4, 0);
    v.baud = indexIn(kBaudRates, link.baudRate, 6);
    v.parity = inRange(link.parity, 5, 0);
    v.dataBits = indexIn(kDataBits, link.dataBits, 3);
    v.stopBits = inRange(link.stopBits, 3, 0);
    // The flow > 0 test makes the unconfigured -1, which has every bit set, show no check box.
    v.dtrDsr = link.flow > 0 && (link.flow & kFlowDtrDsr);
    v.rtsCts = link.flow > 0 && (link.flow & kFlowRtsCts);
    v.xonXoff = link.flow > 0 && (link.flow & kFlowXonXoff);
    v.reconnect = link.reconnect;
    return v;
}

// Positions outside a list map to that list's default, 9600 baud and 8 data bits, and unchecked
// boxes give flow 0.
SerialSettings SerialDialogValues::chosen() const {
    SerialSettings s;
    s.port = inRange(port, 4, 0);
    s.baudRate = valueAt(kBaudRates, baud, 9600);
    s.parity = inRange(parity, 5, 0);
    s.dataBits = valueAt(kDataBits, dataBits, 8);
    s.stopBits = inRange(stopBits, 3, 0);
    s.flow = (dtrDsr ? kFlowDtrDsr : 0) | (rtsCts ? kFlowRtsCts : 0) | (xonXoff ? kFlowXonXoff : 0);
    s.reconnect = reconnect;
    return s;
}

}  // namespace tpx::diag

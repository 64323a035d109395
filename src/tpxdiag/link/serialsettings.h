// TpxDiag's serial port settings: the profile section "SerialPort", the lists of the
// "Serial Port Configuration" dialog (135) and the line parameters they give.
//
// A program that was never configured holds -1 in every setting; Serial Port Connect
// refuses until the dialog's OK has written "CommPort".
#pragma once

#include <array>

#include "common/bytedevice.h"
#include "common/profile.h"

namespace tpx::diag {

// Flow-control bits.
inline constexpr int kFlowDtrDsr = 1;
inline constexpr int kFlowRtsCts = 2;
inline constexpr int kFlowXonXoff = 4;

struct SerialSettings {
    int port = 0;        // 0..3 for COM1..COM4
    int baudRate = 9600;
    int dataBits = 8;    // 5..8
    int stopBits = 0;    // 0 = 1, 1 = 1.5, 2 = 2
    int parity = 0;      // 0 none, 1 odd, 2 even, 3 mark, 4 space
    int flow = 0;        // kFlow* bits
    // After a lost line, open the port again by itself once its device is back (an adapter
    // plugged in again) instead of asking.
    bool reconnect = false;

    static constexpr const char* kSection = "SerialPort";
    // Each key read with the default -1.
    static SerialSettings fromProfile(const Profile& profile);
    void write(Profile& profile) const;
    // "CommPort" of the profile is -1 or missing.
    static bool configured(const Profile& profile);

    // The line parameters; false when a value has none (not configured, or written to the
    // profile by other means). XON/XOFF is 0x11/0x13. The DTR/DSR bit asks for a DSR
    // handshake that termios lacks: DTR is raised and DSR not watched, as for no flow bit.
    bool toSerialParams(SerialParams& out) const;
};

// The dialog's lists and the position of a value in them.
inline constexpr std::array<int, 12> kBaudRates = {110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 57600, 115200};
inline constexpr std::array<int, 4> kDataBits = {5, 6, 7, 8};

// What dialog 135 shows and returns: the selected item of each list (-1: no selection) and
// the three flow check boxes.
struct SerialDialogValues {
    int port = 0;
    int baud = 6;      // 9600
    int parity = 0;    // None
    int dataBits = 3;  // 8
    int stopBits = 0;  // 1
    bool dtrDsr = false, rtsCts = false, xonXoff = false;
    bool reconnect = false;

    // On opening: the link's values when the profile is configured (a value outside a list
    // shows that list's default), else the defaults with no flow control.
    static SerialDialogValues shownFor(const SerialSettings& link, bool configured);
    // OK: the selected values (no selection: the list's default) and the flow bits.
    SerialSettings chosen() const;
};

}  // namespace tpx::diag

// The option groups every tpx subcommand shares (the link, the password, the answers to
// questions, the amount of output) and what they turn into: the link settings in force, the
// device opener, the transcript's place.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "common/bytedevice.h"
#include "common/clock.h"
#include "tpxadmin/link/linksettings.h"

namespace tpx::cli {

// --port COMn | --device PATH | --tcp HOST:PORT | --isdn NUMBER, --baud, --parity,
// --data-bits, --stop-bits, --transcript
struct LinkOptions {
    std::optional<int> portIndex;
    std::string device;  // a path or host:port, used instead of the port map
    std::optional<int> baud;
    std::optional<int> parity;
    std::optional<int> dataBits;
    std::optional<int> stopBits;  // stop-bit code 0, 1 or 2
    std::string isdn;             // a number to call over ISDN instead of a serial link
    std::string modem;            // a Hayes modem's device, dialling `dial`
    std::string dial;
    // Where the link transcript goes: empty = "trace.txt" in the TPX home, "-" = nowhere.
    std::string transcript;
};
// Any link option given (a --transcript counts: it only goes with a link).
inline bool linkGiven(const LinkOptions& l) {
    return l.portIndex || !l.device.empty() || l.baud || l.parity || l.dataBits || l.stopBits || !l.isdn.empty() ||
           !l.modem.empty() || !l.dial.empty() || !l.transcript.empty();
}

// --quiet / --verbose
struct OutputOptions {
    bool quiet = false;
    bool verbose = false;
};

// --yes / --no: the answer to every question. Neither: ask on a terminal; without one the
// question cannot be answered and the command stops (exit status 2).
struct Answers {
    bool yes = false;
    bool no = false;
};

// The baud rates the serial ports offer.
inline constexpr int kBaudRates[] = {110, 300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
std::string baudRateList();  // "110, 300, ..., 115200"

// Empty when `password` is keypad digits, '*' and '#' only; else the usage error (without the
// option's name, which the parser puts before it).
std::string passwordProblem(const std::string& password);

// The password --password gives, or the first line of the --password-file `file` (refused
// when group or others may read it, or when it is not keypad digits, * and #). nullopt
// with `error` set on a refusal; nullopt with `error` empty when neither is given.
std::optional<std::string> givenPassword(const std::optional<std::string>& password,
                                         const std::optional<std::string>& file, std::string* error);

// Settings of the TPX home's settings file (or the defaults) with the options applied.
admin::LinkSettings settingsWith(const LinkOptions& o, const std::filesystem::path& home);

// Empty when the settings files the link takes values from (DATA/cfgcomm.DAT for what the
// options do not give, ports.conf for a COM port's device) can be read whole, or when no
// value comes from them; else the error line naming the file (and line). No link option and
// no settings file is an error too: there is no port to open.
std::string settingsFileProblem(const LinkOptions& o, const std::filesystem::path& home);

// Empty when the serial parameters in force can be used; else the error line, naming the
// settings file for a value that came from it ("cfgcomm.DAT: baud rate 123457 is not one
// of ...").
std::string settingsProblem(const LinkOptions& o, const admin::LinkSettings& s);

// The transcript file the options ask for (empty path: none).
std::filesystem::path transcriptPath(const LinkOptions& o, const std::filesystem::path& home);

// Where the link goes, for messages: the device path, host:port, or "COMn (device)".
std::string linkName(const LinkOptions& o, const admin::LinkSettings& s);

// The opener the options ask for: a fixed device, or the port map.
std::unique_ptr<DeviceOpener> openerFor(const LinkOptions& o, EventLoop& loop);

// The one line for a device that could not be opened: what and why, with the remedy for
// the usual causes (busy, permission).
std::string openFailureText(const std::string& device, const SysStatus& error);
// Why `device` could not be opened for lack of permission, with the group to join when
// joining one would help.
std::string permissionText(const std::string& device);

// "\r", "\n", "\t", "\\", "\xNN" in a command-line text.
std::string unescape(const std::string& text);

}  // namespace tpx::cli

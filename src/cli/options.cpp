/*
 * Turns the shared link options into what a linked command needs: cfgcomm.DAT overlaid with the
 * options, checks of that file and of the resulting values, the transcript path, a link name and
 * the device opener. It also holds one-line texts for open failures and a backslash unescaper.
 * settingsFileProblem parses the file through settingsWith, just as LinkedShell does. Every check
 * returns an empty string when nothing is wrong.
 */
#include "cli/options.h"

#include <grp.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "backup/sitesfile.h"
#include "common/files.h"
#include "common/textlines.h"
#include "isdnlink/client/isdndevice.h"
#include "platform/portmap.h"

namespace tpx::cli {

std::string baudRateList() {
    std::string out;
    // No separator goes before the first rate, so the list reads "110, 300, ...".
    for (int b : kBaudRates) out += (out.empty() ? "" : ", ") + std::to_string(b);
    return out;
}

std::string passwordProblem(const std::string& password) {
    // find_first_not_of returns npos when every character is a digit, * or #. An empty password
    // passes too.
    if (password.find_first_not_of("0123456789*#") == std::string::npos) return {};
    return "only keypad digits, * and # are allowed";
}

admin::LinkSettings settingsWith(const LinkOptions& o, const std::filesystem::path& home) {
    // Starts from the LinkSettings defaults, and a missing or unreadable file leaves them
    // untouched. Each option given then overrides its value.
    admin::LinkSettings s;
    if (auto path = findFile(home, admin::kSettingsFile)) {
        if (auto text = readFile(*path)) admin::parseSettingsFile(*text, s);
    }
    if (o.portIndex) s.portIndex = *o.portIndex;
    if (o.baud) s.baudRate = *o.baud;
    if (o.parity) s.parity = *o.parity;
    if (o.dataBits) s.dataBits = *o.dataBits;
    if (o.stopBits) s.stopBits = *o.stopBits;
    // A device named on the command line is wired straight to the switch.
    if (!o.device.empty() || o.portIndex) s.linkType = admin::kDirect;
    if (!o.isdn.empty()) s.linkType = admin::kIsdn;
    if (!o.modem.empty()) s.linkType = admin::kModem;
    return s;
}

std::string settingsFileProblem(const LinkOptions& o, const std::filesystem::path& home) {
    if (!o.isdn.empty()) return {};
    // linkFromFile means no port, device or modem was given. lineFromFile means at least one
    // serial parameter must come from the file.
    const bool linkFromFile = !o.portIndex && o.device.empty() && o.modem.empty();
    const bool lineFromFile = !o.baud || !o.parity || !o.dataBits || !o.stopBits;
    const auto path = findFile(home, admin::kSettingsFile);
    std::string problem;
    if (!path) {
        if (linkFromFile)
            problem = "no link given, and there are no link settings (" +
                      (home / "DATA" / "cfgcomm.DAT").string() +
                      " does not exist): give --port, --device, --tcp, --rfc2217, --isdn or --modem";
    } else if (linkFromFile || lineFromFile) {
        // The settings are taken only when the whole file reads as TpxAdmin writes it.
        SysStatus error;
        const std::optional<std::string> text = readFile(*path, &error);
        const std::string file = path->string() + ": ";
        // The first line ends at the first CR. Without a CR the whole text counts as line one.
        const std::size_t firstEnd = text ? text->find('\r') : std::string::npos;
        const std::string first = text ? text->substr(0, firstEnd) : std::string();
        // %n stores the characters read only when all seven numbers matched; otherwise used stays
        // -1. For example, "9600 0 8 0 0 1 0  " passes (n = 7, only blanks follow), while a
        // trailing "x" after the seventh number fails.
        int v[7], used = -1;
        const int n = std::sscanf(first.c_str(), "%d %d %d %d %d %d %d%n", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                                  &v[6], &used);
        if (!text) problem = file + error.message();
        else if (text->empty()) problem = file + "the file is empty";
        else if (n != 7 || used < 0 || first.find_first_not_of(" \t", static_cast<std::size_t>(used)) != std::string::npos)
            problem = file + "line 1: \"" + escapedText(first, 40) +
                      "\" is not the link's seven numbers (baud, parity, data bits, stop bits, flow, port, link type)";
        else if (std::count(text->begin(), text->end(), '\r') < 3)
            problem = file + "the modem's init, escape and hang-up lines are missing";
    }
    // The port map's profile is checked only when a COM port index is used, whether from the file
    // or from --port.
    if (problem.empty() && (linkFromFile || o.portIndex)) {
        admin::LinkSettings s = settingsWith(o, home);
        problem = PortMap::profileProblem(s.portIndex);
    }
    return problem;
}

std::string settingsProblem(const LinkOptions& o, const admin::LinkSettings& s) {
    // Options are checked by the parser; what is left to check came from the settings file.
    const std::string file = "cfgcomm.DAT: ";
    // Each value is checked only if its option was not given. The first problem found is returned.
    if (!o.baud && std::find(std::begin(kBaudRates), std::end(kBaudRates), s.baudRate) == std::end(kBaudRates))
        return file + "baud rate " + std::to_string(s.baudRate) + " is not one of " + baudRateList();
    if (!o.parity && (s.parity < 0 || s.parity > 4))
        return file + "parity " + std::to_string(s.parity) + " is not one of 0 (none) .. 4 (space)";
    if (!o.dataBits && (s.dataBits < 5 || s.dataBits > 8))
        return file + "data bits " + std::to_string(s.dataBits) + " is not one of 5, 6, 7, 8";
    // Stop bits are stored as codes 0..2 but shown as 1..3. For example, a stored 3 reads as "stop
    // bits code 4".
    if (!o.stopBits && (s.stopBits < 0 || s.stopBits > 2))
        return file + "stop bits code " + std::to_string(s.stopBits + 1) + " is not one of 1 (one), 2 (1.5), 3 (two)";
    const bool linkGiven = o.portIndex || !o.device.empty() || !o.modem.empty() || !o.isdn.empty();
    if (!linkGiven && s.linkType == admin::kIsdn)
        return file + "the link type is ISDN: give --isdn NUMBER (or --port/--device for a direct line)";
    if (!linkGiven && s.linkType == admin::kModem)
        return file + "the link type is Modem: give --modem DEVICE --dial NUMBER (or --port/--device for a direct line)";
    // Only a negative index is refused here, and it is shown one-based: -1 appears as "port 0".
    if (!o.portIndex && o.device.empty() && o.modem.empty() && s.portIndex < 0)
        return file + "port " + std::to_string(s.portIndex + 1) + " is not one of 1..5 (COM1..COM5) or 6 (TELNET)";
    return {};
}

std::filesystem::path transcriptPath(const LinkOptions& o, const std::filesystem::path& home) {
    if (o.transcript == "-") return {};
    if (o.transcript.empty()) return home / "trace.txt";
    // A relative path is made absolute against the current directory at the moment of this call.
    return std::filesystem::absolute(o.transcript);
}

std::string linkName(const LinkOptions& o, const admin::LinkSettings& s) {
    // Same order as the opener: ISDN, then modem, then device, else the COM name with its mapped
    // device.
    if (!o.isdn.empty()) return "ISDN " + o.isdn;
    if (!o.modem.empty()) return o.modem;
    if (!o.device.empty()) return o.device;
    const PortMap map = PortMap::loadEffective();
    return admin::portName(s.portIndex) + " (" + map.deviceForIndex(s.portIndex) + ")";
}

std::unique_ptr<DeviceOpener> openerFor(const LinkOptions& o, EventLoop& loop) {
    std::unique_ptr<DeviceOpener> serial;
    if (!o.modem.empty()) serial = std::make_unique<FixedDeviceOpener>(loop, o.modem);
    else if (!o.device.empty()) serial = std::make_unique<FixedDeviceOpener>(loop, o.device);
    else serial = std::make_unique<PortMapOpener>(loop, PortMap::loadEffective());
    // The serial opener, chosen as modem over --device over the port map, is always wrapped in an
    // IsdnOpener.
    return std::make_unique<isdn::IsdnOpener>(loop, std::move(serial));
}

std::string permissionText(const std::string& device) {
    // Joining a group helps only for a device that group may open (a serial port's dialout,
    // not another user's pseudo-terminal).
    struct stat st {};
    std::string name;
    // A group is suggested only when stat succeeds, the group is known, and it has both read and
    // write permission. Otherwise the name is cleared and the general text is used.
    if (::stat(device.c_str(), &st) == 0) {
        if (const struct group* g = ::getgrgid(st.st_gid)) name = g->gr_name;
        if (!(st.st_mode & S_IRGRP) || !(st.st_mode & S_IWGRP)) name.clear();
    }
    if (name.empty()) return "permission denied (the device is not open to a group you could join)";
    return "permission denied: add your user to the " + name + " group (then log in again)";
}

std::string openFailureText(const std::string& device, const SysStatus& error) {
    // EWOULDBLOCK is grouped with EBUSY because both report a port another holder keeps.
    switch (error.code()) {
        case EACCES:
        case EPERM: return device + ": " + permissionText(device);
        case EBUSY:
        case EWOULDBLOCK:
            // A lock file names its holder.
            if (error.hasReason()) return device + ": " + error.reason();
            return device + ": device or resource busy (another program holds the port)";
        case ENOENT:
            return device + ": no such device";
        case ECONNREFUSED:
            return device + ": connection refused (is the serial server running?)";
        default:
            return device + ": " + error.message();
    }
}

std::string unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A trailing lone backslash and any plain character are copied unchanged.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out.push_back(text[i]);
            continue;
        }
        char c = text[++i];
        switch (c) {
            case 'r': out.push_back('\r'); break;
            case 'n': out.push_back('\n'); break;
            case 't': out.push_back('\t'); break;
            case 'b': out.push_back('\b'); break;
            // \x needs two hex digits. Otherwise only the x is kept and the backslash is dropped:
            // "a\x4" becomes "ax4".
            case 'x':
                if (i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                    std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
                    out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
                    i += 2;
                } else {
                    out.push_back('x');
                }
                break;
            // Any other escaped character, including a backslash or a quote, stands for itself.
            default: out.push_back(c); break;
        }
    }
    return out;
}

}  // namespace tpx::cli

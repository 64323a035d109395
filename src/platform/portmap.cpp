#include "platform/portmap.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>

#include "common/files.h"
#include "common/inifile.h"
#include "common/textlines.h"
#include "platform/rfc2217port.h"
#include "platform/serialport.h"
#include "platform/tcpport.h"
#include "platform/uucplock.h"

namespace tpx {

PortMap::PortMap() {
    // Slot n-1 holds COM n: COM1 defaults to /dev/ttyS0 and COM5 to /dev/ttyS4.
    for (int n = 1; n <= kComPorts; ++n) com_[n - 1] = "/dev/ttyS" + std::to_string(n - 1);
    telnet_ = "localhost:2323";
}

std::filesystem::path PortMap::profilePath() { return profileFolder() / "ports.conf"; }

PortMap PortMap::loadProfile() {
    PortMap map;
    IniFile ini = IniFile::load(profilePath());
    for (int n = 1; n <= kComPorts; ++n) {
        auto v = ini.value("Ports", "COM" + std::to_string(n));
        // An absent or empty value keeps the default, so "COM2=" in the profile still leaves
        // /dev/ttyS1.
        if (v && !v->empty()) map.com_[n - 1] = *v;
    }
    if (auto v = ini.value("Ports", "TELNET"); v && !v->empty()) map.telnet_ = *v;
    return map;
}

namespace {
// Strips spaces, tabs and carriage returns from both ends; a line that is all blanks gives an
// empty string.
std::string trimmed(const std::string& s) {
    const std::size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
}
}  // namespace

std::string PortMap::profileProblem(int portIndex) {
    const std::filesystem::path path = profilePath();
    std::error_code ec;
    // With no profile file the defaults apply, so there is nothing to report.
    if (!std::filesystem::exists(path, ec)) return {};
    SysStatus error;
    const std::optional<std::string> text = readFile(path, &error);
    if (!text) return path.string() + ": " + error.message();
    // Indexes 0..4 check COM1..COM5; any other index, negative ones included, checks TELNET, as
    // deviceForIndex does.
    const std::string wanted = portIndex >= 0 && portIndex < kComPorts ? "COM" + std::to_string(portIndex + 1) : "TELNET";
    std::map<std::string, std::size_t> seen;  // [section]key -> its line
    // Lines before any [section] header count as section "General".
    std::string section = "General";
    std::size_t number = 0;
    for (std::size_t pos = 0; pos < text->size();) {
        std::size_t end = text->find('\n', pos);
        if (end == std::string::npos) end = text->size();
        const std::string line = trimmed(text->substr(pos, end - pos));
        pos = end + 1;
        // Every line is counted, blank and comment lines too, so the reported number matches the
        // line in an editor.
        const std::string at = path.string() + ": line " + std::to_string(++number) + ": ";
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        // A control character other than tab makes a line fail both forms, even if it is wrapped
        // in brackets.
        const bool printable = std::all_of(line.begin(), line.end(), [](unsigned char c) { return c >= 0x20 || c == '\t'; });
        if (printable && line.front() == '[' && line.back() == ']') {
            section = trimmed(line.substr(1, line.size() - 2));
            continue;
        }
        const std::size_t eq = line.find('=');
        // eq == 0 rejects "=value", which has no key.
        if (!printable || eq == std::string::npos || eq == 0)
            return at + "\"" + escapedText(line, 40) + "\" is neither a [section] nor KEY=VALUE";
        const std::string key = trimmed(line.substr(0, eq));
        if (auto [first, fresh] = seen.emplace(section + "]" + key, number); !fresh)
            return at + key + " again (first on line " + std::to_string(first->second) + ")";
        // n uses environmentName's numbering: 1..5 for COM ports, 0 for TELNET.
        const int n = portIndex >= 0 && portIndex < kComPorts ? portIndex + 1 : 0;
        // An empty entry is reported only when no environment variable overrides it for this run.
        if (section == "Ports" && key == wanted && trimmed(line.substr(eq + 1)).empty() && environmentEntry(n).empty())
            return at + key + " is empty: name its device, or remove the line for the default";
    }
    return {};
}

// For example, 3 gives "TPX_COM3".
std::string PortMap::environmentName(int n) { return n == 0 ? "TPX_TELNET" : "TPX_COM" + std::to_string(n); }

std::string PortMap::environmentEntry(int n) {
    const char* v = std::getenv(environmentName(n).c_str());
    return v ? std::string(v) : std::string();
}

// A variable that is set but empty leaves the profile's value in place.
PortMap PortMap::loadEffective() {
    PortMap map = loadProfile();
    for (int n = 1; n <= kComPorts; ++n) {
        if (std::string v = environmentEntry(n); !v.empty()) map.com_[n - 1] = v;
    }
    if (std::string v = environmentEntry(0); !v.empty()) map.telnet_ = v;
    return map;
}

// Negative indexes, and indexes of 5 or more, fall through to the TELNET entry.
const std::string& PortMap::deviceForIndex(int portIndex) const {
    if (portIndex >= 0 && portIndex < kComPorts) return com_[portIndex];
    return telnet_;
}

SysStatus PortMap::saveProfile() const {
    // The existing file is loaded first so that other sections and keys survive; every COM entry
    // and TELNET are written out, defaults included.
    IniFile ini = IniFile::load(profilePath());
    for (int n = 1; n <= kComPorts; ++n) ini.setValue("Ports", "COM" + std::to_string(n), com_[n - 1]);
    ini.setValue("Ports", "TELNET", telnet_);
    return ini.save(profilePath());
}

bool isDeviceEntry(const std::string& entry) {
    if (!rfc2217Address(entry).empty()) return false;
    // A path is a device: anything with a slash, without a colon, or that names a file
    // ("./com1", "com1"); HOST:PORT is a TCP serial server.
    std::error_code ec;
    return entry.find('/') != std::string::npos || entry.find(':') == std::string::npos ||
           std::filesystem::exists(std::filesystem::symlink_status(entry, ec));
}

std::unique_ptr<ByteDevice> openDeviceEntry(const std::string& entry, EventLoop& loop,
                                            SysStatus* error) {
    if (const std::string server = rfc2217Address(entry); !server.empty())
        return Rfc2217Port::connect(server, loop, error);
    if (isDeviceEntry(entry)) return SerialPort::open(entry, loop, error);
    return TcpPort::connect(entry, loop, error);
}

std::unique_ptr<ByteDevice> PortMapOpener::open(int portIndex, SysStatus* error) {
    // A negative index (a damaged settings file) has no device.
    if (portIndex < 0) {
        // The message shows the COM number, so index -3 reads "port -2".
        if (error) *error = SysStatus(ENODEV, "port " + std::to_string(portIndex + 1));
        return nullptr;
    }
    return openDeviceEntry(map_.deviceForIndex(portIndex), loop_, error);
}

}  // namespace tpx

namespace tpx {

namespace {

// Needs the prefix followed by at least one character, all of them digits: ttyUSB0 matches, while
// ttyUSB and ttyS0a do not.
bool isSerialName(const std::string& name) {
    for (const char* prefix : {"ttyS", "ttyUSB", "ttyACM"})
        if (name.rfind(prefix, 0) == 0 && name.size() > std::strlen(prefix) &&
            std::all_of(name.begin() + static_cast<long>(std::strlen(prefix)), name.end(), ::isdigit))
            return true;
    return false;
}

// A ttyS node exists for every possible 8250 port; only those with a UART are ports.
bool hasUart(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // ENXIO, EIO and ENODEV mean there is no hardware behind the node; other failures such as
    // EACCES keep the node in the list.
    if (fd < 0) return errno != ENXIO && errno != EIO && errno != ENODEV;  // unknown: keep it
    serial_struct ss{};
    // A driver that refuses TIOCGSERIAL counts as having a UART; only a reported PORT_UNKNOWN
    // drops the node.
    const bool uart = ::ioctl(fd, TIOCGSERIAL, &ss) != 0 || ss.type != PORT_UNKNOWN;
    ::close(fd);
    return uart;
}

}  // namespace

std::vector<SerialCandidate> listSerialDevices(const std::string& dev) {
    std::vector<SerialCandidate> out;
    std::error_code ec;
    // With the error code, a missing folder just yields no entries instead of throwing.
    for (const auto& entry : std::filesystem::directory_iterator(dev, ec)) {
        const std::string name = entry.path().filename().string();
        if (!isSerialName(name)) continue;
        // Only ttyS nodes are probed for a UART.
        if (name.rfind("ttyS", 0) == 0 && !hasUart(entry.path().string())) continue;
        out.push_back({entry.path().string(), {}});
    }
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(dev) / "serial" / "by-id", ec)) {
        // Each by-id entry is resolved to its target node so it can be matched with the listed
        // paths; an entry that cannot be resolved is skipped.
        const auto target = std::filesystem::canonical(entry.path(), ec);
        if (ec) continue;
        for (auto& c : out)
            if (std::filesystem::equivalent(c.path, target, ec)) c.byId = entry.path().string();
    }
    std::sort(out.begin(), out.end(), [](const SerialCandidate& a, const SerialCandidate& b) {
        // ttyS2 before ttyS10: by prefix, then number.
        auto key = [](const std::string& p) {
            const auto digits = p.find_first_of("0123456789");
            // For example, /dev/ttyS2 gives ("/dev/ttyS", 2), which sorts before ("/dev/ttyS",
            // 10); different prefixes sort as strings.
            return std::make_pair(p.substr(0, digits), digits == std::string::npos ? 0 : std::stoi(p.substr(digits)));
        };
        return key(a.path) < key(b.path);
    });
    return out;
}

SysStatus probeSerialDevice(const std::string& path) {
    // A UUCP lock held elsewhere is reported before the device itself is opened.
    if (SysStatus held = UucpLock::check(path); !held) return held;
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return SysStatus::fromErrno("open " + path);
    SysStatus st;
    // Rejects regular files and other non-terminals with ENOTTY.
    if (!::isatty(fd)) {
        st = SysStatus(ENOTTY, "open " + path);
    } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // A non-blocking exclusive flock held by another process fails with EWOULDBLOCK, which is
        // reported as EBUSY.
        st = SysStatus(errno == EWOULDBLOCK ? EBUSY : errno, "open " + path);
    } else {
        serial_struct ss{};
        // As in hasUart, only a reported PORT_UNKNOWN counts as missing hardware; the lock is
        // released before the close in every case.
        if (::ioctl(fd, TIOCGSERIAL, &ss) == 0 && ss.type == PORT_UNKNOWN) st = SysStatus(ENODEV, "open " + path);
        ::flock(fd, LOCK_UN);
    }
    ::close(fd);
    return st;
}

}  // namespace tpx

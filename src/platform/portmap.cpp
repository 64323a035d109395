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

#include "common/inifile.h"
#include "platform/serialport.h"
#include "platform/tcpport.h"

namespace tpx {

PortMap::PortMap() {
    for (int n = 1; n <= kComPorts; ++n) com_[n - 1] = "/dev/ttyS" + std::to_string(n - 1);
    telnet_ = "localhost:2323";
}

std::filesystem::path PortMap::profilePath() { return profileFolder() / "ports.conf"; }

PortMap PortMap::loadProfile() {
    PortMap map;
    IniFile ini = IniFile::load(profilePath());
    for (int n = 1; n <= kComPorts; ++n) {
        auto v = ini.value("Ports", "COM" + std::to_string(n));
        if (v && !v->empty()) map.com_[n - 1] = *v;
    }
    if (auto v = ini.value("Ports", "TELNET"); v && !v->empty()) map.telnet_ = *v;
    return map;
}

std::string PortMap::environmentName(int n) { return n == 0 ? "TPX_TELNET" : "TPX_COM" + std::to_string(n); }

std::string PortMap::environmentEntry(int n) {
    const char* v = std::getenv(environmentName(n).c_str());
    return v ? std::string(v) : std::string();
}

PortMap PortMap::loadEffective() {
    PortMap map = loadProfile();
    for (int n = 1; n <= kComPorts; ++n) {
        if (std::string v = environmentEntry(n); !v.empty()) map.com_[n - 1] = v;
    }
    if (std::string v = environmentEntry(0); !v.empty()) map.telnet_ = v;
    return map;
}

const std::string& PortMap::deviceForIndex(int portIndex) const {
    if (portIndex >= 0 && portIndex < kComPorts) return com_[portIndex];
    return telnet_;
}

SysStatus PortMap::saveProfile() const {
    IniFile ini = IniFile::load(profilePath());
    for (int n = 1; n <= kComPorts; ++n) ini.setValue("Ports", "COM" + std::to_string(n), com_[n - 1]);
    ini.setValue("Ports", "TELNET", telnet_);
    return ini.save(profilePath());
}

std::unique_ptr<ByteDevice> openDeviceEntry(const std::string& entry, EventLoop& loop,
                                            SysStatus* error) {
    // A path is a device: anything with a slash, without a colon, or that names a file
    // ("./com1", "com1"); HOST:PORT is a TCP serial server.
    std::error_code ec;
    const bool device = entry.find('/') != std::string::npos || entry.find(':') == std::string::npos ||
                        std::filesystem::exists(std::filesystem::symlink_status(entry, ec));
    if (device) return SerialPort::open(entry, loop, error);
    return TcpPort::connect(entry, loop, error);
}

std::unique_ptr<ByteDevice> PortMapOpener::open(int portIndex, SysStatus* error) {
    // A negative index (a damaged settings file) has no device.
    if (portIndex < 0) {
        if (error) *error = SysStatus(ENODEV, "port " + std::to_string(portIndex + 1));
        return nullptr;
    }
    return openDeviceEntry(map_.deviceForIndex(portIndex), loop_, error);
}

}  // namespace tpx

namespace tpx {

namespace {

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
    if (fd < 0) return errno != ENXIO && errno != EIO && errno != ENODEV;  // unknown: keep it
    serial_struct ss{};
    const bool uart = ::ioctl(fd, TIOCGSERIAL, &ss) != 0 || ss.type != PORT_UNKNOWN;
    ::close(fd);
    return uart;
}

}  // namespace

std::vector<SerialCandidate> listSerialDevices(const std::string& dev) {
    std::vector<SerialCandidate> out;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dev, ec)) {
        const std::string name = entry.path().filename().string();
        if (!isSerialName(name)) continue;
        if (name.rfind("ttyS", 0) == 0 && !hasUart(entry.path().string())) continue;
        out.push_back({entry.path().string(), {}});
    }
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(dev) / "serial" / "by-id", ec)) {
        const auto target = std::filesystem::canonical(entry.path(), ec);
        if (ec) continue;
        for (auto& c : out)
            if (std::filesystem::equivalent(c.path, target, ec)) c.byId = entry.path().string();
    }
    std::sort(out.begin(), out.end(), [](const SerialCandidate& a, const SerialCandidate& b) {
        // ttyS2 before ttyS10: by prefix, then number.
        auto key = [](const std::string& p) {
            const auto digits = p.find_first_of("0123456789");
            return std::make_pair(p.substr(0, digits), digits == std::string::npos ? 0 : std::stoi(p.substr(digits)));
        };
        return key(a.path) < key(b.path);
    });
    return out;
}

SysStatus probeSerialDevice(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return SysStatus::fromErrno("open " + path);
    SysStatus st;
    if (!::isatty(fd)) {
        st = SysStatus(ENOTTY, "open " + path);
    } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        st = SysStatus(errno == EWOULDBLOCK ? EBUSY : errno, "open " + path);
    } else {
        serial_struct ss{};
        if (::ioctl(fd, TIOCGSERIAL, &ss) == 0 && ss.type == PORT_UNKNOWN) st = SysStatus(ENODEV, "open " + path);
        ::flock(fd, LOCK_UN);
    }
    ::close(fd);
    return st;
}

}  // namespace tpx

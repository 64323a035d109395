// Which device stands behind each COM port number and behind the TELNET device. Defaults
// COM1..COM5 = /dev/ttyS0..4; the profile file "ports.conf" ([Ports] COM1=..., TELNET=...)
// overrides them; the environment variables TPX_COM1..TPX_COM5 and TPX_TELNET override both
// (tests use them to point at pseudo-terminals).
//
// A device entry "rfc2217://host:port" is a terminal server that takes the line settings
// (RFC 2217); one with a "/", without a ":", or naming an existing file is a terminal
// device; "host:port" is a raw TCP byte stream.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "common/bytedevice.h"
#include "common/clock.h"

namespace tpx {

class PortMap {
public:
    static constexpr int kComPorts = 5;

    // The entries the user set in the profile, over the defaults (no environment).
    static PortMap loadProfile();
    // The environment's entry for COM n (n = 1..5; 0 for the TELNET device), empty when its
    // variable (environmentName) is not set. It overrides the profile for this run only.
    static std::string environmentEntry(int n);
    static std::string environmentName(int n);
    // What the programs use: the profile, then the environment.
    static PortMap loadEffective();
    static std::filesystem::path profilePath();
    // Why the profile cannot be trusted for the entry of `portIndex` (a line that is neither
    // a [section] nor KEY=VALUE, a key given twice, that entry empty), naming the file and
    // line; empty when it can, or when there is no profile.
    static std::string profileProblem(int portIndex);

    // n = 1..5
    const std::string& com(int n) const { return com_.at(n - 1); }
    void setCom(int n, std::string device) { com_.at(n - 1) = std::move(device); }
    const std::string& telnet() const { return telnet_; }
    void setTelnet(std::string hostPort) { telnet_ = std::move(hostPort); }

    // The device of a link settings port index: 0..4 = COM1..COM5, 5 or more = TELNET.
    const std::string& deviceForIndex(int portIndex) const;

    SysStatus saveProfile() const;

private:
    PortMap();
    std::array<std::string, kComPorts> com_;
    std::string telnet_;
};

// A device entry that is a path (a serial port) rather than "host:port" (a TCP stream) or
// "rfc2217://host:port" (a terminal server).
bool isDeviceEntry(const std::string& entry);
// Opens a device entry: a path is a serial port, "host:port" a TCP stream,
// "rfc2217://host:port" a terminal server with COM port control.
std::unique_ptr<ByteDevice> openDeviceEntry(const std::string& entry, EventLoop& loop,
                                            SysStatus* error);

// The DeviceOpener of the programs: port indexes through the port map.
class PortMapOpener : public DeviceOpener {
public:
    PortMapOpener(EventLoop& loop, PortMap map) : loop_(loop), map_(std::move(map)) {}
    std::unique_ptr<ByteDevice> open(int portIndex, SysStatus* error) override;
    PortMap& map() { return map_; }

private:
    EventLoop& loop_;
    PortMap map_;
};

// One fixed device entry whatever the port index (the command line's --device / --tcp).
class FixedDeviceOpener : public DeviceOpener {
public:
    FixedDeviceOpener(EventLoop& loop, std::string entry) : loop_(loop), entry_(std::move(entry)) {}
    std::unique_ptr<ByteDevice> open(int, SysStatus* error) override {
        return openDeviceEntry(entry_, loop_, error);
    }

private:
    EventLoop& loop_;
    std::string entry_;
};

// A serial device an installer could use, as found under /dev.
struct SerialCandidate {
    std::string path;        // /dev/ttyUSB0
    std::string byId;        // its stable name under /dev/serial/by-id, if any
};

// /dev/ttyS* with a UART behind it, /dev/ttyUSB*, /dev/ttyACM* and what /dev/serial/by-id
// names, sorted; `dev` is the folder to look in (tests point it elsewhere).
std::vector<SerialCandidate> listSerialDevices(const std::string& dev = "/dev");

// Whether `path` can be opened as the programs open it (exclusively, as a terminal): ok, or
// the reason (EACCES, EBUSY, ENOENT, ENOTTY, ENODEV for a ttyS without a UART). Nothing is
// changed on the device; it is closed again at once.
SysStatus probeSerialDevice(const std::string& path);

}  // namespace tpx

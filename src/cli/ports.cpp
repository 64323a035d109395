// tpx ports: the serial devices an installer can use and the COM port map in force, with
// whether each device can be opened as the programs open it (and why not).
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "cli/commands.h"
#include "cli/options.h"
#include "platform/portmap.h"
#include "platform/rfc2217port.h"

namespace tpx::cli {

namespace {

// Lives in a shared_ptr so that the --json flag and the run lambda reach the same object.
struct PortsOptions {
    bool json = false;
};

// "usable", or why not in words an installer can act on.
std::string stateText(const SysStatus& st, const std::string& device) {
    if (st.ok()) return "usable";
    switch (st.code()) {
        case EACCES:
        case EPERM: return permissionText(device);
        case EBUSY:
            if (st.hasReason()) return "busy: " + st.reason();  // a lock file's holder
            return "busy: another program holds it";
        case ENOENT: return "no such device";
        // ENODEV, ENXIO and EIO all mean a device node with no working port behind it.
        case ENODEV:
        case ENXIO:
        case EIO: return "no port behind it";
        case ENOTTY: return "not a serial device";
        default: return std::strerror(st.code());
    }
}

// Names the environment variable overriding entry n, or returns empty when it is unset or empty. n
// from 1 to kComPorts checks TPX_COMn; n = kComPorts + 1 checks TPX_TELNET.
std::string source(int n) {
    const std::string var = n <= PortMap::kComPorts ? "TPX_COM" + std::to_string(n) : "TPX_TELNET";
    const char* v = std::getenv(var.c_str());
    return v && *v ? var : "";
}

// Only for entries that are not device paths: RFC 2217 when rfc2217Address parses the entry, else
// a plain TCP server.
std::string serverKind(const std::string& entry) {
    return rfc2217Address(entry).empty() ? "TCP serial server" : "RFC 2217 serial server";
}

int runPorts(const PortsOptions& o) {
    const auto devices = listSerialDevices();
    const PortMap map = PortMap::loadEffective();
    if (o.json) {
        std::printf("{\"devices\": [");
        for (std::size_t i = 0; i < devices.size(); ++i) {
            const SysStatus st = probeSerialDevice(devices[i].path);
            // The comma goes before each element except the first, which keeps the JSON array
            // valid.
            std::printf("%s\n  {\"path\": %s, \"by_id\": %s, \"usable\": %s, \"state\": %s}", i ? "," : "",
                        jsonQuote(devices[i].path).c_str(), jsonQuote(devices[i].byId).c_str(),
                        st.ok() ? "true" : "false", jsonQuote(stateText(st, devices[i].path)).c_str());
        }
        std::printf("\n], \"ports\": {");
        for (int n = 1; n <= PortMap::kComPorts; ++n) {
            const std::string& d = map.com(n);
            // A network entry is not probed; only its kind of server is given.
            const bool tcp = !isDeviceEntry(d);
            std::printf("%s\n  \"COM%d\": {\"device\": %s, \"from\": %s, \"state\": %s}", n > 1 ? "," : "", n,
                        jsonQuote(d).c_str(), jsonQuote(source(n)).c_str(),
                        jsonQuote(tcp ? serverKind(d) : stateText(probeSerialDevice(d), d)).c_str());
        }
        // TELNET has no state field, and this printf closes both the ports object and the outer
        // object.
        std::printf(",\n  \"TELNET\": {\"device\": %s, \"from\": %s}\n}}\n", jsonQuote(map.telnet()).c_str(),
                    jsonQuote(source(PortMap::kComPorts + 1)).c_str());
        return kExitOk;
    }
    std::printf("Serial devices:\n");
    // The list of devices is printed even when empty, with a note instead of rows.
    if (devices.empty()) std::printf("  (none found under /dev)\n");
    for (const auto& d : devices) {
        std::printf("  %-14s %s\n", d.path.c_str(), stateText(probeSerialDevice(d.path), d.path).c_str());
        if (!d.byId.empty()) std::printf("  %-14s   also %s\n", "", d.byId.c_str());
    }
    std::printf("\nCOM port map in force (%s, then TPX_COM1..TPX_COM5 and TPX_TELNET):\n",
                PortMap::profilePath().c_str());
    for (int n = 1; n <= PortMap::kComPorts; ++n) {
        const std::string& d = map.com(n);
        const bool tcp = !isDeviceEntry(d);
        const std::string from = source(n).empty() ? "" : "(" + source(n) + ")";
        std::printf("  COM%d    %-24s %-11s %s\n", n, d.c_str(), from.c_str(),
                    tcp ? serverKind(d).c_str() : stateText(probeSerialDevice(d), d).c_str());
    }
    const std::string from = source(PortMap::kComPorts + 1);
    std::printf("  TELNET  %-24s %s\n", map.telnet().c_str(), from.empty() ? "" : ("(" + from + ")").c_str());
    return kExitOk;
}

}  // namespace

void definePorts(Command& c) {
    // The flag writes into *o and the lambda captures o by value, so both refer to the same object
    // after definePorts returns.
    auto o = std::make_shared<PortsOptions>();
    c.describe("list the serial devices and the COM port map, and whether each can be opened",
               "Lists /dev/ttyS* (those with a UART), /dev/ttyUSB*, /dev/ttyACM* and their stable names\n"
               "under /dev/serial/by-id, then the COM port map in force (ports.conf in the profile,\n"
               "overridden by TPX_COM1..TPX_COM5 and TPX_TELNET). Each device is opened as the programs\n"
               "open it and closed again: \"usable\", or why not (busy, permission denied: add your user\n"
               "to the dialout group, no port behind it).")
        .flag("--json", o->json, "print the lists as one JSON object")
        .run([o] { return runPorts(*o); });
}

}  // namespace tpx::cli

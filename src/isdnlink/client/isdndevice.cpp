#include "isdnlink/client/isdndevice.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "capi/message.h"
#include "common/files.h"
#include "common/realtimeloop.h"
#include "isdnlink/isdnlink.h"
#include "platform/libcapi.h"
#include "platform/tcpport.h"

namespace tpx::isdn {

namespace {

// The remote CAPI server libcapi20 is configured to use: "REMOTE <module> <host> <port>" in
// ~/.capi20rc, else in /etc/capi20.conf. Empty host when there is none.
struct RemoteServer {
    std::string file, host, port;
};
RemoteServer remoteServer() {
    const char* home = std::getenv("HOME");
    for (std::string file : {home ? std::string(home) + "/.capi20rc" : std::string(), std::string("/etc/capi20.conf")}) {
        std::ifstream in(file);
        if (file.empty() || !in) continue;
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::string key, module, host, port;
            words >> key >> module >> host >> port;
            if (key == "REMOTE" && !host.empty()) return {file, host, port};
        }
        return {file, {}, {}};  // the first file found is the one libcapi20 reads
    }
    return {};
}

// -2: registration failed. Which part of CAPI is missing?
std::string whyNoCapi() {
    LibCapi20 capi;
    if (!capi.loaded())
        return "CAPI 2.0 is not installed: libcapi20.so.3 cannot be loaded (Debian package libcapi20-3)";
    const RemoteServer remote = remoteServer();
    const std::string server = remote.host + ":" + remote.port;
    if (!remote.host.empty()) {
        RealTimeLoop loop;
        SysStatus error;
        if (!TcpPort::connect(server, loop, &error, 3000))
            return "the remote CAPI server " + server + " named in " + remote.file + " cannot be reached (" +
                   std::strerror(error.code()) + ")";
    }
    if (const unsigned r = capi.isInstalled(); r != 0) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%04X", r);
        if (!remote.host.empty())
            return "the remote CAPI server " + server + " named in " + remote.file + " offers no CAPI (" + code + " " +
                   capi::Decode_Info(r) + ")";
        return "no ISDN controller: there is no local CAPI controller, and no remote CAPI server is named in "
               "~/.capi20rc";
    }
    capi::Profile profile{};
    if (capi.getProfile(0, profile) == 0 && (profile[0] | (profile[1] << 8)) == 0) return "no ISDN controller is present";
    return "CAPI 2.0 refused the registration";
}

// The network's last reason for clearing the call, as the protocol file traced it
// ("Reason 0x3481: Unallocated (unassigned) number"); empty when it gave none.
std::string networkReason(const std::filesystem::path& protocolFile) {
    auto text = readFile(protocolFile);
    if (!text) return {};
    std::string reason;
    std::istringstream lines(*text);
    std::string line;
    while (std::getline(lines, line)) {
        const auto at = line.find("Reason 0x");
        if (at == std::string::npos || line.find("Reason_B3") != std::string::npos) continue;
        reason = line.substr(at);
        while (!reason.empty() && (reason.back() == '\r' || reason.back() == ' ')) reason.pop_back();
    }
    return reason;
}

// What the library wrote when CAPI refused the call ("Info 0x3009: CIP Value unknown").
std::string refusalInfo(const std::filesystem::path& protocolFile) {
    auto text = readFile(protocolFile);
    if (!text) return {};
    static constexpr std::string_view kRefused = "Connection refused by CAPI: ";
    const auto at = text->rfind(kRefused);
    if (at == std::string::npos) return {};
    std::string info = text->substr(at + kRefused.size(), text->find('\n', at) - at - kRefused.size());
    while (!info.empty() && (info.back() == '\r' || info.back() == ' ')) info.pop_back();
    return info;
}

}  // namespace

std::string clearedText(const std::filesystem::path& protocolFile) {
    std::string text = "the ISDN call was cleared";
    auto file = readFile(protocolFile);
    if (!file) return text;
    // The first reason after the session started is the clearing's cause: what follows it
    // (our DISCONNECT_REQ's own "Normal call clearing") is the answer to it.
    const auto started = file->rfind("Remote ZU VODUV Start time is");
    if (started == std::string::npos) return text;
    std::istringstream lines(file->substr(started));
    std::string line;
    while (std::getline(lines, line)) {
        std::size_t at = line.find("Reason_B3 0x");
        std::size_t skip = 10;
        if (at == std::string::npos) at = line.find("Reason 0x"), skip = 7;
        if (at == std::string::npos) continue;
        std::string reason = line.substr(at + skip);
        while (!reason.empty() && (reason.back() == '\r' || reason.back() == ' ')) reason.pop_back();
        return text + " (reason " + reason + ")";
    }
    return text;
}

std::string dialFailureText(int code, const std::filesystem::path& protocolFile) {
    switch (code) {
        case ISDN_NO_CAPI: return whyNoCapi();
        case ISDN_NO_PROTOCOL_FILE: return "the protocol file " + protocolFile.string() + " cannot be created";
        case ISDN_NO_LOG_FILE: return "the log file beside " + protocolFile.string() + " cannot be created";
        default: break;
    }
    std::string text;
    switch (code) {
        case ISDN_SERVICE_REFUSED: text = "the switch refused remote administration"; break;
        case ISDN_NO_LISTEN: text = "CAPI did not confirm LISTEN in time"; break;
        case ISDN_NO_CHANNEL: text = "no connection could be started (no free channel)"; break;
        case ISDN_NO_B_CHANNEL: text = "the data channel did not come up in time"; break;
        case ISDN_NO_ANSWER: text = "the switch did not answer the negotiation in time"; break;
        case ISDN_CLEARED_SETUP: text = "the call was cleared while it was set up"; break;
        case ISDN_CLEARED_NEGOTIATION: text = "the call was cleared during the negotiation"; break;
        case ISDN_CONNECTION_REFUSED: {
            const std::string info = refusalInfo(protocolFile);
            text = "CAPI refused the call" + (info.empty() ? std::string() : ": " + info);
            break;
        }
        case ISDN_CANCELLED: text = "the dial was cancelled"; break;
        default: text = "isdnlink failure " + std::to_string(code); break;
    }
    if (code == ISDN_CLEARED_SETUP || code == ISDN_CLEARED_NEGOTIATION) {
        if (const std::string reason = networkReason(protocolFile); !reason.empty()) text += ": " + reason;
    }
    return text + " (" + std::to_string(code) + "; " + protocolFile.string() + " tells more)";
}

IsdnFunctions IsdnFunctions::library() { return {DialISDN, WriteISDNBlock, ReadISDNBlock, CloseISDN}; }

IsdnDevice::IsdnDevice(EventLoop& loop, IsdnFunctions fns) : loop_(loop), fns_(fns) {}

IsdnDevice::~IsdnDevice() { stopReading(); }

SysStatus IsdnDevice::writeAll(ByteView bytes, int, std::size_t* written) {
    const int r = fns_.write(bytes.data(), static_cast<int>(bytes.size()));
    if (written) *written = r == 0 ? bytes.size() : 0;
    return r == 0 ? SysStatus() : SysStatus(r, "WriteISDNBlock");
}

SysStatus IsdnDevice::startReading(ChunkSink onChunk, LostSink onLost) {
    if (reader_.joinable()) return {};
    running_ = true;
    alive_ = std::make_shared<std::atomic<bool>>(true);
    reader_ = std::thread(&IsdnDevice::readerLoop, this, alive_, std::move(onChunk), std::move(onLost));
    return {};
}

void IsdnDevice::readerLoop(std::shared_ptr<std::atomic<bool>> alive, ChunkSink onChunk, LostSink onLost) {
    auto chunkSink = std::make_shared<ChunkSink>(std::move(onChunk));
    unsigned char buf[4096];
    int lastError = 0;
    while (running_) {
        const int r = fns_.read(buf);
        if (r > 0) {
            lastError = 0;
            Bytes chunk(buf, buf + std::min(r, static_cast<int>(sizeof buf)));
            loop_.post([alive, chunkSink, chunk = std::move(chunk)] {
                if (*alive) (*chunkSink)(chunk);
            });
        } else if (r < 0) {
            // A cleared line answers every poll with its code: say so once, then poll slowly.
            if (r != lastError) {
                lastError = r;
                loop_.post([alive, onLost, r] {
                    if (*alive && onLost) onLost(r);
                });
            }
            // Slowly, but a close does not wait for the pause: it joins this thread.
            for (int i = 0; i < 10 && running_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } else {
            // An empty poll already waited inside the library; a short pause lets a writer
            // on another thread take the library's lock.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

void IsdnDevice::stopReading() {
    if (alive_) *alive_ = false;
    running_ = false;
    if (reader_.joinable()) reader_.join();
}

int IsdnDevice::closeLink() {
    if (closed_) return 0;
    const int r = fns_.close();
    if (r != 0) return r;  // the link stays up
    stopReading();
    closed_ = true;
    return 0;
}

std::string IsdnOpener::dialFailureText(int code) {
    // The exports write their protocol file into the TPX home folder.
    return isdn::dialFailureText(code, tpxHome() / "ReZUVODUV.prt");
}

std::string IsdnOpener::isdnLostText(int code) {
    if (code != ERROR_DIS_EXCHANGE) return DeviceOpener::isdnLostText(code);
    return clearedText(tpxHome() / "ReZUVODUV.prt");
}

std::unique_ptr<ByteDevice> IsdnOpener::dialIsdn(const std::string& number, int* code) {
    // The dial blocks for as long as its waits take; on its own thread it leaves the loop
    // free to take a cancel, which a CloseISDN beside it carries out.
    cancel_ = false;
    std::atomic<bool> done{false};
    int result = 0;
    std::thread dialler([&] {
        result = fns_.dial(number.c_str());
        done = true;
        loop_.post([] {});  // wakes the wait below
    });
    loop_.waitUntil([&] { return done.load() || cancel_.load(); }, EventLoop::kForever);
    const bool cancelled = !done;
    if (cancelled) fns_.close();  // returns once the dial has hung up and ended
    dialler.join();
    // A dial that came up just before the close is closed all the same.
    *code = cancelled && result == ISDN_OK ? ISDN_CANCELLED : result;
    if (*code != 0) {
        fns_.close();
        return nullptr;
    }
    return std::make_unique<IsdnDevice>(loop_, fns_);
}

}  // namespace tpx::isdn

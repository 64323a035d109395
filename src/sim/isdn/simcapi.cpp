/*
 * Adapts one simulated application to a CAPI interface. Registering attaches a callback to the
 * ISDN network that copies each message and its data into a queue. Puts hand the message and its
 * data to the network as one buffer, and gets drain the queue, waiting on the event loop when it
 * is empty. Only one application exists at a time, and registering again replaces it. A failed
 * network delivery cuts the application off until it registers again.
 */
#include "sim/isdn/simcapi.h"

namespace tpx::sim {

SimCapi::SimCapi(EventLoop& loop, IsdnConfig config) : loop_(loop), network_(loop, std::move(config)) {}

unsigned SimCapi::registerApplication(unsigned, unsigned, unsigned, unsigned, unsigned* appId) {
    if (!installed) return capi::kCapiRegNotInstalled;
    // Registering again detaches the previous application and drops its queued messages, so the
    // new one never sees stale messages.
    if (app_) network_.detach(app_);
    queue_.clear();
    cutOff_ = false;
    // The callback copies both views, because the queue outlives the call that delivered them.
    app_ = network_.attach([this](ByteView m, ByteView d) {
        queue_.push_back({Bytes(m.begin(), m.end()), Bytes(d.begin(), d.end())});
    });
    *appId = 1;
    return 0;
}

unsigned SimCapi::release(unsigned) {
    if (!app_) return capi::kCapiIllegalAppId;
    network_.detach(app_);
    app_ = 0;
    queue_.clear();
    return 0;
}

unsigned SimCapi::putMessage(unsigned, ByteView message, ByteView data) {
    if (!app_) return capi::kCapiIllegalAppId;
    if (cutOff_) return capi::kCapiOsResourceError;
    // In a CAPI 2.0 message, bytes 4 and 5 are the command and subcommand; 0x02, 0x80 is a
    // CONNECT_REQ. Each refused one uses up one of refuseConnects, and the network never sees it.
    if (refuseConnects > 0 && message.size() > 5 && message[4] == 0x02 && message[5] == 0x80) {
        --refuseConnects;
        return 0x1103;
    }
    // The network takes message and data as one buffer, with the data appended after the message.
    Bytes body(message.begin(), message.end());
    body.insert(body.end(), data.begin(), data.end());
    if (!network_.fromApplication(app_, body)) {
        cutOff_ = true;  // as a remote CAPI whose server went away: this put and all later fail
        network_.detach(app_);
        return capi::kCapiOsResourceError;
    }
    return 0;
}

unsigned SimCapi::getMessage(unsigned, Bytes& message, Bytes& data, int waitMs) {
    if (!app_) return capi::kCapiIllegalAppId;
    // Waits on the loop, in its time, up to waitMs for the callback to queue something. The queue
    // is checked again because the wait can end with nothing queued.
    if (queue_.empty()) loop_.waitUntil([this] { return !queue_.empty(); }, waitMs);
    if (queue_.empty()) return capi::kCapiQueueEmpty;
    message = std::move(queue_.front().message);
    data = std::move(queue_.front().data);
    queue_.pop_front();
    message[2] = 1;  // the application id, as the library fills it in
    // Bytes 2 and 3 hold the id little-endian, so id 1 is written as 1, 0.
    message[3] = 0;
    return 0;
}

unsigned SimCapi::getVersion(std::array<std::uint32_t, 4>& version) {
    version = {2, 0, 1, 0};
    return 0;
}

unsigned SimCapi::getProfile(unsigned controller, capi::Profile& profile) {
    profile.fill(0);
    const IsdnConfig& cfg = network_.config();
    profile[0] = static_cast<std::uint8_t>(cfg.controllers);
    // Only a nonzero controller gets the B-channel count. The profile is filled even when not
    // installed, but the error is still returned then.
    if (controller != 0) profile[2] = static_cast<std::uint8_t>(cfg.bChannels);
    return installed ? 0 : capi::kCapiRegNotInstalled;
}

}  // namespace tpx::sim

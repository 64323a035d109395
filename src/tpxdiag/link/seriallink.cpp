#include "tpxdiag/link/seriallink.h"

namespace tpx::diag {

bool CSerialLink::open(ByteDevice::ChunkSink onChunk, ByteDevice::LostSink onLost, SysStatus* why) {
    SysStatus st;
    auto fail = [&](SysStatus reason) {
        if (device_) device_->close();
        device_.reset();
        if (why) *why = std::move(reason);
        return false;
    };
    if (device_) return true;
    // COM1..COM4 only; another index in the profile names no port.
    if (settings_.port < 0 || settings_.port > 3)
        return fail(SysStatus(ENODEV, "open COM" + std::to_string(settings_.port + 1)));
    SerialParams params;
    if (!settings_.toSerialParams(params)) return fail(SysStatus(EINVAL, "configure COM" + std::to_string(settings_.port + 1)));
    device_ = opener_.open(settings_.port, &st);
    if (!device_) return fail(st);
    device_->purge();
    if (st = device_->configure(params); !st) return fail(st);
    // Without the CTS handshake RTS is simply raised; with it the driver drives RTS.
    if (!params.rtsCts) device_->setRts(true);
    // Everything read here is text for the console.
    device_->setGatherMs(ByteDevice::kTextGatherMs);
    if (st = device_->startReading(std::move(onChunk), std::move(onLost)); !st) return fail(st);
    device_->setDtr(true);
    return true;
}

void CSerialLink::close() {
    if (!device_) return;
    device_->stopReading();
    device_->setDtr(false);
    // Only what came in goes: the closing "x\r" just written still leaves before the close.
    device_->purgeInput();
    device_->close();
    device_.reset();
}

bool CSerialLink::write(ByteView bytes) {
    if (!device_) return false;
    const int timeoutMs = static_cast<int>(bytes.size()) * 10 + 1000;
    return device_->writeAll(bytes, timeoutMs).ok();
}

}  // namespace tpx::diag

// A byte device that records what a program does with it, stamped with virtual time, for
// checking exact byte sequences and their pacing.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/bytedevice.h"
#include "common/clock.h"

namespace tpx {

// One device call, stamped with the clock's monotonic ms at the moment it was made.
struct DeviceEvent {
    std::int64_t atMs;
    std::string what;  // "write 41 0d ", "configure", "dtr 1", "close", ...
};

class RecordingDevice : public ByteDevice {
public:
    // Keeps references to both the clock and the log, so they must outlive the device.
    RecordingDevice(const Clock& clock, std::vector<DeviceEvent>& log) : clock_(clock), log_(log) {}
    std::string name() const override { return "recorder"; }
    // The params are stored and the call is logged even when refuseParams makes it fail with
    // EINVAL.
    SysStatus configure(const SerialParams& p) override {
        params = p;
        note("configure");
        return refuseParams ? SysStatus(EINVAL, "configure") : SysStatus();
    }
    // Logs the full buffer before deciding the outcome, so the log shows what was attempted, not
    // what was delivered. The timeout argument is ignored.
    SysStatus writeAll(ByteView b, int, std::size_t* written) override {
        note("write " + hexList(b));
        // The scripted far end sees the whole buffer, even when stallAfter cuts the reported count
        // short, but never sees writes that fail.
        if (onWrite && !failWrites) onWrite(b);
        // For example, with stallAfter 3 a 5-byte write reports 3 written and returns ETIMEDOUT.
        const std::size_t n = failWrites ? 0 : std::min(b.size(), stallAfter);
        if (written) *written = n;
        if (failWrites) return SysStatus(EIO, "write");
        return n < b.size() ? SysStatus(ETIMEDOUT, "write recorder") : SysStatus();
    }
    void purge() override { note("purge"); }
    SysStatus setDtr(bool on) override { note(on ? "dtr 1" : "dtr 0"); return {}; }
    SysStatus setRts(bool on) override { note(on ? "rts 1" : "rts 0"); return {}; }
    SysStatus startReading(ChunkSink c, LostSink l) override {
        note("read");
        sink = std::move(c);
        lost = std::move(l);
        return {};
    }
    void stopReading() override {
        // Logs "stop" only when a sink was set, so a second stop, or the stop inside close(), adds
        // no entry.
        if (sink) note("stop");
        sink = nullptr;
    }
    void close() override {
        // A repeated close() is ignored, so the destructor's call after an explicit close logs
        // nothing more.
        if (closed) return;
        stopReading();
        closed = true;
        note("close");
    }
    int closeLink() override {
        // A nonzero closeResult is returned without closing the device.
        if (closeResult != 0) return closeResult;
        close();
        return 0;
    }
    int closeResult = 0;
    ~RecordingDevice() override { close(); }

    SerialParams params;
    ChunkSink sink;
    LostSink lost;
    // A scripted far end: sees every write.
    std::function<void(ByteView)> onWrite;
    bool refuseParams = false;
    bool failWrites = false;
    // A write stops after this many bytes and times out.
    std::size_t stallAfter = SIZE_MAX;
    bool closed = false;

private:
    void note(std::string w) { log_.push_back({clock_.monotonicMs(), std::move(w)}); }
    const Clock& clock_;
    std::vector<DeviceEvent>& log_;
};

class RecordingOpener : public DeviceOpener {
public:
    explicit RecordingOpener(const Clock& clock) : clock_(clock) {}
    // Records every requested port, including ones refused as missing.
    std::unique_ptr<ByteDevice> open(int portIndex, SysStatus* error) override {
        opened.push_back(portIndex);
        if (missing) {
            if (error) *error = SysStatus(ENOENT, "open");
            return nullptr;
        }
        // The opener's flags are copied in at open, so changing them later affects only devices
        // opened afterward. Neither closeResult nor stallAfter is copied.
        auto d = std::make_unique<RecordingDevice>(clock_, log);
        d->refuseParams = refuseParams;
        d->failWrites = failWrites;
        d->onWrite = onWrite;
        // Points at the newest device without owning it; the caller holds the unique_ptr.
        last = d.get();
        return d;
    }
    // Writes through code with no null check, so callers must pass one. The number is recorded
    // even when dialCode makes the dial fail.
    std::unique_ptr<ByteDevice> dialIsdn(const std::string& number, int* code) override {
        dialled.push_back(number);
        *code = dialCode;
        if (dialCode != 0) return nullptr;
        auto d = std::make_unique<RecordingDevice>(clock_, log);
        d->closeResult = closeResult;
        last = d.get();
        return d;
    }
    // The writes only, as hex lists.
    std::vector<std::string> writes() const {
        std::vector<std::string> w;
        for (const auto& e : log)
            if (e.what.rfind("write ", 0) == 0) w.push_back(e.what.substr(6));
        return w;
    }

    // Shared by every device this opener creates, in call order.
    std::vector<DeviceEvent> log;
    std::vector<int> opened;
    std::vector<std::string> dialled;
    int dialCode = 0;
    int closeResult = 0;
    RecordingDevice* last = nullptr;
    std::function<void(ByteView)> onWrite;
    bool missing = false;
    bool refuseParams = false;
    bool failWrites = false;

private:
    const Clock& clock_;
};

}  // namespace tpx

/*
 * Connects a program's ByteDevice to a simulated switch within one event loop. SimLine holds the
 * shared state: line rate, callbacks, the hang-up flag and when the upward direction is next free.
 * SimDevice is the single handle a program gets from SimLine::open or SimOpener. Its writes post
 * delayed deliveries to toSwitch_, and the switch's output reaches the program through toProgram
 * and the sink that startReading stored.
 */
#include "sim/simlink.h"

#include <algorithm>

namespace tpx::sim {

class SimDevice : public ByteDevice {
public:
    explicit SimDevice(SimLine& line) : line_(line) {}
    ~SimDevice() override { close(); }

    std::string name() const override { return "sim"; }
    int lineRate() const override { return line_.baud_; }
    SysStatus configure(const SerialParams& p) override {
        line_.params_ = p;
        return {};
    }
    SysStatus writeAll(ByteView bytes, int, std::size_t* written) override {
        if (written) *written = 0;
        if (closed_) return SysStatus(EBADF, "write sim");
        if (line_.hungUp_) return SysStatus(EIO, "write sim");
        if (written) *written = bytes.size();
        // The bytes reach the switch once they have crossed the line, in order.
        const double nowUs = line_.loop_.monotonicMs() * 1000.0;
        // Line time is bytes times bits per character over the rate: 96 bytes at 10 bits and 9600
        // baud take 100000 µs.
        const double lineUs =
            line_.baud_ > 0 ? static_cast<double>(bytes.size()) * line_.bitsPerChar_ * 1e6 / line_.baud_ : 0;
        // A write made while earlier bytes still occupy the line starts where they end, so
        // deliveries keep their order.
        line_.upFreeAtUs_ = std::max(line_.upFreeAtUs_, nowUs) + lineUs;
        // Rounds up to whole milliseconds so bytes never arrive early; 1 µs of line time becomes 1
        // ms.
        auto delayMs = static_cast<std::int64_t>((line_.upFreeAtUs_ - nowUs + 999) / 1000);
        Bytes copy(bytes.begin(), bytes.end());
        SimLine* line = &line_;
        // The alive flag is captured by value, so a hang-up or a destroyed line drops this
        // delivery.
        line_.loop_.postAfter(delayMs, [line, copy, alive = line_.alive_] {
            if (*alive && line->toSwitch_) line->toSwitch_(copy);
        });
        return {};
    }
    void purge() override {}
    SysStatus setDtr(bool) override { return {}; }
    SysStatus setRts(bool) override { return {}; }
    SysStatus startReading(ChunkSink onChunk, LostSink onLost) override {
        line_.sink_ = std::move(onChunk);
        line_.lost_ = std::move(onLost);
        return {};
    }
    void stopReading() override {
        line_.sink_ = nullptr;
        line_.lost_ = nullptr;
    }
    void close() override {
        if (closed_) return;
        closed_ = true;
        stopReading();
        // Frees the line so a later open() succeeds.
        line_.inUse_ = false;
    }

private:
    SimLine& line_;
    bool closed_ = false;
};

SimLine::SimLine(EventLoop& loop, SimConfig config)
    : loop_(loop), baud_(config.baud), bitsPerChar_(config.bitsPerChar) {
    sim_ = std::make_unique<SwitchSim>(loop, std::move(config), [this](ByteView out) { toProgram(out); });
    toSwitch_ = [this](ByteView in) { sim_->receive(in); };
}

SimLine::SimLine(EventLoop& loop, int baud, int bitsPerChar) : loop_(loop), baud_(baud), bitsPerChar_(bitsPerChar) {}

void SimLine::hangUp() {
    hungUp_ = true;
    *alive_ = false;  // bytes on the way are lost
    // The new flag is not shared with deliveries already posted, so only those are cancelled.
    alive_ = std::make_shared<bool>(true);
    toSwitch_ = nullptr;
    sink_ = nullptr;
    // Moving lost_ out reports the loss once, and posting runs it after hangUp returns.
    if (auto lost = std::move(lost_)) loop_.post([lost] { lost(EIO); });
}

std::unique_ptr<ByteDevice> SimLine::open(SysStatus* error) {
    if (inUse_) {
        if (error) *error = SysStatus(EBUSY, "open sim");
        return nullptr;
    }
    inUse_ = true;
    return std::make_unique<SimDevice>(*this);
}

std::unique_ptr<ByteDevice> SimOpener::open(int portIndex, SysStatus* error) {
    lastPortIndex = portIndex;
    return line_.open(error);
}

}  // namespace tpx::sim

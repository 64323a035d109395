// A ByteDevice over a POSIX file descriptor: one reader thread blocked in poll() on the
// descriptor and on a wake-up eventfd, handing each chunk to the event loop; writes that
// wait for the descriptor with a time-out. Serial ports, TCP streams and pseudo-terminal
// masters all build on it.
//
// A held reader (setGatherMs) holds each chunk for the hold given. Once text pours (chunk
// after chunk ran on past its hold) and nothing was written for a while, it holds longer:
// up to kPourHoldMs, or until its buffer is three quarters full at the rate the text comes.
// A write ends such a hold at once, and the first bytes read after a write (its echo) are
// handed on without a hold.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "common/bytedevice.h"
#include "common/clock.h"

namespace tpx {

class FdDevice : public ByteDevice {
public:
    // Takes ownership of `fd`, which must be non-blocking.
    FdDevice(EventLoop& loop, int fd, std::string name);
    ~FdDevice() override;
    FdDevice(const FdDevice&) = delete;
    FdDevice& operator=(const FdDevice&) = delete;

    std::string name() const override { return name_; }
    SysStatus configure(const SerialParams&) override { return {}; }
    SysStatus writeAll(ByteView bytes, int timeoutMs, std::size_t* written = nullptr) override;
    void purge() override {}
    SysStatus setDtr(bool) override { return {}; }
    SysStatus setRts(bool) override { return {}; }
    SysStatus startReading(ChunkSink onChunk, LostSink onLost) override;
    void stopReading() override;
    void setGatherMs(int ms) override { gatherMs_ = ms; }
    void close() override;

    int fd() const { return fd_; }
    static constexpr std::size_t kChunkMax = 4096;
    static constexpr int kPourHoldMs = 100;
    // Chunks in a row that ran on, each read soon after the one before: a pour.
    static constexpr int kPourChunks = 10;
    // How long after a write the reader keeps to the short hold.
    static constexpr int kAnswerMs = 100;

protected:
    // Runs inside close(), after the reader stopped and before the descriptor closes.
    virtual void beforeClose() {}
    // Reader thread: turns the `n` bytes read at `data` into the bytes handed on, in place
    // (a device that speaks a protocol of its own on the stream takes its part out); returns
    // how many are left. The plain device hands on everything.
    virtual std::size_t filterInput(std::uint8_t* /*data*/, std::size_t n) { return n; }
    // Reader thread, as it starts: bytes read before reading started, handed on first.
    virtual Bytes takeEarlyInput() { return {}; }
    // Whether the reader runs (loop thread).
    bool reading() const { return reader_.joinable(); }

private:
    void readerLoop(std::shared_ptr<std::atomic<bool>> alive, ChunkSink onChunk, LostSink onLost);

    EventLoop& loop_;
    int fd_;
    int wakeFd_ = -1;
    std::string name_;
    std::thread reader_;
    // Cleared by stopReading() on the loop thread; chunks already posted check it, so a
    // stopped device delivers nothing more.
    std::shared_ptr<std::atomic<bool>> alive_;
    std::atomic<int> gatherMs_{0};
    // A write's wake-up for the reader in a long hold (an eventfd); the time of the last
    // write (steady clock, ms); a write not yet followed by a chunk.
    int nudgeFd_ = -1;
    std::atomic<bool> longHold_{false};
    std::atomic<std::int64_t> lastWriteMs_{INT64_MIN / 2};
    std::atomic<bool> wrote_{false};
};

// Retries a system call interrupted by a signal.
template <typename F>
auto retryEintr(F f) {
    for (;;) {
        auto r = f();
        if (r >= 0 || errno != EINTR) return r;
    }
}

}  // namespace tpx

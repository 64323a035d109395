// A ByteDevice over a POSIX file descriptor: one reader thread blocked in poll() on the
// descriptor and on a wake-up eventfd, handing each chunk to the event loop; writes that
// wait for the descriptor with a time-out. Serial ports, TCP streams and pseudo-terminal
// masters all build on it.
//
// On a loop that watches descriptors itself (DescriptorWatch: the command line's and the
// simulator's, when reading starts on the loop's thread) there is no reader thread: the loop
// reads each chunk as it sleeps and hands it on in the same step, so a chunk costs one
// wake-up, not two and a hand-over between threads. Such a device is started, stopped and
// closed on the loop's thread and hands on every read at once: a reader held from the start
// keeps its thread, and a hold set later is not taken up. While a write waits for room, what
// arrives is still read, so two ends that both write never block each other.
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

class DescriptorWatch;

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
    // Taken up when the loop reads the device and the descriptor can be told (setReadMinimum).
    void awaitBytes(std::size_t n) override { awaited_ = n; }
    void close() override;

    int fd() const { return fd_; }
    static constexpr std::size_t kChunkMax = 4096;
    static constexpr int kPourHoldMs = 100;
    // Chunks in a row that ran on, each read soon after the one before: a pour.
    static constexpr int kPourChunks = 10;
    // How long after a write the reader keeps to the short hold.
    static constexpr int kAnswerMs = 100;
    // The least a read minimum (awaitBytes) holds on a line gone quiet.
    static constexpr int kQuietHoldMs = 100;
    // What one read of a terminal gives at most while its read minimum is above it.
    static constexpr ssize_t kTerminalReadPiece = 64;

protected:
    // Runs inside close(), after the reader stopped and before the descriptor closes.
    virtual void beforeClose() {}
    // Reader thread: turns the `n` bytes read at `data` into the bytes handed on, in place
    // (a device that speaks a protocol of its own on the stream takes its part out); returns
    // how many are left. The plain device hands on everything.
    virtual std::size_t filterInput(std::uint8_t* /*data*/, std::size_t n) { return n; }
    // Reader thread, as it starts: bytes read before reading started, handed on first.
    virtual Bytes takeEarlyInput() { return {}; }
    // Loop thread: lets the descriptor report input only once `n` (1..255) bytes are there;
    // false where it cannot (a stream that is not a terminal).
    virtual bool setReadMinimum(std::size_t /*n*/) { return false; }
    // The bits per second bytes arrive at, as configured (0: unknown), for the quiet-line hold.
    virtual int configuredBaud() const { return 0; }
    // Whether the reader runs (loop thread).
    bool reading() const { return reader_.joinable() || onLoop_; }
    // Whether the loop itself reads the device (no reader thread).
    bool readsOnLoop() const { return onLoop_; }
    // Loop thread, reading on the loop: bytes of the stream read by the device's own code
    // (outside the reader), handed on in their turn.
    void postInput(Bytes input);

private:
    void readerLoop(std::shared_ptr<std::atomic<bool>> alive, ChunkSink onChunk, LostSink onLost);
    SysStatus startOnLoop(DescriptorWatch& watch, ChunkSink onChunk, LostSink onLost);
    // Loop thread, reading on the loop: one read of what is there, handed on; the end of
    // the stream or a read error reported once.
    void readOnLoop();
    // Loop thread, reading on the loop: `n` bytes read at `data` through filterInput() to
    // the chunk sink.
    void handOn(std::uint8_t* data, std::size_t n);
    // After a chunk was handed on: the read minimum the consumer's awaited bytes ask for.
    void applyAwaited();
    // The quiet-line hold's timer, due in `ms`.
    void armHold(std::int64_t ms);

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
    // Reading on the loop: the sinks, held so that a sink that closes the device (or ends
    // its owner) finishes its call.
    bool onLoop_ = false;
    DescriptorWatch* watch_ = nullptr;
    std::shared_ptr<ChunkSink> chunkSink_;
    std::shared_ptr<LostSink> lostSink_;
    // Bytes the consumer awaits (awaitBytes), the read minimum in force, and until when a
    // minimum above 1 may hold (monotonic ms), watched by one timer.
    std::size_t awaited_ = 0;
    std::size_t readMinimum_ = 1;
    std::int64_t holdUntil_ = 0;
    bool holdTimer_ = false;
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

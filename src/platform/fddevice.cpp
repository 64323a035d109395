#include "platform/fddevice.h"

#include "common/fdwatch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace tpx {

namespace {

std::int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

FdDevice::FdDevice(EventLoop& loop, int fd, std::string name)
    : loop_(loop), fd_(fd), name_(std::move(name)) {}

FdDevice::~FdDevice() { close(); }

SysStatus FdDevice::writeAll(ByteView bytes, int timeoutMs, std::size_t* written) {
    std::size_t done = 0;
    struct Count {
        std::size_t& done;
        std::size_t* out;
        ~Count() {
            if (out) *out = done;
        }
    } count{done, written};
    if (fd_ < 0) return SysStatus(EBADF, "write " + name_);
    // The reader hands its answer on at once.
    lastWriteMs_ = steadyMs();
    wrote_ = true;
    if (longHold_.load() && nudgeFd_ >= 0) {
        const std::uint64_t one = 1;
        (void)!::write(nudgeFd_, &one, sizeof one);
    }
    while (done < bytes.size()) {
        ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return SysStatus::fromErrno("write " + name_);
        // Waiting for room: a device read on the loop keeps reading meanwhile, so a far end
        // that writes until we read is not left waiting for us while we wait for it.
        pollfd p{fd_, static_cast<short>(POLLOUT | (onLoop_ ? POLLIN : 0)), 0};
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        int r = 0;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            r = retryEintr([&] { return ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0))); });
            if (r <= 0 || (p.revents & POLLOUT) || !(p.revents & POLLIN)) break;
            std::uint8_t buf[kChunkMax];
            const ssize_t m = retryEintr([&] { return ::read(fd_, buf, sizeof buf); });
            if (m <= 0) {
                // The end of the stream or a read error: the loop's next read reports it.
                p.events = POLLOUT;
                continue;
            }
            // Handed on through the loop, before anything it reads from now on.
            loop_.post([this, alive = alive_, raw = Bytes(buf, buf + m)]() mutable {
                if (*alive) handOn(raw.data(), raw.size());
            });
        }
        if (r < 0) return SysStatus::fromErrno("write " + name_);
        if (r == 0) return SysStatus(ETIMEDOUT, "write " + name_);
        if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return SysStatus(EIO, "write " + name_);
    }
    return {};
}

SysStatus FdDevice::startOnLoop(DescriptorWatch& watch, ChunkSink onChunk, LostSink onLost) {
    watch_ = &watch;
    alive_ = std::make_shared<std::atomic<bool>>(true);
    chunkSink_ = std::make_shared<ChunkSink>(std::move(onChunk));
    lostSink_ = std::make_shared<LostSink>(std::move(onLost));
    onLoop_ = true;
    if (Bytes early = takeEarlyInput(); !early.empty())
        loop_.post([alive = alive_, sink = chunkSink_, early = std::move(early)] {
            if (*alive) (*sink)(early);
        });
    watch.watchReadable(fd_, [this] { readOnLoop(); });
    return {};
}

void FdDevice::postInput(Bytes input) {
    if (input.empty() || !onLoop_) return;
    loop_.post([alive = alive_, sink = chunkSink_, input = std::move(input)] {
        if (*alive) (*sink)(input);
    });
}

void FdDevice::readOnLoop() {
    std::uint8_t buf[kChunkMax];
    const ssize_t n = retryEintr([&] { return ::read(fd_, buf, sizeof buf); });
    if (n > 0) {
        // A terminal whose read minimum is above 64 gives a read at most 64 bytes (the tty
        // layer reads through a 64-byte buffer, and goes on only for a minimum it has met):
        // the rest is read at once, in the same step.
        auto got = static_cast<std::size_t>(n);
        for (ssize_t last = n; readMinimum_ > kTerminalReadPiece && last == kTerminalReadPiece && got < sizeof buf;) {
            last = retryEintr([&] { return ::read(fd_, buf + got, sizeof buf - got); });
            if (last > 0) got += static_cast<std::size_t>(last);  // an end or error shows at the next read
        }
        return handOn(buf, got);
    }
    if (n < 0 && errno == EAGAIN) return;
    // The end of the stream or a read error: said once, and the descriptor no longer watched
    // (a hung-up descriptor would wake the loop for ever).
    const int error = n == 0 ? EPIPE : errno;
    watch_->unwatch(fd_);
    const std::shared_ptr<LostSink> lost = lostSink_;
    if (*lost) (*lost)(error);
}

void FdDevice::handOn(std::uint8_t* data, std::size_t n) {
    n = filterInput(data, n);
    if (n == 0) return;
    awaited_ = 0;
    // The sink may close the device or end its owner: what it runs is held here.
    const std::shared_ptr<ChunkSink> sink = chunkSink_;
    const std::shared_ptr<std::atomic<bool>> alive = alive_;
    (*sink)(ByteView(data, n));
    if (*alive) applyAwaited();
}

void FdDevice::applyAwaited() {
    // A frame's rest comes in one read or a few, not one for every byte or two the line
    // brings: the kernel wakes the loop once that many are there.
    const std::size_t want = std::clamp<std::size_t>(awaited_, 1, 255);
    if (want != readMinimum_) {
        if (!setReadMinimum(want)) return;
        readMinimum_ = want;
    }
    if (want == 1) return;
    // A line that goes quiet before they are all there (bytes lost on it) hands on what
    // came, after twice their time on the line and at least kQuietHoldMs: well within the
    // consumer's own time-outs, which see the bytes as they would have. One timer runs at a
    // time, moved on as the hold is.
    const int baud = configuredBaud();
    const std::int64_t lineMs =
        baud > 0 ? static_cast<std::int64_t>(want * 10 * 1000 / static_cast<std::size_t>(baud)) : 0;
    const std::int64_t holdMs = std::max<std::int64_t>(2 * lineMs, kQuietHoldMs);
    holdUntil_ = loop_.monotonicMs() + holdMs;
    if (!holdTimer_) armHold(holdMs);
}

void FdDevice::armHold(std::int64_t ms) {
    holdTimer_ = true;
    loop_.postAfter(ms, [this, alive = alive_] {
        if (!*alive) return;
        holdTimer_ = false;
        if (readMinimum_ == 1) return;
        if (const std::int64_t left = holdUntil_ - loop_.monotonicMs(); left > 0) return armHold(left);
        if (setReadMinimum(1)) readMinimum_ = 1;
    });
}

SysStatus FdDevice::startReading(ChunkSink onChunk, LostSink onLost) {
    if (fd_ < 0) return SysStatus(EBADF, "read " + name_);
    if (reading()) return {};
    // A held reader (text for the eye) keeps its thread: the hold is the thread's to time.
    if (auto* watch = dynamic_cast<DescriptorWatch*>(&loop_); watch && watch->watchesDescriptors() && gatherMs_ == 0)
        return startOnLoop(*watch, std::move(onChunk), std::move(onLost));
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) return SysStatus::fromErrno("eventfd");
    nudgeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (nudgeFd_ < 0) {
        SysStatus st = SysStatus::fromErrno("eventfd");
        ::close(wakeFd_);
        wakeFd_ = -1;
        return st;
    }
    alive_ = std::make_shared<std::atomic<bool>>(true);
    reader_ = std::thread(&FdDevice::readerLoop, this, alive_, std::move(onChunk), std::move(onLost));
    return {};
}

void FdDevice::readerLoop(std::shared_ptr<std::atomic<bool>> alive, ChunkSink onChunk,
                          LostSink onLost) {
    auto chunkSink = std::make_shared<ChunkSink>(std::move(onChunk));
    auto lost = [&](int err) {
        loop_.post([alive, onLost, err] {
            if (*alive && onLost) onLost(err);
        });
    };
    if (Bytes early = takeEarlyInput(); !early.empty())
        loop_.post([alive, chunkSink, early = std::move(early)] {
            if (*alive) (*chunkSink)(early);
        });
    std::uint8_t buf[kChunkMax];
    int runs = 0;             // chunks in a row that ran on past their hold
    double bytesPerMs = 0;    // the rate of the last chunk that ran on
    std::int64_t handedAt = 0;  // when the last chunk was handed on
    for (;;) {
        pollfd p[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        int r = retryEintr([&] { return ::poll(p, 2, -1); });
        if (r < 0) return lost(errno);
        if (p[1].revents) return;  // asked to stop
        if (p[0].revents & POLLIN) {
            ssize_t n = retryEintr([&] { return ::read(fd_, buf, sizeof buf); });
            if (n > 0) {
                auto got = static_cast<std::size_t>(n);
                const int gather = gatherMs_.load(std::memory_order_relaxed);
                int end = 0;  // the errno that ended the stream while gathering
                const std::int64_t readAt = steadyMs();
                // The first bytes after a write are its answer: on at once.
                const bool answer = wrote_.exchange(false);
                if (answer || readAt - handedAt > 2 * gather) runs = 0;
                if (gather > 0 && got < sizeof buf && !answer) {
                    int hold = gather;
                    const bool quiet = readAt - lastWriteMs_.load() >= kAnswerMs;
                    if (runs >= kPourChunks && quiet) {
                        // Until the buffer is three quarters full at the rate the text comes.
                        const double fill = bytesPerMs > 0 ? 0.75 * sizeof buf / bytesPerMs : kPourHoldMs;
                        hold = std::max(gather, static_cast<int>(std::min<double>(kPourHoldMs, fill)));
                        longHold_ = true;
                        if (wrote_.load()) hold = 0;  // a write came just now
                    }
                    // What follows within the hold goes with this chunk (a stop ends the wait,
                    // a write a long hold).
                    pollfd w[2] = {{wakeFd_, POLLIN, 0}, {nudgeFd_, POLLIN, 0}};
                    const int r = retryEintr([&] { return ::poll(w, 2, hold); });
                    longHold_ = false;
                    if (r > 0 && w[0].revents) return;  // asked to stop
                    if (r < 0) return lost(errno);
                    if (r > 0) {
                        std::uint64_t count = 0;
                        (void)!::read(nudgeFd_, &count, sizeof count);
                    }
                    const std::size_t first = got;
                    while (got < sizeof buf) {
                        // The descriptor may block: read only what is there.
                        pollfd in{fd_, POLLIN, 0};
                        if (retryEintr([&] { return ::poll(&in, 1, 0); }) <= 0 || !(in.revents & POLLIN)) break;
                        const ssize_t m = retryEintr([&] { return ::read(fd_, buf + got, sizeof buf - got); });
                        if (m > 0) {
                            got += static_cast<std::size_t>(m);
                            continue;
                        }
                        if (m < 0 && errno == EAGAIN) break;
                        end = m == 0 ? EPIPE : errno;
                        break;
                    }
                    const std::int64_t held = steadyMs() - readAt;
                    if (got > first && held > 0) {
                        ++runs;
                        bytesPerMs = static_cast<double>(got) / static_cast<double>(held);
                    } else {
                        runs = 0;
                    }
                }
                got = filterInput(buf, got);
                if (got > 0) {
                    Bytes chunk(buf, buf + got);
                    loop_.post([alive, chunkSink, chunk = std::move(chunk)] {
                        if (*alive) (*chunkSink)(chunk);
                    });
                }
                handedAt = steadyMs();
                if (end) return lost(end);
                continue;
            }
            if (n < 0 && errno == EAGAIN) continue;
            return lost(n == 0 ? EPIPE : errno);  // end of stream or a read error
        }
        if (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) return lost(EIO);
    }
}

void FdDevice::stopReading() {
    if (alive_) *alive_ = false;
    if (onLoop_) {
        watch_->unwatch(fd_);
        // The next reader, whichever it is, is woken by any byte.
        if (readMinimum_ != 1) setReadMinimum(1);
        readMinimum_ = 1;
        awaited_ = 0;
        holdTimer_ = false;
        onLoop_ = false;
        chunkSink_.reset();
        lostSink_.reset();
    }
    if (reader_.joinable()) {
        std::uint64_t one = 1;
        (void)!::write(wakeFd_, &one, sizeof one);
        reader_.join();
    }
    if (wakeFd_ >= 0) ::close(wakeFd_);
    wakeFd_ = -1;
    if (nudgeFd_ >= 0) ::close(nudgeFd_);
    nudgeFd_ = -1;
}

void FdDevice::close() {
    stopReading();
    if (fd_ < 0) return;
    beforeClose();
    ::close(fd_);
    fd_ = -1;
}

}  // namespace tpx

#include "platform/fddevice.h"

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
        pollfd p{fd_, POLLOUT, 0};
        int r = retryEintr([&] { return ::poll(&p, 1, timeoutMs); });
        if (r < 0) return SysStatus::fromErrno("write " + name_);
        if (r == 0) return SysStatus(ETIMEDOUT, "write " + name_);
        if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return SysStatus(EIO, "write " + name_);
    }
    return {};
}

SysStatus FdDevice::startReading(ChunkSink onChunk, LostSink onLost) {
    if (fd_ < 0) return SysStatus(EBADF, "read " + name_);
    if (reader_.joinable()) return {};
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

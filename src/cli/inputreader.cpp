/*
 * Reads standard input on a thread of its own, which polls stdin together with an eventfd used to
 * stop it. The bytes of each read are translated for the mode and posted to the event loop as one
 * string through `send`. `end` is posted at end of input, on a read or poll error, or on Ctrl-A X.
 * The destructor signals the eventfd and joins the thread, so the thread returns without posting
 * `end`.
 */
#include "cli/inputreader.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace tpx::cli {

namespace {
constexpr char kEscape = 0x01;  // Ctrl-A
}

InputReader::InputReader(EventLoop& loop, bool raw, std::function<void(std::string)> send, std::function<void()> end)
    : loop_(loop), raw_(raw), send_(std::move(send)), end_(std::move(end)) {
    stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::thread([this] { run(); });
}

InputReader::~InputReader() {
    std::uint64_t one = 1;
    (void)!::write(stopFd_, &one, sizeof one);
    thread_.join();
    ::close(stopFd_);
}

void InputReader::run() {
    bool escaped = false;
    char buf[256];
    for (;;) {
        pollfd p[2] = {{STDIN_FILENO, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // Stop is checked before reading, so the destructor's signal wins even when stdin is
        // readable too.
        if (p[1].revents) return;
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) break;
        std::string out;
        for (ssize_t i = 0; i < n; ++i) {
            const char c = buf[i];
            // `escaped` lives outside the read loop, so a Ctrl-A at the end of one read still
            // pairs with the key that comes in the next. Any key after Ctrl-A other than X, Ctrl-X
            // or Ctrl-A is dropped along with the Ctrl-A.
            if (raw_ && escaped) {
                escaped = false;
                if (c == 'x' || c == 'X' || c == 0x18) {
                    flush(out);
                    loop_.post(end_);
                    return;
                }
                if (c == kEscape) out.push_back(c);
                continue;
            }
            if (raw_ && c == kEscape) {
                escaped = true;
                continue;
            }
            out.push_back(!raw_ && c == '\n' ? '\r' : c);
        }
        flush(out);
    }
    loop_.post(end_);
}

void InputReader::flush(const std::string& out) {
    // The task copies `send_` and the text.
    if (!out.empty()) loop_.post([send = send_, out] { send(out); });
}

}  // namespace tpx::cli

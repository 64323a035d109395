// A bad line between a program and tpxsim: a relay on two pseudo-terminals that passes the
// bytes both ways and spoils them on purpose, for the fault soak (bench/soak).
//
//   bench_line_relay --pc LINK --switch DEVICE [--seed N] [--fault FAULT]...
//
// LINK becomes a symbolic link to a new pseudo-terminal's slave (the program opens it as
// its serial port); DEVICE is tpxsim's --pty link. Bytes are counted per direction from 1,
// as they arrive from their sender; a fault starts at byte AT of its direction:
//   corrupt:DIR@AT+N   N bytes arrive changed (each XORed with a random non-zero value)
//   flip:DIR@AT+BIT    byte AT arrives with bit BIT (0..7) inverted
//   drop:DIR@AT+N      N bytes are lost
//   dup:DIR@AT+N       N bytes arrive twice each
//   delay:DIR@AT+MS    the direction holds everything from that byte on for MS ms
//   stall@AT+MS        at byte AT of either direction (counted together) nothing crosses
//                      either way for MS ms; 0: never again (a dead line that stays up)
//   hangup:DIR@AT      the line goes down at that byte: the program's side hangs up
// DIR is pc (bytes to the program) or sw (bytes to the switch). The random values come from
// --seed, so a run replays exactly. Runs until SIGTERM or SIGINT, then prints what crossed
// and what was done on stdout. --log FILE writes the exchange there as it crossed (before any
// fault), one line per run of bytes in one direction: "pc|sw FIRST COUNT HEX", FIRST being
// the direction's number of the run's first byte.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/pty.h"

namespace {

enum class Kind { Corrupt, Flip, Drop, Dup, Delay, Stall, Hangup };
enum Dir { kToPc = 0, kToSwitch = 1, kEither = 2 };

struct Fault {
    Kind kind;
    int dir;
    std::uint64_t at;      // first byte (from 1)
    std::uint64_t amount;  // bytes, or milliseconds for delay and stall
    std::string text;
    bool fired = false;
};

bool parseFault(const std::string& given, Fault& f) {
    static const struct {
        const char* name;
        Kind kind;
    } kinds[] = {{"corrupt", Kind::Corrupt}, {"flip", Kind::Flip}, {"drop", Kind::Drop},   {"dup", Kind::Dup},
                 {"delay", Kind::Delay},     {"stall", Kind::Stall}, {"hangup", Kind::Hangup}};
    const auto atSign = given.find('@');
    if (atSign == std::string::npos) return false;
    std::string head = given.substr(0, atSign), tail = given.substr(atSign + 1);
    std::string dir;
    if (const auto colon = head.find(':'); colon != std::string::npos) {
        dir = head.substr(colon + 1);
        head = head.substr(0, colon);
    }
    bool known = false;
    for (const auto& k : kinds)
        if (head == k.name) f.kind = k.kind, known = true;
    if (!known) return false;
    if (f.kind == Kind::Stall) {
        if (!dir.empty()) return false;
        f.dir = kEither;
    } else if (dir == "pc") {
        f.dir = kToPc;
    } else if (dir == "sw") {
        f.dir = kToSwitch;
    } else {
        return false;
    }
    const auto plus = tail.find('+');
    if ((plus == std::string::npos) != (f.kind == Kind::Hangup)) return false;
    try {
        std::size_t used = 0;
        f.at = std::stoull(tail.substr(0, plus), &used);
        if (used != (plus == std::string::npos ? tail.size() : plus) || f.at == 0) return false;
        if (plus != std::string::npos) {
            const std::string n = tail.substr(plus + 1);
            f.amount = std::stoull(n, &used);
            if (used != n.size()) return false;
            if (f.kind == Kind::Flip && f.amount > 7) return false;
        }
    } catch (const std::exception&) {
        return false;
    }
    f.text = given;
    return true;
}

using Clock = std::chrono::steady_clock;
std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

volatile sig_atomic_t gStop = 0;
void onStop(int) { gStop = 1; }

struct Direction {
    int from = -1, to = -1;
    std::uint64_t count = 0;      // bytes taken from the sender
    std::uint64_t delivered = 0;  // bytes handed to the receiver
    std::deque<std::uint8_t> queue;
    std::int64_t heldUntil = 0;   // nothing goes out before this time
};

}  // namespace

int main(int argc, char** argv) {
    std::string link, device, logPath;
    std::uint64_t seed = 1;
    std::vector<Fault> faults;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (!value) {
            std::fprintf(stderr, "bench_line_relay: %s needs a value\n", a.c_str());
            return 2;
        }
        ++i;
        if (a == "--pc") link = value;
        else if (a == "--switch") device = value;
        else if (a == "--seed") seed = std::strtoull(value, nullptr, 10);
        else if (a == "--log") logPath = value;
        else if (a == "--fault") {
            Fault f{};
            if (!parseFault(value, f)) {
                std::fprintf(stderr, "bench_line_relay: bad fault %s\n", value);
                return 2;
            }
            faults.push_back(f);
        } else {
            std::fprintf(stderr, "usage: bench_line_relay --pc LINK --switch DEVICE [--seed N] [--fault FAULT]... [--log FILE]\n");
            return 2;
        }
    }
    if (link.empty() || device.empty()) {
        std::fprintf(stderr, "usage: bench_line_relay --pc LINK --switch DEVICE [--seed N] [--fault FAULT]... [--log FILE]\n");
        return 2;
    }
    std::mt19937_64 rng(seed);

    const int sw = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (sw < 0) {
        std::fprintf(stderr, "bench_line_relay: %s: %s\n", device.c_str(), std::strerror(errno));
        return 1;
    }
    termios raw{};
    ::tcgetattr(sw, &raw);
    ::cfmakeraw(&raw);
    raw.c_cflag |= CREAD | CLOCAL;
    ::tcsetattr(sw, TCSANOW, &raw);
    tpx::SysStatus error;
    tpx::PtyPair pc = tpx::openPty(&error);
    if (pc.master < 0) {
        std::fprintf(stderr, "bench_line_relay: %s\n", error.message().c_str());
        return 1;
    }
    std::error_code ec;
    std::filesystem::remove(link, ec);
    if (::symlink(pc.slavePath.c_str(), link.c_str()) != 0) {
        std::fprintf(stderr, "bench_line_relay: cannot create %s: %s\n", link.c_str(), std::strerror(errno));
        return 1;
    }
    struct sigaction sa {};
    sa.sa_handler = onStop;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    Direction dirs[2];
    dirs[kToPc].from = sw;
    dirs[kToPc].to = pc.master;
    dirs[kToSwitch].from = pc.master;
    dirs[kToSwitch].to = sw;
    std::uint64_t both = 0;         // bytes of both directions, for stalls
    std::int64_t stalledUntil = 0;  // -1: for good
    bool hungUp = false;
    std::vector<std::string> done;
    const std::int64_t started = nowMs();
    struct Run {
        int dir;
        std::uint64_t first;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Run> exchange;  // for --log

    // One byte from the sender of direction d, through the faults, into its queue.
    auto take = [&](int d, std::uint8_t b) {
        Direction& dir = dirs[d];
        const std::uint64_t n = ++dir.count;
        ++both;
        if (!logPath.empty()) {
            if (exchange.empty() || exchange.back().dir != d) exchange.push_back({d, n, {}});
            exchange.back().bytes.push_back(b);
        }
        int copies = 1;
        for (Fault& f : faults) {
            const bool mine = f.dir == d || f.dir == kEither;
            const std::uint64_t pos = f.dir == kEither ? both : n;
            if (!mine || pos < f.at) continue;
            const bool inBurst = pos < f.at + f.amount;
            const bool first = !f.fired;
            switch (f.kind) {
                case Kind::Corrupt:
                    if (inBurst) b ^= static_cast<std::uint8_t>(1 + rng() % 255);
                    break;
                case Kind::Flip:
                    if (pos == f.at) b ^= static_cast<std::uint8_t>(1u << f.amount);
                    break;
                case Kind::Drop:
                    if (inBurst) copies = 0;
                    break;
                case Kind::Dup:
                    if (inBurst && copies) copies = 2;
                    break;
                case Kind::Delay:
                    if (first) dir.heldUntil = nowMs() + static_cast<std::int64_t>(f.amount);
                    break;
                case Kind::Stall:
                    if (first) stalledUntil = f.amount == 0 ? -1 : nowMs() + static_cast<std::int64_t>(f.amount);
                    break;
                case Kind::Hangup:
                    if (first) hungUp = true;
                    break;
            }
            if (first) {
                f.fired = true;
                done.push_back(f.text + " after " + std::to_string(nowMs() - started) + " ms");
            }
        }
        if (hungUp) return;
        for (int c = 0; c < copies; ++c) dir.queue.push_back(b);
    };

    std::uint8_t buf[4096];
    while (!gStop && !hungUp) {
        const std::int64_t now = nowMs();
        const bool stalled = stalledUntil < 0 || now < stalledUntil;
        // Up to four descriptors: each sender while its queue is short (a held direction
        // pushes back), each receiver while it has bytes due.
        pollfd p[4];
        int what[4];  // direction * 2 + (0 read, 1 write)
        nfds_t n = 0;
        int timeout = 200;
        for (int d = 0; d < 2; ++d) {
            Direction& dir = dirs[d];
            if (dir.queue.size() < sizeof buf) {
                p[n] = {dir.from, POLLIN, 0};
                what[n++] = d * 2;
            }
            if (dir.queue.empty()) continue;
            const std::int64_t until = stalled ? (stalledUntil < 0 ? -1 : stalledUntil) : dir.heldUntil;
            if (until < 0) continue;
            if (until > now) {
                timeout = std::min<int>(timeout, static_cast<int>(until - now));
            } else {
                p[n] = {dir.to, POLLOUT, 0};
                what[n++] = d * 2 + 1;
            }
        }
        if (::poll(p, n, timeout) <= 0) continue;
        for (nfds_t i = 0; i < n && !hungUp; ++i) {
            Direction& dir = dirs[what[i] / 2];
            if (!(p[i].revents & (POLLIN | POLLOUT | POLLHUP | POLLERR))) continue;
            if (what[i] % 2 == 0) {
                const ssize_t got = ::read(dir.from, buf, sizeof buf);
                // The switch's side gone (tpxsim ended): the line is down for the program too.
                if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) hungUp = true;
                for (ssize_t k = 0; k < got && !hungUp; ++k) take(what[i] / 2, buf[k]);
                continue;
            }
            if (stalledUntil < 0 || nowMs() < stalledUntil || nowMs() < dir.heldUntil) continue;
            const std::size_t len = std::min(dir.queue.size(), sizeof buf);
            std::copy(dir.queue.begin(), dir.queue.begin() + static_cast<std::ptrdiff_t>(len), buf);
            const ssize_t put = ::write(dir.to, buf, len);
            if (put > 0) {
                dir.queue.erase(dir.queue.begin(), dir.queue.begin() + put);
                dir.delivered += static_cast<std::uint64_t>(put);
            }
        }
    }
    // A hang-up closes the program's side: its reads end, as when a cable is pulled.
    ::close(pc.master);
    ::close(pc.slaveKeeper);
    ::close(sw);
    if (hungUp) {
        // Stay until told to stop, so the caller's clean-up finds the relay as it left it.
        while (!gStop) ::pause();
    }
    std::filesystem::remove(link, ec);
    std::printf("relay: to pc %llu bytes (%llu delivered), to switch %llu bytes (%llu delivered)\n",
                static_cast<unsigned long long>(dirs[kToPc].count),
                static_cast<unsigned long long>(dirs[kToPc].delivered),
                static_cast<unsigned long long>(dirs[kToSwitch].count),
                static_cast<unsigned long long>(dirs[kToSwitch].delivered));
    for (const std::string& d : done) std::printf("relay: %s\n", d.c_str());
    if (!logPath.empty()) {
        FILE* log = std::fopen(logPath.c_str(), "w");
        if (!log) {
            std::fprintf(stderr, "bench_line_relay: %s: %s\n", logPath.c_str(), std::strerror(errno));
            return 1;
        }
        for (const Run& r : exchange) {
            std::fprintf(log, "%s %llu %zu ", r.dir == kToPc ? "pc" : "sw", static_cast<unsigned long long>(r.first),
                         r.bytes.size());
            for (std::uint8_t b : r.bytes) std::fprintf(log, "%02x", b);
            std::fputc('\n', log);
        }
        if (std::fclose(log) != 0) return 1;
    }
    return 0;
}

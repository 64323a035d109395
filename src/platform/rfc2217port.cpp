/*
 * Runs a serial port over a TCP connection that speaks Telnet with the RFC 2217 COM port option.
 * connect sends the client's greeting and reads the socket itself until negotiation is ready,
 * failing on a protocol problem or after kAnswerMs. Outgoing data is Telnet-escaped in writeAll,
 * while control requests go through exchange, which sends them and waits for the answers either on
 * answered_, fed by filterInput on the reader thread, or by reading the socket directly. client_
 * and early_ are shared under mutex_, and writeMutex_ keeps raw writes from different threads from
 * interleaving.
 */
#include "platform/rfc2217port.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>

#include "platform/tcpport.h"

namespace tpx {

using telnet::ComCommand;
using Steady = std::chrono::steady_clock;

namespace {
// Clamped to 0 so that poll never receives a negative, and thus endless, wait.
int msLeft(Steady::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}
}  // namespace

std::string rfc2217Address(const std::string& entry) {
    const std::string scheme = kRfc2217Scheme;
    if (entry.size() <= scheme.size() || entry.compare(0, scheme.size(), scheme) != 0) return {};
    return entry.substr(scheme.size());
}

Rfc2217Port::Rfc2217Port(EventLoop& loop, int fd, std::string name) : FdDevice(loop, fd, std::move(name)) {}

Rfc2217Port::~Rfc2217Port() { close(); }

std::unique_ptr<Rfc2217Port> Rfc2217Port::connect(const std::string& hostPort, EventLoop& loop, SysStatus* error,
                                                   int timeoutMs) {
    const int fd = connectTcp(hostPort, error, timeoutMs);
    if (fd < 0) return nullptr;
    // The device name keeps the scheme, so it reads like the entry the user gave.
    std::unique_ptr<Rfc2217Port> port(new Rfc2217Port(loop, fd, kRfc2217Scheme + hostPort));
    const std::string what = "connect " + port->name();
    auto fail = [&](SysStatus st) -> std::unique_ptr<Rfc2217Port> {
        if (error) *error = std::move(st);
        return nullptr;
    };
    Bytes greeting;
    {
        std::lock_guard lock(port->mutex_);
        greeting = port->client_.greeting();
    }
    if (SysStatus st = port->sendRaw(greeting, kAnswerMs); !st) return fail(st);
    const auto deadline = Steady::now() + std::chrono::milliseconds(kAnswerMs);
    // Each pass checks the client state under the lock and then reads at most once; data bytes the
    // server sends during negotiation collect in early_.
    for (;;) {
        {
            std::lock_guard lock(port->mutex_);
            if (!port->client_.problem().empty()) return fail(SysStatus(EPROTO, what, port->client_.problem()));
            if (port->client_.ready()) break;
        }
        // readDirect returns false on a poll timeout or a closed socket; both end in ETIMEDOUT.
        if (msLeft(deadline) == 0 || !port->readDirect(msLeft(deadline)))
            return fail(SysStatus(ETIMEDOUT, what,
                                  "no Telnet answer within " + std::to_string(kAnswerMs / 1000) +
                                      " s: is it an RFC 2217 server? (a raw TCP port takes --tcp)"));
    }
    return port;
}

SysStatus Rfc2217Port::sendRaw(ByteView raw, int timeoutMs, std::size_t* written) {
    // Escaped data and protocol replies sent from the reader thread share this lock, so their
    // bytes never mix on the wire.
    std::lock_guard lock(writeMutex_);
    return FdDevice::writeAll(raw, timeoutMs, written);
}

SysStatus Rfc2217Port::writeAll(ByteView bytes, int timeoutMs, std::size_t* written) {
    const Bytes escaped = telnet::escape(bytes);
    std::size_t sent = 0;
    SysStatus st = sendRaw(escaped, timeoutMs, &sent);
    // On failure, dataBytesSent maps the count of escaped bytes written back to a count of caller
    // bytes, because escaping can make the wire form longer than the data.
    if (written) *written = st ? bytes.size() : telnet::dataBytesSent(bytes, sent);
    return st;
}

bool Rfc2217Port::readDirect(int waitMs) {
    pollfd p{fd(), POLLIN, 0};
    if (retryEintr([&] { return ::poll(&p, 1, waitMs); }) <= 0) return false;
    std::uint8_t buf[kChunkMax];
    const ssize_t n = retryEintr([&] { return ::read(fd(), buf, sizeof buf); });
    // A closed socket (0) or an error other than EAGAIN gives false; EAGAIN counts as a read, so
    // the caller goes on waiting.
    if (n <= 0) return n < 0 && errno == EAGAIN;
    Bytes reply;
    {
        std::lock_guard lock(mutex_);
        // The data bytes of a direct read go to early_, not to the device's input.
        client_.receive(ByteView(buf, static_cast<std::size_t>(n)), early_, reply);
    }
    if (!reply.empty()) (void)sendRaw(reply, kAnswerMs);
    return true;
}

std::size_t Rfc2217Port::filterInput(std::uint8_t* data, std::size_t n) {
    Bytes out, reply;
    {
        std::lock_guard lock(mutex_);
        client_.receive(ByteView(data, n), out, reply);
    }
    // Wakes an exchange that waits on answered_ while the reader thread does the reading.
    answered_.notify_all();
    if (!reply.empty()) (void)sendRaw(reply, kAnswerMs);
    // Only the data bytes go back into the buffer, and only out.size() of them are handed on;
    // protocol bytes are consumed here.
    std::copy(out.begin(), out.end(), data);
    return out.size();
}

Bytes Rfc2217Port::takeEarlyInput() {
    std::lock_guard lock(mutex_);
    return std::exchange(early_, {});
}

SysStatus Rfc2217Port::exchange(const Bytes& requests, const std::string& what) {
    if (fd() < 0) return SysStatus(EBADF, what);
    if (SysStatus st = sendRaw(requests, kAnswerMs); !st) return st;
    const auto deadline = Steady::now() + std::chrono::milliseconds(kAnswerMs);
    auto settled = [this] { return !client_.awaiting() || !client_.problem().empty(); };
    // Waiting on answered_ works only when a separate reader thread calls filterInput; otherwise
    // this thread reads the socket itself until the deadline.
    if (reading() && !readsOnLoop()) {
        std::unique_lock lock(mutex_);
        answered_.wait_until(lock, deadline, settled);
    } else {
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (settled()) break;
            }
            if (msLeft(deadline) == 0 || !readDirect(msLeft(deadline))) break;
        }
        // The loop reads this port: the data that came with the answer goes on in its turn.
        if (readsOnLoop()) postInput(takeEarlyInput());
    }
    std::lock_guard lock(mutex_);
    SysStatus st;
    if (!client_.problem().empty()) st = SysStatus(EPROTO, what, client_.problem());
    else if (client_.awaiting())
        st = SysStatus(ETIMEDOUT, what, "no answer from the serial server to " + client_.firstAwaited());
    // Clearing the problem and the awaited requests lets the next exchange start fresh, even after
    // a failure or a timeout.
    client_.clearProblem();
    client_.forgetAwaited();
    return st;
}

SysStatus Rfc2217Port::configure(const SerialParams& params) {
    Bytes requests;
    {
        std::lock_guard lock(mutex_);
        requests = client_.lineRequests(params);
    }
    SysStatus st = exchange(requests, "configure " + name());
    // baud_ changes only once the server has accepted the settings.
    if (st) baud_ = params.baud;
    return st;
}

SysStatus Rfc2217Port::command(ComCommand command, std::uint8_t value, const std::string& what) {
    Bytes request;
    {
        std::lock_guard lock(mutex_);
        request = client_.request(command, value);
    }
    return exchange(request, what + " " + name());
}

// A purge the server cannot make leaves nothing worse than a port without purge: the session
// goes on, as on a TCP stream.
void Rfc2217Port::purge() { (void)command(ComCommand::PurgeData, telnet::kPurgeBoth, "purge"); }
// Discards only what came from the line; like purge, a failure is ignored.
void Rfc2217Port::purgeInput() { (void)command(ComCommand::PurgeData, telnet::kPurgeFromLine, "purge"); }

// A server answers DTR and RTS only where the port has the lines (ser2net gives no answer on
// a pseudo-terminal): the request goes out unawaited, as a serial port without modem lines
// takes the ioctl silently.
SysStatus Rfc2217Port::setModemLine(std::uint8_t value) {
    if (fd() < 0) return SysStatus(EBADF, "modem lines " + name());
    Bytes request;
    {
        std::lock_guard lock(mutex_);
        // The false argument sends the request without waiting for its answer.
        request = client_.request(ComCommand::SetControl, value, false);
    }
    return sendRaw(request, kAnswerMs);
}

SysStatus Rfc2217Port::setDtr(bool on) { return setModemLine(on ? telnet::kDtrOn : telnet::kDtrOff); }
SysStatus Rfc2217Port::setRts(bool on) { return setModemLine(on ? telnet::kRtsOn : telnet::kRtsOff); }

std::optional<bool> Rfc2217Port::carrier() {
    std::lock_guard lock(mutex_);
    // nullopt until the server has reported a modem state.
    if (auto state = client_.modemState()) return (*state & telnet::kModemCarrier) != 0;
    return std::nullopt;
}

}  // namespace tpx

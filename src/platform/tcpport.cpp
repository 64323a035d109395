/*
 * Opens a TCP connection for a serial device. connectTcp splits "host:port" at the last colon and
 * resolves it. It then tries each resolved address in turn with a non-blocking connect bounded by
 * the timeout, and returns the first socket that connects. TcpPort::connect wraps that descriptor
 * as a device named by the address.
 */
#include "platform/tcpport.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tpx {

std::unique_ptr<TcpPort> TcpPort::connect(const std::string& hostPort, EventLoop& loop,
                                          SysStatus* error, int timeoutMs) {
    const int fd = connectTcp(hostPort, error, timeoutMs);
    // connectTcp has already filled `error` and closed every socket it opened, so nothing is left
    // to release here.
    if (fd < 0) return nullptr;
    return std::unique_ptr<TcpPort>(new TcpPort(loop, fd, hostPort));
}

int connectTcp(const std::string& hostPort, SysStatus* error, int timeoutMs) {
    const std::string what = "connect " + hostPort;
    auto fail = [&](SysStatus st) {
        if (error) *error = std::move(st);
        return -1;
    };
    // The last colon splits host from port, so "::1:2217" gives host "::1" and port "2217"; an
    // empty host (":23") or an empty port ("h:") is EINVAL.
    auto colon = hostPort.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == hostPort.size())
        return fail(SysStatus(EINVAL, what));
    std::string host = hostPort.substr(0, colon), port = hostPort.substr(colon + 1);

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // Any resolver failure, an unknown name included, is reported as EHOSTUNREACH rather than the
    // getaddrinfo code.
    if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || !found)
        return fail(SysStatus(EHOSTUNREACH, what));
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, ::freeaddrinfo);

    // Each failed address replaces this, so the error returned is that of the last address tried.
    SysStatus last(ECONNREFUSED, what);
    for (addrinfo* a = found; a; a = a->ai_next) {
        int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            last = SysStatus::fromErrno(what);
            continue;
        }
        int r = ::connect(fd, a->ai_addr, a->ai_addrlen);
        // A non-blocking connect reports EINPROGRESS. Writability within timeoutMs means it has
        // finished, and SO_ERROR tells whether it succeeded. Each address gets the full timeout,
        // so with several addresses the total wait can be several times timeoutMs.
        if (r != 0 && errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            r = retryEintr([&] { return ::poll(&p, 1, timeoutMs); });
            // poll returning 0 means time ran out, and ETIMEDOUT becomes the errno for the status
            // below; a failing poll keeps its own errno.
            if (r == 0) {
                errno = ETIMEDOUT;
                r = -1;
            } else if (r > 0) {
                int soErr = 0;
                socklen_t len = sizeof soErr;
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soErr, &len);
                errno = soErr;
                r = soErr == 0 ? 0 : -1;
            }
        }
        // Nagle is turned off so that small writes, such as single keystrokes, go out at once.
        if (r == 0) {
            int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            return fd;
        }
        last = SysStatus::fromErrno(what);
        ::close(fd);
    }
    return fail(last);
}

}  // namespace tpx

// A serial port behind a terminal server that speaks Telnet COM Port Control (RFC 2217), such
// as ser2net with `telnet(rfc2217)`: a TCP stream whose line settings the PC sets from afar.
// The protocol is telnet::ComPortClient; this device moves its bytes and waits for answers.
//
// connect() negotiates the options and fails when the server does not agree to them.
// configure() sends the baud rate, data size, parity, stop bits and flow control and waits
// for the server's answers (each must give back the value asked for); the purges go through
// PURGE-DATA the same way, DTR and RTS through SET-CONTROL unawaited. These calls block the calling
// (loop) thread up to kAnswerMs; while the reader runs, it takes the answers off the stream
// and wakes the waiting call.
//
// A pseudo-terminal behind the server keeps the speed and stop bits it is given, but the
// kernel forces 8 data bits and no parity on it: a server there answers those, and
// configure() fails naming the setting, as it would for any server that changes a value.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "platform/comportprotocol.h"
#include "platform/fddevice.h"

namespace tpx {

class Rfc2217Port : public FdDevice {
public:
    // `hostPort` is "host:port". Fails as TcpPort::connect does, with EPROTO naming what the
    // server refused, or with ETIMEDOUT when it gives no Telnet answer (a raw TCP port).
    static std::unique_ptr<Rfc2217Port> connect(const std::string& hostPort, EventLoop& loop,
                                                SysStatus* error, int timeoutMs = 5000);
    ~Rfc2217Port() override;

    SysStatus configure(const SerialParams& params) override;
    SysStatus writeAll(ByteView bytes, int timeoutMs, std::size_t* written = nullptr) override;
    void purge() override;
    void purgeInput() override;
    SysStatus setDtr(bool on) override;
    SysStatus setRts(bool on) override;
    // The carrier the server last reported (NOTIFY-MODEMSTATE); nullopt before its first report.
    std::optional<bool> carrier() override;
    // The rate the server set on its line.
    int lineRate() const override { return baud_; }

    // How long a request waits for the server's answer.
    static constexpr int kAnswerMs = 3000;

protected:
    std::size_t filterInput(std::uint8_t* data, std::size_t n) override;
    Bytes takeEarlyInput() override;

private:
    Rfc2217Port(EventLoop& loop, int fd, std::string name);
    // Sends `requests` (made by client_) and waits until every one is answered; `what` names
    // the call in the error.
    SysStatus exchange(const Bytes& requests, const std::string& what);
    // One request with a one-byte value, sent and answered.
    SysStatus command(telnet::ComCommand command, std::uint8_t value, const std::string& what);
    SysStatus setModemLine(std::uint8_t value);
    // Reads what the socket has within `waitMs` into the client (the reader is not running).
    bool readDirect(int waitMs);
    SysStatus sendRaw(ByteView raw, int timeoutMs, std::size_t* written = nullptr);

    std::mutex mutex_;  // client_, early_
    std::condition_variable answered_;
    telnet::ComPortClient client_;
    Bytes early_;
    std::mutex writeMutex_;  // one sequence at a time on the stream
    int baud_ = 0;
};

// "rfc2217://host:port" entries of the port map and the link options.
inline constexpr const char* kRfc2217Scheme = "rfc2217://";
// The host:port of such an entry, or empty for any other entry.
std::string rfc2217Address(const std::string& entry);

}  // namespace tpx

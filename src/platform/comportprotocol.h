// The client side of Telnet COM Port Control (RFC 2217) over a Telnet stream (RFC 854), as a
// plain engine: bytes in, data bytes, replies and answers out. It owns no socket and no
// clock; the device around it (Rfc2217Port) moves the bytes and waits.
//
// How it works. The client opens with WILL BINARY, DO BINARY and WILL COM-PORT-OPTION. Every
// other option the server offers or asks for is refused, once (RFC 1143's rule: a request
// that changes nothing gets no reply, so two peers never loop). Data bytes 0xFF go out
// doubled (IAC IAC) and come back un-doubled. A line setting goes out as a subnegotiation
// (IAC SB 44 <command> <value> IAC SE); the server answers each with command + 100 and the
// value it really set, which must be the value asked for. NOTIFY-MODEMSTATE keeps the last
// modem-line state (carrier, DSR). Received bytes may be split anywhere: the parser keeps
// its place between calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/bytedevice.h"
#include "common/bytes.h"

namespace tpx::telnet {

inline constexpr std::uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250,
                              kSe = 240;
inline constexpr std::uint8_t kOptBinary = 0, kOptSga = 3, kOptComPort = 44;

// Client-to-server commands of COM-PORT-OPTION; the server answers with the same + 100.
enum class ComCommand : std::uint8_t {
    SetBaudrate = 1,
    SetDatasize = 2,
    SetParity = 3,
    SetStopsize = 4,
    SetControl = 5,
    SetLinestateMask = 10,
    SetModemstateMask = 11,
    PurgeData = 12,
};
inline constexpr std::uint8_t kServerOffset = 100;
inline constexpr std::uint8_t kNotifyLinestate = 106, kNotifyModemstate = 107;

// SET-CONTROL values.
inline constexpr std::uint8_t kFlowNone = 1, kFlowXonXoff = 2, kFlowHardware = 3, kDtrOn = 8, kDtrOff = 9,
                              kRtsOn = 11, kRtsOff = 12;
// PURGE-DATA values: what the server received from the line (and not yet sent to us), what
// it holds to send to the line, both.
inline constexpr std::uint8_t kPurgeFromLine = 1, kPurgeToLine = 2, kPurgeBoth = 3;
// The modem state bits the client watches: carrier (DCD) and DSR, and their changes.
inline constexpr std::uint8_t kModemCarrier = 0x80, kModemDsr = 0x20, kModemWatched = 0xAA;

// `data` with every 0xFF doubled.
Bytes escape(ByteView data);
// How many bytes of `data` went out whole when the first `sent` bytes of escape(data) did.
std::size_t dataBytesSent(ByteView data, std::size_t sent);

class ComPortClient {
public:
    // What the client sends on connecting (its own requests, now awaiting their answers).
    Bytes greeting();

    // Takes bytes from the server: appends the data bytes to `data` and what must be sent
    // back (option replies) to `reply`. Never fails: a malformed sequence is dropped and
    // noted in problem().
    void receive(ByteView in, Bytes& data, Bytes& reply);

    // The requests that set the line to `params` (baud rate, data size, parity, stop size,
    // flow control), each awaiting its answer, and the one that asks for modem-state
    // notifications (answered by a notification, not awaited).
    Bytes lineRequests(const SerialParams& params);
    // One request with a one-byte value (SET-CONTROL, PURGE-DATA, ...). `await`: it awaits
    // its answer. Servers give none where the port cannot do what was asked (DTR and RTS on
    // a port without modem lines): such requests are sent without awaiting one.
    Bytes request(ComCommand command, std::uint8_t value, bool await = true);

    // The server agreed to COM-PORT-OPTION and to binary transmission both ways.
    bool ready() const;
    // Why the session cannot go on: an option the server refused, an answer that differs
    // from its request, a malformed subnegotiation. Empty while all is well.
    const std::string& problem() const { return problem_; }
    void clearProblem() { problem_.clear(); }
    // Requests sent and not yet answered, and the name of the first of them.
    bool awaiting() const { return !pending_.empty(); }
    std::string firstAwaited() const;
    // Drops the requests still awaited (after a time-out).
    void forgetAwaited() { pending_.clear(); }
    // The last NOTIFY-MODEMSTATE, if any came.
    std::optional<std::uint8_t> modemState() const { return modemState_; }

    // Limit of a subnegotiation's payload; longer ones are dropped.
    static constexpr std::size_t kMaxSubnegotiation = 64;

private:
    // RFC 1143 option states, for our side (WILL) and the server's (DO).
    enum class Opt : std::uint8_t { No, WantYes, Yes };
    enum class State : std::uint8_t { Data, Iac, Verb, Sb, SbIac };
    struct Pending {
        std::uint8_t command;
        Bytes value;
    };
    void negotiate(std::uint8_t verb, std::uint8_t option, Bytes& reply);
    void subnegotiation();
    void fail(std::string why);
    Bytes encode(std::uint8_t command, ByteView value, bool await);

    State state_ = State::Data;
    std::uint8_t verb_ = 0;
    Bytes sb_;
    bool sbOverflow_ = false;
    Opt us_[256] = {};
    Opt him_[256] = {};
    std::vector<Pending> pending_;
    std::optional<std::uint8_t> modemState_;
    std::string problem_;
};

}  // namespace tpx::telnet

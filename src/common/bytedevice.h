// An open byte-stream device (a serial port, a TCP byte stream, an in-process simulator
// line) as the engines see it. Engines never open devices: they ask a DeviceOpener that
// their program provides.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/bytes.h"
#include "common/syserror.h"

namespace tpx {

enum class Parity { None, Odd, Even, Mark, Space };
enum class StopBits { One, OnePointFive, Two };

struct SerialParams {
    int baud = 9600;      // 110 .. 115200
    int dataBits = 8;     // 5 .. 8
    Parity parity = Parity::None;
    StopBits stopBits = StopBits::One;
    bool rtsCts = false;  // CTS output handshake, RTS in handshake mode
    bool xonXoff = false; // software flow control both ways
    std::uint8_t xonChar = 0x11;
    std::uint8_t xoffChar = 0x13;
};

class ByteDevice {
public:
    // Received chunks (at most 4096 bytes each) arrive on the owning event loop's thread.
    using ChunkSink = std::function<void(ByteView chunk)>;
    // The device failed while reading (errno); no chunk follows.
    using LostSink = std::function<void(int error)>;

    virtual ~ByteDevice() = default;

    virtual std::string name() const = 0;
    // Applies the line parameters, reads them back and checks them. Devices without line
    // parameters (a TCP stream) accept any.
    virtual SysStatus configure(const SerialParams& params) = 0;
    // Writes every byte or fails; gives up after `timeoutMs` without progress. Blocking.
    // `written`, when given, receives the number of bytes that went out (all of them on
    // success, the first ones on a failure part way).
    virtual SysStatus writeAll(ByteView bytes, int timeoutMs, std::size_t* written = nullptr) = 0;
    // Drops whatever is queued in both directions.
    virtual void purge() = 0;
    // Drops what has arrived and not been read; what was written still goes out (the last
    // bytes before a close reach the far end).
    virtual void purgeInput() { purge(); }
    // The rate in bits per second at which written bytes really cross the line to the far
    // end, or 0 where nothing sets one (a pseudo-terminal, a socket, an ISDN channel).
    virtual int lineRate() const { return 0; }
    // Modem control lines. A device without them (a pseudo-terminal, a socket) reports
    // success and does nothing.
    virtual SysStatus setDtr(bool on) = 0;
    virtual SysStatus setRts(bool on) = 0;
    // The carrier-detect line (DCD): up or down, or nullopt for a device without modem lines.
    virtual std::optional<bool> carrier() { return std::nullopt; }
    // Starts the reader. After stopReading() returns, neither sink is called again.
    virtual SysStatus startReading(ChunkSink onChunk, LostSink onLost) = 0;
    virtual void stopReading() = 0;
    // Lets the reader hold what it read up to `ms` milliseconds before handing it on, so text
    // pouring in at line rate reaches the loop in a few chunks a frame instead of one for each
    // millisecond (text for a person's eyes; never for a protocol that waits on answers). 0,
    // the default: each read is handed on at once. May be changed while reading.
    virtual void setGatherMs(int /*ms*/) {}
    // The hold of text shown to a person: well under a frame, so an echo still looks at once.
    static constexpr int kTextGatherMs = 10;
    // The reader's consumer can do nothing before `n` more bytes are there (the rest of a
    // frame): a device that can may hand nothing on until they are, or until a line gone
    // quiet has kept them waiting about twice their time on it. Ends with the next chunk
    // handed on; 0 (the default): each read at once. Loop thread, from within the sink.
    virtual void awaitBytes(std::size_t /*n*/) {}
    // Stops reading, restores the line settings found at open and closes. Idempotent.
    virtual void close() = 0;
    // Closes a link that can refuse to close (the ISDN link): 0, or the link's code and the
    // device stays open.
    virtual int closeLink() {
        close();
        return 0;
    }
};

// Opens the device behind a port index (0..4 = COM1..COM5, 5 or more = the TELNET device).
class DeviceOpener {
public:
    virtual ~DeviceOpener() = default;
    virtual std::unique_ptr<ByteDevice> open(int portIndex, SysStatus* error) = 0;
    // The ISDN link to `number`: the open link, or nullptr with the dial's failure code.
    virtual std::unique_ptr<ByteDevice> dialIsdn(const std::string& /*number*/, int* code) {
        *code = -2;  // no ISDN here
        return nullptr;
    }
    // Why a dial failed with `code`, in words a user can act on.
    virtual std::string dialFailureText(int code) { return "ISDN is not available here (" + std::to_string(code) + ")"; }
    // Ends a dial in progress (called on the loop's thread while dialIsdn waits): the call
    // is hung up and dialIsdn returns nullptr.
    virtual void cancelDial() {}
    // Why an open ISDN link failed with the read or write code `code`, in words.
    virtual std::string isdnLostText(int code) {
        return code == -11 ? "the ISDN call was cleared" : "isdnlink read error " + std::to_string(code);
    }
};

}  // namespace tpx

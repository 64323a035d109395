/*
 * Implements the serial port behind a LocalLyra session. OpenConnection opens and configures the
 * device through the opener, clears the ring and starts the reader. The reader's block callback
 * appends to the ReceiveRing and traces the block; its lost callback records an errno.
 * WriteCommBlock writes with a 5000 time-out and traces the outcome, and close stops the reader
 * before dropping DTR, purging and releasing the device. connected_ gates both callbacks, so
 * blocks or failures reported once the port is closed are ignored. blockContents renders a block
 * as text for the trace files.
 */
#include "locallyra/port.h"

#include <cctype>
#include <cerrno>
#include <cstdio>

namespace tpx::local {

// Appends byte by byte, so a full ring discards exactly as many of its oldest bytes as arrive past
// 4096. For example, 4090 unread bytes plus a 10-byte block drops 4, and length stays at 4096.
// appended_ counts every byte, dropped or not, so a poll notices arrivals even when the ring was
// already full.
int ReceiveRing::append(ByteView bytes) {
    int dropped = 0;
    for (std::uint8_t b : bytes) {
        if (length_ == kSize) {  // full: the oldest byte makes room
            head_ = (head_ + 1) % kSize;
            --length_;
            ++dropped;
        }
        // After clear, rear_ is -1, so the first byte lands in slot 0, the slot head_ points at.
        rear_ = (rear_ + 1) % kSize;
        data_[static_cast<std::size_t>(rear_)] = b;
        ++length_;
    }
    appended_ += bytes.size();
    return dropped;
}

// Asking for more than is buffered takes only what is there and empties the ring. rear_ is left
// alone because it already marks the newest byte.
void ReceiveRing::take(int n) {
    n = std::min(n, length_);
    head_ = (head_ + n) % kSize;
    length_ -= n;
}

void ReceiveRing::clear() {
    length_ = 0;
    head_ = 0;
    rear_ = -1;
}

// Each byte needs three characters plus the terminator, which exactly fills buf[4].
std::string ReceiveRing::hex() const {
    std::string out;
    char buf[4];
    for (int i = 0; i < length_; ++i) {
        std::snprintf(buf, sizeof buf, "%02x ", at(i));
        out += buf;
    }
    return out;
}

// Brackets each run of letters and digits. "<" opens a run at the first byte or after a
// non-alphanumeric byte, and "> " closes it before a non-alphanumeric byte. Bytes 0x02 'A' 'B'
// 0x03 give "02 <A B > 03\n". The last byte is handled on its own so it can close with ">" and the
// line end.
std::string blockContents(ByteView bytes, bool detail) {
    if (!detail || bytes.empty()) return "\n";
    auto alnum = [](std::uint8_t b) { return std::isalnum(b) != 0; };
    std::string out;
    char buf[8];
    if (alnum(bytes[0])) out += "<";
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
        const std::uint8_t b = bytes[i];
        const bool nextAlnum = alnum(bytes[i + 1]);
        if (alnum(b)) {
            std::snprintf(buf, sizeof buf, "%c ", b);
            out += buf;
            if (!nextAlnum) out += "> ";
        } else {
            std::snprintf(buf, sizeof buf, "%02x ", b);
            out += buf;
            if (nextAlnum) out += "<";
        }
    }
    const std::uint8_t last = bytes.back();
    if (alnum(last)) std::snprintf(buf, sizeof buf, "%c>\n", last);
    else std::snprintf(buf, sizeof buf, "%02x\n", last);
    return out + buf;
}

LocalPort::LocalPort(EventLoop& loop, DeviceOpener& opener, upgrade::SessionTrace& trace)
    : loop_(loop), opener_(opener), trace_(trace) {}

LocalPort::~LocalPort() { close(); }

void LocalPort::stampLine(const char* operation) {
    const LocalTime t = loop_.localTime();
    trace_.protocol().printf("\n%02d:%02d:%02d <- %s()", t.hour, t.minute, t.second, operation);
}

void LocalPort::settingLines(const PortSettings& s) {
    upgrade::TraceFile& p = trace_.protocol();
    p.printf("    COM port   : COM%d\n", s.port);
    p.printf("    Baud rate  : %d\n", s.baud);
    p.printf("    Data bits  : %d\n", s.dataBits);
    p.printf("    Parity bit : %d\n", s.parity);
    p.printf("    Stop bit   : %d\n", s.stopCode == 2 ? 2 : 1);
}

// close() runs first, so reopening releases any previous device. The settings' port number counts
// from 1, and the opener gets it counted from 0.
bool LocalPort::OpenConnection(const PortSettings& s) {
    close();
    SysStatus error;
    device_ = opener_.open(s.port - 1, &error);
    if (!device_) return false;
    SerialParams params;
    params.baud = s.baud;
    params.dataBits = s.dataBits;
    params.parity = s.parity == 1 ? Parity::Odd : s.parity == 2 ? Parity::Even : Parity::None;
    params.stopBits = s.stopCode == 2 ? StopBits::Two : StopBits::One;
    device_->purge();
    if (!device_->configure(params).ok()) {
        device_->close();
        device_.reset();
        stampLine("OpenConnection");
        trace_.protocol().write("\n COM port open failed...\n");
        settingLines(s);
        return false;
    }
    // connected_ is set and the ring cleared before startReading, so the first block is neither
    // rejected by onBlock nor mixed with bytes from an earlier connection.
    connected_ = true;
    lostError_ = 0;
    stampLine("OpenConnection");
    trace_.protocol().write("\n COM port open succeeded...\n");
    settingLines(s);
    ring_.clear();
    const SysStatus reading = device_->startReading([this](ByteView block) { onBlock(block); },
                                                    [this](int error) { onLost(error); });
    if (!reading.ok()) {
        connected_ = false;
        device_->close();
        device_.reset();
        return false;
    }
    // RTS and DTR are raised only once reading runs; close lowers DTR again.
    device_->setRts(true);
    device_->setDtr(true);
    return true;
}

// connected_ drops before the reader stops, so a block delivered in between is ignored. With no
// device, the call only clears connected_.
void LocalPort::close() {
    connected_ = false;
    if (!device_) return;
    device_->stopReading();
    device_->setDtr(false);
    device_->purge();
    device_->close();
    device_.reset();
}

// With no device, nothing is written or traced. Otherwise the whole block goes out within the 5000
// time-out, and the trace records success or failure.
bool LocalPort::WriteCommBlock(ByteView bytes) {
    if (!device_) return false;
    const bool ok = device_->writeAll(bytes, 5000).ok();
    stampLine("WriteCommBlock");
    upgrade::TraceFile& p = trace_.protocol();
    p.write(ok ? "\n Block has been written to COM port..." : "\n Write_Block to COM port Failed ...");
    p.printf("\n    Block Length (WRITE) : %d", static_cast<int>(bytes.size()));
    p.write("\n    Block Contents (WRITE) : ");
    p.write(blockContents(bytes, trace_.detail()));
    return ok;
}

// Appends before tracing so any drop count can be reported after the block. The trace always goes
// to the protocol file, and to the current frame file only with the detail switch on.
void LocalPort::onBlock(ByteView block) {
    if (!connected_) return;
    const int dropped = ring_.append(block);
    auto traceTo = [&](upgrade::TraceFile& f) {
        const LocalTime t = loop_.localTime();
        f.printf("\n%02d:%02d:%02d <- %s()", t.hour, t.minute, t.second, "CommWatchProc");
        f.write("\n Data has been read...");
        f.printf("\n    Block Length (READ) : %d", static_cast<int>(block.size()));
        f.write("\n    Block Contents (READ) : ");
        f.write(blockContents(block, trace_.detail()));
    };
    traceTo(trace_.protocol());
    if (trace_.detail()) traceTo(trace_.currentFrame());
    if (dropped > 0) trace_.protocol().printf("\n Receive buffer full : %d oldest bytes dropped\n", dropped);
}

// An error of 0 is stored as EIO so lostError() stays nonzero, which is what the session's waits
// test. The contents line is left open because no bytes follow.
void LocalPort::onLost(int error) {
    if (!connected_) return;
    lostError_ = error != 0 ? error : EIO;
    stampLine("ReadCommBlock");
    upgrade::TraceFile& p = trace_.protocol();
    p.write("\n Read_Block Failed ...");
    p.printf("\n    Block Length (READ) : %d", 0);
    p.write("\n    Block Contents (READ) : ");
}

}  // namespace tpx::local

/*
 * Drives a local upgrade over a serial port as a state machine. run calls step for each state
 * until a step returns a nonzero code, the state reaches kExit, or a stop or lost port interrupts
 * it. The states go Beginning, Opening, Negotiating (carriage return, prompt, password, ACK),
 * BootChecksum, VersionCheck, the file states, TotalChecksum, an optional Restart, and Terminate.
 * Every request goes through send, which keeps the frame for resends, and then waitReply.
 * waitReply polls the port's ring, lets recognize turn frames into reply flags, and resends on
 * time-out.
 */
#include "locallyra/session.h"

#include <algorithm>
#include <cstring>

#include "common/checksum.h"
#include "common/files.h"

namespace tpx::local {

namespace {

constexpr std::uint8_t kStx = 0x02, kEtx = 0x03, kClass = 0x13;
constexpr std::string_view kPrompt = "ENTER PASSWORD: ";
constexpr std::string_view kPassword = "kelmor\r";
constexpr std::uint8_t kAck = 0x06;
constexpr int kLoginSeconds = 5;
constexpr int kVersionPauseMs = 15000;
// kRestartWait and kRestartTries form the restart reply's Phase (wait in seconds, try count), used
// in place of a configured timing.
constexpr int kRestartWait = 5, kRestartTries = 3;
// Bytes a reply of each type needs before the ring is looked at.
constexpr int kExpected[] = {6, 16, 6, 9};

}  // namespace

// Indexed directly by state, so the entries follow the state constants' order from kBeginning at 0
// to kExit. Anything outside that range gives an empty string.
const char* Session::stateName(int state) {
    static const char* const kNames[] = {"Beginning",  "Opening",    "Negotiating",   "BootChecksum",
                                         "VersionCheck", "FirstFile", "SecondFile",    "TotalChecksum",
                                         "Restart",    "Terminate",  "Exit"};
    return state >= 0 && state <= kExit ? kNames[state] : "";
}

// Codes 4 and 7 share one message because prepare maps both ProtocolFailed and FrameFailed to a
// trace file that could not be created.
std::string Session::resultMessage(int code) {
    switch (code) {
        case 4:
        case 7: return "ERROR : Cannot create TRACE file !";
        case 5: return "ERROR : Cannot open binary file !";
        case 6: return "ERROR : Binary file size does not match !";
        case 8: return "ERROR : Cannot open COM port !";
        case 9: return "ERROR : Local negotiation failed !";
        case 10: return "ERROR : System does not send checksum info !";
        case 11: return "ERROR : Checksum does not match !";
        case 12: return "ERROR : System does not send RESTART_ACK !";
        case 13: return "ERROR : RESTART_COUNT overflow !";
        case 14: return "ERROR : Too many communication errors !";
        case 16: return "ERROR : System does not respond !";
        case 17: return "ERROR : Invalid program state !";
        case upgrade::kResultStopped: return upgrade::kStoppedMessage;
        default: return "ERROR : Unknown error code !";
    }
}

// Builds STX, class, 0x15, the 4-byte big-endian block number, the 2-byte data length, the data
// zero-padded to kBlockSize, a 16-bit byte sum over everything before it, then ETX. Every packet
// therefore has 9 + kBlockSize + 3 bytes. The length field carries the real count, for example 100
// for a short last block.
Bytes Session::dataPacket(std::uint32_t block, ByteView data) {
    Bytes p{kStx, kClass, 0x15};
    appendBe32(p, block);
    appendBe16(p, static_cast<std::uint16_t>(data.size()));
    p.insert(p.end(), data.begin(), data.end());
    p.resize(9 + kBlockSize, 0);
    appendBe16(p, byteSum16(p));
    p.push_back(kEtx);
    return p;
}

namespace {
constexpr upgrade::Style kStyle{"Local", Session::kBlockSize, false, "-----------------------------",
                                "------------------------------------------", "------------------------------------",
                                false};
}  // namespace

Session::Session(EventLoop& loop, DeviceOpener& opener, upgrade::UpgradeHost& host, upgrade::SessionTrace& trace,
                 SessionInputs inputs)
    : SessionCore(loop, host, trace, kStyle,
                  {inputs.system, inputs.first, inputs.second, inputs.testMethod, inputs.traceLevel, inputs.traceFolder}),
      loop_(loop),
      port_settings_(inputs.port),
      timing_(inputs.timing),
      port_(loop, opener, trace) {}

Session::~Session() { port_.close(); }

// The range check comes before step, so a corrupt state ends with 17 instead of reaching the
// dispatch.
int Session::run() {
    monitor("\r\n  Now, starting upgrade ...");
    state_ = kBeginning;
    protocol().printf("\n\n---------- Program Status : %s ----------\n\n", stateName(state_));
    int result = 0;
    for (;;) {
        if (state_ < 0 || state_ > kTerminate) {
            protocol().write(" Invalid Program Status\n");
            protocol().write(" Program aborted\n");
            result = 17;
            break;
        }
        result = step();
        // A dead port or a stop ends the session whatever the step made of its waits; once
        // the switch has acknowledged the last total checksum it holds the new software, and
        // only the closing lines are left to write.
        if (interrupted() && state_ != kExit && state_ != kTerminate) {
            result = interruptedResult();
            break;
        }
        // A failing step's code wins. pendingResult_ is returned only when kExit is reached, for
        // example the 13 that restart sets.
        if (result != 0) break;
        if (state_ == kExit) {
            result = pendingResult_;
            break;
        }
        protocol().printf("\n\n---------- Program Status : %s ----------\n\n", stateName(state_));
    }
    // terminate may already have closed the port; closing again here releases it on every other
    // exit path too.
    port_.close();
    return result;
}

int Session::step() {
    switch (state_) {
        case kBeginning: return beginning();
        case kOpening: return opening();
        case kNegotiating: return negotiating();
        case kBootChecksum: return bootChecksum();
        case kVersionCheck: return versionCheck();
        // Both file states share sendFile and then go on to TotalChecksum, whose outcome decides
        // whether the second file follows.
        case kFirstFile:
        case kSecondFile:
            if (int r = sendFile()) return r;
            state_ = kTotalChecksum;
            return 0;
        case kTotalChecksum: return totalChecksum();
        case kRestart: return restart();
        case kTerminate: return terminate();
        default: return 17;
    }
}

// --- Beginning and Opening --------------------------------------------------------------------

int Session::beginning() {
    // Emptying the ring and resetting attempts_ lets a run start with no leftover bytes and a full
    // set of negotiation tries.
    port_.ring().clear();
    attempts_ = 0;
    switch (prepare()) {
        case Prepared::Ok: break;
        case Prepared::ImageFailed: return 5;
        case Prepared::ProtocolFailed: return 4;
        case Prepared::FrameFailed: return 7;
        case Prepared::SizeWrong: return 6;
    }
    finishPreparing();
    state_ = kOpening;
    return 0;
}

int Session::opening() {
    status("PORT_OPENING");
    const PortSettings& s = port_settings_;
    char line[64];
    monitor("\r\n  Now, opening COM port.. ");
    if (s.name.empty()) {
        std::snprintf(line, sizeof line, "   -- COM port   : COM%d", s.port);
        monitor(line);
    } else {
        monitor("   -- COM port   : " + s.name);
    }
    std::snprintf(line, sizeof line, "   -- Baud rate  : %d", s.baud);
    monitor(line);
    std::snprintf(line, sizeof line, "   -- Data size  : %d", s.dataBits);
    monitor(line);
    std::snprintf(line, sizeof line, "   -- Parity check : %s", s.parity == 1 ? "Odd" : s.parity == 2 ? "Even" : "None");
    monitor(line);
    std::snprintf(line, sizeof line, "   -- Stop bit   : %d", s.stopCode == 2 ? 2 : 1);
    monitor(line);
    // Device and configuration failures both give 8; the port's own trace lines hold the detail.
    if (!port_.OpenConnection(s)) {
        monitor("   -- COM port opening failed.. ");
        return 8;
    }
    monitor("   -- COM port opened.. ");
    state_ = kNegotiating;
    return 0;
}

// --- Negotiating --------------------------------------------------------------------------------

void Session::poll(int ms, bool stopEnds) {
    // Returns after at most ms milliseconds, or sooner when a new byte arrives, the calendar
    // second changes, the port is lost, or, with stopEnds, a stop is requested. Waking on the
    // second boundary lets callers that count whole calendar seconds see their time-outs promptly.
    const std::uint64_t seen = port_.ring().appended();
    const std::int64_t second = loop_.calendarSeconds();
    loop_.waitUntil(
        [&] {
            return port_.ring().appended() != seen || loop_.calendarSeconds() != second ||
                   port_.lostError() != 0 || (stopEnds && stopRequested());
        },
        ms);
}

// A stop takes priority when both a stop and a lost port hold. The lost case reports errno's text
// and returns 14.
int Session::interruptedResult() {
    if (stopRequested()) {
        monitor("   -- Stopped by the user .. ");
        protocol().write("\n Session stopped by the user\n");
        status("STOPPED");
        return upgrade::kResultStopped;
    }
    const std::string why = std::strerror(port_.lostError());
    host_.resultDetail("The line to the switch was lost (" + lineLostReason(port_.lostError()) + ").");
    monitor("   -- COM port lost : " + why);
    protocol().printf("\n COM port lost : %s\n", why.c_str());
    status("PORT_LOST");
    return 14;
}

// Slides through the ring one byte at a time until the prompt starts at the head, so noise before
// it is discarded; the prompt itself is consumed too. Time counts whole calendar seconds, so a
// start read at 10.9 s keeps looking until the clock reads 16, about 5.1 s.
bool Session::waitForPrompt(std::int64_t start) {
    ReceiveRing& ring = port_.ring();
    const int n = static_cast<int>(kPrompt.size());
    while (loop_.calendarSeconds() - start <= kLoginSeconds && !interrupted()) {
        // A partial prompt at the head waits for more bytes rather than being dropped, since
        // matching needs the prompt's full length buffered.
        while (ring.length() >= n) {
            bool match = true;
            for (int i = 0; i < n && match; ++i) match = ring.at(i) == static_cast<std::uint8_t>(kPrompt[i]);
            if (match) {
                ring.take(n);
                return true;
            }
            ring.take(1);
        }
        poll(100);
    }
    return false;
}

// Every byte up to and including the ACK is consumed.
bool Session::waitForAck(std::int64_t start) {
    ReceiveRing& ring = port_.ring();
    while (loop_.calendarSeconds() - start <= kLoginSeconds && !interrupted()) {
        while (ring.length() > 0) {
            const std::uint8_t b = ring.at(0);
            ring.take(1);
            if (b == kAck) return true;
        }
        poll(100);
    }
    return false;
}

// Each call makes one attempt and returns 0 on failure so run calls it again. attempts_ counts
// across calls: with retries 3, calls 1 to 3 negotiate and the fourth returns 9.
int Session::negotiating() {
    if (++attempts_ > timing_.negotiation.retries) return 9;
    status("NEGOTIATING");
    if (attempts_ == 1) monitor("\r\n  Now, negotiating service .. ");
    // The carriage return asks for the prompt. Each of the two waits starts its own 5-second
    // window from its own start time.
    send(Bytes{0x0D});
    status("WAITING_REPLY");
    bool ok = waitForPrompt(loop_.calendarSeconds());
    if (ok) {
        send(asBytes(kPassword));
        status("WAITING_REPLY");
        ok = waitForAck(loop_.calendarSeconds());
    }
    if (ok) {
        monitor("   -- Negotiation succeeded .. ");
        state_ = kBootChecksum;
    } else {
        monitor("   -- No good ! Try again ..");
        ++errors_;
        progress();
    }
    return 0;
}

// --- checksums and version ----------------------------------------------------------------------

int Session::checksumExchange(int k) {
    // Sends STX, class, 0x10, length 0x03, the id, the big-endian checksum and ETX. The id is kept
    // so recognize only accepts an answer naming it. A NACK means a mismatch (11); any other
    // failed wait means no response (16).
    status("CHECKSUM_REQ");
    const std::uint8_t id = static_cast<std::uint8_t>(upgrade::kFirstChecksumId + k);
    const std::uint16_t value = checksumFor(k);
    lastChecksumId_ = id;
    Bytes frame{kStx, kClass, 0x10, 0x03, id};
    appendBe16(frame, value);
    frame.push_back(kEtx);
    send(frame);
    switch (waitReply(kChecksumReply)) {
        case 0: return 0;
        case 3: return 11;
        default: return 16;
    }
}

int Session::bootChecksum() {
    // Boot checksums go out as k = 0, then k = 1; the first failure ends the session with its
    // code.
    for (int k = 0; k < 2; ++k)
        if (int r = checksumExchange(k)) return r;
    state_ = kVersionCheck;
    return 0;
}

int Session::versionCheck() {
    // The switch's pause before the version request; a stop or a dead port ends it.
    const std::int64_t until = loop_.monotonicMs() + kVersionPauseMs;
    // Waits in slices of at most 100 ms so a stop or a lost port cuts the 15-second pause short.
    while (!interrupted() && loop_.monotonicMs() < until)
        loop_.waitUntil([this] { return interrupted(); }, std::min<std::int64_t>(100, until - loop_.monotonicMs()));
    // Returns 0 so that run's interrupted check reports the actual reason rather than a version
    // failure.
    if (interrupted()) return 0;
    status("VERSION_REQ");
    send(Bytes{kStx, kClass, 0x18, kEtx});
    // Any failed wait, a stop included, returns 16 here. run still reports a stop or lost port
    // first, because it checks interrupted before the step's code.
    if (waitReply(kVersionReply) != 0) return 16;
    host_.setVersion(version_);
    state_ = kFirstFile;
    return 0;
}

// --- the files ----------------------------------------------------------------------------------

int Session::sendBlock(std::uint32_t block, ByteView data, const std::string& name) {
    // attempt maps waitReply's result: ACK gives 0, NACK gives 1, and anything else gives 16, and
    // that choice picks the retry message. Up to data.retries resends follow the first try, and
    // each is a full waitReply that may itself resend on time-out. A final failure reports the
    // block and returns 14.
    beginBlock(block);
    currentBlock_ = block;
    const Bytes packet = dataPacket(block, data);
    auto attempt = [&] {
        send(packet);
        const int r = waitReply(kDataReply);
        return r == 0 ? 0 : r == 3 ? 1 : 16;
    };
    int result = attempt();
    // An interruption stops retrying at once; run then reports the interruption instead of the 14.
    for (int retry = 1; result != 0 && !interrupted() && retry <= timing_.data.retries; ++retry) {
        status("RETRYING");
        if (result == 1) {
            monitor("   -- DATA_NACK ! Try again ..");
            protocol().write(" NACK received !!\n");
        } else {
            monitor("   -- No response ! Try again ..");
            protocol().printf(" No response from %s !!\n", systemName().c_str());
        }
        protocol().printf(" Retry %d :\n", retry);
        if (trace_.verbose()) {
            protocol().write("\n --------------------------------");
            protocol().printf("\n -- Packet %04u Retransmission --", block);
            protocol().write("\n --------------------------------\n\n");
        }
        result = attempt();
    }
    if (result == 0) return 0;
    blockFailed(name);
    return 14;
}

int Session::totalChecksum() {
    int r = 0;
    // Only Failed returns a code, the r that SessionCore::totalChecksum fills; the other outcomes
    // choose the next state.
    switch (SessionCore::totalChecksum(11, r)) {
        case AfterTotal::Restart: state_ = kRestart; return 0;
        case AfterTotal::SecondFile: state_ = kSecondFile; return 0;
        case AfterTotal::Terminate: state_ = kTerminate; return 0;
        case AfterTotal::Failed: break;
    }
    return r;
}

int Session::restart() {
    // The restart frame names the file as 0x10 plus fileIndex_, and recognize accepts only a
    // RESTART_ACK carrying that id. On success the same file is sent again, unless restarted()
    // reports the limit; then terminate runs and 13 waits for run to return at kExit.
    const std::uint8_t id = static_cast<std::uint8_t>(0x10 + fileIndex_);
    lastRestartId_ = id;
    send(Bytes{kStx, kClass, 0x13, 0x01, id, kEtx});
    if (waitReply(kRestartReply) != 0) return 12;
    state_ = fileIndex_ == 0 ? kFirstFile : kSecondFile;
    if (restarted()) {
        state_ = kTerminate;
        pendingResult_ = 13;
    }
    return 0;
}

int Session::terminate() {
    port_.close();
    writeClosingLines();
    // kExit makes run return pendingResult_, which is 0 unless restart set 13.
    state_ = kExit;
    return 0;
}

// --- replies ------------------------------------------------------------------------------------

void Session::send(ByteView frame) {
    // Keeps a copy of every frame because waitReply resends lastFrame_ on time-out. A failed write
    // is only traced by the port, and the reply wait then times out.
    lastFrame_.assign(frame.begin(), frame.end());
    port_.WriteCommBlock(frame);
}

bool Session::answered(int type) const {
    // Any type other than the three named counts as a data reply, matching the default cases in
    // waitReply.
    switch (type) {
        case kChecksumReply: return checksumAck_ || checksumNack_;
        case kVersionReply: return versionInf_;
        case kRestartReply: return restartAck_;
        default: return dataAck_ || dataNack_;
    }
}

void Session::describeBuffer() {
    // Writes nothing without the detail switch. Right after a clear, rear shows -1.
    if (!trace_.detail()) return;
    const ReceiveRing& ring = port_.ring();
    protocol().write("\n Buffer Description ....\n");
    protocol().printf("\n        Buffer length : %d", ring.length());
    protocol().printf("\n        Buffer head : %d", ring.head());
    protocol().printf("\n        Buffer rear : %d", ring.rear());
    if (ring.length() == 0) protocol().write("\n        Buffer contents : Now empty ....\n");
    else protocol().write("\n        Buffer contents : " + ring.hex() + "\n");
}

// Called once at least expected bytes are buffered. It first reads the head as a fixed-size frame
// of expected bytes ending in ETX. The flag is set only when the frame answers the outstanding
// request, but expected bytes are dropped whatever the code. A VERSION_INF of any length is then
// tried by its own length byte. Anything else empties the whole ring, losing any frame behind the
// bad bytes.
void Session::recognize(int expected) {
    ReceiveRing& ring = port_.ring();
    auto label = [&](const char* text) {
        trace_.currentFrame().write(text);
        trace_.currentFrame().write(ring.hex() + "\n");
    };
    auto recognized = [&](int take) {
        describeBuffer();
        protocol().write("\n Packet has been recognized ....\n");
        ring.take(take);
    };
    auto version = [&] {
        // The byte at offset 3 gives the text length, and the text starts at offset 4.
        const int n = ring.at(3);
        std::string text;
        for (int i = 0; i < n; ++i) text.push_back(static_cast<char>(ring.at(4 + i)));
        version_ = text;
        versionInf_ = true;
        label("\n VERSION_INF   : ");
    };
    if (ring.at(0) == kStx && ring.at(1) == kClass && ring.at(expected - 1) == kEtx) {
        const std::uint8_t code = ring.at(2);
        auto block = [&] {
            return static_cast<std::uint32_t>(ring.at(4)) << 24 | static_cast<std::uint32_t>(ring.at(5)) << 16 |
                   static_cast<std::uint32_t>(ring.at(6)) << 8 | ring.at(7);
        };
        switch (code) {
            case 0x11:
            case 0x12:
                // A reply whose id differs from the one just sent is labelled and consumed, but it
                // sets no flag.
                if (ring.at(3) == 0x01 && ring.at(4) == lastChecksumId_) (code == 0x11 ? checksumAck_ : checksumNack_) = true;
                label(code == 0x11 ? "\n CHECKSUM_ACK  : " : "\n CHECKSUM_NACK : ");
                break;
            case 0x14:
                if (ring.at(3) == 0x01 && ring.at(4) == lastRestartId_) restartAck_ = true;
                label("\n RESTART_ACK   : ");
                break;
            case 0x16:
            case 0x17:
                // Only a data wait, where expected is at least 9, reads the block bytes. For
                // example, an ACK for block 0x00000102 carries 00 00 01 02 at offsets 4 to 7.
                if (expected >= 9 && ring.at(3) == 0x04 && block() == currentBlock_) (code == 0x16 ? dataAck_ : dataNack_) = true;
                label(code == 0x16 ? "\n DATA_ACK      : " : "\n DATA_NACK     : ");
                break;
            case 0x19:
                if (ring.length() >= 4 + ring.at(3)) version();
                break;
            default:
                label("\n ILLEGAL_CMD   : ");
                break;
        }
        recognized(expected);
        return;
    }
    // Here ETX is located by the length byte: a text length of 7 puts ETX at offset 11.
    if (ring.length() >= 5 && ring.at(0) == kStx && ring.at(1) == kClass && ring.at(2) == 0x19 &&
        ring.length() >= 5 + ring.at(3) && ring.at(4 + ring.at(3)) == kEtx) {
        version();
        recognized(expected);
        return;
    }
    // The label and the bytes belong to the frame file; the protocol file hears of the
    // emptied ring only.
    trace_.currentFrame().write("\n ILLEGAL_CMD   : " + ring.hex() + "\n");
    ring.clear();
    protocol().write("\n Clear all buffer ... \n");
    trace_.currentFrame().write("\n Clear all buffer ... \n");
}

int Session::waitReply(int type) {
    // Clearing this type's flags first means only a reply recognised during this wait counts.
    switch (type) {
        case kChecksumReply: checksumAck_ = checksumNack_ = false; break;
        case kVersionReply: versionInf_ = false; break;
        case kRestartReply: restartAck_ = false; break;
        default: dataAck_ = dataNack_ = false; break;
    }
    const Phase phase = type == kChecksumReply  ? timing_.checksum
                        : type == kVersionReply ? timing_.version
                        : type == kRestartReply ? Phase{kRestartWait, kRestartTries}
                                                : timing_.data;
    const int expected = kExpected[type];
    // Once the last total checksum is out, the switch's answer says whether it took the new
    // software: a stop waits for that answer (one wait, no resend) instead of reporting
    // "stopped" for a switch that may hold it. A dead port ends every wait.
    const bool lastTotal = type == kChecksumReply && lastChecksumId_ == upgrade::kFirstChecksumId + 3;
    // Time-outs count whole calendar seconds from start. The retries-th time-out gives up, so with
    // retries 3 the frame goes out three times in all.
    std::int64_t start = loop_.calendarSeconds();
    int tries = 0;
    ReceiveRing& ring = port_.ring();
    for (;;) {
        if (ring.length() >= expected) recognize(expected);
        if (answered(type)) break;
        // A lost port ends every wait. During the last total checksum, a stop returns only once
        // the wait expires, and without a resend.
        if (port_.lostError() != 0 || (stopRequested() && !lastTotal)) return 15;
        const std::int64_t elapsed = loop_.calendarSeconds() - start;
        if (elapsed > 1) status("WAITING_REPLY");
        if (elapsed >= phase.wait) {
            if (stopRequested()) return 15;
            protocol().printf("\n Elapsed time : %d\n", static_cast<int>(elapsed));
            status("RETRYING");
            monitor("   -- No good ! Try again ..");
            dots_.reset();
            ++errors_;
            progress();
            if (++tries >= phase.retries) {
                protocol().write("\nERROR : Retry count overflow\n");
                return 15;
            }
            describeBuffer();
            // Emptying the ring before the resend keeps stale or partial bytes from the earlier
            // frame from being read as the new reply.
            ring.clear();
            describeBuffer();
            protocol().write("\n");
            protocol().write("ERROR : Waiting time has expired\n");
            protocol().write("ERROR : Resend Packet\n");
            // A copy is passed because send assigns lastFrame_ from its argument.
            const Bytes again = lastFrame_;
            send(again);
            start = loop_.calendarSeconds();
            continue;
        }
        // Waits for the next block or the next second (whichever comes first).
        if (ring.length() < expected || !answered(type)) poll(100, !lastTotal);
    }
    // Reached only when answered(type) held. NACKs return 3, and a version or restart answer
    // returns 0.
    switch (type) {
        case kChecksumReply:
            protocol().write(checksumAck_ ? "\n Received CHECKSUM_ACK\n" : "\n Received CHECKSUM_NACK\n");
            return checksumAck_ ? 0 : 3;
        case kDataReply:
            protocol().write(dataAck_ ? "\n Received DATA_ACK\n" : "\n Received DATA_NACK\n");
            return dataAck_ ? 0 : 3;
        case kRestartReply: protocol().write("\n Received RESTART_ACK\n"); return 0;
        default: return 0;
    }
}

}  // namespace tpx::local

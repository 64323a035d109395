/*
 * Drives one remote software upgrade of the switch over a CAPI call. run() checks and registers
 * CAPI, machine() steps through the states named by stateName() until a step returns a nonzero
 * code or Exit is reached, and then the call is hung up and CAPI released. Each step sends frames
 * built here (STX, a type byte, a command, its payload, ETX) and blocks in waitEvent(), which
 * pumps CAPI messages until the awaited event's flag is set. Incoming blocks reach dataArrived(),
 * whose recognise() sets those flags only for answers that echo the checksum id, restart id or
 * block number last sent. Each failure maps to a code that resultMessage() turns into text.
 */
#include "remotelyra/session.h"

#include <cstdarg>

#include "common/checksum.h"
#include "common/files.h"

namespace tpx::remote {

namespace {
constexpr std::uint8_t kStx = 0x02, kEtx = 0x03;
// kUpgrade and kService share 0x11: the first is a frame's type byte (its second byte), the second
// the service number carried in the payload of negotiation frames.
constexpr std::uint8_t kNegotiation = 0x10, kUpgrade = 0x11, kService = 0x11;
// Further attempts sendBlock makes for a block after the first fails, so a block is sent as a
// whole at most four times, each attempt with its own resends inside waitEvent.
constexpr int kRetransmissions = 3;

// Lower-case hex, two digits per byte with no separator; buf holds the two digits and the
// terminating NUL. The bytes 02 11 give "0211".
std::string hex(ByteView b) {
    std::string out;
    char buf[4];
    for (std::uint8_t x : b) {
        std::snprintf(buf, sizeof buf, "%02x", x);
        out += buf;
    }
    return out;
}
}  // namespace

// Indexed by the state value, so the state constants from 0 to kExit must follow this order; any
// value outside gives an empty string instead of reading past the array.
const char* Session::stateName(int state) {
    static const char* const kNames[] = {"Beginning", "Connecting", "Negotiating",   "BootChecksum", "FirstFile",
                                         "SecondFile", "TotalChecksum", "Restart", "Terminate", "Exit"};
    return state >= 0 && state <= kExit ? kNames[state] : "";
}

// Codes 0 to 3, 20 and 25 have no text of their own and fall to the unknown-code message; 7 and 10
// share one text.
std::string Session::resultMessage(int code) {
    switch (code) {
        case 4: return "ERROR : CAPI is not installed !";
        case 5: return "ERROR : CAPI version is lower than 2.0 !";
        case 6: return "ERROR : CAPI registration failed !";
        case 7:
        case 10: return "ERROR : Cannot create TRACE file !";
        case 8: return "ERROR : Cannot open binary file !";
        case 9: return "ERROR : Binary file size does not match !";
        case 11: return "ERROR : Rejecting incoming calls failed !";
        case 12: return "ERROR : Connection Setup failed !";
        case 13: return "ERROR : Negotiation start phase failed !";
        case 14: return "ERROR : Service negotiation phase failed !";
        case 15: return "ERROR : Remote system rejected SW Upgrade !";
        case 16: return "ERROR : Remote system does not send checksum info !";
        case 17: return "ERROR : Checksum does not match !";
        case 18: return "ERROR : Remote system does not send RESTART_ACK !";
        case 19: return "ERROR : Too many communication errors !";
        case 21: return "ERROR : Cannot receive CONFIRM from CAPI !";
        case 22: return "ERROR : Connection setup failed by time-out !";
        case 23: return "ERROR : Remote system does not respond !";
        case 24: return "ERROR : Invalid program state !";
        case 26:
            return "ERROR : Abnormal disconnection during line connection !\n              Please try again in a few minutes";
        case 27:
            return "ERROR : Abnormal disconnection during negotiation !\n              Please try again in a few minutes";
        case 28:
            return "ERROR : Abnormal disconnection during checksum verification !\n              Please try again in a few minutes";
        case 29:
            return "ERROR : Abnormal disconnection during restart procedure !\n              Please try again in a few minutes";
        case 30:
            return "ERROR : Abnormal disconnection during data transmission !\n              Please try again in a few minutes";
        case upgrade::kResultStopped: return upgrade::kStoppedMessage;
        default: return "ERROR : Unknown error code !";
    }
}

// DATA_PC frame: STX, type and command 0x15, the block number in four big-endian bytes and the
// data length in two, making a 9-byte header. The data is zero-padded to kBlockSize so every frame
// has one size, then a 16-bit byte sum of everything before it (STX included) and ETX follow. With
// 100 data bytes the length field reads 100 and the frame is 9 + kBlockSize + 3 bytes long.
Bytes Session::dataPacket(std::uint32_t block, ByteView data) {
    Bytes p{kStx, kUpgrade, 0x15};
    appendBe32(p, block);
    appendBe16(p, static_cast<std::uint16_t>(data.size()));
    p.insert(p.end(), data.begin(), data.end());
    p.resize(9 + kBlockSize, 0);
    appendBe16(p, byteSum16(p));
    p.push_back(kEtx);
    return p;
}

namespace {
constexpr upgrade::Style kStyle{"Remote", Session::kBlockSize, true, "------------------------------",
                                "------------------------------------------------",
                                "-------------------------------------------------", true};
}  // namespace

// The system, the files, the test method and the trace settings go to SessionCore; the number to
// call, the timing and the CAPI layer stay with this session.
Session::Session(capi::CapiApi& api, const Clock& clock, upgrade::UpgradeHost& host, upgrade::SessionTrace& trace,
                 SessionInputs inputs)
    : SessionCore(clock, host, trace, kStyle,
                  {inputs.system, inputs.first, inputs.second, inputs.testMethod, inputs.traceLevel, inputs.traceFolder}),
      number_(inputs.number),
      timing_(inputs.timing),
      layer_(api, clock, capi::TraceOptions::remoteLyra(core_.traceLevel)),
      conns_(layer_, *this, capi::Flavour::RemoteLyra) {}

// The sink installed by protocolOpened() captures this, so it must not outlive the session;
// removing it here covers any path that skips run()'s own removal.
Session::~Session() { layer_.removeSink(); }

// Returns 4, 5 or 6 before any call is set up when CAPI is missing, older than version 2 or
// refuses registration. Otherwise it returns the state machine's code after the hang-up, the trace
// close and the CAPI release that follow every ending.
int Session::run() {
    monitor("\r\n  Now, starting upgrade ...");
    conns_.slot(0) = conns_.slot(1) = -1;
    monitor("  Checking CAPI ...");
    capi::CapiApi& api = layer_.api();
    if (api.isInstalled() != 0) return 4;
    std::array<std::uint32_t, 4> version{};
    if (api.getVersion(version) != 0 || version[0] < 2) return 5;
    monitor("   -- CAPI is installed ...");
    if (conns_.RegisterCAPI() == 0) return 6;
    conns_.reset();

    const int result = machine();

    // The hang-up waits the Line disconnection time once, then makes its retry count plus
    // one further polls.
    const Phase d = timing_.disconnect;
    // With a wait of 5 and 2 retries, the predicate answers false for the first 5 seconds, then
    // false on three more calls and true on the fourth.
    const std::int64_t hangUpStart = clock_.calendarSeconds();
    int pollsAfter = 0;
    conns_.disconnectAll([&] {
        if (clock_.calendarSeconds() - hangUpStart < d.wait) return false;
        return ++pollsAfter > d.retries + 1;
    });
    layer_.removeSink();
    trace_.close();
    conns_.ReleaseCAPI();
    return result;
}

// Each step returns 0 and sets state_ to the next state, or returns a result code that ends the
// session. Sending either file always leads to TotalChecksum, whose outcome picks Restart,
// SecondFile or Terminate. Reaching Exit returns pendingResult_, which restart() sets to 17 when a
// file's checksum was refused too often.
int Session::machine() {
    state_ = kBeginning;
    text("\n\n---------- Program Status : %s ----------\n\n", stateName(state_));
    for (;;) {
        int r = 0;
        switch (state_) {
            case kBeginning: r = beginning(); break;
            case kConnecting: r = connecting(); break;
            case kNegotiating: r = negotiating(); break;
            case kBootChecksum: r = bootChecksum(); break;
            case kFirstFile:
            case kSecondFile:
                r = sendFile();
                if (r == 0) state_ = kTotalChecksum;
                break;
            case kTotalChecksum: r = totalChecksum(); break;
            case kRestart: r = restart(); break;
            case kTerminate: r = terminate(); break;
            default:
                text(" Invalid Program Status\n");
                text(" Program aborted\n");
                return 24;
        }
        // A stop ends the session after the step whose wait it ended; the call is then
        // hung up as after any other ending. Once the switch has acknowledged the last total
        // checksum it holds the new software: the session ends as it did.
        if (stopRequested() && state_ != kExit && state_ != kTerminate) {
            // The stop test comes before the step's own code is looked at, so a step that failed
            // only because waitEvent gave up on the stop reports the stopped result instead of its
            // own error.
            monitor("   -- Stopped by the user .. ");
            text("\n Session stopped by the user\n");
            status("STOPPED");
            return upgrade::kResultStopped;
        }
        if (r != 0) return r;
        if (state_ == kExit) return pendingResult_;
        text("\n\n---------- Program Status : %s ----------\n\n", stateName(state_));
    }
}

// --- Beginning, Connecting, Negotiating ---------------------------------------------------------

void Session::protocolOpened() {
    // Each CAPI trace item is rendered as text into the protocol trace file.
    layer_.installSink([this](capi::TraceKind kind, const std::string& t, ByteView message) {
        trace_.protocol().write(capi::CapiLayer::sinkText(kind, t, message));
    });
}

// prepare()'s failures map to codes 8, 7, 10 and 9. A refused listen or a missing LISTEN_CONF
// gives 11, and finishPreparing() runs only after listening is confirmed.
int Session::beginning() {
    switch (prepare()) {
        case Prepared::Ok: break;
        case Prepared::ImageFailed: return 8;
        case Prepared::ProtocolFailed: return 7;
        case Prepared::FrameFailed: return 10;
        case Prepared::SizeWrong: return 9;
    }
    if (conns_.ListenAll_h(0) != 0 || waitEvent(kListenConf) != 0) return 11;
    finishPreparing();
    state_ = kConnecting;
    return 0;
}

// Slot 0 is tried first, then slot 1; current_ keeps the one that took the call, and every later
// frame and resend goes to it.
int Session::connecting() {
    status("CONNECTING");
    monitor("\r\n  Now, connecting line ( " + number_ + " ).. ");
    clearFlags(kNegoStart);  // the switch may send it at once, during the wait for the line
    // One call, one line: a clearing is remembered from here on, whichever wait it meets.
    conns_.lineLost = false;
    // A refusal left from an earlier attempt would otherwise make the next wait report kRefused at
    // once.
    conns_.setupRefused = 0;
    if (conns_.Connect_h(conns_.slot(0), number_, 4, 0, 1, 0, {}) == 0) {
        current_ = conns_.slot(0);
    } else if (conns_.Connect_h(conns_.slot(1), number_, 4, 0, 1, 0, {}) == 0) {
        current_ = conns_.slot(1);
    } else {
        text(" Cannot find a free channel\n");
        text(" Connection Setup Phase failed\n");
        text(" Program aborted\n");
        return 12;
    }
    // A clearing before the connection gives 26, a refusal 12 with the CAPI info decoded, and an
    // expired wait 22.
    switch (waitEvent(kConnected)) {
        case 0: break;
        case kLineLost: return 26;
        case kRefused: {
            char info[160];
            const std::uint16_t refused = conns_.setupRefused;
            // The info is printed as four hex digits and its decoded text, cut to fit the 160-byte
            // buffer; a value of 5 prints as "Info 0x0005: ...".
            std::snprintf(info, sizeof info, "Info 0x%04X: %s", refused, capi::Decode_Info(refused));
            text("ERROR : CAPI refused the connection : %s\n", info);
            monitor(std::string("   -- CAPI refused the call : ") + info);
            return 12;
        }
        default: return 22;
    }
    monitor("   -- Connected .. ");
    state_ = kNegotiating;
    return 0;
}

// Sends a frame and waits for CAPI's confirmation that it left: 0 on success, lostCode on a
// clearing, and 21 on any other ending, including a stop or a refusal. The answer's event is found
// by adding kServiceAnswer - kServiceConf to confEvent, so every confirmation constant must lie
// that same distance from its answer's constant.
int Session::sendConfirmed(const Bytes& frame, int confEvent, const char* timeoutText, const char* lostText,
                           int lostCode) {
    // The answer's flags are cleared before the frame leaves, not when its wait starts: an
    // answer that overtakes the frame's DATA_B3_CONF still counts.
    clearFlags(confEvent + (kServiceAnswer - kServiceConf));
    send(frame);
    switch (waitEvent(confEvent)) {
        case 0: return 0;
        case kLineLost: text("%s", lostText); return lostCode;
        default: text("%s", timeoutText); return 21;
    }
}

// Three request/answer pairs in order, each frame first confirmed by CAPI: SERVICE_REQ awaits
// SERVICE_ACK or NACK, VERSION_REQ awaits VERSION_INF, START_REQ awaits START_ACK. A NACK gives
// 15, silence 14 or 23, a clearing 27.
int Session::negotiating() {
    status("NEGOTIATING");
    monitor("\r\n  Now, negotiating service .. ");
    // NEGO_START is optional.
    switch (waitEvent(kNegoStart)) {
        case 0: break;
        case kLineLost:
            text("ERROR : Disconnection while waiting for NEGO_START\n");
            text("ERROR : No Negotiation Start\n");
            return 27;
        // A missing NEGO_START is only logged: phaseOf gives it one second and a single try, and
        // negotiation goes on without it.
        default: text("ERROR : Did not receive NEGO_START\n"); break;
    }

    auto failed = [this](const char* what, int code) {
        text("%s", what);
        return code;
    };
    status("SERVICE_REQ");
    // The payload is a length byte of 1 and the service number; recognise() accepts SERVICE_ACK or
    // NACK only when it carries the same pair.
    if (int r = sendConfirmed({kStx, kNegotiation, 0x11, 0x01, kService, kEtx}, kServiceConf,
                              "ERROR : CAPI Timeout while sending SERVICE_REQ\n",
                              "ERROR : Disconnection while sending SERVICE_REQ\n", 27))
        return failed("ERROR : Failed service negotiation\n", r);
    // waitEvent gives 2 for an ACK and 3 for a NACK.
    switch (waitEvent(kServiceAnswer)) {
        case 2: break;
        case 3: text("Received SERVICE_NACK\n"); return failed("ERROR : Failed service negotiation\n", 15);
        case kLineLost:
            text("ERROR : Disconnection while waiting for SERVICE_REQ response\n");
            return failed("ERROR : Failed service negotiation\n", 27);
        default:
            text("ERROR : No response for SERVICE_REQ\n");
            return failed("ERROR : Failed service negotiation\n", 14);
    }

    status("VERSION_REQ");
    if (int r = sendConfirmed({kStx, kNegotiation, 0x14, kEtx}, kVersionConf,
                              "ERROR : CAPI Timeout while sending VERSION_REQ\n",
                              "ERROR : Disconnection while sending VERSION_REQ\n", 27))
        return failed("ERROR : Failed version request\n", r);
    switch (waitEvent(kVersionInf)) {
        // version_ was filled by recognise() from the VERSION_INF frame.
        case 0: host_.setVersion(version_); break;
        case kLineLost:
            text("ERROR : Disconnection while waiting for VERSION_INF\n");
            return failed("ERROR : Failed version request\n", 27);
        default:
            text("ERROR : No VERSION_INF from %s\n", systemName().c_str());
            return failed("ERROR : Failed version request\n", 23);
    }

    status("SERVICE_START");
    if (int r = sendConfirmed({kStx, kNegotiation, 0x16, 0x01, kService, kEtx}, kStartConf,
                              "ERROR : CAPI Timeout while sending START_REQ\n",
                              "ERROR : Disconection while sending START_REQ\n", 27))
        return failed("ERROR : Failed service start\n", r);
    switch (waitEvent(kStartAck)) {
        case 0: break;
        case kLineLost:
            text("ERROR : Disconnection while waiting for START_ACK\n");
            return failed("ERROR : Failed service start\n", 27);
        default:
            text("ERROR : No START_ACK from %s\n", systemName().c_str());
            return failed("ERROR : Failed service start\n", 23);
    }
    monitor("   -- Negotiation succeeded .. ");
    state_ = kBootChecksum;
    return 0;
}

// --- checksums and files ------------------------------------------------------------------------

int Session::checksumExchange(int k) {
    // Sends checksum k under id kFirstChecksumId + k: STX, type, command 0x10, a length of 3
    // covering the id and the big-endian checksum, then ETX. An ACK gives 0, a NACK 17, no answer
    // 16 and a clearing 28.
    status("CHECKSUM_INF");
    const std::uint8_t id = static_cast<std::uint8_t>(upgrade::kFirstChecksumId + k);
    const std::uint16_t value = checksumFor(k);
    Bytes frame{kStx, kUpgrade, 0x10, 0x03, id};
    appendBe16(frame, value);
    frame.push_back(kEtx);
    // The id is known before the frame leaves, so an answer that overtakes the confirmation
    // still counts.
    lastChecksumId_ = id;
    if (int r = sendConfirmed(frame, kChecksumConf, "ERROR : CAPI Timeout while sending CHECKSUM_INF\n",
                              "ERROR : Disconnection while sending CHECKSUM_INF\n", 28))
        return r;
    switch (waitEvent(kChecksumAnswer)) {
        case 2: return 0;
        case 3: text("ERROR : Received CHECKSUM_NACK\n"); return 17;
        case kLineLost: text("ERROR : Disconnection while waiting for CHECKSUM_ACK OR NACK\n"); return 28;
        default: text("ERROR : No reponse for CHECKSUM_INF\n"); return 16;
    }
}

int Session::bootChecksum() {
    // Ids kFirstChecksumId and kFirstChecksumId + 1 go first; waitEvent treats id kFirstChecksumId
    // + 3 as the last total checksum.
    for (int k = 0; k < 2; ++k)
        if (int r = checksumExchange(k)) return r;
    state_ = kFirstFile;
    return 0;
}

// attempt() gives 0 on DATA_ACK, 1 on DATA_NACK, 30 on a clearing, and 21 or 23 when CAPI or the
// switch stayed silent. Up to three further attempts follow any failure but a clearing unless a
// stop is asked for. A clearing returns 30 at once; any other lasting failure reports the block
// through blockFailed() and returns 19.
int Session::sendBlock(std::uint32_t block, ByteView data, const std::string& name) {
    beginBlock(block);
    // recognise() accepts a DATA_ACK or NACK only when it names this block number.
    currentBlock_ = block;
    const Bytes packet = dataPacket(block, data);
    auto attempt = [&]() -> int {
        if (int r = sendConfirmed(packet, kDataConf, "ERROR : CAPI Timeout while sending DATA_PC\n",
                                  "ERROR : Disconnection while sending DATA_PC\n", 30))
            return r;
        switch (waitEvent(kDataAnswer)) {
            case 2: return 0;
            case 3: return 1;
            case kLineLost: text("ERROR : Disconnection while waiting for DATA_ACK or NACK\n"); return 30;
            default: text("ERROR : No response for DATA_PC from remote system\n"); return 23;
        }
    };
    int r = attempt();
    for (int retry = 1; r != 0 && r != 30 && !stopRequested() && retry <= kRetransmissions; ++retry) {
        status("RETRYING");
        if (r == 1) text(" NACK received !!\n");
        else if (r == 21) text(" CAPI does not respond !!\n");
        else text(" No response from %s !!\n", systemName().c_str());
        text(" Retry %d :\n", retry);
        if (trace_.verbose()) text("\n -- Packet %u Retransmission --\n\n", block);
        r = attempt();
    }
    if (r == 0 || r == 30) return r;
    blockFailed(name);
    return 19;
}

// SessionCore::totalChecksum picks what follows; only its Failed outcome ends the session, with
// the code it left in r.
int Session::totalChecksum() {
    int r = 0;
    switch (SessionCore::totalChecksum(17, r)) {
        case AfterTotal::Restart: state_ = kRestart; return 0;
        case AfterTotal::SecondFile: state_ = kSecondFile; return 0;
        case AfterTotal::Terminate: state_ = kTerminate; return 0;
        case AfterTotal::Failed: break;
    }
    return r;
}

// The RESTART_REQ names the file to redo by id 0x10 + fileIndex_ (0x10 for the first file, 0x11
// for the second), and recognise() takes a RESTART_ACK only when it echoes that id. A missing ACK
// gives 18, a clearing 29.
int Session::restart() {
    const std::uint8_t id = static_cast<std::uint8_t>(0x10 + fileIndex_);
    lastRestartId_ = id;
    if (int r = sendConfirmed({kStx, kUpgrade, 0x13, 0x01, id, kEtx}, kRestartConf,
                              "ERROR : CAPI Timeout while sending RESTART_REQ\n",
                              "ERROR : Disconnection while sending RESTART_REQ\n", 29))
        return r;
    switch (waitEvent(kRestartAck)) {
        case 0: break;
        case kLineLost: text("ERROR : Disconnection while waiting for RESTART_ACK\n"); return 29;
        default: text("ERROR : No RESTART_ACK from %s\n", systemName().c_str()); return 18;
    }
    // After the ACK the same file is sent again from its start state.
    state_ = fileIndex_ == 0 ? kFirstFile : kSecondFile;
    if (restarted()) {
        // The switch refused the file's checksum six times: the session ends without success.
        state_ = kTerminate;
        pendingResult_ = 17;
    }
    return 0;
}

// Moving to Exit makes machine() return pendingResult_.
int Session::terminate() {
    writeClosingLines();
    state_ = kExit;
    return 0;
}

// --- waiting ------------------------------------------------------------------------------------

bool Session::done(int e) const {
    // Any event without its own case is a CAPI data confirmation, so all frame confirmations share
    // the one flag conns_.dataConfirmed.
    switch (e) {
        case kListenConf: return conns_.listenConfirmed;
        case kConnected: return conns_.connected;
        case kNegoStart: return negoStart_;
        case kServiceAnswer: return serviceAck_ || serviceNack_;
        case kVersionInf: return versionInf_;
        case kStartAck: return startAck_;
        case kChecksumAnswer: return checksumAck_ || checksumNack_;
        case kRestartAck: return restartAck_;
        case kDataAnswer: return dataAck_ || dataNack_;
        default: return conns_.dataConfirmed;  // 3 to 8
    }
}

// Clears exactly the flags done() reads for the same event, an ACK/NACK pair together.
void Session::clearFlags(int e) {
    switch (e) {
        case kListenConf: conns_.listenConfirmed = false; break;
        case kConnected: conns_.connected = false; break;
        case kNegoStart: negoStart_ = false; break;
        case kServiceAnswer: serviceAck_ = serviceNack_ = false; break;
        case kVersionInf: versionInf_ = false; break;
        case kStartAck: startAck_ = false; break;
        case kChecksumAnswer: checksumAck_ = checksumNack_ = false; break;
        case kRestartAck: restartAck_ = false; break;
        case kDataAnswer: dataAck_ = dataNack_ = false; break;
        default: conns_.dataConfirmed = false; break;
    }
}

// A Phase holds a wait in seconds and a number of tries, as waitEvent uses them. NEGO_START gets
// one second and one try, so its absence costs a second and no resend.
Phase Session::phaseOf(int e) const {
    switch (e) {
        case kConnected: return timing_.line;
        case kNegoStart: return {1, 1};
        case kServiceAnswer:
        case kVersionInf:
        case kStartAck: return timing_.negotiation;
        case kChecksumAnswer: return timing_.checksum;
        case kDataAnswer: return timing_.data;
        default: return timing_.others;  // 0, 3 to 8, 13
    }
}

// Pumps CAPI messages until the event's flag is set, the line is cleared or a setup refused. When
// the phase's wait expires, or the switch reports PACKET_FAIL, a try is counted and answer events
// resend the last frame; once the tries reach the phase's count it returns kOverflow. With a wait
// of 10 and 3 tries, an unanswered frame is resent twice and given up after about 30 seconds. Ends
// as 0 for a plain event, 2 or 3 for an ACK or NACK, kLineLost, kRefused, or kOverflow on a stop.
int Session::waitEvent(int e) {
    // Answers (NEGO_START and the answers to our frames) were expected before the call or
    // the frame went out; only the other events start from clear here.
    if (e != kNegoStart && !(e >= kServiceAnswer && e <= kDataAnswer)) clearFlags(e);
    packetFail_ = false;
    // The line-lost flag stays as it is: a clearing handled between two waits (or while
    // nothing waited) ends this one at once.
    const Phase p = phaseOf(e);
    // Once the last total checksum is out, the switch's answer says whether it took the new
    // software: a stop waits for that answer (one wait, no resend) instead of reporting
    // "stopped" for a switch that may hold it.
    const bool lastTotal =
        (e == kChecksumConf || e == kChecksumAnswer) && lastChecksumId_ == upgrade::kFirstChecksumId + 3;
    int tries = 0;
    bool shown = false;
    std::int64_t start = clock_.calendarSeconds();
    for (;;) {
        conns_.Handle_CAPI_Msg();
        // LISTEN_CONF comes before any call, so a clearing or refusal flag does not end its wait.
        if (done(e) || (e != kListenConf && (conns_.lineLost || conns_.setupRefused != 0))) break;
        if (stopRequested() && !lastTotal) return kOverflow;
        const std::int64_t elapsed = clock_.calendarSeconds() - start;
        if (!shown && elapsed > 1) {
            status("AWAITING_REPLY");
            shown = true;
        }
        if (elapsed < p.wait && !packetFail_) continue;
        if (stopRequested()) return kOverflow;
        status(packetFail_ ? "PACKET_FAIL" : "RETRYING");
        // An expired NEGO_START wait is not counted as a communication error.
        if (e != kNegoStart) {
            monitor("   -- No good ! Try again ..");
            dots_.reset();
            ++errors_;
            progress();
            shown = false;
        }
        if (++tries >= p.retries) {
            text("\nERROR : Retry count overflow\n");
            return kOverflow;
        }
        if (e >= kServiceAnswer && e <= kDataAnswer) {
            text("\n");
            text("ERROR : Waiting time has expired\n");
            text("ERROR : Resend Packet\n");
            // The third argument is tries + 1: 2 for the first resend, 3 for the second.
            conns_.SendData_h(current_, lastFrame_, static_cast<std::uint16_t>(tries + 1));
        }
        packetFail_ = false;
        start = clock_.calendarSeconds();
    }
    // A refusal is reported before a clearing, since both end the loop without the event.
    if (!done(e) && conns_.setupRefused != 0) return kRefused;
    if (!done(e)) {
        text("\nERROR : Abnormal line disconnection\n");
        return kLineLost;
    }
    switch (e) {
        case kServiceAnswer: text(serviceAck_ ? "Received SERVICE_ACK\n" : "Received SERVICE_NACK\n"); return serviceAck_ ? 2 : 3;
        case kChecksumAnswer:
            text(checksumAck_ ? "Received CHECKSUM_ACK\n" : "Received CHECKSUM_NACK\n");
            return checksumAck_ ? 2 : 3;
        case kDataAnswer: text(dataAck_ ? "Received DATA_ACK\n" : "Received DATA_NACK\n"); return dataAck_ ? 2 : 3;
        default: return 0;
    }
}

void Session::send(const Bytes& frame) {
    // Kept so waitEvent can resend the frame unchanged.
    lastFrame_ = frame;
    conns_.SendData_h(current_, frame, 1);
}

// --- received blocks ----------------------------------------------------------------------------

void Session::dataArrived(int, ByteView block, std::uint16_t) {
    if (trace_.verbose()) text("\nData block : %s\n", hex(block).c_str());
    // recognise() writes the frame's label first, then the hex and a line end complete that line
    // of the frame trace, giving "DATA_ACK      : " followed by the block's hex.
    recognise(block);
    trace_.currentFrame().write(hex(block) + "\n");
}

// Only blocks of at least three bytes framed by STX and ETX are parsed; the second byte picks
// negotiation, upgrade or PACKET_FAIL (0xEE 0x10) and the third the command. A known command that
// fails its length or echo check is dropped without a note; anything unknown, including a block
// without STX and ETX, is logged as garbage.
void Session::recognise(ByteView b) {
    upgrade::TraceFile& frames = trace_.currentFrame();
    const std::size_t n = b.size();
    if (n >= 3 && b[0] == kStx && b[n - 1] == kEtx) {
        auto serviceByte = [&] { return n > 4 && b[3] == 0x01 && b[4] == kService; };
        if (b[1] == kNegotiation) {
            switch (b[2]) {
                case 0x10:
                    negoStart_ = true;
                    frames.write("NEGO_START    : ");
                    return;
                case 0x12:
                case 0x13:
                    if (!serviceByte()) return;
                    (b[2] == 0x12 ? serviceAck_ : serviceNack_) = true;
                    frames.write(b[2] == 0x12 ? "SERVICE_ACK   : " : "SERVICE_NACK  : ");
                    return;
                case 0x17:
                    if (!serviceByte()) return;
                    startAck_ = true;
                    frames.write("START_ACK     : ");
                    return;
                case 0x15:
                    // Byte 3 is the version's length; the version is kept only when it fits in the
                    // frame, yet VERSION_INF counts as received either way. In a 10-byte frame
                    // with length 5 the version is bytes 4 to 8.
                    if (n > 3 && 4u + b[3] <= n) version_.assign(b.begin() + 4, b.begin() + 4 + b[3]);
                    versionInf_ = true;
                    frames.write("VERSION_INF   : ");
                    return;
                default: break;
            }
        }
        if (b[1] == kUpgrade) {
            switch (b[2]) {
                case 0x11:
                case 0x12:
                    // Only an answer echoing the checksum id last sent counts, so a late answer to
                    // an earlier checksum is ignored.
                    if (n > 4 && b[3] == 0x01 && b[4] == lastChecksumId_) {
                        (b[2] == 0x11 ? checksumAck_ : checksumNack_) = true;
                        frames.write(b[2] == 0x11 ? "CHECKSUM_ACK  : " : "CHECKSUM_NACK : ");
                    }
                    return;
                case 0x14:
                    if (n > 4 && b[3] == 0x01 && b[4] == lastRestartId_) {
                        restartAck_ = true;
                        frames.write("RESTART_ACK   : ");
                    }
                    return;
                case 0x16:
                case 0x17: {
                    const auto number = readBe32(b, 4);
                    // The length byte must be 4 and the block number, big-endian at bytes 4 to 7,
                    // must match the block being sent; n > 8 leaves room for ETX after it.
                    if (n > 8 && b[3] == 0x04 && number && *number == currentBlock_) {
                        (b[2] == 0x16 ? dataAck_ : dataNack_) = true;
                        frames.write(b[2] == 0x16 ? "DATA_ACK      : " : "DATA_NACK     : ");
                    }
                    return;
                }
                default: break;
            }
        }
        if (b[1] == 0xEE && b[2] == 0x10) {
            // waitEvent stops waiting at once, counts a try and resends the frame for answer
            // events.
            packetFail_ = true;
            frames.write("PACKET_FAIL   : ");
            return;
        }
    }
    text("\nGarbage data block : %s\n", hex(b).c_str());
    frames.write("GARBAGE BLOCK : ");
}

}  // namespace tpx::remote

/*
 * Implements the four exports on one CAPI connection layer. DialISDN registers CAPI, opens the
 * protocol and log files, listens, places the call on slot 0 or slot 1, then runs the negotiation
 * frame by frame through waitFor, which polls CAPI and resends the last frame by per-event rules.
 * Frames from the switch reach dataArrived, which classifies them, sets the flags the waits test
 * and queues DATA_MPB frames in a ring that ReadISDNBlock drains. The othersWaiting and
 * closeWaiting callbacks, set by the owner, let a read step aside and let a close break off a
 * dial. closeSequence is the teardown that CloseISDN, the destructor and the failing dial paths go
 * through.
 */
#include "isdnlink/remoteadmin.h"

#include <unistd.h>

#include <cctype>
#include <cstdarg>
#include <cstring>
#include <ctime>

#include "common/files.h"
#include "isdnlink/isdnlink.h"

namespace tpx::isdn {

namespace {

using capi::ConnState;

constexpr std::uint8_t kStx = 0x02, kEtx = 0x03;
constexpr std::uint8_t kService = 0x12;  // remote administration
constexpr int kReadPollMs = 20;          // an idle read waits 5 x this; a writer cuts it short

// The 0x80 check keeps bytes above 0x7F away from std::isalnum, whose answer for them would depend
// on the locale.
bool alnum(std::uint8_t b) { return b < 0x80 && std::isalnum(b); }

// A received block for the trace files: letters and digits as "%c ", other bytes as
// "%02x ", "> " and "< " where the two kinds meet; the last byte as `lastAlnum` or "%02x\n".
std::string renderReceived(ByteView block, const char* lastAlnum) {
    // Example: block 02 'A' 'B' 03 with lastAlnum "%c >\n" renders as "02 < A B > 03\n", with
    // markers only where a letter or digit meets another byte.
    std::string out;
    char buf[16];
    for (std::size_t i = 0; i < block.size(); ++i) {
        const bool last = i + 1 == block.size();
        if (alnum(block[i])) {
            std::snprintf(buf, sizeof buf, last ? lastAlnum : "%c ", block[i]);
            out += buf;
            if (!last && !alnum(block[i + 1])) out += "> ";
        } else {
            std::snprintf(buf, sizeof buf, last ? "%02x\n" : "%02x ", block[i]);
            out += buf;
            if (!last && alnum(block[i + 1])) out += "< ";
        }
    }
    return out;
}

// Example: negotiation(0x11, {0x01, kService}) gives 02 10 11 01 12 03, the same layout recognise
// expects of the switch's service answers (0x01 and the service at bytes 3 and 4).
Bytes negotiation(std::uint8_t code, std::initializer_list<std::uint8_t> params) {
    Bytes f = {kStx, 0x10, code};
    f.insert(f.end(), params.begin(), params.end());
    f.push_back(kEtx);
    return f;
}

// seconds is the length of one try, tries the expiries allowed before the wait gives up, and
// resend whether lastFrame_ goes out again after each expiry.
struct WaitRule {
    int seconds;
    int tries;
    bool resend;
};

}  // namespace

// conns_ gets this object as its ConnectionEvents, so dataArrived and dataConfirmed run from
// inside conns_.Handle_CAPI_Msg.
RemoteAdminLink::RemoteAdminLink(capi::CapiApi& api, const Clock& clock, Paths paths)
    : api_(api),
      clock_(clock),
      paths_(std::move(paths)),
      layer_(api, clock, capi::TraceOptions::isdnlink()),
      conns_(layer_, static_cast<capi::ConnectionEvents&>(*this), capi::Flavour::IsdnLink) {}

// A call still up when the link is destroyed is hung up and CAPI released.
RemoteAdminLink::~RemoteAdminLink() { closeSequence(); }

// --- texts --------------------------------------------------------------------------------

void RemoteAdminLink::text(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string t = formatText(format, args);
    va_end(args);
    layer_.Trace_Printf("%s", t.c_str());
}

void RemoteAdminLink::logText(const std::string& s) {
    if (log_) std::fputs(s.c_str(), log_);
}

std::string RemoteAdminLink::dateText() const { return tpx::dateText(clock_); }

std::string RemoteAdminLink::durationText(std::int64_t seconds) { return tpx::durationText(seconds); }

// --- recognising ----------------------------------------------------------------------------

RemoteAdminLink::Kind RemoteAdminLink::recognise(ByteView b) {
    // Needs STX first, ETX last and at least 3 bytes. Example: 02 10 12 01 12 03 is a ServiceAck,
    // while 02 10 12 01 13 03 is Ignored because another service is named; 02 12 11 ... 03 is
    // DATA_MPB, 02 EE 10 ... 03 PACKET_FAIL, anything else Garbage.
    const std::size_t n = b.size();
    if (n >= 3 && b[0] == kStx && b[n - 1] == kEtx) {
        if (b[1] == 0x10) {
            const bool service = n >= 5 && b[3] == 0x01 && b[4] == kService;
            switch (b[2]) {
                case 0x10: return Kind::NegoStart;
                case 0x12: return service ? Kind::ServiceAck : Kind::Ignored;
                case 0x13: return service ? Kind::ServiceNack : Kind::Ignored;
                case 0x17: return service ? Kind::StartAck : Kind::Ignored;
                case 0x15: return Kind::VersionInf;
                default: break;
            }
        }
        if (b[1] == 0x12 && b[2] == 0x11) return Kind::DataMpb;
        if (b[1] == 0xEE && b[2] == 0x10) return Kind::PacketFail;
    }
    return Kind::Garbage;
}

void RemoteAdminLink::dataArrived(int, ByteView block, std::uint16_t) {
    // The receive buffer holds 2048 bytes: anything longer is cut there.
    if (block.size() > 2048) block = block.first(2048);
    const Kind kind = recognise(block);
    switch (kind) {
        case Kind::NegoStart:
            logText("NEGO_START    : ");
            negoStart_ = true;
            break;
        case Kind::ServiceAck:
            logText("SERVICE_ACK   : ");
            serviceAck_ = true;
            break;
        case Kind::ServiceNack:
            logText("SERVICE_NACK  : ");
            serviceNack_ = true;
            break;
        case Kind::VersionInf: {
            logText("VERSION_INF   : ");
            versionInf_ = true;
            // Byte 3 gives the version length. Example: 02 10 15 02 'A' 'B' 03 has len 2, and 4 +
            // 2 <= 7, so version_ becomes "AB"; a length running past the block leaves version_ as
            // it was.
            const std::size_t len = block.size() > 3 ? block[3] : 0;
            if (4 + len <= block.size()) version_.assign(block.begin() + 4, block.begin() + 4 + static_cast<std::ptrdiff_t>(len));
            break;
        }
        case Kind::StartAck:
            logText("START_ACK     : ");
            startAck_ = true;
            break;
        case Kind::DataMpb:
            // A full ring drops the new block and keeps the older ones. rear_ starts at -1, so the
            // first block lands in slot 0, where head_ points.
            if (count_ == kRingSlots) {
                text("!! ... Data buffer overflow .... !!\n");
                text("!! ... Received Data ignored .... !!\n\n");
                logText("DATA_IGNORED  : ");
            } else {
                rear_ = (rear_ + 1) % kRingSlots;
                std::copy(block.begin(), block.end(), ring_[rear_].begin());
                lengths_[rear_] = static_cast<std::uint16_t>(block.size());
                ++count_;
                text("\n Data have been buffered ...\n");
                text("\n DATA BUFFER... Size : %d, Head : %d, Rear : %d\n", count_, head_, rear_);
                logText("DATA_MPB      : ");
            }
            break;
        case Kind::PacketFail:
            logText("PACKET_FAIL   : ");
            packetFail_ = true;
            break;
        case Kind::Garbage:
            logText("GARBAGE BLOCK : ");
            break;
        case Kind::Ignored:
            break;
    }
    // Every block is dumped, ignored ones too, and its bytes finish the log line whose prefix the
    // switch above wrote.
    if (layer_.options().verbose && !block.empty()) {
        const std::string bytes = renderReceived(block, "%c >\n");
        text("\nData block : ");
        text("%s", bytes.c_str());
        logText(bytes);
    }
    if (log_) std::fflush(log_);
}

void RemoteAdminLink::dataConfirmed(int, std::uint16_t handle, std::uint16_t info) {
    // Info of 0x100 or more is an error; only the latest refused handle is kept, which
    // WriteISDNBlock compares with the handle it just sent.
    if (info >= 0x100) refusedHandle_ = handle;
}

// --- waiting --------------------------------------------------------------------------------

bool RemoteAdminLink::eventDone(Event e) const {
    switch (e) {
        case Event::ListenConf: return conns_.listenConfirmed;
        case Event::Connection: return conns_.connected;
        case Event::NegoStart: return negoStart_;
        case Event::ServiceAnswer: return serviceAck_ || serviceNack_;
        case Event::VersionInf: return versionInf_;
        case Event::StartAck: return startAck_;
    }
    return false;
}

void RemoteAdminLink::clearFlags(Event e) {
    // Called at the start of each wait, so an answer left over from an earlier step cannot end the
    // new wait at once.
    switch (e) {
        case Event::ListenConf: conns_.listenConfirmed = false; break;
        case Event::Connection: conns_.connected = false; break;
        case Event::NegoStart: negoStart_ = false; break;
        case Event::ServiceAnswer: serviceAck_ = serviceNack_ = false; break;
        case Event::VersionInf: versionInf_ = false; break;
        case Event::StartAck: startAck_ = false; break;
    }
}

RemoteAdminLink::Wait RemoteAdminLink::waitFor(Event e) {
    // Indexed by the Event's numeric value, so the table's order follows the Event enumeration.
    // Example: {10, 3, true} expires at 10 s (resend), 20 s (resend) and gives up at 30 s; the six
    // rules add up to about 210 s, the dial's longest run.
    static constexpr WaitRule kRules[] = {{10, 3, false}, {10, 6, false}, {10, 3, false},
                                          {10, 3, true},  {10, 3, true},  {10, 3, true}};
    const WaitRule rule = kRules[static_cast<int>(e)];
    clearFlags(e);
    // The line-lost flag is cleared by the dial, not by each wait: a clearing handled
    // between two waits ends the next one instead of being forgotten.
    int tries = 0;
    std::int64_t start = clock_.calendarSeconds();
    std::string startText = dateText();
    // During the LISTEN wait no call exists yet, so line state is not watched.
    const bool watchLine = e != Event::ListenConf;
    auto cancelled = [this] { return closeWaiting && closeWaiting(); };
    auto ended = [&] {
        return eventDone(e) || (watchLine && (conns_.lineLost || conns_.setupRefused != 0)) || cancelled();
    };
    while (!ended()) {
        conns_.Handle_CAPI_Msg();
        if (ended()) break;
        // A try ends early when PACKET_FAIL arrived, otherwise only after rule.seconds have
        // passed.
        if (clock_.calendarSeconds() - start < rule.seconds && !packetFail_) continue;
        text(packetFail_ ? "\nPACKET_FAIL received !!\n" : "\nNo response ...\n");
        text("\nCurrent Retry count : %d\n", tries);
        if (++tries >= rule.tries) {
            text("\nStart time : %s", startText.c_str());
            text("\nFinish time : %s\n", dateText().c_str());
            text("\nERROR : Retry count overflow\n");
            return Wait::TimedOut;
        }
        if (rule.resend) {
            text("\n");
            text("ERROR : Waiting time has expired\n");
            text("ERROR : Resend Packet\n");
            text("Block length : %d\n", static_cast<int>(lastFrame_.size()));
            std::string resent = "Block resent : ";
            char buf[8];
            for (std::uint8_t b : lastFrame_) {
                std::snprintf(buf, sizeof buf, "%02X ", b);
                resent += buf;
            }
            text("%s\n", resent.c_str());
            conns_.SendData_h(current_, lastFrame_, conns_.nextDataHandle());
        }
        // Each try gets a fresh timer and forgets the PACKET_FAIL it has answered.
        packetFail_ = false;
        start = clock_.calendarSeconds();
        startText = dateText();
    }
    // The order settles ties: an answer that arrived wins over a cancel, a cancel over a refusal,
    // a refusal over a lost line.
    if (eventDone(e)) return Wait::Done;
    if (cancelled()) {
        // A CloseISDN from another thread: the dial ends now, and the call is hung up.
        text("\n Dial cancelled: CloseISDN was called\n");
        closeSequence();
        return Wait::Cancelled;
    }
    if (conns_.setupRefused != 0) {
        // CAPI refused the call or its data channel: nothing will come of waiting.
        text("\n Connection refused by CAPI: Info 0x%04X: %s\n", conns_.setupRefused,
             capi::Decode_Info(conns_.setupRefused));
        closeSequence();
        return Wait::Refused;
    }
    // Through CloseISDN everything is closed here, so the dial's failed() returns the LineLost
    // code without closing again.
    CloseISDN();
    return Wait::LineLost;
}

namespace {
// The protocol and log files are written anew for each call, private to the user (they hold
// what went over the line), and never through a link someone planted at their names.
std::FILE* openPrivate(const std::filesystem::path& path) {
    // fdopen failing would leave the descriptor open, so it is closed here before returning null.
    const int fd = createPrivateFile(path, nullptr);
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, "w");
    if (!f) ::close(fd);
    return f;
}
}  // namespace

void RemoteAdminLink::sendFrame(const Bytes& frame) {
    // Kept so that waitFor can resend the frame when its answer does not come in time.
    lastFrame_ = frame;
    conns_.SendData_h(current_, frame, conns_.nextDataHandle());
}

// --- the exports ----------------------------------------------------------------------------

int RemoteAdminLink::DialISDN(const char* number) {
    // A longer number would need the struct escape in the called party number.
    if (!number || std::strlen(number) > kMaxNumber) return ISDN_NO_CHANNEL;
    closeSequence();  // a link still up from before is released first
    // -1 marks a slot as holding no call, which is what closeSequence tests before hanging up.
    conns_.slot(0) = conns_.slot(1) = -1;
    // RegisterCAPI gives 0 when registration failed.
    if (conns_.RegisterCAPI() == 0) return ISDN_NO_CAPI;
    registered_ = true;
    conns_.reset();

    prt_ = openPrivate(paths_.protocol);
    if (!prt_) {
        text("Can't open protocol-file !!\n");  // no sink yet: written nowhere
        conns_.ReleaseCAPI();
        registered_ = false;
        return ISDN_NO_PROTOCOL_FILE;
    }
    // The sink goes in only after the protocol file opened; text written before this goes nowhere.
    layer_.installSink([this](capi::TraceKind kind, const std::string& t, ByteView message) {
        if (!prt_) return;
        const std::string out = capi::CapiLayer::sinkText(kind, t, message);
        std::fwrite(out.data(), 1, out.size(), prt_);
        std::fflush(prt_);
    });
    log_ = openPrivate(paths_.log);
    if (!log_) {
        text("Error : LOG file open error\n");
        // closeSequence closes the protocol file and releases CAPI, since both are held by now.
        closeSequence();
        return ISDN_NO_LOG_FILE;
    }
    // The ring, flags and handles start empty for each dial; lineLost is cleared only here, as
    // waitFor relies on.
    count_ = 0;
    head_ = 0;
    rear_ = -1;
    layer_.options().verbose = true;
    conns_.resetDataHandle();
    conns_.listenConfirmed = conns_.connected = conns_.lineLost = false;
    conns_.setupRefused = 0;
    refusedHandle_ = -1;
    started_ = false;

    if (conns_.ListenAll_h(0) != 0) {
        closeSequence();
        return ISDN_NO_LISTEN;
    }
    if (Wait w = waitFor(Event::ListenConf); w != Wait::Done) {
        // A cancelled wait has already closed everything itself.
        if (w == Wait::Cancelled) return ISDN_CANCELLED;
        closeSequence();
        return ISDN_NO_LISTEN;
    }
    // The call is tried on slot 0 first, then slot 1; the slot that took it becomes current_,
    // which every later send and state check uses.
    if (conns_.Connect_h(conns_.slot(0), number, 4, 0, 1, 0, {}) == 0) {
        current_ = conns_.slot(0);
    } else if (conns_.Connect_h(conns_.slot(1), number, 4, 0, 1, 0, {}) == 0) {
        current_ = conns_.slot(1);
    } else {
        text(" Cannot find a free channel\n");
        text(" Connection Setup Phase failed\n");
        text(" Program aborted\n");
        closeSequence();
        return ISDN_NO_CHANNEL;
    }
    // Maps a failed wait to the export's code. Example: the Connection wait timing out gives
    // ISDN_NO_B_CHANNEL (-7) after closing here, while a clearing during it gives
    // ISDN_CLEARED_SETUP (-9).
    auto failed = [this](Wait w, int lost, int timedOut) {
        switch (w) {
            case Wait::TimedOut: closeSequence(); return timedOut;
            // The other endings have closed everything in the wait.
            case Wait::LineLost: return lost;
            case Wait::Refused: return ISDN_CONNECTION_REFUSED;
            case Wait::Cancelled: return ISDN_CANCELLED;
            case Wait::Done: break;
        }
        return ISDN_OK;
    };
    if (Wait w = waitFor(Event::Connection); w != Wait::Done) return failed(w, ISDN_CLEARED_SETUP, ISDN_NO_B_CHANNEL);
    if (Wait w = waitFor(Event::NegoStart); w != Wait::Done) return failed(w, ISDN_CLEARED_NEGOTIATION, ISDN_NO_ANSWER);
    // Negotiation after NEGO_START: request the service (0x11), ask the version (0x14), then start
    // the service (0x16), each sent frame waiting for its answer.
    sendFrame(negotiation(0x11, {0x01, kService}));
    if (Wait w = waitFor(Event::ServiceAnswer); w != Wait::Done)
        return failed(w, ISDN_CLEARED_NEGOTIATION, ISDN_NO_ANSWER);
    // The service answer flag is set by an ACK or a NACK; a NACK means the switch refused the
    // service.
    if (!serviceAck_) {
        closeSequence();
        return ISDN_SERVICE_REFUSED;
    }
    sendFrame(negotiation(0x14, {}));
    if (Wait w = waitFor(Event::VersionInf); w != Wait::Done) return failed(w, ISDN_CLEARED_NEGOTIATION, ISDN_NO_ANSWER);
    sendFrame(negotiation(0x16, {0x01, kService}));
    if (Wait w = waitFor(Event::StartAck); w != Wait::Done) return failed(w, ISDN_CLEARED_NEGOTIATION, ISDN_NO_ANSWER);

    // started_ is what WriteISDNBlock, ReadISDNBlock and the closing summary test.
    started_ = true;
    startTime_ = clock_.calendarSeconds();
    text("\n----------------------------------------------------------\n");
    text("\n Remote ZU VODUV Start time is %s", dateText().c_str());
    text("\n----------------------------------------------------------\n");
    return ISDN_OK;
}

void RemoteAdminLink::writeSummary() {
    text("\n-----------------------------------------------------\n");
    text("\n Current time is %s", dateText().c_str());
    text("\n-----------------------------------------------------\n\n");
    text("\n-----------------------------------------------------\n");
    text("\n Total time during ZU VODUV is ");
    text("%s", durationText(clock_.calendarSeconds() - startTime_).c_str());
    text("\n-----------------------------------------------------\n\n");
}

void RemoteAdminLink::closeSequence() {
    // Whichever slot holds a call (slot 1 when slot 0's CONNECT_REQ was refused) is hung up.
    if (conns_.slot(0) != -1 || conns_.slot(1) != -1) {
        // The hang-up waits at most 5000 ms for the network, measured on the monotonic clock.
        const std::int64_t start = clock_.monotonicMs();
        conns_.disconnectAll([&] { return clock_.monotonicMs() - start >= 5000; });
    }
    // The summary is written before the sink is removed and the protocol file closed, or it would
    // be lost; the hang-up comes before ReleaseCAPI while the registration still stands. Every
    // handle is reset, so a second call finds little to do.
    if (started_) writeSummary();
    started_ = false;
    layer_.removeSink();
    if (prt_) std::fclose(prt_);
    prt_ = nullptr;
    if (log_) std::fclose(log_);
    log_ = nullptr;
    if (registered_) conns_.ReleaseCAPI();
    registered_ = false;
    // Released, CAPI has dropped whatever call the hang-up did not see end: a later close
    // has nothing left to wait for.
    conns_.reset();
    current_ = -1;
    count_ = 0;
    head_ = 0;
    rear_ = -1;
}

int RemoteAdminLink::CloseISDN() {
    closeSequence();
    return 0;
}

int RemoteAdminLink::WriteISDNBlock(const std::uint8_t* data, int count) {
    // A null data pointer with a count of 0 is accepted.
    if (count < 0 || (count > 0 && !data)) return ISDN_BAD_ARGUMENT;
    // No call is up (none dialled yet, a failed dial, closed): nothing can be sent.
    if (!started_) return ERROR_DIS_EXCHANGE;
    // Blocks above what one frame carries go as several frames of the same stream.
    int offset = 0;
    // do-while: a count of 0 still sends one frame with an empty payload.
    do {
        const int n = std::min(count - offset, kMaxData);
        if (layer_.options().verbose) {
            text("\n -----------------");
            text("\n --- Send data ---");
            text("\n -----------------\n");
        }
        // Frame layout 02 12 10 lenHi lenLo payload 03. Example: 3 bytes x y z give 02 12 10 00 03
        // x y z 03, 9 bytes in all.
        Bytes frame = {kStx, 0x12, 0x10, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
        frame.insert(frame.end(), data + offset, data + offset + n);
        frame.push_back(kEtx);
        lastFrame_ = frame;
        const std::uint16_t handle = conns_.nextDataHandle();
        const unsigned put = conns_.SendData_h(current_, frame, handle);
        std::string shown = "     Data = ";
        char buf[16];
        for (std::size_t i = 0; i < frame.size(); ++i) {
            // The 0 behind the frame is not a letter or digit, so a trailing letter or digit still
            // gets its ">" marker.
            const std::uint8_t next = i + 1 < frame.size() ? frame[i + 1] : 0;  // the 0 behind the frame
            if (alnum(frame[i])) {
                std::snprintf(buf, sizeof buf, " %c", frame[i]);
                shown += buf;
                if (!alnum(next)) shown += ">";
            } else {
                std::snprintf(buf, sizeof buf, "%02x ", frame[i]);
                shown += buf;
                if (alnum(next)) shown += "<";
            }
        }
        text("%s\n", shown.c_str());
        // Answers that arrive now are buffered; a write does not wait for them.
        for (int i = 0; i < 5; ++i) conns_.Handle_CAPI_Msg(0);
        // "Sent" only when CAPI took the block: a refused block is no success, and one the
        // connection could not carry any more means the line is gone.
        if (conns_.lineLost || conns_.state(current_) != ConnState::Connected) {
            text(" WriteISDNBlock returns ERROR_DIS_EXCHANGE\n");
            return ERROR_DIS_EXCHANGE;
        }
        // Frames of a long block sent before a failing one stay sent; the return code speaks only
        // for the failing frame.
        if (put != 0 || refusedHandle_ == handle) {
            text(" WriteISDNBlock returns ISDN_NOT_SENT\n");
            return ISDN_NOT_SENT;
        }
        text(" WriteISDNBlock returns \"SUCCESS\"....\n");
        offset += n;
    } while (offset < count);
    return 0;
}

int RemoteAdminLink::ReadISDNBlock(std::uint8_t* buffer) {
    if (!buffer) return ISDN_BAD_ARGUMENT;
    // Buffered frames are handed out before any lost line is reported.
    if (count_ == 0) {
        if (!started_) return ERROR_DIS_EXCHANGE;  // no call is up
        // Up to five polls of kReadPollMs, so an idle read takes about 100 ms unless another call
        // is waiting.
        for (int i = 0; i < 5 && count_ == 0; ++i) {
            if (othersWaiting && othersWaiting()) break;  // another call waits: let it in
            // Once the line is lost nothing is waited for: the polls only take in the
            // clearing's last messages.
            conns_.Handle_CAPI_Msg(conns_.lineLost ? 0 : kReadPollMs);
        }
        if (count_ == 0) {
            if (conns_.lineLost) {
                text(" ReadISDNBlock returns ERROR_DIS_EXCHANGE\n");
                return ERROR_DIS_EXCHANGE;
            }
            return 0;
        }
    }
    if (layer_.options().verbose) {
        text("\n -----------------");
        text("\n --- Read data ---");
        text("\n -----------------\n");
    }
    text("\n DATA BUFFER... Size : %d, Head : %d, Rear : %d\n", count_, head_, rear_);
    const std::size_t len = lengths_[head_];
    const std::uint8_t* f = ring_[head_].data();
    text("\nFrom Buffer : %s", renderReceived(ByteView(f, len), "%c\n").c_str());
    // Strips the 5-byte header and the trailing ETX. Example: a 9-byte frame gives 3 payload bytes
    // copied from offset 5; a frame of 3 to 5 bytes gives 0 bytes, the same result as nothing
    // read.
    const int n = len >= 6 ? static_cast<int>(len - 6) : 0;
    std::copy(f + 5, f + 5 + n, buffer);
    // With blocks cut at 2048 bytes the payload is at most 2042 bytes, and this terminating 0
    // makes the 2043 the caller's buffer must hold.
    buffer[n] = 0;
    --count_;
    // head_ advances modulo kRingSlots, so frames are read in the order they arrived.
    head_ = (head_ + 1) % kRingSlots;
    text(" Data have been read ....\n");
    text("\n DATA BUFFER... Size : %d, Head : %d, Rear : %d\n", count_, head_, rear_);
    text(" ReadISDNBlock returns %d....\n", n);
    return n;
}

}  // namespace tpx::isdn

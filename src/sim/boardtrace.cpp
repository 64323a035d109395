#include "sim/boardtrace.h"

#include <cstdio>
#include <span>

namespace tpx::sim {

namespace {

// A step of a scripted call. `fill` puts a dialled digit into the message.
enum class Fill { None, DialKey, DialKeyUp, Digit };

struct Step {
    char kind;
    std::uint8_t code;
    std::uint8_t p1;
    std::uint8_t p2;
    std::uint8_t state;
    Fill fill = Fill::None;
};

// A keyset (ETIB, DTIB): lift, dial two digits, seize a line by a flexible key, talk,
// hold, hang up. One internal message meets a state newer than most PC tools know.
constexpr Step kKeysetCall[] = {
    {'P', 0x10, 0, 0, 0x01},          // off-hook, idle
    {'-', 0xC0, 0, 0, 0x02},          // connect the device
    {'-', 0x4F, 0, 0, 0x02},          // LCD
    {'P', 0x18, 0, 0, 0x02, Fill::DialKey},
    {'P', 0x18, 0, 0, 0x04, Fill::DialKeyUp},
    {'P', 0x18, 0, 0, 0x04, Fill::DialKey},
    {'P', 0x18, 0, 0, 0x04, Fill::DialKeyUp},
    {'T', 0x0E, 0, 0, 0x04},          // dialling time-out
    {'I', 0x03, 0, 0, 0x04},          // seize
    {'-', 0x4E, 0, 0, 0x0D},          // LED
    {'P', 0x18, 0, 0x25, 0x0E},       // flexible key 6 pressed
    {'P', 0x18, 0, 0xA5, 0x0E},       // and released
    {'P', 0x18, 0, 0x6C, 0x06},       // HOLD
    {'I', 0x26, 0, 0, 0x50},          // a state of newer software
    {'P', 0x11, 0, 0, 0x06},          // on-hook
    {'-', 0xC1, 0, 0, 0x01},          // disconnect the device
};

// A single-line telephone (SLIB): DTMF receiver, digits, hook flash, hang up.
constexpr Step kSingleLineCall[] = {
    {'P', 0x10, 0, 0, 0x01},
    {'I', 0x64, 0, 0, 0x1C},          // DTMF receiver assigned
    {'P', 0x1A, 0, 0, 0x04, Fill::Digit},
    {'T', 0x16, 0, 0, 0x04},          // DTMF receiver time-out
    {'P', 0x18, 0, 0, 0x06},          // hook flash
    {'-', 0xC5, 0, 0, 0x06},          // ring tone
    {'P', 0x11, 0, 0, 0x06},
};

// An analogue line: outgoing call, then an incoming ring with caller ID.
constexpr Step kLineCall[] = {
    {'-', 0x30, 0, 0, 0x01},          // seize
    {'P', 0x15, 0, 0, 0x03},          // seize acknowledged
    {'-', 0x34, 0, 0, 0x05, Fill::Digit},
    {'P', 0x14, 0, 0, 0x05},          // digit sent
    {'T', 0x1E, 0, 0, 0x05},          // inter-digit time-out
    {'I', 0x06, 0, 0, 0x06},          // answer
    {'-', 0x31, 0, 0, 0x06},          // release
    {'P', 0x18, 0, 0, 0x0F},          // release acknowledged
    {'P', 0x10, 0, 0, 0x01},          // ring on
    {'P', 0x24, 0, 0, 0x02},          // caller ID
    {'P', 0x11, 0, 0, 0x02},          // ring off
};

// An ISDN line (BRIB, PRIB): an incoming call from SETUP to RELEASE.
constexpr Step kIsdnCall[] = {
    {'P', 0xFE, 0x01, 0xD5, 0x01},    // SETUP
    {'-', 0xFE, 0x01, 0xD1, 0x02},    // CALL PROCEEDING
    {'-', 0xFE, 0x01, 0xD0, 0x02},    // ALERTING
    {'-', 0xFE, 0x01, 0xD2, 0x06},    // CONNECT
    {'P', 0xFE, 0x01, 0xD3, 0x06},    // CONNECT ACKNOWLEDGE
    {'I', 0x06, 0, 0, 0x06},
    {'P', 0xFE, 0x01, 0xDE, 0x06},    // DISCONNECT
    {'-', 0xFF, 0x01, 0xDF, 0x0F},    // RELEASE
    {'P', 0xFF, 0x01, 0xE0, 0x0F},    // RELEASE COMPLETE
};

// The MISB's DTMF receivers.
constexpr Step kReceiverUse[] = {
    {'-', 0x30, 0, 0, 0},             // enable a receiver
    {'P', 0x10, 0, 0, 0, Fill::Digit},
    {'P', 0x10, 0, 0, 0, Fill::Digit},
    {'-', 0x31, 0, 0, 0},             // disable it
};

// The DVIB: a greeting played, a message recorded.
constexpr Step kVoiceUse[] = {
    {'-', 0x82, 0, 0, 0},             // start play
    {'-', 0x20, 0, 0, 0},             // prompt 32
    {'P', 0x10, 0, 0, 0},             // play ended
    {'-', 0x80, 0, 0, 0},             // start recording
    {'-', 0x81, 0, 0, 0},             // stop recording
};

std::span<const Step> scriptFor(const TraceBoard& b) {
    switch (b.type) {
        case 2: return kReceiverUse;
        case 3: case 4: return kKeysetCall;
        case 5: return kSingleLineCall;
        case 7: return b.kind == 11 || b.kind == 12 ? std::span<const Step>(kIsdnCall) : kLineCall;
        default: return kVoiceUse;
    }
}

bool traced(std::uint8_t type) {
    return type == 2 || type == 3 || type == 4 || type == 5 || type == 7 || type == 12;
}

}  // namespace

std::vector<TraceBoard> traceBoards(int model, ByteView header) {
    // Board data entry e (4 bytes at header offset 10 + 4e) sits in slot slotOf[e].
    std::vector<std::pair<int, int>> places;  // entry, slot
    switch (model & 0x0F) {
        case 1:
            for (int e = 0; e < 11; ++e) places.push_back({e, e + 1});
            break;
        case 3:
            places.push_back({7, 1});
            for (int e = 1; e <= 6; ++e) places.push_back({e, e + 1});
            break;
        default:
            for (int e = 0; e < 17; ++e) places.push_back({e, e + 1});
            break;
    }
    std::vector<TraceBoard> boards;
    for (auto [entry, slot] : places) {
        const std::size_t at = 10 + static_cast<std::size_t>(entry) * 4;
        if (at + 1 >= header.size() || !traced(header[at])) continue;
        boards.push_back({slot, header[at], header[at + 1]});
    }
    return boards;
}

BoardTraceScript::BoardTraceScript(std::vector<TraceBoard> boards, std::uint32_t seed)
    : boards_(std::move(boards)), ticks_(10000 + seed % 50000), random_(seed * 2654435761u + 1) {}

std::string BoardTraceScript::nextLine() {
    if (boards_.empty()) return {};
    const TraceBoard& board = boards_[board_];
    const std::span<const Step> script = scriptFor(board);
    Step s = script[step_];
    random_ = random_ * 1103515245u + 12345u;
    const std::uint8_t digit = static_cast<std::uint8_t>((random_ >> 16) % 12);
    switch (s.fill) {
        case Fill::None: break;
        case Fill::DialKey:
            key_ = static_cast<std::uint8_t>(0x10 + digit);
            s.p2 = key_;
            break;
        case Fill::DialKeyUp: s.p2 = static_cast<std::uint8_t>(0x80 | key_); break;
        case Fill::Digit:
            if (board.type == 2) s.p1 = digit;
            else s.p2 = digit;
            break;
    }
    ticks_ += 3 + (random_ >> 8) % 60;
    const int length = s.code >= 0xFE ? 6 : 4;
    char line[64];
    std::snprintf(line, sizeof line, "%u %c:%02X %02X  %02X %02X %02X  %02X\r\n", ticks_, s.kind, board.slot, length,
                  s.code, s.p1, s.p2, s.state);
    if (++step_ == script.size()) {
        step_ = 0;
        board_ = (board_ + 1) % boards_.size();
    }
    return line;
}

}  // namespace tpx::sim

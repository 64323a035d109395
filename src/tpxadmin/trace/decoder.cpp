/*
 * Turns one board trace line into a short description. decodeTraceLine finds the first blank p
 * after the leading digits and reads the slot at p+3. It looks up that slot's board type in the
 * slot table to pick a group (MISB, station, line, DVIB), then reads the kind letter, code,
 * parameter and state at fixed offsets from p and names them from the trace_names tables.
 * TraceFilter runs live terminal text through it, putting each description just before the line's
 * CR; TraceFileDecoder does the same for captured text and turns every line end into one LF. Both
 * keep the unfinished line between calls, so a line may be split anywhere.
 */
#include "tpxadmin/trace/decoder.h"

#include <cstdio>
#include <span>

#include "tpxadmin/trace/boardtable.h"
#include "tpxadmin/trace/tracenames.h"

namespace tpx::admin {

namespace {

using namespace trace_names;

// Field positions after the blank at p, and the line lengths (from the line's first
// character) each step needs.
constexpr std::size_t kAtKind = 1, kAtColon = 2, kAtSlot = 3, kAtLength = 6, kAtCode = 10;
// Offsets count from p, the minimum lengths from the line's first character, so a field may still
// lie past the line's end; field() then reads it as 0.
constexpr std::size_t kAtMisbParameter = 13, kAtParameter = 16, kAtIsdnType = 16, kAtState = 20;
constexpr std::size_t kMinLine = 12, kMinCodeLine = 17, kMinFullLine = 21;
// The length field must be 1 to 240; 0 fails, and that includes a length that is not hex, since
// field() reads it as 0.
constexpr unsigned kMaxLength = 0xF0;
// A code of 0xFE or 0xFF marks an ISDN message, whatever the group or kind letter, with its
// message type at p+16.
constexpr unsigned kIsdnCodeA = 0xFE, kIsdnCodeB = 0xFF;

enum class Group { None, Misb, Station, Line, Dvib };

// Type 2 is the MISB, 3 to 5 the ETIB, DTIB and SLIB, 7 every line board whatever its kind, 12 the
// DVIB; any other type, the STIB, the MPB and an unset 0xFF slot among them, gives Group::None and
// so no description.
Group groupOf(std::uint8_t type) {
    switch (type) {
        case 2: return Group::Misb;
        case 3: case 4: case 5: return Group::Station;
        case 7: return Group::Line;
        case 12: return Group::Dvib;
        default: return Group::None;
    }
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The two-character hex field at `at`; 0 when a character is not a hex digit or the line
// ends before it.
unsigned field(std::string_view line, std::size_t at) {
    // Example: "4E" reads 4 * 16 + 14 = 78; a field that needs characters beyond the line, or that
    // holds a non-hex character, reads 0, the same as "00".
    if (at + 2 > line.size()) return 0;
    const int hi = hexValue(line[at]), lo = hexValue(line[at + 1]);
    if (hi < 0 || lo < 0) return 0;
    return static_cast<unsigned>(hi * 16 + lo);
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n'; }

// Example: 0x4E gives "0x4E"; codes come from field() and so are at most 0xFF, which fits the
// 8-byte buffer.
std::string hexCode(unsigned code) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", code);
    return text;
}

// kStationStates has 78 names, so state 0x4E (78) is the first to show in hex, as "STA_0x4E".
std::string stationState(unsigned state) {
    return state < kStationStates.size() ? std::string(kStationStates[state]) : "STA_" + hexCode(state);
}

// kLineStates has 57 names, so state 0x39 (57) is the first to show as "COL_0x39".
std::string lineState(unsigned state) {
    return state < kLineStates.size() ? std::string(kLineStates[state]) : "COL_" + hexCode(state);
}

std::string named(std::string_view name) { return " < " + std::string(name); }

// " < <what> in <state>"
std::string inState(std::string_view what, const std::string& state) {
    // An empty `what`, used for the SLIB key event and for empty names in the tables, gives " <
    // in " followed by the state.
    std::string d = " < ";
    d += what;
    d += " in ";
    d += state;
    return d;
}

// Commands common to every board are looked up first, so a group's own table only names codes they
// lack. A DVIB code from 17 to 64 that is not in its table is a prompt.
std::string command(Group group, unsigned code) {
    const std::string_view* name = find(kCommonCommands, code);
    switch (group) {
        case Group::Misb:
            if (!name) name = find(kMisbCommands, code);
            break;
        case Group::Station:
            if (!name) name = find(kStationCommands, code);
            break;
        case Group::Line:
            if (!name) name = find(kLineCommands, code);
            break;
        case Group::Dvib:
            if (!name) name = find(kDvibCommands, code);
            if (!name && code >= kFirstPrompt && code <= kLastPrompt) name = &kPlayPrompt;
            break;
        case Group::None: break;
    }
    // A command without a name says nothing worth showing.
    return name && !name->empty() ? named(*name) : std::string();
}

// A keyset key (station event 24 from an ETIB or DTIB): bit 0x80 of the parameter is the
// release, the rest the key code.
std::string keyEvent(unsigned parameter, unsigned state) {
    // Example: parameter 0xE0 has the release bit and key 0x60 (96), giving " < DktuR:DOWN_KEY in
    // " followed by the station state.
    std::string d = parameter & 0x80 ? " < DktuR:" : " < DktuP:";
    const unsigned key = parameter & 0x7F;
    // Keys 0 to 15 give only the press or release prefix, with no state.
    if (key < 16) return d;
    if (key < 32) {
        d += "Dial-";
        // Key 16 gives '1', key 25 '0', key 31 'D'.
        d += kDialCharacters[key - 16];
    } else if (key < 96) {
        // Flex keys are numbered from 1: key 32 is Flex-1, key 95 Flex-64.
        d += "Flex-" + std::to_string(key - 31);
    } else if (key - kFirstKeyName < kKeyNames.size()) {
        // Keys 109 to 127 skip this and get the bare prefix followed by the state.
        d += kKeyNames[key - kFirstKeyName];
    }
    d += " in ";
    d += stationState(state);
    return d;
}

std::string event(Group group, std::uint8_t type, unsigned code, unsigned parameter, unsigned state) {
    switch (group) {
        case Group::Misb:
            // The MISB's DTMF digit is the parameter from p+13: 0 gives '1', 9 gives '0', and 16
            // or more shows in hex.
            if (code == kMisbDtmf) {
                if (parameter < kDialCharacters.size()) return " < DTMF-" + std::string(1, kDialCharacters[parameter]);
                return " < DTMF-" + hexCode(parameter);
            }
            if (const std::string_view* name = find(kMisbEvents, code)) return named(*name);
            return {};
        case Group::Station:
            // On an ETIB or DTIB code 24 is a keyset key; a SLIB (type 5) shows only its state.
            if (code == kKeyEvent) return type == 5 ? inState("", stationState(state)) : keyEvent(parameter, state);
            if (const std::string_view* name = find(kStationEvents, code)) return inState(*name, stationState(state));
            return {};
        case Group::Line:
            if (const std::string_view* name = find(kLineEvents, code)) return inState(*name, lineState(state));
            return {};
        case Group::Dvib:
            if (const std::string_view* name = find(kDvibEvents, code)) return named(*name);
            return {};
        case Group::None: return {};
    }
    return {};
}

// An internal message or a timer of a station or a line, with the station's or line's state.
std::string nameInState(Group group, std::span<const std::string_view> stationNames,
                        std::span<const std::string_view> lineNames, unsigned code, unsigned state) {
    // A code past a table's end gives nothing, while an empty name inside it still gives the
    // state. The MISB and DVIB never get here, because decodeTraceLine sends their internal
    // messages and timers to event().
    if (group == Group::Station && code < stationNames.size()) return inState(stationNames[code], stationState(state));
    if (group == Group::Line && code < lineNames.size()) return inState(lineNames[code], lineState(state));
    return {};
}

}  // namespace

// Example: "0123 P:03 05  10 00 00  01" has p = 4; with slot 3 holding a SLIB it is a station
// event, code 0x10 Off-Hook with state 1, giving " < Off-Hook in STA_IDLE".
std::string decodeTraceLine(std::string_view line, const BoardTable& table) {
    if (line.size() < kMinLine || line[0] < '0' || line[0] > '9') return {};
    std::size_t p = 0;
    while (p < line.size() && !isBlank(line[p])) ++p;
    if (p + kAtColon >= line.size() || line[p + kAtColon] != ':') return {};
    const unsigned slot = field(line, p + kAtSlot);
    // A slot field that is not hex reads 0 and so names slot 0.
    if (slot >= static_cast<unsigned>(kSlotCount)) return {};
    const SlotEntry board = slotEntry(table, static_cast<int>(slot));
    const Group group = groupOf(board.type);
    if (group == Group::None) return {};

    const unsigned length = field(line, p + kAtLength);
    if (length < 1 || length > kMaxLength || line.size() < kMinCodeLine) return {};
    const unsigned code = field(line, p + kAtCode);
    if (code == kIsdnCodeA || code == kIsdnCodeB) {
        const std::string_view* name = find(kIsdnTypes, field(line, p + kAtIsdnType));
        // ISDN type 224 has an empty name and still gives " < ISDN:"; a type that is not listed
        // gives nothing.
        return name ? " < ISDN:" + std::string(*name) : std::string();
    }

    if (line.size() < kMinFullLine) return {};
    // The MISB's parameter is the first one, at p+13; every other group uses the second, at p+16.
    const unsigned parameter = field(line, p + (group == Group::Misb ? kAtMisbParameter : kAtParameter));
    const unsigned state = field(line, p + kAtState);
    const char kind = line[p + kAtKind];
    // The MISB and the DVIB report their internal messages and timers as events.
    const bool asEvent = kind == 'P' || ((kind == 'I' || kind == 'T') && (group == Group::Misb || group == Group::Dvib));
    if (kind == '-') return command(group, code);
    if (asEvent) return event(group, board.type, code, parameter, state);
    // A line board names only internal messages 0 to 9; a station board uses the whole table.
    if (kind == 'I')
        return nameInState(group, kInternalMessages, std::span(kInternalMessages).first(kLineInternalMessages), code, state);
    if (kind == 'T') return nameInState(group, kStationTimers, kLineTimers, code, state);
    return {};
}

// Every character passes through unchanged; only descriptions are added, and the unfinished line
// is carried over in line_ to the next call.
std::string TraceFilter::filter(std::string_view text, const BoardTable& table) {
    std::string out;
    out.reserve(text.size() + 32);
    for (char c : text) {
        if (c == '\r') {
            // The description is added before the CR itself is copied below, so it ends the
            // visible line.
            out += decodeTraceLine(line_, table);
            line_.clear();
        } else if (c == '\n') {
            // In CR LF the LF finds the line already cleared; a line ended by LF alone is never
            // described.
            line_.clear();
        } else if (line_.size() < kMaxLine) {
            line_.push_back(c);
        }
        out.push_back(c);
    }
    return out;
}

std::string TraceFileDecoder::feed(std::string_view chunk) {
    std::string out;
    out.reserve(chunk.size() + 32);
    for (char c : chunk) {
        // afterCr_ outlives the call, so a CR that ends one chunk and an LF that starts the next
        // still make a single line end.
        const bool lfAfterCr = c == '\n' && afterCr_;
        afterCr_ = c == '\r';
        if (lfAfterCr) continue;
        if (c == '\r' || c == '\n') {
            endLine(out);
            continue;
        }
        if (line_.size() < TraceFilter::kMaxLine) line_.push_back(c);
        else whole_ = false;
        out.push_back(c);
    }
    return out;
}

// Input that ended with a line end leaves nothing to flush and gives an empty text; afterCr_ is
// cleared so that new input starts fresh.
std::string TraceFileDecoder::finish() {
    std::string out;
    if (!line_.empty()) endLine(out);
    afterCr_ = false;
    return out;
}

void TraceFileDecoder::endLine(std::string& out) {
    const std::string description = decodeTraceLine(line_, table_);
    // Decoding reads fixed positions, so a line logged with its description appended decodes to
    // the same text, and that ending is not added twice: "0123 P:03 05  10 00 00  01 < Off-Hook in
    // STA_IDLE" comes out as it was.
    const bool decodedBefore = whole_ && !description.empty() && std::string_view(line_).ends_with(description);
    if (!decodedBefore) out += description;
    out.push_back('\n');
    line_.clear();
    whole_ = true;
}

}  // namespace tpx::admin

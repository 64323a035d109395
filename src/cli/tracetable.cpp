/*
 * Builds the board table for trace decoding from the collected command-line steps. slotTableFrom
 * starts from an empty table and applies each step in order: a --user step replaces the whole
 * table with the one read from a user file, and a --slot step overwrites one slot entry. A --slot
 * after --user therefore adjusts the file's table, while a --user after --slot discards the
 * earlier slot settings. Every problem becomes a usage failure that carries the option's own text.
 */
#include "cli/tracetable.h"

#include <charconv>

#include "common/files.h"
#include "tpxadmin/trace/boardtable.h"

namespace tpx::cli {

namespace {

// A byte value as a decimal number or 0xHH.
std::optional<int> byteValue(std::string_view text) {
    // The 0x prefix counts only when digits follow it, so "0x" alone stays base 10; from_chars
    // then stops at the 'x' and the value is rejected because it did not reach the end.
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    int v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, base);
    // Only text that is wholly consumed and lies in 0..255 is accepted: "0x1F" gives 31, while
    // "256", "12a" and "-1" (from_chars reads the sign, and the range check rejects it) give
    // nothing.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || v < 0 || v > 255) return std::nullopt;
    return v;
}

// "N=TYPE[:KIND]": slot N gets the board; version unknown.
Failure applySlot(const std::string& value, admin::BoardTable& table) {
    const std::string what = "--slot " + value + ": ";
    const std::size_t eq = value.find('=');
    if (eq == std::string::npos) return {kExitUsage, what + "give it as N=TYPE or N=TYPE:KIND"};
    // The slot goes through byteValue too, so "0x0A=..." names slot 10; any value at or above
    // kSlotCount is refused.
    const std::optional<int> slot = byteValue(std::string_view(value).substr(0, eq));
    if (!slot || *slot >= admin::kSlotCount) return {kExitUsage, what + "slots are numbered 0 to 17"};
    std::string_view type = std::string_view(value).substr(eq + 1);
    std::string_view kind;
    if (const std::size_t colon = type.find(':'); colon != std::string_view::npos) {
        kind = type.substr(colon + 1);
        type = type.substr(0, colon);
    }
    admin::SlotEntry entry;
    // A number is tried before a name and sets only the type, leaving the kind at SlotEntry's
    // default; a board name sets both type and kind.
    if (const std::optional<int> number = byteValue(type)) {
        entry.type = static_cast<std::uint8_t>(*number);
    } else if (const std::optional<admin::BoardKind> board = admin::boardByName(type)) {
        entry.type = board->type;
        entry.kind = board->kind;
    } else {
        return {kExitUsage, what + "the type is a number from 0 to 255 or one of " + admin::boardNameList()};
    }
    // A kind after the colon overrides the kind a board name gave; "N=TYPE:" with nothing after
    // the colon counts as no kind.
    if (!kind.empty()) {
        const std::optional<int> k = byteValue(kind);
        if (!k) return {kExitUsage, what + "the kind is a number from 0 to 255"};
        entry.kind = static_cast<std::uint8_t>(*k);
    }
    admin::setSlotEntry(table, *slot, entry);
    return {};
}

// Both a file that cannot be read and one too short for a header are usage failures, and in both
// cases the table is left as it was.
Failure applyUserFile(const std::string& file, admin::BoardTable& table) {
    SysStatus error;
    const std::optional<std::string> data = readFile(file, &error);
    if (!data) return {kExitUsage, error.message()};
    const std::optional<admin::BoardTable> fromFile = admin::boardTableFromUserFile(asBytes(*data));
    if (!fromFile) return {kExitUsage, file + ": too short to be a user file"};
    // The file's table replaces everything, including any slots set by earlier --slot steps.
    table = *fromFile;
    return {};
}

}  // namespace

void addSlotTableOptions(Command& c, std::vector<Step>& steps) {
    c.group("Slot table")
        .step("--user", steps, true, "the slot table of this user file (*.usr), as a transfer of it fills it", "FILE")
        .step("--slot", steps, true,
              "slot N (0 to 17) holds a board of TYPE: a name (DTIB, ETIB, SLIB, COB, BRIB, PRIB, DVIB, MISB, "
              "NONE, ...) or a type code, with the kind of a line board after a colon (repeatable; a later "
              "option wins)",
              "N=TYPE[:KIND]");
}

Failure slotTableFrom(const std::vector<Step>& steps, admin::BoardTable& table) {
    // The table is reset first, so nothing the caller passed in survives; on a failure it holds
    // the steps applied up to that point.
    table = admin::emptyBoardTable();
    if (steps.empty()) return {kExitUsage, "no slot table: give --user FILE.usr or --slot N=TYPE"};
    for (const Step& s : steps) {
        // Any step whose option is not "user" is parsed as a --slot value.
        const Failure f = s.option == "user" ? applyUserFile(s.value, table) : applySlot(s.value, table);
        if (f) return f;
    }
    // A user file of another model (or not a user file at all) gives a table of no boards:
    // nothing would ever be decoded.
    if (!admin::anyBoardSet(table))
        return {kExitUsage, "the slot table names no boards (is --user a TPX300, TPX560 or TPX-RVII user file?)"};
    return {};
}

}  // namespace tpx::cli

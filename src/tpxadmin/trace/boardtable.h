// The slot table behind board trace decoding: the main frame's board configuration table
// seen as 18 slots of 4 bytes (type, kind, version as major and minor nibble, version
// letter), all 0xFF until a transfer or the Board Trace Setting dialog fills it. Here are the
// board names by type and kind, the types the dialog offers, and the dialog's work on its
// copy of the table.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "tpxadmin/transfer/userfile.h"

namespace tpx::admin {

inline constexpr int kSlotCount = 18;
inline constexpr std::uint8_t kNoBoard = 0xFF;

struct SlotEntry {
    std::uint8_t type = kNoBoard;
    std::uint8_t kind = kNoBoard;
    std::uint8_t version = kNoBoard;  // high nibble major digit, low nibble minor digit
    std::uint8_t letter = kNoBoard;
};

// Slot `slot` (0 to 17) of the table.
SlotEntry slotEntry(const BoardTable& table, int slot);
void setSlotEntry(BoardTable& table, int slot, const SlotEntry& entry);

// The five-character, blank-padded board name of a type code and kind: "DTIB ", "COB  ",
// "BRIB " (type 7, kind 12), "MPB  ", ... and "NONE " for a type without a board.
std::string_view boardName(std::uint8_t type, std::uint8_t kind);

// The types the dialog offers, in its order: DTIB, ETIB, SLIB, COB, DVIB, MISB, NONE.
inline constexpr std::array<std::uint8_t, 7> kOfferedTypes = {4, 3, 5, 7, 12, 2, kNoBoard};

// The type and kind of a board name ("dtib", "BRIB", "NONE"; blanks and case ignored);
// nullopt for a name no board has.
struct BoardKind {
    std::uint8_t type;
    std::uint8_t kind;
};
std::optional<BoardKind> boardByName(std::string_view name);
// The names boardByName knows, for messages: "DTIB, ETIB, ...".
std::string boardNameList();

// Whether trace decoding is wanted with this table: at least one slot names a board.
bool anyBoardSet(const BoardTable& table);

// The line of list 1294 for a slot: "slot%2d:%s %s" with the board name and, for a type
// from 1 to 253, the version as " 1.2A".
std::string slotLine(const BoardTable& table, int slot);

// The slot table of a user file (new or old format), as a transfer of it would fill the
// table; nullopt when the file is too short to hold a basic header.
std::optional<BoardTable> boardTableFromUserFile(ByteView file);

// Dialog 146's work on a copy of the slot table.
class BoardTraceSetting {
public:
    explicit BoardTraceSetting(const BoardTable& table) : table_(table) {}

    // The 18 lines of list 1294.
    std::vector<std::string> slotLines() const;
    // The entries of list 1295: the names of kOfferedTypes.
    static std::vector<std::string_view> typeNames();
    // The entry of list 1295 whose name is the slot's board name (kind ignored); nullopt
    // when no entry has it (an MPB or STIB slot).
    std::optional<int> typeIndexFor(int slot) const;
    // Entry `typeIndex` of list 1295 chosen for `slot`: the slot's bytes become 0xFF with
    // that type in byte 0. Returns the slot's new line, "slot%2d: %s".
    std::string chooseType(int slot, int typeIndex);

    const BoardTable& table() const { return table_; }

private:
    BoardTable table_;
};

}  // namespace tpx::admin

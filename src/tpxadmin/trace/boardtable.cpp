#include "tpxadmin/trace/boardtable.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cstdio>

namespace tpx::admin {

namespace {

struct BoardNameEntry {
    std::uint8_t type;
    int kind;  // -1: any kind
    std::string_view name;
};

// First match wins; the line boards of type 7 are told apart by their kind.
constexpr std::array<BoardNameEntry, 14> kBoardNames = {{
    {2, -1, "MISB "},
    {3, -1, "ETIB "},
    {4, -1, "DTIB "},
    {5, -1, "SLIB "},
    {7, 2, "DIDB "},
    {7, 3, "CTIB "},
    {7, 4, "AC15 "},
    {7, 10, "DCOB "},
    {7, 11, "PRIB "},
    {7, 12, "BRIB "},
    {7, -1, "COB  "},
    {8, -1, "STIB "},
    {13, -1, "STIB "},
    {12, -1, "DVIB "},
}};
constexpr std::string_view kMpbName = "MPB  ";
constexpr std::string_view kNoneName = "NONE ";
constexpr std::uint8_t kMpbType = 254;

// Every board a name stands for: the offered types first (NONE is 0xFF, COB any line
// board), then the line boards by kind, the STIB and the MPB.
constexpr std::array<BoardKind, 15> kNamedBoards = {{
    {4, kNoBoard}, {3, kNoBoard}, {5, kNoBoard}, {7, kNoBoard}, {12, kNoBoard}, {2, kNoBoard}, {kNoBoard, kNoBoard},
    {7, 2}, {7, 3}, {7, 4}, {7, 10}, {7, 11}, {7, 12}, {8, kNoBoard}, {kMpbType, kNoBoard}}};

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

}  // namespace

SlotEntry slotEntry(const BoardTable& table, int slot) {
    assert(slot >= 0 && slot < kSlotCount);
    const std::size_t at = static_cast<std::size_t>(slot) * 4;
    return {table[at], table[at + 1], table[at + 2], table[at + 3]};
}

void setSlotEntry(BoardTable& table, int slot, const SlotEntry& e) {
    assert(slot >= 0 && slot < kSlotCount);
    const std::size_t at = static_cast<std::size_t>(slot) * 4;
    table[at] = e.type;
    table[at + 1] = e.kind;
    table[at + 2] = e.version;
    table[at + 3] = e.letter;
}

std::string_view boardName(std::uint8_t type, std::uint8_t kind) {
    if (type == kMpbType) return kMpbName;
    for (const BoardNameEntry& e : kBoardNames)
        if (e.type == type && (e.kind < 0 || e.kind == kind)) return e.name;
    return kNoneName;
}

std::optional<BoardKind> boardByName(std::string_view name) {
    name = trimmed(name);
    for (const BoardKind& b : kNamedBoards) {
        const std::string_view known = trimmed(boardName(b.type, b.kind));
        if (known.size() == name.size() &&
            std::equal(known.begin(), known.end(), name.begin(), [](char a, char c) {
                return a == std::toupper(static_cast<unsigned char>(c));
            }))
            return b;
    }
    return std::nullopt;
}

std::string boardNameList() {
    std::string list;
    for (const BoardKind& b : kNamedBoards) {
        if (!list.empty()) list += ", ";
        list += trimmed(boardName(b.type, b.kind));
    }
    return list;
}

bool anyBoardSet(const BoardTable& table) {
    for (int slot = 0; slot < kSlotCount; ++slot)
        if (slotEntry(table, slot).type != kNoBoard) return true;
    return false;
}

std::string slotLine(const BoardTable& table, int slot) {
    const SlotEntry e = slotEntry(table, slot);
    std::string version;
    // A version byte of 0xFF is unset (a slot chosen in the dialog has no version): nothing
    // to show rather than " F.F?".
    if (e.type >= 1 && e.type <= 253 && e.version != kNoBoard) {
        // A letter byte the switch left unset must not put a control character in the list.
        const char letter = e.letter >= 0x20 && e.letter <= 0x7E ? static_cast<char>(e.letter) : '?';
        char v[8];
        std::snprintf(v, sizeof v, " %X.%X%c", e.version >> 4, e.version & 0x0F, letter);
        version = v;
    }
    char line[40];
    std::snprintf(line, sizeof line, "slot%2d:%s %s", slot, std::string(boardName(e.type, e.kind)).c_str(),
                  version.c_str());
    return line;
}

std::optional<BoardTable> boardTableFromUserFile(ByteView file) {
    // A new-format file has its prefix before the header; an old one starts with it.
    std::optional<Bytes> header;
    if (hasMagic(file)) header = readHeader(file, Phase::Basic);
    else if (file.size() >= kBasicHeaderSize) header = Bytes(file.begin(), file.begin() + kBasicHeaderSize);
    if (!header) return std::nullopt;
    return boardTableFromHeader(*header);
}

std::vector<std::string> BoardTraceSetting::slotLines() const {
    std::vector<std::string> lines;
    for (int slot = 0; slot < kSlotCount; ++slot) lines.push_back(slotLine(table_, slot));
    return lines;
}

std::vector<std::string_view> BoardTraceSetting::typeNames() {
    std::vector<std::string_view> names;
    for (std::uint8_t type : kOfferedTypes) names.push_back(boardName(type, kNoBoard));
    return names;
}

std::optional<int> BoardTraceSetting::typeIndexFor(int slot) const {
    // Kind ignored: every line board answers to "COB  ".
    const std::string_view name = boardName(slotEntry(table_, slot).type, 0);
    for (std::size_t i = 0; i < kOfferedTypes.size(); ++i)
        if (boardName(kOfferedTypes[i], 0) == name) return static_cast<int>(i);
    return std::nullopt;
}

std::string BoardTraceSetting::chooseType(int slot, int typeIndex) {
    assert(typeIndex >= 0 && typeIndex < static_cast<int>(kOfferedTypes.size()));
    SlotEntry e;
    e.type = kOfferedTypes[static_cast<std::size_t>(typeIndex)];
    setSlotEntry(table_, slot, e);
    char line[40];
    std::snprintf(line, sizeof line, "slot%2d: %s", slot, std::string(boardName(e.type, e.kind)).c_str());
    return line;
}

}  // namespace tpx::admin

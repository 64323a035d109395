#include "tpxadmin/tables/stationname.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "common/textlines.h"
#include "tpxadmin/link/commlink.h"

namespace tpx::admin {

namespace {
// A name the record holds and a file gives back.
bool isStorableName(std::string_view s) {
    return s.size() <= StationNameTable::kNameSize && std::all_of(s.begin(), s.end(), isNameCharacter);
}
}  // namespace

GridPosition stationGridPosition(int entry) {
    return {entry % StationNameTable::kRowsPerPair, entry / StationNameTable::kRowsPerPair * 2};
}

StationNameTable::StationNameTable() : TableModel(kEntries, 2) {}

void StationNameTable::beginDownload() {
    next_ = 0;
    known_.clear();
    knownComplete_ = false;
}

int StationNameTable::timerId() const { return kTimerStationName; }

ColumnRule StationNameTable::rule(int column) const {
    if (column == kStName) return {static_cast<int>(kNameSize), false, false};
    return {};  // the numbers are the switch's
}

RecordCheck StationNameTable::takeRecord(ByteView rec) {
    RecordCheck check;
    const int station = (rec[0] << 8) | rec[1];
    if (station == 0xFFFF) {
        check.accept = true;
        return check;
    }
    if (station >= 10000) return check;
    for (std::size_t i = 2; i < 2 + kNameSize; ++i) {
        if (rec[i] > 126 && rec[i] != 0xFF) {
            char hex[4];
            for (std::uint8_t b : rec) {
                std::snprintf(hex, sizeof hex, "%x", b);
                check.terminal += hex;
            }
            check.terminal += "\r";
            return check;
        }
    }
    const int entry = entryFor(station);
    if (entry < 0) return check;  // no entry left to show it in
    std::string name;
    for (std::size_t i = 2; i < 2 + kNameSize && rec[i] != 0 && rec[i] != 0xFF; ++i)
        name.push_back(static_cast<char>(rec[i]));
    setCell(entry, kStNumber, std::to_string(station));
    setCell(entry, kStName, name);
    check.accept = true;
    check.row = entry;
    check.progress = (entry + 1) / 2;
    return check;
}

int StationNameTable::entryFor(int station) {
    // The station just taken once more: its ACK was lost, and the NAK of the time-out made
    // the switch repeat it. It replaces that entry; a second entry would shift every later one.
    if (next_ > 0 && cell(next_ - 1, kStNumber) == std::to_string(station)) return next_ - 1;
    if (next_ >= kEntries) return -1;
    known_.insert(std::upper_bound(known_.begin(), known_.end(), station), station);
    return next_++;
}

int StationNameTable::takeUnreadable(ByteView rec) {
    const int station = (rec[0] << 8) | rec[1];
    const int entry = station < 10000 ? entryFor(station) : -1;
    if (entry < 0) return -1;
    setCell(entry, kStNumber, std::to_string(station));
    setCell(entry, kStName, kUnreadable);
    return entry;
}

std::optional<std::string> StationNameTable::validate() const {
    // Only what is going to be stored: a number the switch takes, a name it can send back.
    for (int entry = 0; entry < kEntries; ++entry) {
        const std::string& number = cell(entry, kStNumber);
        if (!changed(entry) || number.empty()) continue;
        if (!parseNumber(number, 9999)) return "Station " + number + ": Invalid Station No.";
        if (!isStorableName(cell(entry, kStName))) return "Station " + number + ": Invalid Name";
    }
    return std::nullopt;
}

int StationNameTable::nextChanged(int after) const {
    for (int entry = std::max(after + 1, 0); entry < kEntries; ++entry)
        if (changed(entry)) return entry;
    return -1;
}

std::optional<Bytes> StationNameTable::storeBytes(int entry) const {
    auto station = parseNumber(cell(entry, kStNumber), 9999);
    if (!station) return std::nullopt;  // no number: nothing to store it under
    Bytes out = {kStore};
    appendBe16(out, static_cast<std::uint16_t>(*station));
    const std::string& name = cell(entry, kStName);
    for (std::size_t i = 0; i < kNameSize; ++i) out.push_back(i < name.size() ? static_cast<std::uint8_t>(name[i]) : 0);
    out.push_back(0);
    return out;
}

std::string StationNameTable::storeStatus(int entry) const { return "Wait sta" + cell(entry, kStNumber); }

TableFileDialog StationNameTable::fileDialog() const {
    return {".\\user\\*.snm", "snm", "Station name Files (*.snm)", "Station Name Program Write File:",
            "Station Name Program Read File:"};
}

std::optional<std::string> StationNameTable::fileText(std::string* failure) const {
    std::string out;
    std::map<std::string, int> seen;
    for (int entry = 0; entry < kEntries; ++entry) {
        const std::string& number = cell(entry, kStNumber);
        if (number.empty()) continue;
        // Only what reads back: a station once, a name the record holds.
        const std::string& name = cell(entry, kStName);
        if (!parseNumber(number, 9999) || ++seen[number] > 1) {
            *failure = "Station " + number + ": Invalid Station No.";
            return std::nullopt;
        }
        if (!isStorableName(name)) {
            *failure = "Station " + number + ": Invalid Name";
            return std::nullopt;
        }
        out += std::to_string(*parseNumber(number, 9999)) + " " + name + "\r\n";
    }
    return out;
}

namespace {

// A line is read into room for 99 characters.
constexpr std::size_t kFileLineMax = 99;

struct StationLine {
    int station = 0;
    std::string name;  // upper case
};

// Checks every line of a file (stopping at the first that fails) and hands each to `take`.
// `known`: the switch's stations (sorted), or nullptr when they are not known. Empty lines
// are passed over.
template <typename Take>
bool parseStationFile(LineReader& lines, const std::vector<int>* known, TableFileFailure* failure, Take take) {
    std::map<int, std::uint64_t> seen;  // station -> its line (at most 192)
    auto check = [&](std::string_view text, std::uint64_t number) -> std::string {
        if (seen.size() == static_cast<std::size_t>(StationNameTable::kEntries))
            return "one line too many (the table holds " + std::to_string(StationNameTable::kEntries) + " stations)";
        const auto blank = text.find(' ');
        const std::string_view numberText = text.substr(0, blank);
        auto station = numberText.size() <= 4 ? parseNumber(numberText, 9999) : std::nullopt;
        if (!station) return "the line does not begin with a station number (0 to 9999)";
        const std::string prefix = "Station " + std::to_string(*station) + ": ";
        if (auto [at, fresh] = seen.emplace(*station, number); !fresh)
            return prefix + "a second line for this station (the first is line " + std::to_string(at->second) + ")";
        if (known && !std::binary_search(known->begin(), known->end(), *station))
            return prefix + "the switch has no such station";
        StationLine l{*station, {}};
        if (blank != std::string_view::npos) l.name = upper(trimRight(text.substr(blank + 1)));
        if (l.name.size() > StationNameTable::kNameSize)
            return prefix + "Invalid Name (at most " + std::to_string(StationNameTable::kNameSize) + " characters)";
        take(std::move(l));
        return {};
    };
    return checkTableLines(lines, isNameCharacter, kFileLineMax, failure, check);
}

}  // namespace

bool checkStationNameFile(LineReader& lines, TableFileFailure* failure) {
    return parseStationFile(lines, nullptr, failure, [](StationLine&&) {});
}

std::optional<int> StationNameTable::takeFile(LineReader& lines, TableFileFailure* failure, bool apply) {
    std::vector<StationLine> parsed;  // at most 192
    if (!parseStationFile(lines, knownComplete_ ? &known_ : nullptr, failure,
                          [&](StationLine&& l) { parsed.push_back(std::move(l)); }))
        return std::nullopt;
    if (!apply) return 0;
    // The lines fill the entries in order from the first.
    int marked = 0;
    int entry = 0;
    for (const StationLine& l : parsed) {
        const std::string number = std::to_string(l.station);
        bool entryChanged = false;
        if (cell(entry, kStNumber) != number) {
            setCell(entry, kStNumber, number);
            entryChanged = true;
        }
        if (cell(entry, kStName) != l.name) {
            setCell(entry, kStName, l.name);
            entryChanged = true;
        }
        if (entryChanged) {
            setChanged(entry, true);
            ++marked;
        }
        ++entry;
    }
    return marked;
}

}  // namespace tpx::admin

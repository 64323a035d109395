#include "tpxadmin/tables/stationname.h"

#include <algorithm>
#include <cstdio>

#include "tpxadmin/link/commlink.h"

namespace tpx::admin {

namespace {
bool hasHighByte(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) > 126; });
}
}  // namespace

GridPosition stationGridPosition(int entry) {
    return {entry % StationNameTable::kRowsPerPair, entry / StationNameTable::kRowsPerPair * 2};
}

StationNameTable::StationNameTable() : TableModel(kEntries, 2) {}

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
    if (next_ >= kEntries) return check;  // no entry left to show it in
    const int entry = next_++;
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

std::optional<std::string> StationNameTable::validate() const {
    // Only what is going to be stored: a number the switch takes, a name it can send back.
    for (int entry = 0; entry < kEntries; ++entry) {
        const std::string& number = cell(entry, kStNumber);
        if (!changed(entry) || number.empty()) continue;
        if (!parseNumber(number, 9999)) return "Station " + number + ": Invalid Station No.";
        if (hasHighByte(cell(entry, kStName))) return "Station " + number + ": Invalid Name";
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

std::optional<std::string> StationNameTable::fileText(std::string* /*failure*/) const {
    std::string out;
    for (int entry = 0; entry < kEntries; ++entry) {
        const std::string& number = cell(entry, kStNumber);
        if (number.empty()) continue;
        auto n = parseNumber(number, 65535);
        out += (n ? std::to_string(*n) : number) + " " + cell(entry, kStName) + "\r\n";
    }
    return out;
}

int StationNameTable::readFileText(std::string_view text) {
    int marked = 0;
    int entry = 0;
    leftOver_ = 0;
    for (std::string_view line : fileLines(text)) {
        if (line.empty()) continue;
        if (entry >= kEntries) {
            ++leftOver_;
            continue;
        }
        const auto blank = line.find(' ');
        std::string number(line.substr(0, blank));
        if (auto n = parseNumber(number, 65535)) number = std::to_string(*n);
        std::string_view name = blank == std::string_view::npos ? std::string_view() : trimRight(line.substr(blank + 1));
        name = trimRight(name.substr(0, kNameSize));  // as it would read back
        bool entryChanged = false;
        if (cell(entry, kStNumber) != number) {
            setCell(entry, kStNumber, number);
            entryChanged = true;
        }
        if (cell(entry, kStName) != name) {
            setCell(entry, kStName, std::string(name));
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

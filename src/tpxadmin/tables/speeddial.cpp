#include "tpxadmin/tables/speeddial.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "common/textlines.h"
#include "tpxadmin/link/commlink.h"

namespace tpx::admin {

namespace {

enum class Route { None, Co, Group, Invalid };

// Routes are recognised without regard to case; COG and LOOP are the same route (the
// LYRA models call it LOOP).
Route routeOf(std::string_view text) {
    const std::string u = upper(text);
    if (u == "NONE") return Route::None;
    if (u == "CO") return Route::Co;
    if (u == "COG" || u == "LOOP") return Route::Group;
    return Route::Invalid;
}

std::string binText(const char* fmt, int bin) {
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, bin);
    return buf;
}

// The text of a NUL-padded field.
std::string fieldText(ByteView record, std::size_t offset, std::size_t size) {
    std::string s;
    for (std::size_t i = offset; i < offset + size && record[i] != 0; ++i) s.push_back(static_cast<char>(record[i]));
    return s;
}

void putField(Bytes& record, std::size_t offset, std::size_t size, std::string_view text) {
    std::copy_n(text.begin(), std::min(size, text.size()), record.begin() + static_cast<std::ptrdiff_t>(offset));
}

bool isPhoneText(std::string_view s) {
    return !s.empty() && s.size() <= SpeedDialTable::kPhoneSize && std::all_of(s.begin(), s.end(), isPhoneCharacter);
}

// Words separated by blanks, and where the text after the n-th word begins.
struct Words {
    std::vector<std::string_view> words;
    std::vector<std::size_t> ends;  // offset just after each word
};
Words splitWords(std::string_view line, std::size_t count) {
    Words w;
    std::size_t i = 0;
    while (w.words.size() < count) {
        while (i < line.size() && line[i] == ' ') ++i;
        if (i >= line.size()) break;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ') ++i;
        w.words.push_back(line.substr(start, i - start));
        w.ends.push_back(i);
    }
    return w;
}

// Why a row (or a file's line) cannot be stored: the dialog's texts. `model`: the switch's
// model code, or none when it is not known yet (then what some model takes passes).
std::optional<std::string> rowProblem(int bin, Route route, std::string_view number, std::string_view phone,
                                      std::string_view name, std::optional<int> model);

}  // namespace

SpeedDialLayout speedDialLayout(int model) {
    switch (model) {
        case 1: case 3: return {200, 800, 399};
        case 4: case 5: return {21, 79, 99};
        case 17: case 19: return {200, 800, 249};
        case 18: return {200, 800, 299};
        default: return {200, 800, 999};  // 2, 20, 21 and any code not listed
    }
}

bool lyraRoutes(int model) { return model == 4 || model == 5; }

bool isPhoneCharacter(char c) {
    switch (c) {
        case '#': case '*': case 'F': case 'f': case 'P': case 'p': case 'S': case 's': return true;
        default: return c >= '0' && c <= '9';
    }
}

SpeedDialTable::SpeedDialTable(int model)
    : TableModel(speedDialLayout(model).rows, 4), model_(model), layout_(speedDialLayout(model)) {
    for (int r = 0; r < rowCount(); ++r) setCell(r, kSdRoute, "None");
}

ColumnRule SpeedDialTable::rule(int column) const {
    switch (column) {
        case kSdRoute: return {11, true, false};
        case kSdNumber: return {2, false, false};
        case kSdPhone: return {static_cast<int>(kPhoneSize), false, true};
        case kSdName: return {lyraRoutes(model_) ? 0 : static_cast<int>(kNameSize), false, false};
        default: return {};
    }
}

bool SpeedDialTable::stepRoute(int row) {
    const std::string& r = cell(row, kSdRoute);
    if (r == "None" || r == "NONE") setCell(row, kSdRoute, "CO");
    else if (r == "CO") setCell(row, kSdRoute, lyraRoutes(model_) ? "LOOP" : "COG");
    else setCell(row, kSdRoute, "None");
    return true;
}

void SpeedDialTable::clearRow(int row) {
    setCell(row, kSdRoute, "None");
    setCell(row, kSdNumber, "");
    setCell(row, kSdPhone, "");
    setCell(row, kSdName, "");
}

int SpeedDialTable::timerId() const { return kTimerSpeedDial; }

int SpeedDialTable::progressOf(int row) const { return row * 100 / layout_.rows; }

RecordCheck SpeedDialTable::takeRecord(ByteView rec) {
    RecordCheck check;
    if (rec[2] == 0xFF && rec[3] == 0xFF) {  // an empty bin: the row stays as it is
        check.accept = true;
        return check;
    }
    const bool lyra = lyraRoutes(model_);
    bool co = false;
    if (lyra) {
        if (rec[3] > 1) return check;
        co = rec[3] == 1;
    } else {
        co = rec[3] == 0x20;
    }
    const int bin = (rec[0] << 8) | rec[1];
    // A bin the grid has no row for is refused, below the first as above the last.
    if (bin < layout_.firstBin || bin >= layout_.firstBin + layout_.rows) return check;
    // Everything is checked before the row changes: a refused record leaves no trace.
    for (std::size_t i = 29; i < 29 + kNameSize; ++i)
        if (rec[i] > 126) return check;

    const int row = bin - layout_.firstBin;
    setCell(row, kSdRoute, co ? "CO" : lyra ? "LOOP" : "COG");
    std::string number;
    // LYRA CO lines are numbered as they are, in both directions.
    if (rec[2] != 0xFF && !(lyra && !co)) number = std::to_string(rec[2] + (co && !lyra ? 1 : 0));
    setCell(row, kSdNumber, number);
    setCell(row, kSdPhone, fieldText(rec, 4, kPhoneSize));
    setCell(row, kSdName, lyra ? std::string() : fieldText(rec, 29, kNameSize));
    check.accept = true;
    check.row = row;
    check.status = binText("Wait bin%d", bin);
    check.progress = progressOf(row);
    return check;
}

int SpeedDialTable::takeUnreadable(ByteView rec) {
    const int bin = (rec[0] << 8) | rec[1];
    if (bin < layout_.firstBin || bin >= layout_.firstBin + layout_.rows) return -1;
    const int row = bin - layout_.firstBin;
    setCell(row, kSdRoute, kUnreadable);
    setCell(row, kSdNumber, {});
    setCell(row, kSdPhone, {});
    setCell(row, kSdName, {});
    return row;
}

namespace {

std::optional<std::string> rowProblem(int bin, Route route, std::string_view number, std::string_view phone,
                                      std::string_view name, std::optional<int> model) {
    if (route == Route::Invalid) return binText("Bin No%d: Invalid CO/COG", bin);
    if (route == Route::None) return std::nullopt;
    const bool lyra = model && lyraRoutes(*model);
    if (route == Route::Co) {
        // The number must survive the record: a LYRA line 255 would read back as none.
        auto n = parseNumber(number, lyra ? 254 : 255);
        if (!n || *n == 0) return binText("Bin No%d: Invalid CO No.", bin);
    } else if (!lyra && !number.empty() && !parseNumber(number, 254)) {
        return binText("Bin No%d: Invalid CO No.", bin);
    }
    if (!isPhoneText(phone)) return binText("Bin No%d: Invalid Phone No.", bin);
    // A name the file could not give back, or one longer than the record holds.
    if (name.size() > SpeedDialTable::kNameSize || !std::all_of(name.begin(), name.end(), isNameCharacter))
        return binText("Bin No%d: Invalid Name", bin);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> SpeedDialTable::checkRow(int row) const {
    const bool lyra = lyraRoutes(model_);
    return rowProblem(binOf(row), routeOf(cell(row, kSdRoute)), cell(row, kSdNumber), cell(row, kSdPhone),
                      lyra ? std::string_view() : std::string_view(cell(row, kSdName)), model_);
}

std::optional<std::string> SpeedDialTable::validate() const {
    for (int row = 0; row <= lastRow(); ++row)
        if (auto failure = checkRow(row)) return failure;
    return std::nullopt;
}

int SpeedDialTable::nextChanged(int after) const {
    for (int row = std::max(after + 1, 0); row <= lastRow(); ++row)
        if (changed(row)) return row;
    return -1;
}

std::optional<Bytes> SpeedDialTable::storeBytes(int row) const {
    const int bin = binOf(row);
    const Route route = routeOf(cell(row, kSdRoute));
    if (route == Route::Invalid) return std::nullopt;
    Bytes out = {kStore};
    if (route == Route::None) {  // the short form empties the bin
        appendBe16(out, static_cast<std::uint16_t>(bin));
        out.push_back(0xFF);
        out.push_back(0xFF);
        return out;
    }
    const std::string& numberText = cell(row, kSdNumber);
    int number = 0;
    // A LYRA LOOP record carries no number (bytes 2 and 3 are 0): whatever the cell holds
    // goes nowhere, and validation lets it pass.
    const bool numberUnused = lyraRoutes(model_) && route != Route::Co;
    if (numberText.empty() || numberUnused) {
        number = route == Route::Group ? noNumber() : 0;
    } else {
        auto n = parseNumber(numberText, 255);
        if (!n) return std::nullopt;
        number = *n;
    }
    if (route == Route::Co && number == 0) return std::nullopt;
    const std::string& phone = cell(row, kSdPhone);
    if (!isPhoneText(phone)) return std::nullopt;

    Bytes rec(kRecordSize, 0);
    writeBe16(rec, 0, static_cast<std::uint16_t>(bin));
    if (lyraRoutes(model_)) {
        rec[2] = route == Route::Co ? static_cast<std::uint8_t>(number) : 0;
        rec[3] = route == Route::Co ? 1 : 0;
    } else {
        rec[2] = static_cast<std::uint8_t>(route == Route::Co ? number - 1 : number);
        rec[3] = route == Route::Co ? 0x20 : 0x1F;
        putField(rec, 29, kNameSize, cell(row, kSdName));
    }
    putField(rec, 4, kPhoneSize, phone);
    out.insert(out.end(), rec.begin(), rec.end());
    return out;
}

std::string SpeedDialTable::storeStatus(int row) const { return binText("Wait bin%d", binOf(row)); }
int SpeedDialTable::storeProgress(int row) const { return progressOf(row); }

TableFileDialog SpeedDialTable::fileDialog() const {
    return {".\\user\\*.spd", "spd", "Speed Files (*.spd)", "Speed Dial Program Write File:",
            "Speed Dial Program Read File:"};
}

std::optional<std::string> SpeedDialTable::fileText(std::string* failure) const {
    std::string out;
    char line[160];
    for (int row = 0; row <= lastRow(); ++row) {
        if (auto f = checkRow(row)) {
            *failure = *f;
            return std::nullopt;
        }
        const int bin = binOf(row);
        const std::string& route = cell(row, kSdRoute);
        if (routeOf(route) == Route::None) {
            std::snprintf(line, sizeof line, "%d None\r\n", bin);
            out += line;
            continue;
        }
        // "No number" is written as the number that means it in the record, so the file
        // reads back into the same cells.
        const int number = parseNumber(cell(row, kSdNumber), 255).value_or(noNumber());
        out += std::to_string(bin) + " " + route + " " + std::to_string(number) + " " + cell(row, kSdPhone) + " " +
               cell(row, kSdName) + "\r\n";
    }
    return out;
}

// --- reading a file -----------------------------------------------------------------------

namespace {

// A line holds nothing but bins, routes, numbers, telephone numbers and names.
bool isSpeedDialFileCharacter(char c) { return isNameCharacter(c) || c == '#' || c == '*'; }
// A line is read into room for 99 characters.
constexpr std::size_t kFileLineMax = 99;

// One line of a speed-dial file, checked: letters in upper case, the number without
// leading zeros.
struct SpeedDialLine {
    int bin = 0;
    Route route = Route::None;
    std::string number, phone, name;
};

// Whether the table of `model` (none: of any model) has `bin`; the bins it has, for a message.
bool tableHasBin(int bin, std::optional<int> model) {
    if (model) {
        const SpeedDialLayout l = speedDialLayout(*model);
        return bin >= l.firstBin && bin <= l.lastBin;
    }
    return (bin >= 21 && bin <= 99) || (bin >= 200 && bin <= 999);
}
std::string tableBins(std::optional<int> model) {
    if (!model) return "the tables have bins 21 to 99 or 200 to 999";
    const SpeedDialLayout l = speedDialLayout(*model);
    return "this switch's table has bins " + std::to_string(l.firstBin) + " to " + std::to_string(l.lastBin);
}

// Checks every line of a file (stopping at the first that fails) and hands each to `take`.
// Empty lines are passed over.
template <typename Take>
bool parseSpeedDialFile(LineReader& lines, std::optional<int> model, TableFileFailure* failure, Take take) {
    std::map<int, std::uint64_t> seen;  // bin -> its line (at most one per bin of a table)
    const bool lyra = model && lyraRoutes(*model);
    auto check = [&](std::string_view text, std::uint64_t number) -> std::string {
        const Words w = splitWords(text, 4);
        auto bin = parseNumber(w.words[0], 9999);
        if (!bin) return "the line does not begin with a bin number";
        if (!tableHasBin(*bin, model)) return binText("Bin No%d: no such bin", *bin) + " (" + tableBins(model) + ")";
        if (auto [at, fresh] = seen.emplace(*bin, number); !fresh)
            return binText("Bin No%d: a second line for this bin", *bin) + " (the first is line " +
                   std::to_string(at->second) + ")";
        SpeedDialLine l;
        l.bin = *bin;
        l.route = w.words.size() > 1 ? routeOf(w.words[1]) : Route::Invalid;
        if (l.route == Route::None) {
            if (w.words.size() > 2) return binText("Bin No%d: nothing may follow None", l.bin);
        } else if (l.route != Route::Invalid) {
            const std::string_view number = w.words.size() > 2 ? w.words[2] : std::string_view();
            // Three digits at most: the record's byte.
            auto n = number.size() <= 3 ? parseNumber(number, 255) : std::nullopt;
            if (!n) return binText("Bin No%d: Invalid CO No.", l.bin);
            l.number = std::to_string(*n);
            l.phone = upper(w.words.size() > 3 ? w.words[3] : std::string_view());
            // The name is the rest of the line after the blank that ends the telephone number.
            if (w.words.size() > 3 && w.ends[3] < text.size()) l.name = upper(trimRight(text.substr(w.ends[3] + 1)));
            if (lyra && !l.name.empty()) return binText("Bin No%d: the TPX-LYRA models keep no names in this table", l.bin);
            if (l.name.size() > SpeedDialTable::kNameSize)
                return binText("Bin No%d: Invalid Name (at most 16 characters)", l.bin);
        }
        // 255 on a group route is the file's "no number".
        const bool noNumber = l.route == Route::Group && l.number == "255";
        if (auto p = rowProblem(l.bin, l.route, noNumber ? "" : l.number, l.phone, l.name, model)) return *p;
        take(std::move(l));
        return {};
    };
    return checkTableLines(lines, isSpeedDialFileCharacter, kFileLineMax, failure, check);
}

}  // namespace

bool checkSpeedDialFile(LineReader& lines, TableFileFailure* failure) {
    return parseSpeedDialFile(lines, std::nullopt, failure, [](SpeedDialLine&&) {});
}

std::optional<int> SpeedDialTable::takeFile(LineReader& lines, TableFileFailure* failure, bool apply) {
    std::vector<SpeedDialLine> parsed;  // one per bin at most: bounded by the table
    if (!parseSpeedDialFile(lines, model_, failure, [&](SpeedDialLine&& l) { parsed.push_back(std::move(l)); }))
        return std::nullopt;
    if (!apply) return 0;
    int marked = 0;
    const bool lyra = lyraRoutes(model_);
    for (const SpeedDialLine& l : parsed) {
        const int row = l.bin - layout_.firstBin;
        bool rowChanged = false;
        auto replace = [&](int column, std::string value) {
            if (cell(row, column) == value) return;
            setCell(row, column, std::move(value));
            rowChanged = true;
        };
        // The same route in another spelling is no change.
        if (routeOf(cell(row, kSdRoute)) != l.route)
            replace(kSdRoute, l.route == Route::None ? "None" : l.route == Route::Co ? "CO" : lyra ? "LOOP" : "COG");
        if (l.route == Route::None) {
            if (rowChanged) setChanged(row, true);
            if (changed(row)) {
                setCell(row, kSdNumber, "");
                setCell(row, kSdPhone, "");
                setCell(row, kSdName, "");
            }
            if (rowChanged) ++marked;
            continue;
        }
        std::string number = l.number;
        if (l.route == Route::Group && parseNumber(number, 255) == noNumber()) number.clear();
        replace(kSdNumber, number);
        replace(kSdPhone, l.phone);
        if (!lyra) replace(kSdName, l.name);
        if (rowChanged) {
            setChanged(row, true);
            ++marked;
        }
    }
    return marked;
}

}  // namespace tpx::admin

/*
 * Reads the site text files that drive programming: the nation file, which maps packed nation
 * codes to names, and the per-model command file, which becomes CommandRecords filtered by nation
 * prefix and version window. forEachSiteLine cuts both files into non-empty lines.
 * parseCommandFile splits each line at commas, and fillFromCodeWords derives the program code, key
 * number, tree level and the attribute word carried over from earlier lines. loadCommandTable
 * joins the nation lookup to the filter; programPath and buildCommandTree then read the records'
 * levels to find a record's ancestors and the tree shown.
 */
#include "tpxadmin/programming/commandfile.h"

#include <array>
#include <cctype>
#include <optional>

#include "common/files.h"
#include "tpxadmin/session/models.h"

namespace tpx::admin {

namespace {

constexpr const char* kNationFile = ".\\Data\\nation.txt";
constexpr std::size_t kNationEntries = 200;
constexpr std::size_t kNationNameMax = 20;
constexpr int kMsgTableFull = 6;
constexpr int kMsgLineTooLong = 7;

bool isKeypad(char c) { return (c >= '0' && c <= '9') || c == '*' || c == '#'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
// Returns NUL past the end, so short code words test as absent characters instead of reading out
// of range.
char at(std::string_view s, std::size_t i) { return i < s.size() ? s[i] : '\0'; }

// The first blank-separated word of a field (leading blanks passed over).
std::string_view firstWord(std::string_view field) {
    const std::size_t start = field.find_first_not_of(' ');
    // For an all-blank field, returns an empty view at the field's end, so its data pointer still
    // lies inside the field; nationNameIn relies on this to find the text after the number.
    if (start == std::string_view::npos) return field.substr(field.size());
    const std::size_t end = field.find(' ', start);
    return field.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

struct Field {
    std::string_view text;
    std::size_t offset;  // in the line
};

std::vector<Field> splitFields(std::string_view line) {
    std::vector<Field> fields;
    std::size_t i = 0;
    // The <= lets the last piece through whether or not a comma ends the line. Empty pieces are
    // skipped, so "a,,b" yields {"a",0} and {"b",3}: field indices count only non-empty pieces,
    // while offset keeps the real position.
    while (i <= line.size()) {
        std::size_t end = line.find(',', i);
        if (end == std::string_view::npos) end = line.size();
        if (end > i) fields.push_back({line.substr(i, end - i), i});
        i = end + 1;
    }
    return fields;
}

// The attribute word carried from line to line when a line has none.
struct AttributeWord {
    char attribute = 0;
    char control = 0;
    std::uint8_t width = 0;
};

void fillFromCodeWords(std::string_view field1, CommandRecord& r, AttributeWord& carried, bool& keysetStyle) {
    std::vector<std::string_view> words;
    std::string_view rest = field1.size() > 4 ? field1.substr(4) : std::string_view();
    while (words.size() < 10) {
        std::string_view w = firstWord(rest);
        if (w.empty()) break;
        words.push_back(w);
        // w views into rest, so the pointer difference moves rest to just past the word taken.
        rest = rest.substr(static_cast<std::size_t>(w.data() + w.size() - rest.data()));
    }
    const std::string_view code = words.empty() ? std::string_view() : words[0];
    const char c0 = at(code, 0), c1 = at(code, 1), c2 = at(code, 2), c3 = at(code, 3), c4 = at(code, 4);
    // Packs the two character codes, so "12" gives 0x3132. Anything other than two keypad
    // characters gives -1.
    r.programCode = isKeypad(c0) && isKeypad(c1) ? (static_cast<unsigned char>(c0) << 8) | static_cast<unsigned char>(c1) : -1;
    r.kind = c2;
    // Characters four and five give the key number, so "12D05" gives 5, and "12D" gives 255.
    r.keyNumber = isDigit(c3) && isDigit(c4) ? static_cast<std::int16_t>(10 * (c3 - '0') + (c4 - '0')) : 255;

    // Tested in order: a keypad character then "xx" without a two-digit key number is level 1. Two
    // keypad characters followed by D, d, o, t or x is level 2. A digit 1 to 9 then 'x' is that
    // level and marks the file keyset-style, so "3x" is level 3, while "0x" is a step. A leading F
    // or f is a step that also marks keyset-style; anything else is a step.
    if (isKeypad(c0) && c1 == 'x' && c2 == 'x' && !(isDigit(c3) && isDigit(c4))) {
        r.level = 1;
    } else if (isKeypad(c0) && isKeypad(c1) && c2 != 0 && std::string_view("Ddotx").find(c2) != std::string_view::npos) {
        r.level = 2;
    } else if (isDigit(c0) && c1 == 'x') {
        if (c0 == '0') {
            r.level = kStepLevel;
        } else {
            r.level = static_cast<std::int8_t>(c0 - '0');
            keysetStyle = true;
        }
    } else if (c0 == 'F' || c0 == 'f') {
        r.level = kStepLevel;
        keysetStyle = true;
    } else {
        r.level = kStepLevel;
    }

    // Only a line with a second word replaces the carried word, so "PX05" sets attribute 'P',
    // control 'X' and width 5. Width is 0 unless characters three and four are digits. Lines
    // without a second word reuse the previous values.
    if (words.size() >= 2) {
        const std::string_view a = words[1];
        carried.attribute = at(a, 0);
        carried.control = at(a, 1);
        carried.width = isDigit(at(a, 2)) && isDigit(at(a, 3)) ? static_cast<std::uint8_t>(10 * (a[2] - '0') + (a[3] - '0')) : 0;
    }
    r.attribute = carried.attribute;
    r.control = carried.control;
    r.width = carried.width;
}

}  // namespace

bool equalNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Takes at most two words; an unmatched quotation mark ends the search, and "" yields an empty
// word.
std::vector<std::string_view> quotedWords(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (words.size() < 2) {
        const std::size_t open = text.find('"', i);
        if (open == std::string_view::npos) break;
        const std::size_t close = text.find('"', open + 1);
        if (close == std::string_view::npos) break;
        words.push_back(text.substr(open + 1, close - open - 1));
        i = close + 1;
    }
    return words;
}

void forEachSiteLine(std::string_view data, std::size_t limit, const MessageSink& show,
                     const std::function<bool(std::string_view)>& line) {
    std::size_t i = 0;
    while (i < data.size()) {
        // CR and LF each end a line, so a CR LF pair leaves an empty line between them, which the
        // check below skips.
        std::size_t end = data.find_first_of("\r\n", i);
        if (end == std::string_view::npos) end = data.size();
        std::string_view text = data.substr(i, end - i);
        i = end + 1;
        if (text.empty()) continue;
        if (text.size() > limit) {
            // Shows message 7 once per character cut, so a 120-character line with limit 118 shows
            // it twice.
            for (std::size_t k = limit; k < text.size(); ++k)
                if (show) show(kMsgLineTooLong);
            text = text.substr(0, limit);
        }
        if (!line(text)) return;
    }
}

// The decimal digits fill four nibbles from the left, and the remaining nibbles are 0xF. 10000
// passes the range check, but only "1000" fits, so it packs to 0x1000, the same as 1000.
std::uint16_t packNationCode(long n) {
    if (n < 1 || n > 10000) return 0xFFFF;
    const std::string digits = std::to_string(n);
    std::uint16_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = static_cast<std::uint16_t>(v << 4 | (i < digits.size() ? digits[i] - '0' : 0xF));
    return v;
}

std::string nationNameIn(std::string_view nationFile, std::uint16_t nationCode, const MessageSink& show) {
    if (nationCode == 0xFFFF) return {};
    struct Entry {
        std::uint16_t code;
        std::string name;
    };
    std::vector<Entry> table;
    bool full = false;
    // Once 200 entries are stored, the next line sets full, and the whole table is then discarded.
    forEachSiteLine(nationFile, kNationLineMax, show, [&](std::string_view line) {
        if (table.size() == kNationEntries) {
            if (show) show(kMsgTableFull);
            full = true;
            return false;
        }
        const std::string_view number = firstWord(line);
        long n = 0;
        for (char c : number) {
            // Digits accumulate until a non-digit or a value above 100000, so "12a" reads 12. A
            // line with no number packs to 0xFFFF, and since 0xFFFF is rejected at the top, that
            // entry never matches.
            if (!isDigit(c) || n > 100000) break;
            n = n * 10 + (c - '0');
        }
        std::string_view rest = line.substr(static_cast<std::size_t>(number.data() + number.size() - line.data()));
        const std::size_t name = rest.find_first_not_of(' ');
        rest = name == std::string_view::npos ? std::string_view() : rest.substr(name);
        // The name is what follows the number after its blanks, cut to 20 characters.
        table.push_back({packNationCode(n), std::string(rest.substr(0, kNationNameMax))});
        return true;
    });
    if (full) return {};
    std::string found;
    for (const Entry& e : table)
        if (e.code == nationCode) found = e.name;
    return found;
}

std::string lookupNationName(const std::filesystem::path& home, std::uint16_t nationCode, const MessageSink& show) {
    if (nationCode == 0xFFFF) return {};
    auto path = findFile(home, kNationFile);
    if (!path) return {};
    auto data = readFile(*path);
    return data ? nationNameIn(*data, nationCode, show) : std::string();
}

std::string CommandRecord::programText() const {
    if (programCode < 0) return {};
    // Unpacks the two bytes again, so 0x3132 gives "12".
    return {static_cast<char>(programCode >> 8), static_cast<char>(programCode & 0xFF)};
}

std::size_t CommandTable::listSize() const {
    std::size_t n = 0;
    while (n < records.size() && !records[n].text.empty()) ++n;
    return n;
}

int CommandTable::findByText(std::string_view text) const {
    const std::size_t n = listSize();
    for (std::size_t i = 0; i < n; ++i)
        if (records[i].text == text) return static_cast<int>(i);
    return -1;
}

bool versionApplies(std::string_view s, std::string_view a, std::string_view b) {
    // An unknown version passes only lines with neither bound. Otherwise the lower bound is
    // inclusive and the upper exclusive, as ordered by compareVersions over five characters.
    if (s.empty()) return a.empty() && b.empty();
    if (!a.empty() && compareVersions(s, a, 5) < 0) return false;
    if (!b.empty() && compareVersions(s, b, 5) >= 0) return false;
    return true;
}

void parseCommandFile(std::string_view data, const CommandFilter& filter, CommandTable& table, const MessageSink& show) {
    table.records.clear();
    table.keysetStyle = false;
    AttributeWord carried;
    // Only the first four characters of the nation name count, so "KOREA" filters as "KORE".
    const std::size_t n = std::min<std::size_t>(4, filter.nationName.size());
    const std::string_view nationPrefix = std::string_view(filter.nationName).substr(0, n);
    forEachSiteLine(data, kCommandLineMax, show, [&](std::string_view line) {
        CommandRecord r;
        const std::vector<Field> fields = splitFields(line);
        if (!fields.empty() && fields.size() >= 5) {
            // Field 2 is a prefix of the nation name (blanks after it aside), of which the
            // first four characters count.
            std::string_view nation = fields[1].text;
            // A field starting with a blank, or an empty filter nation, matches every nation.
            // Otherwise trailing blanks are cut and only the shorter length is compared, so "KO"
            // and "KOREAN" both match "KORE".
            if (!nationPrefix.empty() && nation.front() != ' ') {
                nation = nation.substr(0, nation.find_last_not_of(' ') + 1);
                const std::size_t m = std::min(n, nation.size());
                if (!equalNoCase(nation.substr(0, m), nationPrefix.substr(0, m))) return true;
            }
            if (!filter.everyVersion &&
                !versionApplies(filter.version, firstWord(fields[2].text), firstWord(fields[3].text)))
                return true;
            // The text runs from field 5's offset to the end of the line, so commas inside it
            // survive. One trailing comma is dropped, and the rest is cut to 51 characters.
            std::string_view text = line.substr(fields[4].offset);
            if (!text.empty() && text.back() == ',') text.remove_suffix(1);
            r.text = std::string(text.substr(0, kCommandTextMax));
        }
        // Filtered lines return before this call, so the carried attribute word and the
        // keyset-style mark come only from kept lines and short lines.
        if (!fields.empty()) fillFromCodeWords(fields[0].text, r, carried, table.keysetStyle);
        // The 2001st record shows message 6 and stops the reading; the 2000 records already read
        // stay.
        if (table.records.size() == kCommandRecords) {
            if (show) show(kMsgTableFull);
            return false;
        }
        table.records.push_back(std::move(r));
        return true;
    });
}

namespace {

// The text of `model`'s command file; nothing when the model has none, or it is missing or empty.
std::optional<std::string> commandFileText(const std::filesystem::path& home, int model) {
    const ModelInfo* info = findModel(model);
    if (!info || info->commandFile.empty()) return std::nullopt;
    auto path = findFile(home, ".\\DATA\\" + std::string(info->commandFile));
    if (!path) return std::nullopt;
    auto data = readFile(*path);
    if (!data || data->empty()) return std::nullopt;
    return data;
}

}  // namespace

void loadCommandTable(const std::filesystem::path& home, int model, const std::string& version,
                      std::uint16_t nationCode, CommandTable& table, const MessageSink& show) {
    CommandFilter filter;
    filter.nationName = lookupNationName(home, nationCode, show);
    filter.version = version;
    if (auto data = commandFileText(home, model)) parseCommandFile(*data, filter, table, show);
}

CommandTable loadWholeCommandTable(const std::filesystem::path& home, int model) {
    CommandTable table;
    CommandFilter every;
    every.everyVersion = true;
    if (auto data = commandFileText(home, model)) parseCommandFile(*data, every, table, {});
    return table;
}

std::vector<int> programPath(const CommandTable& table, int index) {
    std::vector<int> path;
    if (index < 0 || static_cast<std::size_t>(index) >= table.records.size()) return path;
    const int level = table.records[static_cast<std::size_t>(index)].level;
    // Steps, and records outside levels 1 to 9, give an empty path.
    if (level < 1 || level >= kStepLevel) return path;
    for (int l = 1; l <= level; ++l) {
        // Searches backwards from the record itself for each level, so with levels 1, 2, 10, 2, 3
        // and index 4, the path is 0, 3, 4.
        for (int i = index; i >= 0; --i) {
            if (table.records[static_cast<std::size_t>(i)].level == l) {
                path.push_back(i);
                break;
            }
        }
    }
    return path;
}

std::vector<TreeNode> buildCommandTree(const CommandTable& table) {
    std::vector<TreeNode> nodes{{-1, -1, "Command"}};
    // The node most recently inserted at each level (0: the root).
    std::array<int, kStepLevel> latest;
    latest.fill(-1);
    latest[0] = 0;
    // Only records before the first empty text become nodes, and steps are skipped below.
    const std::size_t n = table.listSize();
    for (std::size_t i = 0; i < n; ++i) {
        const CommandRecord& r = table.records[i];
        if (r.level < 1 || r.level >= kStepLevel) continue;
        // A level without a parent yet hangs from the nearest level above that has one.
        int parentLevel = r.level - 1;
        while (latest[parentLevel] < 0) --parentLevel;
        nodes.push_back({latest[parentLevel], static_cast<int>(i), r.text});
        latest[r.level] = static_cast<int>(nodes.size() - 1);
    }
    return nodes;
}

}  // namespace tpx::admin

/*
 * Keeps a table's cells in one row-major vector of strings beside a per-row changed flag, and
 * applies grid keys to them under each column's rule. It also holds the helpers table files share:
 * checkTableLines runs the line checks every table needs before the table's own check, and
 * parseNumber, trimRight and upper serve those checks. readFileText wraps text in a LineReader and
 * hands it to readFile, so text in memory passes the same checks as a file.
 */
#include "tpxadmin/tables/tablemodel.h"

#include <algorithm>
#include <cctype>

#include "common/textlines.h"

namespace tpx::admin {

// Cells start empty and every row starts unmarked (0).
TableModel::TableModel(int rows, int columns)
    : rows_(rows),
      columns_(columns),
      cells_(static_cast<std::size_t>(rows * columns)),
      changed_(static_cast<std::size_t>(rows), 0) {}

const std::string& TableModel::cell(int row, int column) const {
    // A cell sits at row * columns_ + column; with 2 columns, row 3 column 1 is index 7.
    return cells_.at(static_cast<std::size_t>(row * columns_ + column));
}

void TableModel::setCell(int row, int column, std::string text) {
    cells_.at(static_cast<std::size_t>(row * columns_ + column)) = std::move(text);
}

int TableModel::changedCount() const {
    // Counts the rows flagged 1, which is what setChanged stores for true.
    return static_cast<int>(std::count(changed_.begin(), changed_.end(), 1));
}

bool TableModel::edit(int row, int column, TableKey key) {
    if (row < 0 || row >= rows_ || column < 0 || column >= columns_) return false;
    const ColumnRule r = rule(column);
    std::string& text = cells_[static_cast<std::size_t>(row * columns_ + column)];
    bool edited = false;
    switch (key.kind) {
        case TableKey::Copy:
            clipboard_ = text;
            return false;
        case TableKey::Paste:
            if (r.maxLength == 0 || clipboard_.empty()) return false;
            // A route column takes the clipboard whole; any other cuts it to maxLength, so 10
            // pasted characters in a 7-character cell keep their first 7.
            text = r.route ? clipboard_ : clipboard_.substr(0, static_cast<std::size_t>(r.maxLength));
            edited = true;
            break;
        case TableKey::Delete:
            if (r.maxLength == 0) return false;
            // In a route column Delete hands the whole row to clearRow rather than emptying one
            // cell.
            if (r.route) clearRow(row);
            else text.clear();
            edited = true;
            break;
        case TableKey::Backspace:
            // Route cells are never shortened one character at a time, and an empty cell has
            // nothing to remove.
            if (r.maxLength == 0 || r.route || text.empty()) return false;
            text.pop_back();
            edited = true;
            break;
        case TableKey::Char: {
            if (r.maxLength == 0) return false;
            if (r.route) {
                // Only a blank acts here, and the row counts as edited only when stepRoute reports
                // a change.
                edited = key.ch == ' ' && stepRoute(row);
                break;
            }
            // The keypad's "#" and "*" belong in a telephone number.
            const bool allowed = isCellCharacter(key.ch) || (r.phone && (key.ch == '#' || key.ch == '*'));
            // A full cell refuses a further character instead of replacing one.
            if (!allowed || static_cast<int>(text.size()) >= r.maxLength) return false;
            // Typed letters are stored upper-case, so "a" becomes "A".
            text.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(key.ch))));
            edited = true;
            break;
        }
    }
    // Copy and every refused key return earlier, so only a real change marks the row.
    if (edited) setChanged(row, true);
    return edited;
}

bool isCellCharacter(char c) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes from 0x80 up are refused whatever std::isalnum says for them.
    return (u < 0x80 && std::isalnum(u)) || c == ' ' || c == ',' || c == '-' || c == '.';
}

bool isNameCharacter(char c) { return isCellCharacter(c) || c == ':' || c == '(' || c == ')'; }

namespace {

// Why a line fails the checks of every table file, or empty.
std::string lineProblem(const LineReader::Line& line, bool (*allowed)(char), std::size_t maxLength) {
    // A file with CR-only line ends is one long line with CRs in it: say so first.
    if (line.text.find('\r') != std::string_view::npos) return "a CR inside the line (lines end with LF or CR LF)";
    // Characters are checked before length, so a line both too long and holding a bad character is
    // reported for the character.
    for (char c : line.text)
        if (!allowed(c)) return "the character \"" + escapedText(std::string_view(&c, 1)) + "\" is not one the table holds";
    if (line.length > maxLength)
        return "the line is " + std::to_string(line.length) + " characters long (at most " + std::to_string(maxLength) + ")";
    // Checked last: a missing line end is named only when the line is otherwise fine.
    if (!line.ended) return "the last line has no line end (is the file cut short?)";
    return {};
}

}  // namespace

bool checkTableLines(LineReader& lines, bool (*allowed)(char), std::size_t maxLength, TableFileFailure* failure,
                     const std::function<std::string(std::string_view text, std::uint64_t number)>& check) {
    while (auto line = lines.next()) {
        std::string reason = lineProblem(*line, allowed, maxLength);
        // Lines that trim to nothing pass without reaching the table's own check.
        if (reason.empty() && !trimRight(line->text).empty()) reason = check(line->text, line->number);
        if (!reason.empty()) {
            *failure = {line->number, std::move(reason), escapedText(line->text)};
            return false;
        }
    }
    *failure = {};
    // Every line passed, yet the result is still false when reading stopped on an error, with
    // failure left empty.
    return lines.error().ok();
}

std::string TableFileFailure::text() const {
    return "line " + std::to_string(line) + ": " + reason + ": \"" + shown + "\"";
}

std::optional<int> TableModel::readFileText(std::string_view text, TableFileFailure* failure) {
    LineReader lines(text);
    TableFileFailure ignored;
    // A null failure is pointed at a local so readFile can always write through it.
    return readFile(lines, failure ? failure : &ignored);
}

std::string_view trimRight(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

std::optional<int> parseNumber(std::string_view text, int max) {
    if (text.empty()) return std::nullopt;
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        // The bound is checked after each digit, so a long run stops before it can overflow;
        // "10000" with max 9999 fails at its fifth digit.
        if (value > max) return std::nullopt;
    }
    return static_cast<int>(value);
}

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string shortPath(std::string_view path) {
    constexpr std::size_t kShown = 45;
    // A 50-character path becomes "..." and its last 45 characters, 48 in all.
    if (path.size() <= kShown) return std::string(path);
    return "..." + std::string(path.substr(path.size() - kShown));
}

}  // namespace tpx::admin

// The contents of a table dialog (the speed-dial bins, the station names) as rows of text
// cells with a changed flag each, the editing rules of their columns and the dialog's own
// clipboard, plus what the table transfer needs to know about one kind of table: its
// request and store codes, its record, the check of a received record, the record of a
// row to store, validation and its file. The grid and the command line both work on it.
//
// Cells hold bytes as they came (from the switch or a file); the window decodes them for
// display. Runs on the protocol thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"

namespace tpx {
class LineReader;
}

namespace tpx::admin {

// An editing key the grid hands over. A blank is a character (in a route column it steps
// the route instead).
struct TableKey {
    enum Kind { Char, Backspace, Delete, Copy, Paste };
    Kind kind = Char;
    char ch = 0;
};

// What one column takes from the keyboard.
struct ColumnRule {
    int maxLength = 0;        // characters a cell holds; 0: not editable
    bool route = false;       // the route column of the speed dial (blank steps it)
    bool phone = false;       // also takes "#" and "*"
};

// The answer to a received record.
struct RecordCheck {
    bool accept = false;      // ACK, else NAK
    int row = -1;             // the row it filled, or -1
    std::string status;       // status text, empty: unchanged
    int progress = -1;        // progress indicator, -1: unchanged
    std::string terminal;     // a line for the terminal window, empty: none
};

// The first line of a table file that fails its checks.
struct TableFileFailure {
    std::uint64_t line = 0;
    std::string reason;  // "Bin No205: Invalid Phone No."
    std::string shown;   // the line escaped and cut (escapedText)
    // "line 12: Bin No205: Invalid Phone No.: \"205 CO 1 55A\""
    std::string text() const;
};

// The save and open dialogs of a table file.
struct TableFileDialog {
    std::string defaultName;  // ".\\user\\*.spd"
    std::string extension;    // "spd"
    std::string filter;       // "Speed Files (*.spd)"
    std::string writeTitle;   // "Speed Dial Program Write File:"
    std::string readTitle;
};

class TableModel {
public:
    TableModel(int rows, int columns);
    virtual ~TableModel() = default;

    int rowCount() const { return rows_; }
    int columnCount() const { return columns_; }
    const std::string& cell(int row, int column) const;
    void setCell(int row, int column, std::string text);
    bool changed(int row) const { return changed_.at(static_cast<std::size_t>(row)) != 0; }
    void setChanged(int row, bool changed) { changed_.at(static_cast<std::size_t>(row)) = changed; }
    int changedCount() const;
    const std::string& clipboard() const { return clipboard_; }

    // Applies an editing key to a cell; true when the row changed (it is then marked).
    bool edit(int row, int column, TableKey key);
    virtual ColumnRule rule(int column) const = 0;

    // --- the table transfer ---
    virtual std::string_view title() const = 0;          // "Speed Dial Program"
    virtual std::string_view offlineTitle() const = 0;   // "... (Not Connected)"
    virtual std::uint8_t requestCode() const = 0;        // after 0xF9 0x0A
    virtual std::size_t recordSize() const = 0;
    virtual int timerId() const = 0;
    virtual int storeWaitMs() const = 0;                 // the wait for the switch after a store
    // A byte at a record boundary that is a filler, not the start of a record.
    virtual bool isFiller(std::uint8_t b) const = 0;
    // A new download begins (the station names fill their entries from the first).
    virtual void beginDownload() {}
    // Checks a received record (exactly recordSize() bytes) and shows it.
    virtual RecordCheck takeRecord(ByteView record) = 0;
    // A record refused ten times in a row, byte for byte the same each time: what the switch
    // holds (a store a line changed), not what a line changes. Marks the row it belongs to
    // with kUnreadable, which no file holds, so that an upload stores that row again; returns
    // the row, or -1 when the record names none.
    virtual int takeUnreadable(ByteView /*record*/) { return -1; }
    static constexpr const char* kUnreadable = "\x01unreadable";
    // The first failure of the check before an upload (the text to show), or nullopt.
    virtual std::optional<std::string> validate() const = 0;
    // The next changed row after `after` (-1: from the start) that an upload looks at, or -1.
    virtual int nextChanged(int after) const = 0;
    // The bytes that store `row` (with their prefix), or nullopt when it cannot be sent.
    virtual std::optional<Bytes> storeBytes(int row) const = 0;
    virtual std::string storeStatus(int row) const = 0;
    // The row as a person names it ("bin 205", "station 100").
    virtual std::string rowName(int row) const = 0;
    virtual int storeProgress(int row) const = 0;

    // --- the file ---
    virtual TableFileDialog fileDialog() const = 0;
    // The whole file, or nullopt with `failure` holding the text to show. What it writes
    // passes the checks of readFile().
    virtual std::optional<std::string> fileText(std::string* failure) const = 0;
    // Reads a table file. Every line is checked first: a line end, no CR inside a line, only
    // characters the table's records hold, no over-long number or name, each bin (station)
    // once and one the switch has. Only a file that passes changes the cells (letters in
    // upper case, as typing puts them), marking each row whose cells change. Returns the
    // rows marked; nullopt with `failure` set when a line fails (the cells stay as they
    // were) or when reading stopped (lines.error(), `failure` empty).
    std::optional<int> readFile(LineReader& lines, TableFileFailure* failure) { return takeFile(lines, failure, true); }
    // The same checks without changing anything.
    std::optional<int> checkFile(LineReader& lines, TableFileFailure* failure) {
        return takeFile(lines, failure, false);
    }
    // readFile() of text in memory.
    std::optional<int> readFileText(std::string_view text, TableFileFailure* failure = nullptr);
    // A file that cannot be created: the numbered message to show, or 0 for the file error.
    virtual int createFailureMessage() const { return 0; }
    // The download has read the whole table (the file's checks may now name what the switch
    // does not have).
    virtual void downloadComplete() {}

protected:
    // The route column: a blank steps the route, Delete empties the row.
    virtual bool stepRoute(int /*row*/) { return false; }
    virtual void clearRow(int /*row*/) {}
    // Checks the file's lines and, with `apply`, takes them into the cells.
    virtual std::optional<int> takeFile(LineReader& lines, TableFileFailure* failure, bool apply) = 0;

private:
    int rows_;
    int columns_;
    std::vector<std::string> cells_;
    std::vector<char> changed_;
    std::string clipboard_;
};

// Letters, digits, blank, comma, hyphen and full stop: what typing adds to a text cell.
bool isCellCharacter(char c);
// What a name in a record can hold: the typed characters, and the colon and round brackets
// a keyset can enter on the switch.
bool isNameCharacter(char c);
// Reads a table file's lines with the checks every table's lines pass (a line end, no CR
// inside, at most `maxLength` bytes, only characters `allowed` takes), then hands each line
// that is not blank to `check` (its text and number), which says why it fails or returns
// empty. True when every line passes; false with `failure` set at the first that fails, or
// left empty when reading stopped (lines.error()).
bool checkTableLines(LineReader& lines, bool (*allowed)(char), std::size_t maxLength, TableFileFailure* failure,
                     const std::function<std::string(std::string_view text, std::uint64_t number)>& check);
// Removes trailing blanks and CRs.
std::string_view trimRight(std::string_view s);
// "%d" of a number text made of digits only ("0205" -> 205); nullopt otherwise or when
// it does not fit in `max`.
std::optional<int> parseNumber(std::string_view text, int max);
std::string upper(std::string_view s);
// A path for a dialog title: longer than 45 characters it becomes "..." and its last 45.
std::string shortPath(std::string_view path);

}  // namespace tpx::admin

// The capture laid out as the console shows it, a simple terminal: carriage return ends a
// line, line feed is ignored, a tab is eight spaces, every other byte is one character of
// one column. The same rules lay out each received chunk (continuing the current line), the
// whole capture for a repaint and the pages of a print-out.
//
// NUL bytes are not text: they are dropped without ending anything, so what follows them in
// the same read is still shown (switches pad line ends with NULs).
//
// The text is kept once, as the bytes received; lines are found through an index that
// notes where every 64th line starts, so a capture of 100 MB costs little more than its
// bytes, and adding to it costs the same whatever its size. A line is laid out when it is
// asked for.
//
// Also here: the page arithmetic of printing, in ended lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tpx::diag {

class ScreenText {
public:
    ScreenText() { clear(); }

    // Lays out `bytes` after what is there.
    void feed(std::string_view bytes);
    // Replaces everything with `bytes` (an opened file), without copying them.
    void assign(std::string&& bytes);
    void clear();

    // Lines ended by a carriage return since the last clear.
    int lineCount() const { return ended_ < kMaxLines ? static_cast<int>(ended_) : kMaxLines; }
    // Line i, 0-based, laid out: the ended lines 0 .. lineCount()-1, then the current line
    // (lineCount()).
    std::string line(int i) const { return columns(i, 0, -1); }
    std::string currentLine() const { return line(lineCount()); }
    // Columns [from, from + count) of line i as laid out (count < 0: to the end of the line).
    std::string columns(int i, int from, int count) const;
    // The bytes of line i as received, without its carriage return.
    std::string_view rawLine(int i) const;
    // Every line, ended ones with "\n", for tests and plain-text output.
    std::string plainText() const;
    // Everything received since the last clear.
    const std::string& bytes() const { return bytes_; }

    static constexpr int kIndexStep = 64;
    static constexpr int kMaxLines = 0x7FFFFFFE;

private:
    void index(std::size_t from);
    std::size_t lineStart(int i) const;

    std::string bytes_;
    std::uint64_t ended_ = 0;
    std::vector<std::uint64_t> marks_;  // marks_[k]: where line k * kIndexStep starts
    // The line found last, so that lines asked for in order cost one step each.
    mutable int lastLine_ = 0;
    mutable std::size_t lastStart_ = 0;
};

// Lays out raw line bytes: columns [from, from + count) (count < 0: all), tabs as eight
// spaces, LF and NUL dropped. The bytes must hold no carriage return.
std::string layOutColumns(std::string_view raw, int from, int count);

// `bytes` as the console shows them, as UTF-8 text for a terminal or a file: laid out as
// above (a carriage return ends the line with "\n"), other control characters as blanks,
// bytes above 127 as Windows-1252 characters. Needs no state: pieces of a capture converted
// one after the other give the same text as the whole.
std::string consoleText(std::string_view bytes);

// Printing. With a line spacing of s device units and a printable height of h, a page holds
// L = h / s - 4 lines (at least 1 here; a page that short is not really supported). Page 1
// takes ended lines 1 to L + 1, every later page p the lines (p - 1) L + 2 to p L + 1
// (1-based); the text after the last carriage return goes on the page that would take the
// next line.
int printLinesPerPage(int printableHeight, int lineSpacing);
// Pages for `lineCount` ended lines: lineCount / L, plus one for a remainder; at least one,
// so a capture without any carriage return still prints its text.
int printPageCount(int lineCount, int linesPerPage);
// 1-based ended-line numbers [first, last] of page p.
struct PageLines {
    int first;
    int last;
};
PageLines printPageLines(int page, int linesPerPage);

}  // namespace tpx::diag

// The capture laid out as the console shows it, a simple terminal: carriage return ends a
// line, line feed is ignored, a tab is eight spaces, every other byte is one character of
// one column. The same rules lay out each received chunk (continuing the current line), the
// whole capture for a repaint and the pages of a print-out.
//
// NUL bytes are not text: they are dropped without ending anything, so what follows them in
// the same read is still shown (switches pad line ends with NULs).
//
// Also here: the page arithmetic of printing, in ended lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tpx::diag {

class ScreenText {
public:
    ScreenText() : lines_(1) {}

    // Lays out `bytes` after what is there.
    void feed(std::string_view bytes);
    void clear();

    // Lines ended by a carriage return since the last clear.
    int lineCount() const { return static_cast<int>(lines_.size()) - 1; }
    // Line i, 0-based: the ended lines 0 .. lineCount()-1, then the current line (lineCount()).
    const std::string& line(int i) const { return lines_.at(static_cast<std::size_t>(i)); }
    const std::string& currentLine() const { return lines_.back(); }
    // Every line, ended ones with "\n", for tests and plain-text output.
    std::string plainText() const;

private:
    std::vector<std::string> lines_;
};

// `bytes` as the console shows them, as UTF-8 text for a terminal or a file: laid out as
// above (a carriage return ends the line with "\n"), other control characters as blanks,
// bytes above 127 as Windows-1252 characters.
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

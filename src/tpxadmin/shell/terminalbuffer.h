// The text of the terminal view as the switch console draws it, kept here so the rules run
// without a window: received bytes are filtered (bell beeps, BS/LF/CR and printable ASCII
// stay), backspaces erase, LFs are dropped and every CR becomes CR LF. The text keeps its last
// lines (10,000 unless set otherwise): once it holds a tenth more, the oldest whole lines go,
// never part of one, in one trim so that a pour costs no more than its own length. The view
// mirrors each edit.
#pragma once

#include <string>
#include <string_view>

#include "common/bytes.h"

namespace tpx::admin {

// One change to the text: take the first `trimmedChars` characters away (whole lines, when
// `trimmed`), keep the first `keep` characters of what is left, then append `insert`.
struct TerminalEdit {
    bool trimmed = false;
    std::size_t trimmedChars = 0;
    std::size_t keep = 0;
    std::string insert;
};

class TerminalBuffer {
public:
    static constexpr std::size_t kDefaultLines = 10000;

    // How many lines the text keeps (at least 100).
    void setLineLimit(std::size_t lines);
    std::size_t lineLimit() const { return limit_; }
    // Ended lines in the text (its CR LF pairs).
    std::size_t endedLines() const { return lines_; }

    // Received bytes to terminal text; `bells` counts the 0x07 bytes (each one beep).
    static std::string filter(ByteView chunk, int* bells = nullptr);
    // Backspace and line-end rules applied to new text; `erase` is how many characters of the
    // existing text the leading backspaces take away (not yet limited to the text's length).
    static std::string prepare(std::string_view text, std::size_t* erase);

    // Appends new text (already filtered). Returns the edit made.
    TerminalEdit append(std::string_view text);
    // Appends text that went through prepare() and may have been rewritten since.
    TerminalEdit appendPrepared(std::string_view prepared, std::size_t erase);
    void clear() {
        text_.clear();
        lines_ = 0;
    }
    const std::string& text() const { return text_; }

private:
    std::string text_;
    std::size_t lines_ = 0;
    std::size_t limit_ = kDefaultLines;
};

}  // namespace tpx::admin

/*
 * Loads the diagnostic command table: load opens the file in the start directory,
 * readCommandFileText gathers its bytes, and parse runs a byte-driven state machine that fills
 * entries_ one entry at a time. count_ is set only when the table ends, so a failing or unfinished
 * parse leaves it at 0. The entry being filled is always entries_[completed], and each ';' moves
 * on to the next slot.
 */
#include "tpxdiag/commands/cmdconf.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "common/files.h"

namespace tpx::diag {

namespace {

// Any other byte in the send text, line ends and punctuation included, is dropped rather than
// ending the entry.
bool isSendChar(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ';
}

bool isSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Strips ASCII whitespace at both ends; an all-whitespace name comes back empty.
std::string trimmed(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && isSpace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && isSpace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// States of the parse, named by what is being read.
enum class State { BeforeTable, SendText, DisplayName, Count, FirstCaption, BetweenCaptions, SecondCaption, BeforeSemicolon };

}  // namespace

// Example: "x{AB c[ Name ]1[Cap];}" gives one entry with send text "AB c", display name "Name",
// count 1 and caption "Cap", and count_ becomes 1 at the "}".
bool DiagCommandTable::parse(std::string_view text) {
    entries_.fill(DiagCommand{});
    count_ = 0;
    int completed = 0;
    State state = State::BeforeTable;
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        // completed stays below kMaxCommands here, since the 32nd ';' returns before another byte
        // is read.
        DiagCommand& e = entries_[static_cast<std::size_t>(completed)];
        switch (state) {
            case State::BeforeTable:
                if (c == '{') state = State::SendText;
                break;
            case State::SendText:
                if (c == '[') {
                    state = State::DisplayName;
                } else if (c == '}') {
                    count_ = completed;
                    e = DiagCommand{};  // the entry begun before the "}" is no entry
                    return true;
                } else if (isSendChar(c)) {
                    e.sendText.push_back(ch);
                }
                break;
            case State::DisplayName:
                if (c == ']') {
                    e.displayName = trimmed(e.displayName);
                    state = State::Count;
                } else {
                    e.displayName.push_back(ch);
                }
                break;
            case State::Count:
                // Only the first digit counts; further digits, and any '[' seen before a digit,
                // are skipped.
                if (e.argumentCount == -1 && c >= '0' && c <= '9') {
                    e.argumentCount = c - '0';
                    if (e.argumentCount > 2) return false;
                    if (e.argumentCount == 0) state = State::BeforeSemicolon;
                } else if (c == '[' && e.argumentCount > 0) {
                    state = State::FirstCaption;
                }
                break;
            case State::FirstCaption:
                if (c == ']') state = e.argumentCount == 1 ? State::BeforeSemicolon : State::BetweenCaptions;
                else e.firstCaption.push_back(ch);
                break;
            case State::BetweenCaptions:
                if (c == '[') state = State::SecondCaption;
                break;
            case State::SecondCaption:
                if (c == ']') state = State::BeforeSemicolon;
                else e.secondCaption.push_back(ch);
                break;
            case State::BeforeSemicolon:
                if (c == ';') {
                    // With 32 entries the table is full, so the rest of the text is ignored.
                    if (++completed == kMaxCommands) {
                        count_ = kMaxCommands;
                        return true;
                    }
                    state = State::SendText;
                }
                break;
        }
    }
    // No closing "}": the file is accepted, but offers no command; what was read is dropped.
    entries_.fill(DiagCommand{});
    return true;
}

// A file whose length is a multiple of 100 ends with one empty read; bytes after a NUL within a
// piece are lost, while later pieces still count.
std::string readCommandFileText(std::FILE* file) {
    std::string text;
    char piece[101];
    for (;;) {
        const std::size_t n = std::fread(piece, 1, 100, file);
        piece[n] = '\0';
        text += piece;  // up to the piece's first NUL
        if (n < 100) break;
    }
    return text;
}

DiagCommandTable::Load DiagCommandTable::load(const std::filesystem::path& startDir) {
    const std::filesystem::path path = startDir / kFileName;
    const int fd = openRegularFile(path, nullptr);
    // fclose below also closes fd; only when fdopen fails is fd closed by hand.
    std::FILE* f = fd < 0 ? nullptr : ::fdopen(fd, "rb");
    if (!f) {
        if (fd >= 0) ::close(fd);
        return Load::CannotOpen;
    }
    const std::string text = readCommandFileText(f);
    std::fclose(f);
    return parse(text) ? Load::Loaded : Load::InvalidData;
}

}  // namespace tpx::diag

// Text files a user hands us, read one line at a time with bounded memory, and the one way
// bytes from such a file (or typed by a user) are shown back in a message: escaped, so that
// no control character, escape sequence or 8-bit byte reaches a terminal, and cut short.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/syserror.h"

namespace tpx {

// `bytes` fit to print inside double quotes: printable ASCII as it is, backslash and double
// quote escaped, CR, LF and tab as \r \n \t, every other byte as \xHH (two lowercase hex
// digits). At most `max` characters of the escaped text are kept; a cut shows as "..." after
// them.
std::string escapedText(std::string_view bytes, std::size_t max = 80);
// Text of a site file (a message, a command file's label) for a message: decoded as site
// text (UTF-8, else Windows-1252) so that its letters read as letters, with every control
// character (C0, DEL, C1) escaped as escapedText() does; nothing is cut.
std::string escapedSiteText(std::string_view bytes);

// Text from the switch or a file on its way to a terminal, in pieces: line ends (LF) and
// tabs pass, every other control character (C0, DEL, and the C1 controls as UTF-8) becomes
// its \xHH escape, so no escape sequence reaches the terminal; all else is left as it is.
class TerminalText {
public:
    std::string feed(std::string_view piece);
    // What a piece ended with and could not be told yet (the first byte of a C1 control).
    std::string finish();
    // The whole of `text` at once.
    static std::string of(std::string_view text);

private:
    bool held_ = false;  // a 0xC2 ended the last piece
};

// The lines of a text file or of text in memory. A line ends at LF; a CR just before the LF
// belongs to the line end. A line is kept up to `limit` bytes; the rest of a longer one is
// counted and passed over, so memory stays at one read buffer and one short line whatever
// the file holds.
class LineReader {
public:
    static constexpr std::size_t kDefaultLimit = 255;

    struct Line {
        std::string_view text;   // without its line end, at most the limit (valid until next())
        std::uint64_t length;    // the whole line's length; more than text.size() when cut
        std::uint64_t number;    // 1 for the first line
        bool ended;              // false: the file ended inside this line (no LF)
        bool cut() const { return length > text.size(); }
    };

    // A file, opened here; nullptr with `error` set when it cannot be.
    static std::unique_ptr<LineReader> open(const std::filesystem::path& path, SysStatus* error,
                                            std::size_t limit = kDefaultLimit);
    // Text in memory (it must outlive the reader).
    explicit LineReader(std::string_view text, std::size_t limit = kDefaultLimit);
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // The next line; nullopt at the end of the text, or when reading failed (error()).
    std::optional<Line> next();
    // Why reading stopped early; ok at a clean end.
    const SysStatus& error() const { return error_; }

private:
    LineReader(int fd, std::string path, std::size_t limit);
    bool fill();

    int fd_ = -1;
    std::string path_;
    std::size_t limit_;
    std::unique_ptr<char[]> buffer_;
    std::string_view pending_;  // bytes read and not yet taken
    bool eof_ = false;
    std::string line_;
    std::uint64_t number_ = 0;
    SysStatus error_;
};

}  // namespace tpx

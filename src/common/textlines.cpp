/*
 * Turns bytes from files or users into text fit for messages and terminals, and splits files or
 * memory into bounded lines. escapedText and escapedSiteText escape whole strings; TerminalText
 * escapes a stream piece by piece, holding a trailing 0xC2 across feed() calls until the next byte
 * shows whether it starts a C1 control, so finish() must follow the last piece. LineReader refills
 * one fixed buffer through fill() and copies at most limit+1 bytes of each line into line_, which
 * the returned view points into until the next call.
 */
#include "common/textlines.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/files.h"
#include "common/sitetext.h"

namespace tpx {

namespace {
// Each fill() reads at most this many bytes into the one buffer a file reader owns.
constexpr std::size_t kReadSize = 64 * 1024;
}

std::string escapedText(std::string_view bytes, std::size_t max) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        std::string piece;
        switch (c) {
            case '\\': piece = "\\\\"; break;
            case '"': piece = "\\\""; break;
            case '\r': piece = "\\r"; break;
            case '\n': piece = "\\n"; break;
            case '\t': piece = "\\t"; break;
            default:
                if (c >= 0x20 && c < 0x7F) piece.assign(1, static_cast<char>(c));
                else piece = {'\\', 'x', kHex[c >> 4], kHex[c & 0x0F]};
        }
        // An escape is never split: it goes whole or not at all.
        if (out.size() + piece.size() > max) return out + "...";
        out += piece;
    }
    return out;
}

std::string escapedSiteText(std::string_view bytes) {
    const std::string utf8 = siteTextToUtf8(bytes);
    std::string out;
    // Works on the decoded UTF-8, so the bytes of multibyte letters pass; only C0, DEL and the
    // two-byte C1 forms are escaped.
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x20 || c == 0x7F) {
            // Each single control byte goes through escapedText, so ESC becomes \x1b and a tab \t.
            out += escapedText(utf8.substr(i, 1));
        } else if (c == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) < 0xA0) {
            out += escapedText(utf8.substr(i, 2));  // U+0080..U+009F: the C1 controls
            ++i;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

std::string TerminalText::feed(std::string_view piece) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(piece.size());
    for (char ch : piece) {
        const auto c = static_cast<unsigned char>(ch);
        // A 0xC2 held from the last byte, or from the end of the last piece, is decided here by
        // the byte after it.
        if (held_) {
            held_ = false;
            if (c >= 0x80 && c < 0xA0) {  // U+0080..U+009F
                // The held 0xC2 is written escaped too: C2 85 comes out as \xc2\x85.
                out += "\\xc2";
                out += {'\\', 'x', kHex[c >> 4], kHex[c & 0x0F]};
                continue;
            }
            out.push_back('\xC2');
        }
        // Not written yet: whether 0xC2 starts a C1 control is known only from the next byte,
        // which may come in the next piece.
        if (c == 0xC2) {
            held_ = true;
        } else if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F) {
            out += {'\\', 'x', kHex[c >> 4], kHex[c & 0x0F]};
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

std::string TerminalText::finish() {
    if (!held_) return {};
    held_ = false;
    // A text that ended in 0xC2 with nothing after it gets that byte back as it was.
    return std::string(1, '\xC2');
}

std::string TerminalText::of(std::string_view text) {
    TerminalText t;
    std::string out = t.feed(text);
    return out + t.finish();
}

std::unique_ptr<LineReader> LineReader::open(const std::filesystem::path& path, SysStatus* error, std::size_t limit) {
    const int fd = openRegularFile(path, error);
    if (fd < 0) return nullptr;
    // Built with new because the constructor that takes a descriptor is private.
    return std::unique_ptr<LineReader>(new LineReader(fd, path.string(), limit));
}

// The text in memory is all pending from the start, and eof_ is set so fill() never reads a
// descriptor.
LineReader::LineReader(std::string_view text, std::size_t limit) : limit_(limit), pending_(text), eof_(true) {}

LineReader::LineReader(int fd, std::string path, std::size_t limit)
    : fd_(fd), path_(std::move(path)), limit_(limit), buffer_(new char[kReadSize]) {}

LineReader::~LineReader() {
    if (fd_ >= 0) ::close(fd_);
}

bool LineReader::fill() {
    // After the end or an error the reader stays stopped: no further read is tried.
    if (eof_ || !error_.ok()) return false;
    for (;;) {
        const ssize_t n = ::read(fd_, buffer_.get(), kReadSize);
        if (n > 0) {
            pending_ = std::string_view(buffer_.get(), static_cast<std::size_t>(n));
            return true;
        }
        if (n == 0) {
            eof_ = true;
            return false;
        }
        // A read cut short by a signal is retried; any other failure is kept in error_ with the
        // path.
        if (errno == EINTR) continue;
        error_ = SysStatus::fromErrno(path_);
        return false;
    }
}

std::optional<LineReader::Line> LineReader::next() {
    line_.clear();
    std::uint64_t length = 0;
    bool crLast = false;  // the last byte of the line so far is a CR
    bool any = false;
    for (;;) {
        if (pending_.empty() && !fill()) break;
        any = true;
        const std::size_t lf = pending_.find('\n');
        const std::string_view part = pending_.substr(0, lf);
        // Keep one byte beyond the limit: it tells a CR that belongs to the line end.
        if (line_.size() <= limit_) line_.append(part.substr(0, limit_ + 1 - line_.size()));
        length += part.size();
        // Only a non-empty part changes crLast, so a CR that ended one buffer still counts when
        // the LF starts the next one.
        if (!part.empty()) crLast = part.back() == '\r';
        if (lf == std::string_view::npos) {
            pending_ = {};
            continue;
        }
        pending_.remove_prefix(lf + 1);
        // The CR before the LF belongs to the line end, so it leaves the length and the cut below
        // drops it: "ab\r\n" keeps "ab\r" in line_, length 2, text "ab".
        if (crLast) --length;
        ++number_;
        const std::size_t kept = static_cast<std::size_t>(std::min<std::uint64_t>(length, limit_));
        return Line{std::string_view(line_).substr(0, kept), length, number_, true};
    }
    // Nothing read at all, or a failed read, gives no line; bytes after the last LF give one more
    // line with ended false.
    if (!any || !error_.ok()) return std::nullopt;
    ++number_;
    const std::size_t kept = static_cast<std::size_t>(std::min<std::uint64_t>(length, limit_));
    return Line{std::string_view(line_).substr(0, kept), length, number_, false};
}

}  // namespace tpx

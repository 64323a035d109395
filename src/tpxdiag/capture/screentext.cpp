/*
 * Keeps the received bytes once and finds lines through a sparse index of carriage-return
 * positions plus a one-line cache, laying out columns only when asked. feed() and assign() add or
 * replace bytes, and index() counts the new carriage returns, recording where every 64th line
 * starts. lineStart() and rawLine() walk forward from the nearest mark or the cached line. The
 * free functions lay raw bytes out as console text and do the page arithmetic for printing.
 */
#include "tpxdiag/capture/screentext.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "common/sitetext.h"

namespace tpx::diag {

namespace {
// 1 MiB: above this capacity, clear() frees the buffer instead of keeping it.
constexpr std::size_t kKeepCapacity = 1 << 20;
}

// Only the new bytes are scanned, so feeding costs the same however long the text already is.
void ScreenText::feed(std::string_view bytes) {
    const std::size_t from = bytes_.size();
    bytes_.append(bytes);
    index(from);
}

void ScreenText::assign(std::string&& bytes) {
    clear();
    bytes_ = std::move(bytes);
    index(0);
}

void ScreenText::clear() {
    // A large opened file gives its memory back; a live screen keeps its room.
    if (bytes_.capacity() > kKeepCapacity) std::string().swap(bytes_);
    else bytes_.clear();
    ended_ = 0;
    marks_.assign(1, 0);
    lastLine_ = 0;
    lastStart_ = 0;
}

void ScreenText::index(std::size_t from) {
    const char* d = bytes_.data();
    const std::size_t n = bytes_.size();
    std::size_t at = from;
    while (at < n) {
        const void* cr = std::memchr(d + at, '\r', n - at);
        if (!cr) break;
        at = static_cast<std::size_t>(static_cast<const char*>(cr) - d) + 1;
        if (++ended_ % kIndexStep == 0) marks_.push_back(at);
    }
}

std::size_t ScreenText::lineStart(int i) const {
    if (i == lastLine_) return lastStart_;
    int line = i / kIndexStep * kIndexStep;
    std::size_t at = marks_[static_cast<std::size_t>(i / kIndexStep)];
    if (lastLine_ < i && lastLine_ > line) {
        line = lastLine_;
        at = lastStart_;
    }
    const char* d = bytes_.data();
    for (; line < i; ++line)
        at = static_cast<std::size_t>(static_cast<const char*>(std::memchr(d + at, '\r', bytes_.size() - at)) - d) + 1;
    lastLine_ = i;
    lastStart_ = at;
    return at;
}

std::string_view ScreenText::rawLine(int i) const {
    // The current line, i == lineCount(), has no carriage return and runs to the end of the bytes.
    if (i < 0 || i > lineCount()) return {};
    const std::size_t start = lineStart(i);
    std::size_t end = bytes_.size();
    if (i < lineCount()) {
        end = static_cast<std::size_t>(static_cast<const char*>(std::memchr(bytes_.data() + start, '\r', end - start)) -
                                       bytes_.data());
        // The next line is asked for next, most of the time.
        lastLine_ = i + 1;
        lastStart_ = end + 1;
    }
    return std::string_view(bytes_).substr(start, end - start);
}

std::string ScreenText::columns(int i, int from, int count) const { return layOutColumns(rawLine(i), from, count); }

std::string layOutColumns(std::string_view raw, int from, int count) {
    std::string out;
    // A negative count lays out to the end of the line.
    const long long end = count < 0 ? LLONG_MAX : static_cast<long long>(from) + count;
    long long col = 0;
    for (char c : raw) {
        if (c == '\n' || c == '\0') continue;
        if (c == '\t') {
            // Example: the bytes a, tab, b with from 2 and count 3: the tab covers columns 1 to 8,
            // spaces are emitted for columns 2, 3 and 4, then the window ends and b is never
            // reached.
            for (int k = 0; k < 8 && col < end; ++k, ++col)
                if (col >= from) out.push_back(' ');
        } else {
            if (col >= from) out.push_back(c);
            ++col;
        }
        if (col >= end) break;
    }
    return out;
}

std::string ScreenText::plainText() const {
    std::string out;
    for (int i = 0; i < lineCount(); ++i) out += line(i) + "\n";
    return out + currentLine();
}

std::string consoleText(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // Bytes from 0x20 up, other than 0x7F, pass through unchanged here and are converted from
        // Windows-1252 at the end.
        if (c == '\r') text.push_back('\n');
        else if (c == '\n' || c == '\0') continue;
        else if (c == '\t') text.append(8, ' ');
        else if (b < 0x20 || b == 0x7F) text.push_back(' ');
        else text.push_back(c);
    }
    return windows1252ToUtf8(text);
}

int printLinesPerPage(int printableHeight, int lineSpacing) {
    if (lineSpacing <= 0) return 1;
    // Example: a printable height of 1000 with a spacing of 20 gives 50 - 4 = 46 lines.
    return std::max(1, printableHeight / lineSpacing - 4);
}

int printPageCount(int lineCount, int linesPerPage) {
    const int l = std::max(1, linesPerPage);
    // Example: 100 lines at 46 per page make 2 full pages plus 1 for the remaining 8, so 3.
    return std::max(1, lineCount / l + (lineCount % l ? 1 : 0));
}

PageLines printPageLines(int page, int linesPerPage) {
    if (page <= 1) return {1, linesPerPage + 1};
    return {(page - 1) * linesPerPage + 2, page * linesPerPage + 1};
}

}  // namespace tpx::diag

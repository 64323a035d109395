/*
 * Turns bytes from the line into terminal text kept in text_, with a running line count. filter
 * keeps printable ASCII plus BS, LF and CR, and counts BEL. prepare applies backspaces within a
 * chunk and turns line ends into CR LF. Backspaces left over are passed on to erase already stored
 * text. appendPrepared trims old lines, erases, appends, and reports a TerminalEdit: how much old
 * text remains, the text inserted, and whether the front was trimmed.
 */
#include "tpxadmin/shell/terminalbuffer.h"

#include <algorithm>

namespace tpx::admin {

std::string TerminalBuffer::filter(ByteView chunk, int* bells) {
    std::string out;
    out.reserve(chunk.size());
    for (std::uint8_t b : chunk) {
        if (b == 0x07) {
            if (bells) ++*bells;
        } else if (b == 0x08 || b == 0x0A || b == 0x0D || (b >= 0x20 && b <= 0x7E)) {
            out.push_back(static_cast<char>(b));
        }
    }
    return out;
}

std::string TerminalBuffer::prepare(std::string_view text, std::size_t* erase) {
    std::string kept;
    std::size_t leading = 0;
    for (char c : text) {
        // Example: "ab\b\b\bc" keeps "c" and leaves one leading backspace, which erases one stored
        // character.
        if (c != 0x08) kept.push_back(c);
        else if (!kept.empty()) kept.pop_back();
        else ++leading;
    }
    std::string out;
    out.reserve(kept.size() + 8);
    for (char c : kept) {
        // Every LF is dropped and every CR becomes CR LF, so "a\r\nb" stays as it is and a lone LF
        // vanishes.
        if (c == '\n') continue;
        out.push_back(c);
        if (c == '\r') out.push_back('\n');
    }
    if (erase) *erase = leading;
    return out;
}

TerminalEdit TerminalBuffer::append(std::string_view text) {
    std::size_t erase = 0;
    std::string prepared = prepare(text, &erase);
    return appendPrepared(prepared, erase);
}

void TerminalBuffer::setLineLimit(std::size_t lines) { limit_ = std::max<std::size_t>(lines, 100); }

TerminalEdit TerminalBuffer::appendPrepared(std::string_view prepared, std::size_t erase) {
    TerminalEdit edit;
    // Trimming waits for more than 10% over the limit. With a limit of 100, it starts at 111 lines
    // and cuts back to 100.
    if (lines_ > limit_ + limit_ / 10) {
        // The oldest whole lines go, down to the limit: the cut is just after a CR LF.
        std::size_t drop = lines_ - limit_, at = 0;
        for (; drop > 0; --drop) {
            const std::size_t end = text_.find("\r\n", at);
            if (end == std::string::npos) break;
            at = end + 2;
        }
        text_.erase(0, at);
        lines_ = limit_;
        edit.trimmed = true;
        edit.trimmedChars = at;
    }
    // The erase count is clipped to the stored text, and the line count drops by any "\n" that was
    // erased.
    erase = std::min(erase, text_.size());
    const std::string_view erased = std::string_view(text_).substr(text_.size() - erase);
    lines_ -= static_cast<std::size_t>(std::count(erased.begin(), erased.end(), '\n'));
    text_.resize(text_.size() - erase);
    text_.append(prepared);
    lines_ += static_cast<std::size_t>(std::count(prepared.begin(), prepared.end(), '\n'));
    // keep is how many characters of the old text stay in front of the inserted text.
    edit.keep = text_.size() - prepared.size();
    edit.insert = std::string(prepared);
    return edit;
}

}  // namespace tpx::admin

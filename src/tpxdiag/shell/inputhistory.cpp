/*
 * Keeps the sent lines in memory, read once from the file when constructed and written back whole
 * by each add. A walk with older and newer moves an index, place_, over that list; place_ equal to
 * lines_.size() means no walk is under way. matching scans the same list from newest to oldest.
 */
#include "tpxdiag/shell/inputhistory.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "common/files.h"

namespace tpx::diag {

namespace {
// Lowers ASCII letters byte by byte. The cast to unsigned char keeps bytes above 127, such as the
// parts of UTF-8 characters, from reaching tolower as negative values.
std::string lowered(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
}  // namespace

InputHistory::InputHistory(std::filesystem::path file) : file_(std::move(file)) {
    if (auto text = readFile(file_)) {
        std::size_t at = 0;
        while (at < text->size()) {
            std::size_t end = text->find('\n', at);
            if (end == std::string::npos) end = text->size();
            std::string line = text->substr(at, end - at);
            // Drops a trailing CR, so a file written with CRLF endings gives the same lines as one
            // written with LF.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty()) lines_.push_back(std::move(line));
            at = end + 1;
        }
        // Keeps only the newest kKept lines: with 250 lines read, the first 50 are erased.
        if (lines_.size() > kKept) lines_.erase(lines_.begin(), lines_.end() - kKept);
    }
    restartWalk();
}

SysStatus InputHistory::add(const std::string& line) {
    // A line holding a line break would come back as several lines on the next load, so it is not
    // kept. The walk still restarts.
    if (line.empty() || line.find_first_of("\r\n") != std::string::npos) {
        restartWalk();
        return {};
    }
    if (lines_.empty() || lines_.back() != line) lines_.push_back(line);
    if (lines_.size() > kKept) lines_.erase(lines_.begin(), lines_.end() - kKept);
    restartWalk();
    std::string text;
    for (const auto& l : lines_) text += l + "\n";
    std::error_code ec;
    std::filesystem::create_directories(file_.parent_path(), ec);
    // Private to the user, as every file that may tell what was typed at a switch.
    return writeFileAtomically(file_, text, 0600);
}

std::optional<std::string> InputHistory::older(const std::string& typed) {
    if (place_ == 0) return std::nullopt;
    // Only the first step back, while place_ is still at the end, saves the box's text; later
    // steps must not overwrite it with a history line.
    if (place_ == lines_.size()) typed_ = typed;
    return lines_[--place_];
}

std::optional<std::string> InputHistory::newer() {
    if (place_ >= lines_.size()) return std::nullopt;
    ++place_;
    // A step past the newest line sets place_ back to lines_.size(), the not-walking value, and
    // gives back the saved text.
    return place_ == lines_.size() ? typed_ : lines_[place_];
}

std::vector<std::string> InputHistory::matching(const std::string& text) const {
    const std::string want = lowered(text);
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (auto it = lines_.rbegin(); it != lines_.rend(); ++it)
        if (lowered(*it).find(want) != std::string::npos && seen.insert(*it).second) out.push_back(*it);
    return out;
}

}  // namespace tpx::diag

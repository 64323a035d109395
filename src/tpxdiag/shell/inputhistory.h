// The lines sent from the input box bar, for walking back with Up and Down and for searching
// (Ctrl+R): the last 200, oldest first, kept across runs in a file (UTF-8 text, one line
// each) that is replaced whole at every change, so a failed write leaves the one before.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/syserror.h"

namespace tpx::diag {

class InputHistory {
public:
    static constexpr std::size_t kKept = 200;

    // Reads `file`; a missing or unreadable file is an empty history.
    explicit InputHistory(std::filesystem::path file);

    // A line was sent: it becomes the newest (not twice in a row; an empty line is not kept),
    // the oldest go beyond 200, the file is written. The walk starts afresh.
    SysStatus add(const std::string& line);

    // One step back from the newest line towards the oldest, or forward again. The first step
    // back keeps `typed`, the unsent text of the box, which a step forward past the newest line
    // brings back. nullopt when there is no further line that way.
    std::optional<std::string> older(const std::string& typed);
    std::optional<std::string> newer();
    void restartWalk() { place_ = lines_.size(); }

    // The lines holding `text` (anywhere, whatever the case), newest first, each once.
    std::vector<std::string> matching(const std::string& text) const;
    const std::vector<std::string>& lines() const { return lines_; }

private:
    std::filesystem::path file_;
    std::vector<std::string> lines_;
    std::size_t place_ = 0;  // lines_.size(): not walking
    std::string typed_;
};

}  // namespace tpx::diag

/*
 * Routes and throttles progress text: a live stderr line on a terminal, plain stderr lines in a
 * log, or P and N lines to the descriptor feedTo stores in one global shared by every Progress.
 */
#include "cli/progress.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "common/files.h"

namespace tpx::cli {

namespace {
// Least gaps between shown states: live 100 ms, log 5 s, feed 250 ms.
constexpr std::int64_t kLiveMs = 100;
constexpr std::int64_t kLogMs = 5000;
constexpr std::int64_t kFeedMs = 250;
int gFeed = -1;

void feedLine(char kind, const std::string& text) {
    std::string line = std::string(1, kind) + " " + text;
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    line.push_back('\n');
    writeFully(gFeed, line.data(), line.size());  // a reader that is gone is shown nothing anyway
}
}  // namespace

void Progress::feedTo(int fd) { gFeed = fd; }

Progress::Progress(const OutputOptions& options, const Clock& clock)
    : options_(options), clock_(clock), live_(::isatty(STDERR_FILENO) == 1) {}

void Progress::update(const std::string& text, bool force) {
    if (options_.quiet || text == lastText_) return;
    const std::int64_t now = clock_.monotonicMs();
    if (gFeed >= 0) {
        if (!force && now - last_ < kFeedMs) return;
        last_ = now;
        lastText_ = text;
        feedLine('P', text);
        return;
    }
    // In a log the first line waits too: a command done within seconds writes none.
    if (!live_ && first_ < 0) first_ = last_ = now;
    // force skips the gap only on a terminal; a forced log line still waits.
    if ((!force || !live_) && now - last_ < (live_ ? kLiveMs : kLogMs)) return;
    last_ = now;
    lastText_ = text;
    if (live_) {
        // Rewrite the line; blanks cover what a longer text before left.
        std::string line = "\r" + text;
        // A 12-character text after a 20-character one gets 8 blanks.
        if (text.size() < width_) line.append(width_ - text.size(), ' ');
        width_ = text.size();
        std::fputs(line.c_str(), stderr);
        shown_ = true;
    } else {
        std::fprintf(stderr, "%s\n", text.c_str());
    }
    std::fflush(stderr);
}

void Progress::note(const std::string& text) {
    if (options_.quiet) return;
    if (gFeed >= 0) return feedLine('N', text);
    end();
    std::fprintf(stderr, "%s\n", text.c_str());
}

void Progress::detail(const std::string& text) {
    if (options_.verbose) note(text);
}

void Progress::end() {
    if (!shown_) return;
    std::fputc('\n', stderr);
    shown_ = false;
    width_ = 0;
    // Cleared so the same text can show again on a new line.
    lastText_.clear();
}

// 65 seconds give "1:05", 42 give "42 s"; a negative count shows as "0 s".
std::string Progress::duration(std::int64_t seconds) {
    if (seconds < 0) seconds = 0;
    if (seconds < 60) return std::to_string(seconds) + " s";
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
    return text;
}

}  // namespace tpx::cli

/*
 * Matches the shell's prompt patterns byte by byte, with one counter per pattern kept across
 * calls. step advances or resets a counter, and the two scans feed it each chunk.
 */
#include "tpxdiag/session/prompts.h"

namespace tpx::diag {

namespace {
// Ordered as Prompt minus one, which is the mapping index() uses.
constexpr std::array<std::string_view, 5> kPatterns = {"tility...", "PASSWORD:", "maint>", "mon>", "Canceled!"};
constexpr std::array<Prompt, 4> kShellPrompts = {Prompt::Utility, Prompt::Password, Prompt::Maint, Prompt::Mon};
}  // namespace

std::string_view PromptScanner::pattern(Prompt prompt) { return kPatterns[index(prompt)]; }

bool PromptScanner::step(Prompt prompt, char byte) {
    int& n = counters_[index(prompt)];
    const std::string_view p = kPatterns[index(prompt)];
    // A mismatch resets without comparing the byte with the first one again.
    n = byte == p[static_cast<std::size_t>(n)] ? n + 1 : 0;
    if (n < static_cast<int>(p.size())) return false;
    // A completed pattern restarts at 0, so n never reaches p.size() as an index above.
    n = 0;
    return true;
}

Prompt PromptScanner::scanPrompts(std::string_view chunk) {
    for (char b : chunk)
        for (Prompt p : kShellPrompts)
            if (step(p, b)) return p;
    return Prompt::None;
}

bool PromptScanner::scanCanceled(std::string_view chunk) {
    for (char b : chunk)
        if (step(Prompt::Canceled, b)) return true;
    return false;
}

}  // namespace tpx::diag

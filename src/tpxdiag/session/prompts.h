// Recognition of the maintenance shell's prompts in the text it sends. Five patterns, exact
// bytes, case-sensitive, no terminator:
//   "tility..."   the switch entered a utility dialogue
//   "PASSWORD:"   it wants the password
//   "maint>"      the shell prompt
//   "mon>"        the monitor's prompt
//   "Canceled!"   a utility dialogue was abandoned
//
// Each pattern has a match counter: a byte equal to the pattern's byte at the counter's
// position moves it on, any other byte sets it back to 0 - and that byte is not compared
// with the pattern's first byte again. So "mai" followed by "maint>" is not seen as the
// prompt: the second "m" breaks the partial match and every later byte mismatches. The
// switch's prompts have always been recognised this way; keep it.
//
// The counters live as long as the scanner (the whole program): a prompt split over two
// chunks, or over two connections, is still recognised.
#pragma once

#include <array>
#include <string_view>

namespace tpx::diag {

enum class Prompt { None, Utility, Password, Maint, Mon, Canceled };

class PromptScanner {
public:
    // Goes through `chunk` byte by byte, comparing each byte with the four prompts in the
    // order "tility...", "PASSWORD:", "maint>", "mon>". The first prompt to complete ends
    // the scan: its counter goes back to 0, the bytes after it are not looked at and the
    // other counters keep their values. None when no prompt completed.
    Prompt scanPrompts(std::string_view chunk);
    // The same over the whole chunk for "Canceled!" alone; true when it completed.
    bool scanCanceled(std::string_view chunk);

    // The counter of `prompt` (not None).
    int counter(Prompt prompt) const { return counters_[index(prompt)]; }
    static std::string_view pattern(Prompt prompt);

private:
    static std::size_t index(Prompt prompt) { return static_cast<std::size_t>(prompt) - 1; }
    // One byte against one pattern; true when the pattern completed.
    bool step(Prompt prompt, char byte);
    std::array<int, 5> counters_{};
};

}  // namespace tpx::diag

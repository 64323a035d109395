// The diagnostic command file CmdConf.txt and the table it fills (at most 32 commands).
//
// After anything up to the first "{", each entry reads
//     send text [display name] N [first caption] [second caption];
// and a "}" where an entry would begin ends the table. The send text keeps only letters,
// digits and spaces (untrimmed); the display name is trimmed; N is the argument count 0, 1
// or 2 (a larger digit makes the file invalid) followed by that many bracketed captions
// (untrimmed). The parse is a byte-by-byte state machine; bytes are kept as they are (site
// files may be in a Windows code page: decode with siteTextToUtf8 for display).
//
// A file that ends before its "}" (and before 32 entries) parses without error but offers no
// command at all; the 32nd ";" ends the table whatever follows.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

namespace tpx::diag {

struct DiagCommand {
    std::string sendText;
    std::string displayName;
    int argumentCount = -1;  // 0, 1 or 2 after a successful parse
    std::string firstCaption;
    std::string secondCaption;
};

class DiagCommandTable {
public:
    static constexpr int kMaxCommands = 32;
    static constexpr const char* kFileName = "CmdConf.txt";

    enum class Load { Loaded, CannotOpen, InvalidData };

    // Parses the file text into the table (all entries reset first). False: a count digit
    // above 2 (the file is invalid).
    bool parse(std::string_view text);
    // Reads `startDir`/CmdConf.txt and parses it.
    Load load(const std::filesystem::path& startDir);

    int count() const { return count_; }
    // Entry k, 0 <= k < 32. Entries from count() on are in their reset state.
    const DiagCommand& entry(int k) const { return entries_.at(static_cast<std::size_t>(k)); }

private:
    std::array<DiagCommand, kMaxCommands> entries_;
    int count_ = 0;
};

// The file's text as the program reads it: in pieces of 100 bytes, each taken up to its
// first NUL, until a piece comes back short.
std::string readCommandFileText(std::FILE* file);

}  // namespace tpx::diag

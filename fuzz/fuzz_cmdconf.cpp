// TpxDiag's CmdConf.txt on arbitrary bytes, read as the program reads it (pieces of 100
// bytes, each up to its first NUL): the table's limits always hold.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tpxdiag/commands/cmdconf.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tpx::diag;
    std::string bytes(reinterpret_cast<const char*>(data), size);
    // Empty input still opens a one-byte buffer, but the next line skips reading it, so empty
    // input gives empty text.
    std::FILE* f = ::fmemopen(bytes.data(), bytes.size() ? bytes.size() : 1, "rb");
    if (!f) return 0;
    const std::string text = size ? readCommandFileText(f) : std::string();
    std::fclose(f);
    // The reader keeps each 100-byte piece only up to its first NUL, so the text can be no longer
    // than the input and holds no NUL.
    if (text.size() > size || text.find('\0') != std::string::npos) std::abort();
    DiagCommandTable table;
    const bool valid = table.parse(text);
    // The count must stay in range even when parsing fails.
    if (table.count() < 0 || table.count() > DiagCommandTable::kMaxCommands) std::abort();
    if (!valid) return 0;
    for (int k = 0; k < DiagCommandTable::kMaxCommands; ++k) {
        const DiagCommand& c = table.entry(k);
        // Slots past the count must stay blank: argument count -1, with no send text and no name.
        if (k >= table.count()) {
            if (c.argumentCount != -1 || !c.sendText.empty() || !c.displayName.empty()) std::abort();
            continue;
        }
        if (c.argumentCount < 0 || c.argumentCount > 2) std::abort();
        for (unsigned char ch : c.sendText)
            if (!std::isalnum(ch) && ch != ' ') std::abort();
        // A command may have a caption only for an argument it takes.
        if (c.argumentCount < 2 && !c.secondCaption.empty()) std::abort();
        if (c.argumentCount < 1 && !c.firstCaption.empty()) std::abort();
    }
    return 0;
}

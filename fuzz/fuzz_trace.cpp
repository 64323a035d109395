// Board trace decoding under arbitrary slot tables and text: the terminal's filter and the
// capture reader give the same result however the text is split, keep every character of
// it in order, and keep their line buffers within bounds.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tpxadmin/trace/decoder.h"

using namespace tpx::admin;

namespace {

// Splits `text` into pieces whose lengths come from `cuts`.
template <typename Feed>
std::string inPieces(std::string_view text, std::string_view cuts, Feed feed) {
    std::string out;
    std::size_t at = 0, k = 0;
    while (at < text.size()) {
        const std::size_t n = cuts.empty() ? text.size() : 1 + static_cast<unsigned char>(cuts[k++ % cuts.size()]) % 40;
        out += feed(text.substr(at, std::min(n, text.size() - at)));
        at += n;
    }
    return out;
}

// Every character of `part` appears in `whole`, in order.
bool keptInOrder(std::string_view part, std::string_view whole) {
    std::size_t j = 0;
    for (char c : whole)
        if (j < part.size() && part[j] == c) ++j;
    return j == part.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 8) return 0;
    // The table: a few slots set from the input, so that every board group turns up.
    BoardTable table = emptyBoardTable();
    for (std::size_t i = 0; i < 4; ++i) table[(data[i] % 18) * 4] = data[4 + i] % 2 ? data[4 + i] : data[4 + i] % 14;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 8, size - 8);
    const std::size_t half = rest.size() / 2;
    const std::string_view cuts = rest.substr(0, std::min<std::size_t>(half, 16));
    const std::string_view text = rest.substr(cuts.size());

    TraceFilter whole;
    const std::string once = whole.filter(text, table);
    TraceFilter split;
    const std::string pieces = inPieces(text, cuts, [&](std::string_view p) { return split.filter(p, table); });
    if (once != pieces || !keptInOrder(text, once) || whole.pending() != split.pending()) std::abort();
    if (split.pending().size() > TraceFilter::kMaxLine) std::abort();

    TraceFileDecoder fileWhole(table);
    std::string fileOnce = fileWhole.feed(text);
    fileOnce += fileWhole.finish();
    TraceFileDecoder fileSplit(table);
    std::string filePieces = inPieces(text, cuts, [&](std::string_view p) { return fileSplit.feed(p); });
    filePieces += fileSplit.finish();
    if (fileOnce != filePieces) std::abort();
    if (!fileOnce.empty() && fileOnce.back() != '\n') std::abort();
    return 0;
}

// What `tpx diff` says about two backups or two files: for tables one line per bin or
// station that differs, for a database how many bytes differ in how many ranges.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/syserror.h"

namespace tpx::backup {

struct ByteDiff {
    std::uint64_t oldSize = 0;
    std::uint64_t newSize = 0;
    std::uint64_t differing = 0;  // bytes that differ, a longer file's extra bytes included
    std::uint64_t ranges = 0;     // runs of differing bytes
    std::vector<std::pair<std::uint64_t, std::uint64_t>> first;  // the first runs: [from, to)
    bool same() const { return differing == 0; }
};

// Compares two regular files in pieces (bounded memory); nullopt with `error` when one is
// not a regular file, is larger than `maxBytes` or cannot be read.
std::optional<ByteDiff> compareFiles(const std::filesystem::path& a, const std::filesystem::path& b,
                                     std::uint64_t maxBytes, SysStatus* error);
// "same", or "12 bytes differ in 3 ranges (file offsets 0x00a4-0x00a7, 0x1f00, ...)".
std::string describeByteDiff(const ByteDiff& d);

// The lines of two table files that differ, keyed by the number a line starts with:
// "bin 203: CO 11 0301234 SALES -> CO 11 0305555 SALES" (`row` is "bin" or "station"), in
// the order of the numbers; "(none)" on the side that lacks the number.
std::vector<std::string> tableDiff(std::string_view oldText, std::string_view newText, const std::string& row);

}  // namespace tpx::backup

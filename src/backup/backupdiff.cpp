/*
 * Compares two backups. compareFiles reads both files in 64 KiB blocks side by side, marks each
 * offset as differing or not, and from that counts differing bytes and runs, keeping the first
 * five runs as [from, to) pairs; describeByteDiff turns the result into one line with hex offsets.
 * tableDiff reads each table text into a map from the number a line starts with to the rest of the
 * line, then walks both maps together in key order, reporting numbers found on one side only and
 * entries that changed.
 */
#include "backup/backupdiff.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>

#include "common/files.h"
#include "common/sitetext.h"
#include "common/textlines.h"

namespace tpx::backup {

namespace {

// ranges still counts every run; only this many are kept, and describeByteDiff adds "..." for the
// rest.
constexpr std::size_t kShownRanges = 5;

std::string hex(std::uint64_t v) {
    char text[32];
    // At least four hex digits, zero-padded: 164 gives "0x00a4", 70000 gives "0x11170".
    std::snprintf(text, sizeof text, "0x%04llx", static_cast<unsigned long long>(v));
    return text;
}

// The lines of a table file by the number they start with; the rest of the line (after one
// blank) is the entry. Lines that do not start with a number are not entries.
std::map<long, std::string> entries(std::string_view text) {
    std::map<long, std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::size_t digits = 0;
        while (digits < line.size() && digits < 9 && line[digits] >= '0' && line[digits] <= '9') ++digits;
        // The number must end the line or be followed by a blank: "12" and "12 X" are entries,
        // "12X" is not.
        if (digits == 0 || (digits < line.size() && line[digits] != ' ')) continue;
        const long key = std::stol(std::string(line.substr(0, digits)));
        std::string_view rest = line.substr(digits);
        if (!rest.empty()) rest.remove_prefix(1);
        // A later line with the same number replaces the earlier one.
        out[key] = siteTextToUtf8(rest);
    }
    return out;
}

}  // namespace

std::optional<ByteDiff> compareFiles(const std::filesystem::path& a, const std::filesystem::path& b,
                                     std::uint64_t maxBytes, SysStatus* error) {
    using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;
    auto open = [&](const std::filesystem::path& p) {
        struct stat st {};
        const int fd = openRegularFile(p, false, &st, error);
        // A file larger than maxBytes is refused before any byte is read, its descriptor closed
        // here.
        if (fd >= 0 && static_cast<std::uint64_t>(st.st_size) > maxBytes) {
            *error = SysStatus(EFBIG, p.string(), std::to_string(st.st_size) + " bytes, larger than such a file can be");
            ::close(fd);
            return File(nullptr, std::fclose);
        }
        // Once fdopen succeeds the FILE owns the descriptor and fclose closes it; only when fdopen
        // fails is the descriptor closed by hand.
        File f(fd >= 0 ? ::fdopen(fd, "rb") : nullptr, std::fclose);
        if (fd >= 0 && !f) {
            *error = SysStatus::fromErrno("open " + p.string());
            ::close(fd);
        }
        return f;
    };
    File fa = open(a);
    if (!fa) return std::nullopt;
    // If b fails, fa is still closed by its unique_ptr, and error names b.
    File fb = open(b);
    if (!fb) return std::nullopt;
    ByteDiff d;
    bool inRange = false;
    std::uint64_t rangeStart = 0;
    std::uint64_t offset = 0;
    // Called once per offset in order: a differing byte opens a run when none is open, the first
    // equal byte closes it at that offset; bytes 4 to 7 differing gives the run {4, 8}.
    auto mark = [&](bool differs) {
        if (differs) {
            ++d.differing;
            if (!inRange) {
                inRange = true;
                rangeStart = offset;
                ++d.ranges;
            }
        } else if (inRange) {
            inRange = false;
            if (d.first.size() < kShownRanges) d.first.push_back({rangeStart, offset});
        }
        ++offset;
    };
    std::vector<unsigned char> ba(64 * 1024), bb(64 * 1024);
    for (;;) {
        const std::size_t na = std::fread(ba.data(), 1, ba.size(), fa.get());
        const std::size_t nb = std::fread(bb.data(), 1, bb.size(), fb.get());
        d.oldSize += na;
        d.newSize += nb;
        const std::size_t n = std::max(na, nb);
        // Past the end of the shorter read, every offset counts as differing.
        for (std::size_t i = 0; i < n; ++i) mark(i >= na || i >= nb || ba[i] != bb[i]);
        if (na < ba.size() || nb < bb.size()) {
            // One file ended: the other one's rest is different bytes.
            std::FILE* longer = na < ba.size() ? (nb < bb.size() ? nullptr : fb.get()) : fa.get();
            std::uint64_t* size = longer == fa.get() ? &d.oldSize : &d.newSize;
            while (longer) {
                // ba is reused as scratch; its contents no longer matter here.
                const std::size_t k = std::fread(ba.data(), 1, ba.size(), longer);
                *size += k;
                for (std::size_t i = 0; i < k; ++i) mark(true);
                if (k < ba.size()) break;
            }
            break;
        }
    }
    // The offset past the last byte closes a run that reaches the end of the longer file.
    mark(false);  // closes a range that runs to the end
    if (std::ferror(fa.get()) || std::ferror(fb.get())) {
        *error = SysStatus(EIO, "read " + (std::ferror(fa.get()) ? a : b).string());
        return std::nullopt;
    }
    return d;
}

std::string describeByteDiff(const ByteDiff& d) {
    if (d.same()) return "same";
    std::string text;
    if (d.oldSize != d.newSize)
        text = "sizes differ (" + std::to_string(d.oldSize) + " and " + std::to_string(d.newSize) + " bytes); ";
    text += std::to_string(d.differing) + (d.differing == 1 ? " byte differs" : " bytes differ") + " in " +
            std::to_string(d.ranges) + (d.ranges == 1 ? " range" : " ranges") + " (file offsets ";
    for (std::size_t i = 0; i < d.first.size(); ++i) {
        const auto [from, to] = d.first[i];
        // A one-byte run shows its offset alone; a longer one shows its last byte inclusive, so
        // {0xa4, 0xa8} gives "0x00a4-0x00a7".
        text += (i ? ", " : "") + hex(from) + (to - from > 1 ? "-" + hex(to - 1) : "");
    }
    if (d.ranges > d.first.size()) text += ", ...";
    return text + ")";
}

std::vector<std::string> tableDiff(std::string_view oldText, std::string_view newText, const std::string& row) {
    const auto a = entries(oldText);
    const auto b = entries(newText);
    // Names come from the switch or a file: shown with every control character escaped, so
    // none reaches the terminal.
    auto shown = [](const std::string& text) { return escapedSiteText(text); };
    std::vector<std::string> out;
    auto ia = a.begin();
    auto ib = b.begin();
    while (ia != a.end() || ib != b.end()) {
        // Both maps are in ascending key order, so the smaller key is the one the other side
        // lacks.
        if (ib == b.end() || (ia != a.end() && ia->first < ib->first)) {
            out.push_back(row + " " + std::to_string(ia->first) + ": " + shown(ia->second) + " -> (none)");
            ++ia;
        } else if (ia == a.end() || ib->first < ia->first) {
            out.push_back(row + " " + std::to_string(ib->first) + ": (none) -> " + shown(ib->second));
            ++ib;
        } else {
            if (ia->second != ib->second)
                out.push_back(row + " " + std::to_string(ia->first) + ": " + shown(ia->second) + " -> " +
                             shown(ib->second));
            ++ia;
            ++ib;
        }
    }
    return out;
}

}  // namespace tpx::backup

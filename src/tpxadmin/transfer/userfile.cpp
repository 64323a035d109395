#include "tpxadmin/transfer/userfile.h"

#include <cctype>
#include <cstdio>
#include <vector>

#include "common/files.h"
#include "tpxadmin/session/models.h"

namespace tpx::admin {

Bytes makePrefix(std::uint16_t nation) {
    Bytes p(kPrefixSize, 0);
    std::copy(kToolVersion.begin(), kToolVersion.end(), p.begin());
    writeLe16(p, 20, nation);
    std::copy(kMagic.begin(), kMagic.end(), p.begin() + 22);
    return p;
}

bool hasMagic(ByteView file) {
    return file.size() >= 26 && std::equal(kMagic.begin(), kMagic.end(), file.begin() + 22);
}

std::optional<Bytes> readHeader(ByteView file, Phase phase) {
    const std::size_t n = phase == Phase::Basic ? kBasicHeaderSize : kExtHeaderSize;
    if (file.size() < kPrefixSize + n) return std::nullopt;
    return Bytes(file.begin() + kPrefixSize, file.begin() + kPrefixSize + n);
}

std::optional<BasicHeader> parseBasicHeader(ByteView header) {
    if (header.size() < kBasicHeaderSize) return std::nullopt;
    BasicHeader h;
    h.model = header[0];
    h.version.assign(header.begin() + 1, header.begin() + 6);
    h.total = *readBe32(header, 6);
    return h;
}

std::optional<std::uint32_t> baseAddress(std::string_view name) {
    if (name == "TPX560" || name == "TPX300" || name == "TPX-RVII") return 0x200000;
    if (name == "TPX-LYRA") return 0x11A000;
    if (name == "TPX-WLYRA") return 0x200804;
    return std::nullopt;
}

std::filesystem::path extensionPathFor(const std::filesystem::path& userFile) {
    std::filesystem::path p = userFile;
    return p.replace_extension("exp");
}

std::optional<Bytes> expandRunLength(ByteView coded) {
    Bytes out;
    out.reserve(coded.size() * 2);
    for (std::size_t i = 0; i < coded.size(); ++i) {
        const std::uint8_t b = coded[i];
        if (b != 0x00 && b != 0xFF) {
            out.push_back(b);
            continue;
        }
        if (i + 1 == coded.size()) return std::nullopt;
        out.insert(out.end(), coded[++i], b);
    }
    return out;
}

namespace {

std::size_t headerSizeOf(Phase phase) { return phase == Phase::Basic ? kBasicHeaderSize : kExtHeaderSize; }

bool isUserFileName(const std::filesystem::path& p) {
    std::string ext = p.extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".usr";
}

constexpr const char* kAbnormal = "Abnormal case to read";

// A file of either format checked against its own header: the header, and the data of an
// old-format file decoded. nullopt with `problem` set when the data is not exactly what
// the header announces (or, for a basic header, the system has no known base address).
struct Contents {
    Bytes header;
    Bytes expanded;  // old format only
};
std::optional<Contents> readContents(ByteView file, Phase phase, bool oldFormat, std::string* problem) {
    const std::size_t start = oldFormat ? 0 : kPrefixSize;
    const std::size_t hs = headerSizeOf(phase);
    if (file.size() < start + hs) {
        *problem = "is too short to hold its header";
        return std::nullopt;
    }
    Contents c;
    c.header.assign(file.begin() + static_cast<std::ptrdiff_t>(start),
                    file.begin() + static_cast<std::ptrdiff_t>(start + hs));
    if (phase == Phase::Basic) {
        auto name = headerModelName(c.header[0]);
        if (!name || !baseAddress(*name)) {
            *problem = "is for an unknown system (model code " + std::to_string(c.header[0]) + ")";
            return std::nullopt;
        }
    }
    const std::uint32_t total = *readBe32(c.header, phase == Phase::Basic ? 6 : 4);
    std::uint64_t have = file.size() - start - hs;
    if (oldFormat) {
        auto expanded = expandRunLength(file.subspan(start + hs));
        if (!expanded) {
            *problem = kAbnormal;
            return std::nullopt;
        }
        c.expanded = std::move(*expanded);
        have = c.expanded.size();
    }
    if (have != total) {
        *problem = "holds " + std::to_string(have) + " bytes of data where its header announces " +
                   std::to_string(total);
        return std::nullopt;
    }
    return c;
}

// The problem in a sentence: "The user file X holds ...".
std::string refusal(const char* which, const std::filesystem::path& p, const std::string& problem) {
    if (problem == kAbnormal) return problem;
    return std::string("The ") + which + " " + p.string() + " " + problem + ".";
}

}  // namespace

UploadFileCheck checkUploadFiles(const std::filesystem::path& userFile) {
    UploadFileCheck r;
    auto user = readFile(userFile, &r.error);
    if (!user) return r;
    const ByteView bytes = asBytes(*user);
    r.oldFormat = !hasMagic(bytes);
    std::string problem;
    if (!readContents(bytes, Phase::Basic, r.oldFormat, &problem)) {
        r.problem = r.oldFormat && problem != kAbnormal
                        ? "The file " + userFile.string() +
                              " is neither a user file nor an old-format user file that converts (it " + problem + ")."
                        : refusal("user file", userFile, problem);
        return r;
    }
    const std::filesystem::path extPath = extensionPathFor(userFile);
    std::error_code ec;
    if (std::filesystem::exists(extPath, ec)) {
        auto ext = readFile(extPath, &r.error);
        if (!ext) return r;
        const ByteView extBytes = asBytes(*ext);
        const bool extOld = !hasMagic(extBytes);
        // An old extension file is converted along with an old user file, never alone.
        if (extOld && !r.oldFormat) {
            r.problem = refusal("extension file", extPath, "is in the old format while its user file is not");
            return r;
        }
        if (!readContents(extBytes, Phase::Extension, extOld, &problem)) {
            r.problem = refusal("extension file", extPath, problem);
            return r;
        }
    }
    r.ok = true;
    return r;
}

ConversionResult convertOldFiles(const std::filesystem::path& userFile, std::uint16_t nation) {
    ConversionResult r;
    if (!isUserFileName(userFile)) {
        r.problem = "Only user files (*.usr) are converted: " + userFile.string() + " was left as it is.";
        return r;
    }
    const std::filesystem::path extPath = extensionPathFor(userFile);
    // Both files are read and decoded whole before anything is written.
    auto converted = [&](const std::filesystem::path& from, ByteView bytes, Phase phase) -> std::optional<Bytes> {
        std::string problem;
        auto c = readContents(bytes, phase, true, &problem);
        if (!c) {
            r.abnormal = problem == kAbnormal;
            r.problem = refusal(phase == Phase::Basic ? "user file" : "extension file", from, problem);
            return std::nullopt;
        }
        Bytes out = makePrefix(nation);
        out.insert(out.end(), c->header.begin(), c->header.end());
        out.insert(out.end(), c->expanded.begin(), c->expanded.end());
        return out;
    };
    auto user = readFile(userFile, &r.error);
    if (!user) return r;
    auto newUser = converted(userFile, asBytes(*user), Phase::Basic);
    if (!newUser) return r;
    std::optional<Bytes> newExt;
    if (auto ext = readFile(extPath); ext && !hasMagic(asBytes(*ext))) {
        // An extension file already in the new format is left alone.
        newExt = converted(extPath, asBytes(*ext), Phase::Extension);
        if (!newExt) return r;
    }
    StagedFile stagedUser, stagedExt;
    r.error = stagedUser.open(userFile);
    if (r.error) r.error = stagedUser.write(*newUser);
    if (r.error && newExt) r.error = stagedExt.open(extPath);
    if (r.error && newExt) r.error = stagedExt.write(*newExt);
    if (r.error) r.error = newExt ? StagedFile::commitTogether({&stagedUser, &stagedExt}) : stagedUser.commit();
    r.ok = r.error.ok();
    return r;
}

BoardTable emptyBoardTable() {
    BoardTable t;
    t.fill(0xFF);
    return t;
}

BoardTable boardTableFromHeader(ByteView h) {
    BoardTable t = emptyBoardTable();
    if (h.size() < kBasicHeaderSize) return t;
    auto copy = [&](std::size_t to, std::size_t from, std::size_t n) {
        std::copy(h.begin() + static_cast<std::ptrdiff_t>(from), h.begin() + static_cast<std::ptrdiff_t>(from + n),
                  t.begin() + static_cast<std::ptrdiff_t>(to));
    };
    switch (h[0] & 0x0F) {
        case 1:
            t[0] = 0xFE;
            copy(4, 10, 44);  // table 4..47 = header 10..53
            break;
        case 2:
            t[0] = 0xFE;
            copy(4, 10, 68);  // table 4..71 = header 10..77
            break;
        case 3:
            t[0] = 0x04;
            copy(4, 38, 4);   // table 4..7 = header 38..41
            copy(8, 14, 24);  // table 8..31 = header 14..37
            break;
        default:
            break;
    }
    return t;
}

const PartialEntry* PartialTable::entryFor(std::string_view name) const {
    static constexpr std::string_view kOrder[] = {"TPX560", "TPX300", "TPX-RVII", "TPX-LYRA", "TPX-WLYRA"};
    for (std::size_t i = 0; i < std::size(kOrder); ++i)
        if (kOrder[i] == name) return &entries[i];
    return nullptr;
}

PartialTable parsePartialTable(std::string_view text) {
    PartialTable t;
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size() && lines.size() < 6) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string line(text.substr(pos, end - pos));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > 99) line.resize(99);  // lines are read 99 characters at most
        lines.push_back(line);
        pos = end + 1;
    }
    if (lines.empty()) return t;
    t.label = lines[0].substr(0, 30);
    for (std::size_t i = 1; i < lines.size() && i <= 5; ++i) {
        unsigned v[4] = {0, 0, 0, 0};
        std::sscanf(lines[i].c_str(), "%u %u %u %u", &v[0], &v[1], &v[2], &v[3]);
        t.entries[i - 1] = {v[0], v[1], v[2], v[3]};
    }
    return t;
}

UploadRange fullRange(std::uint32_t address, std::uint64_t total) { return {address, 0, total}; }

std::optional<UploadRange> partialRange(std::uint32_t address, std::uint32_t start, std::uint32_t length) {
    if (start == 0) return UploadRange{address, 0, length};
    if (start < address) return std::nullopt;
    const std::uint64_t skip = start - address;
    return UploadRange{start, skip, skip + length};
}

}  // namespace tpx::admin

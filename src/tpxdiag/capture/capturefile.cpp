#include "tpxdiag/capture/capturefile.h"

#include <limits>

#include "common/files.h"

namespace tpx::diag {

namespace {
constexpr std::uint8_t kWide = 0xFF;
constexpr std::uint16_t kLong = 0xFFFF;
// 0xFFFE in the two-byte field marks a wide-character string in the writer this format
// comes from; such strings are never written here, so neither value is a length.
constexpr std::size_t kTwoByteLimit = 0xFFFE;
}  // namespace

Bytes encodeCapture(std::string_view capture) {
    Bytes out;
    const std::size_t n = capture.size();
    out.reserve(n + 7);
    if (n < kWide) {
        out.push_back(static_cast<std::uint8_t>(n));
    } else if (n < kTwoByteLimit) {
        out.push_back(kWide);
        appendLe16(out, static_cast<std::uint16_t>(n));
    } else {
        out.push_back(kWide);
        appendLe16(out, kLong);
        appendLe32(out, static_cast<std::uint32_t>(n));
    }
    out.insert(out.end(), capture.begin(), capture.end());
    return out;
}

std::optional<std::string> decodeCapture(ByteView file) {
    if (file.empty()) return std::nullopt;
    std::size_t offset = 1;
    std::uint64_t n = file[0];
    if (n == kWide) {
        auto len16 = readLe16(file, 1);
        if (!len16 || *len16 == kTwoByteLimit) return std::nullopt;
        offset = 3;
        n = *len16;
        if (*len16 == kLong) {
            auto len32 = readLe32(file, 3);
            if (!len32) return std::nullopt;
            offset = 7;
            n = *len32;
        }
    }
    if (n > file.size() - offset) return std::nullopt;
    return std::string(file.begin() + static_cast<std::ptrdiff_t>(offset),
                       file.begin() + static_cast<std::ptrdiff_t>(offset + n));
}

SysStatus saveCaptureFile(const std::filesystem::path& path, std::string_view capture) {
    if (capture.size() > std::numeric_limits<std::uint32_t>::max())
        return SysStatus(EFBIG, "write " + path.string());
    Bytes bytes = encodeCapture(capture);
    return writeFileAtomically(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

SysStatus saveNewCaptureFile(const std::filesystem::path& wanted, std::string_view capture,
                             std::filesystem::path* saved) {
    if (capture.size() > std::numeric_limits<std::uint32_t>::max())
        return SysStatus(EFBIG, "write " + wanted.string());
    const Bytes bytes = encodeCapture(capture);
    for (int i = 0;; ++i) {
        std::filesystem::path name = wanted;
        if (i > 0) name.replace_filename(wanted.stem().string() + "-" + std::to_string(i) + wanted.extension().string());
        StagedFile file;
        SysStatus st = file.open(name);
        if (st) st = file.write(bytes);
        if (st) st = file.commitAsNew();
        if (st) {
            if (saved) *saved = name;
            return {};
        }
        if (st.code() != EEXIST || i >= 9999) return st;
    }
}

std::optional<std::string> loadCaptureFile(const std::filesystem::path& path, SysStatus* error) {
    auto bytes = readFile(path, error);
    if (!bytes) return std::nullopt;
    auto text = decodeCapture(asBytes(*bytes));
    if (!text && error) *error = SysStatus(EINVAL, "read " + path.string());
    return text;
}

}  // namespace tpx::diag

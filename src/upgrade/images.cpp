/*
 * Holds the per-system image table and the helpers built on it. These read an image file whole,
 * describe what is wrong with one, check names and sizes, count blocks, compute the four checksums
 * and handle a line-per-value user info file. Every lookup goes through systemInfo, so an unknown
 * system number gives a null entry, zero offsets and counts, and a first-file size error.
 */
#include "upgrade/images.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/checksum.h"
#include "common/files.h"

namespace tpx::upgrade {

namespace {
// Indexed by system number: entry 0 is TPX-12 and entry 1 is TPX-24W.
constexpr SystemInfo kSystems[kSystemCount] = {
    {"TPX-12", 0x80000, 0x4000, 0x7C000, 0, 0x73800},
    {"TPX-24W", 0x100000, 0x30000, 0xD0000, 0, 0x100000},
};
constexpr std::size_t kUserInfoMax = 255;

// A start past the end sums nothing, and count is cut to what remains, so npos means "to the end".
// With 0x80000 bytes and a start of 0x73800, it sums 0xC800 bytes.
std::uint16_t sum(ByteView image, std::size_t from, std::size_t count) {
    if (from >= image.size()) return 0;
    return byteSum16(image.subspan(from, std::min(count, image.size() - from)));
}
}  // namespace

ImageFile readImageFile(const std::filesystem::path& path, std::size_t expectedSize) {
    ImageFile image;
    const int fd = openRegularFile(path, &image.error);
    if (fd < 0) return image;
    struct stat st {};
    ::fstat(fd, &st);
    image.size = static_cast<std::uint64_t>(st.st_size);
    // A file of another size is not read, but its size is kept for the problem text.
    if (image.size != expectedSize) {
        ::close(fd);
        image.result = ImageFile::Result::WrongSize;
        return image;
    }
    image.bytes.resize(expectedSize);
    std::size_t done = 0;
    while (done < expectedSize) {
        const ssize_t n = ::read(fd, image.bytes.data() + done, expectedSize - done);
        // An interrupted read is retried; an error or end of file stops the loop.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) image.error = SysStatus::fromErrno("read " + path.string());
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // A short file or a failed read leaves no bytes and an error, and the result is not set to Ok.
    if (done != expectedSize) {
        if (image.error.ok()) image.error = SysStatus(EIO, "read " + path.string(), "it ended before its size said");
        image.bytes.clear();
        return image;
    }
    image.result = ImageFile::Result::Ok;
    return image;
}

std::string imageFileProblem(int file, const std::string& name, const ImageFile& image, std::size_t expectedSize) {
    // file is zero-based, so index 0 is named "File 1".
    const std::string which = "File " + std::to_string(file + 1) + " (" + name + ")";
    switch (image.result) {
        case ImageFile::Result::Ok: return {};
        case ImageFile::Result::WrongSize:
            return which + " holds " + std::to_string(image.size) + " bytes; an image of this system holds " +
                   std::to_string(expectedSize) + ".";
        case ImageFile::Result::CannotOpen: break;
    }
    return which + " cannot be read: " + image.error.reason() + ".";
}

const SystemInfo* systemInfo(int system) {
    return system >= 0 && system < kSystemCount ? &kSystems[system] : nullptr;
}

std::optional<int> systemByName(std::string_view name) {
    for (int i = 0; i < kSystemCount; ++i)
        if (kSystems[i].name == name) return i;
    return std::nullopt;
}

std::size_t transferOffset(int system, int file) {
    const SystemInfo* s = systemInfo(system);
    return !s ? 0 : file == 0 ? s->firstOffset : s->secondOffset;
}

std::size_t transferBytes(int system, int file) {
    const SystemInfo* s = systemInfo(system);
    return !s ? 0 : file == 0 ? s->firstBytes : s->secondBytes;
}

int blockCount(int system, int file, int blockSize) {
    // Integer division drops a partial tail block: 0x2100 bytes in 1024-byte blocks give 8. A
    // block size of 0 or less gives 0.
    return blockSize > 0 ? static_cast<int>(transferBytes(system, file) / static_cast<std::size_t>(blockSize)) : 0;
}

Checksums computeChecksums(int system, ByteView first, ByteView second) {
    constexpr std::size_t npos = static_cast<std::size_t>(-1);
    Checksums c;
    c.value[0] = sum(first, 0x1000, 0x3000);
    // Only the second value depends on the system. Values 2 and 3 cover the first image from
    // 0x1000 and the whole second image.
    if (system == 0) {
        c.value[1] = sum(second, 0x73800, npos);
    } else {
        c.value[1] = sum(first, 0x4000, 0x2C000);
    }
    c.value[2] = sum(first, 0x1000, npos);
    c.value[3] = sum(second, 0, npos);
    return c;
}

std::string imageNameProblem(std::string_view first, std::string_view second) {
    if (first.empty() || second.empty()) return "Both image files must be given.";
    if (first == kPlaceholderName || second == kPlaceholderName) return "Both image files must be chosen.";
    if (first == second) return "The two image files must be different.";
    return {};
}

SizeCheck checkSizes(int system, std::size_t firstSize, std::size_t secondSize) {
    const SystemInfo* s = systemInfo(system);
    // An unknown system is reported as a wrong first size.
    if (!s || firstSize != s->imageSize) return SizeCheck::FirstWrong;
    if (secondSize != s->imageSize) return SizeCheck::SecondWrong;
    return SizeCheck::Ok;
}

std::optional<std::vector<std::string>> readUserInfo(const std::filesystem::path& file, std::size_t count) {
    auto text = readFile(file);
    if (!text) return std::nullopt;
    std::vector<std::string> values;
    std::size_t at = 0;
    // Missing lines are padded with empty strings up to count, and extra lines are ignored. Lines
    // keep any carriage return and are cut to 255 bytes.
    while (values.size() < count) {
        if (at >= text->size()) {
            values.emplace_back();
            continue;
        }
        std::size_t end = text->find('\n', at);
        if (end == std::string::npos) end = text->size();
        values.push_back(text->substr(at, std::min(end - at, kUserInfoMax)));
        at = end + 1;
    }
    return values;
}

bool writeUserInfo(const std::filesystem::path& file, const std::vector<std::string>& values) {
    std::string text;
    // Each value is cut to 255 bytes and ended with a newline, matching what readUserInfo reads
    // back.
    for (const std::string& v : values) text += v.substr(0, kUserInfoMax) + "\n";
    return writeFileAtomically(file, text).ok();
}

}  // namespace tpx::upgrade

/*
 * Reads and writes capture files, which hold a 1-, 3- or 7-byte little-endian length prefix
 * followed by the capture bytes. Writers build the prefix with captureHeader. Whole captures are
 * written at once through a staged or atomic file, while CaptureStream stages the bytes first and
 * puts the prefix before them in finish(). Readers go through the local CaptureFile: it reads the
 * prefix, together with any string bytes that arrived in the same read, then hands out the rest
 * either whole (readAll) or in 64 KiB pieces (next). A file shorter than its prefix announces is
 * reported as missing bytes rather than failing outright.
 */
#include "tpxdiag/capture/capturefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "common/files.h"

namespace tpx::diag {

namespace {
// First byte of the 3- and 7-byte forms; any first byte below it is the length itself.
constexpr std::uint8_t kWide = 0xFF;
// Value of the two-byte field that announces a following four-byte length.
constexpr std::uint16_t kLong = 0xFFFF;
// 0xFFFE in the two-byte field marks a wide-character string in the writer this format
// comes from; such strings are never written here, so neither value is a length.
constexpr std::size_t kTwoByteLimit = 0xFFFE;
// Size of the largest prefix form, so one read of this many bytes covers the whole prefix of any
// file that has one.
constexpr std::size_t kLongestHeader = 7;
// Piece size for streamed reads and for readAll's reading past the size taken at open.
constexpr std::size_t kPiece = 64 * 1024;

// An open capture file, its header read.
class CaptureFile {
public:
    ~CaptureFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    // Must be called once, before any other member. It reads up to kLongestHeader bytes, and after
    // a short prefix the remaining bytes are already string bytes, kept in held_ and trimmed to
    // the announced length. Example: prefix 03 followed by six bytes gives got = 7, and held_
    // holds six bytes before being cut to 3. A file too short for its prefix fails with EINVAL.
    bool open(const std::filesystem::path& path, SysStatus* error) {
        path_ = path.string();
        SysStatus why;
        fd_ = openRegularFile(path, &why);
        if (fd_ < 0) return fail(why, error);
        struct stat st {};
        ::fstat(fd_, &st);
        // The size at open only sets how much readAll reads in its first large read.
        size_ = static_cast<std::uint64_t>(st.st_size);
        std::uint8_t start[kLongestHeader];
        std::size_t got = 0;
        if (!readSome(start, sizeof start, &got, error)) return false;
        auto header = decodeCaptureHeader(ByteView(start, got));
        if (!header) return fail(SysStatus(EINVAL, "read " + path_), error);
        header_ = *header;
        // What followed the header in the first read is the string's start.
        held_.assign(reinterpret_cast<const char*>(start) + header_.size, got - header_.size);
        if (held_.size() > header_.length) held_.resize(static_cast<std::size_t>(header_.length));
        return true;
    }
    const CaptureHeader& header() const { return header_; }
    // Bytes of the string the file holds, as far as its size says.
    std::uint64_t expected() const {
        // Example: a 1007-byte file whose 7-byte prefix announces 5000 holds 1000 string bytes.
        const std::uint64_t there = size_ > header_.size ? size_ - header_.size : 0;
        return std::min(there, header_.length);
    }
    // The string's next bytes, at most `max`; empty at its end or the file's.
    bool next(std::string& out, std::size_t max, SysStatus* error) {
        out.clear();
        // held_ is handed out first and whole; later calls read from the file.
        if (!held_.empty()) {
            out.swap(held_);
            taken_ += out.size();
            return true;
        }
        // With nothing left the piece comes back empty, which ends the caller's loop; a read at
        // end of file returns an empty piece too.
        const std::uint64_t left = header_.length - taken_;
        if (left == 0) return true;
        out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(left, max)));
        std::size_t got = 0;
        if (!readSome(out.data(), out.size(), &got, error)) return false;
        out.resize(got);
        taken_ += got;
        return true;
    }
    // Reads the rest of the string onto the end of `text`.
    bool readAll(std::string& text, SysStatus* error) {
        // Takes held_ first, then reads in a single call as many bytes as the file's size promises
        // beyond those. In the 1007-byte example, room = min(5000, 1000 - 0) = 1000, so text holds
        // 1000 bytes before the loop below tries for the remaining 4000.
        text.swap(held_);
        taken_ += text.size();
        const std::uint64_t left = header_.length - taken_;
        const std::uint64_t room = std::min(left, expected() - std::min<std::uint64_t>(expected(), taken_));
        text.resize(static_cast<std::size_t>(taken_ + room));
        std::size_t got = 0;
        if (!readSome(text.data() + taken_, static_cast<std::size_t>(room), &got, error)) return false;
        text.resize(static_cast<std::size_t>(taken_ + got));
        taken_ += got;
        // A file that grew since its size was taken (or one of no size) reads on.
        std::string more;
        while (taken_ < header_.length) {
            if (!next(more, kPiece, error)) return false;
            if (more.empty()) break;
            text += more;
        }
        return true;
    }
    // Announced bytes not yet handed out; after readAll, or once next() returns empty, this is
    // what the file lacks.
    std::uint64_t missing() const { return header_.length - taken_; }

private:
    // Loops until n bytes have arrived or the file ends, retrying after EINTR. *got must start at
    // the count already in buf, and the callers pass 0. A short count at end of file still counts
    // as success.
    bool readSome(void* buf, std::size_t n, std::size_t* got, SysStatus* error) {
        auto* p = static_cast<std::uint8_t*>(buf);
        while (*got < n) {
            const ssize_t r = ::read(fd_, p + *got, n - *got);
            if (r == 0) break;
            if (r < 0) {
                if (errno == EINTR) continue;
                return fail(SysStatus::fromErrno("read " + path_), error);
            }
            *got += static_cast<std::size_t>(r);
        }
        return true;
    }
    // Stores the status only when the caller asked for one, and returns false so callers can
    // return its result directly.
    static bool fail(SysStatus st, SysStatus* error) {
        if (error) *error = std::move(st);
        return false;
    }

    std::string path_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
    CaptureHeader header_;
    std::string held_;
    // String bytes handed out so far, counted from the string's start; it stays at or below
    // header_.length.
    std::uint64_t taken_ = 0;
};
}  // namespace

// The caller keeps the capture within 2^32 - 1 bytes, and the save functions check this before
// calling.
Bytes encodeCapture(std::string_view capture) {
    Bytes out = captureHeader(capture.size());
    out.insert(out.end(), capture.begin(), capture.end());
    return out;
}

// Example: 200 gives C8, 300 gives FF 2C 01, and 70000 gives FF FF FF 70 11 01 00. Lengths 65534
// and 65535 take the 7-byte form because 0xFFFE and 0xFFFF are not lengths in the two-byte field.
Bytes captureHeader(std::size_t n) {
    Bytes out;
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
    return out;
}

// Resets the length and opens the staging file at path plus ".data". Its status becomes error_, so
// a failed open turns later appends into no-ops and makes finish() return that failure.
SysStatus CaptureStream::open(const std::filesystem::path& path) {
    path_ = path;
    length_ = 0;
    std::filesystem::path data = path;
    data += ".data";
    error_ = data_.open(data);
    return error_;
}

void CaptureStream::append(std::string_view bytes) {
    // After the first error nothing more is written or counted, so finish() reports that first
    // error.
    if (!error_.ok() || bytes.empty()) return;
    error_ = data_.write(asBytes(bytes));
    length_ += bytes.size();
}

// Each step runs only while error_ is still ok. The length check comes first because the prefix
// cannot announce more than 2^32 - 1 bytes. Then the staged data is finished, a second staged file
// at path receives the prefix and a copy of the data, and commit gives it its name. The data
// staging file is abandoned whether the steps succeed or fail.
SysStatus CaptureStream::finish() {
    if (error_.ok() && length_ > std::numeric_limits<std::uint32_t>::max()) error_ = SysStatus(EFBIG, "write " + path_.string());
    if (error_.ok()) error_ = data_.finish();
    StagedFile out;
    if (error_.ok()) error_ = out.open(path_);
    if (error_.ok()) error_ = out.write(captureHeader(static_cast<std::size_t>(length_)));
    if (error_.ok()) {
        // The staged bytes follow their prefix, a piece at a time.
        const int fd = ::open(data_.stagingPath().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) error_ = SysStatus::fromErrno("read " + data_.stagingPath().string());
        std::uint8_t buf[65536];
        std::uint64_t copied = 0;
        while (fd >= 0 && error_.ok()) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) error_ = SysStatus::fromErrno("read " + data_.stagingPath().string());
            if (n <= 0) break;
            error_ = out.write(ByteView(buf, static_cast<std::size_t>(n)));
            copied += static_cast<std::uint64_t>(n);
        }
        if (fd >= 0) ::close(fd);
        // A copy whose size differs from the bytes appended would contradict the prefix already
        // written, so it fails with EIO and nothing is committed.
        if (error_.ok() && copied != length_) error_ = SysStatus(EIO, "read " + data_.stagingPath().string());
    }
    if (error_.ok()) error_ = out.commit();
    data_.abandon();
    return error_;
}

// Example: FF FE FF is rejected because 0xFFFE is reserved, FF 34 12 gives {3, 0x1234}, and a view
// holding only FF gives nullopt.
std::optional<CaptureHeader> decodeCaptureHeader(ByteView file) {
    if (file.empty()) return std::nullopt;
    if (file[0] != kWide) return CaptureHeader{1, file[0]};
    auto len16 = readLe16(file, 1);
    if (!len16 || *len16 == kTwoByteLimit) return std::nullopt;
    if (*len16 != kLong) return CaptureHeader{3, *len16};
    auto len32 = readLe32(file, 3);
    if (!len32) return std::nullopt;
    return CaptureHeader{7, *len32};
}

std::optional<std::string> decodeCapture(ByteView file, std::uint64_t* missing) {
    const auto header = decodeCaptureHeader(file);
    if (!header) return std::nullopt;
    // Bytes actually present, capped at the announced length, so anything after the string is
    // ignored.
    const std::uint64_t there = std::min<std::uint64_t>(header->length, file.size() - header->size);
    if (there < header->length && !missing) return std::nullopt;
    if (missing) *missing = header->length - there;
    const auto* begin = file.data() + header->size;
    return std::string(reinterpret_cast<const char*>(begin), static_cast<std::size_t>(there));
}

// writeFileAtomically replaces any file already at path; the size check keeps the length within
// reach of the four-byte form.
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
    // Tries wanted first, then names with -1, -2 and so on up to -9999 after the stem, keeping the
    // extension: cap.dat, cap-1.dat, cap-2.dat. Only an EEXIST status moves on to the next name;
    // any other failure returns at once.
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

std::optional<std::string> loadCaptureFile(const std::filesystem::path& path, SysStatus* error,
                                           std::uint64_t* missing) {
    // Leaving the function destroys file, which closes its descriptor on every return path.
    CaptureFile file;
    if (!file.open(path, error)) return std::nullopt;
    std::string text;
    if (!file.readAll(text, error)) return std::nullopt;
    // A short file is an error only when the caller gave nowhere to report how many bytes are
    // missing.
    if (file.missing() && !missing) {
        if (error) *error = SysStatus(EINVAL, "read " + path.string());
        return std::nullopt;
    }
    if (missing) *missing = file.missing();
    return text;
}

// take receives the pieces in file order, and each view points into piece, which the next call to
// next() clears, so take must not keep a view past its call.
std::optional<std::uint64_t> streamCaptureFile(const std::filesystem::path& path,
                                               const std::function<void(std::string_view)>& take,
                                               SysStatus* error) {
    CaptureFile file;
    if (!file.open(path, error)) return std::nullopt;
    std::string piece;
    piece.reserve(kPiece);
    for (;;) {
        if (!file.next(piece, kPiece, error)) return std::nullopt;
        if (piece.empty()) break;
        take(piece);
    }
    return file.missing();
}

}  // namespace tpx::diag

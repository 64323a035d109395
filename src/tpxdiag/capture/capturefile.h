// Capture files (".dat"): the capture as one length-prefixed byte string, little-endian,
// with nothing before or after it:
//   L < 255            1 byte L, then the L bytes
//   255 <= L < 65534   0xFF, 2 bytes L, then the L bytes
//   L >= 65534         0xFF, 0xFF 0xFF, 4 bytes L, then the L bytes
//
// A file that ends before its string does (a copy cut short, a disk that filled) still
// gives the bytes it holds; the readers say how many of the announced ones are missing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/files.h"
#include "common/syserror.h"

namespace tpx::diag {

// The file bytes of a capture (at most 2^32 - 1 bytes).
Bytes encodeCapture(std::string_view capture);
// The length prefix of a capture of `length` bytes.
Bytes captureHeader(std::size_t length);

// A capture file written while the session goes on, so memory stays flat however long it
// runs: the bytes go to a staging file beside `path`; finish() puts the length prefix before
// them and gives the file its name (replacing one there). A failure leaves the name as it was.
class CaptureStream {
public:
    SysStatus open(const std::filesystem::path& path);
    // Errors are kept: the first one is finish()'s.
    void append(std::string_view bytes);
    SysStatus finish();
    std::uint64_t length() const { return length_; }

private:
    std::filesystem::path path_;
    StagedFile data_;
    std::uint64_t length_ = 0;
    SysStatus error_;
};

// The length prefix a capture file starts with.
struct CaptureHeader {
    std::size_t size = 0;      // bytes of the prefix: 1, 3 or 7
    std::uint64_t length = 0;  // bytes of capture it announces
};
// nullopt when `start` does not begin with one of the three forms, or ends inside it.
std::optional<CaptureHeader> decodeCaptureHeader(ByteView start);

// The capture held in file bytes, or nullopt when they do not start with one of the three
// forms. Bytes after the string are ignored. When the bytes end before the string does,
// `missing` (when given) is set to how many are lacking and the bytes there are returned;
// without `missing` such bytes give nullopt.
std::optional<std::string> decodeCapture(ByteView file, std::uint64_t* missing = nullptr);

// Writes a capture file beside `path` and puts it in place when complete, so a failed save
// leaves the file that was there.
SysStatus saveCaptureFile(const std::filesystem::path& path, std::string_view capture);

// Writes a capture file under a name no file has yet: `wanted`, else "<stem>-1.dat",
// "<stem>-2.dat" ... beside it. The bytes are staged beside it first, so the name appears
// only with the complete file; an existing file is never replaced. `saved` receives the
// name used.
SysStatus saveNewCaptureFile(const std::filesystem::path& wanted, std::string_view capture,
                             std::filesystem::path* saved);

// Reads a capture file into one string, with no other copy of it on the way. A file that is
// not one gives EINVAL ("bad format"). A file that ends early: as decodeCapture.
std::optional<std::string> loadCaptureFile(const std::filesystem::path& path, SysStatus* error,
                                           std::uint64_t* missing = nullptr);

// Reads a capture file a piece at a time, in bounded memory: the string's bytes go to `take`
// in order. Returns how many bytes of the announced length the file lacks (0: none), or
// nullopt with `error` set (EINVAL: not a capture file).
std::optional<std::uint64_t> streamCaptureFile(const std::filesystem::path& path,
                                               const std::function<void(std::string_view)>& take,
                                               SysStatus* error);

}  // namespace tpx::diag

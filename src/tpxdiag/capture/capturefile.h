// Capture files (".dat"): the capture as one length-prefixed byte string, little-endian,
// with nothing before or after it:
//   L < 255            1 byte L, then the L bytes
//   255 <= L < 65534   0xFF, 2 bytes L, then the L bytes
//   L >= 65534         0xFF, 0xFF 0xFF, 4 bytes L, then the L bytes
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/syserror.h"

namespace tpx::diag {

// The file bytes of a capture (at most 2^32 - 1 bytes).
Bytes encodeCapture(std::string_view capture);

// The capture held in file bytes, or nullopt when they are not in one of the three forms
// or end before the string does. Bytes after the string are ignored.
std::optional<std::string> decodeCapture(ByteView file);

// Writes a capture file beside `path` and puts it in place when complete, so a failed save
// leaves the file that was there.
SysStatus saveCaptureFile(const std::filesystem::path& path, std::string_view capture);

// Writes a capture file under a name no file has yet: `wanted`, else "<stem>-1.dat",
// "<stem>-2.dat" ... beside it. The bytes are staged beside it first, so the name appears
// only with the complete file; an existing file is never replaced. `saved` receives the
// name used.
SysStatus saveNewCaptureFile(const std::filesystem::path& wanted, std::string_view capture,
                             std::filesystem::path* saved);

// Reads a capture file; a file that is not one gives EINVAL ("bad format").
std::optional<std::string> loadCaptureFile(const std::filesystem::path& path, SysStatus* error);

}  // namespace tpx::diag

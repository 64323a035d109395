// User files (*.usr, the basic database) and extension files (*.exp):
//
//   user file       0 "QVMTR- A.0Cb" + 8 zero bytes | 20 nation, little-endian |
//                   22 magic DE AD C0 DE | 26 36 zero bytes | 62 basic header (78 bytes) |
//                   140 basic database, decoded
//   extension file  the same 62-byte prefix | 62 start address, big-endian |
//                   66 extension total, big-endian | 70 extension database, decoded
//   basic header    0 model code | 1 version (5) | 6 basic total, big-endian | 10 board data (68)
//
// A file without the magic is in the old format: no prefix, the header first, and the data
// run-length coded (0x00 or 0xFF followed by a count). Old files are converted before an
// upload, and every file is checked against its header before one. Files are read through
// a window and coded data is expanded piece by piece, never past what the header
// announces: memory stays small whatever a file holds.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "common/syserror.h"

namespace tpx::admin {

inline constexpr std::size_t kPrefixSize = 62;
inline constexpr std::size_t kBasicHeaderSize = 78;
inline constexpr std::size_t kExtHeaderSize = 8;
inline constexpr std::size_t kBasicDataOffset = kPrefixSize + kBasicHeaderSize;  // 140
inline constexpr std::size_t kExtDataOffset = kPrefixSize + kExtHeaderSize;      // 70
inline constexpr std::string_view kToolVersion = "QVMTR- A.0Cb";
inline constexpr std::array<std::uint8_t, 4> kMagic = {0xDE, 0xAD, 0xC0, 0xDE};

enum class Phase { Basic, Extension };

// The 62 prefix bytes for a switch of nation code `nation`.
Bytes makePrefix(std::uint16_t nation);

// True when the file starts with a prefix carrying the magic at offset 22.
bool hasMagic(ByteView file);

// The header behind the prefix: 78 bytes (basic) or 8 (extension); nullopt when the file
// is too short.
std::optional<Bytes> readHeader(ByteView file, Phase phase);

struct BasicHeader {
    std::uint8_t model = 0;
    std::string version;
    std::uint32_t total = 0;
};
std::optional<BasicHeader> parseBasicHeader(ByteView header);

// Where the basic database starts in switch memory, by the header's model name:
// TPX560, TPX300, TPX-RVII 0x200000; TPX-LYRA 0x11A000; TPX-WLYRA 0x200804. nullopt for
// any other name.
std::optional<std::uint32_t> baseAddress(std::string_view headerModelName);

// The switch's extension memory: every model that has it maps it from 0x300000 on, 1 MiB
// at most. An extension header (address, total) that does not lie there is no switch's:
// a bit changed on the line, or a file that was damaged.
inline constexpr std::uint32_t kExtensionStart = 0x300000;
inline constexpr std::uint32_t kExtensionMaxSize = 0x100000;
// Why an extension header's address and total do not fit the extension memory; empty when
// they do.
std::string extensionHeaderProblem(std::uint32_t address, std::uint32_t total);

// The extension file that belongs to a user file: the name with the extension "exp".
std::filesystem::path extensionPathFor(const std::filesystem::path& userFile);

// Expands run-length coded data; nullopt when a 0x00 or 0xFF is the last byte (its count
// is missing).
std::optional<Bytes> expandRunLength(ByteView coded);

// Run-length expansion fed piece by piece that stops as soon as the expanded data would
// pass `limit` bytes: a few coded bytes can stand for thousands, so the expansion of a
// file is bounded by what its header announces, not by what its pairs say.
class RunLengthExpander {
public:
    // Takes each expanded piece; returns false to stop (a write failed).
    using Sink = std::function<bool(ByteView)>;
    explicit RunLengthExpander(std::uint64_t limit) : limit_(limit) {}
    // Expands `coded`, handing the result to `sink` when one is given. False when the
    // limit was passed (nothing beyond it reached the sink) or the sink said stop.
    bool feed(ByteView coded, const Sink& sink = {});
    // The coded data ended without a 0x00 or 0xFF waiting for its count.
    bool complete() const { return !pending_; }
    bool overLimit() const { return over_; }
    std::uint64_t expanded() const { return expanded_; }

private:
    bool flush(const Sink& sink);
    std::uint64_t limit_;
    std::uint64_t expanded_ = 0;
    std::optional<std::uint8_t> pending_;  // a 0x00 or 0xFF whose count is still to come
    bool over_ = false;
    Bytes out_;
};

// An open file read through a small window: the bytes are taken in order (or nearly), and
// memory holds one window whatever the file's size. Only regular files open.
class FileWindow {
public:
    static constexpr std::size_t kWindow = 64 * 1024;
    FileWindow() = default;
    ~FileWindow() { close(); }
    FileWindow(const FileWindow&) = delete;
    FileWindow& operator=(const FileWindow&) = delete;

    SysStatus open(const std::filesystem::path& path);
    void close();
    bool isOpen() const { return fd_ >= 0; }
    std::uint64_t size() const { return size_; }
    // The bytes from `pos` to the end of the window that holds it (at most kWindow); empty
    // at the end of the file or when the read failed (error() says why).
    ByteView chunk(std::uint64_t pos);
    // The byte at `pos`; nullopt past the end or when the read failed.
    std::optional<std::uint8_t> at(std::uint64_t pos);
    // `n` bytes from `pos`; nullopt when the file ends before or the read failed.
    std::optional<Bytes> read(std::uint64_t pos, std::size_t n);
    const SysStatus& error() const { return error_; }

private:
    int fd_ = -1;
    std::filesystem::path path_;
    std::uint64_t size_ = 0;
    Bytes window_;
    std::uint64_t start_ = 0;  // file position of window_[0]
    SysStatus error_;
};

struct ConversionResult {
    bool ok = false;
    bool abnormal = false;  // "Abnormal case to read": coded data cut short
    SysStatus error;        // a file operation failed
    std::string problem;    // the files are not what a conversion takes (said to the user)
};

// Converts an old user file, and its extension file (the name with "exp" for "usr") when
// that is old too, to the new format with the prefix of `nation`. Only a name ending in
// ".usr" is converted, and only files whose coded data expands to exactly the total their
// header gives. The new contents are staged beside the files and replace both together
// when both are complete; on any failure the files stay as they were, and no other file
// is ever touched.
ConversionResult convertOldFiles(const std::filesystem::path& userFile, std::uint16_t nation);

// The check before an upload: a user file, and its extension file when there is one, must
// hold exactly the data their headers announce, for a system with a known base address,
// so that the switch never gets part of a database or bytes behind its end. A file in the
// old format must be one that converts (its coded data expands to its header's total).
// Nothing is written.
struct UploadFileCheck {
    bool ok = false;
    bool oldFormat = false;  // the user file is in the old format: it is converted first
    SysStatus error;         // a file could not be read
    std::string problem;     // why the files are refused, as said to the user
    // The one line that says why the check failed.
    std::string why() const { return error.ok() ? problem : error.message(); }
};
UploadFileCheck checkUploadFiles(const std::filesystem::path& userFile);

// Where a database read back from the switch differs from the pair that was uploaded:
// switch addresses [from, to) of the basic or the extension part.
struct DatabaseDifference {
    bool extension = false;
    std::uint32_t from = 0;
    std::uint32_t to = 0;
};
struct DatabaseComparison {
    std::vector<DatabaseDifference> ranges;  // empty: the switch holds what was uploaded
    std::string problem;                     // set when the two cannot be compared byte by byte
    SysStatus error;                         // a file could not be read
    bool equal() const { return ranges.empty() && problem.empty() && error.ok(); }
};
// Compares the data of an uploaded pair (`uploaded`, its extension file beside it when there
// is one) with a download of the same switch (`readBack`), leaving out the fields an upload
// never writes. Both are read through windows, whatever their size.
DatabaseComparison compareUploaded(const std::filesystem::path& uploaded, const std::filesystem::path& readBack);

// The board configuration table: 18 slots of 4 bytes, derived from a basic header.
using BoardTable = std::array<std::uint8_t, 72>;
BoardTable emptyBoardTable();
BoardTable boardTableFromHeader(ByteView basicHeader);

// The partial (LCR) upload table ".\\data\\partial.dat".
struct PartialEntry {
    std::uint32_t basicStart = 0;
    std::uint32_t basicLength = 0;
    std::uint32_t extStart = 0;
    std::uint32_t extLength = 0;
};
struct PartialTable {
    std::string label;  // empty: no table
    std::array<PartialEntry, 5> entries{};  // TPX560, TPX300, TPX-RVII, TPX-LYRA, TPX-WLYRA
    bool loaded() const { return !label.empty(); }
    const PartialEntry* entryFor(std::string_view headerModelName) const;
};
inline constexpr const char* kPartialFile = ".\\data\\partial.dat";
PartialTable parsePartialTable(std::string_view text);

// The part of a database an upload sends: from `skip` data bytes on, to address `address`,
// up to data byte `end` (exclusive).
struct UploadRange {
    std::uint32_t address = 0;
    std::uint64_t skip = 0;
    std::uint64_t end = 0;
};
// A whole-database upload starting at `address`.
UploadRange fullRange(std::uint32_t address, std::uint64_t total);
// An LCR upload: `start` 0 keeps `address` and the whole beginning; otherwise the upload
// starts at `start`, skipping (start - address) bytes. nullopt when start lies below the
// address (the entry does not fit this database).
std::optional<UploadRange> partialRange(std::uint32_t address, std::uint32_t start, std::uint32_t length);

}  // namespace tpx::admin

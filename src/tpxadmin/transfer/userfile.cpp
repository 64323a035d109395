/*
 * Reads, checks, converts and compares switch database files in two layouts. The new layout has a
 * 62-byte prefix carrying a magic; the old one has the header first and run-length coded data
 * after it. FileWindow reads a file through a 64 KiB window with pread, and RunLengthExpander
 * expands coded bytes piece by piece, stopping at a limit. checkContents joins the two to measure
 * a file's data against the total its header announces. checkUploadFiles and convertOldFiles run
 * it on the user file first and then on its ".exp" neighbour. compareUploaded walks two new-format
 * pairs window by window, while the remaining functions derive board tables, partial tables and
 * upload ranges from headers and text.
 */
#include "tpxadmin/transfer/userfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

#include "common/files.h"
#include "tpxadmin/session/models.h"
#include "tpxadmin/transfer/codec.h"

namespace tpx::admin {

// Starts from 62 zero bytes and places the tool version text at 0, the nation little-endian at 20
// and the magic at 22; every byte not written stays zero.
Bytes makePrefix(std::uint16_t nation) {
    Bytes p(kPrefixSize, 0);
    std::copy(kToolVersion.begin(), kToolVersion.end(), p.begin());
    writeLe16(p, 20, nation);
    std::copy(kMagic.begin(), kMagic.end(), p.begin() + 22);
    return p;
}

bool hasMagic(ByteView file) {
    // 26 is offset 22 plus the 4 magic bytes, so a shorter view is refused before std::equal could
    // read past its end.
    return file.size() >= 26 && std::equal(kMagic.begin(), kMagic.end(), file.begin() + 22);
}

std::optional<Bytes> readHeader(ByteView file, Phase phase) {
    // The header lies straight after the prefix, so a basic header needs a file of at least 62 +
    // 78 = 140 bytes.
    const std::size_t n = phase == Phase::Basic ? kBasicHeaderSize : kExtHeaderSize;
    if (file.size() < kPrefixSize + n) return std::nullopt;
    return Bytes(file.begin() + kPrefixSize, file.begin() + kPrefixSize + n);
}

std::optional<BasicHeader> parseBasicHeader(ByteView header) {
    if (header.size() < kBasicHeaderSize) return std::nullopt;
    BasicHeader h;
    h.model = header[0];
    h.version.assign(header.begin() + 1, header.begin() + 6);
    // The size check above covers bytes 6..9, which readBe32 reads.
    h.total = *readBe32(header, 6);
    return h;
}

std::optional<std::uint32_t> baseAddress(std::string_view name) {
    // Names match exactly, case included.
    if (name == "TPX560" || name == "TPX300" || name == "TPX-RVII") return 0x200000;
    if (name == "TPX-LYRA") return 0x11A000;
    if (name == "TPX-WLYRA") return 0x200804;
    return std::nullopt;
}

std::string extensionHeaderProblem(std::uint32_t address, std::uint32_t total) {
    char text[160];
    // The address is tested first, so a header wrong in both address and total reports only the
    // address.
    if (address != kExtensionStart) {
        std::snprintf(text, sizeof text, "names address 0x%X for the extension database, which starts at 0x%X",
                      static_cast<unsigned>(address), static_cast<unsigned>(kExtensionStart));
        return text;
    }
    // A total of 0 is refused as well as one above 0x100000; 0x100000 itself passes.
    if (total == 0 || total > kExtensionMaxSize) {
        std::snprintf(text, sizeof text, "announces %u bytes of extension data, where the extension memory holds 1 to %u",
                      static_cast<unsigned>(total), static_cast<unsigned>(kExtensionMaxSize));
        return text;
    }
    return {};
}

std::filesystem::path extensionPathFor(const std::filesystem::path& userFile) {
    std::filesystem::path p = userFile;
    // replace_extension swaps only the last extension ("a.b.usr" becomes "a.b.exp"), and a name
    // with none gets ".exp" appended.
    return p.replace_extension("exp");
}

std::optional<Bytes> expandRunLength(ByteView coded) {
    // The limit is the largest 64-bit value and the sink always accepts, so only a trailing marker
    // makes this fail. Example: 41 00 03 expands to 41 00 00 00, four bytes.
    RunLengthExpander x(UINT64_MAX);
    Bytes out;
    x.feed(coded, [&](ByteView piece) {
        out.insert(out.end(), piece.begin(), piece.end());
        return true;
    });
    if (!x.complete()) return std::nullopt;
    return out;
}

bool RunLengthExpander::flush(const Sink& sink) {
    if (out_.empty()) return true;
    // A missing sink counts as accepting; the buffer is cleared whether or not the sink accepted.
    const bool ok = !sink || sink(out_);
    out_.clear();
    return ok;
}

bool RunLengthExpander::feed(ByteView coded, const Sink& sink) {
    // State carries across calls: pending_ holds a marker whose count arrives in the next piece,
    // and once over_ is set every later feed fails at once.
    if (over_) return false;
    constexpr std::size_t kPiece = 64 * 1024;
    auto emit = [&](std::uint8_t value, std::size_t count) {
        // The limit is checked before anything is buffered, so expanded_ never passes limit_. With
        // limit 10 and 8 expanded, the pair FF 05 would make 13, so it stops.
        if (expanded_ + count > limit_) {
            over_ = true;
            return false;
        }
        expanded_ += count;
        // Without a sink only the count grows and out_ stays empty, which lets checkContents
        // measure a file without storing it.
        if (sink) out_.insert(out_.end(), count, value);
        // A count is one byte, so one run adds at most 255 bytes and out_ stays below 64 KiB + 255
        // before it is flushed.
        return out_.size() < kPiece || flush(sink);
    };
    for (std::uint8_t b : coded) {
        bool ok = true;
        if (pending_) {
            // The byte after a marker is the repeat count; a count of 0 emits nothing.
            ok = emit(*pending_, b);
            pending_.reset();
        } else if (b == 0x00 || b == 0xFF) {
            // A literal 0x00 or 0xFF can therefore only appear as a marker with its count.
            pending_ = b;
        } else {
            ok = emit(b, 1);
        }
        if (!ok) {
            out_.clear();  // the limit was passed: nothing more goes out
            return false;
        }
    }
    // What was expanded so far goes out at the end of each piece, even while a marker still waits
    // for its count.
    return flush(sink);
}

SysStatus FileWindow::open(const std::filesystem::path& path) {
    // close() first lets one FileWindow be reused for another file, as compareUploaded does.
    close();
    path_ = path;
    error_ = {};
    fd_ = openRegularFile(path, &error_);
    if (fd_ < 0) return error_;
    struct stat st {};
    ::fstat(fd_, &st);
    // The size is taken once at open; chunk relies on it to notice a file that shrinks later.
    size_ = static_cast<std::uint64_t>(st.st_size);
    return {};
}

void FileWindow::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    size_ = 0;
    window_.clear();
    start_ = 0;
}

ByteView FileWindow::chunk(std::uint64_t pos) {
    if (fd_ < 0 || pos >= size_) return {};
    // A position inside the current window is served from memory; any other one refills a whole
    // window starting exactly at pos. Example: a window at 0 holding 65536 bytes, pos 70000,
    // refills from 70000.
    if (pos < start_ || pos >= start_ + window_.size()) {
        window_.resize(kWindow);
        std::size_t got = 0;
        while (got < kWindow) {
            const ssize_t n = ::pread(fd_, window_.data() + got, kWindow - got, static_cast<off_t>(pos + got));
            // An interrupted read is retried; the loop ends on a full window or at end of file (n
            // == 0).
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error_ = SysStatus::fromErrno("read " + path_.string());
                window_.clear();
                return {};
            }
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
        }
        // At the end of the file the window holds fewer than kWindow bytes.
        window_.resize(got);
        start_ = pos;
        if (got == 0) {
            // The file ended before its size said: it changed under us.
            error_ = SysStatus(EIO, "read " + path_.string() + " (the file was cut short)");
            return {};
        }
    }
    // The view points into window_ and lasts only until a later call refills it.
    return ByteView(window_).subspan(static_cast<std::size_t>(pos - start_));
}

std::optional<std::uint8_t> FileWindow::at(std::uint64_t pos) {
    ByteView c = chunk(pos);
    if (c.empty()) return std::nullopt;
    return c[0];
}

std::optional<Bytes> FileWindow::read(std::uint64_t pos, std::size_t n) {
    Bytes out;
    // Gathers bytes across windows. Example: pos 65530, n 10 takes 6 bytes from one window and 4
    // after a refill from 65536; any empty chunk drops what was gathered.
    while (out.size() < n) {
        ByteView c = chunk(pos + out.size());
        if (c.empty()) return std::nullopt;
        const std::size_t take = std::min(c.size(), n - out.size());
        out.insert(out.end(), c.begin(), c.begin() + static_cast<std::ptrdiff_t>(take));
    }
    return out;
}

namespace {

std::size_t headerSizeOf(Phase phase) { return phase == Phase::Basic ? kBasicHeaderSize : kExtHeaderSize; }

bool isUserFileName(const std::filesystem::path& p) {
    std::string ext = p.extension().string();
    // The comparison ignores case, so "A.USR" counts.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".usr";
}

// This exact text doubles as a marker: refusal and the callers compare against it and pass it on
// without wrapping it.
constexpr const char* kAbnormal = "Abnormal case to read";

// True when the open file starts with a prefix carrying the magic.
bool fileHasMagic(FileWindow& f) {
    // A file shorter than 26 bytes reads as nullopt and so counts as having no magic, which means
    // old format.
    auto head = f.read(0, 26);
    return head && hasMagic(*head);
}

// A file of either format checked against its own header, streaming: the header is read,
// and the data of an old-format file is expanded (into `sink`, when given) only up to the
// total the header announces. nullopt with `problem` set when the data is not exactly what
// the header announces (or, for a basic header, the system has no known base address),
// or with `error` set when the file could not be read.
std::optional<Bytes> checkContents(FileWindow& f, Phase phase, bool oldFormat, std::string* problem,
                                   SysStatus* error, const RunLengthExpander::Sink& sink = {}) {
    // Old files hold their header at 0, new ones right after the prefix.
    const std::uint64_t start = oldFormat ? 0 : kPrefixSize;
    const std::size_t hs = headerSizeOf(phase);
    // The size test keeps a short file from reaching read, so it lands in the "too short" branch
    // with no read error.
    auto header = f.size() >= start + hs ? f.read(start, hs) : std::nullopt;
    if (!header) {
        if (!f.error().ok()) *error = f.error();
        else *problem = "is too short to hold its header";
        return std::nullopt;
    }
    if (phase == Phase::Basic) {
        auto name = headerModelName((*header)[0]);
        if (!name || !baseAddress(*name)) {
            *problem = "is for an unknown system (model code " + std::to_string((*header)[0]) + ")";
            return std::nullopt;
        }
    }
    // The total sits at 6 in a basic header and at 4 in an extension header, behind its 4-byte
    // address.
    const std::uint32_t total = *readBe32(*header, phase == Phase::Basic ? 6 : 4);
    if (phase == Phase::Extension) {
        // Its data would go where the header says: only the switch's extension memory will do.
        if (std::string p = extensionHeaderProblem(*readBe32(*header, 0), total); !p.empty()) {
            *problem = "is no switch's: its header " + p;
            return std::nullopt;
        }
    }
    // In the new format every byte after the header is data, so trailing bytes make have differ
    // from total.
    std::uint64_t have = f.size() - start - hs;
    if (oldFormat) {
        RunLengthExpander x(total);
        bool stopped = false;
        for (std::uint64_t pos = start + hs; pos < f.size() && !stopped;) {
            ByteView c = f.chunk(pos);
            if (c.empty()) {
                *error = f.error();
                return std::nullopt;
            }
            pos += c.size();
            // Each window is fed whole with the header's total as the limit; the loop stops at the
            // first failing feed.
            stopped = !x.feed(c, sink);
        }
        // feed returns false both past the limit and when the sink stops; overLimit tells the two
        // apart, so it is tested first.
        if (x.overLimit()) {
            *problem = "holds more than the " + std::to_string(total) + " bytes of data its header announces";
            return std::nullopt;
        }
        if (stopped) return std::nullopt;  // the sink failed; it kept its error
        if (!x.complete()) {
            *problem = kAbnormal;
            return std::nullopt;
        }
        // Old files are measured by expanded size. Example: total 600 and coded FF FF FF FF 00 5A
        // give 255 + 255 + 90 = 600.
        have = x.expanded();
    }
    if (have != total) {
        *problem = "holds " + std::to_string(have) + " bytes of data where its header announces " +
                   std::to_string(total);
        return std::nullopt;
    }
    return header;
}

// The problem in a sentence: "The user file X holds ...".
std::string refusal(const char* which, const std::filesystem::path& p, const std::string& problem) {
    // The abnormal marker passes unwrapped so callers can still recognise it.
    if (problem == kAbnormal) return problem;
    return std::string("The ") + which + " " + p.string() + " " + problem + ".";
}

}  // namespace

UploadFileCheck checkUploadFiles(const std::filesystem::path& userFile) {
    UploadFileCheck r;
    FileWindow user;
    if (r.error = user.open(userFile); !r.error) return r;
    // A missing magic means old format, and so does a file too short to hold one.
    r.oldFormat = !fileHasMagic(user);
    if (!user.error().ok()) {
        r.error = user.error();
        return r;
    }
    std::string problem;
    if (!checkContents(user, Phase::Basic, r.oldFormat, &problem, &r.error)) {
        if (!r.error.ok()) return r;
        // An old-format file that fails is worded as possibly not a user file at all, except for
        // the abnormal case, which passes unchanged.
        r.problem = r.oldFormat && problem != kAbnormal
                        ? "The file " + userFile.string() +
                              " is neither a user file nor an old-format user file that converts (it " + problem + ")."
                        : refusal("user file", userFile, problem);
        return r;
    }
    const std::filesystem::path extPath = extensionPathFor(userFile);
    std::error_code ec;
    // With the error_code form, a failing existence test returns false, and the extension check is
    // skipped as if no file were there.
    if (std::filesystem::exists(extPath, ec)) {
        FileWindow ext;
        if (r.error = ext.open(extPath); !r.error) return r;
        const bool extOld = !fileHasMagic(ext);
        // An old extension file is converted along with an old user file, never alone.
        if (extOld && !r.oldFormat) {
            r.problem = refusal("extension file", extPath, "is in the old format while its user file is not");
            return r;
        }
        if (!checkContents(ext, Phase::Extension, extOld, &problem, &r.error)) {
            if (r.error.ok()) r.problem = refusal("extension file", extPath, problem);
            return r;
        }
    }
    r.ok = true;
    return r;
}

ConversionResult convertOldFiles(const std::filesystem::path& userFile, std::uint16_t nation) {
    ConversionResult r;
    // The name is checked before any file is opened.
    if (!isUserFileName(userFile)) {
        r.problem = "Only user files (*.usr) are converted: " + userFile.string() + " was left as it is.";
        return r;
    }
    const std::filesystem::path extPath = extensionPathFor(userFile);
    // Each old file is expanded straight into its staged new file; both take their names
    // together once both are complete, and a failure leaves the old files as they were.
    auto convert = [&](FileWindow& from, const std::filesystem::path& path, Phase phase, StagedFile& to) {
        // Each converted file gets a prefix, then the old header as read from offset 0, then the
        // data that checkContents expands into the sink.
        if (r.error = to.open(path); !r.error) return false;
        // The header goes behind the prefix: read it first, then stream the data after it.
        auto header = from.read(0, headerSizeOf(phase));
        Bytes start = makePrefix(nation);
        // Without a header only the prefix is written; checkContents then reports the file too
        // short and the staged file is abandoned.
        if (header) start.insert(start.end(), header->begin(), header->end());
        if (r.error = to.write(start); !r.error) return false;
        std::string problem;
        SysStatus writeError;
        // The sink keeps its write status because checkContents returns nullopt with no problem
        // set when the sink stops.
        auto sink = [&](ByteView piece) {
            writeError = to.write(piece);
            return writeError.ok();
        };
        if (!checkContents(from, phase, true, &problem, &r.error, sink)) {
            if (!writeError.ok()) r.error = writeError;
            if (!problem.empty()) {
                // abnormal is set only for coded data that ends on a marker.
                r.abnormal = problem == kAbnormal;
                r.problem = refusal(phase == Phase::Basic ? "user file" : "extension file", path, problem);
            }
            to.abandon();
            return false;
        }
        return true;
    };
    FileWindow user;
    if (r.error = user.open(userFile); !r.error) return r;
    StagedFile stagedUser, stagedExt;
    // The user file is staged first; if it fails, the extension file is never opened.
    if (!convert(user, userFile, Phase::Basic, stagedUser)) return r;
    FileWindow ext;
    // An extension file already in the new format (or none) is left alone.
    const bool extOld = ext.open(extPath).ok() && !fileHasMagic(ext) && ext.error().ok();
    if (extOld && !convert(ext, extPath, Phase::Extension, stagedExt)) return r;
    // commitTogether is used when both files were staged, so neither name changes unless both can.
    r.error = extOld ? StagedFile::commitTogether({&stagedUser, &stagedExt}) : stagedUser.commit();
    r.ok = r.error.ok();
    return r;
}

BoardTable emptyBoardTable() {
    BoardTable t;
    // 0xFF in every byte marks every slot empty.
    t.fill(0xFF);
    return t;
}

BoardTable boardTableFromHeader(ByteView h) {
    BoardTable t = emptyBoardTable();
    // After this check every copy below stays within the 78 header bytes; the largest reaches 10 +
    // 68 = 78.
    if (h.size() < kBasicHeaderSize) return t;
    auto copy = [&](std::size_t to, std::size_t from, std::size_t n) {
        std::copy(h.begin() + static_cast<std::ptrdiff_t>(from), h.begin() + static_cast<std::ptrdiff_t>(from + n),
                  t.begin() + static_cast<std::ptrdiff_t>(to));
    };
    // The low nibble of the model code picks the layout: 0x23 takes case 3, and any other value
    // keeps the empty table.
    switch (h[0] & 0x0F) {
        case 1:
            t[0] = 0xFE;
            // 44 bytes are 11 slots, so table bytes 48..71 stay 0xFF; case 2 fills all 72, and
            // case 3 leaves 32..71 at 0xFF.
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
    // The position in kOrder is the index into entries, the order parsePartialTable fills them; an
    // unknown name gives nullptr.
    for (std::size_t i = 0; i < std::size(kOrder); ++i)
        if (kOrder[i] == name) return &entries[i];
    return nullptr;
}

PartialTable parsePartialTable(std::string_view text) {
    PartialTable t;
    std::vector<std::string> lines;
    std::size_t pos = 0;
    // At most six lines: the label, then one line per model.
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
    // The label keeps at most 30 characters; an empty first line leaves loaded() false.
    t.label = lines[0].substr(0, 30);
    for (std::size_t i = 1; i < lines.size() && i <= 5; ++i) {
        unsigned v[4] = {0, 0, 0, 0};
        // Fields that do not parse stay 0. Example: "2097152 4096" sets the basic start and length
        // and leaves both extension fields 0.
        std::sscanf(lines[i].c_str(), "%u %u %u %u", &v[0], &v[1], &v[2], &v[3]);
        t.entries[i - 1] = {v[0], v[1], v[2], v[3]};
    }
    return t;
}

UploadRange fullRange(std::uint32_t address, std::uint64_t total) { return {address, 0, total}; }

std::optional<UploadRange> partialRange(std::uint32_t address, std::uint32_t start, std::uint32_t length) {
    // Example: address 0x200000, start 0x200100, length 0x80 gives address 0x200100, skip 0x100,
    // end 0x180.
    if (start == 0) return UploadRange{address, 0, length};
    if (start < address) return std::nullopt;
    const std::uint64_t skip = start - address;
    return UploadRange{start, skip, skip + length};
}

}  // namespace tpx::admin

namespace tpx::admin {

namespace {

// Compares the data of one part, from `fromPos` in `a` and `b` on, `total` bytes that belong
// at `address` on; bytes whose address `skip` gives an end for are left out.
bool compareData(FileWindow& a, FileWindow& b, std::uint64_t fromPos, std::uint32_t address, std::uint32_t total,
                 bool extension, const std::optional<ProtectedFields>& fields, DatabaseComparison* r) {
    // open holds the difference run still being extended; it is pushed once a gap closes it.
    std::optional<DatabaseDifference> open;
    std::uint64_t pos = fromPos;
    const std::uint64_t end = fromPos + total;
    while (pos < end) {
        ByteView ca = a.chunk(pos), cb = b.chunk(pos);
        if (ca.empty() || cb.empty()) {
            // A read error from a is reported ahead of one from b.
            r->error = !a.error().ok() ? a.error() : b.error();
            // With no read error, an empty chunk means a file ended before the expected position.
            if (r->error.ok()) r->problem = "a file ended before the size its header announces";
            return false;
        }
        // n is bounded by both windows and by the bytes left, so neither view is read past its
        // end.
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>({ca.size(), cb.size(), end - pos}));
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint32_t at = address + static_cast<std::uint32_t>(pos + i - fromPos);
            // Bytes for which fieldEnd reports a value are never counted as differences.
            const bool differs = ca[i] != cb[i] && !(fields && fields->fieldEnd(at));
            if (differs) {
                // Adjacent addresses extend the run. Example: differences at 0x200010, 0x200011
                // and 0x200014 give [0x200010, 0x200012) and [0x200014, 0x200015).
                if (open && open->to == at) open->to = at + 1;
                else {
                    if (open) r->ranges.push_back(*open);
                    open = DatabaseDifference{extension, at, at + 1};
                }
            }
        }
        pos += n;
    }
    if (open) r->ranges.push_back(*open);
    return true;
}

}  // namespace

DatabaseComparison compareUploaded(const std::filesystem::path& uploaded, const std::filesystem::path& readBack) {
    DatabaseComparison r;
    FileWindow a, b;
    if (r.error = a.open(uploaded); !r.error) return r;
    if (r.error = b.open(readBack); !r.error) return r;
    // Both headers are read at the new-format offset, behind the prefix.
    auto ha = a.read(kPrefixSize, kBasicHeaderSize), hb = b.read(kPrefixSize, kBasicHeaderSize);
    auto pa = ha ? parseBasicHeader(*ha) : std::nullopt, pb = hb ? parseBasicHeader(*hb) : std::nullopt;
    auto name = pa ? headerModelName(pa->model) : std::nullopt;
    // The base address comes from the uploaded file's model alone.
    auto base = name ? baseAddress(*name) : std::nullopt;
    if (!pa || !pb || !base) {
        r.problem = "a file holds no user file header";
        return r;
    }
    if (pa->total != pb->total) {
        r.problem = "the switch holds " + std::to_string(pb->total) + " bytes of basic data where the file has " +
                    std::to_string(pa->total);
        return r;
    }
    // The protected fields follow the uploaded header and serve both the basic and the extension
    // part.
    const std::optional<ProtectedFields> fields{std::in_place, pa->model, pa->version};
    if (!compareData(a, b, kBasicDataOffset, *base, pa->total, false, fields, &r)) return r;
    const std::filesystem::path extA = extensionPathFor(uploaded), extB = extensionPathFor(readBack);
    std::error_code ec;
    // With no extension file beside the upload, the result covers the basic part only.
    if (!std::filesystem::exists(extA, ec)) return r;  // only the basic part was uploaded
    // open closes the basic files first, so a and b are reused for the extension pair.
    if (r.error = a.open(extA); !r.error) return r;
    if (!std::filesystem::exists(extB, ec)) {
        r.problem = "the switch gave no extension part back";
        return r;
    }
    if (r.error = b.open(extB); !r.error) return r;
    auto ea = a.read(kPrefixSize, kExtHeaderSize), eb = b.read(kPrefixSize, kExtHeaderSize);
    // Address and total must agree before the extension data can be compared at the same offsets.
    if (!ea || !eb || *readBe32(*ea, 0) != *readBe32(*eb, 0) || *readBe32(*ea, 4) != *readBe32(*eb, 4)) {
        r.problem = "the switch's extension part lies elsewhere or has another size than the file's";
        return r;
    }
    // The return value is not needed here: on failure compareData has already set error or problem
    // on r.
    compareData(a, b, kExtDataOffset, *readBe32(*ea, 0), *readBe32(*ea, 4), true, fields, &r);
    return r;
}

}  // namespace tpx::admin

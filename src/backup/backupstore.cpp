/*
 * Stores, checks and prunes a site's backups: each backup is a folder named by its UTC start time,
 * holding the switch's data files plus a JSON manifest listing their sizes and SHA-256 sums, and
 * optionally an HMAC signature of that manifest. A run goes through SiteFolder in order: open
 * takes the site's exclusive lock and clears leftover staging, stage makes a hidden folder to
 * write into, and commit renames it into place and then points `latest` at it, while abandon drops
 * an unfinished one. verifyBackup is the single check that storedBackups and prune both apply, so
 * a backup that fails it is reported but never counted as good. backupsBeyond decides from names
 * alone which good backups fall outside the retention rules.
 */
#include "backup/backupstore.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "backup/sitesfile.h"
#include "common/files.h"
#include "common/json.h"

namespace tpx::backup {

namespace fs = std::filesystem;

namespace {

// The only file names a manifest may list and the only entries besides the manifest and signature
// that a backup folder may hold.
constexpr const char* kDataFiles[] = {kDatabaseFile, kExtensionFile, kSpeedDialFile, kStationNamesFile};
// Both suffixes begin staging names that start with a dot, so SiteFolder::open removes leftovers
// of either kind, including a stray `.latest.part~` link.
constexpr const char* kStagingSuffix = ".part~";
constexpr const char* kLatestStaging = ".latest.part~";

// Flushes a directory's own entries, so a rename or new file inside it survives a crash; gives an
// empty status only when both open and fsync succeed.
SysStatus syncFolder(const fs::path& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return SysStatus::fromErrno("open " + dir.string());
    SysStatus st;
    if (::fsync(fd) != 0) st = SysStatus::fromErrno("flush " + dir.string());
    ::close(fd);
    return st;
}

// Accepts only lowercase digits, which is how sha256Fd writes its hex, so an uppercase sum in a
// manifest is refused.
bool isHex64(std::string_view s) {
    return s.size() == 64 &&
           std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

// Plain membership test against kDataFiles; a manifest naming anything else fails to decode.
bool isBackupFileName(std::string_view name) {
    return std::find(std::begin(kDataFiles), std::end(kDataFiles), name) != std::end(kDataFiles);
}

// Linear search; decodeManifest also relies on it to detect a name listed twice.
const ManifestFile* Manifest::file(std::string_view name) const {
    for (const ManifestFile& f : files)
        if (f.name == name) return &f;
    return nullptr;
}

std::uint64_t Manifest::totalBytes() const {
    std::uint64_t n = 0;
    for (const ManifestFile& f : files) n += f.bytes;
    return n;
}

// UTC in a fixed width, e.g. 2025-01-02 03:04:05 becomes "20250102T030405Z", so these names sort
// in time order as plain strings.
std::string backupStamp(std::time_t t) {
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &tm);
    return text;
}

// Checks only the shape: 16 characters, digits everywhere but the 'T' at index 8 and the 'Z' at
// index 15. Whether the date exists is left to parseBackupStamp.
bool isBackupStamp(std::string_view name) {
    if (name.size() != 16 || name[8] != 'T' || name[15] != 'Z') return false;
    for (std::size_t i = 0; i < 15; ++i)
        if (i != 8 && (name[i] < '0' || name[i] > '9')) return false;
    return true;
}

std::optional<std::time_t> parseBackupStamp(std::string_view s) {
    if (!isBackupStamp(s)) return std::nullopt;
    const std::string n(s);
    // Rewrites "20250102T030405Z" as "2025-01-02T03:04:05Z" so that parseIsoTime's round-trip
    // check rejects impossible dates here too.
    return parseIsoTime(n.substr(0, 4) + "-" + n.substr(4, 2) + "-" + n.substr(6, 2) + "T" + n.substr(9, 2) + ":" +
                        n.substr(11, 2) + ":" + n.substr(13, 2) + "Z");
}

std::string isoTime(std::time_t t) {
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

std::optional<std::time_t> parseIsoTime(std::string_view text) {
    std::tm tm{};
    int n = 0;
    const std::string s(text);
    // %n records how far the scan got; requiring it to reach the end of a 20-character string
    // refuses trailing text and short fields such as "2025-1-2T…".
    if (std::sscanf(s.c_str(), "%4d-%2d-%2dT%2d:%2d:%2dZ%n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                    &tm.tm_min, &tm.tm_sec, &n) != 6 ||
        n != static_cast<int>(s.size()) || s.size() != 20)
        return std::nullopt;
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    // timegm normalises out-of-range fields (31 April becomes 1 May), which is why the result is
    // written back and compared below.
    const std::time_t t = ::timegm(&tm);
    // Only a time written as isoTime() writes it (no 30 February, no second 60).
    if (isoTime(t) != s) return std::nullopt;
    return t;
}

// Field order and layout are fixed; the times go through isoTime so that decodeManifest's
// parseIsoTime accepts them back unchanged.
std::string encodeManifest(const Manifest& m) {
    std::string out = "{\n";
    out += "  \"site\": " + jsonString(m.site) + ",\n";
    out += "  \"started\": " + jsonString(isoTime(m.started)) + ",\n";
    out += "  \"ended\": " + jsonString(isoTime(m.ended)) + ",\n";
    out += "  \"model\": " + std::to_string(m.model) + ",\n";
    out += "  \"model_name\": " + jsonString(m.modelName) + ",\n";
    out += "  \"version\": " + jsonString(m.version) + ",\n";
    out += "  \"nation\": " + jsonString(m.nation) + ",\n";
    out += std::string("  \"extension_memory\": ") + (m.extensionMemory ? "true" : "false") + ",\n";
    out += "  \"files\": [";
    for (std::size_t i = 0; i < m.files.size(); ++i) {
        const ManifestFile& f = m.files[i];
        out += std::string(i ? "," : "") + "\n    {\"name\": " + jsonString(f.name) +
               ", \"bytes\": " + std::to_string(f.bytes) + ", \"sha256\": " + jsonString(f.sha256) + "}";
    }
    out += "\n  ],\n";
    out += "  \"tpx_version\": " + jsonString(m.tpxVersion) + ",\n";
    out += "  \"status\": " + jsonString(m.status) + "\n}\n";
    return out;
}

// Returns nullopt with `error` set on the first problem. site, started, ended, model, version and
// files are required; model_name, nation, tpx_version and status default to empty, and
// extension_memory keeps Manifest's default when absent.
std::optional<Manifest> decodeManifest(std::string_view text, std::string* error) {
    std::string why;
    auto doc = JsonValue::parse(text, &why);
    auto fail = [&](const std::string& what) {
        *error = what;
        return std::nullopt;
    };
    if (!doc) return fail(why);
    if (!doc->object()) return fail("not a JSON object");
    Manifest m;
    auto site = doc->stringAt("site");
    auto started = doc->stringAt("started");
    auto ended = doc->stringAt("ended");
    auto model = doc->integerAt("model");
    auto version = doc->stringAt("version");
    const JsonValue* files = doc->find("files");
    if (!site || !started || !ended || !model || !version || !files || !files->array())
        return fail("site, started, ended, model, version or files is missing");
    auto t0 = parseIsoTime(*started);
    auto t1 = parseIsoTime(*ended);
    if (!t0 || !t1) return fail("started or ended is not a time as 2025-01-02T03:04:05Z");
    m.site = *site;
    m.started = *t0;
    m.ended = *t1;
    m.model = static_cast<int>(*model);
    m.version = *version;
    m.modelName = doc->stringAt("model_name").value_or("");
    m.nation = doc->stringAt("nation").value_or("");
    // When present it must be a JSON boolean; a string such as "true" is refused rather than read.
    if (const JsonValue* e = doc->find("extension_memory")) {
        if (!e->boolean()) return fail("extension_memory is not true or false");
        m.extensionMemory = *e->boolean();
    }
    m.tpxVersion = doc->stringAt("tpx_version").value_or("");
    m.status = doc->stringAt("status").value_or("");
    for (const JsonValue& f : *files->array()) {
        auto name = f.stringAt("name");
        auto bytes = f.integerAt("bytes");
        auto sha = f.stringAt("sha256");
        if (!name || !bytes || !sha) return fail("a file without name, bytes or sha256");
        // Negative or oversized sizes are refused here, so the later uint64 comparisons in
        // verifyBackup never see a wrapped value.
        if (*bytes < 0 || static_cast<std::uint64_t>(*bytes) > kMaxBackupFileBytes)
            return fail(*name + ": " + std::to_string(*bytes) + " bytes, a size no file of a backup has");
        if (!isBackupFileName(*name)) return fail("\"" + *name + "\" is not a file of a backup");
        if (!isHex64(*sha)) return fail(*name + ": the sha256 is not 64 hexadecimal digits");
        // Checked before the push, against the files already accepted.
        if (m.file(*name)) return fail(*name + " is listed twice");
        m.files.push_back({*name, static_cast<std::uint64_t>(*bytes), *sha});
    }
    return m;
}

namespace {

// The SHA-256 of what `fd` holds, read to its end but never more than `limit` bytes (a file
// that grows past it fails); each piece also goes to `copyFd` when that is open.
std::optional<std::string> sha256Fd(int fd, std::uint64_t limit, int copyFd, const std::string& shown,
                                    std::uint64_t* bytes, SysStatus* error) {
    // The context is freed on every return path by the deleter; an allocation or init failure is
    // reported as ENOMEM.
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
        *error = SysStatus(ENOMEM, "SHA-256 of " + shown);
        return std::nullopt;
    }
    std::uint64_t total = 0;
    std::vector<unsigned char> buf(64 * 1024);
    for (;;) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = SysStatus::fromErrno("read " + shown);
            return std::nullopt;
        }
        if (n == 0) break;
        // Counting before the limit check means a file that grows past `limit` fails after reading
        // at most one 64 KiB piece beyond it, never reading on to the end.
        total += static_cast<std::uint64_t>(n);
        if (total > limit) {
            *error = SysStatus(EFBIG, shown, "grew past " + std::to_string(limit) + " bytes while read");
            return std::nullopt;
        }
        // The same piece is hashed and then copied, so a copy made during verification holds
        // exactly the bytes that were hashed.
        EVP_DigestUpdate(ctx.get(), buf.data(), static_cast<std::size_t>(n));
        if (copyFd >= 0 && !writeFully(copyFd, buf.data(), static_cast<std::size_t>(n))) {
            *error = SysStatus::fromErrno("copy " + shown);
            return std::nullopt;
        }
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &length);
    std::string hex;
    char two[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    // `total` lets the caller spot a file that shrank while being read, since the stat size was
    // taken earlier.
    if (bytes) *bytes = total;
    return hex;
}

// Closes its descriptor when it leaves scope, so the early returns in verifyBackup and elsewhere
// do not leak descriptors.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

// The stat size check refuses an oversized file before any read; sha256Fd's limit then catches one
// that grows afterwards.
std::optional<std::string> sha256File(const fs::path& path, std::uint64_t* bytes, SysStatus* error) {
    struct stat st {};
    Fd f{openRegularFile(path, true, &st, error)};
    if (f.fd < 0) return std::nullopt;
    if (static_cast<std::uint64_t>(st.st_size) > kMaxBackupFileBytes) {
        *error = SysStatus(EFBIG, path.string(), "larger than a file of a backup can be");
        return std::nullopt;
    }
    return sha256Fd(f.fd, kMaxBackupFileBytes, -1, path.string(), bytes, error);
}

std::string verifyBackup(const fs::path& folder, Manifest* manifest, const fs::path* copyTo,
                         const std::string* signKey) {
    // The folder itself may be reached through a link (DIR/SITE/latest is one); nothing in it
    // is.
    Fd dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    // ENOTDIR here means the path exists but is not a folder, which gets its own message.
    if (dir.fd < 0) {
        if (errno == ENOTDIR) return folder.string() + ": not a backup folder";
        return SysStatus::fromErrno(folder.string()).message();
    }
    // Names used only in messages; the opens below go through dir.fd with bare names.
    auto shown = [&](const std::string& name) { return (folder / name).string(); };
    // Returns an empty string on success, with `manifest` filled and each listed file copied to
    // `copyTo` when that is given; otherwise it returns the first problem as a message and
    // `manifest` is left untouched.
    SysStatus error;
    struct stat st {};
    std::string text;
    {
        Fd mf{openRegularFile(kManifestFile, true, &st, &error, dir.fd, shown(kManifestFile))};
        if (mf.fd < 0) return error.message();
        // The stat size is checked first and the running total in the loop as well, so a manifest
        // that grows while being read is still capped at kMaxManifestBytes.
        if (static_cast<std::uint64_t>(st.st_size) > kMaxManifestBytes)
            return shown(kManifestFile) + ": larger than a manifest can be";
        char buf[65536];
        for (;;) {
            const ssize_t n = ::read(mf.fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return SysStatus::fromErrno("read " + shown(kManifestFile)).message();
            if (n == 0) break;
            if (text.size() + static_cast<std::size_t>(n) > kMaxManifestBytes)
                return shown(kManifestFile) + ": larger than a manifest can be";
            text.append(buf, static_cast<std::size_t>(n));
        }
    }
    if (signKey) {
        // The signature first: nothing of a manifest that is not ours is believed.
        Fd sf{openRegularFile(kSignatureFile, true, &st, &error, dir.fd, shown(kSignatureFile))};
        if (sf.fd < 0) {
            if (error.code() == ENOENT) return shown(kManifestFile) + ": not signed (no " + kSignatureFile + ")";
            return error.message();
        }
        // The expected value is 64 hex digits plus a newline, 65 bytes; a single read into 160
        // bytes must return exactly that many, so a longer file or one with trailing text fails.
        char sig[160];
        ssize_t n = 0;
        do n = ::read(sf.fd, sig, sizeof sig); while (n < 0 && errno == EINTR);
        const std::string want = signManifest(text, *signKey);
        // CRYPTO_memcmp takes the same time whatever the first differing byte, so the comparison
        // does not reveal how much of a guess was right.
        if (n != static_cast<ssize_t>(want.size()) || CRYPTO_memcmp(sig, want.data(), want.size()) != 0)
            return shown(kManifestFile) + ": its signature does not match (changed, or signed with another key)";
    }
    std::string why;
    // Decoded only after the signature check, so the fields of an unsigned or altered manifest are
    // never used.
    auto m = decodeManifest(text, &why);
    if (!m) return shown(kManifestFile) + ": " + why;

    // An extension database needs its main database, and when the database is present,
    // extension_memory must agree with whether the extension file is listed.
    const bool hasExtension = m->file(kExtensionFile) != nullptr;
    if (hasExtension && !m->file(kDatabaseFile))
        return shown(kManifestFile) + ": lists an extension database without its database";
    if (m->file(kDatabaseFile) && hasExtension != m->extensionMemory)
        return shown(kManifestFile) + (m->extensionMemory
                                           ? ": the switch has extension memory, but no extension database is listed"
                                           : ": lists an extension database of a switch without extension memory");

    // A backup folder named by a time is the backup made then: an older one renamed to look
    // newer (and so become `latest`) is refused. The name is taken a moment after the start.
    {
        std::error_code ec;
        const fs::path real = fs::canonical(folder, ec);
        const std::string stamp = real.filename().string();
        if (!ec && isBackupStamp(stamp)) {
            const auto named = parseBackupStamp(stamp);
            // The folder's stamp must fall between `started` and 60 seconds after it; e.g. started
            // 03:04:05 allows names 030405Z through 030505Z. A folder reached through a name that
            // is not a stamp, such as one chosen by the user, is not checked.
            if (!named || *named < m->started || *named - m->started > 60)
                return shown(kManifestFile) + ": a backup started at " + isoTime(m->started) + ", in a folder named " +
                       stamp;
        }
    }

    // Every entry is the manifest or a file it lists.
    {
        // fdopendir takes ownership of the descriptor it gets and closedir closes it, so a
        // duplicate is handed over and dir.fd stays open for the file opens below.
        const int listFd = ::dup(dir.fd);
        DIR* d = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
        if (!d) {
            if (listFd >= 0) ::close(listFd);
            return SysStatus::fromErrno("list " + folder.string()).message();
        }
        std::string unlisted;
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name == "." || name == ".." || name == kManifestFile || name == kSignatureFile || m->file(name))
                continue;
            // readdir order varies, so the smallest unlisted name is reported, giving the same
            // message on every run.
            if (unlisted.empty() || name < unlisted) unlisted = name;  // the same one every time
        }
        ::closedir(d);
        if (!unlisted.empty())
            return shown(unlisted) + ": not listed in the manifest (a backup holds only the files its manifest lists)";
    }

    for (const ManifestFile& f : m->files) {
        // Checked again here because the manifest object came from decodeManifest, but this loop
        // does not depend on that.
        if (f.bytes > kMaxBackupFileBytes) return shown(f.name) + ": the manifest gives a size no backup file has";
        Fd in{openRegularFile(f.name, true, &st, &error, dir.fd, shown(f.name))};
        if (in.fd < 0) return error.message();
        // The size first: a file of another size fails without being read.
        if (static_cast<std::uint64_t>(st.st_size) != f.bytes)
            return shown(f.name) + ": " + std::to_string(st.st_size) + " bytes, the manifest says " +
                   std::to_string(f.bytes);
        Fd out;
        if (copyTo) {
            const fs::path copy = *copyTo / f.name;
            // O_EXCL and O_NOFOLLOW refuse an existing file or link at the copy's name, and 0600
            // keeps the copy private.
            out.fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (out.fd < 0) return SysStatus::fromErrno("create " + copy.string()).message();
        }
        std::uint64_t bytes = 0;
        // The manifest size is the read limit, so a file that grows while being read fails instead
        // of being hashed in full.
        auto sha = sha256Fd(in.fd, f.bytes, out.fd, shown(f.name), &bytes, &error);
        if (!sha) return error.message();
        if (bytes != f.bytes)
            return shown(f.name) + ": " + std::to_string(bytes) + " bytes, the manifest says " + std::to_string(f.bytes);
        if (*sha != f.sha256) return shown(f.name) + ": its SHA-256 differs from the manifest's";
    }
    *manifest = std::move(*m);
    return {};
}

// HMAC-SHA256 of the exact manifest bytes in lowercase hex with a trailing newline, 65 bytes, the
// form verifyBackup expects in the signature file.
std::string signManifest(std::string_view manifestText, const std::string& key) {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(manifestText.data()), manifestText.size(), mac, &length);
    std::string hex;
    char two[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(two, sizeof two, "%02x", mac[i]);
        hex += two;
    }
    return hex + "\n";
}

// The key file must pass secretModeProblem, hold at most 4096 bytes and, after one trailing
// newline (and a carriage return before it) is stripped, at least 16.
std::optional<std::string> readSignKey(const fs::path& path, std::string* error) {
    struct stat st {};
    SysStatus e;
    Fd f{openRegularFile(path, false, &st, &e)};
    if (f.fd < 0) {
        *error = "--sign-key: " + e.message();
        return std::nullopt;
    }
    if (std::string why = secretModeProblem(path.string(), st, "a key"); !why.empty()) {
        *error = "--sign-key: " + why;
        return std::nullopt;
    }
    // One byte beyond the allowed 4096 is read so that a larger file can be told apart from one of
    // exactly 4096 bytes.
    std::string key(4097, '\0');
    ssize_t n = 0;
    std::size_t got = 0;
    while (got < key.size() && (n = ::read(f.fd, key.data() + got, key.size() - got)) != 0) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = "--sign-key: " + SysStatus::fromErrno("read " + path.string()).message();
            return std::nullopt;
        }
        got += static_cast<std::size_t>(n);
    }
    key.resize(got);
    if (key.size() > 4096) {
        *error = "--sign-key: " + path.string() + ": larger than 4 KiB (a key is expected)";
        return std::nullopt;
    }
    // "\n" is stripped first and then "\r", so a key saved with "\r\n" loses both, while a lone
    // "\r" at the end is also dropped.
    if (!key.empty() && key.back() == '\n') key.pop_back();
    if (!key.empty() && key.back() == '\r') key.pop_back();
    if (key.size() < 16) {
        *error = "--sign-key: " + path.string() + ": shorter than 16 bytes (e.g. head -c 32 /dev/urandom | base64 > KEY)";
        return std::nullopt;
    }
    return key;
}

// `good` is expected oldest first, as completeBackups sorts it; returns the names none of the
// rules keep, also oldest first. The newest is always kept, and an absent rule keeps nothing.
std::vector<std::string> backupsBeyond(const std::vector<std::string>& good, const Retention& r) {
    std::vector<bool> kept(good.size(), false);
    // Marks the newest backup so even an empty Retention never removes the last good one.
    if (!good.empty()) kept.back() = true;
    const int n = static_cast<int>(good.size());
    if (r.keep)
        for (int i = n - 1; i >= 0 && i >= n - *r.keep; --i) kept[static_cast<std::size_t>(i)] = true;
    // The newest backup of each of the last `count` periods that have one; a period is the
    // part of the name (or of its ISO week) that the backups of one period share.
    auto byPeriod = [&](std::optional<int> count, auto periodOf) {
        if (!count) return;
        std::string last;
        int periods = 0;
        // Walking from newest to oldest, the first backup met in each new period is that period's
        // newest. E.g. daily = 2 over 20250101T08…, 20250101T20…, 20250102T09… keeps 0102T09 and
        // 0101T20. `last` starts empty, so the first period always counts.
        for (int i = n - 1; i >= 0 && periods < *count; --i) {
            const std::string p = periodOf(good[static_cast<std::size_t>(i)]);
            if (p == last) continue;
            last = p;
            ++periods;
            kept[static_cast<std::size_t>(i)] = true;
        }
    };
    byPeriod(r.daily, [](const std::string& s) { return s.substr(0, 8); });
    byPeriod(r.monthly, [](const std::string& s) { return s.substr(0, 6); });
    byPeriod(r.weekly, [](const std::string& s) {
        // ISO week-year and week, e.g. 2024-12-30 gives "2025-01", so a week spanning a new year
        // is one period.
        const std::time_t t = parseBackupStamp(s).value_or(0);
        std::tm week{};
        ::gmtime_r(&t, &week);
        char text[16];
        std::strftime(text, sizeof text, "%G-%V", &week);
        return std::string(text);
    });
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i)
        if (!kept[static_cast<std::size_t>(i)]) out.push_back(good[static_cast<std::size_t>(i)]);
    return out;
}

// An empty `site` lists every folder in `out` that is a valid site name and a real directory,
// sorted by name. Each site's backups come in name order, each with its problem text, empty for a
// good one, plus one entry for a `latest` that does not name a backup.
std::vector<StoredBackup> storedBackups(const fs::path& out, const std::string& site, const std::string* signKey) {
    std::vector<std::string> sites;
    std::error_code ec;
    if (!site.empty()) {
        sites.push_back(site);
    } else {
        for (const fs::directory_entry& e : fs::directory_iterator(out, ec)) {
            const std::string name = e.path().filename().string();
            if (siteNameProblem(name).empty() && !e.is_symlink(ec) && e.is_directory(ec)) sites.push_back(name);
        }
        std::sort(sites.begin(), sites.end());
    }
    std::vector<StoredBackup> list;
    for (const std::string& s : sites) {
        const fs::path dir = out / s;
        std::vector<std::string> names;
        // Only names shaped as stamps are considered; other entries, staging folders included, are
        // left out.
        for (const fs::directory_entry& e : fs::directory_iterator(dir, ec))
            if (isBackupStamp(e.path().filename().string())) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            StoredBackup b{s, name, {}, {}};
            const fs::path folder = dir / name;
            const auto status = fs::symlink_status(folder, ec);
            // Not existing means removed after the listing was taken, so it is not reported as
            // broken.
            if (!fs::exists(status)) continue;  // pruned by a run meanwhile
            // Every folder named as a backup is one, to be checked as one: a link there, or a
            // backup whose manifest went, is a broken backup, not something else.
            if (fs::is_symlink(status)) b.problem = folder.string() + ": a symbolic link where a backup folder belongs";
            else if (!fs::is_directory(status)) b.problem = folder.string() + ": not a folder";
            else if (!fs::exists(fs::symlink_status(folder / kManifestFile, ec)))
                b.problem = (folder / kManifestFile).string() + ": missing";
            else b.problem = verifyBackup(folder, &b.manifest, nullptr, signKey);
            // A backup that verifies but names another site is still reported, since it sits under
            // the wrong site.
            if (b.problem.empty() && b.manifest.site != s)
                b.problem = (folder / kManifestFile).string() + ": a backup of site \"" + b.manifest.site +
                            "\", kept under " + s;
            list.push_back(std::move(b));
        }
        // `latest` names one of these, and nothing else.
        const auto link = fs::symlink_status(dir / kLatestLink, ec);
        if (fs::exists(link)) {
            const fs::path target = fs::read_symlink(dir / kLatestLink, ec);
            // `latest` must be a readable link to a bare stamp name, with no slash, naming a real
            // directory beside it, not a link. Any other target is reported, with the text it
            // holds when it is a link.
            if (!fs::is_symlink(link) || ec || target.has_parent_path() || !isBackupStamp(target.string()) ||
                !fs::is_directory(fs::symlink_status(dir / target, ec)))
                list.push_back({s, kLatestLink,
                                (dir / kLatestLink).string() + ": does not name a backup of the site (" +
                                    (fs::is_symlink(link) ? "it names \"" + target.string() + "\"" : "not a link") + ")",
                                {}});
        }
    }
    return list;
}

// Backup-shaped real directories with something at the manifest's name, sorted oldest first. These
// are the candidates prune verifies; ones with no manifest entry are ignored here.
std::vector<std::string> completeBackups(const fs::path& siteFolder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(siteFolder, ec)) {
        const std::string name = e.path().filename().string();
        if (!isBackupStamp(name) || e.is_symlink(ec) || !e.is_directory(ec)) continue;
        // Whatever stands at the manifest's name makes it a backup, to be checked as one.
        if (!fs::exists(fs::symlink_status(e.path() / kManifestFile, ec))) continue;
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());  // the stamps sort by time
    return names;
}

// Drops any unfinished staging folder before the lock is released, so another run never finds it
// half written.
SiteFolder::~SiteFolder() {
    abandon();
    if (lockFd_ >= 0) ::close(lockFd_);
}

// Must be called before stage, commit, prune or removeIfEmpty. A second run on the same site gets
// the flock failure (EWOULDBLOCK) instead of waiting.
SysStatus SiteFolder::open(const fs::path& out, const std::string& site) {
    dir_ = out / site;
    std::error_code ec;
    // The site's folder holds the switch's whole programming: private to the user.
    if (::mkdir(dir_.c_str(), 0700) != 0 && errno != EEXIST) return SysStatus::fromErrno("create " + dir_.string());
    const fs::path lock = dir_ / ".lock";
    lockFd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lockFd_ < 0) return SysStatus::fromErrno("open " + lock.string());
    // LOCK_NB makes a busy site fail at once; the descriptor stays open, and so locked, until the
    // destructor.
    if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        SysStatus st = SysStatus::fromErrno("lock " + lock.string());
        ::close(lockFd_);
        lockFd_ = -1;
        return st;
    }
    // `latest` is replaced as the last step of a backup: something else of that name would
    // make a complete backup fail there, so it is refused now.
    const fs::path latest = dir_ / kLatestLink;
    // Only something other than a link is refused; a dangling or odd link is replaced by commit.
    if (fs::exists(fs::symlink_status(latest, ec)) && !fs::is_symlink(fs::symlink_status(latest, ec)))
        return SysStatus(EEXIST, latest.string() + " is not a symbolic link (move it away)");
    // Ours now: staging folders and links left by a run that was killed go.
    for (const fs::directory_entry& e : fs::directory_iterator(dir_, ec)) {
        const std::string name = e.path().filename().string();
        // Entries left by a killed run: only names that start with a dot and end in the staging
        // suffix, removed now that this run holds the lock.
        if (name[0] == '.' && name.ends_with(kStagingSuffix))
            fs::remove_all(e.path(), ec);
    }
    return {};
}

SysStatus SiteFolder::stage(const std::string& stamp) {
    std::error_code ec;
    // A backup of that stamp already present fails rather than being merged into.
    if (fs::exists(fs::symlink_status(dir_ / stamp, ec))) return SysStatus(EEXIST, "create " + (dir_ / stamp).string());
    const fs::path staging = dir_ / ("." + stamp + kStagingSuffix);
    // Registered first: an exit that cannot wait (a second Ctrl-C) removes it with the files.
    registerStaging(staging);
    if (::mkdir(staging.c_str(), 0700) != 0) {
        SysStatus st = SysStatus::fromErrno("create " + staging.string());
        unregisterStaging(staging);
        return st;
    }
    // Set only after mkdir succeeds, so abandon never removes a folder this run did not create.
    staging_ = staging;
    stamp_ = stamp;
    return {};
}

SysStatus SiteFolder::commit() {
    // Files are flushed into the staging folder before the rename makes it visible under its
    // stamp.
    if (SysStatus st = syncFolder(staging_); !st) return st;
    const fs::path target = dir_ / stamp_;
    // RENAME_NOREPLACE makes the rename fail if something appeared at the target since stage
    // checked.
    if (::renameat2(AT_FDCWD, staging_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0)
        return SysStatus::fromErrno("rename " + staging_.string() + " to " + target.string());
    unregisterStaging(staging_);
    staging_.clear();
    // `latest` is replaced in one step: a new link beside it renamed over it.
    const fs::path link = dir_ / kLatestStaging;
    ::unlink(link.c_str());
    registerStaging(link);
    if (::symlink(stamp_.c_str(), link.c_str()) != 0) {
        SysStatus st = SysStatus::fromErrno("create " + link.string());
        unregisterStaging(link);
        return st;
    }
    const fs::path latest = dir_ / kLatestLink;
    // rename replaces the old link in a single step, so `latest` always names either the previous
    // backup or the new one.
    if (::rename(link.c_str(), latest.c_str()) != 0) {
        SysStatus st = SysStatus::fromErrno("replace " + latest.string());
        ::unlink(link.c_str());
        unregisterStaging(link);
        return st;
    }
    unregisterStaging(link);
    // Makes both the new folder's name and the new `latest` durable.
    return syncFolder(dir_);
}

// Does nothing after commit, since commit clears staging_.
void SiteFolder::abandon() {
    if (staging_.empty()) return;
    std::error_code ec;
    fs::remove_all(staging_, ec);
    unregisterStaging(staging_);
    staging_.clear();
}

// Only backups that pass verifyBackup count toward retention, so broken ones are never removed
// here and never use up a place that a good one would hold.
SysStatus SiteFolder::prune(const Retention& keep, const std::string* signKey, std::vector<std::string>* removed) {
    std::vector<std::string> good;
    for (const std::string& name : completeBackups(dir_)) {
        Manifest m;
        if (verifyBackup(dir_ / name, &m, nullptr, signKey).empty()) good.push_back(name);
    }
    std::error_code ec;
    // The one `latest` names stays whatever its age.
    std::error_code noLink;
    const fs::path latest = fs::read_symlink(dir_ / kLatestLink, noLink);
    for (const std::string& name : backupsBeyond(good, keep)) {
        // When `latest` cannot be read, noLink is set and no name is spared by this test.
        if (!noLink && latest == name) continue;
        fs::remove_all(dir_ / name, ec);
        // The first removal that fails stops the prune; earlier removals stay listed in `removed`.
        if (ec) return SysStatus(ec.value(), "remove " + (dir_ / name).string());
        if (removed) removed->push_back(name);
    }
    return {};
}

void SiteFolder::removeIfEmpty() {
    if (lockFd_ < 0) return;
    std::error_code ec;
    // Any entry other than the lock file keeps the folder.
    for (const fs::directory_entry& e : fs::directory_iterator(dir_, ec))
        if (e.path().filename() != ".lock") return;
    // A listing error leaves the folder in place instead of removing one that might not be empty.
    if (ec) return;
    // Still holding the lock: another run that opens the lock file now finds it gone with
    // the folder, or fails to take it.
    ::unlink((dir_ / ".lock").c_str());
    ::rmdir(dir_.c_str());
}

}  // namespace tpx::backup

/*
 * Keeps a site's backups on disk: it writes and reads the JSON manifest, names backups by their
 * UTC start stamp, hashes files with OpenSSL's SHA-256 and checks a backup folder against its
 * manifest. SiteFolder drives one backup through a fixed order: open() takes the site's flock and
 * clears leftovers, stage() makes the hidden staging folder whose path staging() hands to the
 * writer, and commit() or abandon() ends it. Only commit() gives the staging folder its stamp name
 * and moves `latest` to it. Staging paths are passed to registerStaging while they exist and
 * unregistered once they are renamed or removed; the destructor abandons any open staging folder
 * before releasing the lock.
 */
#include "cli/backupstore.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "common/files.h"
#include "common/json.h"

namespace tpx::cli {

namespace fs = std::filesystem;

namespace {

// The only names a manifest may list; the manifest itself is not among them.
constexpr const char* kDataFiles[] = {kDatabaseFile, kExtensionFile, kSpeedDialFile, kStationNamesFile};
// open() removes every dot-name ending in this suffix, which covers both staging folders and the
// `latest` link being built.
constexpr const char* kStagingSuffix = ".part~";
constexpr const char* kLatestStaging = ".latest.part~";

// fsync on a directory makes the entries created or renamed in it durable; the descriptor is
// closed whether or not the flush fails.
SysStatus syncFolder(const fs::path& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return SysStatus::fromErrno("open " + dir.string());
    SysStatus st;
    if (::fsync(fd) != 0) st = SysStatus::fromErrno("flush " + dir.string());
    ::close(fd);
    return st;
}

// Only lowercase digits are accepted, the form sha256File writes with "%02x", so verifyBackup can
// compare digests as plain strings.
bool isHex64(std::string_view s) {
    return s.size() == 64 &&
           std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

bool isBackupFileName(std::string_view name) {
    return std::find(std::begin(kDataFiles), std::end(kDataFiles), name) != std::end(kDataFiles);
}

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

// Fixed width, e.g. t=0 gives "19700101T000000Z", so for four-digit years sorting the names as
// strings sorts them by time.
std::string backupStamp(std::time_t t) {
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &tm);
    return text;
}

// Eight digits, 'T', six digits, 'Z': positions 0-7 and 9-14 must be digits.
bool isBackupStamp(std::string_view name) {
    if (name.size() != 16 || name[8] != 'T' || name[15] != 'Z') return false;
    for (std::size_t i = 0; i < 15; ++i)
        if (i != 8 && (name[i] < '0' || name[i] > '9')) return false;
    return true;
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
    // %n records how many characters were used, so trailing text fails; the length of 20 rejects
    // short fields such as "2025-1-02T03:04:05Z".
    if (std::sscanf(s.c_str(), "%4d-%2d-%2dT%2d:%2d:%2dZ%n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                    &tm.tm_min, &tm.tm_sec, &n) != 6 ||
        n != static_cast<int>(s.size()) || s.size() != 20)
        return std::nullopt;
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    // timegm reads the fields as UTC and normalises them, so "2025-02-30T00:00:00Z" becomes 2
    // March and fails the round trip below.
    const std::time_t t = ::timegm(&tm);
    // Only a time written as isoTime() writes it (no 30 February, no second 60).
    if (isoTime(t) != s) return std::nullopt;
    return t;
}

// Times are written through isoTime, the only form parseIsoTime accepts, so an encoded manifest
// decodes again.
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

// `error` must not be null; it is written only on failure. site, started, ended, model, version
// and files are required; the other members default to empty or false.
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
    // A member that is missing or not a boolean leaves extensionMemory false.
    if (const JsonValue* e = doc->find("extension_memory")) m.extensionMemory = e->boolean().value_or(false);
    m.tpxVersion = doc->stringAt("tpx_version").value_or("");
    m.status = doc->stringAt("status").value_or("");
    for (const JsonValue& f : *files->array()) {
        auto name = f.stringAt("name");
        auto bytes = f.integerAt("bytes");
        auto sha = f.stringAt("sha256");
        // A negative size is refused before it is cast to unsigned.
        if (!name || !bytes || !sha || *bytes < 0) return fail("a file without name, bytes or sha256");
        if (!isBackupFileName(*name)) return fail("\"" + *name + "\" is not a file of a backup");
        if (!isHex64(*sha)) return fail(*name + ": the sha256 is not 64 hexadecimal digits");
        // A linear lookup among the files accepted so far; at most four names can pass the check
        // above.
        if (m.file(*name)) return fail(*name + " is listed twice");
        m.files.push_back({*name, static_cast<std::uint64_t>(*bytes), *sha});
    }
    return m;
}

// The FILE is closed by its deleter on every return. `bytes` may be null; `error` is written only
// on failure.
std::optional<std::string> sha256File(const fs::path& path, std::uint64_t* bytes, SysStatus* error) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!f) {
        *error = SysStatus::fromErrno("open " + path.string());
        return std::nullopt;
    }
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
        *error = SysStatus(ENOMEM, "SHA-256 of " + path.string());
        return std::nullopt;
    }
    std::uint64_t total = 0;
    std::vector<unsigned char> buf(64 * 1024);
    for (;;) {
        const std::size_t n = std::fread(buf.data(), 1, buf.size(), f.get());
        if (n > 0) {
            EVP_DigestUpdate(ctx.get(), buf.data(), n);
            total += n;
        }
        // A short read means end of file or an error; ferror below tells them apart.
        if (n < buf.size()) break;
    }
    if (std::ferror(f.get())) {
        *error = SysStatus(EIO, "read " + path.string());
        return std::nullopt;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &length);
    std::string hex;
    char two[3];
    // SHA-256 gives 32 bytes, so 64 hex digits.
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    if (bytes) *bytes = total;
    return hex;
}

std::string verifyBackup(const fs::path& folder, Manifest* manifest) {
    const fs::path mf = folder / kManifestFile;
    SysStatus error;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return folder.string() + ": not a backup folder";
    // file_size returns -1 on failure, hence the !ec; a failure here is left for readFile to
    // report. The 1 MiB cap is checked before reading.
    if (fs::file_size(mf, ec) > (1u << 20) && !ec) return mf.string() + ": larger than a manifest can be";
    auto text = readFile(mf, &error);
    if (!text) return error.message();
    std::string why;
    auto m = decodeManifest(*text, &why);
    if (!m) return mf.string() + ": " + why;
    // Stops at the first problem; `manifest` is written only when every listed file matches.
    for (const ManifestFile& f : m->files) {
        std::uint64_t bytes = 0;
        auto sha = sha256File(folder / f.name, &bytes, &error);
        if (!sha) return error.message();
        if (bytes != f.bytes)
            return (folder / f.name).string() + ": " + std::to_string(bytes) + " bytes, the manifest says " +
                   std::to_string(f.bytes);
        if (*sha != f.sha256) return (folder / f.name).string() + ": its SHA-256 differs from the manifest's";
    }
    *manifest = std::move(*m);
    return {};
}

// A folder counts as complete when it has a stamp name and a regular manifest.json; the manifest
// is not verified. Symbolic links are skipped, and an unreadable folder gives an empty list.
std::vector<std::string> completeBackups(const fs::path& siteFolder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(siteFolder, ec)) {
        const std::string name = e.path().filename().string();
        if (!isBackupStamp(name) || e.is_symlink(ec) || !e.is_directory(ec)) continue;
        if (!fs::is_regular_file(e.path() / kManifestFile, ec)) continue;
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());  // the stamps sort by time
    return names;
}

SiteFolder::~SiteFolder() {
    // Abandoned before the descriptor is closed, so the staging folder goes while the lock is
    // still held.
    abandon();
    if (lockFd_ >= 0) ::close(lockFd_);
}

// dir_ is set even when this fails. The lock lasts as long as lockFd_ stays open. O_NOFOLLOW
// refuses a `.lock` that is a symbolic link, and LOCK_NB makes a held lock fail at once with
// EWOULDBLOCK.
SysStatus SiteFolder::open(const fs::path& out, const std::string& site) {
    dir_ = out / site;
    std::error_code ec;
    fs::create_directories(dir_, ec);
    if (ec) return SysStatus(ec.value(), "create " + dir_.string());
    const fs::path lock = dir_ / ".lock";
    lockFd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lockFd_ < 0) return SysStatus::fromErrno("open " + lock.string());
    if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        SysStatus st = SysStatus::fromErrno("lock " + lock.string());
        ::close(lockFd_);
        lockFd_ = -1;
        return st;
    }
    // `latest` is replaced as the last step of a backup: something else of that name would
    // make a complete backup fail there, so it is refused now.
    const fs::path latest = dir_ / kLatestLink;
    if (fs::exists(fs::symlink_status(latest, ec)) && !fs::is_symlink(fs::symlink_status(latest, ec)))
        return SysStatus(EEXIST, latest.string() + " is not a symbolic link (move it away)");
    // Ours now: staging folders and links left by a run that was killed go.
    for (const fs::directory_entry& e : fs::directory_iterator(dir_, ec)) {
        const std::string name = e.path().filename().string();
        // Directory entry names are never empty, so name[0] exists.
        if (name[0] == '.' && name.ends_with(kStagingSuffix))
            fs::remove_all(e.path(), ec);
    }
    return {};
}

// symlink_status counts a dangling link as existing too. mkdir fails with EEXIST when the staging
// folder is already there. open() must have succeeded.
SysStatus SiteFolder::stage(const std::string& stamp) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(dir_ / stamp, ec))) return SysStatus(EEXIST, "create " + (dir_ / stamp).string());
    const fs::path staging = dir_ / ("." + stamp + kStagingSuffix);
    // Registered first: an exit that cannot wait (a second Ctrl-C) removes it with the files.
    registerStaging(staging);
    if (::mkdir(staging.c_str(), 0700) != 0) {
        SysStatus st = SysStatus::fromErrno("create " + staging.string());
        unregisterStaging(staging);
        return st;
    }
    staging_ = staging;
    stamp_ = stamp;
    return {};
}

SysStatus SiteFolder::commit() {
    // Flushed first, so the files are durable before the folder takes its final name.
    if (SysStatus st = syncFolder(staging_); !st) return st;
    const fs::path target = dir_ / stamp_;
    // RENAME_NOREPLACE fails if a backup of that name appeared since stage().
    if (::renameat2(AT_FDCWD, staging_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0)
        return SysStatus::fromErrno("rename " + staging_.string() + " to " + target.string());
    // Once renamed the folder is a complete backup, so it is forgotten here and abandon() will not
    // remove it. A later failure only leaves `latest` pointing at the older backup.
    unregisterStaging(staging_);
    staging_.clear();
    // `latest` is replaced in one step: a new link beside it renamed over it.
    const fs::path link = dir_ / kLatestStaging;
    ::unlink(link.c_str());
    registerStaging(link);
    // The target is the bare stamp, relative to the site folder; prune() compares against this
    // form.
    if (::symlink(stamp_.c_str(), link.c_str()) != 0) {
        SysStatus st = SysStatus::fromErrno("create " + link.string());
        unregisterStaging(link);
        return st;
    }
    const fs::path latest = dir_ / kLatestLink;
    // rename() replaces `latest` in one step, so a reader sees either the old target or the new
    // one.
    if (::rename(link.c_str(), latest.c_str()) != 0) {
        SysStatus st = SysStatus::fromErrno("replace " + latest.string());
        ::unlink(link.c_str());
        unregisterStaging(link);
        return st;
    }
    unregisterStaging(link);
    // Makes the rename and the new link durable.
    return syncFolder(dir_);
}

// Does nothing when nothing is staged or after commit().
void SiteFolder::abandon() {
    if (staging_.empty()) return;
    std::error_code ec;
    fs::remove_all(staging_, ec);
    unregisterStaging(staging_);
    staging_.clear();
}

// With five backups and keep 2, i runs from 0 to 2, so the three oldest go, except the one
// `latest` names, which stays and leaves one extra. A keep at least the count removes nothing.
// Removal stops at the first error; names removed before it are already in `removed`.
SysStatus SiteFolder::prune(int keep, std::vector<std::string>* removed) {
    std::vector<std::string> names = completeBackups(dir_);
    std::error_code ec;
    // The one `latest` names stays whatever its age.
    std::error_code noLink;
    // On failure noLink is set and no backup is spared.
    const fs::path latest = fs::read_symlink(dir_ / kLatestLink, noLink);
    for (std::size_t i = 0; i + static_cast<std::size_t>(keep) < names.size(); ++i) {
        if (!noLink && latest == names[i]) continue;
        fs::remove_all(dir_ / names[i], ec);
        if (ec) return SysStatus(ec.value(), "remove " + (dir_ / names[i]).string());
        if (removed) removed->push_back(names[i]);
    }
    return {};
}


}  // namespace tpx::cli

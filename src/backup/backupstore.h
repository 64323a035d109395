// Where `tpx backup` keeps a site's backups and how one is made complete:
//
//   OUT/SITE/20250102T030405Z/   a complete backup (UTC start time), with manifest.json
//   OUT/SITE/latest              a symbolic link to the newest complete one
//   OUT/SITE/.lock               held (flock) while a backup of the site runs
//   OUT/SITE/.20250102T030405Z.part~   a backup being made
//
// A backup is made in its staging folder and renamed to its name only when every file and
// the manifest are written and flushed; a backup that fails leaves nothing but what was
// there. Only the holder of the site's lock touches the folder, so a staging folder found
// when the lock is taken was left by a run that was killed, and goes.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/syserror.h"

namespace tpx::backup {

// The files of a backup.
inline constexpr const char* kDatabaseFile = "database.usr";
inline constexpr const char* kExtensionFile = "database.exp";
inline constexpr const char* kSpeedDialFile = "speed-dial.spd";
inline constexpr const char* kStationNamesFile = "station-names.snm";
inline constexpr const char* kManifestFile = "manifest.json";
// The manifest's HMAC-SHA-256 under the key of --sign-key (64 hexadecimal digits and a
// newline), beside it when backups are signed.
inline constexpr const char* kSignatureFile = "manifest.sig";
inline constexpr const char* kLatestLink = "latest";
// True for the four data file names above (the names a manifest may list).
bool isBackupFileName(std::string_view name);

struct ManifestFile {
    std::string name;
    std::uint64_t bytes = 0;
    std::string sha256;  // 64 lowercase hexadecimal digits
};

struct Manifest {
    std::string site;
    std::time_t started = 0;
    std::time_t ended = 0;
    int model = 0;           // the model code the switch reported
    std::string modelName;   // "TPX560"
    std::string version;     // "4.0Aa"
    std::string nation;      // four hexadecimal digits, "82FF"
    bool extensionMemory = false;
    std::vector<ManifestFile> files;
    std::string tpxVersion;
    std::string status = "complete";

    const ManifestFile* file(std::string_view name) const;
    std::uint64_t totalBytes() const;
};

std::string encodeManifest(const Manifest& m);
// A manifest as written by encodeManifest (unknown members are passed over). nullopt with
// `error` set for text that is not one: bad JSON, a missing member, a file name that is not
// one of a backup's, a malformed digest.
std::optional<Manifest> decodeManifest(std::string_view text, std::string* error);

// "20250102T030405Z" (UTC), the name of a backup started at `t`.
std::string backupStamp(std::time_t t);
bool isBackupStamp(std::string_view name);
// The time a backup's name gives; nullopt for a name that is no such time.
std::optional<std::time_t> parseBackupStamp(std::string_view name);
// "2025-01-02T03:04:05Z"
std::string isoTime(std::time_t t);
std::optional<std::time_t> parseIsoTime(std::string_view text);

// The most a manifest and a backup's file can hold (a database of the largest switch is a
// small fraction of it): what claims more is refused before it is read.
inline constexpr std::uint64_t kMaxManifestBytes = 1u << 20;
inline constexpr std::uint64_t kMaxBackupFileBytes = 16u << 20;

// The SHA-256 of a regular file (lowercase hexadecimal), read in pieces, never through a
// link; `bytes` gets its size.
std::optional<std::string> sha256File(const std::filesystem::path& path, std::uint64_t* bytes, SysStatus* error);

// Checks a backup folder against its manifest and trusts nothing else in it:
//  - the manifest a regular file of at most kMaxManifestBytes that decodes;
//  - its file list agreeing with what it says of the switch (an extension database exactly
//    when the switch has extension memory, and only beside a database);
//  - every entry of the folder the manifest itself or a file it lists (an unlisted file
//    would be picked up by an upload);
//  - every listed file a regular file (a link is not followed, a FIFO never blocks) whose
//    size is the listed one before it is read, and whose SHA-256 is the listed one.
// With `copyTo` (an empty private folder) each file is copied there as it is checked, so
// what is used afterwards is what was checked, whatever happens in the folder meanwhile.
// Empty when all agree, else the first problem.
// With `signKey`, the manifest must carry a signature under that key (kSignatureFile); without
// one a signature present is passed over.
std::string verifyBackup(const std::filesystem::path& folder, Manifest* manifest,
                         const std::filesystem::path* copyTo = nullptr, const std::string* signKey = nullptr);

// The signature file's text for a manifest's text under `key`.
std::string signManifest(std::string_view manifestText, const std::string& key);
// The key of --sign-key: the file's bytes (a final newline left out), at least 16 of them,
// at most 4 KiB, the file private to its owner. nullopt with `error` set.
std::optional<std::string> readSignKey(const std::filesystem::path& path, std::string* error);

// Which backups a site keeps: the newest `keep`, and the newest backup of each of the last
// `daily` days, `weekly` ISO weeks and `monthly` months that have one (UTC, as the names).
struct Retention {
    std::optional<int> keep, daily, weekly, monthly;
    bool any() const { return keep || daily || weekly || monthly; }
};
// Of `good` (backup names, oldest first), those the retention does not keep; the newest is
// always kept.
std::vector<std::string> backupsBeyond(const std::vector<std::string>& good, const Retention& r);

// One backup of a site as `tpx backup list` and `check` see it.
struct StoredBackup {
    std::string site;
    std::string name;     // the stamp
    std::string problem;  // empty when it checks out against its manifest
    Manifest manifest;    // when it does
};
// Every complete backup under OUT (or of `site` only), by site and then oldest first, each
// checked with verifyBackup.
std::vector<StoredBackup> storedBackups(const std::filesystem::path& out, const std::string& site,
                                        const std::string* signKey);

// The complete backups in a site folder (named by a stamp and holding a manifest), oldest
// first.
std::vector<std::string> completeBackups(const std::filesystem::path& siteFolder);

// One site's folder while a backup of it is made: locked, with at most one staging folder.
class SiteFolder {
public:
    SiteFolder() = default;
    ~SiteFolder();
    SiteFolder(const SiteFolder&) = delete;
    SiteFolder& operator=(const SiteFolder&) = delete;

    // Creates OUT/SITE when needed and takes its lock without waiting (EWOULDBLOCK when
    // another backup of the site holds it; EEXIST when `latest` is there and not a link);
    // removes staging folders left by killed runs.
    SysStatus open(const std::filesystem::path& out, const std::string& site);
    const std::filesystem::path& path() const { return dir_; }

    // Creates the staging folder of the backup `stamp` (private to the user: it holds the
    // switch's whole programming). EEXIST when a backup of that name exists.
    SysStatus stage(const std::string& stamp);
    const std::filesystem::path& staging() const { return staging_; }
    // Flushes the staging folder, renames it to its name (never over an existing one) and
    // points `latest` at it.
    SysStatus commit();
    // Removes the staging folder and everything in it (nothing when there is none).
    void abandon();
    // Removes the complete backups the retention does not keep; `removed` gets their names.
    // Only backups that check out against their manifests count and go: a broken one is
    // left for `tpx backup check` to report, and the newest good one and the one `latest`
    // names always stay.
    SysStatus prune(const Retention& keep, const std::string* signKey, std::vector<std::string>* removed);
    // After a failure: the site's folder goes again when it holds nothing but its lock (a
    // site that never had a backup leaves no trace).
    void removeIfEmpty();

private:
    std::filesystem::path dir_;
    std::filesystem::path staging_;
    std::string stamp_;
    int lockFd_ = -1;
};

}  // namespace tpx::backup

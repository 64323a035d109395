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

namespace tpx::cli {

// The files of a backup.
inline constexpr const char* kDatabaseFile = "database.usr";
inline constexpr const char* kExtensionFile = "database.exp";
inline constexpr const char* kSpeedDialFile = "speed-dial.spd";
inline constexpr const char* kStationNamesFile = "station-names.snm";
inline constexpr const char* kManifestFile = "manifest.json";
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
// "2025-01-02T03:04:05Z"
std::string isoTime(std::time_t t);
std::optional<std::time_t> parseIsoTime(std::string_view text);

// The SHA-256 of a file (lowercase hexadecimal), read in pieces; `bytes` gets its size.
std::optional<std::string> sha256File(const std::filesystem::path& path, std::uint64_t* bytes, SysStatus* error);

// Checks a backup folder against its manifest: the manifest readable, every file it lists
// there with its size and SHA-256. Empty when all agree, else the first problem.
std::string verifyBackup(const std::filesystem::path& folder, Manifest* manifest);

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
    // Removes all but the newest `keep` complete backups; `removed` gets their names.
    SysStatus prune(int keep, std::vector<std::string>* removed);

private:
    std::filesystem::path dir_;
    std::filesystem::path staging_;
    std::string stamp_;
    int lockFd_ = -1;
};

}  // namespace tpx::cli

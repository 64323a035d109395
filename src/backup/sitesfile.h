// The sites file of `tpx backup --sites`: INI, one section a site, keys named as the link
// options of the command line.
//
//   [acme-berlin]
//   modem = /dev/ttyUSB0
//   dial = 0301234567
//   password = 1234
//
// The whole file is checked before anything is called: an unknown key, a key given twice, a
// section without a link or with two, a value the option would refuse, a site name that
// cannot be a folder name. A file that holds a password (the sites file with a `password`
// key, or a `password-file`) is refused when group or others may read or write it, as ssh
// refuses a private key. Every refusal names the file and line.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tpx::backup {

struct SiteOption {
    std::string key;  // a link option's long name without dashes ("baud")
    std::string value;
    int line = 0;
};

struct SiteEntry {
    std::string name;
    int line = 0;                     // the section's line
    std::vector<SiteOption> options;  // the link options in file order (no password keys)
    std::string linkKey;              // port, device, tcp, rfc2217, isdn or modem
    std::string linkValue;
    std::optional<std::string> password;  // given, or read from the password file
};

struct SitesFile {
    std::filesystem::path path;
    std::vector<SiteEntry> sites;
    const SiteEntry* find(const std::string& name) const;
};

// The keys a section may hold.
extern const char* const kSiteKeys[];
// Returns "" when `--key value` is a link option the command line takes, else why not.
using SiteOptionCheck = std::function<std::string(const std::string& key, const std::string& value)>;

// Reads and checks the whole file (at most 1 MiB; lines of at most 4096 bytes; Windows-1252
// unless valid UTF-8). On failure nullopt and `error` is the one line to show.
std::optional<SitesFile> loadSitesFile(const std::filesystem::path& path, const SiteOptionCheck& check,
                                       std::string* error);

// Why a site name cannot be used (it names folders and metric labels): empty when it is
// 1 to 64 letters, digits, '.', '_' and '-', not starting with '.'.
std::string siteNameProblem(const std::string& name);

// Why a file holding a password must not be used, from its status: readable or writable by
// group or others. Empty when it may.
std::string secretModeProblem(const std::string& shownName, const struct stat& st,
                              const std::string& holds = "a password");

// The password a password file holds: its first line (without CR or LF), the file checked
// as secretModeProblem says; at most 4 KiB and no second line. nullopt with `error` set.
std::optional<std::string> readPasswordFile(const std::filesystem::path& path, std::string* error);

}  // namespace tpx::backup

// The many sites of `tpx backup --sites`: each site's backup runs as a child process of
// this program (`tpx backup --name SITE ...`, the one-site command), up to --jobs at once
// and one at a time per device.
//
// Children rather than threads: every site gets the single-site jobs exactly as they run
// alone, with their own event loop, link, Ctrl-C handling and exit status, nothing shared
// that one site could break for another (isdnlink, for one, holds one call per process);
// a child's result is what it printed and the status it ended with. Cancelling is the
// one-site Ctrl-C, sent to each child; a second Ctrl-C ends them at once, as it would one.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "backup/backupreport.h"
#include "cli/options.h"

namespace tpx::cli {

struct SiteLaunch {
    std::string name;
    std::string device;              // sites on the same device run one after another
    std::vector<std::string> args;   // the site's link options as command-line arguments
    std::optional<std::string> password;  // handed over through a pipe, never on a command line
};

struct RunSettings {
    std::filesystem::path out;
    int jobs = 4;
    int retries = 1;
    int retryPauseSeconds = 60;
    std::vector<std::string> childArgs;  // what every site's command is given besides its link (--keep ...)
    bool checkOnly = false;              // --check-sites: the sites are reached, not backed up
    OutputOptions output;
};

// Runs every site; `results` in the order of `sites`. True when the run was cancelled.
bool runSites(const std::vector<SiteLaunch>& sites, const RunSettings& settings, std::vector<backup::SiteResult>* results);

// The environment variable that makes a one-site backup a site of a many-site run: its
// value is the descriptor the progress feed goes to.
inline constexpr const char* kBackupFeedVariable = "TPX_BACKUP_FEED";

}  // namespace tpx::cli

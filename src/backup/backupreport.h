// What `tpx backup` reports: one row per site, as a table on stdout, as JSON (--json and
// OUT/report.json) and as Prometheus text exposition for node_exporter's textfile
// collector (--metrics).
#pragma once

#include <ctime>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tpx::backup {

struct SiteResult {
    std::string site;
    // "ok", "failed", "cancelled", or "skipped" (another run of tpx backup holds the site:
    // neither a success nor a failure of this run)
    std::string status = "failed";
    int exitClass = 1;              // the exit status table's class of the failure; 0 when ok
    int model = -1;                 // -1 while not identified
    std::string modelName;
    std::string version;
    std::string nation;
    int files = 0;
    std::uint64_t bytes = 0;
    double seconds = 0;
    std::string backup;  // the backup folder's name
    std::string reason;
    std::vector<std::string> attemptReasons;  // why each attempt before the last one failed
    std::vector<std::string> pruned;          // the backups --keep and its kin removed
    int attempts = 0;
    std::time_t started = 0;
    std::time_t ended = 0;

    bool ok() const { return status == "ok"; }
    bool skipped() const { return status == "skipped"; }
};

struct Report {
    std::time_t started = 0;
    std::time_t ended = 0;
    int status = 0;  // the command's exit status
    std::string tpxVersion;
    std::vector<SiteResult> sites;
};

// The exit status of a run: 5 when it was cancelled, 1 when a site failed, else 0 (a site
// another run holds is not this run's failure).
int reportStatus(const std::vector<SiteResult>& sites, bool cancelled);

std::string encodeReport(const Report& r);
// A report as encodeReport writes it. nullopt with `error` set otherwise.
std::optional<Report> decodeReport(std::string_view text, std::string* error);

// The table: a header and one line per site (site, status, model/version, files, duration,
// reason).
std::string reportTable(const Report& r);
// Rows as columns two blanks apart, the columns `right` aligned to the right; the first row
// is the header.
std::string alignedTable(const std::vector<std::vector<std::string>>& rows, const std::vector<std::size_t>& right);

// The metrics file's text for `sites` (this run's results). `previous` is the file as it
// was: a site that failed now keeps its last success time from it, and the lines of sites
// that did not run now (or were skipped) are kept, unless `known` (the sites of the sites
// file) is given and does not name them.
std::string encodeMetrics(const std::vector<SiteResult>& sites, std::string_view previous,
                          const std::vector<std::string>* known);
// The metrics file's text with each site's tpx_backup_check_failures set from `failures`
// (sites checked, with their broken backups) and every other line of `previous` kept.
std::string encodeCheckMetrics(const std::vector<std::pair<std::string, int>>& failures, std::string_view previous);

}  // namespace tpx::backup

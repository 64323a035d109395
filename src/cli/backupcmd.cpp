// tpx backup: one site's database, extension database, speed-dial table and station names
// into a dated folder with a manifest, over one call; or every site of a sites file, in
// parallel (backuprun.h), with a report, report.json and Prometheus metrics.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <thread>

#include "cli/backupreport.h"
#include "cli/backuprun.h"
#include "cli/backupstore.h"
#include "cli/commands.h"
#include "cli/jobs.h"
#include "cli/linkedshell.h"
#include "cli/sitesfile.h"
#include "common/files.h"
#include "platform/portmap.h"
#include "tpxadmin/session/models.h"

#ifndef TPX_VERSION
#define TPX_VERSION "0"
#endif

namespace tpx::cli {

namespace {

namespace fs = std::filesystem;

struct BackupOptions {
    LinkOptions link;
    std::optional<std::string> password;
    std::optional<std::string> passwordFile;
    OutputOptions output;
    std::string out;
    std::string name;
    std::string sites;
    std::vector<std::string> only;
    std::optional<int> jobs;
    std::optional<int> retries;
    std::optional<int> retryPause;
    std::optional<int> keep;
    bool json = false;
    std::string metrics;
};

struct SiteJob {
    std::string name;
    fs::path out;
    LinkOptions link;
    std::optional<std::string> password;
    std::optional<int> keep;
    OutputOptions output;
};

bool linkGiven(const LinkOptions& l) {
    return l.portIndex || !l.device.empty() || l.baud || l.parity || l.dataBits || l.stopBits || !l.isdn.empty() ||
           !l.modem.empty() || !l.dial.empty() || !l.transcript.empty();
}

std::string nationText(std::uint16_t nation) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", nation);
    return text;
}

// One attempt at one site: the three jobs over one call into a staging folder, which
// becomes the backup only when all of it is there.
SiteResult backupSite(const SiteJob& job) {
    SiteResult r;
    r.site = job.name;
    r.attempts = 1;
    r.started = std::time(nullptr);
    const auto t0 = std::chrono::steady_clock::now();
    auto done = [&](const Failure& f) {
        r.ended = std::time(nullptr);
        r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        r.exitClass = f.status;
        r.status = !f ? "ok" : f.status == kExitCancelled ? "cancelled" : "failed";
        r.reason = f.text;
        return r;
    };

    SiteFolder folder;
    if (SysStatus st = folder.open(job.out, job.name); !st) {
        if (st.code() == EWOULDBLOCK) return done({kExitRefused, "another backup of " + job.name + " is running"});
        return done({kExitRefused, st.message()});
    }
    // Two backups of a site within one second would share a name: the second waits.
    std::string stamp = backupStamp(std::time(nullptr));
    for (int i = 0; i < 20 && fs::exists(folder.path() / stamp); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stamp = backupStamp(std::time(nullptr));
    }
    if (SysStatus st = folder.stage(stamp); !st) return done({kExitRefused, st.message()});
    const fs::path staging = folder.staging();

    LinkedShell ls(job.link, job.password, {}, job.output);
    ls.host.progress().update("connecting to " + ls.where(), true);
    if (Failure f = ls.open()) return done(f);
    auto identify = [&] {
        const admin::SessionValues& who = ls.shell->session();
        if (who.version.empty()) return;  // not identified (yet)
        r.model = who.model;
        r.modelName = admin::statusBarName(who.model);
        r.version = who.version;
        r.nation = nationText(who.nation);
    };
    auto failed = [&](const Failure& f) {
        identify();
        ls.close();
        folder.abandon();
        return done(f);
    };
    ls.host.progressLabel = "database";
    TransferResult transfer;
    if (Failure f = transferOnLink(ls, admin::Direction::Download, staging / kDatabaseFile, false, &transfer))
        return failed(f);
    const admin::SessionValues who = ls.shell->session();
    identify();
    const std::pair<TableKind, const char*> tables[] = {{TableKind::SpeedDial, kSpeedDialFile},
                                                        {TableKind::StationNames, kStationNamesFile}};
    for (const auto& [kind, file] : tables) {
        if (Failure f = ls.interruption()) return failed(f);
        ls.host.progressLabel = kind == TableKind::SpeedDial ? "speed-dial" : "station-names";
        TableResult table;
        if (Failure f = tableOnLink(ls, kind, false, staging / file, &table)) return failed(f);
    }
    ls.close();
    if (Failure f = ls.interruption()) return failed(f);

    Manifest m;
    m.site = job.name;
    m.started = r.started;
    m.model = r.model;
    m.modelName = r.modelName;
    m.version = r.version;
    m.nation = r.nation;
    m.extensionMemory = who.extensionMemory;
    m.tpxVersion = TPX_VERSION;
    for (const char* name : {kDatabaseFile, kExtensionFile, kSpeedDialFile, kStationNamesFile}) {
        std::error_code ec;
        if (!fs::exists(staging / name, ec)) continue;
        ManifestFile f{name, 0, {}};
        SysStatus error;
        auto sha = sha256File(staging / name, &f.bytes, &error);
        if (!sha) return failed({kExitRefused, error.message()});
        f.sha256 = *sha;
        m.files.push_back(f);
    }
    if (who.extensionMemory && !m.file(kExtensionFile))
        return failed({kExitRefused, "the switch has extension memory, but no extension database arrived"});
    m.ended = std::time(nullptr);
    if (SysStatus st = writeFileAtomically(staging / kManifestFile, encodeManifest(m)); !st)
        return failed({kExitRefused, st.message()});
    if (SysStatus st = folder.commit(); !st) return failed({kExitRefused, st.message()});
    r.files = static_cast<int>(m.files.size());
    r.bytes = m.totalBytes();
    r.backup = stamp;
    if (job.keep) {
        std::vector<std::string> removed;
        if (SysStatus st = folder.prune(*job.keep, &removed); !st)
            ls.host.progress().note(job.name + ": --keep: " + st.message());
        for (const std::string& name : removed) ls.host.progress().note(job.name + ": removed the backup " + name);
    }
    return done({});
}

// One site, with its retries: a call that was busy, unanswered or lost is tried again after
// the pause (Ctrl-C during the pause cancels).
SiteResult backupWithRetries(const SiteJob& job, int retries, int pauseSeconds) {
    const auto t0 = std::chrono::steady_clock::now();
    const std::time_t first = std::time(nullptr);
    SiteResult r;
    for (int attempt = 1;; ++attempt) {
        r = backupSite(job);
        r.attempts = attempt;
        if (r.ok() || r.exitClass != kExitNoAnswer || attempt > retries) break;
        Progress(job.output, SystemClock()).note(job.name + ": attempt " + std::to_string(attempt) + " failed, again in " +
                                                 std::to_string(pauseSeconds) + " s: " + r.reason);
        RealTimeLoop loop;
        InterruptWatcher::Scope scope(loop, [] {});
        loop.waitUntil([] { return InterruptWatcher::interrupted(); }, pauseSeconds * 1000LL);
        if (InterruptWatcher::interrupted()) {
            r.status = "cancelled";
            r.exitClass = kExitCancelled;
            r.reason = "cancelled before its retry: " + r.reason;
            break;
        }
    }
    r.started = first;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return r;
}

// The device a site's call goes out on: sites that name the same one share it.
std::string deviceOf(const SiteEntry& s) {
    if (s.linkKey == "isdn") return "ISDN";  // one call at a time on the controller
    std::string path = s.linkValue;
    if (s.linkKey == "tcp") return "tcp " + path;
    if (s.linkKey == "port") {
        std::string up;
        for (char c : path) up.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
        const int index = up == "TELNET" ? 5 : up[3] - '1';
        path = PortMap::loadEffective().deviceForIndex(index);
        if (index >= 5) return "tcp " + path;
    }
    std::error_code ec;
    const fs::path real = fs::canonical(path, ec);
    return ec ? fs::path(path).lexically_normal().string() : real.string();
}

std::string describeSites(const std::vector<SiteResult>& results) {
    std::string names;
    int n = 0;
    for (const SiteResult& r : results) {
        if (r.ok()) continue;
        ++n;
        if (n <= 5) names += (names.empty() ? "" : ", ") + r.site;
    }
    if (n > 5) names += ", ...";
    return std::to_string(n) + " of " + std::to_string(results.size()) + " sites not backed up: " + names;
}

// The report on stdout, OUT/report.json and the metrics file; the exit status.
int finishRun(const BackupOptions& o, std::vector<SiteResult> results, bool cancelled, std::time_t started,
              const std::vector<std::string>* known) {
    const bool many = known != nullptr;
    Report report;
    report.started = started;
    report.ended = std::time(nullptr);
    report.tpxVersion = TPX_VERSION;
    report.sites = std::move(results);
    report.status = reportStatus(report.sites, cancelled);
    int status = report.status;
    if (SysStatus st = writeFileAtomically(fs::path(o.out) / "report.json", encodeReport(report)); !st) {
        fail(kExitRefused, st.message());
        status = std::max(status, int(kExitRefused));
    }
    if (!o.metrics.empty()) {
        const std::string previous = readFile(o.metrics).value_or("");
        if (SysStatus st = writeFileAtomically(o.metrics, encodeMetrics(report.sites, previous, known)); !st) {
            fail(kExitRefused, st.message());
            status = std::max(status, int(kExitRefused));
        }
    }
    std::fputs((o.json ? encodeReport(report) : reportTable(report)).c_str(), stdout);
    std::fflush(stdout);
    if (!many && !report.sites[0].ok()) fail(report.sites[0].exitClass, o.name + ": " + report.sites[0].reason);
    else if (report.status == kExitRefused) fail(kExitRefused, describeSites(report.sites));
    else if (report.status == kExitCancelled) fail(kExitCancelled, "cancelled");
    return status;
}

// A site of a many-site run: progress goes to the feed its parent reads.
bool isSiteOfRun() {
    const char* feed = std::getenv(kBackupFeedVariable);
    if (!feed || !*feed) return false;
    const int fd = std::atoi(feed);
    if (fd < 3 || ::fcntl(fd, F_GETFD) < 0) return false;
    Progress::feedTo(fd);
    return true;
}

int runOne(const BackupOptions& o) {
    std::string error;
    auto password = givenPassword(o.password, o.passwordFile, &error);
    if (!error.empty()) return fail(kExitUsage, error);
    const bool siteOfRun = isSiteOfRun();
    const SiteJob job{o.name, o.out, o.link, password, o.keep, o.output};
    const std::time_t started = std::time(nullptr);
    SiteResult r = backupWithRetries(job, o.retries.value_or(1), o.retryPause.value_or(60));
    if (siteOfRun) {
        // The parent makes the report: this site's row goes to it on stdout.
        Report one;
        one.started = started;
        one.ended = std::time(nullptr);
        one.tpxVersion = TPX_VERSION;
        one.sites = {r};
        one.status = reportStatus(one.sites, r.status == "cancelled");
        std::fputs(encodeReport(one).c_str(), stdout);
        return one.status;
    }
    return finishRun(o, {r}, r.status == "cancelled", started, nullptr);
}

int runMany(const BackupOptions& o) {
    std::string error;
    auto file = loadSitesFile(o.sites, linkOptionProblem, &error);
    if (!file) return fail(kExitUsage, error);
    for (const std::string& name : o.only)
        if (!file->find(name)) return fail(kExitUsage, "--only " + name + ": no such site in " + o.sites);
    std::vector<SiteLaunch> launches;
    std::vector<std::string> known;
    for (const SiteEntry& s : file->sites) {
        known.push_back(s.name);
        if (!o.only.empty() && std::find(o.only.begin(), o.only.end(), s.name) == o.only.end()) continue;
        SiteLaunch l{s.name, deviceOf(s), {}, s.password};
        for (const SiteOption& opt : s.options) l.args.insert(l.args.end(), {"--" + opt.key, opt.value});
        if (o.output.verbose) l.args.push_back("--verbose");
        if (o.output.quiet) l.args.push_back("--quiet");
        launches.push_back(std::move(l));
    }
    RunSettings settings;
    settings.out = fs::absolute(o.out);
    settings.jobs = o.jobs.value_or(4);
    settings.retries = o.retries.value_or(1);
    settings.retryPauseSeconds = o.retryPause.value_or(60);
    settings.keep = o.keep;
    settings.output = o.output;
    const std::time_t started = std::time(nullptr);
    std::vector<SiteResult> results;
    const bool cancelled = runSites(launches, settings, &results);
    return finishRun(o, std::move(results), cancelled, started, &known);
}

std::string checkOptions(BackupOptions& o) {
    if (o.sites.empty() == o.name.empty()) return "give --sites FILE (many sites) or --name SITE (one site)";
    if (!o.sites.empty()) {
        if (linkGiven(o.link) || o.password || o.passwordFile)
            return "with --sites the link options and passwords belong in the sites file";
    } else {
        if (!o.only.empty() || o.jobs) return "--only and --jobs go with --sites";
        if (std::string why = siteNameProblem(o.name); !why.empty()) return "--name: " + why;
    }
    std::error_code ec;
    fs::create_directories(o.out, ec);
    if (!fs::is_directory(o.out, ec)) return o.out + ": cannot be made a folder";
    if (::access(o.out.c_str(), W_OK) != 0) return o.out + ": " + std::strerror(errno);
    if (!o.metrics.empty()) return outputFileProblem(o.metrics);
    return {};
}

}  // namespace

void defineBackup(Command& c) {
    auto o = std::make_shared<BackupOptions>();
    c.describe("back up a switch, or every site of a sites file, into dated folders",
               "One site:   tpx backup [link options] [--password P] --out DIR --name SITE\n"
               "Many sites: tpx backup --sites FILE --out DIR [--jobs N] [--only SITE]...\n"
               "\n"
               "Reads the database (and extension database), the speed-dial table and the station\n"
               "names over one call into DIR/SITE/YYYYmmddTHHMMSSZ/ (UTC): database.usr,\n"
               "database.exp, speed-dial.spd, station-names.snm and manifest.json (site, times,\n"
               "model, version, nation, each file's size and SHA-256). The folder appears only when\n"
               "everything is there; a site that fails leaves its earlier backups as they were.\n"
               "DIR/SITE/latest points at the newest. --keep N then removes all but the newest N.\n"
               "\n"
               "The sites file is INI, one [SITE] section a site, with the link options' names as\n"
               "keys (port, device, tcp, isdn, modem and dial, baud, parity, data-bits, stop-bits,\n"
               "password or password-file). A file holding a password must be private (chmod 600).\n"
               "Sites run in parallel; sites on the same device one after another. A call that was\n"
               "busy, unanswered or lost is tried again after a pause (--retries).\n"
               "\n"
               "The report goes to stdout (a table, or JSON with --json) and to DIR/report.json;\n"
               "--metrics FILE writes Prometheus text for node_exporter's textfile collector.")
        .exitHelp(
            "Exit status:\n"
            "  0  every site was backed up\n"
            "  1  at least one site failed (the report gives each one's reason and exit class)\n"
            "  2  usage error (bad option, a sites file that does not check out)\n"
            "  5  cancelled (Ctrl-C: running sites end cleanly, finished backups stay)\n")
        .link(o->link)
        .password(o->password)
        .passwordFile(o->passwordFile)
        .output(o->output)
        .text("--out", o->out, "the folder the sites' backup folders go into", "DIR")
        .text("--name", o->name, "the site's name (one site): its folder under DIR", "SITE")
        .text("--sites", o->sites, "the sites file (many sites)", "FILE")
        .texts("--only", o->only, "back up only this site of the sites file (repeatable)", "SITE")
        .number("--jobs", o->jobs, 1, 64, "sites at once (default 4)")
        .number("--retries", o->retries, 0, 10, "further attempts for a call that was busy, unanswered or lost (default 1)")
        .number("--retry-pause", o->retryPause, 0, 3600, "seconds before such an attempt (default 60)", "SECONDS")
        .number("--keep", o->keep, 1, 100000, "keep the newest N backups of a site, remove older ones")
        .flag("--json", o->json, "print the report as JSON instead of the table")
        .text("--metrics", o->metrics, "write Prometheus metrics to FILE (replaced in one step)", "FILE")
        .check([o] {
            if (o->out.empty()) return std::string("--out DIR is required");
            return checkOptions(*o);
        })
        .run([o] { return o->sites.empty() ? runOne(*o) : runMany(*o); });
}

}  // namespace tpx::cli

// tpx backup: one site's database, extension database, speed-dial table and station names
// into a dated folder with a manifest, over one call; or every site of a sites file, in
// parallel (backuprun.h), with a report, report.json and Prometheus metrics.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <thread>

#include "backup/backupreport.h"
#include "cli/backuprun.h"
#include "backup/backupstore.h"
#include "cli/commands.h"
#include "cli/jobs.h"
#include "cli/linkedshell.h"
#include "backup/sitesfile.h"
#include "common/files.h"
#include "common/json.h"
#include "common/textlines.h"
#include "platform/portmap.h"
#include "tpxadmin/session/models.h"

#ifndef TPX_VERSION
// When the build does not define TPX_VERSION, "0" goes into manifests and reports.
#define TPX_VERSION "0"
#endif

namespace tpx::cli {

using namespace tpx::backup;  // the backups' engine these commands drive

namespace {

namespace fs = std::filesystem;

// The parsed options of tpx backup, filled through defineBackup's bindings; an empty optional
// means the default that runOne or runMany applies.
struct BackupOptions {
    LinkOptions link;
    std::optional<std::string> password;
    OutputOptions output;
    std::string out;
    std::string name;
    std::string sites;
    std::vector<std::string> only;
    std::optional<int> jobs;
    std::optional<int> retries;
    std::optional<int> retryPause;
    std::optional<int> keep, keepDaily, keepWeekly, keepMonthly;
    bool json = false;
    std::string metrics;
    std::string signKey;
    bool checkSites = false;
    std::string site;                 // check and list: one site only
    std::vector<std::string> action;  // check or list, and OUT
};

// Everything one attempt at one site needs; built once per site and reused for each retry.
struct SiteJob {
    std::string name;
    fs::path out;
    LinkOptions link;
    std::optional<std::string> password;
    Retention keep;
    std::optional<std::string> signKey;
    bool checkOnly = false;  // reach the switch, log in, identify, log out: no backup
    OutputOptions output;
};

// Four uppercase hexadecimal digits: nation 0x1A gives "001A".
std::string nationText(std::uint16_t nation) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", nation);
    return text;
}

}  // namespace

// Reads the database first, then the speed-dial table, then the station names, all over the one
// open call into folder. The first failure returns at once and leaves what was written; Ctrl-C is
// checked before each table.
Failure readWholeSwitch(LinkedShell& ls, const fs::path& folder) {
    ls.host.progressLabel = "database";
    TransferResult transfer;
    if (Failure f = transferOnLink(ls, admin::Direction::Download, folder / kDatabaseFile, false, &transfer)) return f;
    const std::pair<TableKind, const char*> tables[] = {{TableKind::SpeedDial, kSpeedDialFile},
                                                        {TableKind::StationNames, kStationNamesFile}};
    for (const auto& [kind, file] : tables) {
        if (Failure f = ls.interruption()) return f;
        // The label tells the progress line which part is being read.
        ls.host.progressLabel = kind == TableKind::SpeedDial ? "speed-dial" : "station-names";
        TableResult table;
        if (Failure f = tableOnLink(ls, kind, false, folder / file, &table)) return f;
    }
    return {};
}

namespace {

// --check-sites: the site's switch reached, logged in to, identified and left, as a backup
// would start; nothing is read or written.
template <typename Done>
SiteResult checkSite(const SiteJob& job, SiteResult& r, Done& done) {
    // The check goes through the same open and login as a backup and nothing more.
    LinkedShell ls(job.link, job.password, {}, job.output);
    ls.host.progress().update("connecting to " + ls.where(), true);
    if (Failure f = ls.open()) return done(f);
    Failure f = ls.login();
    // This status is the only sign of a missing identification; it becomes kExitNoAnswer, so
    // backupWithRetries tries the site again like an unanswered call.
    if (!f && ls.host.status() == "TPX560 assumed")  // the identification did not come
        f = {kExitNoAnswer, ls.where() + ": the switch sent no identification"};
    const admin::SessionValues& who = ls.shell->session();
    // Model, version and nation are filled only when the session carries a version.
    if (!f && !who.version.empty()) {
        r.model = who.model;
        r.modelName = admin::statusBarName(who.model);
        r.version = who.version;
        r.nation = nationText(who.nation);
    }
    ls.close();
    // Ctrl-C during the check turns an otherwise good result into its failure.
    if (!f) f = ls.interruption();
    return done(f);
}

// One attempt at one site: the three jobs over one call into a staging folder, which
// becomes the backup only when all of it is there.
SiteResult backupSite(const SiteJob& job) {
    SiteResult r;
    r.site = job.name;
    r.attempts = 1;
    r.started = std::time(nullptr);
    const auto t0 = std::chrono::steady_clock::now();
    // Stamps end time, duration, exit class, status and reason into r and returns a copy; every
    // path out goes through it. No failure gives "ok", kExitCancelled gives "cancelled", anything
    // else "failed".
    auto done = [&](const Failure& f) {
        r.ended = std::time(nullptr);
        r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        r.exitClass = f.status;
        r.status = !f ? "ok" : f.status == kExitCancelled ? "cancelled" : "failed";
        r.reason = f.text;
        return r;
    };

    if (job.checkOnly) return checkSite(job, r, done);
    SiteFolder folder;
    if (SysStatus st = folder.open(job.out, job.name); !st) {
        // EWOULDBLOCK means another run holds the site's lock; done({}) fills the times, then
        // status and reason replace its "ok".
        if (st.code() == EWOULDBLOCK) {
            // Being backed up by another run right now: that run tells how it went.
            done({});
            r.status = "skipped";
            r.reason = "running elsewhere (another tpx backup holds " + (job.out / job.name / ".lock").string() + ")";
            return r;
        }
        return done({kExitRefused, st.message()});
    }
    // Two backups of a site within one second would share a name: the second waits.
    std::string stamp = backupStamp(std::time(nullptr));
    // At most 20 waits of 100 ms, about two seconds, for the clock to move to a new second; if the
    // stamp still exists after that, stage has the last word.
    for (int i = 0; i < 20 && fs::exists(folder.path() / stamp); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stamp = backupStamp(std::time(nullptr));
    }
    if (SysStatus st = folder.stage(stamp); !st) {
        // The site's folder goes again when it holds nothing, so a failed first backup leaves no
        // empty folder behind.
        folder.removeIfEmpty();
        return done({kExitRefused, st.message()});
    }
    const fs::path staging = folder.staging();

    LinkedShell ls(job.link, job.password, {}, job.output);
    ls.host.progress().update("connecting to " + ls.where(), true);
    if (Failure f = ls.open()) {
        folder.abandon();
        folder.removeIfEmpty();
        return done(f);
    }
    // Copies model, version and nation into the result once the session has identified the switch;
    // also called on failure, so a failed row still names the switch.
    auto identify = [&] {
        const admin::SessionValues& who = ls.shell->session();
        if (who.version.empty()) return;  // not identified (yet)
        r.model = who.model;
        r.modelName = admin::statusBarName(who.model);
        r.version = who.version;
        r.nation = nationText(who.nation);
    };
    // Every failure once the staging folder exists goes through here: identify, hang up, drop the
    // staging folder, then done.
    auto failed = [&](const Failure& f) {
        identify();
        ls.close();
        folder.abandon();
        folder.removeIfEmpty();
        return done(f);
    };
    if (Failure f = readWholeSwitch(ls, staging)) return failed(f);
    // A copy, taken before the call is closed, for extensionMemory below.
    const admin::SessionValues who = ls.shell->session();
    identify();
    ls.close();
    // Ctrl-C after the reading ends the attempt without a commit.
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
    // Files that did not arrive are left out; each one present is made 0600 and goes into the
    // manifest with its size and SHA-256.
    for (const char* name : {kDatabaseFile, kExtensionFile, kSpeedDialFile, kStationNamesFile}) {
        std::error_code ec;
        if (!fs::exists(staging / name, ec)) continue;
        // Customer data: private to the user whatever the umask.
        if (::chmod((staging / name).c_str(), 0600) != 0)
            return failed({kExitRefused, SysStatus::fromErrno("chmod " + (staging / name).string()).message()});
        ManifestFile f{name, 0, {}};
        SysStatus error;
        auto sha = sha256File(staging / name, &f.bytes, &error);
        if (!sha) return failed({kExitRefused, error.message()});
        f.sha256 = *sha;
        m.files.push_back(f);
    }
    // A switch with extension memory must have delivered its extension database, or the attempt
    // fails.
    if (who.extensionMemory && !m.file(kExtensionFile))
        return failed({kExitRefused, "the switch has extension memory, but no extension database arrived"});
    m.ended = std::time(nullptr);
    const std::string manifest = encodeManifest(m);
    // The manifest is written first, and the signature is made of exactly that text; both precede
    // the commit.
    if (SysStatus st = writeFileAtomically(staging / kManifestFile, manifest, 0600); !st)
        return failed({kExitRefused, st.message()});
    if (job.signKey)
        if (SysStatus st = writeFileAtomically(staging / kSignatureFile, signManifest(manifest, *job.signKey), 0600); !st)
            return failed({kExitRefused, st.message()});
    // Only after the commit does the result count files and bytes and name the backup.
    if (SysStatus st = folder.commit(); !st) return failed({kExitRefused, st.message()});
    r.files = static_cast<int>(m.files.size());
    r.bytes = m.totalBytes();
    r.backup = stamp;
    // Pruning follows the commit, so its failure is only noted and the backup stays "ok"; every
    // removed backup is noted by name.
    if (job.keep.any()) {
        const std::string* key = job.signKey ? &*job.signKey : nullptr;
        if (SysStatus st = folder.prune(job.keep, key, &r.pruned); !st)
            ls.host.progress().note(job.name + ": --keep: " + st.message());
        for (const std::string& name : r.pruned) ls.host.progress().note(job.name + ": removed the backup " + name);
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
        // r is replaced by each attempt, so the earlier reasons are moved out first and the last
        // failure's reason added: after three failures the third result lists the first two
        // reasons.
        std::vector<std::string> earlier = std::move(r.attemptReasons);
        if (attempt > 1) earlier.push_back(r.reason);
        r = backupSite(job);
        r.attempts = attempt;
        r.attemptReasons = std::move(earlier);
        // Only kExitNoAnswer is retried, and attempt > retries bounds it: retries 1 gives at most
        // two attempts, 0 gives one.
        if (r.ok() || r.exitClass != kExitNoAnswer || attempt > retries) break;
        Progress(job.output, SystemClock()).note(job.name + ": attempt " + std::to_string(attempt) + " failed, again in " +
                                                 std::to_string(pauseSeconds) + " s: " + r.reason);
        RealTimeLoop loop;
        InterruptWatcher::Scope scope(loop, [] {});
        // Waits out the pause, or less when Ctrl-C comes.
        loop.waitUntil([] { return InterruptWatcher::interrupted(); }, pauseSeconds * 1000LL);
        if (InterruptWatcher::interrupted()) {
            r.status = "cancelled";
            r.exitClass = kExitCancelled;
            r.reason = "cancelled before its retry: " + r.reason;
            break;
        }
    }
    // The row reports the first attempt's start and the whole time, pauses included.
    r.started = first;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return r;
}

// The device a site's call goes out on: sites that name the same one share it.
std::string deviceOf(const SiteEntry& s) {
    // Every ISDN site maps to one device, so ISDN sites run one after another.
    if (s.linkKey == "isdn") return "ISDN";  // one call at a time on the controller
    std::string path = s.linkValue;
    if (s.linkKey == "tcp" || s.linkKey == "rfc2217") return "tcp " + path;
    if (s.linkKey == "port") {
        std::string up;
        for (char c : path) up.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
        // TELNET maps to index 5; any other name uses its fourth character: a '3' there gives
        // index 2. The port map turns the index into a device, and index 5 and above are network
        // ports.
        const int index = up == "TELNET" ? 5 : up[3] - '1';
        path = PortMap::loadEffective().deviceForIndex(index);
        if (index >= 5) return "tcp " + path;
    }
    std::error_code ec;
    // The canonical path lets two spellings of one device map to the same key; when it cannot be
    // resolved, the lexically normal form is used.
    const fs::path real = fs::canonical(path, ec);
    return ec ? fs::path(path).lexically_normal().string() : real.string();
}

// Counts the sites neither ok nor skipped and names the first five: 7 of 10 failing gives "7 of 10
// sites not backed up: a, b, c, d, e, ...".
std::string describeSites(const std::vector<SiteResult>& results, bool checkOnly) {
    std::string names;
    int n = 0;
    for (const SiteResult& r : results) {
        if (r.ok() || r.skipped()) continue;
        ++n;
        if (n <= 5) names += (names.empty() ? "" : ", ") + r.site;
    }
    if (n > 5) names += ", ...";
    return std::to_string(n) + " of " + std::to_string(results.size()) + (checkOnly ? " sites not reached: " : " sites not backed up: ") + names;
}

// What goes to stdout; false when it could not be written (the exit checks the flush too).
bool writeStdout(const std::string& text) { return std::fwrite(text.data(), 1, text.size(), stdout) == text.size(); }

// Holds a lock file of OUT for as long as it lives. `wait`: until it is free; otherwise it
// is taken only when free at once.
class OutLock {
public:
    OutLock(const fs::path& file, bool wait) {
        // With O_NOFOLLOW the open fails when the lock file is a symbolic link, and then the lock
        // is not held.
        fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        // Without wait, LOCK_NB leaves held_ false at once when another process holds the lock;
        // the lock lasts as long as the descriptor, which the destructor closes.
        held_ = fd_ >= 0 && ::flock(fd_, wait ? LOCK_EX : LOCK_EX | LOCK_NB) == 0;
    }
    ~OutLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    OutLock(const OutLock&) = delete;
    OutLock& operator=(const OutLock&) = delete;
    bool held() const { return held_; }

private:
    int fd_ = -1;
    bool held_ = false;
};

// Writes a file of the run's outcome; when that fails, the file of an earlier run goes
// (unlinking needs no space): a stale success must never stand for this run.
bool writeOutcome(const fs::path& file, const std::string& text, unsigned mode) {
    // On success the new file replaces the earlier one in one step.
    if (SysStatus st = writeFileAtomically(file, text, mode); !st) {
        // unlink(): a folder of that name is no earlier outcome and stays.
        const bool removed = ::unlink(file.c_str()) == 0;
        // The message names the removal only when the unlink worked.
        fail(kExitRefused, st.message() + (removed ? "; the earlier " + file.filename().string() +
                                                         " is removed so that it tells of no earlier run"
                                                   : ""));
        return false;
    }
    return true;
}

// The report on stdout, OUT/report.json and the metrics file; the exit status. `runLock`
// tells whether this run holds OUT's run lock: a run beside another one leaves report.json
// to that one.
int finishRun(const BackupOptions& o, std::vector<SiteResult> results, bool cancelled, std::time_t started,
              const std::vector<std::string>* known, bool runLock) {
    // Only runMany passes known: it marks a many-site run and lists every site of the sites file
    // for the metrics.
    const bool many = known != nullptr;
    Report report;
    report.started = started;
    report.ended = std::time(nullptr);
    report.tpxVersion = TPX_VERSION;
    report.sites = std::move(results);
    report.status = reportStatus(report.sites, cancelled);
    int status = report.status;
    const std::string json = encodeReport(report);
    if (o.checkSites) {
        // Nothing was backed up: neither the report nor the metrics of backups change.
    } else if (runLock) {
        // Only the holder of the run lock writes report.json; a failed write raises the status to
        // at least kExitRefused.
        if (!writeOutcome(fs::path(o.out) / "report.json", json, 0600)) status = std::max(status, int(kExitRefused));
    } else {
        Progress(o.output, SystemClock())
            .note(o.out + "/report.json is left to the other tpx backup running in " + o.out);
    }
    if (!o.metrics.empty() && !o.checkSites) {
        // Read, updated and replaced under a lock: two runs never lose each other's lines.
        OutLock lock(fs::path(o.out) / ".metrics.lock", true);
        // The earlier metrics are read (up to 4 MiB; a missing or unreadable file counts as empty)
        // and handed to encodeMetrics with the known sites.
        const std::string previous = readFile(o.metrics, nullptr, 4u << 20).value_or("");
        // node_exporter reads it, so it is the one file made readable by others.
        if (!writeOutcome(o.metrics, encodeMetrics(report.sites, previous, known), 0644))
            status = std::max(status, int(kExitRefused));
    }
    // A failed write to stdout returns kExitUsage, whatever happened before.
    if (!writeStdout(o.json ? json : reportTable(report))) return kExitUsage;
    // One site: its failure is reported with its own exit class and reason; many sites: one line
    // counting and naming the failed ones.
    if (!many && !report.sites[0].ok() && !report.sites[0].skipped())
        fail(report.sites[0].exitClass, o.name + ": " + report.sites[0].reason);
    else if (report.status == kExitRefused) fail(kExitRefused, describeSites(report.sites, o.checkSites));
    else if (report.status == kExitCancelled) fail(kExitCancelled, "cancelled");
    // The report's status, raised when report.json or the metrics could not be written.
    return status;
}

// A site of a many-site run: progress goes to the feed its parent reads.
bool isSiteOfRun() {
    // The variable holds a descriptor number; a number below 3, or a descriptor not open, means
    // there is no parent's feed.
    const char* feed = std::getenv(kBackupFeedVariable);
    if (!feed || !*feed) return false;
    const int fd = std::atoi(feed);
    if (fd < 3 || ::fcntl(fd, F_GETFD) < 0) return false;
    Progress::feedTo(fd);
    return true;
}

// The four retention options, in the order keep, daily, weekly, monthly.
Retention retentionOf(const BackupOptions& o) { return {o.keep, o.keepDaily, o.keepWeekly, o.keepMonthly}; }

// --sign-key's key, read once; `error` set when it is given and cannot be used.
std::optional<std::string> signKeyOf(const BackupOptions& o, std::string* error) {
    // Without --sign-key there is neither key nor error.
    if (o.signKey.empty()) return std::nullopt;
    return readSignKey(o.signKey, error);
}

// OUT as a folder this user may write, made private when it is made here.
std::string prepareOut(const std::string& out) {
    std::error_code ec;
    // A missing OUT gets its parents made (errors there are caught by the checks below), then
    // itself with mode 0700; EEXIST is accepted when it appeared in between. An existing OUT keeps
    // its mode.
    if (!fs::exists(out, ec)) {
        fs::create_directories(fs::path(out).parent_path().empty() ? "." : fs::path(out).parent_path(), ec);
        if (::mkdir(out.c_str(), 0700) != 0 && errno != EEXIST) return SysStatus::fromErrno("create " + out).message();
    }
    // Empty text when OUT is usable, otherwise the problem.
    if (!fs::is_directory(out, ec)) return out + ": cannot be made a folder";
    if (::access(out.c_str(), W_OK) != 0) return out + ": " + std::strerror(errno);
    return {};
}

int runOne(const BackupOptions& o) {
    std::string error;
    const auto& password = o.password;
    auto key = signKeyOf(o, &error);
    if (!error.empty()) return fail(kExitUsage, error);
    const bool siteOfRun = isSiteOfRun();
    // As a site of a many-site run, a missing password points to the sites file.
    if (siteOfRun) setMissingPasswordHint("give password or password-file in the site's section of the sites file");
    // --check-sites writes nothing, so OUT is neither needed nor made.
    if (!o.checkSites)
        if (std::string why = prepareOut(o.out); !why.empty()) return fail(kExitUsage, why);
    const SiteJob job{o.name, o.out, o.link, password, retentionOf(o), key, o.checkSites, o.output};
    const std::time_t started = std::time(nullptr);
    std::optional<OutLock> runLock;
    // A site of a many-site run takes no run lock: its parent holds it. The lock is not waited
    // for; a run beside another still backs up, but leaves report.json to it.
    if (!siteOfRun && !o.checkSites) runLock.emplace(fs::path(o.out) / ".run.lock", false);
    // Defaults: one retry, after 60 seconds.
    SiteResult r = backupWithRetries(job, o.retries.value_or(1), o.retryPause.value_or(60));
    if (siteOfRun) {
        // The parent makes the report: this site's row goes to it on stdout.
        Report one;
        one.started = started;
        one.ended = std::time(nullptr);
        one.tpxVersion = TPX_VERSION;
        one.sites = {r};
        // The status of this one row, sent to the parent.
        one.status = reportStatus(one.sites, r.status == "cancelled");
        if (!writeStdout(encodeReport(one))) return kExitUsage;
        return one.status;
    }
    return finishRun(o, {r}, r.status == "cancelled", started, nullptr, runLock && runLock->held());
}

int runMany(const BackupOptions& o) {
    // Every site's password comes from the sites file: a site that gives none must not take
    // the one the environment holds for another switch.
    ::unsetenv(kPasswordVariable);
    std::string error;
    auto file = loadSitesFile(o.sites, linkOptionProblem, &error);
    if (!file) return fail(kExitUsage, error);
    // Every --only name must be a site of the file, checked before anything starts.
    for (const std::string& name : o.only)
        if (!file->find(name)) return fail(kExitUsage, "--only " + name + ": no such site in " + o.sites);
    // Only checks that the key can be used; the children get its absolute path and read it
    // themselves.
    signKeyOf(o, &error);
    if (!error.empty()) return fail(kExitUsage, error);
    if (!o.checkSites)
        if (std::string why = prepareOut(o.out); !why.empty()) return fail(kExitUsage, why);
    std::vector<SiteLaunch> launches;
    std::vector<std::string> known;
    for (const SiteEntry& s : file->sites) {
        // known holds every site of the file, including those --only leaves out.
        known.push_back(s.name);
        if (!o.only.empty() && std::find(o.only.begin(), o.only.end(), s.name) == o.only.end()) continue;
        // Each launch gets the site's name, the device that decides which sites run one after
        // another, its arguments, and its password.
        SiteLaunch l{s.name, deviceOf(s), {}, s.password};
        // Each key of the site's section becomes --key value for the child.
        for (const SiteOption& opt : s.options) l.args.insert(l.args.end(), {"--" + opt.key, opt.value});
        if (o.output.verbose) l.args.push_back("--verbose");
        if (o.output.quiet) l.args.push_back("--quiet");
        launches.push_back(std::move(l));
    }
    RunSettings settings;
    settings.out = o.out.empty() ? fs::current_path() : fs::absolute(o.out);  // --check-sites needs none
    // Defaults: four sites at once, one retry after 60 seconds.
    settings.jobs = o.jobs.value_or(4);
    settings.retries = o.retries.value_or(1);
    settings.retryPauseSeconds = o.retryPause.value_or(60);
    const std::pair<const char*, std::optional<int>> keeps[] = {
        {"--keep", o.keep}, {"--keep-daily", o.keepDaily}, {"--keep-weekly", o.keepWeekly}, {"--keep-monthly", o.keepMonthly}};
    // Only the retention options given are passed on.
    for (const auto& [option, n] : keeps)
        if (n) settings.childArgs.insert(settings.childArgs.end(), {option, std::to_string(*n)});
    if (!o.signKey.empty()) settings.childArgs.insert(settings.childArgs.end(), {"--sign-key", fs::absolute(o.signKey).string()});
    if (o.checkSites) settings.childArgs.push_back("--check-sites");
    settings.checkOnly = o.checkSites;
    settings.output = o.output;
    const std::time_t started = std::time(nullptr);
    std::optional<OutLock> runLock;
    // Taken in the absolute OUT; another run holding it does not stop this one.
    if (!o.checkSites) runLock.emplace(settings.out / ".run.lock", false);
    std::vector<SiteResult> results;
    // Fills results, one row a site, and tells whether the run was cancelled.
    const bool cancelled = runSites(launches, settings, &results);
    return finishRun(o, std::move(results), cancelled, started, &known, runLock && runLock->held());
}

// tpx backup check / list: the backups kept under OUT.
int runStored(const BackupOptions& o, bool check) {
    // OUT comes from the second positional, otherwise from --out.
    const std::string out = o.action.size() > 1 ? o.action[1] : o.out;
    std::error_code ec;
    if (!fs::is_directory(out, ec)) return fail(kExitUsage, out + ": no such folder of backups");
    if (!o.site.empty()) {
        if (std::string why = siteNameProblem(o.site); !why.empty()) return fail(kExitUsage, "--site: " + why);
        // symlink_status: a symbolic link named like the site does not count as its folder.
        if (!fs::is_directory(fs::symlink_status(fs::path(out) / o.site, ec)))
            return fail(kExitUsage, "--site " + o.site + ": no backups of it in " + out);
    }
    std::string error;
    auto key = signKeyOf(o, &error);
    if (!error.empty()) return fail(kExitUsage, error);
    // Without a key no signature is required, which the closing text then points out.
    const auto stored = storedBackups(out, o.site, key ? &*key : nullptr);
    // A mistyped folder is not a folder of good backups.
    if (stored.empty() && check) return fail(kExitUsage, out + " holds no backups of tpx backup");
    std::string text;
    if (check) {
        std::vector<std::pair<std::string, int>> failures;
        int broken = 0;
        std::string sites;
        for (const StoredBackup& b : stored) {
            // A new (site, count) pair starts whenever a backup's site differs from the one
            // before, so failures holds one count of broken backups per run of a site's backups.
            if (failures.empty() || failures.back().first != b.site) failures.push_back({b.site, 0});
            if (b.problem.empty()) continue;
            ++failures.back().second;
            ++broken;
            text += escapedSiteText(b.site + "/" + b.name + ": " + b.problem) + "\n";
        }
        // Three good backups of two sites checked with a key give "checked 3 backups of 2 sites:
        // all agree with their manifests, every manifest signed with the key".
        text += "checked " + std::to_string(stored.size()) + (stored.size() == 1 ? " backup" : " backups") + " of " +
                std::to_string(failures.size()) + (failures.size() == 1 ? " site" : " sites") + ": " +
                (broken ? std::to_string(broken) + " broken" : "all agree with their manifests") +
                (key && !broken ? ", every manifest signed with the key\n"
                 : key          ? "\n"
                                : "\n(without --sign-key a manifest guards against accidents only, not against someone who\n"
                       "can write the folder)\n");
        if (!o.metrics.empty()) {
            // Written under the same lock the backup runs use for their metrics.
            OutLock lock(fs::path(out) / ".metrics.lock", true);
            const std::string previous = readFile(o.metrics, nullptr, 4u << 20).value_or("");
            if (!writeOutcome(o.metrics, encodeCheckMetrics(failures, previous), 0644)) return kExitRefused;
        }
        if (!writeStdout(text)) return kExitUsage;
        // Any broken backup ends with a failure, but only after the text is out.
        if (broken) return fail(kExitRefused, std::to_string(broken) + " of " + std::to_string(stored.size()) +
                                                  " backups do not agree with their manifests");
        return kExitOk;
    }
    if (o.json) {
        // The JSON is built by hand, strings through jsonString; a broken backup carries its
        // problem instead of the model fields, and an empty list gives "[]".
        text = "[";
        for (std::size_t i = 0; i < stored.size(); ++i) {
            const StoredBackup& b = stored[i];
            const Manifest& m = b.manifest;
            text += std::string(i ? "," : "") + "\n  {\"site\": " + jsonString(b.site) + ", \"backup\": " +
                    jsonString(b.name) + ", \"status\": " + jsonString(b.problem.empty() ? "ok" : "broken");
            if (b.problem.empty())
                text += ", \"model\": " + std::to_string(m.model) + ", \"model_name\": " + jsonString(m.modelName) +
                        ", \"version\": " + jsonString(m.version) + ", \"nation\": " + jsonString(m.nation) +
                        ", \"files\": " + std::to_string(m.files.size()) + ", \"bytes\": " +
                        std::to_string(m.totalBytes());
            else
                text += ", \"problem\": " + jsonString(b.problem);
            text += "}";
        }
        text += stored.empty() ? "]\n" : "\n]\n";
    } else {
        // A broken backup shows "-" for model and bytes; a backup without a model name shows its
        // model number.
        std::vector<std::vector<std::string>> rows = {{"SITE", "BACKUP", "MODEL/VERSION", "BYTES", "STATUS"}};
        for (const StoredBackup& b : stored)
            rows.push_back({b.site, b.name,
                            b.problem.empty()
                                ? escapedSiteText((b.manifest.modelName.empty() ? std::to_string(b.manifest.model)
                                                                                : b.manifest.modelName) +
                                                  " " + b.manifest.version)
                                : "-",
                            b.problem.empty() ? std::to_string(b.manifest.totalBytes()) : "-",
                            b.problem.empty() ? "ok" : "broken: " + escapedSiteText(b.problem)});
        text = alignedTable(rows, {3});
    }
    return writeStdout(text) ? kExitOk : kExitUsage;
}

std::string checkOptions(BackupOptions& o) {
    // check and list take only OUT, --site and --sign-key, plus --json for list or --metrics for
    // check; any backup option is a usage error naming what they take.
    if (!o.action.empty()) {
        const bool list = o.action[0] == "list";
        if (!o.sites.empty() || !o.name.empty() || linkGiven(o.link) || o.password ||
            !o.only.empty() || o.jobs || o.retries || o.retryPause || o.keep || o.keepDaily || o.keepWeekly ||
            o.keepMonthly || o.checkSites || (list && !o.metrics.empty()) || (!list && o.json))
            return o.action[0] + " looks at the backups kept: it takes OUT, --site, --sign-key" +
                   (list ? std::string(" and --json") : std::string(" and --metrics"));
        // The folder must come from the positional or from --out.
        if (o.action.size() < 2 && o.out.empty()) return "give the folder of the backups: tpx backup " + o.action[0] + " OUT";
        if (!o.metrics.empty()) return outputFileProblem(o.metrics);
        return {};
    }
    // For a backup, --site is refused and --only is pointed to instead.
    if (!o.site.empty()) return "--site goes with check and list (a site of the sites file is --only)";
    if (o.out.empty() && !o.checkSites) return "--out DIR is required";
    // Exactly one of --sites and --name: neither, or both, is a usage error.
    if (o.sites.empty() == o.name.empty()) return "give --sites FILE (many sites) or --name SITE (one site)";
    if (!o.sites.empty()) {
        if (linkGiven(o.link) || o.password)
            return "with --sites the link options and passwords belong in the sites file";
    } else {
        if (!o.only.empty() || o.jobs) return "--only and --jobs go with --sites";
        if (std::string why = siteNameProblem(o.name); !why.empty()) return "--name: " + why;
    }
    // --check-sites backs nothing up, so retention and metrics are refused with it.
    if (o.checkSites && (o.keep || o.keepDaily || o.keepWeekly || o.keepMonthly || !o.metrics.empty()))
        return "--check-sites backs up nothing: it takes no --keep or --metrics";
    if (!o.metrics.empty()) return outputFileProblem(o.metrics);
    return {};
}

}  // namespace

void defineBackup(Command& c) {
    // One shared BackupOptions: the option bindings fill it, and the check and run lambdas keep it
    // alive by holding copies of the pointer.
    auto o = std::make_shared<BackupOptions>();
    c.describe("back up a switch, or every site of a sites file, into dated folders",
               "One site:   tpx backup [link options] [--password P] --out DIR --name SITE\n"
               "Many sites: tpx backup --sites FILE --out DIR [--jobs N] [--only SITE]...\n"
               "Check:      tpx backup check DIR [--site SITE] [--sign-key KEY] [--metrics FILE]\n"
               "List:       tpx backup list DIR [--site SITE] [--json]\n"
               "\n"
               "Reads the database (and extension database), the speed-dial table and the station\n"
               "names over one call into DIR/SITE/YYYYmmddTHHMMSSZ/ (UTC): database.usr,\n"
               "database.exp, speed-dial.spd, station-names.snm and manifest.json (site, times,\n"
               "model, version, nation, each file's size and SHA-256), all private to the user. The\n"
               "folder appears only when everything is there; a site that fails leaves its earlier\n"
               "backups as they were. DIR/SITE/latest points at the newest.\n"
               "\n"
               "Retention: --keep N keeps the newest N; --keep-daily, --keep-weekly and\n"
               "--keep-monthly N keep the newest backup of each of the last N days, ISO weeks and\n"
               "months (UTC) that have one. Given together, a backup any of them keeps stays. Only\n"
               "backups that agree with their manifests count and are removed; the newest good one\n"
               "always stays, and the report lists what was removed.\n"
               "\n"
               "--sign-key KEY (a private file of at least 16 bytes, kept outside DIR) signs each\n"
               "manifest (manifest.sig, HMAC-SHA-256); check, restore and diff given the key refuse a\n"
               "backup whose signature fails.\n"
               "\n"
               "The sites file is INI, one [SITE] section a site, with the link options' names as\n"
               "keys (port, device, tcp, isdn, modem and dial, baud, parity, data-bits, stop-bits,\n"
               "password or password-file); relative devices and files are beside the sites file.\n"
               "A file holding a password must be private (chmod 600). Sites run in parallel; sites\n"
               "on the same device one after another. A call that was busy, unanswered or lost is\n"
               "tried again after a pause (--retries). A site another run is backing up is \"skipped\".\n"
               "--check-sites reaches each site, logs in, identifies it and logs out, backing up\n"
               "nothing: to try a new sites file or a changed password.\n"
               "\n"
               "The report goes to stdout (a table, or JSON with --json) and to DIR/report.json;\n"
               "--metrics FILE writes Prometheus text for node_exporter's textfile collector. When\n"
               "either cannot be written, the earlier one is removed. Alert on\n"
               "tpx_backup_success == 0 and on the age of tpx_backup_last_success_timestamp_seconds.")
        .exitHelp(
            "Exit status:\n"
            "  0  every site was backed up (or reached, with --check-sites), or skipped because\n"
            "     another run is backing it up; check: every backup agrees with its manifest\n"
            "  1  at least one site failed (the report gives each one's reason and exit class), or\n"
            "     the report or metrics could not be written; check: a backup is broken\n"
            "  2  usage error (bad option, a sites file that does not check out; check: a folder\n"
            "     that holds no backups)\n"
            "  5  cancelled (Ctrl-C: running sites end cleanly, finished backups stay)\n")
        .link(o->link)
        .password(o->password)
        .output(o->output)
        .text("--out", o->out, "the folder the sites' backup folders go into", "DIR")
        .text("--name", o->name, "the site's name (one site): its folder under DIR", "SITE")
        .text("--sites", o->sites, "the sites file (many sites)", "FILE")
        .texts("--only", o->only, "back up only this site of the sites file (repeatable)", "SITE")
        .number("--jobs", o->jobs, 1, 64, "sites at once (default 4)")
        .number("--retries", o->retries, 0, 10, "further attempts for a call that was busy, unanswered or lost (default 1)")
        .number("--retry-pause", o->retryPause, 0, 3600, "seconds before such an attempt (default 60)", "SECONDS")
        .number("--keep", o->keep, 1, 100000, "keep the newest N backups of a site, remove older ones")
        .number("--keep-daily", o->keepDaily, 1, 100000, "keep the newest backup of each of the last N days")
        .number("--keep-weekly", o->keepWeekly, 1, 100000, "keep the newest backup of each of the last N weeks")
        .number("--keep-monthly", o->keepMonthly, 1, 100000, "keep the newest backup of each of the last N months")
        .flag("--json", o->json, "print the report (or the list) as JSON instead of the table")
        .text("--metrics", o->metrics, "write Prometheus metrics to FILE (replaced in one step)", "FILE")
        .text("--sign-key", o->signKey, "sign the manifests with this key (check: require their signatures)", "KEY")
        .flag("--check-sites", o->checkSites, "only reach, log in to and identify each site; back up nothing")
        .text("--site", o->site, "check and list: only this site's backups", "SITE")
        .positional("action", o->action, "check or list, and the folder of the backups", 0, 2)
        .actions({{"check", "check every backup kept in DIR against its manifest (exit 1 naming each broken one)"},
                  {"list", "list each site's backups: time, model, version, size, status"}})
        .check([o] { return checkOptions(*o); })
        .run([o] {
            // A positional action means check or list; otherwise --sites chooses the many-site
            // run.
            if (!o->action.empty()) return runStored(*o, o->action[0] == "check");
            return o->sites.empty() ? runOne(*o) : runMany(*o);
        });
}

}  // namespace tpx::cli

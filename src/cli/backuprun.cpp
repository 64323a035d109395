/*
 * Runs a backup for each of several sites by starting this same program once per site as a child
 * "backup" process, a limited number at a time, and collects one result per site. runSites builds
 * a Runner. The Runner's event loop takes ready sites from a SiteQueue and starts their children.
 * It reads each child's report, progress feed and errors line by line. When a child ends, its site
 * either goes back into the queue for a retry after a pause, or is finished so the next site can
 * start. A Board draws the running sites' progress on stderr. An interrupt empties the queue and
 * signals the running children; a forced exit signals their process groups through the shared pid
 * list.
 */
#include "cli/backuprun.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>

#include "cli/command.h"
#include "cli/interrupt.h"
#include "backup/sitequeue.h"
#include "common/realtimeloop.h"
#include "platform/childprocess.h"

namespace tpx::cli {

using namespace tpx::backup;  // the backups' engine these commands drive

namespace {

// These are the descriptor numbers inside the child. The password is written to fd 3, which the
// child opens as /dev/fd/3, and the progress feed comes back on fd 4, whose number reaches the
// child through the environment.
constexpr int kPasswordFd = 3;
constexpr int kFeedFd = 4;

// The children's process groups, for a second Ctrl-C that ends the program at once.
std::mutex gChildMutex;
std::vector<pid_t> gChildren;

// A negative pid makes kill address the whole process group with that id, so whatever the child
// started in its group is signalled too. The lock stops start and childEnded from changing the
// list while it is walked.
void interruptChildrenNow() {
    std::lock_guard lock(gChildMutex);
    // A second signal to each: they end at once as a one-site backup does, removing what
    // they staged.
    for (pid_t pid : gChildren) ::kill(-pid, SIGINT);
}

// The progress of the running sites on stderr. On a terminal one line per running site,
// redrawn in place at most ten times a second, with finished sites' lines printed above
// them; in a log plain lines, a site's progress at most every five seconds.
class Board {
public:
    // Live drawing is chosen once, from whether stderr is a terminal at construction.
    Board(EventLoop& loop, const OutputOptions& o) : loop_(loop), quiet_(o.quiet), live_(::isatty(STDERR_FILENO) == 1) {}
    // Erases the drawn block so that later output starts where the board began.
    ~Board() { clear(); }

    void start(const std::string& site) {
        // The log time starts at -5000, so for any non-negative clock the first progress update is
        // logged at once.
        lines_.push_back({site, "starting", -kLogMs});
        changed();
    }
    void update(const std::string& site, const std::string& text) {
        for (Line& l : lines_) {
            if (l.site != site) continue;
            l.text = text;
            const std::int64_t now = loop_.monotonicMs();
            // A site's progress is logged at most every 5000 ms. For example, updates at 1000 and
            // 4000 after one logged at 0 are kept only as text, and the one at 5200 is printed.
            if (!live_ && now - l.loggedMs >= kLogMs) {
                l.loggedMs = now;
                say(site + ": " + text);
            }
        }
        changed();
    }
    void end(const std::string& site) {
        std::erase_if(lines_, [&](const Line& l) { return l.site == site; });
        changed();
    }
    // A line of its own, above the running sites.
    void say(const std::string& text) {
        if (quiet_) return;
        // The running lines are erased first, so the message lands above them; changed then
        // schedules their redraw below it.
        clear();
        std::fprintf(stderr, "%s\n", text.c_str());
        std::fflush(stderr);
        changed();
    }

private:
    static constexpr std::int64_t kLogMs = 5000;
    struct Line {
        std::string site;
        std::string text;
        std::int64_t loggedMs;
    };
    EventLoop& loop_;
    bool quiet_;
    bool live_;
    std::vector<Line> lines_;
    int drawn_ = 0;
    bool pending_ = false;

    void changed() {
        // Draws are coalesced: while one is pending, further changes only alter lines_, which that
        // single draw at most 100 ms later shows.
        if (quiet_ || !live_ || pending_) return;
        pending_ = true;
        loop_.postAfter(100, [this] {
            pending_ = false;
            draw();
        });
    }
    void clear() {
        if (drawn_ == 0) return;
        // The ANSI sequence moves the cursor up to the start of the first drawn line and erases
        // from there down. This relies on drawn_ matching exactly the number of lines printed.
        std::fprintf(stderr, "\x1b[%dF\x1b[J", drawn_);
        drawn_ = 0;
    }
    void draw() {
        clear();
        winsize ws{};
        // The width falls back to 80 when the size query fails or reports 10 columns or fewer.
        const std::size_t width = ::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 10 ? ws.ws_col : 80;
        for (const Line& l : lines_) {
            std::string text = l.site + ": " + l.text;
            // Lines are cut to one column less than the width so none wraps. A wrapped line would
            // take two rows and break the cursor-up count in clear. For example, at 80 columns a
            // 95-character line is cut to 79.
            if (text.size() >= width) text.resize(width - 1);
            std::fprintf(stderr, "%s\n", text.c_str());
        }
        drawn_ = static_cast<int>(lines_.size());
        std::fflush(stderr);
    }
};

std::string exitText(int waitStatus) {
    // This turns a wait status into text for a reason, naming the signal for a killed child and
    // the exit code otherwise.
    if (WIFSIGNALED(waitStatus)) return std::string("ended by signal ") + ::strsignal(WTERMSIG(waitStatus));
    return "ended with status " + std::to_string(WEXITSTATUS(waitStatus));
}

class Runner {
public:
    Runner(const std::vector<SiteLaunch>& sites, const RunSettings& settings)
        : sites_(sites), settings_(settings), board_(loop_, settings.output), queue_(settings.jobs) {
        // Results and states are indexed like sites, and that index is the id the queue hands
        // back.
        results_.resize(sites.size());
        states_.resize(sites.size());
        for (std::size_t i = 0; i < sites.size(); ++i) {
            queue_.add(static_cast<int>(i), sites[i].device);
            results_[i].site = sites[i].name;
        }
    }

    bool run(std::vector<SiteResult>* results) {
        // The interrupt scope routes a first interrupt to cancel; the forced-exit hook covers a
        // further one and is removed before returning.
        InterruptWatcher::Scope scope(loop_, [this] { cancel(); });
        InterruptWatcher::setForcedExitHook(interruptChildrenNow);
        started_ = std::time(nullptr);
        loop_.post([this] { startMore(); });
        // The loop runs until the queue holds no site, whether waiting, running or pending a
        // retry. It returns true only if the run was cancelled.
        loop_.waitUntil([this] { return queue_.empty(); }, EventLoop::kForever);
        InterruptWatcher::setForcedExitHook(nullptr);
        *results = results_;
        return cancelled_;
    }

private:
    struct State {
        std::unique_ptr<ChildProcess> child;
        std::string out;       // the child's stdout: its report
        std::string lastError; // its last "tpx: " line
        // -1 means never started. firstStartMs is set only on the first attempt, so a site's
        // seconds span all its retries.
        std::int64_t firstStartMs = -1;
        std::time_t firstStart = 0;
    };

    const std::vector<SiteLaunch>& sites_;
    const RunSettings& settings_;
    RealTimeLoop loop_;
    Board board_;
    SiteQueue queue_;
    std::vector<SiteResult> results_;
    std::vector<State> states_;
    bool cancelled_ = false;
    std::time_t started_ = 0;

    void cancel() {
        // cancel is idempotent. Sites still queued are marked cancelled here, while running
        // children report back through childEnded, where cancelled_ blocks any retry.
        if (cancelled_) return;
        cancelled_ = true;
        board_.say("cancelling: the running sites end as on Ctrl-C, no other site starts");
        for (int i : queue_.drop()) {
            SiteResult& r = results_[static_cast<std::size_t>(i)];
            r.status = "cancelled";
            r.exitClass = kExitCancelled;
            // A site that already ran an attempt and is waiting for a retry keeps that attempt's
            // reason behind the prefix.
            if (r.reason.empty() || r.attempts == 0) r.reason = "not started";
            else r.reason = "cancelled before its retry: " + r.reason;
        }
        for (State& s : states_)
            if (s.child && s.child->running()) s.child->signal(SIGINT);
    }

    void startMore() {
        if (cancelled_) return;
        // Every site the queue releases at this moment is started. If one waits for a later time,
        // startMore reschedules itself: a wake at 12000 with now 10500 posts it after 1500 ms, and
        // a wake already past posts it after 0.
        for (int i; (i = queue_.take(loop_.monotonicMs())) >= 0;) start(static_cast<std::size_t>(i));
        if (const std::int64_t wake = queue_.nextWakeMs(); wake >= 0)
            loop_.postAfter(std::max<std::int64_t>(0, wake - loop_.monotonicMs()), [this] { startMore(); });
    }

    std::vector<std::string> childArguments(const SiteLaunch& site) const {
        std::error_code ec;
        // The child is this same executable, found through the /proc link.
        const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
        // The child runs one attempt with no retries of its own, so retries are counted here. It
        // writes its JSON report to stdout, which childLine gathers for childEnded. Settings'
        // extra arguments come before the site's own.
        std::vector<std::string> args = {self.string(), "backup", "--name", site.name, "--out", settings_.out.string(),
                                         "--json", "--retries", "0", "--transcript", "-"};
        args.insert(args.end(), settings_.childArgs.begin(), settings_.childArgs.end());
        args.insert(args.end(), site.args.begin(), site.args.end());
        if (site.password) args.insert(args.end(), {"--password-file", "/dev/fd/" + std::to_string(kPasswordFd)});
        return args;
    }

    void start(std::size_t i) {
        const SiteLaunch& site = sites_[i];
        State& s = states_[i];
        SiteResult& r = results_[i];
        // attempts counts every try, including one whose process fails to start.
        ++r.attempts;
        if (s.firstStartMs < 0) {
            s.firstStartMs = loop_.monotonicMs();
            s.firstStart = std::time(nullptr);
        }
        // Output and error from a previous attempt are dropped, so only this attempt's report is
        // decoded.
        s.out.clear();
        s.lastError.clear();
        s.child = std::make_unique<ChildProcess>(
            loop_,
            [this, i](ChildProcess::Stream stream, const std::string& line) { childLine(i, stream, line); },
            [this, i](int status) { childEnded(i, status); });
        ChildProcess::Options o;
        o.argv = childArguments(site);
        o.env = {std::string(kBackupFeedVariable) + "=" + std::to_string(kFeedFd)};
        o.feedFd = kFeedFd;
        if (site.password) {
            // The password is sent followed by a newline on fd 3.
            o.input = *site.password + "\n";
            o.inputFd = kPasswordFd;
        }
        // The board line is added before the start so that a failed start still removes it through
        // finish.
        board_.start(site.name);
        if (SysStatus st = s.child->start(o); !st) {
            r.reason = st.message();
            r.exitClass = kExitRefused;
            // A child that cannot be started is final at once, with no retry.
            finish(i);
            return;
        }
        {
            std::lock_guard lock(gChildMutex);
            gChildren.push_back(s.child->pid());
        }
        if (settings_.output.verbose) board_.say(site.name + ": started on " + site.device);
    }

    void childLine(std::size_t i, ChildProcess::Stream stream, const std::string& line) {
        State& s = states_[i];
        const std::string& site = sites_[i].name;
        switch (stream) {
            // stdout is kept whole for decodeReport. Feed lines starting with "P " replace the
            // site's progress text, and lines starting with "N " are printed as notes.
            case ChildProcess::Stream::Out: s.out += line + "\n"; break;
            case ChildProcess::Stream::Feed:
                if (line.rfind("P ", 0) == 0) board_.update(site, line.substr(2));
                else if (line.rfind("N ", 0) == 0) board_.say(site + ": " + line.substr(2));
                break;
            case ChildProcess::Stream::Err:
                // Its one error line is in its report too; anything else it says is shown.
                if (line.rfind("tpx: ", 0) == 0) s.lastError = line.substr(5);
                else if (!line.empty()) board_.say(site + ": " + line);
                break;
        }
    }

    void childEnded(std::size_t i, int waitStatus) {
        State& s = states_[i];
        {
            std::lock_guard lock(gChildMutex);
            // childEnded reads the pid from s.child, which start has replaced only for a new
            // attempt, so it is this attempt's pid.
            std::erase(gChildren, s.child->pid());
        }
        SiteResult& r = results_[i];
        // The attempt count and earlier reasons are saved because a decoded report replaces r
        // entirely. While r still holds the previous attempt's reason, that reason is added: after
        // attempt 3, earlier holds the reasons of attempts 1 and 2.
        const int attempts = r.attempts;
        // What the attempts before this one ended with.
        std::vector<std::string> earlier = r.attemptReasons;
        if (attempts > 1) earlier.push_back(r.reason);
        std::string why;
        auto report = decodeReport(s.out, &why);
        // A report counts only if it has exactly one site and that site has this site's name.
        if (report && report->sites.size() == 1 && report->sites[0].site == r.site) {
            r = report->sites[0];
        } else {
            // No report: the child died or could not run. What it said last is the reason.
            r.status = "failed";
            // A nonzero exit code is kept as the exit class; exit 0 without a report and death by
            // signal both count as refused.
            r.exitClass = WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) != 0 ? WEXITSTATUS(waitStatus) : kExitRefused;
            r.reason = s.lastError.empty() ? "tpx backup " + exitText(waitStatus) + " without a report" : s.lastError;
        }
        r.attempts = attempts;
        r.attemptReasons = std::move(earlier);
        // Only a "no answer" failure is retried, while attempts are at most the setting. With
        // retries 2 there are up to 3 attempts.
        const bool again = !r.ok() && r.exitClass == kExitNoAnswer && r.attempts <= settings_.retries && !cancelled_;
        if (again) {
            board_.end(r.site);
            board_.say(r.site + ": attempt " + std::to_string(r.attempts) + " failed, again in " +
                       std::to_string(settings_.retryPauseSeconds) + " s: " + r.reason);
            // The site goes back into the queue, released no earlier than the pause from now.
            queue_.done(static_cast<int>(i), loop_.monotonicMs() + settings_.retryPauseSeconds * 1000LL);
            loop_.post([this] { startMore(); });  // not from inside the child's own callback
            return;
        }
        finish(i);
    }

    void finish(std::size_t i) {
        State& s = states_[i];
        SiteResult& r = results_[i];
        // The whole of the site's time, retries and pauses included.
        r.seconds = (loop_.monotonicMs() - s.firstStartMs) / 1000.0;
        r.started = s.firstStart;
        // An end time from the child's report is kept; only a site without one gets the current
        // time.
        if (r.ended == 0) r.ended = std::time(nullptr);
        board_.end(r.site);
        char secs[32];
        std::snprintf(secs, sizeof secs, "%.1f s", r.seconds);
        if (r.ok() && settings_.checkOnly) board_.say(r.site + ": reached, logged in and identified in " + secs);
        else if (r.ok()) board_.say(r.site + ": backed up in " + secs + " (" + r.backup + ")");
        else board_.say(r.site + ": " + r.status + " after " + secs + ": " + r.reason);
        // This frees the site's place in the queue, then tries to start waiting sites at once.
        queue_.done(static_cast<int>(i));
        startMore();
    }
};

}  // namespace

// runSites returns true if the run was cancelled, and fills results in the order of sites.
bool runSites(const std::vector<SiteLaunch>& sites, const RunSettings& settings, std::vector<SiteResult>* results) {
    Runner runner(sites, settings);
    return runner.run(results);
}

}  // namespace tpx::cli

/*
 * Declares and checks the upgrade command's options, then reports the session's progress and
 * result. The check in addUpgradeOptions resolves the system name and validates each --timing text
 * and both image files; applyTimings later writes the accepted timings through the phase pointers
 * in the shared map. UpgradeMonitor turns session callbacks into one progress line with a
 * percentage and an estimate of the time left, and it tracks whether Ctrl-C may still stop the
 * session. reportUpgrade ends the progress and prints either the completion line or a one-line
 * failure.
 */
#include "cli/upgradeargs.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "cli/command.h"
#include "cli/interrupt.h"
#include "upgrade/core.h"

namespace tpx::cli {

const char* const kUpgradeExitHelp =
    "Exit status: 0 when the upgrade completed; 2 for a usage error found before the session\n"
    "starts; otherwise the session's own result code (4 and above, as the wizard's message\n"
    "table numbers them). Ctrl-C does not break off a running upgrade: a second Ctrl-C ends\n"
    "the program anyway (exit status 5).\n";

namespace {

// Parses "PHASE=WAIT,RETRIES" against the phase map. For a phase P in the map, "P=5,3" stores {5,
// 3} in out and P's pointer in target. On any problem it returns the message and leaves both
// outputs untouched.
std::string timingProblem(const std::string& text, const std::map<std::string, upgrade::Phase*>& phases,
                          upgrade::Phase* out, upgrade::Phase** target) {
    const auto eq = text.find('='), comma = text.find(',');
    std::string names;
    for (const auto& [name, _] : phases) names += (names.empty() ? "" : ", ") + name;
    const std::string bad = "bad --timing " + text + " (PHASE=WAIT,RETRIES; phases: " + names + ")";
    // A comma before the equals sign, as in "a,b=c", is refused.
    if (eq == std::string::npos || comma == std::string::npos || comma < eq) return bad;
    auto it = phases.find(text.substr(0, eq));
    if (it == phases.end()) return bad;
    int wait = 0, retries = 0;
    try {
        std::size_t u1 = 0, u2 = 0;
        const std::string w = text.substr(eq + 1, comma - eq - 1), r = text.substr(comma + 1);
        wait = std::stoi(w, &u1);
        retries = std::stoi(r, &u2);
        // stoi stops at the first non-digit, so checking the consumed counts rejects trailing text
        // such as "5s".
        if (u1 != w.size() || u2 != r.size()) return bad;
    } catch (const std::exception&) {
        return bad;
    }
    // The range check has its own message, so that a well-formed but out-of-range value says what
    // the limits are.
    if (wait < 1 || wait > 60 || retries < 0 || retries > 10)
        return "bad --timing " + text + " (wait 1..60 seconds, retries 0..10)";
    *out = {wait, retries};
    *target = it->second;
    return {};
}

}  // namespace

void addUpgradeOptions(Command& c, UpgradeArgs& u, std::shared_ptr<std::map<std::string, upgrade::Phase*>> phases) {
    std::string names;
    for (const auto& [name, _] : *phases) names += (names.empty() ? "" : ", ") + name;
    c.group("Upgrade options")
        .text("--system", u.systemName, "the switch's system (image sizes, ranges, checksums)", "TPX-12|TPX-24W")
        .choice("--test-method", u.testMethod, {"none", "first", "second"},
                "send a zero total checksum once for that file, to prove the restart")
        .number("--trace-level", u.traceLevel, 0, 2, "0 all the details, 1 a short form, 2 the minimum (default)",
                "0|1|2")
        .texts("--timing", u.timings, "a wait's seconds (1..60) and tries (0..10); phases: " + names,
               "PHASE=WAIT,RETRIES")
        .group("")
        .output(u.output)
        .positional("images", u.files, "the two ROM image files FIRST.BIN SECOND.BIN", 2, 2)
        .check([&u, phases] {
            if (!u.systemName) return std::string("--system is needed (TPX-12 or TPX-24W)");
            auto system = upgrade::systemByName(*u.systemName);
            if (!system) return "unknown system " + *u.systemName + " (TPX-12 or TPX-24W)";
            // Resolving the system here also stores it in u, as a side effect of the check.
            u.system = *system;
            for (const std::string& t : u.timings) {
                upgrade::Phase value;
                upgrade::Phase* target = nullptr;
                // The parsed value is discarded here; the check only validates, and applyTimings
                // does the writing later.
                const std::string problem = timingProblem(t, *phases, &value, &target);
                if (!problem.empty()) return problem;
            }
            for (const std::string& f : u.files) {
                std::error_code ec;
                // Anything that is not a regular file, including a missing path or a folder, fails
                // with the same message.
                if (!std::filesystem::is_regular_file(f, ec)) return f + ": Cannot open binary file";
            }
            return upgrade::imageNameProblem(u.files[0], u.files[1]);
        });
}

// Each timing is parsed again and written through its phase pointer in command-line order, so a
// later --timing for the same phase wins. Invalid texts are skipped here, since the check has
// already refused them.
void applyTimings(const UpgradeArgs& u, const std::map<std::string, upgrade::Phase*>& phases) {
    for (const std::string& t : u.timings) {
        upgrade::Phase value;
        upgrade::Phase* target = nullptr;
        if (timingProblem(t, phases, &value, &target).empty()) *target = value;
    }
}

// A file whose size cannot be read counts as zero bytes, and if both sizes are zero, setProgress
// shows nothing.
UpgradeMonitor::UpgradeMonitor(const UpgradeArgs& u, const Clock& clock) : progress_(u.output, clock), clock_(clock) {
    for (int i = 0; i < 2; ++i) {
        std::error_code ec;
        sizes_[i] = std::filesystem::file_size(u.files[static_cast<std::size_t>(i)], ec);
        if (ec) sizes_[i] = 0;
    }
}

void UpgradeMonitor::setStatus(std::string_view word) {
    // From the start of the service on, the switch is taking new software.
    static constexpr std::string_view kTaking[] = {"SERVICE_START", "CHECKSUM_INF", "TRANSMITTING"};
    // Once one of these words is seen, stoppable_ is cleared; nothing here sets it back, so Ctrl-C
    // stops the session only before that point.
    if (std::find(std::begin(kTaking), std::end(kTaking), word) != std::end(kTaking)) stoppable_ = false;
}

bool UpgradeMonitor::stopRequested() const { return stoppable() && InterruptWatcher::interrupted(); }

void UpgradeMonitor::monitorLine(const std::string& line) {
    // The dots and their line breaks are the window's progress; here the progress line is.
    if ((line.empty() || line[0] == '.') && !progress_.verbose()) return;
    std::string out;
    // Carriage returns are removed everywhere and trailing newlines are trimmed, so that each note
    // is a single line.
    for (char c : line)
        if (c != '\r') out.push_back(c);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    progress_.note(out);
}

void UpgradeMonitor::setVersion(const std::string& v) { progress_.note("   -- Switch version : " + v); }

// Progress spans both files. With sizes 1000 and 3000, file index 1 and 1000 bytes sent, done is
// 2000, which shows as 50%. After 10 s, the estimate is 10 × 2000 / 2000 = 10 s left.
void UpgradeMonitor::setProgress(int fileIndex, std::size_t bytesSent, int errors) {
    const std::uint64_t total = sizes_[0] + sizes_[1];
    if (total == 0) return;
    const std::int64_t now = clock_.monotonicMs();
    // A negative start_ means no progress has been reported yet, so the first call fixes the start
    // time.
    if (start_ < 0) start_ = now;
    const std::uint64_t done = (fileIndex > 0 ? sizes_[0] : 0) + bytesSent;
    const int percent = static_cast<int>(done * 100 / total);
    std::string text = "upgrade: file " + std::to_string(fileIndex + 1) + " of 2, " + std::to_string(percent) + "%";
    // The estimate appears only after two seconds and once some bytes are done, which also keeps
    // done from being a zero divisor.
    if (done > 0 && now - start_ >= 2000) {
        const auto left = static_cast<std::int64_t>(static_cast<double>(now - start_) / 1000.0 *
                                                    static_cast<double>(total - done) / static_cast<double>(done));
        text += ", " + Progress::duration(left) + " left";
    }
    if (errors > 0) text += ", " + std::to_string(errors) + " errors";
    progress_.update(text);
}

int reportUpgrade(UpgradeMonitor& monitor, int result, const std::string& message,
                  const upgrade::SessionTrace& trace, const upgrade::SessionCore& session) {
    // The progress line is ended first, so that the result prints on a line of its own.
    monitor.progress().end();
    if (result != 0) {
        std::string text = message;
        if (!monitor.detail().empty()) text += ": " + monitor.detail();
        // Newlines become spaces and runs of spaces collapse to one, so "a\n b" becomes "a b" and
        // the failure fits on one line.
        for (char& ch : text)
            if (ch == '\n') ch = ' ';
        std::string squeezed;
        for (char ch : text)
            if (!(ch == ' ' && !squeezed.empty() && squeezed.back() == ' ')) squeezed.push_back(ch);
        // A session broken off during the data has left the switch's ROM part old, part new.
        if (session.blocksStored() > 0)
            squeezed += "; the switch's software is partly written (" + std::to_string(session.blocksStored()) +
                        " blocks stored): run the upgrade again";
        else if (session.dataSent())
            squeezed += "; the switch's software may be partly written: run the upgrade again";
        // The trace file's path is the trace's base path with ".prt" added.
        if (!trace.basePath().empty()) squeezed += " (trace: " + trace.basePath().string() + ".prt)";
        return fail(result, squeezed);
    }
    std::printf("Upgrade completed (%d errors, %d restarts).\n", session.errors(), session.restarts());
    flushStdout();
    return kExitOk;
}

}  // namespace tpx::cli

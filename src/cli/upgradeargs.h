// What tpx upgrade-local and tpx upgrade-remote share: their common options, the progress
// line (percent and time left; the monitor's dots stay in the trace files) and the report of
// the session's end. Their exit status is the session's result code (0 on success); the
// command line's own 2 (usage) comes before any session runs.
#pragma once

#include <atomic>

#include <map>
#include <memory>
#include <string>

#include "cli/command.h"
#include "cli/options.h"
#include "cli/progress.h"
#include "upgrade/images.h"
#include "upgrade/trace.h"

namespace tpx::upgrade {
class SessionCore;
}

namespace tpx::cli {

struct UpgradeArgs {
    OutputOptions output;
    std::optional<std::string> systemName;
    std::optional<int> testMethod;  // 0 none, 1 first, 2 second
    std::optional<int> traceLevel;
    std::vector<std::string> timings;
    std::vector<std::string> files;
    int system = 0;
};

// Declares --system, --test-method, --trace-level, --timing, --quiet/--verbose and the two
// image files, and checks them against `phases` after parsing.
void addUpgradeOptions(Command& c, UpgradeArgs& u, std::shared_ptr<std::map<std::string, upgrade::Phase*>> phases);
// Applies the --timing values to the phases (after the check passed).
void applyTimings(const UpgradeArgs& u, const std::map<std::string, upgrade::Phase*>& phases);
extern const char* const kUpgradeExitHelp;

class UpgradeMonitor : public upgrade::UpgradeHost {
public:
    UpgradeMonitor(const UpgradeArgs& u, const Clock& clock);
    void monitorLine(const std::string& line) override;
    void setStatus(std::string_view word) override;
    // Until the switch is asked to take new software (the call, the service and version
    // questions) nothing is halfway: a Ctrl-C then stops the session at once, once
    // allowEarlyStop() said the session can end there (the remote upgrade's call).
    bool stopRequested() const override;
    void allowEarlyStop() { early_ = true; }
    bool stoppable() const { return early_ && stoppable_; }
    void setVersion(const std::string& v) override;
    void setProgress(int fileIndex, std::size_t bytesSent, int errors) override;
    Progress& progress() { return progress_; }
    // Why the session is about to fail, in words (a file named and why).
    void resultDetail(const std::string& text) override { detail_ = text; }
    const std::string& detail() const { return detail_; }

private:
    std::string detail_;
    Progress progress_;
    const Clock& clock_;
    std::uint64_t sizes_[2] = {0, 0};
    std::int64_t start_ = -1;
    std::atomic<bool> stoppable_{true};
    bool early_ = false;
};

// Prints the session's end: the message, what it left in the switch and where the trace is,
// or the success line.
int reportUpgrade(UpgradeMonitor& monitor, int result, const std::string& message,
                  const upgrade::SessionTrace& trace, const upgrade::SessionCore& session);

}  // namespace tpx::cli

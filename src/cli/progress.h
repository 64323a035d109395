// Progress on stderr as suits where stderr goes: on a terminal one live line that rewrites
// itself (at most ten times a second), in a log at most one plain line every five seconds,
// and nothing at all with --quiet. Results go to stdout, never through here.
#pragma once

#include <cstdint>
#include <string>

#include "cli/options.h"
#include "common/clock.h"

namespace tpx::cli {

class Progress {
public:
    Progress(const OutputOptions& options, const Clock& clock);
    ~Progress() { end(); }

    // The state of the work ("download site.usr: 42%"); `force` shows it whatever the rate.
    void update(const std::string& text, bool force = false);
    // A line of its own (a retry, a phase), shown unless --quiet.
    void note(const std::string& text);
    // Only with --verbose: the protocol's own words.
    void detail(const std::string& text);
    // Ends the live line (before an error line or the result).
    void end();

    bool verbose() const { return options_.verbose; }
    bool live() const { return live_; }

    // "1:05" / "12 s" for a time left.
    static std::string duration(std::int64_t seconds);

    // From now on every Progress of the program writes to descriptor `fd` instead of
    // stderr, for a parent process that shows it: "P <state>" lines (at most four a second,
    // forced ones always) and "N <note>" lines; --quiet still silences them.
    static void feedTo(int fd);

private:
    OutputOptions options_;
    const Clock& clock_;
    bool live_;
    bool shown_ = false;
    std::int64_t last_ = -1000000;
    std::int64_t first_ = -1;
    std::string lastText_;
    std::size_t width_ = 0;
};

}  // namespace tpx::cli

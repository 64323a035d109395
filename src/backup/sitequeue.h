// The order in which `tpx backup --sites` starts its sites: in the order of the sites file,
// at most `jobs` at once, and one at a time on each device (a modem, a serial device or a
// COM port carries one call); a site put back for another attempt waits for its pause.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tpx::backup {

class SiteQueue {
public:
    explicit SiteQueue(int jobs) : jobs_(jobs) {}

    // Site `site` (an index of the caller's) waits to run on `device`.
    void add(int site, std::string device);
    // The first waiting site that may start at `nowMs` (its device free, a job free, its
    // pause over), now counted as running; -1 when none may.
    int take(std::int64_t nowMs);
    // A running site ended; with `retryAtMs` >= 0 it waits again, from then on, in its
    // place in the order.
    void done(int site, std::int64_t retryAtMs = -1);
    // Removes every waiting site and returns them (a cancelled run starts nothing more).
    std::vector<int> drop();
    // When a waiting site's pause ends next (-1 when none waits for time).
    std::int64_t nextWakeMs() const;
    int running() const;
    // Nothing waits and nothing runs.
    bool empty() const { return entries_.empty(); }

private:
    struct Entry {
        int site;
        std::string device;
        bool running = false;
        std::int64_t notBeforeMs = 0;
    };
    int jobs_;
    std::vector<Entry> entries_;  // in the order of the sites file
};

}  // namespace tpx::backup

/*
 * Keeps a run's sites in one vector in sites-file order, each waiting or running on its device:
 * take marks the first one that may start as running, and done either removes it or sends it back
 * to wait until its retry time.
 */
#include "backup/sitequeue.h"

#include <algorithm>

namespace tpx::backup {

void SiteQueue::add(int site, std::string device) { entries_.push_back({site, std::move(device)}); }

int SiteQueue::running() const {
    return static_cast<int>(std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return e.running; }));
}

int SiteQueue::take(std::int64_t nowMs) {
    // The job limit is checked first, so a full run returns -1 before any pause or device is
    // looked at.
    if (running() >= jobs_) return -1;
    for (Entry& e : entries_) {
        if (e.running || e.notBeforeMs > nowMs) continue;
        const bool deviceBusy = std::any_of(entries_.begin(), entries_.end(), [&](const Entry& o) {
            return o.running && o.device == e.device;
        });
        if (deviceBusy) continue;
        e.running = true;
        return e.site;
    }
    return -1;
}

void SiteQueue::done(int site, std::int64_t retryAtMs) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->site != site || !it->running) continue;
        if (retryAtMs < 0) {
            // A negative retry time ends the site; otherwise the entry keeps its place, so after
            // its pause it still comes before sites added later.
            entries_.erase(it);
        } else {
            it->running = false;
            it->notBeforeMs = retryAtMs;
        }
        return;
    }
}

std::vector<int> SiteQueue::drop() {
    std::vector<int> dropped;
    std::erase_if(entries_, [&](const Entry& e) {
        if (e.running) return false;
        dropped.push_back(e.site);
        return true;
    });
    return dropped;
}

std::int64_t SiteQueue::nextWakeMs() const {
    std::int64_t next = -1;
    for (const Entry& e : entries_)
        if (!e.running && e.notBeforeMs > 0 && (next < 0 || e.notBeforeMs < next)) next = e.notBeforeMs;
    return next;
}

}  // namespace tpx::backup

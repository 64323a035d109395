#include "common/timertable.h"

#include <algorithm>

namespace tpx {

void TimerTable::insert(std::int64_t due, Timer t) {
    Entry e{due, seq_++};
    if (t.id) byId_[*t.id] = e;
    entries_.emplace(e, std::move(t));
}

void TimerTable::set(int id, std::int64_t now, int intervalMs, Task fn) {
    // A zero interval would fire continuously; window timers have a floor, so do we.
    intervalMs = std::max(intervalMs, 1);
    const Entry e{now + intervalMs, seq_++};
    auto it = byId_.find(id);
    Entries::node_type node;
    if (it != byId_.end() && it->second.due != kKilled) node = entries_.extract(it->second);  // re-armed: it moves
    else if (spare_) node = std::move(spare_);  // the one killed last
    if (!node) {
        entries_.emplace(e, Timer{id, intervalMs, std::make_shared<Task>(std::move(fn))});
        byId_[id] = e;
        return;
    }
    node.key() = e;
    Timer& t = node.mapped();
    t.id = id;
    t.intervalMs = intervalMs;
    // A timer that fires holds its task (takeDue): that one is left to finish.
    if (t.fn && t.fn.use_count() == 1) *t.fn = std::move(fn);
    else t.fn = std::make_shared<Task>(std::move(fn));
    entries_.insert(std::move(node));
    if (it != byId_.end()) it->second = e;
    else byId_[id] = e;
}

void TimerTable::kill(int id) {
    auto it = byId_.find(id);
    if (it == byId_.end() || it->second.due == kKilled) return;
    spare_ = entries_.extract(it->second);
    it->second.due = kKilled;
    // Kept for its memory only: what the task holds goes now.
    if (spare_.mapped().fn.use_count() == 1) *spare_.mapped().fn = nullptr;
    else spare_.mapped().fn.reset();
}

void TimerTable::addOneShot(std::int64_t now, std::int64_t delayMs, Task fn) {
    insert(now + std::max<std::int64_t>(delayMs, 0),
           Timer{std::nullopt, 0, std::make_shared<Task>(std::move(fn))});
}

std::optional<std::int64_t> TimerTable::nextDue() const {
    if (entries_.empty()) return std::nullopt;
    return entries_.begin()->first.due;
}

std::optional<TimerTable::Task> TimerTable::takeDue(std::int64_t now) {
    if (entries_.empty() || entries_.begin()->first.due > now) return std::nullopt;
    auto node = entries_.extract(entries_.begin());
    Timer t = std::move(node.mapped());
    std::shared_ptr<Task> fn = t.fn;
    if (t.id) insert(now + t.intervalMs, std::move(t));
    return Task([fn] { (*fn)(); });
}

}  // namespace tpx

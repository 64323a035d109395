/*
 * Runs a simulated clock that moves only when waitUntil() jumps it to the next timer, so no real
 * time passes while waiting. Posted tasks go into a mutex-guarded queue and can come from any
 * thread; timers and now_ are used without the lock. Calendar seconds and local time are derived
 * from the start values plus now_.
 */
#include "common/virtualloop.h"

#include <algorithm>
#include <chrono>

namespace tpx {

std::int64_t VirtualLoop::calendarSeconds() const { return calendarStart_ + now_ / 1000; }

LocalTime VirtualLoop::localTime() const {
    // Seconds since the start's midnight: a start of 23:59:30 with now_ 45000 gives 86415, so
    // 00:00:15 of the next day.
    const std::int64_t total = start_.hour * 3600 + start_.minute * 60 + start_.second + now_ / 1000;
    const std::int64_t s = total % 86400;
    // The start's date (a fixed one when it gives none), moved on by the days that passed.
    using namespace std::chrono;
    const year_month_day startDay = start_.year > 0 ? year{start_.year} / start_.month / start_.day
                                                    : year{2027} / January / 15;
    const year_month_day today{sys_days{startDay} + days{total / 86400}};
    return {static_cast<int>(s / 3600), static_cast<int>(s / 60 % 60), static_cast<int>(s % 60),
            static_cast<int>(today.year()), static_cast<int>(static_cast<unsigned>(today.month())),
            static_cast<int>(static_cast<unsigned>(today.day()))};
}

void VirtualLoop::post(Task task) {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(task));
}

void VirtualLoop::postAfter(std::int64_t delayMs, Task task) {
    timers_.addOneShot(now_, delayMs, std::move(task));
}

void VirtualLoop::setTimer(int id, int intervalMs, Task onFire) {
    timers_.set(id, now_, intervalMs, std::move(onFire));
}
void VirtualLoop::killTimer(int id) { timers_.kill(id); }
bool VirtualLoop::timerActive(int id) const { return timers_.active(id); }

bool VirtualLoop::runOnePosted() {
    Task task;
    {
        std::lock_guard lock(mutex_);
        if (posted_.empty()) return false;
        task = std::move(posted_.front());
        posted_.pop_front();
    }
    task();
    return true;
}

bool VirtualLoop::waitUntil(const std::function<bool()>& done, std::int64_t timeoutMs) {
    // A negative timeout waits for nothing: the deadline is now.
    const std::int64_t deadline = now_ + std::max<std::int64_t>(timeoutMs, 0);
    for (;;) {
        if (done()) return true;
        // Every posted task runs before any timer, and done is asked again after each one.
        if (runOnePosted()) continue;
        auto due = timers_.nextDue();
        if (due && *due <= deadline) {
            // The clock never goes back: a timer already overdue fires at the current time.
            now_ = std::max(now_, *due);
            if (auto fn = timers_.takeDue(now_)) (*fn)();
            continue;
        }
        // Nothing will ever happen before an endless deadline: do not jump to infinity.
        if (deadline < kForever) now_ = std::max(now_, deadline);
        return done();
    }
}

}  // namespace tpx

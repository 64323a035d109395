#include "common/realtimeloop.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>

namespace tpx {

std::int64_t SystemClock::monotonicMs() const {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
std::int64_t SystemClock::calendarSeconds() const { return static_cast<std::int64_t>(std::time(nullptr)); }
LocalTime SystemClock::localTime() const {
    // Every line of a transcript asks; the conversion is made once a second per thread.
    thread_local std::time_t last = -1;
    thread_local LocalTime local;
    const std::time_t t = std::time(nullptr);
    if (t != last) {
        std::tm tm{};
        localtime_r(&t, &tm);
        local = {tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
        last = t;
    }
    return local;
}

std::int64_t RealTimeLoop::monotonicMs() const { return SystemClock().monotonicMs(); }
std::int64_t RealTimeLoop::calendarSeconds() const { return SystemClock().calendarSeconds(); }
LocalTime RealTimeLoop::localTime() const { return SystemClock().localTime(); }

RealTimeLoop::RealTimeLoop()
    : wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), owner_(std::this_thread::get_id()) {}

RealTimeLoop::~RealTimeLoop() {
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

void RealTimeLoop::post(Task task) {
    bool sleeping;
    {
        std::lock_guard lock(mutex_);
        posted_.push_back(std::move(task));
        sleeping = sleeping_;
    }
    // Only a loop that sleeps needs the wake-up (a system call); a busy one finds the task.
    if (!sleeping) return;
    if (wakeFd_ < 0) return wake_.notify_one();
    const std::uint64_t one = 1;
    (void)!::write(wakeFd_, &one, sizeof one);
}

bool RealTimeLoop::watchesDescriptors() const { return wakeFd_ >= 0 && owner_.load() == std::this_thread::get_id(); }

void RealTimeLoop::watchReadable(int fd, std::function<void()> onReady) {
    std::lock_guard lock(mutex_);
    dropWatch(fd);
    watches_.push_back(std::make_shared<Watch>(Watch{fd, std::move(onReady)}));
}

void RealTimeLoop::unwatch(int fd) {
    std::lock_guard lock(mutex_);
    dropWatch(fd);
}

void RealTimeLoop::dropWatch(int fd) {
    std::erase_if(watches_, [fd](const auto& w) {
        if (w->fd != fd) return false;
        w->active = false;  // a round that polled it already does not serve it any more
        return true;
    });
}

void RealTimeLoop::postAfter(std::int64_t delayMs, Task task) {
    timers_.addOneShot(monotonicMs(), delayMs, std::move(task));
}
void RealTimeLoop::setTimer(int id, int intervalMs, Task onFire) {
    timers_.set(id, monotonicMs(), intervalMs, std::move(onFire));
}
void RealTimeLoop::killTimer(int id) { timers_.kill(id); }
bool RealTimeLoop::timerActive(int id) const { return timers_.active(id); }

bool RealTimeLoop::waitUntil(const std::function<bool()>& done, std::int64_t timeoutMs) {
    owner_ = std::this_thread::get_id();
    const std::int64_t start = monotonicMs();
    const std::int64_t deadline =
        timeoutMs >= kForever ? kForever : start + std::max<std::int64_t>(timeoutMs, 0);
    for (;;) {
        if (done()) return true;
        // Take everything posted so far in one go: one lock for a burst of chunks.
        if (ready_.empty()) {
            std::lock_guard lock(mutex_);
            ready_.swap(posted_);
        }
        if (!ready_.empty()) {
            Task task = std::move(ready_.front());
            ready_.pop_front();
            task();
            continue;
        }
        const std::int64_t now = monotonicMs();
        if (auto fn = timers_.takeDue(now)) {
            (*fn)();
            continue;
        }
        if (now >= deadline) return done();
        std::int64_t wakeAt = deadline;
        if (auto due = timers_.nextDue()) wakeAt = std::min(wakeAt, *due);
        sleepUntil(std::min<std::int64_t>(wakeAt, now + 24LL * 3600 * 1000));
    }
}

void RealTimeLoop::sleepUntil(std::int64_t wakeAt) {
    if (wakeFd_ < 0) {
        std::unique_lock lock(mutex_);
        auto until = std::chrono::steady_clock::time_point(std::chrono::milliseconds(wakeAt));
        sleeping_ = true;
        wake_.wait_until(lock, until, [this] { return !posted_.empty(); });
        sleeping_ = false;
        return;
    }
    {
        std::lock_guard lock(mutex_);
        if (!posted_.empty()) return;  // came after the last look: no sleep
        sleeping_ = true;
        polled_ = watches_;
    }
    pollFds_.assign(1, pollfd{wakeFd_, POLLIN, 0});
    for (const auto& w : polled_) pollFds_.push_back(pollfd{w->fd, POLLIN, 0});
    // To the nanosecond, as a condition variable would: a timer's due millisecond must not
    // come a millisecond late each time (a paced line would slow down by as much).
    const auto left = std::chrono::steady_clock::time_point(std::chrono::milliseconds(wakeAt)) -
                      std::chrono::steady_clock::now();
    const auto ns = std::max<std::int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(left).count(), 0);
    const timespec timeout{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    const int r = ::ppoll(pollFds_.data(), pollFds_.size(), &timeout, nullptr);
    const int pollError = r < 0 ? errno : 0;
    {
        std::lock_guard lock(mutex_);
        sleeping_ = false;
    }
    if (r <= 0) {
        // Interrupted by a signal: look again. Anything else would spin, so it waits a little.
        if (r < 0 && pollError != EINTR) ::poll(nullptr, 0, 10);
        return;
    }
    if (pollFds_[0].revents) {
        // Posted tasks first: what was posted before a descriptor's input came is run before
        // that input is read (its descriptor stays readable for the next round).
        std::uint64_t count;
        (void)!::read(wakeFd_, &count, sizeof count);
        polled_.clear();
        return;
    }
    // One descriptor is served per round, in turn: a busy one cannot keep the others, the
    // posted tasks or the timers waiting.
    const std::size_t n = polled_.size();
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t i = (turn_ + k) % n;
        if (!pollFds_[i + 1].revents || !polled_[i]->active) continue;
        turn_ = i + 1;
        // A nested wait inside may poll again and unwatch: the watch is held here.
        const std::shared_ptr<Watch> w = polled_[i];
        polled_.clear();
        w->onReady();
        return;
    }
    polled_.clear();
}

}  // namespace tpx

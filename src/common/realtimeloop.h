// Event loop on the real clock for the command line and the simulator program. The thread
// that calls waitUntil() is the loop thread; other threads post() into it. An idle loop
// sleeps in poll() on a wake-up eventfd and on the descriptors it watches, until a post, a
// watched descriptor's input or the next timer: no polling.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <poll.h>

#include "common/clock.h"
#include "common/fdwatch.h"
#include "common/timertable.h"

namespace tpx {

class RealTimeLoop : public EventLoop, public DescriptorWatch {
public:
    RealTimeLoop();
    ~RealTimeLoop() override;
    RealTimeLoop(const RealTimeLoop&) = delete;
    RealTimeLoop& operator=(const RealTimeLoop&) = delete;

    std::int64_t monotonicMs() const override;
    std::int64_t calendarSeconds() const override;
    LocalTime localTime() const override;

    void post(Task task) override;
    void postAfter(std::int64_t delayMs, Task task) override;
    void setTimer(int id, int intervalMs, Task onFire) override;
    void killTimer(int id) override;
    bool timerActive(int id) const override;
    bool waitUntil(const std::function<bool()>& done, std::int64_t timeoutMs) override;

    // The loop's thread is the one that made it until a wait runs, then the last to wait.
    bool watchesDescriptors() const override;
    void watchReadable(int fd, std::function<void()> onReady) override;
    void unwatch(int fd) override;

private:
    struct Watch {
        int fd;
        Task onReady;
        bool active = true;
    };
    // Sleeps until `wakeAt` (monotonic ms), a post or a watched descriptor's input, and
    // serves one such descriptor.
    void sleepUntil(std::int64_t wakeAt);
    // Under mutex_: ends the watch of `fd`, if any.
    void dropWatch(int fd);

    std::mutex mutex_;
    std::condition_variable wake_;  // only where the eventfd could not be made
    std::deque<Task> posted_;
    std::deque<Task> ready_;  // taken from posted_, run by the loop thread only
    bool sleeping_ = false;
    TimerTable timers_;
    int wakeFd_ = -1;
    std::atomic<std::thread::id> owner_;
    std::vector<std::shared_ptr<Watch>> watches_;  // under mutex_
    // The loop thread's copy for one poll, and which ready descriptor is served first next.
    std::vector<std::shared_ptr<Watch>> polled_;
    std::vector<pollfd> pollFds_;
    std::size_t turn_ = 0;
};

// The wall clock alone, for code that stamps lines but runs no loop.
class SystemClock : public Clock {
public:
    std::int64_t monotonicMs() const override;
    std::int64_t calendarSeconds() const override;
    LocalTime localTime() const override;
};

}  // namespace tpx

/*
 * Sends SIGINT, SIGTERM and SIGHUP to one watcher thread, which takes them with sigwait. What each
 * signal does depends on globals that nested Scope objects swap under gMutex. A loop scope posts
 * its action, and a note scope prints its note or leaves the signal to the work. A second signal,
 * or a first one with no scope, forces the exit.
 */
#include "cli/interrupt.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

#include "cli/command.h"
#include "common/files.h"

namespace tpx::cli {

namespace {

std::mutex gMutex;
EventLoop* gLoop = nullptr;
std::function<void()> gAction;
const char* gNote = nullptr;
std::function<bool()> gStops;  // the work ends by itself on a first signal while true
// Set by the first signal and never cleared; `exchange` tells a second signal from the first.
std::atomic<bool> gInterrupted{false};
std::atomic<void (*)()> gHook{nullptr};
std::thread gWatcher;
pthread_t gWatcherHandle;
bool gInstalled = false;
// The watcher is told to stop with this signal; it is blocked like the others.
constexpr int kStopSignal = SIGUSR2;

sigset_t watchedSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, kStopSignal);
    return set;
}

// The hook runs first, so the terminal is restored before the message. _exit skips destructors and
// atexit handlers.
[[noreturn]] void forcedExit() {
    if (auto hook = gHook.load()) hook();
    // The work is not finished: the files it was writing never take their names.
    removeStagedFiles();
    static const char text[] = "\ntpx: cancelled\n";
    (void)!::write(STDERR_FILENO, text, sizeof text - 1);
    ::_exit(kExitCancelled);
}

void watch() {
    const sigset_t set = watchedSignals();
    for (;;) {
        int sig = 0;
        if (::sigwait(&set, &sig) != 0) continue;
        if (sig == kStopSignal) return;
        const bool second = gInterrupted.exchange(true);
        std::lock_guard lock(gMutex);
        // A note takes priority over a loop on the first signal. When the stop check returns true,
        // nothing is printed and the work sees interrupted().
        if (!second && gNote) {
            if (!gStops || !gStops()) std::fprintf(stderr, "\ntpx: %s\n", gNote);
            continue;
        }
        if (second || !gLoop) forcedExit();
        gLoop->post(gAction);
    }
}

}  // namespace

void InterruptWatcher::install() {
    if (gInstalled) return;
    const sigset_t set = watchedSignals();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    gWatcher = std::thread(watch);
    gWatcherHandle = gWatcher.native_handle();
    gInstalled = true;
}

void InterruptWatcher::uninstall() {
    if (!gInstalled) return;
    ::pthread_kill(gWatcherHandle, kStopSignal);
    gWatcher.join();
    gInstalled = false;
}

InterruptWatcher::Scope::Scope(EventLoop& loop, std::function<void()> onInterrupt) {
    std::lock_guard lock(gMutex);
    loop_ = gLoop;
    action_ = std::move(gAction);
    note_ = gNote;
    gLoop = &loop;
    gAction = std::move(onInterrupt);
    // The note is cleared so that an outer note scope does not swallow the signal meant for this
    // loop.
    gNote = nullptr;
}

InterruptWatcher::Scope::Scope(const char* note) : Scope(note, nullptr) {}

InterruptWatcher::Scope::Scope(const char* note, std::function<bool()> stopsAtOnce) {
    std::lock_guard lock(gMutex);
    loop_ = gLoop;
    // This is a copy, not a move: the outer loop action stays in effect under a note scope.
    action_ = gAction;
    note_ = gNote;
    stops_ = std::move(gStops);
    gNote = note;
    gStops = std::move(stopsAtOnce);
}

// Each scope puts back what it saved, so scopes must end in reverse order of creation.
InterruptWatcher::Scope::~Scope() {
    std::lock_guard lock(gMutex);
    gLoop = loop_;
    gAction = std::move(action_);
    gNote = note_;
    gStops = std::move(stops_);
}

bool InterruptWatcher::interrupted() { return gInterrupted.load(); }

void InterruptWatcher::setForcedExitHook(void (*hook)()) { gHook = hook; }

}  // namespace tpx::cli

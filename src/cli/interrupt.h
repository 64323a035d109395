// Ctrl-C (SIGINT), SIGTERM and SIGHUP as the user's Cancel. install() blocks these signals in
// the main thread before any other thread starts, so every thread inherits the mask and only
// the watcher thread takes them (sigwait): cancelling runs as an ordinary task on the
// command's event loop, never inside a signal handler, and the watcher is joined before the
// loop it posts to goes away.
#pragma once

#include <functional>

#include "common/clock.h"

namespace tpx::cli {

class InterruptWatcher {
public:
    // Main thread, first thing: blocks the signals and starts the watcher thread.
    static void install();
    // Stops and joins the watcher thread; the signals keep their default action again.
    static void uninstall();

    // While a scope lives, the first signal posts `onInterrupt` to `loop`; a second signal
    // ends the program at once (exit status 5), removing the files it was staging. Without
    // a scope the first signal does that.
    class Scope {
    public:
        Scope(EventLoop& loop, std::function<void()> onInterrupt);
        // Work that must not be broken off: the first signal only prints `note` on stderr.
        explicit Scope(const char* note);
        // The same, save while `stopsAtOnce` says the work can still end cleanly: then the
        // first signal is left to the work (which looks at interrupted()).
        Scope(const char* note, std::function<bool()> stopsAtOnce);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        EventLoop* loop_;  // what the scope replaced, put back when it ends
        std::function<void()> action_;
        const char* note_;
        std::function<bool()> stops_;
    };

    // A signal has arrived since the program started.
    static bool interrupted();
    // Run before a forced exit (restores the terminal's mode); nullptr to clear.
    static void setForcedExitHook(void (*hook)());
};

}  // namespace tpx::cli

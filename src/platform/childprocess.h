// A program run as a child process, its output read on a thread of its own and handed line
// by line to an event loop, as the links hand over received bytes.
//
// The child runs in a process group of its own (a Ctrl-C at the terminal reaches only the
// parent, which decides what each child is told), with every signal unblocked and at its
// default action, stdin on /dev/null, and SIGTERM when the parent dies. It may get a
// further input (a few bytes in a pipe, read at a descriptor number of its choice, e.g. a
// password that must not appear on a command line) and a further output (a feed of lines).
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/syserror.h"

namespace tpx {

class ChildProcess {
public:
    enum class Stream { Out, Err, Feed };

    struct Options {
        std::vector<std::string> argv;  // argv[0] is the program's path (no PATH search)
        std::vector<std::string> env;   // "NAME=value" entries over the inherited environment
        std::string input;              // the bytes of the further input (none when inputFd < 0)
        int inputFd = -1;               // its descriptor number in the child (3 or more)
        int feedFd = -1;                // the further output's descriptor number in the child
    };

    // `onLine` gets every line (without its '\n'; a last line without one too; lines longer
    // than 64 KiB are cut), in order per stream; `onExit` follows the last line with the
    // wait status. Both run on `loop`'s thread and never after the object is gone.
    ChildProcess(EventLoop& loop, std::function<void(Stream, const std::string&)> onLine,
                 std::function<void(int waitStatus)> onExit);
    // A child still running is killed (SIGKILL to its group) and reaped; the reader joined.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts the child. Fails (errno's text) when a pipe or the fork fails, or the program
    // cannot be executed; then nothing runs and onExit is never called.
    SysStatus start(const Options& options);
    // Sends `sig` to the child's process group; does nothing once the child has ended.
    // Any thread.
    void signal(int sig);
    pid_t pid() const;
    // Started and its exit not yet delivered.
    bool running() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace tpx

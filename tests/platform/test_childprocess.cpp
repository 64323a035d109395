// ChildProcess against /bin/sh: lines of each output in order, the further input and
// output descriptors, the exit status after the last line, signals to the child's group,
// and a program that cannot be run.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/realtimeloop.h"
#include "platform/childprocess.h"

namespace tpx {
namespace {

struct ChildRun {
    RealTimeLoop loop;
    std::vector<std::pair<ChildProcess::Stream, std::string>> lines;
    int status = -1;
    bool ended = false;
    ChildProcess child{loop,
                       [this](ChildProcess::Stream s, const std::string& line) {
                           EXPECT_FALSE(ended) << "a line after the exit";
                           lines.push_back({s, line});
                       },
                       [this](int st) {
                           status = st;
                           ended = true;
                       }};
    std::vector<std::string> of(ChildProcess::Stream s) const {
        std::vector<std::string> out;
        for (const auto& [stream, line] : lines)
            if (stream == s) out.push_back(line);
        return out;
    }
    bool wait(std::int64_t ms = 10000) {
        return loop.waitUntil([this] { return ended; }, ms);
    }
};

ChildProcess::Options shell(const std::string& script) {
    ChildProcess::Options o;
    o.argv = {"/bin/sh", "-c", script};
    return o;
}

TEST(ChildProcess, LinesOfEachOutputThenTheExitStatus) {
    ChildRun r;
    // A descriptor of the parent's without close-on-exec does not go along.
    int pair[2];
    ASSERT_EQ(::pipe(pair), 0);
    // Numbered well above the child's own descriptors, which may take the lowest numbers.
    const int held[2] = {::fcntl(pair[0], F_DUPFD, 100), ::fcntl(pair[1], F_DUPFD, 100)};
    ::close(pair[0]);
    ::close(pair[1]);
    ASSERT_GE(held[0], 100);
    ASSERT_GE(held[1], 100);
    ChildProcess::Options o = shell(
        "read pw <&3; echo \"got $pw\"; echo oops >&2; echo P 42% >&4; printf 'last'; "
        "test -z \"$(cat)\" && echo \"$EXTRA\"; test -e /dev/fd/" + std::to_string(held[1]) +
        " && echo inherited; exit 3");
    o.input = "1234\n";
    o.inputFd = 3;
    o.feedFd = 4;
    o.env = {"EXTRA=from the parent"};
    ASSERT_TRUE(r.child.start(o).ok());
    ASSERT_TRUE(r.wait());
    ::close(held[0]);
    ::close(held[1]);
    EXPECT_EQ(r.of(ChildProcess::Stream::Out), (std::vector<std::string>{"got 1234", "lastfrom the parent"}));
    EXPECT_EQ(r.of(ChildProcess::Stream::Err), (std::vector<std::string>{"oops"}));
    EXPECT_EQ(r.of(ChildProcess::Stream::Feed), (std::vector<std::string>{"P 42%"}));
    ASSERT_TRUE(WIFEXITED(r.status));
    EXPECT_EQ(WEXITSTATUS(r.status), 3);
    EXPECT_FALSE(r.child.running());
}

TEST(ChildProcess, ASignalReachesTheChildsGroupWithItsMaskAndDispositionsCleared) {
    // The parent blocks the signal (as its watcher thread's signals are blocked) and ignores
    // it (as a program started in the background ignores SIGINT); the child inherits neither.
    // SIGTERM, not SIGINT: a shell without job control starts its background commands with
    // SIGINT ignored. The sleep is started before "ready", so that the signal cannot land
    // while the shell is still forking it.
    sigset_t set, old;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &set, &old);
    struct sigaction ign {}, oldAction {};
    ign.sa_handler = SIG_IGN;
    ::sigaction(SIGTERM, &ign, &oldAction);
    ChildRun r;
    // The shell's child (sleep) is in the same group and goes too.
    ASSERT_TRUE(r.child.start(shell("sleep 30 & echo ready; wait; echo never")).ok());
    ::sigaction(SIGTERM, &oldAction, nullptr);
    ASSERT_TRUE(r.loop.waitUntil([&] { return !r.lines.empty(); }, 10000));
    r.child.signal(SIGTERM);
    ASSERT_TRUE(r.wait(5000));
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    ASSERT_TRUE(WIFSIGNALED(r.status));
    EXPECT_EQ(WTERMSIG(r.status), SIGTERM);
    EXPECT_EQ(r.of(ChildProcess::Stream::Out), (std::vector<std::string>{"ready"}));
    r.child.signal(SIGTERM);  // after the end: nothing, and no other process is hit
}

TEST(ChildProcess, AProgramThatCannotRunFailsTheStart) {
    ChildRun r;
    ChildProcess::Options o;
    o.argv = {"/nonexistent/tpx", "backup"};
    const SysStatus st = r.child.start(o);
    EXPECT_FALSE(st.ok());
    EXPECT_EQ(st.code(), ENOENT);
    EXPECT_FALSE(r.child.running());
    r.loop.pause(50);
    EXPECT_FALSE(r.ended);  // no exit is reported for a child that never ran
}

TEST(ChildProcess, DestroyingItEndsAChildStillRunning) {
    pid_t pid;
    {
        ChildRun r;
        ASSERT_TRUE(r.child.start(shell("sleep 30")).ok());
        pid = r.child.pid();
    }
    EXPECT_NE(::kill(pid, 0), 0);  // killed and reaped
}

}  // namespace
}  // namespace tpx

#include "platform/childprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/fddevice.h"

extern char** environ;

namespace tpx {

namespace {
constexpr std::size_t kLineMax = 64 * 1024;
// Descriptors handed to the child are moved this high first, so that placing them at
// their numbers (0..4 and the like) can never overwrite one not yet placed.
constexpr int kHighFd = 64;
}  // namespace

struct ChildProcess::State {
    EventLoop* loop = nullptr;
    std::function<void(Stream, const std::string&)> onLine;
    std::function<void(int)> onExit;
    std::atomic<bool> alive{true};     // the owner exists (checked on the loop thread)
    std::atomic<bool> running{false};  // started, exit not yet delivered
    std::mutex mutex;                  // held while the child is reaped and while it is signalled
    pid_t pid = -1;
    bool reaped = false;
    std::thread reader;

    void post(std::function<void()> task, const std::shared_ptr<State>& self) {
        loop->post([self, task = std::move(task)] {
            if (self->alive) task();
        });
    }

    // Reads the child's outputs until every one is closed, then reaps the child.
    static void read(const std::shared_ptr<State>& self, std::vector<std::pair<int, Stream>> fds) {
        std::vector<std::string> pending(fds.size());
        auto deliver = [&](Stream stream, std::string line) {
            self->post([self, stream, line = std::move(line)] { self->onLine(stream, line); }, self);
        };
        std::size_t open = fds.size();
        char buf[4096];
        while (open > 0) {
            std::vector<pollfd> p;
            for (auto& [fd, stream] : fds) p.push_back({fd, POLLIN, 0});
            if (retryEintr([&] { return ::poll(p.data(), p.size(), -1); }) < 0) break;
            for (std::size_t i = 0; i < fds.size(); ++i) {
                if (fds[i].first < 0 || p[i].revents == 0) continue;
                const ssize_t n = retryEintr([&] { return ::read(fds[i].first, buf, sizeof buf); });
                if (n < 0 && errno == EAGAIN) continue;
                if (n <= 0) {
                    if (!pending[i].empty()) deliver(fds[i].second, std::move(pending[i]));
                    pending[i].clear();
                    ::close(fds[i].first);
                    fds[i].first = -1;  // poll() passes over negative descriptors
                    --open;
                    continue;
                }
                for (ssize_t k = 0; k < n; ++k) {
                    if (buf[k] == '\n') {
                        deliver(fds[i].second, std::move(pending[i]));
                        pending[i].clear();
                    } else if (pending[i].size() < kLineMax) {
                        pending[i].push_back(buf[k]);
                    }
                }
            }
        }
        for (auto& [fd, stream] : fds)
            if (fd >= 0) ::close(fd);
        // Waited for without reaping first, so that signal() never reaches a recycled pid.
        siginfo_t info{};
        retryEintr([&] { return ::waitid(P_PID, static_cast<id_t>(self->pid), &info, WEXITED | WNOWAIT); });
        int status = 0;
        {
            std::lock_guard lock(self->mutex);
            retryEintr([&] { return ::waitpid(self->pid, &status, 0); });
            self->reaped = true;
        }
        self->post(
            [self, status] {
                self->running = false;
                self->onExit(status);
            },
            self);
    }
};

ChildProcess::ChildProcess(EventLoop& loop, std::function<void(Stream, const std::string&)> onLine,
                           std::function<void(int)> onExit)
    : state_(std::make_shared<State>()) {
    state_->loop = &loop;
    state_->onLine = std::move(onLine);
    state_->onExit = std::move(onExit);
}

ChildProcess::~ChildProcess() {
    state_->alive = false;
    if (state_->pid > 0) signal(SIGKILL);
    if (state_->reader.joinable()) state_->reader.join();
}

pid_t ChildProcess::pid() const { return state_->pid; }

bool ChildProcess::running() const { return state_->running; }

void ChildProcess::signal(int sig) {
    std::lock_guard lock(state_->mutex);
    if (state_->pid > 0 && !state_->reaped) ::kill(-state_->pid, sig);
}

SysStatus ChildProcess::start(const Options& o) {
    if (state_->pid > 0 || o.argv.empty()) return SysStatus(EINVAL, "start a child process");
    const std::string program = o.argv[0];
    // Everything the child needs is made before the fork: after it, in a process with
    // threads, the child may only make system calls.
    std::vector<char*> argv;
    for (const std::string& a : o.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> envText;
    for (char** e = environ; e && *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const std::string& x : o.env) replaced = replaced || x.substr(0, x.find('=')) == name;
        if (!replaced) envText.push_back(entry);
    }
    envText.insert(envText.end(), o.env.begin(), o.env.end());
    std::vector<char*> envp;
    for (const std::string& e : envText) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    // Parent ends and child ends of the pipes; the child's ends are moved high.
    std::vector<int> mine;     // parent's descriptors, closed on failure
    std::vector<int> theirs;   // the child's ends, closed in the parent after the fork
    auto closeAll = [&] {
        for (int fd : mine) ::close(fd);
        for (int fd : theirs) ::close(fd);
    };
    auto high = [](int fd) {
        const int h = ::fcntl(fd, F_DUPFD_CLOEXEC, kHighFd);
        ::close(fd);
        return h;
    };
    struct Placement {
        int from;
        int to;
    };
    std::vector<Placement> place;
    std::vector<std::pair<int, Stream>> reads;
    auto outputPipe = [&](int to, Stream stream) -> bool {
        int p[2];
        if (::pipe2(p, O_CLOEXEC) != 0) return false;
        mine.push_back(p[0]);
        const int w = high(p[1]);
        if (w < 0) return false;
        theirs.push_back(w);
        place.push_back({w, to});
        reads.push_back({p[0], stream});
        return true;
    };
    const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (devNull < 0) return SysStatus::fromErrno("open /dev/null");
    const int nullHigh = high(devNull);
    if (nullHigh < 0) return SysStatus::fromErrno("start " + program);
    theirs.push_back(nullHigh);
    place.push_back({nullHigh, STDIN_FILENO});
    if (!outputPipe(STDOUT_FILENO, Stream::Out) || !outputPipe(STDERR_FILENO, Stream::Err) ||
        (o.feedFd >= 0 && !outputPipe(o.feedFd, Stream::Feed))) {
        SysStatus st = SysStatus::fromErrno("start " + program);
        closeAll();
        return st;
    }
    if (o.inputFd >= 0) {
        int p[2];
        if (::pipe2(p, O_CLOEXEC) != 0) {
            SysStatus st = SysStatus::fromErrno("start " + program);
            closeAll();
            return st;
        }
        // A few bytes: the pipe holds them until the child reads.
        const ssize_t n = ::write(p[1], o.input.data(), o.input.size());
        ::close(p[1]);
        const int r = high(p[0]);
        if (n != static_cast<ssize_t>(o.input.size()) || r < 0) {
            if (r >= 0) ::close(r);
            closeAll();
            return SysStatus(EIO, "start " + program);
        }
        theirs.push_back(r);
        place.push_back({r, o.inputFd});
    }
    // The exec's failure comes back through this pipe (closed on a successful exec).
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        SysStatus st = SysStatus::fromErrno("start " + program);
        closeAll();
        return st;
    }
    report[1] = high(report[1]);  // above every descriptor the child places
    if (report[1] < 0) {
        SysStatus st = SysStatus::fromErrno("start " + program);
        ::close(report[0]);
        closeAll();
        return st;
    }
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        SysStatus st = SysStatus::fromErrno("start " + program);
        ::close(report[0]);
        ::close(report[1]);
        closeAll();
        return st;
    }
    if (pid == 0) {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(127);  // the parent is gone already
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        // Ignored signals stay ignored across exec (a program started in the background
        // ignores SIGINT): the child starts with every signal at its default.
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        for (int sig = 1; sig < NSIG; ++sig)
            if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &dfl, nullptr);
        int top = 2;
        for (const Placement& pl : place) {
            if (::dup2(pl.from, pl.to) < 0) ::_exit(127);  // dup2 clears close-on-exec on the copy
            top = std::max(top, pl.to);
        }
        // Nothing else of the parent's goes along (a lock, a device it holds open).
        for (int fd = 3; fd < top; ++fd) {
            bool placed = false;
            for (const Placement& pl : place) placed = placed || pl.to == fd;
            if (!placed) ::close(fd);
        }
        ::close_range(static_cast<unsigned>(top) + 1, static_cast<unsigned>(report[1]) - 1, 0);
        ::close_range(static_cast<unsigned>(report[1]) + 1, ~0U, 0);
        ::execve(argv[0], argv.data(), envp.data());
        const int e = errno;
        (void)!::write(report[1], &e, sizeof e);
        ::_exit(127);
    }
    ::close(report[1]);
    for (int fd : theirs) ::close(fd);
    int execError = 0;
    const ssize_t got = retryEintr([&] { return ::read(report[0], &execError, sizeof execError); });
    ::close(report[0]);
    if (got == static_cast<ssize_t>(sizeof execError)) {
        for (int fd : mine) ::close(fd);
        int status;
        retryEintr([&] { return ::waitpid(pid, &status, 0); });
        return SysStatus(execError, "run " + program);
    }
    state_->pid = pid;
    state_->running = true;
    state_->reader = std::thread(&State::read, state_, std::move(reads));
    return {};
}

}  // namespace tpx

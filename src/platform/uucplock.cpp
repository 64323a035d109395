#include "platform/uucplock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "common/files.h"

namespace tpx {

namespace {

std::mutex gSinkMutex;
std::function<void(const std::string&)> gSink;
std::atomic<bool> gWarned{false};

void warnOnce(const std::string& text) {
    if (gWarned.exchange(true)) return;
    std::lock_guard lock(gSinkMutex);
    if (gSink) gSink(text);
    else std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, text.c_str());
}

// The PID a lock file names: the HDB text, or the binary int of the oldest programs. 0 when
// it names none; -1 when the file is gone.
pid_t lockPid(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? -1 : 0;
    char text[32] = {};
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    // Text is blanks, digits and a line end ("123\n" has the binary form's length too).
    const bool isText = n > 0 && std::all_of(text, text + n, [](char c) { return c == ' ' || c == '\n' || (c >= '0' && c <= '9'); });
    if (n == static_cast<ssize_t>(sizeof(int)) && !isText) {
        int binary = 0;
        std::memcpy(&binary, text, sizeof binary);
        return binary > 0 ? binary : 0;
    }
    char* end = nullptr;
    const long pid = n > 0 ? std::strtol(text, &end, 10) : 0;
    return pid > 0 && pid < (1L << 22) ? static_cast<pid_t>(pid) : 0;
}

// A process that has ended but not been waited for (a zombie) holds no port.
bool alive(pid_t pid) {
    if (pid <= 0 || (::kill(pid, 0) != 0 && errno != EPERM)) return false;
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat").value_or("");
    const std::size_t end = stat.rfind(')');  // the state follows the program's name
    return end == std::string::npos || end + 2 >= stat.size() || stat[end + 2] != 'Z';
}

// A process's program name (/proc/PID/comm), or "" when it cannot be read.
std::string programOf(pid_t pid) {
    std::string name = readFile("/proc/" + std::to_string(pid) + "/comm").value_or("");
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
    return name;
}

SysStatus heldBy(const std::string& device, const std::string& lock, pid_t pid) {
    const std::string program = programOf(pid);
    return SysStatus(EBUSY, "open " + device,
                     "in use by PID " + std::to_string(pid) + (program.empty() ? "" : " (" + program + ")") +
                         ", whose lock file is " + lock);
}

}  // namespace

std::string UucpLock::folder() {
    const char* dir = std::getenv("TPX_LOCK_DIR");
    return dir && *dir ? std::string(dir) : std::string("/run/lock");
}

std::string UucpLock::lockPath(const std::string& devicePath) {
    std::error_code ec;
    std::filesystem::path real = std::filesystem::canonical(devicePath, ec);
    if (ec) real = devicePath;
    return folder() + "/LCK.." + real.filename().string();
}

void UucpLock::setWarningSink(std::function<void(const std::string&)> sink) {
    std::lock_guard lock(gSinkMutex);
    gSink = std::move(sink);
}

SysStatus UucpLock::check(const std::string& devicePath) {
    const std::string lock = lockPath(devicePath);
    const pid_t pid = lockPid(lock);
    if (alive(pid) && pid != ::getpid()) return heldBy(devicePath, lock, pid);
    return {};
}

std::unique_ptr<UucpLock> UucpLock::acquire(const std::string& devicePath, SysStatus* error) {
    const std::string lock = lockPath(devicePath);
    const std::string dir = folder();
    // Written whole under a name of our own, then linked to the lock's name: the lock appears
    // complete or not at all, and only one of two programs racing for it gets it.
    const std::string own = dir + "/LTMP." + std::to_string(::getpid());
    auto unusable = [&](int err) -> std::unique_ptr<UucpLock> {
        warnOnce(dir + " takes no lock files (" + std::strerror(err) +
                 "): serial ports are locked against other TPX programs only, not against other serial programs");
        return nullptr;
    };
    for (int attempt = 0; attempt < 2; ++attempt) {
        ::unlink(own.c_str());
        const int fd = ::open(own.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) return unusable(errno);
        char text[16];
        const int length = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(::getpid()));
        const bool written = ::write(fd, text, static_cast<std::size_t>(length)) == length;
        const int writeError = errno;
        ::fchmod(fd, 0644);  // readable by the other programs whatever the umask
        ::close(fd);
        if (!written) {
            ::unlink(own.c_str());
            return unusable(writeError);
        }
        const int linked = ::link(own.c_str(), lock.c_str());
        const int linkError = errno;
        ::unlink(own.c_str());
        if (linked == 0) {
            // A forced exit (a second Ctrl-C) removes it with the staged files.
            registerStaging(lock);
            return std::unique_ptr<UucpLock>(new UucpLock(lock));
        }
        if (linkError != EEXIST) return unusable(linkError);
        const pid_t pid = lockPid(lock);
        if (alive(pid)) {
            if (error) *error = heldBy(devicePath, lock, pid);
            return nullptr;
        }
        // Stale: its program is gone (or it names none).
        if (pid != -1 && ::unlink(lock.c_str()) != 0 && errno != ENOENT) return unusable(errno);
    }
    if (error) *error = SysStatus(EBUSY, "open " + devicePath, "its lock file " + lock + " keeps coming back");
    return nullptr;
}

UucpLock::~UucpLock() {
    unregisterStaging(path_);
    if (lockPid(path_) == ::getpid()) ::unlink(path_.c_str());
}

}  // namespace tpx

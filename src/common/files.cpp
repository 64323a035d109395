#include "common/files.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace tpx {

namespace {

std::string getenvOr(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::vector<std::string> splitRelative(std::string_view relative) {
    std::vector<std::string> parts;
    std::string cur;
    auto flush = [&] {
        if (!cur.empty() && cur != ".") parts.push_back(cur);
        cur.clear();
    };
    for (char c : relative) {
        if (c == '\\' || c == '/') flush();
        else cur.push_back(c);
    }
    flush();
    return parts;
}

bool equalNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The entry of `dir` named `name` in any case; the exact spelling wins.
std::optional<fs::path> findEntry(const fs::path& dir, const std::string& name) {
    std::error_code ec;
    if (name == "..") return dir / name;
    if (fs::exists(dir / name, ec)) return dir / name;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (equalNoCase(it->path().filename().string(), name)) return it->path();
    }
    return std::nullopt;
}

}  // namespace

fs::path userHome() {
    const std::string home = getenvOr("HOME");
    if (!home.empty() && home[0] == '/') return home;
    // No HOME (a cron job, a service): the user's own, never a folder others share.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(static_cast<std::size_t>(size > 0 ? size : 16384));
    struct passwd pw {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        return found->pw_dir;
    return "/nonexistent";
}

fs::path tpxHome() {
    std::string home = getenvOr("TPX_HOME");
    if (!home.empty()) return fs::path(home);
    std::string xdg = getenvOr("XDG_DATA_HOME");
    if (!xdg.empty()) return fs::path(xdg) / "tpx";
    return userHome() / ".local" / "share" / "tpx";
}

fs::path programFolder() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path(ec) : exe.parent_path();
}

fs::path shippedDataDir() {
    std::string env = getenvOr("TPX_DATA_DIR");
    if (!env.empty()) return fs::path(env);
    std::error_code ec;
    // An installed suite keeps it under its own prefix: a relocated install finds it too.
    fs::path installed = programFolder() / ".." / "share" / "tpx-pc-tools" / "data";
    if (fs::is_directory(installed, ec)) return installed.lexically_normal();
#if defined(TPX_SOURCE_DATA_DIR) && defined(TPX_BUILD_BIN_DIR)
    if (fs::equivalent(programFolder(), fs::path(TPX_BUILD_BIN_DIR), ec)) return fs::path(TPX_SOURCE_DATA_DIR);
#endif
    return installed;
}

SysStatus seedHome(const fs::path& home, const fs::path& shipped) {
    std::error_code ec;
    // A new home is private: it will hold transcripts and the customers' databases.
    if (fs::create_directories(home, ec)) fs::permissions(home, fs::perms::owner_all, ec);
    if (ec) return SysStatus(ec.value(), "create " + home.string());
    if (!fs::is_directory(shipped, ec)) return {};
    for (fs::recursive_directory_iterator it(shipped, ec), end; !ec && it != end; it.increment(ec)) {
        fs::path rel = fs::relative(it->path(), shipped, ec);
        if (ec) break;
        fs::path target = home / rel;
        if (it->is_directory()) {
            // An existing folder of another case counts ("Data" for "DATA").
            if (!findFile(home, rel.string())) fs::create_directories(target, ec);
        } else if (!findFile(home, rel.string())) {
            // Copied beside its name and renamed only where nothing is yet: programs started
            // together (the sites of a backup run) never see a half-copied file, and the one
            // that comes second finds the work done.
            const fs::path dest = pathForWrite(home, rel.string());
            fs::path part = dest;
            part += ".seed-" + std::to_string(::getpid()) + "~";
            fs::remove(part, ec);
            fs::copy_file(it->path(), part, ec);
            if (!ec && ::renameat2(AT_FDCWD, part.c_str(), AT_FDCWD, dest.c_str(), RENAME_NOREPLACE) != 0) {
                if (errno != EEXIST) ec.assign(errno, std::generic_category());
                std::error_code ignored;
                fs::remove(part, ignored);
            }
        }
        if (ec) return SysStatus(ec.value(), "seed " + target.string());
    }
    return {};
}

std::optional<fs::path> findFile(const fs::path& base, std::string_view relative) {
    fs::path cur = base;
    for (const std::string& part : splitRelative(relative)) {
        auto next = findEntry(cur, part);
        if (!next) return std::nullopt;
        cur = *next;
    }
    return cur;
}

fs::path pathForWrite(const fs::path& base, std::string_view relative) {
    fs::path cur = base;
    for (const std::string& part : splitRelative(relative)) {
        auto next = findEntry(cur, part);
        cur = next ? *next : cur / part;
    }
    return cur;
}

namespace {

std::string notRegularReason(mode_t mode) {
    if (S_ISDIR(mode)) return "it is a folder, not a file";
    if (S_ISFIFO(mode)) return "it is a named pipe (FIFO), not a regular file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device, not a regular file";
    if (S_ISSOCK(mode)) return "it is a socket, not a regular file";
    return "it is not a regular file";
}

}  // namespace

int openRegularFile(const fs::path& path, SysStatus* error) {
    struct stat st {};
    return openRegularFile(path, false, &st, error);
}

int openRegularFile(const fs::path& path, bool noFollow, struct stat* st, SysStatus* errorOut, int dirFd,
                    const std::string& shown) {
    SysStatus ignored;
    SysStatus* error = errorOut ? errorOut : &ignored;
    const std::string what = "open " + (shown.empty() ? path.string() : shown);
    // O_NONBLOCK makes the open itself return at once whatever the name is; O_NOCTTY keeps a
    // terminal named by mistake from becoming ours.
    int fd;
    do {
        fd = ::openat(dirFd, path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (noFollow ? O_NOFOLLOW : 0));
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        *error = errno == ELOOP && noFollow ? SysStatus(ELOOP, what, "it is a symbolic link (not followed here)")
                                            : SysStatus::fromErrno(what);
        return -1;
    }
    auto fail = [&](SysStatus why) {
        ::close(fd);
        *error = std::move(why);
        return -1;
    };
    if (::fstat(fd, st) != 0) return fail(SysStatus::fromErrno(what));
    if (!S_ISREG(st->st_mode))
        return fail(SysStatus(S_ISDIR(st->st_mode) ? EISDIR : ENOTSUP, what, notRegularReason(st->st_mode)));
    // A regular file never waits; reads from here on are plain blocking reads.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

std::optional<std::string> readFile(const fs::path& path, SysStatus* error, std::uint64_t maxBytes) {
    const int fd = openRegularFile(path, error);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    ::fstat(fd, &st);
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size > maxBytes) {
        ::close(fd);
        if (error)
            *error = SysStatus(EFBIG, "open " + path.string(),
                               "it is too large for this kind of file (" + std::to_string(size) + " bytes, at most " +
                                   std::to_string(maxBytes) + ")");
        return std::nullopt;
    }
    std::string text;
    text.reserve(static_cast<std::size_t>(size));
    char buf[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            if (error) *error = SysStatus::fromErrno("read " + path.string());
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        // A file that grows while it is read is taken up to the limit, no further.
        if (text.size() + static_cast<std::size_t>(n) > maxBytes) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

namespace {

// The staging names of this process that may exist on disk: registered before a name is
// created and dropped once it is renamed or removed, so a forced exit finds them all.
std::mutex gStagingMutex;
std::vector<std::string>& stagingNames() {
    static std::vector<std::string> names;
    return names;
}

// Creates `staging` as a new file for writing. Whatever is at the name (a file a killed run
// left, a symbolic link planted there) is removed first: unlink() removes a link itself,
// never what it points at, and O_EXCL|O_NOFOLLOW refuse anything that reappears in between.
int createStaging(const fs::path& staging, mode_t mode) {
    struct stat st {};
    if (::lstat(staging.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(staging.c_str());
    return ::open(staging.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
}

// The error of a failed createStaging(): the target's name, or the staging name when that
// name is what stood in the way.
SysStatus stagingError(const fs::path& target, const fs::path& staging) {
    const int e = errno;
    if (e == EEXIST || e == ELOOP) return SysStatus(e, "create " + staging.string());
    return SysStatus(e, "create " + target.string());
}

}  // namespace

void registerStaging(const fs::path& p) {
    std::lock_guard lock(gStagingMutex);
    stagingNames().push_back(p.string());
}

void unregisterStaging(const fs::path& p) {
    std::lock_guard lock(gStagingMutex);
    auto& names = stagingNames();
    auto it = std::find(names.begin(), names.end(), p.string());
    if (it != names.end()) names.erase(it);
}

void removeStagedFiles() {
    std::lock_guard lock(gStagingMutex);
    for (const std::string& name : stagingNames()) {
        if (::unlink(name.c_str()) == 0 || errno != EISDIR) continue;
        std::error_code ec;  // a staging folder goes with what it holds
        fs::remove_all(name, ec);
    }
    stagingNames().clear();
}

bool writeFully(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

TempFolder::~TempFolder() {
    if (path_.empty()) return;
    std::error_code ec;
    fs::remove_all(path_, ec);
}

SysStatus TempFolder::create(const std::string& prefix) {
    std::error_code ec;
    std::string name = (fs::temp_directory_path(ec) / (prefix + "-XXXXXX")).string();
    if (!::mkdtemp(name.data())) return SysStatus::fromErrno("create a folder " + name);
    path_ = name;
    return {};
}

int createNewFile(const fs::path& path, SysStatus* error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (error) *error = SysStatus::fromErrno("create " + path.string());
        return -1;
    }
    ::fchmod(fd, 0600);
    return fd;
}

int createPrivateFile(const fs::path& path, SysStatus* error, bool empty) {
    auto fail = [&](int code, int fd = -1, const char* reason = nullptr) {
        if (fd >= 0) ::close(fd);
        if (error)
            *error = reason ? SysStatus(code, "create " + path.string(), reason) : SysStatus(code, "create " + path.string());
        return -1;
    };
    for (int attempt = 0; attempt < 2; ++attempt) {
        // O_NONBLOCK: a FIFO planted at the name must not hold the open.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        if (fd < 0 && errno == ELOOP && attempt == 0) {
            // A symbolic link: the link itself goes, and a file of our own takes its name.
            if (::unlink(path.c_str()) != 0) return fail(errno);
            continue;
        }
        if (fd < 0) return fail(errno);
        struct stat st {};
        if (::fstat(fd, &st) != 0) return fail(errno, fd);
        if (!S_ISREG(st.st_mode)) return fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, fd, "not a regular file");
        if (st.st_uid != ::geteuid()) return fail(EACCES, fd, "the file belongs to another user");
        if (empty && ::ftruncate(fd, 0) != 0) return fail(errno, fd);
        ::fchmod(fd, 0600);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        return fd;
    }
    return fail(ELOOP);
}

SysStatus ensureOwnFolder(const fs::path& dir) {
    if (::mkdir(dir.c_str(), 0700) == 0) return {};
    if (errno != EEXIST) return SysStatus::fromErrno("create " + dir.string());
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) return SysStatus::fromErrno("open " + dir.string());
    if (S_ISLNK(st.st_mode)) return SysStatus(ELOOP, "open " + dir.string(), "a symbolic link, not a folder of yours");
    if (!S_ISDIR(st.st_mode)) return SysStatus(ENOTDIR, "open " + dir.string());
    if (st.st_uid != ::geteuid()) return SysStatus(EACCES, "open " + dir.string(), "the folder belongs to another user");
    return {};
}

SysStatus writeFileAtomically(const fs::path& named, std::string_view data, std::optional<unsigned> wanted) {
    // A symbolic link at the name is replaced by the file, never written through: in a shared
    // folder someone else may have planted it.
    const fs::path& path = named;
    fs::path tmp = path;
    tmp += ".tmp~";
    // The new file keeps the permissions of the one it replaces (of the user's choosing); a
    // new one is private to the user, whatever the umask.
    struct stat old{};
    const mode_t mode = wanted ? static_cast<mode_t>(*wanted)
                        : ::lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode) ? (old.st_mode & 07777) : 0600;
    registerStaging(tmp);
    int fd = createStaging(tmp, mode & 0600);
    if (fd < 0) {
        SysStatus st = stagingError(path, tmp);
        unregisterStaging(tmp);
        return st;
    }
    ::fchmod(fd, mode);
    auto drop = [&](SysStatus st) {
        ::unlink(tmp.c_str());
        unregisterStaging(tmp);
        return st;
    };
    if (!writeFully(fd, data.data(), data.size())) {
        SysStatus st = SysStatus::fromErrno("write " + path.string());
        ::close(fd);
        return drop(st);
    }
    SysStatus st;
    if (::fsync(fd) != 0) st = SysStatus::fromErrno("write " + path.string());
    if (::close(fd) != 0 && st.ok()) st = SysStatus::fromErrno("write " + path.string());
    if (!st.ok()) return drop(st);
    if (::rename(tmp.c_str(), path.c_str()) != 0) return drop(SysStatus::fromErrno("replace " + path.string()));
    unregisterStaging(tmp);
    return {};
}

SysStatus StagedFile::open(const fs::path& path) {
    abandon();
    path_ = path;
    staging_ = path;
    staging_ += ".part~";
    registerStaging(staging_);
    // What the user keeps holds customer data: private, whatever the umask.
    const int fd = createStaging(staging_, 0600);
    if (fd >= 0) file_ = ::fdopen(fd, "wb");
    if (!file_) {
        SysStatus st = fd < 0 ? stagingError(path, staging_) : SysStatus::fromErrno("create " + path.string());
        if (fd >= 0) {
            ::close(fd);
            ::unlink(staging_.c_str());
        }
        unregisterStaging(staging_);
        staging_.clear();
        return st;
    }
    written_ = 0;
    return {};
}

SysStatus StagedFile::write(ByteView bytes) {
    if (!file_) return SysStatus(EBADF, "write " + path_.string());
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
        return SysStatus::fromErrno("write " + path_.string());
    written_ += bytes.size();
    return {};
}

SysStatus StagedFile::finish() {
    if (finished_) return {};
    if (!file_) return SysStatus(EBADF, "write " + path_.string());
    SysStatus st;
    if (std::fflush(file_) != 0 || ::fsync(::fileno(file_)) != 0) st = SysStatus::fromErrno("write " + path_.string());
    if (std::fclose(file_) != 0 && st.ok()) st = SysStatus::fromErrno("write " + path_.string());
    file_ = nullptr;
    finished_ = st.ok();
    return st;
}

SysStatus StagedFile::commitAsNew() {
    if (SysStatus st = finish(); !st) {
        abandon();
        return st;
    }
    // renameat2(RENAME_NOREPLACE) gives the name in one step that fails when it is taken; a
    // file system without it gets a hard link, which fails the same way.
    int rc = ::renameat2(AT_FDCWD, staging_.c_str(), AT_FDCWD, path_.c_str(), RENAME_NOREPLACE);
    if (rc != 0 && errno == EINVAL) {
        rc = ::link(staging_.c_str(), path_.c_str());
        if (rc == 0) ::unlink(staging_.c_str());
    }
    if (rc != 0) {
        SysStatus st = SysStatus::fromErrno("create " + path_.string());
        abandon();
        return st;
    }
    unregisterStaging(staging_);
    finished_ = false;
    staging_.clear();
    return {};
}

SysStatus StagedFile::commit() { return commitTogether({this}); }

namespace {

// A second name for `target` under which its old contents outlive a replacement:
// "<target>.old~", "<target>.old~1", ..., never a name that exists. Empty when the file
// system has no hard links (the replacement then goes without a way back).
fs::path keepAside(const fs::path& target) {
    for (int i = 0; i < 100; ++i) {
        fs::path backup = target;
        backup += i == 0 ? std::string(".old~") : ".old~" + std::to_string(i);
        registerStaging(backup);
        if (::link(target.c_str(), backup.c_str()) == 0) return backup;
        unregisterStaging(backup);
        if (errno != EEXIST) return {};
    }
    return {};
}

}  // namespace

SysStatus StagedFile::commitTogether(std::initializer_list<StagedFile*> files,
                                     std::initializer_list<fs::path> removals) {
    auto abandonAll = [&] {
        for (StagedFile* f : files) f->abandon();
    };
    for (StagedFile* f : files) {
        if (SysStatus st = f->finish(); !st) {
            abandonAll();
            return st;
        }
    }
    struct Step {
        fs::path target;
        fs::path staging;  // empty: the target goes away
        bool existed = false;
        fs::path backup;
        bool done = false;
    };
    std::vector<Step> steps;
    for (StagedFile* f : files) steps.push_back({f->path_, f->staging_});
    for (const fs::path& r : removals) steps.push_back({r, {}});
    for (Step& s : steps) {
        struct stat st {};
        s.existed = ::lstat(s.target.c_str(), &st) == 0;
        // One rename replaces one file in one step; several need a way back.
        if (s.existed && steps.size() > 1) s.backup = keepAside(s.target);
    }
    SysStatus error;
    for (Step& s : steps) {
        if (!s.staging.empty()) {
            if (::rename(s.staging.c_str(), s.target.c_str()) != 0) error = SysStatus::fromErrno("replace " + s.target.string());
        } else if (s.existed && ::unlink(s.target.c_str()) != 0 && errno != ENOENT) {
            error = SysStatus::fromErrno("remove " + s.target.string());
        }
        if (!error.ok()) break;
        s.done = true;
    }
    if (!error.ok()) {
        for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
            if (!it->done) continue;
            if (!it->backup.empty()) ::rename(it->backup.c_str(), it->target.c_str());
            else if (!it->existed) ::unlink(it->target.c_str());
        }
    }
    for (Step& s : steps) {
        if (s.backup.empty()) continue;
        ::unlink(s.backup.c_str());  // gone already when it was put back
        unregisterStaging(s.backup);
    }
    if (!error.ok()) {
        abandonAll();
        return error;
    }
    for (StagedFile* f : files) {
        unregisterStaging(f->staging_);
        f->finished_ = false;
        f->staging_.clear();
    }
    return {};
}

void StagedFile::abandon() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    finished_ = false;
    if (!staging_.empty()) {
        ::unlink(staging_.c_str());
        unregisterStaging(staging_);
    }
    staging_.clear();
}

}  // namespace tpx

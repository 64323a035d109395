// Files of the TPX home folder: where it is, seeding it from the shipped data, looking up
// data files whatever the case of their names, and writing files so that a failure never
// leaves a half-written one behind.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/syserror.h"

struct stat;

namespace tpx {

namespace fs = std::filesystem;

// The user's home folder: $HOME when it is an absolute path, else the password database's
// entry (never a folder others share, such as /tmp); "/nonexistent" when there is none.
fs::path userHome();

// $TPX_HOME when set and not empty, else ~/.local/share/tpx (XDG_DATA_HOME respected).
fs::path tpxHome();

// The shipped data folder (DATA, user, Help): $TPX_DATA_DIR, else share/tpx-pc-tools/data
// under the installed program's prefix, else the source tree's data/ of this build.
fs::path shippedDataDir();

// Creates `home` when needed and copies every shipped file that it does not hold yet.
// Files already there are never overwritten, so the user's edits survive.
SysStatus seedHome(const fs::path& home, const fs::path& shipped);

// Resolves a relative name such as ".\\DATA\\cfgcomm.DAT" or "data/partial.dat" under
// `base`: separators may be "\\" or "/", "." elements are dropped, and each element is
// matched without regard to case when the exact spelling does not exist. Returns the
// existing file, or nullopt.
std::optional<fs::path> findFile(const fs::path& base, std::string_view relative);

// The path to create a file at: the existing file of any case (findFile), otherwise the
// name as spelled, under the folders that exist in any case.
fs::path pathForWrite(const fs::path& base, std::string_view relative);

// Opens `path` for reading as a regular file without ever waiting on it: the open does not
// block (a FIFO without a writer, a terminal waiting for its carrier), and anything but a
// regular file (a folder, a FIFO, a device, a socket) is refused. Returns the descriptor, in
// blocking mode and close-on-exec, or -1 with `error` set: what() is "open <path>", reason()
// says why in words ("it is a folder", "it is a named pipe (FIFO), not a regular file").
int openRegularFile(const fs::path& path, SysStatus* error);

// Text files the programs read whole (settings, messages, command, help and phone files)
// are small; a larger one is refused before anything is read, so a mistaken choice (a disk
// image, a 2 GB log) cannot hold a window while it fills memory.
constexpr std::uint64_t kMaxWholeFile = 64ull << 20;

// The whole regular file, or nullopt with `error` set (see openRegularFile; EFBIG when it
// holds more than `maxBytes`).
std::optional<std::string> readFile(const fs::path& path, SysStatus* error = nullptr,
                                    std::uint64_t maxBytes = kMaxWholeFile);

// Writes all of `size` bytes to `fd` (again after EINTR and short writes); false with errno
// set when a write fails.
bool writeFully(int fd, const void* data, std::size_t size);

// openRegularFile() with more: with `noFollow` a symbolic link at the name itself is refused
// too; `dirFd` is the folder a relative name is under; `shown` the name the error uses
// (empty: `path`); `st` gets the file's status.
int openRegularFile(const fs::path& path, bool noFollow, struct stat* st, SysStatus* error, int dirFd = -100,
                    const std::string& shown = {});

// A new file at `path` for writing, private to its owner (0600 whatever the umask): nothing
// may be at the name (O_CREAT|O_EXCL|O_NOFOLLOW). -1 with `error` set (EEXIST when taken).
int createNewFile(const fs::path& path, SysStatus* error);

// `path` opened to be written anew and private to its owner (0600; emptied unless `empty` is
// false): a symbolic link at the name is removed and a new file made in its place, never
// followed; anything else that is not a regular file of this user is refused. -1 with
// `error` set.
int createPrivateFile(const fs::path& path, SysStatus* error, bool empty = true);

// The folder `dir`, made 0700 when missing; refused (with the reason) when it is a symbolic
// link, not a folder, or belongs to another user.
SysStatus ensureOwnFolder(const fs::path& dir);

// A private folder (0700) under the temporary folder, removed with everything in it when
// this goes.
class TempFolder {
public:
    TempFolder() = default;
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    // "tpx-verify" makes /tmp/tpx-verify-XXXXXX.
    SysStatus create(const std::string& prefix);
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Writes `data` to a temporary file "<name>.tmp~" beside `path`, flushes it and renames it
// over `path`, so readers see either the old file or the complete new one.
// The file keeps the permissions the old one had (a new one is 0600: files the user keeps
// hold customer data); with `mode` it gets exactly that, whatever the umask. A symbolic link
// at the name is replaced, never followed.
SysStatus writeFileAtomically(const fs::path& path, std::string_view data, std::optional<unsigned> mode = std::nullopt);

// Staging files ("<name>.part~", "<name>.tmp~") are created only as new files
// (O_CREAT|O_EXCL|O_NOFOLLOW): a symbolic link planted at the name is removed, never
// written through, and what a killed run left there is removed before the name is created
// again.
//
// Removes every staging file of this process that has not taken its name yet: for an exit
// that cannot wait for the work to end (a second Ctrl-C). Any thread may call it.
void removeStagedFiles();
// A staging name made by other means (a folder filled file by file): registered before it is
// created, unregistered once it is renamed or removed; removeStagedFiles() removes a folder
// with everything in it.
void registerStaging(const fs::path& p);
void unregisterStaging(const fs::path& p);

// A file written piece by piece that appears under its name only when complete: the bytes
// go to "<name>.part~" beside it, commit() renames that over the name, and abandon() (or
// destruction without commit) removes it. An existing file of that name stays untouched
// until the commit.
class StagedFile {
public:
    StagedFile() = default;
    ~StagedFile() { abandon(); }
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    SysStatus open(const fs::path& path);
    SysStatus write(ByteView bytes);
    // Flushes and closes the staging file; the name still shows the old file.
    SysStatus finish();
    // finish(), then replaces the named file.
    SysStatus commit();
    // finish(), then gives the file its name only when nothing has that name: fails with
    // EEXIST (and abandons the staged file) when a file, link or folder is there.
    SysStatus commitAsNew();
    void abandon();
    bool isOpen() const { return file_ != nullptr || finished_; }
    const fs::path& path() const { return path_; }
    // Where the bytes go until the file takes its name.
    const fs::path& stagingPath() const { return staging_; }
    std::uint64_t written() const { return written_; }

    // Commits several files as one: every staged file replaces its name and every path in
    // `removals` goes away, or, when any step fails, each name is left with the file it had
    // before. The staged files are finished first (a write error surfaces there, before any
    // name changes). On failure the staged files are abandoned.
    static SysStatus commitTogether(std::initializer_list<StagedFile*> files,
                                    std::initializer_list<fs::path> removals = {});

private:
    fs::path path_;
    fs::path staging_;
    std::FILE* file_ = nullptr;
    bool finished_ = false;
    std::uint64_t written_ = 0;
};

// The folder the running program was started from (resolved /proc/self/exe).
fs::path programFolder();

}  // namespace tpx

#include "tpxadmin/link/transcript.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "common/files.h"

namespace tpx::admin {

namespace {
// Opens `path` for this run alone: never through a link someone planted (the link itself is
// replaced), only a regular file of this user's, readable by its owner only (it holds what
// the switch sent), and locked, so a second run sharing the home does not empty the first
// one's transcript. -1 with errno EWOULDBLOCK when another run holds it.
int openLocked(const std::filesystem::path& path) {
    // Emptied only once locked: the other run's transcript stays whole.
    const int fd = createPrivateFile(path, nullptr, false);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ftruncate(fd, 0) != 0) {
        const int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    return fd;
}
}  // namespace

bool Transcript::open(const std::filesystem::path& path) {
    close();
    int fd = openLocked(path);
    path_ = path;
    if (fd < 0 && errno == EWOULDBLOCK) {
        // Another run writes the usual one: this run gets its own beside it.
        path_ = path.parent_path() / (path.stem().string() + "-" + std::to_string(::getpid()) + path.extension().string());
        fd = openLocked(path_);
    }
    if (fd < 0) return false;
    written_ = 0;
    file_ = ::fdopen(fd, "wb");
    if (!file_) ::close(fd);
    return file_ != nullptr;
}

void Transcript::close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    flushDue_ = false;
}

void Transcript::flush() {
    flushDue_ = false;
    if (file_) std::fflush(file_);
}

void Transcript::line(std::string_view side, std::string_view arrow, std::string_view text, bool now) {
    if (!file_) return;
    std::string l = timeStamp(loop_);
    l.append(" ").append(side).append(" ").append(arrow).append(" ").append(text).append("\n");
    if (written_ + l.size() > kRotateBytes) rotate();
    if (!file_) return;
    std::fwrite(l.data(), 1, l.size(), file_);
    written_ += l.size();
    if (now) {
        flush();
    } else if (!flushDue_) {
        flushDue_ = true;
        // One timer at a time: a flush in between (a line sent) leaves it running, so a
        // transfer's every block does not post one of its own.
        if (flushTimer_) return;
        flushTimer_ = true;
        loop_.postAfter(kReceivedMs, [weak = std::weak_ptr<Transcript*>(self_)] {
            if (auto self = weak.lock()) {
                (*self)->flushTimer_ = false;
                if ((*self)->flushDue_) (*self)->flush();
            }
        });
    }
}

void Transcript::rotate() {
    // A switch that floods the line must not fill the disk: the full file becomes
    // "<name>.1" (replacing an older one) and a new one begins, so at most twice the limit
    // is kept, the latest events always among it.
    std::filesystem::path older = path_;
    older += ".1";
    std::fclose(file_);
    file_ = nullptr;
    flushDue_ = false;
    written_ = 0;
    if (::rename(path_.c_str(), older.c_str()) != 0) return;
    const int fd = openLocked(path_);
    if (fd >= 0) file_ = ::fdopen(fd, "wb");
    if (!file_ && fd >= 0) ::close(fd);
}

void Transcript::note(std::string_view side, std::string_view text) { line(side, ":", text); }
void Transcript::sentMasked(std::string_view side, std::size_t count) {
    std::string stars;
    for (std::size_t i = 0; i < count; ++i) stars += "** ";
    line(side, "<-", stars);
}
void Transcript::sent(std::string_view side, ByteView bytes) { line(side, "<-", hexList(bytes)); }
void Transcript::received(std::string_view side, ByteView bytes) { line(side, "->", hexList(bytes), false); }

}  // namespace tpx::admin

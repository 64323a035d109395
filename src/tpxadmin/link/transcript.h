// The link transcript ".\\trace.txt": one line per link event, each stamped with the local
// time. "(L)" is the serial link, "(R)" the ISDN link; "<-" is data sent by TpxAdmin, "->"
// data received. Each line goes to the file at once, except received data: text pouring in
// would cost a write for each chunk, so those lines go out with the next other line, the
// close or kReceivedMs later, whichever comes first.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string_view>

#include "common/bytes.h"
#include "common/clock.h"

namespace tpx::admin {

class Transcript {
public:
    explicit Transcript(EventLoop& loop) : loop_(loop) {}
    ~Transcript() { close(); }
    Transcript(const Transcript&) = delete;
    Transcript& operator=(const Transcript&) = delete;

    // Creates the file anew (emptied, 0600, not through a symbolic link). While another run
    // holds it, this run writes "trace-PID.txt" beside it instead (path()). Without an open
    // file every write does nothing.
    bool open(const std::filesystem::path& path);
    // The file written (empty before open()).
    const std::filesystem::path& path() const { return path_; }
    void close();
    bool isOpen() const { return file_ != nullptr; }

    // "hh:mm:ss (L) : Connection Success.\n" for side "(L)" and note "Connection Success."
    void note(std::string_view side, std::string_view text);
    // "hh:mm:ss (L) <- 41 0d \n"
    void sent(std::string_view side, ByteView bytes);
    // "hh:mm:ss (L) -> 41 0d \n"
    void received(std::string_view side, ByteView bytes);
    // "hh:mm:ss (L) <- ** ** \n": a password's bytes, only their count shown.
    void sentMasked(std::string_view side, std::size_t count);
    // "hh:mm:ss (R) <- f9\n": a send written as given.
    void sentText(std::string_view side, std::string_view text) { line(side, "<-", text); }

    static constexpr int kReceivedMs = 100;
    // Past this size the file is kept as "<name>.1" and a new one begins.
    static constexpr std::size_t kRotateBytes = 32u << 20;

private:
    std::filesystem::path path_;
    void line(std::string_view side, std::string_view arrow, std::string_view text, bool now = true);
    void flush();
    void rotate();
    std::size_t written_ = 0;

    EventLoop& loop_;
    std::FILE* file_ = nullptr;
    // Received lines wait in the stream's buffer for a flush posted on the loop.
    bool flushDue_ = false;
    bool flushTimer_ = false;
    std::shared_ptr<Transcript*> self_ = std::make_shared<Transcript*>(this);
};

}  // namespace tpx::admin

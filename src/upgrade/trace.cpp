/*
 * Writes a session's trace files and builds the monitor's text. TraceFile wraps one stdio stream
 * on a newly created file and flushes each write. SessionTrace names its protocol file first,
 * retrying on a taken name, then opens the two frame files on the same base. MonitorRing keeps
 * recent lines in a fixed circle, and the last two functions give the monitor's line-end rule and
 * opening text.
 */
#include "upgrade/trace.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>

#include "common/bytes.h"
#include "common/files.h"

namespace tpx::upgrade {

bool TraceFile::open(const std::filesystem::path& path, bool textMode, SysStatus* error) {
    // Closing first lets one TraceFile be reopened without leaking the stream it had.
    close();
    // Always a new file of this user's: the folder may be shared, and a name someone else
    // made (a link to another file) is never written through.
    const int fd = createNewFile(path, error);
    if (fd < 0) return false;
    file_ = ::fdopen(fd, "wb");
    if (!file_) {
        if (error) *error = SysStatus::fromErrno("create " + path.string());
        ::close(fd);
    }
    text_ = textMode;
    return file_ != nullptr;
}

void TraceFile::close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

void TraceFile::write(std::string_view text) {
    if (!file_) return;
    if (!text_) {
        std::fwrite(text.data(), 1, text.size(), file_);
    } else {
        for (char c : text) {
            // Text mode sends each LF as CR LF, so "a\nb" is written as four bytes.
            if (c == '\n') std::fputc('\r', file_);
            std::fputc(c, file_);
        }
    }
    // Flushing after every write keeps the file's contents current up to the last line written.
    std::fflush(file_);
}

void TraceFile::vprintf(const char* format, va_list args) {
    if (!file_) return;
    write(formatText(format, args));
}

void TraceFile::printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
}

void SessionTrace::setLevel(int level) {
    // Level 0 sets both flags, level 1 only verbose_, and 2 or any other value neither.
    detail_ = level == 0;
    verbose_ = level == 0 || level == 1;
}

std::filesystem::path traceBasePath(const std::filesystem::path& folder, std::string_view prefix, LocalTime t) {
    char name[32];
    std::snprintf(name, sizeof name, "%.*s%02d%02d%02d", static_cast<int>(prefix.size()), prefix.data(), t.hour,
                  t.minute, t.second);
    return folder / "Trace" / name;
}

SessionTrace::OpenResult SessionTrace::open(const std::filesystem::path& folder, std::string_view prefix,
                                            LocalTime start, bool textMode) {
    close();
    current_ = 0;
    error_ = {};
    const std::filesystem::path dir = folder / "Trace";
    if (SysStatus st = ensureOwnFolder(dir); !st) {
        error_ = st;
        return OpenResult::ProtocolFailed;
    }
    const std::filesystem::path first = traceBasePath(folder, prefix, start);
    auto with = [&](const char* ext) {
        // Reads base_ when called, not when made, so base_ must be set before each use.
        std::filesystem::path p = base_;
        p += ext;
        return p;
    };
    // A session started in the same second as an earlier one (or a name taken by anything)
    // gets the next free name: "Local101500-1.prt".
    for (int n = 0;; ++n) {
        base_ = first;
        if (n > 0) base_ += "-" + std::to_string(n);
        if (protocol_.open(with(".prt"), textMode, &error_)) break;
        // Only a taken name moves on to the next; at most 100 names are tried, the bare one and
        // "-1" to "-99".
        if (error_.code() != EEXIST || n == 99) return OpenResult::ProtocolFailed;
    }
    // The frame files take the base the protocol file got, so all three share one name.
    if (!first_.open(with(".001"), false, &error_)) return OpenResult::FirstFrameFailed;
    if (!second_.open(with(".002"), false, &error_)) return OpenResult::SecondFrameFailed;
    return OpenResult::Ok;
}

void SessionTrace::close() {
    protocol_.close();
    first_.close();
    second_.close();
}

int MonitorRing::add(std::string_view line) {
    // last_ starts at kLines - 1, so the first line lands at position 0 and the 21st overwrites
    // it.
    last_ = (last_ + 1) % kLines;
    lines_[last_] = std::string(line.substr(0, kLineMax));
    return last_;
}

void appendMonitorLine(std::string& text, std::string_view line) {
    text += line;
    // An empty line still gets its line end, which is how the empty string from ProgressDots
    // breaks the row of dots.
    if (line.empty() || line.front() != '.') text += "\r\n";
}

std::string monitorBanner(bool remote) {
    const std::string rule = remote ? "               ===============================\r\n"
                                    : "               ==============================\r\n";
    const std::string title = remote ? "                 Remote SW Upgrade monitor ver 1.0\r\n"
                                     : "                 Local SW Upgrade monitor ver 1.0\r\n";
    return " \r\n" + rule + title + rule;
}

}  // namespace tpx::upgrade

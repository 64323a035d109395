// The small error value an OS failure becomes: errno's number and text, captured where
// the call failed, plus what was being done. No exception crosses a module boundary.
#pragma once

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace tpx {

class SysStatus {
public:
    SysStatus() = default;
    SysStatus(int code, std::string what) : code_(code), what_(std::move(what)) {}
    // A failure whose cause errno's text would not name well ("it is a named pipe").
    SysStatus(int code, std::string what, std::string reason)
        : code_(code), what_(std::move(what)), reason_(std::move(reason)) {}
    // Captures errno as it is now.
    static SysStatus fromErrno(std::string what) { return SysStatus(errno, std::move(what)); }

    bool ok() const { return code_ == 0; }
    explicit operator bool() const { return ok(); }
    int code() const { return code_; }
    const std::string& what() const { return what_; }
    // Why, in words: the reason given, else errno's text ("No such file or directory").
    std::string reason() const {
        if (ok()) return {};
        return reason_.empty() ? std::string(std::strerror(code_)) : reason_;
    }
    // Whether a reason was given rather than errno's text.
    bool hasReason() const { return !reason_.empty(); }
    // "open /dev/ttyS0: No such file or directory"
    std::string message() const {
        if (ok()) return {};
        return what_.empty() ? reason() : what_ + ": " + reason();
    }

private:
    int code_ = 0;
    std::string what_;
    std::string reason_;
};

// Why a line went, in the words of a technician rather than errno's: a pseudo-terminal or a
// serial port whose other end closed reports EPIPE, EIO, ENXIO or ECONNRESET; an unplugged
// adapter ENODEV.
inline std::string lineLostReason(int error) {
    switch (error) {
        case EPIPE:
        case EIO:
        case ENXIO:
        case ECONNRESET: return "the far end closed the line";
        case ENODEV: return "the serial adapter was unplugged";
        default: return std::strerror(error);
    }
}

}  // namespace tpx

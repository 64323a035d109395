// Standard input read on a thread of its own, handed to the command's event loop.
#pragma once

#include <functional>
#include <string>
#include <thread>

#include "common/clock.h"

namespace tpx::cli {

// Reads stdin and posts what it read to the loop; joined before the loop goes away.
//   raw   keys as typed; Ctrl-A X ends the input, Ctrl-A Ctrl-A is one Ctrl-A
//   line  every "\n" becomes "\r"
// `end` is posted at the end of input (or Ctrl-A X); destroying the reader stops it
// without posting `end`.
class InputReader {
public:
    InputReader(EventLoop& loop, bool raw, std::function<void(std::string)> send, std::function<void()> end);
    ~InputReader();
    InputReader(const InputReader&) = delete;
    InputReader& operator=(const InputReader&) = delete;

private:
    void run();
    void flush(const std::string& out);

    EventLoop& loop_;
    bool raw_;
    std::function<void(std::string)> send_;
    std::function<void()> end_;
    int stopFd_ = -1;
    std::thread thread_;
};

}  // namespace tpx::cli

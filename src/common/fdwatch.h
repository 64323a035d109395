// What a loop that sleeps in poll() offers a device besides the EventLoop: it reads a
// descriptor itself. A device asks for it with dynamic_cast; a loop without it (a window
// loop, the virtual one of the tests) leaves the device to its own reader thread.
#pragma once

#include <functional>

namespace tpx {

class DescriptorWatch {
public:
    virtual ~DescriptorWatch() = default;
    // Whether the calling thread may hand this loop a descriptor: the loop is run by it.
    virtual bool watchesDescriptors() const = 0;
    // Loop thread: from now on every wait calls `onReady` when `fd` has input, hung up or
    // failed, until unwatch(fd), which `onReady` itself may call. One watch per descriptor.
    virtual void watchReadable(int fd, std::function<void()> onReady) = 0;
    virtual void unwatch(int fd) = 0;
};

}  // namespace tpx

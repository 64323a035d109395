/*
 * Creates pseudo-terminal pairs and wraps the master side in an FdDevice. openPty puts the pair in
 * raw mode at 9600 baud, makes the master non-blocking and both ends close-on-exec, and returns
 * the slave descriptor as a keeper. ptyMasterDevice then gives both descriptors to a PtyMaster,
 * which closes the master and then the keeper on destruction, and passes each read through the
 * optional check.
 */
#include "platform/pty.h"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace tpx {

namespace {
class PtyMaster : public FdDevice {
public:
    PtyMaster(EventLoop& loop, int fd, std::string name, int keeper, ReadCheck check)
        : FdDevice(loop, fd, std::move(name)), keeper_(keeper), check_(std::move(check)) {}
    ~PtyMaster() override {
        close();
        if (keeper_ >= 0) ::close(keeper_);
    }
    void purge() override {
        if (fd() >= 0) ::tcflush(fd(), TCIOFLUSH);
    }

protected:
    std::size_t filterInput(std::uint8_t* data, std::size_t n) override {
        // A read is kept whole or dropped whole (0 bytes handed on); it is never trimmed.
        return !check_ || check_(ByteView(data, n)) ? n : 0;
    }

private:
    int keeper_;
    ReadCheck check_;
};
}  // namespace

PtyPair openPty(SysStatus* error) {
    PtyPair pair;
    int master = -1, slave = -1;
    char name[256] = {};
    termios raw{};
    ::cfmakeraw(&raw);
    raw.c_cflag |= CREAD | CLOCAL;
    ::cfsetspeed(&raw, B9600);
    // On failure the pair keeps -1 in both descriptors and an empty slave path.
    if (::openpty(&master, &slave, name, &raw, nullptr) != 0) {
        if (error) *error = SysStatus::fromErrno("openpty");
        return pair;
    }
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    pair.master = master;
    pair.slaveKeeper = slave;
    pair.slavePath = name;
    return pair;
}

std::unique_ptr<FdDevice> ptyMasterDevice(PtyPair& pair, EventLoop& loop, ReadCheck check) {
    auto dev = std::make_unique<PtyMaster>(loop, pair.master, pair.slavePath, pair.slaveKeeper, std::move(check));
    // Ownership moves to the device, so the pair no longer holds descriptors that something else
    // could close a second time.
    pair.master = pair.slaveKeeper = -1;
    return dev;
}

}  // namespace tpx

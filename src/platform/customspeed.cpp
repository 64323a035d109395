/*
 * Each function reads the complete termios2 settings before writing them back, so TCSETS2 changes
 * only the fields it touches; a failed ioctl gives false or -1.
 */
#include "platform/customspeed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace tpx {

bool setCustomSpeed(int fd, int baud) {
    struct termios2 t {};
    if (::ioctl(fd, TCGETS2, &t) != 0) return false;
    // Both speed fields are cleared (the input field sits IBSHIFT bits up) and set to BOTHER, so
    // the kernel uses the numeric c_ispeed and c_ospeed.
    t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    t.c_ispeed = static_cast<speed_t>(baud);
    t.c_ospeed = static_cast<speed_t>(baud);
    return ::ioctl(fd, TCSETS2, &t) == 0;
}

bool setReadMinimum(int fd, unsigned char vmin) {
    struct termios2 t {};
    if (::ioctl(fd, TCGETS2, &t) != 0) return false;
    t.c_cc[VMIN] = vmin;
    t.c_cc[VTIME] = 0;
    return ::ioctl(fd, TCSETS2, &t) == 0;
}

int customSpeed(int fd) {
    struct termios2 t {};
    if (::ioctl(fd, TCGETS2, &t) != 0) return -1;
    return static_cast<int>(t.c_ospeed);
}

}  // namespace tpx

// Line speeds that have no termios constant (14400 baud), set and read through the kernel's
// termios2 (BOTHER), and the read minimum, changed alone. Kept apart: its header cannot meet
// <termios.h> in one file.
#pragma once

namespace tpx {

// Sets both directions of `fd` to `baud` bits per second, keeping every other setting.
// False (errno set) when the driver refuses.
bool setCustomSpeed(int fd, int baud);
// The output speed of `fd` in bits per second, or -1.
int customSpeed(int fd);
// VMIN of `fd` (0..255), VTIME 0, every other setting (a custom speed too) kept; two system
// calls, where tcsetattr() makes four.
bool setReadMinimum(int fd, unsigned char vmin);

}  // namespace tpx

// A serial port on a termios device. Opening is exclusive (the UUCP lock file that other
// serial programs honour, TIOCEXCL, plus an flock so that a second opener is refused even
// when it runs as root), raw and non-blocking; the settings found at open are restored on
// close, and the lock file goes. Line parameters are applied, read back and checked.
//
// A pseudo-terminal keeps the speed, stop bits and handshakes it is given, but the kernel
// forces 8 data bits and no parity on it; the read-back accepts that on a pseudo-terminal.
//
// Rates without a termios constant (14400) are set through the kernel's termios2.
//
// Not available through termios: the DSR handshake (no flag exists; the port ignores DSR),
// 1.5 stop bits (CSTOPB gives 1.5 with 5 data bits on 8250-style UARTs, 2 otherwise),
// driver queue sizes (the kernel's buffers are used) and the Windows-style "IO pending" read
// path (the reader only reads what poll() reports as arrived, so a read never waits).
#pragma once

#include <termios.h>

#include <memory>
#include <string>

#include "platform/fddevice.h"
#include "platform/uucplock.h"

namespace tpx {

class SerialPort : public FdDevice {
public:
    // Fails with ENOENT for a missing device, EBUSY when another program holds it (its
    // reason names the PID and program of a lock file), ENOTTY when the path is not a
    // terminal device.
    static std::unique_ptr<SerialPort> open(const std::string& path, EventLoop& loop,
                                            SysStatus* error);
    ~SerialPort() override;

    SysStatus configure(const SerialParams& params) override;
    void close() override;
    void purge() override;
    void purgeInput() override;
    SysStatus setDtr(bool on) override;
    SysStatus setRts(bool on) override;
    // DCD through TIOCMGET; nullopt on a pseudo-terminal or an adapter without the line.
    std::optional<bool> carrier() override;
    // The configured baud rate; 0 on a pseudo-terminal, whose rate is only a setting.
    int lineRate() const override { return pseudoTerminal_ ? 0 : baud_; }

    // The termios speed constant for a baud rate, or 0 when termios has none.
    static speed_t speedFor(int baud);
    // Sets `t` to raw mode with the line parameters; false for parameters termios lacks
    // (configure() still takes other rates, through termios2).
    static bool makeTermios(const SerialParams& params, termios& t);

protected:
    void beforeClose() override;
    // VMIN with no VTIME: poll() reports input once that many bytes are in.
    bool setReadMinimum(std::size_t n) override;
    int configuredBaud() const override { return baud_; }

private:
    SerialPort(EventLoop& loop, int fd, std::string path, const termios& original, std::unique_ptr<UucpLock> lock);
    SysStatus setModemLine(int bit, bool on);

    termios original_;
    std::unique_ptr<UucpLock> lock_;  // none where the lock folder takes no files
    bool pseudoTerminal_ = false;
    int baud_ = 0;
};

}  // namespace tpx

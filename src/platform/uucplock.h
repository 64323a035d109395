// UUCP lock files of serial devices, the convention minicom, picocom, ser2net and the other
// serial programs honour: /run/lock/LCK..<device name> holds the PID of the program using
// the device, in the HDB format (ten ASCII characters, right-aligned, and a line end).
//
// A lock naming a live process refuses the device; one naming a dead process (or nothing
// readable) is stale and removed. The name is the base name of the device the path leads
// to, so /dev/serial/by-id/... and /dev/ttyUSB0 share one lock. The folder is $TPX_LOCK_DIR
// when set (tests), else /run/lock. Where the folder cannot be written (an ordinary user
// outside the lock group, a system without it) the device is used without a lock file:
// that is said once per process, through the warning sink.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "common/syserror.h"

namespace tpx {

class UucpLock {
public:
    // Takes the lock of `devicePath`. nullptr with EBUSY (naming the PID, its program and the
    // file) when a live process holds it; nullptr without an error where no lock file can be
    // made (the warning went out).
    static std::unique_ptr<UucpLock> acquire(const std::string& devicePath, SysStatus* error);
    // Who holds the lock of `devicePath`, as acquire() would refuse it; ok when nobody.
    // Changes nothing.
    static SysStatus check(const std::string& devicePath);
    // Removes the lock file (only while it still names this process).
    ~UucpLock();
    UucpLock(const UucpLock&) = delete;
    UucpLock& operator=(const UucpLock&) = delete;

    const std::string& path() const { return path_; }
    // $TPX_LOCK_DIR, else /run/lock.
    static std::string folder();
    // The lock file of `devicePath`: <folder>/LCK..<base name of the real device>.
    static std::string lockPath(const std::string& devicePath);
    // Where the once-only note about an unwritable folder goes (default: standard error,
    // after the program's name).
    static void setWarningSink(std::function<void(const std::string&)> sink);

private:
    explicit UucpLock(std::string path) : path_(std::move(path)) {}
    std::string path_;
};

}  // namespace tpx

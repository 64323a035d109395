// UUCP lock files in a folder of the test's own (TPX_LOCK_DIR): what is written, who is
// refused, what is taken as stale, and a folder that takes no files.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "common/files.h"
#include "platform/uucplock.h"

using namespace tpx;
namespace fs = std::filesystem;

namespace {

// Sets up a lock folder for one test: a directory under the system temp folder, with this
// process's PID in its name so that test processes running in parallel do not share it.
// TPX_LOCK_DIR points at it, so UucpLock writes its files there.
struct LockFolder {
    LockFolder() {
        dir = fs::temp_directory_path() / ("tpx-locks-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        ::setenv("TPX_LOCK_DIR", dir.c_str(), 1);
    }
    // The variable is cleared before the folder goes, so later lock calls in this process do not
    // aim at a removed directory.
    ~LockFolder() {
        ::unsetenv("TPX_LOCK_DIR");
        fs::remove_all(dir);
    }
    // Writes the given bytes as the lock file of /dev/ttyUSB9. "LCK.." plus the device's base name
    // is the path that acquire() is shown to use.
    void plant(const std::string& bytes) const { std::ofstream(dir / "LCK..ttyUSB9", std::ios::binary) << bytes; }
    std::string lockText() const { return readFile(dir / "LCK..ttyUSB9").value_or("<none>"); }
    fs::path dir;
};

// A process that lives until the test ends it, and one that has ended.
pid_t sleeper() {
    // The child replaces itself with "sleep 60". If the exec fails it leaves with 127 and does not
    // run the rest of the test.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execlp("sleep", "sleep", "60", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Until its exec is done the child still bears this program's name, which the lock's
    // message would show.
    for (int i = 0; i < 500; ++i) {
        // Polls the child's comm up to 500 times, 10 ms apart, so for about 5 s. The PID is
        // returned whether or not "sleep" showed up.
        std::string comm;
        std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/comm"), comm);
        if (comm == "sleep") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pid;
}
// A child that exits at once and is reaped by waitpid, so its PID no longer names a running
// process.
pid_t deadPid() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}
// HDB form: the PID right-aligned in ten characters, then a newline. PID 4242 gives six spaces,
// "4242" and "\n". The 16-byte buffer holds those 11 characters and the terminator.
std::string hdb(pid_t pid) {
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
    return text;
}

}  // namespace

// Taking the lock writes our own PID in HDB form. Releasing it by destroying the lock deletes the
// file and leaves the folder empty.
TEST(UucpLock, WritesItsPidInHdbFormatAndRemovesItOnRelease) {
    LockFolder folder;
    SysStatus error;
    auto lock = UucpLock::acquire("/dev/ttyUSB9", &error);
    ASSERT_TRUE(lock) << error.message();
    EXPECT_EQ(folder.lockText(), hdb(::getpid()));
    EXPECT_EQ(lock->path(), (folder.dir / "LCK..ttyUSB9").string());
    lock.reset();
    EXPECT_FALSE(fs::exists(folder.dir / "LCK..ttyUSB9"));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.dir), fs::directory_iterator()), 0);
}

// Every planted lock names either the running sleeper or something that is not a live process.
TEST(UucpLock, RefusesALiveHolderAndTakesOverAStaleLock) {
    LockFolder folder;
    const pid_t live = sleeper();
    const pid_t dead = deadPid();
    struct Case {
        const char* what;
        std::string planted;
        bool refused;
    } cases[] = {
        {"a live process, HDB text", hdb(live), true},
        {"a live process, the oldest binary format", std::string(reinterpret_cast<const char*>(&live), sizeof live), true},
        {"a live process, text without padding", std::to_string(live) + "\n", true},
        {"a process that has ended", hdb(dead), false},
        {"no PID at all", "garbage\n", false},
        {"an empty file", "", false},
    };
    // Each case plants its file over what the last case left. The last case's lock, destroyed at
    // the end of the loop body, has already removed its own file. check() must agree with
    // acquire() on every case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        folder.plant(c.planted);
        SysStatus error;
        auto lock = UucpLock::acquire("/dev/ttyUSB9", &error);
        EXPECT_EQ(UucpLock::check("/dev/ttyUSB9").ok(), !c.refused);
        if (c.refused) {
            EXPECT_FALSE(lock);
            EXPECT_EQ(error.code(), EBUSY);
            // The reason text is built from the holder's PID, its command name ("sleep", which is
            // why sleeper() waits for the exec) and the lock file's path.
            EXPECT_EQ(error.reason(), "in use by PID " + std::to_string(live) + " (sleep), whose lock file is " +
                                          (folder.dir / "LCK..ttyUSB9").string());
            EXPECT_EQ(folder.lockText(), c.planted);  // left as it was
        } else {
            ASSERT_TRUE(lock) << error.message();
            EXPECT_EQ(folder.lockText(), hdb(::getpid()));
        }
    }
    ::kill(live, SIGKILL);
    ::waitpid(live, nullptr, 0);
}

// A lock folder that cannot be created because its parent is a plain file (ENOTDIR). acquire()
// then hands back no lock but leaves the status ok, so the device may still be opened.
TEST(UucpLock, AFolderThatTakesNoFilesIsSaidOnceAndTheDeviceStillOpens) {
    LockFolder folder;
    std::ofstream(folder.dir / "file") << "x";
    ::setenv("TPX_LOCK_DIR", (folder.dir / "file" / "locks").c_str(), 1);
    std::vector<std::string> notes;
    UucpLock::setWarningSink([&](const std::string& note) { notes.push_back(note); });
    // Two attempts, yet only one note is expected: the warning is given once, not once per
    // attempt.
    for (int i = 0; i < 2; ++i) {
        SysStatus error;
        EXPECT_FALSE(UucpLock::acquire("/dev/ttyUSB9", &error));
        EXPECT_TRUE(error.ok());
    }
    // Clears the sink so that later tests in this process do not push into the vector this test
    // destroys.
    UucpLock::setWarningSink({});
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0], (folder.dir / "file" / "locks").string() +
                            " takes no lock files (Not a directory): serial ports are locked against other TPX "
                            "programs only, not against other serial programs");
}

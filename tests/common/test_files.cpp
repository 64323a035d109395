#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include <cstdlib>
#include <fstream>
#include <functional>

#include "common/files.h"
#include "common/inifile.h"
#include "common/secrets.h"
#include "testutil.h"

using namespace tpx;

TEST(Files, FindFileIgnoresCaseAndTakesBackslashesAndDots) {
    TempDir dir;
    fs::create_directories(dir.path() / "DATA");
    writeText(dir.path() / "DATA" / "CFGCOMM.DAT", "x");
    auto found = findFile(dir.path(), ".\\DATA\\cfgcomm.DAT");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->filename(), "CFGCOMM.DAT");
    EXPECT_TRUE(findFile(dir.path(), "data/CfgComm.dat"));
    EXPECT_FALSE(findFile(dir.path(), ".\\DATA\\missing.dat"));
    // A new file goes into the existing folder of any case, named as spelled.
    EXPECT_EQ(pathForWrite(dir.path(), ".\\data\\partial.dat"), dir.path() / "DATA" / "partial.dat");
    EXPECT_EQ(pathForWrite(dir.path(), ".\\DATA\\cfgcomm.DAT"), dir.path() / "DATA" / "CFGCOMM.DAT");
}

TEST(Files, SeedingCopiesWhatIsMissingAndKeepsTheUsersFiles) {
    TempDir shipped, home;
    fs::create_directories(shipped.path() / "DATA");
    fs::create_directories(shipped.path() / "user");
    writeText(shipped.path() / "DATA" / "ADM56.ERR", "shipped");
    writeText(shipped.path() / "DATA" / "CAN56.LCD", "shipped");
    fs::create_directories(home.path() / "data");
    writeText(home.path() / "data" / "adm56.err", "edited by the site");

    ASSERT_TRUE(seedHome(home.path(), shipped.path()).ok());
    EXPECT_EQ(readText(home.path() / "data" / "adm56.err"), "edited by the site");
    EXPECT_EQ(readText(home.path() / "data" / "CAN56.LCD"), "shipped");
    EXPECT_TRUE(fs::is_directory(home.path() / "user"));
    EXPECT_FALSE(fs::exists(home.path() / "DATA"));  // no second folder of another case
}

TEST(Files, TpxHomeFollowsTheEnvironment) {
    ScopedEnv a("TPX_HOME", "/some/where");
    EXPECT_EQ(tpxHome(), fs::path("/some/where"));
    ScopedEnv b("TPX_HOME", "");
    ScopedEnv c("XDG_DATA_HOME", "");
    ScopedEnv d("HOME", "/home/u");
    EXPECT_EQ(tpxHome(), fs::path("/home/u/.local/share/tpx"));
}

// Every odd thing a name can stand for is refused at once, never waited on and never read
// into memory: a FIFO without a writer (its open would block), a device that never ends, a
// folder, and a file far too large for a text file.
TEST(Files, OddPathsAreRefusedAtOnceWithTheirReason) {
    TempDir dir;
    const fs::path fifo = dir.path() / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path sparse = dir.path() / "sparse.dat";
    {
        std::ofstream f(sparse, std::ios::binary);
        f.seekp((2ll << 30) - 1);
        f.put('\0');
    }
    const fs::path text = dir.path() / "ok.txt";
    writeText(text, "line\n");
    struct Case {
        fs::path path;
        int code;
        std::string reason;
    };
    const Case cases[] = {
        {fifo, ENOTSUP, "it is a named pipe (FIFO), not a regular file"},
        {"/dev/zero", ENOTSUP, "it is a device, not a regular file"},
        {dir.path(), EISDIR, "it is a folder, not a file"},
        {sparse, EFBIG, "it is too large for this kind of file (2147483648 bytes, at most 67108864)"},
        {dir.path() / "missing", ENOENT, "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        const auto start = std::chrono::steady_clock::now();
        SysStatus error;
        EXPECT_FALSE(readFile(c.path, &error));
        EXPECT_EQ(error.code(), c.code);
        EXPECT_EQ(error.reason(), c.reason);
        EXPECT_EQ(error.what(), "open " + c.path.string());
        if (c.code != EFBIG) {
            EXPECT_EQ(openRegularFile(c.path, &error), -1);
            EXPECT_EQ(error.reason(), c.reason);
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    }
    // A regular file opens in blocking mode and reads whole.
    EXPECT_EQ(readFile(text), "line\n");
    SysStatus error;
    const int fd = openRegularFile(text, &error);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    ::close(fd);
}

TEST(Files, AtomicWriteReplacesWholeOrLeavesTheOldFile) {
    TempDir dir;
    fs::path f = dir.path() / "settings.dat";
    ASSERT_TRUE(writeFileAtomically(f, "first").ok());
    ASSERT_TRUE(writeFileAtomically(f, "second").ok());
    EXPECT_EQ(readText(f), "second");
    // A path whose folder is a file cannot be written: an error, and nothing else changes.
    writeText(dir.path() / "plain", "x");
    SysStatus st = writeFileAtomically(dir.path() / "plain" / "f", "data");
    EXPECT_FALSE(st.ok());
    EXPECT_NE(st.message().find("plain/f"), std::string::npos);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST(IniFile, RoundTripsSectionsAndKeys) {
    TempDir dir;
    IniFile ini;
    ini.setValue("Ports", "COM1", "/dev/ttyUSB0");
    ini.setValue("Ports", "TELNET", "server:4001");
    ini.setValue("Other", "Key", "a b c");
    ASSERT_TRUE(ini.save(dir.path() / "sub" / "p.conf").ok());
    IniFile back = IniFile::load(dir.path() / "sub" / "p.conf");
    EXPECT_EQ(back.value("Ports", "COM1"), "/dev/ttyUSB0");
    EXPECT_EQ(back.value("Ports", "TELNET"), "server:4001");
    EXPECT_EQ(back.value("Other", "Key"), "a b c");
    EXPECT_FALSE(back.value("Ports", "COM2"));
    EXPECT_FALSE(IniFile::load(dir.path() / "missing.conf").value("Ports", "COM1"));
}

TEST(Files, StagedFilesCommittedTogetherReplaceAllOrNone) {
    TempDir dir;
    const fs::path a = dir.path() / "site.usr", b = dir.path() / "site.exp", c = dir.path() / "old.exp";
    writeText(a, "old a");
    writeText(b, "old b");
    writeText(c, "old c");
    auto commit = [&](const char* newA, const char* newB) {
        StagedFile sa, sb;
        EXPECT_TRUE(sa.open(a).ok() && sb.open(b).ok());
        EXPECT_TRUE(sa.write(asBytes(newA)).ok() && sb.write(asBytes(newB)).ok());
        return StagedFile::commitTogether({&sa, &sb}, {c});
    };
    ASSERT_TRUE(commit("new a", "new b").ok());
    EXPECT_EQ(readText(a), "new a");
    EXPECT_EQ(readText(b), "new b");
    EXPECT_FALSE(fs::exists(c));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);

    // The second name cannot take its file (a folder holds it): the first is put back.
    fs::remove(b);
    fs::create_directories(b / "inside");
    writeText(c, "old c");
    EXPECT_FALSE(commit("newer a", "newer b").ok());
    EXPECT_EQ(readText(a), "new a");
    EXPECT_EQ(readText(c), "old c");
    EXPECT_TRUE(fs::is_directory(b / "inside"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);
}

TEST(Files, StagingNamesAreCreatedAnewAndNeverWrittenThrough) {
    // What may stand at a staging name: a file a killed run left, a link planted to a file
    // of the user, a link to a name that does not exist yet. The write goes to a new file of
    // its own; the link's target is never touched or created.
    enum class Left { StaleFile, LinkToFile, DanglingLink };
    struct Writer {
        const char* name;
        const char* suffix;
        std::function<SysStatus(const fs::path&)> write;
    } writers[] = {
        {"staged file", ".part~",
         [](const fs::path& p) {
             StagedFile f;
             SysStatus st = f.open(p);
             if (st) st = f.write(asBytes("new contents"));
             return st ? f.commit() : st;
         }},
        {"atomic write", ".tmp~", [](const fs::path& p) { return writeFileAtomically(p, "new contents"); }},
    };
    for (const Writer& w : writers) {
        for (Left left : {Left::StaleFile, Left::LinkToFile, Left::DanglingLink}) {
            SCOPED_TRACE(std::string(w.name) + " over case " + std::to_string(static_cast<int>(left)));
            TempDir dir;
            const fs::path target = dir.path() / "site.usr";
            fs::path staging = target;
            staging += w.suffix;
            const fs::path victim = dir.path() / "victim.txt";
            writeText(target, "old contents");
            if (left == Left::StaleFile) writeText(staging, "half a download of a killed run");
            if (left == Left::LinkToFile) writeText(victim, "someone else's file");
            if (left != Left::StaleFile) fs::create_symlink(victim, staging);
            ASSERT_TRUE(w.write(target).ok());
            EXPECT_EQ(readText(target), "new contents");
            EXPECT_FALSE(fs::is_symlink(target));
            EXPECT_FALSE(fs::exists(fs::symlink_status(staging)));
            if (left == Left::LinkToFile) {
                EXPECT_EQ(readText(victim), "someone else's file");
            }
            if (left == Left::DanglingLink) {
                EXPECT_FALSE(fs::exists(victim));
            }
        }
    }
}

// A link planted at the name itself (a shared folder): the file replaces the link and the
// link's target stays as it was. New files are private whatever the umask; a file that was
// there keeps its mode; a mode asked for is given exactly.
TEST(Files, AtomicWritesNeverFollowALinkAndNewFilesArePrivate) {
    TempDir dir;
    const mode_t umaskWas = ::umask(022);
    const fs::path victim = dir.path() / "victim.txt", name = dir.path() / "report.json";
    writeText(victim, "someone else's file");
    ::chmod(victim.c_str(), 0644);
    fs::create_symlink(victim, name);
    ASSERT_TRUE(writeFileAtomically(name, "ours").ok());
    EXPECT_EQ(readText(victim), "someone else's file");
    EXPECT_FALSE(fs::is_symlink(name));
    EXPECT_EQ(readText(name), "ours");
    auto mode = [](const fs::path& p) {
        struct stat st {};
        ::stat(p.c_str(), &st);
        return st.st_mode & 0777;
    };
    EXPECT_EQ(mode(name), 0600u);
    ::chmod(name.c_str(), 0640);
    ASSERT_TRUE(writeFileAtomically(name, "again").ok());
    EXPECT_EQ(mode(name), 0640u);
    ASSERT_TRUE(writeFileAtomically(dir.path() / "m.prom", "x", 0644).ok());
    EXPECT_EQ(mode(dir.path() / "m.prom"), 0644u);
    ::umask(umaskWas);
}

// Files written anew beside others' (a log, a protocol file): a planted link is replaced, not
// followed; a folder, a FIFO or a file of another kind is refused; what was there is emptied
// and made private. A new file must be new; a folder of ours is taken, a link to one is not.
TEST(Files, PrivateFilesAreNeverWrittenThroughALink) {
    TempDir dir;
    const mode_t umaskWas = ::umask(022);
    const fs::path victim = dir.path() / "victim", name = dir.path() / "ReZUVODUV.prt";
    writeText(victim, "someone else's file");
    fs::create_symlink(victim, name);
    SysStatus error;
    int fd = createPrivateFile(name, &error);
    ASSERT_GE(fd, 0) << error.message();
    EXPECT_TRUE(writeFully(fd, "ours", 4));
    ::close(fd);
    EXPECT_EQ(readText(victim), "someone else's file");
    EXPECT_EQ(readText(name), "ours");
    struct stat st {};
    ::stat(name.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Written anew: emptied first.
    fd = createPrivateFile(name, &error);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(readText(name), "");
    const fs::path fifo = dir.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(dir.path() / "folder");
    for (const fs::path& bad : {fifo, dir.path() / "folder"}) {
        EXPECT_LT(createPrivateFile(bad, &error), 0) << bad;
        EXPECT_NE(error.message().find(bad.string()), std::string::npos) << error.message();
    }
    EXPECT_LT(createNewFile(name, &error), 0);
    EXPECT_EQ(error.code(), EEXIST);
    fs::create_symlink(victim, dir.path() / "new-link");
    EXPECT_LT(createNewFile(dir.path() / "new-link", &error), 0);
    EXPECT_EQ(readText(victim), "someone else's file");

    EXPECT_TRUE(ensureOwnFolder(dir.path() / "Trace").ok());
    EXPECT_TRUE(ensureOwnFolder(dir.path() / "Trace").ok());
    ::stat((dir.path() / "Trace").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    fs::create_directory_symlink(dir.path() / "folder", dir.path() / "Linked");
    EXPECT_FALSE(ensureOwnFolder(dir.path() / "Linked").ok());
    EXPECT_FALSE(ensureOwnFolder(victim).ok());
    ::umask(umaskWas);
}

// Holding a password makes the process not dumpable (checked in a child: the test's own
// process stays as it was).
TEST(Files, HoldingSecretsKeepsTheProcessOutOfCoreDumps) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const bool before = ::prctl(PR_GET_DUMPABLE) == 1;
        holdingSecrets();
        ::_exit(before && ::prctl(PR_GET_DUMPABLE) == 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a sanitizer build stays dumpable";
#else
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
#endif
}

// Without HOME the user's folders come from the password database, never from /tmp.
TEST(Files, NoHomeVariableMeansTheUsersOwnHome) {
    const char* was = std::getenv("HOME");
    const std::string saved = was ? was : "";
    ::unsetenv("HOME");
    const fs::path home = userHome();
    if (was) ::setenv("HOME", saved.c_str(), 1);
    EXPECT_EQ(home.string().rfind("/tmp", 0), std::string::npos) << home;
    EXPECT_TRUE(home.is_absolute()) << home;
}

TEST(Files, AForcedExitRemovesEveryStagedFileAndCommitAsNewReplacesNothing) {
    TempDir dir;
    const fs::path a = dir.path() / "a.usr", b = dir.path() / "b.exp";
    StagedFile sa, sb;
    ASSERT_TRUE(sa.open(a).ok() && sb.open(b).ok());
    ASSERT_TRUE(sb.finish().ok());  // finished, not yet committed
    removeStagedFiles();
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 0);
    sa.abandon();
    sb.abandon();

    // commitAsNew gives the name only when nothing has it.
    StagedFile fresh;
    ASSERT_TRUE(fresh.open(a).ok() && fresh.write(asBytes("basic")).ok());
    ASSERT_TRUE(fresh.commitAsNew().ok());
    EXPECT_EQ(readText(a), "basic");
    StagedFile again;
    ASSERT_TRUE(again.open(a).ok() && again.write(asBytes("other")).ok());
    SysStatus st = again.commitAsNew();
    EXPECT_EQ(st.code(), EEXIST);
    EXPECT_EQ(readText(a), "basic");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

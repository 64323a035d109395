// The pieces of tpx backup, restore and diff that need no switch: the sites file, the
// backup folders and their manifests, the report and metrics, the order sites start in,
// and the comparisons.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "backup/backupdiff.h"
#include "backup/backupreport.h"
#include "backup/backupstore.h"
#include "backup/sitequeue.h"
#include "backup/sitesfile.h"
#include "common/files.h"
#include "common/inifile.h"
#include "common/json.h"
#include "testutil.h"

namespace tpx::backup {
namespace {

namespace fs = std::filesystem;

// Stands in for the command line's checks: a baud rate must be digits.
std::string checkOption(const std::string& key, const std::string& value) {
    // Only the baud and password keys are checked here; any other key, and any value that passes,
    // gets an empty string, which the passing cases below (baud = 9600) show is taken as accepted.
    if (key == "baud" && value.find_first_not_of("0123456789") != std::string::npos) return "--baud: not a number";
    // A password may hold digits, '*' and '#' only, so "12ab" in the password-file case below is
    // refused with "--password: digits".
    if (key == "password" && value.find_first_not_of("0123456789*#") != std::string::npos) return "--password: digits";
    return {};
}

// The mode is set with chmod after the write, so the file ends up with exactly the asked mode
// whatever mode writeText left. The 0600 default keeps the files that hold passwords past the
// group-and-others check. The path is returned so a call can be passed straight to loadSitesFile.
fs::path writePrivate(const fs::path& p, const std::string& text, mode_t mode = 0600) {
    writeText(p, text);
    ::chmod(p.c_str(), mode);
    return p;
}

TEST(SitesFile, ReadsSitesInOrderWithTheirOptionsAndPasswords) {
    TempDir dir;
    writePrivate(dir.path() / "hq.pw", "4321\n");
    // CRLF line ends, a '#' and a ';' comment line and a blank line between sections must all be
    // read without error.
    const fs::path file = writePrivate(dir.path() / "sites.conf",
                                       "# our sites\r\n"
                                       "[acme-berlin]\r\n"
                                       "modem = /dev/ttyUSB0\r\n"
                                       "dial = 0301234567\r\n"
                                       "baud = 9600\r\n"
                                       "password = 1234\r\n"
                                       "\r\n"
                                       "; the head office\r\n"
                                       "[acme-hq]\r\n"
                                       "device=/dev/ttyS0\r\n"
                                       "password-file = hq.pw\r\n");
    std::string error;
    auto sites = loadSitesFile(file, checkOption, &error);
    ASSERT_TRUE(sites) << error;
    ASSERT_EQ(sites->sites.size(), 2u);
    const SiteEntry& berlin = sites->sites[0];
    EXPECT_EQ(berlin.name, "acme-berlin");
    // linkKey records which of the link keys the section used, here modem; linkValue holds its
    // value.
    EXPECT_EQ(berlin.linkKey, "modem");
    // The options keep the file's order (modem, dial, baud), so index 1 is dial.
    ASSERT_EQ(berlin.options.size(), 3u);  // the password is not an option handed on
    EXPECT_EQ(berlin.options[1].key, "dial");
    EXPECT_EQ(berlin.options[1].value, "0301234567");
    EXPECT_EQ(berlin.password, "1234");
    const SiteEntry& hq = sites->sites[1];
    EXPECT_EQ(hq.linkValue, "/dev/ttyS0");
    // The relative name hq.pw is looked up beside sites.conf, and its trailing newline is not part
    // of the password.
    EXPECT_EQ(hq.password, "4321");  // read from the file beside the sites file
}

TEST(SitesFile, RefusesWhatTheCommandLineWouldAndNamesTheLine) {
    const struct {
        const char* text;
        const char* error;  // after "<file>:"
    } cases[] = {
        {"[a]\ndevice = /dev/x\nbaudrate = 9600\n", "3: unknown key \"baudrate\""},
        {"[a]\ndevice = /dev/x\ntcp = host:1\n", "3: [a] names two links: device (line 2) and tcp"},
        {"[a]\nmodem = /dev/m\nisdn = 123\n", "3: [a] names two links: modem (line 2) and isdn"},
        {"[a]\nbaud = 9600\n[b]\ndevice = /dev/x\n", "1: [a] names no link"},
        {"[a]\nmodem = /dev/m\n", "1: [a] gives a modem but no dial"},
        {"[a]\ndevice = /dev/x\ndial = 12\n", "1: [a] gives dial (line 3) without a modem"},
        {"[a]\ndevice = /dev/x\nbaud = fast\n", "3: --baud: not a number"},
        {"[a]\ndevice = /dev/x\nbaud = 1\nbaud = 2\n", "4: baud is given twice in [a] (first at line 3)"},
        {"[a]\ndevice = /dev/x\n[a]\ndevice = /dev/y\n", "3: site [a] is given twice (first at line 1)"},
        {"device = /dev/x\n", "1: \"device\" comes before the first [SITE]"},
        {"[../etc]\ndevice = /dev/x\n", "1: site name \"../etc\" is not"},
        // What follows the first word of a line that is no KEY = VALUE (a password, perhaps)
        // never reaches an error, or a journal.
        {"[a]\ndevice /dev/x\n", "2: \"device...\" is not KEY = VALUE (the rest of the line is not shown"},
        {"[a]\ndevice = /dev/x\npassword 9876\n", "3: \"password...\" is not KEY = VALUE"},
        {"[a]\ndevice = /dev/x\npassword9876\n", "3: \"password...\" is not KEY = VALUE"},
        {"[a]\ndevice = /dev/x\npin 9876\n", "3: \"pin...\" is not KEY = VALUE"},
        {"[a]\ndevice = /dev/x\npassword = 12\npassword-file = p\n", "4: [a] gives both password and password-file"},
        {"# nothing\n", " no [SITE] section"},
    };
    TempDir dir;
    // Every case writes the same path again, so each load sees only its own text.
    for (const auto& c : cases) {
        const fs::path file = writePrivate(dir.path() / "sites.conf", c.text);
        std::string error;
        EXPECT_FALSE(loadSitesFile(file, checkOption, &error)) << c.text;
        EXPECT_NE(error.find(file.string() + ":" + c.error), std::string::npos) << c.text << "\ngot: " << error;
        // "9876" appears only in the rest of a rejected line, and no error may echo it; the case
        // without it passes trivially.
        EXPECT_EQ(error.find("9876"), std::string::npos) << error;
    }
}

// The sites file reads as the profile does: a byte order mark, quotes and inline comments.
TEST(SitesFile, ReadsLinesAsTheProfileDoes) {
    // Starts with the UTF-8 byte order mark, which must not become part of the first section's
    // name.
    const std::string text =
        "\xEF\xBB\xBF[a]\n"
        "modem = \"/dev/my modem\"   ; the one in the cupboard\n"
        "dial = 0301234 # the office\n"
        "baud = \"9600\"\n";
    TempDir dir;
    std::string error;
    auto file = loadSitesFile(writePrivate(dir.path() / "s.conf", text), checkOption, &error);
    ASSERT_TRUE(file) << error;
    // The profile's IniFile parser, run over the same text, is the reference. Every option
    // loadSitesFile returns must equal what IniFile reads: quotes removed and the inline comment
    // after the value dropped.
    const IniFile ini = IniFile::parse(text);
    ASSERT_EQ(file->sites.size(), 1u);
    for (const SiteOption& o : file->sites[0].options)
        EXPECT_EQ(ini.value("a", o.key), o.value) << o.key;
    EXPECT_EQ(file->sites[0].linkValue, "/dev/my modem");
    EXPECT_EQ(ini.value("a", "dial"), "0301234");
    EXPECT_EQ(ini.value("a", "baud"), "9600");
    // What the profile writes reads back the same, a value that looks like a comment too.
    IniFile out;
    // Each value holds something the reader would otherwise strip or end on: a comment sign after
    // a space, quotes, a leading space. setValue must write it so that parse returns it unchanged.
    for (const char* v : {"a ;b", "x #y", "\"q\"", " lead", "\"a\"b\""}) {
        out.setValue("S", "k", v);
        EXPECT_EQ(IniFile::parse(out.text()).value("S", "k"), v) << v;
    }
}

TEST(SitesFile, APasswordOthersCanReadIsRefused) {
    TempDir dir;
    std::string error;
    // The sites file itself, only when it holds a password.
    fs::path file = writePrivate(dir.path() / "open.conf", "[a]\ndevice = /dev/x\npassword = 1\n", 0640);
    // Mode 0640 lets the group read the inline password, so the load fails and the error shows the
    // mode in octal.
    EXPECT_FALSE(loadSitesFile(file, checkOption, &error));
    EXPECT_NE(error.find("open.conf: holds a password and is open to group or others (mode 0640)"), std::string::npos)
        << error;
    file = writePrivate(dir.path() / "plain.conf", "[a]\ndevice = /dev/x\n", 0644);
    // Mode 0644 passes because this file holds no password.
    EXPECT_TRUE(loadSitesFile(file, checkOption, &error)) << error;
    // A password file, with the line that names it.
    writePrivate(dir.path() / "a.pw", "1234\n", 0604);
    file = writePrivate(dir.path() / "files.conf", "[a]\ndevice = /dev/x\npassword-file = a.pw\n", 0644);
    EXPECT_FALSE(loadSitesFile(file, checkOption, &error));
    EXPECT_NE(error.find("files.conf:3: " + (dir.path() / "a.pw").string() + ": holds a password"), std::string::npos)
        << error;
    // A password file must hold the password alone, and a valid one.
    writePrivate(dir.path() / "a.pw", "1234\n5678\n");
    // readPasswordFile is called directly here, with no sites file around it.
    EXPECT_FALSE(readPasswordFile(dir.path() / "a.pw", &error));
    EXPECT_NE(error.find("more than one line"), std::string::npos);
    // Rewritten with the default 0600 and a CRLF end: the mode now passes, and the password
    // reaches checkOption, which refuses the 'a'.
    writePrivate(dir.path() / "a.pw", "12ab\r\n");
    EXPECT_FALSE(loadSitesFile(file, checkOption, &error));
    EXPECT_NE(error.find("--password: digits"), std::string::npos) << error;
}

TEST(Json, ReadsWhatIsValidAndRefusesTheRest) {
    auto v = JsonValue::parse(R"( {"a": [1, -2.5e1, true, null], "s": "x\u00e9\ud83d\ude00\n\"", "o": {}} )");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->find("a")->array()->size(), 4u);
    EXPECT_EQ(v->find("a")->array()->at(1).number(), -25.0);
    EXPECT_EQ(v->find("a")->array()->at(0).integer(), 1);
    EXPECT_EQ(*v->stringAt("s"), "x\xC3\xA9\xF0\x9F\x98\x80\n\"");
    // Each of these is refused: empty input, an unclosed object, trailing commas, a missing colon,
    // a leading zero, "1." with no digits after the point, a raw control byte in a string, a lone
    // high surrogate, a lead byte followed by a non-continuation byte, a cut-off literal, text
    // after the value, and an unknown escape.
    const char* bad[] = {"", "{", "[1,]", "{\"a\" 1}", "{\"a\":1,}", "01", "1.", "\"\x01\"", "\"\\ud800\"",
                         "\"\xC3\x28\"", "tru", "[1] 2", "\"\\q\""};
    for (const char* text : bad) EXPECT_FALSE(JsonValue::parse(text)) << text;
    // 65 nested arrays are refused and 64 are accepted, so the nesting limit sits exactly at 64
    // levels.
    EXPECT_FALSE(JsonValue::parse(std::string(65, '[') + std::string(65, ']')));  // nested too deeply
    EXPECT_TRUE(JsonValue::parse(std::string(64, '[') + std::string(64, ']')));
}

TEST(Json, StringsKeepUtf8AndReadBackAsWritten) {
    const std::string texts[] = {"plain", "quote \" back \\ slash", "tab\tnew\nline\x01", "M\xC3\xBCller \xE2\x82\xAC"};
    for (const std::string& t : texts) {
        // jsonString must escape quotes, backslashes and control bytes (tab, newline and 0x01
        // here) so that parse returns the original bytes.
        const std::string encoded = jsonString(t);
        auto v = JsonValue::parse(encoded);
        ASSERT_TRUE(v) << encoded;
        EXPECT_EQ(*v->string(), t);
    }
    EXPECT_EQ(jsonString("M\xC3\xBCller"), "\"M\xC3\xBCller\"");  // UTF-8 is not escaped byte by byte
    // 0xFC is not valid UTF-8 on its own, so it is encoded as the code point of the same value,
    // U+00FC, which is C3 BC in UTF-8.
    EXPECT_EQ(jsonString("M\xFCller"), "\"M\xC3\xBCller\"");      // a stray byte as the code point it names
}

Manifest sampleManifest() {
    Manifest m;
    m.site = "acme";
    m.started = 1767225600;  // 2026-01-01T00:00:00Z
    m.ended = 1767225661;
    m.model = 2;
    m.modelName = "TPX560 Office";
    m.version = "4.0Aa";
    m.nation = "82FF";
    m.extensionMemory = true;
    m.tpxVersion = "1.2.3";
    // The hashes are 64 hex characters, the length of a SHA-256 digest; decodeManifest refuses the
    // three-character "ABC" below. The database is listed as 3 bytes and the speed dial file as 0.
    m.files = {{kDatabaseFile, 3, std::string(64, 'a')}, {kSpeedDialFile, 0, std::string(64, 'b')}};
    return m;
}

TEST(Manifest, ReadsBackAsWrittenAndRefusesForeignFileNames) {
    const Manifest m = sampleManifest();
    const std::string text = encodeManifest(m);
    // started is written as ISO 8601 UTC text, not as the Unix seconds held in the struct.
    EXPECT_NE(text.find("\"started\": \"2026-01-01T00:00:00Z\""), std::string::npos) << text;
    std::string error;
    auto back = decodeManifest(text, &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->site, m.site);
    EXPECT_EQ(back->ended, m.ended);
    EXPECT_EQ(back->nation, m.nation);
    EXPECT_TRUE(back->extensionMemory);
    ASSERT_EQ(back->files.size(), 2u);
    EXPECT_EQ(back->files[0].sha256, m.files[0].sha256);
    // totalBytes sums the listed sizes: 3 + 0.
    EXPECT_EQ(back->totalBytes(), 3u);
    // A manifest must not send a restore to files outside its folder.
    for (const char* name : {"../../etc/passwd", "manifest.json", "other.usr"}) {
        Manifest bad = m;
        bad.files[0].name = name;
        EXPECT_FALSE(decodeManifest(encodeManifest(bad), &error)) << name;
    }
    Manifest bad = m;
    bad.files[0].sha256 = "ABC";
    EXPECT_FALSE(decodeManifest(encodeManifest(bad), &error));
}

TEST(Manifest, AFileThatChangedFailsTheCheck) {
    TempDir dir;
    writeText(dir.path() / kDatabaseFile, "abc");
    writeText(dir.path() / kSpeedDialFile, "200 None\r\n");
    Manifest m = sampleManifest();
    // The folder gets no extension database, and a manifest claiming extension memory without one
    // is refused (see the next test).
    m.extensionMemory = false;
    SysStatus error;
    // sha256File returns the hex digest and stores the size through its second argument, so the
    // manifest matches the folder exactly.
    for (ManifestFile& f : m.files) f.sha256 = *sha256File(dir.path() / f.name, &f.bytes, &error);
    // SHA-256 of "abc", the standard's first example.
    EXPECT_EQ(m.files[0].sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    writeText(dir.path() / kManifestFile, encodeManifest(m));
    Manifest read;
    // An empty string means the folder passed.
    EXPECT_EQ(verifyBackup(dir.path(), &read), "");
    writeText(dir.path() / kDatabaseFile, "abd");  // same size, other bytes
    // Same size, so only the hash comparison can catch the change.
    EXPECT_NE(verifyBackup(dir.path(), &read).find("SHA-256 differs"), std::string::npos);
    writeText(dir.path() / kDatabaseFile, "abcd");
    // The size is compared to the manifest, and the message gives both numbers.
    EXPECT_NE(verifyBackup(dir.path(), &read).find("4 bytes, the manifest says 3"), std::string::npos);
    fs::remove(dir.path() / kDatabaseFile);
    EXPECT_NE(verifyBackup(dir.path(), &read), "");
}

// A folder that agrees with its manifest, then one change to it at a time: each is refused
// with the file named, without blocking or reading past the announced size.
TEST(Manifest, TheCheckTrustsNothingInTheFolder) {
    TempDir dir;
    // The backup folder is named as a backup stamp.
    const fs::path b = dir.path() / "20260101T000000Z";
    fs::create_directories(b);
    writeText(b / kDatabaseFile, "abc");
    writeText(b / kSpeedDialFile, "200 None\r\n");
    Manifest m = sampleManifest();
    m.extensionMemory = false;
    SysStatus error;
    for (ManifestFile& f : m.files) f.sha256 = *sha256File(b / f.name, &f.bytes, &error);
    writeText(b / kManifestFile, encodeManifest(m));
    const std::string key = "0123456789abcdef-key";
    // The signature is made over the exact encoded manifest text with this key. Passing &key to
    // verifyBackup makes the signature part of the check.
    writeText(b / kSignatureFile, signManifest(encodeManifest(m), key));
    Manifest read;
    ASSERT_EQ(verifyBackup(b, &read, nullptr, &key), "");
    // The copy taken while checking holds the checked bytes, privately.
    TempDir copy;
    // A third argument asks verifyBackup to copy the checked files into copy.path(). Below, the
    // copy holds the checked content with mode 0600.
    ASSERT_EQ(verifyBackup(b, &read, &copy.path()), "");
    EXPECT_EQ(readFile(copy.path() / kDatabaseFile).value_or(""), "abc");
    struct stat st {};
    ASSERT_EQ(::stat((copy.path() / kSpeedDialFile).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const fs::path outside = dir.path() / "outside.usr";
    // The outside file holds the same "abc", so a link to it would hash correctly; only the
    // refusal of links can stop it.
    writeText(outside, "abc");
    struct Case {
        const char* name;
        std::function<void()> spoil;
        std::string expected;
    };
    const Case cases[] = {
        {"an unlisted extension database", [&] { writeText(b / kExtensionFile, "x"); },
         "database.exp: not listed in the manifest"},
        {"an unlisted file of another name", [&] { writeText(b / "DATABASE.EXP", "x"); }, "DATABASE.EXP: not listed"},
        {"a link to a file outside",
         [&] { fs::remove(b / kDatabaseFile); fs::create_symlink(outside, b / kDatabaseFile); },
         "database.usr: it is a symbolic link (not followed here)"},
        {"a link to /dev/zero",
         [&] { fs::remove(b / kDatabaseFile); fs::create_symlink("/dev/zero", b / kDatabaseFile); },
         "a symbolic link"},
        {"a FIFO", [&] { fs::remove(b / kDatabaseFile); ::mkfifo((b / kDatabaseFile).c_str(), 0600); },
         "database.usr: it is a named pipe (FIFO)"},
        {"a manifest linked to /dev/zero",
         [&] { fs::remove(b / kManifestFile); fs::create_symlink("/dev/zero", b / kManifestFile); },
         "manifest.json: it is a symbolic link"},
        {"a huge sparse file, refused by its size", [&] { fs::resize_file(b / kDatabaseFile, 3ull << 30); },
         "database.usr: 3221225472 bytes, the manifest says 3"},
        {"a manifest with extension memory and no extension database",
         [&] {
             Manifest x = m;
             x.extensionMemory = true;
             writeText(b / kManifestFile, encodeManifest(x));
             // Re-signed, so the signature matches and the refusal can only come from the missing
             // extension database.
             writeText(b / kSignatureFile, signManifest(encodeManifest(x), key));
         },
         "the switch has extension memory, but no extension database is listed"},
        {"a manifest changed after signing",
         [&] {
             Manifest x = m;
             x.version = "4.1Aa";
             // Not re-signed, so the signature no longer fits the changed text.
             writeText(b / kManifestFile, encodeManifest(x));
         },
         "its signature does not match"},
        {"no signature", [&] { fs::remove(b / kSignatureFile); }, "not signed"},
    };
    for (const Case& c : cases) {
        const fs::path saved = dir.path() / "saved";
        fs::remove_all(saved);
        // copy_symlinks keeps links as links in the copy. Restoring by rename after each case
        // gives every case the same good folder to start from.
        fs::copy(b, saved, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        c.spoil();
        const std::string why = verifyBackup(b, &read, nullptr, &key);
        EXPECT_NE(why.find(c.expected), std::string::npos) << c.name << ": " << why;
        fs::remove_all(b);
        fs::rename(saved, b);
    }
    // After every restore the folder passes again, so no case leaked into the next.
    EXPECT_EQ(verifyBackup(b, &read, nullptr, &key), "");
}

// A backup as tpx backup makes one: staged, a manifest, committed.
void makeBackup(SiteFolder& folder, const std::string& stamp) {
    ASSERT_TRUE(folder.stage(stamp).ok());
    writeText(folder.staging() / kDatabaseFile, stamp);
    Manifest m = sampleManifest();
    m.extensionMemory = false;
    // parseBackupStamp turns the stamp back into Unix seconds.
    m.started = *parseBackupStamp(stamp);
    SysStatus error;
    // bytes is not asked of sha256File here (nullptr). It is set from the content, which is the
    // 16-character stamp, so bytes is 16.
    m.files = {{kDatabaseFile, 0, *sha256File(folder.staging() / kDatabaseFile, nullptr, &error)}};
    m.files[0].bytes = stamp.size();
    writeText(folder.staging() / kManifestFile, encodeManifest(m));
    ASSERT_TRUE(folder.commit().ok());
}

TEST(SiteFolder, ABackupAppearsWholeAndLatestFollows) {
    TempDir out;
    SiteFolder folder;
    ASSERT_TRUE(folder.open(out.path(), "acme").ok());
    ASSERT_TRUE(folder.stage("20260101T000000Z").ok());
    writeText(folder.staging() / kDatabaseFile, "x");
    // completeBackups lists committed backups only, so a staged one stays invisible until commit.
    EXPECT_TRUE(completeBackups(folder.path()).empty());  // nothing shows while it is staged
    // An exit that cannot wait (a second Ctrl-C) takes the staging folder with its files.
    const fs::path staged = folder.staging();
    // removeStagedFiles takes no folder; it still removes this folder's staging directory with its
    // files, as the next check shows.
    removeStagedFiles();
    EXPECT_FALSE(fs::exists(staged));
    // After the files are gone, abandon only clears the folder's record of the staging path.
    folder.abandon();
    EXPECT_TRUE(folder.staging().empty());
    // Only the lock file is left in the site folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);  // .lock
    makeBackup(folder, "20260101T000000Z");
    makeBackup(folder, "20260102T000000Z");
    // latest is a relative link holding just the newest stamp, and it moves with each commit.
    EXPECT_EQ(fs::read_symlink(folder.path() / kLatestLink), "20260102T000000Z");
    EXPECT_EQ(readText(folder.path() / kLatestLink / kDatabaseFile), "20260102T000000Z");
    // A backup of the same name is never replaced.
    EXPECT_EQ(folder.stage("20260102T000000Z").code(), EEXIST);
}

// Leaving the inner scope destroys first without a commit, and that must remove its staging
// folder.
TEST(SiteFolder, OneBackupOfASiteAtATimeAndLeftoversOfAKilledRunGo) {
    TempDir out;
    fs::path staged;
    {
        SiteFolder first;
        ASSERT_TRUE(first.open(out.path(), "acme").ok());
        ASSERT_TRUE(first.stage("20260101T000000Z").ok());
        staged = first.staging();
        SiteFolder second;
        // While first holds the site's lock, a second open of the same site fails at once with
        // EWOULDBLOCK rather than waiting.
        EXPECT_EQ(second.open(out.path(), "acme").code(), EWOULDBLOCK);
        SiteFolder other;  // another site is not held up
        EXPECT_TRUE(other.open(out.path(), "other").ok());
    }
    EXPECT_FALSE(fs::exists(staged));  // a backup that did not complete leaves nothing
    // What a killed run left goes once the lock is taken.
    const fs::path left = out.path() / "acme" / ".20250101T000000Z.part~";
    writeText(left / "database.usr.part~", "half");
    SiteFolder again;
    ASSERT_TRUE(again.open(out.path(), "acme").ok());
    EXPECT_FALSE(fs::exists(left));
    // A `latest` that is not a link would fail a backup at its very end: refused at once.
    fs::create_directories(out.path() / "other" / kLatestLink);
    SiteFolder blocked;
    EXPECT_EQ(blocked.open(out.path(), "other").code(), EEXIST);
}

TEST(SiteFolder, PruneKeepsTheNewestAndWhatIsNotABackup) {
    TempDir out;
    SiteFolder folder;
    ASSERT_TRUE(folder.open(out.path(), "acme").ok());
    for (const char* stamp : {"20260101T000000Z", "20260102T000000Z", "20260103T000000Z", "20260104T000000Z"})
        makeBackup(folder, stamp);
    fs::create_directories(folder.path() / "20250101T000000Z");  // no manifest: not a backup
    fs::create_directories(folder.path() / "notes");
    // A broken backup neither counts nor goes: the check reports it.
    makeBackup(folder, "20260105T000000Z");
    // "changed!!!!!!!!!" has the same 16 characters as the stamp, so only the hash shows the
    // change. The backup fails its check and so is neither counted nor removed.
    writeText(folder.path() / "20260105T000000Z" / kDatabaseFile, "changed!!!!!!!!!");
    std::vector<std::string> removed;
    // keep = 2 counts only backups that pass the check: 03 and 04 are kept, the broken 05 stays,
    // and the two oldest go. The folders without a manifest are left untouched.
    ASSERT_TRUE(folder.prune({.keep = 2}, nullptr, &removed).ok());
    EXPECT_EQ(removed, (std::vector<std::string>{"20260101T000000Z", "20260102T000000Z"}));
    EXPECT_EQ(completeBackups(folder.path()),
              (std::vector<std::string>{"20260103T000000Z", "20260104T000000Z", "20260105T000000Z"}));
    EXPECT_TRUE(fs::exists(folder.path() / "20250101T000000Z"));
    EXPECT_TRUE(fs::exists(folder.path() / "notes"));
}

TEST(Retention, KeepsTheNewestOfEachPeriodAndAlwaysTheNewest) {
    // Two backups a day from Monday 2026-01-05 to Sunday 2026-02-15.
    std::vector<std::string> names;
    // 42 days at a 43200-second step gives 84 stamps, two per day at 00:00 and 12:00 UTC.
    for (std::time_t t = 1767571200; t < 1767571200 + 42 * 86400; t += 43200) names.push_back(backupStamp(t));
    // The kept list is every name that backupsBeyond does not return, in the original order.
    auto kept = [&](const Retention& r) {
        const auto gone = backupsBeyond(names, r);
        std::vector<std::string> left;
        for (const std::string& n : names)
            if (std::find(gone.begin(), gone.end(), n) == gone.end()) left.push_back(n);
        return left;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(kept({.keep = 3}), (V{"20260214T120000Z", "20260215T000000Z", "20260215T120000Z"}));
    // daily = 2 keeps the last stamp of each of the two newest days.
    EXPECT_EQ(kept({.daily = 2}), (V{"20260214T120000Z", "20260215T120000Z"}));
    // ISO weeks end on Sundays: the last backup of each.
    EXPECT_EQ(kept({.weekly = 3}), (V{"20260201T120000Z", "20260208T120000Z", "20260215T120000Z"}));
    // monthly = 5 asks for five months but the stamps span only two, so just the newest of each of
    // the two is kept.
    EXPECT_EQ(kept({.monthly = 5}), (V{"20260131T120000Z", "20260215T120000Z"}));
    // The rules are combined as a union. keep = 1 and daily = 1 both choose the newest stamp, and
    // monthly = 2 adds the newest of the earlier month, so two stamps remain, not four.
    EXPECT_EQ(kept({.keep = 1, .daily = 1, .monthly = 2}), (V{"20260131T120000Z", "20260215T120000Z"}));
    // An empty list gives an empty result.
    EXPECT_EQ(backupsBeyond({}, {.keep = 1}), V{});
}

SiteResult result(const std::string& site, bool ok, std::time_t ended) {
    SiteResult r;
    r.site = site;
    r.status = ok ? "ok" : "failed";
    // A failed site gets exit class 4, model -1 and zero files and bytes; the table shows its
    // model as "-".
    r.exitClass = ok ? 0 : 4;
    r.reason = ok ? "" : "/dev/ttyS0: the line was lost";
    r.model = ok ? 2 : -1;
    r.modelName = "TPX560 Office";
    r.version = "4.0Aa";
    r.files = ok ? 4 : 0;
    r.bytes = ok ? 73061 : 0;
    r.seconds = 12.34;
    r.ended = ended;
    return r;
}

TEST(Report, TableJsonAndStatus) {
    Report r;
    r.started = 1767225600;
    r.ended = 1767225700;
    r.sites = {result("acme-berlin", true, 1767225650), result("hq", false, 1767225660)};
    // reportStatus gives 1 when any site failed, 0 when all succeeded, and 5 when its second
    // argument is true, whatever the sites.
    r.status = reportStatus(r.sites, false);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(reportStatus({r.sites[0]}, false), 0);
    EXPECT_EQ(reportStatus(r.sites, true), 5);
    // Columns are padded to the widest entry, 12.34 s is shown as 12.3 s, and an empty reason
    // leaves no trailing spaces.
    EXPECT_EQ(reportTable(r),
              "SITE         STATUS  MODEL/VERSION        FILES  DURATION  REASON\n"
              "acme-berlin  ok      TPX560 Office 4.0Aa      4    12.3 s\n"
              "hq           failed  -                        0    12.3 s  /dev/ttyS0: the line was lost\n");
    std::string error;
    // encodeReport and decodeReport must round-trip the failure fields, including the negative
    // model and the ended time.
    auto back = decodeReport(encodeReport(r), &error);
    ASSERT_TRUE(back) << error;
    ASSERT_EQ(back->sites.size(), 2u);
    EXPECT_EQ(back->sites[1].exitClass, 4);
    EXPECT_EQ(back->sites[1].reason, r.sites[1].reason);
    EXPECT_EQ(back->sites[1].model, -1);
    EXPECT_EQ(back->sites[0].bytes, 73061u);
    EXPECT_EQ(back->sites[0].ended, 1767225650);
}

// Every attempt's reason reaches the table and the JSON; what retention removed is listed; a
// site another run holds is neither a success nor a failure of this run, and its metric lines
// (and a check's) stay as they were.
TEST(Report, AttemptsPrunedAndSkippedSites) {
    SiteResult lost = result("hq", false, 1767225660);
    lost.reason = "/dev/ttyS0: no such device";
    // The final reason comes first in the table; each earlier attempt's reason follows as ";
    // attempt N: ...".
    lost.attemptReasons = {"/dev/ttyS0: the line was lost"};
    lost.attempts = 2;
    SiteResult ok = result("acme", true, 1767225650);
    ok.pruned = {"20260101T000000Z"};
    // A skipped site has ended 0 and exit class 0.
    SiteResult held = result("busy", true, 0);
    held.status = "skipped";
    held.exitClass = 0;
    held.reason = "running elsewhere";
    Report r;
    r.sites = {ok, lost, held};
    EXPECT_NE(reportTable(r).find("/dev/ttyS0: no such device; attempt 1: /dev/ttyS0: the line was lost"),
              std::string::npos)
        << reportTable(r);
    std::string error;
    auto back = decodeReport(encodeReport(r), &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->sites[1].attemptReasons, lost.attemptReasons);
    EXPECT_EQ(back->sites[0].pruned, ok.pruned);
    EXPECT_TRUE(back->sites[2].skipped());
    // A skipped site changes neither result: 0 with a success, 1 once a failure is added.
    EXPECT_EQ(reportStatus({ok, held}, false), 0);
    EXPECT_EQ(reportStatus({ok, held, lost}, false), 1);

    // The metrics text is built in two steps: a successful backup of busy at 1000, then a check
    // result of 2 failures added on top of that text.
    const std::string before = encodeCheckMetrics({{"busy", 2}}, encodeMetrics({result("busy", true, 1000)}, "", nullptr));
    // Encoding only the skipped site against the earlier text must reproduce that text byte for
    // byte.
    const std::string after = encodeMetrics({held}, before, nullptr);
    EXPECT_EQ(after, before);
    EXPECT_NE(after.find("tpx_backup_check_failures{site=\"busy\"} 2\n"), std::string::npos) << after;
    // A backup run keeps what the last check found.
    EXPECT_NE(encodeMetrics({result("busy", false, 2000)}, before, nullptr).find("tpx_backup_check_failures{site=\"busy\"} 2"),
              std::string::npos);
}

TEST(Metrics, AFailedSiteKeepsItsLastSuccessAndSitesNotRunKeepTheirLines) {
    const std::string before = encodeMetrics(
        {result("a", true, 1000), result("b", true, 2000), result("gone", true, 3000)}, "", nullptr);
    EXPECT_NE(before.find("# TYPE tpx_backup_success gauge\n"), std::string::npos);
    const std::vector<std::string> known = {"a", "b", "c"};
    // a fails now, c runs for the first time and fails, b does not run; "gone" left the file.
    const std::string after = encodeMetrics({result("a", false, 5000), result("c", false, 5000)}, before, &known);
    EXPECT_NE(after.find("tpx_backup_success{site=\"a\"} 0\n"), std::string::npos) << after;
    // A failure sets success and bytes to 0 but keeps the last success time from the earlier text
    // (1000).
    EXPECT_NE(after.find("tpx_backup_last_success_timestamp_seconds{site=\"a\"} 1000\n"), std::string::npos);
    EXPECT_NE(after.find("tpx_backup_bytes{site=\"a\"} 0\n"), std::string::npos);
    EXPECT_NE(after.find("tpx_backup_success{site=\"b\"} 1\n"), std::string::npos);
    EXPECT_NE(after.find("tpx_backup_last_success_timestamp_seconds{site=\"b\"} 2000\n"), std::string::npos);
    EXPECT_NE(after.find("tpx_backup_success{site=\"c\"} 0\n"), std::string::npos);
    EXPECT_EQ(after.find("last_success_timestamp_seconds{site=\"c\"}"), std::string::npos);
    EXPECT_EQ(after.find("gone"), std::string::npos);
    // The duration 12.34 is written as 12.3.
    EXPECT_NE(after.find("tpx_backup_duration_seconds{site=\"a\"} 12.3\n"), std::string::npos);
    // A success replaces what was there.
    const std::string again = encodeMetrics({result("a", true, 9000)}, after, &known);
    EXPECT_NE(again.find("tpx_backup_last_success_timestamp_seconds{site=\"a\"} 9000\n"), std::string::npos);
}

TEST(SiteQueue, JobsAtOnceOneSiteADeviceAndRetriesAfterTheirPause) {
    // At most two jobs run at once, and only one per device. take(now) returns the index of the
    // next runnable site, or -1 when none can start.
    SiteQueue q(2);
    q.add(0, "/dev/ttyS0");
    q.add(1, "/dev/ttyS0");  // shares the first one's device
    q.add(2, "/dev/ttyS1");
    q.add(3, "/dev/ttyS2");
    EXPECT_EQ(q.take(0), 0);
    EXPECT_EQ(q.take(0), 2);  // 1 waits for the device
    // Two jobs are already running, so 3 must wait.
    EXPECT_EQ(q.take(0), -1);  // two jobs run
    q.done(0, 1000);          // 0 is tried again from 1000 on; its device is free meanwhile
    // done(0, 1000) frees ttyS0 at once, so site 1, which was waiting for it, starts while 0 waits
    // for time 1000.
    EXPECT_EQ(q.take(10), 1);
    EXPECT_EQ(q.take(10), -1);
    q.done(2);
    EXPECT_EQ(q.take(20), 3);
    // The earliest retry time is 1000, the pause given to site 0.
    EXPECT_EQ(q.nextWakeMs(), 1000);
    q.done(1);
    EXPECT_EQ(q.take(999), -1);  // the pause is not over
    // At 1000 the pause is over and ttyS0 is free, since site 1 is done.
    EXPECT_EQ(q.take(1000), 0);
    q.done(0);
    q.done(3);
    EXPECT_TRUE(q.empty());
    // Cancelling drops what waits, not what runs.
    SiteQueue c(1);
    c.add(0, "a");
    c.add(1, "b");
    c.add(2, "c");
    EXPECT_EQ(c.take(0), 0);
    // drop returns the indices that were waiting, in the order they were added.
    EXPECT_EQ(c.drop(), (std::vector<int>{1, 2}));
    // Site 0 still runs, so the queue is not empty until done(0).
    EXPECT_FALSE(c.empty());
    c.done(0);
    EXPECT_TRUE(c.empty());
}

TEST(Diff, TablesLineByLineInTheOrderOfTheirNumbers) {
    const std::string a = "200 None\r\n201 CO 11 0301234 SALES\r\n202 COG 2 5550100\r\n205 None\r\n";
    const std::string b = "200 None\r\n201 CO 11 0305555 SALES\r\n202 COG 2 5550100\r\n203 CO 1 1 X\r\n";
    // Lines are keyed by their first number and reported in numeric order. A number present on
    // only one side shows "(none)", which differs from the written value "None".
    EXPECT_EQ(tableDiff(a, b, "bin"), (std::vector<std::string>{"bin 201: CO 11 0301234 SALES -> CO 11 0305555 SALES",
                                                                "bin 203: (none) -> CO 1 1 X",
                                                                "bin 205: None -> (none)"}));
    EXPECT_TRUE(tableDiff(a, a, "bin").empty());
    // Station names in Windows-1252 are shown in UTF-8.
    EXPECT_EQ(tableDiff("100 M\xFCLLER\r\n", "100 RECEPT\r\n", "station"),
              (std::vector<std::string>{"station 100: M\xC3\xBCLLER -> RECEPT"}));
}

TEST(Diff, DatabasesByRangesOfDifferingBytes) {
    TempDir dir;
    std::string a(200000, '\0'), b = a;
    b[5] = 1;
    b[6] = 1;
    // 70000 is 0x11170 in hex, as the expected text shows.
    b[70000] = 2;  // in the second piece read
    writeText(dir.path() / "a.usr", a);
    writeText(dir.path() / "b.usr", b);
    SysStatus error;
    auto d = compareFiles(dir.path() / "a.usr", dir.path() / "b.usr", kMaxBackupFileBytes, &error);
    ASSERT_TRUE(d);
    // Bytes 5 and 6 touch and form one range, and 70000 stands alone: 3 bytes in 2 ranges. Offsets
    // are printed with at least four hex digits.
    EXPECT_EQ(describeByteDiff(*d), "3 bytes differ in 2 ranges (file offsets 0x0005-0x0006, 0x11170)");
    d = compareFiles(dir.path() / "a.usr", dir.path() / "a.usr", kMaxBackupFileBytes, &error);
    EXPECT_EQ(describeByteDiff(*d), "same");
    // The extra bytes past the shorter file's end count as differing: offsets 200000 to 200002, or
    // 0x30d40 to 0x30d42.
    writeText(dir.path() / "c.usr", a + "xyz");  // longer: its tail differs
    d = compareFiles(dir.path() / "a.usr", dir.path() / "c.usr", kMaxBackupFileBytes, &error);
    EXPECT_EQ(describeByteDiff(*d), "sizes differ (200000 and 200003 bytes); 3 bytes differ in 1 range (file offsets "
                                    "0x30d40-0x30d42)");
    // A missing file gives no result, with the cause reported through error.
    EXPECT_FALSE(compareFiles(dir.path() / "a.usr", dir.path() / "none.usr", kMaxBackupFileBytes, &error));
    // Many ranges: the first five are named.
    std::string many = a;
    // Offsets 0, 10, …, 60 are seven separate one-byte ranges; only the first five are named, then
    // "...".
    for (int i = 0; i < 7; ++i) many[i * 10] = 9;
    writeText(dir.path() / "m.usr", many);
    d = compareFiles(dir.path() / "a.usr", dir.path() / "m.usr", kMaxBackupFileBytes, &error);
    EXPECT_EQ(describeByteDiff(*d),
              "7 bytes differ in 7 ranges (file offsets 0x0000, 0x000a, 0x0014, 0x001e, 0x0028, ...)");
}

}  // namespace
}  // namespace tpx::backup

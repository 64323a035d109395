// Images, checksums, user information, trace files and the monitor of the upgrade programs.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "common/checksum.h"
#include "testutil.h"
#include "upgrade/images.h"
#include "upgrade/trace.h"

using namespace tpx;
using namespace tpx::upgrade;

namespace {

TEST(UpgradeImages, SystemsBlocksAndRanges) {
    // The 256-byte counts are four times the 1024-byte ones, so each pair covers the same bytes,
    // e.g. 496 x 1024 = 1984 x 256 = 507904.
    EXPECT_EQ(blockCount(0, 0, 1024), 496);
    EXPECT_EQ(blockCount(0, 1, 1024), 462);
    EXPECT_EQ(blockCount(1, 0, 1024), 832);
    EXPECT_EQ(blockCount(1, 1, 1024), 1024);
    EXPECT_EQ(blockCount(0, 0, 256), 1984);
    EXPECT_EQ(blockCount(0, 1, 256), 1848);
    EXPECT_EQ(blockCount(1, 0, 256), 3328);
    EXPECT_EQ(blockCount(1, 1, 256), 4096);
    EXPECT_EQ(systemByName("TPX-24W"), 1);
    // A name without its suffix is unknown: only the exact name maps to a system.
    EXPECT_EQ(systemByName("TPX-24"), std::nullopt);
    // Only systems 0 and 1 have information; index 2 gives null.
    EXPECT_EQ(systemInfo(2), nullptr);
}

TEST(UpgradeImages, ChecksumsCoverTheirRangesPerSystem) {
    // Every byte of a range 0xFF: 0x3000 x 0xFF = 0x2FD000, kept to 16 bits.
    Bytes first(0x80000, 0), second(0x80000, 0);
    // This fills 0x3000 bytes, 0x1000 up to 0x3FFF, and ranges 0x10 and 0x12 both cover all of
    // them.
    std::fill(first.begin() + 0x1000, first.begin() + 0x4000, 0xFF);
    Checksums c = computeChecksums(0, first, second);
    EXPECT_EQ(c.byId(0x10), 0xD000);
    EXPECT_EQ(c.byId(0x12), 0xD000);  // the rest of the first file is zero
    // Bytes outside every range change nothing; bytes inside change their sums.
    first[0x0FFF] = 0x77;
    // Sum 0x11 becomes 1 and sum 0x13 becomes 3. So range 0x11 starts exactly at 0x73800 of the
    // second file, while range 0x13 also holds 0x737FF.
    second[0x73800] = 0x01;
    second[0x737FF] = 0x02;
    c = computeChecksums(0, first, second);
    EXPECT_EQ(c.byId(0x10), 0xD000);
    EXPECT_EQ(c.byId(0x11), 0x0001);
    EXPECT_EQ(c.byId(0x13), 0x0003);

    // Each expected sum is the range length times the fill byte, cut to 16 bits. For example, 0x13
    // covers all 0x100000 bytes of 2s, whose total 0x200000 cuts to 0.
    Bytes big1(0x100000, 1), big2(0x100000, 2);
    c = computeChecksums(1, big1, big2);
    EXPECT_EQ(c.byId(0x10), 0x3000);
    EXPECT_EQ(c.byId(0x11), static_cast<std::uint16_t>(0x2C000));
    EXPECT_EQ(c.byId(0x12), static_cast<std::uint16_t>(0x100000 - 0x1000));
    EXPECT_EQ(c.byId(0x13), static_cast<std::uint16_t>(2 * 0x100000));
}

TEST(UpgradeImages, NameAndSizeRules) {
    EXPECT_EQ(imageNameProblem("a.bin", "b.bin"), "");
    EXPECT_EQ(imageNameProblem(".bin", "b.bin"), "");  // not the placeholder
    // Only the upper-case ".BIN" is the placeholder; identical names and empty names are rejected
    // too.
    EXPECT_NE(imageNameProblem(".BIN", "b.bin"), "");
    EXPECT_NE(imageNameProblem("a.bin", "a.bin"), "");
    EXPECT_NE(imageNameProblem("", "b.bin"), "");
    EXPECT_EQ(checkSizes(0, 0x80000, 0x80000), SizeCheck::Ok);
    // 524287 is one byte short of 0x80000. Both sizes are wrong here, but the first file is
    // reported because it is checked first.
    EXPECT_EQ(checkSizes(0, 524287, 0), SizeCheck::FirstWrong);
    // System 1 wants 0x100000 bytes in the first file, so a second file of 0x80000 is the one
    // rejected.
    EXPECT_EQ(checkSizes(1, 0x100000, 0x80000), SizeCheck::SecondWrong);
}

TEST(UpgradeImages, UserInformationFiles) {
    TempDir dir;
    const auto file = dir.path() / "LocalUserInfo.dat";
    // A missing file gives nullopt. A file with fewer lines than asked for is padded with empty
    // strings.
    EXPECT_EQ(readUserInfo(file, 3), std::nullopt);
    writeText(file, "new1.bin\nnew2.bin");
    EXPECT_EQ(readUserInfo(file, 3), (std::vector<std::string>{"new1.bin", "new2.bin", ""}));
    ASSERT_TRUE(writeUserInfo(file, {"a.bin", std::string(300, 'x'), "TPX-24W"}));
    // Each entry is cut to 255 characters, and every line, the last included, ends with a newline.
    EXPECT_EQ(readText(file), "a.bin\n" + std::string(255, 'x') + "\nTPX-24W\n");
    EXPECT_FALSE(writeUserInfo(dir.path() / "no" / "such" / "file", {"x"}));
}

TEST(UpgradeTrace, FilesAreNamedBySessionStartAndRecreated) {
    TempDir dir;
    SessionTrace t;
    // The three numbers become two digits each in the base name, 9, 5, 3 giving "090503".
    ASSERT_EQ(t.open(dir.path(), "Local", {9, 5, 3}, false), SessionTrace::OpenResult::Ok);
    EXPECT_EQ(t.basePath(), dir.path() / "Trace" / "Local090503");
    t.protocol().write("first\n");
    // Frame 1 lands in the ".002" file.
    t.frame(1).printf("%02x", 0xAB);
    t.close();
    t.protocol().write("nowhere");  // closed: nothing, no crash
    EXPECT_EQ(readText(dir.path() / "Trace" / "Local090503.prt"), "first\n");
    EXPECT_EQ(readText(dir.path() / "Trace" / "Local090503.002"), "ab");

    // A second session in the same second gets the next name, the first one's files stay;
    // text mode writes CR LF.
    ASSERT_EQ(t.open(dir.path(), "Local", {9, 5, 3}, true), SessionTrace::OpenResult::Ok);
    // The name already exists, so "-1" is appended instead of overwriting the earlier files.
    EXPECT_EQ(t.basePath(), dir.path() / "Trace" / "Local090503-1");
    t.protocol().write("second\n");
    t.close();
    EXPECT_EQ(readText(dir.path() / "Trace" / "Local090503-1.prt"), "second\r\n");
    EXPECT_EQ(readText(dir.path() / "Trace" / "Local090503-1.002"), "");
    EXPECT_EQ(readText(dir.path() / "Trace" / "Local090503.prt"), "first\n");

    // A folder that cannot hold the Trace folder.
    writeText(dir.path() / "file", "x");
    // The path is a regular file, so no Trace folder can be made inside it and opening fails at
    // the protocol file.
    EXPECT_EQ(t.open(dir.path() / "file", "Remote", {1, 2, 3}, true), SessionTrace::OpenResult::ProtocolFailed);

    // A lower level gives more output: level 0 has detail and verbose, 1 only verbose, 2 neither.
    t.setLevel(0);
    EXPECT_TRUE(t.detail() && t.verbose());
    t.setLevel(1);
    EXPECT_TRUE(!t.detail() && t.verbose());
    t.setLevel(2);
    EXPECT_TRUE(!t.detail() && !t.verbose());
}

TEST(UpgradeMonitor, RingBannerAndDots) {
    MonitorRing ring;
    EXPECT_EQ(ring.add("one"), 0);
    for (int i = 1; i < 20; ++i) ring.add("line " + std::to_string(i));
    // The ring holds 20 lines, so the 21st wraps to position 0 and is kept at 255 characters.
    EXPECT_EQ(ring.add(std::string(300, 'L')), 0);  // the 21st line takes position 0
    EXPECT_EQ(ring.at(0).size(), 255u);

    std::string text;
    appendMonitorLine(text, "  Now, starting");
    // Dot lines append to the open row, and the empty line ends that row with CR LF.
    appendMonitorLine(text, "........");
    appendMonitorLine(text, "........");
    appendMonitorLine(text, "");
    EXPECT_EQ(text, "  Now, starting\r\n................\r\n");
    EXPECT_EQ(monitorBanner(false),
              " \r\n               ==============================\r\n"
              "                 Local SW Upgrade monitor ver 1.0\r\n"
              "               ==============================\r\n");

    ProgressDots dots;
    std::vector<std::pair<int, std::string>> shown;
    for (int block = 1; block <= 128; ++block)
        dots.afterBlock([&](const std::string& l) { shown.emplace_back(block, l); });
    std::vector<std::pair<int, std::string>> expected;
    // A dot line appears after blocks 7, 15, ... 127, 16 in all. After the 8th and 16th dot line,
    // at blocks 63 and 127, an empty line ends the row.
    for (int block = 7; block <= 128; block += 8) {
        expected.emplace_back(block, "........");
        if (block == 63 || block == 127) expected.emplace_back(block, "");
    }
    EXPECT_EQ(shown, expected);
}

}  // namespace

TEST(UpgradeImages, OnlyRegularFilesOfTheSizeAreRead) {
    TempDir dir;
    const auto right = dir.path() / "right.bin";
    writeText(right, std::string(0x80000, '\x5a'));
    ImageFile ok = readImageFile(right, 0x80000);
    EXPECT_EQ(ok.result, ImageFile::Result::Ok);
    EXPECT_EQ(ok.bytes, Bytes(0x80000, 0x5a));

    const auto fifo = dir.path() / "fifo.bin";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_symlink(right, dir.path() / "link.bin");
    const auto big = dir.path() / "big.bin";
    writeText(big, "x");
    // The file holds no data, so readImageFile must report its size without reading 64 GiB.
    std::filesystem::resize_file(big, 64ULL << 30);  // sparse: nothing to read for the size
    struct Case {
        std::filesystem::path path;
        ImageFile::Result result;
        std::uint64_t size;
    } cases[] = {
        {fifo, ImageFile::Result::CannotOpen, 0},
        {"/dev/zero", ImageFile::Result::CannotOpen, 0},
        {dir.path(), ImageFile::Result::CannotOpen, 0},
        {dir.path() / "none.bin", ImageFile::Result::CannotOpen, 0},
        {big, ImageFile::Result::WrongSize, 64ULL << 30},
        {dir.path() / "link.bin", ImageFile::Result::Ok, 0x80000},  // a link to an image is fine
    };
    for (const auto& c : cases) {
        const ImageFile f = readImageFile(c.path, 0x80000);
        EXPECT_EQ(f.result, c.result) << c.path;
        EXPECT_EQ(f.size, c.size) << c.path;
        // Any failure leaves bytes empty, so callers never get a partial image.
        if (c.result != ImageFile::Result::Ok) EXPECT_TRUE(f.bytes.empty()) << c.path;
    }
}

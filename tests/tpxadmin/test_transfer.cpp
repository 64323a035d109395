// The database transfer on virtual time, against the in-process simulated switch for whole
// transfers and faults, and against a scripted far end where the exact bytes matter.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include <algorithm>
#include <map>
#include <set>

#include "common/checksum.h"
#include "common/files.h"
#include "common/virtualloop.h"
#include "recorder.h"
#include "shellhost.h"
#include "sim/database.h"
#include "sim/simlink.h"
#include "testutil.h"
#include "tpxadmin/session/models.h"

using namespace tpx;
using namespace tpx::admin;

namespace {

// The defaults describe a model 2 (TPX560) switch at 5.3Aa with no extension memory, seed 1 and
// 115200 baud. Its 6000-byte basic part makes a downloaded user file of 140 + 6000 bytes, and the
// extension part holds 1500 bytes.
sim::SimConfig switchConfig(int model = 2, const char* version = "5.3Aa", bool ext = false, std::uint32_t seed = 1) {
    sim::SimConfig c;
    c.model = model;
    c.version = version;
    c.extensionMemory = ext;
    c.seed = seed;
    c.baud = 115200;
    c.nation = 0x52FF;
    c.database.basicSize = 6000;
    c.database.extSize = 1500;
    return c;
}

struct TransferFixture : ::testing::Test {
    TransferFixture() { seedHome(home.path(), TPX_SOURCE_DATA_DIR); }

    // The old shell is destroyed first, because it refers to the opener and line that are replaced
    // next.
    void startSwitch(const sim::SimConfig& cfg) {
        shell.reset();
        line = std::make_unique<sim::SimLine>(loop, cfg);
        opener = std::make_unique<sim::SimOpener>(*line);
        shell = std::make_unique<AdminShell>(loop, *opener, host, home.path(), home.path() / "trace.txt");
        shell->create();
        // The shell's link takes the switch's baud rate before it opens, so both sides use one
        // speed.
        shell->link().settings().baudRate = cfg.baud;
        ASSERT_TRUE(shell->link().openSerial());
    }
    sim::SwitchSim& sw() { return line->sim(); }

    // Starts a transfer as a user would, with the file the host's dialog will name, and lets it
    // run to its end on virtual time.
    TransferOutcome run(Direction d, const fs::path& file, bool lcr = false) {
        host.userFile = file;
        if (lcr) shell->lcrUpload();
        else shell->transferCommand(d);
        // No engine means the command was refused before any transfer began, for example an
        // old-format file the user would not convert. That case is reported as Declined.
        const TransferEngine* t = shell->transfer();
        if (!t) return TransferOutcome::Declined;
        // The wait is limited to an hour of virtual time, which is enough for every retry and
        // time-out these tests cause.
        loop.waitUntil([t] { return t->closed(); }, 3600 * 1000);
        loop.advance(2000);  // return to idle
        return t->outcome();
    }
    // This checks every view the host recorded during the transfer, not only the last one, because
    // status words such as CS_NAK show only for a moment.
    bool sawStatus(const std::string& word) const {
        return std::any_of(host.views.begin(), host.views.end(), [&](const TransferView& v) { return v.status == word; });
    }
    std::string lastText() const { return host.texts.empty() ? std::string() : host.texts.back(); }

    TempDir home;
    VirtualLoop loop{1'800'000'000, {8, 0, 0}};
    ShellHost host;
    std::unique_ptr<sim::SimLine> line;
    std::unique_ptr<sim::SimOpener> opener;
    std::unique_ptr<AdminShell> shell;
};

Bytes fileBytes(const fs::path& p) { return toBytes(readText(p)); }

using Names = std::set<std::string>;
// Lists only file names, so a test can show that no staged "~" file was left beside the real ones.
Names namesIn(const fs::path& dir) {
    Names names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

}  // namespace

TEST_F(TransferFixture, DownloadWritesTheUserAndExtensionFiles) {
    startSwitch(switchConfig(2, "4.0Di", true));
    const fs::path usr = home.path() / "user" / "site.usr";
    ASSERT_EQ(run(Direction::Download, usr), TransferOutcome::Completed) << lastText();
    EXPECT_EQ(lastText(), "DownLoad Complete !!! (Retry:0)");

    Bytes file = fileBytes(usr);
    Bytes header = sw().database().basicHeader();
    header[0] = 18;  // a 4.0Di TPX560 is stored as the Hotel model
    // The expected user file is the prefix with the switch's nation, then the switch's header with
    // the model byte changed, then the basic data exactly as it is.
    Bytes expected = makePrefix(0x52FF);
    expected.insert(expected.end(), header.begin(), header.end());
    expected.insert(expected.end(), sw().database().basic().begin(), sw().database().basic().end());
    EXPECT_EQ(file, expected);
    // Nation 0x52FF is stored low byte first, at offsets 20 and 21 of the prefix.
    EXPECT_EQ(file[20], 0xFF);
    EXPECT_EQ(file[21], 0x52);

    Bytes ext = fileBytes(home.path() / "user" / "site.exp");
    Bytes extExpected = makePrefix(0x52FF);
    // The extension file's 8-byte header gives the address 0x300000 and the size 1500 (0x5DC),
    // each as a big-endian 32-bit number.
    for (std::uint8_t b : {0x00, 0x30, 0x00, 0x00, 0x00, 0x00, 0x05, 0xDC}) extExpected.push_back(b);
    extExpected.insert(extExpected.end(), sw().database().extension().begin(), sw().database().extension().end());
    EXPECT_EQ(ext, extExpected);

    // The download also refreshes the shell's slot table from the header it stored.
    EXPECT_EQ(shell->boardTable(), boardTableFromHeader(header));
    const TransferView& v = shell->transfer()->view();
    EXPECT_EQ(v.title, "DownLoad from TPX");
    EXPECT_EQ(v.system, "TPX560");
    EXPECT_EQ(v.version, "4.0Di");
    EXPECT_EQ(v.basicDone, 6000u);
    EXPECT_EQ(v.extDone, 1500u);
    EXPECT_TRUE(sawStatus("S_ACK"));
    EXPECT_FALSE(host.dialogOpen);
    // After the transfer the link is back in terminal mode and the status bar says Ready.
    EXPECT_EQ(shell->link().receiveMode(), kModeTerminal);
    EXPECT_EQ(host.status, "Ready");
    // The download is staged in a ".part~" file beside the target, and nothing of it may remain
    // once the transfer is complete.
    EXPECT_FALSE(fs::exists(home.path() / "user" / "site.usr.part~"));
}

TEST_F(TransferFixture, UploadRoundTripLeavesOnlyTheProtectedFields) {
    sim::SimConfig cfg = switchConfig(2, "5.3Aa", true, 1);
    // A 48 KiB basic part reaches past the protected fields, which all sit in the first part of
    // the memory.
    cfg.database.basicSize = 48 * 1024;
    startSwitch(cfg);
    const fs::path usr = home.path() / "user" / "site.usr";
    ASSERT_EQ(run(Direction::Download, usr), TransferOutcome::Completed);
    const Bytes original = sw().database().basic();
    const Bytes originalExt = sw().database().extension();

    // The second switch has other contents, so any byte the upload did not write still differs
    // from the downloaded file.
    cfg.seed = 2;  // a switch with other contents
    startSwitch(cfg);
    const Bytes before = sw().database().basic();
    ASSERT_EQ(run(Direction::Upload, usr), TransferOutcome::Completed);
    const Bytes& after = sw().database().basic();
    ASSERT_EQ(after.size(), original.size());
    ProtectedFields fields(2, "5.3Aa");
    std::size_t protectedBytes = 0;
    for (std::size_t i = 0; i < after.size(); ++i) {
        // Offset i is address 0x200000 + i, and fieldEnd reports whether the byte lies in a
        // protected field.
        if (fields.fieldEnd(static_cast<std::uint32_t>(0x200000 + i))) {
            ++protectedBytes;
            ASSERT_EQ(after[i], before[i]) << "protected byte " << i << " was written";
        } else {
            ASSERT_EQ(after[i], original[i]) << "byte " << i;
        }
    }
    // 192 protected fields of 8 bytes each make 1536 bytes, none of which the upload may touch.
    EXPECT_EQ(protectedBytes, 192u * 8u);
    EXPECT_EQ(sw().database().extension(), originalExt);
    // Same version on both sides: no warning. Then the restart question, answered Yes.
    ASSERT_EQ(host.questions.size(), 1u);
    EXPECT_EQ(host.questions[0], "UpLoad Complete!! (Retry:0)\r\nTPX should to be restarted for proper operation");
    // The host answers Yes, so the switch restarts exactly once.
    EXPECT_EQ(sw().restarts(), 1);
    EXPECT_EQ(shell->transfer()->view().title, "Upload to TPX");
}

// The whole transfer's percentage (tpx's progress line) only grows, to 100, whether the
// switch has extension memory or not: a download learns the extension part's size only
// from that part's header, after the basic part; an upload knows it from the file. Once a
// figure shows, its total is the transfer's last.
TEST_F(TransferFixture, TheWholeTransfersPercentageOnlyGrows) {
    for (const bool ext : {false, true}) {
        startSwitch(switchConfig(2, "5.3Aa", ext));
        const fs::path usr = home.path() / "user" / (ext ? "with-ext.usr" : "basic-only.usr");
        for (const Direction d : {Direction::Download, Direction::Upload}) {
            SCOPED_TRACE(std::string(d == Direction::Download ? "download" : "upload") +
                         (ext ? " with extension memory" : " without"));
            // The recorded views are cleared so that each run is judged only on its own views.
            host.views.clear();
            ASSERT_EQ(run(d, usr), TransferOutcome::Completed) << lastText();
            const TransferView& last = host.views.back();
            std::vector<int> figures;
            int otherTotals = 0;  // figures of another total than the last
            for (const TransferView& v : host.views) {
                const std::optional<int> p = v.wholePercent();
                if (!p) continue;
                figures.push_back(*p);
                // If any earlier view showed a total different from the final one, the percentage
                // was shown against a wrong total.
                if (v.basicTotal + v.extTotal != last.basicTotal + last.extTotal) ++otherTotals;
            }
            ASSERT_FALSE(figures.empty());
            EXPECT_EQ(otherTotals, 0);
            EXPECT_TRUE(std::is_sorted(figures.begin(), figures.end()))
                << ::testing::PrintToString(figures);
            EXPECT_EQ(figures.back(), 100);
            // The final extension total is 1500 bytes with extension memory and 0 without it.
            EXPECT_EQ(last.extTotal, ext ? 1500u : 0u);
        }
    }
}

TEST_F(TransferFixture, DownloadFaultsReachTheirOutcomes) {
    struct Case {
        const char* name;
        void (*fault)(sim::TransferFaults&);
        TransferOutcome outcome;
        const char* status;  // a status word the dialog showed
        int message27;       // times message 27 was shown
    } cases[] = {
        {"bad checksum once", [](sim::TransferFaults& f) { f.badBlock = 3; }, TransferOutcome::Completed, "CS_NAK", 0},
        {"bad checksum always", [](sim::TransferFaults& f) { f.badBlock = 2, f.badEvery = true; },
         TransferOutcome::Failed, "RS_NAK", 0},
        {"stall once", [](sim::TransferFaults& f) { f.stallBlock = 4; }, TransferOutcome::Completed, "TS_NAK", 0},
        {"stall always", [](sim::TransferFaults& f) { f.stallBlock = 2, f.stallEvery = true; },
         TransferOutcome::Failed, "NS_NAK", 1},
        {"garbage makes an overlong frame", [](sim::TransferFaults& f) { f.garbageBlock = 2; },
         TransferOutcome::Completed, "TS_NAK", 0},
        {"line lost", [](sim::TransferFaults& f) { f.lostAt = 3; }, TransferOutcome::Failed, "NS_NAK", 1},
    };
    const fs::path usr = home.path() / "user" / "site.usr";
    // The target already holds an older file. Failed cases must leave it as it is, and completed
    // cases overwrite it.
    writeText(usr, "an older download the site keeps");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimConfig cfg = switchConfig();
        c.fault(cfg.database.faults);
        // A fresh host for each case keeps the texts and views of one case out of the counts of
        // the next.
        host = ShellHost{};
        startSwitch(cfg);
        EXPECT_EQ(run(Direction::Download, usr), c.outcome);
        EXPECT_TRUE(sawStatus(c.status));
        // The text of message 27 is taken from the shell's own messages, so the count compares
        // real texts and not message numbers.
        const std::string msg27 = shell->messages().text[27];
        EXPECT_EQ(std::count(host.texts.begin(), host.texts.end(), msg27), c.message27);
        if (c.outcome == TransferOutcome::Completed) {
            // A completed case still had to retry at least once, which shows the fault really
            // happened.
            EXPECT_GE(shell->transfer()->retries(), 1);
            // The file holds 140 bytes of prefix and header plus 6000 bytes of data.
            EXPECT_EQ(fileBytes(usr).size(), 140u + 6000u);
            // The older file is restored for the next case.
            writeText(usr, "an older download the site keeps");
        } else {
            // A failed download leaves nothing half-written, and the old file as it was.
            EXPECT_EQ(readText(usr), "an older download the site keeps");
            EXPECT_FALSE(fs::exists(home.path() / "user" / "site.usr.part~"));
        }
    }
}

TEST_F(TransferFixture, BadChecksumsAlwaysEndWithDownLoadFail) {
    sim::SimConfig cfg = switchConfig();
    cfg.database.faults.badBlock = 1;
    cfg.database.faults.badEvery = true;
    startSwitch(cfg);
    const fs::path usr = home.path() / "user" / "new.usr";
    EXPECT_EQ(run(Direction::Download, usr), TransferOutcome::Failed);
    // With every block bad the download gives up, and the final text reports Retry:8.
    EXPECT_EQ(lastText(), "DownLoad Fail!! (Retry:8)");
    // A failed download into a name that did not exist creates no file there.
    EXPECT_FALSE(fs::exists(usr));
}

TEST_F(TransferFixture, UploadFaultsReachTheirOutcomes) {
    startSwitch(switchConfig());
    const fs::path usr = home.path() / "user" / "site.usr";
    ASSERT_EQ(run(Direction::Download, usr), TransferOutcome::Completed);
    // The downloaded file is kept so that each upload case can show the file was left unchanged.
    const Bytes file = fileBytes(usr);
    struct Case {
        const char* name;
        void (*fault)(sim::TransferFaults&);
        TransferOutcome outcome;
        const char* status;
        const char* text;
    } cases[] = {
        {"refused once", [](sim::TransferFaults& f) { f.nakPacket = 2; }, TransferOutcome::Completed, "R_NAK",
         "UpLoad Complete!! (Retry:1)\r\nTPX should to be restarted for proper operation"},
        {"refused always", [](sim::TransferFaults& f) { f.nakPacket = 2, f.nakEvery = true; },
         TransferOutcome::Failed, "R_NAK", "UpLoad Fail R_NAK!! (Retry:9)"},
        {"line lost", [](sim::TransferFaults& f) { f.lostAt = 3; }, TransferOutcome::Failed, "TR_NAK",
         "UpLoad Fail Time-out!! (Retry:9)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Seed 5 gives each switch other contents than the downloaded file.
        sim::SimConfig cfg = switchConfig(2, "5.3Aa", false, 5);
        c.fault(cfg.database.faults);
        host = ShellHost{};
        startSwitch(cfg);
        const std::int64_t t0 = loop.monotonicMs();
        EXPECT_EQ(run(Direction::Upload, usr), c.outcome);
        EXPECT_TRUE(sawStatus(c.status));
        const std::string said = c.outcome == TransferOutcome::Completed ? host.questions.back() : lastText();
        EXPECT_EQ(said, c.text);
        EXPECT_EQ(fileBytes(usr), file);  // an upload never changes its file
        if (std::string(c.status) == "TR_NAK") {
            // Retry:9 after a lost line means nine time-outs of at least 10 s each, so at least 90
            // s of virtual time pass.
            EXPECT_GE(loop.monotonicMs() - t0, 9 * 10000);
        }
    }
}

TEST_F(TransferFixture, CancelDeletesAPartialDownloadButNoUploadedFile) {
    sim::SimConfig cfg = switchConfig(2, "5.3Aa", true);
    cfg.database.basicSize = 40000;
    startSwitch(cfg);
    const fs::path usr = home.path() / "user" / "site.usr";
    host.userFile = usr;
    shell->transferCommand(Direction::Download);
    // After 1500 ms a 40000-byte download is still under way.
    loop.advance(1500);  // part way
    ASSERT_FALSE(shell->transfer()->closed());
    shell->cancelTransfer();
    loop.waitUntil([&] { return shell->transfer()->closed(); }, 60000);
    EXPECT_EQ(shell->transfer()->outcome(), TransferOutcome::Cancelled);
    EXPECT_FALSE(fs::exists(usr));
    // Either the user directory is empty or at least no staged file is left in it.
    EXPECT_TRUE(fs::is_empty(home.path() / "user") ||
                !fs::exists(home.path() / "user" / "site.usr.part~"));

    cfg.database.basicSize = 6000;
    startSwitch(cfg);
    ASSERT_EQ(run(Direction::Download, usr), TransferOutcome::Completed);
    const std::string usrText = readText(usr), extText = readText(home.path() / "user" / "site.exp");
    cfg.seed = 3;
    startSwitch(cfg);
    host.userFile = usr;
    shell->transferCommand(Direction::Upload);
    // An upload is cancelled after its identification and delayed start. The local files must stay
    // exactly as they were.
    loop.advance(1100);  // identification and the delayed start
    shell->cancelTransfer();
    loop.waitUntil([&] { return shell->transfer()->closed(); }, 60000);
    EXPECT_EQ(shell->transfer()->outcome(), TransferOutcome::Cancelled);
    EXPECT_EQ(readText(usr), usrText);
    EXPECT_EQ(readText(home.path() / "user" / "site.exp"), extText);

    // Cancelled while the dialog still identifies: no packet ever reaches the switch.
    startSwitch(cfg);
    host.userFile = usr;
    // Cancelling straight after the command, before any time passes, stops the dialog while it is
    // still identifying.
    shell->transferCommand(Direction::Upload);
    shell->cancelTransfer();
    loop.waitUntil([&] { return shell->transfer()->closed(); }, 60000);
    loop.advance(20000);
    EXPECT_EQ(sw().database().packetsStored(), 0);
    // Every upload packet starts with 0xFC, as the scripted far end further down checks. With none
    // among the bytes received, the switch never saw a packet.
    EXPECT_EQ(std::count(sw().received().begin(), sw().received().end(), 0xFC), 0);
}

TEST_F(TransferFixture, AMissingExtensionFileEndsTheUploadAfterTheBasicPart) {
    sim::SimConfig cfg = switchConfig(2, "5.3Aa", true, 1);
    startSwitch(cfg);
    const fs::path usr = home.path() / "user" / "site.usr";
    ASSERT_EQ(run(Direction::Download, usr), TransferOutcome::Completed);
    // The user file stays while its extension file is removed, so the switch does have extension
    // memory but the upload finds no file for it.
    fs::remove(home.path() / "user" / "site.exp");
    cfg.seed = 6;
    startSwitch(cfg);
    const Bytes extBefore = sw().database().extension();
    ASSERT_EQ(run(Direction::Upload, usr), TransferOutcome::Completed);
    // The switch's extension memory keeps its own contents, and the whole basic part was sent.
    EXPECT_EQ(sw().database().extension(), extBefore);
    EXPECT_EQ(shell->transfer()->view().basicDone, 6000u);
}

TEST_F(TransferFixture, LeavingTheProgramDuringADownloadDeletesIt) {
    sim::SimConfig cfg = switchConfig(2, "5.3Aa", true);
    cfg.database.basicSize = 40000;
    startSwitch(cfg);
    const fs::path usr = home.path() / "user" / "site.usr";
    host.userFile = usr;
    shell->transferCommand(Direction::Download);
    loop.advance(1500);
    // shutDown must end the transfer at once, with no virtual time passing, and close the link.
    shell->shutDown();
    EXPECT_TRUE(shell->transfer()->closed());
    EXPECT_FALSE(fs::exists(usr));
    EXPECT_FALSE(shell->link().linkUp());
}

TEST_F(TransferFixture, SilentIdentificationInTheDialogStartsWithoutExtension) {
    sim::SimConfig cfg = switchConfig(2, "5.3Aa", true);
    // The switch has extension memory, but since it never identifies itself the download cannot
    // learn that, so it fetches only the basic part and writes no extension file.
    cfg.faults.identSilent = true;  // both identifications go unanswered
    startSwitch(cfg);
    const fs::path usr = home.path() / "user" / "site.usr";
    ASSERT_EQ(run(Direction::Download, usr), TransferOutcome::Completed);
    EXPECT_EQ(host.status, "Ready");
    EXPECT_EQ(fileBytes(usr).size(), 140u + 6000u);
    EXPECT_FALSE(fs::exists(home.path() / "user" / "site.exp"));  // the basic part only
}

TEST_F(TransferFixture, LcrUploadSendsThePartialAreaOnly) {
    // The table's first line is the command's text. 2097664 is 0x200000 + 512, so with length 512
    // the area covers basic offsets 512 to 1023. The test then expects the first 100 bytes of the
    // extension part to be written.
    writeText(home.path() / "DATA" / "partial.dat", "LCR Area\r\n2097664 512 0 100\r\n0 0 0 0\r\n0 0 0 0\r\n0 0 0 0\r\n0 0 0 0\r\n");
    sim::SimConfig cfg = switchConfig(2, "5.3Aa", true, 1);
    startSwitch(cfg);
    const fs::path usr = home.path() / "user" / "site.usr";
    ASSERT_EQ(run(Direction::Download, usr), TransferOutcome::Completed);
    const Bytes original = sw().database().basic(), originalExt = sw().database().extension();

    cfg.seed = 9;
    startSwitch(cfg);
    EXPECT_EQ(shell->lcrCommandText(), "LCR Area");
    const Bytes before = sw().database().basic(), beforeExt = sw().database().extension();
    ASSERT_EQ(run(Direction::Upload, usr, true), TransferOutcome::Completed);
    const Bytes& after = sw().database().basic();
    for (std::size_t i = 0; i < after.size(); ++i) {
        // Protected fields inside the area still stay as the switch had them.
        const bool inArea = i >= 512 && i < 1024 && !ProtectedFields(2, "5.3Aa").fieldEnd(0x200000 + i);
        ASSERT_EQ(after[i], inArea ? original[i] : before[i]) << i;
    }
    const Bytes& ext = sw().database().extension();
    for (std::size_t i = 0; i < ext.size(); ++i) ASSERT_EQ(ext[i], i < 100 ? originalExt[i] : beforeExt[i]) << i;
    // The LCR flag is cleared once the partial upload has run.
    EXPECT_FALSE(shell->lcrFlag());

    // With an empty partial table the command only shows a message and starts no transfer.
    writeText(home.path() / "DATA" / "partial.dat", "");
    startSwitch(cfg);
    shell->lcrUpload();
    EXPECT_EQ(lastText(), "There is no information for partial uploading!!");
}

TEST_F(TransferFixture, OldFormatFileIsConvertedOnlyWhenTheUserAgrees) {
    startSwitch(switchConfig(1, "3.1Aa"));
    // This old-format header has the model at byte 0, the version at 1 to 5, and the data size as
    // a big-endian 32-bit number at 6.
    Bytes header(78, 0);
    header[0] = 1;
    std::copy_n("3.1Aa", 5, header.begin() + 1);
    writeBe32(header, 6, 303);
    Bytes old = header;
    // The coded data is 00 F0, 41, 00 3C, FF 02. That stands for 240 zeros, 0x41, 60 zeros and two
    // 0xFF: 303 bytes, as the header announces and as the switch's memory is later checked
    // against.
    for (std::uint8_t b : {0x00, 0xF0, 0x41, 0x00, 0x3C, 0xFF, 0x02}) old.push_back(b);
    const fs::path usr = home.path() / "user" / "old.usr";
    writeText(usr, toString(old));
    host.answerYes = false;
    // The host answers No to the conversion question, so no engine starts and the file stays
    // unchanged.
    EXPECT_EQ(run(Direction::Upload, usr), TransferOutcome::Declined);
    ASSERT_EQ(host.questions.size(), 1u);
    EXPECT_EQ(host.questions[0],
              "Note : The data file is old format.\r\n       Conversion will overwrite the file.\r\n"
              "       It takes about 30 sec to convert.\r\n       Are you sure to convert and continue?");
    EXPECT_EQ(fileBytes(usr), old);

    host.answerYes = true;
    // With Yes the file is converted, rewritten in the new format (it now has the magic), and
    // uploaded.
    EXPECT_EQ(run(Direction::Upload, usr), TransferOutcome::Completed);
    EXPECT_TRUE(hasMagic(fileBytes(usr)));
    const Bytes& mem = sw().database().basic();
    EXPECT_EQ(Bytes(mem.begin(), mem.begin() + 303),
              [] { Bytes e(240, 0); e.push_back(0x41); e.insert(e.end(), 60, 0); e.push_back(0xFF); e.push_back(0xFF); return e; }());

    // Coded data cut short: "Abnormal case to read", and the file stays as it was.
    Bytes broken = header;
    // A 0xFF must be followed by a count, and here the file ends first, so reading fails and the
    // file is not rewritten.
    broken.push_back(0x41);
    broken.push_back(0xFF);
    writeText(usr, toString(broken));
    EXPECT_EQ(run(Direction::Upload, usr), TransferOutcome::Failed);
    EXPECT_EQ(lastText(), "Abnormal case to read");
    EXPECT_EQ(fileBytes(usr), broken);
}

TEST_F(TransferFixture, ADownloadThatCannotBeWrittenLeavesTheOldPair) {
    // A writer that fails at a size limit: while the basic part is written, while the
    // extension part is written, and only at the extension file's last flush.
    struct Case {
        const char* name;
        std::size_t basic, ext;
        rlim_t limit;
    } cases[] = {
        {"basic part", 20000, 1000, 10000},
        {"extension part", 1000, 20000, 4000},
        {"extension file's last flush", 1000, 3000, 2000},
    };
    const fs::path usr = home.path() / "user" / "site.usr";
    const fs::path exp = home.path() / "user" / "site.exp";
    // A process that writes past RLIMIT_FSIZE normally gets SIGXFSZ and dies. With the signal
    // ignored, the write fails instead, and the engine has to handle that failure.
    std::signal(SIGXFSZ, SIG_IGN);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeText(usr, "the site's user file");
        writeText(exp, "the site's extension file");
        sim::SimConfig cfg = switchConfig(2, "5.3Aa", true);
        cfg.database.basicSize = c.basic;
        cfg.database.extSize = c.ext;
        host = ShellHost{};
        startSwitch(cfg);
        // The limit is lowered only around run() and restored before the checks, so the test's own
        // reads are not affected.
        rlimit old{};
        ::getrlimit(RLIMIT_FSIZE, &old);
        rlimit small = old;
        small.rlim_cur = c.limit;
        ::setrlimit(RLIMIT_FSIZE, &small);
        const TransferOutcome outcome = run(Direction::Download, usr);
        ::setrlimit(RLIMIT_FSIZE, &old);
        EXPECT_EQ(outcome, TransferOutcome::Failed);
        EXPECT_EQ(readText(usr), "the site's user file");
        EXPECT_EQ(readText(exp), "the site's extension file");
        // Neither a staged file nor a partial new file may be left. The directory holds exactly
        // what it held before.
        EXPECT_EQ(namesIn(usr.parent_path()), (Names{"README.txt", "site.exp", "site.usr"}));
    }
    std::signal(SIGXFSZ, SIG_DFL);
}

TEST_F(TransferFixture, ALostLineEndsTheTransferAtOnceAndLeavesNoStagedFile) {
    const fs::path usr = home.path() / "user" / "site.usr";
    for (Direction d : {Direction::Download, Direction::Upload}) {
        SCOPED_TRACE(d == Direction::Download ? "download" : "upload");
        // The upload case first needs a real user file and extension file, taken from a download.
        if (d == Direction::Upload) {
            startSwitch(switchConfig(2, "5.3Aa", true));
            ASSERT_EQ(run(Direction::Download, usr), TransferOutcome::Completed);
        } else {
            writeText(usr, "an older download the site keeps");
        }
        const std::string before = readText(usr);
        sim::SimConfig cfg = switchConfig(2, "5.3Aa", true, 4);
        // 40000 bytes keeps the transfer running past 1500 ms, when the line is hung up.
        cfg.database.basicSize = 40000;
        host = ShellHost{};
        startSwitch(cfg);
        host.userFile = usr;
        shell->transferCommand(d);
        loop.advance(1500);  // part way
        const TransferEngine* t = shell->transfer();
        ASSERT_FALSE(t->closed());
        // Hanging up the simulated line is a loss of the line, not a cancel, so the outcome must
        // be LineLost.
        line->hangUp();
        const std::int64_t lostAt = loop.monotonicMs();
        loop.waitUntil([t] { return t->closed(); }, 60000);
        EXPECT_LE(loop.monotonicMs() - lostAt, 1000);  // the return to idle's wait(10) included
        EXPECT_EQ(t->outcome(), TransferOutcome::LineLost);
        // The owner hears of it once, with the link closed; the engine shows nothing itself.
        EXPECT_EQ(host.lostLines, std::vector<std::string>{"the far end closed the line"});
        EXPECT_FALSE(shell->link().linkUp());
        EXPECT_TRUE(host.texts.empty());
        // The message of the loss says what an upload cut short left in the switch.
        if (d == Direction::Download) {
            EXPECT_EQ(shell->lossState(), "");
        } else {
            const TransferView& v = t->view();
            const bool ext = t->inExtension();
            // The percentage the loss message names is that of the part under way when the line
            // dropped.
            const int at = ext ? TransferView::percent(v.extDone, v.extTotal) : TransferView::percent(v.basicDone, v.basicTotal);
            EXPECT_LT(at, 100);
            EXPECT_EQ(shell->lossState(), "The upload stopped at " + std::to_string(at) + " % of the " +
                                              (ext ? "extension" : "basic") +
                                              " part: the switch's database may be incomplete. Upload the file again "
                                              "before the switch is used.");
        }
        EXPECT_EQ(readText(usr), before);
        // The download leaves only the file that was there before, and the upload leaves the pair
        // it read.
        const Names left = d == Direction::Download ? Names{"README.txt", "site.usr"}
                                                    : Names{"README.txt", "site.exp", "site.usr"};
        EXPECT_EQ(namesIn(usr.parent_path()), left);
    }
}

TEST_F(TransferFixture, AnEngineDestroyedMidDownloadLeavesNoStagedFile) {
    sim::SimConfig cfg = switchConfig(2, "5.3Aa", true);
    cfg.database.basicSize = 40000;
    startSwitch(cfg);
    const fs::path usr = home.path() / "user" / "site.usr";
    writeText(usr, "kept");
    host.userFile = usr;
    shell->transferCommand(Direction::Download);
    loop.advance(1500);
    // A staged file exists while the download runs, so the test really checks that it is removed.
    ASSERT_TRUE(fs::exists(home.path() / "user" / "site.usr.part~"));
    // Destroying the shell, and its engine with it, in the middle of the download must remove the
    // staged file and keep the old one.
    shell.reset();
    EXPECT_EQ(readText(usr), "kept");
    EXPECT_EQ(namesIn(usr.parent_path()), (Names{"README.txt", "site.usr"}));
}

TEST_F(TransferFixture, BrokenUploadFilesAreRefusedBeforeAnythingIsSent) {
    startSwitch(switchConfig(2, "5.3Aa", true));
    const fs::path good = home.path() / "user" / "good.usr";
    ASSERT_EQ(run(Direction::Download, good), TransferOutcome::Completed);
    const Bytes file = fileBytes(good);
    const Bytes ext = fileBytes(home.path() / "user" / "good.exp");
    Bytes random(file.size());
    std::uint32_t s = 99;
    // A fixed linear congruential sequence gives the same random file on every run.
    for (auto& b : random) b = static_cast<std::uint8_t>((s = s * 1103515245 + 12345) >> 24);
    random[0] = 2;  // taken for an old-format TPX560 file
    random.back() = 0x41;
    struct Case {
        const char* name;
        Bytes usr;
        std::optional<Bytes> exp;
        const char* says;
    } cases[] = {
        {"truncated", Bytes(file.begin(), file.end() - 1000), std::nullopt,
         "holds 5000 bytes of data where its header announces 6000."},
        {"padded", [&] { Bytes b = file; b.insert(b.end(), 10, 0x55); return b; }(), std::nullopt,
         "holds 6010 bytes of data where its header announces 6000."},
        {"random", random, std::nullopt, "is neither a user file nor an old-format user file"},
        {"truncated extension file", file, Bytes(ext.begin(), ext.end() - 1), "The extension file"},
        {"old extension file beside a new user file", file, Bytes{0, 0x30, 0, 0, 0, 0, 0, 1, 0x41},
         "is in the old format while its user file is not."},
        // The extension data would land where the header says: over the basic database, or
        // 0x1000 too high after one bit changed on the line.
        {"extension file over the basic memory", file,
         [&] { Bytes b = ext; b[63] = 0x20, b[64] = 0x01; return b; }(),
         "is no switch's: its header names address 0x200100 for the extension database, which starts at 0x300000."},
        {"extension address one bit off", file, [&] { Bytes b = ext; b[64] ^= 0x10; return b; }(),
         "names address 0x301000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path usr = home.path() / "user" / "bad.usr";
        const fs::path exp = home.path() / "user" / "bad.exp";
        writeText(usr, toString(c.usr));
        fs::remove(exp);
        if (c.exp) writeText(exp, toString(*c.exp));
        // checkUploadFiles refuses each broken file by itself, before any shell is involved.
        EXPECT_FALSE(checkUploadFiles(usr).ok);
        host = ShellHost{};
        startSwitch(switchConfig(2, "5.3Aa", true, 7));
        const Bytes memory = sw().database().basic();
        EXPECT_EQ(run(Direction::Upload, usr), TransferOutcome::Failed);
        EXPECT_NE(lastText().find(c.says), std::string::npos) << lastText();
        EXPECT_EQ(std::count(sw().received().begin(), sw().received().end(), 0xFC), 0);
        EXPECT_EQ(sw().database().basic(), memory);
        EXPECT_EQ(fileBytes(usr), c.usr);  // nothing converted or rewritten
        // No question was asked: the files are refused before any version warning or conversion
        // prompt.
        EXPECT_TRUE(host.questions.empty());
    }
    EXPECT_TRUE(checkUploadFiles(good).ok);
}

TEST_F(TransferFixture, TheShippedLcrTableReachesEveryModel) {
    for (int model = 1; model <= 5; ++model) {
        SCOPED_TRACE(model);
        sim::SimConfig cfg = switchConfig(model, "3.0Aa", true, 1);
        cfg.database.basicSize = 48 * 1024;
        cfg.database.extSize = 8 * 1024;
        host = ShellHost{};
        startSwitch(cfg);
        const fs::path usr = home.path() / "user" / "lcr.usr";
        ASSERT_EQ(run(Direction::Download, usr), TransferOutcome::Completed);
        const Bytes original = sw().database().basic(), originalExt = sw().database().extension();
        // The partial table's entry for this model gives the basic and extension ranges the LCR
        // upload must write.
        const PartialEntry entry = *shell->partialTable().entryFor(*headerModelName(static_cast<std::uint8_t>(model)));

        cfg.seed = 2;
        host = ShellHost{};
        startSwitch(cfg);
        const Bytes before = sw().database().basic(), beforeExt = sw().database().extension();
        ASSERT_EQ(run(Direction::Upload, usr, true), TransferOutcome::Completed) << lastText();
        EXPECT_GT(sw().database().packetsStored(), 0);
        const std::uint32_t base = sw().database().basicBase();
        ASSERT_GE(entry.basicStart, base);
        const Bytes& after = sw().database().basic();
        for (std::size_t i = 0; i < after.size(); ++i) {
            const std::uint32_t a = base + static_cast<std::uint32_t>(i);
            const bool inArea = a >= entry.basicStart && a < entry.basicStart + entry.basicLength &&
                                !(model == 2 && ProtectedFields(2, "3.0Aa").fieldEnd(a));
            ASSERT_EQ(after[i], inArea ? original[i] : before[i]) << i;
        }
        const Bytes& afterExt = sw().database().extension();
        for (std::size_t i = 0; i < afterExt.size(); ++i) {
            const std::uint32_t a = 0x300000 + static_cast<std::uint32_t>(i);
            // An entry with extension length 0 must leave the whole extension memory as it was.
            const bool inArea = entry.extLength > 0 && a >= entry.extStart && a < entry.extStart + entry.extLength;
            ASSERT_EQ(afterExt[i], inArea ? originalExt[i] : beforeExt[i]) << i;
        }
    }
}

TEST_F(TransferFixture, AnLcrTableWithoutAUsableRangeSaysSoInsteadOfCompleting) {
    startSwitch(switchConfig(2, "5.3Aa", true, 1));
    const fs::path usr = home.path() / "user" / "site.usr";
    ASSERT_EQ(run(Direction::Download, usr), TransferOutcome::Completed);
    struct Case {
        const char* name;
        const char* table;
        const char* says;
    } cases[] = {
        {"start below the base", "LCR\r\n40960 2048 0 0\r\n", "has no usable range for TPX560: nothing was uploaded."},
        {"beyond the data", "LCR\r\n2900000 2048 0 0\r\n", "has no usable range for TPX560: nothing was uploaded."},
        {"empty entry", "LCR\r\n0 0 0 0\r\n", "has no usable range for TPX560: nothing was uploaded."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeText(home.path() / "DATA" / "partial.dat", c.table);
        host = ShellHost{};
        startSwitch(switchConfig(2, "5.3Aa", true, 3));
        EXPECT_EQ(run(Direction::Upload, usr, true), TransferOutcome::Failed);
        EXPECT_NE(lastText().find(c.says), std::string::npos) << lastText();
        EXPECT_EQ(sw().database().packetsStored(), 0);
        // No packet was stored, no restart happened, and no text may claim the upload completed.
        EXPECT_EQ(sw().restarts(), 0);
        for (const auto& q : host.questions) EXPECT_EQ(q.find("UpLoad Complete"), std::string::npos);
    }
}

TEST(UploadWarning, TextsAndWhenToAsk) {
    struct Case {
        int swModel;
        const char* swVersion;
        int fileModel;
        const char* fileVersion;
        bool ask;
        const char* starts;
        const char* contains;
    } cases[] = {
        {2, "5.3Aa", 2, "5.3Aa", false, "Warning: Current TPX is \"5.3Aa\" and the version of file is \"5.3Aa\"\r\n", ""},
        {2, "5.3Ab", 2, "5.3Aa", true, "Warning: Current TPX is \"5.3Ab\"",
         "Please check your TPX system and version\r\nIf major version(first 3 position) does not match,\r\n"
         "there are big trouble in your system\r\nIf you don't know the version, please contact your dealer \r\n"
         "On \"Unknown\" System, don't support Remote Update.\r\n\r\nAre you sure to update?\r\n"},
        {2, "5.4Aa", 2, "5.3Aa", true, "Warning: Current TPX is \"5.4Aa\"",
         "If major version does not match, TPX might suffer serious problem\r\nAre you sure to update?\r\n"},
        {18, "5.3Aa", 2, "5.3Aa", true, "Warning", "If major version does not match"},
        {2, "4.0Aa", 2, "4.0Aa", true, "Warning: Current TPX is \"Unknown\" and the version of file is \"4.0Aa\"\r\n",
         "On \"Unknown\" System"},
    };
    for (const auto& c : cases) {
        bool ask = false;
        std::string t = uploadWarningText(c.swModel, c.swVersion, c.fileModel, c.fileVersion, &ask);
        EXPECT_EQ(ask, c.ask) << t;
        // rfind with position 0 succeeds only for a match at the start, so this checks that the
        // text starts with c.starts.
        EXPECT_EQ(t.rfind(c.starts, 0), 0u) << t;
        EXPECT_NE(t.find(c.contains), std::string::npos) << t;
    }
}

// --- exact bytes against a scripted far end ---------------------------------------------------

namespace {

// This link host ignores file errors and link notes, because the scripted tests check only bytes
// and outcomes.
struct Far : CommLinkHost {
    void showFileError(const SysStatus&) override {}
    void appendLinkNote(const std::string&) override {}
};

// This host records every text, message number and file error in order. It answers No to every
// question, so no upload here ends in a restart.
struct EngineHost : TransferHost {
    void showText(const std::string& t) override { texts.push_back(t); }
    void showMessage(int n) override { texts.push_back("message " + std::to_string(n)); }
    bool askYesNo(const std::string&) override { return false; }
    void showFileError(const SysStatus& e) override { texts.push_back(e.message()); }
    void setWaitCursor(bool) override {}
    void transferViewChanged(const TransferView&) override {}
    void transferClosed() override { closed = true; }
    std::vector<std::string> texts;
    bool closed = false;
};

// Answers the identification and acknowledges every packet; records the packets.
struct ScriptedUpload : ::testing::Test {
    // A fixture for a single transfer engine, without the shell. A RecordingOpener logs every
    // write with its virtual time, and its onWrite plays the far end.
    ScriptedUpload() : opener(loop), transcript(loop) {}
    // `ext`: an extension file (its address and data) beside the user file, and a switch
    // that reports extension memory.
    std::vector<Bytes> upload(std::uint8_t model, const char* version, const Bytes& data, int baud = 9600,
                              std::optional<std::pair<std::uint32_t, Bytes>> ext = std::nullopt) {
        // The user file is a prefix with nation 0xFFFF, a 78-byte header with model, version and
        // data size, and then the data uncoded.
        Bytes file = makePrefix(0xFFFF);
        Bytes header(78, 0);
        header[0] = model;
        std::copy_n(version, 5, header.begin() + 1);
        writeBe32(header, 6, static_cast<std::uint32_t>(data.size()));
        file.insert(file.end(), header.begin(), header.end());
        file.insert(file.end(), data.begin(), data.end());
        writeText(dir.path() / "f.usr", toString(file));
        fs::remove(dir.path() / "f.exp");
        if (ext) {
            // The extension file is the same prefix, followed by the address and size as
            // big-endian 32-bit numbers, and then the data.
            Bytes e = makePrefix(0xFFFF);
            appendBe32(e, ext->first);
            appendBe32(e, static_cast<std::uint32_t>(ext->second.size()));
            e.insert(e.end(), ext->second.begin(), ext->second.end());
            writeText(dir.path() / "f.exp", toString(e));
        }
        std::vector<Bytes> packets;
        Bytes partial;
        opener.onWrite = [&](ByteView b) {
            // A single 0xFD is the identification request. The reply follows 5 ms later, with
            // "MEMU" at bytes 7 to 10 when the switch is to report extension memory.
            if (b.size() == 1 && b[0] == 0xFD) {
                Bytes id = {model, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
                std::copy_n(version, 5, id.begin() + 1);
                if (ext) std::copy_n("MEMU", 4, id.begin() + 7);
                loop.postAfter(5, [this, id] { opener.last->sink(id); });
                return;
            }
            // Writes can split a packet, and the 9600-baud TPX-RVII sends one byte per write, so
            // the bytes are collected until the packet is complete.
            partial.insert(partial.end(), b.begin(), b.end());
            // Bytes that do not start with 0xFC are not a packet and are dropped.
            if (partial[0] != 0xFC) {
                partial.clear();
                return;
            }
            // The length is at bytes 5 and 6, so at least 7 bytes are needed. A packet is complete
            // at 10 + length bytes: 7 header bytes, the coded data and 3 trailing bytes.
            if (partial.size() < 7 || partial.size() < 10u + ((partial[5] << 8) | partial[6])) return;
            packets.push_back(partial);
            partial.clear();
            // Each complete packet is acknowledged with one ACK, 5 ms later.
            loop.postAfter(5, [this] { opener.last->sink(Bytes{0x06}); });
        };
        CCommLink link(loop, opener, far, transcript, dir.path());
        link.settings().baudRate = baud;
        link.openSerial();
        TransferSetup setup;
        setup.direction = Direction::Upload;
        setup.userFile = dir.path() / "f.usr";
        setup.sessionModel = model;
        setup.sessionVersion = version;
        TransferEngine engine(loop, link, host, setup);
        // In transfer mode the link hands every received byte to the engine.
        link.setConsumer(kModeTransfer, [&](ByteView c) { engine.receive(c); });
        link.setReceiveMode(kModeTransfer);
        engine.open();
        loop.waitUntil([&] { return engine.closed(); }, 600000);
        EXPECT_EQ(engine.outcome(), TransferOutcome::Completed);
        return packets;
    }
    // A download from a TPX300 3.0Aa into d.usr against the far end opener.onWrite plays.
    // `sessionExtension`: what the session's identification told of extension memory.
    TransferOutcome download(int* retries = nullptr, std::optional<bool> sessionExtension = std::nullopt) {
        CCommLink link(loop, opener, far, transcript, dir.path());
        link.openSerial();
        TransferSetup setup;
        setup.userFile = dir.path() / "d.usr";
        setup.sessionModel = 1;
        setup.sessionVersion = "3.0Aa";
        setup.sessionExtension = sessionExtension;
        TransferEngine engine(loop, link, host, setup);
        // While the engine runs it is exposed through running, so a far-end script can call
        // lineLost on it in the middle of the transfer.
        running = &engine;
        link.setConsumer(kModeTransfer, [&](ByteView c) { engine.receive(c); });
        link.setReceiveMode(kModeTransfer);
        engine.open();
        loop.waitUntil([&] { return engine.closed(); }, 60000);
        if (retries) *retries = engine.retries();
        // keptBasicOnly is read before the engine goes out of scope.
        keptBasic = engine.keptBasicOnly();
        running = nullptr;
        return engine.outcome();
    }
    // A TPX300 3.0Aa transfer of `file` whose login found no extension memory, against the far
    // end opener.onWrite plays; `after` sees the ended engine.
    void runTransfer(Direction direction, const fs::path& file, const std::function<void(TransferEngine&)>& after) {
        CCommLink link(loop, opener, far, transcript, dir.path());
        link.openSerial();
        TransferSetup setup;
        setup.direction = direction;
        setup.userFile = file;
        setup.sessionModel = 1;
        setup.sessionVersion = "3.0Aa";
        // The session reports no extension memory, so whether extension data is sent depends only
        // on what the transfer itself learns.
        setup.sessionExtension = false;
        TransferEngine engine(loop, link, host, setup);
        link.setConsumer(kModeTransfer, [&](ByteView c) { engine.receive(c); });
        link.setReceiveMode(kModeTransfer);
        engine.open();
        loop.waitUntil([&] { return engine.closed(); }, 600000);
        after(engine);
    }
    TransferEngine* running = nullptr;  // the download under way
    bool keptBasic = false;
    // Applies the packets to a memory image as the switch decodes them.
    static std::map<std::uint32_t, std::uint8_t> apply(const std::vector<Bytes>& packets) {
        std::map<std::uint32_t, std::uint8_t> mem;
        for (const Bytes& p : packets) {
            std::uint32_t a = *readBe32(p, 1);
            const std::size_t n = static_cast<std::size_t>((p[5] << 8) | p[6]);
            Bytes data = decodeRunLength(ByteView(p).subspan(7, n));
            for (std::uint8_t b : data) {
                EXPECT_EQ(mem.count(a), 0u) << "written twice: " << std::hex << a;
                mem[a++] = b;
            }
        }
        return mem;
    }

    TempDir dir;
    VirtualLoop loop;
    RecordingOpener opener;
    Far far;
    Transcript transcript;
    EngineHost host;
};

}  // namespace

TEST_F(ScriptedUpload, ThreeHundredZerosMakeOnePacketOfFourCodedBytes) {
    auto packets = upload(1, "3.0Aa", Bytes(300, 0x00));
    ASSERT_EQ(packets.size(), 1u);
    Bytes body(packets[0].begin(), packets[0].end() - 3);
    // The packet is FC, the address 0x200000, length 4, and the coded bytes 00 F0 00 3C: runs of
    // 240 and 60 zeros, which make the 300.
    EXPECT_EQ(body, (Bytes{0xFC, 0x00, 0x20, 0x00, 0x00, 0x00, 0x04, 0x00, 0xF0, 0x00, 0x3C}));
    EXPECT_EQ(packets[0].back(), 0x45);
    // For 3.0Aa the byte sum follows the data, high byte first.
    EXPECT_EQ(packets[0][packets[0].size() - 3], byteSum16(body) >> 8);  // 3.0Aa: the sum, high first

    // At 3.5Aa the two 0xFF bytes are coded as FF 02, and a CRC over bytes 0 to 10 replaces the
    // sum, low byte first.
    packets = upload(1, "3.5Aa", Bytes{0x41, 0xFF, 0xFF, 0x42});
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(Bytes(packets[0].begin() + 7, packets[0].begin() + 11), (Bytes{0x41, 0xFF, 0x02, 0x42}));
    const std::uint16_t crc = crc16Arc(ByteView(packets[0]).first(11));
    EXPECT_EQ(packets[0][11], crc & 0xFF);  // 3.5Aa: the CRC, low first
    EXPECT_EQ(packets[0][12], crc >> 8);
}

TEST_F(ScriptedUpload, PacketsStayWithinTheirLimitsAndMissNoByte) {
    Bytes data;
    std::uint32_t s = 7;
    while (data.size() < 20000) {
        s = s * 1103515245 + 12345;
        // Runs of 1 to 300 bytes of 0x00, 0xFF or a random value, so that coded runs meet the
        // packet limits and the protected fields.
        const std::size_t run = 1 + (s >> 16) % 300;
        const std::uint8_t v = (s >> 8) % 3 == 0 ? 0x00 : (s >> 8) % 3 == 1 ? 0xFF : static_cast<std::uint8_t>(s >> 24);
        data.insert(data.end(), run, v);
    }
    auto packets = upload(2, "5.3Aa", data);
    for (const Bytes& p : packets) {
        const std::size_t n = static_cast<std::size_t>((p[5] << 8) | p[6]);
        // Each packet holds at most 101 coded bytes, and 111 bytes in all with its 10 framing
        // bytes.
        EXPECT_LE(n, 101u);
        EXPECT_LE(p.size(), 111u);
        EXPECT_EQ(p.size(), n + 10);
    }
    auto mem = apply(packets);
    ProtectedFields fields(2, "5.3Aa");
    for (std::size_t i = 0; i < data.size(); ++i) {
        const std::uint32_t a = static_cast<std::uint32_t>(0x200000 + i);
        if (fields.fieldEnd(a)) {
            ASSERT_EQ(mem.count(a), 0u) << "protected " << std::hex << a;
        } else {
            ASSERT_EQ(mem.count(a), 1u) << "missing " << std::hex << a;
            ASSERT_EQ(mem[a], data[i]) << std::hex << a;
        }
    }
    // These are the first and last bytes of two protected fields, 0x2000DC to 0x2000E3 and
    // 0x2001D4 to 0x2001DB.
    for (std::uint32_t a : {0x2000DCu, 0x2000E3u, 0x2001D4u, 0x2001DBu}) EXPECT_EQ(mem.count(a), 0u);
}

TEST_F(ScriptedUpload, RunsThatReachAProtectedFieldCarryTheirFullCount) {
    // Zeros up to and across the first field: every zero before the field must arrive.
    Bytes data(0x200, 0x00);
    auto mem = apply(upload(2, "5.3Aa", data));
    // A run of zeros that reaches the field must still bring every zero before it. A run count
    // taken past the field would lose some of them.
    for (std::uint32_t a = 0x200000; a < 0x2000DC; ++a) ASSERT_EQ(mem.count(a), 1u) << std::hex << a;
    EXPECT_EQ(mem.count(0x2000DC), 0u);
    // 0x2000E4 is the first byte after the 8-byte field at 0x2000DC to 0x2000E3, so the run
    // resumes there.
    EXPECT_EQ(mem.count(0x2000E4), 1u);
}

TEST_F(ScriptedUpload, TpxRviiAt9600BaudGoesByteByByteWithPauses) {
    auto packets = upload(3, "1.0Aa", Bytes{1, 2, 3, 4, 5}, 9600);
    ASSERT_EQ(packets.size(), 1u);
    // The packet's bytes went out one write each; a 1 ms pause came before each odd offset.
    auto first = std::find_if(opener.log.begin(), opener.log.end(), [](const DeviceEvent& e) { return e.what == "write fc "; });
    ASSERT_NE(first, opener.log.end());
    for (std::size_t i = 1; i < packets[0].size(); ++i) {
        const DeviceEvent& e = *(first + static_cast<std::ptrdiff_t>(i));
        ASSERT_EQ(e.what, "write " + hexList(ByteView(packets[0]).subspan(i, 1)));
        EXPECT_EQ(e.atMs - (first + static_cast<std::ptrdiff_t>(i) - 1)->atMs, i % 2 == 1 ? 1 : 0) << "offset " << i;
    }
    opener.log.clear();
    // Below 9600 baud the packet goes out as one write that starts with "fc ".
    packets = upload(3, "1.0Aa", Bytes{1, 2, 3, 4, 5}, 4800);  // below 9600: one block
    bool oneBlock = false;
    for (const auto& e : opener.log) oneBlock = oneBlock || e.what.rfind("write fc ", 0) == 0;
    EXPECT_TRUE(oneBlock);
}

namespace {

// Coded download data framed as the switch sends it: length, data, sum (3.0Aa), end byte.
Bytes codedFrame(ByteView coded) {
    Bytes f;
    appendBe16(f, static_cast<std::uint16_t>(coded.size()));
    f.insert(f.end(), coded.begin(), coded.end());
    // The sum covers the length and the data, and the end byte 0x03 follows it.
    appendBe16(f, byteSum16(f));
    f.push_back(0x03);
    return f;
}

}  // namespace

TEST_F(ScriptedUpload, AFrameLongerThanThePacketBufferIsRefusedAndSkipped) {
    Bytes header(78, 0);
    header[0] = 1;
    std::copy_n("3.0Aa", 5, header.begin() + 1);
    writeBe32(header, 6, 3);
    opener.onWrite = [&](ByteView b) {
        if (b.size() == 1 && b[0] == 0xFD) {
            loop.postAfter(5, [this] { opener.last->sink(Bytes{1, '3', '.', '0', 'A', 'a', 0, 0, 0, 0, 0, 0xFF, 0xFF}); });
        } else if (b.size() == 2 && b[0] == 0xFB) {
            Bytes first = header;
            // The frame is 600 bytes of data plus 5 framing bytes.
            Bytes big = codedFrame(Bytes(600, 0x41));  // 605 bytes: beyond the 514-byte buffer
            first.insert(first.end(), big.begin(), big.end());
            loop.postAfter(5, [this, first] { opener.last->sink(first); });
        } else if (b.size() == 1 && b[0] == 0x15) {
            Bytes good = codedFrame(Bytes{0x41, 0x42, 0x43});
            loop.postAfter(5, [this, good] { opener.last->sink(good); });
        }
    };
    int retries = -1;
    EXPECT_EQ(download(&retries), TransferOutcome::Completed);
    EXPECT_EQ(retries, 1);
    // The oversized frame is refused with a NAK (15). The switch then sends the good frame, which
    // is acknowledged (06), so exactly one retry is counted.
    EXPECT_EQ(opener.writes(), (std::vector<std::string>{"fd ", "f9 0a ", "fb 45 ", "15 ", "06 ", "fb 45 ", "33 "}));
    Bytes file = toBytes(readText(dir.path() / "d.usr"));
    EXPECT_EQ(Bytes(file.begin() + 140, file.end()), (Bytes{0x41, 0x42, 0x43}));
}

TEST_F(ScriptedUpload, DownloadFrameOfThreeCodedBytes) {
    Bytes header(78, 0);
    header[0] = 1;
    std::copy_n("3.0Aa", 5, header.begin() + 1);
    writeBe32(header, 6, 3);
    opener.onWrite = [&](ByteView b) {
        if (b.size() == 1 && b[0] == 0xFD) {
            loop.postAfter(5, [this] { opener.last->sink(Bytes{1, '3', '.', '0', 'A', 'a', 0, 0, 0, 0, 0, 0xFF, 0xFF}); });
        } else if (b.size() == 2 && b[0] == 0xFB) {
            Bytes frame = header;
            // The frame's length is 3 and its coded data is 41 FF 02, which stands for 41 FF FF.
            Bytes block = {0x00, 0x03, 0x41, 0xFF, 0x02};
            const std::uint16_t sum = byteSum16(block);
            block.push_back(static_cast<std::uint8_t>(sum >> 8));
            block.push_back(static_cast<std::uint8_t>(sum));
            block.push_back(0x03);
            frame.insert(frame.end(), block.begin(), block.end());
            loop.postAfter(5, [this, frame] { opener.last->sink(frame); });
        }
    };
    EXPECT_EQ(download(), TransferOutcome::Completed);
    Bytes file = toBytes(readText(dir.path() / "d.usr"));
    // The file is 140 bytes of prefix and header plus 3 bytes of data.
    ASSERT_EQ(file.size(), 143u);
    EXPECT_EQ(Bytes(file.begin() + 140, file.end()), (Bytes{0x41, 0xFF, 0xFF}));
    EXPECT_EQ(opener.writes(), (std::vector<std::string>{"fd ", "f9 0a ", "fb 45 ", "06 ", "fb 45 ", "33 "}));
}

// The identification answered late (the line held the PC's bytes back): its answer comes
// where the header is awaited, announces no data, and must not pass for an empty database.
TEST_F(ScriptedUpload, ALateIdentificationIsNoEmptyDatabase) {
    opener.onWrite = [&](ByteView b) {
        // Only the request for the basic part (FB) is answered. The identification request gets no
        // reply of its own.
        if (b.size() != 2 || b[0] != 0xFB) return;
        // The late identification reply comes first, and a header announcing 3 bytes follows it.
        // Since that header is taken from the wrong bytes, the download must fail and not store an
        // empty database.
        Bytes late = {1, '3', '.', '0', 'A', 'a', 0, 0, 0, 0, 0, 0xFF, 0xFF};
        Bytes header(78, 0);
        header[0] = 1;
        std::copy_n("3.0Aa", 5, header.begin() + 1);
        writeBe32(header, 6, 3);
        late.insert(late.end(), header.begin(), header.end());
        loop.postAfter(5, [this, late] { opener.last->sink(late); });
    };
    EXPECT_EQ(download(), TransferOutcome::Failed);
    EXPECT_FALSE(fs::exists(dir.path() / "d.usr"));
    // Even this failure ends by sending "33 " as the last write.
    EXPECT_EQ(opener.writes().back(), "33 ");
}

// The header carries no checksum: bytes it lost on the line make it take the first frame's,
// and the frame fails and is repeated. The repeat shows it, or the file would start with a
// header that is not the switch's; stray bytes before the frame are ridden out.
TEST_F(ScriptedUpload, AHeaderThatLostBytesFailsTheDownload) {
    Bytes header(78, 0);
    header[0] = 1;
    std::copy_n("3.0Aa", 5, header.begin() + 1);
    writeBe32(header, 6, 3);
    std::fill(header.begin() + 60, header.end(), 0x5A);
    Bytes frame = {0x00, 0x03, 0x41, 0xFF, 0x02};
    const std::uint16_t sum = byteSum16(frame);
    frame.push_back(static_cast<std::uint8_t>(sum >> 8));
    frame.push_back(static_cast<std::uint8_t>(sum));
    frame.push_back(0x03);
    // How the header reaches the PC: as sent, two bytes short, with two stray bytes after it.
    const std::pair<int, TransferOutcome> cases[] = {
        {0, TransferOutcome::Completed}, {-2, TransferOutcome::Failed}, {2, TransferOutcome::Completed}};
    for (const auto& [change, outcome] : cases) {
        SCOPED_TRACE(change);
        Bytes sent = header;
        if (change < 0) sent.resize(sent.size() + change);
        else sent.insert(sent.end(), change, 0xA5);
        opener.onWrite = [&, sent](ByteView b) {
            if (b.size() == 1 && b[0] == 0xFD) {
                loop.postAfter(5, [this] { opener.last->sink(Bytes{1, '3', '.', '0', 'A', 'a', 0, 0, 0, 0, 0, 0xFF, 0xFF}); });
            } else if (b.size() == 2 && b[0] == 0xFB) {
                Bytes first = sent;
                first.insert(first.end(), frame.begin(), frame.end());
                loop.postAfter(5, [this, first] { opener.last->sink(first); });
            } else if (b.size() == 1 && b[0] == 0x15) {
                // A NAK brings the same frame again.
                loop.postAfter(5, [this, frame] { opener.last->sink(frame); });  // the frame again
            }
        };
        fs::remove(dir.path() / "d.usr");
        EXPECT_EQ(download(), outcome);
        if (outcome == TransferOutcome::Completed) {
            Bytes file = toBytes(readText(dir.path() / "d.usr"));
            ASSERT_EQ(file.size(), 143u);
            // The stored header sits at file offsets 62 to 139 and must be exactly the one the
            // switch sent.
            EXPECT_EQ(Bytes(file.begin() + 62, file.begin() + 140), header);
        } else {
            EXPECT_FALSE(fs::exists(dir.path() / "d.usr"));
        }
    }
}

TEST_F(ScriptedUpload, AFailedExtensionPartKeepsEveryEarlierFileAndTheBasicPartOnlyWhereItReplacesNothing) {
    // The switch reports extension memory and sends the basic part; the extension part then
    // fails: no answer to its request, the line lost at it, or its header and then silence.
    // Files that were there stay byte-identical; only where there were none is the basic part
    // kept, and the user is told.
    Bytes header(78, 0);
    header[0] = 1;
    std::copy_n("3.0Aa", 5, header.begin() + 1);
    writeBe32(header, 6, 3);
    Bytes block = {0x00, 0x03, 0x41, 0x42, 0x43};
    appendBe16(block, byteSum16(block));
    block.push_back(0x03);
    enum class Ext { NoAnswer, LineLost, HeaderThenSilence };
    struct Case {
        const char* name;
        Ext ext;
        bool usrBefore, expBefore;
        bool kept;
    } cases[] = {
        {"no answer, an older pair", Ext::NoAnswer, true, true, false},
        {"no answer, an older user file alone", Ext::NoAnswer, true, false, false},
        {"no answer, an older extension file alone", Ext::NoAnswer, false, true, false},
        {"no answer, no files", Ext::NoAnswer, false, false, true},
        {"line lost, an older pair", Ext::LineLost, true, true, false},
        {"line lost, no files", Ext::LineLost, false, false, true},
        {"header then silence, an older pair", Ext::HeaderThenSilence, true, true, false},
        {"header then silence, no files", Ext::HeaderThenSilence, false, false, false},
    };
    const fs::path usr = dir.path() / "d.usr", exp = dir.path() / "d.exp";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(usr);
        fs::remove(exp);
        if (c.usrBefore) writeText(usr, "older user file");
        if (c.expBefore) writeText(exp, "older extension file");
        host.texts.clear();
        opener.onWrite = [&](ByteView b) {
            if (b.size() == 1 && b[0] == 0xFD) {
                // "MEMU" in the identification reports extension memory, so the engine goes on to
                // ask for the extension part (F8) after the basic one.
                loop.postAfter(5, [this] { opener.last->sink(Bytes{1, '3', '.', '0', 'A', 'a', 0, 'M', 'E', 'M', 'U', 0xFF, 0xFF}); });
            } else if (b.size() == 2 && b[0] == 0xFB) {
                Bytes frame = header;
                frame.insert(frame.end(), block.begin(), block.end());
                loop.postAfter(5, [this, frame] { opener.last->sink(frame); });
            } else if (b.size() == 2 && b[0] == 0xF8 && c.ext == Ext::HeaderThenSilence) {
                // The extension header gives the address 0x300000 and 0x1000 bytes, and then no
                // frame ever follows.
                loop.postAfter(5, [this] { opener.last->sink(Bytes{0, 0x30, 0, 0, 0, 0, 0x10, 0}); });
            } else if (b.size() == 2 && b[0] == 0xF8 && c.ext == Ext::LineLost) {
                loop.postAfter(5, [this] {
                    // The loss reaches the engine directly, as the link would report it.
                    if (running) running->lineLost();
                });
            }
        };
        const TransferOutcome outcome = download();
        EXPECT_EQ(outcome, c.ext == Ext::LineLost ? TransferOutcome::LineLost : TransferOutcome::Failed);
        // The basic part is kept only when no user file and no extension file existed, and not in
        // the header-then-silence case even then.
        EXPECT_EQ(keptBasic, c.kept);
        if (c.kept) {
            Bytes file = toBytes(readText(usr));
            ASSERT_EQ(file.size(), 143u);
            EXPECT_EQ(Bytes(file.begin() + 140, file.end()), (Bytes{0x41, 0x42, 0x43}));
            ASSERT_FALSE(host.texts.empty());
            EXPECT_EQ(host.texts.back(), "basic part kept in " + usr.string() + "; the extension part is missing");
        } else {
            EXPECT_EQ(fs::exists(usr), c.usrBefore);
            if (c.usrBefore) {
                EXPECT_EQ(readText(usr), "older user file");
            }
        }
        EXPECT_EQ(fs::exists(exp), c.expBefore);
        if (c.expBefore) {
            EXPECT_EQ(readText(exp), "older extension file");
        }
        // No staged file, with '~' in its name, may be left in any case.
        for (const auto& e : fs::directory_iterator(dir.path()))
            EXPECT_EQ(e.path().string().find('~'), std::string::npos) << e.path();
    }
}

namespace {

// A frame of a download as the switch sends it: length, coded data, sum (3.0Aa), end byte.
Bytes downloadFrame(ByteView raw) { return codedFrame(sim::SimDatabase::encode(raw)); }

// A switch that serves its parts block by block as the real one does: an ACK moves it to the
// next block, a NAK sends the current one again; any other byte it ignores. `deliver` is
// the line towards it: for the n-th answer (ACK or NAK) the delay in ms before it arrives
// (answers behind it keep their order), or -1 when the line garbles it.
struct BlockSwitch {
    BlockSwitch(VirtualLoop& loop, RecordingOpener& opener) : loop(loop), opener(opener) {}
    // Sets the far end. identify = false leaves identification requests unanswered. FB and F8 each
    // serve their part's header together with its first block.
    void play(bool identify) {
        opener.onWrite = [this, identify](ByteView b) {
            if (b.size() == 1 && b[0] == 0xFD) {
                if (!identify) return;
                Bytes id = {1, '3', '.', '0', 'A', 'a', 0, 0, 0, 0, 0, 0xFF, 0xFF};
                if (!ext.empty()) std::copy_n("MEMU", 4, id.begin() + 7);
                if (spoilIdentification) spoilIdentification(id);
                send(id);
            } else if (b.size() == 2 && (b[0] == 0xFB || b[0] == 0xF8)) {
                part = b[0] == 0xFB ? &basic : &ext;
                // An empty part gets no answer at all.
                if (part->empty()) return;
                block = 0;
                Bytes header;
                std::uint32_t size = 0;
                for (const Bytes& raw : *part) size += static_cast<std::uint32_t>(raw.size());
                if (part == &basic) {
                    header.assign(78, 0);
                    header[0] = 1;
                    std::copy_n("3.0Aa", 5, header.begin() + 1);
                    // For the basic part the header announces the blocks' total plus extra. The
                    // extension header gives the address 0x300000 and the size.
                    writeBe32(header, 6, size + extra);
                } else {
                    appendBe32(header, 0x300000);
                    appendBe32(header, size);
                }
                // The post-increment on the counter lets only the first header served for each
                // part be spoiled. A part asked for again gets its true header.
                if (spoilHeader && !spoiled[part == &basic ? 0 : 1]++) spoilHeader(header);
                Bytes first = downloadFrame((*part)[0]);
                header.insert(header.end(), first.begin(), first.end());
                send(header);
            } else if (b.size() == 1 && (b[0] == 0x06 || b[0] == 0x15) && part) {
                // Answers are numbered from 0 in arrival order, ACKs and NAKs alike, for the whole
                // download.
                const int n = answers++;
                const int delay = deliver ? deliver(n) : 0;
                if (delay < 0) return;
                // An answer arrives at least 1 ms after it is sent plus its delay, and never
                // before an earlier answer. For example, if answer 1 is held 5000 ms, answer 2
                // with no delay arrives in the same millisecond, after it.
                const std::int64_t at = std::max<std::int64_t>(loop.monotonicMs() + 1 + delay, lineFree);
                lineFree = at;
                const std::uint8_t answer = b[0];
                loop.postAfter(static_cast<int>(at - loop.monotonicMs()), [this, answer] { take(answer); });
            }
        };
    }
    // The download has ended: whatever is still on its way goes nowhere.
    void stop(VirtualLoop& l) {
        stopped = true;
        l.advance(20000);
    }
    void take(std::uint8_t answer) {
        // An ACK moves to the next block and sends it. After the last block the switch stays idle.
        // A NAK resends the current block. After stop(), nothing is sent any more.
        if (stopped || !part || block >= part->size() || (answer == 0x06 && ++block >= part->size())) return;  // idle
        send(downloadFrame((*part)[block]));
    }
    // Sending takes 5 ms, and what is still under way once the switch is stopped is dropped.
    void send(const Bytes& bytes) {
        loop.postAfter(5, [this, bytes] {
            if (!stopped) opener.last->sink(bytes);
        });
    }
    VirtualLoop& loop;
    RecordingOpener& opener;
    std::vector<Bytes> basic, ext;
    // This value is added to the announced basic size and may wrap around on purpose.
    std::uint32_t extra = 0;  // the basic header announces this much more than the blocks hold
    // The line changes the first header served of each part, or the identification reply.
    std::function<void(Bytes&)> spoilHeader, spoilIdentification;
    int spoiled[2] = {0, 0};
    std::function<int(int)> deliver;
    std::vector<Bytes>* part = nullptr;
    std::size_t block = 0;
    int answers = 0;
    std::int64_t lineFree = 0;
    bool stopped = false;
};

Bytes joined(const std::vector<Bytes>& blocks) {
    Bytes all;
    for (const Bytes& b : blocks) all.insert(all.end(), b.begin(), b.end());
    return all;
}

}  // namespace

// Frames carry no number: an ACK lost or held back on the line, and the NAKs sent for the
// silence after it, make the switch send a block again. Each block lands in the file once,
// also where neighbouring blocks are equal (runs of zeros), and the file is the switch's.
TEST_F(ScriptedUpload, RepeatedBlocksAfterALostOrLateAckAreTakenOnce) {
    // Blocks 2 to 4 are equal runs of zeros, so a repeated zero block looks exactly like the next
    // one. Only the ACK bookkeeping can tell them apart.
    const std::vector<Bytes> blocks = {Bytes(100, 0x11), Bytes(100, 0x22), Bytes(100, 0x00),
                                       Bytes(100, 0x00), Bytes(100, 0x00), Bytes(50, 0x33)};
    struct Case {
        const char* name;
        std::function<int(int)> deliver;
    } cases[] = {
        {"a clean line", nullptr},
        {"the ACK of a block garbled", [](int n) { return n == 1 ? -1 : 0; }},
        {"the ACK of a zero block before an equal one garbled", [](int n) { return n == 2 ? -1 : 0; }},
        {"an ACK and the three NAKs after it garbled", [](int n) { return n >= 1 && n <= 4 ? -1 : 0; }},
        {"an ACK held back 5 s", [](int n) { return n == 1 ? 5000 : 0; }},
        {"the ACK of a zero block held back 9 s", [](int n) { return n == 2 ? 9000 : 0; }},
        {"the ACK of the last block but one held back 9 s", [](int n) { return n == 4 ? 9000 : 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir.path() / "d.usr");
        BlockSwitch sw(loop, opener);
        sw.basic = blocks;
        sw.deliver = c.deliver;
        sw.play(true);
        const TransferOutcome outcome = download();
        sw.stop(loop);
        ASSERT_EQ(outcome, TransferOutcome::Completed);
        Bytes file = toBytes(readText(dir.path() / "d.usr"));
        // The file is 140 bytes plus 5 × 100 + 50 = 550 bytes of blocks, each block exactly once.
        ASSERT_EQ(file.size(), 140u + 550u);
        EXPECT_EQ(Bytes(file.begin() + 140, file.end()), joined(blocks));
    }
}

// Frames that hold more than the header announces are no database of the switch's.
TEST_F(ScriptedUpload, FramesBeyondTheAnnouncedSizeFailTheDownload) {
    writeText(dir.path() / "d.usr", "older user file");
    BlockSwitch sw(loop, opener);
    sw.basic = {Bytes(100, 0x11), Bytes(100, 0x22)};
    // Cast to unsigned, -50 wraps, so 200 bytes of blocks plus the wrapped value announce 150
    // bytes modulo 2^32.
    sw.extra = static_cast<std::uint32_t>(-50);  // the header announces 150 bytes
    sw.play(true);
    const TransferOutcome outcome = download();
    sw.stop(loop);
    EXPECT_EQ(outcome, TransferOutcome::Failed);
    EXPECT_EQ(readText(dir.path() / "d.usr"), "older user file");
    ASSERT_FALSE(host.texts.empty());
    EXPECT_EQ(host.texts.back().rfind("DownLoad Fail!! The frames hold more", 0), 0u) << host.texts.back();
}

// The transfer's identification unanswered (its request lost on the line): the session's
// identification tells whether there is extension memory. Where there was none either, an
// extension file from an earlier download must not be left beside a new user file.
TEST_F(ScriptedUpload, AnUnansweredTransferIdentificationFallsBackOnTheSessions) {
    const std::vector<Bytes> basic = {Bytes(100, 0x11)}, ext = {Bytes(40, 0x44)};
    const fs::path usr = dir.path() / "d.usr", exp = dir.path() / "d.exp";
    struct Case {
        const char* name;
        std::optional<bool> session;
        bool olderPair;
        TransferOutcome outcome;
        bool extWritten;
    } cases[] = {
        {"the session saw extension memory", true, true, TransferOutcome::Completed, true},
        {"no identification at all, an older pair", std::nullopt, true, TransferOutcome::Failed, false},
        {"no identification at all, no files", std::nullopt, false, TransferOutcome::Completed, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(usr);
        fs::remove(exp);
        if (c.olderPair) {
            writeText(usr, "older user file");
            writeText(exp, "older extension file");
        }
        host.texts.clear();
        const std::size_t before = opener.writes().size();
        BlockSwitch sw(loop, opener);
        sw.basic = basic;
        sw.ext = ext;
        // The switch never answers an identification request, so the transfer must fall back on
        // what the session reported.
        sw.play(false);
        const TransferOutcome outcome = download(nullptr, c.session);
        sw.stop(loop);
        ASSERT_EQ(outcome, c.outcome);
        if (c.outcome == TransferOutcome::Completed) {
            Bytes file = toBytes(readText(usr));
            EXPECT_EQ(Bytes(file.begin() + 140, file.end()), joined(basic));
            EXPECT_EQ(fs::exists(exp), c.extWritten);
            if (c.extWritten) {
                Bytes e = toBytes(readText(exp));
                ASSERT_GE(e.size(), 40u);
                EXPECT_EQ(Bytes(e.end() - 40, e.end()), joined(ext));
            }
        } else {
            EXPECT_EQ(readText(usr), "older user file");
            EXPECT_EQ(readText(exp), "older extension file");
            const std::vector<std::string> writes = opener.writes();
            EXPECT_EQ(std::vector<std::string>(writes.begin() + static_cast<std::ptrdiff_t>(before), writes.end()),
                      (std::vector<std::string>{"fd ", "33 "}));  // nothing was asked of the switch
            ASSERT_FALSE(host.texts.empty());
            EXPECT_NE(host.texts.back().find("did not identify itself"), std::string::npos) << host.texts.back();
        }
    }
}

// No checksum guards the headers and the identification: one byte changed in any of them
// fails the download and leaves the older pair as it was, never a file of another switch.
TEST_F(ScriptedUpload, AHeaderOrIdentificationTheLineChangedFailsTheDownload) {
    const fs::path usr = dir.path() / "d.usr", exp = dir.path() / "d.exp";
    struct Case {
        const char* name;
        std::function<void(Bytes&)> header, identification;
        const char* says;
    } cases[] = {
        {"the model code", [](Bytes& h) { h[0] ^= 0x02; }, nullptr, "DownLoad Fail!! The header names TPX-RVII (code 3) 3.0Aa"},
        {"the version", [](Bytes& h) { h[3] ^= 0x01; }, nullptr, "DownLoad Fail!! The header names TPX300 (code 1) 3.1Aa"},
        {"the extension address", [](Bytes& h) { if (h.size() == 8) h[2] ^= 0x10; }, nullptr,
         "DownLoad Fail!! The extension header names address 0x301000"},
        {"the extension total", [](Bytes& h) { if (h.size() == 8) h[7] = 0, h[6] = 0; }, nullptr,
         "DownLoad Fail!! The extension header announces 0 bytes"},
        {"MEMU in the transfer's identification", nullptr, [](Bytes& id) { id[8] ^= 0x04; },
         "DownLoad Fail!! The switch identified itself as TPX300 (code 1) 3.0Aa, nation FFFF where the login's "
         "identification said TPX300 (code 1) 3.0Aa, extension memory, nation FFFF"},
        {"the basic total, announcing more", [](Bytes& h) { if (h.size() == 78) h[8] ^= 0x01; }, nullptr,
         "DownLoad Fail!! The frames add up to 140 bytes where the header announced 396"},
        // Nothing but a second read can tell these: the header must come the same again.
        {"a board byte", [](Bytes& h) { if (h.size() == 78) h[40] ^= 0x08; }, nullptr,
         "DownLoad Fail!! The header came different when asked for again (byte 41)"},
        // The part ends early, on a frame's end: the frame behind it takes the place of the
        // header asked for again.
        {"the extension total, announcing less", [](Bytes& h) { if (h.size() == 8) h[7] = 0x14; }, nullptr,
         "DownLoad Fail!! The header came different when asked for again (byte 1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeText(usr, "older user file");
        writeText(exp, "older extension file");
        host.texts.clear();
        BlockSwitch sw(loop, opener);
        sw.basic = {Bytes(100, 0x11), Bytes(40, 0x22)};
        sw.ext = {Bytes(20, 0x44), Bytes(20, 0x55)};
        if (c.header) sw.spoilHeader = c.header;
        sw.spoilIdentification = c.identification;
        sw.play(true);
        // The session reports extension memory, so the transfer identification's MEMU must agree
        // with it.
        const TransferOutcome outcome = download(nullptr, true);
        sw.stop(loop);
        EXPECT_EQ(outcome, TransferOutcome::Failed);
        EXPECT_EQ(readText(usr), "older user file");
        EXPECT_EQ(readText(exp), "older extension file");
        ASSERT_FALSE(host.texts.empty());
        EXPECT_EQ(host.texts.back().rfind(c.says, 0), 0u) << host.texts.back();
        // Only the two older files remain, and no staged file is left.
        EXPECT_EQ(namesIn(dir.path()), (Names{"d.exp", "d.usr"}));
    }
}

// A download from a switch without extension memory replaces the user file and takes the
// extension file of the older download with it: a pair is always one switch's.
TEST_F(ScriptedUpload, ADownloadWithoutExtensionRemovesTheOlderExtensionFile) {
    const fs::path usr = dir.path() / "d.usr", exp = dir.path() / "d.exp";
    writeText(usr, "older user file");
    writeText(exp, "older extension file");
    BlockSwitch sw(loop, opener);
    sw.basic = {Bytes(100, 0x11)};
    sw.play(true);
    runTransfer(Direction::Download, usr, [](TransferEngine& engine) {
        EXPECT_EQ(engine.outcome(), TransferOutcome::Completed);
        // removedExtension reports that the older extension file was taken away with the download.
        EXPECT_TRUE(engine.removedExtension());
    });
    sw.stop(loop);
    EXPECT_FALSE(fs::exists(exp));
    // The new user file holds 140 bytes plus the single 100-byte block.
    EXPECT_EQ(toBytes(readText(usr)).size(), 140u + 100u);
}

// Answers carry no packet number. An answer doubled on the line, or a late answer to a
// packet sent again after a time-out, must not pass for the next packet's: with a packet the
// switch then refuses, that packet would never be stored and the upload would still end
// "complete". The switch's memory must hold every byte of the file.
TEST_F(ScriptedUpload, EveryAnswerBelongsToThePacketItAnswers) {
    Bytes data;
    // Byte values run from 1 to 250, so neighbouring bytes differ and packets follow one another
    // at 100-byte address steps.
    for (int i = 0; i < 1500; ++i) data.push_back(static_cast<std::uint8_t>(1 + i % 250));
    struct Case {
        const char* name;
        int doubled;    // this packet's answer arrives twice in one piece
        int late;       // this packet's first answer is held back past the time-out (10.5 s)
        int refused;    // the switch refuses the first send of this packet (a bit changed)
    } cases[] = {
        {"a doubled ACK, then a refused packet", 9, 0, 10},
        {"a late ACK, then a refused packet", 0, 3, 4},
        {"a clean line", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = makePrefix(0xFFFF);
        Bytes header(78, 0);
        header[0] = 1;
        std::copy_n("3.0Aa", 5, header.begin() + 1);
        writeBe32(header, 6, static_cast<std::uint32_t>(data.size()));
        file.insert(file.end(), header.begin(), header.end());
        file.insert(file.end(), data.begin(), data.end());
        writeText(dir.path() / "f.usr", toString(file));
        std::map<std::uint32_t, std::uint8_t> memory;
        Bytes partial;
        int packets = 0;
        std::int64_t lineFree = 0;
        std::set<int> refusedOnce;
        opener.onWrite = [&](ByteView b) {
            if (b.size() == 1 && b[0] == 0xFD) {
                Bytes id = {1, '3', '.', '0', 'A', 'a', 0, 0, 0, 0, 0, 0xFF, 0xFF};
                loop.postAfter(5, [this, id] { opener.last->sink(id); });
                return;
            }
            partial.insert(partial.end(), b.begin(), b.end());
            // Bytes that do not start with 0xFC are dropped: clearing the buffer returns void,
            // which this function can return.
            if (partial[0] != 0xFC) return partial.clear();
            if (partial.size() < 7 || partial.size() < 10u + ((partial[5] << 8) | partial[6])) return;
            const Bytes p = partial;
            partial.clear();
            // n counts every packet received, resends included, so n equals which only while no
            // earlier packet was sent twice.
            const int n = ++packets;
            // Which packet of the file this is, by its address.
            const int which = static_cast<int>((*readBe32(p, 1) - 0x200000) / 100) + 1;
            Bytes answer{0x06};
            // Only the first send of the chosen packet is refused, which the set records. Its
            // resend is stored.
            if (which == c.refused && refusedOnce.insert(which).second) {
                answer = {0x15};
            } else {
                std::uint32_t a = *readBe32(p, 1);
                // Memory is written only for packets the switch accepts, as a switch would store
                // them.
                for (std::uint8_t v : decodeRunLength(ByteView(p).subspan(7, (p[5] << 8) | p[6]))) memory[a++] = v;
            }
            if (which == c.doubled && n == which) answer.push_back(answer[0]);
            const int delay = which == c.late && n == which ? 10500 : 5;
            // The line keeps the order: answers behind a held one wait for it.
            const std::int64_t at = std::max<std::int64_t>(loop.monotonicMs() + delay, lineFree);
            lineFree = at;
            loop.postAfter(at - loop.monotonicMs(), [this, answer] { opener.last->sink(answer); });
        };
        runTransfer(Direction::Upload, dir.path() / "f.usr", [&](TransferEngine& engine) {
            loop.advance(20000);  // whatever was still on its way
            EXPECT_EQ(engine.outcome(), TransferOutcome::Completed);
        });
        ASSERT_EQ(memory.size(), data.size()) << "bytes the switch never stored";
        std::uint32_t a = 0x200000;
        for (std::uint8_t v : data) EXPECT_EQ(memory[a++], v);
    }
}

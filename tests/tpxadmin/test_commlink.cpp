// CCommLink on virtual time with a recording device: the exact bytes, their pauses and the
// transcript lines.
#include <gtest/gtest.h>

#include "common/files.h"
#include "common/virtualloop.h"
#include "recorder.h"
#include "testutil.h"
#include "tpxadmin/link/commlink.h"

using namespace tpx;
using namespace tpx::admin;

namespace {

// Records what the link reports to its host: a file error is kept as its message text, and a link
// note is kept as given, so tests can compare both.
struct Host : CommLinkHost {
    void showFileError(const SysStatus& e) override { fileErrors.push_back(e.message()); }
    void appendLinkNote(const std::string& t) override { notes.push_back(t); }
    std::vector<std::string> fileErrors, notes;
};

struct LinkFixture : ::testing::Test {
    // Members are built in declaration order: dir, loop, opener, host and transcript all exist
    // before the body runs. The transcript is opened before the link is made, so the link's first
    // "Connection" line reaches trace.txt. The {9, 5, 7} start is what stamps every expected line
    // with 09:05:07.
    LinkFixture() : loop(1'800'000'000, {9, 5, 7}), opener(loop), transcript(loop) {
        transcript.open(dir.path() / "trace.txt");
        link = std::make_unique<CCommLink>(loop, opener, host, transcript, dir.path());
    }
    // Reads the whole transcript file on every call, so each check sees exactly what has been
    // flushed to disk so far.
    std::string trace() { return readText(dir.path() / "trace.txt"); }

    TempDir dir;
    VirtualLoop loop;
    RecordingOpener opener;
    Host host;
    Transcript transcript;
    // Declared last, so it is destroyed first, before the transcript, opener and loop that it
    // refers to.
    std::unique_ptr<CCommLink> link;
};

}  // namespace

// Each numeric setting maps to a driver value: parity 1 gives Odd, stopBits 2 gives Two, and
// portIndex 2 opens device 2. A direct link leaves RTS/CTS off.
TEST_F(LinkFixture, DirectOpenAppliesTheSettingsAndWritesTheTranscript) {
    link->settings().baudRate = 2400;
    link->settings().parity = 1;
    link->settings().dataBits = 7;
    link->settings().stopBits = 2;
    link->settings().portIndex = 2;
    ASSERT_TRUE(link->openSerial());
    EXPECT_TRUE(link->linkUp());
    EXPECT_EQ(opener.opened, std::vector<int>{2});
    const SerialParams& p = opener.last->params;
    EXPECT_EQ(p.baud, 2400);
    EXPECT_EQ(p.parity, Parity::Odd);
    EXPECT_EQ(p.dataBits, 7);
    EXPECT_EQ(p.stopBits, StopBits::Two);
    EXPECT_FALSE(p.rtsCts);
    std::vector<std::string> events;
    for (const auto& e : opener.log) events.push_back(e.what);
    // The port is purged and configured before RTS is raised, and reading starts before DTR is
    // raised. This order is checked exactly.
    EXPECT_EQ(events, (std::vector<std::string>{"purge", "configure", "rts 1", "read", "dtr 1"}));

    // The send goes in as "<-" and the received bytes as "->". Each byte is two lower-case hex
    // digits followed by a space, and the close adds its own line.
    ASSERT_TRUE(link->sendBlock(asBytes("A\r")));
    opener.last->sink(asBytes("OK"));
    ASSERT_TRUE(link->closeSerial());
    EXPECT_FALSE(link->linkUp());
    EXPECT_EQ(trace(),
              "09:05:07 (L) : Connection Success.\n"
              "09:05:07 (L) <- 41 0d \n"
              "09:05:07 (L) -> 4f 4b \n"
              "09:05:07 (L) : Connection closed.\n");
}

// Received data goes to the transcript in fewer writes, yet every line gets there in
// order: one that nothing follows within kReceivedMs, the ones a lost line cuts short
// before the line's close.
TEST_F(LinkFixture, ReceivedDataReachesTheTranscriptLaterButWholeAndInOrder) {
    ASSERT_TRUE(link->openSerial());
    opener.last->sink(asBytes("A"));
    // Received bytes are held back. A pause of kReceivedMs with nothing further arriving is what
    // writes the pending line.
    loop.pause(Transcript::kReceivedMs);
    EXPECT_EQ(trace(),
              "09:05:07 (L) : Connection Success.\n"
              "09:05:07 (L) -> 41 \n");
    opener.last->sink(asBytes("B"));
    opener.last->sink(asBytes("C"));
    // Losing the line writes out both pending received chunks, each on its own line, before the
    // close line. Nothing received is dropped.
    link->closeLost();  // as the shell does when the line is lost
    EXPECT_EQ(trace(),
              "09:05:07 (L) : Connection Success.\n"
              "09:05:07 (L) -> 41 \n"
              "09:05:07 (L) -> 42 \n"
              "09:05:07 (L) -> 43 \n"
              "09:05:07 (L) : Connection closed.\n");
}

// A password's bytes reach the switch but only their count reaches the transcript. A switch
// that floods the line fills no disk: past its limit the transcript goes on in a new file,
// the full one kept as trace.txt.1.
TEST_F(LinkFixture, TheTranscriptMasksPasswordsAndStaysBounded) {
    ASSERT_TRUE(link->openSerial());
    // The real bytes go to the device, but each one appears as "** " in the transcript.
    ASSERT_TRUE(link->sendSecret(Bytes{0x01, 0x02, 0x03, 0x04}));
    EXPECT_EQ(opener.log.back().what, "write 01 02 03 04 ");
    EXPECT_EQ(trace(),
              "09:05:07 (L) : Connection Success.\n"
              "09:05:07 (L) <- ** ** ** ** \n");
    // Each 4096-byte block becomes a line of about three characters per byte. Sending kRotateBytes
    // / 12288 + 2 blocks therefore passes the limit by about two lines, which forces at least one
    // rotation.
    const Bytes chunk(4096, 0x41);
    const std::size_t lines = Transcript::kRotateBytes / (chunk.size() * 3) + 2;
    for (std::size_t i = 0; i < lines; ++i) link->sendBlock(chunk);
    ASSERT_TRUE(link->closeSerial());
    const auto older = dir.path() / "trace.txt.1";
    ASSERT_TRUE(fs::exists(older));
    EXPECT_LE(fs::file_size(older), Transcript::kRotateBytes);
    EXPECT_LT(fs::file_size(dir.path() / "trace.txt"), Transcript::kRotateBytes);
    // The rotated file starts with the opening line, so rotation keeps the head of the transcript
    // rather than cutting it.
    EXPECT_EQ(readText(older).rfind("09:05:07 (L) : Connection Success.\n", 0), 0u);
    EXPECT_NE(trace().find("(L) : Connection closed.\n"), std::string::npos);
}

TEST_F(LinkFixture, ModemOpenAndCloseSendTheModemStringsWithTheirPauses) {
    link->settings().linkType = kModem;
    // flowControl 1 is what turns on RTS/CTS for a modem link.
    link->settings().flowControl = 1;
    ASSERT_TRUE(link->openSerial());
    EXPECT_TRUE(opener.last->params.rtsCts);
    EXPECT_EQ(opener.writes(), (std::vector<std::string>{"41 54 5a 0d ", "0d "}));  // init, lone CR

    // t0 is taken after the open and the log is cleared, so indices and times below count from the
    // start of the close.
    const std::int64_t t0 = loop.monotonicMs();
    opener.log.clear();
    ASSERT_TRUE(link->closeSerial());
    ASSERT_EQ(opener.log.size(), 7u);
    auto at = [&](std::size_t i) { return opener.log[i].atMs - t0; };
    EXPECT_EQ(opener.log[0].what, "write 2b 2b 2b ");
    EXPECT_EQ(at(0), 1200);  // the modem's guard time of silence before the escape
    EXPECT_EQ(opener.log[1].what, "write 61 74 68 30 ");
    // The pause ends either after its tenths or at the second calendar-second boundary, whichever
    // comes first. Its length therefore depends on where in the second it starts, hence a range
    // instead of an exact value.
    EXPECT_GE(at(1) - at(0), 1000);  // about 2 s: wait(20), cut short once two calendar seconds pass
    EXPECT_LE(at(1) - at(0), 2000);
    EXPECT_EQ(opener.log[2].what, "write 0d ");
    EXPECT_EQ(at(2), at(1));
    EXPECT_EQ(opener.log[3].what, "stop");
    EXPECT_GE(at(3) - at(2), 900);  // wait(10) before the port closes
    EXPECT_LE(at(3) - at(2), 1050);
    std::vector<std::string> tail;
    for (std::size_t i = 3; i < opener.log.size(); ++i) tail.push_back(opener.log[i].what);
    // After the last write, reading stops, DTR drops, the buffers are purged and the device
    // closes, in that order.
    EXPECT_EQ(tail, (std::vector<std::string>{"stop", "dtr 0", "purge", "close"}));
}

// With no init command, not even the lone CR that follows it at open is written.
TEST_F(LinkFixture, EmptyInitCommandSendsNothingAtOpen) {
    link->settings().linkType = kModem;
    link->settings().initCommand.clear();
    ASSERT_TRUE(link->openSerial());
    EXPECT_TRUE(opener.writes().empty());
}

TEST_F(LinkFixture, OpenFailuresAndRefusedWrites) {
    // The device cannot be found: the open fails before anything exists to close, and no
    // transcript line is written.
    opener.missing = true;
    EXPECT_FALSE(link->openSerial());
    EXPECT_EQ(trace(), "");  // nothing was opened: no line

    opener.missing = false;
    // The device opens but rejects the parameters. The link closes it again, stays down and logs a
    // failed connection.
    opener.refuseParams = true;
    EXPECT_FALSE(link->openSerial());
    EXPECT_EQ(opener.log.back().what, "close");  // the device was closed (and released)
    EXPECT_FALSE(link->linkUp());
    EXPECT_EQ(trace(), "09:05:07 (L) : Connection Failed.\n");

    // A parity value outside the known ones makes the open fail. Only the return value is checked
    // here.
    LinkSettings bad;
    bad.parity = 7;  // a value the driver does not know
    link->settings() = bad;
    opener.refuseParams = false;
    EXPECT_FALSE(link->openSerial());

    link->settings() = LinkSettings{};
    // A refused write returns false and adds nothing to the transcript.
    opener.failWrites = true;
    ASSERT_TRUE(link->openSerial());
    EXPECT_FALSE(link->sendByte(0x33));
    EXPECT_EQ(trace().find("<-"), std::string::npos);  // a refused write leaves no line
    // A write that times out part way says what went out.
    opener.last->failWrites = false;
    // After two bytes the write stalls. Only the two bytes that went out are logged as sent,
    // followed by a note giving both counts and the device's error.
    opener.last->stallAfter = 2;
    EXPECT_FALSE(link->sendBlock(Bytes{0x41, 0x42, 0x43, 0x0D}));
    EXPECT_NE(trace().find("(L) <- 41 42 \n"), std::string::npos) << trace();
    EXPECT_NE(trace().find("(L) : Write stopped after 2 of 4 bytes (write recorder: Connection timed out).\n"),
              std::string::npos)
        << trace();
    link->closeSerial();
    // Once the port is closed, a send is refused instead of reaching the device.
    EXPECT_FALSE(link->sendByte(0x33));  // closed
}

TEST_F(LinkFixture, ChunksGoToTheConsumerOfTheReceiveMode) {
    std::vector<std::string> got;
    // Each consumer captures its label by value and the shared result list by reference, so every
    // chunk records which mode received it.
    auto consumer = [&](const char* who) {
        return [&got, who](ByteView c) { got.push_back(std::string(who) + ":" + toString(c)); };
    };
    link->setConsumer(kModeTerminal, consumer("terminal"));
    link->setConsumer(kModeIdentify, consumer("identify"));
    link->setConsumer(kModeLogin, consumer("login"));
    ASSERT_TRUE(link->openSerial());
    struct Case {
        int mode;
        const char* expect;  // nullptr: dropped
    } cases[] = {{0, "terminal:x"}, {1, "identify:x"}, {6, "login:x"},
                 {3, nullptr},      {4, nullptr},      {9, "terminal:x"}, {-1, "terminal:x"}};
    // Modes 3 and 4 have no consumer here, so their chunks are dropped. Modes 9 and -1 fall back
    // to the terminal consumer.
    for (const auto& c : cases) {
        got.clear();
        link->setReceiveMode(c.mode);
        opener.last->sink(asBytes("x"));
        if (c.expect) EXPECT_EQ(got, std::vector<std::string>{c.expect}) << "mode " << c.mode;
        else EXPECT_TRUE(got.empty()) << "mode " << c.mode;
    }
    // A consumer set after the link is open still takes effect once its mode is selected.
    link->setConsumer(kModeTransfer, consumer("transfer"));
    link->setReceiveMode(kModeTransfer);
    got.clear();
    opener.last->sink(asBytes("x"));
    EXPECT_EQ(got, std::vector<std::string>{"transfer:x"});

    // A lost line is reported to the host as a note built from its error code: 5 gives "<CE-5>".
    opener.last->lost(5);
    EXPECT_EQ(host.notes, std::vector<std::string>{"<CE-5>"});
}

TEST_F(LinkFixture, SettingsFileIsWrittenAndReadUnderTheHome) {
    // There is no file yet, so loading reports failure and leaves the defaults as they are.
    EXPECT_FALSE(link->loadSettings());
    link->settings().baudRate = 1200;
    link->settings().initCommand = "ATQ0";
    link->saveSettings();
    // The first line holds seven space-separated numbers. The init command, escape string and
    // hang-up string follow on separate lines joined by CR LF, with no CR LF after the last.
    EXPECT_EQ(readText(dir.path() / "DATA" / "cfgcomm.DAT"), "1200 0 8 1 0 1 0\r\nATQ0\r\n+++\r\nath0");
    EXPECT_EQ(link->initCommands().back(), "ATQ0");

    // A second link on the same home directory reads the saved values back.
    CCommLink other(loop, opener, host, transcript, dir.path());
    ASSERT_TRUE(other.loadSettings());
    EXPECT_EQ(other.settings().baudRate, 1200);
    EXPECT_EQ(other.settings().initCommand, "ATQ0");

    // A settings file that cannot be created: the file-error box, the settings stay.
    TempDir broken;
    // A plain file named DATA stands where the folder must go, so the save cannot create
    // cfgcomm.DAT. Exactly one file error is shown, naming the file, and the in-memory setting
    // survives.
    writeText(broken.path() / "DATA", "a file where the folder should be");
    CCommLink third(loop, opener, host, transcript, broken.path());
    third.settings().baudRate = 300;
    third.saveSettings();
    ASSERT_EQ(host.fileErrors.size(), 1u);
    EXPECT_NE(host.fileErrors[0].find("cfgcomm.DAT"), std::string::npos);
    EXPECT_EQ(third.settings().baudRate, 300);
}

// waitTenths(5) lets exactly 500 ms pass on the virtual clock. Tasks posted meanwhile still run,
// and the wait timer is off afterwards.
TEST(WaitTenths, PacesOnTimer5126AndStopsAtTwoCalendarSeconds) {
    VirtualLoop loop(1000);
    int delivered = 0;
    loop.postAfter(120, [&] { ++delivered; });  // link data keeps arriving meanwhile
    waitTenths(loop, 5);
    EXPECT_EQ(loop.monotonicMs(), 500);
    EXPECT_EQ(delivered, 1);
    EXPECT_FALSE(loop.timerActive(kTimerWait));

    VirtualLoop late(1000);
    // From 700 ms the calendar seconds turn over at 1000 and 2000. The 50-tenth wait therefore
    // ends after 1300 ms, at the second turnover, instead of after 5000.
    late.advance(700);  // 0.3 s before the next calendar second
    waitTenths(late, 50);
    EXPECT_EQ(late.monotonicMs(), 2000);  // two calendar seconds later, not 5 s
}

TEST_F(LinkFixture, TheIsdnLinkDialsSendsReceivesAndCloses) {
    link->settings().linkType = kIsdn;
    opener.dialCode = -8;
    // A negative dial result fails the dial, and the code is appended to the "(R)" failure line.
    EXPECT_FALSE(link->dialIsdn("0123"));
    EXPECT_FALSE(link->linkUp());
    EXPECT_EQ(trace(), "09:05:07 (R) : Connection Failed. (-8)\n");

    opener.dialCode = 0;
    ASSERT_TRUE(link->dialIsdn("0123"));
    // A successful dial hands the same number to the device twice.
    EXPECT_EQ(opener.dialled, (std::vector<std::string>{"0123", "0123"}));
    EXPECT_TRUE(link->isdnRunning());
    EXPECT_TRUE(link->linkUp());
    // A block line ends each byte with a space, but a single-byte send is written without the
    // trailing space ("<- 33").
    EXPECT_TRUE(link->sendBlock(Bytes{0xF9, 0x0A, 0x06}));
    EXPECT_TRUE(link->sendByte(0x33));
    std::vector<std::string> got;
    link->setConsumer(kModeTerminal, [&](ByteView c) { got.push_back(toString(c)); });
    opener.last->sink(asBytes("OK"));
    EXPECT_EQ(got, std::vector<std::string>{"OK"});
    // A read error on the remote link is logged with its code and does not close the link.
    opener.last->lost(-11);

    // A nonzero close result makes closeIsdn fail and leaves the link up. Only a zero result takes
    // it down.
    opener.last->closeResult = 5;  // isdnlink refuses: the link stays up
    EXPECT_FALSE(link->closeIsdn());
    EXPECT_TRUE(link->linkUp());
    opener.last->closeResult = 0;
    EXPECT_TRUE(link->closeIsdn());
    EXPECT_FALSE(link->linkUp());
    EXPECT_FALSE(link->sendByte(0x33));
    EXPECT_EQ(trace(),
              "09:05:07 (R) : Connection Failed. (-8)\n"
              "09:05:07 (R) : Connection Success.\n"
              "09:05:07 (R) <- f9 0a 06 \n"
              "09:05:07 (R) <- 33\n"
              "09:05:07 (R) -> 4f 4b \n"
              "09:05:07 (R) : Read Error(-11)\n");
}

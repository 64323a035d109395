/*
 * Tests of MaintShellSim driven on a VirtualLoop, reading back the text it writes. Each test first
 * sets ShellConfig fields and then calls start(), which builds the simulator with an output
 * callback. It then uses send() to feed input and advance virtual time, comparing what the shell
 * wrote in that window. The tests cover login and commands, the utility dialogue, a trace paced by
 * the line rate, and the split, slow and silent faults.
 */
#include <gtest/gtest.h>

#include "common/virtualloop.h"
#include "sim/maintshell.h"

using namespace tpx;
using namespace tpx::sim;

namespace {
struct Shell : ::testing::Test {
    // Reads cfg at the moment it is called and replaces any earlier simulator, which lets Faults
    // restart with a new config. It does not clear out or chunks; send() does that.
    void start() {
        sim = std::make_unique<MaintShellSim>(loop, cfg, [this](ByteView b) {
            out.append(b.begin(), b.end());
            // Keeps each callback write separately, while out joins them, so a test can see how
            // the output was cut up.
            chunks.emplace_back(b.begin(), b.end());
        });
    }
    // Clears both buffers first, so the result holds only what this input and the next ms of
    // virtual time produced (100 ms unless given).
    std::string send(std::string_view text, std::int64_t ms = 100) {
        out.clear();
        chunks.clear();
        sim->receive(asBytes(text));
        // Output the simulator schedules on the loop appears only while time advances, so a short
        // ms can cut a reply off.
        loop.advance(ms);
        return out;
    }
    VirtualLoop loop;
    ShellConfig cfg;
    std::unique_ptr<MaintShellSim> sim;
    std::string out;
    std::vector<std::string> chunks;
};
}  // namespace

TEST_F(Shell, LoginCommandsAndLeaving) {
    cfg.baud = 0;
    start();
    // "sys" arrives while asleep and gets no echo; it is also absent from commandLines() below.
    EXPECT_EQ(send("sys"), "");  // asleep: only a CR wakes it
    EXPECT_EQ(send("\r"), "\r\nPASSWORD:");
    EXPECT_EQ(send("nope\r"), "\r\nIncorrect password.\r\n\r\nPASSWORD:");
    EXPECT_NE(send("tpx\r").find("maintenance shell  V4.1Aa"), std::string::npos);
    EXPECT_TRUE(out.ends_with("\r\nmaint> "));
    EXPECT_EQ(sim->state(), MaintShellSim::State::Maint);

    const std::string stn = send("stn 201\r");
    EXPECT_TRUE(stn.starts_with("stn 201\r\n Stn   Port"));
    EXPECT_TRUE(stn.ends_with("\r\n\r\nmaint> "));
    EXPECT_NE(send("stn\r").find("station number missing"), std::string::npos);
    EXPECT_TRUE(send("mon\r").ends_with("mon> "));
    EXPECT_TRUE(send("x\r").ends_with("maint> "));
    // The first x only left the mon level; this second x at maint closes the shell and puts it
    // back to sleep.
    EXPECT_EQ(send("x\r"), "x\r\nMaintenance shell closed.\r\n");
    EXPECT_EQ(sim->state(), MaintShellSim::State::Asleep);
    // Only lines typed after login are recorded, each without its CR; the wake-up CR and both
    // passwords are not.
    EXPECT_EQ(sim->commandLines(), (std::vector<std::string>{"stn 201", "stn", "mon", "x", "x"}));
}

TEST_F(Shell, UtilityDialogueCancelsUnlessConfirmed) {
    cfg.baud = 0;
    start();
    send("\rtpx\r");
    EXPECT_TRUE(send("util\r").find("Database Utility...\r\n") != std::string::npos);
    // Any answer other than y cancels, and no prompt follows "Canceled!" until the next CR.
    EXPECT_EQ(send("n\r"), "n\r\nCanceled!");
    EXPECT_EQ(send("\r"), "\r\nmaint> ");
    send("util\r");
    EXPECT_TRUE(send("y\r").ends_with("done.\r\n\r\nmaint> "));
}

TEST_F(Shell, TraceRunsAtLineRateAndAnyByteStopsIt) {
    cfg.baud = 115200;
    start();
    send("\rtpx\r", 1000);
    send("trace 1000\r", 1000);  // about 60 KB: 5 s at 115200 baud
    // 115200 baud at 10 bits a character is 11520 bytes per second, so the 1000 ms advance should
    // yield about 11.5 KB of trace.
    EXPECT_GT(out.size(), 10000u);
    EXPECT_LT(out.size(), 13000u);
    // A single byte with no CR is enough to stop the trace, and the prompt follows at once.
    EXPECT_TRUE(send("q", 100).ends_with("Trace stopped.\r\nmaint> "));
    // The stopping "q" is not recorded as a command line.
    EXPECT_TRUE(sim->commandLines().back() == "trace 1000");
}

TEST_F(Shell, Faults) {
    cfg.baud = 0;
    cfg.faults.split = true;
    start();
    send("\r", 1000);
    ASSERT_EQ(chunks.size(), 3u);  // CR LF, then the prompt in two halves
    EXPECT_EQ(chunks[1], "PASS");
    EXPECT_EQ(chunks[2], "WORD:");

    cfg.faults = {};
    cfg.faults.slow = true;
    start();
    // With the slow fault, nothing arrives in 4900 ms but the prompt comes within the next 200 ms,
    // so the delay lies between 4.9 and 5.1 s.
    EXPECT_EQ(send("\r", 4900), "");
    EXPECT_EQ(send("", 200), "\r\nPASSWORD:");

    cfg.faults = {};
    cfg.faults.silent = true;
    start();
    // Silent means no output at all: no echo, no prompt, not even after a correct password.
    EXPECT_EQ(send("\rtpx\rsys\r", 10000), "");
}

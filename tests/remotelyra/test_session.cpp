// Remote upgrade sessions on virtual time: CAPI in-process on the simulated ISDN network,
// the far end the simulated switch with its upgrade service (or a scripted one).
#include <gtest/gtest.h>

#include <algorithm>

#include "common/files.h"
#include "common/virtualloop.h"
#include "remotelyra/session.h"
#include "sim/isdn/simcapi.h"
#include "sim/isdn/switchparty.h"
#include "scriptedswitch.h"
#include "testutil.h"
#include "upgrade/recordinghost.h"

using namespace tpx;
using namespace tpx::remote;

namespace {

using Host = RecordingUpgradeHost;


// Builds the simulated network and runs sessions. start() must come before run(), and tests may
// call start() again to replace the switch, the CAPI and the image files. Number "0123" reaches
// the simulated switch with its upgrade service. "0777" reaches a ScriptedSwitch that answers
// through `script`.
struct RemoteFixture : ::testing::Test {
    void start(sim::UpgradeConfig cfg = {}, sim::IsdnFaults network = {}, sim::IsdnSwitchFaults switchFaults = {}) {
        sim::IsdnConfig ic;
        ic.faults = network;
        sw = std::make_shared<sim::IsdnSwitch>(sim::SimConfig{}, switchFaults);
        sw->enableUpgrade(cfg);
        // The lambda holds its own copy of the shared pointer, so the switch it answers with stays
        // alive even after `sw` is reassigned by a later start().
        ic.numbers["0123"] = [s = sw] { return s->answer(); };
        // `script` is read when the call is answered, not when start() runs, so a test may set it
        // after start().
        ic.numbers["0777"] = [this] {
            auto p = std::make_unique<ScriptedSwitch>(0x11, "V9");
            p->onFrame = script;
            return p;
        };
        capi = std::make_unique<sim::SimCapi>(loop, ic);
        // The two images come from the config's system and seed. They are written as the files
        // run() names as first and second.
        sim::UpgradeMemory::makeImages(cfg.system, cfg.seed, images[0], images[1]);
        writeText(dir.path() / "first.bin", toString(images[0]));
        writeText(dir.path() / "second.bin", toString(images[1]));
        inputs.system = cfg.system;
    }
    // The trace folder is the temp dir, so traceText() finds this run's files.
    int run(const std::string& number = "0123") {
        inputs.number = number;
        inputs.first = dir.path() / "first.bin";
        inputs.second = dir.path() / "second.bin";
        inputs.traceFolder = dir.path();
        // A fresh Session on each run. Its restart count is kept after it is gone, for tests to
        // check.
        Session s(*capi, loop, host, trace, inputs);
        const int r = s.run();
        restarts = s.restarts();
        return r;
    }
    // A file of the last session's trace.
    std::string traceText(const char* ext) {
        // The trace base path plus an extension such as ".prt", ".001" or ".002".
        std::filesystem::path p = trace.basePath();
        p += ext;
        return readText(p);
    }

    TempDir dir;
    VirtualLoop loop{1'800'000'000, {8, 0, 0}};
    Host host;
    upgrade::SessionTrace trace;
    SessionInputs inputs;
    std::shared_ptr<sim::IsdnSwitch> sw;
    std::unique_ptr<sim::SimCapi> capi;
    std::function<void(ScriptedSwitch&, const Bytes&)> script;
    Bytes images[2];
    int restarts = 0;
};

// Layout shown by this test: 9 header bytes, 1024 data bytes, two checksum bytes and 0x03, so 9 +
// 1024 + 3 = 1036. The header is 0x02, 0x11, the type 0x15, four bytes of packet number and two
// bytes of data length (0x0400 = 1024).
TEST(RemotePacket, HeaderChecksumAndShortReads) {
    const Bytes ff(1024, 0xFF);
    const Bytes p = Session::dataPacket(0, ff);
    ASSERT_EQ(p.size(), 1036u);
    EXPECT_EQ(Bytes(p.begin(), p.begin() + 9), (Bytes{0x02, 0x11, 0x15, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00}));
    EXPECT_EQ(p[1033], 0xFC);
    EXPECT_EQ(p[1034], 0x2C);
    EXPECT_EQ(p[1035], 0x03);
    // A last read of 100 bytes: length 00 64, the rest of the data area zero.
    const Bytes s = Session::dataPacket(957, Bytes(100, 0x01));
    EXPECT_EQ(s[7], 0x00);
    EXPECT_EQ(s[8], 0x64);
    EXPECT_TRUE(std::all_of(s.begin() + 109, s.begin() + 1033, [](std::uint8_t b) { return b == 0; }));
    // Packet 957 is 0x03BD in bytes 3 to 6. Its 100 data bytes fill 9 to 108, and the rest up to
    // 1032 is zero.
    EXPECT_EQ(Bytes(s.begin() + 3, s.begin() + 7), (Bytes{0, 0, 0x03, 0xBD}));
}

// 496 + 462 = 958 blocks, packets 0 to 957. lastBytes 0x73800 is 462 × 1024, the second image's
// blocks.
TEST_F(RemoteFixture, Tpx12UpgradeOverTheBChannel) {
    start();
    inputs.traceLevel = 0;
    const std::int64_t t0 = loop.monotonicMs();
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(sw->upgrade()->rom(0), images[0]);
    EXPECT_EQ(sw->upgrade()->rom(1), images[1]);
    EXPECT_EQ(sw->upgrade()->blocksStored(), 496 + 462);
    EXPECT_EQ(host.version, "TPX-12 V2.5");
    EXPECT_EQ(host.lastBytes, 0x73800u);
    for (const char* l : {"  Checking CAPI ...", "   -- CAPI is installed ...", "\r\n  Now, connecting line ( 0123 ).. ",
                          "   -- Connected .. ", "   -- Negotiation succeeded .. ", "   -- Checksum Okay .. "})
        EXPECT_TRUE(host.saw(l)) << l;
    for (const char* w : {"CONNECTING", "NEGOTIATING", "SERVICE_REQ", "VERSION_REQ", "SERVICE_START", "CHECKSUM_INF",
                          "TRANSMITTING"})
        EXPECT_TRUE(host.sawStatus(w)) << w;
    // The B-channel's limit: every frame both ways at 8 bytes per millisecond.
    const double limit = (958.0 * (1036 + 9) + 4 * (8 + 6)) / 8000.0;
    const double took = (loop.monotonicMs() - t0) / 1000.0;
    EXPECT_LT(took, limit * 1.05 + 2) << took << " s against " << limit;

    // Level 0: the full CAPI trace in text mode, the data block dumps, labels in frame files.
    const std::string prt = traceText(".prt");
    EXPECT_NE(prt.find("\r\nPut CAPI message : CONNECT.REQ\r\n"), std::string::npos);
    EXPECT_NE(prt.find("---------- Program Status : Negotiating ----------"), std::string::npos);
    EXPECT_NE(prt.find("\r\nData block : 0210100"), std::string::npos);
    EXPECT_NE(prt.find(" Remote S/W Upgrade succeeded "), std::string::npos);
    EXPECT_NE(traceText(".001").find("NEGO_START    : 02101003\n"), std::string::npos);
    EXPECT_NE(traceText(".001").find("DATA_ACK      : 021116040000000003\n"), std::string::npos);
    EXPECT_NE(traceText(".002").find("CHECKSUM_ACK  : 021111011303\n"), std::string::npos);
}

// Exactly 958 blocks stored and no RETRYING status show that an answer arriving before its
// confirmation was taken as it came, without a resend.
TEST_F(RemoteFixture, AnAnswerThatOvertakesItsConfirmationCounts) {
    // A CAPI that delivers the switch's answer before the DATA_B3_CONF of the frame.
    sim::IsdnFaults network;
    network.confAfterAnswer = true;
    start({}, network);
    const std::int64_t t0 = loop.monotonicMs();
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(sw->upgrade()->rom(0), images[0]);
    EXPECT_EQ(sw->upgrade()->rom(1), images[1]);
    EXPECT_FALSE(host.sawStatus("RETRYING"));
    EXPECT_EQ(sw->upgrade()->blocksStored(), 496 + 462);  // no packet went twice
    const double limit = (958.0 * (1036 + 9) + 4 * (8 + 6)) / 8000.0;
    EXPECT_LT((loop.monotonicMs() - t0) / 1000.0, limit * 1.05 + 2);
}

// Result 15 is the refused service, as in FaultsReachTheirResults.
TEST_F(RemoteFixture, TheHangUpWaitsItsTimeOnceAndThenPollsItsRetries) {
    // The line does not go down when asked: the hang-up gives up by its own setting.
    std::int64_t took[2] = {};
    for (bool unanswered : {false, true}) {
        sim::IsdnFaults network;
        network.hangUpUnanswered = unanswered;
        start({}, network, [] {
            sim::IsdnSwitchFaults f;
            f.serviceNack = true;  // a short session: the service is refused
            return f;
        }());
        host = Host{};
        inputs.timing = {};
        // The unanswered hang-up must cost one 5 s wait more than the answered one, between 5 and
        // 7 s, not one wait per retry.
        inputs.timing.disconnect = {5, 10};
        const std::int64_t t0 = loop.monotonicMs();
        EXPECT_EQ(run(), 15);
        // Indexed by the bool: the answered run goes into took[0], the unanswered run into
        // took[1].
        took[unanswered] = loop.monotonicMs() - t0;
    }
    EXPECT_GE(took[1] - took[0], 5000);
    EXPECT_LT(took[1] - took[0], 7000);  // not 10 x 5 s
}

// The progress dialog's Stop: the wait that runs ends, the call is hung up, the switch is
// left without success.
TEST_F(RemoteFixture, AStopEndsTheSessionAndHangsUp) {
    start();
    const std::int64_t t0 = loop.monotonicMs();
    // The stop is asked once 100 KiB have been reported. The session must end stopped within 30 s
    // of virtual time, with the switch not upgraded.
    host.stopWhen = [this] { return host.lastBytes >= 100 * 1024; };
    EXPECT_EQ(run(), upgrade::kResultStopped);
    EXPECT_TRUE(host.saw("   -- Stopped by the user .. "));
    EXPECT_FALSE(sw->upgrade()->upgraded());
    EXPECT_LT(loop.monotonicMs() - t0, 30000);
    EXPECT_EQ(Session::resultMessage(upgrade::kResultStopped), "ERROR : Upgrade stopped by the user !");
}

// A stop that comes once the last total checksum is out does not hide that the switch
// holds the new software: neither after its acknowledgement nor while that is on its way.
TEST_F(RemoteFixture, AStopAfterTheLastChecksumKeepsTheSuccess) {
    // stopWhen fires at the second appearance of each line: after the last checksum's
    // acknowledgement, or while it is still on its way.
    for (const char* after : {"   -- Checksum Okay .. ", "\r\n  Now, checking out ROM checksum .. "}) {
        SCOPED_TRACE(after);
        host = Host{};
        start();
        sw->setRate(4000);  // a slow channel: the answer comes 20 ms after the checksum
        host.stopWhen = [this, after] { return std::count(host.lines.begin(), host.lines.end(), after) == 2; };
        EXPECT_EQ(run(), 0);
        EXPECT_TRUE(sw->upgrade()->upgraded());
        EXPECT_FALSE(host.saw("   -- Stopped by the user .. "));
    }
}

// Neither level writes the CAPI message names. Only level 1 writes "Put CAPI message" lines and
// packet labels. Both keep the checksum, DATA_ACK and success lines.
TEST_F(RemoteFixture, TraceLevelsDecideWhatTheProtocolFileHolds) {
    for (int level : {1, 2}) {
        start();
        inputs.traceLevel = level;
        ASSERT_EQ(run(), 0) << level;
        const std::string prt = traceText(".prt");
        EXPECT_EQ(prt.find("CONNECT_REQ") != std::string::npos, false) << level;  // no message trace
        EXPECT_EQ(prt.find("Put CAPI message") != std::string::npos, level == 1) << level;
        EXPECT_EQ(prt.find(" --- Packet 0957 ---") != std::string::npos, level == 1) << level;
        EXPECT_NE(prt.find("\r\nChecksum ID: 13  Checksum : "), std::string::npos);
        EXPECT_NE(prt.find("Received DATA_ACK\r\n"), std::string::npos);
        EXPECT_NE(prt.find(" Remote S/W Upgrade succeeded "), std::string::npos);
    }
}

// The switch refuses the first checksum and the session restarts once. Both images still arrive
// intact, and .001 holds the RESTART_ACK.
TEST_F(RemoteFixture, RestartFirstSendsAZeroChecksumOnce) {
    sim::UpgradeConfig cfg;
    cfg.system = 1;
    cfg.seed = 9;
    cfg.version = "TPX-24W V31";
    start(cfg);
    inputs.testMethod = kTestRestartFirst;
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(sw->upgrade()->restarts(), 1);
    EXPECT_EQ(sw->upgrade()->checksumsRefused(), 1);
    EXPECT_EQ(sw->upgrade()->rom(0), images[0]);
    EXPECT_EQ(sw->upgrade()->rom(1), images[1]);
    EXPECT_NE(traceText(".001").find("RESTART_ACK   : 021114011003\n"), std::string::npos);
}

TEST_F(RemoteFixture, FaultsReachTheirResults) {
    struct Case {
        const char* what;
        sim::UpgradeFaults upgrade;
        sim::IsdnFaults network;
        sim::IsdnSwitchFaults negotiation;
        int result;
    };
    // Each helper starts from a default fault set and lets the lambda change fields, so each case
    // names only the fault it injects.
    auto up = [](auto set) {
        sim::UpgradeFaults f;
        set(f);
        return f;
    };
    auto net = [](auto set) {
        sim::IsdnFaults f;
        set(f);
        return f;
    };
    auto nego = [](auto set) {
        sim::IsdnSwitchFaults f;
        set(f);
        return f;
    };
    const Case cases[] = {
        {"one NACK", up([](auto& f) { f.nackBlock = 10; }), {}, {}, 0},
        {"one lost answer", up([](auto& f) { f.silentBlock = 500; }), {}, {}, 0},
        {"one PACKET_FAIL", up([](auto& f) { f.packetFailBlock = 20; }), {}, {}, 0},
        {"no NEGO_START", {}, {}, nego([](auto& f) { f.noNegoStart = true; }), 0},
        {"boot areas differ", up([](auto& f) { f.bootMismatch = true; }), {}, {}, 17},
        {"no version", up([](auto& f) { f.noVersion = true; }), {}, {}, 23},
        {"every total refused", up([](auto& f) { f.totalNack = true; }), {}, {}, 17},
        {"NACK forever", up([](auto& f) { f.nackBlock = 3, f.nackAlways = true; }), {}, {}, 19},
        {"a block never answered", up([](auto& f) { f.silentBlock = 3, f.silentAlways = true; }), {}, {}, 19},
        {"service refused", {}, {}, nego([](auto& f) { f.serviceNack = true; }), 15},
        {"cleared in negotiation", {}, {}, nego([](auto& f) { f.clearInNegotiation = true; }), 27},
        {"cleared at the checksum", up([](auto& f) { f.clearAtChecksum = true; }), {}, {}, 28},
        {"cleared at the restart", up([](auto& f) { f.clearAtRestart = true; f.totalNack = true; }), {}, {}, 29},
        {"cleared in the data", up([](auto& f) { f.dropBlock = 100; }), {}, {}, 30},
        {"no answer to the call", {}, net([](auto& f) { f.answerDelayMs = 120000; }), {}, 22},
        // A call or a data channel CAPI refuses ends the set-up at once.
        {"call refused", {}, net([](auto& f) { f.connectConfInfo = 0x2001; }), {}, 12},
        {"data channel refused", {}, net([](auto& f) { f.b3ConfInfo = 0x3007; }), {}, 12},
        // The data channel drops and the call is left up: a lost line in the data.
        {"data channel dropped", {}, net([](auto& f) { f.b3ClearAfterFrames = 100; }), {}, 30},
        {"no LISTEN_CONF", {}, net([](auto& f) { f.noListenConf = true; }), {}, 11},
    };
    // Each case gets a fresh network and host. A case expecting 0 must still leave the second
    // image in the switch.
    for (const Case& c : cases) {
        sim::UpgradeConfig cfg;
        cfg.faults = c.upgrade;
        start(cfg, c.network, c.negotiation);
        host = Host{};
        inputs.timing = {};
        inputs.timing.data = {2, 3};
        EXPECT_EQ(run(), c.result) << c.what;
        if (c.result == 0) {
            EXPECT_EQ(sw->upgrade()->rom(1), images[1]) << c.what;
        }
    }
    EXPECT_EQ(Session::resultMessage(30),
              "ERROR : Abnormal disconnection during data transmission !\n              Please try again in a few minutes");
}

// Every total checksum is refused. After six restarts the session ends with 17, and the protocol
// file still gives the total time but no success.
TEST_F(RemoteFixture, SixRestartsEndWithoutSuccess) {
    sim::UpgradeConfig cfg;
    cfg.faults.totalNack = true;
    start(cfg);
    EXPECT_EQ(run(), 17);
    EXPECT_EQ(restarts, 6);
    const std::string prt = traceText(".prt");
    EXPECT_EQ(prt.find("Upgrade succeeded"), std::string::npos);
    EXPECT_NE(prt.find("Total upgrade time is"), std::string::npos);
}

// With 0 or 1 negotiation retries there is one 5 s wait either way. That takes at least 6 s
// (NEGO_START's second and the wait) and at most 13 s with the hang-up, and no "Resend Packet" is
// ever written.
TEST_F(RemoteFixture, NegotiationRetryCountsZeroAndOneGiveOneWait) {
    for (int retries : {0, 1}) {
        start();
        script = [](ScriptedSwitch&, const Bytes&) {};
        sim::IsdnConfig ic;
        // A switch that never answers SERVICE_REQ.
        ic.numbers["0555"] = [] {
            // Keeps the line so the call stays up, but drops every frame it gets.
            struct Mute : sim::IsdnParty {
                void connected(sim::IsdnLine l) override { line = std::move(l); }
                void frame(ByteView) override {}
                sim::IsdnLine line;
            };
            return std::make_unique<Mute>();
        };
        capi = std::make_unique<sim::SimCapi>(loop, ic);
        inputs.timing.negotiation = {5, retries};
        const std::int64_t t0 = loop.calendarSeconds();
        EXPECT_EQ(run("0555"), 14) << retries;
        const std::int64_t took = loop.calendarSeconds() - t0;
        EXPECT_GE(took, 6);   // NEGO_START's second, then one wait of 5 s
        EXPECT_LE(took, 8 + 5);  // (and the hang-up)
        EXPECT_EQ(traceText(".prt").find("Resend Packet"), std::string::npos);
        EXPECT_NE(traceText(".prt").find("ERROR : Did not receive NEGO_START\r\n"), std::string::npos);
    }
}

TEST_F(RemoteFixture, AnAnswerForAnotherBlockIsIgnoredAndThePacketResent) {
    int packets = 0;
    script = [&](ScriptedSwitch& s, const Bytes& f) {
        // A type 0x10 frame is the checksum. It is answered with a CHECKSUM_ACK (0x11 0x11) naming
        // byte 4, the checksum ID.
        if (f[2] == 0x10) s.line.send(Bytes{0x02, 0x11, 0x11, 0x01, f[4], 0x03});
        if (f[2] == 0x15) {
            ++packets;
            // The second packet's first answer names block 0 again.
            const std::uint8_t named = packets == 2 ? 0 : f[6];
            // A DATA_ACK (0x16) echoes packet-number bytes 3 to 5 and names the block in byte 6.
            // For the second packet it names block 0, so the session ignores it, waits out its
            // time and resends.
            s.line.send(Bytes{0x02, 0x11, 0x16, 0x04, f[3], f[4], f[5], named, 0x03});
        }
    };
    start();
    inputs.timing.data = {2, 3};
    EXPECT_EQ(run("0777"), 0);
    // 958 packets plus the one sent again.
    EXPECT_EQ(packets, 958 + 1);
    EXPECT_EQ(host.version, "V9");
    const std::string prt = traceText(".prt");
    EXPECT_NE(prt.find("ERROR : Waiting time has expired\r\nERROR : Resend Packet\r\n"), std::string::npos);
}

}  // namespace

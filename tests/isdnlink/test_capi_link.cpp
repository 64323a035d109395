// The library behind the exports through the real libcapi20 (its remote-CAPI module) to the
// simulated ISDN network and switch on loopback, on the real clock: what the exports answer
// in every order they can be called in, how fast a call nobody can use is hung up, and the
// library called from two threads as TpxAdmin calls it.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "common/realtimeloop.h"
#include "isdnlink/isdnlink.h"
#include "isdnlink/library.h"
#include "platform/libcapi.h"
#include "sim/isdn/capinetwork.h"
#include "sim/isdn/switchparty.h"
#include "testutil.h"

using namespace tpx;
using namespace tpx::isdn;

namespace {

struct CapiLink : ::testing::Test {
    CapiLink() : home_("HOME", dir.path().string()) {}
    ~CapiLink() override {
        lib.reset();
        if (net) net->stop();
    }
    // The network with its faults, the switch behind 0123 with its own; frames cross at once.
    void start(sim::IsdnFaults faults = {}, sim::IsdnSwitchFaults switchFaults = {}) {
        lib.reset();
        if (net) net->stop();
        sim::SimConfig sc;
        sc.version = "5.3Aa";
        sw = std::make_shared<sim::IsdnSwitch>(sc, switchFaults);
        sw->setRate(0);
        sim::IsdnConfig cfg;
        cfg.faults = faults;
        cfg.numbers["0123"] = [sw = sw] { return sw->answer(); };
        cfg.note = [this](const std::string& line) {
            std::lock_guard guard(notesMutex);
            notes.push_back(line);
        };
        net = std::make_unique<sim::CapiNetwork>(cfg);
        // libcapi20 reads ~/.capi20rc once: every network of the run listens on one port.
        static int port = 0;
        ASSERT_TRUE(net->start(port).ok());
        port = net->port();
        ASSERT_TRUE(net->writeCapiConfig(dir.path()).ok());
        lib = std::make_unique<ExportLibrary>(capi, clock, [this] {
            return RemoteAdminLink::Paths{prt(), dir.path() / "ReZUVODUV.LOG"};
        });
    }
    std::filesystem::path prt() const { return dir.path() / "ReZUVODUV.prt"; }
    // Polls as TpxAdmin's reader does until the read gives something else than "nothing yet".
    int readUntilSomething(int ms = 3000) {
        unsigned char buf[4096];
        const std::int64_t end = clock.monotonicMs() + ms;
        int r = 0;
        while ((r = lib->ReadISDNBlock(buf)) == 0 && clock.monotonicMs() < end) {
        }
        return r;
    }
    bool eventually(const std::function<bool()>& done, int ms = 3000) {
        const std::int64_t end = clock.monotonicMs() + ms;
        while (!done()) {
            if (clock.monotonicMs() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // The network's lines about clearings (on its own thread).
    std::string noted() {
        std::lock_guard guard(notesMutex);
        std::string all;
        for (const auto& l : notes) all += l + "\n";
        return all;
    }

    TempDir dir;
    ScopedEnv home_;
    std::mutex notesMutex;
    std::vector<std::string> notes;
    SystemClock clock;
    LibCapi20 capi;
    std::shared_ptr<sim::IsdnSwitch> sw;
    std::unique_ptr<sim::CapiNetwork> net;
    std::unique_ptr<ExportLibrary> lib;
};

const unsigned char kCr[] = {0x0D};

}  // namespace

// Whenever no call is up, a write is not "sent" and a read is not "nothing yet": both say
// the line is gone.
TEST_F(CapiLink, WithoutACallWritesAndReadsSayTheLineIsGone) {
    struct Case {
        const char* name;
        sim::IsdnFaults net;
        sim::IsdnSwitchFaults sw;
        std::function<void(CapiLink&)> before;
    } cases[] = {
        {"before any dial", {}, {}, [](CapiLink&) {}},
        {"after a refused dial",
         {},
         {.serviceNack = true},
         [](CapiLink& t) { EXPECT_EQ(t.lib->DialISDN("0123"), ISDN_SERVICE_REFUSED); }},
        {"after a close whose DISCONNECT_IND never came",
         {.noDisconnectInd = true},
         {},
         [](CapiLink& t) {
             ASSERT_EQ(t.lib->DialISDN("0123"), ISDN_OK);
             EXPECT_EQ(t.lib->CloseISDN(), 0);  // gives up after its 5 s
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.net, c.sw);
        c.before(*this);
        unsigned char buf[4096];
        EXPECT_EQ(lib->WriteISDNBlock(kCr, 1), ERROR_DIS_EXCHANGE);
        EXPECT_EQ(lib->ReadISDNBlock(buf), ERROR_DIS_EXCHANGE);
        // A close now has nothing left to hang up or wait for.
        const std::int64_t t0 = clock.monotonicMs();
        EXPECT_EQ(lib->CloseISDN(), 0);
        EXPECT_LT(clock.monotonicMs() - t0, 500);
    }
}

// The network drops the data channel and leaves the call up: the line is lost, the call is
// hung up by this side at once (well before anyone closes the library), and every read and
// write says so.
TEST_F(CapiLink, ADroppedDataChannelIsALostLineAndTheCallIsHungUp) {
    // The negotiation's three frames, then the first write's.
    start({.b3ClearAfterFrames = 4});
    ASSERT_EQ(lib->DialISDN("0123"), ISDN_OK) << readText(prt());
    ASSERT_EQ(net->activeCalls(), 1);
    const std::int64_t t0 = clock.monotonicMs();
    const int written = lib->WriteISDNBlock(kCr, 1);
    EXPECT_TRUE(written == 0 || written == ERROR_DIS_EXCHANGE) << written;
    EXPECT_EQ(readUntilSomething(), ERROR_DIS_EXCHANGE) << readText(prt());
    EXPECT_LT(clock.monotonicMs() - t0, 1000);
    // The network saw the DISCONNECT_REQ within a second of its drop, before any close.
    ASSERT_TRUE(eventually([&] { return noted().find("DISCONNECT_REQ") != std::string::npos; }, 1000)) << noted();
    const std::string n = noted();
    const auto at = n.find("DISCONNECT_REQ ");
    EXPECT_LT(std::stoi(n.substr(at + 15)), 1000) << n;
    EXPECT_EQ(lib->WriteISDNBlock(kCr, 1), ERROR_DIS_EXCHANGE);
    const std::string p = readText(prt());
    EXPECT_NE(p.find("Reason_B3 0x3302: Protocol error layer 2"), std::string::npos) << p;
    EXPECT_NE(p.find(" WriteISDNBlock returns ERROR_DIS_EXCHANGE\n"), std::string::npos);
    EXPECT_EQ(lib->CloseISDN(), 0);
}

// CAPI refuses the call or its data channel: the dial ends at once, naming the Info, with
// nothing left up.
TEST_F(CapiLink, ARefusedSetUpEndsTheDialAtOnce) {
    struct Case {
        sim::IsdnFaults net;
        const char* line;
    } cases[] = {
        {{.connectConfInfo = 0x3009},
         "\n Connection refused by CAPI: Info 0x3009: CIP Value unknown\n"},
        {{.b3ConfInfo = 0x3007},
         "\n Connection refused by CAPI: Info 0x3007: B protocol combination not supported\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        start(c.net);
        const std::int64_t t0 = clock.monotonicMs();
        EXPECT_EQ(lib->DialISDN("0123"), ISDN_CONNECTION_REFUSED);
        EXPECT_LT(clock.monotonicMs() - t0, 2000);
        EXPECT_NE(readText(prt()).find(c.line), std::string::npos) << readText(prt());
        EXPECT_TRUE(eventually([&] { return net->activeCalls() == 0; }, 1000));
    }
}

// A CloseISDN from another thread while the dial waits for a switch that never negotiates:
// the dial ends within a poll and the call is hung up.
TEST_F(CapiLink, ACloseEndsADialInProgress) {
    start({}, {.noNegoStart = true});
    std::atomic<int> dialled{1};
    std::atomic<std::int64_t> endedAt{0};
    std::thread dial([&] {
        dialled = lib->DialISDN("0123");
        endedAt = clock.monotonicMs();
    });
    ASSERT_TRUE(eventually([&] { return net->activeCalls() == 1; }));
    std::this_thread::sleep_for(
        std::chrono::milliseconds(200));  // well into the wait for NEGO_START
    const std::int64_t closedAt = clock.monotonicMs();
    EXPECT_EQ(lib->CloseISDN(), 0);
    dial.join();
    EXPECT_EQ(dialled.load(), ISDN_CANCELLED);
    EXPECT_LT(endedAt - closedAt, 500);
    EXPECT_TRUE(eventually([&] { return net->activeCalls() == 0; }, 1000));
    EXPECT_NE(readText(prt()).find("\nDISCONNECT_REQ "), std::string::npos) << readText(prt());
    // A dial after it runs in full.
    start();
    EXPECT_EQ(lib->DialISDN("0123"), ISDN_OK);
    EXPECT_EQ(lib->CloseISDN(), 0);
}

// A refused DISCONNECT_B3_REQ does not leave the call to the release: the close clears it
// with DISCONNECT_REQ at once.
TEST_F(CapiLink, ARefusedDataChannelClearingIsFollowedByTheCallsClearing) {
    start({.refuseDisconnectB3 = true});
    ASSERT_EQ(lib->DialISDN("0123"), ISDN_OK);
    const std::int64_t t0 = clock.monotonicMs();
    EXPECT_EQ(lib->CloseISDN(), 0);
    EXPECT_LT(clock.monotonicMs() - t0, 1000);  // not the close's 5 s limit
    const std::string p = readText(prt());
    const auto refused = p.find("Info 0x2001");
    ASSERT_NE(refused, std::string::npos) << p;
    EXPECT_NE(p.find("\nDISCONNECT_REQ ", refused), std::string::npos) << p;
    EXPECT_NE(p.find("\nDISCONNECT_IND ", refused), std::string::npos) << p;
}

// A reader that polls ReadISDNBlock without pausing on an idle call, and a thread that
// writes: each write gets the library within one poll.
TEST_F(CapiLink, AWriteGetsTheLibraryWithinOnePollWhileAnotherThreadPolls) {
    start();
    ASSERT_EQ(lib->DialISDN("0123"), ISDN_OK);
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        unsigned char buf[4096];
        while (!stop) {
            lib->ReadISDNBlock(buf);
            ++reads;
        }
    });
    while (reads < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::int64_t worstMs = 0;
    int slow = 0;  // writes that waited longer than one poll
    for (int i = 0; i < 100; ++i) {
        const std::int64_t start = clock.monotonicMs();
        // An empty frame: the switch has nothing to answer, the call stays idle.
        EXPECT_EQ(lib->WriteISDNBlock(kCr, 0), 0);
        const std::int64_t waited = clock.monotonicMs() - start;
        worstMs = std::max(worstMs, waited);
        if (waited > 20) ++slow;
        std::this_thread::sleep_for(std::chrono::milliseconds(i % 7));
    }
    stop = true;
    reader.join();
    // One poll is 20 ms. A lock that favours the poller makes most writes wait longer than
    // that (whole reads of 100 ms, or seconds); a busy machine may delay one or two.
    RecordProperty("worst_wait_ms", static_cast<int>(worstMs));
    RecordProperty("slow_writes", slow);
    EXPECT_LE(slow, 3);
    EXPECT_LT(worstMs, 100);
    EXPECT_GT(reads.load(), 10);  // the reader went on polling in between
    EXPECT_EQ(lib->CloseISDN(), 0);
}

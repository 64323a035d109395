// Whole calls through the real libcapi20 (its rcapi module) to the simulated ISDN network
// on loopback.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "capi/connection.h"
#include "common/realtimeloop.h"
#include "platform/libcapi.h"
#include "sim/isdn/capinetwork.h"
#include "testutil.h"

using namespace tpx;
using namespace tpx::capi;

namespace {

// Records every state change, and a copy of every received frame, for later checks; the connection
// number is ignored.
struct Events : ConnectionEvents {
    void stateChanged(int, ConnState s) override { states.push_back(s); }
    void dataArrived(int, ByteView d, std::uint16_t) override { frames.push_back(Bytes(d.begin(), d.end())); }
    std::vector<ConnState> states;
    std::vector<Bytes> frames;
};

struct E2E : ::testing::Test {
    // dir is declared before home_ and so is built first. HOME then points at the temporary
    // folder, where writeCapiConfig puts the .capi20rc that libcapi20 reads.
    E2E() : home_("HOME", dir.path().string()) {}
    ~E2E() override {
        // ReleaseCAPI is called only after RegisterCAPI succeeded.
        if (registered) conns->ReleaseCAPI();
    }
    void start(sim::IsdnConfig cfg) {
        // Every network started here answers 0123 with a party that echoes the data back; a number
        // missing from the map goes unanswered.
        cfg.numbers["0123"] = [] { return std::make_unique<sim::EchoParty>(); };
        net = std::make_unique<sim::CapiNetwork>(cfg);
        ASSERT_TRUE(net->start().ok());
        ASSERT_TRUE(net->writeCapiConfig(dir.path()).ok());
        layer = std::make_unique<CapiLayer>(api, loop);
        // All CAPI trace text is collected in trace, for failure messages and the message-name
        // checks below.
        layer->installSink([this](TraceKind k, const std::string& t, ByteView m) { trace += CapiLayer::sinkText(k, t, m); });
        conns = std::make_unique<CapiConnections>(*layer, events, Flavour::IsdnLink);
        ASSERT_EQ(conns->RegisterCAPI(), 1u) << trace;
        registered = true;
        // The test waits for the listen confirmation before any call is made; the result of that
        // wait is not checked.
        ASSERT_EQ(conns->ListenAll_h(0), 0u);
        pollUntil([&] { return conns->listenConfirmed; });
    }
    // done is tested before each message, so a condition that already holds returns at once. On
    // timeout (3000 ms by default) the result is false, which callers assert on.
    bool pollUntil(const std::function<bool()>& done, int ms = 3000) {
        const std::int64_t end = loop.monotonicMs() + ms;
        while (!done()) {
            if (loop.monotonicMs() > end) return false;
            conns->Handle_CAPI_Msg();
        }
        return true;
    }
    int call(const char* number = "0123") {
        // slot(0) is a reference: Connect_h stores the new connection's id in it, and the id
        // becomes -1 again once the call is gone.
        int& slot = conns->slot(0);
        EXPECT_EQ(conns->Connect_h(slot, number, 4, 0, 1, 0, {}), 0u);
        return slot;
    }

    TempDir dir;
    ScopedEnv home_;
    RealTimeLoop loop;
    LibCapi20 api;
    std::unique_ptr<sim::CapiNetwork> net;
    std::unique_ptr<CapiLayer> layer;
    Events events;
    std::unique_ptr<CapiConnections> conns;
    std::string trace;
    bool registered = false;
};

}  // namespace

TEST_F(E2E, PlaceACallCarryDataAndHangUp) {
    start({});
    const int id = call();
    ASSERT_TRUE(pollUntil([&] { return conns->connected; })) << trace;
    EXPECT_EQ(events.states, (std::vector<ConnState>{ConnState::D_ConnectPending, ConnState::D_Connected,
                                                     ConnState::B_ConnectPending, ConnState::Connected}));
    const Bytes frame = {0x02, 0x12, 0x01, 0x03, 0x41, 0x0D};
    EXPECT_EQ(conns->SendData_h(id, frame, conns->nextDataHandle()), 0u);
    // The echo must arrive and the send must be confirmed.
    ASSERT_TRUE(pollUntil([&] { return !events.frames.empty() && conns->dataConfirmed; })) << trace;
    EXPECT_EQ(events.frames[0], frame);  // the echo came back through the network

    events.states.clear();
    conns->Hangup_h(id);
    // The hang-up goes through the B channel before the D channel, in the order checked below.
    ASSERT_TRUE(pollUntil([&] { return conns->slot(0) == -1; })) << trace;
    EXPECT_EQ(events.states, (std::vector<ConnState>{ConnState::B_DisconnectPending, ConnState::D_Connected,
                                                     ConnState::D_DisconnectPending, ConnState::Disconnected}));
    // Trace lines start with the message name padded to a fixed width.
    EXPECT_NE(trace.find("\nCONNECT_REQ                ID="), std::string::npos);
    EXPECT_NE(trace.find("\nDATA_B3_IND                ID="), std::string::npos);
    EXPECT_NE(trace.find("\nDISCONNECT_IND             ID="), std::string::npos);
    EXPECT_NE(trace.find("  Reason 0x3490: Normal call clearing\n"), std::string::npos);
}

TEST_F(E2E, TheNetworkClearsTheCall) {
    start({});
    call();
    ASSERT_TRUE(pollUntil([&] { return conns->connected; })) << trace;
    // The network clears the call with cause 0x349B; this side must report the line lost and free
    // the slot.
    net->clearAll(0x349B);
    ASSERT_TRUE(pollUntil([&] { return conns->lineLost && conns->slot(0) == -1; })) << trace;
    EXPECT_FALSE(conns->connected);
    EXPECT_EQ(conns->slot(0), -1);
    EXPECT_EQ(events.states.back(), ConnState::Disconnected);
    EXPECT_NE(trace.find("  Reason 0x349B: Destination out of order\n"), std::string::npos);
}

TEST_F(E2E, UnknownNumberAndClearedInTheData) {
    sim::IsdnConfig cfg;
    start(cfg);
    call("999");
    // 999 is not in the network's numbers, so the set-up fails with the cause the trace shows.
    ASSERT_TRUE(pollUntil([&] { return conns->lineLost; })) << trace;
    EXPECT_NE(trace.find("  Reason 0x3481: Unallocated (unassigned) number\n"), std::string::npos);
    EXPECT_EQ(conns->slot(0), -1);

    // Cleared in the middle of the data.
    sim::IsdnFaults f;
    f.clearAfterFrames = 2;
    net->setFaults(f);
    // lineLost is reset so that the wait below sees the new loss, not the one from 999.
    conns->lineLost = false;
    const int id = call();
    ASSERT_TRUE(pollUntil([&] { return conns->connected; })) << trace;
    conns->SendData_h(id, Bytes{1}, conns->nextDataHandle());
    conns->SendData_h(id, Bytes{2}, conns->nextDataHandle());
    ASSERT_TRUE(pollUntil([&] { return conns->lineLost && conns->slot(0) == -1; })) << trace;
}

// A call nobody can use any more costs money: every way the network leaves one behind ends
// with this side's DISCONNECT_REQ and no call left, and a refused set-up says so at once.
TEST_F(E2E, EveryFaultOfTheNetworkEndsTheCall) {
    enum class Then { Send, HangUp, Nothing };
    struct Case {
        const char* name;
        sim::IsdnFaults faults;
        Then then;
        bool lost;
        std::uint16_t refused;
    } cases[] = {
        {"the data channel dropped, the call left up", {.b3ClearAfterFrames = 1}, Then::Send, true, 0},
        {"CONNECT_CONF refused", {.connectConfInfo = 0x3009}, Then::Nothing, false, 0x3009},
        {"CONNECT_B3_CONF refused", {.b3ConfInfo = 0x3007}, Then::Nothing, true, 0x3007},
        {"DISCONNECT_B3_REQ refused", {.refuseDisconnectB3 = true}, Then::HangUp, true, 0},
    };
    start({});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        net->setFaults(c.faults);
        // The flags and the trace are reset for each case, so the checks see only that case's
        // call.
        conns->lineLost = conns->connected = false;
        conns->setupRefused = 0;
        trace.clear();
        const int id = call();
        if (c.then != Then::Nothing) {
            ASSERT_TRUE(pollUntil([&] { return conns->connected; })) << trace;
            if (c.then == Then::Send) conns->SendData_h(id, Bytes{0x41}, conns->nextDataHandle());
            else conns->Hangup_h(id);
        }
        // The refusal is known as soon as its confirmation is handled.
        if (c.refused) ASSERT_TRUE(pollUntil([&] { return conns->setupRefused != 0; })) << trace;
        EXPECT_EQ(conns->setupRefused, c.refused);
        if (c.lost) ASSERT_TRUE(pollUntil([&] { return conns->lineLost; })) << trace;
        EXPECT_FALSE(conns->connected);
        // Each case ends only when this side has no call and the network has none active.
        ASSERT_TRUE(pollUntil([&] { return conns->slot(0) == -1 && net->activeCalls() == 0; })) << trace;
        // DISCONNECT_REQ is missing from the trace only when CONNECT_CONF was refused, since no
        // call then exists to clear.
        EXPECT_EQ(trace.find("\nDISCONNECT_REQ ") == std::string::npos, c.refused == 0x3009) << trace;
    }
}

TEST_F(E2E, DisconnectAllWithinItsTimeLimitAndAnIdleLinkCostsNoCpu) {
    start({});
    call();
    ASSERT_TRUE(pollUntil([&] { return conns->connected; })) << trace;

    // Polling an idle connection: each empty get waits its 10 ms, it does not spin.
    rusage before{}, after{};
    // CPU time (user plus system) is measured over one second of polling; at most 120 polls fit if
    // each empty get waits about 10 ms.
    getrusage(RUSAGE_SELF, &before);
    const std::int64_t t0 = loop.monotonicMs();
    int polls = 0;
    while (loop.monotonicMs() - t0 < 1000) {
        conns->Handle_CAPI_Msg();
        ++polls;
    }
    getrusage(RUSAGE_SELF, &after);
    const double cpuMs = ((after.ru_utime.tv_sec - before.ru_utime.tv_sec) * 1e6 +
                          (after.ru_utime.tv_usec - before.ru_utime.tv_usec) +
                          (after.ru_stime.tv_sec - before.ru_stime.tv_sec) * 1e6 +
                          (after.ru_stime.tv_usec - before.ru_stime.tv_usec)) / 1000.0;
    RecordProperty("idle_poll_cpu_ms_per_s", std::to_string(cpuMs));
    std::printf("idle polling: %d polls in 1 s, %.1f ms CPU\n", polls, cpuMs);
    EXPECT_LE(polls, 120);
    EXPECT_LT(cpuMs, 50.0);

    const std::int64_t t1 = loop.monotonicMs();
    // The stop condition gives disconnectAll up to 5000 ms, yet it must free the slot in under
    // 1000 ms.
    conns->disconnectAll([&] { return loop.monotonicMs() - t1 >= 5000; });
    EXPECT_EQ(conns->slot(0), -1);
    EXPECT_LT(loop.monotonicMs() - t1, 1000);
}

TEST_F(E2E, WithoutAServerCapiIsNotInstalled) {
    // HOME points at an empty folder, so no .capi20rc is found. The check runs only where
    // /etc/capi20.conf is absent, and a non-zero isInstalled means not installed.
    ScopedEnv empty("HOME", (dir.path() / "nowhere").string());
    std::filesystem::create_directories(dir.path() / "nowhere");
    LibCapi20 lib;
    // No .capi20rc (nor /etc/capi20.conf) names a server: nothing answers.
    if (!std::filesystem::exists("/etc/capi20.conf")) {
        EXPECT_NE(lib.isInstalled(), 0u);
    }
}

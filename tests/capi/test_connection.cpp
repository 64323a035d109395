// Connection control against a scripted CAPI: every put is recorded and decoded, and the
// test queues the confirmations and indications a controller would send.
#include <gtest/gtest.h>

#include <deque>

#include "capi/connection.h"
#include "common/virtualloop.h"

using namespace tpx;
using namespace tpx::capi;

namespace {

// Stands in for the controller. Each put is decoded and kept in puts, and each get hands out the
// next message the test queued. The result fields let a test make any single call fail.
struct ScriptedCapi : CapiApi {
    unsigned isInstalled() override { return installed; }
    unsigned registerApplication(unsigned mb, unsigned c, unsigned b, unsigned s, unsigned* a) override {
        registered = {mb, c, b, s};
        *a = appId;
        return registerResult;
    }
    unsigned release(unsigned) override { return releaseResult; }
    // The payload is copied into msg.data after decoding, so tests can compare the bytes that went
    // out along with the parameters.
    unsigned putMessage(unsigned, ByteView m, ByteView d) override {
        CapiMessage msg;
        decode(m, d, msg);
        msg.data.assign(d.begin(), d.end());
        puts.push_back(msg);
        return putResult;
    }
    // An empty queue answers kCapiQueueEmpty. Otherwise the front message is encoded, its payload
    // copied, and only then popped, so one get consumes exactly one queued message.
    unsigned getMessage(unsigned, Bytes& m, Bytes& d, int) override {
        if (queue.empty()) return kCapiQueueEmpty;
        m = encode(queue.front());
        d = queue.front().data;
        queue.pop_front();
        return 0;
    }
    unsigned getVersion(std::array<std::uint32_t, 4>&) override { return 0; }
    // Controller 0 reports the number of controllers at offset 0. Controller c reports its channel
    // count at offset 2, taken from channels[c - 1]. A c past the end leaves the profile all zero.
    // With channels {2, 2}, controller 0 yields 2, and RegisterCAPI then returns 2.
    unsigned getProfile(unsigned c, Profile& p) override {
        p.fill(0);
        if (c == 0) writeLe16(p, 0, static_cast<std::uint16_t>(channels.size()));
        else if (c <= channels.size()) writeLe16(p, 2, static_cast<std::uint16_t>(channels[c - 1]));
        return profileResult;
    }
    // Builds an incoming message with the given command, subcommand, address and message number.
    // The optional fill sets parameters or payload before it is queued.
    void push(std::uint8_t cmd, std::uint8_t sub, std::uint32_t addr, std::uint16_t number = 0,
              std::function<void(CapiMessage&)> fill = nullptr) {
        CapiMessage m;
        m.header(1, cmd, sub, number, addr);
        if (fill) fill(m);
        queue.push_back(m);
    }
    std::vector<std::string> putNames() const {
        std::vector<std::string> n;
        for (const auto& m : puts) n.push_back(messageName(m.command, m.subcommand));
        return n;
    }

    // Zero results mean success, so by default every call works. A test sets one field non-zero to
    // make that call fail, for example installed = 0x1009 for a missing driver.
    unsigned installed = 0, registerResult = 0, releaseResult = 0, putResult = 0, profileResult = 0, appId = 1;
    // One controller with two channels. ControllerChoiceByFreeBChannels widens this to two
    // controllers.
    std::vector<int> channels = {2};
    std::array<unsigned, 4> registered{};
    std::vector<CapiMessage> puts;
    std::deque<CapiMessage> queue;
};

struct Events : ConnectionEvents {
    void stateChanged(int id, ConnState s) override { states.push_back({id, s}); }
    void dataArrived(int id, ByteView d, std::uint16_t h) override { data.push_back({id, Bytes(d.begin(), d.end()), h}); }
    struct Data {
        int id;
        Bytes bytes;
        std::uint16_t handle;
    };
    std::vector<std::pair<int, ConnState>> states;
    std::vector<Data> data;
};

struct ConnFixture : ::testing::Test {
    // Members are built in declaration order, so api and clock exist before layer takes them, and
    // layer and events exist before conns.
    ConnFixture() : layer(api, clock), conns(layer, events, Flavour::IsdnLink) {
        // Collects every trace line into one string, which tests search for error text.
        layer.installSink([this](TraceKind, const std::string& t, ByteView) { trace += t; });
    }
    // Calls Handle_CAPI_Msg until the scripted queue is empty. Nothing further arrives unless the
    // test pushes more.
    void drain() {
        while (!api.queue.empty()) conns.Handle_CAPI_Msg();
    }
    // Registers and places a call on slot 0, up to Connected.
    int connect() {
        EXPECT_EQ(conns.RegisterCAPI(), 1u);
        int& slot = conns.slot(0);
        EXPECT_EQ(conns.Connect_h(slot, "0123", 4, 0, 1, 0, {}), 0u);
        const int id = slot;
        // The controller's answers in the order a call comes up. PLCI 0x101 names controller 1,
        // NCCI 0x10101 extends that PLCI, and CONNECT_CONF echoes the request's message number,
        // which equals the id.
        api.push(kConnect, kConf, 0x101, static_cast<std::uint16_t>(id));
        api.push(kConnectActive, kInd, 0x101);
        api.push(kConnectB3, kConf, 0x10101);
        api.push(kConnectB3Active, kInd, 0x10101);
        drain();
        return id;
    }

    // Declared ahead of layer and conns because those are built from these members.
    VirtualLoop clock;
    ScriptedCapi api;
    CapiLayer layer;
    Events events;
    CapiConnections conns;
    std::string trace;
};

}  // namespace

TEST(CapiConnect, CipValueAndCalledNumber) {
    // The expectations give the index of the single set bit in the CIP mask, so 4 (bit 2) gives 2
    // and 0x80000000 gives 31. An empty mask, bit 0, or more than one bit (5) gives 0.
    EXPECT_EQ(CapiConnections::cipValueFor(4), 2);
    EXPECT_EQ(CapiConnections::cipValueFor(1), 0);
    EXPECT_EQ(CapiConnections::cipValueFor(0), 0);
    EXPECT_EQ(CapiConnections::cipValueFor(5), 0);
    EXPECT_EQ(CapiConnections::cipValueFor(0x80000000u), 31);
    // The struct is a length byte, a type byte 0x80, then the digits. For "0123" the length is 1 +
    // 4 = 5. An empty number gives an empty struct, not a zero length byte.
    EXPECT_EQ(CapiConnections::calledNumberStruct("0123"), (Bytes{0x05, 0x80, 0x30, 0x31, 0x32, 0x33}));
    EXPECT_EQ(CapiConnections::calledNumberStruct(""), Bytes{});
}

TEST_F(ConnFixture, RegistersWithTheFixedValuesAndListensOnEveryController) {
    api.channels = {2, 2};
    // The return value is the controller count read from the profile.
    EXPECT_EQ(conns.RegisterCAPI(), 2u);
    // The four arguments registerApplication received, in call order.
    EXPECT_EQ(api.registered, (std::array<unsigned, 4>{3072, 2, 7, 2048}));
    // One LISTEN_REQ goes out per controller, addressed to that controller's number, with message
    // number 0.
    EXPECT_EQ(conns.ListenAll_h(0), 0u);
    ASSERT_EQ(api.puts.size(), 2u);
    for (unsigned c = 1; c <= 2; ++c) {
        const CapiMessage& l = api.puts[c - 1];
        EXPECT_EQ(messageName(l.command, l.subcommand), "LISTEN_REQ");
        EXPECT_EQ(l.address(), c);
        EXPECT_EQ(l.get(Param::InfoMask), 8u);
        EXPECT_EQ(l.get(Param::CIPmask), 0u);
        EXPECT_EQ(l.messageNumber, 0);
    }
    // A LISTEN_CONF carrying a non-zero Info is still counted as confirmed. The error shows up
    // only in the trace.
    api.push(kListen, kConf, 1, 0, [](CapiMessage& m) { m.set(Param::Info, 0x2005); });
    drain();
    EXPECT_TRUE(conns.listenConfirmed);  // whatever its Info
    EXPECT_NE(trace.find("Error: Info != 0 in LISTEN_CONF in function Handle_Confirmation"), std::string::npos);
}

TEST_F(ConnFixture, RegistrationFailuresSayWhy) {
    struct Case {
        void (*setup)(ScriptedCapi&);
        const char* text;
    } cases[] = {
        {[](ScriptedCapi& a) { a.installed = 0x1009; }, "\nError: ISDN-driver not installed\n"},
        {[](ScriptedCapi& a) { a.channels = {}; }, "\nError: No ISDN-controller installed\n"},
        {[](ScriptedCapi& a) { a.profileResult = 0x1108; }, "CAPI_GET_PROFILE error \n"},
        {[](ScriptedCapi& a) { a.registerResult = 0x1008, a.appId = 0; },
         "\nError: registering the application in function RegisterCAPI, code: 1008\n"},
    };
    for (const auto& c : cases) {
        // Assigning a fresh ScriptedCapi resets every field while keeping the same object the
        // fixture passed to layer. Each case therefore starts clean without rebuilding the
        // fixture.
        api = ScriptedCapi{};
        c.setup(api);
        trace.clear();
        // Each failure makes RegisterCAPI return 0 controllers, and the trace must match exactly.
        EXPECT_EQ(conns.RegisterCAPI(), 0u);
        EXPECT_EQ(trace, c.text);
    }
    api = ScriptedCapi{};
    api.releaseResult = 0x1101;
    trace.clear();
    conns.ReleaseCAPI();
    // The release error prints its code with a 0x prefix. The registration error above prints 1008
    // without one.
    EXPECT_EQ(trace, "Error: deregistering the application in function ReleaseCAPI, code: 0x1101\n");
}

TEST_F(ConnFixture, APlacedCallRunsThroughItsStatesAndCarriesData) {
    const int id = connect();
    EXPECT_EQ(id, 0);
    const CapiMessage& req = api.puts.at(0);
    EXPECT_EQ(messageName(req.command, req.subcommand), "CONNECT_REQ");
    EXPECT_EQ(req.messageNumber, id);
    EXPECT_EQ(req.address(), 1u);
    // A service mask of 4 becomes CIP value 2, as in CipValueAndCalledNumber.
    EXPECT_EQ(req.get(Param::CIPValue), 2u);
    EXPECT_EQ(req.structOf(Param::CalledPartyNumber), (Bytes{5, 0x80, '0', '1', '2', '3'}));
    EXPECT_TRUE(req.structOf(Param::CallingPartyNumber).empty() || req.structOf(Param::CallingPartyNumber) == Bytes{0});
    EXPECT_EQ(req.get(Param::B2protocol), 1u);
    std::vector<ConnState> seen;
    for (auto [i, s] : events.states) seen.push_back(s);
    EXPECT_EQ(seen, (std::vector<ConnState>{ConnState::D_ConnectPending, ConnState::D_Connected,
                                            ConnState::B_ConnectPending, ConnState::Connected}));
    EXPECT_TRUE(conns.connected);
    EXPECT_EQ(conns.entry(id).plci, 0x101);
    EXPECT_EQ(conns.entry(id).ncci, 0x10101);
    EXPECT_EQ(api.putNames(), (std::vector<std::string>{"CONNECT_REQ", "CONNECT_ACTIVE_RESP", "CONNECT_B3_REQ",
                                                         "CONNECT_B3_ACTIVE_RESP"}));

    api.puts.clear();
    // nextDataHandle yields 1 on first use, which the DataHandle check below confirms.
    EXPECT_EQ(conns.SendData_h(id, Bytes{0x02, 0x12, 0x03}, conns.nextDataHandle()), 0u);
    ASSERT_EQ(api.puts.size(), 1u);
    EXPECT_EQ(api.puts[0].address(), 0x10101u);
    EXPECT_EQ(api.puts[0].get(Param::DataLength), 3u);
    EXPECT_EQ(api.puts[0].get(Param::DataHandle), 1u);
    EXPECT_EQ(api.puts[0].data, (Bytes{0x02, 0x12, 0x03}));

    // The first indication carries two bytes under handle 0x77 and message number 9. The second
    // carries none.
    api.push(kDataB3, kInd, 0x10101, 9, [](CapiMessage& m) {
        m.set(Param::DataLength, 2);
        m.set(Param::DataHandle, 0x77);
        m.data = {0xAA, 0xBB};
    });
    api.push(kDataB3, kInd, 0x10101, 10, [](CapiMessage& m) { m.set(Param::DataHandle, 0x78); });  // DataLength 0
    drain();
    // Only the indication with data reaches dataArrived. Both are still answered with a
    // DATA_B3_RESP that echoes the handle and message number.
    ASSERT_EQ(events.data.size(), 1u);
    EXPECT_EQ(events.data[0].bytes, (Bytes{0xAA, 0xBB}));
    EXPECT_EQ(events.data[0].handle, 0x77);
    ASSERT_EQ(api.puts.size(), 3u);  // DATA_B3_RESP for both
    EXPECT_EQ(api.puts[1].get(Param::DataHandle), 0x77u);
    EXPECT_EQ(api.puts[1].messageNumber, 9);
    EXPECT_EQ(api.puts[2].get(Param::DataHandle), 0x78u);

    // Clearing from this side.
    api.puts.clear();
    events.states.clear();
    // Hangup_h only puts DISCONNECT_B3_REQ. Each later step is driven by the queued confirmations
    // and indications.
    EXPECT_EQ(conns.Hangup_h(id), 0u);
    api.push(kDisconnectB3, kConf, 0x10101);
    api.push(kDisconnectB3, kInd, 0x10101);
    api.push(kDisconnect, kConf, 0x101);
    api.push(kDisconnect, kInd, 0x101, 0, [](CapiMessage& m) { m.set(Param::Reason, 0x3490); });
    drain();
    EXPECT_EQ(api.putNames(), (std::vector<std::string>{"DISCONNECT_B3_REQ", "DISCONNECT_B3_RESP", "DISCONNECT_REQ",
                                                         "DISCONNECT_RESP"}));
    seen.clear();
    for (auto [i, s] : events.states) seen.push_back(s);
    // The call drops back to D_Connected once the B3 link is gone, before the D-channel disconnect
    // starts.
    EXPECT_EQ(seen, (std::vector<ConnState>{ConnState::B_DisconnectPending, ConnState::D_Connected,
                                            ConnState::D_DisconnectPending, ConnState::Disconnected}));
    EXPECT_EQ(conns.slot(0), -1);
    EXPECT_FALSE(conns.entry(id).inUse);
    EXPECT_TRUE(conns.lineLost);
}

TEST_F(ConnFixture, ClearingByTheNetworkWhileConnected) {
    const int id = connect();
    api.puts.clear();
    api.push(kDisconnect, kInd, 0x101, 0, [](CapiMessage& m) { m.set(Param::Reason, 0x349B); });
    // A DISCONNECT_IND on the PLCI tears down the whole call. One DISCONNECT_RESP goes out and the
    // slot and entry are freed.
    conns.Handle_CAPI_Msg();  // one call does it all
    EXPECT_FALSE(conns.connected);
    EXPECT_TRUE(conns.lineLost);
    EXPECT_EQ(conns.slot(0), -1);
    EXPECT_FALSE(conns.entry(id).inUse);
    EXPECT_EQ(api.putNames(), std::vector<std::string>{"DISCONNECT_RESP"});
    // Once the call is gone, sending returns 0xFFFF. An id whose slot was freed and a negative id
    // leave different trace lines.
    EXPECT_EQ(conns.SendData_h(id, Bytes{1}, 1), 0xFFFFu);
    EXPECT_NE(trace.find("SendData_h: slot -1 ID 0 is not connected\n"), std::string::npos);
    EXPECT_EQ(conns.SendData_h(-1, Bytes{1}, 1), 0xFFFFu);
    EXPECT_NE(trace.find("SendData_h: ConnectionID is invalid\n"), std::string::npos);
}

TEST_F(ConnFixture, ConnectOnAUsedSlotAndAFullTable) {
    ASSERT_EQ(conns.RegisterCAPI(), 1u);
    // Any slot value other than -1 counts as in use, so nothing is put.
    int slot = 3;
    EXPECT_EQ(conns.Connect_h(slot, "1", 4, 0, 1, 0, {}), 0xFFFFu);
    EXPECT_TRUE(api.puts.empty());
    EXPECT_NE(trace.find("Connect_h: Connection is already in use\n"), std::string::npos);
    // A number the struct's one-byte length cannot carry is refused before anything is put.
    slot = -1;
    EXPECT_EQ(conns.Connect_h(slot, std::string(254, '7'), 4, 0, 1, 0, {}), 0x2007u);
    EXPECT_EQ(slot, -1);
    EXPECT_TRUE(api.puts.empty());
    EXPECT_FALSE(conns.entry(0).inUse);
    EXPECT_EQ(conns.Connect_h(slot, std::string(253, '7'), 4, 0, 1, 0, {}), 0u);
    EXPECT_EQ(api.puts.back().structOf(Param::CalledPartyNumber)[0], 254);
    conns.reset();
    api.puts.clear();
    // Fills every entry. The next call finds none free, returns 0x1108 and leaves s at -1.
    for (int i = 0; i < CapiConnections::kEntries; ++i) {
        int s = -1;
        EXPECT_EQ(conns.Connect_h(s, "1", 4, 0, 1, 0, {}), 0u);
    }
    int s = -1;
    EXPECT_EQ(conns.Connect_h(s, "1", 4, 0, 1, 0, {}), 0x1108u);
    EXPECT_EQ(s, -1);
    EXPECT_NE(trace.find("Error: no available connection identifiers\n"), std::string::npos);

    // A refused put frees the entry again.
    conns.reset();
    // The put's error code is returned as is, and the entry taken for the call is released.
    api.putResult = 0x1103;
    s = -1;
    EXPECT_EQ(conns.Connect_h(s, "1", 4, 0, 1, 0, {}), 0x1103u);
    EXPECT_EQ(s, -1);
    EXPECT_FALSE(conns.entry(0).inUse);
    EXPECT_NE(trace.find("Connect: error in CAPI_PUT_MESSAGE\n"), std::string::npos);
}

TEST_F(ConnFixture, ControllerChoiceByFreeBChannels) {
    api.channels = {2, 2};
    ASSERT_EQ(conns.RegisterCAPI(), 2u);
    // Each confirmed call counts on the controller its PLCI names.
    auto place = [&](std::uint32_t plci) {
        int s = -1;
        conns.Connect_h(s, "1", 4, 0, 1, 0, {});
        // The low byte of the PLCI names the controller. 0x101 and 0x201 land on controller 1,
        // while 0x302 and 0x402 land on controller 2.
        api.push(kConnect, kConf, plci, static_cast<std::uint16_t>(s));
        drain();
    };
    EXPECT_EQ(conns.chooseController(), 1);
    place(0x101);
    EXPECT_EQ(conns.chooseController(), 1);  // one B-channel left on controller 1
    place(0x201);
    // Both of controller 1's channels are taken, so controller 2, with two free, is chosen.
    EXPECT_EQ(conns.chooseController(), 2);  // controller 1 is full
    place(0x302);
    place(0x402);
    EXPECT_EQ(conns.chooseController(), 1);  // all busy: controller 1
    // The last CONNECT_REQ was put while controller 2 still had one free channel.
    EXPECT_EQ(api.puts.back().address(), 2u);
}

TEST_F(ConnFixture, FailedConfirmationsAndInformativeInfo) {
    ASSERT_EQ(conns.RegisterCAPI(), 1u);
    int& slot = conns.slot(0);
    conns.Connect_h(slot, "0123", 4, 0, 1, 0, {});
    // A failing Info on CONNECT_CONF ends the call at once, going from D_ConnectPending straight
    // to Disconnected, and frees the slot.
    api.push(kConnect, kConf, 0x1, 0, [](CapiMessage& m) { m.set(Param::Info, 0x2003); });
    drain();
    EXPECT_EQ(events.states, (std::vector<std::pair<int, ConnState>>{{0, ConnState::D_ConnectPending},
                                                                     {0, ConnState::Disconnected}}));
    EXPECT_EQ(slot, -1);
    EXPECT_FALSE(conns.entry(0).inUse);

    // An informative Info (0x0001) is success; a refused B-channel clears the call.
    events.states.clear();
    api.puts.clear();
    conns.Connect_h(slot, "0123", 4, 0, 1, 0, {});
    api.push(kConnect, kConf, 0x101, 0);
    api.push(kConnectActive, kInd, 0x101);
    // Info 0x0001 on CONNECT_B3_CONF leaves the call waiting in B_ConnectPending rather than
    // clearing it.
    api.push(kConnectB3, kConf, 0x10101, 0, [](CapiMessage& m) { m.set(Param::Info, 0x0001); });
    drain();
    EXPECT_EQ(conns.state(0), ConnState::B_ConnectPending);
    api.puts.clear();
    // The hangup sequence returns the table to empty, so the next call can reuse slot 0.
    conns.Hangup_h(0);
    api.push(kDisconnectB3, kConf, 0x10101);
    api.push(kDisconnectB3, kInd, 0x10101);
    api.push(kDisconnect, kConf, 0x101);
    api.push(kDisconnect, kInd, 0x101);
    drain();
    api.puts.clear();
    conns.Connect_h(slot, "0123", 4, 0, 1, 0, {});
    api.push(kConnect, kConf, 0x101, static_cast<std::uint16_t>(slot));
    api.push(kConnectActive, kInd, 0x101);
    // A failing Info here makes the code send DISCONNECT_REQ to the PLCI, which clears the whole
    // call.
    api.push(kConnectB3, kConf, 0x101, 0, [](CapiMessage& m) { m.set(Param::Info, 0x3003); });
    drain();
    EXPECT_EQ(api.putNames().back(), "DISCONNECT_REQ");
    EXPECT_EQ(api.puts.back().address(), 0x101u);
}

TEST_F(ConnFixture, IncomingCallsAreAlertedAndKeptOrRejected) {
    ASSERT_EQ(conns.RegisterCAPI(), 1u);
    auto offer = [&](std::uint32_t plci) {
        // CONNECT_IND with message number 7 and a calling number. The length byte 5 covers two
        // octets plus three digits.
        api.push(kConnect, kInd, plci, 7, [](CapiMessage& m) {
            m.setStructWire(Param::CallingPartyNumber, Bytes{5, 0x00, 0x80, '5', '5', '5'});
        });
        drain();
    };
    offer(0x101);
    offer(0x201);
    EXPECT_EQ(conns.slot(0), 0);
    EXPECT_EQ(conns.slot(1), 1);
    EXPECT_EQ(api.putNames(), (std::vector<std::string>{"ALERT_REQ", "ALERT_REQ"}));
    // With no free slot, the call is refused by CONNECT_RESP with Reject 2. The response echoes
    // the indication's message number 7.
    offer(0x301);  // no free slot: rejected
    EXPECT_EQ(api.putNames().back(), "CONNECT_RESP");
    EXPECT_EQ(api.puts.back().get(Param::Reject), 2u);
    EXPECT_EQ(api.puts.back().messageNumber, 7);
}

TEST_F(ConnFixture, DisconnectAllStopsAtItsTimeLimit) {
    const int id = connect();
    api.puts.clear();
    int polls = 0;
    // The predicate reports when the time limit is reached. It is polled until it returns true, so
    // with no replies only the first request goes out and the slot stays taken.
    conns.disconnectAll([&] { return ++polls >= 5; });  // nobody answers
    EXPECT_EQ(polls, 5);
    EXPECT_EQ(api.putNames(), std::vector<std::string>{"DISCONNECT_B3_REQ"});
    EXPECT_EQ(conns.slot(0), id);

    // With every reply queued, the teardown completes well before the 100-poll limit.
    api.push(kDisconnectB3, kConf, 0x10101);
    api.push(kDisconnectB3, kInd, 0x10101);
    api.push(kDisconnect, kConf, 0x101);
    api.push(kDisconnect, kInd, 0x101);
    polls = 0;
    conns.disconnectAll([&] { return ++polls >= 100; });
    EXPECT_EQ(conns.slot(0), -1);
    EXPECT_LT(polls, 10);
}

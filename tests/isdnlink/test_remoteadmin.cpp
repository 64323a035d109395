// The remote administration link on virtual time: the CAPI runs in-process on the
// simulated ISDN network, the far end is the simulated switch or a scripted one.
#include <gtest/gtest.h>

#include "common/virtualloop.h"
#include "isdnlink/isdnlink.h"
#include "isdnlink/remoteadmin.h"
#include "sim/isdn/simcapi.h"
#include "sim/isdn/switchparty.h"
#include "scriptedswitch.h"
#include "testutil.h"

using namespace tpx;
using namespace tpx::isdn;

namespace {


// Builds a fresh link for each run of faults. Number 100 reaches the simulated switch, and 200
// reaches a scripted one that records the frames it gets.
struct LinkFixture : ::testing::Test {
    LinkFixture() { configure({}); }
    void configure(sim::IsdnFaults faults, sim::IsdnSwitchFaults switchFaults = {}) {
        // The link is reset before the CAPI it was built on, so the old link never outlives it.
        link.reset();
        capi.reset();
        sim::IsdnConfig cfg;
        cfg.faults = faults;
        sim::SimConfig sc;
        sc.version = "5.3Aa";
        sw = std::make_shared<sim::IsdnSwitch>(sc, switchFaults);
        // The lambda holds its own copy of the shared pointer, so the switch lives as long as the
        // network may call it.
        cfg.numbers["100"] = [sw = sw] { return sw->answer(); };
        // Each call to 200 makes a new scripted switch; `scripted` keeps a raw pointer to the
        // latest one, which the network owns.
        cfg.numbers["200"] = [this] {
            auto p = std::make_unique<ScriptedSwitch>(0x12, "42");
            scripted = p.get();
            return p;
        };
        capi = std::make_unique<sim::SimCapi>(loop, cfg);
        link = std::make_unique<RemoteAdminLink>(*capi, loop, RemoteAdminLink::Paths{prt(), logFile()});
    }
    std::filesystem::path prt() const { return dir.path() / "ReZUVODUV.prt"; }
    std::filesystem::path logFile() const { return dir.path() / "ReZUVODUV.LOG"; }
    std::string protocol() { return readText(prt()); }
    // Reads until something comes or `ms` of virtual time passed.
    int read(std::uint8_t* buf, int ms = 2000) {
        // Returns the first non-zero result, a byte count or an error code, or 0 once `ms` of
        // virtual time have passed.
        const std::int64_t end = loop.monotonicMs() + ms;
        int r = 0;
        while ((r = link->ReadISDNBlock(buf)) == 0 && loop.monotonicMs() < end) {
        }
        return r;
    }

    TempDir dir;
    VirtualLoop loop{1'800'000'000};
    std::shared_ptr<sim::IsdnSwitch> sw;
    std::unique_ptr<sim::SimCapi> capi;
    std::unique_ptr<RemoteAdminLink> link;
    ScriptedSwitch* scripted = nullptr;
};

}  // namespace

// Blocks that do not start with 0x02 or do not end with 0x03 are Garbage, and so is a well-framed
// block of an unknown kind.
TEST(RemoteAdminFrames, Recognition) {
    using K = RemoteAdminLink::Kind;
    struct Case {
        Bytes block;
        K kind;
    } cases[] = {
        {{0x02, 0x10, 0x10, 0x03}, K::NegoStart},
        {{0x02, 0x10, 0x10, 0x41, 0x42, 0x03}, K::NegoStart},
        {{0x02, 0x10, 0x12, 0x01, 0x12, 0x03}, K::ServiceAck},
        {{0x02, 0x10, 0x12, 0x01, 0x11, 0x03}, K::Ignored},  // the upgrade's service code
        {{0x02, 0x10, 0x13, 0x01, 0x12, 0x03}, K::ServiceNack},
        {{0x02, 0x10, 0x15, 0x01, '1', 0x03}, K::VersionInf},
        {{0x02, 0x10, 0x17, 0x01, 0x12, 0x03}, K::StartAck},
        {{0x02, 0x12, 0x11, 0x00, 0x02, 0x31, 0x32, 0x03}, K::DataMpb},
        {{0x02, 0xEE, 0x10, 0x03}, K::PacketFail},
        {{0x02, 0x12, 0x10, 0x00, 0x00, 0x03}, K::Garbage},
        {{0x41, 0x42}, K::Garbage},
        {{0x02, 0x12, 0x11, 0x00}, K::Garbage},  // no ETX at the end
    };
    for (const auto& c : cases) EXPECT_EQ(RemoteAdminLink::recognise(c.block), c.kind) << hexList(c.block);
    // 3725 s is 3600 + 2·60 + 5. The hours part, with its leading space, appears only from one
    // hour up, and 0 s gives no text at all.
    EXPECT_EQ(RemoteAdminLink::durationText(3725), " 1 hour(s) 02 minute(s) 05 second(s)\n");
    EXPECT_EQ(RemoteAdminLink::durationText(59), "59 second(s)\n");
    EXPECT_EQ(RemoteAdminLink::durationText(125), "02 minute(s) 05 second(s)\n");
    EXPECT_EQ(RemoteAdminLink::durationText(0), "");
}

TEST_F(LinkFixture, WritesFramesAndReadsThemBack) {
    ASSERT_EQ(link->DialISDN("200"), 0) << protocol();
    ASSERT_TRUE(scripted);
    EXPECT_EQ(link->switchVersion(), "42");
    const std::uint8_t abc[] = {0x41, 0x42, 0x0D};
    EXPECT_EQ(link->WriteISDNBlock(abc, 3), 0);
    // A zero-length write still sends a frame, one whose length field is 00 00.
    EXPECT_EQ(link->WriteISDNBlock(abc, 0), 0);
    loop.advance(100);
    ASSERT_EQ(scripted->frames.size(), 2u);
    // The two bytes before the payload hold its length, high byte first: 00 03 for three bytes.
    // The frame closes with 0x03.
    EXPECT_EQ(scripted->frames[0], (Bytes{0x02, 0x12, 0x10, 0x00, 0x03, 0x41, 0x42, 0x0D, 0x03}));
    EXPECT_EQ(scripted->frames[1], (Bytes{0x02, 0x12, 0x10, 0x00, 0x00, 0x03}));
    // The frame as written, then what the write's polls fetched, then the result.
    const std::string p = protocol();
    // Printable payload bytes are shown between < and >, and others as hex.
    const auto data = p.find("\n     Data = 02 12 10 00 03 < A B>0d 03 \n");
    ASSERT_NE(data, std::string::npos) << p;
    EXPECT_NE(p.find("\nDATA_B3_CONF ", data), std::string::npos);
    EXPECT_NE(p.find(" WriteISDNBlock returns \"SUCCESS\"....\n", data), std::string::npos);

    scripted->line.send(Bytes{0x02, 0x12, 0x11, 0x00, 0x02, 0x31, 0x32, 0x03});
    std::uint8_t buf[4096];
    // The buffer is filled with 0xEE so the check below can see the 0 the read writes after the
    // two data bytes.
    std::fill(std::begin(buf), std::end(buf), 0xEE);
    EXPECT_EQ(read(buf), 2);
    EXPECT_EQ(Bytes(buf, buf + 3), (Bytes{'1', '2', 0}));
    EXPECT_NE(protocol().find("\nFrom Buffer : 02 12 11 00 02 < 1 2 > 03\n"), std::string::npos) << protocol();
    EXPECT_EQ(link->ReadISDNBlock(buf), 0);  // nothing more: at once

    // Bigger than one frame: several frames carry it in order.
    Bytes big(5000, 0x55);
    // 5000 bytes go out as 2042 + 2042 + 916. With the two earlier frames, that gives five in all.
    EXPECT_EQ(link->WriteISDNBlock(big.data(), 5000), 0);
    loop.advance(1000);
    ASSERT_EQ(scripted->frames.size(), 5u);
    EXPECT_EQ(scripted->frames[2].size(), 2042u + 6);
    EXPECT_EQ(scripted->frames[4].size(), 5000u - 2 * 2042 + 6);
    // A whole frame's line in the protocol file, 2048 bytes rendered: nothing is cut.
    const std::string full = protocol();
    // 0x07FA is 2042, the largest payload of a frame.
    std::string line = "\n     Data = 02 12 10 07 fa <";
    for (int i = 0; i < 2042; ++i) line += " U";
    line += ">03 \n";
    EXPECT_NE(full.find(line), std::string::npos);
    // A null buffer with a non-zero length is refused before anything is sent.
    EXPECT_EQ(link->WriteISDNBlock(nullptr, 3), ISDN_BAD_ARGUMENT);
    EXPECT_EQ(link->CloseISDN(), 0);
    EXPECT_NE(protocol().find("\n Total time during ZU VODUV is "), std::string::npos);
    const std::string log = readText(logFile());
    EXPECT_NE(log.find("NEGO_START    : 02 10 10 03\n"), std::string::npos) << log;
    EXPECT_NE(log.find("VERSION_INF   : 02 10 15 02 < 4 2 > 03\n"), std::string::npos) << log;
    EXPECT_NE(log.find("DATA_MPB      : 02 12 11 00 02 < 1 2 > 03\n"), std::string::npos) << log;
}

TEST_F(LinkFixture, TheRingHoldsTenFramesAndWraps) {
    ASSERT_EQ(link->DialISDN("200"), 0);
    // Eleven frames are sent to a ring of ten, so one of them cannot be stored.
    for (int i = 0; i < 11; ++i)
        scripted->line.send(Bytes{0x02, 0x12, 0x11, 0x00, 0x01, static_cast<std::uint8_t>('a' + i), 0x03});
    std::uint8_t buf[4096];
    loop.advance(100);
    // Incoming frames are taken in only while the link polls CAPI; here the zero-length writes do
    // that polling.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(link->WriteISDNBlock(buf, 0), 0);  // their polls take the frames in
    EXPECT_EQ(link->ringCount(), 10);
    EXPECT_NE(protocol().find("!! ... Data buffer overflow .... !!\n!! ... Received Data ignored .... !!\n\n"),
              std::string::npos);
    EXPECT_NE(readText(logFile()).find("DATA_IGNORED  : "), std::string::npos);
    for (int i = 0; i < 10; ++i) {
        // The stored frames come back in the order they arrived, 'a' to 'j', one byte each.
        ASSERT_EQ(link->ReadISDNBlock(buf), 1);
        EXPECT_EQ(buf[0], 'a' + i);
    }
    // Slot 9 was the last; the next frame goes to slot 0.
    scripted->line.send(Bytes{0x02, 0x12, 0x11, 0x00, 0x01, 'z', 0x03});
    // After ten reads the ring is empty, and the frame goes to slot 0, where head and rear both
    // point.
    ASSERT_EQ(read(buf), 1);
    EXPECT_EQ(buf[0], 'z');
    EXPECT_NE(protocol().find(" DATA BUFFER... Size : 1, Head : 0, Rear : 0\n"), std::string::npos);
}

TEST_F(LinkFixture, DialFailuresGiveTheirCodes) {
    struct Case {
        const char* name;
        sim::IsdnFaults net;
        sim::IsdnSwitchFaults sw;
        const char* number;
        int code;
        std::int64_t atLeastMs;
    } cases[] = {
        {"no LISTEN_CONF", {.noListenConf = true}, {}, "100", ISDN_NO_LISTEN, 27000},
        {"no channel on either slot", {.closeOnConnect = true}, {}, "100", ISDN_NO_CHANNEL, 0},
        {"B-channel never active", {.answerDelayMs = 100000}, {}, "100", ISDN_NO_B_CHANNEL, 54000},
        {"cleared during set-up", {}, {}, "999", ISDN_CLEARED_SETUP, 0},
        {"no NEGO_START", {}, {.noNegoStart = true}, "100", ISDN_NO_ANSWER, 27000},
        {"SERVICE_NACK", {}, {.serviceNack = true}, "100", ISDN_SERVICE_REFUSED, 0},
        {"the wrong service code", {}, {.wrongService = true}, "100", ISDN_NO_ANSWER, 27000},
        {"cleared in negotiation", {}, {.clearInNegotiation = true}, "100", ISDN_CLEARED_NEGOTIATION, 0},
    };
    // Each case rebuilds the network, switch and link, so no fault carries over to the next dial.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        configure(c.net, c.sw);
        const std::int64_t t0 = loop.monotonicMs();
        EXPECT_EQ(link->DialISDN(c.number), c.code);
        // Tries of 10 whole calendar seconds: 9 to 10 s each.
        EXPECT_GE(loop.monotonicMs() - t0, c.atLeastMs);
        // The upper bound allows each try up to 10 s plus slack. For example, 27000 gives 30000 +
        // 6000 = 36000 ms.
        EXPECT_LE(loop.monotonicMs() - t0, c.atLeastMs * 10 / 9 + 6000);
        // Whatever the failure, no call is left active on the network.
        EXPECT_EQ(capi->network().activeCalls(), 0);  // everything released
        EXPECT_EQ(link->CloseISDN(), 0);              // harmless afterwards
    }
    configure({});
    // With CAPI reported as not installed, the dial fails before any call is placed.
    capi->installed = false;
    EXPECT_EQ(link->DialISDN("100"), ISDN_NO_CAPI);
    configure({});
    // A protocol file in a missing folder cannot be opened, so the dial fails. The log file below
    // fails the same way.
    link = std::make_unique<RemoteAdminLink>(*capi, loop, RemoteAdminLink::Paths{dir.path() / "no" / "p.prt", logFile()});
    EXPECT_EQ(link->DialISDN("100"), ISDN_NO_PROTOCOL_FILE);
    link = std::make_unique<RemoteAdminLink>(*capi, loop, RemoteAdminLink::Paths{prt(), dir.path() / "no" / "l.log"});
    EXPECT_EQ(link->DialISDN("100"), ISDN_NO_LOG_FILE);
    // A dial number of 254 digits ends with ISDN_NO_CHANNEL rather than a call.
    EXPECT_EQ(link->DialISDN(std::string(254, '1').c_str()), ISDN_NO_CHANNEL);
}

TEST_F(LinkFixture, TimeOutsResendAndPacketFailCountsATry) {
    // The switch answers with a service code the link ignores, so each wait expires and the block
    // is resent until the retry count overflows.
    configure({}, {.wrongService = true});
    EXPECT_EQ(link->DialISDN("100"), ISDN_NO_ANSWER);
    const std::string p = protocol();
    EXPECT_NE(p.find("\nNo response ...\n\nCurrent Retry count : 0\n\nERROR : Waiting time has expired\n"
                     "ERROR : Resend Packet\nBlock length : 6\nBlock resent : 02 10 11 01 12 03 \n"),
              std::string::npos)
        << p;
    EXPECT_NE(p.find("\nCurrent Retry count : 2\n\nStart time : "), std::string::npos);
    EXPECT_NE(p.find("\nERROR : Retry count overflow\n"), std::string::npos);

    // A PACKET_FAIL on the first negotiation counts as one try, and the dial still succeeds on the
    // next.
    configure({}, {.packetFailAt = 1});
    const std::int64_t t0 = loop.monotonicMs();
    EXPECT_EQ(link->DialISDN("100"), 0);
    EXPECT_LT(loop.monotonicMs() - t0, 5000);  // PACKET_FAIL ends the try at once
    EXPECT_NE(protocol().find("\nPACKET_FAIL received !!\n"), std::string::npos);
    EXPECT_EQ(sw->negotiations(), 4);  // the service asked twice, version and start once
}

TEST_F(LinkFixture, TheAdministrationConsoleRunsInsideTheFrames) {
    ASSERT_EQ(link->DialISDN("100"), 0) << protocol();
    const std::uint8_t cr = 0x0D;
    // A carriage return wakes the switch's console, which answers with its prompt.
    EXPECT_EQ(link->WriteISDNBlock(&cr, 1), 0);
    std::string shown;
    std::uint8_t buf[4096];
    const std::int64_t end = loop.monotonicMs() + 3000;
    // The prompt may arrive in several reads, so the pieces are joined until it is complete or 3 s
    // of virtual time pass.
    while (shown.find("PASSWORD: ") == std::string::npos && loop.monotonicMs() < end) {
        int n = link->ReadISDNBlock(buf);
        if (n > 0) shown.append(reinterpret_cast<char*>(buf), static_cast<std::size_t>(n));
    }
    EXPECT_EQ(shown, "\r\nTPX560 ADMIN PASSWORD: ");

    // The switch hangs up: reads and writes say so.
    capi->network().clearAll(0x3490);
    EXPECT_EQ(read(buf), ERROR_DIS_EXCHANGE);
    EXPECT_EQ(link->WriteISDNBlock(&cr, 1), ERROR_DIS_EXCHANGE);
    EXPECT_EQ(link->CloseISDN(), 0);
}

// A call placed on slot 1 (CAPI refused slot 0's CONNECT_REQ) is hung up by the close as one
// on slot 0 is, not left to the release of CAPI.
TEST_F(LinkFixture, TheCloseHangsUpACallOnEitherSlot) {
    capi->refuseConnects = 1;
    ASSERT_EQ(link->DialISDN("100"), 0) << protocol();
    ASSERT_NE(protocol().find("Connect: error in CAPI_PUT_MESSAGE\n"), std::string::npos);
    EXPECT_EQ(link->CloseISDN(), 0);
    const std::string p = protocol();
    // The search starts after the start-time line, so only disconnect messages sent after the call
    // was up are counted.
    const auto started = p.find(" Remote ZU VODUV Start time is ");
    ASSERT_NE(started, std::string::npos);
    EXPECT_NE(p.find("\nDISCONNECT_B3_REQ ", started), std::string::npos) << p;
    EXPECT_NE(p.find("\nDISCONNECT_IND ", started), std::string::npos) << p;
}

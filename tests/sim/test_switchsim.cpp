#include <gtest/gtest.h>

#include "common/virtualloop.h"
#include "sim/hayesmodem.h"
#include "sim/switchsim.h"

#include <memory>

using namespace tpx;
using namespace tpx::sim;

TEST(SwitchSim, ConsoleEchoesAndPromptsAtLineRate) {
    VirtualLoop loop;
    std::string out;
    std::vector<std::int64_t> times;
    SimConfig cfg;
    cfg.baud = 9600;
    SwitchSim sim(loop, cfg, [&](ByteView b) {
        out.append(b.begin(), b.end());
        times.push_back(loop.monotonicMs());
    });
    sim.receive(asBytes("ab\r"));
    loop.advance(1000);
    EXPECT_EQ(out, "ab\r\nTPX560 ADMIN PASSWORD: ");
    // 28 characters of 10 bits at 9600 baud take 29.2 ms on the line (to within half a ms).
    ASSERT_FALSE(times.empty());
    EXPECT_GE(times.back(), 28);
    EXPECT_LE(times.back(), 45);
}

TEST(SwitchSim, PacingMatchesTheBaudRate) {
    VirtualLoop loop;
    std::size_t got = 0;
    std::int64_t lastAt = 0;
    SimConfig cfg;
    cfg.baud = 1200;
    cfg.model = 1;
    SwitchSim sim(loop, cfg, [&](ByteView b) {
        got += b.size();
        lastAt = loop.monotonicMs();
    });
    // 600 characters echoed take 5 s at 1200 baud.
    sim.receive(Bytes(600, 'x'));
    loop.advance(10000);
    EXPECT_EQ(got, 600u);
    EXPECT_GE(lastAt, 5000);
    EXPECT_LE(lastAt, 5030);
}

namespace {
struct AdminConsole : ::testing::Test {
    AdminConsole() { cfg.baud = 0; }
    void start() {
        out.clear();
        sim = std::make_unique<SwitchSim>(loop, cfg, [this](ByteView b) { out.insert(out.end(), b.begin(), b.end()); });
    }
    Bytes take() {
        loop.advance(5000);
        Bytes o = out;
        out.clear();
        return o;
    }
    VirtualLoop loop;
    SimConfig cfg;
    std::unique_ptr<SwitchSim> sim;
    Bytes out;
};
}  // namespace

TEST_F(AdminConsole, LoginAnswersByPasswordAndMode) {
    struct Case {
        const char* name;
        std::string password;
        AckMode ack;
        Bytes sent;
        Bytes answer;
        SwitchSim::State after;
    } cases[] = {
        {"default password", "", AckMode::Accept, toBytes("tovrix\r"), {0xF2}, SwitchSim::State::Admin},
        {"key-coded password", "1*0#", AckMode::Accept, {1, 11, 10, 12, 13}, {0xF2}, SwitchSim::State::Admin},
        {"wrong password", "1234", AckMode::Accept, toBytes("tovrix\r"), {0xF3}, SwitchSim::State::Console},
        {"refusing switch", "", AckMode::Refuse, toBytes("tovrix\r"), {0xF3}, SwitchSim::State::Console},
        {"busy switch", "", AckMode::Sorry, toBytes("tovrix\r"), toBytes("\r\nSORRY, ADMIN BUSY\r\n"),
         SwitchSim::State::Console},
        {"silent switch", "", AckMode::Silent, toBytes("tovrix\r"), {}, SwitchSim::State::Console},
    };
    for (const auto& c : cases) {
        cfg.password = c.password;
        cfg.ack = c.ack;
        start();
        sim->receive(Bytes{0x0D});
        EXPECT_EQ(toString(take()), "\r\nTPX560 ADMIN PASSWORD: ") << c.name;
        sim->receive(c.sent);
        EXPECT_EQ(take(), c.answer) << c.name;
        EXPECT_EQ(sim->state(), c.after) << c.name;
    }
}

TEST_F(AdminConsole, IdentificationAndItsFaults) {
    cfg.model = 3;
    cfg.version = "4.1Bc";
    cfg.nation = 0x52FF;
    cfg.extensionMemory = true;
    start();
    sim->receive(toBytes("\rtovrix\r"));
    take();
    sim->receive(Bytes{0xFD});
    Bytes id = take();
    EXPECT_EQ(id, (Bytes{3, '4', '.', '1', 'B', 'c', 0, 'M', 'E', 'M', 'U', 0x52, 0xFF}));
    sim->receive(Bytes{51});  // MON leaves administration
    EXPECT_EQ(sim->state(), SwitchSim::State::Console);

    cfg.faults.identSplit = true;
    start();
    sim->receive(toBytes("\rtovrix\r\xFD"));
    loop.advance(100);
    std::size_t first = out.size();
    const std::size_t prompt = std::string("\r\nTPX-RVII ADMIN PASSWORD: ").size();
    EXPECT_EQ(first, prompt + 1u + 4u);  // prompt, ack, first part
    loop.advance(1000);
    EXPECT_EQ(out.size(), first + 5);
    loop.advance(1000);
    EXPECT_EQ(out.size(), first + 9);

    cfg.faults = {};
    cfg.faults.identShort = true;
    start();
    sim->receive(toBytes("\rtovrix\r\xFD"));
    EXPECT_EQ(take().size(), prompt + 1u + 7u);

    cfg.faults = {};
    cfg.faults.deny = true;
    start();
    sim->receive(Bytes{0x0D});
    EXPECT_EQ(toString(take()), "\r\nAccess Canceled!\r\n");

    // A model code no switch has, in the identification alone: the console still names the
    // switch's own model.
    cfg.faults = {};
    cfg.faults.identModel = 9;
    start();
    sim->receive(toBytes("\rtovrix\r"));
    EXPECT_EQ(toString(take()), "\r\nTPX-RVII ADMIN PASSWORD: \xF2");
    sim->receive(Bytes{0xFD});
    EXPECT_EQ(take(), (Bytes{9, '4', '.', '1', 'B', 'c', 0, 'M', 'E', 'M', 'U', 0x52, 0xFF}));
}

TEST(SwitchSim, BoardTraceLinesInPiecesWhileTheConsoleIsIdle) {
    VirtualLoop loop;
    std::vector<std::string> writes;
    SimConfig cfg;
    cfg.baud = 0;
    cfg.boardTrace = true;
    cfg.traceIntervalMs = 50;
    SwitchSim sim(loop, cfg, [&](ByteView b) { writes.emplace_back(b.begin(), b.end()); });
    loop.advance(1000);
    std::string text;
    for (const std::string& w : writes) text += w;
    ASSERT_GE(writes.size(), 3u * 15);
    EXPECT_NE(writes[0].back(), '\n');  // a line leaves in pieces
    // "<ticks> <K>:<slot> <length>  <code> <p1> <p2>  <state>": the first board of seed 1 is
    // an ETIB in slot 1 (header entry 0), and its call starts off-hook in the idle state.
    const std::string first = text.substr(0, text.find("\r\n"));
    const std::size_t p = first.find(' ');
    EXPECT_EQ(first.substr(p), " P:01 04  10 00 00  01");

    // Administration has the port to itself: the trace stops with the login.
    sim.receive(asBytes("\r"));
    loop.advance(20);
    sim.receive(asBytes("tovrix\r"));
    loop.advance(20);
    ASSERT_EQ(sim.state(), SwitchSim::State::Admin);
    writes.clear();
    loop.advance(1000);
    EXPECT_TRUE(writes.empty());
}

TEST(SwitchSim, BoardTraceSlotsByModel) {
    Bytes header(78, 0xFF);
    auto board = [&](int entry, std::uint8_t type, std::uint8_t kind) {
        header[10 + entry * 4] = type;
        header[11 + entry * 4] = kind;
    };
    board(0, 4, 1);
    board(1, 7, 12);
    board(7, 3, 1);
    board(12, 8, 1);  // an STIB exchanges no traced messages
    board(16, 2, 1);
    auto slots = [&](int model) {
        std::string s;
        for (const TraceBoard& b : traceBoards(model, header))
            s += std::to_string(b.slot) + ":" + std::to_string(b.type) + " ";
        return s;
    };
    EXPECT_EQ(slots(2), "1:4 2:7 8:3 17:2 ");
    EXPECT_EQ(slots(1), "1:4 2:7 8:3 ");
    EXPECT_EQ(slots(3), "1:3 2:7 ");
}

TEST_F(AdminConsole, AnUploadPacketCutShortIsDroppedAndTheConsoleAnswersAgain) {
    // Half a packet, then the Cancel's MON (which a packet takes as data), then silence.
    start();
    sim->receive(toBytes("\rtovrix\r"));
    take();
    sim->receive(Bytes{0xF9, 0x0A, 0xFC, 0x00, 0x20, 0x00, 0x00, 0x00, 0x40, 0x11, 0x22, 51});
    loop.advance(SimDatabase::kPacketGapMs - 100);
    EXPECT_EQ(sim->database().packetsDropped(), 0);
    loop.advance(200);
    EXPECT_EQ(sim->database().packetsDropped(), 1);
    EXPECT_EQ(sim->database().packetsStored(), 0);
    // A new session wakes the console at once.
    sim->receive(Bytes{0x0D});
    EXPECT_EQ(toString(take()), "\r\nTPX560 ADMIN PASSWORD: ");
    EXPECT_EQ(sim->state(), SwitchSim::State::Password);
}

// What a call that dropped leaves on the line (the PC's last data bytes) arrives in command
// mode in front of the next command; the modem looks for "AT" and passes over the rest.
TEST(HayesModemSim, ACommandStartsAtItsAttentionPrefix) {
    VirtualLoop loop;
    std::string toHost;
    HayesModemSim modem(loop, {}, [&](ByteView b) { toHost.append(b.begin(), b.end()); }, [](ByteView) {});
    modem.fromHost(asBytes(std::string("\x06\x06\x15" "AATE0\r")));
    EXPECT_TRUE(toHost.ends_with("\r\nOK\r\n")) << toHost;
    toHost.clear();
    modem.fromHost(asBytes(std::string("xyz\r")));  // no command at all: no answer
    modem.fromHost(asBytes(std::string("ATQ0\r")));
    EXPECT_EQ(toHost, "\r\nOK\r\n");
    toHost.clear();
    modem.fromHost(asBytes(std::string("AT&\r")));  // a bad command still gets ERROR
    EXPECT_EQ(toHost, "\r\nERROR\r\n");
}
